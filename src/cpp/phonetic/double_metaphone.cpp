// Double Metaphone encoder: the driver loop and the rules of every letter
// except C, G and S (double_metaphone_cgs.cpp).

#include "phonetic/double_metaphone.hpp"

#include <algorithm>

namespace kelvro::phonetic {

namespace {

// Turns a name into two phonetic codes by walking its upper-cased letters from left to right and
// handing each consonant to a rule that appends to the codes and returns the next position to
// read. Rules look at neighbours in the unchanged word, so letters already passed over still count
// as context. Whether the word holds W, K or CZ is settled once, before the scan, and passed to
// the rules that need it. The driver stops when both codes are long enough, cuts them to the limit
// and then empties an alternate that equals the primary.
constexpr const char* kDoubleMetaphoneDoc =
    "Double Metaphone primary and alternate codes (Lawrence Philips, 2000).\n"
    "\n"
    "Returns a ``(primary, alternate)`` tuple of phonetic codes. The\n"
    "alternate is the empty string when the name has only one\n"
    "reasonable encoding.\n"
    "\n"
    "``max_length`` defaults to 64 (effectively unbounded); 4 gives the\n"
    "classical fixed-length form. ``variant`` is described by\n"
    "``DoubleMetaphoneVariant``.";

// Next position after a letter that is skipped when doubled.
inline DmPos skip_double(std::string_view w, DmPos i, std::string_view doubles) {
    // The set can hold letters besides the current one: with "PB", the B of CAMPBELL is used up
    // with the P and adds no code of its own.
    return letter_in(dm_letter_at(w, i + 1), doubles) ? i + 2 : i + 1;
}

bool is_slavo_germanic(std::string_view w) {
    // One W or K anywhere is enough, while C and Z count only as the pair CZ. The test expects
    // upper-case text.
    return w.find_first_of("WK") != std::string_view::npos ||
           w.find("CZ") != std::string_view::npos;
}

DmPos dm_handle_d(DoubleMetaphoneCodes& codes, std::string_view w, DmPos i) {
    if (dm_string_at(w, i, {"DG"})) {
        // EDGE gives J and uses up the E as well; EDGAR gives TK and goes on at the A.
        if (letter_in(dm_letter_at(w, i + 2), "IEY")) {
            dm_add_both(codes, "J");
            return i + 3;
        }
        dm_add_both(codes, "TK");
        return i + 2;
    }
    dm_add_both(codes, "T");
    return dm_string_at(w, i, {"DT", "DD"}) ? i + 2 : i + 1;
}

DmPos dm_handle_h(DoubleMetaphoneCodes& codes, std::string_view w, DmPos i) {
    // Position 0 needs its own test because the place before it reads as NUL, which is no vowel.
    // The vowel after the H is passed over too, which loses nothing, as a vowel adds a code only
    // at position 0.
    if ((i == 0 || dm_is_vowel(w, i - 1)) && dm_is_vowel(w, i + 1)) {
        dm_add_both(codes, "H");
        return i + 2;
    }
    return i + 1;
}

DmPos dm_handle_j(DoubleMetaphoneCodes& codes, std::string_view w, DmPos i, bool slavo_germanic) {
    const DmPos last = static_cast<DmPos>(w.size()) - 1;
    // Has to come before the test for position 0, which would give a leading JOSE the alternate A
    // instead of H.
    if (dm_string_at(w, i, {"JOSE"})) {
        dm_add(codes, "J", "H");
        return i + 1;
    }
    if (i == 0) {
        dm_add(codes, "J", "A");
        return dm_letter_at(w, 1) == 'J' ? 2 : 1;
    }
    if (dm_is_vowel(w, i - 1) && !slavo_germanic && letter_in(dm_letter_at(w, i + 1), "AO")) {
        dm_add(codes, "J", "H");
        return i + 1;
    }
    if (i == last) {
        // The alternate gets a real space character, which counts towards max_length.
        dm_add(codes, "J", " ");
        return i + 1;
    }
    if (!letter_in(dm_letter_at(w, i + 1), "LTKSNMBZ") && !letter_in(dm_letter_at(w, i - 1), "SKL"))
        dm_add_both(codes, "J");
    return skip_double(w, i, "J");
}

DmPos dm_handle_l(DoubleMetaphoneCodes& codes, std::string_view w, DmPos i) {
    if (dm_letter_at(w, i + 1) != 'L') {
        dm_add_both(codes, "L");
        return i + 1;
    }
    const DmPos n = static_cast<DmPos>(w.size());
    // CABRILLO has its first L at 5, which is n - 3, and ILLO starts at 4, so the alternate gets
    // no L. GALLEGOS qualifies through the second half: it ends in OS and ALLE surrounds the LL.
    const bool spanish_ll =
        (i == n - 3 && dm_string_at(w, i - 1, {"ILLO", "ILLA", "ALLE"})) ||
        ((dm_string_at(w, n - 2, {"AS", "OS"}) || letter_in(dm_letter_at(w, n - 1), "AO")) &&
         dm_string_at(w, i - 1, {"ALLE"}));
    if (spanish_ll) dm_add(codes, "L", "");
    else dm_add_both(codes, "L");
    return i + 2;
}

DmPos dm_handle_m(DoubleMetaphoneCodes& codes, std::string_view w, DmPos i) {
    dm_add_both(codes, "M");
    const DmPos last = static_cast<DmPos>(w.size()) - 1;
    // The B is used up with the M in DUMB, where it is last, and in PLUMBER, where ER follows.
    // COLUMBIA meets neither condition and keeps its B.
    if (dm_letter_at(w, i + 1) == 'M' ||
        (dm_string_at(w, i - 1, {"UMB"}) && (i + 1 == last || dm_string_at(w, i + 2, {"ER"}))))
        return i + 2;
    return i + 1;
}

DmPos dm_handle_p(DoubleMetaphoneCodes& codes, std::string_view w, DmPos i) {
    if (dm_letter_at(w, i + 1) == 'H') {
        dm_add_both(codes, "F");
        return i + 2;
    }
    dm_add_both(codes, "P");
    return skip_double(w, i, "PB");
}

DmPos dm_handle_r(DoubleMetaphoneCodes& codes, std::string_view w, DmPos i, bool slavo_germanic) {
    const DmPos last = static_cast<DmPos>(w.size()) - 1;
    // ROGIER loses its final R in the primary code only. HOCHMEIER has ME four places back and
    // keeps the R in both.
    if (i == last && !slavo_germanic && dm_string_at(w, i - 2, {"IE"}) &&
        !dm_string_at(w, i - 4, {"ME", "MA"})) {
        dm_add(codes, "", "R");
        return i + 1;
    }
    dm_add_both(codes, "R");
    return skip_double(w, i, "R");
}

DmPos dm_handle_t(DoubleMetaphoneCodes& codes, std::string_view w, DmPos i) {
    // All three patterns use up three letters, so the N of TION is still coded by its own rule.
    if (dm_string_at(w, i, {"TION"}) || dm_string_at(w, i, {"TIA", "TCH"})) {
        dm_add_both(codes, "X");
        return i + 3;
    }
    if (dm_string_at(w, i, {"TH"}) || dm_string_at(w, i, {"TTH"})) {
        // THOMAS gets T in both codes, while the TH of SMITH gives 0 in the primary and T in the
        // alternate.
        if (dm_string_at(w, i + 2, {"OM", "AM"}) || dm_prefix_is(w, {"SCH"})) dm_add_both(codes, "T");
        else dm_add(codes, "0", "T");
        return i + 2;
    }
    dm_add_both(codes, "T");
    return skip_double(w, i, "TD");
}

DmPos dm_handle_w(DoubleMetaphoneCodes& codes, std::string_view w, DmPos i) {
    // A leading WR does not get here, since the driver starts such a word at its R.
    if (dm_string_at(w, i, {"WR"})) {
        dm_add_both(codes, "R");
        return i + 2;
    }
    if (i == 0) {
        if (dm_is_vowel(w, 1)) dm_add(codes, "A", "F");
        else if (dm_prefix_is(w, {"WH"})) dm_add_both(codes, "A");
        return 1;
    }
    const DmPos last = static_cast<DmPos>(w.size()) - 1;
    if ((i == last && dm_is_vowel(w, i - 1)) ||
        dm_string_at(w, i - 1, {"EWSKI", "EWSKY", "OWSKI", "OWSKY"}) || dm_prefix_is(w, {"SCH"})) {
        dm_add(codes, "", "F");
        return i + 1;
    }
    // FILIPOWICZ has its W at 6, so the pattern runs to the end of the word and each code grows by
    // two characters at once.
    if (dm_string_at(w, i, {"WICZ", "WITZ"})) {
        dm_add(codes, "TS", "FX");
        return i + 4;
    }
    return i + 1;
}

DmPos dm_handle_x(DoubleMetaphoneCodes& codes, std::string_view w, DmPos i) {
    const DmPos last = static_cast<DmPos>(w.size()) - 1;
    // The final X of BREAUX adds nothing because EAU stands before it.
    if (i == last &&
        (dm_string_at(w, i - 3, {"IAU", "EAU"}) || dm_string_at(w, i - 2, {"AU", "OU"})))
        return i + 1;
    dm_add_both(codes, "KS");
    return skip_double(w, i, "CX");
}

DmPos dm_handle_z(DoubleMetaphoneCodes& codes, std::string_view w, DmPos i, bool slavo_germanic) {
    if (dm_letter_at(w, i + 1) == 'H') {
        dm_add_both(codes, "J");
        return i + 2;
    }
    // After a T the alternate stays S, because that T is coded by itself and TS would repeat it.
    if (dm_string_at(w, i + 1, {"ZO", "ZI", "ZA"}) ||
        (slavo_germanic && i > 0 && dm_letter_at(w, i - 1) != 'T'))
        dm_add(codes, "S", "TS");
    else
        dm_add_both(codes, "S");
    return skip_double(w, i, "Z");
}

// Letters coded as one text, skipped when doubled.
DmPos dm_handle_plain(DoubleMetaphoneCodes& codes, std::string_view w, DmPos i,
                      std::string_view text) {
    dm_add_both(codes, text);
    // The set of doubles is the letter itself, not its code: QQ gives one K, but QK gives two.
    return skip_double(w, i, w.substr(static_cast<std::size_t>(i), 1));
}

}  // namespace

DoubleMetaphoneCodes double_metaphone_codes(std::string_view input, std::uint64_t max_length,
                                            std::int32_t variant) {
    DoubleMetaphoneCodes codes;
    const std::string word = upper_letters(input);
    const std::string_view w = word;
    if (w.empty()) return codes;
    const DmPos n = static_cast<DmPos>(w.size());
    const bool slavo_germanic = is_slavo_germanic(w);

    // Taking the smaller value keeps a huge max_length from asking for a huge buffer. This is only
    // a size hint, as rules such as X add two characters for one letter.
    const std::size_t reserve = static_cast<std::size_t>(std::min<std::uint64_t>(max_length, w.size()) + 2);
    codes.primary.reserve(reserve);
    codes.alternate.reserve(reserve);

    DmPos i = 0;
    // Only the scan skips the silent first letter. The flag above was taken from the whole word,
    // so the K of KNIGHT still sets it.
    if (dm_prefix_is(w, {"GN", "KN", "PN", "WR", "PS"})) {
        i = 1;
    } else if (w[0] == 'X') {
        dm_add_both(codes, "S");
        i = 1;
    }

    // Some rules append to one code only, so the scan goes on until the shorter code is full too.
    // A rule may also return a position beyond n, which the first test catches before w is
    // indexed.
    while (i < n && (codes.primary.size() < max_length || codes.alternate.size() < max_length)) {
        switch (w[static_cast<std::size_t>(i)]) {
            case 'A': case 'E': case 'I': case 'O': case 'U': case 'Y':
                if (i == 0) dm_add_both(codes, "A");
                i += 1;
                break;
            case 'B': i = dm_handle_plain(codes, w, i, "P"); break;
            case 'C': i = dm_handle_c(codes, w, i); break;
            case 'D': i = dm_handle_d(codes, w, i); break;
            case 'F': i = dm_handle_plain(codes, w, i, "F"); break;
            case 'G': i = dm_handle_g(codes, w, i, slavo_germanic, variant); break;
            case 'H': i = dm_handle_h(codes, w, i); break;
            case 'J': i = dm_handle_j(codes, w, i, slavo_germanic); break;
            case 'K': i = dm_handle_plain(codes, w, i, "K"); break;
            case 'L': i = dm_handle_l(codes, w, i); break;
            case 'M': i = dm_handle_m(codes, w, i); break;
            case 'N': i = dm_handle_plain(codes, w, i, "N"); break;
            case 'P': i = dm_handle_p(codes, w, i); break;
            case 'Q': i = dm_handle_plain(codes, w, i, "K"); break;
            case 'R': i = dm_handle_r(codes, w, i, slavo_germanic); break;
            case 'S': i = dm_handle_s(codes, w, i, slavo_germanic); break;
            case 'T': i = dm_handle_t(codes, w, i); break;
            case 'V': i = dm_handle_plain(codes, w, i, "F"); break;
            case 'W': i = dm_handle_w(codes, w, i); break;
            case 'X': i = dm_handle_x(codes, w, i); break;
            case 'Z': i = dm_handle_z(codes, w, i, slavo_germanic); break;
            default: i += 1; break;  // not reached: w holds letters only
        }
    }

    // The last rule can overshoot: three characters plus KS make five under a limit of 4.
    if (codes.primary.size() > max_length) codes.primary.resize(static_cast<std::size_t>(max_length));
    if (codes.alternate.size() > max_length)
        codes.alternate.resize(static_cast<std::size_t>(max_length));
    // Compared after the cut, so codes that differ only beyond the limit count as one and leave
    // the alternate empty.
    if (codes.alternate == codes.primary) codes.alternate.clear();
    return codes;
}

}  // namespace kelvro::phonetic

namespace kelvro {

using namespace phonetic;

void bind_double_metaphone(nb::module_& m) {
    reg::define(
        m, "double_metaphone",
        [](nb::handle s, std::uint64_t max_length, std::int32_t variant) {
            // The codes own their text, so nothing returned refers to the converted input, which
            // ends with this statement.
            DoubleMetaphoneCodes codes = double_metaphone_codes(phonetic_input(s), max_length, variant);
            return nb::make_tuple(code_to_str(codes.primary), code_to_str(codes.alternate));
        },
        reg::render_signature("double_metaphone",
                              {{"s", "object"}, {"max_length", "int", "64"}, {"variant", "int", "0"}},
                              1, "tuple"),
        kDoubleMetaphoneDoc, nb::arg("s").none(), nb::kw_only(), nb::arg("max_length") = std::uint64_t(64),
        nb::arg("variant") = std::int32_t(0));
}

}  // namespace kelvro
