// Linear-gap tracebacks over the 8-bit channel pair (and, in _generic, the
// CIGAR over 32-bit tokens): the move matrix filled by the lane fill
// (_varnel, targets that span a strip's lanes) or the scalar fill, then
// walked into a CIGAR or an AlignmentPath; the dispatchers build the channel
// pair and visit its width.  A local CIGAR whose move matrix would pass the
// checkpoint cap keeps checkpoint rows instead, with the same text.  The
// call's signal checkpoint (core/checkpoint.hpp), when given, is reached
// within every long fill.
#include "traceback/linear_path.hpp"

#include <algorithm>
#include <string_view>
#include <type_traits>
#include <utility>

#include "cigar/cell_width.hpp"
#include "cigar/checkpoint_rule.hpp"
#include "cigar/checkpointed_local_linear_cigar.hpp"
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
               Cell match, Cell mismatch, Cell gap, Checkpoint* checkpoint, Use&& use) {
#if defined(KELVRO_VARNEL)
    static_assert(std::is_same_v<Tok, std::uint8_t>, "_varnel reads 8-bit channels");
    if (qlen > 0 && tlen >= linear_strip::detail::kLanes<Cell>)
        return use(linear_strip::strip_fill<Local>(query, qlen, target, tlen, match, mismatch,
                                                   gap, checkpoint));
#endif
    return use(
        linear_trace::fill<Local>(query, qlen, target, tlen, match, mismatch, gap, checkpoint));
}

}  // namespace

template <class Cell, class Tok>
std::string sw_traceback_cigar(const Tok* query, std::size_t qlen, const Tok* target,
                               std::size_t tlen, Cell match, Cell mismatch, Cell gap,
                               Checkpoint* checkpoint) {
    if (checkpoints::beyond_full_pass(qlen, tlen))
        return checkpointed_local_linear_cigar(query, qlen, target, tlen, match, mismatch, gap,
                                               checkpoint);
    return with_fill<true>(query, qlen, target, tlen, match, mismatch, gap, checkpoint,
                           [&](const auto& f) { return linear_trace::cigar_of(f, query, target); });
}

#define KELVRO_SW_TRACEBACK_CIGAR(Cell, Tok)                                                   \
    template std::string sw_traceback_cigar<Cell, Tok>(const Tok*, std::size_t, const Tok*,    \
                                                       std::size_t, Cell, Cell, Cell,          \
                                                       Checkpoint*);
KELVRO_FOR_CIGAR_CELLS_AND_TOKENS(KELVRO_SW_TRACEBACK_CIGAR)
#undef KELVRO_SW_TRACEBACK_CIGAR

namespace {

// `run` over a pair at cells of `cells` bits, with the three scores
// narrowed to them by keeping their low bits, and the checkpoint.
template <class Tok, class Run>
auto on_pair(const ChannelPair<Tok>& pair, KernelWidth cells, std::int64_t a, std::int64_t b,
             std::int64_t g, Checkpoint* checkpoint, Run&& run) {
    const Tok* q = pair.query.data();
    const Tok* t = pair.target.data();
    const std::size_t m = pair.query.size(), n = pair.target.size();
    return visit_kernel_width(cells, [&](auto cell, auto) {
        using Cell = decltype(cell);
        return run(q, m, t, n, static_cast<Cell>(a), static_cast<Cell>(b), static_cast<Cell>(g),
                   checkpoint);
    }, kUnsupportedProfileWidth);
}

// The cells of a local CIGAR pass: a given width (`width` not 0) as the
// pair's, else local_linear_cells.
template <class Tok>
KernelWidth local_cells(const ChannelPair<Tok>& pair, std::int64_t a, std::int64_t b,
                        std::int64_t g, std::int32_t width) {
    if (width != 0) return pair.width;
    return local_linear_cells(pair.query.size(), pair.target.size(), a, b, g, pair.width);
}

}  // namespace

