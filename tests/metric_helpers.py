"""Helpers shared by the string-metric tests: how symbol lists are handed to
the module, random inputs, plain references, the top-k selection, and the
checks that every one-query-against-many family runs."""

import gc
import random
import sys
import threading
import time

import pytest

BOUNDARY_LENGTHS = [0, 1, 2, 5, 63, 64, 65, 127, 128, 129]

# How a list of small symbol ids (0..15) is handed to the module: the byte
# road (bytes, one-byte str, and a mix of both), the token road through
# each str storage kind, and sequences of hashable objects.
ENCODINGS = {
    "bytes": lambda s: bytes(97 + x for x in s),
    "latin1": lambda s: "".join(chr(0xE0 + x) for x in s),
    "ucs2": lambda s: "".join(chr(0x4E00 + x) for x in s),
    "ucs4": lambda s: "".join(chr(0x1F600 + x) for x in s),
    "tuple": lambda s: tuple(f"t{x}" for x in s),
    "ints": lambda s: [10**30 + x for x in s],
}


def encode_pair(kind, a, b):
    if kind == "mixed":  # bytes against a one-byte str
        return ENCODINGS["bytes"](a), "".join(chr(97 + x) for x in b)
    enc = ENCODINGS[kind]
    return enc(a), enc(b)


PAIR_KINDS = list(ENCODINGS) + ["mixed"]

# str of each storage kind for symbol ids 0..15: the three agree on 0..7
# (ASCII) and differ on 8..15, so a query of one kind meets targets of
# another in code points of both widths.  as_other_kind gives the symbols
# that such a target stands for next to the query's.
STR_KINDS = {
    "latin1": lambda s: "".join(chr(97 + x) if x < 8 else chr(0xE0 + x) for x in s),
    "ucs2": lambda s: "".join(chr(97 + x) if x < 8 else chr(0x4E00 + x) for x in s),
    "ucs4": lambda s: "".join(chr(97 + x) if x < 8 else chr(0x1F600 + x) for x in s),
}
KIND_MIXES = [(q, t) for q in STR_KINDS for t in STR_KINDS if q != t]


def as_other_kind(s):
    return [x if x < 8 else x + 16 for x in s]


# The one-query roads also look up ints that fit 64 bits by their value:
# -1, 0, small cached ints and larger ones.
BATCH_ENCODINGS = dict(ENCODINGS, int64=lambda s: [(x - 1) * (2**40 if x > 8 else 1) for x in s])
BATCH_KINDS = list(BATCH_ENCODINGS) + [f"{q}-{t}" for q, t in KIND_MIXES]


def batch_encoders(kind):
    """(query encoder, target encoder, mixed) of a BATCH_KINDS entry: one
    encoding for both sides, or two str kinds (mixed: a target stands for
    as_other_kind of its symbols)."""
    if "-" in kind:
        q, t = kind.split("-")
        return STR_KINDS[q], STR_KINDS[t], True
    return BATCH_ENCODINGS[kind], BATCH_ENCODINGS[kind], False


def random_symbols(rng, n, alphabet=4):
    return [rng.randrange(alphabet) for _ in range(n)]


def mutate(rng, s, alphabet=4, edits=3):
    """s with a few substitutions, indels and adjacent swaps."""
    s = list(s)
    for _ in range(edits):
        op = rng.randrange(4)
        i = rng.randrange(len(s) + 1)
        if op == 0 and i < len(s):
            s[i] = rng.randrange(alphabet)
        elif op == 1:
            s.insert(i, rng.randrange(alphabet))
        elif op == 2 and i < len(s):
            del s[i]
        elif i + 1 < len(s):
            s[i], s[i + 1] = s[i + 1], s[i]
    return s


def random_pairs(seed, lengths=BOUNDARY_LENGTHS, per_length=3):
    """Query/target symbol lists straddling the word boundaries: related
    targets (a few edits away, with swaps) and unrelated ones."""
    rng = random.Random(seed)
    out = []
    for m in lengths:
        for _ in range(per_length):
            a = random_symbols(rng, m, rng.choice([2, 4, 16]))
            b = mutate(rng, a, 4, rng.randrange(0, 6)) if rng.random() < 0.7 else \
                random_symbols(rng, max(0, m + rng.randrange(-5, 6)))
            out.append((a, b))
    return out


