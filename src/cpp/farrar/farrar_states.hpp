// The states the Farrar kernels run on.  A state holds the striped profile,
// one column offset per target position and the work columns; a kernel
// overwrites only the work columns, so a filled state can be run again and
// again (prepared scorers, batches).  A kernel reaches the state's
// checkpoint (when it has one) every piece of columns of a long run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/checkpoint.hpp"
#include "farrar/striped_profile.hpp"

namespace kelvro {

// Profile columns built one at a time, for profiles too large to keep: the
// state's profile then holds a single column, and each column offset is a
// row number whose column is written into it just before the kernel reads
// it.  A column differs from the all-mismatch column only at the striped
// lanes of the query positions whose token is the row's, so switching rows
// rewrites those lanes alone.
template <class T>
struct StreamedColumns {
    static constexpr std::uint64_t kNone = ~std::uint64_t(0);
    T match = 0;
    T mismatch = 0;
    std::uint64_t current = kNone;          // the row the column holds
    std::vector<std::uint64_t> starts;      // row r's lanes: lanes[starts[r] .. starts[r + 1])
    std::vector<std::uint64_t> lanes;       // striped lane indices of query positions

    bool active() const { return !starts.empty(); }

    // The column of row r, written into `column` (rows past the index, such
    // as the shared row of tokens absent from the query, have no lanes).
    const T* row(T* column, std::uint64_t r) {
        if (r != current) {
            set(column, current, mismatch);
            set(column, r, match);
            current = r;
        }
        return column;
    }

    void clear() {
        std::vector<std::uint64_t>().swap(starts);
        std::vector<std::uint64_t>().swap(lanes);
        current = kNone;
    }

private:
    void set(T* column, std::uint64_t r, T value) const {
        if (starts.empty() || r >= starts.size() - 1) return;
        for (std::uint64_t k = starts[r]; k < starts[r + 1]; ++k) column[lanes[k]] = value;
    }
};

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
    StreamedColumns<T> streamed;  // inactive unless the profile is streamed
    AlignedVector<T> h_previous;
    AlignedVector<T> h_current;
    AlignedVector<T> e_column;
    Checkpoint* checkpoint = nullptr;  // the call's, while it runs the state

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
    StreamedColumns<T> streamed;  // inactive unless the profile is streamed
    AlignedVector<T> h_previous;
    AlignedVector<T> h_current;
    AlignedVector<T> e_column;
    AlignedVector<T> cached_h0;  // global boundary, filled by the global builders
    AlignedVector<T> cached_e0;
    // The E column a saturating local run writes while it reads e_column
    // (the two alternate); grown by the run.
    AlignedVector<T> e_spare;
    Checkpoint* checkpoint = nullptr;  // the call's, while it runs the state
};

template <class T>
void farrar_linear_state_destroy(FarrarLinearState<T>& s) {
    s.e_column.reset();
    s.h_current.reset();
    s.h_previous.reset();
    s.profile.reset();
    s.streamed.clear();
    std::vector<std::uint64_t>().swap(s.column_offsets);
}

template <class T>
void farrar_affine_state_destroy(FarrarAffineState<T>& s) {
    s.e_spare.reset();
    s.cached_e0.reset();
    s.cached_h0.reset();
    s.e_column.reset();
    s.h_current.reset();
    s.h_previous.reset();
    s.profile.reset();
    s.streamed.clear();
    std::vector<std::uint64_t>().swap(s.column_offsets);
}

// A state lent to one call from the calling thread's spare of its type, for
// the one-shot drivers: filled again by every call, its buffers grow on
// demand and go back to the spare when the call ends, so a stream of short
// pairs allocates nothing; buffers that grew past kScratchKeepBytes are
// freed then, so a thread keeps at most that much per state type between
// calls.  Python code runs within a call where a long run reaches its
// checkpoint (a signal handler), and may start another call on the thread:
// that one finds the spare lent and runs on a state of its own.  The state
// runs with the call's checkpoint (none: null), which it drops when it goes
// back.
inline constexpr std::size_t kScratchKeepBytes = std::size_t(256) << 10;

template <class T>
std::size_t state_buffer_bytes(const FarrarLinearState<T>& s) {
    return (s.profile.capacity() + s.h_previous.capacity() + s.h_current.capacity() +
            s.e_column.capacity()) * sizeof(T) +
           s.column_offsets.capacity() * sizeof(std::uint64_t);
}

template <class T>
std::size_t state_buffer_bytes(const FarrarAffineState<T>& s) {
    return (s.profile.capacity() + s.h_previous.capacity() + s.h_current.capacity() +
            s.e_column.capacity() + s.cached_h0.capacity() + s.cached_e0.capacity() +
            s.e_spare.capacity()) *
               sizeof(T) +
           s.column_offsets.capacity() * sizeof(std::uint64_t);
}

template <class State>
class LentState {
public:
    explicit LentState(Checkpoint* checkpoint) : spare_(thread_spare()) {
        if (spare_.lent)
            own_ = std::make_unique<State>();
        else
            spare_.lent = true;
        get().checkpoint = checkpoint;
    }
    ~LentState() {
        if (own_) return;
        State& s = spare_.state;
        s.checkpoint = nullptr;
        if (state_buffer_bytes(s) > kScratchKeepBytes) destroy(s);
        spare_.lent = false;
    }
    LentState(const LentState&) = delete;
    LentState& operator=(const LentState&) = delete;

    State& operator*() { return get(); }
    State* operator->() { return &get(); }

private:
    struct Spare {
        State state;
        bool lent = false;
    };
    static Spare& thread_spare() {
        thread_local Spare spare;
        return spare;
    }
    State& get() { return own_ ? *own_ : spare_.state; }

    template <class T>
    static void destroy(FarrarLinearState<T>& s) { farrar_linear_state_destroy(s); }
    template <class T>
    static void destroy(FarrarAffineState<T>& s) { farrar_affine_state_destroy(s); }

    Spare& spare_;
    std::unique_ptr<State> own_;  // when the spare is lent to an outer call
};

}  // namespace kelvro
