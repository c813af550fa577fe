"""Unrestricted Damerau-Levenshtein distance: pairwise, normalised, one
query against many targets, top-k."""

import functools
import itertools
import random
import subprocess
import sys

import pytest

# Failures inside the shared checks show their values too.
pytest.register_assert_rewrite("metric_helpers")

from conftest import require  # noqa: E402
from metric_helpers import (  # noqa: E402
    ENCODINGS, PAIR_KINDS, byte_query_and_variants, check_targets_not_a_sequence,
    check_top_k_argument_errors, check_top_k_selects_from_the_scores, encode_pair, mutate,
    normalized, random_pairs, random_symbols, ref_osa, ref_unrestricted, ref_unrestricted_rows)

np = pytest.importorskip("numpy")

PAIR = ("true_damerau_levenshtein_score", "true_damerau_levenshtein_normalized_score")
SCORES = ("true_damerau_levenshtein_scores", "true_damerau_levenshtein_normalized_scores")
TOPK = ("true_damerau_levenshtein_top_k", "true_damerau_levenshtein_normalized_top_k")


@functools.lru_cache(maxsize=None)
def cached_unrestricted(a, b):
    """ref_unrestricted of two tuples, computed once for both modules."""
    return ref_unrestricted(a, b)


@pytest.mark.parametrize("a, b, expected", [
    ("ca", "abc", 2), ("abc", "ca", 2), ("ab", "ba", 1), ("abc", "bca", 2),
    ("", "ab", 2), ("abc", "", 3), ("", "", 0), (b"ab", "ba", 1),
    ("\u0100\u0101x", "x\u0101\u0100", 2), ([1, 2], (2, 1), 1),
])
def test_known_distances(mod, a, b, expected):
    require(mod, PAIR[0])
    assert mod.true_damerau_levenshtein_score(a, b) == expected


@pytest.mark.parametrize("kind", PAIR_KINDS)
def test_random_pairs_against_reference(mod, kind):
    require(mod, *PAIR)
    for a, b in random_pairs(seed=100 + len(kind), lengths=[0, 1, 2, 5, 20, 64, 65, 129],
                             per_length=2):
        d = ref_unrestricted(a, b)
        assert d <= ref_osa(a, b)
        qa, qb = encode_pair(kind, a, b)
        assert mod.true_damerau_levenshtein_score(qa, qb) == d, (a, b)
        assert mod.true_damerau_levenshtein_score(qb, qa) == d
        assert mod.true_damerau_levenshtein_normalized_score(qa, qb) == \
            normalized(d, max(len(a), len(b)))


@pytest.fixture(scope="module")
def all_short_strings():
    """Every string of up to five symbols over a, b, c and of up to four over
    a, b, c, d, and the recurrence's distance of every pair of each set
    (transpositions with symbols between them, repeated symbols, swaps over
    swaps, and every way a common prefix or suffix can meet them)."""
    sets = []
    for alphabet, longest in (("abc", 5), ("abcd", 4)):
        words = ["".join(p) for n in range(longest + 1)
                 for p in itertools.product(alphabet, repeat=n)]
        sets.append((words, [[ref_unrestricted(a, b) for b in words] for a in words]))
    return sets


def test_every_short_pair(mod, all_short_strings):
    """Every pair, target by target as str (the byte road) and against a
    list query (the token road), and as UCS-2 text, whose code units the
    rows compare."""
    require(mod, SCORES[0])
    for words, table in all_short_strings:
        wide = [w.translate(WIDE) for w in words]
        for a, row in zip(words, table):
            assert mod.true_damerau_levenshtein_scores(a, words).tolist() == row, a
            assert mod.true_damerau_levenshtein_scores(list(a), words).tolist() == row, a
            assert mod.true_damerau_levenshtein_scores(a.translate(WIDE), wide).tolist() == row


WIDE = str.maketrans("abcd", "\u4e00\u4e01\u4e02\u4e03")


def trimming_breakers():
    """Pairs built so that dropping their common prefix and suffix could
    change the distance if a transposition could reach across them: a swap
    or a gapped transposition (xy / yx, ca / abc, axb / ba, ...) inside a
    prefix and a suffix made of the swapped symbols, repeated symbols at the
    boundary, and a prefix of one side that equals a symbol the other side
    moves from later."""
    cores = [("ab", "ba"), ("ca", "abc"), ("axb", "ba"), ("ab", "bxa"), ("abc", "cba"),
             ("acb", "bca"), ("ab", "b"), ("a", "ba"), ("abab", "baba"), ("", "ab"),
             ("aab", "baa"), ("bca", "ab")]
    edges = ["", "a", "b", "ab", "ba", "aa", "bb", "aba", "xa"]
    pairs = {(p + u + s, p + v + s) for p in edges for s in edges for u, v in cores}
    # the other side's first symbol moved from later: "b" + "ac" against "ab" + "c"
    pairs |= {("bac", "abc"), ("bab", "abb"), ("abb", "bab"), ("aab", "aba"),
              ("baa", "aab"), ("xaby", "xbay"), ("abxba", "baxab")}
    return sorted(pairs)


