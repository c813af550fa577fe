"""The positive linear gap road: tokenised pair, closed forms, then the
anti-diagonal kernels.  Every call here has gap_score > 0 (and no separate
open/extend), so it takes that road.  Unlike the striped local kernels, these
let a gap start at the matrix edge (the textbook recurrence), which is what
the reference below computes."""

import random

import pytest

from align_reference import gotoh
from conftest import require
from test_score_entry import NARROW, automatic_width, call


@pytest.mark.parametrize(
    "local, q, t, kw, want",
    [
        (True, "", "x" * 50, dict(gap_score=1), 0),
        (True, "a", "", dict(gap_score=3), 0),
        (True, "a", "b", dict(gap_score=1), 1),  # max(0, -1, 0 + 1, 0 + 1)
        (False, "", "", dict(gap_score=1), 0),
        (False, "", "abc", dict(gap_score=2), 6),
        (False, "a", "", dict(gap_score=5), 5),
        (False, "a", "a", dict(gap_score=1), 2),  # max(2, 1 + 1, 1 + 1)
        (False, "a", "a", dict(gap_score=3), 6),  # both borders 3, plus 3
        # A gap may start at the edge: all gaps beat the one match here.
        (True, "ab", "cd", dict(match_score=1, mismatch_score=-5, gap_score=2), 6),
        (True, "abc", "abc", dict(gap_score=1), 6),
    ],
)
def test_fixed_scores(mod, local, q, t, kw, want):
    require(mod, "smith_waterman_score", "needleman_wunsch_score")
    assert call(mod, local, q, t, **kw) == want
    g = kw["gap_score"]
    assert want == gotoh(q, t, (kw.get("match_score", 2), kw.get("mismatch_score", -1)), g, g,
                         local)


def _sequences(rng, kind, length, letters):
    pools = {
        "bytes": b"ACGTN",
        "str1": "ACGTN",
        "str2": "ĀāĂăĄ",
        "str4": "\U0001F600\U0001F601\U0001F602\U0001F603\U0001F604",
        "list": [("a",), 7, "x", None, 2.5],
    }
    pool = list(pools[kind])[:letters]
    items = [rng.choice(pool) for _ in range(length)]
    if kind == "bytes":
        return bytes(items)
    if kind.startswith("str"):
        return "".join(items)
    return items


# One-token query against a long target (one cell per diagonal), equal
# lengths (full 16-lane runs and a short last run), lengths around 64 / 128.
SHAPES = [(1, 40), (40, 1), (40, 40), (17, 16), (63, 65), (64, 64), (65, 3),
          (127, 20), (5, 129), (0, 12), (2, 0), (33, 31)]


@pytest.mark.parametrize("local", [True, False], ids=["local", "global"])
@pytest.mark.parametrize("kind", ["bytes", "str1", "str2", "str4", "list"])
def test_against_textbook_at_every_width(mod, local, kind):
    require(mod, "smith_waterman_score", "needleman_wunsch_score")
    rng = random.Random(f"{local}-{kind}")
    for m, n in SHAPES:
        q = _sequences(rng, kind, m, rng.randint(1, 5))
        t = _sequences(rng, kind, n, rng.randint(1, 5))
        a, b, g = rng.randint(-3, 4), rng.randint(-4, 2), rng.randint(1, 3)
        want = gotoh(q, t, (a, b), g, g, local)
        kw = dict(match_score=a, mismatch_score=b, gap_score=g)
        assert call(mod, local, q, t, **kw) == want, (q, t, kw)
        auto = automatic_width(q, t, (a, b, g), True, False)
        for w in (8, 16, 32, 64):
            if w < auto:
                with pytest.raises(ValueError, match=NARROW):
                    call(mod, local, q, t, width=w, **kw)
            else:
                assert call(mod, local, q, t, width=w, **kw) == want, (q, t, kw, w)


def test_same_score_at_all_four_lane_widths(mod):
    """Small scores fit the 8-bit member; forcing 16/32/64 must agree."""
    require(mod, "smith_waterman_score", "needleman_wunsch_score")
    rng = random.Random(77)
    for _ in range(40):
        q = "".join(rng.choice("ACG") for _ in range(rng.randint(1, 30)))
        t = "".join(rng.choice("ACG") for _ in range(rng.randint(1, 30)))
        for local in (True, False):
            scores = {call(mod, local, q, t, match_score=2, mismatch_score=-1, gap_score=1, width=w)
                      for w in (8, 16, 32, 64)}
            assert scores == {gotoh(q, t, (2, -1), 1, 1, local)}


@pytest.mark.parametrize("local", [True, False], ids=["local", "global"])
def test_large_scores_in_64_bit_lanes(mod, local):
    """64-bit lanes take the emulated signed maximum; values of both signs
    beyond 32 bits."""
    require(mod, "smith_waterman_score", "needleman_wunsch_score")
    rng = random.Random(3)
    big = 2**50
    for _ in range(12):
        q = bytes(rng.choice(b"ACGT") for _ in range(rng.randint(1, 40)))
        t = bytes(rng.choice(b"ACGT") for _ in range(rng.randint(1, 40)))
        a, b = rng.choice([big, -big, 3 * big]), rng.choice([-3 * big, -big, big // 2])
        g = rng.choice([1, big // 3, big])
        assert call(mod, local, q, t, match_score=a, mismatch_score=b, gap_score=g) == \
            gotoh(q, t, (a, b), g, g, local)


@pytest.mark.parametrize("local", [True, False], ids=["local", "global"])
def test_more_than_256_distinct_objects(mod, local):
    """The tokenised pair has no symbol limit: 16-bit tokens and lanes.
    (A str pair with that many code points takes the wide-token road
    instead; see test_score_entry.py.)"""
    require(mod, "smith_waterman_score", "needleman_wunsch_score")
    rng = random.Random(8)
    q = [rng.randrange(300) for _ in range(70)]
    t = q[10:50] + [rng.randrange(300) for _ in range(20)]
    q += list(range(1000, 1260))  # make sure of more than 256 distinct items
    assert call(mod, local, q, t, gap_score=1) == gotoh(q, t, (2, -1), 1, 1, local)


def test_results_never_below_their_floors(mod):
    require(mod, "smith_waterman_score", "needleman_wunsch_score")
    rng = random.Random(13)
    for _ in range(30):
        q = "".join(rng.choice("AB") for _ in range(rng.randint(0, 20)))
        t = "".join(rng.choice("AB") for _ in range(rng.randint(0, 20)))
        a, b, g = rng.randint(-9, 9), rng.randint(-9, 9), rng.randint(1, 4)
        assert mod.smith_waterman_score(q, t, match_score=a, mismatch_score=b, gap_score=g) >= 0
        assert mod.needleman_wunsch_score(q, t, match_score=a, mismatch_score=b, gap_score=g) \
            >= g * (len(q) + len(t))
