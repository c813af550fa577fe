import random

import pytest

from align_reference import affine_path, linear_path, rescore_path
from conftest import require
from test_paths_reference import generic_linear_path, striped_affine_path

PATH_FUNCTIONS = (
    "smith_waterman_path",
    "smith_waterman_path_info",
    "needleman_wunsch_path",
    "needleman_wunsch_path_info",
)


def fields(p):
    return p.score, p.query_start, p.query_end, p.target_start, p.target_end, p.operations


def runs(ops):
    out, k = [], 0
    while k < len(ops):
        e = k
        while e < len(ops) and ops[e] == ops[k]:
            e += 1
        out.append(f"{e - k}{ops[k]}")
        k = e
    return "".join(out)


def check_path_record(p):
    ops = p.operations
    assert p.cigar == runs(ops)
    assert (p.matches, p.mismatches, p.insertions, p.deletions) == tuple(
        ops.count(c) for c in "=XID"
    )
    assert p.aligned_length == len(ops)
    assert p.query_end - p.query_start == sum(ops.count(c) for c in "=XD")
    assert p.target_end - p.target_start == sum(ops.count(c) for c in "=XI")


def random_text(rng, n, alphabet="ACGT"):
    return "".join(rng.choice(alphabet) for _ in range(n))


# Lengths around the segment boundaries of the striped layout (16, 8, 4, 2
# lanes) and some longer ones.
LENGTHS = [0, 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 33, 47, 63]


def random_cases(seed, count, scores):
    rng = random.Random(seed)
    for _ in range(count):
        q = random_text(rng, rng.choice(LENGTHS), rng.choice(["AC", "ACGT", "ACGTNRY"]))
        t = random_text(rng, rng.choice(LENGTHS), rng.choice(["AC", "ACGT"]))
        yield q, t, scores(rng)


# ---- worked examples ---------------------------------------------------------


@pytest.mark.parametrize(
    "fn, q, t, kw, expected",
    [
        ("smith_waterman_path_info", "AA", "A", {}, (2, 0, 1, 0, 1, "=")),
        ("needleman_wunsch_path_info", "AA", "A", {}, (1, 0, 2, 0, 1, "D=")),
        ("needleman_wunsch_path_info", "ACGT", "AGTA", {}, (4, 0, 4, 0, 4, "=D==I")),
        ("smith_waterman_path_info", "", "ACG", {}, (0, 0, 0, 0, 0, "")),
        ("smith_waterman_path_info", "ABC", "DEF", dict(match_score=1), (0, 0, 0, 0, 0, "")),
        ("smith_waterman_path_info", "AXAA", "AYAA", dict(match_score=1, gap_score=-5),
         (2, 2, 4, 2, 4, "==")),
        ("needleman_wunsch_path_info", "", "AB", dict(gap_score=-2), (-4, 0, 0, 0, 2, "II")),
        ("needleman_wunsch_path_info", "AB", "B", dict(match_score=1), (0, 0, 2, 0, 1, "D=")),
        ("needleman_wunsch_path_info", "ABC", "", dict(gap_score=-3), (-9, 0, 3, 0, 0, "DDD")),
        ("needleman_wunsch_path_info", "", "", {}, (0, 0, 0, 0, 0, "")),
        # affine
        ("smith_waterman_path_info", "A", "C", dict(gap_open_score=-3, gap_extend_score=-1),
         (0, 0, 0, 0, 0, "")),
        ("smith_waterman_path_info", "AB", "ABAB", dict(gap_open_score=-3, gap_extend_score=-1),
         (4, 0, 2, 0, 2, "==")),
        ("smith_waterman_path_info", "AAAA", "AAA", dict(gap_open_score=-5, gap_extend_score=-1),
         (6, 0, 3, 0, 3, "===")),
        ("needleman_wunsch_path_info", "AAA", "A", dict(gap_open_score=-3, gap_extend_score=-1),
         (-2, 0, 3, 0, 1, "DD=")),
        ("needleman_wunsch_path_info", "AAAAGGGG", "AG",
         dict(gap_open_score=-2, gap_extend_score=-1), (-3, 0, 8, 0, 2, "=DDDDDD=")),
        ("needleman_wunsch_path_info", "ABCD", "AD", dict(gap_open_score=-3, gap_extend_score=-1),
         (0, 0, 4, 0, 2, "=DD=")),
        ("needleman_wunsch_path_info", "", "ABC", dict(gap_open_score=-3, gap_extend_score=-1),
         (-5, 0, 0, 0, 3, "III")),
        ("needleman_wunsch_path_info", "AB", "", dict(gap_open_score=-3, gap_extend_score=-1),
         (-4, 0, 2, 0, 0, "DD")),
        ("needleman_wunsch_path_info", "", "", dict(gap_open_score=-3, gap_extend_score=-1),
         (0, 0, 0, 0, 0, "")),
    ],
)
def test_worked_examples(mod, fn, q, t, kw, expected):
    require(mod, fn)
    p = getattr(mod, fn)(q, t, **kw)
    assert fields(p) == expected
    check_path_record(p)