def normalized(d, size):
    if size == 0:
        return 1.0
    r = d / size
    return 0.0 if r >= 1 else 1.0 - r


def ref_osa(a, b):
    """D(i, j) of the optimal string alignment recurrence, full matrix."""
    a, b = list(a), list(b)
    m, n = len(a), len(b)
    d = [[0] * (n + 1) for _ in range(m + 1)]
    for i in range(m + 1):
        d[i][0] = i
    for j in range(n + 1):
        d[0][j] = j
    for i in range(1, m + 1):
        for j in range(1, n + 1):
            v = min(d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] != b[j - 1]))
            if i > 1 and j > 1 and a[i - 1] == b[j - 2] and a[i - 2] == b[j - 1]:
                v = min(v, d[i - 2][j - 2] + 1)
            d[i][j] = v
    return d[m][n]


# --- row-at-a-time references in NumPy ---------------------------------------
# Each row's left-to-right dependency is a running minimum (maximum):
# cur[j] = min_k<=j (tmp[k] + j - k).  Items are compared by Python equality.

def codes(a, b):
    """Both sequences as int64 arrays of ids shared by equal items."""
    import numpy as np

    ids = {}
    return (np.array([ids.setdefault(x, len(ids)) for x in a], dtype=np.int64),
            np.array([ids.setdefault(x, len(ids)) for x in b], dtype=np.int64))


def ref_levenshtein(a, b, osa=False):
    """Levenshtein (or, with osa, OSA) distance, a row at a time in NumPy."""
    import numpy as np

    x, y = codes(a, b)
    n = len(y)
    cols = np.arange(n + 1)
    two_back, prev = None, cols.copy()
    for i in range(1, len(x) + 1):
        tmp = np.empty(n + 1, dtype=np.int64)
        tmp[0] = i
        tmp[1:] = np.minimum(prev[1:] + 1, prev[:-1] + (y != x[i - 1]))
        if osa and i >= 2 and n >= 2:
            swap = (y[1:] == x[i - 2]) & (y[:-1] == x[i - 1])
            tmp[2:] = np.where(swap, np.minimum(tmp[2:], two_back[:-2] + 1), tmp[2:])
        cur = np.minimum.accumulate(tmp - cols) + cols
        two_back, prev = prev, cur
    return int(prev[-1])


def ref_indel(a, b):
    """Indel distance, the LCS a row at a time in NumPy."""
    import numpy as np

    x, y = codes(a, b)
    prev = np.zeros(len(y) + 1, dtype=np.int64)
    for v in x:
        tmp = prev.copy()
        tmp[1:] = np.maximum(prev[1:], prev[:-1] + (y == v))
        prev = np.maximum.accumulate(tmp)
    return len(a) + len(b) - 2 * int(prev[-1])


def ref_unrestricted_rows(a, b):
    """ref_unrestricted a row at a time in NumPy: the whole matrix kept for
    the transposition reads, the last row of each symbol in an array."""
    import numpy as np

    x, y = codes(a, b)
    m, n = len(x), len(y)
    big = m + n
    d = np.full((m + 2, n + 2), big, dtype=np.int64)
    d[1:, 1] = np.arange(m + 1)
    d[1, 1:] = np.arange(n + 1)
    last = np.zeros(max(len(set(a) | set(b)), 1), dtype=np.int64)
    cols = np.arange(1, n + 1)
    idx = np.arange(n + 1)
    for i in range(1, m + 1):
        match = y == x[i - 1]
        # l: the last column before j holding a[i] (0: none)
        l = np.concatenate(([0], np.maximum.accumulate(np.where(match, cols, 0))[:-1]))
        k = last[y]
        tmp = np.minimum(d[i, 1:n + 1] + ~match, d[i, 2:n + 2] + 1)
        tmp = np.minimum(tmp, d[k, l] + (i - k - 1) + 1 + (cols - l - 1))
        full = np.concatenate(([i], tmp))
        d[i + 1, 1:] = np.minimum.accumulate(full - idx) + idx
        last[x[i - 1]] = i
    return int(d[m + 1, n + 1])


