// The striped query profile shared by every Farrar kernel.
//
// A column of a query of m tokens is `segments` = ceil(m / L) vectors of L
// lanes; lane k of segment i stands for query position k * segments + i.
// Positions past the query end are padding lanes.  The profile holds one
// row of segments * L lane values per distinct target symbol: the match
// score where the query token equals the symbol, else the mismatch score
// (padding lanes always hold the mismatch score).
#pragma once

#include <algorithm>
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

// The same into a caller's array of 256; returns the number of symbols.
std::size_t index_distinct_tokens_u8_into(const std::uint8_t* sequence, std::size_t length,
                                          SymbolRows& symbol_rows,
                                          std::array<std::uint8_t, 256>& alphabet);

// The same over all targets of a batch, in list order.
std::vector<std::uint8_t> index_distinct_tokens_batch_u8(
    const std::vector<std::vector<std::uint8_t>>& targets, SymbolRows& symbol_rows);

// The profile written into `profile`, reusing its buffer when large enough.
template <class T>
void farrar_profile_into(StripedProfile<T>& profile, const std::uint8_t* query, std::size_t m,
                         const std::uint8_t* alphabet, std::size_t rows, T match, T mismatch,
                         std::size_t segments) {
    constexpr std::size_t L = kLanes<T>;
    std::size_t column = checked_product(segments, L);
    profile.assign(checked_product(rows, column), mismatch);
    if (profile.empty()) return;
    T* out = profile.data();
    // With distinct symbols every query position matches at most one row:
    // write the matches by position instead of testing every (row, segment,
    // lane).  A repeated symbol gets equal rows, written row by row.
    // Position p sits at segment p % segments, lane p / segments; both are
    // stepped along instead of divided out.
    std::array<std::uint32_t, 256> row_of;
    row_of.fill(0xFFFFFFFFu);
    bool repeated = false;
    for (std::size_t r = 0; r < rows; ++r) {
        if (row_of[alphabet[r]] != 0xFFFFFFFFu) repeated = true;
        row_of[alphabet[r]] = static_cast<std::uint32_t>(r);
    }
    if (!repeated) {
        std::size_t segment = 0, lane = 0;
        for (std::size_t p = 0; p < m; ++p) {
            const std::uint32_t r = row_of[query[p]];
            if (r != 0xFFFFFFFFu) out[r * column + segment * L + lane] = match;
            if (++segment == segments) {
                segment = 0;
                ++lane;
            }
        }
        return;
    }
    for (std::size_t r = 0; r < rows; ++r) {
        std::size_t segment = 0, lane = 0;
        for (std::size_t p = 0; p < m; ++p) {
            if (query[p] == alphabet[r]) out[r * column + segment * L + lane] = match;
            if (++segment == segments) {
                segment = 0;
                ++lane;
            }
        }
    }
}

// The same for an alphabet of distinct symbols already numbered in
// symbol_rows (index_distinct_tokens_u8*): no table of its own to build.
template <class T>
void farrar_profile_from_rows(StripedProfile<T>& profile, const std::uint8_t* query,
                              std::size_t m, const SymbolRows& symbol_rows, std::size_t rows,
                              T match, T mismatch, std::size_t segments) {
    constexpr std::size_t L = kLanes<T>;
    const std::size_t column = checked_product(segments, L);
    profile.assign(checked_product(rows, column), mismatch);
    if (profile.empty()) return;
    T* out = profile.data();
    if (segments == 1) {
        // One segment: position p is lane p.
        for (std::size_t p = 0; p < m; ++p) {
            const std::size_t r = symbol_rows[query[p]];
            if (r != kNoRow) out[r * column + p] = match;
        }
        return;
    }
    // Lane by lane: position p sits at segment p % segments, lane p /
    // segments, and each lane but the last holds `segments` positions (a
    // loop of one length, where a wrap test would miss at every lane).
    for (std::size_t lane = 0, p = 0; p < m; ++lane) {
        const std::size_t count = std::min<std::size_t>(segments, m - p);
        const std::uint8_t* tokens = query + p;
        T* lane_out = out + lane;
        for (std::size_t segment = 0; segment < count; ++segment) {
            const std::size_t r = symbol_rows[tokens[segment]];
            if (r != kNoRow) lane_out[r * column + segment * L] = match;
        }
        p += count;
    }
}

template <class T>
StripedProfile<T> farrar_profile(const std::uint8_t* query, std::size_t m,
                                 const std::uint8_t* alphabet, std::size_t rows, T match,
                                 T mismatch, std::size_t segments) {
    StripedProfile<T> profile;
    farrar_profile_into(profile, query, m, alphabet, rows, match, mismatch, segments);
    return profile;
}

// Column offsets of a target: symbol_rows[t] * segments * L per token.
template <class T>
void column_offsets_into(std::vector<std::uint64_t>& offsets, const std::uint8_t* target,
                         std::size_t n, const SymbolRows& symbol_rows, std::size_t segments) {
    const std::uint64_t row_size = checked_product(segments, kLanes<T>);
    offsets.resize(n);
    std::uint64_t* out = offsets.data();
    for (std::size_t j = 0; j < n; ++j) out[j] = symbol_rows[target[j]] * row_size;
}

template <class T>
std::vector<std::uint64_t> column_offsets_for(const std::uint8_t* target, std::size_t n,
                                              const SymbolRows& symbol_rows,
                                              std::size_t segments) {
    std::vector<std::uint64_t> offsets;
    column_offsets_into<T>(offsets, target, n, symbol_rows, segments);
    return offsets;
}

}  // namespace kelvro
