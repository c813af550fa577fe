"""cdist: the many-to-many matrix against the module's own one-to-many
functions row by row, symmetric mode by identity, input checks, worker
counts and the progress protocol."""

import random

import numpy as np
import pytest

from conftest import require

SCORER_FUNCTIONS = {
    0: "levenshtein_scores",
    1: "levenshtein_normalized_scores",
    2: "damerau_levenshtein_scores",
    3: "damerau_levenshtein_normalized_scores",
    4: "hamming_scores",
    5: "hamming_normalized_scores",
    6: "jaro_similarities",
    7: "jaro_winkler_similarities",
    8: "indel_scores",
    9: "indel_normalized_scores",
    10: "true_damerau_levenshtein_scores",
    11: "true_damerau_levenshtein_normalized_scores",
}
DISTANCE_IDS = {0, 2, 4, 8, 10}
LENGTHS = [0, 1, 2, 3, 7, 63, 64, 65, 127, 128, 129, 200, 255, 256]


def random_text(rng, n, alphabet="abcd\xe9"):
    s = "".join(rng.choice(alphabet) for _ in range(n))
    return s.encode("latin-1") if rng.random() < 0.5 else s


def random_inputs(rng, count, lengths=LENGTHS):
    return [random_text(rng, rng.choice(lengths)) for _ in range(count)]


def expected_matrix(mod, scorer, queries, targets):
    fn = getattr(mod, SCORER_FUNCTIONS[scorer])
    rows = [np.asarray(fn(q, targets)) for q in queries]
    dtype = np.int64 if scorer in DISTANCE_IDS else np.float64
    return np.array(rows, dtype=dtype).reshape(len(queries), len(targets))


class FakeBar:
    """Records the progress protocol."""

    made = []

    def __init__(self, total, fail_update=False):
        self.total = total
        self.updates = []
        self.closed = 0
        self.fail_update = fail_update
        FakeBar.made.append(self)

    def update(self, n):
        assert n != 0
        self.updates.append(n)
        if self.fail_update:
            raise KeyError("update failed")

    def close(self):
        self.closed += 1


@pytest.fixture
def bars():
    FakeBar.made = []
    return FakeBar.made


def units(a, b):
    return max(len(a), 1) * max(len(b), 1)


@pytest.mark.parametrize("scorer", range(12))
@pytest.mark.parametrize("cpu_count", [1, 3])
def test_rows_equal_one_to_many(varnel, scorer, cpu_count):
    require(varnel, "cdist")
    rng = random.Random(scorer * 7 + cpu_count)
    if scorer in (4, 5):
        n = rng.choice([0, 5, 64, 65, 200])
        queries = [random_text(rng, n) for _ in range(6)]
        targets = [random_text(rng, n) for _ in range(9)]
    else:
        queries = random_inputs(rng, 10)
        targets = random_inputs(rng, 13)
    got = varnel.cdist(queries, targets, scorer=scorer, cpu_count=cpu_count)
    want = expected_matrix(varnel, scorer, queries, targets)
    assert got.shape == (len(queries), len(targets))
    assert got.dtype == want.dtype
    if scorer in DISTANCE_IDS:
        assert np.array_equal(got, want)
    else:
        np.testing.assert_allclose(got, want, rtol=0, atol=1e-12)
    # The module's function object is accepted in place of the id.
    by_function = varnel.cdist(queries, targets, scorer=getattr(varnel, SCORER_FUNCTIONS[scorer]))
    assert np.array_equal(by_function, got)


@pytest.mark.parametrize("scorer", [0, 1, 7, 9])
def test_symmetric_mode_by_identity(varnel, scorer):
    require(varnel, "cdist")
    rng = random.Random(5)
    items = random_inputs(rng, 9, [0, 1, 3, 8, 64, 65])
    same = varnel.cdist(items, items, scorer=scorer, cpu_count=2)
    copy = varnel.cdist(items, list(items), scorer=scorer)
    assert np.array_equal(same, same.T)
    if scorer in DISTANCE_IDS:
        assert np.array_equal(same, copy)
        assert np.all(np.diag(same) == 0)
    else:
        np.testing.assert_allclose(same, copy, rtol=0, atol=1e-12)
        assert np.all(np.diag(same) == 1.0)


