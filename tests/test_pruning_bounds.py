"""The length bounds with which cdist_above_threshold, cdist_top_k and
cdist_top_k_one_query(pruning=True) skip pairs never lose a pair: a score
equal to the threshold is a hit, the best k pairs of the cdist matrix are
the result, and Jaro-Winkler settings whose boost has no length bound (a
negative weight, weight times cap above 1) prune nothing they should not."""

import itertools
import random

import pytest

from conftest import require

WINKLER_SETTINGS = [
    {},
    {"prefix_weight": 0.5},                    # 0.5 x 4 > 1: scores above 1
    {"prefix_weight": -0.2},                   # the boost lowers the score
    {"prefix_weight": 0.25, "prefix_cap": 4},  # weight x cap = 1: still bounded
    {"prefix_weight": 0.3, "prefix_cap": 5, "prefix_threshold": 0.0},
]
CASES = [pytest.param(scorer, {}, id=str(scorer)) for scorer in (1, 3, 5, 6, 9, 11)] + \
        [pytest.param(7, settings, id="7-" + "-".join(f"{k}={v}" for k, v in settings.items()))
         for settings in WINKLER_SETTINGS]


def distinct_texts(rng, count, lengths):
    """Distinct strings over a small alphabet, so that scores tie often and
    every length ratio occurs."""
    seen = {}
    while len(seen) < count:
        s = "".join(rng.choice("ab") for _ in range(rng.choice(lengths)))
        seen.setdefault(s, None)
    return list(seen)


def inputs(scorer, seed):
    rng = random.Random(seed)
    lengths = [5] if scorer == 5 else list(range(0, 10))
    return distinct_texts(rng, 14, lengths), distinct_texts(rng, 12, lengths)


@pytest.mark.parametrize("scorer, settings", CASES)
def test_every_reachable_score_as_threshold(varnel, scorer, settings):
    require(varnel, "cdist_above_threshold")
    queries, targets = inputs(scorer, scorer)
    m = varnel.cdist(queries, targets, scorer=scorer, **settings)
    cells = {(q, t): m[i, j] for i, q in enumerate(queries) for j, t in enumerate(targets)}
    for threshold in sorted({v for v in cells.values() if 0.0 <= v <= 1.0}):
        hits = varnel.cdist_above_threshold(queries, targets, scorer=scorer,
                                            threshold=threshold, **settings)
        got = sorted((q, t, s) for s, q, t in hits)
        want = sorted((q, t, s) for (q, t), s in cells.items() if s >= threshold)
        assert got == want, threshold


def test_score_one_ulp_above_the_length_ratio(varnel):
    require(varnel, "cdist_above_threshold")
    threshold = 1 - 2 / 3  # what the pair scores; 1/3 is one ulp below
    assert list(varnel.cdist_above_threshold(["bbb"], ["b"], scorer=1,
                                             threshold=threshold)) == [(threshold, "bbb", "b")]


@pytest.mark.parametrize("scorer, settings", CASES)
@pytest.mark.parametrize("cpu_count", [1, 3])
def test_top_k_holds_the_best_scores(varnel, scorer, settings, cpu_count):
    require(varnel, "cdist_top_k")
    queries, targets = inputs(scorer, scorer + 100)
    m = varnel.cdist(queries, targets, scorer=scorer, **settings)
    ranked = sorted(m.flat, reverse=True)
    for k in (1, 2, 5, 17):
        top = varnel.cdist_top_k(queries, targets, scorer=scorer, k=k, cpu_count=cpu_count,
                                 **settings)
        assert sorted((s for s, _, _ in top), reverse=True) == ranked[:k], k


def test_top_k_with_a_boost_above_one(varnel):
    require(varnel, "cdist_top_k")
    top = varnel.cdist_top_k(["abcdxz", "abcdz"], ["abcd", "abcdxy"], scorer=7, k=1,
                             prefix_weight=0.5)
    best = varnel.jaro_winkler_similarity("abcdz", "abcdxy", prefix_weight=0.5)
    assert top == [(best, "abcdz", "abcdxy")] and best > 1.17


@pytest.mark.parametrize("scorer, settings", CASES)
def test_one_query_pruning_loses_nothing(mod, scorer, settings):
    require(mod, "cdist_top_k_one_query")
    queries, targets = inputs(scorer, scorer + 200)
    for query, k in itertools.product(queries[:6], (1, 3)):
        pruned = mod.cdist_top_k_one_query(query, targets, scorer=scorer, k=k, pruning=True,
                                           **settings)
        full = mod.cdist_top_k_one_query(query, targets, scorer=scorer, k=k, **settings)
        assert [s for s, _ in pruned] == [s for s, _ in full], (query, k)
