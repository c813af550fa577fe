"""Global scores of a sequence against an empty one.

The answer is one gap along the other side, open + (n - 1) * extend (gap * n
for linear gaps), whatever lanes the kernel would run: an empty query starts
a global climb on saturating 16-bit lanes however long the target is, so a
value beyond them must still come out whole.  The table spans scores whose
bound asks for 8-, 16-, 32- and 64-bit lanes, values on both sides of the
16-bit floor, and positive gap parts; every road (str of each storage kind,
bytes, lists, NumPy arrays, one-to-many, prepared, substitution matrix) and
every width that holds the bound gives the closed form, in both modules."""

import numpy as np
import pytest

from align_reference import sb
from conftest import require

MATCH, MISMATCH = 2, -1


def gap_run(o, e, n):
    return 0 if n == 0 else o + (n - 1) * e


def lane_width(n, o, e):
    """The width the score bound of a pair of n and 0 tokens asks for."""
    bound = n * max(abs(MATCH), abs(MISMATCH), abs(o), abs(e))
    return next(w for w in (8, 16, 32, 64) if bound < 2 ** (w - 1))


# (open, extend, n): linear gaps where open == extend.
CASES = [
    pytest.param(-3, -1, 10, id="8-bit"),
    pytest.param(-10, -2, 1000, id="16-bit"),
    pytest.param(-128, -127, 300, id="past-16-bit-floor"),
    pytest.param(-10, -2, 16384, id="just-past-16-bit-floor"),
    pytest.param(-10, -2, 16380, id="at-16-bit-floor"),
    pytest.param(-1000, -300, 200, id="32-bit-wide-scores"),
    pytest.param(-2 ** 33, -2 ** 31, 5, id="64-bit"),
    pytest.param(-128, -128, 300, id="linear-past-16-bit-floor"),
    pytest.param(-2 ** 31, -2 ** 31, 3, id="linear-64-bit"),
    pytest.param(5, 2, 300, id="positive"),
    pytest.param(-5, 3, 40, id="positive-extend"),
]


def kw(o, e, width=None):
    gaps = {"gap_score": o} if o == e else {"gap_open_score": o, "gap_extend_score": e}
    return {"match_score": MATCH, "mismatch_score": MISMATCH, "width": width, **gaps}


# Sequence kinds: (name, maker of n tokens, narrowest width the kind allows).
def wide_text(base):
    return lambda n: "".join(chr(base + i % 300) for i in range(n))


KINDS = [
    ("str", lambda n: "A" * n, 8),
    ("bytes", lambda n: b"A" * n, 8),
    ("list", lambda n: ["A"] * n, 8),
    ("ucs2", wide_text(0x400), 16),  # beyond 256 code points from 257 tokens on
    ("ucs4", wide_text(0x10000), 32),
    ("int-list", lambda n: list(range(n)), 8),  # beyond 256 distinct items too
]
ARRAYS = [np.uint8, np.uint16, np.uint32, np.uint64]


def widths(n, o, e, narrowest=8):
    least = max(lane_width(n, o, e), narrowest)
    return [None] + [w for w in (8, 16, 32, 64) if w >= least]


def check_pair(mod, empty, full, o, e, n, widths_to_try):
    want = gap_run(o, e, n)
    for width in widths_to_try:
        assert mod.needleman_wunsch_score(empty, full, **kw(o, e, width)) == want, width
        assert mod.needleman_wunsch_score(full, empty, **kw(o, e, width)) == want, width
        assert mod.smith_waterman_score(empty, full, **kw(o, e, width)) == 0, width
    assert mod.needleman_wunsch_score(empty, empty, **kw(o, e)) == 0
    assert list(mod.needleman_wunsch_scores(empty, [full, empty, full[:1]], **kw(o, e))) == \
        [want, 0, gap_run(o, e, 1)]
    assert list(mod.needleman_wunsch_scores(full, [empty], **kw(o, e))) == [want]
    assert list(mod.smith_waterman_scores(empty, [full, empty], **kw(o, e))) == [0, 0]


@pytest.mark.parametrize("o,e,n", CASES)
@pytest.mark.parametrize("kind", [k[0] for k in KINDS])
def test_pair_and_batch_scores_of_an_empty_side(mod, kind, o, e, n):
    _, make, narrowest = next(k for k in KINDS if k[0] == kind)
    check_pair(mod, make(0), make(n), o, e, n, widths(n, o, e, narrowest))


@pytest.mark.parametrize("o,e,n", CASES)
@pytest.mark.parametrize("dtype", ARRAYS)
def test_array_scores_of_an_empty_side(varnel, dtype, o, e, n):
    """_generic refuses arrays on its alignment entry points."""
    full = (np.arange(n) % 300).astype(dtype) if dtype != np.uint8 else np.zeros(n, dtype)
    check_pair(varnel, np.zeros(0, dtype), full, o, e, n, widths(n, o, e))


@pytest.mark.parametrize("o,e,n", CASES)
def test_prepared_scores_of_an_empty_side(mod, o, e, n):
    """A prepared global score, and a prepared local one read as global,
    every read; with each width that holds the bound."""
    require(mod, "_prepare_needleman_wunsch_affine_score")
    want = gap_run(o, e, n)
    for width in widths(n, o, e):
        for a, b in (("", "A" * n), ("A" * n, "")):
            for prepare in (mod._prepare_needleman_wunsch_affine_score,
                            mod._prepare_smith_waterman_affine_score):
                prepared = prepare(a, b, **kw(o, e, width))
                reads = [mod._needleman_wunsch_affine_score_prepared(prepared)
                         for _ in range(2)]
                assert reads == [want, want], (width, prepare.__name__)
                assert mod._smith_waterman_affine_score_prepared(prepared) == 0


STRIDE = 2
MATRIX = sb(MATCH, MISMATCH, MISMATCH, MATCH)


@pytest.mark.parametrize("o,e,n", CASES)
def test_matrix_scores_of_an_empty_side(mod, o, e, n):
    want = gap_run(o, e, n)
    full = b"\x00\x01" * (n // 2) + b"\x00" * (n % 2)
    if o == e:
        single, batch, gaps = "needleman_wunsch_score_matrix", "needleman_wunsch_scores_matrix", (o,)
    else:
        single, batch = "needleman_wunsch_affine_score_matrix", \
            "needleman_wunsch_affine_scores_matrix"
        gaps = (o, e)
    require(mod, single, batch)
    assert getattr(mod, single)(b"", full, MATRIX, STRIDE, *gaps) == want
    assert getattr(mod, single)(full, b"", MATRIX, STRIDE, *gaps) == want
    assert getattr(mod, batch)(b"", [full, b"", full[:1]], MATRIX, STRIDE, *gaps) == \
        [want, 0, gap_run(o, e, 1)]
    assert getattr(mod, batch)(full, [b""], MATRIX, STRIDE, *gaps) == [want]


def test_the_matrix_fixture_of_a_long_target(mod):
    """Matrix entries 2 and -1: the target's bound asks for 32-bit lanes."""
    require(mod, "needleman_wunsch_affine_score_matrix")
    mat = bytes([2, 255, 255, 2])
    assert mod.needleman_wunsch_affine_score_matrix(b"", b"\x00" * 37856, mat, 2, -10, -2) == \
        -10 + 37855 * -2
