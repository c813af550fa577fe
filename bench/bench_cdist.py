"""Many-to-many timings against rapidfuzz.process (run by hand).

    PYTHONPATH=build/dev-NAME/pkg .venv/bin/python bench/bench_cdist.py [_varnel] [scorers]
    PYTHONPATH=build/dev-NAME/pkg .venv/bin/python bench/bench_cdist.py _varnel symmetric [scorers]

The second form runs the symmetric rows alone.

4,000 x 4,000 names of 5-15 letters (Hamming: 10 letters), fixed seed, best
of several runs, both sides in this process on the same inputs.  For every
scorer the peer has:

* cdist, one worker each: ours against process.cdist(workers=1) with the
  same output dtype (int64 distances, float64 similarities);
* cdist_top_k (k=100), one worker: ours against the peer's quickest way to
  the same answer, process.cdist followed by np.argpartition over the
  whole matrix (the peer has no global top-k);
* cdist_above_threshold (0.8), one worker: ours, drained, against
  process.cdist(score_cutoff=0.8) followed by np.nonzero;
* our 8-worker cdist against our 1-worker cdist (the scaling), with the
  load average of the machine, which is shared: run it when the load is
  low and repeat;
* the floor under that scaling: a bare np.empty of the same 4,000 x 4,000
  int64 matrix filled by 1 and by 8 threads (NumPy releases the lock while
  it fills), which is the kernel's zeroing of fresh pages plus one write of
  every cell;
* symmetric cdist (the same list as queries and targets) against the
  two-list call on a copy of it, one worker, with the peer's symmetric call
  beside them: 50-150 names of 5-20 letters, scorers 8 and 9, per call;
  and 3,000 and 4,000 names, every scorer, with the floor of the matrix
  (np.empty of its shape and dtype filled once) and the ratio of the work
  above it, (symmetric - floor) / (two lists - floor);
* the start of the engines on 40,000 x 40,000 names: the first hit of
  cdist_above_threshold with and without a progress object, and the time
  until cdist_top_k and cdist call the progress factory (which then raises,
  so that nothing is computed);
* extract against process.extract on 100,000 words.

Ratios are peer_time / our_time (above 1: we are faster); the scaling line
prints our 1-worker time / our 8-worker time.
"""

import os
import random
import sys
import time
from concurrent.futures import ThreadPoolExecutor

import numpy as np
from rapidfuzz import process
from rapidfuzz.distance import (OSA, DamerauLevenshtein, Hamming, Indel, Jaro, JaroWinkler,
                                Levenshtein)

from bench_util import best, best_each, module_from_argv, report, words

N = 4000
K = 100
THRESHOLD = 0.8
WORKERS = 8

# our scorer id: (peer scorer, peer keyword arguments)
PEERS = {
    0: (Levenshtein.distance, {}),
    1: (Levenshtein.normalized_similarity, {}),
    2: (OSA.distance, {}),
    3: (OSA.normalized_similarity, {}),
    4: (Hamming.distance, {"pad": False}),
    5: (Hamming.normalized_similarity, {"pad": False}),
    6: (Jaro.similarity, {}),
    7: (JaroWinkler.similarity, {}),
    8: (Indel.distance, {}),
    9: (Indel.normalized_similarity, {}),
    10: (DamerauLevenshtein.distance, {}),
    11: (DamerauLevenshtein.normalized_similarity, {}),
}
DISTANCES = {0, 2, 4, 8, 10}
SLOW = {10, 11}  # pair by pair on both sides: a few seconds per call
SMALL_SYMMETRIC = (50, 75, 100, 125, 150)
LARGE_SYMMETRIC = (3000, 4000)


def load():
    return "load average %.1f / %.1f / %.1f" % os.getloadavg()


