"""Levenshtein (with every cut-off), OSA and Indel over pairs whose sides
share a prefix, a suffix or both: equal sides, one side a prefix or a
suffix of the other, prefix and suffix that overlap on the shorter side,
affixes that cross 64-symbol words, on the byte road and every token road,
both argument orders, against plain references."""

import functools
import random

import pytest

pytest.register_assert_rewrite("metric_helpers")

from conftest import require  # noqa: E402
from metric_helpers import (  # noqa: E402
    encode_pair, mutate, normalized, random_symbols, ref_jaro, ref_osa)
from test_indel import cached_indel  # noqa: E402
from test_levenshtein import cached_distance  # noqa: E402

KINDS = ["bytes", "latin1", "ucs2", "ucs4", "tuple", "ints", "mixed"]


@functools.lru_cache(maxsize=None)
def cached_osa(a, b):
    return ref_osa(a, b)


def affix_pairs():
    """Symbol lists (ids 0..15) sharing affixes, as tuples."""
    edges = [
        ([], []), ([3], [3]), ([1, 2, 3], [1, 2, 3]),
        ([1, 1], [1, 1, 1]),            # prefix and suffix overlap on the shorter side
        ([1, 2, 1, 2], [1, 2]),         # one side a prefix (and a suffix) of the other
        ([1, 2, 1], [1]),
        ([2, 1, 2], [2, 2]),            # only a middle symbol is left
        ([5, 1, 2, 3], [1, 2, 3]),      # one side a suffix of the other
        ([1, 2, 3, 4], [2, 1, 3, 4]),   # a swap right after an empty prefix
        ([1, 2, 3, 4], [1, 2, 4, 3]),   # a swap right before an empty suffix
        ([0] * 70, [0] * 69),
        ([0] * 9 + [1] + [0] * 9, [0] * 9 + [2] + [0] * 9),
    ]
    rng = random.Random(77)
    pairs = [(tuple(a), tuple(b)) for a, b in edges]
    for p in (1, 7, 8, 9, 70):
        for s in (0, 1, 8, 65):
            for middle in (0, 5, 60):
                pre = random_symbols(rng, p, 16)
                suf = random_symbols(rng, s, 16)
                a = random_symbols(rng, middle, 4)
                b = mutate(rng, a, 4, 3) if rng.random() < 0.5 else random_symbols(rng, middle // 2, 4)
                pairs.append((tuple(pre + a + suf), tuple(pre + b + suf)))
    return pairs


PAIRS = affix_pairs()


@pytest.mark.parametrize("kind", KINDS)
def test_affix_pairs_against_references(mod, kind):
    require(mod, "levenshtein_score", "levenshtein_normalized_score", "damerau_levenshtein_score",
            "damerau_levenshtein_normalized_score", "indel_score", "indel_normalized_score")
    for a, b in PAIRS:
        lev, osa, indel = cached_distance(a, b), cached_osa(a, b), cached_indel(a, b)
        longer = max(len(a), len(b))
        for x, y in (encode_pair(kind, a, b), encode_pair(kind, a, b)[::-1]):
            assert mod.levenshtein_score(x, y) == lev, (a, b)
            assert mod.damerau_levenshtein_score(x, y) == osa, (a, b)
            assert mod.indel_score(x, y) == indel, (a, b)
            # The normalised forms divide by the untrimmed sizes.
            assert mod.damerau_levenshtein_normalized_score(x, y) == normalized(osa, longer)
            assert mod.indel_normalized_score(x, y) == \
                (1.0 if not a and not b else 1 - indel / (len(a) + len(b)))
            for cutoff in range(lev + 2):
                # Clamped to cutoff + 1 whenever both sides are non-empty,
                # also when trimming empties one of them.
                expected = min(lev, cutoff + 1) if a and b else lev
                assert mod.levenshtein_score(x, y, score_cutoff=cutoff) == expected, \
                    (a, b, cutoff)
                assert mod.levenshtein_normalized_score(x, y, score_cutoff=cutoff) == \
                    normalized(expected, longer)


@pytest.mark.parametrize("kind", ["bytes", "ucs2", "tuple"])
def test_long_equal_and_nested_sides(mod, kind):
    """Sides of thousands of symbols that trimming empties (equal, or one
    inside the other) or reduces to a few symbols."""
    require(mod, "levenshtein_score", "damerau_levenshtein_score", "indel_score")
    rng = random.Random(5)
    a = random_symbols(rng, 5000, 16)
    cases = [
        (a, list(a), 0, 0, 0),
        (a, a[:4000], 1000, 1000, 1000),
        (a, a[1000:], 1000, 1000, 1000),
        (a, a[:2500] + [a[2500] ^ 1] + a[2501:], 1, 1, 2),
    ]
    for x, y, lev, osa, indel in cases:
        qx, qy = encode_pair(kind, x, y)
        assert mod.levenshtein_score(qx, qy) == lev
        assert mod.levenshtein_score(qx, qy, score_cutoff=10) == min(lev, 11)
        assert mod.damerau_levenshtein_score(qx, qy) == osa
        assert mod.indel_score(qy, qx) == indel


# Two str read as their code units: symbols 0..7 are the code points 0..7
# (NUL included, what a table padded with zeros would wrongly match) and
# 8..15 wide code points of a kind, so that a side holding no wide symbol
# is of the one-byte kind.
WIDE_KINDS = {"ucs2": 0x4E00, "ucs4": 0x1F600}


def str_side(ids, wide):
    return "".join(chr(x) if x < 8 else chr(WIDE_KINDS[wide] + x) for x in ids)


def short_str_pairs():
    """Pairs whose middles (what trimming leaves) have 1, 15 to 17, 31 to 33
    and 63 to 65 symbols inside affixes of 0, 3 and 70 symbols, so that the
    shorter middle falls on both sides of the roads that change at 16, 32
    and 64 units; one middle holds wide symbols and the other none, so that
    without affixes (which hold both) the sides are str of two kinds."""
    rng = random.Random(1617)
    pairs = []
    for middle in (1, 15, 16, 17, 31, 32, 33, 63, 64, 65):
        for affix in (0, 3, 70):
            pre = random_symbols(rng, affix, 16)
            suf = random_symbols(rng, affix // 2, 16)
            a = random_symbols(rng, middle, 8)
            a[rng.randrange(middle)] = 8 + rng.randrange(8)
            if rng.random() < 0.5:
                b = [x % 8 for x in mutate(rng, a, 8, 4)]
            else:
                b = random_symbols(rng, middle + rng.choice([-1, 0, 2]), 12)
            # the ends of the middles differ, so trimming stops there
            a[0], a[-1] = 7, 6
            if b:
                b[0], b[-1] = 5, 4
            pairs.append((tuple(pre + a + suf), tuple(pre + b + suf)))
    return pairs


@pytest.mark.parametrize("wide", list(WIDE_KINDS))
def test_str_pairs_trimmed_before_the_kernel(mod, wide):
    require(mod, "damerau_levenshtein_score", "damerau_levenshtein_normalized_score",
            "indel_score", "indel_normalized_score")
    for a, b in short_str_pairs():
        osa, indel = cached_osa(a, b), cached_indel(a, b)
        x, y = str_side(a, wide), str_side(b, wide)
        for q, t in ((x, y), (y, x)):
            assert mod.damerau_levenshtein_score(q, t) == osa, (len(a), len(b))
            assert mod.indel_score(q, t) == indel, (len(a), len(b))
            assert mod.damerau_levenshtein_normalized_score(q, t) == \
                normalized(osa, max(len(a), len(b)))
            assert mod.indel_normalized_score(q, t) == 1 - indel / (len(a) + len(b))


# A short table side whose code units span at most 256 values is indexed by
# the unit's offset from its lowest unit: target units just below the lowest
# and just past the highest, 256 away and a plane away must match nothing,
# the lowest and highest their own, whether the span is zeroed whole (no
# longer than the pair) or unit by unit (a wide span against a short pair),
# a span that crosses a page boundary included.  A one-byte side against a
# wider str takes the same table.  Jaro and Levenshtein read it too.
@pytest.mark.parametrize("low", [0x61, 0x4E80, 0x1F6F0])
@pytest.mark.parametrize("span", [1, 3, 40, 256])
def test_str_pairs_with_a_narrow_span_side(mod, low, span):
    require(mod, "damerau_levenshtein_score", "indel_score", "levenshtein_score",
            "jaro_similarity")
    rng = random.Random(low * 7 + span)
    high = low + span - 1
    inside = sorted({low, high, low + span // 2, low + span // 3})
    outside = [x for x in (low - 1, high + 1, low + 256, high - 256, low + 0x10000) if x > 0]
    for m in (1, 2, 7, 33, 64):
        q = [rng.choice(inside) for _ in range(m)]
        if m >= 2:
            q[0], q[-1] = low, high
        a, x = tuple(q), "".join(map(chr, q))
        for n in (1, 3, m, 90):
            t = [rng.choice(inside + outside) for _ in range(n)]
            b, y = tuple(t), "".join(map(chr, t))
            osa, indel, lev = cached_osa(a, b), cached_indel(a, b), cached_distance(a, b)
            jaro = ref_jaro(a, b)
            for s, u in ((x, y), (y, x)):
                assert mod.damerau_levenshtein_score(s, u) == osa, (m, n)
                assert mod.indel_score(s, u) == indel, (m, n)
                assert mod.levenshtein_score(s, u) == lev, (m, n)
                assert mod.jaro_similarity(s, u) == pytest.approx(jaro, abs=1e-12), (m, n)


# A table side whose code units all lie in one page of 256 is indexed by the
# unit's offset in that page: a target unit one page up or down, or in
# another plane, at the offset of a query unit must match nothing, and the
# first and last units of the page their own.  A side that also holds the
# unit just below the page takes another road; both must agree with the
# references, pair by pair and as one query against all its targets.
@pytest.mark.parametrize("base", [0x100, 0x4E00, 0xFF00, 0x1F600])
@pytest.mark.parametrize("straddle", [False, True])
def test_str_pairs_with_a_one_page_side(mod, base, straddle):
    require(mod, "damerau_levenshtein_score", "indel_score", "damerau_levenshtein_scores",
            "indel_scores")
    rng = random.Random(base + straddle)
    page = [base + k for k in (0, 1, 2, 0x7F, 0xFE, 0xFF)]
    aliases = [base - 1, base - 0x100, base + 0x100, base + 0x1FF, base + 0x10000]
    for m in (1, 5, 16, 17, 33, 64):
        q = [rng.choice(page) for _ in range(m)]
        if straddle:
            q[rng.randrange(m)] = base - 1
        targets = []
        for n in (0, 1, m, 70):
            targets.append([rng.choice(page + aliases) for _ in range(n)])
            targets.append([x if x >= base - 0x100 else rng.choice(aliases)
                            for x in mutate(rng, q, 4, 3)])
        a, x = tuple(q), "".join(map(chr, q))
        expected = [(cached_osa(a, tuple(t)), cached_indel(a, tuple(t))) for t in targets]
        ys = ["".join(map(chr, t)) for t in targets]
        for y, (osa, indel) in zip(ys, expected):
            for s, u in ((x, y), (y, x)):
                assert mod.damerau_levenshtein_score(s, u) == osa, (m, len(y))
                assert mod.indel_score(s, u) == indel, (m, len(y))
        assert mod.damerau_levenshtein_scores(x, ys).tolist() == [e[0] for e in expected], m
        assert mod.indel_scores(x, ys).tolist() == [e[1] for e in expected], m


# Two str of different storage kinds sharing a prefix and a suffix of 0 to
# 33 code points, which the narrower kind holds too: each affix must stop at
# its first differing code unit, also where the wider unit's low bytes are
# the narrower unit (0x161 against 0x61).
TWO_KINDS = {
    ("latin1", "ucs2"): ("abc\u00e9", {"a": "\u0161", "b": "\u0162", "c": "\u0263",
                                       "\u00e9": "\u01e9"}, "\u4e02"),
    ("latin1", "ucs4"): ("abc\u00e9", {"a": "\U00010061", "b": "\U00010062",
                                       "c": "\U00010063", "\u00e9": "\U000100e9"},
                         "\U0001F600"),
    ("ucs2", "ucs4"): ("ab\u4e00\u4e01", {"a": "\U00010061", "b": "\U00010062",
                                          "\u4e00": "\U00014e00", "\u4e01": "\U00014e01"},
                       "\U0001F600"),
}


@pytest.mark.parametrize("kinds", list(TWO_KINDS), ids="-".join)
def test_affixes_of_str_of_two_kinds(mod, kinds):
    require(mod, "damerau_levenshtein_score", "indel_score", "levenshtein_score")
    alphabet, alias, wide = TWO_KINDS[kinds]
    rng = random.Random(len(alphabet) * 31 + ord(wide))
    for p in (0, 1, 3, 4, 5, 7, 8, 9, 15, 16, 17, 33):
        for s in (0, 1, 4, 7, 8, 9, 16, 17):
            pre = "".join(rng.choice(alphabet) for _ in range(p))
            suf = "".join(rng.choice(alphabet) for _ in range(s))
            mid = [rng.choice(alphabet) for _ in range(rng.randint(2, 6))]
            other = [rng.choice(alphabet + wide) for _ in range(rng.randint(0, 4))]
            # The ends next to the affixes differ only in their high bytes.
            x = pre + "".join(mid) + suf
            y = pre + alias[mid[0]] + wide + "".join(other) + alias[mid[-1]] + suf
            a, b = tuple(map(ord, x)), tuple(map(ord, y))
            osa, indel, lev = cached_osa(a, b), cached_indel(a, b), cached_distance(a, b)
            for q, t in ((x, y), (y, x)):
                assert mod.damerau_levenshtein_score(q, t) == osa, (p, s)
                assert mod.indel_score(q, t) == indel, (p, s)
                assert mod.levenshtein_score(q, t) == lev, (p, s)


@pytest.mark.parametrize("kind", ["bytes", "latin1", "ucs2", "ucs4", "ints"])
def test_long_affixes_with_a_cutoff(mod, kind):
    """Sides of hundreds of symbols whose common prefix and suffix end just
    before, at and past the byte counts where the compare changes its step
    (64, 80, 96, 128, 192 bytes and more, whatever the symbols' width), with a
    few edits between them: the pair function and the one-to-many call
    under every small cut-off give the distance of the middles alone."""
    require(mod, "levenshtein_score", "levenshtein_scores")
    rng = random.Random(93)
    width = {"bytes": 1, "latin1": 1, "ucs2": 2, "ucs4": 4, "ints": 8}[kind]
    ends = sorted({b // width + d for b in (64, 80, 96, 128, 144, 192, 256, 1024)
                   for d in (-1, 0, 1)} | {0, 1, 300})
    queries, targets, middles = [], [], []
    for p in ends:
        s = rng.choice(ends)
        pre, suf = random_symbols(rng, p, 16), random_symbols(rng, s, 16)
        x = random_symbols(rng, rng.randint(1, 6), 16)
        y = mutate(rng, x, 16, rng.randint(0, 3))
        # Sides of at least 256 symbols take the long road.
        pad = random_symbols(rng, max(0, 256 - p - s - len(x)), 16)
        queries.append(pre + x + pad + suf)
        targets.append(pre + y + pad + suf)
        middles.append((tuple(x), tuple(y)))
    for q, t, (x, y) in zip(queries, targets, middles):
        d = cached_distance(x, y)
        qx, tx = encode_pair(kind, q, t)
        for cutoff in (0, 1, 2, 3, 10, None):
            expected = d if cutoff is None else min(d, cutoff + 1)
            assert mod.levenshtein_score(qx, tx, score_cutoff=cutoff) == expected, (x, y, cutoff)
            assert mod.levenshtein_score(tx, qx, score_cutoff=cutoff) == expected, (x, y, cutoff)
            many = mod.levenshtein_scores(qx, [tx, qx, tx], cutoff)
            assert list(many) == [expected, 0, expected], (x, y, cutoff)


def banded_distance(a, b, width):
    """The Levenshtein distance of a and b over the cells with |i - j| <=
    width: the distance itself where it is at most width (a path of cost c
    keeps within c of the main diagonal), more than width otherwise."""
    far = width + 1
    row = {j: j for j in range(min(len(b), width) + 1)}
    for i in range(1, len(a) + 1):
        new = {}
        for j in range(max(0, i - width), min(len(b), i + width) + 1):
            if j == 0:
                new[j] = i
                continue
            new[j] = min(row.get(j - 1, far) + (a[i - 1] != b[j - 1]),
                         row.get(j, far) + 1, new.get(j - 1, far) + 1, far)
        row = new
    return row.get(len(b), far)


@pytest.mark.parametrize("kind", ["bytes", "latin1", "ucs2", "ucs4", "ints"])
def test_long_runs_between_edits_with_a_cutoff(mod, kind):
    """Sides that differ at both ends (nothing to trim) and hold edits a
    long common run apart, runs that end just before, at and past the byte
    counts where the compare changes its step: under a small cut-off the
    band skips each run along its diagonal.  The pair function and the
    one-to-many call against a banded reference."""
    require(mod, "levenshtein_score", "levenshtein_scores")
    rng = random.Random(94)
    width = {"bytes": 1, "latin1": 1, "ucs2": 2, "ucs4": 4, "ints": 8}[kind]
    runs = sorted({b // width + d for b in (64, 80, 128, 192, 256, 1024) for d in (-1, 0, 1)} |
                  {0, 5, 300})
    for run in runs:
        common = random_symbols(rng, run, 16)
        pad = random_symbols(rng, max(0, 300 - run), 16)
        x1, x2 = random_symbols(rng, 3, 16), random_symbols(rng, 3, 16)
        y1, y2 = mutate(rng, x1, 16, rng.randint(0, 2)), mutate(rng, x2, 16, rng.randint(0, 2))
        q = [1] + x1 + common + x2 + pad + [1]
        t = [2] + y1 + common + y2 + pad + [2]
        d = banded_distance(q, t, 11)
        qx, tx = encode_pair(kind, q, t)
        for cutoff in (0, 1, 2, 3, 5, 10, None):
            if cutoff is None and d > 11:
                continue
            expected = d if cutoff is None else min(d, cutoff + 1)
            assert mod.levenshtein_score(qx, tx, score_cutoff=cutoff) == expected, (run, cutoff)
            assert mod.levenshtein_score(tx, qx, score_cutoff=cutoff) == expected, (run, cutoff)
            many = mod.levenshtein_scores(qx, [tx, qx, tx], cutoff)
            assert list(many) == [expected, 0, expected], (run, cutoff)
