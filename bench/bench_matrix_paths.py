"""Substitution-matrix tracebacks (BLOSUM62, affine and linear gaps) against
parasail's SSE4.1 16-bit trace kernels with their CIGAR, parasail's
traceback functions (its scalar `*_trace` and its default striped 16-bit
dispatcher) and Biopython's PairwiseAligner (first alignment).

Run by hand:  PYTHONPATH=build/dev-NAME/pkg .venv/bin/python bench/bench_matrix_paths.py [_varnel]
Same inputs for every side, fixed seed, best of several repeats, one thread.
Prints our time, the peer's time and the ratio peer_time / our_time.
parasail takes positive penalties (open = -gap_open_score, extend =
-gap_extend_score).
"""

import ctypes
import os
import random

from bench_util import (best, best_interleaved, biopython_blosum_case, matrix_encode,
                        matrix_protein as protein, module_from_argv, parasail_blosum62, report)

parasail, BLOSUM, MATRIX, STRIDE = parasail_blosum62()
PROTEIN = "ARNDCQEGHILKMFPSTWYV"


def sse41_trace(kind):
    """(query bytes, target bytes, open, extend) -> (score, CIGAR text) by
    parasail's `kind`_trace_striped_sse41_128_16 ("sw" or "nw") under its
    BLOSUM62, the CIGAR decoded and everything freed as a caller would."""
    lib = parasail._lib
    vp, cp, ci = ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int

    def fn(name, restype, *argtypes):
        f = getattr(lib, name)
        f.restype = restype
        f.argtypes = list(argtypes)
        return f

    trace = fn(f"parasail_{kind}_trace_striped_sse41_128_16", vp, cp, ci, cp, ci, ci, ci, vp)
    get_cigar = fn("parasail_result_get_cigar", vp, vp, cp, ci, cp, ci, vp)
    decode = fn("parasail_cigar_decode", vp, vp)
    cigar_free = fn("parasail_cigar_free", None, vp)
    result_free = fn("parasail_result_free", None, vp)
    score = fn("parasail_result_get_score", ci, vp)
    libc_free = ctypes.CDLL(None).free
    libc_free.argtypes = [vp]
    matrix = vp(BLOSUM.pointer if isinstance(BLOSUM.pointer, int)
                else ctypes.cast(BLOSUM.pointer, vp).value)

    def call(q, t, open_, extend):
        r = trace(q, len(q), t, len(t), open_, extend, matrix)
        c = get_cigar(r, q, len(q), t, len(t), matrix)
        d = decode(c)
        text = ctypes.string_at(d).decode()
        libc_free(d)
        cigar_free(c)
        s = score(r)
        result_free(r)
        return s, text

    return call


def related_protein(rng, s, rate=0.15):
    """s with about `rate` of its residues substituted, deleted or followed
    by an inserted one."""
    out = []
    for c in s:
        r = rng.random()
        if r < rate / 3:
            continue
        if r < 2 * rate / 3:
            out.append(rng.choice(PROTEIN))
        elif r < rate:
            out.extend([c, rng.choice(PROTEIN)])
        else:
            out.append(c)
    return "".join(out)


def load():
    return "load %.1f / %.1f / %.1f" % os.getloadavg()


