"""Alignment paths (score, spans, operations and CIGAR) against parasail's
striped traceback and Biopython's PairwiseAligner.

Run by hand:  PYTHONPATH=build/dev-NAME/pkg .venv/bin/python bench/bench_paths.py [_varnel|_generic]
Same inputs for both sides, fixed seed, best of several repeats, one thread.
Prints our time, the peer's time and the ratio peer_time / our_time; with a
positive gap part the reference time is our own score function's.
parasail takes positive penalties (open = -gap_open_score, extend =
-gap_extend_score); its CIGAR swaps our 'I' and 'D'.

The large linear-gap pairs (2,000 x 2,000, 10,000 x 1,000 and 1,000 x
10,000) run against parasail's SSE4.1 trace kernels through ctypes: one
call of sw/nw_trace_striped_sse41_128_16, its CIGAR (parasail_result_get_cigar
and parasail_cigar_decode) and the frees, the output comparable with ours
(score, start and end, CIGAR text); and against its default dispatcher.
"""

import ctypes
import random
import sys

from bench_util import best, best_per_call, module_from_argv, report, report_named

mod, name = module_from_argv()
MATCH, MISMATCH = 2, -1

try:
    import parasail
except ImportError:  # pragma: no cover
    parasail = None
try:
    from Bio.Align import PairwiseAligner
except ImportError:  # pragma: no cover
    PairwiseAligner = None


def dna(rng, n):
    return "".join(rng.choice("ACGT") for _ in range(n))


def related(rng, s, rate=0.15):
    out = []
    for c in s:
        r = rng.random()
        if r < rate / 3:
            continue
        if r < 2 * rate / 3:
            out.append(rng.choice("ACGT"))
        elif r < rate:
            out.extend([c, rng.choice("ACGT")])
        else:
            out.append(c)
    return "".join(out)


def parasail_trace_cigar(kind, bits=16, match=MATCH, mismatch=MISMATCH):
    """(query bytes, target bytes, gap penalty) -> (score, CIGAR text) with
    parasail's SSE4.1 trace kernel `kind` ("sw" or "nw") of `bits`-bit lanes."""
    lib = parasail._lib
    vp, cp, ci = ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int

    def fn(name, restype, *argtypes):
        f = getattr(lib, name)
        f.restype = restype
        f.argtypes = list(argtypes)
        return f

    trace = fn(f"parasail_{kind}_trace_striped_sse41_128_{bits}", vp, cp, ci, cp, ci, ci, ci, vp)
    get_cigar = fn("parasail_result_get_cigar", vp, vp, cp, ci, cp, ci, vp)
    decode = fn("parasail_cigar_decode", vp, vp)
    cigar_free = fn("parasail_cigar_free", None, vp)
    result_free = fn("parasail_result_free", None, vp)
    score = fn("parasail_result_get_score", ci, vp)
    libc = ctypes.CDLL(None)
    libc.free.argtypes = [vp]
    matrix = parasail.matrix_create("ACGT", match, mismatch)
    mp = ctypes.c_void_p(matrix.pointer if isinstance(matrix.pointer, int)
                         else ctypes.cast(matrix.pointer, ctypes.c_void_p).value)

    def call(q, t, gap):
        r = trace(q, len(q), t, len(t), gap, gap, mp)
        c = get_cigar(r, q, len(q), t, len(t), mp)
        d = decode(c)
        text = ctypes.string_at(d).decode()
        libc.free(d)
        cigar_free(c)
        s = score(r)
        result_free(r)
        return s, text

    call.matrix = matrix
    return call


