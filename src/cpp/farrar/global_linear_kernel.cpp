// Farrar global linear kernel (Needleman-Wunsch with a linear gap score).
// The lane minimum stands for minus infinity; H has no floor.
#include "farrar/farrar_kernels.hpp"

#if defined(KELVRO_VARNEL)

#include <utility>

#include "farrar/closed_form.hpp"
#include "farrar/kernel_support.hpp"

namespace kelvro {

using farrar_support::LaneOps;
using farrar_support::RealLanes;
using farrar_support::V;
using farrar_support::wrap_add;

template <class T>
void fill_global_linear_state(FarrarLinearState<T>& st, const ChannelPairU8& pair,
                              std::int64_t match, std::int64_t mismatch, std::int64_t gap) {
    constexpr std::size_t L = LaneOps<T>::lanes;
    const std::uint64_t m = pair.query.size(), n = pair.target.size();
    st = FarrarLinearState<T>{};
    st.gap = static_cast<T>(gap);
    st.query_length = m;
    st.target_length = n;
    const ClosedFormScore shortcut =
        global_score_shortcut(pair.query.data(), m, pair.target.data(), n, match, mismatch, gap);
    st.cached_score = shortcut.score;
    st.score_known = shortcut.known;
    if (shortcut.known || m == 0 || n == 0) return;
    const std::size_t S = static_cast<std::size_t>(segment_count<T>(m));
    std::vector<std::uint8_t> alphabet =
        index_distinct_tokens_u8(pair.target.data(), n, st.symbol_rows);
    st.profile = farrar_profile<T>(pair.query.data(), m, alphabet.data(), alphabet.size(),
                                   static_cast<T>(match), static_cast<T>(mismatch), S);
    st.column_offsets = column_offsets_for<T>(pair.target.data(), n, st.symbol_rows, S);
    const std::size_t column = checked_product(S, L);
    st.h_previous.assign(column, 0);
    st.h_current.assign(column, 0);
    st.segments = S;
}

template <class T>
std::int64_t farrar_global_kernel(FarrarLinearState<T>& st) {
    using O = LaneOps<T>;
    constexpr std::size_t L = O::lanes;
    constexpr T kMin = O::lane_min;
    if (st.score_known) return st.cached_score;
    const std::uint64_t m = st.query_length;
    const std::int64_t gap64 = st.gap;
    if (m == 0 || st.target_length == 0)
        return gap64 * static_cast<std::int64_t>(m + st.target_length);
    const std::size_t S = static_cast<std::size_t>(st.segments);
    if (S == 0) return gap64 * static_cast<std::int64_t>(m);
    const std::size_t column = checked_product(S, L);
    if (st.h_previous.size() < column) st.h_previous.resize(column);
    if (st.h_current.size() < column) st.h_current.resize(column);
    T* prev = st.h_previous.data();
    T* cur = st.h_current.data();
    // Boundary column: query positions 0..p against nothing.
    for (std::size_t i = 0; i < S; ++i)
        for (std::size_t k = 0; k < L; ++k) {
            const std::uint64_t p = k * S + i;
            prev[i * L + k] = p < m ? static_cast<T>(gap64 * std::int64_t(p + 1)) : kMin;
        }
    if (st.column_offsets.empty()) return static_cast<T>(gap64 * std::int64_t(m));
    if (st.profile.empty()) return 0;
    const V vgap = O::set1(st.gap), vmin = O::set1(kMin);
    const V min_above_lane0 = O::shift_up(vmin);
    const RealLanes<T> real(m, S);
    const T segment_gap = static_cast<T>(gap64 * static_cast<std::int64_t>(S));
    const T* profile = st.profile.data();
    std::int64_t j = 0;
    for (std::uint64_t off : st.column_offsets) {
        const T* row = farrar_support::column_row(st, profile, off);
        V diag = _mm_or_si128(O::shift_up(O::load(prev + (S - 1) * L)),
                              O::lane0(static_cast<T>(gap64 * j)));
        V F = _mm_or_si128(min_above_lane0, O::lane0(static_cast<T>(gap64 * (j + 2))));
#pragma GCC unroll 4
        for (std::size_t i = 0; i < S; ++i) {
            const V up = O::load(prev + i * L);
            V H = O::max(F, O::add(diag, O::load(row + i * L)));
            H = O::max(H, O::add(up, vgap));
            O::store(cur + i * L, H);
            F = O::add(H, vgap);
            diag = up;
        }
        if (st.gap <= 0) {
            // Carry across lanes with a scalar chain, then one sweep.  The
            // sweep stops at a segment where no query lane rises: below it
            // the in-lane chain already dominates (H[i + 1] >= H[i] + gap).
            alignas(16) T f[L];
            alignas(16) T carry[L];
            O::store(f, F);
            carry[0] = kMin;
            T c = f[0];
            carry[1] = c;
            for (std::size_t k = 1; k + 1 < L; ++k) {
                c = c == kMin ? f[k] : std::max<T>(f[k], wrap_add<T>(c, segment_gap));
                carry[k + 1] = c;
            }
            V Lc = O::load(carry);
            for (std::size_t i = 0; i < S; ++i) {
                V h = O::load(cur + i * L);
                if (!O::any(_mm_and_si128(O::gt(Lc, h), real.at(i)))) break;
                h = O::max(h, Lc);
                O::store(cur + i * L, h);
                Lc = farrar_support::sentinel_add<T>(h, vgap, vmin);
            }
        } else {
            // Up to L rounds of F = max(F, H) + gap, ending at the first
            // segment where no query lane rises.
            F = _mm_or_si128(O::shift_up(F), O::lane0(kMin));
            std::size_t i = 0, rounds = 1;
            for (;;) {
                V h = O::load(cur + i * L);
                if (!O::any(_mm_and_si128(O::gt(F, h), real.at(i)))) break;
                h = O::max(h, F);
                O::store(cur + i * L, h);
                F = O::add(h, vgap);
                if (++i == S) {
                    i = 0;
                    if (++rounds > L) break;
                    F = _mm_or_si128(O::shift_up(F), O::lane0(kMin));
                }
            }
        }
        std::swap(prev, cur);
        ++j;
    }
    return farrar_support::striped_at(prev, S, m - 1);
}

template <class T>
std::int64_t farrar_global_score_t(const ChannelPairU8& pair, std::int64_t match,
                                   std::int64_t mismatch, std::int64_t gap) {
    FarrarLinearState<T> st;
    fill_global_linear_state(st, pair, match, mismatch, gap);
    return farrar_global_kernel(st);
}

std::int64_t farrar_global_score(const ChannelPairU8& pair, std::int64_t match,
                                 std::int64_t mismatch, std::int64_t gap) {
    return visit_kernel_width(pair.width, [&](auto lane, auto) {
        return farrar_global_score_t<decltype(lane)>(pair, match, mismatch, gap);
    }, UnsupportedWidth{kGlobalFarrarWidthMessage});
}

#define KELVRO_INSTANTIATE(T)                                                                  \
    template std::int64_t farrar_global_kernel<T>(FarrarLinearState<T>&);                      \
    template void fill_global_linear_state<T>(FarrarLinearState<T>&, const ChannelPairU8&,     \
                                              std::int64_t, std::int64_t, std::int64_t);       \
    template std::int64_t farrar_global_score_t<T>(const ChannelPairU8&, std::int64_t,         \
                                                   std::int64_t, std::int64_t);
KELVRO_INSTANTIATE(std::int8_t)
KELVRO_INSTANTIATE(std::int16_t)
KELVRO_INSTANTIATE(std::int32_t)
KELVRO_INSTANTIATE(std::int64_t)
#undef KELVRO_INSTANTIATE

}  // namespace kelvro

#endif  // KELVRO_VARNEL
