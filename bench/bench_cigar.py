"""CIGAR engines against their peers, and the memory of the long-pair engines.

Run by hand:  PYTHONPATH=build/dev-NAME/pkg .venv/bin/python bench/bench_cigar.py [_varnel|_generic]
Same inputs for both sides, fixed seed, best of several repeats, one thread.
Prints our time, the peer's time and the ratio peer_time / our_time; peak
resident memory is measured in a child process of its own.

1. smith_waterman_cigar and needleman_wunsch_cigar, affine -3/-1, 2,000 x
   2,000 DNA and protein (related and unrelated pairs) against parasail's
   sw_/nw_trace_striped_sse41_128_16 with its CIGAR decoded (and parasail's
   default dispatcher).
2. needleman_wunsch_cigar, linear gap, 20,000 x 20,000 DNA: time and peak RSS
   against Biopython's PairwiseAligner (first alignment), where it finishes.
3. _needleman_wunsch_affine_checkpointed_cigar on 100,000 x 10,000 DNA: peak
   RSS and time per cell, against the full-matrix affine tracebacks on
   5,000 x 5,000.
4. smith_waterman_cigar and needleman_wunsch_cigar, affine -3/-1, on
   100,000 x 10,000 DNA and the same pair swapped: time and peak RSS above
   the child baseline (their banded pass spans nearly the whole matrix).
5. smith_waterman_cigar and needleman_wunsch_cigar, DNA +2/-3 with -5/-2,
   5,000 x 5,000 (related and unrelated), against parasail's
   sw_/nw_trace_striped_sse41_128_16 with its CIGAR decoded, interleaved.
6. smith_waterman_cigar, smith_waterman_trace_cigar and
   smith_waterman_trade_cigar, linear gap -1, on 100,000 x 10,000 DNA and a
   nearly equal 50,000 x 50,000 pair: time and peak RSS above the child
   baseline, and parasail's sw_trace_striped_sse41_128_32 on the same pairs.

A second argument picks sections: bench_cigar.py _generic 4 runs only the
fourth.
"""

import ctypes
import json
import random
import subprocess
import sys
import textwrap

sys.path.insert(0, __file__.rsplit("/", 1)[0])

from bench_paths import dna, related  # noqa: E402
from bench_util import best, best_interleaved, module_from_argv, report  # noqa: E402

mod, name = module_from_argv()
PROTEIN = "ACDEFGHIKLMNPQRSTVWY"

try:
    import parasail
except ImportError:  # pragma: no cover
    parasail = None


def protein(rng, n):
    return "".join(rng.choice(PROTEIN) for _ in range(n))


def related_protein(rng, s, rate=0.15):
    out = []
    for c in s:
        r = rng.random()
        if r < rate / 3:
            continue
        out.append(rng.choice(PROTEIN) if r < 2 * rate / 3 else c)
        if r > 1 - rate / 3:
            out.append(rng.choice(PROTEIN))
    return "".join(out)


def parasail_trace_cigar(kind, bits=16):
    """CIGAR text of parasail's SSE4.1 striped traceback of `bits`-bit lanes,
    kind "sw" (local) or "nw" (global)."""
    lib = parasail._lib
    vp = ctypes.c_void_p

    def fn(symbol, restype, *argtypes):
        f = getattr(lib, symbol)
        f.restype = restype
        f.argtypes = list(argtypes)
        return f

    char_p, int_ = ctypes.c_char_p, ctypes.c_int
    trace = fn(f"parasail_{kind}_trace_striped_sse41_128_{bits}", vp, char_p, int_, char_p, int_,
               int_, int_, vp)
    get_cigar = fn("parasail_result_get_cigar", vp, vp, char_p, int_, char_p, int_, vp)
    decode = fn("parasail_cigar_decode", vp, vp)
    score = fn("parasail_result_get_score", int_, vp)
    cigar_free = fn("parasail_cigar_free", None, vp)
    result_free = fn("parasail_result_free", None, vp)
    libc_free = ctypes.CDLL(None).free
    libc_free.argtypes = [vp]

    def run(q, t, open_, extend, matrix):
        r = trace(q, len(q), t, len(t), open_, extend, matrix)
        c = get_cigar(r, q, len(q), t, len(t), matrix)
        text = decode(c)
        out = ctypes.string_at(text), score(r)
        libc_free(text)
        cigar_free(c)
        result_free(r)
        return out

    return run


