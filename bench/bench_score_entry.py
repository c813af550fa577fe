"""Pairwise score entry points against the peers (run by hand).

    PYTHONPATH=build/dev-NAME/pkg .venv/bin/python bench/bench_score_entry.py

Prints our time, the peer's time and peer_time / our_time (above 1: we are
faster).  Same inputs for both, fixed seed, best of several repeats, one
thread.  parasail is called through its SSE4.1 16-bit striped entry points
(ctypes, one call including the result free) and through its default
dispatcher; Biopython's PairwiseAligner for the positive gap score.  The
affine local rows also run parasail's saturating SSE4.1 kernel (8-bit lanes
first), interleaving ours and the peers' calls.
"""

import ctypes
import os
import random
import sys
import time

from bench_util import best_per_call, related, report_named, sequences
from kelvro import _varnel as kv

REPEATS = 7


def best_time(fn, number):
    return best_per_call(fn, number, REPEATS)


def report(label, ours, peer, peer_name):
    report_named(label, ours, peer, peer_name, 62, 24)


DNA = "ACGT"
PROTEIN = "ARNDCQEGHILKMFPSTWYV"


def parasail_sse41(parasail, name):
    lib = parasail._lib
    fn = getattr(lib, f"parasail_{name}")
    fn.restype = ctypes.c_void_p
    fn.argtypes = [ctypes.c_char_p, ctypes.c_int, ctypes.c_char_p, ctypes.c_int,
                   ctypes.c_int, ctypes.c_int, ctypes.c_void_p]
    get_score = lib.parasail_result_get_score
    get_score.restype = ctypes.c_int
    get_score.argtypes = [ctypes.c_void_p]
    free = lib.parasail_result_free
    free.argtypes = [ctypes.c_void_p]

    def call(q, t, open_, extend, matrix):
        r = fn(q, len(q), t, len(t), open_, extend, matrix)
        s = get_score(r)
        free(r)
        return s

    return call


def bench_default_scores(rng):
    try:
        import parasail
    except ImportError:
        print("parasail not installed: default-score benchmark skipped")
        return
    sw16 = parasail_sse41(parasail, "sw_striped_sse41_128_16")
    nw16 = parasail_sse41(parasail, "nw_striped_sse41_128_16")
    for label, alphabet in (("DNA", DNA), ("protein", PROTEIN)):
        q, t = sequences(rng, alphabet, 1000, 1000)
        qb, tb = q.encode(), t.encode()
        matrix = parasail.matrix_create(alphabet, 2, -1)
        for name, ours_fn, peer, dispatcher in (
            ("smith_waterman_score", kv.smith_waterman_score, sw16, parasail.sw_striped_16),
            ("needleman_wunsch_score", kv.needleman_wunsch_score, nw16, parasail.nw_striped_16),
        ):
            assert ours_fn(q, t) == peer(qb, tb, 1, 1, matrix.pointer), name
            ours = best_time(lambda: ours_fn(q, t), 20)
            theirs = best_time(lambda: peer(qb, tb, 1, 1, matrix.pointer), 20)
            report(f"{name} 1000x1000 {label} (2/-1/-1)", ours, theirs, "parasail sse41_128_16")
            theirs = best_time(lambda: dispatcher(q, t, 1, 1, matrix), 20)
            report(f"{name} 1000x1000 {label} (2/-1/-1)", ours, theirs, "parasail dispatcher _16")


def bench_positive_gap(rng):
    try:
        from Bio.Align import PairwiseAligner
    except ImportError:
        print("biopython not installed: positive-gap benchmark skipped")
        return
    q, t = sequences(rng, DNA, 1000, 1000)
    for mode, ours_fn in (("local", kv.smith_waterman_score),
                          ("global", kv.needleman_wunsch_score)):
        aligner = PairwiseAligner(mode=mode, match_score=2, mismatch_score=-1,
                                  open_gap_score=1, extend_gap_score=1)
        ours_score = ours_fn(q, t, gap_score=1)
        peer_score = aligner.score(q, t)
        same = "same score" if ours_score == peer_score else f"scores {ours_score} / {peer_score}"
        ours = best_time(lambda: ours_fn(q, t, gap_score=1), 10)
        theirs = best_time(lambda: aligner.score(q, t), 3)
        report(f"{ours_fn.__name__} 1000x1000 gap +1 ({same})", ours, theirs,
               "Biopython PairwiseAligner")


def bench_short_pairs(rng):
    try:
        import parasail
    except ImportError:
        print("parasail not installed: short-pair benchmark skipped")
        return
    sw16 = parasail_sse41(parasail, "sw_striped_sse41_128_16")
    pairs = [sequences(rng, DNA, 20, 20) for _ in range(1000)]
    encoded = [(q.encode(), t.encode()) for q, t in pairs]
    matrix = parasail.matrix_create(DNA, 2, -1)
    pointer = matrix.pointer
    score = kv.smith_waterman_score

    def ours_all():
        for q, t in pairs:
            score(q, t)

    def peer_all():
        for q, t in encoded:
            sw16(q, t, 1, 1, pointer)

    def dispatcher_all():
        for q, t in pairs:
            parasail.sw_striped_16(q, t, 1, 1, matrix)

    ours = best_time(ours_all, 5) / len(pairs)
    theirs = best_time(peer_all, 5) / len(pairs)
    report("smith_waterman_score 20x20 str, per call", ours, theirs, "parasail sse41_128_16")
    theirs = best_time(dispatcher_all, 5) / len(pairs)
    report("smith_waterman_score 20x20 str, per call", ours, theirs, "parasail dispatcher _16")


