// cdist: every query against every target under one scorer, as an
// nq x nt NumPy matrix (int64 distances or float64 similarities).  Queries
// and targets are taken longest first; groups of short queries are scored
// together by the multi-query kernels, on worker threads without the
// interpreter lock.

#include <Python.h>
#include <nanobind/nanobind.h>
#include <nanobind/ndarray.h>

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "cdist_runtime.hpp"

#if defined(KELVRO_VARNEL)

#include "core/calling_thread.hpp"
#include "cdist/symmetric_blocks.hpp"
#include "cdist/worker_pool.hpp"
#include "core/errors.hpp"
#include "core/result_arrays.hpp"

namespace kelvro {

namespace cdist_simd {

namespace {

constexpr SnapshotMessages kMessages{
    "cdist currently requires all queries to be byte-compatible (bytes / 1-byte unicode). "
    "Wider unicode is not yet supported.",
    "cdist currently requires all targets to be byte-compatible (bytes / 1-byte unicode). "
    "Wider unicode is not yet supported.",
    "cdist: query %zu has length %zu, above the SIMD cap of %zu",
    "cdist: target %zu has length %zu, above the SIMD cap of %zu",
    "Hamming requires equal-length inputs (query 0 has length %zu, query %zu has length %zu)",
    "Hamming requires equal-length inputs (query 0 has length %zu, target %zu has length %zu)",
};

// nq * nt elements of 8 bytes, or the vector's own length error.
std::size_t matrix_cells(std::uint64_t nq, std::uint64_t nt) {
    std::uint64_t cells, bytes;
    if (__builtin_mul_overflow(nq, nt, &cells) || __builtin_mul_overflow(cells, 8u, &bytes) ||
        bytes > static_cast<std::uint64_t>(PTRDIFF_MAX))
        raise_value_error("cannot create std::vector larger than max_size()");
    return static_cast<std::size_t>(cells);
}

// The result buffer, left uninitialised: every cell is written by a row
// group, or in symmetric mode by a unit of blocks (the diagonal included).
// A large buffer is aligned to and advised into huge pages, which spares
// most of the page faults of its first writes.
struct FreeBuffer {
    void operator()(void* p) const noexcept { std::free(p); }
};
using MatrixBuffer = std::unique_ptr<void, FreeBuffer>;

constexpr std::size_t kHugePage = std::size_t(2) << 20;

MatrixBuffer matrix_buffer(std::size_t cells) {
    const std::size_t bytes = cells * 8;  // bounded by matrix_cells
    void* p;
    if (bytes >= kHugePage) {
        const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
        p = std::aligned_alloc(kHugePage, rounded);
        if (p) madvise(p, rounded, MADV_HUGEPAGE);
    } else {
        p = std::malloc(bytes == 0 ? 1 : bytes);
    }
    if (!p) throw std::bad_alloc();
    return MatrixBuffer(p);
}

// The first writes into a large result buffer, shared out in huge-page
// chunks among the threads that then compute its rows.  The kernel zeroes
// a page on the thread that touches it first, so the zeroing runs on every
// worker at once rather than on whichever thread first writes a row into
// each page, and it is over before any row is streamed in (a non-temporal
// store into a line that the zeroing left in cache costs an extra
// write-back).  run() returns once every chunk is done, so no touch can land
// on a cell after its row is written.  (MADV_POPULATE_WRITE would fault the
// pages in without writing, but the kernel serialises it across threads.)
class FirstTouch {
public:
    FirstTouch(const CdistRowContext& ctx, std::size_t cells)
        : ctx_(ctx),
          cells_(cells),
          chunks_(cells * 8 >= kHugePage ? (cells + kChunkCells - 1) / kChunkCells : 0) {}

    // The checkpoint is reached between chunks; should it throw, the chunk
    // this thread took is done first, so that the others' wait ends.
    void run(Checkpoint& checkpoint) {
        for (;;) {
            const std::size_t c = next_.fetch_add(1, std::memory_order_relaxed);
            if (c >= chunks_) break;
            write_chunk(c * kChunkCells, std::min(cells_, (c + 1) * kChunkCells));
            if (done_.fetch_add(1, std::memory_order_acq_rel) + 1 == chunks_) done_.notify_all();
            checkpoint.reached(Checkpoint::kLongPiece);
        }
        for (std::size_t seen = done_.load(std::memory_order_acquire); seen < chunks_;
             seen = done_.load(std::memory_order_acquire))
            done_.wait(seen, std::memory_order_acquire);
    }

private:
    static constexpr std::size_t kChunkCells = kHugePage / 8;
    static constexpr std::size_t kPageCells = 4096 / 8;

    void write_chunk(std::size_t lo, std::size_t hi) {
        for (std::size_t k = lo; k < hi; k += kPageCells) {
            if (ctx_.integer_output)
                ctx_.i64[k] = 0;
            else
                ctx_.f64[k] = 0.0;
        }
    }

