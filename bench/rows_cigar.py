"""Timing rows of the CIGAR drivers for ../shared/tools/ab-time: DNA pairs of
1,000 x 1,000, 8,190 x 8,190 (one row under the full-pass cap of 2**26 flag
bytes), 27,000 x 2,700 (past it, a thin pair) and 50,000 x 50,000 (related
only), related (about 10 % edits) and unrelated; local and global CIGARs,
affine -3/-1 and linear -1 gaps (match 2, mismatch -1).  Also the local
linear CIGAR of a thin pair past the cap: 16 symbols of a 4,194,303-symbol
target, match 1000, mismatch and gap -1000 (a bound that asks for 64-bit
cells)."""

import random
import sys

sys.path.insert(0, __file__.rsplit("/", 1)[0])

from bench_util import related  # noqa: E402

import kelvro._varnel as V  # noqa: E402

SHAPES = [(1000, 1000), (8190, 8190), (27_000, 2_700), (50_000, 50_000)]
GAPS = {"affine": dict(gap_open_score=-3, gap_extend_score=-1), "linear": dict(gap_score=-1)}
FUNCTIONS = {"local": V.smith_waterman_cigar, "global": V.needleman_wunsch_cigar}


def dna(rng, n):
    return "".join(rng.choice("ACGT") for _ in range(n))


def pair(m, n, kind):
    rng = random.Random(m * 31 + n)
    q = dna(rng, m)
    if kind == "unrelated":
        return q, dna(rng, n)
    return q, (related(rng, "ACGT", q[:n]) + dna(rng, n))[:n]


ROW = {}
for m, n in SHAPES:
    for kind in ("related", "unrelated"):
        if m * n > 10 ** 9 and kind == "unrelated":
            continue  # seconds a call: timed once by hand
        q, t = pair(m, n, kind)
        for gap_name, gaps in GAPS.items():
            for fn_name, fn in FUNCTIONS.items():
                ROW[f"{fn_name} {gap_name} {m}x{n} {kind}"] = (
                    lambda fn=fn, q=q, t=t, gaps=gaps: fn(q, t, **gaps))

_rng = random.Random(16)
_target = dna(_rng, 4_194_303)
ROW["local linear 16x4194303 x1000"] = (
    lambda q=_target[2_000_000:2_000_016], t=_target: V.smith_waterman_cigar(
        q, t, match_score=1000, mismatch_score=-1000, gap_score=-1000))
