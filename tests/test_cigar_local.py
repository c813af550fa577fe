"""Local CIGARs: the trade engine of smith_waterman_trade_cigar against its
plain passes, its fallback, and every local CIGAR function re-scored against
smith_waterman_score, positive gap parts included, for every input kind."""

import random

import numpy as np
import pytest

import cigar_reference as ref
from metric_helpers import ENCODINGS, mutate, random_symbols

LETTERS = "ACGT"


def text(symbols):
    return "".join(LETTERS[x] for x in symbols)


def random_pairs(seed, count):
    rng = random.Random(seed)
    for k in range(count):
        if k % 4 == 3:
            q = random_symbols(rng, rng.randrange(40, 140))
            t = random_symbols(rng, 20) + mutate(rng, q, edits=8) + random_symbols(rng, 20)
        else:
            q = random_symbols(rng, rng.randrange(0, 18))
            t = random_symbols(rng, rng.randrange(0, 18))
        yield text(q), text(t), rng.randrange(1, 4), -rng.randrange(0, 3)


@pytest.mark.parametrize(
    "query, target, match, gap, want",
    [
        ("", "ACGT", 2, -1, ""),
        ("ACGT", "", 2, -1, ""),
        ("A", "B", 2, -1, ""),
        ("A", "AA", 2, -1, "1="),
        ("ACGT", "TTACGTT", 2, -1, "4="),
        ("AAB", "AB", 2, -1, "2="),
        ("AB", "AxB", 2, -1, "1=1I1="),
        ("AB", "AxB", 2, 0, "1=1I1="),
        ("AXXB", "AB", 3, -1, "1=2D1="),
    ],
)
def test_trade_examples(mod, query, target, match, gap, want):
    got = mod.smith_waterman_trade_cigar(query, target, match_score=match, gap_score=gap)
    assert got == want


@pytest.mark.parametrize("gap", [-2, -1, 0])
def test_trade_matches_its_passes(mod, gap):
    for q, t, a, b in random_pairs(30 - gap, 40):
        for width in (None, 64):
            got = mod.smith_waterman_trade_cigar(q, t, match_score=a, mismatch_score=b,
                                                 gap_score=gap, width=width)
            assert got == ref.trade_cigar(q, t, a, b, gap), (q, t, a, b)
        assert ref.ops_score(got, a, b, gap, gap) == mod.smith_waterman_score(
            q, t, match_score=a, mismatch_score=b, gap_score=gap)
        if got and len(q) < 20:
            assert ref.placements(got, q, t)


@pytest.mark.parametrize("n", [4097, 5000, 9000])
def test_trade_block_of_one_query_row(mod, n):
    # A free gap makes the block two query rows by n + 2 target columns; its
    # split leaves a block of one row and more than 4,096 cells.
    target = "A" + "x" * n + "C"
    assert mod.smith_waterman_trade_cigar("AC", target, gap_score=0) == f"1={n}I1="
    assert mod.smith_waterman_trade_cigar("ACG", target + "G", gap_score=0) == f"1={n}I2="


@pytest.mark.parametrize(
    "gaps",
    [{"gap_score": 1}, {"gap_open_score": -2, "gap_extend_score": -1},
     {"gap_open_score": -1, "gap_extend_score": 1}],
)
def test_trade_falls_back_to_the_local_cigar(mod, gaps):
    for q, t, a, b in random_pairs(5, 24):
        args = dict(match_score=a, mismatch_score=b, **gaps)
        assert mod.smith_waterman_trade_cigar(q, t, **args) == \
            mod.smith_waterman_cigar(q, t, **args)


@pytest.mark.parametrize(
    "gaps",
    [{"gap_score": -1}, {"gap_score": 0}, {"gap_score": 2},
     {"gap_open_score": -3, "gap_extend_score": -1}],
)
def test_global_trade_is_the_global_cigar(mod, gaps):
    for q, t, a, b in random_pairs(6, 24):
        args = dict(match_score=a, mismatch_score=b, **gaps)
        assert mod.needleman_wunsch_trade_cigar(q, t, **args) == \
            mod.needleman_wunsch_cigar(q, t, **args)


def test_trade_errors(mod):
    wide = "".join(chr(0x4E00 + k) for k in range(300))
    if mod.__name__.endswith("_generic"):
        # Its roads for gaps of 0 or less take what its positive-gap road takes.
        assert mod.smith_waterman_trade_cigar(wide, wide) == "300="
    else:
        with pytest.raises(ValueError, match="at most 256 distinct symbols"):
            mod.smith_waterman_trade_cigar(wide, wide)
    with pytest.raises(ValueError, match="width must be None"):
        mod.smith_waterman_trade_cigar("a", "b", width=7)
    with pytest.raises(TypeError):
        mod.smith_waterman_trade_cigar("a", "b", gap_score=0.5)


# ---- every local CIGAR re-scores to smith_waterman_score ----------------------

POSITIVE_GAPS = [
    pytest.param((1, 1), id="linear+1"),
    pytest.param((2, 2), id="linear+2"),
    pytest.param((-2, 1), id="open-2-ext+1"),
    pytest.param((1, -1), id="open+1-ext-1"),
    pytest.param((-1, -1), id="linear-1"),
    pytest.param((-3, -1), id="open-3-ext-1"),
]

LOCAL_CIGARS = ("smith_waterman_cigar", "smith_waterman_trace_cigar",
                "smith_waterman_trade_cigar")


def forms(symbols):
    """The same symbols as every input kind; iterators are made per call."""
    out = {name: (lambda enc=enc: enc(symbols)) for name, enc in ENCODINGS.items()}
    out["list"] = lambda: [f"s{x}" for x in symbols]
    out["iterator"] = lambda: iter([f"s{x}" for x in symbols])
    out["array"] = lambda: np.array(symbols, dtype=np.int64)
    return out


@pytest.mark.parametrize("gaps", POSITIVE_GAPS)
def test_local_cigars_rescore_to_the_local_optimum(mod, gaps):
    o, e = gaps
    rng = random.Random(o * 7 + e)
    for _ in range(12):
        q = random_symbols(rng, rng.randrange(0, 11))
        t = random_symbols(rng, rng.randrange(0, 11))
        a, b = rng.randrange(-1, 4), rng.randrange(-3, 2)
        args = dict(match_score=a, mismatch_score=b, gap_open_score=o, gap_extend_score=e)
        best = mod.smith_waterman_score(text(q), text(t), **args)
        assert best == ref.affine_optimum(text(q), text(t), a, b, o, e, True)
        want = None
        for kind, make in forms(q).items():
            qt = forms(t)[kind]
            for name in LOCAL_CIGARS:
                f = getattr(mod, name)
                got = f(make(), qt(), **args)
                if want is None:
                    want = got
                    assert ref.ops_score(got, a, b, o, e) == best, (q, t, a, b, got)
                    assert not got or ref.placements(got, text(q), text(t)), got
                assert got == want, (name, kind, q, t, a, b)


def test_positive_gap_example(mod):
    # An alignment may start with a gap when gap parts are positive.
    args = dict(match_score=-1, mismatch_score=-1, gap_open_score=-2, gap_extend_score=2)
    best = mod.smith_waterman_score("B", "AB", **args)
    got = mod.smith_waterman_cigar("B", "AB", **args)
    assert ref.ops_score(got, -1, -1, -2, 2) == best
