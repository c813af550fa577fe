// Linear-gap tracebacks over the 8-bit channel pair (and, in _generic, the
// CIGAR over 32-bit tokens): the move matrix filled by the lane fill
// (_varnel, targets that span a strip's lanes) or the scalar fill, then
// walked into a CIGAR or an AlignmentPath; the dispatchers build the channel
// pair and visit its width.  A local CIGAR whose move matrix would pass the
// checkpoint cap keeps checkpoint rows instead, with the same text.
#include "traceback/linear_path.hpp"

#include <string_view>
#include <type_traits>
#include <utility>

#include "cigar/cell_width.hpp"
#include "cigar/checkpoint_rule.hpp"
#include "cigar/local_linear_checkpoints.hpp"
#include "core/alignment_paths.hpp"
#include "core/kernel_width.hpp"
#include "farrar_preprocess.hpp"
#include "traceback/linear_strip_fill.hpp"
#include "traceback/linear_traceback.hpp"

namespace kelvro {

namespace {

// `use` applied to the filled moves of one call: in _varnel the lane fill
// whenever the target spans a strip's lanes, else (and in _generic) the
// scalar fill.  Both give the same moves, end cell and score.
template <bool Local, class Cell, class Tok, class Use>
auto with_fill(const Tok* query, std::size_t qlen, const Tok* target, std::size_t tlen,
               Cell match, Cell mismatch, Cell gap, Use&& use) {
#if defined(KELVRO_VARNEL)
    static_assert(std::is_same_v<Tok, std::uint8_t>, "_varnel reads 8-bit channels");
    if (qlen > 0 && tlen >= linear_strip::detail::kLanes<Cell>)
        return use(linear_strip::strip_fill<Local>(query, qlen, target, tlen, match, mismatch,
                                                   gap));
#endif
    return use(linear_trace::fill<Local>(query, qlen, target, tlen, match, mismatch, gap));
}

}  // namespace

template <class Cell, class Tok>
std::string sw_traceback_cigar(const Tok* query, std::size_t qlen, const Tok* target,
                               std::size_t tlen, Cell match, Cell mismatch, Cell gap) {
    if (checkpoints::beyond_full_pass(qlen, tlen))
        return checkpointed_local_linear_cigar(query, qlen, target, tlen, match, mismatch, gap);
    return with_fill<true>(query, qlen, target, tlen, match, mismatch, gap,
                           [&](const auto& f) { return linear_trace::cigar_of(f, query, target); });
}

#define KELVRO_SW_TRACEBACK_CIGAR(Cell, Tok)                                                   \
    template std::string sw_traceback_cigar<Cell, Tok>(const Tok*, std::size_t, const Tok*,    \
                                                       std::size_t, Cell, Cell, Cell);
KELVRO_FOR_CIGAR_CELLS_AND_TOKENS(KELVRO_SW_TRACEBACK_CIGAR)
#undef KELVRO_SW_TRACEBACK_CIGAR

namespace {

// `run` over a pair at its cell type, with the three scores narrowed to it
// by keeping their low bits.
template <class Tok, class Run>
auto on_pair(const ChannelPair<Tok>& pair, std::int64_t a, std::int64_t b, std::int64_t g,
             Run&& run) {
    const Tok* q = pair.query.data();
    const Tok* t = pair.target.data();
    const std::size_t m = pair.query.size(), n = pair.target.size();
    return visit_kernel_width(pair.width, [&](auto cell, auto) {
        using Cell = decltype(cell);
        return run(q, m, t, n, static_cast<Cell>(a), static_cast<Cell>(b), static_cast<Cell>(g));
    }, kUnsupportedProfileWidth);
}

}  // namespace

template <class Tok>
std::string sw_cigar_of_pair(const ChannelPair<Tok>& pair, std::int64_t match,
                             std::int64_t mismatch, std::int64_t gap) {
    return on_pair(pair, match, mismatch, gap,
                   [](auto... args) { return sw_traceback_cigar(args...); });
}

#define KELVRO_SW_CIGAR_OF_PAIR(Tok)                                                           \
    template std::string sw_cigar_of_pair<Tok>(const ChannelPair<Tok>&, std::int64_t,          \
                                               std::int64_t, std::int64_t);
KELVRO_FOR_CIGAR_TOKENS(KELVRO_SW_CIGAR_OF_PAIR)
#undef KELVRO_SW_CIGAR_OF_PAIR

#if defined(KELVRO_VARNEL)

namespace {

AlignmentPath to_alignment_path(const TracePath& p) {
    return make_alignment_path(p.score, p.query_start, p.query_end, p.target_start,
                               p.target_end, std::string_view(p.operations));
}

template <bool Local, class Cell>
AlignmentPath traced_path(const std::uint8_t* query, std::size_t qlen, const std::uint8_t* target,
                          std::size_t tlen, Cell match, Cell mismatch, Cell gap) {
    return to_alignment_path(
        with_fill<Local>(query, qlen, target, tlen, match, mismatch, gap,
                         [&](const auto& f) { return linear_trace::path_of(f, query, target); }));
}

// The channel pair of the call, then on_pair.
template <class Run>
auto by_width(PyObject* query, PyObject* target, std::int64_t a, std::int64_t b, std::int64_t g,
              std::int32_t width, Run&& run) {
    const ChannelPairU8 pair = preprocess_pair(query, target, a, b, g, g, width);
    return on_pair(pair, a, b, g, std::forward<Run>(run));
}

}  // namespace

AlignmentPath sw_path_by_width(PyObject* query, PyObject* target, std::int64_t match,
                               std::int64_t mismatch, std::int64_t gap, std::int32_t width) {
    return by_width(query, target, match, mismatch, gap, width, [](auto... args) {
        return traced_path<true>(args...);
    });
}

AlignmentPath nw_path_by_width(PyObject* query, PyObject* target, std::int64_t match,
                               std::int64_t mismatch, std::int64_t gap, std::int32_t width) {
    return by_width(query, target, match, mismatch, gap, width, [](auto... args) {
        return traced_path<false>(args...);
    });
}

std::string sw_cigar_by_width(PyObject* query, PyObject* target, std::int64_t match,
                              std::int64_t mismatch, std::int64_t gap, std::int32_t width) {
    return by_width(query, target, match, mismatch, gap, width,
                    [](auto... args) { return sw_traceback_cigar(args...); });
}

#endif

}  // namespace kelvro
