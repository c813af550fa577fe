"""Substitution-matrix tracebacks on the lengths and scores where _varnel's
striped fill changes shape: queries that end inside a segment, fill one lane
or cross several (16, 8, 4 and 2 lanes for scores whose bound needs 8-, 16-,
32- and 64-bit lanes), local and global optima at the edge of 16 bits, and
ties that only the query-major order of the end cell settles.  The answer is
the plain programme of align_reference with the tracebacks' tie rules, and
_generic's scalar traceback, field for field; every path re-scores to its
score, which is the score function's."""

import random

import pytest

from align_reference import (affine_path, linear_path, matrix_scores, rescore_path, sb,
                             signed)
from conftest import require

NAMES = {
    ("local", "linear"): "smith_waterman_path_info_matrix",
    ("global", "linear"): "needleman_wunsch_path_info_matrix",
    ("local", "affine"): "smith_waterman_affine_path_info_matrix",
    ("global", "affine"): "needleman_wunsch_affine_path_info_matrix",
}
SCORE_OF = {
    "smith_waterman_path_info_matrix": "smith_waterman_score_matrix",
    "needleman_wunsch_path_info_matrix": "needleman_wunsch_score_matrix",
    "smith_waterman_affine_path_info_matrix": "smith_waterman_affine_score_matrix",
    "needleman_wunsch_affine_path_info_matrix": "needleman_wunsch_affine_score_matrix",
}
KINDS = list(NAMES)

# Lengths around one segment, one lane and several lanes of each lane count.
LENGTHS = [0, 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 47, 63, 64, 65]


def fields(p):
    return p.score, p.query_start, p.query_end, p.target_start, p.target_end, p.operations


def reference(kind, q, t, matrix, stride, gaps):
    scores = matrix_scores(signed(matrix), stride)
    local = kind[0] == "local"
    if kind[1] == "affine":
        return affine_path(list(q), list(t), scores, *gaps, local)
    return linear_path(list(q), list(t), scores, gaps[0], local)


def call(mod, kind, q, t, matrix, stride, gaps):
    return getattr(mod, NAMES[kind])(q, t, matrix, stride, *gaps)


def check_path(mod, kind, p, q, t, matrix, stride, gaps):
    """The path re-scores to its score, which is the score function's."""
    local = kind[0] == "local"
    go, ge = (gaps[0], gaps[0]) if kind[1] == "linear" else gaps
    scores = matrix_scores(signed(matrix), stride)
    assert rescore_path(p, q, t, scores, go, ge, not local) == p.score
    score_fn = SCORE_OF[NAMES[kind]]
    if hasattr(mod, score_fn):
        assert getattr(mod, score_fn)(q, t, matrix, stride, *gaps) == p.score


def random_matrix(rng, stride, low, high):
    """Entries in [low, high], with the extremes and zero well represented
    (ties everywhere)."""
    picks = [low, high, 0, -1, 1]
    return sb(*[rng.choice(picks) if rng.random() < 0.4 else rng.randint(low, high)
                for _ in range(stride * stride)])


def random_gaps(rng, kind, scale):
    """Gap scores of 0 or below (the striped road); affine pairs of both
    orders (open <= extend takes the closed form, open > extend the passes)."""
    if kind[1] == "linear":
        return (-rng.randint(0, 3) * scale,)
    return (-rng.randint(0, 6) * scale, -rng.randint(0, 3) * scale)


# Per lane width: matrix entries and a gap scale that keep the score bound
# (m + n) * max |score| of 65 x 65 pairs within it, and reach past the
# narrower widths' limit.
WIDTH_SCORES = {
    8: (-1, 1, 1),
    16: (-128, 127, 40),
    32: (-128, 127, 10**6),
    64: (-128, 127, 10**12),
}


