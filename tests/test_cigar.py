"""CIGAR text of optimal local and global alignments, and its digest."""

import random

import pytest

from align_reference import gotoh
from cigar_reference import rescore
from conftest import require

CIGAR_FUNCS = (
    "smith_waterman_cigar",
    "smith_waterman_trace_cigar",
    "_smith_waterman_cigar_digest",
    "needleman_wunsch_cigar",
    "needleman_wunsch_trace_cigar",
    "_needleman_wunsch_cigar_digest",
)
MASK = (1 << 64) - 1


@pytest.fixture
def cm(mod):
    require(mod, *CIGAR_FUNCS)
    return mod


def digest(text):
    h = 0x14650FB0739D0383
    data = text.encode()
    for b in data:
        h = ((h ^ b) * 0x100000001B3) & MASK
    return ((h ^ len(data)) * 0x100000001B3) & MASK


def random_case(rng):
    q = "".join(rng.choice("ACGT") for _ in range(rng.randrange(0, 14)))
    t = "".join(rng.choice("ACGT") for _ in range(rng.randrange(0, 14)))
    return q, t, rng.randrange(1, 5), -rng.randrange(0, 4)


@pytest.mark.parametrize(
    "query, target, kwargs, expected",
    [
        ("", "", {}, ""),
        ("", "abc", {}, "3I"),
        ("ab", "", {}, "2D"),
        ("A", "AA", {}, "1I1="),  # diagonal wins its tie with 'I'
        ("AB", "BA", {}, "1I1=1D"),  # 'D' wins its tie with 'I'
        ("A", "B", {}, "1X"),
        ("A", "AB", {"match_score": 1, "mismatch_score": 1}, "1I1X"),
        ("ACGTTTGA", "CGTGA", {"gap_score": 0}, "1D2=2D3="),
        ("ACGTTTGA", "CGTGA", {"gap_open_score": -1, "gap_extend_score": -1}, None),
    ],
)
def test_global_examples(cm, query, target, kwargs, expected):
    got = cm.needleman_wunsch_cigar(query, target, **kwargs)
    if expected is None:  # equal open and extend: the linear road of that gap
        expected = cm.needleman_wunsch_cigar(query, target, gap_score=kwargs["gap_open_score"])
    assert got == expected
    assert cm.needleman_wunsch_trace_cigar(query, target, **kwargs) == got
    assert cm._needleman_wunsch_cigar_digest(query, target, **kwargs) == digest(got)


@pytest.mark.parametrize(
    "query, target, kwargs, expected",
    [
        ("ACGTTT", "CGT", {}, "3="),
        ("xy", "ab", {}, ""),  # no positive cell
        ("", "abc", {}, ""),
        ("xAAxAAx", "AAAA", {"gap_score": -3}, "2=1X1="),
        ("xAAxxxxAAx", "AAAA", {"gap_score": -3}, "2="),
        ("AACAA", "AAAA", {"gap_score": -1}, "2=1D2="),
    ],
)
def test_local_examples(cm, query, target, kwargs, expected):
    assert cm.smith_waterman_cigar(query, target, **kwargs) == expected
    assert cm.smith_waterman_trace_cigar(query, target, **kwargs) == expected
    assert cm._smith_waterman_cigar_digest(query, target, **kwargs) == digest(expected)


def test_digest_constants(cm):
    assert digest("") == 4953163356653287321
    assert digest("4=") == 7717011764544545390
    assert cm._smith_waterman_cigar_digest("xy", "ab") == 4953163356653287321
    assert cm._needleman_wunsch_cigar_digest("AAAA", "AAAA") == 7717011764544545390


GAP_MODELS = [
    pytest.param({"gap_score": -1}, id="linear-1"),
    pytest.param({"gap_score": -2}, id="linear-2"),
    pytest.param({"gap_score": 0}, id="linear0"),
    pytest.param({"gap_score": 1}, id="linear+1"),
    pytest.param({"gap_open_score": -3, "gap_extend_score": -1}, id="affine-3-1"),
    pytest.param({"gap_open_score": 0, "gap_extend_score": -1}, id="affine0-1"),
    pytest.param({"gap_open_score": -2, "gap_extend_score": 1}, id="affine-2+1"),
]


def gap_pair(kwargs):
    if "gap_score" in kwargs:
        return kwargs["gap_score"], kwargs["gap_score"]
    return kwargs["gap_open_score"], kwargs["gap_extend_score"]


@pytest.mark.parametrize("gaps", GAP_MODELS)
def test_global_random_against_reference(cm, gaps):
    rng = random.Random(2026)
    o, e = gap_pair(gaps)
    for _ in range(120):
        q, t, a, b = random_case(rng)
        cigar = cm.needleman_wunsch_cigar(q, t, match_score=a, mismatch_score=b, **gaps)
        score, qe, te = rescore(cigar, q, t, 0, 0, a, b, o, e, global_=True)
        assert (qe, te) == (len(q), len(t)), (q, t, cigar)
        assert score == gotoh(q, t, (a, b), o, e, False), (q, t, a, b, cigar)
        if o == e and not (a == b):
            path = cm.needleman_wunsch_path_info(q, t, match_score=a, mismatch_score=b, **gaps)
            assert cigar == path.cigar, (q, t, a, b)
        assert cm.needleman_wunsch_trace_cigar(q, t, match_score=a, mismatch_score=b, **gaps) == cigar
        assert cm._needleman_wunsch_cigar_digest(
            q, t, match_score=a, mismatch_score=b, **gaps
        ) == digest(cigar)


