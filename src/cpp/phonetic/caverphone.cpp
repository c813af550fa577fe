// Caverphone 2.0: an ordered list of rewrite rules over the lower-case
// letters of a name, then padding to ten characters.  The order is part of
// the algorithm: upper-case letters and the markers '2' (drop) and '3'
// (vowel sound, dropped unless final) written by one rule are invisible to
// the lower-case patterns of the later ones.

#include "phonetic/phonetic_text.hpp"

namespace kelvro::phonetic {

namespace {

constexpr const char* kCaverphoneDoc =
    "Caverphone 2.0 phonetic code (David Hood, 2004).\n"
    "\n"
    "Produces a fixed-length 10-character code, right-padded with\n"
    "``1``. Originally designed to match names from late-19th-century\n"
    "New Zealand electoral rolls.";

enum class CaverOp : std::uint8_t {
    first_prefix,  // the first rule of a run of these whose prefix matches
    prefix,        // a prefix becomes the replacement
    suffix,        // a suffix becomes the replacement
    every,         // every occurrence (same length), left to right
    every_of,      // every letter of `from` becomes to[0]
    first_of,      // a first character among `from` becomes to[0]
    last_of,       // a final character among `from` becomes to[0]
    collapse,      // every run of from[0] becomes one
    remove,        // every from[0] is removed
};

struct CaverRule {
    CaverOp op;
    std::string_view from;
    std::string_view to;
};

constexpr CaverRule kCaverphoneRules[] = {
    {CaverOp::first_prefix, "cough", "cou2f"},
    {CaverOp::first_prefix, "rough", "rou2f"},
    {CaverOp::first_prefix, "tough", "tou2f"},
    {CaverOp::first_prefix, "enough", "enou2f"},
    {CaverOp::first_prefix, "trough", "trou2f"},
    {CaverOp::prefix, "gn", "2n"},
    {CaverOp::suffix, "mb", "m2"},
    {CaverOp::every, "cq", "2q"},
    {CaverOp::every, "ci", "si"},
    {CaverOp::every, "ce", "se"},
    {CaverOp::every, "cy", "sy"},
    {CaverOp::every, "tch", "2ch"},
    {CaverOp::every, "c", "k"},
    {CaverOp::every, "q", "k"},
    {CaverOp::every, "x", "k"},
    {CaverOp::every, "v", "f"},
    {CaverOp::every, "dg", "2g"},
    {CaverOp::every, "tio", "sio"},
    {CaverOp::every, "tia", "sia"},
    {CaverOp::every, "d", "t"},
    {CaverOp::every, "ph", "fh"},
    {CaverOp::every, "b", "p"},
    {CaverOp::every, "sh", "s2"},
    {CaverOp::every, "z", "s"},
    {CaverOp::first_of, "aeiou", "A"},
    {CaverOp::every_of, "aeiou", "3"},
    {CaverOp::every, "3gh3", "3kh3"},
    {CaverOp::every, "gh", "22"},
    {CaverOp::every, "g", "k"},
    {CaverOp::collapse, "s", ""},
    {CaverOp::collapse, "t", ""},
    {CaverOp::collapse, "p", ""},
    {CaverOp::collapse, "k", ""},
    {CaverOp::collapse, "f", ""},
    {CaverOp::collapse, "m", ""},
    {CaverOp::collapse, "n", ""},
    {CaverOp::every, "w3", "W3"},
    {CaverOp::every, "wh3", "Wh3"},
    {CaverOp::last_of, "w", "3"},
    {CaverOp::every, "w", "2"},
    {CaverOp::first_of, "h", "A"},
    {CaverOp::every, "h", "2"},
    {CaverOp::every, "r3", "R3"},
    {CaverOp::last_of, "r", "3"},
    {CaverOp::every, "r", "2"},
    {CaverOp::every, "3l3", "3L3"},
    {CaverOp::last_of, "l", "3"},
    {CaverOp::every, "l", "2"},
    {CaverOp::every, "j", "y"},
    {CaverOp::prefix, "y3", "Y3"},
    {CaverOp::first_of, "y", "A"},
    {CaverOp::every, "y", "3"},
    {CaverOp::remove, "2", ""},
    {CaverOp::last_of, "3", "A"},
    {CaverOp::remove, "3", ""},
};

constexpr std::size_t kCaverphoneLength = 10;

void remove_all(std::string& w, char c) {
    std::size_t out = 0;
    for (char x : w)
        if (x != c) w[out++] = x;
    w.resize(out);
}

}  // namespace

std::string caverphone_code(std::string_view input) {
    std::string w;
    w.reserve(input.size() + kCaverphoneLength);
    for (char byte : input)
        if (char c = upper_letter(byte)) w.push_back(static_cast<char>(c + 32));

    if (!w.empty()) {
        bool prefix_taken = false;  // within a run of first_prefix rules
        for (const CaverRule& r : kCaverphoneRules) {
            if (r.op != CaverOp::first_prefix) prefix_taken = false;
            switch (r.op) {
                case CaverOp::first_prefix:
                    if (!prefix_taken && std::string_view(w).starts_with(r.from)) {
                        w.replace(0, r.from.size(), r.to);
                        prefix_taken = true;
                    }
                    break;
                case CaverOp::prefix:
                    if (std::string_view(w).starts_with(r.from)) w.replace(0, r.from.size(), r.to);
                    break;
                case CaverOp::suffix:
                    if (std::string_view(w).ends_with(r.from))
                        w.replace(w.size() - r.from.size(), r.from.size(), r.to);
                    break;
                case CaverOp::every:
                    replace_all(w, r.from, r.to);
                    break;
                case CaverOp::every_of:
                    for (char& c : w)
                        if (letter_in(c, r.from)) c = r.to[0];
                    break;
                case CaverOp::first_of:
                    if (!w.empty() && letter_in(w.front(), r.from)) w.front() = r.to[0];
                    break;
                case CaverOp::last_of:
                    if (!w.empty() && letter_in(w.back(), r.from)) w.back() = r.to[0];
                    break;
                case CaverOp::collapse:
                    collapse_runs(w, r.from[0]);
                    break;
                case CaverOp::remove:
                    remove_all(w, r.from[0]);
                    break;
            }
        }
    }

    if (w.size() > kCaverphoneLength) w.resize(kCaverphoneLength);
    w.resize(kCaverphoneLength, '1');
    for (char& c : w) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    return w;
}

}  // namespace kelvro::phonetic

namespace kelvro {

using namespace phonetic;

void bind_caverphone(nb::module_& m) {
    def_phonetic_code(m, "caverphone", kCaverphoneDoc, caverphone_code);
}

}  // namespace kelvro
