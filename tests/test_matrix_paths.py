"""Substitution-matrix tracebacks: smith_waterman_path_info_matrix,
needleman_wunsch_path_info_matrix and their affine forms, in both modules.

The reference is the plain programme of align_reference over the matrix's
scores, with the tie rules of the native tracebacks (diagonal first, then a
vertical gap 'D', then a horizontal gap 'I'; a local end cell is the first
strict maximum in query-major order; inside an affine gap run, extension wins
over opening).  Local tracebacks let a gap start at the matrix edge (row 0 / column 0 are 0),
as the scalar score kernels of _generic do; the striped local score kernels
of _varnel never start a gap at the edge.  The two rules agree whenever every
gap score is <= 0, so the score comparisons use such gaps only.
"""

import random

import pytest

from align_reference import affine_path, linear_path, matrix_scores, rescore_path, sb, signed
from conftest import require

LINEAR = ("smith_waterman_path_info_matrix", "needleman_wunsch_path_info_matrix")
AFFINE = ("smith_waterman_affine_path_info_matrix", "needleman_wunsch_affine_path_info_matrix")
ALL = LINEAR + AFFINE
SCORE_OF = {
    "smith_waterman_path_info_matrix": "smith_waterman_score_matrix",
    "needleman_wunsch_path_info_matrix": "needleman_wunsch_score_matrix",
    "smith_waterman_affine_path_info_matrix": "smith_waterman_affine_score_matrix",
    "needleman_wunsch_affine_path_info_matrix": "needleman_wunsch_affine_score_matrix",
}

LINEAR_TYPE = ("matrix-mode traceback expects byte-compatible inputs (bytes or 1-byte "
               "unicode); use SubstitutionMatrix.encode to map sequences to alphabet indices.")
AFFINE_TYPE = ("matrix-mode affine traceback expects byte-compatible inputs (bytes or 1-byte "
               "unicode); use SubstitutionMatrix.encode to map sequences to alphabet indices.")


@pytest.fixture(autouse=True)
def _needs_paths(mod):
    require(mod, *ALL)


# ----------------------------------------------------------------- reference

def reference(name, q, t, matrix, stride, *gaps):
    local = name.startswith("smith")
    scores = matrix_scores(signed(matrix), stride)
    if name in AFFINE:
        return affine_path(list(q), list(t), scores, *gaps, local)
    return linear_path(list(q), list(t), scores, *gaps, local)


def fields(p):
    return p.score, p.query_start, p.query_end, p.target_start, p.target_end, p.operations


def check_consistent(p, q, t, matrix, stride, gaps, local):
    ops = p.operations
    go, ge = (gaps[0], gaps[0]) if len(gaps) == 1 else gaps
    assert rescore_path(p, q, t, matrix_scores(signed(matrix), stride), go, ge,
                        not local) == p.score
    assert p.query_end - p.query_start == sum(ops.count(c) for c in "=XD")
    assert p.target_end - p.target_start == sum(ops.count(c) for c in "=XI")
    assert (p.matches, p.mismatches, p.insertions, p.deletions) == tuple(
        ops.count(c) for c in "=XID")
    assert p.aligned_length == len(ops)
    if not local:
        assert (p.query_start, p.query_end) == (0, len(q))
        assert (p.target_start, p.target_end) == (0, len(t))


# ------------------------------------------------------------ worked examples

M2 = sb(2, -1, -1, 2)
M5 = sb(5, -4, -4, 5)