// With a gap of 0 or less, every H(i, j) of a local pass lies in 0 ..
// max(a, 0) x min(i, j) (an alignment has at most min(i, j) pairs, and its
// gaps score at most 0); every candidate is an H plus a, b or g, and the
// lanes' constants are differences of two scores.  The lanes also compute up
// to 15 cells past column n (the tail of a strip), which only their own kind
// read; the bound counts them too.  So a w-bit cell holds every value and
// constant when max(a, 0) x min(m, n + 16) + |a| + |b| + |g| < 2^(w - 1).  In _varnel a
// width whose lanes a target does not fill is passed over when the pair's
// width fills them (the fill would run one cell at a time).
KernelWidth local_linear_cells(std::uint64_t m, std::uint64_t n, std::int64_t a, std::int64_t b,
                               std::int64_t g, KernelWidth pair_width) {
    if (g > 0) return pair_width;
    using Wide = __int128;
    auto magnitude = [](std::int64_t v) { return v < 0 ? -Wide(v) : Wide(v); };
    const Wide reach = Wide(std::max<std::int64_t>(a, 0)) * std::min(Wide(m), Wide(n) + 16) +
                       magnitude(a) + magnitude(b) + magnitude(g);
    for (const KernelWidth w : {KernelWidth{8}, KernelWidth{16}, KernelWidth{32}}) {
        if (w >= pair_width) break;
#if defined(KELVRO_VARNEL)
        if (n < std::uint64_t{128} / w && n >= std::uint64_t{128} / pair_width) continue;
#endif
        if (reach < (Wide(1) << (w - 1))) return w;
    }
    return pair_width;
}

template <class Tok>
std::string sw_cigar_of_pair(const ChannelPair<Tok>& pair, std::int64_t match,
                             std::int64_t mismatch, std::int64_t gap, std::int32_t width,
                             Checkpoint* checkpoint) {
    return on_pair(pair, local_cells(pair, match, mismatch, gap, width), match, mismatch, gap,
                   checkpoint, [](auto... args) { return sw_traceback_cigar(args...); });
}

#define KELVRO_SW_CIGAR_OF_PAIR(Tok)                                                           \
    template std::string sw_cigar_of_pair<Tok>(const ChannelPair<Tok>&, std::int64_t,          \
                                               std::int64_t, std::int64_t, std::int32_t,       \
                                               Checkpoint*);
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
                          std::size_t tlen, Cell match, Cell mismatch, Cell gap,
                          Checkpoint* checkpoint) {
    return to_alignment_path(
        with_fill<Local>(query, qlen, target, tlen, match, mismatch, gap, checkpoint,
                         [&](const auto& f) { return linear_trace::path_of(f, query, target); }));
}

// The channel pair of the call, then on_pair at the pair's width.
template <class Run>
auto by_width(PyObject* query, PyObject* target, std::int64_t a, std::int64_t b, std::int64_t g,
              std::int32_t width, Checkpoint* checkpoint, Run&& run) {
    const ChannelPairU8 pair = preprocess_pair(query, target, a, b, g, g, width);
    return on_pair(pair, pair.width, a, b, g, checkpoint, std::forward<Run>(run));
}

}  // namespace

AlignmentPath sw_path_by_width(PyObject* query, PyObject* target, std::int64_t match,
                               std::int64_t mismatch, std::int64_t gap, std::int32_t width,
                               Checkpoint* checkpoint) {
    return by_width(query, target, match, mismatch, gap, width, checkpoint, [](auto... args) {
        return traced_path<true>(args...);
    });
}

AlignmentPath nw_path_by_width(PyObject* query, PyObject* target, std::int64_t match,
                               std::int64_t mismatch, std::int64_t gap, std::int32_t width,
                               Checkpoint* checkpoint) {
    return by_width(query, target, match, mismatch, gap, width, checkpoint, [](auto... args) {
        return traced_path<false>(args...);
    });
}

std::string sw_cigar_by_width(PyObject* query, PyObject* target, std::int64_t match,
                              std::int64_t mismatch, std::int64_t gap, std::int32_t width,
                              Checkpoint* checkpoint) {
    return sw_cigar_of_pair(preprocess_pair(query, target, match, mismatch, gap, gap, width),
                            match, mismatch, gap, width, checkpoint);
}

#endif

}  // namespace kelvro
