"""cdist_above_threshold and _ThresholdIterator: hits against the cdist
matrix, symmetric mode, ordering with one worker, errors, progress through
the iterator, early drop and back-pressure, and the collection of an
iterator held in a reference cycle."""

import gc
import json
import math
import os
import random
import subprocess
import sys
import time
from collections import Counter

import numpy as np
import pytest

from conftest import UNDER_SANITIZER, require
from test_cdist import FakeBar, bars, random_inputs, units  # noqa: F401

SIMILARITY_IDS = [1, 3, 5, 6, 7, 9, 11]


def thread_count():
    return len(os.listdir("/proc/self/task"))


def index_of(items, obj):
    return next(i for i, x in enumerate(items) if x is obj)


@pytest.mark.parametrize("scorer", SIMILARITY_IDS)
@pytest.mark.parametrize("threshold", [0.0, 0.55, 0.8, 1.0])
@pytest.mark.parametrize("cpu_count", [1, 3])
def test_hits_match_cdist(varnel, scorer, threshold, cpu_count):
    require(varnel, "cdist_above_threshold")
    rng = random.Random(scorer * 31 + int(threshold * 100) + cpu_count)
    lengths = [7] if scorer == 5 else [0, 1, 3, 6, 7, 10, 64, 65, 100]
    queries = random_inputs(rng, 11, lengths)
    targets = random_inputs(rng, 8, lengths) + [queries[0]]
    if cpu_count == 1:  # distinct objects, so that rows can be told apart
        queries = list({id(q): q for q in queries}.values())
    m = varnel.cdist(queries, targets, scorer=scorer)
    # Equal inputs may be one object (interned), so pairs are told apart by
    # identity and counted.
    want = Counter((id(queries[i]), id(targets[j]), round(m[i, j], 12))
                   for i in range(len(queries)) for j in range(len(targets))
                   if m[i, j] >= threshold)
    hits = list(varnel.cdist_above_threshold(queries, targets, scorer=scorer,
                                             threshold=threshold, cpu_count=cpu_count))
    assert Counter((id(q), id(t), round(s, 12)) for s, q, t in hits) == want
    if cpu_count == 1:
        rows = [index_of(queries, q) for _, q, _ in hits]
        assert rows == sorted(rows)


@pytest.mark.parametrize("cpu_count", [1, 4])
def test_symmetric_mode(varnel, cpu_count):
    require(varnel, "cdist_above_threshold")
    items = ["abc", "abd", "xyz", "".join(["ab", "c"]), ""]
    hits = list(varnel.cdist_above_threshold(items, items, scorer=1, threshold=0.5,
                                             cpu_count=cpu_count))
    got = sorted((index_of(items, q), index_of(items, t)) for _, q, t in hits)
    want = sorted((i, j) for i in range(5) for j in range(5) if i != j and
                  varnel.cdist([items[i]], [items[j]], scorer=1)[0, 0] >= 0.5)
    assert got == want
    if cpu_count == 1:  # each hit is followed by its mirror
        pairs = [(index_of(items, q), index_of(items, t)) for _, q, t in hits]
        assert all(pairs[k + 1] == pairs[k][::-1] for k in range(0, len(pairs), 2))
    # An equal but distinct list is the full cross product.
    full = list(varnel.cdist_above_threshold(items, list(items), scorer=1, threshold=0.5))
    assert len(full) == len(hits) + 5


def test_iterator_protocol_and_end(varnel):
    require(varnel, "cdist_above_threshold")
    it = varnel.cdist_above_threshold(["ab"], ["ab", "x"], scorer=1, threshold=0.9)
    assert iter(it) is it
    assert next(it) == (1.0, "ab", "ab")
    for _ in range(2):
        with pytest.raises(StopIteration):
            next(it)
    assert list(varnel.cdist_above_threshold([], ["a"], scorer=1, threshold=0.0)) == []


