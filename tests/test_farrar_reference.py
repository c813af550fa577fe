"""Reference dynamic programmes for the striped score engine's tests.

Two forms of each recurrence: a plain cell-by-cell programme (the ground
truth, written straight from the recurrences) and an anti-diagonal numpy
form that is fast enough for the random differential tests.  The tests in
this file check that the two agree; the other test_farrar files import the
fast form.

Local kernels: H is floored at 0 and is 0 on the top and left edges, from
which a gap may open (the textbook rule).  Global kernels: the usual borders
(g * k for a linear gap, open + (k - 1) * extend for affine gaps).
"""

import random

import numpy as np
import pytest

NEG = -(1 << 62)  # minus infinity; far below any score the tests reach


# --------------------------------------------------------------- plain forms

def plain_local(q, t, a, b, go, ge):
    m, n = len(q), len(t)
    if m == 0 or n == 0:
        return 0
    H = [[0] * n for _ in range(m)]
    E = [[0] * n for _ in range(m)]
    F = [[0] * n for _ in range(m)]
    best = 0
    for p in range(m):
        for j in range(n):
            e = go if j == 0 else max(E[p][j - 1] + ge, H[p][j - 1] + go)
            f = go if p == 0 else max(F[p - 1][j] + ge, H[p - 1][j] + go)
            d = (H[p - 1][j - 1] if p and j else 0) + (a if q[p] == t[j] else b)
            H[p][j] = max(0, d, e, f)
            E[p][j], F[p][j] = e, f
            best = max(best, H[p][j])
    return best


def plain_global(q, t, a, b, go, ge):
    m, n = len(q), len(t)
    if m == 0 and n == 0:
        return 0
    if m == 0 or n == 0:
        return go + (m + n - 1) * ge
    H = [[0] * (n + 1) for _ in range(m + 1)]
    E = [[NEG] * (n + 1) for _ in range(m + 1)]
    F = [[NEG] * (n + 1) for _ in range(m + 1)]
    for p in range(1, m + 1):
        H[p][0] = go + (p - 1) * ge
    for j in range(1, n + 1):
        H[0][j] = go + (j - 1) * ge
    for p in range(1, m + 1):
        for j in range(1, n + 1):
            E[p][j] = max(E[p][j - 1] + ge, H[p][j - 1] + go)
            F[p][j] = max(F[p - 1][j] + ge, H[p - 1][j] + go)
            s = a if q[p - 1] == t[j - 1] else b
            H[p][j] = max(H[p - 1][j - 1] + s, E[p][j], F[p][j])
    return H[m][n]


# ------------------------------------------------------ anti-diagonal forms

def _matrices(q, t, a, b):
    qa = np.asarray(list(q), dtype=np.int64)
    ta = np.asarray(list(t), dtype=np.int64)
    return np.where(qa[:, None] == ta[None, :], a, b).astype(np.int64)


def ref_local(q, t, a, b, go, ge=None):
    """Local score; ge None means a linear gap go."""
    if ge is None:
        ge = go
    m, n = len(q), len(t)
    if m == 0 or n == 0:
        return 0
    S = _matrices(q, t, a, b)
    # 1-based with a zero border row/column for H.
    H = np.zeros((m + 1, n + 1), dtype=np.int64)
    E = np.full((m + 1, n + 1), NEG, dtype=np.int64)
    F = np.full((m + 1, n + 1), NEG, dtype=np.int64)
    for d in range(2, m + n + 1):
        p = np.arange(max(1, d - n), min(m, d - 1) + 1)
        j = d - p
        e = np.maximum(E[p, j - 1] + ge, H[p, j - 1] + go)
        f = np.maximum(F[p - 1, j] + ge, H[p - 1, j] + go)
        h = np.maximum(np.maximum(H[p - 1, j - 1] + S[p - 1, j - 1], 0), np.maximum(e, f))
        H[p, j], E[p, j], F[p, j] = h, e, f
    return int(H.max())