@pytest.mark.parametrize("gaps", GAP_MODELS)
def test_local_random_against_reference(cm, gaps):
    rng = random.Random(7)
    o, e = gap_pair(gaps)
    for _ in range(120):
        q, t, a, b = random_case(rng)
        cigar = cm.smith_waterman_cigar(q, t, match_score=a, mismatch_score=b, **gaps)
        if o == e:  # linear gaps: the CIGAR of the path traceback
            path = cm.smith_waterman_path_info(q, t, match_score=a, mismatch_score=b, **gaps)
            assert cigar == path.cigar, (q, t, a, b)
            score, qe, te = rescore(cigar, q, t, path.query_start, path.target_start, a, b, o, e)
            assert (qe, te) == (path.query_end, path.target_end)
            assert score == gotoh(q, t, (a, b), o, e, True), (q, t, a, b, cigar)
        assert cm.smith_waterman_trace_cigar(q, t, match_score=a, mismatch_score=b, **gaps) == cigar
        assert cm._smith_waterman_cigar_digest(
            q, t, match_score=a, mismatch_score=b, **gaps
        ) == digest(cigar)


@pytest.mark.parametrize("width", [None, 8, 16, 32, 64])
def test_every_width_gives_the_same_text(cm, width):
    rng = random.Random(11)
    for _ in range(40):
        q, t, a, b = random_case(rng)
        for name in ("smith_waterman_cigar", "needleman_wunsch_cigar"):
            f = getattr(cm, name)
            assert f(q, t, match_score=a, mismatch_score=b, width=width) == f(
                q, t, match_score=a, mismatch_score=b
            )


@pytest.mark.parametrize(
    "query, target",
    [
        (b"ACGT" * 3, b"AGT" * 4),
        ([1, "x", (2,), 1], ["x", 1, (2,)]),
    ],
)
def test_other_input_kinds_match_str(cm, query, target):
    ids = {}

    def as_str(seq):
        return "".join(chr(0x100 + ids.setdefault(x, len(ids))) for x in seq)

    for name in ("smith_waterman_cigar", "needleman_wunsch_cigar"):
        f = getattr(cm, name)
        if isinstance(query, bytes):
            assert f(query, target) == f(query.decode(), target.decode())
        else:
            assert f(query, target) == f(as_str(query), as_str(target))


@pytest.mark.parametrize("m, n", [(4095, 4097), (4096, 4096)])
def test_large_global_pairs_are_optimal(cm, m, n):
    # 4095 x 4097 is the largest full move matrix; 4096 x 4096 is split.
    rng = random.Random(m)
    q = "".join(rng.choice("ACGT") for _ in range(m))
    t = list(q)
    for _ in range(400):
        k = rng.randrange(len(t))
        t[k] = rng.choice("ACGT")
    t = "".join(t)[: n - 20] + "".join(rng.choice("ACGT") for _ in range(20))
    t = (t + "A" * n)[:n]
    cigar = cm.needleman_wunsch_cigar(q, t)
    score, qe, te = rescore(cigar, q, t, 0, 0, 2, -1, -1, -1, global_=True)
    assert (qe, te) == (m, n)
    assert score == cm.needleman_wunsch_score(q, t)


def test_split_road_takes_the_leftmost_split_column(cm):
    # Two query rows against more than 2^24 - 1 cells: the middle row is
    # crossed at the leftmost best column, so the first match comes first;
    # the full matrix would put both matches at the end.
    n = 8_400_000
    assert cm.needleman_wunsch_cigar("AA", "A" * n) == f"1={n - 2}I1="
    assert cm.needleman_wunsch_cigar("AA", "A" * 4000) == "3998I2="


def test_errors(cm):
    wide = "".join(chr(0x4E00 + k) for k in range(300))
    for name in ("smith_waterman_cigar", "needleman_wunsch_cigar", "_smith_waterman_cigar_digest"):
        f = getattr(cm, name)
        if cm.__name__.endswith("_generic"):
            # Its roads for gaps of 0 or less take what its positive-gap road takes.
            assert f(wide, wide[::-1]) == (digest("1=") if "digest" in name else
                                          "1=" if "smith" in name else "1I149X1=1D149X")
        else:
            with pytest.raises(ValueError,
                               match="Farrar token channel supports at most 256 distinct"):
                f(wide, wide[::-1])
        with pytest.raises(TypeError):
            f("a", "b", match_score=1.5)
        with pytest.raises(ValueError):
            f("a", "b", width=12)


def test_generic_positive_gap_takes_any_alphabet(generic):
    require(generic, *CIGAR_FUNCS)
    wide = "".join(chr(0x4E00 + k) for k in range(300))
    assert generic.needleman_wunsch_cigar(wide, wide, gap_score=1) == "300="
    assert generic.smith_waterman_cigar(wide, wide, gap_score=1) == "300="
    # So do its other gap roads.
    assert generic.smith_waterman_cigar(wide, wide, gap_score=-1) == "300="
    assert generic.needleman_wunsch_cigar(wide, wide, gap_open_score=-3,
                                          gap_extend_score=-1) == "300="
