"""The matrix engines on short strings, where several queries are scored at
once in narrow lanes: cdist against plain dynamic programmes across the lane
widths (queries of up to 8, 16, 32 and 64 bytes and longer), against the
module's one-to-many functions over several target blocks, symmetric mode
against the full product, and the exact results of one-worker cdist_top_k
(heap order) and cdist_above_threshold (hit stream)."""

import functools
import random

import numpy as np
import pytest

pytest.register_assert_rewrite("metric_helpers")

from conftest import require  # noqa: E402
from metric_helpers import heap_adjust, heap_push, normalized, ref_osa  # noqa: E402
from test_cdist import DISTANCE_IDS, SCORER_FUNCTIONS  # noqa: E402
from test_indel import ref_indel  # noqa: E402
from test_jaro import ref_jaro, ref_jaro_winkler  # noqa: E402
from test_levenshtein import cached_distance  # noqa: E402

# Query lengths on both sides of every lane width.
LANE_EDGES = [0, 1, 2, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65, 90]


def text(rng, n, alphabet="abc\xe9"):
    s = "".join(rng.choice(alphabet) for _ in range(n))
    return s.encode("latin-1") if rng.random() < 0.5 else s


def as_bytes(x):
    return x.encode("latin-1") if isinstance(x, str) else x


# --- plain references --------------------------------------------------------

cached_osa = functools.lru_cache(maxsize=None)(ref_osa)
cached_indel = functools.lru_cache(maxsize=None)(ref_indel)
cached_jaro = functools.lru_cache(maxsize=None)(ref_jaro)


def reference(scorer, a, b):
    a, b = as_bytes(a), as_bytes(b)
    size = max(len(a), len(b))
    if scorer in (0, 1):
        d = cached_distance(a, b)
        return d if scorer == 0 else normalized(d, size)
    if scorer in (2, 3):
        d = cached_osa(a, b)
        return d if scorer == 2 else normalized(d, size)
    if scorer in (4, 5):
        d = sum(x != y for x, y in zip(a, b))
        return d if scorer == 4 else normalized(d, len(a))
    if scorer == 6:
        return cached_jaro(a, b)
    if scorer == 7:
        return ref_jaro_winkler(a, b)
    d = cached_indel(a, b)
    return d if scorer == 8 else (1.0 if not a and not b else 1 - d / (len(a) + len(b)))


def reference_matrix(scorer, queries, targets):
    dtype = np.int64 if scorer in DISTANCE_IDS else np.float64
    return np.array([[reference(scorer, q, t) for t in targets] for q in queries],
                    dtype=dtype).reshape(len(queries), len(targets))


def hamming_inputs(rng):
    """Queries and targets of one common length per call, across the lanes."""
    n = rng.choice([1, 8, 9, 16, 17, 32, 33, 64, 65])
    return [text(rng, n) for _ in range(21)], [text(rng, n) for _ in range(13)]


# --- cdist -------------------------------------------------------------------

@pytest.mark.parametrize("scorer", range(10))
def test_matches_plain_reference(varnel, scorer):
    require(varnel, "cdist")
    rng = random.Random(100 + scorer)
    if scorer in (4, 5):
        cases = [hamming_inputs(rng) for _ in range(4)]
    else:
        # Every lane width, partly filled groups, equal-length targets for
        # the interleaved chains and a long target for the narrow lanes.
        queries = [text(rng, n) for n in LANE_EDGES for _ in range(2)]
        targets = [text(rng, n) for n in [0, 1, 3, 5, 5, 5, 5, 8, 9, 16, 17, 40, 66]]
        cases = [(queries, targets + [text(rng, 256)])]
    for queries, targets in cases:
        got = varnel.cdist(queries, targets, scorer=scorer)
        want = reference_matrix(scorer, queries, targets)
        assert got.dtype == want.dtype
        # The same bits, not merely close values.
        assert np.array_equal(got, want), scorer


@pytest.mark.parametrize("scorer", range(12))
@pytest.mark.parametrize("cpu_count", [1, 3])
def test_blocks_match_one_to_many(varnel, scorer, cpu_count):
    """Several target blocks and every row-group shape give exactly what the
    one-to-many functions give row by row."""
    require(varnel, "cdist")
    rng = random.Random(7 * scorer + cpu_count)
    if scorer in (4, 5):
        n = rng.choice([3, 12, 40])
        queries = [text(rng, n) for _ in range(37)]
        targets = [text(rng, n) for _ in range(530)]
    else:
        lengths = LANE_EDGES[:-1] if scorer in (10, 11) else LANE_EDGES + [256]
        queries = [text(rng, rng.choice(lengths)) for _ in range(37)]
        targets = [text(rng, rng.choice(range(0, 20))) for _ in range(530)]
        targets[100] = text(rng, 256)
    got = varnel.cdist(queries, targets, scorer=scorer, cpu_count=cpu_count)
    fn = getattr(varnel, SCORER_FUNCTIONS[scorer])
    want = np.array([np.asarray(fn(q, targets)) for q in queries])
    assert got.dtype == want.dtype
    assert np.array_equal(got, want)


