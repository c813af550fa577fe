// Python entry points returning the CIGAR text of the optimal local or
// global alignment, its 64-bit digest, or a prepared affine request; the
// readers of that request.  The trace_ names (and needleman_wunsch_trade_cigar)
// are the drivers under a second name.  Every call owns its signal checkpoint,
// which the drivers reach within each long pass: Ctrl-C raises there.
#include <nanobind/nanobind.h>
#include <nanobind/stl/string.h>

#include "cigar/affine_cigar.hpp"
#include "cigar/checkpointed_affine_cigar.hpp"
#include "cigar/cigar_drivers.hpp"
#include "cigar/global_linear_cigar.hpp"
#include "core/backend.hpp"
#include "core/calling_thread.hpp"
#include "core/errors.hpp"
#include "core/signature.hpp"

namespace kelvro {

namespace {

using Driver = std::string (*)(PyObject*, PyObject*, std::int64_t, std::int64_t, std::int64_t,
                               std::int64_t, std::int32_t, Checkpoint&);

// A one-shot iterator is read once, into a tuple, so that every road of the
// call (a score step, a fallback) sees the same items.
nb::object read_once(nb::object arg) {
    // Only iterators are copied. Lists, strings and other objects that can be read again fail
    // PyIter_Check and pass through as the same object.
    if (!PyIter_Check(arg.ptr())) return arg;
    PyObject* items = PySequence_Tuple(arg.ptr());
    // A null result means the iteration raised or the tuple could not be built. The Python error
    // is already set, and python_error carries it to the caller.
    if (!items) throw nb::python_error();
    // PySequence_Tuple returns a new reference, so steal takes it over without a second increment;
    // borrowing here would leak the tuple.
    return nb::steal(items);
}

// The converted arguments of every CIGAR entry point.
struct CigarRequest {
    // Owning references: the drivers get bare PyObject pointers from these, so the request must
    // outlive the driver call.
    nb::object query, target;
    std::int64_t match, mismatch;
    GapScores gaps;
    std::int32_t width;
};

// Shared by the text and prepare entry points, so both treat widths, gap scores and iterators
// alike.
CigarRequest cigar_request(nb::object query, nb::object target, std::int64_t match,
                           std::int64_t mismatch, std::int64_t gap_score,
                           nb::object gap_open_score, nb::object gap_extend_score,
                           nb::object width) {
    // Width and gap scores are resolved before the sequences are read, so an error raised by
    // either leaves a caller's iterator unconsumed.
    const auto w = static_cast<std::int32_t>(unsigned_width_argument(width));
    const GapScores gaps = resolve_gap_scores(gap_score, gap_open_score, gap_extend_score);
    // Braced initialisation runs left to right, so the query is read before the target. If one
    // iterator over A, C, G is passed as both, the query becomes a tuple of three items and the
    // target an empty one.
    return CigarRequest{read_once(std::move(query)), read_once(std::move(target)), match,
                        mismatch, gaps, w};
}

// The driver is a template argument, so each instantiation is a plain function without captured
// state, and its address can be registered directly.
template <Driver Impl>
std::string cigar_text(nb::object query, nb::object target, std::int64_t match,
                       std::int64_t mismatch, std::int64_t gap_score, nb::object gap_open_score,
                       nb::object gap_extend_score, nb::object width) {
    const CigarRequest r = cigar_request(std::move(query), std::move(target), match, mismatch,
                                         gap_score, gap_open_score, gap_extend_score, width);
    // Declared before the checkpoint built from it, so it is destroyed after it, also when the
    // driver throws.
    SignalPoll poll;
    SignalCheckpoint checkpoint(poll);
    return Impl(r.query.ptr(), r.target.ptr(), r.match, r.mismatch, r.gaps.open, r.gaps.extend,
                r.width, checkpoint);
}

// Adapts the checkpointed engine, which takes a leading global flag, to the Driver signature, so
// that cigar_text can wrap it like any other driver.
template <AlignmentKind Kind>
std::string checkpointed_text(PyObject* query, PyObject* target, std::int64_t match,
                              std::int64_t mismatch, std::int64_t gap_open,
                              std::int64_t gap_extend, std::int32_t width,
                              Checkpoint& checkpoint) {
    return checkpointed_affine_cigar_by_width(Kind == AlignmentKind::global, query, target,
                                              match, mismatch, gap_open, gap_extend, width,
                                              checkpoint);
}

// Takes the same arguments as cigar_text but stops at the record. The later read gets only that
// record, so an iterator consumed here is not needed again.
template <AlignmentKind Kind>
PreparedAffineCigar prepared_request(nb::object query, nb::object target, std::int64_t match,
                                     std::int64_t mismatch, std::int64_t gap_score,
                                     nb::object gap_open_score, nb::object gap_extend_score,
                                     nb::object width) {
    const CigarRequest r = cigar_request(std::move(query), std::move(target), match, mismatch,
                                         gap_score, gap_open_score, gap_extend_score, width);
    SignalPoll poll;
    SignalCheckpoint checkpoint(poll);
    return prepare_affine_cigar(Kind, r.query.ptr(), r.target.ptr(), r.match, r.mismatch,
                                r.gaps.open, r.gaps.extend, r.width, checkpoint);
}

// A reader of a prepared record.
template <AlignmentKind Kind>
std::string prepared_text(const PreparedAffineCigar& prepared) {
    // Preparing and reading are separate Python calls; the checkpoint of the first ended with it,
    // so the reader makes its own.
    SignalPoll poll;
    SignalCheckpoint checkpoint(poll);
    // The reader is chosen by the template argument, not by looking at the record here, so a
    // record prepared for one kind belongs with the reader of that kind.
    return Kind == AlignmentKind::local ? local_affine_cigar_prepared(prepared, checkpoint)
                                        : global_affine_cigar_prepared(prepared, checkpoint);
}

template <Driver Impl>
std::uint64_t cigar_text_digest(nb::object query, nb::object target, std::int64_t match,
                                std::int64_t mismatch, std::int64_t gap_score,
                                nb::object gap_open_score, nb::object gap_extend_score,
                                nb::object width) {
    // The whole text is built first and then hashed, so a digest saves no alignment work or memory
    // in the driver. Empty text still gives a defined value: the hash loop does nothing, and the
    // starting value is xored with length 0 and multiplied once by the prime, modulo 2^64.
    return cigar_digest(cigar_text<Impl>(query, target, match, mismatch, gap_score,
                                         gap_open_score, gap_extend_score, width));
}

}  // namespace

void bind_class_prepared_affine_cigar(nb::module_& m) {
    // No constructor is bound, so Python code gets records from the prepare functions rather than
    // by calling the class. nanobind needs this registration to convert their return value;
    // without it those calls raise TypeError.
    nb::class_<PreparedAffineCigar>(m, "_PreparedAffineCigar");
}

void bind_smith_waterman_cigar(nb::module_& m) {
    reg::def_alignment(m, "smith_waterman_cigar", &cigar_text<&smith_waterman_cigar_impl>,
                       "str");
}

void bind__smith_waterman_affine_checkpointed_cigar(nb::module_& m) {
    // Goes straight to the checkpointed affine engine, bypassing smith_waterman_cigar_impl.
    reg::def_alignment(m, "_smith_waterman_affine_checkpointed_cigar",
                       &cigar_text<&checkpointed_text<AlignmentKind::local>>, "str");
}

void bind__prepare_smith_waterman_affine_cigar(nb::module_& m) {
    reg::def_alignment(m, "_prepare_smith_waterman_affine_cigar",
                       &prepared_request<AlignmentKind::local>, "_PreparedAffineCigar");
}

void bind__smith_waterman_affine_cigar_prepared(nb::module_& m) {
    reg::def_prepared(m, "_smith_waterman_affine_cigar_prepared",
                      &prepared_text<AlignmentKind::local>, "_PreparedAffineCigar", "str");
}

void bind_smith_waterman_trace_cigar(nb::module_& m) {
    // The same instantiation as smith_waterman_cigar, so a change to that driver shows under both
    // names.
    reg::def_alignment(m, "smith_waterman_trace_cigar",
                       &cigar_text<&smith_waterman_cigar_impl>, "str");
}

void bind__smith_waterman_cigar_digest(nb::module_& m) {
    reg::def_alignment(m, "_smith_waterman_cigar_digest",
                       &cigar_text_digest<&smith_waterman_cigar_impl>, "int");
}

void bind_smith_waterman_trade_cigar(nb::module_& m) {
    // A driver of its own, unlike the global trade name. For a linear gap of zero or less it finds
    // the block of the alignment first. With query AC, target TACG, match 2, mismatch -1 and gap
    // -1, the forward pass ends at cell (2, 3) with score 4; the backward pass reaches 4 again
    // after two tokens of each, so only AC against AC is traced.
    reg::def_alignment(m, "smith_waterman_trade_cigar",
                       &cigar_text<&smith_waterman_trade_cigar_impl>, "str");
}

void bind_needleman_wunsch_cigar(nb::module_& m) {
    reg::def_alignment(m, "needleman_wunsch_cigar", &cigar_text<&needleman_wunsch_cigar_impl>,
                       "str");
}

void bind__needleman_wunsch_affine_checkpointed_cigar(nb::module_& m) {
    reg::def_alignment(m, "_needleman_wunsch_affine_checkpointed_cigar",
                       &cigar_text<&checkpointed_text<AlignmentKind::global>>, "str");
}

void bind__prepare_needleman_wunsch_affine_cigar(nb::module_& m) {
    reg::def_alignment(m, "_prepare_needleman_wunsch_affine_cigar",
                       &prepared_request<AlignmentKind::global>, "_PreparedAffineCigar");
}

void bind__needleman_wunsch_affine_cigar_prepared(nb::module_& m) {
    reg::def_prepared(m, "_needleman_wunsch_affine_cigar_prepared",
                      &prepared_text<AlignmentKind::global>, "_PreparedAffineCigar", "str");
}

void bind_needleman_wunsch_trace_cigar(nb::module_& m) {
    reg::def_alignment(m, "needleman_wunsch_trace_cigar",
                       &cigar_text<&needleman_wunsch_cigar_impl>, "str");
}

void bind_needleman_wunsch_trade_cigar(nb::module_& m) {
    // Uses the ordinary global driver: a global alignment spans both sequences whole, so there is
    // no block to locate first.
    reg::def_alignment(m, "needleman_wunsch_trade_cigar",
                       &cigar_text<&needleman_wunsch_cigar_impl>, "str");
}

void bind__needleman_wunsch_cigar_digest(nb::module_& m) {
    // Hashes the text of the same driver as needleman_wunsch_cigar, so equal arguments give the
    // digest of the text that function returns.
    reg::def_alignment(m, "_needleman_wunsch_cigar_digest",
                       &cigar_text_digest<&needleman_wunsch_cigar_impl>, "int");
}

}  // namespace kelvro
