// The three matrix engines behind the bindings of cdist, cdist_above_threshold
// and cdist_top_k.
#pragma once

#include <nanobind/nanobind.h>

#include <cstdint>

namespace kelvro {

namespace nb = nanobind;

// The engines behind cdist, cdist_above_threshold and cdist_top_k, given the
// resolved scorer id: threaded in the SIMD build, NotImplementedError in the
// generic one (backend_generic/many_to_many_stubs.cpp).
nb::object cdist_engine(nb::handle queries, nb::handle targets, std::int32_t scorer,
                        nb::handle tqdm, std::uint64_t cpu_count, double prefix_weight,
                        double prefix_threshold, std::uint64_t prefix_cap);
nb::object cdist_above_threshold_engine(nb::handle queries, nb::handle targets,
                                        std::int32_t scorer, double threshold, nb::handle tqdm,
                                        std::uint64_t cpu_count, double prefix_weight,
                                        double prefix_threshold, std::uint64_t prefix_cap);
nb::object cdist_top_k_engine(nb::handle queries, nb::handle targets, std::int32_t scorer,
                              std::uint64_t k, nb::handle tqdm, std::uint64_t cpu_count,
                              bool reject_duplicates, double prefix_weight,
                              double prefix_threshold, std::uint64_t prefix_cap);

}  // namespace kelvro
