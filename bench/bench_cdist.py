"""Many-to-many timings against rapidfuzz.process (run by hand).

    PYTHONPATH=build/dev-NAME/pkg .venv/bin/python bench/bench_cdist.py

Prints our time, the peer's time and the ratio peer_time / our_time (above 1
means we are faster).  Same inputs for both, fixed seed, best of several
runs; cdist is timed with one worker on each side and with several.
"""

import os
import random

import numpy as np
from rapidfuzz import process
from rapidfuzz.distance import OSA, Hamming, Indel, JaroWinkler, Levenshtein

from bench_util import best, module_from_argv, report, words

# (our scorer id, peer scorer, peer keyword arguments, integer result)
CASES = [
    (0, Levenshtein.distance, {}, True),
    (1, Levenshtein.normalized_similarity, {}, False),
    (2, OSA.distance, {}, True),
    (8, Indel.distance, {}, True),
    (9, Indel.normalized_similarity, {}, False),
    (5, Hamming.normalized_similarity, {}, False),  # equal lengths only
    (7, JaroWinkler.similarity, {}, False),
]


def main():
    mod, name = module_from_argv()
    print(f"module kelvro.{name}")
    rng = random.Random(2024)
    many = max(2, min(8, os.cpu_count() or 1))
    queries = words(rng, 600, 5, 40)
    targets = words(rng, 600, 5, 40)
    fixed_q = words(rng, 600, 20, 20)
    fixed_t = words(rng, 600, 20, 20)
    for scorer, peer, kwargs, integer in CASES:
        q, t = (fixed_q, fixed_t) if scorer == 5 else (queries, targets)
        ours = mod.cdist(q, t, scorer=scorer)
        theirs = process.cdist(q, t, scorer=peer, workers=1, **kwargs)
        if integer:
            assert np.array_equal(ours, theirs)
        elif scorer != 7:  # the peer's Winkler boost differs at the threshold
            assert np.allclose(ours, theirs)
        for workers in (1, many):
            report(f"cdist scorer {scorer}, 600 x 600 words, {workers} worker(s)",
                   best(lambda: mod.cdist(q, t, scorer=scorer, cpu_count=workers)),
                   best(lambda: process.cdist(q, t, scorer=peer, workers=workers, **kwargs)))

    report(f"cdist_top_k scorer 1 (k=10) vs cdist + argpartition, {many} workers",
           best(lambda: mod.cdist_top_k(queries, targets, scorer=1, k=10, cpu_count=many)),
           best(lambda: np.argpartition(
               process.cdist(queries, targets, scorer=Levenshtein.normalized_similarity,
                             workers=many).ravel(), -10)[-10:]))
    report(f"cdist_above_threshold scorer 9 >= 0.8 vs cdist + mask, {many} workers",
           best(lambda: list(mod.cdist_above_threshold(queries, targets, scorer=9,
                                                       threshold=0.8, cpu_count=many))),
           best(lambda: np.nonzero(process.cdist(
               queries, targets, scorer=Indel.normalized_similarity, workers=many) >= 0.8)))

    query = "approximate matching"
    pool = words(rng, 100000, 5, 40)
    for scorer, peer, kwargs in [(0, Levenshtein.distance, {}),
                                 (1, Levenshtein.normalized_similarity, {}),
                                 (8, Indel.distance, {})]:
        report(f"extract scorer {scorer}, k=5, 100k targets",
               best(lambda: mod.extract(query, pool, scorer=scorer, k=5)),
               best(lambda: process.extract(query, pool, scorer=peer, limit=5, **kwargs)))


if __name__ == "__main__":
    main()
