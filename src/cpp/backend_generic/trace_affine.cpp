// Affine-gap paths of the generic backend: the scalar affine traceback at the
// token width of the pair.
#include <Python.h>
#include <nanobind/nanobind.h>

#include <vector>

#include "backend_generic/trace_paths.hpp"
#include "traceback/scalar_affine_traceback.hpp"

namespace kelvro::backend_generic {

namespace nb = nanobind;

namespace {

template <bool Local>
TracePath affine_dispatch(const TokenPair& pair, std::int64_t a, std::int64_t b, std::int64_t o,
                          std::int64_t e) {
    auto run = [&](auto tag) {
        using Tok = decltype(tag);
        const auto& q = std::get<std::vector<Tok>>(pair.query);
        const auto& t = std::get<std::vector<Tok>>(pair.target);
        return scalar_affine_traceback<Local>(q.data(), q.size(), t.data(), t.size(), a, b, o,
                                              e);
    };
    switch (pair.width) {
        case 8: return run(std::uint8_t{});
        case 16: return run(std::uint16_t{});
        case 32: return run(std::uint32_t{});
        case 64: return run(std::uint64_t{});
        default:
            PyErr_SetString(PyExc_RuntimeError, "unsupported kernel width");
            throw nb::python_error();
    }
}

}  // namespace

TracePath sw_affine_trace_generic(const TokenPair& pair, std::int64_t match,
                                  std::int64_t mismatch, std::int64_t gap_open,
                                  std::int64_t gap_extend) {
    return affine_dispatch<true>(pair, match, mismatch, gap_open, gap_extend);
}

TracePath nw_affine_trace_generic(const TokenPair& pair, std::int64_t match,
                                  std::int64_t mismatch, std::int64_t gap_open,
                                  std::int64_t gap_extend) {
    return affine_dispatch<false>(pair, match, mismatch, gap_open, gap_extend);
}

}  // namespace kelvro::backend_generic