@pytest.mark.parametrize("kind", KINDS, ids="-".join)
@pytest.mark.parametrize("width", [8, 16, 32, 64])
def test_paths_match_plain_programme_at_every_width(mod, kind, width):
    require(mod, NAMES[kind])
    low, high, scale = WIDTH_SCORES[width]
    rng = random.Random(width * 10 + KINDS.index(kind))
    for _ in range(40):
        stride = rng.choice([1, 2, 3, 24])
        matrix = random_matrix(rng, stride, low, high)
        alphabet = min(stride, rng.choice([1, 2, 4]))
        m = rng.choice(LENGTHS) if width != 8 else rng.choice(LENGTHS[:13])
        n = rng.choice(LENGTHS) if width != 8 else rng.choice(LENGTHS[:13])
        q = bytes(rng.randrange(alphabet) for _ in range(m))
        t = bytes(rng.randrange(alphabet) for _ in range(n))
        gaps = random_gaps(rng, kind, scale)
        p = call(mod, kind, q, t, matrix, stride, gaps)
        assert fields(p) == reference(kind, q, t, matrix, stride, gaps), (q, t, stride, gaps)
        check_path(mod, kind, p, q, t, matrix, stride, gaps)


def related(rng, q, alphabet, edits):
    """q after `edits` random substitutions, insertions and deletions."""
    t = list(q)
    for _ in range(edits):
        k = rng.randrange(len(t) + 1)
        op = rng.randrange(3)
        if op == 0 and k < len(t):
            t[k] = rng.randrange(alphabet)
        elif op == 1:
            t.insert(k, rng.randrange(alphabet))
        elif k < len(t):
            del t[k]
    return bytes(t)


@pytest.mark.parametrize("kind", KINDS, ids="-".join)
def test_long_pairs_agree_with_generic(varnel, generic, kind):
    # Several segments per lane, related pairs whose gaps cross lanes, and
    # positive gap scores (the scalar road of both modules).
    rng = random.Random(300 + KINDS.index(kind))
    for k in range(30):
        stride = rng.choice([2, 4, 24])
        matrix = random_matrix(rng, stride, -6, 6) if k % 3 else random_matrix(rng, stride, -128, 127)
        alphabet = min(stride, rng.choice([2, 4, 20]))
        m = rng.choice([63, 64, 65, 127, 128, 129, 200, 255, 256, 257, 300])
        q = bytes(rng.randrange(alphabet) for _ in range(m))
        t = related(rng, q, alphabet, m // 6) if k % 2 else bytes(
            rng.randrange(alphabet) for _ in range(rng.randint(1, 300)))
        gaps = random_gaps(rng, kind, rng.choice([1, 1, 3, 50]))
        if k % 10 == 9:
            gaps = tuple(-g + 1 for g in gaps)
        p = call(varnel, kind, q, t, matrix, stride, gaps)
        assert fields(p) == fields(call(generic, kind, q, t, matrix, stride, gaps)), (k, gaps)
        if max(gaps) <= 0:
            check_path(varnel, kind, p, q, t, matrix, stride, gaps)


# Local optima of 32,766 to 32,768: 258 cells of 127 and 0 to 2 of 1.
@pytest.mark.parametrize("kind", [k for k in KINDS if k[0] == "local"], ids="-".join)
@pytest.mark.parametrize("extra", [0, 1, 2])
def test_local_optima_at_the_edge_of_16_bits(mod, kind, extra):
    require(mod, NAMES[kind])
    # Index 0 against 0 scores 127, 1 against 1 scores 1, the rest -128.
    matrix = sb(127, -128, -128, -128, 1, -128, -128, -128, -128)
    q = bytes([2] * 5 + [0] * 258 + [1] * extra + [2] * 3)
    t = bytes([2] * 2 + [0] * 258 + [1] * extra + [2] * 7)
    gaps = (-128,) if kind[1] == "linear" else (-128, -128)
    p = call(mod, kind, q, t, matrix, 3, gaps)
    assert fields(p) == (127 * 258 + extra, 5, 263 + extra, 2, 260 + extra, "=" * (258 + extra))
    check_path(mod, kind, p, q, t, matrix, 3, gaps)


