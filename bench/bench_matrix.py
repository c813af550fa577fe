"""Substitution-matrix scores (BLOSUM62) against parasail's SSE4.1 striped
kernels, parasail's default dispatcher and Biopython's PairwiseAligner.

Run by hand:  PYTHONPATH=build/dev-NAME/pkg .venv/bin/python bench/bench_matrix.py [_varnel]
Same inputs for every side, fixed seed, best of several repeats, one thread.
Prints our time, the peer's time and the ratio peer_time / our_time.
"""

import ctypes
import os
import random
import time

from bench_util import related as related_symbols
from bench_util import (MATRIX_PROTEIN, best, biopython_blosum_case, matrix_encode,
                        matrix_protein as protein, module_from_argv, parasail_blosum62, report)

parasail, BLOSUM, MATRIX, STRIDE = parasail_blosum62()
LIB = parasail._lib
VP = ctypes.c_void_p


def _fn(name, restype, *argtypes):
    f = getattr(LIB, name)
    f.restype = restype
    f.argtypes = list(argtypes)
    return f


result_free = _fn("parasail_result_free", None, VP)
result_score = _fn("parasail_result_get_score", ctypes.c_int, VP)
profile_free = _fn("parasail_profile_free", None, VP)
profile_create = _fn("parasail_profile_create_sse_128_16", VP, ctypes.c_char_p, ctypes.c_int, VP)
sw_profile = _fn("parasail_sw_striped_profile_sse41_128_16", VP, VP, ctypes.c_char_p,
                 ctypes.c_int, ctypes.c_int, ctypes.c_int)
nw_profile = _fn("parasail_nw_striped_profile_sse41_128_16", VP, VP, ctypes.c_char_p,
                 ctypes.c_int, ctypes.c_int, ctypes.c_int)


def plain(kind):
    return _fn(f"parasail_{kind}_striped_sse41_128_16", VP, ctypes.c_char_p, ctypes.c_int,
               ctypes.c_char_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, VP)


SW, NW = plain("sw"), plain("nw")


def plain_named(name):
    return _fn(f"parasail_{name}", VP, ctypes.c_char_p, ctypes.c_int, ctypes.c_char_p,
               ctypes.c_int, ctypes.c_int, ctypes.c_int, VP)
MATRIX_PTR = ctypes.c_void_p(BLOSUM.pointer if isinstance(BLOSUM.pointer, int)
                             else ctypes.cast(BLOSUM.pointer, ctypes.c_void_p).value)


def peer_score(fn, q, t, open_, extend):
    r = fn(q, len(q), t, len(t), open_, extend, MATRIX_PTR)
    s = result_score(r)
    result_free(r)
    return s


def pairs_case(mod, label, rng, count, m, n, open_, extend):
    pairs = [(protein(rng, m), protein(rng, n)) for _ in range(count)]
    enc = [(matrix_encode(q), matrix_encode(t)) for q, t in pairs]
    raw = [(q.encode(), t.encode()) for q, t in pairs]
    for kind, ours_fn, peer_fn in (("local", mod.smith_waterman_affine_score_matrix, SW),
                                   ("global", mod.needleman_wunsch_affine_score_matrix, NW)):
        ours = [ours_fn(q, t, MATRIX, STRIDE, -open_, -extend) for q, t in enc]
        if kind == "local":  # parasail's striped global differs from its own plain nw
            assert ours == [peer_score(peer_fn, q, t, open_, extend) for q, t in raw]

        def run_ours():
            for q, t in enc:
                ours_fn(q, t, MATRIX, STRIDE, -open_, -extend)

        def run_peer():
            for q, t in raw:
                peer_score(peer_fn, q, t, open_, extend)

        t_ours = best(run_ours)
        report(f"{label} {kind} affine vs parasail sse41_128_16", t_ours, best(run_peer))
        dispatch = parasail.sw_striped_16 if kind == "local" else parasail.nw_striped_16

        def run_dispatch():
            for q, t in pairs:
                dispatch(q, t, open_, extend, BLOSUM)

        report(f"{label} {kind} affine vs parasail default dispatch", t_ours, best(run_dispatch))