@pytest.mark.parametrize("kind", PAIR_KINDS)
def test_trimming_breakers(mod, kind):
    require(mod, *PAIR)
    for a, b in trimming_breakers():
        d = ref_unrestricted(a, b)
        ids = {c: i for i, c in enumerate("abcxy")}
        qa, qb = encode_pair(kind, [ids[c] for c in a], [ids[c] for c in b])
        assert mod.true_damerau_levenshtein_score(qa, qb) == d, (a, b)
        assert mod.true_damerau_levenshtein_score(qb, qa) == d, (b, a)
        assert mod.true_damerau_levenshtein_normalized_score(qa, qb) == \
            normalized(d, max(len(a), len(b)))
        assert mod.true_damerau_levenshtein_scores(qa, [qb, qa]).tolist() == [d, 0]


@pytest.mark.parametrize("kind", ["bytes", "ucs2", "tuple"])
def test_longer_pairs_against_reference(mod, kind):
    require(mod, PAIR[0])
    for a, b in random_pairs(seed=300, lengths=[100, 257], per_length=3):
        d = cached_unrestricted(tuple(a), tuple(b))
        qa, qb = encode_pair(kind, a, b)
        assert mod.true_damerau_levenshtein_score(qa, qb) == d
        assert mod.true_damerau_levenshtein_score(qb, qa) == d


def gapped_swaps(rng, a, count):
    """a with `count` adjacent swaps that also insert or delete one symbol
    between the swapped pair (xy -> y?x, xzy -> yx): the transpositions
    whose gap the other side pays for."""
    b = list(a)
    for _ in range(count):
        p = rng.randrange(len(b) - 3)
        if rng.random() < 0.5:
            b[p:p + 2] = [b[p + 1], rng.randrange(8), b[p]]
        else:
            b[p:p + 3] = [b[p + 2], b[p]]
    return b


@pytest.mark.parametrize("kind", ["bytes", "ucs2", "tuple"])
def test_long_pairs_with_gapped_swaps(mod, kind):
    """Pairs long enough for the row form of the recurrence (more than 2^16
    cells), full of transpositions across an inserted or deleted symbol."""
    require(mod, PAIR[0])
    rng = random.Random(1257)
    for _ in range(3):
        a = random_symbols(rng, 260, 8)
        b = gapped_swaps(rng, a, 12)
        d = cached_unrestricted(tuple(a), tuple(b))
        qa, qb = encode_pair(kind, a, b)
        assert mod.true_damerau_levenshtein_score(qa, qb) == d
        assert mod.true_damerau_levenshtein_score(qb, qa) == d


@functools.lru_cache(maxsize=None)
def cached_rows(a, b):
    """ref_unrestricted_rows of two tuples, computed once for both modules."""
    return ref_unrestricted_rows(a, b)


# (rows, columns) of pairs at the sizes where the rows change: one cell at a
# time below four columns, blocks of eight or four lanes (7/8/9, 15/16/17),
# words of match bits (63/64/65, 127/128/129), rows on the stack up to 256
# columns, and 16-bit lanes up to 2^13 symbols in all (8191 / 8192), with
# the long side as rows or as columns.
LANE_SIZES = [(1, 1), (2, 9), (3, 3), (3, 40), (4, 4), (5, 300), (7, 7), (8, 8), (9, 9),
              (15, 16), (16, 17), (17, 60), (63, 63), (64, 64), (65, 70), (127, 128),
              (129, 129), (255, 255), (256, 256), (257, 257), (256, 300), (300, 258),
              (8100, 91), (8100, 92), (93, 8100), (7936, 256), (7936, 257), (8000, 300)]


