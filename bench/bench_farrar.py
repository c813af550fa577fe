"""Striped score engine against parasail's SSE4.1 striped kernels.

Run by hand:  PYTHONPATH=build/dev-NAME/pkg .venv/bin/python bench/bench_farrar.py
Same inputs for both sides, fixed seed, best of several repeats, one thread.
Prints our time, parasail's time and the ratio parasail_time / our_time.
"""

import ctypes
import os
import random
import sys
import time

from bench_util import related, sequences
from kelvro import _varnel as kv

try:
    import parasail
except ImportError:  # pragma: no cover
    sys.exit("parasail is needed for this benchmark")

LIB = parasail._lib
VP = ctypes.c_void_p


def _fn(name, restype, *argtypes):
    f = getattr(LIB, name)
    f.restype = restype
    f.argtypes = list(argtypes)
    return f


matrix_create = _fn("parasail_matrix_create", VP, ctypes.c_char_p, ctypes.c_int, ctypes.c_int)
result_free = _fn("parasail_result_free", None, VP)
result_score = _fn("parasail_result_get_score", ctypes.c_int, VP)
profile_free = _fn("parasail_profile_free", None, VP)


def profile_create(width):
    return _fn(f"parasail_profile_create_sse_128_{width}", VP, ctypes.c_char_p, ctypes.c_int, VP)


def sw_profile(width):
    return _fn(f"parasail_sw_striped_profile_sse41_128_{width}", VP, VP, ctypes.c_char_p,
               ctypes.c_int, ctypes.c_int, ctypes.c_int)


def nw_profile_fn(width):
    return _fn(f"parasail_nw_striped_profile_sse41_128_{width}", VP, VP, ctypes.c_char_p,
               ctypes.c_int, ctypes.c_int, ctypes.c_int)


def nw_plain(kind, width):
    return _fn(f"parasail_nw_{kind}_sse41_128_{width}", VP, ctypes.c_char_p, ctypes.c_int,
               ctypes.c_char_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, VP)


def best_of(fn, repeats=7, inner=1):
    best = float("inf")
    value = None
    for _ in range(repeats):
        t0 = time.perf_counter()
        for _ in range(inner):
            value = fn()
        best = min(best, (time.perf_counter() - t0) / inner)
    return best, value


def row(label, ours, peer, cells, note=""):
    (t_ours, s_ours), (t_peer, s_peer) = ours, peer
    flag = "" if s_ours == s_peer else f"  SCORE DIFFERS {s_ours} vs {s_peer}"
    print(f"{label:<44} ours {t_ours * 1e3:8.3f} ms ({cells / t_ours / 1e9:5.2f} GCUPS)  "
          f"parasail {t_peer * 1e3:8.3f} ms ({cells / t_peer / 1e9:5.2f} GCUPS)  "
          f"ratio {t_peer / t_ours:5.2f}{note}{flag}")


DNA = "ACGT"
PROTEIN = "ACDEFGHIKLMNPQRSTVWY"


def bench_local(q, t, alpha, width, open_, extend, label):
    """Prepared local score (linear when open == extend) against a reused profile."""
    mat = matrix_create(alpha.encode(), 2, -1)
    prof = profile_create(width)(q.encode(), len(q), mat)
    kernel = sw_profile(width)
    tb = t.encode()

    def peer():
        r = kernel(prof, tb, len(t), -open_, -extend)
        s = result_score(r)
        result_free(r)
        return s

    if open_ == extend:
        prepared = kv._prepare_smith_waterman_farrar_score(q, t, gap_score=open_, width=width)
        ours = best_of(lambda: kv._smith_waterman_farrar_score_prepared(prepared))
    else:
        prepared = kv._prepare_smith_waterman_affine_score(
            q, t, gap_open_score=open_, gap_extend_score=extend, width=width)
        ours = best_of(lambda: kv._smith_waterman_affine_score_prepared(prepared))
    row(label, ours, best_of(peer), len(q) * len(t))
    profile_free(prof)