def test_fixed_values_and_byte_compatibility(varnel):
    require(varnel, "cdist")
    assert varnel.cdist([b"abc"], ["abc"], scorer=0).tolist() == [[0]]
    assert varnel.cdist([b"\xe9"], ["\u00e9"], scorer=0).tolist() == [[0]]
    assert varnel.cdist("ab", ["a", "b"], scorer=0).tolist() == [[0, 1], [1, 0]]
    assert varnel.cdist(["kitten"], ["sitting", ""], scorer=0).tolist() == [[3, 6]]
    # True / False resolve through the integer path.
    assert varnel.cdist(["ab"], ["ab", "ba"], scorer=True).tolist() == [[1.0, 0.0]]
    assert varnel.cdist(["ab"], ["ab", "ba"], scorer=False).tolist() == [[0, 2]]


@pytest.mark.parametrize(
    "queries, targets, scorer, shape, dtype",
    [
        ([], ["a"], 0, (0, 1), np.int64),
        (["a"], [], 1, (1, 0), np.float64),
        ([], [], 99, (0, 0), np.float64),
    ],
)
def test_empty_shapes(varnel, queries, targets, scorer, shape, dtype):
    require(varnel, "cdist")
    r = varnel.cdist(queries, targets, scorer=scorer)
    assert r.shape == shape and r.dtype == dtype


def test_unknown_ids(varnel):
    require(varnel, "cdist")
    with pytest.raises(RuntimeError, match=r"^cdist: unexpected double-valued scorer \(99\)$"):
        varnel.cdist(["a"], ["b"], scorer=99)
    one = ["x"]
    assert varnel.cdist(one, one, scorer=99).tolist() == [[0.0]]
    with pytest.raises(RuntimeError, match="std::bad_cast"):
        varnel.cdist(["a"], ["b"], scorer=2**40)
    with pytest.raises(RuntimeError, match=r"\(-1\)"):
        varnel.cdist(["a"], ["b"], scorer=-1)


BYTES_Q = ("cdist currently requires all queries to be byte-compatible (bytes / 1-byte "
           "unicode). Wider unicode is not yet supported.")
BYTES_T = BYTES_Q.replace("queries", "targets")


@pytest.mark.parametrize(
    "queries, targets, scorer, exc, message",
    [
        (["a\u0100"], ["a"], 0, NotImplementedError, BYTES_Q),
        ([1], ["a"], 0, NotImplementedError, BYTES_Q),
        (b"ab", ["a"], 0, NotImplementedError, BYTES_Q),
        (5, ["a"], 0, NotImplementedError, BYTES_Q),
        (["a"], [["a"]], 0, NotImplementedError, BYTES_T),
        (["a", "b" * 257], ["a"], 0, NotImplementedError,
         "cdist: query 1 has length 257, above the SIMD cap of 256"),
        (["a"], ["a", "b", "c" * 300], 1, NotImplementedError,
         "cdist: target 2 has length 300, above the SIMD cap of 256"),
        (["abc", "abcd"], ["abc"], 4, ValueError,
         "Hamming requires equal-length inputs (query 0 has length 3, query 1 has length 4)"),
        (["abc"], ["abc", "ab"], 5, ValueError,
         "Hamming requires equal-length inputs (query 0 has length 3, target 1 has length 2)"),
        ([], ["ab", "abc"], 5, ValueError,
         "Hamming requires equal-length inputs (query 0 has length 2, target 1 has length 3)"),
        (["a"], ["b"], len, ValueError,
         "cdist scorer must be a Scorer enum value or a known kelvro scoring function "
         "(e.g. kelvro.levenshtein_scores)."),
    ],
)
def test_input_errors(varnel, queries, targets, scorer, exc, message):
    require(varnel, "cdist")
    with pytest.raises(exc) as info:
        varnel.cdist(queries, targets, scorer=scorer)
    assert str(info.value) == message