# The rows of the tracebacks against parasail's SSE4.1 trace kernels with
# their CIGAR (BLOSUM62, best of 7 interleaved rounds), ours / parasail's in
# ms (ratio), on the shared 8-core machine, before (scalar 64-bit cells) and
# after the striped fill:
#
#   length pairs     form          gaps  before (load 9-17)     after (load 12-17)
#   1000 unrelated local affine  11/1   8.74 /  2.21 (0.25)    1.14 /  1.48 (1.30)
#   1000 unrelated local affine  3/1    8.85 /  2.02 (0.23)    1.38 /  1.64 (1.19)
#   1000 unrelated local linear  4      4.38 /  1.63 (0.37)    1.29 /  2.92 (2.26)
#   1000 unrelated global affine 11/1   6.92 /  2.34 (0.34)    1.94 /  4.48 (2.31)
#   1000 unrelated global affine 3/1    6.95 /  1.86 (0.27)    1.58 /  3.52 (2.22)
#   1000 unrelated global linear 4      7.84 /  1.81 (0.23)    1.04 /  3.14 (3.02)
#   1000 related   local affine  11/1   8.65 /  5.28 (0.61)    3.89 /  9.02 (2.32)
#   1000 related   local affine  3/1    8.74 /  4.64 (0.53)    3.76 /  5.06 (1.35)
#   1000 related   local linear  4      4.54 /  2.23 (0.49)    1.13 /  2.16 (1.91)
#   1000 related   global affine 11/1   6.87 /  6.03 (0.88)    1.87 /  5.78 (3.10)
#   1000 related   global affine 3/1    6.91 /  4.99 (0.72)    1.64 /  5.25 (3.20)
#   1000 related   global linear 4      4.01 /  2.76 (0.69)    0.77 /  2.74 (3.57)
#    100 unrelated local affine  11/1   3.04 /  1.82 (0.60)    0.97 /  1.86 (1.93)
#    100 unrelated local affine  3/1    3.23 /  2.15 (0.67)    1.57 /  2.34 (1.49)
#    100 unrelated local linear  4      3.16 /  1.76 (0.56)    1.04 /  1.74 (1.67)
#    100 unrelated global affine 11/1   2.59 /  2.82 (1.09)    1.17 /  3.00 (2.57)
#    100 unrelated global affine 3/1    2.66 /  2.44 (0.91)    1.29 /  2.58 (2.00)
#    100 unrelated global linear 4      2.95 /  2.20 (0.75)    0.91 /  2.20 (2.41)
#    100 related   local affine  11/1   3.19 /  2.86 (0.90)    1.50 /  2.79 (1.87)
#    100 related   local affine  3/1    3.20 /  2.82 (0.88)    1.53 /  2.74 (1.79)
#    100 related   local linear  4      2.64 /  2.23 (0.84)    1.45 /  2.24 (1.55)
#    100 related   global affine 11/1   2.50 /  3.34 (1.33)    1.10 /  3.20 (2.90)
#    100 related   global affine 3/1    2.49 /  3.15 (1.26)    1.09 /  3.09 (2.83)
#    100 related   global linear 4      1.69 /  2.92 (1.73)    0.83 /  2.84 (3.41)
def sse41_trace_rows(mod, rng):
    print(f"SSE4.1 16-bit trace kernels + CIGAR, BLOSUM62 ({load()})")
    peers = {"sw": sse41_trace("sw"), "nw": sse41_trace("nw")}
    for m, count in ((1000, 3), (100, 100)):
        for kind in ("unrelated", "related"):
            pairs = []
            for _ in range(count):
                q = protein(rng, m)
                t = protein(rng, m) if kind == "unrelated" else related_protein(rng, q)
                pairs.append((q, t))
            enc = [(matrix_encode(q), matrix_encode(t)) for q, t in pairs]
            raw = [(q.encode(), t.encode()) for q, t in pairs]
            for name, family, gaps in (
                    ("smith_waterman_affine_path_info_matrix", "sw", (11, 1)),
                    ("smith_waterman_affine_path_info_matrix", "sw", (3, 1)),
                    ("smith_waterman_path_info_matrix", "sw", (4,)),
                    ("needleman_wunsch_affine_path_info_matrix", "nw", (11, 1)),
                    ("needleman_wunsch_affine_path_info_matrix", "nw", (3, 1)),
                    ("needleman_wunsch_path_info_matrix", "nw", (4,))):
                ours_fn, peer = getattr(mod, name), peers[family]
                po, pe = gaps[0], gaps[-1]
                args = tuple(-g for g in gaps)
                assert [ours_fn(q, t, MATRIX, STRIDE, *args).score for q, t in enc] == \
                    [peer(q, t, po, pe)[0] for q, t in raw], name

                def ours():
                    for q, t in enc:
                        ours_fn(q, t, MATRIX, STRIDE, *args).cigar

                def theirs():
                    for q, t in raw:
                        peer(q, t, po, pe)

                label = f"{m} x {m} x {count} {kind} {name[:-17]} {'/'.join(map(str, gaps))}"
                report(label, *best_interleaved(ours, theirs, 7))
    print(f"({load()})")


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
    sse41_trace_rows(mod, random.Random(29))
    rng = random.Random(20261214)
    parasail_case(mod, "32 x 32 x 1000", rng, 1000, 32, 32, 11, 1)
    parasail_case(mod, "300 x 300 x 20", rng, 20, 300, 300, 11, 1)
    parasail_case(mod, "1000 x 1000 x 3", rng, 3, 1000, 1000, 11, 1)
    biopython_case(mod, rng, 20, 200, 200, 11, 1)


if __name__ == "__main__":
    main()