def ref_unrestricted(a, b):
    """Distance with adjacent transpositions of any earlier pair of symbols,
    the gap between them deleted or inserted (full matrix, last-row map)."""
    a, b = list(a), list(b)
    m, n = len(a), len(b)
    big = m + n
    d = [[big] * (n + 2) for _ in range(m + 2)]
    for i in range(m + 1):
        d[i + 1][1] = i
    for j in range(n + 1):
        d[1][j + 1] = j
    last = {}
    for i in range(1, m + 1):
        db = 0
        for j in range(1, n + 1):
            k, l = last.get(b[j - 1], 0), db
            cost = 0 if a[i - 1] == b[j - 1] else 1
            if cost == 0:
                db = j
            d[i + 1][j + 1] = min(d[i][j] + cost, d[i + 1][j] + 1, d[i][j + 1] + 1,
                                  d[k][l] + (i - k - 1) + 1 + (j - l - 1))
        last[a[i - 1]] = i
    return d[m + 1][n + 1]


# --- Jaro and Jaro-Winkler ----------------------------------------------------

def ref_jaro(a, b):
    """Flag-array Jaro: each query symbol takes the lowest free equal target
    symbol in the window; result ((m/|a| + m/|b|) + (m - t)/m) / 3."""
    na, nb = len(a), len(b)
    if na == 0:
        return 1.0 if nb == 0 else 0.0
    if nb == 0:
        return 0.0
    longest = max(na, nb)
    w = 0 if longest < 2 else longest // 2 - 1
    fa, fb = [False] * na, [False] * nb
    m = 0
    for i in range(na):
        for j in range(max(0, i - w), min(nb, i + w + 1)):
            if not fb[j] and b[j] == a[i]:
                fa[i] = fb[j] = True
                m += 1
                break
    if m == 0:
        return 0.0
    qa = [a[i] for i in range(na) if fa[i]]
    qb = [b[j] for j in range(nb) if fb[j]]
    t = sum(x != y for x, y in zip(qa, qb)) // 2
    return ((m / na + m / nb) + (m - t) / m) / 3.0


def ref_prefix(a, b, cap):
    n = min(len(a), len(b), cap)
    i = 0
    while i < n and a[i] == b[i]:
        i += 1
    return i


def ref_jaro_winkler(a, b, weight=0.1, threshold=0.7, cap=4):
    j = ref_jaro(a, b)
    if threshold > j:
        return j
    return j + ((ref_prefix(a, b, cap) * weight) * (1.0 - j))


# --- top-k -------------------------------------------------------------------


def heap_push(h, hole, top, value, worse):
    """std::push_heap's hole moving up from `hole` towards `top`, with the
    comparison `worse(parent, value)`."""
    parent = (hole - 1) // 2
    while hole > top and worse(h[parent], value):
        h[hole] = h[parent]
        hole = parent
        parent = (hole - 1) // 2
    h[hole] = value


def heap_adjust(h, hole, length, value, worse):
    """std::__adjust_heap: the hole moves down to a leaf, taking the better
    child (the right one unless it is worse than the left), then `value` is
    pushed up from there."""
    top = hole
    child = hole
    while child < (length - 1) // 2:
        child = 2 * (child + 1)
        if worse(h[child], h[child - 1]):
            child -= 1
        h[hole] = h[child]
        hole = child
    if length % 2 == 0 and child == (length - 2) // 2:
        child = 2 * (child + 1)
        h[hole] = h[child - 1]
        hole = child - 1
    heap_push(h, hole, top, value, worse)


