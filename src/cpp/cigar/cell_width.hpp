// What the CIGAR engines answer for a width byte that is not 8, 16, 32 or
// 64; each engine picks its cell type with visit_kernel_width.
#pragma once

#include "core/kernel_width.hpp"

namespace kelvro {

// RuntimeError "unsupported profile traceback width".
inline constexpr UnsupportedWidth kUnsupportedProfileWidth{"unsupported profile traceback width"};

}  // namespace kelvro
