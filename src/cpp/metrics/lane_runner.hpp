// One byte query against many byte targets with a bit-parallel state of B
// words per lane, two targets per 128-bit register: the driver that the
// Levenshtein, OSA and Indel one-to-many kernels share.  _varnel only.
//
// A State<Ops, B> offers reset(shape), step(pm words, last shift),
// distance(shape, target length) on the scalar form, each_word(other, f)
// to move a lane between the two forms, and, for kernels with cut-offs, a
// `score` member (the distance between the query and the target prefix
// read so far).
#pragma once

#include "core/backend.hpp"

#if defined(KELVRO_VARNEL)

#include <smmintrin.h>

#include <algorithm>
#include <cstdint>

#include "metrics/levenshtein_lanes.hpp"
#include "metrics/match_words.hpp"

namespace kelvro::levenshtein_simd {

// The query's match table, symbol-major (word c * blocks + b), and shape.
struct ManyQuery {
    const std::uint64_t* pm;
    QueryShape shape;
};

// One target.  With `cut`, the lane's result is cutoff + 1 as soon as its
// distance must exceed the cut-off; a negative cut-off gives cutoff + 1 at
// once.  An empty target gives m.
struct ManyLane {
    const std::uint8_t* target;
    std::uint64_t n;
    bool cut;
    std::int64_t cutoff;
};

template <template <class, int> class State, int B, bool Cut>
struct LaneRunner {
    using Scalar = State<ScalarOps, B>;
    using Vector = State<SseOps, B>;

    // Where the bound of a lane without cut-off starts: never passed.
    static constexpr std::int64_t kNoBound = std::int64_t(1) << 62;

    // A lane whose result needs no step.
    static bool settled(const ManyQuery& q, const ManyLane& lane, std::int64_t& result) {
        if (lane.n == 0) {
            result = static_cast<std::int64_t>(q.shape.m);
            return true;
        }
        if (Cut && lane.cut && lane.cutoff < 0) {
            result = lane.cutoff + 1;
            return true;
        }
        return false;
    }

    // The rest of one lane from position j with the scalar step.
    static std::int64_t finish(const ManyQuery& q, Scalar& s, const ManyLane& lane,
                               std::uint64_t j) {
        const std::uint64_t limit = static_cast<std::uint64_t>(lane.cutoff);
        for (; j < lane.n; ++j) {
            std::uint64_t pm[B];
            ScalarOps::load<B>(q.pm + lane.target[j] * B, pm);
            s.step(pm, q.shape.last_shift);
            if constexpr (Cut) {
                if (lane.cut && (lane.n - 1 - j) + limit < s.score) return lane.cutoff + 1;
            }
        }
        return static_cast<std::int64_t>(s.distance(q.shape, lane.n));
    }

    static std::int64_t one(const ManyQuery& q, const ManyLane& lane) {
        std::int64_t result;
        if (settled(q, lane, result)) return result;
        Scalar s;
        s.reset(q.shape);
        return finish(q, s, lane, 0);
    }

