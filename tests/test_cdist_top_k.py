"""cdist_top_k: the k best pairs of the cross product against a brute force
over the cdist matrix, the heap order of the result, symmetric mode,
duplicates, worker counts, errors and progress."""

import random

import numpy as np
import pytest

from conftest import require
from test_cdist import FakeBar, bars, random_inputs, units  # noqa: F401

SIMILARITY_IDS = [1, 3, 5, 6, 7, 9, 11]


def all_pairs(varnel, queries, targets, scorer, symmetric):
    m = varnel.cdist(queries, targets if not symmetric else queries, scorer=scorer)
    return {(i, j): m[i, j] for i in range(len(queries)) for j in range(m.shape[1])
            if not (symmetric and i == j)}


def is_min_heap(scores):
    return all(scores[(i - 1) // 2] <= scores[i] for i in range(1, len(scores)))


@pytest.mark.parametrize("scorer", SIMILARITY_IDS)
@pytest.mark.parametrize("symmetric", [False, True])
@pytest.mark.parametrize("cpu_count", [1, 4])
def test_against_brute_force(varnel, scorer, symmetric, cpu_count):
    require(varnel, "cdist_top_k")
    rng = random.Random(scorer * 13 + symmetric * 3 + cpu_count)
    if scorer == 5:
        queries = [random_inputs(rng, 1, [6])[0] for _ in range(12)]
        targets = [random_inputs(rng, 1, [6])[0] for _ in range(9)]
    else:
        queries = random_inputs(rng, 12, [0, 1, 3, 6, 10, 64, 65, 120])
        targets = random_inputs(rng, 9, [0, 1, 3, 6, 10, 64, 65, 120])
    if symmetric:
        targets = queries
    pairs = all_pairs(varnel, queries, targets, scorer, symmetric)
    ranked = sorted(pairs.values(), reverse=True)
    for k in (0, 1, 5, 40, len(pairs) + 3):
        got = varnel.cdist_top_k(queries, targets, scorer=scorer, k=k, cpu_count=cpu_count)
        assert len(got) == min(k, len(pairs))
        scores = [s for s, _, _ in got]
        assert is_min_heap(scores)
        np.testing.assert_allclose(sorted(scores, reverse=True), ranked[:k], rtol=0, atol=1e-12)
        for s, q, t in got:
            i = next(i for i, x in enumerate(queries) if x is q)
            js = [j for j, x in enumerate(targets) if x is t]
            assert any(abs(pairs.get((i, j), -9) - s) < 1e-12 for j in js)
            if symmetric:
                assert q is not t or queries.count(q) > 1


def test_symmetric_duplicates(varnel):
    require(varnel, "cdist_top_k")
    items = ["abc", "".join(["ab", "c"])]  # equal, not the same object
    got = varnel.cdist_top_k(items, items, scorer=1, k=2)
    assert sorted((s, q is items[0], t is items[0]) for s, q, t in got) == \
        [(1.0, False, True), (1.0, True, False)]
    assert varnel.cdist_top_k(items, items, scorer=1, k=2, reject_duplicates=True) == []
    empties = ["", ""]
    assert [s for s, _, _ in varnel.cdist_top_k(empties, empties, scorer=1, k=2,
                                                 reject_duplicates=True)] == [1.0, 1.0]


def test_bound_zero_pairs_still_scored(varnel):
    require(varnel, "cdist_top_k")
    assert varnel.cdist_top_k(["abc"], [""], scorer=1, k=3) == [(0.0, "abc", "")]


@pytest.mark.parametrize("scorer", [0, 2, 4, 8, 10, 12, -1])
def test_distance_ids_rejected_first(varnel, scorer):
    require(varnel, "cdist_top_k")
    with pytest.raises(ValueError) as info:
        varnel.cdist_top_k(["a\u0100"], 5, scorer=scorer, k=1)
    assert str(info.value) == ("cdist_top_k requires a normalized (similarity) scorer that "
                               "returns a float in [0, 1].")


BYTES = ("cdist_top_k currently requires byte-compatible inputs (bytes / 1-byte unicode). "
         "Wider unicode is not yet supported.")


@pytest.mark.parametrize(
    "queries, targets, scorer, exc, message",
    [
        (["\u0100"], ["a"], 1, NotImplementedError, BYTES),
        (["a"], [3], 1, NotImplementedError, BYTES),
        (["a" * 257], ["a"], 1, NotImplementedError, "cdist_top_k: query 0 length 257 > SIMD cap 256"),
        (["a"], ["a", "b" * 260], 6, NotImplementedError,
         "cdist_top_k: target 1 length 260 > SIMD cap 256"),
        (["abc"], ["abc", "abcd"], 5, ValueError,
         "Hamming requires equal-length inputs (query 0 length 3, target 1 length 4)"),
        (["abc", "ab"], ["abc"], 5, ValueError,
         "Hamming requires equal-length inputs (query 0 length 3, query 1 length 2)"),
        (["a"], ["a"], len, ValueError,
         "cdist_top_k scorer must be a normalized Scorer enum value or a known kelvro "
         "scoring function."),
    ],
)
def test_input_errors(varnel, queries, targets, scorer, exc, message):
    require(varnel, "cdist_top_k")
    with pytest.raises(exc) as info:
        varnel.cdist_top_k(queries, targets, scorer=scorer, k=2)
    assert str(info.value) == message


def test_empty_inputs_and_k_zero(varnel, bars):
    require(varnel, "cdist_top_k")
    assert varnel.cdist_top_k([], ["a"], scorer=1, k=3) == []
    assert varnel.cdist_top_k(["a"], [], scorer=1, k=3) == []
    assert varnel.cdist_top_k(["a"], ["b"], scorer=1, k=0, tqdm=FakeBar) == []
    assert bars[0].total == 1 and bars[0].closed == 1
    with pytest.raises(TypeError):
        varnel.cdist_top_k(["a"], ["b"], scorer=1, k=1, reject_duplicates=1)


@pytest.mark.parametrize("cpu_count", [1, 3])
@pytest.mark.parametrize("symmetric", [False, True])
def test_progress(varnel, bars, cpu_count, symmetric):
    require(varnel, "cdist_top_k")
    items = ["", "ab", "abc", "abcdefgh", "x"]
    targets = items if symmetric else ["x", "", "yz"]
    varnel.cdist_top_k(items, targets, scorer=1, k=2, tqdm=FakeBar, cpu_count=cpu_count)
    (bar,) = bars
    if symmetric:
        want = sum(units(items[i], items[j]) for i in range(5) for j in range(i + 1, 5))
    else:
        want = sum(units(q, t) for q in items for t in targets)
    assert bar.total == want == sum(bar.updates)
    assert bar.closed == 1


@pytest.mark.parametrize("cpu_count", [1, 3])
def test_failing_update(varnel, bars, cpu_count):
    require(varnel, "cdist_top_k")
    with pytest.raises(KeyError):
        varnel.cdist_top_k(["abc"] * 10, ["abd"] * 4, scorer=1, k=2, cpu_count=cpu_count,
                           tqdm=lambda total: FakeBar(total, fail_update=True))
    assert bars[0].closed == 0


@pytest.mark.parametrize("k", [2**31 - 1, 2**63 - 1, 2**64 - 1])
@pytest.mark.parametrize("symmetric", [False, True])
@pytest.mark.parametrize("cpu_count", [1, 3])
def test_huge_k_gives_every_pair(mod, k, symmetric, cpu_count):
    """A k beyond the number of pairs reserves nothing more: the result is
    that of k = the number of pairs."""
    require(mod, "cdist_top_k")
    queries = ["ab", "cd", "abd", ""]
    targets = queries if symmetric else ["ab", b"cd", "x"]
    if mod.__name__.endswith("_generic"):
        with pytest.raises(NotImplementedError):
            mod.cdist_top_k(queries, targets, scorer=1, k=k)
        return
    n_pairs = 4 * 3
    want = mod.cdist_top_k(queries, targets, scorer=1, k=n_pairs, cpu_count=cpu_count)
    got = mod.cdist_top_k(queries, targets, scorer=1, k=k, cpu_count=cpu_count)
    assert len(got) == n_pairs
    if cpu_count == 1:
        assert got == want  # the same heap order too
    else:  # which worker takes which row is not fixed
        def key(e):
            return (e[0], id(e[1]), id(e[2]))
        assert sorted(got, key=key) == sorted(want, key=key)
    # The one-query form reserves only what the targets can fill.
    if hasattr(mod, "cdist_top_k_one_query"):
        assert mod.cdist_top_k_one_query("a", ["a", "b"], scorer=1, k=k) == \
            [(1.0, "a"), (0.0, "b")]
