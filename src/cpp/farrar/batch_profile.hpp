// The shared part of every batch kernel: one striped query profile with a
// row per distinct symbol of all targets, and the work columns.
#pragma once

#include "core/backend.hpp"

#if defined(KELVRO_VARNEL)

#include <cstdint>
#include <vector>

#include "core/batch_channels.hpp"
#include "farrar/farrar_kernels.hpp"
#include "farrar/striped_profile.hpp"

namespace kelvro {

// Fills symbol_rows, the profile and the work columns of `st` (a linear or
// affine state) for the batch; sets query_length and segments.  Leaves
// segments at 0, with no profile, when the query is empty or every target
// is empty (the kernels then decide from the lengths alone).
template <class T, class State>
void fill_batch_profile(State& st, const ChannelBatchU8& b, std::int64_t match,
                        std::int64_t mismatch, bool with_e_column) {
    const std::uint64_t m = b.query.size();
    st.query_length = m;
    st.segments = 0;
    st.symbol_rows.fill(kNoRow);
    if (m == 0) return;
    const std::vector<std::uint8_t> alphabet =
        index_distinct_tokens_batch_u8(b.targets, st.symbol_rows);
    if (alphabet.empty()) return;
    const std::size_t S = static_cast<std::size_t>(segment_count<T>(m));
    farrar_profile_from_rows<T>(st.profile, b.query.data(), m, st.symbol_rows, alphabet.size(),
                                static_cast<T>(match), static_cast<T>(mismatch), S);
    const std::size_t column = checked_product(S, kLanes<T>);
    st.h_previous.assign(column, 0);
    st.h_current.assign(column, 0);
    if (with_e_column) st.e_column.assign(column, 0);
    st.segments = S;
}

// Loads one target into the state: its length and column offsets (none when
// the state has no profile).
template <class T, class State>
void load_batch_target(State& st, const std::vector<std::uint8_t>& target) {
    st.target_length = target.size();
    if (st.segments == 0) {
        st.column_offsets.clear();
        return;
    }
    column_offsets_into<T>(st.column_offsets, target.data(), target.size(), st.symbol_rows,
                           static_cast<std::size_t>(st.segments));
}

}  // namespace kelvro

#endif  // KELVRO_VARNEL