    const CdistRowContext& ctx_;
    const std::size_t cells_;
    const std::size_t chunks_;
    std::atomic<std::size_t> next_{0}, done_{0};
};

template <class T>
nb::object matrix_array(MatrixBuffer owner, std::uint64_t nq, std::uint64_t nt,
                        void (*destroy)(void*) noexcept) {
    T* data = static_cast<T*>(owner.get());
    nb::capsule capsule(data, destroy);
    owner.release();
    const std::size_t shape[2] = {static_cast<std::size_t>(nq), static_cast<std::size_t>(nt)};
    nb::ndarray<nb::numpy, T, nb::ndim<2>, nb::c_contig> array(data, 2, shape, capsule);
    return nb::cast(std::move(array));
}

// The rows and targets of one call in length order, and the pieces of work:
// the row groups, or in symmetric mode the pairs of blocks.  With fewer
// pairs of blocks than workers (a few hundred items) the workers would
// mostly wait: the row groups then score every pair, which gives the same
// matrix (a cell and its mirror, and a diagonal cell, are equal), and each
// row still reports the units of the pairs after it.
struct CdistPlan {
    std::vector<std::uint64_t> row_order, target_order, block_columns;
    std::vector<const std::uint8_t*> row_data, target_data;
    std::vector<std::uint64_t> row_lengths, target_lengths;
    std::vector<RowGroup> groups;
    std::optional<SymmetricBlocks> blocks;
    // Progress: the units of row position r are max(len, 1) * reach[r],
    // reach[r] summing max(len, 1) over the targets that row covers.
    std::vector<std::uint64_t> reach;

    CdistPlan(const SequenceSnapshot& q, const SequenceSnapshot& t, bool symmetric,
              std::int32_t scorer, bool report, std::uint64_t workers) {
        target_order = longest_first(t.lengths, kCdistTargetBlock);
        row_order = symmetric ? target_order : longest_first(q.lengths);
        arrange(q, row_order, row_data, row_lengths);
        arrange(t, target_order, target_data, target_lengths);
        block_columns.resize(target_order.size());
        for (std::size_t p = 0; p < target_order.size(); ++p)
            block_columns[p] = target_order[p] - p / kCdistTargetBlock * kCdistTargetBlock;
        const std::uint64_t n_blocks =
            (row_lengths.size() + kCdistTargetBlock - 1) / kCdistTargetBlock;
        if (symmetric && (workers <= 1 || n_blocks * (n_blocks + 1) / 2 >= workers))
            blocks.emplace(scorer, row_lengths, row_order);
        else
            groups = plan_row_groups(scorer, row_lengths.data(), row_lengths.size());
        if (report) reach = row_reach(target_lengths, row_lengths.size(), symmetric);
    }

    std::uint64_t pieces() const { return blocks ? blocks->units() : groups.size(); }

    std::uint64_t units(std::uint64_t r) const {
        return reach.empty() ? 0 : std::max<std::uint64_t>(row_lengths[r], 1) * reach[r];
    }

    static void arrange(const SequenceSnapshot& s, const std::vector<std::uint64_t>& order,
                        std::vector<const std::uint8_t*>& data,
                        std::vector<std::uint64_t>& lengths) {
        data.resize(order.size());
        lengths.resize(order.size());
        for (std::size_t p = 0; p < order.size(); ++p) {
            data[p] = s.data[order[p]];
            lengths[p] = s.lengths[order[p]];
        }
    }
};

// The pieces of one call, taken in any order by any number of threads.
class CdistWork {
public:
    CdistWork(const CdistRowContext& ctx, const CdistPlan& plan) : ctx_(ctx), plan_(plan) {
        if (!plan.blocks) return;
        const std::uint64_t blocks = plan.blocks->blocks();
        left_ = std::make_unique<std::atomic<std::uint64_t>[]>(blocks);
        for (std::uint64_t b = 0; b < blocks; ++b) left_[b].store(blocks - b);
    }