# Global optima of -32,767, -32,768 and -32,832.  A mismatch scores -128, a
# gap symbol -64, so every path to a cell scores the same and every cell is a
# three-way tie: the diagonal must win all of them.
@pytest.mark.parametrize("kind", [k for k in KINDS if k[0] == "global"], ids="-".join)
@pytest.mark.parametrize("last, n, score, ops", [
    (0, 256, -32767, "X" * 256),    # 1 against 0 scores -127
    (2, 256, -32768, "X" * 256),
    (2, 257, -32832, "I" + "X" * 256),
])
def test_global_optima_at_the_edge_of_16_bits(mod, kind, last, n, score, ops):
    require(mod, NAMES[kind])
    matrix = sb(-128, -128, -128, -127, -128, -128, -128, -128, -128)
    q = bytes([1] * 256)
    t = bytes([2] * (n - 1) + [last])
    gaps = (-64,) if kind[1] == "linear" else (-64, -64)
    p = call(mod, kind, q, t, matrix, 3, gaps)
    assert fields(p) == (score, 0, 256, 0, n, ops)
    check_path(mod, kind, p, q, t, matrix, 3, gaps)


@pytest.mark.parametrize("kind", [k for k in KINDS if k[0] == "global"], ids="-".join)
def test_global_scores_below_the_floor_of_16_bits(mod, kind):
    # Mismatches of -100 all along, with a few symbols that match and gaps
    # that could line them up: the optimum falls below -32,768 on a path of
    # every letter, traced like the plain programme.
    require(mod, NAMES[kind])
    rng = random.Random(17)
    matrix = sb(*([5] + [-100] * 15))
    q = bytes(0 if rng.random() < 0.1 else 1 for _ in range(360))
    t = bytes(0 if rng.random() < 0.1 else 2 for _ in range(340))
    gaps = (-120,) if kind[1] == "linear" else (-200, -110)
    p = call(mod, kind, q, t, matrix, 4, gaps)
    assert p.score < -32768
    assert set("=XD") <= set(p.operations)
    assert fields(p) == reference(kind, q, t, matrix, 4, gaps)
    check_path(mod, kind, p, q, t, matrix, 4, gaps)


@pytest.mark.parametrize("kind", [k for k in KINDS if k[0] == "local"], ids="-".join)
@pytest.mark.parametrize("m, n, score", [(12, 10, 5), (100, 80, 7)])
def test_local_end_cell_is_the_first_in_query_major_order(mod, kind, m, n, score):
    # Two cells of the best value: an early row in a late column and a late
    # row in an early column (the last lane and the first of the striped
    # layout).  The early row wins; a column-major order would pick the other.
    require(mod, NAMES[kind])
    matrix = sb(score, -9, -9, -9, score, -9, -9, -9, -9)
    q = [2] * m
    t = [2] * n
    q[1], t[n - 2] = 0, 0
    q[m - 2], t[1] = 1, 1
    q, t = bytes(q), bytes(t)
    gaps = (-9,) if kind[1] == "linear" else (-9, -9)
    p = call(mod, kind, q, t, matrix, 3, gaps)
    assert fields(p) == (score, 1, 2, n - 2, n - 1, "=")
    assert fields(p) == reference(kind, q, t, matrix, 3, gaps)


@pytest.mark.parametrize("kind", KINDS, ids="-".join)
def test_str_and_bytes_give_one_answer(mod, kind):
    require(mod, NAMES[kind])
    rng = random.Random(5)
    stride = 200
    matrix = random_matrix(rng, stride, -20, 20)
    q = bytes(rng.randrange(stride) for _ in range(70))
    t = related(rng, q, stride, 10)
    gaps = random_gaps(rng, kind, 2)
    p = call(mod, kind, q, t, matrix, stride, gaps)
    for args in [(q.decode("latin-1"), t), (q, t.decode("latin-1")),
                 (q.decode("latin-1"), t.decode("latin-1"))]:
        assert fields(call(mod, kind, *args, matrix.decode("latin-1"), stride, gaps)) == fields(p)