# Section 1 on the shared 8-core machine (load about 2), ours / parasail's
# SSE4.1 entry point, ms, before and after the full pass ran in vector strips:
#                      before                      after
#   local   DNA rel    1.94 / 4.83  (2.49x)        1.95 / 5.04  (2.59x)
#           DNA unrel 10.79 / 2.63  (0.24x)        2.08 / 2.61  (1.25x)
#           prot rel   2.02 / 6.44  (3.19x)        2.09 / 9.21  (4.41x)
#           prot unrel 6.56 / 4.08  (0.62x)        1.03 / 3.33  (3.24x)
#   global  DNA rel    2.25 / 7.49  (3.32x)        1.59 / 10.05 (6.34x)
#           DNA unrel  5.67 / 3.21  (0.57x)        1.87 / 4.46  (2.39x)
#           prot rel   2.40 / 10.10 (4.21x)        1.67 / 9.66  (5.80x)
#           prot unrel 1.64 / 2.98  (1.81x)        1.40 / 3.04  (2.17x)
def affine_cigar_vs_parasail(rng):
    print("\n1. affine CIGAR, match 2, mismatch -1, gap -3/-1, one pair")
    if parasail is None:
        print("parasail not installed: skipped")
        return
    kw = dict(match_score=2, mismatch_score=-1, gap_open_score=-3, gap_extend_score=-1)
    pairs = []
    for alphabet_name, alphabet, make, relate in (("DNA", "ACGT", dna, related),
                                                  ("protein", PROTEIN, protein,
                                                   related_protein)):
        for kind in ("related", "unrelated"):
            q = make(rng, 2000)
            t = relate(rng, q)[:2000] if kind == "related" else make(rng, 2000)
            pairs.append((f"{alphabet_name} {kind} {len(q)} x {len(t)}", alphabet, q, t))
    for ours_name, peer in (("smith_waterman", "sw"), ("needleman_wunsch", "nw")):
        trace = parasail_trace_cigar(peer)
        cigar = getattr(mod, ours_name + "_cigar")
        score = getattr(mod, ours_name + "_score")
        dispatch = getattr(parasail, peer + "_trace_striped_16")
        print(f"{ours_name}_cigar")
        for label, alphabet, q, t in pairs:
            matrix = parasail.matrix_create(alphabet, 2, -1)
            ours = best(lambda: cigar(q, t, **kw))
            qb, tb = q.encode(), t.encode()
            _, peer_score = trace(qb, tb, 3, 1, matrix.pointer)
            assert peer_score == score(q, t, **kw)
            theirs = best(lambda: trace(qb, tb, 3, 1, matrix.pointer))
            report(f"{label} vs {peer}_trace_striped_sse41_128_16", ours, theirs)
            dispatcher = best(lambda: dispatch(q, t, 3, 1, matrix).cigar.decode)
            report(f"{label} vs {peer}_trace_striped_16 (dispatcher)", ours, dispatcher)


def in_child(*parts):
    """Runs the code parts in a fresh interpreter; the last sets RESULT, which
    is printed as one JSON line with the child's peak resident memory (MB,
    Linux)."""
    # VmHWM is the peak of the child's own memory; getrusage's maximum would
    # carry over the memory of this process, which the child was forked from.
    program = "".join(textwrap.dedent(part) for part in parts) + textwrap.dedent("""
        import json
        with open("/proc/self/status") as status:
            peak_kb = next(int(line.split()[1]) for line in status if line.startswith("VmHWM"))
        RESULT["peak_mb"] = peak_kb / 1024
        print(json.dumps(RESULT))
    """)
    try:
        out = subprocess.run([sys.executable, "-c", program], capture_output=True, text=True,
                             timeout=900)
    except subprocess.TimeoutExpired:
        return None
    if out.returncode != 0:
        print(out.stderr.strip().splitlines()[-1] if out.stderr else f"exit {out.returncode}")
        return None
    return json.loads(out.stdout.strip().splitlines()[-1])


PAIR = """
    import random, resource, sys, time
    resource.setrlimit(resource.RLIMIT_AS, (8 << 30, 8 << 30))  # spare the shared machine
    sys.path.insert(0, {bench!r})
    from bench_paths import dna, related
    rng = random.Random({seed})
    q = dna(rng, {m})
    t = (related(rng, q[:{n}]) + dna(rng, {n}))[:{n}]
"""


def child_pair(m, n, seed=7):
    return PAIR.format(bench=__file__.rsplit("/", 1)[0], seed=seed, m=m, n=n)


def baseline_mb():
    """Peak memory of a child that builds a tiny pair the same way and imports
    the module: what the figures below hold besides the engine."""
    got = in_child(child_pair(1, 1), f"import kelvro.{name}\nRESULT = {{}}")
    return got["peak_mb"] if got else 0.0