def bench_global_affine(q, t, alpha, width, open_, extend, label):
    mat = matrix_create(alpha.encode(), 2, -1)
    qb, tb = q.encode(), t.encode()
    prepared = kv._prepare_needleman_wunsch_affine_score(
        q, t, gap_open_score=open_, gap_extend_score=extend, width=width)
    ours = best_of(lambda: kv._needleman_wunsch_affine_score_prepared(prepared))
    for kind in ("striped", "scan"):
        kernel = nw_plain(kind, width)

        def peer():
            r = kernel(qb, len(q), tb, len(t), -open_, -extend, mat)
            s = result_score(r)
            result_free(r)
            return s

        row(f"{label} vs nw_{kind}", ours, best_of(peer), len(q) * len(t),
            note="  (peer builds its profile per call)")


def bench_overhead():
    """32 x 32 str pairs: prepare + score per call against one parasail call."""
    rng = random.Random(5)
    pairs = [sequences(rng, DNA, 32, 32) for _ in range(200)]
    mat = parasail.matrix_create(DNA, 2, -1)

    def ours():
        s = 0
        for q, t in pairs:
            s += kv._smith_waterman_farrar_score_prepared(
                kv._prepare_smith_waterman_farrar_score(q, t))
        return s

    def peer():
        s = 0
        for q, t in pairs:
            s += parasail.sw_striped_16(q, t, 1, 1, mat).score
        return s

    # parasail's striped entry point scores a few of these pairs differently
    # from its own plain sw(); ours equals parasail.sw (checked in the tests),
    # so the sums are not compared here.
    t_ours, _ = best_of(ours, repeats=25)
    t_peer, _ = best_of(peer, repeats=25)
    per = len(pairs)
    print(f"{'32x32 str, prepare+score per pair':<44} ours {t_ours / per * 1e6:8.2f} us  "
          f"parasail.sw_striped_16 {t_peer / per * 1e6:8.2f} us  ratio {t_peer / t_ours:5.2f}")


def bench_prepared_vs_oneshot():
    rng = random.Random(6)
    q, t = sequences(rng, DNA, 200, 200)
    kw = dict(gap_open_score=-3, gap_extend_score=-1)
    prepared = kv._prepare_smith_waterman_affine_score(q, t, **kw)
    t_prep, s1 = best_of(lambda: kv._smith_waterman_affine_score_prepared(prepared), inner=50)
    t_one, s2 = best_of(lambda: kv._smith_waterman_affine_score_prepared(
        kv._prepare_smith_waterman_affine_score(q, t, **kw)), inner=50)
    print(f"{'200x200 affine: prepared vs prepare+score':<44} prepared {t_prep * 1e6:8.2f} us  "
          f"one-shot {t_one * 1e6:8.2f} us  ratio {t_one / t_prep:5.2f}"
          f"{'' if s1 == s2 else '  SCORE DIFFERS'}")



def interleaved(fns, rounds=9, inner=1):
    """Best time per call of each of fns, called in turns round by round so
    that the load of the shared machine touches them alike."""
    best = [float("inf")] * len(fns)
    for _ in range(rounds):
        for i, fn in enumerate(fns):
            t0 = time.perf_counter()
            for _ in range(inner):
                fn()
            best[i] = min(best[i], (time.perf_counter() - t0) / inner)
    return best