@pytest.mark.parametrize("width", [8, 16, 32, 64])
def test_affine_gap_through_one_segment_every_width(mod, width):
    # The query fits one segment in the narrow widths: the vertical gap runs
    # through cells where it only ties the diagonal and must not be left.
    require(mod, "needleman_wunsch_path_info")
    p = mod.needleman_wunsch_path_info("AAAAGGGG", "AG", gap_open_score=-2, gap_extend_score=-1,
                                       width=width)
    assert fields(p) == (-3, 0, 8, 0, 2, "=DDDDDD=")


@pytest.mark.parametrize(
    "q, t, kw, shortcut_ops, dp_ops",
    [
        ("A", "AB", dict(match_score=1, mismatch_score=1), "=I", "IX"),
        ("AB", "A", dict(match_score=1, mismatch_score=1), "=D", "DX"),
        ("A", "B", dict(match_score=-5, mismatch_score=-5), "DI", "ID"),
    ],
)
def test_global_equal_scores_shortcut(varnel, generic, q, t, kw, shortcut_ops, dp_ops):
    # _generic answers a == b by its closed form, _varnel by the matrix; the
    # scores agree, the tie-breaking differs.
    require(generic, "needleman_wunsch_path_info")
    g = generic.needleman_wunsch_path_info(q, t, **kw)
    v = varnel.needleman_wunsch_path_info(q, t, **kw)
    assert g.operations == shortcut_ops
    assert v.operations == dp_ops
    assert g.score == v.score


# ---- differential against the plain programmes -------------------------------


def linear_scores(rng):
    return rng.randint(-1, 4), rng.randint(-4, 2), rng.choice([-3, -2, -1, 0, 1, 2])


@pytest.mark.parametrize("local", [True, False])
def test_linear_matches_reference(mod, local):
    fn = "smith_waterman_path_info" if local else "needleman_wunsch_path_info"
    require(mod, fn)
    ref = linear_path if mod.__name__.endswith("_varnel") else generic_linear_path
    for q, t, (a, b, g) in random_cases(11 + local, 250, linear_scores):
        p = getattr(mod, fn)(q, t, match_score=a, mismatch_score=b, gap_score=g)
        assert fields(p) == ref(q, t, (a, b), g, local), (q, t, a, b, g)
        check_path_record(p)
        assert rescore_path(p, q, t, (a, b), g, g) == p.score


def affine_scores(rng):
    o = rng.randint(-7, 1)
    return rng.randint(-1, 4), rng.randint(-4, 1), o, rng.randint(-3, 1)


@pytest.mark.parametrize("local", [True, False])
def test_generic_affine_matches_reference(generic, local):
    fn = "smith_waterman_path_info" if local else "needleman_wunsch_path_info"
    require(generic, fn)
    for q, t, (a, b, o, e) in random_cases(21 + local, 250, affine_scores):
        if o == e:
            continue
        p = getattr(generic, fn)(q, t, match_score=a, mismatch_score=b, gap_open_score=o,
                                 gap_extend_score=e)
        assert fields(p) == affine_path(q, t, (a, b), o, e, local), (q, t, a, b, o, e)
        check_path_record(p)
        assert rescore_path(p, q, t, (a, b), o, e, not local) == p.score


def lanes_for(width, q, t, *scores):
    """Lanes of a 128-bit vector at the forced or automatic kernel width."""
    if width is None:
        bound = (len(q) + len(t)) * max(abs(s) for s in scores)
        width = 8 if bound <= 127 else 16 if bound <= 32767 else 32
    return 128 // width


