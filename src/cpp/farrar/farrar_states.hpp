// The states the Farrar kernels run on.  A state holds the striped profile,
// one column offset per target position and the work columns; a kernel
// overwrites only the work columns, so a filled state can be run again and
// again (prepared scorers, batches).
#pragma once

#include <cstdint>
#include <vector>

#include "farrar/striped_profile.hpp"

namespace kelvro {

template <class T>
struct FarrarLinearState {
    T gap = 0;
    std::int64_t cached_score = 0;  // closed-form answer when score_known
    bool score_known = false;
    std::uint64_t query_length = 0;
    std::uint64_t target_length = 0;
    std::uint64_t segments = 0;  // 0 when no kernel is to run
    std::uint32_t kernel_mode = 0;
    SymbolRows symbol_rows = filled_rows();
    std::vector<std::uint64_t> column_offsets;
    StripedProfile<T> profile;
    AlignedVector<T> h_previous;
    AlignedVector<T> h_current;
    AlignedVector<T> e_column;

    static SymbolRows filled_rows() {
        SymbolRows rows;
        rows.fill(kNoRow);
        return rows;
    }
};

template <class T>
struct FarrarAffineState {
    T gap_open = 0;
    T gap_extend = 0;
    std::uint64_t query_length = 0;
    std::uint64_t target_length = 0;
    std::uint64_t segments = 0;
    SymbolRows symbol_rows = FarrarLinearState<T>::filled_rows();
    std::vector<std::uint64_t> column_offsets;
    StripedProfile<T> profile;
    AlignedVector<T> h_previous;
    AlignedVector<T> h_current;
    AlignedVector<T> e_column;
    AlignedVector<T> cached_h0;  // global boundary, filled by the global builders
    AlignedVector<T> cached_e0;
};

template <class T>
void farrar_linear_state_destroy(FarrarLinearState<T>& s) {
    s.e_column.reset();
    s.h_current.reset();
    s.h_previous.reset();
    s.profile.reset();
    std::vector<std::uint64_t>().swap(s.column_offsets);
}

template <class T>
void farrar_affine_state_destroy(FarrarAffineState<T>& s) {
    s.cached_e0.reset();
    s.cached_h0.reset();
    s.e_column.reset();
    s.h_current.reset();
    s.h_previous.reset();
    s.profile.reset();
    std::vector<std::uint64_t>().swap(s.column_offsets);
}

}  // namespace kelvro