def global_linear_long(base):
    m = n = 20_000
    print(f"\n2. needleman_wunsch_cigar, linear gap -1, {m} x {n} DNA "
          f"(child baseline: {base:.0f} MB)")
    ours = in_child(child_pair(m, n), f"""
        import kelvro.{name} as k
        t0 = time.perf_counter()
        cigar = k.needleman_wunsch_cigar(q, t)
        RESULT = {{"seconds": time.perf_counter() - t0, "runs": cigar.count("=")}}
    """)
    if ours:
        print(f"ours: {ours['seconds']:.2f} s, peak RSS {ours['peak_mb']:.0f} MB")
    peer = in_child(child_pair(m, n), """
        from Bio.Align import PairwiseAligner
        aligner = PairwiseAligner(mode="global", match_score=2, mismatch_score=-1,
                                  open_gap_score=-1, extend_gap_score=-1)
        t0 = time.perf_counter()
        alignment = aligner.align(q, t)[0]
        blocks = alignment.aligned
        RESULT = {"seconds": time.perf_counter() - t0, "score": alignment.score}
    """)
    if peer is None:
        print("Biopython PairwiseAligner: did not finish")
    else:
        print(f"Biopython PairwiseAligner: {peer['seconds']:.2f} s, "
              f"peak RSS {peer['peak_mb']:.0f} MB")
        if ours:
            print(f"ratio (time) {peer['seconds'] / ours['seconds']:.2f}")


def checkpointed_long(base):
    m, n = 100_000, 10_000
    kw = "match_score=2, mismatch_score=-1, gap_open_score=-3, gap_extend_score=-1"
    print(f"\n3. affine -3/-1 global CIGAR: checkpointed {m} x {n} against full "
          f"matrices 5,000 x 5,000 (child baseline: {base:.0f} MB)")
    ours = in_child(child_pair(m, n), f"""
        import kelvro.{name} as k
        t0 = time.perf_counter()
        k._needleman_wunsch_affine_checkpointed_cigar(q, t, {kw})
        RESULT = {{"seconds": time.perf_counter() - t0}}
    """)
    if ours:
        print(f"checkpointed {m} x {n}: {ours['seconds']:.2f} s, "
              f"{ours['seconds'] / (m * n) * 1e9:.2f} ns per cell, "
              f"peak RSS {ours['peak_mb']:.0f} MB")
    fulls = (("checkpointed", f"k._needleman_wunsch_affine_checkpointed_cigar(q, t, {kw})"),
             ("full flag matrix", f"k._needleman_wunsch_affine_cigar_prepared(record)"),
             ("path traceback", f"k.needleman_wunsch_path_info(q, t, {kw})"))
    for label, call in fulls:
        got = in_child(child_pair(5000, 5000, seed=8), f"""
            import kelvro.{name} as k
            record = k._prepare_smith_waterman_affine_cigar(q, t, {kw})  # full pass when read globally
            times = []
            for _ in range(3):
                t0 = time.perf_counter()
                {call}
                times.append(time.perf_counter() - t0)
            RESULT = {{"seconds": min(times)}}
        """)
        if got:
            print(f"{label:<18} 5,000 x 5,000: {got['seconds'] * 1e3:8.1f} ms, "
                  f"{got['seconds'] / 25e6 * 1e9:.2f} ns per cell, "
                  f"peak RSS {got['peak_mb']:.0f} MB")


def unequal_lengths_long(base):
    kw = "match_score=2, mismatch_score=-1, gap_open_score=-3, gap_extend_score=-1"
    print(f"\n4. affine -3/-1 CIGAR of unequal lengths (child baseline: {base:.0f} MB)")
    for m, n in ((100_000, 10_000), (10_000, 100_000)):
        for fn in ("smith_waterman_cigar", "needleman_wunsch_cigar"):
            got = in_child(child_pair(max(m, n), min(m, n)), f"""
                import kelvro.{name} as k
                if {m} < {n}:
                    q, t = t, q
                t0 = time.perf_counter()
                cigar = k.{fn}(q, t, {kw})
                RESULT = {{"seconds": time.perf_counter() - t0, "length": len(cigar)}}
            """)
            if got:
                print(f"{fn:<24} {m:>7} x {n:<7}: {got['seconds']:6.2f} s, peak RSS "
                      f"{got['peak_mb'] - base:6.0f} MB above the baseline")


