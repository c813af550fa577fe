// Registration helpers: every Python function of the module is defined
// through one of these so that its argument names, defaults, keyword-only
// marker and rendered signature come from one place.  Object arguments are
// declared .none() so that None reaches the body and gets the body's own
// error; the explicit signature keeps the rendered text "object = None".
#pragma once

#include <nanobind/nanobind.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>

namespace kelvro::reg {

namespace nb = nanobind;

// One argument as it appears in the rendered signature.
struct Param {
    const char* name;
    const char* type;                  // "object", "int", "float", "bool" or a class name
    const char* default_text = nullptr;  // nullptr: required
};

inline constexpr std::size_t kNoKwOnly = static_cast<std::size_t>(-1);

// "def name(a: object, *, b: int = 2) -> ret", the form nb::sig expects.
std::string render_signature(const char* name, std::initializer_list<Param> params,
                             std::size_t kw_only_at, const char* ret);

// m.def with an explicit signature and an optional docstring.
template <class F, class... Extra>
void define(nb::module_& m, const char* name, F&& fn, const std::string& sig,
            const char* doc, Extra&&... extra) {
    if (doc)
        m.def(name, std::forward<F>(fn), std::forward<Extra>(extra)..., nb::sig(sig.c_str()),
              doc);
    else
        m.def(name, std::forward<F>(fn), std::forward<Extra>(extra)..., nb::sig(sig.c_str()));
}

// Return annotations used by the registry.
inline constexpr const char* kInt64Array = "numpy.ndarray[dtype=int64, shape=(*)]";
inline constexpr const char* kFloat64Array = "numpy.ndarray[dtype=float64, shape=(*)]";

// Shape A1/A2: query, target|targets, *, match_score=2, mismatch_score=-1,
// gap_score=-1, gap_open_score=None, gap_extend_score=None, width=None.
// fn(object, object, int64_t, int64_t, int64_t, object, object, object)
template <class F>
void def_alignment(nb::module_& m, const char* name, F&& fn, const char* ret,
                   const char* second = "target") {
    auto sig = render_signature(name,
                                {{"query", "object"},
                                 {second, "object"},
                                 {"match_score", "int", "2"},
                                 {"mismatch_score", "int", "-1"},
                                 {"gap_score", "int", "-1"},
                                 {"gap_open_score", "object", "None"},
                                 {"gap_extend_score", "object", "None"},
                                 {"width", "object", "None"}},
                                2, ret);
    define(m, name, std::forward<F>(fn), sig, nullptr, nb::arg("query").none(),
           nb::arg(second).none(), nb::kw_only(), nb::arg("match_score") = std::int64_t(2),
           nb::arg("mismatch_score") = std::int64_t(-1), nb::arg("gap_score") = std::int64_t(-1),
           nb::arg("gap_open_score").none() = nb::none(),
           nb::arg("gap_extend_score").none() = nb::none(), nb::arg("width").none() = nb::none());
}

// Shape A2 with k: query, targets, *, k=5, then the alignment scores and
// width as in def_alignment.
// fn(object, object, uint64_t, int64_t, int64_t, int64_t, object, object, object)
template <class F>
void def_alignment_top_k(nb::module_& m, const char* name, F&& fn) {
    auto sig = render_signature(name,
                                {{"query", "object"},
                                 {"targets", "object"},
                                 {"k", "int", "5"},
                                 {"match_score", "int", "2"},
                                 {"mismatch_score", "int", "-1"},
                                 {"gap_score", "int", "-1"},
                                 {"gap_open_score", "object", "None"},
                                 {"gap_extend_score", "object", "None"},
                                 {"width", "object", "None"}},
                                2, "list");
    define(m, name, std::forward<F>(fn), sig, nullptr, nb::arg("query").none(),
           nb::arg("targets").none(), nb::kw_only(), nb::arg("k") = std::uint64_t(5),
           nb::arg("match_score") = std::int64_t(2), nb::arg("mismatch_score") = std::int64_t(-1),
           nb::arg("gap_score") = std::int64_t(-1), nb::arg("gap_open_score").none() = nb::none(),
           nb::arg("gap_extend_score").none() = nb::none(), nb::arg("width").none() = nb::none());
}

// Shape B1/B2: query_indices, target_indices|targets, matrix_buffer, stride, gap_score=-1.
// fn(object, object, object, uint64_t, int64_t)
template <class F>
void def_matrix_linear(nb::module_& m, const char* name, F&& fn, const char* ret,
                       const char* second = "target_indices") {
    auto sig = render_signature(name,
                                {{"query_indices", "object"},
                                 {second, "object"},
                                 {"matrix_buffer", "object"},
                                 {"stride", "int"},
                                 {"gap_score", "int", "-1"}},
                                kNoKwOnly, ret);
    define(m, name, std::forward<F>(fn), sig, nullptr, nb::arg("query_indices").none(),
           nb::arg(second).none(), nb::arg("matrix_buffer").none(), nb::arg("stride"),
           nb::arg("gap_score") = std::int64_t(-1));
}

// Shape C1/C2: query_indices, target_indices|targets, matrix_buffer, stride,
// gap_open_score, gap_extend_score.
// fn(object, object, object, uint64_t, int64_t, int64_t)
template <class F>
void def_matrix_affine(nb::module_& m, const char* name, F&& fn, const char* ret,
                       const char* second = "target_indices") {
    auto sig = render_signature(name,
                                {{"query_indices", "object"},
                                 {second, "object"},
                                 {"matrix_buffer", "object"},
                                 {"stride", "int"},
                                 {"gap_open_score", "int"},
                                 {"gap_extend_score", "int"}},
                                kNoKwOnly, ret);
    define(m, name, std::forward<F>(fn), sig, nullptr, nb::arg("query_indices").none(),
           nb::arg(second).none(), nb::arg("matrix_buffer").none(), nb::arg("stride"),
           nb::arg("gap_open_score"), nb::arg("gap_extend_score"));
}

// Shape P: prepared.  fn(const Native&)
template <class F>
void def_prepared(nb::module_& m, const char* name, F&& fn, const char* class_name,
                  const char* ret) {
    auto sig = render_signature(name, {{"prepared", class_name}}, kNoKwOnly, ret);
    define(m, name, std::forward<F>(fn), sig, nullptr, nb::arg("prepared"));
}

// Shape D1/D2: query, target|targets.  fn(object, object)
template <class F>
void def_pair(nb::module_& m, const char* name, F&& fn, const char* ret,
              const char* doc = nullptr, const char* second = "target") {
    auto sig = render_signature(name, {{"query", "object"}, {second, "object"}}, kNoKwOnly, ret);
    define(m, name, std::forward<F>(fn), sig, doc, nb::arg("query").none(),
           nb::arg(second).none());
}

// Shape E1/E2: query, target|targets, score_cutoff=None.  fn(object, object, object)
template <class F>
void def_pair_cutoff(nb::module_& m, const char* name, F&& fn, const char* ret,
                     const char* doc = nullptr, const char* second = "target") {
    auto sig = render_signature(
        name, {{"query", "object"}, {second, "object"}, {"score_cutoff", "object", "None"}},
        kNoKwOnly, ret);
    define(m, name, std::forward<F>(fn), sig, doc, nb::arg("query").none(),
           nb::arg(second).none(), nb::arg("score_cutoff").none() = nb::none());
}

// Shape K: query, targets, k=5.  fn(object, object, uint64_t)
template <class F>
void def_top_k(nb::module_& m, const char* name, F&& fn, const char* doc = nullptr) {
    auto sig = render_signature(
        name, {{"query", "object"}, {"targets", "object"}, {"k", "int", "5"}}, kNoKwOnly, "list");
    define(m, name, std::forward<F>(fn), sig, doc, nb::arg("query").none(),
           nb::arg("targets").none(), nb::arg("k") = std::uint64_t(5));
}

// Shape J1/J2: query, target|targets, *, prefix_weight=0.1, prefix_threshold=0.7, prefix_cap=4.
// fn(object, object, double, double, uint64_t)
template <class F>
void def_jaro_winkler(nb::module_& m, const char* name, F&& fn, const char* ret,
                      const char* doc = nullptr, const char* second = "target") {
    auto sig = render_signature(name,
                                {{"query", "object"},
                                 {second, "object"},
                                 {"prefix_weight", "float", "0.1"},
                                 {"prefix_threshold", "float", "0.7"},
                                 {"prefix_cap", "int", "4"}},
                                2, ret);
    define(m, name, std::forward<F>(fn), sig, doc, nb::arg("query").none(),
           nb::arg(second).none(), nb::kw_only(), nb::arg("prefix_weight") = 0.1,
           nb::arg("prefix_threshold") = 0.7, nb::arg("prefix_cap") = std::uint64_t(4));
}

}  // namespace kelvro::reg