@pytest.mark.parametrize("scorer", range(12))
def test_symmetric_equals_full_product(varnel, scorer):
    require(varnel, "cdist")
    rng = random.Random(300 + scorer)
    if scorer in (4, 5):
        items = [text(rng, 11) for _ in range(290)]
    else:
        top = 40 if scorer in (10, 11) else 70
        items = [text(rng, rng.choice([0, 1, 5, 8, 9, 16, 17, 33, top])) for _ in range(290)]
    full = varnel.cdist(items, list(items), scorer=scorer)
    for cpu_count in (1, 4):
        same = varnel.cdist(items, items, scorer=scorer, cpu_count=cpu_count)
        assert np.array_equal(same, full)


@pytest.mark.parametrize("count", [255, 256, 257, 301, 513])
@pytest.mark.parametrize("scorer", [0, 1, 7, 8])
def test_symmetric_across_block_edges(varnel, scorer, count):
    """Symmetric mode scores pairs of 256-item blocks and writes each block
    and its mirror: a last block of one item or an odd count, rows of odd
    length (cells not on 16-byte boundaries), every lane width and rows past
    the multi-query kernels give the two-list matrix bit for bit, whatever
    the number of workers."""
    require(varnel, "cdist")
    rng = random.Random(500 + count + scorer)
    lengths = [0, 1, 5, 8, 9, 16, 17, 33, 63, 64, 65, 127, 128, 129, 256]
    items = [text(rng, rng.choice(lengths)) for _ in range(count)]
    full = varnel.cdist(items, list(items), scorer=scorer)
    for cpu_count in (1, 2, 8):
        same = varnel.cdist(items, items, scorer=scorer, cpu_count=cpu_count)
        assert same.dtype == full.dtype
        assert np.array_equal(same, full), cpu_count


@pytest.mark.parametrize("scorer", [10, 11])
def test_rows_in_pieces(varnel, scorer):
    """One-worker cdist looks at signals between pieces of a row of about a
    millisecond, a few pairs of long strings for the pair-by-pair scorers:
    rows cut anywhere, on two lists and in symmetric mode, give the
    one-to-many function's row."""
    require(varnel, "cdist")
    rng = random.Random(600 + scorer)
    items = [text(rng, rng.choice([0, 1, 60, 100, 150, 255, 256])) for _ in range(90)]
    queries = items[:8]
    fn = getattr(varnel, SCORER_FUNCTIONS[scorer])
    want = np.array([np.asarray(fn(q, items)) for q in queries])
    for cpu_count in (1, 3):
        assert np.array_equal(varnel.cdist(queries, items, scorer=scorer, cpu_count=cpu_count),
                              want)
    same = varnel.cdist(items, items, scorer=scorer)
    assert np.array_equal(same[:8], want)


@pytest.mark.parametrize("scorer, lengths",
                         [(0, [0, 3, 9, 17]), (3, [0, 3, 9, 17]), (7, [0, 3, 9, 17]),
                          (1, [2, 40, 70, 90])])
def test_matrix_over_several_huge_pages(varnel, scorer, lengths):
    # 1,100 x 1,100 cells of 8 bytes span five 2 MiB chunks of the result,
    # each touched by one worker before rows of every width, some past the
    # multi-query kernels, are written.
    require(varnel, "cdist")
    rng = random.Random(400 + scorer)
    items = [text(rng, rng.choice(lengths)) for _ in range(1100)]
    full = varnel.cdist(items, list(items), scorer=scorer, cpu_count=8)
    fn = getattr(varnel, SCORER_FUNCTIONS[scorer])
    for row in (0, 238, 239, 476, 715, 953, 1099):
        assert np.array_equal(full[row], np.asarray(fn(items[row], items)))
    assert np.array_equal(varnel.cdist(items, list(items), scorer=scorer), full)
    for cpu_count in (1, 8):
        assert np.array_equal(varnel.cdist(items, items, scorer=scorer, cpu_count=cpu_count), full)


def test_winkler_parameters_reach_the_lanes(varnel):
    require(varnel, "cdist")
    rng = random.Random(5)
    queries = [text(rng, n, "ab") for n in (3, 8, 9, 16, 30, 64) for _ in range(3)]
    targets = [text(rng, n, "ab") for n in (0, 2, 4, 8, 9, 20)]
    for weight, threshold, cap in [(0.2, 0.5, 2), (0.1, 0.0, 0), (0.25, 0.95, 9)]:
        got = varnel.cdist(queries, targets, scorer=7, prefix_weight=weight,
                           prefix_threshold=threshold, prefix_cap=cap)
        want = [[ref_jaro_winkler(as_bytes(q), as_bytes(t), weight, threshold, cap)
                 for t in targets] for q in queries]
        assert np.array_equal(got, np.array(want))