# Section 5 on the shared 8-core machine, ours / parasail's SSE4.1 entry
# point, ms, before and after the passes ran in the narrowest cells that hold
# their values (the pair's bound, 5 x 10,000, asked for 32-bit cells):
# (load about 8):      before                      after
#   local   DNA unrel  6.27 / 29.57 (4.72x)        6.57 / 31.09 (4.73x)
#           DNA rel   38.62 / 37.70 (0.98x)       11.73 / 39.81 (3.39x)
#   global  DNA unrel 38.53 / 32.44 (0.84x)       10.84 / 33.61 (3.10x)
#           DNA rel   35.83 / 51.01 (1.42x)       10.40 / 52.65 (5.06x)
def dna_cigar_vs_parasail(rng):
    print("\n5. affine CIGAR, DNA match 2, mismatch -3, gap -5/-2, 5,000 x 5,000")
    if parasail is None:
        print("parasail not installed: skipped")
        return
    a, b, o, e = 2, -3, -5, -2
    kw = dict(match_score=a, mismatch_score=b, gap_open_score=o, gap_extend_score=e)
    matrix = parasail.matrix_create("ACGT", a, b)
    q = dna(rng, 5000)
    for kind in ("unrelated", "related"):
        t = dna(rng, 5000) if kind == "unrelated" else (related(rng, q) + dna(rng, 5000))[:5000]
        qb, tb = q.encode(), t.encode()
        for ours_name, peer in (("smith_waterman", "sw"), ("needleman_wunsch", "nw")):
            trace = parasail_trace_cigar(peer)
            cigar = getattr(mod, ours_name + "_cigar")
            _, peer_score = trace(qb, tb, -o, -e, matrix.pointer)
            assert peer_score == getattr(mod, ours_name + "_score")(q, t, **kw)
            ours, theirs = best_interleaved(lambda: cigar(q, t, **kw),
                                            lambda: trace(qb, tb, -o, -e, matrix.pointer))
            with open("/proc/loadavg") as f:
                load = f.read().split()[0]
            report(f"{ours_name}_cigar {kind} vs {peer}_trace_sse41_128_16 (load {load})",
                   ours, theirs)


# Section 6 on the shared 8-core machine (load 7-12), seconds / MB above the
# child baseline, before and after the pass past 2**26 cells kept checkpoint
# rows instead of its move matrix (the trade form runs its own engine):
#                                       before          after
#   _varnel  cigar      100,000 x 10,000  1.10 /  955     0.54 / 13
#            trace      100,000 x 10,000  1.05 /  955     0.50 / 13
#            cigar       50,000 x 50,000  3.28 / 2385     1.88 / 44
#            trace       50,000 x 50,000  3.32 / 2385     1.85 / 44
#   _generic cigar      100,000 x 10,000  1.79 /  954     1.17 / 13
#            trace      100,000 x 10,000  1.71 /  954     1.09 / 13
#            cigar       50,000 x 50,000  5.67 / 2385     4.62 / 43
#            trace       50,000 x 50,000  4.75 / 2385     4.61 / 43
#   parasail 32-bit     100,000 x 10,000  3.58 / 3821 (ratio to _varnel 6.6x)
#                        50,000 x 50,000  did not finish in 8 GB
def local_linear_long(base):
    print(f"\n6. local CIGAR, linear gap -1 (child baseline: {base:.0f} MB); peer: parasail's "
          "sw_trace_striped_sse41_128_32 (open 1, extend 1)")
    for m, n in ((100_000, 10_000), (50_000, 50_000)):
        for fn in ("smith_waterman_cigar", "smith_waterman_trace_cigar",
                   "smith_waterman_trade_cigar"):
            got = in_child(child_pair(m, n), f"""
                import kelvro.{name} as k
                t0 = time.perf_counter()
                cigar = k.{fn}(q, t)
                RESULT = {{"seconds": time.perf_counter() - t0, "length": len(cigar)}}
            """)
            if got:
                print(f"{fn:<27} {m:>7} x {n:<7}: {got['seconds']:6.2f} s, peak RSS "
                      f"{got['peak_mb'] - base:6.0f} MB above the baseline")
        if parasail is None:
            continue
        peer = in_child(child_pair(m, n), f"""
            sys.argv = ["bench_cigar.py", {name!r}]
            from bench_cigar import parasail, parasail_trace_cigar
            trace = parasail_trace_cigar("sw", 32)
            matrix = parasail.matrix_create("ACGT", 2, -1)
            t0 = time.perf_counter()
            trace(q.encode(), t.encode(), 1, 1, matrix.pointer)
            RESULT = {{"seconds": time.perf_counter() - t0}}
        """)
        if peer is None:
            print(f"{'parasail':<27} {m:>7} x {n:<7}: did not finish (8 GB address space)")
        else:
            print(f"{'parasail':<27} {m:>7} x {n:<7}: {peer['seconds']:6.2f} s, peak RSS "
                  f"{peer['peak_mb'] - base:6.0f} MB above the baseline")


def main():
    rng = random.Random(2024)
    sections = set(sys.argv[2:]) or {"1", "2", "3", "4", "5", "6"}
    print(f"kelvro.{name}: CIGAR engines")
    if "1" in sections:
        affine_cigar_vs_parasail(rng)
    base = baseline_mb()
    if "2" in sections:
        global_linear_long(base)
    if "3" in sections:
        checkpointed_long(base)
    if "4" in sections:
        unequal_lengths_long(base)
    if "5" in sections:
        dna_cigar_vs_parasail(rng)
    if "6" in sections:
        local_linear_long(base)


if __name__ == "__main__":
    main()
