"""Rows of the substitution-matrix functions for ../shared/tools/ab-time.

Every *_matrix function (score, scores, affine_score, affine_scores,
path_info, affine_path_info; local and global) of _varnel over pairs of
4 to 1,000 tokens, with a DNA matrix (4 indices) and a BLOSUM-like protein
matrix (20 indices).  A row calls its function on a few pairs, half of them
related (one copy of the other with substitutions and indels), half
unrelated, and returns every answer; a scores row runs one query against 16
targets.  Row names: sw_ / nw_ (smith_waterman_ / needleman_wunsch_), then
the function's middle part (the _matrix suffix dropped), the alphabet and
the query length.  Fixed seeds.
"""

import random

from kelvro import _varnel as V

SIZES = (4, 10, 20, 30, 50, 100, 1000)


def _protein_matrix():
    """A symmetric 20 x 20 matrix shaped like BLOSUM62: diagonal 4..11,
    off-diagonal -4..3, mostly negative."""
    rng = random.Random(62)
    k = 20
    table = [[0] * k for _ in range(k)]
    for i in range(k):
        table[i][i] = rng.randint(4, 11)
        for j in range(i):
            v = rng.choice((-4, -3, -3, -2, -2, -2, -1, -1, -1, 0, 0, 1, 1, 2, 3))
            table[i][j] = table[j][i] = v
    return bytes(v & 0xFF for row in table for v in row), k


def _dna_matrix():
    """Match 5, transition -1, transversion -4 (A C G T)."""
    k = 4
    table = [[5 if i == j else (-1 if (i ^ j) == 2 else -4) for j in range(k)] for i in range(k)]
    return bytes(v & 0xFF for row in table for v in row), k


ALPHABETS = {
    "dna": (*_dna_matrix(), -3, -5, -2),      # matrix, stride, gap, open, extend
    "protein": (*_protein_matrix(), -4, -10, -1),
}


def _related(rng, seq, stride):
    out = []
    for s in seq:
        r = rng.random()
        if r < 0.1:
            out.append(rng.randrange(stride))
        elif r < 0.13:
            continue
        elif r < 0.16:
            out.extend((s, rng.randrange(stride)))
        else:
            out.append(s)
    return bytes(out or [0])


def _pairs(rng, n, stride, count):
    pairs = []
    for i in range(count):
        q = bytes(rng.randrange(stride) for _ in range(n))
        if i % 2 == 0:
            t = _related(rng, q, stride)
        else:
            t = bytes(rng.randrange(stride) for _ in range(n))
        pairs.append((q, t))
    return pairs


def _rows():
    rows = {}
    for alpha, (matrix, stride, gap, open_, extend) in ALPHABETS.items():
        for n in SIZES:
            rng = random.Random(n * 1000 + stride)
            count = 2 if n >= 1000 else 4
            pairs = _pairs(rng, n, stride, count)
            query = pairs[0][0]
            targets = [_related(rng, query, stride) if i % 2 == 0 else
                       bytes(rng.randrange(stride) for _ in range(n)) for i in range(16)]
            for kind, short in (("smith_waterman", "sw"), ("needleman_wunsch", "nw")):
                for form in ("score", "path_info"):
                    lin = getattr(V, f"{kind}_{form}_matrix")
                    aff = getattr(V, f"{kind}_affine_{form}_matrix")
                    rows[f"{short}_{form}/{alpha}/{n}"] = (
                        lambda f=lin, p=pairs, m=matrix, s=stride, g=gap:
                        [f(q, t, m, s, g) for q, t in p])
                    rows[f"{short}_affine_{form}/{alpha}/{n}"] = (
                        lambda f=aff, p=pairs, m=matrix, s=stride, o=open_, e=extend:
                        [f(q, t, m, s, o, e) for q, t in p])
                lin = getattr(V, f"{kind}_scores_matrix")
                aff = getattr(V, f"{kind}_affine_scores_matrix")
                rows[f"{short}_scores/{alpha}/{n}"] = (
                    lambda f=lin, q=query, ts=targets, m=matrix, s=stride, g=gap:
                    f(q, ts, m, s, g))
                rows[f"{short}_affine_scores/{alpha}/{n}"] = (
                    lambda f=aff, q=query, ts=targets, m=matrix, s=stride, o=open_, e=extend:
                    f(q, ts, m, s, o, e))
    return rows


ROW = _rows()