@pytest.mark.parametrize("local", [True, False])
@pytest.mark.parametrize("width", [None, 8, 16, 32, 64])
def test_varnel_affine_matches_reference(varnel, local, width):
    # Gap scores of 0 or below, and any global alignment: the exact paths of
    # the striped traceback (its ties depend on the lane layout).  A local
    # alignment with a positive gap part is traced by the scalar traceback,
    # whose paths are those of the textbook programme.  Either way the score
    # is the optimum and the operations re-score to it.
    fn = "smith_waterman_path_info" if local else "needleman_wunsch_path_info"
    require(varnel, fn)
    score_fn = getattr(varnel, "smith_waterman_score" if local else "needleman_wunsch_score")

    def scores(rng):
        if width == 8:  # scores small enough for 8-bit cells at every length
            return rng.randint(-1, 1), rng.randint(-1, 1), rng.randint(-1, 1), rng.randint(-1, 1)
        return affine_scores(rng)

    for q, t, (a, b, o, e) in random_cases(31 + local + (width or 0), 70, scores):
        if o == e:
            continue
        kw = dict(match_score=a, mismatch_score=b, gap_open_score=o, gap_extend_score=e,
                  width=width)
        p = getattr(varnel, fn)(q, t, **kw)
        check_path_record(p)
        if local and (o > 0 or e > 0):
            expected = affine_path(q, t, (a, b), o, e, True)
        else:
            expected = striped_affine_path(q, t, a, b, o, e, local,
                                           lanes_for(width, q, t, a, b, o, e))
        assert fields(p) == expected, (q, t, a, b, o, e)
        assert p.score == affine_path(q, t, (a, b), o, e, local)[0] == score_fn(q, t, **kw)
        assert rescore_path(p, q, t, (a, b), o, e, not local) == p.score


@pytest.mark.parametrize(
    "q, t, scores, expected",
    [
        # A gap may start at the matrix edge: no vertical gap of value 0 waits
        # in row 1 to be extended by a positive extension.
        ("B", "AB", (-1, -1, -2, 2), (0, 0, 0, 0, 0, "")),
        ("AAAA", "A", (1, -1, -2, 3), (7, 0, 4, 1, 1, "DDDD")),
        ("AC", "AAAGGATG", (3, -3, -7, 1), (3, 0, 1, 0, 1, "=")),
        # Opening beats extending: a run of gaps is read as reopened gaps.
        ("ACGT", "ACGT", (1, -1, 1, -5), (7, 0, 4, 0, 4, "=IIIDDD")),
    ],
)
def test_positive_local_affine_gaps_give_the_optimum(mod, q, t, scores, expected):
    require(mod, "smith_waterman_path_info")
    a, b, o, e = scores
    kw = dict(match_score=a, mismatch_score=b, gap_open_score=o, gap_extend_score=e)
    p = mod.smith_waterman_path_info(q, t, **kw)
    assert fields(p) == expected == affine_path(q, t, (a, b), o, e, True)
    assert p.score == mod.smith_waterman_score(q, t, **kw)
    assert rescore_path(p, q, t, (a, b), o, e) == p.score


@pytest.mark.parametrize("fn", PATH_FUNCTIONS)
def test_modules_agree_on_scores(varnel, generic, fn):
    require(generic, fn)
    rng = random.Random(5)
    for _ in range(150):
        q, t = random_text(rng, rng.randint(0, 60)), random_text(rng, rng.randint(0, 60))
        a, b, o, e = rng.randint(0, 3), rng.randint(-3, 0), rng.randint(-5, -1), rng.randint(-2, 0)
        for kw in (dict(gap_score=o), dict(gap_open_score=o, gap_extend_score=e)):
            pv = getattr(varnel, fn)(q, t, match_score=a, mismatch_score=b, **kw)
            pg = getattr(generic, fn)(q, t, match_score=a, mismatch_score=b, **kw)
            assert pv.score == pg.score


@pytest.mark.parametrize("width", [8, 16, 32, 64])
def test_forced_width_gives_the_same_linear_path(mod, width):
    require(mod, "smith_waterman_path_info")
    rng = random.Random(width)
    for _ in range(40):
        q, t = random_text(rng, rng.randint(0, 20)), random_text(rng, rng.randint(0, 20))
        for fn in ("smith_waterman_path_info", "needleman_wunsch_path_info"):
            f = getattr(mod, fn)
            assert fields(f(q, t, width=width)) == fields(f(q, t))


