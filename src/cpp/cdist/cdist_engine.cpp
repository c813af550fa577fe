// cdist: every query against every target under one scorer, as an
// nq x nt NumPy matrix (int64 distances or float64 similarities), rows
// computed on worker threads without the interpreter lock.

#include <Python.h>
#include <nanobind/nanobind.h>
#include <nanobind/ndarray.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "cdist_runtime.hpp"

#if defined(KELVRO_VARNEL)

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

template <class T>
nb::object matrix_array(std::unique_ptr<std::vector<T>> owner, std::uint64_t nq,
                        std::uint64_t nt, void (*destroy)(void*) noexcept) {
    T* data = owner->data();
    nb::capsule capsule(owner.get(), destroy);
    owner.release();
    const std::size_t shape[2] = {static_cast<std::size_t>(nq), static_cast<std::size_t>(nt)};
    nb::ndarray<nb::numpy, T, nb::ndim<2>, nb::c_contig> array(data, 2, shape, capsule);
    return nb::cast(std::move(array));
}

// Rows 0.. on the calling thread, the lock released except for update().
void run_inline(const CdistRowContext& ctx, std::uint64_t nq, const ProgressBar& bar,
                const SequenceSnapshot& t) {
    cdist_workers::SignalPoll poll;
    nb::gil_scoped_release unlocked;
    for (std::uint64_t row = 0; row < nq; ++row) {
        cdist_compute_row(ctx, row);
        std::uint64_t units = 0;
        if (bar.active)
            for (std::uint64_t j = ctx.symmetric ? row + 1 : 0; j < ctx.nt; ++j)
                units += progress_units(ctx.query_lengths[row], t.lengths[j]);
        if (units != 0 || poll.due()) {
            nb::gil_scoped_acquire locked;
            bar.update(units);
            if (PyErr_CheckSignals() != 0) throw nb::python_error();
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
    snapshot_inputs(queries, targets, symmetric, scorer == 4 || scorer == 5, kMessages, q, t);
    const std::uint64_t nq = q.lengths.size();
    const std::uint64_t nt = t.lengths.size();
    const bool any_pair = nq >= 1 && (symmetric ? nq >= 2 : nt >= 1);
    if (any_pair && (scorer < 0 || scorer > 11)) {
        char text[96];
        std::snprintf(text, sizeof text, "cdist: unexpected double-valued scorer (%d)", scorer);
        PyErr_SetString(PyExc_RuntimeError, text);
        throw nb::python_error();
    }

    CdistRowContext ctx;
    ctx.symmetric = symmetric;
    ctx.nt = nt;
    ctx.target_lengths = t.lengths.data();
    ctx.target_data = t.data.data();
    ctx.integer_output = is_distance_scorer(scorer);
    ctx.scorer = scorer;
    ctx.query_data = q.data.data();
    ctx.query_lengths = q.lengths.data();
    ctx.prefix_weight = prefix_weight;
    ctx.prefix_threshold = prefix_threshold;
    ctx.prefix_cap = prefix_cap;

    const std::size_t cells = matrix_cells(nq, nt);
    std::unique_ptr<std::vector<std::int64_t>> i64;
    std::unique_ptr<std::vector<double>> f64;
    if (ctx.integer_output) {
        i64 = std::make_unique<std::vector<std::int64_t>>(cells, 0);
        ctx.i64 = i64->data();
    } else {
        f64 = std::make_unique<std::vector<double>>(cells, 0.0);
        ctx.f64 = f64->data();
    }

    ProgressBar bar;
    if (!tqdm.is_none()) bar.start(tqdm, total_units(q, t, symmetric));

    if (symmetric) {
        const double diagonal = is_similarity_scorer(scorer) ? 1.0 : 0.0;
        for (std::uint64_t i = 0; i < nq; ++i)
            if (ctx.integer_output)
                ctx.i64[i * nt + i] = 0;
            else
                ctx.f64[i * nt + i] = diagonal;
    }

    const std::uint64_t workers = cdist_workers::worker_count(cpu_count, nq);
    if (workers <= 1) {
        run_inline(ctx, nq, bar, t);
    } else {
        std::atomic<std::uint64_t> next_row{0};
        const bool report = bar.active;
        auto body = [&](cdist_workers::WorkerControl& control) {
            for (;;) {
                if (control.cancelled.load(std::memory_order_relaxed)) return;
                const std::uint64_t row = next_row.fetch_add(1);
                if (row >= nq) return;
                cdist_compute_row(ctx, row);
                std::uint64_t units = 0;
                if (report)
                    for (std::uint64_t j = symmetric ? row + 1 : 0; j < nt; ++j)
                        units += progress_units(q.lengths[row], t.lengths[j]);
                cdist_workers::push_units(control, units);
            }
        };
        cdist_workers::WorkerControl control;
        cdist_workers::run_workers(workers, body, control, bar, nq);
    }
    bar.close();

    if (ctx.integer_output) return matrix_array(std::move(i64), nq, nt, &delete_cdist_int64_owner);
    return matrix_array(std::move(f64), nq, nt, &delete_cdist_float64_owner);
}

}  // namespace kelvro

#endif
