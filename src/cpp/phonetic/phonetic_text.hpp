// What every phonetic encoder shares: turning a Python argument into the
// bytes of a name, the ASCII letter filter, the in-place rewrite helpers and
// the registration shapes of the encoder functions.
#pragma once

#include <nanobind/nanobind.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/signature.hpp"

namespace kelvro::phonetic {

namespace nb = nanobind;

inline constexpr const char* kPhoneticInputMessage =
    "phonetic encoder requires a str or bytes-like input";

// The bytes of a name: a copy of a bytes object or of a one-byte str, or the
// code points below 128 of a wider str.  TypeError for anything else.
std::string phonetic_input(nb::handle object);

// Byte -> upper-case ASCII letter, or 0 for every byte that is not a letter.
inline constexpr std::array<char, 256> kUpperLetter = [] {
    std::array<char, 256> t{};
    for (int c = 'A'; c <= 'Z'; ++c) t[c] = static_cast<char>(c);
    for (int c = 'a'; c <= 'z'; ++c) t[c] = static_cast<char>(c - 32);
    return t;
}();

inline char upper_letter(char byte) { return kUpperLetter[static_cast<unsigned char>(byte)]; }

// The ASCII letters of `input`, upper-cased, in order.
std::string upper_letters(std::string_view input);

// Whether `c` is one of the letters of `set` (never true for NUL).
inline bool letter_in(char c, std::string_view set) {
    return c != '\0' && set.find(c) != std::string_view::npos;
}

// Every non-overlapping occurrence of `pattern`, searched left to right and
// resuming right after each replacement, becomes `replacement` (same length).
void replace_all(std::string& w, std::string_view pattern, std::string_view replacement);

// Every run of the byte `c` becomes a single `c`.
void collapse_runs(std::string& w, char c);

// A Python str over an ASCII code.
inline nb::str code_to_str(const std::string& code) {
    return nb::str(code.data(), code.size());
}

// `fn(s: object) -> str` for an encoder std::string(std::string_view).
// Name arguments are declared .none() so that None reaches phonetic_input
// and its TypeError; the explicit signature keeps the rendered text.
template <class Encode>
void def_phonetic_code(nb::module_& m, const char* name, const char* doc, Encode encode) {
    reg::define(
        m, name,
        [encode](nb::handle s) { return code_to_str(encode(phonetic_input(s))); },
        reg::render_signature(name, {{"s", "object"}}, reg::kNoKwOnly, "str"), doc,
        nb::arg("s").none());
}

// The equality rule of the *_equal functions: both names are converted
// first, an empty first code never matches, else the codes are compared.
template <class Encode>
bool phonetic_codes_equal(nb::handle s1, nb::handle s2, Encode encode) {
    std::string a = phonetic_input(s1);
    std::string b = phonetic_input(s2);
    std::string code = encode(a);
    if (code.empty()) return false;
    return code == encode(b);
}

// `fn(s1: object, s2: object) -> bool` comparing the codes of two names.
template <class Encode>
void def_phonetic_equal(nb::module_& m, const char* name, const char* doc, Encode encode) {
    reg::define(
        m, name,
        [encode](nb::handle s1, nb::handle s2) { return phonetic_codes_equal(s1, s2, encode); },
        reg::render_signature(name, {{"s1", "object"}, {"s2", "object"}}, reg::kNoKwOnly,
                              "bool"),
        doc, nb::arg("s1").none(), nb::arg("s2").none());
}

// The encoders, each a pure function of the name's bytes.
std::string soundex_code(std::string_view input);
std::string metaphone_code(std::string_view input, std::int32_t variant);
std::string nysiis_code(std::string_view input);
std::string mra_codex(std::string_view input);
bool mra_compare(std::string_view input1, std::string_view input2);
std::string caverphone_code(std::string_view input);

}  // namespace kelvro::phonetic
