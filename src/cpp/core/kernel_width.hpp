// The kernel width: how many bits the signed score cells of a kernel have,
// chosen from the score bound or asked for with `width=`, and the one place
// that turns such a width into the cell and token types of a kernel.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace kelvro {

// Lane width in bits of a kernel's signed score cells: 8, 16, 32 or 64.
using KernelWidth = std::uint8_t;

// 8 / 16 / 32 / 64 from the bound; OverflowError from 2^63 on.
KernelWidth width_for_bound(std::uint64_t bound);

// ValueError "width must be None, 0, 8, 16, 32, or 64" for a requested
// width (0 = automatic) that is none of those.
void check_width_request(std::int32_t requested);

// The requested width (0 = automatic) checked against the automatic one:
// ValueError for a width that is not 0, 8, 16, 32 or 64 (first), or
// narrower than the automatic one.
KernelWidth resolve_width(KernelWidth automatic, std::int32_t requested);

inline constexpr const char* kBoundOverflowMessage =
    "alignment score bound exceeds the 64-bit kernel capacity";

// The on_other of the sites where any other width is a RuntimeError with
// `message`.
struct UnsupportedWidth {
    const char* message;
    [[noreturn]] void operator()() const;
};

// fn(Cell{}, Token{}) for the signed cell type and the unsigned token type of
// `width` (std::int8_t with std::uint8_t, ... std::int64_t with
// std::uint64_t); on_other() for any other value.  on_other either returns a
// value of fn's result type (a site's undecided answer) or raises.
template <class F, class Other>
auto visit_kernel_width(KernelWidth width, F&& fn, Other&& on_other)
    -> std::invoke_result_t<F&, std::int8_t, std::uint8_t> {
    using Result = std::invoke_result_t<F&, std::int8_t, std::uint8_t>;
    switch (width) {
        case 8: return fn(std::int8_t{}, std::uint8_t{});
        case 16: return fn(std::int16_t{}, std::uint16_t{});
        case 32: return fn(std::int32_t{}, std::uint32_t{});
        case 64: return fn(std::int64_t{}, std::uint64_t{});
        default: break;
    }
    if constexpr (std::is_void_v<std::invoke_result_t<Other&>> && !std::is_void_v<Result>) {
        on_other();
        throw std::logic_error("on_other of a kernel width visit returned no value");
    } else {
        return on_other();
    }
}

}  // namespace kelvro