def test_cap_is_inclusive(varnel):
    require(varnel, "cdist")
    q = "a" * 256
    assert varnel.cdist([q], [q, "a" * 255], scorer=0).tolist() == [[0, 1]]


@pytest.mark.parametrize("cpu_count", [0, 1, 2, 64])
def test_worker_counts_agree(varnel, cpu_count):
    require(varnel, "cdist")
    rng = random.Random(11)
    queries = random_inputs(rng, 20)
    targets = random_inputs(rng, 17)
    base = varnel.cdist(queries, targets, scorer=3, cpu_count=1)
    assert np.array_equal(varnel.cdist(queries, targets, scorer=3, cpu_count=cpu_count), base)


@pytest.mark.parametrize("cpu_count", [1, 4])
@pytest.mark.parametrize("symmetric", [False, True])
def test_progress_protocol(varnel, bars, cpu_count, symmetric):
    require(varnel, "cdist")
    items = ["", "ab", "abc", "abcdefgh"]
    targets = items if symmetric else ["x", "", "yz"]
    varnel.cdist(items, targets, scorer=0, tqdm=FakeBar, cpu_count=cpu_count)
    (bar,) = bars
    if symmetric:
        want = sum(units(items[i], items[j]) for i in range(4) for j in range(i + 1, 4))
    else:
        want = sum(units(q, t) for q in items for t in targets)
    assert bar.total == want
    assert sum(bar.updates) == want
    assert bar.closed == 1
    if symmetric and cpu_count == 1:
        # One update per row, longest row first; each row covers its pairs
        # with the shorter rows after it.
        assert bar.updates == [8 * (3 + 2 + 1), 3 * (2 + 1), 2 * 1]


ENGINES = {
    "cdist": lambda m, q, t, **kw: m.cdist(q, t, scorer=1, **kw),
    "cdist_top_k": lambda m, q, t, **kw: m.cdist_top_k(q, t, scorer=1, k=3, **kw),
    "cdist_above_threshold": lambda m, q, t, **kw: list(
        m.cdist_above_threshold(q, t, scorer=1, threshold=0.9, **kw)),
}


def symmetric_row_updates(items):
    """One worker's update() calls in symmetric cdist: rows longest first
    within each block of 256 items, each row with its pairs with the rows
    after it in that order (the last row has none and reports nothing)."""
    order = []
    for first in range(0, len(items), 256):
        block = range(first, min(first + 256, len(items)))
        order += sorted(block, key=lambda i: -len(items[i]))
    weights = [max(len(items[i]), 1) for i in order]
    after = sum(weights)
    updates = []
    for w in weights:
        after -= w
        if after:
            updates.append(w * after)
    return updates


@pytest.mark.parametrize("engine", sorted(ENGINES))
@pytest.mark.parametrize("symmetric", [False, True])
@pytest.mark.parametrize("cpu_count", [1, 8])
def test_progress_total_over_blocks(varnel, bars, engine, symmetric, cpu_count):
    """Over several blocks of items, empty ones included, the total is the
    sum over the pairs to compute and the updates add up to it."""
    require(varnel, engine)
    rng = random.Random(41 + symmetric + cpu_count)
    lengths = [0, 0, 1, 2, 7, 64, 200, 256]
    items = random_inputs(rng, 600, lengths)
    targets = items if symmetric else random_inputs(rng, 300, lengths)
    ENGINES[engine](varnel, items, targets, tqdm=FakeBar, cpu_count=cpu_count)
    (bar,) = bars
    if symmetric:
        want = sum(units(items[i], items[j])
                   for i in range(len(items)) for j in range(i + 1, len(items)))
    else:
        want = sum(units(q, t) for q in items for t in targets)
    assert bar.total == want
    assert sum(bar.updates) == want
    if engine == "cdist" and symmetric and cpu_count == 1:
        assert bar.updates == symmetric_row_updates(items)