def batch_case(mod, rng, count, m, n, open_, extend):
    q = protein(rng, m)
    targets = [protein(rng, rng.randint(n // 2, n)) for _ in range(count)]
    qe, te = matrix_encode(q), [matrix_encode(t) for t in targets]
    qb, tb = q.encode(), [t.encode() for t in targets]
    for kind, ours_fn, peer_fn in (("local", mod.smith_waterman_affine_scores_matrix, sw_profile),
                                   ("global", mod.needleman_wunsch_affine_scores_matrix,
                                    nw_profile)):
        def run_peer():
            prof = profile_create(qb, len(qb), MATRIX_PTR)
            out = []
            for t in tb:
                r = peer_fn(prof, t, len(t), open_, extend)
                out.append(result_score(r))
                result_free(r)
            profile_free(prof)
            return out

        if kind == "local":
            assert ours_fn(qe, te, MATRIX, STRIDE, -open_, -extend) == run_peer()
        report(f"batch {m} x {count} targets <= {n} {kind} vs parasail profile",
               best(lambda: ours_fn(qe, te, MATRIX, STRIDE, -open_, -extend)), best(run_peer))


def biopython_case(mod, rng, count, m, n, open_, extend):
    case = biopython_blosum_case(rng, count, m, n, open_, extend)
    if case is None:
        return
    aligner, matrix, stride, pairs, enc = case
    for kind, fn in (("local", mod.smith_waterman_affine_score_matrix),
                     ("global", mod.needleman_wunsch_affine_score_matrix)):
        aligner.mode = kind
        assert [fn(q, t, matrix, stride, -open_, -extend) for q, t in enc] == \
            [int(aligner.score(q, t)) for q, t in pairs]
        report(f"{m} x {n} {kind} affine vs Biopython PairwiseAligner",
               best(lambda: [fn(q, t, matrix, stride, -open_, -extend) for q, t in enc]),
               best(lambda: [aligner.score(q, t) for q, t in pairs]))


def interleaved(fns, rounds=9):
    """Best time of each of fns, called in turns round by round so that the
    load of the shared machine touches them alike."""
    times = [float("inf")] * len(fns)
    for _ in range(rounds):
        for i, fn in enumerate(fns):
            t0 = time.perf_counter()
            fn()
            times[i] = min(times[i], time.perf_counter() - t0)
    return times


def related(rng, text, rate):
    """`text` with about `rate` of its positions substituted, deleted or
    given an inserted residue."""
    return related_symbols(rng, MATRIX_PROTEIN, text, rate)


def wide_bound_case(mod, rng):
    """Unrelated 5,000-residue proteins, whose score bound asks for 32-bit
    lanes while the scores fit 16 bits: the local score against parasail's
    saturating kernel (8, then 16 bits) and its 16-bit one, the global score
    against its 16-bit one; interleaved."""
    q, t = protein(rng, 5000), protein(rng, 5000)
    qe, te, qb, tb = matrix_encode(q), matrix_encode(t), q.encode(), t.encode()
    sat = plain_named("sw_striped_sse41_128_sat")
    for open_, extend in ((3, 1), (11, 1)):
        gaps = f"-{open_}/-{extend}"
        score = mod.smith_waterman_affine_score_matrix(qe, te, MATRIX, STRIDE, -open_, -extend)
        assert score == peer_score(sat, qb, tb, open_, extend) == \
            peer_score(SW, qb, tb, open_, extend)
        ours, t_sat, t_16 = interleaved([
            lambda: mod.smith_waterman_affine_score_matrix(qe, te, MATRIX, STRIDE, -open_,
                                                           -extend),
            lambda: peer_score(sat, qb, tb, open_, extend),
            lambda: peer_score(SW, qb, tb, open_, extend)])
        report(f"5000 x 5000 local {gaps} (score {score}) vs sse41_128_sat", ours, t_sat)
        report(f"5000 x 5000 local {gaps} (score {score}) vs sse41_128_16", ours, t_16)
        score = mod.needleman_wunsch_affine_score_matrix(qe, te, MATRIX, STRIDE, -open_, -extend)
        assert score == peer_score(NW, qb, tb, open_, extend)
        ours, t_16 = interleaved([
            lambda: mod.needleman_wunsch_affine_score_matrix(qe, te, MATRIX, STRIDE, -open_,
                                                             -extend),
            lambda: peer_score(NW, qb, tb, open_, extend)])
        report(f"5000 x 5000 global {gaps} (score {score}) vs sse41_128_16", ours, t_16)


def related_short_case(mod, rng, count=200):
    """Related proteins of 60 to 200 residues (15% of positions changed),
    whose local optima pass 127, -11/-1: the 8-bit lanes cannot hold them."""
    for n in (60, 100, 200):
        pairs = []
        for _ in range(count):
            q = protein(rng, n)
            pairs.append((q, related(rng, q, 0.15)))
        enc = [(matrix_encode(q), matrix_encode(t)) for q, t in pairs]
        raw = [(q.encode(), t.encode()) for q, t in pairs]
        fn = mod.smith_waterman_affine_score_matrix
        scores = [fn(q, t, MATRIX, STRIDE, -11, -1) for q, t in enc]
        assert scores == [peer_score(SW, q, t, 11, 1) for q, t in raw]

        def run_ours():
            for q, t in enc:
                fn(q, t, MATRIX, STRIDE, -11, -1)

        def run_peer():
            for q, t in raw:
                peer_score(SW, q, t, 11, 1)

        ours, peer = interleaved([run_ours, run_peer], rounds=15)
        report(f"{n} x {n} x {count} related local -11/-1 (optima >= {min(scores)}) vs "
               "sse41_128_16", ours, peer)


def main():
    mod, name = module_from_argv()
    print(f"module {name}; load average %.1f / %.1f / %.1f" % os.getloadavg())
    rng = random.Random(20261214)
    pairs_case(mod, "32 x 32 x 2000", rng, 2000, 32, 32, 11, 1)
    pairs_case(mod, "300 x 300 x 50", rng, 50, 300, 300, 11, 1)
    pairs_case(mod, "1000 x 1000 x 5", rng, 5, 1000, 1000, 11, 1)
    batch_case(mod, rng, 500, 300, 300, 11, 1)
    batch_case(mod, rng, 2000, 64, 64, 10, 2)
    biopython_case(mod, rng, 50, 200, 200, 11, 1)
    related_short_case(mod, random.Random(7))
    wide_bound_case(mod, random.Random(29))
    print("load average %.1f / %.1f / %.1f" % os.getloadavg())


if __name__ == "__main__":
    main()