THRESHOLD_ERRORS = [
    ({"scorer": 0, "threshold": 5.0}, ValueError,
     "cdist_above_threshold requires a normalized (similarity) scorer that returns a float "
     "in [0, 1]."),
    ({"scorer": 12, "threshold": 0.5}, ValueError,
     "cdist_above_threshold requires a normalized (similarity) scorer that returns a float "
     "in [0, 1]."),
    ({"scorer": 1, "threshold": 1.5}, ValueError, "threshold must be a float in [0, 1]."),
    ({"scorer": 1, "threshold": -0.1}, ValueError, "threshold must be a float in [0, 1]."),
    ({"scorer": 1, "threshold": math.nan}, ValueError, "threshold must be a float in [0, 1]."),
    ({"scorer": len, "threshold": 0.5}, ValueError,
     "cdist_above_threshold scorer must be a normalized Scorer enum value or a known kelvro "
     "scoring function (e.g. kelvro.jaro_similarities)."),
]


@pytest.mark.parametrize("kwargs, exc, message", THRESHOLD_ERRORS)
def test_argument_errors(varnel, kwargs, exc, message):
    require(varnel, "cdist_above_threshold")
    with pytest.raises(exc) as info:
        varnel.cdist_above_threshold(["a"], ["b"], **kwargs)
    assert str(info.value) == message


BYTES = ("cdist_above_threshold currently requires byte-compatible inputs (bytes / 1-byte "
         "unicode). Wider unicode is not yet supported.")


@pytest.mark.parametrize(
    "queries, targets, scorer, exc, message",
    [
        (["a\u0100"], ["a"], 1, NotImplementedError, BYTES),
        (["a"], [["a"]], 1, NotImplementedError, BYTES),
        ([b"x", "a" * 257], ["a"], 1, NotImplementedError,
         "cdist_above_threshold: query 1 length 257 > SIMD cap 256"),
        (["a"], ["b" * 300], 1, NotImplementedError,
         "cdist_above_threshold: target 0 length 300 > SIMD cap 256"),
        (["abc", "abcd"], ["abc"], 5, ValueError,
         "Hamming requires equal-length inputs (query 0 length 3, query 1 length 4)"),
        (["abc"], ["abc", "a"], 5, ValueError,
         "Hamming requires equal-length inputs (query 0 length 3, target 1 length 1)"),
    ],
)
def test_input_errors(varnel, queries, targets, scorer, exc, message):
    require(varnel, "cdist_above_threshold")
    with pytest.raises(exc) as info:
        varnel.cdist_above_threshold(queries, targets, scorer=scorer, threshold=0.5)
    assert str(info.value) == message


@pytest.mark.parametrize("cpu_count", [1, 3])
def test_progress_through_iterator(varnel, bars, cpu_count):
    require(varnel, "cdist_above_threshold")
    queries = ["", "ab", "abc", "abcdefgh"]
    targets = ["x", "", "yz", "abc"]
    it = varnel.cdist_above_threshold(queries, targets, scorer=9, threshold=0.3,
                                      tqdm=FakeBar, cpu_count=cpu_count)
    list(it)
    (bar,) = bars
    assert bar.total == sum(units(q, t) for q in queries for t in targets) == sum(bar.updates)
    assert bar.closed == 0  # closed when the iterator dies, not at the end
    del it
    gc.collect()
    assert bar.closed == 1


def test_progress_with_no_queries(varnel, bars):
    require(varnel, "cdist_above_threshold")
    it = varnel.cdist_above_threshold([], ["a"], scorer=1, threshold=0.0, tqdm=FakeBar)
    assert list(it) == [] and bars[0].total == 0


def test_failing_update_keeps_iterator_usable(varnel, bars):
    require(varnel, "cdist_above_threshold")
    queries = ["ab", "ab", "ab"]
    it = varnel.cdist_above_threshold(queries, ["ab"], scorer=1, threshold=0.0,
                                      tqdm=lambda total: FakeBar(total, fail_update=True))
    got, errors = [], 0
    while True:
        try:
            got.append(next(it))
        except KeyError:
            errors += 1
        except StopIteration:
            break
    assert len(got) == 3 and errors == 3


def test_drop_early_joins_workers_and_releases_inputs(varnel, bars):
    require(varnel, "cdist_above_threshold")
    before_threads = thread_count()
    queries = ["".join(["a", "b"]) for _ in range(2000)]
    before_refs = sys.getrefcount(queries[0])
    it = varnel.cdist_above_threshold(queries, ["ab"] * 500, scorer=1, threshold=0.0,
                                      cpu_count=4, tqdm=FakeBar)
    first = next(it)
    assert first[0] == 1.0
    del it, first
    gc.collect()
    assert thread_count() == before_threads
    after_refs = sys.getrefcount(queries[0])
    assert after_refs == before_refs
    assert bars[0].closed == 1


