// Metaphone: a variable-length code of consonant sounds.  Two rule families
// share one letter table and differ in two rules (SCH and a final GH).

#include "phonetic/phonetic_text.hpp"

namespace kelvro::phonetic {

namespace {

// Encodes a name in three steps: the input is reduced to upper-case letters with doubles other
// than CC removed, certain opening spellings are replaced, and a single left-to-right scan appends
// the code. The rules read their neighbours from the reduced word, so spaces and other characters
// neither separate letters nor appear as context. The rule family is a template parameter chosen
// once per call from the variant. The Python functions return one code or compare the codes of two
// names.
constexpr const char* kMetaphoneDoc =
    "Metaphone phonetic code (Lawrence Philips, 1990).\n"
    "\n"
    "Returns a variable-length code of consonant sounds, with ``0`` for\n"
    "the TH sound and a leading vowel kept as it is.\n"
    "Non-letter and non-ASCII characters are skipped\n"
    "before encoding.\n"
    "\n"
    "``variant`` picks the rule family: 1 selects the second family, any\n"
    "other value the standard one (see ``MetaphoneVariant``).";

constexpr const char* kMetaphoneEqualDoc =
    "True iff ``s1`` and ``s2`` produce the same Metaphone code.\n"
    "``variant`` is forwarded to both encodings.";

// How a name's first letters are treated before the scan (n >= 2 only).
struct MetaphoneStart {
    std::string_view prefix;
    std::string_view emit;
    // An index into the reduced word. WH continues at 2 so that its H is not scanned as well.
    std::size_t scan_from;
};

// The first match is used, and no entry is a prefix of another, so their order does not matter.
constexpr MetaphoneStart kMetaphoneStarts[] = {
    {"AE", "", 1}, {"GN", "", 1}, {"KN", "", 1}, {"PN", "", 1},
    {"WR", "", 1}, {"WH", "W", 2}, {"X", "S", 1},
};

// Y is not a vowel here, unlike in dm_is_vowel.
inline bool is_vowel(char c) { return letter_in(c, "AEIOU"); }

// The name's letters, upper-cased, a letter equal to the one kept before it
// dropped unless it is C.
std::string metaphone_letters(std::string_view input) {
    std::string w;
    w.reserve(input.size());
    for (char byte : input) {
        const char c = upper_letter(byte);
        if (!c) continue;
        // The comparison is with the last kept letter, so doubles split by a skipped character
        // collapse too: BOB-BY becomes BOBY. CC has to survive because its letters can sound
        // different: ACCIDENT gives K for the first C and S for the second, AKSTNT in all.
        if (!w.empty() && w.back() == c && c != 'C') continue;
        w.push_back(c);
    }
    return w;
}

// One scan over w from `i`; kSecond selects the second rule family.
template <bool kSecond>
void metaphone_scan(const std::string& w, std::size_t i, std::string& code) {
    const std::size_t n = w.size();
    // NUL beyond the end matches no letter test, so the rules can look ahead without bounds
    // checks.
    auto at = [&](std::size_t p) -> char { return p < n ? w[p] : '\0'; };
    while (i < n) {
        const char c = w[i];
        // Taken from the word, not from the code, so silent letters and a dropped first letter
        // still count as context.
        const char prev = i > 0 ? w[i - 1] : '\0';
        const char next = at(i + 1);
        const char next2 = at(i + 2);
        // Rules that also use up the following letter raise this to 2.
        std::size_t step = 1;
        switch (c) {
            case 'A': case 'E': case 'I': case 'O': case 'U':
                // Tests the code rather than the position: AERO is scanned from its E, which is
                // kept because nothing has been added yet, giving ER.
                if (code.empty()) code.push_back(c);
                break;
            case 'B':
                // THUMB ends in MB and gives 0M.
                if (!(i + 1 == n && prev == 'M')) code.push_back('B');
                break;
            case 'C':
                if (next == 'I' && next2 == 'A') {
                    code.push_back('X');
                } else if (next == 'H') {
                    // SCHOOL gives SKL in the standard family and SXL in the second.
                    code.push_back(!kSecond && prev == 'S' ? 'K' : 'X');
                    step = 2;
                } else if (letter_in(next, "EIY")) {
                    // After an S the soft C is silent, as that S has already been coded: SCIENCE
                    // gives SNS.
                    if (prev != 'S') code.push_back('S');
                } else {
                    code.push_back('K');
                }
                break;
            case 'D':
                if (next == 'G' && letter_in(next2, "EIY")) {
                    code.push_back('J');
                    // Passes the G of EDGE, which would otherwise add a second J.
                    step = 2;
                } else {
                    code.push_back('T');
                }
                break;
            case 'G':
                if (letter_in(next, "EIY")) {
                    code.push_back('J');
                } else if (next == 'H' && is_vowel(next2)) {
                    code.push_back('K');
                } else if (next == 'H' && i + 2 == n) {
                    // The second family adds K and still scans the H, so HUGH gives HKH there and
                    // H in the standard family.
                    if (kSecond) code.push_back('K');
                    else step = 2;
                } else if (next == 'H') {
                    // GH before a consonant is silent, so NIGHT gives NT.
                    step = 2;
                } else if (next == 'N' && i + 2 == n) {
                    step = 2;
                } else if (next == 'N' && next2 == 'E' && i + 4 == n && w[i + 3] == 'D') {
                    // silent G of -GNED
                } else {
                    code.push_back('K');
                }
                break;
            case 'H':
                // Silent only after a vowel with no vowel following: JOHN gives JN, AHEAD keeps
                // its H. The H of CH, PH, SH and TH does not get here, since the letter before it
                // takes it along.
                if (!(is_vowel(prev) && !is_vowel(next))) code.push_back('H');
                break;
            case 'K':
                // In CK the C has already added the K.
                if (prev != 'C') code.push_back('K');
                break;
            case 'P':
                if (next == 'H') {
                    code.push_back('F');
                    step = 2;
                } else {
                    code.push_back('P');
                }
                break;
            case 'Q':
                code.push_back('K');
                break;
            case 'S':
                if (next == 'H') {
                    code.push_back('X');
                    step = 2;
                } else if (next == 'I' && letter_in(next2, "OA")) {
                    // Only the S is used up; the two vowels are scanned next and add nothing,
                    // because the code is no longer empty.
                    code.push_back('X');
                } else {
                    code.push_back('S');
                }
                break;
            case 'T':
                if (next == 'H') {
                    code.push_back('0');
                    step = 2;
                } else if (next == 'I' && letter_in(next2, "OA")) {
                    code.push_back('X');
                } else if (!(next == 'C' && next2 == 'H')) {
                    code.push_back('T');
                }
                break;
            case 'V':
                code.push_back('F');
                break;
            case 'W':
            case 'Y':
                if (is_vowel(next)) code.push_back(c);
                break;
            case 'X':
                // Reached by an X inside a word or by the single letter X; a longer word starting
                // with X has it replaced by S before the scan.
                code.push_back('K');
                code.push_back('S');
                break;
            case 'Z':
                code.push_back('S');
                break;
            default:  // F J L M N R
                code.push_back(c);
                break;
        }
        i += step;
    }
}

}  // namespace

std::string metaphone_code(std::string_view input, std::int32_t variant) {
    const std::string w = metaphone_letters(input);
    std::string code;
    if (w.empty()) return code;
    // The extra room is only a hint for letters that add two characters, such as X.
    code.reserve(w.size() + 4);

    std::size_t start = 0;
    // A single letter goes straight to the scan, so X alone gives KS and not S.
    if (w.size() >= 2) {
        for (const MetaphoneStart& rule : kMetaphoneStarts) {
            if (std::string_view(w).starts_with(rule.prefix)) {
                code.append(rule.emit);
                start = rule.scan_from;
                break;
            }
        }
    }
    if (variant == 1) metaphone_scan<true>(w, start, code);
    else metaphone_scan<false>(w, start, code);
    return code;
}

}  // namespace kelvro::phonetic

namespace kelvro {

using namespace phonetic;

void bind_metaphone(nb::module_& m) {
    reg::define(
        m, "metaphone",
        [](nb::handle s, std::int32_t variant) {
            return code_to_str(metaphone_code(phonetic_input(s), variant));
        },
        reg::render_signature("metaphone", {{"s", "object"}, {"variant", "int", "0"}}, 1, "str"),
        kMetaphoneDoc, nb::arg("s").none(), nb::kw_only(), nb::arg("variant") = std::int32_t(0));
}

void bind_metaphone_equal(nb::module_& m) {
    reg::define(
        m, "metaphone_equal",
        [](nb::handle s1, nb::handle s2, std::int32_t variant) {
            // The lambda carries the variant, so both names are encoded with the same rule family.
            return phonetic_codes_equal(
                s1, s2, [variant](std::string_view in) { return metaphone_code(in, variant); });
        },
        reg::render_signature("metaphone_equal",
                              {{"s1", "object"}, {"s2", "object"}, {"variant", "int", "0"}}, 2,
                              "bool"),
        kMetaphoneEqualDoc, nb::arg("s1").none(), nb::arg("s2").none(), nb::kw_only(),
        nb::arg("variant") = std::int32_t(0));
}

}  // namespace kelvro
