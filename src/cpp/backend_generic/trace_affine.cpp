// Affine-gap paths of the generic backend: three int64 matrices (H, E for a
// query symbol against a gap, F for a target symbol against a gap), walked
// back by comparing cell values.  Ties: diagonal, then 'D', then 'I'; inside
// a gap run the gap is extended whenever extension explains the value.
#include <Python.h>
#include <nanobind/nanobind.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "backend_generic/trace_paths.hpp"
#include "farrar/aligned_buffer.hpp"

namespace kelvro::backend_generic {

namespace nb = nanobind;

namespace {

constexpr std::int64_t kMinusInfinity = -(std::int64_t(1) << 61);
constexpr std::int64_t kInfinityEdge = -((std::int64_t(1) << 60) - 1);

// x + s, where a value below the edge is minus infinity and stays there.
inline std::int64_t extend_by(std::int64_t x, std::int64_t s) {
    if (x < kInfinityEdge) return kMinusInfinity;
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(x) + static_cast<std::uint64_t>(s));
}

struct AffineMatrices {
    std::size_t columns;
    std::unique_ptr<std::int64_t[]> h, e, f;
    AffineMatrices(std::size_t m, std::size_t n) : columns(n + 1) {
        const std::size_t cells = checked_product(m + 1, n + 1);
        checked_product(cells, 3 * sizeof(std::int64_t));
        h = std::make_unique_for_overwrite<std::int64_t[]>(cells);
        e = std::make_unique_for_overwrite<std::int64_t[]>(cells);
        f = std::make_unique_for_overwrite<std::int64_t[]>(cells);
    }
    std::int64_t& H(std::size_t i, std::size_t j) { return h[i * columns + j]; }
    std::int64_t& E(std::size_t i, std::size_t j) { return e[i * columns + j]; }
    std::int64_t& F(std::size_t i, std::size_t j) { return f[i * columns + j]; }
};

template <bool Local, class Tok>
TracePath affine_trace(const Tok* query, std::size_t m, const Tok* target, std::size_t n,
                       std::int64_t o, std::int64_t a, std::int64_t b, std::int64_t e) {
    TracePath path;
    if (Local && (m == 0 || n == 0)) return path;
    AffineMatrices x(m, n);
    // Boundaries.
    x.H(0, 0) = 0;
    x.E(0, 0) = x.F(0, 0) = kMinusInfinity;
    for (std::size_t i = 1; i <= m; ++i) {
        x.H(i, 0) = Local ? 0 : (i == 1 ? o : extend_by(x.H(i - 1, 0), e));
        x.E(i, 0) = Local ? kMinusInfinity : x.H(i, 0);
        x.F(i, 0) = kMinusInfinity;
    }
    for (std::size_t j = 1; j <= n; ++j) {
        x.H(0, j) = Local ? 0 : (j == 1 ? o : extend_by(x.H(0, j - 1), e));
        x.F(0, j) = Local ? kMinusInfinity : x.H(0, j);
        x.E(0, j) = kMinusInfinity;
    }
    std::int64_t top = 0;
    std::size_t end_i = 0, end_j = 0;
    for (std::size_t i = 1; i <= m; ++i) {
        const Tok q = query[i - 1];
        for (std::size_t j = 1; j <= n; ++j) {
            const std::int64_t ev = std::max(extend_by(x.H(i - 1, j), o), extend_by(x.E(i - 1, j), e));
            const std::int64_t fv = std::max(extend_by(x.H(i, j - 1), o), extend_by(x.F(i, j - 1), e));
            const std::int64_t diag = extend_by(x.H(i - 1, j - 1), q == target[j - 1] ? a : b);
            std::int64_t hv = std::max(diag, std::max(ev, fv));
            if constexpr (Local) {
                if (hv < 0) hv = 0;
                if (hv > top) {
                    top = hv;
                    end_i = i;
                    end_j = j;
                }
            }
            x.E(i, j) = ev;
            x.F(i, j) = fv;
            x.H(i, j) = hv;
        }
    }
    if constexpr (!Local) {
        end_i = m;
        end_j = n;
        top = x.H(m, n);
    }
    if (Local && top == 0) return path;

    std::string& ops = path.operations;
    ops.reserve(m + n);
    std::size_t i = end_i, j = end_j;
    for (;;) {
        if constexpr (Local) {
            if (x.H(i, j) <= 0) break;
        } else {
            if (i == 0 && j == 0) break;
            if (i == 0) {
                ops.append(j, 'I');
                j = 0;
                break;
            }
            if (j == 0) {
                ops.append(i, 'D');
                i = 0;
                break;
            }
        }
        const std::int64_t hv = x.H(i, j);
        if (i > 0 && j > 0 &&
            hv == extend_by(x.H(i - 1, j - 1), query[i - 1] == target[j - 1] ? a : b)) {
            ops.push_back(query[i - 1] == target[j - 1] ? '=' : 'X');
            --i;
            --j;
        } else if (i > 0 && hv == x.E(i, j)) {
            // A 'D' run: keep extending while extension explains E.
            for (;;) {
                ops.push_back('D');
                const std::int64_t left = x.E(i, j);
                --i;
                if (i == 0 || left != extend_by(x.E(i, j), e)) break;
            }
        } else if (j > 0 && hv == x.F(i, j)) {
            for (;;) {
                ops.push_back('I');
                const std::int64_t left = x.F(i, j);
                --j;
                if (j == 0 || left != extend_by(x.F(i, j), e)) break;
            }
        } else {
            break;
        }
    }
    std::reverse(ops.begin(), ops.end());
    path.score = top;
    path.query_start = i;
    path.query_end = end_i;
    path.target_start = j;
    path.target_end = end_j;
    return path;
}

template <bool Local>
TracePath affine_dispatch(const TokenPair& pair, std::int64_t a, std::int64_t b, std::int64_t o,
                          std::int64_t e) {
    auto run = [&](auto tag) {
        using Tok = decltype(tag);
        const auto& q = std::get<std::vector<Tok>>(pair.query);
        const auto& t = std::get<std::vector<Tok>>(pair.target);
        return affine_trace<Local>(q.data(), q.size(), t.data(), t.size(), o, a, b, e);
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