def test_back_pressure_then_resume(varnel):
    require(varnel, "cdist_above_threshold")
    queries = ["a"] * 40
    targets = ["a"] * 100
    it = varnel.cdist_above_threshold(queries, targets, scorer=1, threshold=0.0, cpu_count=2)
    first = next(it)
    time.sleep(0.05)  # the workers fill the bounded queue and wait
    rest = list(it)
    assert len(rest) + 1 == 4000 and first[0] == 1.0


def test_iterator_class_has_no_constructor(mod):
    require(mod, "_ThresholdIterator")
    with pytest.raises(TypeError):
        mod._ThresholdIterator()
    assert hasattr(mod._ThresholdIterator, "__next__")


@pytest.mark.parametrize("scorer", [1, 3, 5])
def test_limit_boundary_is_exact(varnel, scorer):
    """10 x (1 - 0.8) is just below 2 in floating point; distance 2 must
    still count as reaching 0.8."""
    require(varnel, "cdist_above_threshold")
    query = "abcdefghij"
    targets = ["abcdefghXY", "abcdefgXYZ", "abcdefghij"]
    hits = list(varnel.cdist_above_threshold([query], targets, scorer=scorer, threshold=0.8))
    assert [(s, t) for s, _, t in hits] == [(0.8, targets[0]), (1.0, targets[2])]
    top = varnel.cdist_top_k([query], targets, scorer=scorer, k=3)
    assert sorted(s for s, _, _ in top) == pytest.approx([0.7, 0.8, 1.0], abs=1e-12)


