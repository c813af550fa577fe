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
# ms (ratio), on the shared 8-core machine:
#
#                                         before (load 9-12)    after (load 9-12)
#   local  affine 11/1 1000  unrelated    8.64 / 1.52 (0.18)    1.19 / 1.50 (1.26)
#                            related      8.62 / 4.81 (0.56)    2.47 / 4.77 (1.93)
#                      100   unrelated    2.99 / 1.81 (0.61)    1.07 / 1.81 (1.70)
#                            related      3.10 / 2.78 (0.90)    1.55 / 2.86 (1.85)
#   global affine 11/1 1000  unrelated    6.87 / 2.33 (0.34)    1.29 / 2.37 (1.84)
#                            related      6.89 / 5.73 (0.83)    1.90 / 5.99 (3.16)
#                      100   unrelated    2.55 / 2.81 (1.10)    1.22 / 2.83 (2.31)
#                            related      2.48 / 3.17 (1.28)    1.17 / 3.24 (2.78)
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