def lane_pairs():
    """An unrelated pair (nothing to trim) and one full of transpositions
    across a symbol or two per size, over alphabets of 2 to 30 symbols."""
    rng = random.Random(8191)
    pairs = []
    for m, n in LANE_SIZES:
        k = rng.choice([2, 4, 30])
        a = random_symbols(rng, m, k)
        b = random_symbols(rng, n, k)
        # ends that differ, so that the sizes are those the rows see
        a[0] = a[-1] = 0
        b[0] = b[-1] = 1
        pairs.append((tuple(a), tuple(b)))
        b = gapped_swaps(rng, a, max(1, min(m, n) // 4)) if m > 4 else a[::-1]
        pairs.append((tuple(a), tuple(mutate(rng, b, k, 3) if m <= n else b[:n])))
    return pairs


LANE_PAIRS = lane_pairs()


@pytest.mark.parametrize("kind", ["bytes", "ucs2", "ucs4", "latin1|ucs2", "ints", "tuple",
                                  "floats"])
def test_rows_at_lane_boundaries(mod, kind):
    """Pairs and one query against many across the sizes where the rows
    change, for each symbol width the rows compare (bytes, code units of
    one or two kinds, ids, tokens)."""
    require(mod, *PAIR, SCORES[0])
    if kind == "latin1|ucs2":
        enc = {"q": lambda s: "".join(chr(0xE0 + x) for x in s),
               "t": lambda s: "".join(chr(0xE0 + x if x % 2 else 0x4E00 + x) for x in s)}
    elif kind == "floats":
        enc = {"q": lambda s: [float(x) for x in s], "t": lambda s: [float(x) for x in s]}
    else:
        enc = {"q": ENCODINGS[kind], "t": ENCODINGS[kind]}
    for a, b in LANE_PAIRS:
        if kind == "latin1|ucs2":
            # the target's even symbols are other code points than the query's
            b = tuple(x if x % 2 else x + 100 for x in b)
        d = cached_rows(a, b)
        qa, qb = enc["q"](a), enc["t"](b)
        assert mod.true_damerau_levenshtein_score(qa, qb) == d, (len(a), len(b))
        assert mod.true_damerau_levenshtein_score(qb, qa) == d, (len(b), len(a))
        assert mod.true_damerau_levenshtein_scores(qa, [qb, qb[:3]]).tolist()[0] == d


def test_memory_grows_with_one_side_only(mod):
    """Two 6,000-symbol strings: rows, not a 6,000 x 6,000 matrix (which
    would need 288 MB)."""
    require(mod, PAIR[0])
    code = f"""
import resource
from kelvro import {mod.__name__.split(".")[-1]} as mod
a = "abcdefgh" * 750
b = "hgfedcba" * 750
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
d = mod.true_damerau_levenshtein_score(a, b)
grown = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before
print(d, grown)
"""
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                         check=True).stdout.split()
    assert int(out[0]) > 0
    assert int(out[1]) < 32 * 1024  # KiB


def test_against_peer(mod):
    require(mod, *PAIR)
    peer = pytest.importorskip("rapidfuzz.distance.DamerauLevenshtein")
    rng = random.Random(17)
    for i in range(150):
        m = rng.choice([0, 2, 9, 40, 70] + ([1000] if i < 6 else []))
        a = random_symbols(rng, m, rng.choice([3, 8]))
        b = mutate(rng, a, 8, rng.randrange(10))
        for kind in ("bytes", "ucs4"):
            qa, qb = encode_pair(kind, a, b)
            assert mod.true_damerau_levenshtein_score(qa, qb) == peer.distance(qa, qb)
            assert mod.true_damerau_levenshtein_normalized_score(qa, qb) == \
                pytest.approx(peer.normalized_similarity(qa, qb), abs=1e-12)


@pytest.mark.parametrize("a, b, expected", [
    ("ca", "abc", 1 - 2 / 3), ("", "", 1.0), ("", "x", 0.0), ("x", "", 0.0),
])
def test_normalized_cases(mod, a, b, expected):
    require(mod, PAIR[1])
    assert mod.true_damerau_levenshtein_normalized_score(a, b) == expected
    assert mod.true_damerau_levenshtein_normalized_score(iter(a), iter(b)) == expected


@pytest.mark.parametrize("func", PAIR)
def test_pair_errors(mod, func):
    require(mod, func)
    f = getattr(mod, func)
    with pytest.raises(TypeError, match="^bytes and str inputs cannot be aligned directly"):
        f("\u4e2d", b"ab")
    with pytest.raises(TypeError, match="^query must be bytes, str, or a sequence"):
        f(3, "ab")


def test_scores_match_pairs_over_mixed_targets(mod):
    require(mod, *SCORES, *PAIR)
    q = "cab"
    targets = [b"abc", "abc", ["a", "b", "c"], "\u0101bc", "", ("c", "a"), "ca"]
    got = mod.true_damerau_levenshtein_scores(q, targets)
    assert got.dtype == np.int64
    assert got.tolist() == [mod.true_damerau_levenshtein_score(q, t) for t in targets]
    sims = mod.true_damerau_levenshtein_normalized_scores(q, targets)
    assert sims.dtype == np.float64
    assert sims.tolist() == [mod.true_damerau_levenshtein_normalized_score(q, t)
                             for t in targets]
    # A one-shot query is read once, as the list of its items.
    assert mod.true_damerau_levenshtein_scores(iter(q), iter(targets)).tolist() == \
        [mod.true_damerau_levenshtein_score(list(q), t) for t in targets]
    assert mod.true_damerau_levenshtein_scores("ab", "ab").tolist() == [1, 1]
    assert len(mod.true_damerau_levenshtein_scores("ab", [])) == 0


@pytest.mark.parametrize("seed", range(2))
def test_top_k_selects_from_the_scores(mod, seed):
    require(mod, *SCORES, *TOPK)
    rng = random.Random(seed)
    q, targets = byte_query_and_variants(rng, 12, 30)
    check_top_k_selects_from_the_scores(mod, "true_damerau_levenshtein", q, targets,
                                        (0, 1, 4, 30, 31))


@pytest.mark.parametrize("func", SCORES + TOPK)
def test_many_errors(mod, func):
    require(mod, func)
    f = getattr(mod, func)
    check_targets_not_a_sequence(f, None)
    with pytest.raises(TypeError, match="unhashable"):
        f("abc", ["abc", [[1]]])
    if func in TOPK:
        check_top_k_argument_errors(f, (-2,))
