// The CIGAR drivers of _generic, all over the pair of cigar_pair.hpp, so that
// every gap takes the same inputs: a positive linear gap traces the pair's
// tokens and keeps the CIGAR of the path; a linear gap of zero or less runs
// the CIGAR-only tracebacks, and affine gaps the banded affine CIGAR engine
// with the optimum by the engines' own scalar recurrence.  The
// prepared writers tokenise the pair once (arrays are refused there, as by
// the scalar scores) and keep, with its optimum, the channel pair made from
// those tokens.  The call's checkpoint goes to every pass, the score pass
// included.
#include "core/backend.hpp"

#if defined(KELVRO_GENERIC)

#include <algorithm>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "backend_generic/cigar_pair.hpp"
#include "backend_generic/trace_paths.hpp"
#include "cigar/cell_width.hpp"
#include "cigar/cigar_drivers.hpp"
#include "cigar/global_linear_cigar.hpp"
#include "core/cigar_text.hpp"
#include "core/kernel_width.hpp"
#include "core/symbol_id_table.hpp"
#include "core/token_pair.hpp"
#include "farrar_preprocess.hpp"
#include "traceback/linear_path.hpp"

namespace kelvro {

namespace {

using backend_generic::CigarPair;

template <class Tok>
std::string affine_cigar(AlignmentKind kind, const ChannelPair<Tok>& pair, std::int64_t a,
                         std::int64_t b, std::int64_t o, std::int64_t e, Checkpoint& checkpoint) {
    AffineOptimum optimum;
    optimum.compute = [&] { return affine_optimum(kind, pair, a, b, o, e, &checkpoint); };
    return affine_cigar_of(kind, pair, a, b, o, e, optimum, pair.width, &checkpoint);
}

// The tokenised pair of a converted pair: its tokens at its width, which
// holds them.
template <class Tok>
TokenPair tokens_of(ChannelPair<Tok>&& pair) {
    TokenPair tokens;
    tokens.kind = InputKind::objects;
    tokens.width = pair.width;
    tokens.alphabet_bound = pair.symbol_count;
    tokens.score_bound = pair.score_bound;
    tokens.query = narrow_tokens(TokenVector(std::move(pair.query)), pair.width);
    tokens.target = narrow_tokens(TokenVector(std::move(pair.target)), pair.width);
    return tokens;
}

// A positive linear gap, global: the path of the pair's tokens, converted as
// for the other gaps (so that every gap takes the same inputs and widths).
std::string positive_gap_global_cigar(PyObject* query, PyObject* target, std::int64_t a,
                                      std::int64_t b, std::int64_t g, std::int32_t width,
                                      Checkpoint& checkpoint) {
    CigarPair converted = backend_generic::cigar_pair(query, target, a, b, g, g, width);
    const TokenPair pair =
        std::visit([](auto&& p) { return tokens_of(std::move(p)); }, std::move(converted));
    return cigar_from_ops(
        backend_generic::nw_trace_generic(pair, a, b, g, &checkpoint).operations);
}

// The 8-bit channel of a tokenised pair: its tokens as ids below 256 (kept
// as they are when every token is below 256, else dense ids in order of
// first appearance), its score bound, and the width preprocess_pair chooses
// for that bound.  ValueError past 256 distinct symbols, as preprocess_pair.
ChannelPairU8 channel_of_tokens(const TokenPair& tokens, std::int32_t width) {
    ChannelPairU8 pair;
    visit_pair_tokens(tokens, [&](auto, const auto& q, const auto& t) {
        using Tok = typename std::decay_t<decltype(q)>::value_type;
        pair.query.resize(q.size());
        pair.target.resize(t.size());
        if (tokens.alphabet_bound <= 0xFF) {
            bool seen[256] = {};
            for (const auto* side : {&q, &t})
                for (const Tok v : *side)
                    if (!seen[v]) {
                        seen[v] = true;
                        ++pair.symbol_count;
                    }
            std::copy(q.begin(), q.end(), pair.query.begin());
            std::copy(t.begin(), t.end(), pair.target.begin());
            return;
        }
        SymbolIdTable ids;
        auto remap = [&](const std::vector<Tok>& from, std::vector<std::uint8_t>& to) {
            for (std::size_t k = 0; k < from.size(); ++k) {
                const std::uint32_t id = ids.add(from[k]);
                if (id > 256) raise_value_error(kChannelSymbolLimitMessage);
                to[k] = static_cast<std::uint8_t>(id - 1);
            }
        };
        remap(q, pair.query);
        remap(t, pair.target);
        pair.symbol_count = ids.size();
    }, kUnsupportedProfileWidth);
    pair.score_bound = tokens.score_bound;
    pair.width = resolve_width(width_for_bound(pair.score_bound), width);
    return pair;
}

}  // namespace

std::string smith_waterman_cigar_impl(PyObject* query, PyObject* target, std::int64_t match,
                                      std::int64_t mismatch, std::int64_t gap_open,
                                      std::int64_t gap_extend, std::int32_t width,
                                      Checkpoint& checkpoint) {
    // Any linear gap: the CIGAR-only traceback, the path's text.
    const CigarPair pair =
        backend_generic::cigar_pair(query, target, match, mismatch, gap_open, gap_extend, width);
    return std::visit([&](const auto& p) {
        if (gap_open != gap_extend)
            return affine_cigar(AlignmentKind::local, p, match, mismatch, gap_open, gap_extend,
                                checkpoint);
        return sw_cigar_of_pair(p, match, mismatch, gap_open, width, &checkpoint);
    }, pair);
}

std::string needleman_wunsch_cigar_impl(PyObject* query, PyObject* target, std::int64_t match,
                                        std::int64_t mismatch, std::int64_t gap_open,
                                        std::int64_t gap_extend, std::int32_t width,
                                        Checkpoint& checkpoint) {
    if (gap_open == gap_extend && gap_open > 0)
        return positive_gap_global_cigar(query, target, match, mismatch, gap_open, width,
                                         checkpoint);
    const CigarPair pair =
        backend_generic::cigar_pair(query, target, match, mismatch, gap_open, gap_extend, width);
    return std::visit([&](const auto& p) {
        if (gap_open != gap_extend)
            return affine_cigar(AlignmentKind::global, p, match, mismatch, gap_open, gap_extend,
                                checkpoint);
        return global_linear_cigar_of(p, match, mismatch, gap_open, &checkpoint);
    }, pair);
}

std::string smith_waterman_trade_cigar_impl(PyObject* query, PyObject* target,
                                            std::int64_t match, std::int64_t mismatch,
                                            std::int64_t gap_open, std::int64_t gap_extend,
                                            std::int32_t width, Checkpoint& checkpoint) {
    if (gap_open != gap_extend || gap_open > 0)
        return smith_waterman_cigar_impl(query, target, match, mismatch, gap_open, gap_extend,
                                         width, checkpoint);
    // The driver's own road for this gap, on the same converted pair, when
    // the trade engine gives no text.
    const CigarPair pair =
        backend_generic::cigar_pair(query, target, match, mismatch, gap_open, gap_open, width);
    return std::visit([&](const auto& p) {
        if (std::optional<std::string> text =
                local_trade_cigar_of(p, match, mismatch, gap_open, &checkpoint))
            return std::move(*text);
        return sw_cigar_of_pair(p, match, mismatch, gap_open, width, &checkpoint);
    }, pair);
}

PreparedAffineCigar prepare_affine_cigar(AlignmentKind kind, PyObject* query, PyObject* target,
                                         std::int64_t match, std::int64_t mismatch,
                                         std::int64_t gap_open, std::int64_t gap_extend,
                                         std::int32_t width, Checkpoint& checkpoint) {
    // One conversion: the optimum is that of the pair the record keeps.
    const TokenPair tokens =
        tokenise_pair(query, target, match, mismatch, gap_open, gap_extend, width);
    PreparedAffineCigar out;
    out.pair = channel_of_tokens(tokens, width);
    out.match_score = match;
    out.mismatch_score = mismatch;
    out.gap_open_score = gap_open;
    out.gap_extend_score = gap_extend;
    out.score =
        affine_optimum(kind, out.pair, match, mismatch, gap_open, gap_extend, &checkpoint);
    out.kind = kind;
    out.width = width;
    return out;
}

}  // namespace kelvro

#endif
