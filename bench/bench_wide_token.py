"""Wide-token alignment roads (run by hand; single-threaded, fixed seed).

1. Two int32 arrays of 5,000 elements with about 2,000 distinct values,
   local linear and local affine score, against Biopython's
   PairwiseAligner.score on the same symbols mapped to private-use characters.
2. The cell rate of the 16-bit wide road (int16 arrays with more than 256
   distinct values, and a two-byte `str` pair with 300 distinct code points)
   against the 8-bit channel road forced to 16-bit lanes (`width=16`), on
   equal sizes.
3. Peak memory (the peak RSS during the call, in a fresh interpreter, and
   its growth over the RSS before the call) for two float64 arrays of 30,000
   all-distinct values: values found on one side only, and the same values
   permuted; and for two int32 arrays of 30,000 elements drawn from 10,000
   values (a profile of every row would take about 900 MiB; above 32 MiB of
   rows it is built one column at a time), with the time of the same call at
   1,000 x 1,000.
4. The batch road: smith_waterman_scores of an int32 query of 500 elements
   against 2,000 int32 targets of 300 to 700 elements over 1,000 distinct
   values, against a loop of smith_waterman_score over the targets (the
   per-target road, one profile per target) and against a loop of
   Biopython's PairwiseAligner.score on the same symbols; and the peak
   memory of smith_waterman_scores for 200 float64 targets of 5,000
   all-distinct values.

Prints our time, the peer's (or the channel road's) time and the ratio
peer_time / our_time (for 2: channel_time / wide_time, i.e. the wide road's
cell rate relative to the channel road's).
"""
import subprocess
import sys
import time

import numpy as np

from kelvro import _varnel as kv


def best_of(fn, repeats=7):
    best = None
    for _ in range(repeats):
        t0 = time.perf_counter()
        out = fn()
        dt = time.perf_counter() - t0
        best = dt if best is None else min(best, dt)
    return best, out


def to_private_use(arr):
    return "".join(chr(0xF0000 + int(v)) for v in arr)


def bench_peer():
    try:
        from Bio import Align
    except ImportError:
        print("biopython not installed: skipping the peer comparison")
        return
    rng = np.random.default_rng(2024)
    q = rng.integers(0, 2000, 5000).astype(np.int32)
    t = q.copy()
    mutate = rng.random(5000) < 0.3
    t[mutate] = rng.integers(0, 2000, int(mutate.sum()))
    qs, ts = to_private_use(q), to_private_use(t)
    distinct = len(set(q.tolist()) | set(t.tolist()))
    print(f"int32 arrays of 5,000 elements, {distinct} distinct values")
    for label, kw, bio in [
        ("local linear (2, -1, gap -1)", dict(gap_score=-1),
         dict(open_gap_score=-1, extend_gap_score=-1)),
        ("local affine (2, -1, open -3, extend -1)", dict(gap_open_score=-3, gap_extend_score=-1),
         dict(open_gap_score=-3, extend_gap_score=-1)),
    ]:
        aligner = Align.PairwiseAligner(mode="local", match_score=2, mismatch_score=-1, **bio)
        ours, s_ours = best_of(lambda: kv.smith_waterman_score(q, t, match_score=2,
                                                               mismatch_score=-1, **kw))
        peer, s_peer = best_of(lambda: aligner.score(qs, ts), repeats=3)
        assert s_ours == int(s_peer), (s_ours, s_peer)
        print(f"  {label:42s} ours {ours * 1e3:8.2f} ms  biopython {peer * 1e3:8.2f} ms"
              f"  ratio {peer / ours:6.1f}x")


def bench_channel_rate():
    rng = np.random.default_rng(16)
    print("16-bit wide road vs 8-bit channel road at 16-bit lanes (equal sizes):")
    for n in (300, 1000, 4000):
        # Wide: int16 arrays with up to 1,000 distinct values.
        qw = rng.integers(0, 1000, n).astype(np.int16)
        tw = qw.copy()
        tw[rng.random(n) < 0.3] = 7
        # Channel: bytes with 200 distinct values, lanes forced to 16 bits.
        qc = bytes((qw % 200).astype(np.uint8).tolist())
        tc = bytes((tw % 200).astype(np.uint8).tolist())
        for label, kw in [("linear", dict(gap_score=-1)),
                          ("affine", dict(gap_open_score=-3, gap_extend_score=-1))]:
            wide, _ = best_of(lambda: kv.smith_waterman_score(qw, tw, **kw))
            chan, _ = best_of(lambda: kv.smith_waterman_score(qc, tc, width=16, **kw))
            cells = n * n
            print(f"  {n:5d}x{n:<5d} {label}: wide {cells / wide / 1e6:8.1f} Mcells/s  "
                  f"channel {cells / chan / 1e6:8.1f} Mcells/s  ratio {chan / wide:5.2f}x")
        # Wide text: two-byte str with 300 distinct code points.
        qs = "".join(chr(0x4E00 + int(v) % 300) for v in qw)
        ts = "".join(chr(0x4E00 + int(v) % 300) for v in tw)
        if len(set(qs + ts)) > 256:
            wide, _ = best_of(lambda: kv.smith_waterman_score(qs, ts))
            chan, _ = best_of(lambda: kv.smith_waterman_score(qc, tc, width=16))
            cells = n * n
            print(f"  {n:5d}x{n:<5d} str  : wide {cells / wide / 1e6:8.1f} Mcells/s  "
                  f"channel {cells / chan / 1e6:8.1f} Mcells/s  ratio {chan / wide:5.2f}x")


