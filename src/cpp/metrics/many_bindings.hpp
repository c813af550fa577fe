// The bodies every one-query function shares: `targets` is read before
// `query` (a one-shot iterator query becomes a list), the metric's core runs
// over both, and its scores go out as a NumPy array or as a top-k list.
// Integer scores are distances (lower is better), float scores
// similarities (higher is better).
#pragma once

#include <Python.h>
#include <nanobind/nanobind.h>

#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/result_arrays.hpp"
#include "metrics/pair_metric.hpp"
#include "metrics/top_k.hpp"

namespace kelvro::metrics {

namespace nb = nanobind;

// scores(query, seq) -> std::vector<std::int64_t> or std::vector<double>.
template <class Scores>
auto score_targets(nb::handle query, nb::handle targets, Scores&& scores) {
    TargetSequence seq = materialise_targets(targets);
    nb::object q = materialise_query(query);
    return scores(q.ptr(), seq);
}

// The top-k list of scores(query, seq); a single str or bytes as `targets`
// is refused.
template <class Scores>
nb::list top_k_of(nb::handle query, nb::handle targets, std::uint64_t k, Scores&& scores) {
    refuse_single_text_targets(targets);
    TargetSequence seq = materialise_targets(targets);
    nb::object q = materialise_query(query);
    const auto values = scores(q.ptr(), seq);
    if constexpr (std::is_same_v<typename decltype(values)::value_type, double>)
        return select_top_k_f64(seq.items, values, k, TopKOrder::higher_is_better);
    else
        return select_top_k_i64(seq.items, values, k, TopKOrder::lower_is_better);
}

// The array of Impl(query, targets), a core over the Python arguments.
template <auto Impl>
auto scores_array(nb::handle query, nb::handle targets) {
    auto values = Impl(query, targets);
    if constexpr (std::is_same_v<typename decltype(values)::value_type, double>)
        return to_float64_ndarray(std::move(values));
    else
        return to_int64_ndarray(std::move(values));
}

// The *_top_k body of ScoresOf(query, seq).
template <auto ScoresOf>
nb::list top_k(nb::handle query, nb::handle targets, std::uint64_t k) {
    return top_k_of(query, targets, k, ScoresOf);
}

// similarity(d, query size, target size) of one pair, with the sizes that
// Distance(query, target, &sizes) computed d over (byte lengths or token
// counts), never len() asked again: a bytes or str subclass may answer it
// with anything.  The distance reads each argument once (a one-shot
// iterator included), as it does for the plain score.
template <auto Distance, class Similarity>
double normalized_by_sizes(nb::handle query, nb::handle target, Similarity&& similarity) {
    PairSizes sizes;
    const std::uint64_t d =
        static_cast<std::uint64_t>(Distance(query.ptr(), target.ptr(), &sizes));
    return similarity(d, sizes.query, sizes.target);
}

}  // namespace kelvro::metrics
