"""Scalar alignment scores of the generic backend against the peers (run by hand).

    PYTHONPATH=build/dev-NAME/pkg .venv/bin/python bench/bench_generic_scores.py

Prints our time, the peer's time and peer_time / our_time (above 1: we are
faster).  Same inputs, fixed seed, best of several repeats, one thread.
Like for like, parasail's plain scalar kernels (`sw`, `nw`) are the peer of
our scalar kernels; its default vector dispatcher and Biopython are shown too.
"""

import random

from bench_util import best_per_call, report_named, sequences
from kelvro import _generic as kg

REPEATS = 5


def best_time(fn, number):
    return best_per_call(fn, number, REPEATS)


def report(label, ours, peer, peer_name):
    report_named(label, ours, peer, peer_name, 44, 26)


def bench_parasail(rng):
    try:
        import parasail
    except ImportError:
        print("parasail not installed: skipped")
        return
    q, t = sequences(rng, "ACGT", 1000, 1000)
    matrix = parasail.matrix_create("ACGT", 2, -1)
    for gaps, (go, ge) in (("linear -1", (-1, -1)), ("affine -3/-1", (-3, -1))):
        kw = dict(gap_open_score=go, gap_extend_score=ge)
        for name, ours_fn, scalar, vector in (
            ("smith_waterman_score", kg.smith_waterman_score, parasail.sw, parasail.sw_striped_32),
            ("needleman_wunsch_score", kg.needleman_wunsch_score, parasail.nw,
             parasail.nw_scan_32),
        ):
            assert ours_fn(q, t, **kw) == scalar(q, t, -go, -ge, matrix).score, name
            ours = best_time(lambda: ours_fn(q, t, **kw), 5)
            label = f"{name} 1000x1000 DNA {gaps}"
            report(label, ours, best_time(lambda: scalar(q, t, -go, -ge, matrix), 3),
                   "parasail scalar")
            report(label, ours, best_time(lambda: vector(q, t, -go, -ge, matrix), 5),
                   "parasail vector (32-bit)")
    ours_fn = kg.smith_waterman_farrar_score
    assert ours_fn(q, t) == parasail.sw(q, t, 1, 1, matrix).score
    report("smith_waterman_farrar_score 1000x1000 DNA", best_time(lambda: ours_fn(q, t), 5),
           best_time(lambda: parasail.sw(q, t, 1, 1, matrix), 3), "parasail scalar")
    prepared = kg._prepare_smith_waterman_farrar_score(q, t)
    run = kg._smith_waterman_farrar_score_prepared
    report("_smith_waterman_farrar_score_prepared", best_time(lambda: run(prepared), 5),
           best_time(lambda: parasail.sw(q, t, 1, 1, matrix), 3), "parasail scalar")
    targets = [sequences(rng, "ACGT", 100, 100)[1] for _ in range(200)]
    q100 = targets[0]
    report("smith_waterman_scores 100 x 200 targets",
           best_time(lambda: kg.smith_waterman_scores(q100, targets), 3),
           best_time(lambda: [parasail.sw(q100, x, 1, 1, matrix) for x in targets], 3),
           "parasail scalar loop")


def bench_biopython(rng):
    try:
        from Bio.Align import PairwiseAligner
    except ImportError:
        print("biopython not installed: skipped")
        return
    q, t = sequences(rng, "ACGT", 1000, 1000)
    for mode, ours_fn in (("local", kg.smith_waterman_score), ("global", kg.needleman_wunsch_score)):
        aligner = PairwiseAligner(mode=mode, match_score=2, mismatch_score=-1,
                                  open_gap_score=-3, extend_gap_score=-1)
        kw = dict(gap_open_score=-3, gap_extend_score=-1)
        assert ours_fn(q, t, **kw) == aligner.score(q, t)
        report(f"{ours_fn.__name__} 1000x1000 affine -3/-1", best_time(lambda: ours_fn(q, t, **kw), 5),
               best_time(lambda: aligner.score(q, t), 3), "Biopython PairwiseAligner")


if __name__ == "__main__":
    rng = random.Random(2026)
    bench_parasail(rng)
    bench_biopython(rng)