def ref_global(q, t, a, b, go, ge=None):
    if ge is None:
        ge = go
    m, n = len(q), len(t)
    if m == 0 and n == 0:
        return 0
    if m == 0 or n == 0:
        return go + (m + n - 1) * ge
    S = _matrices(q, t, a, b)
    H = np.zeros((m + 1, n + 1), dtype=np.int64)
    E = np.full((m + 1, n + 1), NEG, dtype=np.int64)
    F = np.full((m + 1, n + 1), NEG, dtype=np.int64)
    H[1:, 0] = go + np.arange(m) * ge
    H[0, 1:] = go + np.arange(n) * ge
    for d in range(2, m + n + 1):
        p = np.arange(max(1, d - n), min(m, d - 1) + 1)
        j = d - p
        e = np.maximum(E[p, j - 1] + ge, H[p, j - 1] + go)
        f = np.maximum(F[p - 1, j] + ge, H[p - 1, j] + go)
        H[p, j] = np.maximum(H[p - 1, j - 1] + S[p - 1, j - 1], np.maximum(e, f))
        E[p, j], F[p, j] = e, f
    return int(H[m, n])


# ------------------------------------------------------------- shared bits

def width_for_bound(bound):
    if bound <= 127:
        return 8
    if bound <= 32767:
        return 16
    if bound <= 2147483647:
        return 32
    return 64


def automatic_width(m, n, *scores):
    return width_for_bound((m + n) * max(abs(s) for s in scores))


def widths_from(auto):
    return [w for w in (8, 16, 32, 64) if w >= auto]


def random_pair(rng, m, n, alphabet):
    q = [rng.randrange(alphabet) for _ in range(m)]
    t = [rng.randrange(alphabet) for _ in range(n)]
    if m and n and rng.random() < 0.5:  # plant a shared stretch
        k = rng.randint(1, min(m, n))
        i, j = rng.randint(0, m - k), rng.randint(0, n - k)
        t[j:j + k] = q[i:i + k]
    return q, t


# ------------------------------------------------ the references themselves

SCORES = [(2, -1, -1, -1), (1, -1, -2, -1), (3, 1, -2, -1), (2, -1, 1, 1), (2, -1, -1, 1),
          (1, -1, 1, -1), (2, -3, -1, -3), (0, 0, -1, -1), (-1, -2, 2, 2), (2, 2, -1, -1)]


@pytest.mark.parametrize("scores", SCORES)
def test_fast_references_match_plain_programmes(scores):
    rng = random.Random(hash(scores) & 0xFFFF)
    a, b, go, ge = scores
    for _ in range(25):
        q, t = random_pair(rng, rng.randint(0, 9), rng.randint(0, 9), rng.randint(1, 4))
        assert ref_local(q, t, a, b, go, ge) == plain_local(q, t, a, b, go, ge)
        assert ref_global(q, t, a, b, go, ge) == plain_global(q, t, a, b, go, ge)


@pytest.mark.parametrize("q, t, a, b, go, ge, local, glob", [
    ("ACACACTA", "AGCACACA", 2, -1, -1, -1, 12, None),
    ("GATTACA", "GCATGCU", 1, -1, -1, -1, 2, 0),
    ("AB", "CD", 2, -1, 1, 1, 3, 4),  # gaps from the edge: D I D, or I D I
    ("TTAGG", "TTCAGG", 2, -1, -3, -1, 7, None),
    ("ACGT", "AGT", 2, -1, -3, -1, None, 3),
    ("AAA", "AAAAAAAA", 1, -1, 1, -1, None, 11),
])
def test_references_on_known_cases(q, t, a, b, go, ge, local, glob):
    q, t = [ord(c) for c in q], [ord(c) for c in t]
    if local is not None:
        assert plain_local(q, t, a, b, go, ge) == local
    if glob is not None:
        assert plain_global(q, t, a, b, go, ge) == glob