def std_heap_select(scores, k, lower_is_better):
    """The selection of the top-k builders, with the conventional binary-heap
    algorithms (bottom-up make-heap, hole-based pop/push)."""
    worse = (lambda a, b: a[0] < b[0]) if lower_is_better else (lambda a, b: a[0] > b[0])
    better = (lambda a, b: a < b) if lower_is_better else (lambda a, b: a > b)

    def push(h, hole, top, value):
        heap_push(h, hole, top, value, worse)

    def adjust(h, hole, length, value):
        heap_adjust(h, hole, length, value, worse)

    n = len(scores)
    if k == 0 or n == 0:
        return []
    if k >= n:
        return [(s, i) for i, s in enumerate(scores)]
    h = [(scores[i], i) for i in range(k)]
    for parent in range((k - 2) // 2, -1, -1):
        adjust(h, parent, k, h[parent])
    for i in range(k, n):
        if better(scores[i], h[0][0]):
            # pop: move the worst to the end and restore the rest
            value = h[k - 1]
            h[k - 1] = h[0]
            adjust(h, 0, k - 1, value)
            h[k - 1] = (scores[i], i)
            push(h, k - 1, 0, h[k - 1])
    return h


def byte_query_and_variants(rng, m, count):
    """A byte query of m random symbols out of 3, and `count` byte targets a
    few edits away from it."""
    a = random_symbols(rng, m, 3)
    targets = [ENCODINGS["bytes"](mutate(rng, a, 3, rng.randrange(6))) for _ in range(count)]
    return ENCODINGS["bytes"](a), targets


def check_top_k_selects_from_the_scores(mod, metric, q, targets, ks):
    """<metric>_top_k and <metric>_normalized_top_k return, for every k in
    ks, the heap selection of <metric>_scores and <metric>_normalized_scores,
    with the caller's own target objects."""
    d = getattr(mod, metric + "_scores")(q, targets).tolist()
    s = getattr(mod, metric + "_normalized_scores")(q, targets).tolist()
    for k in ks:
        got = getattr(mod, metric + "_top_k")(q, targets, k)
        assert [(sc, i) for _, sc, i in got] == std_heap_select(d, k, True)
        assert all(t is targets[i] for t, _, i in got)
        got = getattr(mod, metric + "_normalized_top_k")(q, targets, k)
        assert [(sc, i) for _, sc, i in got] == std_heap_select(s, k, False)


# --- errors of the one-query functions ---------------------------------------

NOT_A_SEQUENCE = "^targets must be a sequence of target sequences$"
SINGLE_TEXT = "^targets must be an iterable of target sequences, not a single str/bytes$"


def check_targets_not_a_sequence(f, *not_sequences):
    for targets in not_sequences:
        with pytest.raises(TypeError, match=NOT_A_SEQUENCE):
            f("abc", targets)


def check_top_k_argument_errors(f, bad_ks):
    """A single str or bytes as targets, and a k that is not a
    non-negative int, are refused."""
    for single in ("abc", b"abc"):
        with pytest.raises(TypeError, match=SINGLE_TEXT):
            f("abc", single)
    for bad_k in bad_ks:
        with pytest.raises(TypeError, match="incompatible function arguments"):
            f("abc", ["a"], bad_k)


# --- modules and the interpreter lock ----------------------------------------


def assert_modules_agree(varnel, generic, funcs, *args):
    for f in funcs:
        assert getattr(varnel, f)(*args).tolist() == getattr(generic, f)(*args).tolist()


def progress_during(call):
    """Seconds for which another Python thread ran while `call` ran.

    The spinner's running time is the sum of the short gaps between its
    stamps; one forced hand-over of the lock (the interpreter's switch
    interval) can give it a few milliseconds even when `call` never releases
    the lock, so callers compare against a few switch intervals."""
    stamps = []
    stop = threading.Event()

    def spin():
        while not stop.is_set():
            stamps.append(time.perf_counter())

    worker = threading.Thread(target=spin)
    worker.start()
    time.sleep(0.01)
    start = time.perf_counter()
    call()
    end = time.perf_counter()
    stop.set()
    worker.join()
    margin = 0.02
    assert end - start > 4 * margin, "the call is too short to tell"
    inside = [s for s in stamps if start + margin < s < end - margin]
    return sum(b - a for a, b in zip(inside, inside[1:]) if b - a < 0.001)


def check_lock_released_from_threshold(scores):
    """scores(query, targets) lets other threads run from 6,001 cells on:
    61 x 100 cells release the lock, 60 x 100 do not."""
    targets = [b"ab" * 300_000] * 100
    forced = 3 * sys.getswitchinterval()
    assert progress_during(lambda: scores(b"a" * 61, targets)) > forced
    assert progress_during(lambda: scores(b"a" * 60, targets)) < forced


def check_clearing_targets_during_call(scores, targets):
    """While the lock is released nothing borrowed from the caller's list is
    read: another thread that empties the list during scores(targets)
    changes nothing."""
    expected = scores(list(targets)).tolist()
    go = threading.Event()

    def clear():
        go.wait()
        targets.clear()
        gc.collect()

    worker = threading.Thread(target=clear)
    worker.start()
    interval = sys.getswitchinterval()
    # The worker gets the lock only when the call gives it up.
    sys.setswitchinterval(5.0)
    try:
        go.set()
        got = scores(targets)
    finally:
        sys.setswitchinterval(interval)
    worker.join()
    assert targets == []
    assert got.tolist() == expected