def bench_prepared_roads():
    """The prepared readers with no width fixed, DNA +2/-3: each read takes
    the road the one-shot score takes (saturating 8-bit, then 16-bit lanes,
    then the pair's width).  Against parasail's profile kernels with the
    profile made once (saturating and 16-bit), and our one-shot score of the
    same pair, all interleaved."""
    rng = random.Random(29)
    mat = matrix_create(b"ACGT", 2, -3)
    sw_sat, sw16, nw16 = sw_profile("sat"), sw_profile(16), nw_profile_fn(16)
    for n in (1000, 5000):
        for kind in ("unrelated", "related"):
            q = sequences(rng, DNA, n, 0)[0]
            t = related(rng, DNA, q) if kind == "related" else sequences(rng, DNA, n, 0)[0]
            tb = t.encode()
            prof_sat = profile_create("sat")(q.encode(), n, mat)
            prof16 = profile_create(16)(q.encode(), n, mat)

            def peer(kernel, prof, open_, extend, target=tb):
                r = kernel(prof, target, len(target), open_, extend)
                s = result_score(r)
                result_free(r)
                return s

            for label, gaps, prepare, read, one_shot, kernels in (
                ("sw affine -5/-2", {"gap_open_score": -5, "gap_extend_score": -2},
                 kv._prepare_smith_waterman_affine_score, kv._smith_waterman_affine_score_prepared,
                 kv.smith_waterman_score, ((sw_sat, prof_sat, "sw_profile_sat"),
                                           (sw16, prof16, "sw_profile_16"))),
                ("sw linear -2", {"gap_score": -2},
                 kv._prepare_smith_waterman_farrar_score, kv._smith_waterman_farrar_score_prepared,
                 kv.smith_waterman_score, ((sw_sat, prof_sat, "sw_profile_sat"),
                                           (sw16, prof16, "sw_profile_16"))),
                ("nw affine -5/-2", {"gap_open_score": -5, "gap_extend_score": -2},
                 kv._prepare_needleman_wunsch_affine_score,
                 kv._needleman_wunsch_affine_score_prepared, kv.needleman_wunsch_score,
                 ((nw16, prof16, "nw_profile_16"),))):
                kw = {"match_score": 2, "mismatch_score": -3, **gaps}
                o, e = -kw.get("gap_open_score", kw.get("gap_score")), \
                    -kw.get("gap_extend_score", kw.get("gap_score"))
                prepared = prepare(q, t, **kw)
                score = read(prepared)
                assert score == one_shot(q, t, **kw)
                fns = [lambda: read(prepared), lambda: one_shot(q, t, **kw)]
                for kernel, prof, _ in kernels:
                    assert peer(kernel, prof, o, e) == score, label
                    fns.append(lambda kernel=kernel, prof=prof: peer(kernel, prof, o, e))
                times = interleaved(fns, rounds=15 if n == 1000 else 7,
                                    inner=20 if n == 1000 else 1)
                head = f"{label} DNA {n} {kind} (score {score})"
                print(f"{head:<44} prepared {times[0] * 1e3:7.3f} ms  one-shot "
                      f"{times[1] * 1e3:7.3f} ms  " +
                      "  ".join(f"{name} {t_peer * 1e3:7.3f} ms ratio {t_peer / times[0]:5.2f}"
                                for (_, _, name), t_peer in zip(kernels, times[2:])))
            profile_free(prof_sat)
            profile_free(prof16)
    print("(load average %.1f / %.1f / %.1f)" % os.getloadavg())


def main():
    rng = random.Random(20261214)
    dna = sequences(rng, DNA, 1000, 1000)
    protein = sequences(rng, PROTEIN, 1000, 1000)
    small = sequences(rng, DNA, 31, 30)
    print("-- local linear (match 2, mismatch -1, gap -1), prepared, reused parasail profile")
    for name, (q, t), alpha in (("DNA", dna, DNA), ("protein", protein, PROTEIN)):
        for width in (16, 32, 64):
            bench_local(q, t, alpha, width, -1, -1, f"sw linear {name} 1000x1000 w{width}")
    bench_local(*small, DNA, 8, -1, -1, "sw linear DNA 31x30 w8 (w8 needs bound<=127)")
    print("-- local affine (open -3, extend -1)")
    for name, (q, t), alpha in (("DNA", dna, DNA), ("protein", protein, PROTEIN)):
        for width in (16, 32, 64):
            bench_local(q, t, alpha, width, -3, -1, f"sw affine {name} 1000x1000 w{width}")
    bench_local(*sequences(rng, DNA, 20, 20), DNA, 8, -3, -1, "sw affine DNA 20x20 w8")
    print("-- global affine (open -3, extend -1)")
    for name, (q, t), alpha in (("DNA", dna, DNA), ("protein", protein, PROTEIN)):
        for width in (16, 32, 64):
            bench_global_affine(q, t, alpha, width, -3, -1, f"nw affine {name} 1000x1000 w{width}")
    print("-- overheads")
    bench_overhead()
    bench_prepared_vs_oneshot()
    print("-- prepared reads with no width fixed (DNA +2/-3), against the profile kernels")
    bench_prepared_roads()


if __name__ == "__main__":
    main()
