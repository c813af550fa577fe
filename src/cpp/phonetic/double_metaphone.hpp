// Double Metaphone: the result record, the position helpers over the working
// string and the letter rules, shared by the encoder and its C/G/S rules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "phonetic/phonetic_text.hpp"

namespace kelvro::phonetic {

struct DoubleMetaphoneCodes {
    std::string primary;
    std::string alternate;
};

// Positions are signed: rules look behind the current letter.
using DmPos = std::ptrdiff_t;

// The letter at p, or NUL when p lies outside w.
inline char dm_letter_at(std::string_view w, DmPos p) {
    return p >= 0 && p < static_cast<DmPos>(w.size()) ? w[static_cast<std::size_t>(p)] : '\0';
}

// Whether the letters at p equal one of `texts` (all of one length).
inline bool dm_string_at(std::string_view w, DmPos p, std::initializer_list<std::string_view> texts) {
    const std::size_t k = texts.begin()->size();
    if (p < 0 || static_cast<std::size_t>(p) + k > w.size()) return false;
    const std::string_view here = w.substr(static_cast<std::size_t>(p), k);
    for (std::string_view t : texts)
        if (here == t) return true;
    return false;
}

inline bool dm_prefix_is(std::string_view w, std::initializer_list<std::string_view> texts) {
    return dm_string_at(w, 0, texts);
}

inline bool dm_is_vowel(std::string_view w, DmPos p) { return letter_in(dm_letter_at(w, p), "AEIOUY"); }

// Appends `primary` to the primary code and `alternate` to the alternate.
inline void dm_add(DoubleMetaphoneCodes& codes, std::string_view primary, std::string_view alternate) {
    codes.primary.append(primary);
    codes.alternate.append(alternate);
}

inline void dm_add_both(DoubleMetaphoneCodes& codes, std::string_view text) { dm_add(codes, text, text); }

// Letter rules: add to the codes, return the next position.
DmPos dm_handle_c(DoubleMetaphoneCodes& codes, std::string_view w, DmPos i);
DmPos dm_handle_g(DoubleMetaphoneCodes& codes, std::string_view w, DmPos i, bool slavo_germanic,
                  std::int32_t variant);
DmPos dm_handle_s(DoubleMetaphoneCodes& codes, std::string_view w, DmPos i, bool slavo_germanic);

DoubleMetaphoneCodes double_metaphone_codes(std::string_view input, std::uint64_t max_length,
                                            std::int32_t variant);

}  // namespace kelvro::phonetic
