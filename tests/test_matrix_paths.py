"""Substitution-matrix tracebacks: smith_waterman_path_info_matrix,
needleman_wunsch_path_info_matrix and their affine forms, in both modules.

The reference below is a plain full-matrix dynamic programme with the same
tie rules as the native tracebacks (diagonal first, then a vertical gap 'D',
then a horizontal gap 'I'; a local end cell is the first strict maximum in
query-major order; inside an affine gap run, extension wins over opening).
Local tracebacks let a gap start at the matrix edge (row 0 / column 0 are 0),
as the scalar score kernels of _generic do; the striped local score kernels
of _varnel never start a gap at the edge.  The two rules agree whenever every
gap score is <= 0, so the score comparisons use such gaps only.
"""

import random

import pytest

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

NEG = float("-inf")  # never a score: every finite value is exact


def is_neg(x):
    return x == NEG


def step(x, s):
    return NEG if is_neg(x) else x + s


@pytest.fixture(autouse=True)
def _needs_paths(mod):
    require(mod, *ALL)


def sb(*values):
    """Signed entries as a matrix buffer."""
    return bytes(v & 0xFF for v in values)


def signed(buffer):
    return [b - 256 if b > 127 else b for b in buffer]


# ----------------------------------------------------------------- reference

def ref_linear(q, t, mat, stride, gap, local):
    m, n = len(q), len(t)
    if local and (m == 0 or n == 0):
        return 0, 0, 0, 0, 0, ""
    H = [[0] * (n + 1) for _ in range(m + 1)]
    mv = [[0] * (n + 1) for _ in range(m + 1)]
    if not local:
        for i in range(1, m + 1):
            H[i][0], mv[i][0] = gap * i, 2
        for j in range(1, n + 1):
            H[0][j], mv[0][j] = gap * j, 3
    best, bi, bj = 0, 0, 0
    for i in range(1, m + 1):
        for j in range(1, n + 1):
            v, k = H[i - 1][j - 1] + mat[q[i - 1] * stride + t[j - 1]], 1
            if H[i - 1][j] + gap > v:
                v, k = H[i - 1][j] + gap, 2
            if H[i][j - 1] + gap > v:
                v, k = H[i][j - 1] + gap, 3
            if local and v <= 0:
                v, k = 0, 0
            H[i][j], mv[i][j] = v, k
            if local and v > best:
                best, bi, bj = v, i, j
    if not local:
        best, bi, bj = H[m][n], m, n
    i, j, ops = bi, bj, []
    while mv[i][j]:
        k = mv[i][j]
        if k == 1:
            ops.append("=" if q[i - 1] == t[j - 1] else "X")
            i, j = i - 1, j - 1
        elif k == 2:
            ops.append("D")
            i -= 1
        else:
            ops.append("I")
            j -= 1
    return best, i, bi, j, bj, "".join(reversed(ops))


def ref_affine(q, t, mat, stride, go, ge, local):
    m, n = len(q), len(t)
    if local and (m == 0 or n == 0):
        return 0, 0, 0, 0, 0, ""
    H = [[0 if local else NEG] * (n + 1) for _ in range(m + 1)]
    F = [[NEG] * (n + 1) for _ in range(m + 1)]
    E = [[NEG] * (n + 1) for _ in range(m + 1)]
    H[0][0] = 0
    if not local:
        for i in range(1, m + 1):
            H[i][0] = F[i][0] = go + (i - 1) * ge
        for j in range(1, n + 1):
            H[0][j] = E[0][j] = go + (j - 1) * ge
    s = lambda i, j: mat[q[i - 1] * stride + t[j - 1]]  # noqa: E731
    best, bi, bj = 0, 0, 0
    for i in range(1, m + 1):
        for j in range(1, n + 1):
            F[i][j] = max(step(F[i - 1][j], ge), step(H[i - 1][j], go))
            E[i][j] = max(step(E[i][j - 1], ge), step(H[i][j - 1], go))
            h = max(F[i][j], E[i][j], step(H[i - 1][j - 1], s(i, j)))
            if local:
                h = max(h, 0)
                if h > best:
                    best, bi, bj = h, i, j
            H[i][j] = h
    if not local:
        best, bi, bj = H[m][n], m, n
    i, j, ops = bi, bj, []
    while (i, j) != (0, 0) and not (local and H[i][j] <= 0):
        h = H[i][j]
        if i and j and not is_neg(H[i - 1][j - 1]) and h == H[i - 1][j - 1] + s(i, j):
            ops.append("=" if q[i - 1] == t[j - 1] else "X")
            i, j = i - 1, j - 1
        elif i and h == F[i][j]:
            while True:
                ops.append("D")
                if i >= 2 and F[i][j] == step(F[i - 1][j], ge):
                    i -= 1
                else:
                    break
            i -= 1
        elif j and h == E[i][j]:
            while True:
                ops.append("I")
                if j >= 2 and E[i][j] == step(E[i][j - 1], ge):
                    j -= 1
                else:
                    break
            j -= 1
        else:
            raise AssertionError("walk stuck")
    if not local:
        i = j = 0
    return best, i, bi, j, bj, "".join(reversed(ops))


def reference(name, q, t, matrix, stride, *gaps):
    local = name.startswith("smith")
    mat = signed(matrix)
    if name in AFFINE:
        return ref_affine(list(q), list(t), mat, stride, *gaps, local)
    return ref_linear(list(q), list(t), mat, stride, *gaps, local)


def fields(p):
    return p.score, p.query_start, p.query_end, p.target_start, p.target_end, p.operations


def rescore(ops, q, t, matrix, stride, qs, ts, go, ge, global_):
    """Score of an operation string placed at (qs, ts) under the matrix; a gap
    run of length L scores go + (L - 1) * ge (go == ge for a linear gap)."""
    mat = signed(matrix)
    i, j, total, k = qs, ts, 0, 0
    while k < len(ops):
        op = ops[k]
        if op in "=X":
            assert (op == "=") == (q[i] == t[j])
            total += mat[q[i] * stride + t[j]]
            i, j, k = i + 1, j + 1, k + 1
            continue
        run = k
        while k < len(ops) and ops[k] == op:
            k += 1
        length = k - run
        if run == 0 and global_:
            # A leading global run lies on the edge row/column: one gap.
            total += go + (length - 1) * ge
        else:
            # Inside, a run is several gaps back to back when opening beats
            # extending.
            total += go + (length - 1) * max(go, ge)
        if op == "D":
            i += length
        else:
            j += length
    return total, i, j


def check_consistent(p, q, t, matrix, stride, gaps, local):
    ops = p.operations
    go, ge = (gaps[0], gaps[0]) if len(gaps) == 1 else gaps
    score, qe, te = rescore(ops, q, t, matrix, stride, p.query_start, p.target_start, go, ge,
                             not local)
    assert score == p.score
    assert (qe, te) == (p.query_end, p.target_end)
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
