// The row computers of the matrix engines: one byte query against a run of
// byte targets, by the one-to-many kernels of the metrics.  They touch no
// Python object and run on worker threads without the interpreter lock.

#include "cdist_runtime.hpp"

#if defined(KELVRO_VARNEL)

#include <cmath>
#include <vector>

#include "metrics/damerau_unrestricted.hpp"
#include "metrics/hamming.hpp"
#include "metrics/indel.hpp"
#include "metrics/jaro_many.hpp"
#include "metrics/levenshtein_many.hpp"
#include "metrics/osa.hpp"
#include "metrics/pair_metric.hpp"

namespace kelvro {

namespace {

// Per-thread scratch space, allocated once per thread and reused per row.
struct RowScratch {
    std::vector<std::int64_t> distances;
    std::vector<std::int64_t> limits;
};

RowScratch& scratch() {
    thread_local RowScratch s;
    return s;
}

// Largest distance that can still reach similarity `cutoff` for size m.
std::int64_t distance_limit(double cutoff, std::uint64_t m) {
    if (cutoff >= 1.0 || m == 0) return 0;
    return static_cast<std::int64_t>(static_cast<double>(m) * (1.0 - cutoff) + 1e-9);
}

bool has_cutoff(double cutoff) { return cutoff > 0.0; }  // NaN: false

// Mismatches of two equal-length byte strings, counted in 64-byte blocks;
// with a limit (>= 0) the count stops at limit + 1.
std::uint64_t hamming_limited(const std::uint8_t* a, const std::uint8_t* b, std::uint64_t n,
                              std::int64_t limit) {
    std::uint64_t d = 0;
    for (std::uint64_t at = 0; at < n; at += 64) {
        const std::uint64_t len = n - at < 64 ? n - at : 64;
        d += hamming::count_differences(a + at, b + at, len);
        if (limit >= 0 && d > static_cast<std::uint64_t>(limit))
            return static_cast<std::uint64_t>(limit) + 1;
    }
    return d;
}

std::uint64_t common_prefix(const std::uint8_t* a, const std::uint8_t* b, std::uint64_t cap) {
    std::uint64_t l = 0;
    while (l < cap && a[l] == b[l]) ++l;
    return l;
}

}  // namespace

void cdist_distance_row(std::int32_t scorer, const std::uint8_t* query, std::uint64_t len_q,
                        const std::uint8_t* const* targets, const std::uint64_t* lengths,
                        std::uint64_t count, std::int64_t* out) {
    switch (scorer) {
        case 0:
            levenshtein::levenshtein_many_kernel(query, len_q, targets, lengths, count, nullptr,
                                                 out);
            return;
        case 2:
            osa::osa_many_kernel(query, len_q, targets, lengths, count, nullptr, out);
            return;
        case 4:
            for (std::uint64_t i = 0; i < count; ++i)
                out[i] = static_cast<std::int64_t>(
                    hamming::count_differences(query, targets[i], len_q));
            return;
        case 8:
            indel::indel_many_kernel(query, len_q, targets, lengths, count, out);
            return;
        default:  // 10
            for (std::uint64_t i = 0; i < count; ++i)
                out[i] = static_cast<std::int64_t>(damerau::true_damerau_levenshtein_bytes(
                    query, len_q, targets[i], lengths[i]));
            return;
    }
}

void cdist_similarity_row(std::int32_t scorer, const std::uint8_t* query, std::uint64_t len_q,
                          const std::uint8_t* const* targets, const std::uint64_t* lengths,
                          std::uint64_t count, double prefix_weight, double prefix_threshold,
                          double cutoff, std::uint64_t longest, double* out,
                          std::uint64_t prefix_cap) {
    if (count == 0) return;
    RowScratch& s = scratch();
    s.distances.resize(count);
    std::int64_t* d = s.distances.data();
    auto max_len = [&](std::uint64_t i) { return len_q > lengths[i] ? len_q : lengths[i]; };
    auto limits_for = [&](bool by_query) -> const std::int64_t* {
        s.limits.resize(count);
        for (std::uint64_t i = 0; i < count; ++i)
            s.limits[i] = distance_limit(cutoff, by_query ? len_q : max_len(i));
        return s.limits.data();
    };
    switch (scorer) {
        case 1:
        case 3: {
            const bool limited =
                has_cutoff(cutoff) && (scorer == 1 || (len_q >= 1 && len_q <= 64));
            const std::int64_t* limits = limited ? limits_for(false) : nullptr;
            if (scorer == 1)
                levenshtein::levenshtein_many_kernel(query, len_q, targets, lengths, count,
                                                     limits, d);
            else
                osa::osa_many_kernel(query, len_q, targets, lengths, count, limits, d);
            for (std::uint64_t i = 0; i < count; ++i)
                out[i] = metrics::normalized_similarity(static_cast<std::uint64_t>(d[i]),
                                                        max_len(i));
            return;
        }
        case 5: {
            const std::int64_t limit = has_cutoff(cutoff) ? distance_limit(cutoff, len_q) : -1;
            for (std::uint64_t i = 0; i < count; ++i)
                out[i] = metrics::normalized_similarity(
                    hamming_limited(query, targets[i], len_q, limit), len_q);
            return;
        }
        case 6:
        case 7:
            jaro::jaro_many_driver(query, len_q, targets, lengths, count, longest, out);
            if (scorer == 7) {
                for (std::uint64_t i = 0; i < count; ++i) {
                    const double j = out[i];
                    if (prefix_threshold > j) continue;
                    std::uint64_t cap = prefix_cap < len_q ? prefix_cap : len_q;
                    if (lengths[i] < cap) cap = lengths[i];
                    const auto l = static_cast<double>(common_prefix(query, targets[i], cap));
                    out[i] = ((l * prefix_weight) * (1.0 - j)) + j;
                }
            }
            return;
        case 9:
            indel::indel_many_kernel(query, len_q, targets, lengths, count, d);
            for (std::uint64_t i = 0; i < count; ++i) {
                const std::uint64_t size = len_q + lengths[i];
                out[i] = size == 0 ? 1.0
                                   : 1.0 - static_cast<double>(d[i]) / static_cast<double>(size);
            }
            return;
        default:  // 11
            for (std::uint64_t i = 0; i < count; ++i)
                out[i] = metrics::normalized_similarity(
                    damerau::true_damerau_levenshtein_bytes(query, len_q, targets[i],
                                                            lengths[i]),
                    max_len(i));
            return;
    }
}

void cdist_compute_row(const CdistRowContext& ctx, std::uint64_t row) {
    const std::uint64_t start = ctx.symmetric ? row + 1 : 0;
    if (start >= ctx.nt) return;
    const std::uint64_t count = ctx.nt - start;
    const std::uint8_t* q = ctx.query_data[row];
    const std::uint64_t len_q = ctx.query_lengths[row];
    const std::uint8_t* const* t = ctx.target_data + start;
    const std::uint64_t* lens = ctx.target_lengths + start;
    if (ctx.integer_output) {
        std::int64_t* cells = ctx.i64 + row * ctx.nt + start;
        cdist_distance_row(ctx.scorer, q, len_q, t, lens, count, cells);
        if (ctx.symmetric)
            for (std::uint64_t j = 0; j < count; ++j)
                ctx.i64[(start + j) * ctx.nt + row] = cells[j];
    } else {
        std::uint64_t longest = 0;
        for (std::uint64_t j = 0; j < count; ++j)
            if (lens[j] > longest) longest = lens[j];
        double* cells = ctx.f64 + row * ctx.nt + start;
        cdist_similarity_row(ctx.scorer, q, len_q, t, lens, count, ctx.prefix_weight,
                             ctx.prefix_threshold, 0.0, longest, cells, ctx.prefix_cap);
        if (ctx.symmetric)
            for (std::uint64_t j = 0; j < count; ++j)
                ctx.f64[(start + j) * ctx.nt + row] = cells[j];
    }
}

}  // namespace kelvro

#endif
