"""Levenshtein timings against rapidfuzz (run by hand, single-threaded).

    PYTHONPATH=build/dev-NAME/pkg .venv/bin/python bench/bench_levenshtein.py [_varnel|_generic]

Prints our time, the peer's time and the ratio peer_time / our_time (above 1
means we are faster).  Same inputs for both, fixed seed, best of several runs.
"""

import importlib
import random
import sys
import time

import numpy as np
from rapidfuzz import process
from rapidfuzz.distance import Levenshtein

REPEATS = 5


def best(fn):
    times = []
    for _ in range(REPEATS):
        t0 = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t0)
    return min(times)


def report(label, ours, peer):
    print(f"{label:<58} ours {ours * 1e3:9.2f} ms   peer {peer * 1e3:9.2f} ms   "
          f"ratio {peer / ours:5.2f}")


def words(rng, count, lo, hi, alphabet="abcdefghijklmnopqrstuvwxyz"):
    return ["".join(rng.choice(alphabet) for _ in range(rng.randint(lo, hi)))
            for _ in range(count)]


def pairwise(mod, label, pairs):
    f = mod.levenshtein_score
    g = Levenshtein.distance

    def ours():
        for a, b in pairs:
            f(a, b)

    def peer():
        for a, b in pairs:
            g(a, b)

    assert all(f(a, b) == g(a, b) for a, b in pairs[:200])
    report(label, best(ours), best(peer))


def main():
    name = sys.argv[1] if len(sys.argv) > 1 else "_varnel"
    mod = importlib.import_module(f"kelvro.{name}")
    print(f"module kelvro.{name}")
    rng = random.Random(1234)

    w = words(rng, 20000, 10, 30)
    pairwise(mod, "levenshtein_score, 10-30 char words (20k pairs)",
             list(zip(w[::2], w[1::2])))
    w = words(rng, 20000, 64, 64)
    pairwise(mod, "levenshtein_score, 64 char random (10k pairs)",
             list(zip(w[::2], w[1::2])))
    w = words(rng, 200, 2000, 2000)
    pairwise(mod, "levenshtein_score, 2000 char random (100 pairs)",
             list(zip(w[::2], w[1::2])))

    if hasattr(mod, "_prepare_levenshtein_score"):
        q = "levenshtein distance"
        targets = words(rng, 100000, 5, 40)
        p = mod._prepare_levenshtein_score(q)
        f = mod._levenshtein_score_prepared
        g = Levenshtein.distance

        def ours():
            for t in targets:
                f(p, t)

        def peer():
            for t in targets:
                g(q, t)

        report("prepared query over 100k targets (loop)", best(ours), best(peer))

    if hasattr(mod, "levenshtein_scores"):
        q = "".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(20)).encode()
        targets = [t.encode() for t in words(rng, 200000, 5, 40)]
        ours_res = mod.levenshtein_scores(q, targets)
        peer_res = process.cdist([q], targets, scorer=Levenshtein.distance, dtype=np.int64,
                                 workers=1)[0]
        assert (ours_res == peer_res).all()
        report("levenshtein_scores 20-byte query, 200k targets 5-40",
               best(lambda: mod.levenshtein_scores(q, targets)),
               best(lambda: process.cdist([q], targets, scorer=Levenshtein.distance,
                                          dtype=np.int64, workers=1)))
        q2 = "".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(200)).encode()
        targets2 = [t.encode() for t in words(rng, 5000, 150, 250)]
        assert (mod.levenshtein_scores(q2, targets2) ==
                process.cdist([q2], targets2, scorer=Levenshtein.distance, dtype=np.int64,
                              workers=1)[0]).all()
        report("levenshtein_scores 200-byte query, 5k targets 150-250",
               best(lambda: mod.levenshtein_scores(q2, targets2)),
               best(lambda: process.cdist([q2], targets2, scorer=Levenshtein.distance,
                                          dtype=np.int64, workers=1)))
    if hasattr(mod, "levenshtein_top_k"):
        report("levenshtein_top_k(q, 200k targets, 5)",
               best(lambda: mod.levenshtein_top_k(q, targets, 5)),
               best(lambda: process.extract(q, targets, scorer=Levenshtein.distance,
                                            limit=5)))


if __name__ == "__main__":
    main()
