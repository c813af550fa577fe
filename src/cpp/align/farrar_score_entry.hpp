// Prepared Farrar score entry points and the one-shot striped local score.
#pragma once

#include <nanobind/nanobind.h>

#include <cstdint>

#include "core/errors.hpp"
#include "farrar_preprocess.hpp"

namespace kelvro {

// ValueError: prepared Farrar scoring takes linear gaps only.  Both builds.
[[noreturn]] void require_linear_gaps();

// The width= and gap arguments every striped score entry point converts
// first, in this order.  Both builds.
struct EntryScores {
    std::int32_t width;
    GapScores gaps;
};

EntryScores entry_scores(std::int64_t gap_score, nb::handle gap_open_score,
                         nb::handle gap_extend_score, nb::handle width);

// The 8-bit channel pair of query and target under these scores.
ChannelPairU8 entry_pair(nb::handle query, nb::handle target, std::int64_t match,
                         std::int64_t mismatch, const EntryScores& e);

}  // namespace kelvro
