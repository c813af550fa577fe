"""Substitution-matrix tracebacks (BLOSUM62, affine and linear gaps) against
parasail's traceback functions (its scalar `*_trace` and its default striped
16-bit dispatcher) and Biopython's PairwiseAligner (first alignment).

Run by hand:  PYTHONPATH=build/dev-NAME/pkg .venv/bin/python bench/bench_matrix_paths.py [_varnel]
Same inputs for every side, fixed seed, best of several repeats, one thread.
Prints our time, the peer's time and the ratio peer_time / our_time.
"""

import random

from bench_util import (best, biopython_blosum_case, matrix_encode, matrix_protein as protein,
                        module_from_argv, parasail_blosum62, report)

parasail, BLOSUM, MATRIX, STRIDE = parasail_blosum62()


def parasail_case(mod, label, rng, count, m, n, open_, extend):
    pairs = [(protein(rng, m), protein(rng, n)) for _ in range(count)]
    enc = [(matrix_encode(q), matrix_encode(t)) for q, t in pairs]
    rows = [
        ("local affine", lambda q, t: mod.smith_waterman_affine_path_info_matrix(
            q, t, MATRIX, STRIDE, -open_, -extend), "sw", open_, extend),
        ("global affine", lambda q, t: mod.needleman_wunsch_affine_path_info_matrix(
            q, t, MATRIX, STRIDE, -open_, -extend), "nw", open_, extend),
        ("local linear", lambda q, t: mod.smith_waterman_path_info_matrix(
            q, t, MATRIX, STRIDE, -extend * 4), "sw", extend * 4, extend * 4),
        ("global linear", lambda q, t: mod.needleman_wunsch_path_info_matrix(
            q, t, MATRIX, STRIDE, -extend * 4), "nw", extend * 4, extend * 4),
    ]
    for kind, ours_fn, family, po, pe in rows:
        scalar = getattr(parasail, f"{family}_trace")
        striped = getattr(parasail, f"{family}_trace_striped_16")
        assert [ours_fn(q, t).score for q, t in enc] == \
            [scalar(q, t, po, pe, BLOSUM).score for q, t in pairs]

        def run_ours():
            for q, t in enc:
                ours_fn(q, t).cigar

        t_ours = best(run_ours)
        for peer_label, peer_fn in (("parasail scalar trace", scalar),
                                    ("parasail striped_16 trace", striped)):
            def run_peer():
                for q, t in pairs:
                    peer_fn(q, t, po, pe, BLOSUM).cigar.decode

            report(f"{label} {kind} vs {peer_label}", t_ours, best(run_peer))


def biopython_case(mod, rng, count, m, n, open_, extend):
    case = biopython_blosum_case(rng, count, m, n, open_, extend)
    if case is None:
        return
    aligner, matrix, stride, pairs, enc = case
    for kind, fn in (("local", mod.smith_waterman_affine_path_info_matrix),
                     ("global", mod.needleman_wunsch_affine_path_info_matrix)):
        aligner.mode = kind
        assert [fn(q, t, matrix, stride, -open_, -extend).score for q, t in enc] == \
            [int(aligner.score(q, t)) for q, t in pairs]
        report(f"{m} x {n} {kind} affine vs Biopython first alignment",
               best(lambda: [fn(q, t, matrix, stride, -open_, -extend) for q, t in enc]),
               best(lambda: [aligner.align(q, t)[0] for q, t in pairs]))


def main():
    mod, name = module_from_argv()
    print(f"module {name}")
    rng = random.Random(20261214)
    parasail_case(mod, "32 x 32 x 1000", rng, 1000, 32, 32, 11, 1)
    parasail_case(mod, "300 x 300 x 20", rng, 20, 300, 300, 11, 1)
    parasail_case(mod, "1000 x 1000 x 3", rng, 3, 1000, 1000, 11, 1)
    biopython_case(mod, rng, 20, 200, 200, 11, 1)


if __name__ == "__main__":
    main()