# --- cdist_top_k and cdist_above_threshold ----------------------------------

def offer(heap, k, entry):
    """The engines' selection heap: a min-heap on the score (std::push_heap /
    std::pop_heap order), an entry replacing the root only when strictly
    greater."""
    above = lambda a, b: a[0] > b[0]  # noqa: E731
    if len(heap) < k:
        heap.append(entry)
        heap_push(heap, len(heap) - 1, 0, entry, above)
    elif k > 0 and entry[0] > heap[0][0]:
        last = len(heap) - 1
        value, heap[last] = heap[last], heap[0]
        heap_adjust(heap, 0, last, value, above)
        heap[last] = entry
        heap_push(heap, last, 0, entry, above)


def one_worker_top_k(matrix, queries, targets, k, symmetric, reject):
    """Queries longest first; each row offers its targets in order (in
    symmetric mode the later rows of that order, each pair also mirrored).
    Pruning never changes what one worker keeps, so every pair is offered."""
    order = sorted(range(len(queries)), key=lambda i: -len(queries[i]))
    heap = []
    for r, qi in enumerate(order):
        for ti in (order[r + 1:] if symmetric else range(len(targets))):
            s = matrix[qi, ti]
            if reject and s == 1.0 and as_bytes(queries[qi]) == as_bytes(targets[ti]) \
                    and len(queries[qi]) > 0:
                continue
            offer(heap, k, (s, queries[qi], targets[ti]))
            if symmetric:
                offer(heap, k, (s, targets[ti], queries[qi]))
    return heap


def short_items(rng, count, scorer):
    if scorer == 5:
        return [text(rng, 9, "ab") for _ in range(count)]
    return [text(rng, rng.choice([0, 1, 4, 7, 8, 9, 12, 16, 17, 40, 70]), "abc")
            for _ in range(count)]


@pytest.mark.parametrize("scorer", [1, 3, 5, 6, 7, 9, 11])
@pytest.mark.parametrize("symmetric", [False, True])
def test_top_k_one_worker_exact(varnel, scorer, symmetric):
    require(varnel, "cdist_top_k")
    rng = random.Random(scorer * 5 + symmetric)
    queries = short_items(rng, 45, scorer)
    targets = queries if symmetric else short_items(rng, 60, scorer)
    matrix = varnel.cdist(queries, list(targets), scorer=scorer)
    for k, reject in [(1, False), (7, False), (40, True), (5000, False)]:
        got = varnel.cdist_top_k(queries, targets, scorer=scorer, k=k,
                                 reject_duplicates=reject)
        want = one_worker_top_k(matrix, queries, targets, k, symmetric, reject)
        assert got == want


@pytest.mark.parametrize("scorer", [1, 6, 9])
def test_top_k_workers_agree(varnel, scorer):
    require(varnel, "cdist_top_k")
    rng = random.Random(scorer)
    queries = short_items(rng, 70, scorer)
    targets = short_items(rng, 90, scorer)
    base = varnel.cdist_top_k(queries, targets, scorer=scorer, k=25)
    kth = min(s for s, _, _ in base)
    for cpu_count in (2, 5):
        got = varnel.cdist_top_k(queries, targets, scorer=scorer, k=25, cpu_count=cpu_count)
        # The same scores; the pairs may differ only among ties at the k-th.
        assert sorted(s for s, _, _ in got) == sorted(s for s, _, _ in base)
        above = lambda r: sorted((s, as_bytes(q), as_bytes(t)) for s, q, t in r if s > kth)
        assert above(got) == above(base)


@pytest.mark.parametrize("scorer", [1, 3, 5, 6, 7, 9, 11])
@pytest.mark.parametrize("symmetric", [False, True])
def test_threshold_one_worker_stream(varnel, scorer, symmetric):
    require(varnel, "cdist_above_threshold")
    rng = random.Random(scorer * 3 + symmetric)
    queries = short_items(rng, 41, scorer)
    targets = queries if symmetric else short_items(rng, 50, scorer)
    matrix = varnel.cdist(queries, list(targets), scorer=scorer)
    for threshold in (0.0, 0.5, 0.75):
        got = list(varnel.cdist_above_threshold(queries, targets, scorer=scorer,
                                                threshold=threshold))
        want = []
        for i, q in enumerate(queries):
            for j in range(i + 1 if symmetric else 0, len(targets)):
                s = matrix[i, j]
                if s >= threshold:
                    want.append((s, q, targets[j]))
                    if symmetric:
                        want.append((s, targets[j], q))
        assert got == want
