"""Alignment scores of the generic backend: smith_waterman_score,
needleman_wunsch_score, their per-target *_scores loops, smith_waterman_top_k,
smith_waterman_farrar_score(s) and the prepared Farrar score.

Every pair is tokenised on its own and scored by a scalar dynamic programme
with the textbook edge rule: a local gap may start at the matrix edge, also
for a positive gap score.  The reference below is that recurrence.
"""

import random

import pytest

from align_reference import gotoh
from conftest import require

NARROW = "width cannot be narrower than the automatically selected kernel width"
BAD_WIDTH = "width must be None, 0, 8, 16, 32, or 64"
BYTES_STR = "bytes and str inputs cannot be aligned directly against each other"
ARRAY = (
    "ndarray inputs are only supported on the score-only path (smith_waterman_score / "
    "needleman_wunsch_score); traceback / path / cigar variants do not yet support ndarray inputs"
)
SINGLE_TEXT = "targets must be an iterable of target sequences, not a single str/bytes"
NOT_TARGETS = "targets must be a sequence of target sequences"
LINEAR_ONLY = ("prepared Farrar scoring currently requires linear gaps; gap_open_score and "
               "gap_extend_score must match")
SYMBOL_LIMIT = "Farrar token channel supports at most 256 distinct symbols"
BOUND_OVERFLOW = "alignment score bound exceeds the 64-bit kernel capacity"


def automatic_width(q, t, scores):
    """Narrowest width of a tokenised pair: the score bound and the largest token."""
    bound = (len(q) + len(t)) * max(abs(s) for s in scores)
    if isinstance(q, bytes):
        top = max(q + t, default=0)
    elif isinstance(q, str):
        top = max((ord(c) for c in q + t), default=0)
    else:
        top = len(set(q) | set(t))  # object ids count from 1
    for w, score_top, token_top in ((8, 127, 255), (16, 2**15 - 1, 65535),
                                    (32, 2**31 - 1, 2**32 - 1)):
        if bound <= score_top and top <= token_top:
            return w
    return 64


KINDS = {
    "bytes": (b"ACGT", bytes),
    "str1": ("ACGé", "".join),
    "str2": ("ACĀā", "".join),
    "str4": ("A\U0001F600\U0001F601C", "".join),
    "tuple": ((1, "x", (2,), 3.5), tuple),
    "list": (("a", "b", "c", "d"), list),
}

LENGTHS = [0, 1, 2, 3, 5, 8, 13, 21, 63, 64, 65]
LONG = [127, 128, 129]


def random_pair(rng, kind, m, n):
    alphabet, make = KINDS[kind]
    pool = list(alphabet)[: rng.randint(1, 4)]
    return make([rng.choice(pool) for _ in range(m)]), make([rng.choice(pool) for _ in range(n)])


def random_cases(seed, count, affine):
    rng = random.Random(seed)
    for k in range(count):
        kind = list(KINDS)[k % len(KINDS)]
        m, n = rng.choice(LENGTHS), rng.choice(LENGTHS)
        if k % 17 == 0:
            m = rng.choice(LONG)
        q, t = random_pair(rng, kind, m, n)
        a, b = rng.randint(-2, 5), rng.randint(-5, 3)
        go = rng.randint(-6, 3)
        ge = rng.randint(-3, 2) if affine else go
        if affine and go == ge:
            go -= 1
        yield q, t, a, b, go, ge


def score_fn(mod, local):
    return mod.smith_waterman_score if local else mod.needleman_wunsch_score


@pytest.mark.parametrize("affine", [False, True], ids=["linear", "affine"])
@pytest.mark.parametrize("local", [True, False], ids=["local", "global"])
def test_scores_against_reference_at_every_width(generic, local, affine):
    fn = score_fn(generic, local)
    seed = 100 + 2 * local + affine
    for q, t, a, b, go, ge in random_cases(seed, 90, affine):
        want = gotoh(q, t, (a, b), go, ge, local)
        kw = dict(match_score=a, mismatch_score=b, gap_open_score=go, gap_extend_score=ge)
        auto = automatic_width(q, t, (a, b, go, ge))
        for w in (None, 8, 16, 32, 64):
            if w is not None and w < auto:
                with pytest.raises(ValueError, match=NARROW):
                    fn(q, t, width=w, **kw)
            else:
                assert fn(q, t, width=w, **kw) == want, (q, t, kw, w)


