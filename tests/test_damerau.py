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
    PAIR_KINDS, byte_query_and_variants, check_targets_not_a_sequence, check_top_k_argument_errors,
    check_top_k_selects_from_the_scores, encode_pair, mutate, normalized, random_pairs,
    random_symbols, ref_osa, ref_unrestricted)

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
    """Every string of up to four symbols over a, b, c, and the recurrence's
    distance of every pair (transpositions with symbols between them,
    repeated symbols, swaps over swaps)."""
    words = ["".join(p) for n in range(5) for p in itertools.product("abc", repeat=n)]
    return words, [[ref_unrestricted(a, b) for b in words] for a in words]


def test_every_short_pair(mod, all_short_strings):
    require(mod, SCORES[0])
    words, table = all_short_strings
    for a, row in zip(words, table):
        assert mod.true_damerau_levenshtein_scores(a, words).tolist() == row, a
        assert mod.true_damerau_levenshtein_scores(list(a), words).tolist() == row, a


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