def test_two_consumers_share_the_stream(varnel):
    require(varnel, "cdist_above_threshold")
    import threading

    it = varnel.cdist_above_threshold(["ab"] * 50, ["ab"] * 60, scorer=1, threshold=0.0,
                                      cpu_count=3)
    counts = [0, 0]

    def drain(slot):
        for _ in it:
            counts[slot] += 1

    threads = [threading.Thread(target=drain, args=(i,)) for i in range(2)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(timeout=30)
    assert sum(counts) == 3000


def test_dropped_iterator_keeps_a_pending_exception(varnel, bars):
    """The second call fails while the first one's iterator is dropped with
    the partial list: its progress object is closed and the ValueError
    stays the error that propagates."""
    require(varnel, "cdist_above_threshold")
    with pytest.raises(ValueError, match="requires a normalized"):
        list(map(lambda s: varnel.cdist_above_threshold(["abc"], ["abc"], scorer=s,
                                                        threshold=0.5, tqdm=FakeBar),
                 [1, 0]))
    assert [bar.closed for bar in bars] == [1]


WORKER_OUT_OF_MEMORY = r"""
import resource
from kelvro import _varnel as V

n = 1_000_000
targets = [b"ab"] * n
with open("/proc/self/status") as f:
    vm = next(int(line.split()[1]) * 1024 for line in f if line.startswith("VmSize:"))
# Room for the call's own snapshot of the targets (a tuple and three arrays
# of n words) and a worker's stack, not for the worker's scratch rows (four
# more arrays of n words).
limit = vm + 32 * n + 24 * 2**20
resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
try:
    hits = list(V.cdist_above_threshold([b"ab"], targets, scorer=1, threshold=0.5))
    print("hits", len(hits))
except MemoryError:
    print("MemoryError")
"""


@pytest.mark.skipif(UNDER_SANITIZER,
                    reason="AddressSanitizer ends the process when operator new fails")
def test_worker_failure_reaches_the_consumer(varnel):
    require(varnel, "cdist_above_threshold")
    proc = subprocess.run([sys.executable, "-c", WORKER_OUT_OF_MEMORY], capture_output=True,
                          text=True, timeout=60)
    assert (proc.returncode, proc.stdout.strip()) == (0, "MemoryError"), proc.stderr


def test_workers_capped_by_hardware_threads(varnel):
    require(varnel, "cdist_above_threshold")
    before = thread_count()
    it = varnel.cdist_above_threshold(["a"] * 64, ["a"] * 100, scorer=1, threshold=0.0,
                                      cpu_count=10**6)
    next(it)
    time.sleep(0.05)  # every worker started fills the bounded queue and waits
    assert thread_count() - before <= os.cpu_count()
    assert len(list(it)) == 6399


def test_drop_releases_the_interpreter_lock_while_joining(varnel):
    """Dropping the iterator waits for the workers' current rows; other
    Python threads keep running meanwhile."""
    require(varnel, "cdist_above_threshold")
    import threading

    letters = "".join(random.Random(3).choices("abcdefgh", k=4004 * 100))
    texts = [letters[i:i + 100] for i in range(0, len(letters), 100)]
    it = varnel.cdist_above_threshold(texts[:4], texts[4:], scorer=11, threshold=0.99,
                                      cpu_count=2)
    ticks, stop = [], threading.Event()

    def tick():
        while not stop.is_set():
            ticks.append(time.monotonic())
            time.sleep(0.001)

    ticker = threading.Thread(target=tick)
    ticker.start()
    time.sleep(0.05)  # the workers are inside their first rows
    start = time.monotonic()
    del it
    end = time.monotonic()
    stop.set()
    ticker.join()
    assert end - start < 0.02 or any(start < t < end for t in ticks)


CYCLES = r"""
import gc, json, os, sys, time
from kelvro import _varnel as V

shape = sys.argv[1]
closes = []


def threads():
    return len(os.listdir("/proc/self/task"))


class Item(str):
    # A byte-compatible str that can hold the iterator made from it.
    pass


class Bar:
    def __init__(self, total):
        pass

    def update(self, n):
        pass

    def close(self):
        closes.append(shape)


class Job:
    # Keeps its iterator and is its own progress object, through its own
    # method as the factory: job -> iterator -> progress object -> job.
    def __init__(self):
        self.it = V.cdist_above_threshold(["ab"] * 400, ["ab"] * 100, scorer=1,
                                          threshold=0.0, cpu_count=2, tqdm=self.progress)

    def progress(self, total):
        return self

    def update(self, n):
        pass

    def close(self):
        closes.append(shape)
        # The iterator may be cleared already: it must end, not crash.
        it = getattr(self, "it", None)
        if it is not None:
            next(it, None)


def job():
    if shape == "progress_factory":
        return Job()
    # The iterator held by one of its own items.  Every shape has far more
    # hits than the queue holds, so that both workers wait on it.
    items = [Item("ab") for _ in range(400)]
    if shape == "symmetric":
        queries = targets = items
        holder = items[7]
    elif shape == "query_item":
        queries, targets, holder = items, ["ab"] * 100, items[3]
    else:
        queries, targets, holder = ["ab"] * 400, items[:100], items[99]
    holder.it = V.cdist_above_threshold(queries, targets, scorer=1, threshold=0.0,
                                        cpu_count=2, tqdm=Bar)
    if shape != "symmetric":
        next(holder.it)  # one hit taken; the rest fills the bounded queue


gc.disable()  # the cycles stay until the collection below
before = threads()
for _ in range(20):
    job()
time.sleep(0.1)  # the workers fill their bounded queues and wait
held = threads() - before
gc.collect()
print(json.dumps({"held": held, "left": threads() - before, "closes": len(closes),
                  "garbage": len(gc.garbage)}), flush=True)
"""


@pytest.mark.parametrize("shape", ["progress_factory", "query_item", "target_item", "symmetric"])
def test_iterator_in_a_cycle_is_collected(varnel, shape):
    """An iterator that its own references lead back to is freed by the
    collector: the workers, blocked on a full queue, are stopped and joined,
    and the progress object is closed once per iterator."""
    require(varnel, "cdist_above_threshold")
    proc = subprocess.run([sys.executable, "-c", CYCLES, shape], capture_output=True,
                          text=True, timeout=120, env=dict(os.environ))
    assert proc.returncode == 0, proc.stderr[-2000:]
    report = json.loads(proc.stdout.splitlines()[-1])
    assert report == {"held": 40, "left": 0, "closes": 20, "garbage": 0}