@pytest.mark.parametrize(
    "local, q, t, kw, want",
    [
        (True, "ACGT", "ACGT", {}, 8),
        (True, "", "ACGT", {}, 0),
        (True, "ACGT", "", dict(gap_score=3), 0),
        (False, "A", "", {}, -1),
        (False, "", "", {}, 0),
        (False, "", "abcd", dict(gap_score=-2), -8),
        (True, "ACGT", "TGCA", dict(match_score=-1), 0),
        # A positive gap: gaps start at the edge and every gap step adds 2.
        (True, "AB", "CD", dict(gap_score=1), 3),
        (True, "ABC", "DEFGH", dict(match_score=-1, mismatch_score=-1, gap_score=2), 14),
        # Affine: -3 opens, -1 extends.
        (True, "ACGT", "ACGT", dict(gap_open_score=-3, gap_extend_score=-1), 8),
        (True, "AAAA", "A", dict(gap_open_score=-3, gap_extend_score=-1), 2),
        (True, "ACGT", "TTTT", dict(gap_open_score=-3, gap_extend_score=-1, match_score=2,
                                     mismatch_score=-1), 2),
        (False, "abc", "", dict(gap_open_score=-3, gap_extend_score=-1), -5),
        (False, "AAXAA", "AAAA", dict(gap_open_score=-3, gap_extend_score=-1), 5),
        (True, "AAAA", "AABBAA", dict(match_score=5, mismatch_score=-4, gap_open_score=-3,
                                      gap_extend_score=-1), 16),
        # Open alone is a linear gap; open and extend equal are linear too.
        (False, "AAXAA", "AAAA", dict(gap_score=-9, gap_open_score=-3), 5),
        (True, "A", "B", dict(match_score=1, mismatch_score=-1, gap_open_score=1,
                              gap_extend_score=-1), 1),
    ],
)
def test_examples(mod, local, q, t, kw, want):
    require(mod, "smith_waterman_score", "needleman_wunsch_score")
    if mod.__name__.endswith("_varnel") and kw.get("gap_score", -1) > 0:
        pytest.skip("the striped kernels start no gap at the matrix edge")
    assert score_fn(mod, local)(q, t, **kw) == want


def test_many_distinct_symbols_with_any_gap_sign(generic):
    """Tokens are code points or item ids of the pair's width, not channel ids."""
    q = list(range(300))
    t = list(range(1, 301))
    wide_q = "".join(chr(0x4E00 + k) for k in range(300))
    for gap in (-1, 0, 2):
        for local in (True, False):
            fn = score_fn(generic, local)
            assert fn(q, t, gap_score=gap) == gotoh(q, t, (2, -1), gap, gap, local)
            assert fn(wide_q, wide_q[::-1], gap_score=gap) == \
                gotoh(wide_q, wide_q[::-1], (2, -1), gap, gap, local)
    assert generic.smith_waterman_score(q, q, width=16) == 600
    with pytest.raises(ValueError, match=NARROW):  # 300 ids need 16-bit tokens
        generic.smith_waterman_score(q[:10], q, width=8)


