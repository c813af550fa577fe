"""Pairs of int lists and tuples read in place: the shorter side's values
are numbered, by an array indexed by value when they span few values
(fewer than 256 + 16 per item of that side) and through the id table
otherwise, and the longer side's values look their ids up (a value outside
the numbered span has none).  Every layout must give the plain references'
answers, in both argument orders and both modules: spans just inside and
just at that limit, negative values, the ends of 64 bits (whose span does
not fit 64 bits), values of the longer side just outside the span or a
wrap-around away from it, numbered sides of 255 and 256 items, and items
that leave the road (an int beyond 64 bits, a str, a bool)."""

import functools
import random

import pytest

pytest.register_assert_rewrite("metric_helpers")

from conftest import require  # noqa: E402
from metric_helpers import (  # noqa: E402
    normalized, ref_indel, ref_jaro, ref_jaro_winkler, ref_levenshtein)

pytest.importorskip("numpy")

FUNCTIONS = ("indel_score", "indel_normalized_score", "damerau_levenshtein_score",
             "levenshtein_score", "jaro_similarity", "jaro_winkler_similarity")


def span_limit(nk):
    """The most values (hi - lo + 1) that nk values may span and still be
    numbered by value."""
    return 256 + 16 * nk if nk <= 255 else 64 + 4 * nk


def spanned(rng, nk, spread, lo):
    """nk values from lo to lo + spread, both ends held."""
    vals = [lo, lo + spread] + [rng.randint(lo, lo + spread) for _ in range(nk - 2)]
    rng.shuffle(vals)
    return vals[:nk]


def longer_side(rng, key, n, strangers):
    """n values: mostly the shorter side's, some of `strangers`."""
    return [rng.choice(strangers) if rng.random() < 0.3 else rng.choice(key) for _ in range(n)]


def layouts():
    """(name, shorter side, longer side)."""
    rng = random.Random(4242)
    out = []
    for nk, n in ((1, 5), (20, 20), (20, 70), (64, 65), (255, 300), (256, 256), (300, 700)):
        for name, extra in (("span at the limit", 0), ("span past the limit", 1)):
            spread = span_limit(nk) - 1 + extra if nk > 1 else 0
            lo = rng.randrange(-3000, 3000)
            key = spanned(rng, nk, spread, lo) if nk > 1 else [lo]
            hi = max(key)
            strangers = [lo - 1, hi + 1, lo + span_limit(nk), lo - span_limit(nk),
                         lo + 2**64 if lo < 0 else lo - 2**63, 2**63 - 1, -(2**63)]
            strangers = [s for s in strangers if -(2**63) <= s < 2**63]
            out.append((f"{name}, {nk} x {n}", key, longer_side(rng, key, n, strangers)))
    out.append(("negative values", [rng.randrange(-30, 0) for _ in range(30)],
                [rng.randrange(-35, 5) for _ in range(40)]))
    out.append(("the ends of 64 bits", [-(2**63), 2**63 - 1, 0, -1, 1] * 4,
                [2**63 - 1, -(2**63), 5, -1, 0, 1, 2**62] * 4))
    out.append(("one value and the far end", [2**63 - 1] * 10,
                [-(2**63), 2**63 - 1, 2**63 - 2, 0] * 4))
    out.append(("one value repeated", [7] * 12, [7, 8, 6, 7] * 5))
    key = [rng.randrange(1000) for _ in range(256)]
    out.append(("numbered side of 256 items", key, longer_side(rng, key, 300, [1000, -1])))
    key = [rng.randrange(26) for _ in range(2000)]
    out.append(("2000 items of 26 values", key, longer_side(rng, key, 2000, [26, -1])))
    # more than 255 distinct values in a span numbered by value: ids past
    # 255 from the 256th on
    key = rng.sample(range(-800, 800), 400)
    out.append(("400 distinct values", key, longer_side(rng, key, 450, [-801, 800, 5000])))
    key = [rng.getrandbits(64) - 2**63 for _ in range(300)]
    out.append(("300 values over 64 bits", key, longer_side(rng, key, 310, [0, 1])))
    out.append(("empty side", [], [1, 2, 3]))
    small = [rng.randrange(10) for _ in range(20)]
    for where in (0, 10, 19):
        wide = list(small)
        wide[where] = 2**70 + where
        out.append((f"an int beyond 64 bits at {where}", wide, small + [2**70 + where]))
    out.append(("an int beyond 64 bits on the longer side", small, small + [2**70, 3]))
    out.append(("a str item", small[:10] + ["7"] + small[10:], small + [7, "7"]))
    out.append(("bools among ints", [True, False] + small, small + [1, 0, True]))
    return out


LAYOUTS = layouts()


@functools.lru_cache(maxsize=None)
def expected(a, b):
    osa = ref_levenshtein(a, b, osa=True)
    lev = ref_levenshtein(a, b)
    indel = ref_indel(a, b)
    return {
        "indel_score": indel,
        "indel_normalized_score": normalized(indel, len(a) + len(b)),
        "damerau_levenshtein_score": osa,
        "levenshtein_score": lev,
        "jaro_similarity": ref_jaro(a, b),
        "jaro_winkler_similarity": ref_jaro_winkler(a, b),
    }


@pytest.mark.parametrize("name, key, other", LAYOUTS, ids=[x[0] for x in LAYOUTS])
def test_int_layouts_against_references(mod, name, key, other):
    require(mod, *FUNCTIONS)
    # The shorter side is numbered whichever argument it is; lists and
    # tuples alike.
    for a, b in ((key, other), (other, key), (tuple(key), list(other))):
        want = expected(tuple(a), tuple(b))
        for f in FUNCTIONS:
            assert getattr(mod, f)(a, b) == want[f], (f, name, len(a), len(b))


def test_repeated_values_get_one_id(mod):
    """Ids are given at first occurrences only: a side that repeats few
    values many times against one of each value."""
    require(mod, "indel_score", "damerau_levenshtein_score")
    rng = random.Random(9)
    for distinct in (1, 2, 5, 40):
        a = [rng.randrange(distinct) * 3 - 50 for _ in range(60)]
        b = sorted(set(a)) + [1000]
        for x, y in ((a, b), (b, a)):
            assert mod.indel_score(x, y) == ref_indel(x, y), distinct
            assert mod.damerau_levenshtein_score(x, y) == ref_levenshtein(x, y, osa=True), \
                distinct
