"""Levenshtein one query against many targets: arrays, top-k, the lock."""

import gc
import random
from collections import Counter

import pytest

# Failures inside the shared checks show their values too.
pytest.register_assert_rewrite("metric_helpers")

from conftest import require  # noqa: E402
from metric_helpers import (  # noqa: E402
    assert_modules_agree, check_clearing_targets_during_call, check_lock_released_from_threshold,
    check_targets_not_a_sequence, check_top_k_argument_errors, check_top_k_selects_from_the_scores)

np = pytest.importorskip("numpy")

SCORES = ("levenshtein_scores", "levenshtein_normalized_scores")
TOPK = ("levenshtein_top_k", "levenshtein_normalized_top_k")


def rand_bytes(rng, n, alphabet=b"abcd"):
    return bytes(rng.choice(alphabet) for _ in range(n))


def target_set(rng, q, count):
    out = [q, b"", q[: len(q) // 2], q + b"x"]
    while len(out) < count:
        kind = rng.randrange(3)
        if kind == 0:
            out.append(rand_bytes(rng, rng.randrange(0, 300)))
        elif kind == 1:
            t = bytearray(q)
            for _ in range(rng.randrange(1, 6)):
                if t:
                    t[rng.randrange(len(t))] = rng.choice(b"abcdz")
            out.append(bytes(t))
        else:
            out.append(rand_bytes(rng, len(q) + rng.randrange(-3, 4)) if len(q) > 3 else b"a")
    return out


@pytest.mark.parametrize("m", [0, 1, 63, 64, 65, 128, 129, 192, 193, 256, 257])
@pytest.mark.parametrize("count", [0, 1, 2, 7, 33])
def test_roads_agree(mod, m, count):
    """Vector road, per-target road and the pairwise function give one answer."""
    require(mod, "levenshtein_scores", "levenshtein_score")
    rng = random.Random(m * 100 + count)
    q = rand_bytes(rng, m)
    targets = target_set(rng, q, count)[:count]
    for cutoff in (None, -1, -7, 0, 2, 30, 2**63 - 1):
        expected = [mod.levenshtein_score(q, t, cutoff) for t in targets]
        got = mod.levenshtein_scores(q, targets, cutoff)
        assert got.dtype == np.int64 and got.shape == (count,)
        assert got.tolist() == expected
        # One non-byte target sends everything down the per-target road.
        mixed = mod.levenshtein_scores(q, targets + [list(q)], cutoff)
        assert mixed.tolist() == expected + [mod.levenshtein_score(q, list(q), cutoff)]
        as_str = mod.levenshtein_scores(q.decode(), [t.decode() for t in targets], cutoff)
        assert as_str.tolist() == expected


def test_random_batches_against_peer(mod):
    require(mod, "levenshtein_scores", "levenshtein_normalized_scores")
    rf = pytest.importorskip("rapidfuzz")
    rng = random.Random(11)
    for _ in range(20):
        q = rand_bytes(rng, rng.randrange(1, 300), b"abcdefgh")
        targets = [rand_bytes(rng, rng.randrange(0, 300), b"abcdefgh") for _ in range(25)]
        peer = rf.process.cdist([q], targets, scorer=rf.distance.Levenshtein.distance,
                                dtype=np.int64, workers=1)[0]
        assert mod.levenshtein_scores(q, targets).tolist() == peer.tolist()
        sims = [rf.distance.Levenshtein.normalized_similarity(q, t) for t in targets]
        assert mod.levenshtein_normalized_scores(q, targets) == pytest.approx(sims, abs=1e-12)


def test_modules_agree(varnel, generic):
    require(varnel, *SCORES)
    require(generic, *SCORES)
    rng = random.Random(5)
    for m in (3, 64, 65, 200, 256):
        q = rand_bytes(rng, m)
        targets = target_set(rng, q, 41)
        for c in (None, 0, 5):
            assert_modules_agree(varnel, generic, SCORES, q, targets, c)


def test_normalized_matches_pairwise(mod):
    require(mod, "levenshtein_normalized_scores", "levenshtein_normalized_score")
    targets = ["", "abc", "abd", "\u0100bc", ["a", "b"], ("x",), b"abcdef"]
    for q in ("abc", "", "\u0100b"):
        for c in (None, 0, 1):
            ts = [t for t in targets if not (isinstance(t, bytes) and q.startswith("\u0100"))]
            got = mod.levenshtein_normalized_scores(q, ts, c)
            assert got.dtype == np.float64
            assert got.tolist() == [mod.levenshtein_normalized_score(q, t, c) for t in ts]


def test_generators_read_once(mod):
    require(mod, *SCORES, *TOPK)
    targets = ["abc", "abd", "", "xbc"]
    assert mod.levenshtein_scores("abc", (t for t in targets)).tolist() == [0, 1, 3, 1]
    assert mod.levenshtein_scores(iter("abc"), targets).tolist() == [0, 1, 3, 1]
    assert mod.levenshtein_normalized_scores(iter("abc"), iter(targets)).tolist() == \
        pytest.approx([1.0, 2 / 3, 0.0, 2 / 3])
    assert mod.levenshtein_top_k(iter("abc"), iter(targets), 1) == [("abc", 0, 0)]
    assert mod.levenshtein_normalized_top_k(iter("abc"), iter(targets), 1) == \
        [("abc", 1.0, 0)]


@pytest.mark.parametrize("func", SCORES + TOPK)
def test_target_errors(mod, func):
    require(mod, func)
    f = getattr(mod, func)
    check_targets_not_a_sequence(f, 5, None)
    with pytest.raises(TypeError, match="^query must be bytes, str, or a sequence"):
        f(None, ["abc"])
    # An error in one target ends the call.
    with pytest.raises(TypeError, match="unhashable"):
        f("abc", ["abc", [[1]], "abd"])
    with pytest.raises(TypeError, match="bytes and str inputs cannot be aligned"):
        f(b"abc", ["abc", "\u0100"])


@pytest.mark.parametrize("func", SCORES)
def test_scores_iterate_single_text(mod, func):
    require(mod, func)
    assert len(getattr(mod, func)("ab", "abc")) == 3
    with pytest.raises(RuntimeError, match="std::bad_cast"):
        getattr(mod, func)("ab", ["a"], 0.5)


@pytest.mark.parametrize("func", TOPK)
def test_top_k_argument_errors(mod, func):
    require(mod, func)
    check_top_k_argument_errors(getattr(mod, func), (-1, 1.5, "2"))


def test_arrays_own_their_buffers(mod):
    require(mod, *SCORES)
    a = mod.levenshtein_scores("abc", ["abc", "abd", "xyz", ""])
    b = mod.levenshtein_scores("abc", ["abc", "abd", "xyz", ""])
    assert a.flags.writeable and a.flags.c_contiguous
    # int64 as 'q' (printed with its dtype), as results have always been
    assert a.dtype.char == "q" and repr(a) == "array([0, 1, 3, 3], dtype=int64)"
    a[0] = 99
    assert b.tolist() == [0, 1, 3, 3]
    view = a[1:]
    del a
    gc.collect()
    assert view.tolist() == [1, 3, 3]
    f = mod.levenshtein_normalized_scores("abcd", ["abcd", "abce", ""])
    assert f.dtype == np.float64 and f.flags.writeable and f.flags.c_contiguous
    view = f[1:]
    del f
    gc.collect()
    assert view.tolist() == [0.75, 0.0]
    for empty, dtype in ((mod.levenshtein_normalized_scores("abc", []), np.float64),
                         (mod.levenshtein_scores("abc", []), np.int64),
                         (mod.levenshtein_scores("abc", ()), np.int64)):
        assert empty.dtype == dtype and empty.shape == (0,) and empty.flags.writeable


# --- top-k ---------------------------------------------------------------


def targets_with_distances(distances, m=10):
    q = "x" * m
    return q, ["x" * (m - d) + "a" * d for d in distances]


@pytest.mark.parametrize(
    "distances, k, expected",
    [
        ([5, 1, 4, 2, 3], 2, [(2, 3), (1, 1)]),
        ([1, 1, 1], 2, [(1, 1), (1, 0)]),
        ([5, 1, 4], 0, []),
        ([], 3, []),
        ([5, 1, 4], 3, [(5, 0), (1, 1), (4, 2)]),
        ([5, 1, 4], 10, [(5, 0), (1, 1), (4, 2)]),
        ([3, 0, 3, 0, 7], 1, [(0, 1)]),
    ],
)
def test_top_k_fixed_cases(mod, distances, k, expected):
    require(mod, "levenshtein_top_k")
    q, targets = targets_with_distances(distances)
    got = mod.levenshtein_top_k(q, targets, k)
    assert [(s, i) for _, s, i in got] == expected
    assert all(t is targets[i] for t, _, i in got)


def test_normalized_top_k_heap_order(mod):
    require(mod, "levenshtein_normalized_top_k")
    # similarities 0.3, 0.9, 0.2, 0.9, 0.7, 0.1 (distances over length 10)
    q, targets = targets_with_distances([7, 1, 8, 1, 3, 9])
    got = mod.levenshtein_normalized_top_k(q, targets, 3)
    assert [i for _, _, i in got] == [4, 3, 1]
    assert [s for _, s, _ in got] == pytest.approx([0.7, 0.9, 0.9])
    assert mod.levenshtein_normalized_top_k(q, targets, 1)[0][2] == 1


@pytest.mark.parametrize("seed", range(4))
def test_top_k_random_against_reference(mod, seed):
    require(mod, *TOPK, *SCORES)
    rng = random.Random(seed)
    q = rand_bytes(rng, rng.choice([5, 20, 100]), b"ab")
    targets = [rand_bytes(rng, rng.randrange(0, 25), b"ab") for _ in range(60)]
    targets.append(targets[3])  # the same object twice
    check_top_k_selects_from_the_scores(mod, "levenshtein", q, targets,
                                        (0, 1, 2, 5, 13, 60, 61, 62, 100))


# --- cut-offs in the batch kernels -----------------------------------------


@pytest.mark.parametrize("scorer, pair", [(1, "levenshtein_normalized_score"),
                                          (3, "damerau_levenshtein_normalized_score")])
@pytest.mark.parametrize("m", [30, 64, 65, 128, 129, 200, 256])
def test_cutoff_lanes_in_threshold_rows(varnel, scorer, pair, m):
    """The threshold engine runs the batch kernels with a cut-off per target;
    a lane that stops at its cut-off must only ever drop targets below the
    threshold, whatever the query's word count."""
    require(varnel, "cdist_above_threshold", pair)
    rng = random.Random(m * 10 + scorer)
    q = rand_bytes(rng, m)
    targets = [t for t in target_set(rng, q, 60) if len(t) <= 256]
    sims = [getattr(varnel, pair)(q, t) for t in targets]
    for threshold in (0.3, 0.8, 0.95):
        hits = varnel.cdist_above_threshold([q], targets, scorer=scorer, threshold=threshold)
        assert Counter((t, round(s, 12)) for s, _, t in hits) == \
            Counter((t, round(s, 12)) for t, s in zip(targets, sims) if s >= threshold)


# --- the interpreter lock ------------------------------------------------


def test_lock_released_from_threshold(varnel):
    require(varnel, "levenshtein_scores")
    check_lock_released_from_threshold(varnel.levenshtein_scores)


def test_clearing_targets_during_call(varnel):
    require(varnel, "levenshtein_scores")
    rng = random.Random(1)
    q = rand_bytes(rng, 100)
    targets = [rng.randbytes(20_000) + bytes([i]) for i in range(70)]  # 7,000 cells
    check_clearing_targets_during_call(lambda ts: varnel.levenshtein_scores(q, ts), targets)