def test_huge_scores_are_exact(generic):
    """64-bit cells hold every score below the 2^63 bound, even real scores
    far below -2^60."""
    rng = random.Random(8)
    for big in (2**20, 2**40, 2**55):
        q = "".join(rng.choice("ACG") for _ in range(20))
        t = "".join(rng.choice("ACG") for _ in range(23))
        for go, ge in ((-big, -big), (-3 * big, -big), (big // 2, big // 2), (big // 2, -big)):
            for local in (True, False):
                kw = dict(match_score=big, mismatch_score=-big, gap_open_score=go,
                          gap_extend_score=ge)
                assert score_fn(generic, local)(q, t, **kw) == \
                    gotoh(q, t, (big, -big), go, ge, local), (big, go, ge, local)
    kw = dict(gap_open_score=-2**60, gap_extend_score=-2**59)
    assert generic.needleman_wunsch_score("AAAAAA", "", **kw) == -2**60 - 5 * 2**59
    assert generic.needleman_wunsch_score("AAA", "A", **kw) == \
        gotoh("AAA", "A", (2, -1), -2**60, -2**59, False)
    with pytest.raises(OverflowError, match=BOUND_OVERFLOW):
        generic.needleman_wunsch_score("ab", "ab", match_score=2**62, gap_open_score=-3,
                                       gap_extend_score=-1)


@pytest.mark.parametrize(
    "width, m, n, score",
    [
        (8, 63, 64, 1),  # bound 127: the largest the 8-bit cells take
        (16, 75, 76, 217),  # bound 32767
        (32, 63, 64, (2**31 - 1) // 127),
        (64, 30, 31, (2**63 - 1) // 61),
    ],
)
def test_cells_at_the_top_of_their_width(generic, width, m, n, score):
    rng = random.Random(width)
    q = "".join(rng.choice("AB") for _ in range(m))
    t = "".join(rng.choice("AB") for _ in range(n))
    for a, b, go, ge in ((score, -score, -score, -score), (score, -score, -score, score // 2),
                         (score // 2, -score, score, score), (-score, score // 3, score, -score)):
        kw = dict(match_score=a, mismatch_score=b, gap_open_score=go, gap_extend_score=ge)
        for local in (True, False):
            want = gotoh(q, t, (a, b), go, ge, local)
            assert score_fn(generic, local)(q, t, **kw) == want, (kw, local)
            if width > 8:
                with pytest.raises(ValueError, match=NARROW):
                    score_fn(generic, local)(q, t, width=width // 2, **kw)
        if go == ge:
            assert generic.smith_waterman_farrar_score(q, t, **kw) == gotoh(
                q, t, (a, b), go, go, True)


# ------------------------------------------------------------ per target

TARGETS = ["ACGT", "", "TTACGA", "A" * 70, "GGGG", "CATTAG" * 25]


@pytest.mark.parametrize("gaps", [(-1, -1), (2, 2), (-3, -1), (1, -2)])
def test_per_target_scores_match_pair_scores(generic, gaps):
    go, ge = gaps
    kw = dict(match_score=3, mismatch_score=-2, gap_open_score=go, gap_extend_score=ge)
    q = "TACGGTAG"
    for local in (True, False):
        fn = generic.smith_waterman_scores if local else generic.needleman_wunsch_scores
        got = fn(q, TARGETS, **kw)
        assert got.dtype.name == "int64" and got.shape == (len(TARGETS),)
        assert got.tolist() == [gotoh(q, t, (3, -2), go, ge, local) for t in TARGETS]
        # Tuples, generators and one-shot iterator queries all work.
        assert fn(iter(q), (t for t in TARGETS), **kw).tolist() == got.tolist()
    # Each target gets its own width: a long target needs 16 bits, the
    # others do not, and width=64 changes nothing.
    assert generic.smith_waterman_scores(q, TARGETS, width=64, **kw).tolist() == \
        generic.smith_waterman_scores(q, TARGETS, **kw).tolist()


@pytest.mark.parametrize("k", [0, 1, 3, 6, 10])
def test_top_k(generic, k):
    q = "TACGGTAG"
    kw = dict(match_score=3, mismatch_score=-2, gap_score=-2)
    scores = [gotoh(q, t, (3, -2), -2, -2, True) for t in TARGETS]
    got = generic.smith_waterman_top_k(q, TARGETS, k=k, **kw)
    assert len(got) == min(k, len(TARGETS))
    for target, score, index in got:
        assert target is TARGETS[index] and score == scores[index]
    if k >= len(TARGETS):
        assert [index for _, _, index in got] == list(range(len(TARGETS)))
    else:
        kept = sorted((s for _, s, _ in got), reverse=True)
        assert kept == sorted(scores, reverse=True)[:k]
    aff = generic.smith_waterman_top_k(q, TARGETS, k=10, gap_open_score=-3, gap_extend_score=-1)
    assert [s for _, s, _ in aff] == [gotoh(q, t, (2, -1), -3, -1, True) for t in TARGETS]


FUNCS_OVER_TARGETS = ["smith_waterman_scores", "needleman_wunsch_scores", "smith_waterman_top_k",
                      "smith_waterman_farrar_scores"]


@pytest.mark.parametrize("name", FUNCS_OVER_TARGETS)
@pytest.mark.parametrize("gap", [-1, 2])
def test_target_argument_errors(generic, name, gap):
    fn = getattr(generic, name)
    for targets in ("abc", b"abc"):
        with pytest.raises(TypeError, match=SINGLE_TEXT):
            fn("abc", targets, gap_score=gap)
    with pytest.raises(TypeError, match=NOT_TARGETS):
        fn("abc", 42, gap_score=gap)
    empty = fn("abc", [], gap_score=gap)
    if name == "smith_waterman_top_k":
        assert empty == []
    else:
        assert empty.dtype.name == "int64" and empty.shape == (0,)
    # The first failing target aborts the call.
    with pytest.raises(TypeError, match=BYTES_STR):
        fn("abc", ["abc", b"abc"], gap_score=gap)


def test_top_k_takes_k_by_keyword_only(generic):
    with pytest.raises(TypeError):
        generic.smith_waterman_top_k("abc", ["abc"], 3)


@pytest.mark.parametrize(
    "q, t, kw, exc, message",
    [
        (b"ab", "ab", {}, TypeError, BYTES_STR),
        ("ab", b"ab", dict(gap_score=2), TypeError, BYTES_STR),
        (42, "ab", {}, TypeError, "query must be bytes, str, or a sequence"),
        ("ab", 42, {}, TypeError, "target must be bytes, str, or a sequence"),
        (b"ab", b"ab", dict(width=7), ValueError, BAD_WIDTH),
        ("a" * 40, "a" * 40, dict(width=8), ValueError, NARROW),
        ("ab", "ab", dict(match_score=2**62), OverflowError, BOUND_OVERFLOW),
    ],
)
def test_pair_errors(generic, q, t, kw, exc, message):
    for name in ("smith_waterman_score", "needleman_wunsch_score"):
        for extra in ({}, dict(gap_open_score=-3, gap_extend_score=-1)):
            with pytest.raises(exc, match=message):
                getattr(generic, name)(q, t, **kw, **extra)


def test_buffer_inputs_are_refused(generic):
    np = pytest.importorskip("numpy")
    a = np.array([1, 2, 3], dtype=np.uint8)
    for name in ("smith_waterman_score", "needleman_wunsch_score"):
        for q, t in ((a, a), (bytearray(b"ab"), bytearray(b"ab")), ([1, 2], a)):
            with pytest.raises(TypeError) as info:
                getattr(generic, name)(q, t)
            assert str(info.value) == ARRAY
    for name in ("smith_waterman_scores", "needleman_wunsch_scores"):
        with pytest.raises(TypeError) as info:
            getattr(generic, name)(a, [a])
        assert str(info.value) == ARRAY


# ---------------------------------------------------------- Farrar forms

PREP = "_prepare_smith_waterman_farrar_score"
READ = "_smith_waterman_farrar_score_prepared"


def farrar_all_ways(mod, q, t, **kw):
    """One-shot, per-target and prepared scores of one pair."""
    one = mod.smith_waterman_farrar_score(q, t, **kw)
    many = mod.smith_waterman_farrar_scores(q, [t], **kw).tolist()
    assert many == [one]
    if kw.get("gap_open_score", kw.get("gap_score", -1)) == \
            kw.get("gap_extend_score", kw.get("gap_open_score", kw.get("gap_score", -1))):
        prepared = getattr(mod, PREP)(q, t, **kw)
        assert getattr(mod, READ)(prepared) == one
        assert getattr(mod, READ)(prepared) == one
    return one


@pytest.mark.parametrize(
    "q, t, kw, want",
    [
        ("", "ACGT", dict(gap_score=3), 0),
        ("ACGT", "", {}, 0),
        ("ACG", "TTACG", dict(match_score=2, mismatch_score=2), 6),  # uniform pairs
        ("ABCD", "EFGH", dict(match_score=3, mismatch_score=3, gap_score=2), 15),
        ("ABC", "DEFGH", dict(match_score=-1, mismatch_score=-1, gap_score=2), 14),
        ("ACGTACGT", "ACGTACGT", {}, 16),  # identical pair
        ("ABCBDAB", "BDCABA", dict(gap_score=0), 8),  # match x LCS
        ("AAA", "CCCC", {}, 0),  # no common symbol
        ("ACGT", "TGCA", dict(match_score=-1, mismatch_score=-2, gap_score=-1), 0),
        ("AB", "CDEF", dict(match_score=3, mismatch_score=1, gap_score=-1), 2),
        ("AB", "CD", dict(gap_score=1), 3),  # gaps start at the edge
        ("ACACACTA", "AGCACACA", {}, 12),
        ("ACGT", "TTACGT", dict(gap_open_score=-3, gap_extend_score=-1), 8),  # affine road
        ("AAXAA", "AAAA", dict(gap_open_score=-3, gap_extend_score=-1), 5),
    ],
)
def test_farrar_examples(generic, q, t, kw, want):
    assert farrar_all_ways(generic, q, t, **kw) == want


FARRAR_KINDS = {
    "bytes": lambda xs: bytes(b"ACGT"[x] for x in xs),
    "str1": lambda xs: "".join("ACGé"[x] for x in xs),
    "str4": lambda xs: "".join("A\U0001F600GT"[x] for x in xs),
    "tuple": lambda xs: tuple(xs),
}


def test_farrar_against_reference(generic):
    rng = random.Random(77)
    kinds = list(FARRAR_KINDS)
    for k in range(120):
        make = FARRAR_KINDS[kinds[k % len(kinds)]]
        m, n = rng.choice(LENGTHS), rng.choice(LENGTHS)
        if k % 20 == 0:
            n = rng.choice(LONG)
        letters = rng.randint(1, 4)
        qs = [rng.randrange(letters) for _ in range(m)]
        ts = [rng.randrange(letters) for _ in range(n)]
        q, t = make(qs), make(ts)
        a, b = rng.randint(-3, 5), rng.randint(-5, 3)
        g = rng.randint(-4, 3)
        want = gotoh(qs, ts, (a, b), g, g, True)
        kw = dict(match_score=a, mismatch_score=b, gap_score=g)
        assert farrar_all_ways(generic, q, t, **kw) == want, (q, t, kw)
        bound = (m + n) * max(abs(a), abs(b), abs(g))
        for w in (8, 16, 32, 64):
            if bound <= {8: 127, 16: 2**15 - 1, 32: 2**31 - 1, 64: 2**63 - 1}[w]:
                assert farrar_all_ways(generic, q, t, width=w, **kw) == want, (q, t, kw, w)
        if g != 0:
            ge = rng.randint(-3, 2)
            if ge != g:
                kw = dict(match_score=a, mismatch_score=b, gap_open_score=g, gap_extend_score=ge)
                assert farrar_all_ways(generic, q, t, **kw) == gotoh(qs, ts, (a, b), g, ge, True)


def test_farrar_scores_per_target(generic):
    q = "TACGGTAG"
    for go, ge in ((-1, -1), (2, 2), (-3, -1)):
        kw = dict(match_score=3, mismatch_score=-2, gap_open_score=go, gap_extend_score=ge)
        got = generic.smith_waterman_farrar_scores(q, TARGETS, **kw)
        assert got.tolist() == [gotoh(q, t, (3, -2), go, ge, True) for t in TARGETS]


def test_prepared_errors(generic):
    with pytest.raises(ValueError, match=LINEAR_ONLY):
        getattr(generic, PREP)("abc", "abd", gap_open_score=-3, gap_extend_score=-1)
    # gap_open_score alone is a linear gap of that value.
    prepared = getattr(generic, PREP)("ACGTTACG", "ACGACG", gap_open_score=-3)
    assert getattr(generic, READ)(prepared) == gotoh("ACGTTACG", "ACGACG", (2, -1), -3, -3, True)
    with pytest.raises(TypeError):
        getattr(generic, READ)("not prepared")
    with pytest.raises(ValueError, match=SYMBOL_LIMIT):
        getattr(generic, PREP)(list(range(300)), [1])
    with pytest.raises(ValueError, match=SYMBOL_LIMIT):
        generic.smith_waterman_farrar_score(list(range(300)), [1])
    with pytest.raises(ValueError, match=NARROW):
        getattr(generic, PREP)("a" * 40, "a" * 40, width=8)
    with pytest.raises(TypeError, match=BYTES_STR):
        getattr(generic, PREP)(b"ab", "ab")


# ------------------------------------------------- both modules together

def test_generic_agrees_with_varnel(varnel, generic):
    """Where both modules take the same recurrence: non-positive gaps and
    alphabets of at most 256 symbols, with the automatic width."""
    rng = random.Random(55)
    for k, (q, t, a, b, go, ge) in enumerate(random_cases(56, 80, affine=False)):
        gaps = (go, go) if k % 2 else (min(go, 0) - 2, min(ge, 0))
        kw = dict(match_score=a, mismatch_score=b, gap_open_score=min(gaps[0], 0),
                  gap_extend_score=min(gaps[1], 0))
        for name in ("smith_waterman_score", "needleman_wunsch_score",
                     "smith_waterman_farrar_score"):
            assert getattr(generic, name)(q, t, **kw) == getattr(varnel, name)(q, t, **kw), \
                (name, q, t, kw)
        if kw["gap_open_score"] == kw["gap_extend_score"]:
            assert getattr(generic, READ)(getattr(generic, PREP)(q, t, **kw)) == \
                getattr(varnel, READ)(getattr(varnel, PREP)(q, t, **kw))
    for big in (2**30, 2**57):
        kw = dict(match_score=big, mismatch_score=-big, gap_open_score=-2 * big,
                  gap_extend_score=-big)
        q = "".join(rng.choice("ACGT") for _ in range(12))
        t = "".join(rng.choice("ACGT") for _ in range(9))
        for name in ("smith_waterman_score", "needleman_wunsch_score"):
            assert getattr(generic, name)(q, t, **kw) == getattr(varnel, name)(q, t, **kw)


def test_against_parasail(generic):
    parasail = pytest.importorskip("parasail")
    rng = random.Random(31)
    for _ in range(40):
        q = "".join(rng.choice("ACGT") for _ in range(rng.randint(1, 120)))
        t = "".join(rng.choice("ACGT") for _ in range(rng.randint(1, 120)))
        a, b = rng.randint(1, 5), rng.randint(-5, 0)
        ge = rng.randint(-3, 0)
        go = ge - rng.randint(0, 4)
        matrix = parasail.matrix_create("ACGT", a, b)
        kw = dict(match_score=a, mismatch_score=b, gap_open_score=go, gap_extend_score=ge)
        assert generic.smith_waterman_score(q, t, **kw) == \
            parasail.sw_scan_32(q, t, -go, -ge, matrix).score
        assert generic.needleman_wunsch_score(q, t, **kw) == \
            parasail.nw_scan_32(q, t, -go, -ge, matrix).score