@pytest.mark.parametrize("name, q, t, matrix, stride, gaps, expect", [
    ("smith_waterman_path_info_matrix", [0, 1], [0, 1], M2, 2, (-1,), (4, 0, 2, 0, 2, "==")),
    ("smith_waterman_affine_path_info_matrix", [0, 0, 0, 0], [0, 0, 1, 1, 0, 0], M5, 2,
     (-3, -1), (16, 0, 4, 0, 6, "==II==")),
    ("smith_waterman_affine_path_info_matrix", [0, 0, 1, 1, 0, 0], [0, 0, 0, 0], M5, 2,
     (-3, -1), (16, 0, 6, 0, 4, "==DD==")),
    ("needleman_wunsch_affine_path_info_matrix", [], [0, 1, 0], M5, 2, (-5, -1),
     (-7, 0, 0, 0, 3, "III")),
    ("needleman_wunsch_affine_path_info_matrix", [1, 1], [], M5, 2, (-5, -1),
     (-6, 0, 2, 0, 0, "DD")),
    ("needleman_wunsch_path_info_matrix", [], [0, 1, 0], M2, 2, (-2,), (-6, 0, 0, 0, 3, "III")),
    ("needleman_wunsch_path_info_matrix", [0, 1], [], M2, 2, (-2,), (-4, 0, 2, 0, 0, "DD")),
    ("needleman_wunsch_path_info_matrix", [], [], M2, 2, (-2,), (0, 0, 0, 0, 0, "")),
    ("needleman_wunsch_affine_path_info_matrix", [], [], M2, 2, (-2, -1), (0, 0, 0, 0, 0, "")),
    # Different indices that score well in the matrix are still 'X'.
    ("smith_waterman_path_info_matrix", [0, 1], [1, 0], sb(1, 3, 3, 1), 2, (-1,),
     (6, 0, 2, 0, 2, "XX")),
    ("needleman_wunsch_affine_path_info_matrix", [0, 1], [1, 0], sb(1, 3, 3, 1), 2, (-2, -1),
     (6, 0, 2, 0, 2, "XX")),
    # Local: the end cell is the first strict maximum; the start is where H falls to 0.
    ("smith_waterman_path_info_matrix", [1, 0, 1, 1, 0], [0, 1, 0], M2, 2, (-3,),
     (4, 0, 2, 1, 3, "==")),
    # -128 entries widen as signed bytes.
    ("needleman_wunsch_path_info_matrix", [0], [1], sb(1, -128, -128, 1), 2, (-100,),
     (-128, 0, 1, 0, 1, "X")),
])
def test_worked_examples(mod, name, q, t, matrix, stride, gaps, expect):
    p = getattr(mod, name)(bytes(q), bytes(t), matrix, stride, *gaps)
    assert fields(p) == expect
    assert reference(name, q, t, matrix, stride, *gaps) == expect
    assert p.cigar == "".join(f"{len(r)}{r[0]}" for r in _runs(expect[5]))


def _runs(ops):
    out = []
    for c in ops:
        if out and out[-1][0] == c:
            out[-1] += c
        else:
            out.append(c)
    return out


@pytest.mark.parametrize("name", ["smith_waterman_path_info_matrix",
                                  "smith_waterman_affine_path_info_matrix"])
@pytest.mark.parametrize("q, t", [(b"", b"\x00\x01"), (b"\x01", b""), (b"", b"")])
def test_local_empty_side(mod, name, q, t):
    gaps = (-1,) if name in LINEAR else (-3, -1)
    p = getattr(mod, name)(q, t, M2, 2, *gaps)
    assert fields(p) == (0, 0, 0, 0, 0, "")
    assert p.cigar == ""


def test_str_inputs_and_keywords(mod):
    p = mod.smith_waterman_path_info_matrix(query_indices="\x00\x01", target_indices=b"\x00\x01",
                                            matrix_buffer="\x02\xff\xff\x02", stride=2)
    assert fields(p) == (4, 0, 2, 0, 2, "==")
    p = mod.needleman_wunsch_affine_path_info_matrix("\x00", "\x00\x00", M5, 2,
                                                     gap_open_score=-3, gap_extend_score=-1)
    assert fields(p) == (2, 0, 1, 0, 2, "I=")  # the diagonal wins the tie at (1, 2)