def large_pairs(rng):
    """Linear gaps on large pairs against parasail's SSE4.1 trace kernels."""
    if parasail is None:
        print("parasail not installed: large-pair benchmark skipped")
        return
    peers = {"sw": parasail_trace_cigar("sw"), "nw": parasail_trace_cigar("nw")}
    print(f"large pairs, linear gap, match {MATCH}, mismatch {MISMATCH}: "
          "ours against parasail sse41_128_16 trace + CIGAR")
    for m, n in ((2000, 2000), (10000, 1000), (1000, 10000)):
        for kind in ("random", "related"):
            q = dna(rng, m)
            t = dna(rng, n) if kind == "random" else (related(rng, q) + dna(rng, n))[:n]
            qb, tb = q.encode(), t.encode()
            for gap in (-1, -2):
                kw = dict(match_score=MATCH, mismatch_score=MISMATCH, gap_score=gap)
                for ours_name, pk in (("smith_waterman_path_info", "sw"),
                                      ("smith_waterman_cigar", "sw"),
                                      ("needleman_wunsch_path_info", "nw")):
                    ours_fn = getattr(mod, ours_name)
                    peer = peers[pk]
                    expected = (mod.smith_waterman_score if pk == "sw"
                                else mod.needleman_wunsch_score)(q, t, **kw)
                    assert peer(qb, tb, -gap)[0] == expected, (ours_name, m, n)
                    ours = best_per_call(lambda: ours_fn(q, t, **kw), 3)
                    theirs = best_per_call(lambda: peer(qb, tb, -gap), 3)
                    label = f"{ours_name} {m}x{len(t)} {kind} gap {gap}"
                    report_named(label, ours, theirs, "parasail sse41_128_16", 58, 24)
                    dispatcher = getattr(parasail, f"{pk}_trace_striped_16")
                    theirs = best_per_call(
                        lambda: dispatcher(q, t, -gap, -gap, peer.matrix).cigar.decode, 3)
                    report_named(label, ours, theirs, "parasail dispatcher _16", 58, 24)
    # Scores whose bound needs 32-bit cells, against parasail's 32-bit kernels.
    a, b, gap = 5, -4, -8
    q, t = dna(rng, 10000), dna(rng, 1000)
    qb, tb = q.encode(), t.encode()
    kw = dict(match_score=a, mismatch_score=b, gap_score=gap)
    for ours_name, pk in (("smith_waterman_path_info", "sw"), ("needleman_wunsch_path_info", "nw")):
        ours_fn = getattr(mod, ours_name)
        peer = parasail_trace_cigar(pk, 32, a, b)
        assert peer(qb, tb, -gap)[0] == ours_fn(q, t, **kw).score
        ours = best_per_call(lambda: ours_fn(q, t, **kw), 3)
        theirs = best_per_call(lambda: peer(qb, tb, -gap), 3)
        report_named(f"{ours_name} 10000x1000 {a}/{b}/{gap} (32-bit)", ours,
                      theirs, "parasail sse41_128_32", 58, 24)


def main():
    rng = random.Random(2024)
    large_pairs(random.Random(18))
    print(f"kelvro.{name}: paths with CIGAR, match {MATCH}, mismatch {MISMATCH}")
    for length, count in ((100, 200), (500, 20), (2000, 2)):
        pairs = []
        for _ in range(count):
            q = dna(rng, length)
            pairs.append((q, related(rng, q)))
        for local in (True, False):
            for open_, extend in ((-2, -2), (-5, -1)):
                fn = mod.smith_waterman_path_info if local else mod.needleman_wunsch_path_info
                kw = dict(match_score=MATCH, mismatch_score=MISMATCH, gap_open_score=open_,
                          gap_extend_score=extend)
                ours = best(lambda: [fn(q, t, **kw).cigar for q, t in pairs])
                label = (f"{'local' if local else 'global'} gap {open_}/{extend} "
                         f"{count} x {length}")
                if parasail is not None:
                    matrix = parasail.matrix_create("ACGT", MATCH, MISMATCH)
                    pfn = getattr(parasail, f"{'sw' if local else 'nw'}_trace_striped_16")
                    for q, t in pairs[:5]:
                        assert pfn(q, t, -open_, -extend, matrix).score == fn(q, t, **kw).score
                    peer = best(lambda: [pfn(q, t, -open_, -extend, matrix).cigar.decode
                                         for q, t in pairs])
                    report(label + " vs parasail", ours, peer)
                if PairwiseAligner is not None and open_ <= extend <= 0:
                    al = PairwiseAligner(mode="local" if local else "global",
                                         match_score=MATCH, mismatch_score=MISMATCH,
                                         open_gap_score=open_, extend_gap_score=extend)
                    for q, t in pairs[:5]:
                        assert al.score(q, t) == fn(q, t, **kw).score
                    peer = best(lambda: [next(iter(al.align(q, t))).aligned for q, t in pairs])
                    report(label + " vs Biopython", ours, peer)

    # A positive gap part: local affine paths take the scalar traceback (no
    # peer scores positive gaps the same way); the comparison is with our
    # own score function over the same pairs, the cost of the traceback.
    for length, count in ((100, 200), (500, 20), (2000, 2)):
        pairs = []
        for _ in range(count):
            q = dna(rng, length)
            pairs.append((q, related(rng, q)))
        for open_, extend in ((-6, 1), (1, -3)):
            kw = dict(match_score=MATCH, mismatch_score=MISMATCH, gap_open_score=open_,
                      gap_extend_score=extend)
            ours = best(lambda: [mod.smith_waterman_path_info(q, t, **kw).cigar
                                 for q, t in pairs])
            score = best(lambda: [mod.smith_waterman_score(q, t, **kw) for q, t in pairs])
            report(f"local gap {open_}/{extend} {count} x {length} path vs our score", ours,
                   score)


if __name__ == "__main__":
    sys.path.insert(0, __file__.rsplit("/", 1)[0])
    main()
