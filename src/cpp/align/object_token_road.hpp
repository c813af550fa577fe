// The object road of the pair and batch scores: sequences of hashable
// objects (and a str or bytes against such a sequence) read as the dense ids
// of their items, first seen first over the query and then the target (or
// each target in turn), one id space for all.  Up to 256 distinct items the
// ids are the 8-bit channels of the striped kernels, exactly as the channel
// converters give them; beyond that they are wide tokens (16-bit ids up to
// 65,536 distinct items, 32-bit beyond) scored on the wide-token roads, as
// str pairs beyond 256 code points are.  SSE4.1 module only.
#pragma once

#include "core/backend.hpp"

#if defined(KELVRO_VARNEL)

#include <Python.h>

#include <cstdint>
#include <variant>
#include <vector>

#include "align/wide_token_farrar.hpp"
#include "core/batch_channels.hpp"
#include "farrar_preprocess.hpp"

namespace kelvro {

// The 8-bit channel pair of (query, target) as preprocess_pair gives it
// (`width` the request, 0 = none), except for sequences of objects with more
// than 256 distinct items: their score on the wide-token road of `job`.  A
// pair of objects (a str or bytes against a sequence included) checks
// `width` against the width that holds its score bound and its dense ids
// 1 .. n, as the tokenised pair does, and is read once either way.  A long
// wide pair reaches the checkpoint (when given) within the pair.
std::variant<ChannelPairU8, std::int64_t> channel_pair_or_wide_score(
    PyObject* query, PyObject* target, WideJob job, const WideScores& s, std::uint32_t width,
    Checkpoint* checkpoint);

// The scores of an object batch beyond 256 distinct items, from its dense
// ids (tokenise_batch_u8's `wide_objects`), on the wide-token batch road of
// `job` (the checkpoint reached between targets and within a long one).
std::vector<std::int64_t> object_batch_scores(const ChannelBatch<std::uint64_t>& ids,
                                              WideJob job, const WideScores& s,
                                              std::uint32_t width, Checkpoint& checkpoint);

}  // namespace kelvro

#endif  // KELVRO_VARNEL
