"""Rows for ab-time: short alignment scores, where a call's fixed costs (the
dispatch, the state's set-up, the first rung of a climb) weigh as much as
its columns.  Both modules:

* global affine pairs of 4 to 13 tokens ("nw affine ...");
* local pairs of 4 to 64 tokens, linear and affine gaps ("sw ...");
* one query of 8 to 64 tokens against 200 targets of half to one and a half
  its length ("sw_scores ...", "nw_scores ...");

DNA and protein, unrelated and related (about a tenth of the positions
changed).  Inputs come from fixed seeds (the pair and batch makers of
rows_saturating.py).

  ../../shared/tools/ab-time BASE bench/rows_short_align.py [ROW ...]
"""
import os
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from rows_saturating import SCORE_SETS, batch, pair  # noqa: E402

from kelvro import _generic as G  # noqa: E402
from kelvro import _varnel as V  # noqa: E402

MODULES = (("V", V), ("G", G))
KINDS = ("unrel", "rel")
LOCAL_SETS = ("protein -11/-1", "protein lin -2", "DNA +2/-3 -5/-2", "DNA +2/-3 lin -3")

ROW = {}


def seed(*parts):
    return zlib.crc32(" ".join(map(str, parts)).encode())


def pair_rows(label, function, sets, lengths):
    for set_name in sets:
        alphabet, kw = SCORE_SETS[set_name]
        for kind in KINDS:
            for n in lengths:
                q, t = pair(alphabet, n, kind, seed("short", label, set_name, kind, n))
                for tag, M in MODULES:
                    fn = getattr(M, function)
                    ROW[f"{tag} {label} {set_name} {kind} {n}"] = \
                        lambda fn=fn, q=q, t=t, kw=kw: fn(q, t, **kw)


def batch_rows(label, function, sets, lengths, count=200):
    for set_name in sets:
        alphabet, kw = SCORE_SETS[set_name]
        for kind in KINDS:
            for n in lengths:
                q, targets = batch(alphabet, n, count, kind, seed("batch", label, set_name, n))
                for tag, M in MODULES:
                    fn = getattr(M, function)
                    ROW[f"{tag} {label} {set_name} {kind} {n}x{count}"] = \
                        lambda fn=fn, q=q, ts=targets, kw=kw: fn(q, ts, **kw).tolist()


# Global affine pairs of 4 to 13 tokens.
pair_rows("nw affine", "needleman_wunsch_score", ("protein -11/-1", "DNA +2/-3 -5/-2"),
          (4, 6, 9, 13))
# Global linear pairs of the same lengths.
pair_rows("nw", "needleman_wunsch_score", ("protein lin -2", "DNA +2/-3 lin -3"), (4, 9, 13))
# Local pairs of 4 to 64 tokens.
pair_rows("sw", "smith_waterman_score", LOCAL_SETS, (4, 10, 16, 28, 40, 64))
# One query against 200 targets.
batch_rows("sw_scores", "smith_waterman_scores", LOCAL_SETS, (8, 16, 32, 64))
batch_rows("nw_scores", "needleman_wunsch_scores", ("protein -11/-1", "DNA +2/-3 lin -3"),
           (8, 32))
