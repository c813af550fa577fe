"""Rows for ab-time: substitution-matrix scores of related and unrelated
protein pairs and batches, and short DNA pairs.

  ../../shared/tools/ab-time BASE bench/rows_matrix_pairs.py [ROW ...]

Protein: a 20-index matrix shaped like the common 62 % clustering one
(its diagonal of 4 to 11, off-diagonal entries of -4 to 3, mostly below
0), linear gap -4, affine open -11 and extend -1.  A related target is its
query with about 10 % of its positions substituted (so its optimum passes
127 from about 25 tokens on); an unrelated one is drawn on its own.

  {sw,nw}[_affine]_score/{rel,unrel}/N    8 pairs of N tokens, N in 16..128
  {sw,nw}[_affine]_scores/{rel,unrel}/N   a query of N against 200 targets
                                          of N/2 .. 3N/2 tokens
  {sw,nw}[_affine]_score/dna/N            8 DNA pairs of N in 12..24 (match
                                          5, transition -1, transversion
                                          -4, gap -3, affine -5/-2), half
                                          of them related

Each name ends in `@v` (_varnel) or `@g` (_generic).  Fixed seeds.
"""

import os
import random
import runpy

from kelvro import _generic as G
from kelvro import _varnel as V

MODULES = {"v": V, "g": G}
PROTEIN_SIZES = (16, 24, 32, 48, 64, 96, 128)
DNA_SIZES = (12, 16, 20, 24)
PAIRS = 8
TARGETS = 200
FUNCTIONS = (("sw", "smith_waterman"), ("nw", "needleman_wunsch"))


def _protein_matrix():
    """20 x 20, symmetric: the diagonal of the 62 % matrix's residues, and
    off-diagonal entries drawn with its spread (mostly -1 to -3)."""
    diagonal = (4, 5, 6, 6, 9, 5, 5, 6, 8, 4, 4, 5, 5, 6, 7, 4, 5, 11, 7, 4)
    rng = random.Random(62)
    k = len(diagonal)
    table = [[0] * k for _ in range(k)]
    for i in range(k):
        table[i][i] = diagonal[i]
        for j in range(i):
            v = rng.choice((-4, -3, -3, -3, -2, -2, -2, -2, -1, -1, -1, -1, 0, 0, 0, 1, 1, 2, 3))
            table[i][j] = table[j][i] = v
    return bytes(v & 0xFF for row in table for v in row), k


PROTEIN = (*_protein_matrix(), -4, -11, -1)   # matrix, stride, gap, open, extend
# The DNA matrix and gaps of rows_matrix.py: match 5, transition -1,
# transversion -4.
DNA = runpy.run_path(os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                  "rows_matrix.py"))["ALPHABETS"]["dna"]


def _substituted(rng, seq, stride, rate=0.1):
    return bytes(rng.randrange(stride) if rng.random() < rate else s for s in seq)


def _random(rng, n, stride):
    return bytes(rng.randrange(stride) for _ in range(n))


def _pairs(rng, n, stride, kind):
    out = []
    for i in range(PAIRS):
        q = _random(rng, n, stride)
        related = kind == "rel" or (kind == "mixed" and i % 2 == 0)
        out.append((q, _substituted(rng, q, stride) if related else _random(rng, n, stride)))
    return out


def _batch(rng, n, stride, kind):
    q = _random(rng, n, stride)
    targets = []
    for _ in range(TARGETS):
        k = rng.randint(max(1, n // 2), n + n // 2)
        if kind == "rel":
            # A piece of the query (wrapping round) with its substitutions.
            start = rng.randrange(n)
            piece = bytes(q[(start + j) % n] for j in range(k))
            targets.append(_substituted(rng, piece, stride))
        else:
            targets.append(_random(rng, k, stride))
    return q, targets


def _add_rows(rows, form, label, run, matrix, stride, gap, open_, extend):
    """Rows {sw,nw}[_affine]_{form}/{label}@{module}: run(f, scoring) calls
    the function f with the pair's or the batch's sequences and `scoring`."""
    for short, family in FUNCTIONS:
        for tag, mod in MODULES.items():
            for affine in ("", "_affine"):
                f = getattr(mod, f"{family}{affine}_{form}_matrix")
                scoring = (matrix, stride, open_, extend) if affine else (matrix, stride, gap)
                rows[f"{short}{affine}_{form}/{label}@{tag}"] = (
                    lambda f=f, sc=scoring: run(f, sc))


def _pair_rows(rows, label, pairs, *scoring):
    _add_rows(rows, "score", label, lambda f, sc: [f(q, t, *sc) for q, t in pairs], *scoring)


def _batch_rows(rows, label, query, targets, *scoring):
    _add_rows(rows, "scores", label, lambda f, sc: f(query, targets, *sc), *scoring)


def _rows():
    rows = {}
    for n in PROTEIN_SIZES:
        for kind in ("rel", "unrel"):
            rng = random.Random(n * 10 + (kind == "rel"))
            _pair_rows(rows, f"{kind}/{n}", _pairs(rng, n, PROTEIN[1], kind), *PROTEIN)
            _batch_rows(rows, f"{kind}/{n}", *_batch(rng, n, PROTEIN[1], kind), *PROTEIN)
    for n in DNA_SIZES:
        rng = random.Random(4000 + n)
        _pair_rows(rows, f"dna/{n}", _pairs(rng, n, DNA[1], "mixed"), *DNA)
    return rows


ROW = _rows()
