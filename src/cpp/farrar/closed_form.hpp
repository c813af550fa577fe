// Closed-form answers: the score of a gap run (linear or affine) in 64
// bits, and those of degenerate linear-gap scorings (uniform pair scores,
// identical sequences, free gaps, no common symbol) with the bit-parallel
// LCS length they need.  Plain C++: both builds use it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "core/token_pair.hpp"

namespace kelvro {

// `known` false: undecided, run the kernel.
struct ClosedFormScore {
    std::int64_t score = 0;
    bool known = false;
};

std::int64_t uniform_pair_score(std::uint64_t m, std::uint64_t n, std::int64_t s, std::int64_t g);

// The score of one gap of `length` tokens (0 for none), open + (length - 1)
// * extend, in 64 bits whatever lanes the kernel runs: the global score of a
// side against nothing.  The callers' score bound (at least length times
// the larger gap magnitude) is below 2^63, so nothing here overflows.
inline std::int64_t gap_run_score(std::int64_t open, std::int64_t extend, std::uint64_t length) {
    if (length == 0) return 0;
    return open + static_cast<std::int64_t>(length - 1) * extend;
}

ClosedFormScore local_score_shortcut(const std::uint8_t* query, std::uint64_t m,
                                     const std::uint8_t* target, std::uint64_t n,
                                     std::int64_t match, std::int64_t mismatch, std::int64_t gap);
ClosedFormScore local_score_shortcut_u8(const std::uint8_t* query, std::uint64_t m,
                                        const std::uint8_t* target, std::uint64_t n,
                                        std::int64_t match, std::int64_t mismatch,
                                        std::int64_t gap);
ClosedFormScore local_score_shortcut_u16(const std::uint16_t* query, std::uint64_t m,
                                         const std::uint16_t* target, std::uint64_t n,
                                         std::int64_t match, std::int64_t mismatch,
                                         std::int64_t gap);
ClosedFormScore local_score_shortcut_u32(const std::uint32_t* query, std::uint64_t m,
                                         const std::uint32_t* target, std::uint64_t n,
                                         std::int64_t match, std::int64_t mismatch,
                                         std::int64_t gap);
// In align/local_shortcut_u64.cpp.
ClosedFormScore local_score_shortcut_u64(const std::uint64_t* query, std::uint64_t m,
                                         const std::uint64_t* target, std::uint64_t n,
                                         std::int64_t match, std::int64_t mismatch,
                                         std::int64_t gap);

// The member above for the tokens of a kernel width (Tok is the unsigned
// twin of the lane type).
template <class Tok>
ClosedFormScore local_score_shortcut_tokens(const Tok* query, std::uint64_t m, const Tok* target,
                                            std::uint64_t n, std::int64_t match,
                                            std::int64_t mismatch, std::int64_t gap) {
    if constexpr (std::is_same_v<Tok, std::uint8_t>)
        return local_score_shortcut_u8(query, m, target, n, match, mismatch, gap);
    else if constexpr (std::is_same_v<Tok, std::uint16_t>)
        return local_score_shortcut_u16(query, m, target, n, match, mismatch, gap);
    else if constexpr (std::is_same_v<Tok, std::uint32_t>)
        return local_score_shortcut_u32(query, m, target, n, match, mismatch, gap);
    else
        return local_score_shortcut_u64(query, m, target, n, match, mismatch, gap);
}

ClosedFormScore global_score_shortcut(const std::uint8_t* query, std::uint64_t m,
                                      const std::uint8_t* target, std::uint64_t n,
                                      std::int64_t match, std::int64_t mismatch,
                                      std::int64_t gap);
// At the pair's width; any other width is undecided.
ClosedFormScore global_score_shortcut_tokens(const TokenPair& pair, std::int64_t match,
                                             std::int64_t mismatch, std::int64_t gap);

std::uint64_t lcs_length_u8(const std::uint8_t* a, std::uint64_t m, const std::uint8_t* b,
                            std::uint64_t n);
std::uint64_t lcs_length_u16(const std::uint16_t* a, std::uint64_t m, const std::uint16_t* b,
                             std::uint64_t n);
std::uint64_t lcs_length_u32(const std::uint32_t* a, std::uint64_t m, const std::uint32_t* b,
                             std::uint64_t n);
std::uint64_t lcs_length_u64(const std::uint64_t* a, std::uint64_t m, const std::uint64_t* b,
                             std::uint64_t n);

}  // namespace kelvro