@pytest.mark.parametrize("name", ALL)
def test_scores_near_the_limit(mod, name):
    # Gap scores up to the largest whose bound (m + n) * max |score| fits in
    # 64 bits: every value is exact (no value near -2**60 stands for minus
    # infinity), as in the score functions.
    local = name.startswith("smith")
    rng = random.Random(62 + ALL.index(name))
    for _ in range(60):
        q, t, matrix, stride = random_case(rng, max_len=5)
        top = (2**63 - 1) // max(1, len(q) + len(t))
        gaps = tuple(rng.randint(-top, top) for _ in range(1 if name in LINEAR else 2))
        p = getattr(mod, name)(q, t, matrix, stride, *gaps)
        assert fields(p) == reference(name, q, t, matrix, stride, *gaps), (q, t, gaps)
        check_consistent(p, q, t, matrix, stride, gaps, local)
        if max(gaps) <= 0:  # (the striped score kernels' edge rule)
            assert p.score == getattr(mod, SCORE_OF[name])(q, t, matrix, stride, *gaps)
    p = mod.needleman_wunsch_affine_path_info_matrix(b"", b"\x00\x00", sb(1), 1, -(2**60), -1)
    assert fields(p) == (-(2**60) - 1, 0, 0, 0, 2, "II")


# ---------------------------------------------------------------- errors

@pytest.mark.parametrize("name", ALL)
@pytest.mark.parametrize("position", range(3))
@pytest.mark.parametrize("bad", [bytearray(b"\x00"), memoryview(b"\x00"), [0], "\u0100", None])
def test_non_byte_inputs(mod, name, position, bad):
    args = [b"\x00", b"\x00", sb(1)]
    args[position] = bad
    gaps = (-1,) if name in LINEAR else (-3, -1)
    with pytest.raises(TypeError) as info:
        getattr(mod, name)(*args, 1, *gaps)
    assert str(info.value) == (LINEAR_TYPE if name in LINEAR else AFFINE_TYPE)


@pytest.mark.parametrize("name", ALL)
def test_matrix_size_and_indices(mod, name):
    f = getattr(mod, name)
    gaps = (-1,) if name in LINEAR else (-3, -1)
    with pytest.raises(ValueError, match=r"^matrix buffer size 15 does not match "
                                         r"stride \* stride = 16$"):
        f(b"\x00", b"\x00", bytes(15), 4, *gaps)
    # Type errors come before the size check.
    with pytest.raises(TypeError):
        f(bytearray(1), b"\x00", bytes(15), 4, *gaps)
    with pytest.raises(ValueError, match=r"^alphabet index 3 in the query is not below "
                                         r"stride 3$"):
        f(b"\x00\x03", b"\x00", bytes(9), 3, *gaps)
    with pytest.raises(ValueError, match=r"^alphabet index 200 in the target is not below "
                                         r"stride 3$"):
        f(b"\x00", b"\x01\xc8", bytes(9), 3, *gaps)
    with pytest.raises(ValueError, match="not below stride 0"):
        f(b"\x00", b"\x00", b"", 0, *gaps)
    # An empty side looks nothing up.
    assert f(b"", b"\x07", b"", 0, *gaps).query_end == 0
    with pytest.raises(TypeError):
        f(b"\x00", b"\x00", sb(1), -1, *gaps)


def test_affine_gaps_are_required(mod):
    with pytest.raises(TypeError):
        mod.smith_waterman_affine_path_info_matrix(b"\x00", b"\x00", sb(1), 1, -3)


# ----------------------------------------------------- random differential

def random_case(rng, max_len=24):
    stride = rng.choice([1, 2, 3, 4, 20])
    matrix = sb(*[rng.randint(-6, 6) if rng.random() < 0.9 else rng.choice([-128, 127])
                  for _ in range(stride * stride)])
    # Few symbols and few distinct scores make plenty of ties.
    alpha = min(stride, rng.choice([1, 2, 3, stride]))
    q = bytes(rng.randrange(alpha) for _ in range(rng.randint(0, max_len)))
    t = bytes(rng.randrange(alpha) for _ in range(rng.randint(0, max_len)))
    return q, t, matrix, stride


@pytest.mark.parametrize("name", ALL)
def test_matches_reference_traceback(mod, name):
    rng = random.Random(4104 + ALL.index(name))
    local = name.startswith("smith")
    for _ in range(150):
        q, t, matrix, stride = random_case(rng)
        if name in LINEAR:
            gaps = (rng.randint(-5, 2),)
        else:
            gaps = (rng.randint(-8, 1), rng.randint(-4, 1))
        p = getattr(mod, name)(q, t, matrix, stride, *gaps)
        assert fields(p) == reference(name, q, t, matrix, stride, *gaps), (q, t, stride, gaps)
        check_consistent(p, q, t, matrix, stride, gaps, local)


