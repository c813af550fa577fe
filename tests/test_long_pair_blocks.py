"""Long pairs run in blocks of rows or columns, with a look for signals
between blocks; the answer is the one of the pair run in one piece.

Each block starts from the row (or column) the one before it left, and a run
that stops inside a block (a saturating rung, a global run leaving its band,
integer cells that overflow, a DTW band leaving the matrix) stops there as it
would have without blocks.  The pairs below are long enough for many blocks
and make these events fall past the first: near-identical sequences whose
scores pass the 8- and 16-bit lanes far into the pair, DTW paths whose sums
leave 32 bits after several blocks of rows.
"""

import random

import numpy as np
import pytest

from conftest import load

AFFINE = dict(gap_open_score=-3, gap_extend_score=-1)
# Matrix entries: 3 on the diagonal, -2 elsewhere.
M4 = bytes([3, 254, 254, 254, 254, 3, 254, 254, 254, 254, 3, 254, 254, 254, 254, 3])


def near_identical(n, seed=3):
    """Two DNA strings of n symbols that differ at their middle symbol."""
    r = random.Random(seed)
    a = "".join(r.choices("acgt", k=n))
    mid = "a" if a[n // 2] != "a" else "c"
    return a, a[:n // 2] + mid + a[n // 2 + 1:]


def length_for(mod):
    # _varnel: past the 16-bit lanes (scores of 2n), in blocks of about 50
    # columns; _generic's scalar rows: some ten blocks.
    return 20000 if mod.__name__.endswith("_varnel") else 3000


@pytest.mark.parametrize("call", [
    lambda mod, a, b: mod.smith_waterman_score(a, b),
    lambda mod, a, b: mod.needleman_wunsch_score(a, b),
    lambda mod, a, b: mod.smith_waterman_score(a, b, **AFFINE),
    lambda mod, a, b: mod.needleman_wunsch_score(a, b, **AFFINE),
    lambda mod, a, b: mod.smith_waterman_farrar_score(a, b),
    lambda mod, a, b: int(mod.smith_waterman_scores(a, [a[:100], b])[1]),
    lambda mod, a, b: int(mod.needleman_wunsch_scores(a, [b], **AFFINE)[0]),
    lambda mod, a, b: mod.smith_waterman_score(list(a), list(b)),
], ids=["sw", "nw", "sw affine", "nw affine", "farrar", "sw batch", "nw affine batch",
        "sw lists"])
def test_long_pair_in_blocks_scores_as_one(mod, call):
    n = length_for(mod)
    a, b = near_identical(n)
    # All matches but one mismatch (-1): 2 (n - 1) - 1, local and global.
    assert call(mod, a, b) == 2 * n - 3


@pytest.mark.parametrize("kind", ["sw", "nw affine", "sw batch", "sw affine batch"])
def test_long_matrix_pair_in_blocks_scores_as_one(mod, kind):
    n = length_for(mod)
    a, b = near_identical(n)
    q, t = (bytes("acgt".index(c) for c in s) for s in (a, b))
    score = {
        "sw": lambda: mod.smith_waterman_score_matrix(q, t, M4, 4, -2),
        "nw affine": lambda: mod.needleman_wunsch_affine_score_matrix(q, t, M4, 4, -3, -1),
        "sw batch": lambda: mod.smith_waterman_scores_matrix(q, [t], M4, 4, -2)[0],
        "sw affine batch": lambda: mod.smith_waterman_affine_scores_matrix(q, [t], M4, 4, -3,
                                                                           -1)[0],
    }[kind]()
    # The mismatch is a substitution (-2) between two matched runs.
    assert score == 3 * (n - 1) - 2


def test_prepared_scores_agree_with_the_blocked_roads():
    # A prepared score runs its kernels in one piece (no checkpoint).
    V = load("_varnel")
    a, b = near_identical(20000, seed=5)
    prepared = V._prepare_smith_waterman_farrar_score(a, b)
    assert V._smith_waterman_farrar_score_prepared(prepared) == V.smith_waterman_score(a, b)
    for kind, one_shot in (("smith_waterman", V.smith_waterman_score),
                           ("needleman_wunsch", V.needleman_wunsch_score)):
        prepared = getattr(V, f"_prepare_{kind}_affine_score")(a, b, **AFFINE)
        assert getattr(V, f"_{kind}_affine_score_prepared")(prepared) == one_shot(a, b, **AFFINE)


@pytest.mark.parametrize("fn", ["smith_waterman_score", "needleman_wunsch_score"])
def test_long_positive_gap_pair_in_blocks_matches_the_scalar_kernel(fn):
    # _varnel's anti-diagonal kernel against _generic's scalar rows, both in
    # blocks (of diagonals, of rows).
    r = random.Random(9)
    a = "".join(r.choices("acgt", k=3000))
    b = "".join(r.choices("acgt", k=2800))
    scores = dict(gap_score=1, mismatch_score=-3)
    assert getattr(load("_varnel"), fn)(a, b, **scores) == \
        getattr(load("_generic"), fn)(a, b, **scores)


@pytest.mark.parametrize("dtype", [np.int16, np.float64])
def test_dtw_in_blocks_of_rows(mod, dtype):
    # Against a target of 5 equal samples every row costs |x_i - y| in each
    # of its cells and the path may take one cell a row: the distance is the
    # sum over the query.  Rows of 5 cells make blocks of 174,763 rows.
    # int16: the sum passes 2^31 after about 268,000 rows, so the 32-bit
    # run stops in its second block and the pair runs again on 64-bit cells.
    x = np.random.default_rng(4).integers(0, 16000, 300000).astype(dtype)
    y = np.full(5, 0, dtype=dtype)
    expected = float(np.abs(x.astype(np.float64)).sum())
    if dtype == np.int16:
        assert expected > 2 ** 31
    assert mod.dtw(x, y, distance="l1") == expected
    assert mod.dtw_distances(x, [y], distance="l1")[0] == expected


def test_dtw_band_that_leaves_the_matrix_after_some_blocks(mod):
    # The band of 10 leaves a matrix of 100,000 columns at row 100,011, in a
    # block after the first: the corner is unreachable.
    x = np.zeros(200000)
    y = np.zeros(100000)
    assert mod.dtw(x, y, window=10) == float("inf")
    assert mod.dtw(x[:100005], y, window=10) == 0.0