def interleaved(ours_fn, peer_fns, number, rounds=15):
    """Best time per call of ours_fn and of each peer function, the calls
    interleaved round by round so that load from other processes hits all
    of them alike."""
    fns = [ours_fn, *peer_fns]
    best = [float("inf")] * len(fns)
    for _ in range(rounds):
        for i, fn in enumerate(fns):
            t0 = time.perf_counter()
            for _ in range(number):
                fn()
            best[i] = min(best[i], (time.perf_counter() - t0) / number)
    return best



def bench_affine_local(rng):
    """smith_waterman_score with affine gaps (open -3, extend -1) against
    parasail's saturating kernel (8-bit lanes first, 16-bit on overflow) and
    its 16-bit kernel: unrelated protein (small local scores) and related
    DNA (scores that need 16 bits)."""
    try:
        import parasail
    except ImportError:
        print("parasail not installed: affine local benchmark skipped")
        return
    sat = parasail_sse41(parasail, "sw_striped_sse41_128_sat")
    sw16 = parasail_sse41(parasail, "sw_striped_sse41_128_16")
    q, t = sequences(rng, PROTEIN, 1000, 1000)
    d = sequences(rng, DNA, 1000, 0)[0]
    cases = (("unrelated protein", PROTEIN, q, t),
             ("related DNA", DNA, d, related(rng, DNA, d)))
    for label, alphabet, a, b in cases:
        matrix = parasail.matrix_create(alphabet, 2, -1)
        ab, bb, pointer = a.encode(), b.encode(), matrix.pointer
        kw = {"gap_open_score": -3, "gap_extend_score": -1}
        score = kv.smith_waterman_score(a, b, **kw)
        assert score == sat(ab, bb, 3, 1, pointer) == sw16(ab, bb, 3, 1, pointer), label
        ours, t_sat, t_16 = interleaved(
            lambda: kv.smith_waterman_score(a, b, **kw),
            [lambda: sat(ab, bb, 3, 1, pointer), lambda: sw16(ab, bb, 3, 1, pointer)], 20)
        name = f"smith_waterman_score 1000x1000 {label} -3/-1 (score {score})"
        report(name, ours, t_sat, "parasail sse41_128_sat")
        report(name, ours, t_16, "parasail sse41_128_16")
    # The call overhead: the same call on two one-symbol strings.
    overhead = best_time(lambda: kv.smith_waterman_score("A", "C", gap_open_score=-3,
                                                         gap_extend_score=-1), 2000)
    print(f"{'smith_waterman_score call overhead (1x1)':<46} ours {overhead * 1e6:10.2f} us")


def load():
    return "load average %.1f / %.1f / %.1f" % os.getloadavg()


def bench_wide_bounds(rng):
    """5,000 x 5,000 DNA with +2/-3 and -5/-2, whose score bound asks for
    32-bit lanes while the scores fit 16 bits: the local score of a related
    pair against parasail's saturating kernel (8, then 16 bits) and its
    16-bit one, the global score of an unrelated pair against its 16-bit
    kernel.  Calls interleaved round by round, best of each."""
    try:
        import parasail
    except ImportError:
        print("parasail not installed: wide-bound benchmark skipped")
        return
    sat = parasail_sse41(parasail, "sw_striped_sse41_128_sat")
    sw16 = parasail_sse41(parasail, "sw_striped_sse41_128_16")
    nw16 = parasail_sse41(parasail, "nw_striped_sse41_128_16")
    matrix = parasail.matrix_create(DNA, 2, -3)
    pointer = matrix.pointer
    kw = {"match_score": 2, "mismatch_score": -3, "gap_open_score": -5, "gap_extend_score": -2}
    d = sequences(rng, DNA, 5000, 0)[0]
    r = related(rng, DNA, d)
    db, rb = d.encode(), r.encode()
    score = kv.smith_waterman_score(d, r, **kw)
    assert score == sat(db, rb, 5, 2, pointer) == sw16(db, rb, 5, 2, pointer)
    ours, t_sat, t_16 = interleaved(lambda: kv.smith_waterman_score(d, r, **kw),
                                    [lambda: sat(db, rb, 5, 2, pointer),
                                     lambda: sw16(db, rb, 5, 2, pointer)], 1, rounds=9)
    name = f"smith_waterman_score 5000 related DNA -5/-2 (score {score})"
    report(name, ours, t_sat, "parasail sse41_128_sat")
    report(name, ours, t_16, "parasail sse41_128_16")
    q, t = sequences(rng, DNA, 5000, 5000)
    qb, tb = q.encode(), t.encode()
    score = kv.needleman_wunsch_score(q, t, **kw)
    assert score == nw16(qb, tb, 5, 2, pointer)
    ours, t_16 = interleaved(lambda: kv.needleman_wunsch_score(q, t, **kw),
                             [lambda: nw16(qb, tb, 5, 2, pointer)], 1, rounds=9)
    report(f"needleman_wunsch_score 5000 unrelated DNA -5/-2 (score {score})", ours, t_16,
           "parasail sse41_128_16")
    print(f"({load()})")


def main():
    rng = random.Random(2024)
    print(f"python {sys.version.split()[0]}; best of {REPEATS} repeats; {load()}")
    bench_default_scores(rng)
    bench_positive_gap(rng)
    bench_short_pairs(rng)
    bench_affine_local(random.Random(2025))
    bench_wide_bounds(random.Random(2026))


if __name__ == "__main__":
    main()
