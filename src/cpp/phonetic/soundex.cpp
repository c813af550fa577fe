// Soundex: the first letter of a name and three digits for the consonant
// sounds after it.

#include "phonetic/phonetic_text.hpp"

namespace kelvro::phonetic {

namespace {

// Digit of each letter A..Z.
constexpr std::string_view kSoundexDigits = "01230120022455012623010202";
// H and W: neither coded nor separating two letters of one digit.
constexpr std::uint32_t kTransparentLetters = (1u << ('H' - 'A')) | (1u << ('W' - 'A'));

constexpr const char* kSoundexDoc =
    "Soundex phonetic code (Robert C. Russell and Margaret K. Odell, 1918).\n"
    "\n"
    "Returns a 4-character ASCII string when ``s`` contains at least\n"
    "one ASCII letter, else the empty string. Non-letter and\n"
    "non-ASCII characters are skipped before encoding.";

constexpr const char* kSoundexEqualDoc =
    "True iff ``s1`` and ``s2`` produce the same Soundex code.\n"
    "Inputs that encode to the empty string never match.";

}  // namespace

std::string soundex_code(std::string_view input) {
    std::size_t i = 0;
    while (i < input.size() && !upper_letter(input[i])) ++i;
    if (i == input.size()) return {};

    char code[4] = {upper_letter(input[i]), '0', '0', '0'};
    std::size_t size = 1;
    char last = kSoundexDigits[code[0] - 'A'];
    for (++i; i < input.size() && size < 4; ++i) {
        const char c = upper_letter(input[i]);
        if (!c || ((kTransparentLetters >> (c - 'A')) & 1u)) continue;
        const char d = kSoundexDigits[c - 'A'];
        if (d == '0') {
            last = '0';
        } else if (d != last) {
            code[size++] = d;
            last = d;
        }
    }
    return std::string(code, 4);
}

}  // namespace kelvro::phonetic

namespace kelvro {

using namespace phonetic;

void bind_soundex(nb::module_& m) { def_phonetic_code(m, "soundex", kSoundexDoc, soundex_code); }

void bind_soundex_equal(nb::module_& m) {
    def_phonetic_equal(m, "soundex_equal", kSoundexEqualDoc, soundex_code);
}

}  // namespace kelvro