def fill_fresh_matrix(pool, workers):
    """A fresh N x N int64 matrix with every cell written by `workers`
    threads, in row bands."""
    matrix = np.empty((N, N), np.int64)
    step = -(-N // workers)
    list(pool.map(lambda i: matrix[i * step:(i + 1) * step].fill(1), range(workers)))
    return matrix


def peer_cdist(q, t, scorer, workers, **extra):
    peer, kwargs = PEERS[scorer]
    dtype = np.int64 if scorer in DISTANCES else np.float64
    return process.cdist(q, t, scorer=peer, workers=workers, dtype=dtype, scorer_kwargs=kwargs,
                         **extra)


def check(mod, scorer, q, t):
    ours = mod.cdist(q, t, scorer=scorer)
    theirs = peer_cdist(q, t, scorer, 1)
    if scorer in DISTANCES:
        assert np.array_equal(ours, theirs), scorer
    elif scorer != 7:  # the peer's Winkler boost starts above the threshold, ours at it
        assert np.allclose(ours, theirs, rtol=0, atol=1e-12), scorer


def main():
    mod, name = module_from_argv()
    if sys.argv[2:3] == ["symmetric"]:
        only = {int(s) for s in sys.argv[3].split(",")} if len(sys.argv) > 3 else set(PEERS)
        rng = random.Random(2024)
        small_symmetric_rows(mod, rng)
        large_symmetric_rows(mod, rng, only)
        return
    only = {int(s) for s in sys.argv[2].split(",")} if len(sys.argv) > 2 else set(PEERS)
    print(f"module kelvro.{name}, {N} x {N} names; {load()}")
    rng = random.Random(2024)
    names_q = words(rng, N, 5, 15)
    names_t = words(rng, N, 5, 15)
    fixed_q = words(rng, N, 10, 10)
    fixed_t = words(rng, N, 10, 10)

    for scorer in sorted(only):
        q, t = (fixed_q, fixed_t) if scorer in (4, 5) else (names_q, names_t)
        repeats = 2 if scorer in SLOW else 5
        check(mod, scorer, q, t)
        one = best(lambda: mod.cdist(q, t, scorer=scorer), repeats)
        report(f"cdist scorer {scorer}, 1 worker", one,
               best(lambda: peer_cdist(q, t, scorer, 1), repeats))
        if scorer in DISTANCES:
            continue
        report(f"cdist_top_k scorer {scorer} (k={K}), 1 worker",
               best(lambda: mod.cdist_top_k(q, t, scorer=scorer, k=K), repeats),
               best(lambda: np.argpartition(peer_cdist(q, t, scorer, 1).ravel(), -K)[-K:],
                    repeats))
        report(f"cdist_above_threshold scorer {scorer} (>= {THRESHOLD}), 1 worker",
               best(lambda: list(mod.cdist_above_threshold(q, t, scorer=scorer,
                                                           threshold=THRESHOLD)), repeats),
               best(lambda: np.nonzero(peer_cdist(q, t, scorer, 1, score_cutoff=THRESHOLD)
                                       >= THRESHOLD), repeats))

    print(f"scaling, {WORKERS} workers against 1 ({load()})")
    for scorer in sorted(only - SLOW):
        q, t = (fixed_q, fixed_t) if scorer in (4, 5) else (names_q, names_t)
        one = best(lambda: mod.cdist(q, t, scorer=scorer, cpu_count=1))
        many = best(lambda: mod.cdist(q, t, scorer=scorer, cpu_count=WORKERS), 9)
        peer_many = best(lambda: peer_cdist(q, t, scorer, WORKERS))
        print(f"cdist scorer {scorer:2d}: 1 worker {one * 1e3:8.2f} ms, {WORKERS} workers "
              f"{many * 1e3:7.2f} ms, speed-up {one / many:5.2f}; peer {WORKERS} workers "
              f"{peer_many * 1e3:7.2f} ms")
    with ThreadPoolExecutor(WORKERS) as pool:
        one = best(lambda: fill_fresh_matrix(pool, 1), 9)
        many = best(lambda: fill_fresh_matrix(pool, WORKERS), 9)
    print(f"floor, np.empty + fill of {N} x {N} int64: 1 thread {one * 1e3:8.2f} ms, "
          f"{WORKERS} threads {many * 1e3:7.2f} ms, speed-up {one / many:5.2f}")
    print(load())

    small_symmetric_rows(mod, rng)
    large_symmetric_rows(mod, rng, only)
    start_rows(mod, rng)

    query = "approximate matching"
    pool = words(rng, 100000, 5, 40)
    for scorer in (0, 1, 8):
        peer, kwargs = PEERS[scorer]
        report(f"extract scorer {scorer}, k=5, 100k targets",
               best(lambda: mod.extract(query, pool, scorer=scorer, k=5)),
               best(lambda: process.extract(query, pool, scorer=peer, limit=5,
                                            scorer_kwargs=kwargs)))


def small_symmetric_rows(mod, rng):
    """Symmetric cdist(x, x) against the two-list call on a copy of x, a few
    names of 5-20 letters, one worker: the time of one call, best of
    several runs of many calls, the three calls interleaved."""
    print(f"symmetric cdist of a few names, 1 worker ({load()})")
    for n in SMALL_SYMMETRIC:
        names = words(rng, n, 5, 20)
        copy = list(names)
        number = max(20, 20000 // n)
        for scorer in (8, 9):
            assert np.array_equal(mod.cdist(names, names, scorer=scorer),
                                  mod.cdist(names, copy, scorer=scorer))

            def repeat(fn):
                def run():
                    for _ in range(number):
                        fn()  # each result dropped before the next call, as in a loop of calls

                return run

            same, two, peer = best_each(
                [repeat(lambda: mod.cdist(names, names, scorer=scorer)),
                 repeat(lambda: mod.cdist(names, copy, scorer=scorer)),
                 repeat(lambda: peer_cdist(names, names, scorer, 1))], 9)
            print(f"{n:5d} names, scorer {scorer}: symmetric {same / number * 1e6:7.2f} us, "
                  f"two lists {two / number * 1e6:7.2f} us, symmetric / two lists "
                  f"{same / two:4.2f}; peer symmetric {peer / number * 1e6:7.2f} us, "
                  f"ratio {peer / same:5.2f}")


def large_symmetric_rows(mod, rng, only):
    """Symmetric cdist against the two-list call on a copy, thousands of
    names of 5-20 letters (Hamming: 10), one worker, every scorer.  Both
    calls write every cell of a fresh matrix, so beside the whole calls the
    work above the floor is compared: (symmetric - floor) / (two lists -
    floor), the floor being np.empty of the result's shape and dtype filled
    once."""
    for n in LARGE_SYMMETRIC:
        names = words(rng, n, 5, 20)
        fixed = words(rng, n, 10, 10)
        print(f"symmetric cdist, {n} names, 1 worker ({load()})")
        for scorer in sorted(only):
            x = fixed if scorer in (4, 5) else names
            copy = list(x)
            assert np.array_equal(mod.cdist(x, x, scorer=scorer),
                                  mod.cdist(x, copy, scorer=scorer))
            dtype = np.int64 if scorer in DISTANCES else np.float64

            def floor():
                matrix = np.empty((n, n), dtype)
                matrix.fill(1)
                return matrix

            same, two, bare, peer = best_each(
                [lambda: mod.cdist(x, x, scorer=scorer), lambda: mod.cdist(x, copy, scorer=scorer),
                 floor, lambda: peer_cdist(x, x, scorer, 1)], 2 if scorer in SLOW else 9)
            print(f"cdist scorer {scorer:2d}: symmetric {same * 1e3:8.2f} ms, two lists "
                  f"{two * 1e3:8.2f} ms, floor {bare * 1e3:6.2f} ms; symmetric / two lists "
                  f"{same / two:4.2f}, above the floor {(same - bare) / (two - bare):4.2f}; "
                  f"peer symmetric {peer * 1e3:8.2f} ms, ratio {peer / same:5.2f}")
        print(load())


class StartSeen(Exception):
    pass


def start_rows(mod, rng):
    """The time from the call to the first hit, or to the progress factory."""
    many = 40000
    queries = words(rng, many, 5, 20)
    targets = words(rng, many, 5, 20)

    class Bar:
        def __init__(self, total):
            pass

        def update(self, n):
            pass

        def close(self):
            pass

    def first_hit(tqdm):
        it = mod.cdist_above_threshold(queries, targets, scorer=1, threshold=0.5, tqdm=tqdm)
        next(it)
        return it  # dropped outside the timing: that joins the workers

    def timed_first_hit(tqdm):
        times = []
        for _ in range(7):
            t0 = time.perf_counter()
            it = first_hit(tqdm)
            times.append(time.perf_counter() - t0)
            del it
        return min(times)

    def until_factory(engine):
        def factory(total):
            raise StartSeen

        times = []
        for _ in range(7):
            t0 = time.perf_counter()
            try:
                engine(factory)
            except StartSeen:
                times.append(time.perf_counter() - t0)
        return min(times)

    print(f"start of the engines, {many} x {many} names ({load()})")
    for label, tqdm in (("without", None), ("with", Bar)):
        print(f"cdist_above_threshold first hit {label} a progress object: "
              f"{timed_first_hit(tqdm) * 1e3:8.2f} ms")
    print("cdist_top_k until the progress factory: "
          f"{until_factory(lambda f: mod.cdist_top_k(queries, targets, scorer=1, k=5, tqdm=f)) * 1e3:8.2f} ms")
    print(f"cdist ({many} x 4000) until the progress factory: "
          f"{until_factory(lambda f: mod.cdist(queries, targets[:4000], scorer=0, tqdm=f)) * 1e3:8.2f} ms")


if __name__ == "__main__":
    main()
