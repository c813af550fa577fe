// Anti-diagonal vector kernels for linear gap scores (used when the gap score
// is positive): best local and global scores of two token sequences, one
// member per lane width.  The lane type must hold every cell of the matrix
// (the caller chooses it from the score bound).  `_varnel` only.
#pragma once

#include "core/backend.hpp"

#include <cstddef>
#include <cstdint>

namespace kelvro {

#if defined(KELVRO_VARNEL)

std::int64_t sw_antidiag_score_i8(const std::uint8_t* query, std::size_t m,
                                  const std::uint8_t* target, std::size_t n, std::int8_t match,
                                  std::int8_t mismatch, std::int8_t gap);
std::int64_t sw_antidiag_score_i16(const std::uint16_t* query, std::size_t m,
                                   const std::uint16_t* target, std::size_t n, std::int16_t match,
                                   std::int16_t mismatch, std::int16_t gap);
std::int64_t sw_antidiag_score_i32(const std::uint32_t* query, std::size_t m,
                                   const std::uint32_t* target, std::size_t n, std::int32_t match,
                                   std::int32_t mismatch, std::int32_t gap);
std::int64_t sw_antidiag_score_i64(const std::uint64_t* query, std::size_t m,
                                   const std::uint64_t* target, std::size_t n, std::int64_t match,
                                   std::int64_t mismatch, std::int64_t gap);

std::int64_t nw_antidiag_score_i8(const std::uint8_t* query, std::size_t m,
                                  const std::uint8_t* target, std::size_t n, std::int8_t match,
                                  std::int8_t mismatch, std::int8_t gap);
std::int64_t nw_antidiag_score_i16(const std::uint16_t* query, std::size_t m,
                                   const std::uint16_t* target, std::size_t n, std::int16_t match,
                                   std::int16_t mismatch, std::int16_t gap);
std::int64_t nw_antidiag_score_i32(const std::uint32_t* query, std::size_t m,
                                   const std::uint32_t* target, std::size_t n, std::int32_t match,
                                   std::int32_t mismatch, std::int32_t gap);
std::int64_t nw_antidiag_score_i64(const std::uint64_t* query, std::size_t m,
                                   const std::uint64_t* target, std::size_t n, std::int64_t match,
                                   std::int64_t mismatch, std::int64_t gap);

#endif  // KELVRO_VARNEL

}  // namespace kelvro