PEAK_SCRIPT = """
import sys, time
import numpy as np
from kelvro import _varnel as kv

def status_kib(field):
    for line in open("/proc/self/status"):
        if line.startswith(field + ":"):
            return int(line.split()[1])

case = sys.argv[1]
rng = np.random.default_rng(30000)
if case in ("disjoint", "permuted"):
    values = rng.permutation(60000).astype(np.float64) * 0.5 + 0.25
    q = values[:30000].copy()
    t = values[30000:].copy() if case == "disjoint" else rng.permutation(q)
    call = lambda: kv.smith_waterman_score(q, t)
elif case == "repeated":
    q = rng.integers(0, 10000, 30000).astype(np.int32)
    t = rng.integers(0, 10000, 30000).astype(np.int32)
    call = lambda: kv.smith_waterman_score(q, t)
else:  # batch
    ts = [rng.random(5000) for _ in range(200)]
    q = np.concatenate([ts[3][:2500], rng.random(2500)])
    call = lambda: kv.smith_waterman_scores(q, ts)
with open("/proc/self/clear_refs", "w") as f:  # restart the peak (VmHWM) here
    f.write("5")
before = status_kib("VmRSS")
t0 = time.perf_counter()
score = call()
dt = time.perf_counter() - t0
peak = status_kib("VmHWM")
score = score if isinstance(score, int) else int(max(score))
print(f"{score} {dt:.3f} {before / 1024:.1f} {peak / 1024:.1f}")
"""

PEAK_CASES = {
    "disjoint": "smith_waterman_score, float64 30,000 vs 30,000, no shared value",
    "permuted": "smith_waterman_score, float64 30,000 vs the same values permuted",
    "repeated": "smith_waterman_score, int32 30,000 vs 30,000 from 10,000 values",
    "batch": "smith_waterman_scores, float64 5,000 vs 200 x 5,000 all distinct",
}


def bench_peak_memory():
    print("peak memory (fresh interpreter per case):")
    for case, label in PEAK_CASES.items():
        r = subprocess.run([sys.executable, "-c", PEAK_SCRIPT, case],
                           capture_output=True, text=True)
        if r.returncode != 0:
            print(f"  {case}: failed: {r.stderr.strip().splitlines()[-1:]}")
            continue
        score, dt, before, after = r.stdout.split()
        print(f"  {label:66s} best {score:>6s}  {float(dt):6.2f} s  peak RSS {after} MiB "
              f"(+{float(after) - float(before):.1f} MiB over {before} MiB before the call)")


def bench_repeated_values_time():
    rng = np.random.default_rng(1000)
    for values in (333, 10000):
        q = rng.integers(0, values, 1000).astype(np.int32)
        t = rng.integers(0, values, 1000).astype(np.int32)
        ours, _ = best_of(lambda: kv.smith_waterman_score(q, t), repeats=51)
        print(f"smith_waterman_score, int32 1,000 x 1,000 from {values:,} values: "
              f"{ours * 1e3:.3f} ms")


def bench_batch():
    rng = np.random.default_rng(13)
    q = rng.integers(0, 1000, 500).astype(np.int32)
    targets = [rng.integers(0, 1000, int(n)).astype(np.int32)
               for n in rng.integers(300, 701, 2000)]
    print("smith_waterman_scores, int32 query of 500 vs 2,000 int32 targets of 300-700 "
          "(1,000 values):")
    for label, kw, bio in [
        ("linear (2, -1, gap -1)", dict(gap_score=-1),
         dict(open_gap_score=-1, extend_gap_score=-1)),
        ("affine (2, -1, open -3, extend -1)", dict(gap_open_score=-3, gap_extend_score=-1),
         dict(open_gap_score=-3, extend_gap_score=-1)),
    ]:
        ours, s_ours = best_of(lambda: kv.smith_waterman_scores(q, targets, **kw), repeats=5)
        per_target, s_each = best_of(
            lambda: [kv.smith_waterman_score(q, t, **kw) for t in targets], repeats=3)
        assert s_ours.tolist() == s_each
        print(f"  {label:36s} batch {ours * 1e3:8.1f} ms  per-target road {per_target * 1e3:8.1f}"
              f" ms  ratio {per_target / ours:5.2f}x")
        try:
            from Bio import Align
        except ImportError:
            print("  biopython not installed: skipping the peer comparison")
            continue
        aligner = Align.PairwiseAligner(mode="local", match_score=2, mismatch_score=-1, **bio)
        qs, ts = to_private_use(q), [to_private_use(t) for t in targets]
        peer, s_peer = best_of(lambda: [aligner.score(qs, t) for t in ts], repeats=1)
        assert [int(x) for x in s_peer] == s_each
        print(f"  {'':36s} batch {ours * 1e3:8.1f} ms  biopython loop {peer * 1e3:8.1f} ms"
              f"  ratio {peer / ours:5.1f}x")


def main():
    if not hasattr(kv, "smith_waterman_score"):
        sys.exit("smith_waterman_score is not registered in this build")
    bench_peer()
    bench_channel_rate()
    bench_batch()
    bench_repeated_values_time()
    bench_peak_memory()


if __name__ == "__main__":
    main()