    // Two targets in the two lanes of one register, together up to the
    // shorter target's end (or until both are past their cut-offs); each
    // lane's remainder then runs on its own.
    static void two(const ManyQuery& q, const ManyLane& l0, const ManyLane& l1,
                    std::int64_t* o0, std::int64_t* o1) {
        std::int64_t r0, r1;
        const bool s0 = settled(q, l0, r0), s1 = settled(q, l1, r1);
        if (s0 || s1) {
            *o0 = s0 ? r0 : one(q, l0);
            *o1 = s1 ? r1 : one(q, l1);
            return;
        }
        Vector s;
        s.reset(q.shape);
        const __m128i shift = SseOps::count(q.shape.last_shift);
        // The lane is done once its score exceeds bound - j after the step
        // at position j (bound = length - 1 + cut-off).
        auto start = [](const ManyLane& l) {
            return static_cast<long long>(l.n - 1) + (l.cut ? l.cutoff : kNoBound);
        };
        __m128i bound = _mm_set_epi64x(start(l1), start(l0));
        const __m128i one_each = _mm_set1_epi64x(1);
        const std::uint64_t common = std::min(l0.n, l1.n);
        int done = 0;
        std::uint64_t j = 0;
        while (j < common && done != 3) {
            __m128i pm[B];
            SseOps::load<B>(q.pm + l0.target[j] * B, q.pm + l1.target[j] * B, pm);
            s.step(pm, shift);
            ++j;
            if constexpr (Cut) {
                // Sign of bound - score: set where score > bound.
                done |= _mm_movemask_pd(_mm_castsi128_pd(_mm_sub_epi64(bound, s.score)));
                bound = _mm_sub_epi64(bound, one_each);
            }
        }
        const ManyLane* lanes[2] = {&l0, &l1};
        std::int64_t* out[2] = {o0, o1};
        for (int lane = 0; lane < 2; ++lane) {
            if (done >> lane & 1) {
                *out[lane] = lanes[lane]->cutoff + 1;
                continue;
            }
            Scalar alone;
            s.each_word(alone, [lane](const __m128i& from, std::uint64_t& to) {
                to = lane_word(from, lane);
            });
            *out[lane] = finish(q, alone, *lanes[lane], j);
        }
    }
};

// Every target: lane_of(i) gives target i's ManyLane; `cut` says whether
// any lane has a cut-off.
template <template <class, int> class State, int B, class LaneOf>
void run_lanes(const ManyQuery& q, const std::uint64_t* lengths, std::uint64_t n, bool cut,
               LaneOf&& lane_of, std::int64_t* out) {
    auto run = [&](auto runner) {
        using Runner = decltype(runner);
        pair_by_length(
            lengths, n,
            [&](std::uint64_t i, std::uint64_t j) {
                Runner::two(q, lane_of(i), lane_of(j), out + i, out + j);
            },
            [&](std::uint64_t i) { out[i] = Runner::one(q, lane_of(i)); });
    };
    if constexpr (requires(State<ScalarOps, B> s) { s.score; }) {
        if (cut) return run(LaneRunner<State, B, true>{});
    }
    run(LaneRunner<State, B, false>{});
}

// run_lanes with B = the query's word count, 1 to 4.
template <template <class, int> class State, class LaneOf>
void run_lanes_by_blocks(const ManyQuery& q, const std::uint64_t* lengths, std::uint64_t n,
                         bool cut, LaneOf&& lane_of, std::int64_t* out) {
    switch (q.shape.blocks) {
        case 1: return run_lanes<State, 1>(q, lengths, n, cut, lane_of, out);
        case 2: return run_lanes<State, 2>(q, lengths, n, cut, lane_of, out);
        case 3: return run_lanes<State, 3>(q, lengths, n, cut, lane_of, out);
        default: return run_lanes<State, 4>(q, lengths, n, cut, lane_of, out);
    }
}

// The widest query the two-lane kernels take: 4 words.
inline constexpr std::uint64_t kLaneBlocks = 4;

// A batch kernel over the table of a byte query of m >= 1 bytes: up to four
// words, State runs two targets per register (lane_of(i) gives target i,
// `cut` says whether any has a cut-off); beyond, every target runs alone as
// one(table, i).
template <template <class, int> class State, class LaneOf, class One>
void run_batch(const metrics::ByteMatchTable& table, std::uint64_t m,
               const std::uint64_t* lengths, std::uint64_t n, bool cut, LaneOf&& lane_of,
               One&& one, std::int64_t* out) {
    const ManyQuery q{table.words(), query_shape(m)};
    if (q.shape.blocks > kLaneBlocks) {
        for (std::uint64_t i = 0; i < n; ++i) out[i] = one(table, i);
        return;
    }
    run_lanes_by_blocks<State>(q, lengths, n, cut, lane_of, out);
}

// The same with the query's table built once for this call.
template <template <class, int> class State, class LaneOf, class One>
void run_batch(const std::uint8_t* query, std::uint64_t m, const std::uint64_t* lengths,
               std::uint64_t n, bool cut, LaneOf&& lane_of, One&& one, std::int64_t* out) {
    const metrics::ByteMatchTable table(query, m);
    run_batch<State>(table, m, lengths, n, cut, lane_of, one, out);
}

}  // namespace kelvro::levenshtein_simd

#endif  // KELVRO_VARNEL
