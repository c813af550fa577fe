// NYSIIS: rewrites of a name's start and end, a letter-by-letter translation
// that folds vowels and similar sounds, and rules on the end of the key.

#include "phonetic/phonetic_text.hpp"

namespace kelvro::phonetic {

namespace {

constexpr const char* kNysiisDoc =
    "NYSIIS phonetic code (Robert L. Taft, 1970).\n"
    "\n"
    "Non-letter and non-ASCII characters are skipped before encoding.\n"
    "NYSIIS tends to be more\n"
    "discriminative than Soundex for English names.";

constexpr const char* kNysiisEqualDoc =
    "True iff ``s1`` and ``s2`` produce the same NYSIIS code.\n"
    "Inputs that encode to the empty string never match.";

struct Rewrite {
    std::string_view from;
    std::string_view to;
};

// First match wins.  A lone K also becomes C through the K row.
constexpr Rewrite kNysiisStarts[] = {
    {"MAC", "MCC"}, {"KN", "NN"}, {"K", "C"}, {"PH", "FF"}, {"PF", "FF"}, {"SCH", "SSS"},
};

constexpr Rewrite kNysiisEnds[] = {
    {"EE", "Y"}, {"IE", "Y"}, {"DT", "D"}, {"RT", "D"}, {"RD", "D"}, {"NT", "D"}, {"ND", "D"},
};

inline bool is_vowel(char c) { return letter_in(c, "AEIOU"); }

void rewrite_start(std::string& w) {
    for (const Rewrite& r : kNysiisStarts) {
        if (std::string_view(w).starts_with(r.from)) {
            w.replace(0, r.from.size(), r.to);
            return;
        }
    }
}

// At most one row is applied and the result is not looked at again: BRANDT matches DT and becomes
// BRAND, whose new ND ending stays. The rewritten end holds at least one letter, so a non-empty
// name never becomes empty here.
void rewrite_end(std::string& w) {
    for (const Rewrite& r : kNysiisEnds) {
        if (std::string_view(w).ends_with(r.from)) {
            w.replace(w.size() - r.from.size(), r.from.size(), r.to);
            return;
        }
    }
}

// Translation of the letter at i (i >= 1): the text to append and the number
// of letters consumed.  `one` is scratch storage for single-letter texts.
std::string_view translate(const std::string& w, std::size_t i, std::size_t& consumed, char& one) {
    // Neighbours are read from the rewritten name, not from the key, so prev is still the
    // untranslated letter. At the last letter next is NUL, which is_vowel rejects.
    const char c = w[i];
    const char prev = w[i - 1];
    const char next = i + 1 < w.size() ? w[i + 1] : '\0';
    consumed = 1;
    // The view points into the caller's variable, so it holds only until that variable is written
    // again or goes out of scope.
    auto letter = [&one](char x) {
        one = x;
        return std::string_view(&one, 1);
    };
    // This test must come before the vowel test, which would otherwise turn the E into A and leave
    // the V to be copied as it is.
    if (c == 'E' && next == 'V') {
        consumed = 2;
        return "AF";
    }
    if (is_vowel(c)) return "A";
    switch (c) {
        case 'Q': return "G";
        case 'M': return "N";
        case 'K':
            if (next == 'N') {
                consumed = 2;
                return "N";
            }
            return "C";
        case 'S':
            if (next == 'C' && i + 2 < w.size() && w[i + 2] == 'H') {
                consumed = 3;
                return "SSS";
            }
            return "S";
        case 'Z': return "S";
        case 'P':
            if (next == 'H') {
                consumed = 2;
                return "FF";
            }
            return "P";
        case 'H':
            if (!is_vowel(prev)) return is_vowel(next) ? std::string_view() : letter(prev);
            return is_vowel(next) ? "H" : std::string_view();
        case 'W':
            return is_vowel(prev) ? letter(prev) : "W";
        default:
            return letter(c);
    }
}

}  // namespace

std::string nysiis_code(std::string_view input) {
    std::string w = upper_letters(input);
    if (w.empty()) return {};
    rewrite_start(w);
    rewrite_end(w);

    std::string key;
    key.reserve(w.size() + 2);
    key.push_back(w[0]);
    for (std::size_t i = 1; i < w.size();) {
        std::size_t consumed;
        char one;
        // Comparing with the last key letter removes repeats both inside one translation and
        // across two, so SSS adds at most one S.
        for (char t : translate(w, i, consumed, one))
            if (t != key.back()) key.push_back(t);
        i += consumed;
    }

    // Only one S is dropped. The early return for short keys leaves S and AS with an empty code
    // and keeps back() below from meeting an empty key.
    if (key.back() == 'S') {
        key.pop_back();
        if (key.size() < 2) {
            if (!key.empty() && key.back() == 'A') key.pop_back();
            return key;
        }
    } else if (key.size() == 1) {
        if (key[0] == 'A') key.clear();
        return key;
    }
    // Only the A goes, so MAY becomes MY. A key changed here ends in Y and is not touched by the
    // next rule, which shortens MARA to MAR.
    if (std::string_view(key).ends_with("AY")) key.erase(key.size() - 2, 1);
    if (key.back() == 'A') key.pop_back();
    return key;
}

}  // namespace kelvro::phonetic

namespace kelvro {

using namespace phonetic;

void bind_nysiis(nb::module_& m) { def_phonetic_code(m, "nysiis", kNysiisDoc, nysiis_code); }

void bind_nysiis_equal(nb::module_& m) {
    def_phonetic_equal(m, "nysiis_equal", kNysiisEqualDoc, nysiis_code);
}

}  // namespace kelvro
