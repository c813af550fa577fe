"""Rows for ab-time: smith_waterman_affine_score_matrix over short pairs,
the sizes where a pair leaves the scalar recurrence for the striped
kernels.

  ../../shared/tools/ab-time BASE bench/rows_matrix_short_affine.py [ROW ...]

  sw_affine_score/{dna,protein}/M@{v,g}   8 pairs of a query of M tokens,
                                          M in 6..14, half of them related
                                          (about 10 % substituted), half
                                          unrelated

The matrices and gaps of rows_matrix_pairs.py (DNA: match 5, transition
-1, transversion -4, affine -5/-2; protein: the 20-index matrix, -11/-1).
Fixed seeds.
"""

import os
import random
import runpy

from kelvro import _generic as G
from kelvro import _varnel as V

_PAIRS = runpy.run_path(os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                     "rows_matrix_pairs.py"))
ALPHABETS = {"dna": _PAIRS["DNA"], "protein": _PAIRS["PROTEIN"]}
SIZES = (6, 8, 10, 11, 12, 13, 14)
MODULES = {"v": V, "g": G}


def _rows():
    rows = {}
    for alpha, (matrix, stride, _gap, open_, extend) in ALPHABETS.items():
        for m in SIZES:
            pairs = _PAIRS["_pairs"](random.Random(7000 + 31 * m + stride), m, stride, "mixed")
            for tag, mod in MODULES.items():
                f = mod.smith_waterman_affine_score_matrix
                rows[f"sw_affine_score/{alpha}/{m}@{tag}"] = (
                    lambda f=f, p=pairs, mx=matrix, s=stride, o=open_, e=extend:
                    [f(q, t, mx, s, o, e) for q, t in p])
    return rows


ROW = _rows()
