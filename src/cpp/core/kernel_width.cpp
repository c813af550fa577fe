/*
 * Picks the narrowest signed cell width whose maximum holds a score bound (127 gives 8, 128 gives
 * 16), and lets a caller widen that choice but not narrow it.
 */
#include "core/kernel_width.hpp"

#include "core/errors.hpp"

namespace kelvro {

void UnsupportedWidth::operator()() const { raise_runtime_error(message); }

KernelWidth width_for_bound(std::uint64_t bound) {
    if (bound <= 127) return 8;
    if (bound <= 32767) return 16;
    if (bound <= 2147483647ull) return 32;
    if (bound <= 0x7fffffffffffffffull) return 64;
    raise_overflow_error(kBoundOverflowMessage);
}

void check_width_request(std::int32_t requested) {
    if (requested != 0 && requested != 8 && requested != 16 && requested != 32 &&
        requested != 64)
        raise_value_error("width must be None, 0, 8, 16, 32, or 64");
}

KernelWidth resolve_width(KernelWidth automatic, std::int32_t requested) {
    if (requested == 0) return automatic;
    check_width_request(requested);
    // Invalid widths have been rejected above, so 12 against an automatic 16 is reported as
    // invalid, not as too narrow; 8 fails here and 64 passes.
    if (requested < automatic)
        raise_value_error("width cannot be narrower than the automatically selected kernel width");
    return static_cast<KernelWidth>(requested);
}

}  // namespace kelvro
