/*
 * Scores a pair of token sequences with affine gaps by handing match/mismatch rows to the shared
 * scalar recurrence, and emits that code for local and global scoring at four unsigned token
 * widths.
 */
#include "backend_generic/affine_kernels.hpp"

#include "core/backend.hpp"
#include "traceback/affine_recurrence.hpp"
#include "traceback/substitution_rows.hpp"

namespace kelvro::backend_generic {

// Eight parameters make this a separate overload from the header's nine-parameter template, whose
// default argument does not change its signature. With gap_open -5 and gap_extend -1, a gap of
// three symbols scores -5 + 2 * -1 = -7.
template <bool Local, class Tok>
std::int64_t affine_score_generic(const Tok* query, std::size_t m, const Tok* target,
                                  std::size_t n, std::int64_t match, std::int64_t mismatch,
                                  std::int64_t gap_open, std::int64_t gap_extend) {
    // Local picks the recurrence's variant at compile time. Global pairs of any size take the
    // token_rows form here, with no switch to table rows at 256 cells or fewer, and no checkpoint
    // is passed on.
    return affine_dp::score_rows<Local>(m, n, gap_open, gap_extend,
                                        token_rows(query, target, match, mismatch));
}

// Local scores; the parameter list must match the eight-parameter template above exactly, or the
// instantiation names another overload.
template std::int64_t affine_score_generic<true, std::uint8_t>(
    const std::uint8_t*, std::size_t, const std::uint8_t*, std::size_t, std::int64_t,
    std::int64_t, std::int64_t, std::int64_t);
template std::int64_t affine_score_generic<true, std::uint16_t>(
    const std::uint16_t*, std::size_t, const std::uint16_t*, std::size_t, std::int64_t,
    std::int64_t, std::int64_t, std::int64_t);
template std::int64_t affine_score_generic<true, std::uint32_t>(
    const std::uint32_t*, std::size_t, const std::uint32_t*, std::size_t, std::int64_t,
    std::int64_t, std::int64_t, std::int64_t);
template std::int64_t affine_score_generic<true, std::uint64_t>(
    const std::uint64_t*, std::size_t, const std::uint64_t*, std::size_t, std::int64_t,
    std::int64_t, std::int64_t, std::int64_t);
// Global scores, over the same four token widths.
template std::int64_t affine_score_generic<false, std::uint8_t>(
    const std::uint8_t*, std::size_t, const std::uint8_t*, std::size_t, std::int64_t,
    std::int64_t, std::int64_t, std::int64_t);
template std::int64_t affine_score_generic<false, std::uint16_t>(
    const std::uint16_t*, std::size_t, const std::uint16_t*, std::size_t, std::int64_t,
    std::int64_t, std::int64_t, std::int64_t);
template std::int64_t affine_score_generic<false, std::uint32_t>(
    const std::uint32_t*, std::size_t, const std::uint32_t*, std::size_t, std::int64_t,
    std::int64_t, std::int64_t, std::int64_t);
template std::int64_t affine_score_generic<false, std::uint64_t>(
    const std::uint64_t*, std::size_t, const std::uint64_t*, std::size_t, std::int64_t,
    std::int64_t, std::int64_t, std::int64_t);

}  // namespace kelvro::backend_generic