@pytest.mark.parametrize("name", ALL)
def test_score_equals_score_function(mod, name):
    score_fn = SCORE_OF[name]
    require(mod, score_fn)
    rng = random.Random(7 + ALL.index(name))
    for k in range(60):
        q, t, matrix, stride = random_case(rng, max_len=140 if k % 10 == 0 else 30)
        # Gap scores <= 0: the striped and full-matrix edge rules agree.
        gaps = (rng.randint(-5, 0),) if name in LINEAR else (rng.randint(-9, 0),
                                                             rng.randint(-3, 0))
        if name in AFFINE and gaps[0] > gaps[1]:
            gaps = (gaps[1], gaps[0])
        p = getattr(mod, name)(q, t, matrix, stride, *gaps)
        assert p.score == getattr(mod, score_fn)(q, t, matrix, stride, *gaps), (q, t, gaps)


def test_modules_agree(varnel, generic):
    rng = random.Random(99)
    for _ in range(40):
        q, t, matrix, stride = random_case(rng, max_len=60)
        for name in ALL:
            gaps = (rng.randint(-4, 1),) if name in LINEAR else (rng.randint(-6, 0), -1)
            a = getattr(varnel, name)(q, t, matrix, stride, *gaps)
            b = getattr(generic, name)(q, t, matrix, stride, *gaps)
            assert fields(a) == fields(b)


@pytest.mark.parametrize("local", [True, False])
def test_scores_agree_with_biopython(mod, local):
    # Biopython's three-state aligner agrees when gap_open <= gap_extend <= 0.
    pytest.importorskip("Bio.Align")
    import numpy as np
    from Bio.Align import PairwiseAligner, substitution_matrices

    letters = "ACDEFGHIKL"
    rng = random.Random(11 + local)
    name = "smith_waterman_affine_path_info_matrix" if local else \
        "needleman_wunsch_affine_path_info_matrix"
    for _ in range(20):
        stride = rng.randint(2, len(letters))
        values = [rng.randint(-8, 8) for _ in range(stride * stride)]
        array = substitution_matrices.Array(
            letters[:stride], dims=2,
            data=np.array(values, dtype=float).reshape(stride, stride))
        q = bytes(rng.randrange(stride) for _ in range(rng.randint(1, 40)))
        t = bytes(rng.randrange(stride) for _ in range(rng.randint(1, 40)))
        ge = rng.randint(-3, 0)
        go = rng.randint(-10, ge)
        aligner = PairwiseAligner(mode="local" if local else "global",
                                  substitution_matrix=array, open_gap_score=go,
                                  extend_gap_score=ge)
        expected = aligner.score("".join(letters[i] for i in q), "".join(letters[i] for i in t))
        p = getattr(mod, name)(q, t, sb(*values), stride, go, ge)
        assert p.score == int(expected)


@pytest.mark.parametrize("name", ALL)
@pytest.mark.parametrize("gaps", [(-(1 << 62), -(1 << 62)), (-(1 << 63), -(1 << 63)),
                                  ((1 << 63) - 1, (1 << 63) - 1), (-1, -(1 << 62)),
                                  (3, -(1 << 63))])
def test_score_bound_beyond_64_bits(mod, name, gaps):
    # Three deletions at -2**62 would wrap to +2**62: the score bound is
    # refused with OverflowError, as by the score functions.
    q, t = b"\x00\x01\x00", b""
    args = (q, t, M2, 2) + ((max(gaps, key=abs),) if name in LINEAR else gaps)
    with pytest.raises(OverflowError, match="exceeds the 64-bit kernel capacity"):
        getattr(mod, name)(*args)
    require(mod, SCORE_OF[name])
    with pytest.raises(OverflowError, match="exceeds the 64-bit kernel capacity"):
        getattr(mod, SCORE_OF[name])(*args)
