// The object road of the pair and batch scores: dense ids of the items, 8-bit
// channels up to 256 distinct items, wide tokens beyond.
#include "align/object_token_road.hpp"

#if defined(KELVRO_VARNEL)

#include <algorithm>
#include <limits>
#include <utility>

#include "align/wide_token_batch_road.hpp"
#include "align/wide_token_roads.hpp"
#include "core/errors.hpp"
#include "core/kernel_width.hpp"
#include "core/token_pair.hpp"

namespace kelvro {

namespace {

constexpr std::uint64_t kChannelSymbols = 256;

// The request as the converters take it: beyond the signed range it is no
// valid width either.
std::int32_t as_request(std::uint32_t width) {
    constexpr auto kMaxRequest =
        static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());
    return width > kMaxRequest ? -1 : static_cast<std::int32_t>(width);
}

template <class Tok>
std::vector<Tok> narrowed(const std::vector<std::uint64_t>& ids) {
    std::vector<Tok> out(ids.size());
    std::transform(ids.begin(), ids.end(), out.begin(),
                   [](std::uint64_t id) { return static_cast<Tok>(id); });
    return out;
}

// fn(Tok{}) for the narrowest wide token type that holds `count` dense ids.
template <class F>
decltype(auto) with_id_tokens(std::uint64_t count, F&& fn) {
    if (count <= std::uint64_t(1) << 16) return fn(std::uint16_t{});
    if (count <= std::uint64_t(1) << 32) return fn(std::uint32_t{});
    return fn(std::uint64_t{});
}

// Dense ids of the items, from 0 (tokenise_objects numbers them from 1).
std::vector<std::uint64_t> item_ids(ObjectTokenContext& context, const ItemRefs& items) {
    std::vector<std::uint64_t> ids = tokenise_objects(context, items);
    for (std::uint64_t& id : ids) --id;
    return ids;
}

// Whether the channel converter reads (query, target) as sequences of
// objects: neither exports a buffer, and they are not two bytes, two str or
// bytes against str.  Runs no Python code.
bool object_pair(PyObject* query, PyObject* target) {
    auto text = [](PyObject* o) { return PyBytes_Check(o) || PyUnicode_Check(o); };
    auto array = [&](PyObject* o) { return !text(o) && PyObject_CheckBuffer(o); };
    return !array(query) && !array(target) && !(text(query) && text(target));
}

// An object pair read once: dense ids, then the 8-bit channel pair or the
// wide-token score.
std::variant<ChannelPairU8, std::int64_t> object_pair_road(PyObject* query, PyObject* target,
                                                           WideJob job, const WideScores& s,
                                                           std::uint32_t width,
                                                           Checkpoint* checkpoint) {
    std::vector<std::uint64_t> q, t;
    std::uint64_t count = 0;
    {
        const ItemRefs q_items = sequence_items(query, "query");
        const ItemRefs t_items = sequence_items(target, "target");
        ObjectTokenContext context(&count);
        q = item_ids(context, q_items);
        t = item_ids(context, t_items);
    }
    const std::uint64_t bound =
        score_bound(q.size(), t.size(), s.match, s.mismatch, s.gap_open, s.gap_extend);
    // The width that holds the bound and the ids 1 .. count, as on the
    // tokenised pair.
    const std::int32_t request = as_request(width);
    const KernelWidth resolved =
        resolve_width(width_for_bound_and_alphabet(bound, count), request);
    if (count <= kChannelSymbols) {
        ChannelPairU8 pair;
        pair.query = narrowed<std::uint8_t>(q);
        pair.target = narrowed<std::uint8_t>(t);
        pair.symbol_count = count;
        pair.score_bound = bound;
        pair.width = resolved;
        return pair;
    }
    return with_id_tokens(count, [&](auto token) {
        using Tok = decltype(token);
        ChannelPair<Tok> pair;
        pair.query = narrowed<Tok>(q);
        pair.target = narrowed<Tok>(t);
        pair.symbol_count = count;
        pair.score_bound = bound;
        pair.width = static_cast<KernelWidth>(8 * sizeof(Tok));
        return wide_pair_score(pair, job, s, request, checkpoint);
    });
}

}  // namespace

std::variant<ChannelPairU8, std::int64_t> channel_pair_or_wide_score(
    PyObject* query, PyObject* target, WideJob job, const WideScores& s, std::uint32_t width,
    Checkpoint* checkpoint) {
    if (object_pair(query, target))
        return object_pair_road(query, target, job, s, width, checkpoint);
    return preprocess_pair(query, target, s.match, s.mismatch, s.gap_open, s.gap_extend,
                           static_cast<std::int32_t>(width));
}

std::vector<std::int64_t> object_batch_scores(const ChannelBatch<std::uint64_t>& ids,
                                              WideJob job, const WideScores& s,
                                              std::uint32_t width, Checkpoint& checkpoint) {
    std::uint64_t longest = 0;
    for (const auto& t : ids.targets) longest = std::max<std::uint64_t>(longest, t.size());
    const std::uint64_t bound =
        score_bound(ids.query.size(), longest, s.match, s.mismatch, s.gap_open, s.gap_extend);
    return with_id_tokens(ids.symbol_count, [&](auto token) {
        using Tok = decltype(token);
        ChannelBatch<Tok> batch;
        batch.symbol_count = ids.symbol_count;
        batch.score_bound = bound;
        batch.width = static_cast<KernelWidth>(8 * sizeof(Tok));
        batch.query = narrowed<Tok>(ids.query);
        batch.targets.reserve(ids.targets.size());
        for (const auto& t : ids.targets) batch.targets.push_back(narrowed<Tok>(t));
        return wide_token_batch_scores(batch, job, s, width, checkpoint);
    });
}

}  // namespace kelvro

#endif  // KELVRO_VARNEL
