// The one width switch of the CIGAR engines: a KernelWidth byte selects the
// signed cell type of the member that runs.
#pragma once

#include <cstdint>

#include "core/errors.hpp"

namespace kelvro {

// RuntimeError "unsupported profile traceback width".
[[noreturn]] void raise_unsupported_profile_width();

// fn(Cell{}) for the cell type of `width` (8, 16, 32 or 64 bits).
template <class F>
decltype(auto) with_cell_type(KernelWidth width, F&& fn) {
    switch (width) {
        case 8: return fn(std::int8_t{});
        case 16: return fn(std::int16_t{});
        case 32: return fn(std::int32_t{});
        case 64: return fn(std::int64_t{});
        default: raise_unsupported_profile_width();
    }
}

}  // namespace kelvro