def test_long_sequences_wide_scores(mod):
    # Scores that need 32- and 64-bit cells.
    require(mod, "needleman_wunsch_path_info")
    rng = random.Random(3)
    q, t = random_text(rng, 300), random_text(rng, 280)
    for a, b, g in ((1000, -700, -900), (2**40, -(2**39), -(2**38))):
        p = mod.needleman_wunsch_path_info(q, t, match_score=a, mismatch_score=b, gap_score=g)
        assert p.score == mod.needleman_wunsch_score(q, t, match_score=a, mismatch_score=b,
                                                     gap_score=g)
        assert rescore_path(p, q, t, (a, b), g, g) == p.score
        p = mod.smith_waterman_path_info(q, t, match_score=a, mismatch_score=b,
                                         gap_open_score=g, gap_extend_score=g // 3)
        assert rescore_path(p, q, t, (a, b), g, g // 3) == p.score


# ---- aligned rows -------------------------------------------------------------


@pytest.mark.parametrize(
    "q, t",
    [
        ("GATTACA", "GCATGCT"),
        ("naïve café", "naive cafe"),  # one-byte storage kind, above 127
        ("Ω€αβγ", "αβΩγ€"),  # two-byte kind
        ("a😀b😀c", "ab😀c"),  # four-byte kind
        ("aé€😀", "aé€😀"),  # every UTF-8 length
        ("a\ud800b", "a\ud800b"),  # a lone surrogate
        ("x\udfffy\ud83d", "\ud83dxy\ude00"),  # lone halves of a pair, never joined
    ],
)
@pytest.mark.parametrize("fn", ["smith_waterman_path", "needleman_wunsch_path"])
@pytest.mark.parametrize(
    "gaps",
    [
        {},
        dict(gap_open_score=-3, gap_extend_score=-1),
        dict(gap_score=2),  # positive gap: gaps may start at the edge
        dict(match_score=5000, mismatch_score=-3000, gap_open_score=-4000,
             gap_extend_score=-100),  # 32-bit cells
    ],
)
def test_str_rows_rebuild_inputs(mod, fn, q, t, gaps):
    require(mod, fn)
    r = getattr(mod, fn)(q, t, **gaps)
    assert type(r.aligned_query) is str and type(r.aligned_target) is str
    assert len(r.aligned_query) == len(r.aligned_target) == len(r.operations)
    for k, op in enumerate(r.operations):
        assert (r.aligned_query[k] == "-") == (op == "I")
        assert (r.aligned_target[k] == "-") == (op == "D")
    assert r.aligned_query.replace("-", "") == q[r.query_start:r.query_end]
    assert r.aligned_target.replace("-", "") == t[r.target_start:r.target_end]
    info = getattr(mod, fn + "_info")(q, t, **gaps)
    assert fields(r) == fields(info)


@pytest.mark.parametrize("scale", [1, 1000, 2**40])  # 8-, 16- (or 32-) and 64-bit cells
def test_bytes_rows(mod, scale):
    require(mod, "needleman_wunsch_path")
    r = mod.needleman_wunsch_path(b"ACGT", b"AGTA", match_score=2 * scale,
                                  mismatch_score=-scale, gap_score=-scale)
    assert (r.aligned_query, r.aligned_target, r.operations) == (b"ACGT-", b"A-GTA", "=D==I")
    r = mod.smith_waterman_path(b"xx-\xffA-B", b"\xffA-B", match_score=2 * scale,
                                mismatch_score=-scale, gap_score=-scale)
    assert (r.aligned_query, r.aligned_target) == (b"\xffA-B", b"\xffA-B")


def test_object_rows_keep_identity(mod):
    require(mod, "needleman_wunsch_path")
    items = [object() for _ in range(4)]
    q = [items[0], items[1], items[2], items[3]]
    t = (items[0], items[2], items[3], items[0])
    r = mod.needleman_wunsch_path(q, t)
    assert r.operations == "=D==I"
    assert r.aligned_query[:4] == tuple(q) and r.aligned_query[4] is None
    assert all(x is y for x, y in zip(r.aligned_query[:4], q))
    assert r.aligned_target[1] is None
    assert [x for x in r.aligned_target if x is not None] == list(t)
    assert all(x is y for x, y in zip([x for x in r.aligned_target if x is not None], t))


def test_local_rows_start_inside(mod):
    require(mod, "smith_waterman_path")
    r = mod.smith_waterman_path("XXXGATTACA", "GATTACA")
    assert (r.query_start, r.query_end, r.target_start, r.target_end) == (3, 10, 0, 7)
    assert r.aligned_query == r.aligned_target == "GATTACA"


@pytest.mark.parametrize("q, t, empty", [("ABC", "XYZ", ""), (b"ABC", b"XYZ", b""),
                                         (list("ABC"), list("XYZ"), ())])
def test_empty_local_rows_keep_input_type(mod, q, t, empty):
    require(mod, "smith_waterman_path")
    r = mod.smith_waterman_path(q, t)
    assert r.score == 0 and r.operations == ""
    assert r.aligned_query == empty and r.aligned_target == empty
    assert type(r.aligned_query) is type(empty)


# ---- inputs and errors --------------------------------------------------------


def test_many_symbols(varnel, generic):
    q = "".join(chr(0x400 + k) for k in range(300))
    t = q[::-1][:50] + q[100:200]
    for fn in ("smith_waterman_path", "smith_waterman_path_info"):
        require(generic, fn)
        assert getattr(generic, fn)(q, t).score == 200
        with pytest.raises(ValueError, match="at most 256 distinct symbols"):
            getattr(varnel, fn)(q, t)


def test_arrays(mod):
    np = pytest.importorskip("numpy")
    require(mod, "smith_waterman_path", "smith_waterman_path_info")
    q = np.array([1, 2, 3, 4, 5], dtype=np.int32)
    t = np.array([9, 2, 3, 4, 8], dtype=np.int32)
    for fn in ("smith_waterman_path", "needleman_wunsch_path"):
        with pytest.raises(TypeError, match="ndarray inputs are only supported"):
            getattr(mod, fn)(q, t)
    if mod.__name__.endswith("_varnel"):
        p = mod.smith_waterman_path_info(q, t)
        assert fields(p) == (6, 1, 4, 1, 4, "===")
    else:
        with pytest.raises(TypeError, match="ndarray inputs are only supported"):
            mod.smith_waterman_path_info(q, t)


def test_bytes_against_str(mod):
    require(mod, "smith_waterman_path")
    for fn in PATH_FUNCTIONS:
        with pytest.raises(TypeError):
            getattr(mod, fn)(b"ACGT", "ACGT")


def test_width_rules(varnel, generic):
    q, t = "ĀBC", "ABC"  # a code point above 255
    for mod in (varnel, generic):
        require(mod, "smith_waterman_path")
        with pytest.raises(ValueError, match="narrower than the automatically selected"):
            mod.smith_waterman_path(q, t, width=8)
    assert varnel.smith_waterman_path_info(q, t, width=8).score == 4
    with pytest.raises(ValueError):
        varnel.smith_waterman_path_info("A" * 100, "A" * 100, width=8)
    with pytest.raises(ValueError):
        varnel.needleman_wunsch_path("ACGT", "ACGT", width=12)


def test_argument_types(mod):
    require(mod, "smith_waterman_path")
    with pytest.raises(TypeError):
        mod.smith_waterman_path("A", "A", match_score=1.5)
    with pytest.raises(TypeError):
        mod.smith_waterman_path("A", "A", 2)  # scores are keyword-only
    with pytest.raises(RuntimeError):
        mod.smith_waterman_path("A", "A", gap_open_score="x")


@pytest.mark.parametrize("local", [True, False])
def test_scores_agree_with_biopython(mod, local):
    align = pytest.importorskip("Bio.Align")
    fn = "smith_waterman_path_info" if local else "needleman_wunsch_path_info"
    require(mod, fn)
    rng = random.Random(77)
    for _ in range(60):
        q, t = random_text(rng, rng.randint(1, 50)), random_text(rng, rng.randint(1, 50))
        a, b = rng.randint(1, 4), rng.randint(-4, 0)
        e = rng.randint(-3, 0)
        o = rng.randint(-6, e)  # the three-state aligner agrees when open <= extend <= 0
        aligner = align.PairwiseAligner(mode="local" if local else "global", match_score=a,
                                        mismatch_score=b, open_gap_score=o,
                                        extend_gap_score=e)
        p = getattr(mod, fn)(q, t, match_score=a, mismatch_score=b, gap_open_score=o,
                             gap_extend_score=e)
        assert p.score == aligner.score(q, t)
