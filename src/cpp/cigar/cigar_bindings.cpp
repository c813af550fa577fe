// Python entry points returning the CIGAR text of the optimal local or
// global alignment, or its 64-bit digest.  The trace_ names are the same
// functions under a second name.
#include <nanobind/nanobind.h>
#include <nanobind/stl/string.h>

#include "cigar/cigar_drivers.hpp"
#include "cigar/global_linear_cigar.hpp"
#include "core/backend.hpp"
#include "core/errors.hpp"
#include "core/signature.hpp"

namespace kelvro {

namespace {

using Driver = std::string (*)(PyObject*, PyObject*, std::int64_t, std::int64_t, std::int64_t,
                               std::int64_t, std::int32_t);

template <Driver Impl>
std::string cigar_text(nb::object query, nb::object target, std::int64_t match,
                       std::int64_t mismatch, std::int64_t gap_score, nb::object gap_open_score,
                       nb::object gap_extend_score, nb::object width) {
    const std::int32_t w = static_cast<std::int32_t>(unsigned_width_argument(width));
    const GapScores gaps = resolve_gap_scores(gap_score, gap_open_score, gap_extend_score);
    return Impl(query.ptr(), target.ptr(), match, mismatch, gaps.open, gaps.extend, w);
}

template <Driver Impl>
std::uint64_t cigar_text_digest(nb::object query, nb::object target, std::int64_t match,
                                std::int64_t mismatch, std::int64_t gap_score,
                                nb::object gap_open_score, nb::object gap_extend_score,
                                nb::object width) {
    return cigar_digest(cigar_text<Impl>(query, target, match, mismatch, gap_score,
                                         gap_open_score, gap_extend_score, width));
}

}  // namespace

void bind_smith_waterman_cigar(nb::module_& m) {
    reg::def_alignment(m, "smith_waterman_cigar", &cigar_text<&smith_waterman_cigar_impl>,
                       "str");
}

void bind_smith_waterman_trace_cigar(nb::module_& m) {
    reg::def_alignment(m, "smith_waterman_trace_cigar",
                       &cigar_text<&smith_waterman_cigar_impl>, "str");
}

void bind__smith_waterman_cigar_digest(nb::module_& m) {
    reg::def_alignment(m, "_smith_waterman_cigar_digest",
                       &cigar_text_digest<&smith_waterman_cigar_impl>, "int");
}

void bind_needleman_wunsch_cigar(nb::module_& m) {
    reg::def_alignment(m, "needleman_wunsch_cigar", &cigar_text<&needleman_wunsch_cigar_impl>,
                       "str");
}

void bind_needleman_wunsch_trace_cigar(nb::module_& m) {
    reg::def_alignment(m, "needleman_wunsch_trace_cigar",
                       &cigar_text<&needleman_wunsch_cigar_impl>, "str");
}

void bind__needleman_wunsch_cigar_digest(nb::module_& m) {
    reg::def_alignment(m, "_needleman_wunsch_cigar_digest",
                       &cigar_text_digest<&needleman_wunsch_cigar_impl>, "int");
}

}  // namespace kelvro
