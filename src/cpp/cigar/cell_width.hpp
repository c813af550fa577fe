// What the CIGAR engines answer for a width byte that is not 8, 16, 32 or
// 64 (each engine picks its cell type with visit_kernel_width), and the cell
// and token types their members are instantiated for: 8-bit channel tokens
// in both modules, and in _generic also 32-bit tokens, for pairs of more
// than 256 distinct symbols.
#pragma once

#include <cstdint>

#include "core/backend.hpp"
#include "core/kernel_width.hpp"

namespace kelvro {

// RuntimeError "unsupported profile traceback width".
inline constexpr UnsupportedWidth kUnsupportedProfileWidth{"unsupported profile traceback width"};

}  // namespace kelvro

// X(Tok) for every token type, X(Cell, Tok) for every cell and token type.
#if defined(KELVRO_GENERIC)
#define KELVRO_FOR_CIGAR_TOKENS(X) X(std::uint8_t) X(std::uint32_t)
#else
#define KELVRO_FOR_CIGAR_TOKENS(X) X(std::uint8_t)
#endif
#define KELVRO_FOR_CIGAR_CELLS_OF(X, Tok) \
    X(std::int8_t, Tok) X(std::int16_t, Tok) X(std::int32_t, Tok) X(std::int64_t, Tok)
#if defined(KELVRO_GENERIC)
#define KELVRO_FOR_CIGAR_CELLS_AND_TOKENS(X) \
    KELVRO_FOR_CIGAR_CELLS_OF(X, std::uint8_t) KELVRO_FOR_CIGAR_CELLS_OF(X, std::uint32_t)
#else
#define KELVRO_FOR_CIGAR_CELLS_AND_TOKENS(X) KELVRO_FOR_CIGAR_CELLS_OF(X, std::uint8_t)
#endif
