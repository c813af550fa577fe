"""Levenshtein timings against rapidfuzz (run by hand, single-threaded).

    PYTHONPATH=build/dev-NAME/pkg .venv/bin/python bench/bench_levenshtein.py [_varnel|_generic]

Prints our time, the peer's time and the ratio peer_time / our_time (above 1
means we are faster).  Same inputs for both, fixed seed, best of several runs.
"""

import random

import numpy as np
from rapidfuzz import process
from rapidfuzz.distance import Levenshtein

from bench_util import best, module_from_argv, pairwise, report, words


def levenshtein_pairs(mod, label, pairs):
    pairwise(label, mod.levenshtein_score, Levenshtein.distance, pairs)


def main():
    mod, name = module_from_argv()
    print(f"module kelvro.{name}")
    rng = random.Random(1234)

    w = words(rng, 20000, 10, 30)
    levenshtein_pairs(mod, "levenshtein_score, 10-30 char words (20k pairs)",
             list(zip(w[::2], w[1::2])))
    w = words(rng, 20000, 64, 64)
    levenshtein_pairs(mod, "levenshtein_score, 64 char random (10k pairs)",
             list(zip(w[::2], w[1::2])))
    w = words(rng, 200, 2000, 2000)
    levenshtein_pairs(mod, "levenshtein_score, 2000 char random (100 pairs)",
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