def test_progress_factory_returning_none_and_no_factory(varnel):
    require(varnel, "cdist")
    calls = []
    varnel.cdist(["a"], ["b"], scorer=0, tqdm=lambda total: calls.append(total))
    assert calls == [1]
    assert varnel.cdist(["a"], ["b"], scorer=0, tqdm=None).tolist() == [[1]]


@pytest.mark.parametrize("cpu_count", [1, 3])
def test_failing_update_propagates(varnel, bars, cpu_count):
    require(varnel, "cdist")
    items = ["abc"] * 12
    with pytest.raises(KeyError, match="update failed"):
        varnel.cdist(items, list(items), scorer=1, cpu_count=cpu_count,
                     tqdm=lambda total: FakeBar(total, fail_update=True))
    (bar,) = bars
    assert len(bar.updates) == 1 and bar.closed == 0
    # The module keeps working afterwards.
    assert varnel.cdist(["a"], ["a"], scorer=0, cpu_count=cpu_count).tolist() == [[0]]


def test_failing_factory_propagates(varnel):
    require(varnel, "cdist")

    def factory(total):
        raise OSError("no bar")

    with pytest.raises(OSError, match="no bar"):
        varnel.cdist(["a"], ["b"], scorer=0, tqdm=factory, cpu_count=2)


def test_conversion_errors(mod):
    require(mod, "cdist")
    with pytest.raises(TypeError):
        mod.cdist(["a"], ["b"], scorer=0, cpu_count=-1)
    with pytest.raises(TypeError):
        mod.cdist(["a"], ["b"])


def test_result_owns_its_buffer(varnel):
    require(varnel, "cdist")
    r = varnel.cdist(["abc", "x"], ["abd", "abc", ""], scorer=1)
    assert r.flags.c_contiguous and r.base is not None
    view = r[1]
    del r
    assert view.tolist() == [0.0, 0.0, 0.0]


PEER_SCORERS = {
    0: ("Levenshtein", "distance"),
    1: ("Levenshtein", "normalized_similarity"),
    2: ("OSA", "distance"),
    8: ("Indel", "distance"),
    9: ("Indel", "normalized_similarity"),
    6: ("Jaro", "similarity"),
}


@pytest.mark.parametrize("scorer", sorted(PEER_SCORERS))
def test_against_peer(varnel, scorer):
    require(varnel, "cdist")
    process = pytest.importorskip("rapidfuzz.process")
    distance = pytest.importorskip("rapidfuzz.distance")
    family, method = PEER_SCORERS[scorer]
    peer = getattr(getattr(distance, family), method)
    rng = random.Random(77 + scorer)
    queries = [q if isinstance(q, str) else q.decode("latin-1")
               for q in random_inputs(rng, 15)]
    targets = [t if isinstance(t, str) else t.decode("latin-1")
               for t in random_inputs(rng, 15)]
    ours = varnel.cdist(queries, targets, scorer=scorer, cpu_count=2)
    theirs = process.cdist(queries, targets, scorer=peer, workers=1,
                           dtype=np.int64 if scorer in DISTANCE_IDS else np.float64)
    np.testing.assert_allclose(ours, theirs, rtol=0, atol=1e-12)


@pytest.mark.parametrize("weight, threshold, cap", [(0.2, 0.5, 2), (0.1, 0.0, 0), (0.25, 0.95, 9)])
def test_winkler_parameters(varnel, weight, threshold, cap):
    require(varnel, "cdist")
    rng = random.Random(int(weight * 100) + cap)
    queries = random_inputs(rng, 8, [0, 1, 4, 9, 30])
    targets = random_inputs(rng, 8, [0, 1, 4, 9, 30])
    got = varnel.cdist(queries, targets, scorer=7, prefix_weight=weight,
                       prefix_threshold=threshold, prefix_cap=cap)
    for i, q in enumerate(queries):
        want = varnel.jaro_winkler_similarities(q, targets, prefix_weight=weight,
                                                prefix_threshold=threshold, prefix_cap=cap)
        np.testing.assert_allclose(got[i], want, rtol=0, atol=1e-12)