    // Computes piece u with the worker's scratch and returns the row
    // positions it completed.  A symmetric block's rows are complete with
    // the last of its units, whichever thread computes that.
    RowGroup run(std::uint64_t u, TileScratch& scratch) {
        if (!plan_.blocks) {
            cdist_compute_rows(ctx_, plan_.groups[u], scratch);
            return plan_.groups[u];
        }
        const SymmetricBlocks& blocks = *plan_.blocks;
        const auto [I, J] = blocks.unit(u);
        blocks.compute(ctx_, I, J, scratch);
        if (left_[I].fetch_sub(1) != 1) return RowGroup{0, 0};
        return RowGroup{blocks.block_first(I), blocks.block_end(I) - blocks.block_first(I)};
    }

private:
    const CdistRowContext& ctx_;
    const CdistPlan& plan_;
    std::unique_ptr<std::atomic<std::uint64_t>[]> left_;
};

// The whole call on the calling thread, the lock released except for
// signal handlers and update().
void run_inline(const CdistRowContext& ctx, const CdistPlan& plan, FirstTouch& first_touch,
                const ProgressBar& bar) {
    CdistWork work(ctx, plan);
    ReleasedLock unlocked;
    SignalPoll poll;
    SignalCheckpoint checkpoint(poll, &unlocked);
    TileScratch scratch(&checkpoint);
    first_touch.run(checkpoint);
    for (std::uint64_t u = 0; u < plan.pieces(); ++u) {
        const RowGroup rows = work.run(u, scratch);
        for (std::uint64_t r = rows.first; r < rows.first + rows.count; ++r) {
            const std::uint64_t units = plan.units(r);
            if (units == 0) continue;
            unlocked.locked([&] {
                bar.update(units);
                check_signals();
            });
        }
    }
}

}  // namespace

}  // namespace cdist_simd

nb::object cdist_engine(nb::handle queries, nb::handle targets, std::int32_t scorer,
                        nb::handle tqdm, std::uint64_t cpu_count, double prefix_weight,
                        double prefix_threshold, std::uint64_t prefix_cap) {
    using namespace cdist_simd;
    const bool symmetric = targets.ptr() == queries.ptr();
    SequenceSnapshot q, t;
    const bool hamming =
        as_scorer(scorer) == Scorer::hamming || as_scorer(scorer) == Scorer::hamming_normalized;
    snapshot_inputs(queries, targets, symmetric, hamming, kMessages, q, t);
    const std::uint64_t nq = q.lengths.size();
    const std::uint64_t nt = t.lengths.size();
    const bool any_pair = nq >= 1 && (symmetric ? nq >= 2 : nt >= 1);
    if (any_pair && !is_scorer(scorer)) {
        char text[96];
        std::snprintf(text, sizeof text, "cdist: unexpected double-valued scorer (%d)", scorer);
        PyErr_SetString(PyExc_RuntimeError, text);
        throw nb::python_error();
    }

    CdistRowContext ctx;
    ctx.integer_output = is_distance_scorer(scorer);
    const std::size_t cells = matrix_cells(nq, nt);
    MatrixBuffer buffer = matrix_buffer(cells);
    if (ctx.integer_output)
        ctx.i64 = static_cast<std::int64_t*>(buffer.get());
    else
        ctx.f64 = static_cast<double*>(buffer.get());

    ProgressBar bar;
    if (!tqdm.is_none()) bar.start(tqdm, total_units(q.lengths, t.lengths, symmetric));
    const std::uint64_t workers = cdist_workers::worker_count(cpu_count, nq);
    const CdistPlan plan(q, t, symmetric, scorer, bar.active, workers);

    ctx.stream = cells * 8 >= kHugePage;
    ctx.symmetric = symmetric;
    ctx.nt = nt;
    ctx.scorer = scorer;
    ctx.params = SimilarityParams{prefix_weight, prefix_threshold, prefix_cap, 0.0};
    ctx.row_order = plan.row_order.data();
    ctx.row_data = plan.row_data.data();
    ctx.row_lengths = plan.row_lengths.data();
    ctx.target_data = plan.target_data.data();
    ctx.target_lengths = plan.target_lengths.data();
    ctx.block_columns = plan.block_columns.data();

    FirstTouch first_touch(ctx, cells);
    if (workers <= 1) {
        run_inline(ctx, plan, first_touch, bar);
    } else {
        // Rows report their units only when a progress object takes them.
        std::atomic<std::uint64_t> next_piece{0};
        const bool report = bar.active;
        CdistWork work(ctx, plan);
        auto body = [&](cdist_workers::WorkerControl& control) {
            CancelCheckpoint checkpoint(control.cancelled);
            TileScratch scratch(&checkpoint);
            try {
                first_touch.run(checkpoint);
                for (;;) {
                    checkpoint.reached(0);
                    const std::uint64_t u = next_piece.fetch_add(1);
                    if (u >= plan.pieces()) return;
                    const RowGroup rows = work.run(u, scratch);
                    if (report)
                        for (std::uint64_t r = rows.first; r < rows.first + rows.count; ++r)
                            cdist_workers::push_units(control, plan.units(r));
                }
            } catch (const Cancelled&) {
            }
        };
        cdist_workers::WorkerControl control;
        cdist_workers::run_workers(workers, body, control, bar, report ? nq : 0);
    }
    bar.close();

    if (ctx.integer_output)
        return matrix_array<std::int64_t>(std::move(buffer), nq, nt, &delete_cdist_int64_owner);
    return matrix_array<double>(std::move(buffer), nq, nt, &delete_cdist_float64_owner);
}

}  // namespace kelvro

#endif
