// The striped query profile shared by every Farrar kernel.
//
// A column of a query of m tokens is `segments` = ceil(m / L) vectors of L
// lanes; lane k of segment i stands for query position k * segments + i.
// Positions past the query end are padding lanes.  The profile holds one
// row of segments * L lane values per distinct target symbol: the match
// score where the query token equals the symbol, else the mismatch score
// (padding lanes always hold the mismatch score).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "farrar/aligned_buffer.hpp"

namespace kelvro {

template <class T>
using StripedProfile = AlignedVector<T>;

// Lanes of a 128-bit vector of T.
template <class T>
inline constexpr std::size_t kLanes = 16 / sizeof(T);

inline constexpr std::uint16_t kNoRow = 0xFFFF;
using SymbolRows = std::array<std::uint16_t, 256>;

template <class T>
inline std::uint64_t segment_count(std::uint64_t query_length) {
    return (query_length + kLanes<T> - 1) / kLanes<T>;
}

// Distinct symbols of one sequence in first-seen order; fills symbol_rows.
std::vector<std::uint8_t> index_distinct_tokens_u8(const std::uint8_t* sequence,
                                                   std::size_t length, SymbolRows& symbol_rows);

// The same over all targets of a batch, in list order.
std::vector<std::uint8_t> index_distinct_tokens_batch_u8(
    const std::vector<std::vector<std::uint8_t>>& targets, SymbolRows& symbol_rows);

template <class T>
StripedProfile<T> farrar_profile(const std::uint8_t* query, std::size_t m,
                                 const std::uint8_t* alphabet, std::size_t rows, T match,
                                 T mismatch, std::size_t segments) {
    constexpr std::size_t L = kLanes<T>;
    std::size_t column = checked_product(segments, L);
    StripedProfile<T> profile;
    profile.assign(checked_product(rows, column), mismatch);
    if (profile.empty()) return profile;
    // With distinct symbols every query position matches at most one row:
    // write the matches by position instead of testing every (row, segment,
    // lane).  A repeated symbol gets equal rows, written row by row.
    std::array<std::uint32_t, 256> row_of;
    row_of.fill(0xFFFFFFFFu);
    bool repeated = false;
    for (std::size_t r = 0; r < rows; ++r) {
        if (row_of[alphabet[r]] != 0xFFFFFFFFu) repeated = true;
        row_of[alphabet[r]] = static_cast<std::uint32_t>(r);
    }
    if (!repeated) {
        for (std::size_t p = 0; p < m; ++p) {
            const std::uint32_t r = row_of[query[p]];
            if (r != 0xFFFFFFFFu) profile[r * column + (p % segments) * L + p / segments] = match;
        }
        return profile;
    }
    for (std::size_t r = 0; r < rows; ++r)
        for (std::size_t p = 0; p < m; ++p)
            if (query[p] == alphabet[r])
                profile[r * column + (p % segments) * L + p / segments] = match;
    return profile;
}

inline StripedProfile<std::int8_t> farrar_profile_i8(const std::uint8_t* q, std::size_t m,
                                                     const std::uint8_t* a, std::size_t r,
                                                     std::int8_t mt, std::int8_t mm,
                                                     std::size_t s) {
    return farrar_profile<std::int8_t>(q, m, a, r, mt, mm, s);
}
inline StripedProfile<std::int16_t> farrar_profile_i16(const std::uint8_t* q, std::size_t m,
                                                       const std::uint8_t* a, std::size_t r,
                                                       std::int16_t mt, std::int16_t mm,
                                                       std::size_t s) {
    return farrar_profile<std::int16_t>(q, m, a, r, mt, mm, s);
}
inline StripedProfile<std::int32_t> farrar_profile_i32(const std::uint8_t* q, std::size_t m,
                                                       const std::uint8_t* a, std::size_t r,
                                                       std::int32_t mt, std::int32_t mm,
                                                       std::size_t s) {
    return farrar_profile<std::int32_t>(q, m, a, r, mt, mm, s);
}
inline StripedProfile<std::int64_t> farrar_profile_i64(const std::uint8_t* q, std::size_t m,
                                                       const std::uint8_t* a, std::size_t r,
                                                       std::int64_t mt, std::int64_t mm,
                                                       std::size_t s) {
    return farrar_profile<std::int64_t>(q, m, a, r, mt, mm, s);
}

// Column offsets of a target: symbol_rows[t] * segments * L per token.
template <class T>
std::vector<std::uint64_t> column_offsets_for(const std::uint8_t* target, std::size_t n,
                                              const SymbolRows& symbol_rows,
                                              std::size_t segments) {
    const std::uint64_t row_size = checked_product(segments, kLanes<T>);
    std::vector<std::uint64_t> offsets;
    offsets.reserve(n);
    for (std::size_t j = 0; j < n; ++j) offsets.push_back(symbol_rows[target[j]] * row_size);
    return offsets;
}

}  // namespace kelvro
