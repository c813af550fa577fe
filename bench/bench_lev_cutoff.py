"""levenshtein_scores with a score cut-off against rapidfuzz (run by hand,
single-threaded), over the inputs of bench/rows_lev_cutoff.py: per row the
call with the cut-off, the same call without it, a Python loop over
levenshtein_score(q, t, c) and the peer's one-row cdist with the same
cut-off, checked to agree.  levenshtein_normalized_scores rows are timed
against the call without the cut-off and the loop over
levenshtein_normalized_score.

    PYTHONPATH=build/dev-NAME/pkg .venv/bin/python bench/bench_lev_cutoff.py [_varnel|_generic] [WORD ...]

WORD keeps only the rows whose label holds every one of them.  Prints the
times and the ratios other_time / our_time (above 1: the call with the
cut-off is faster): `none` the call without it, `loop` the loop, `peer`
rapidfuzz.
"""

import sys
import time

import numpy as np
from rapidfuzz import process
from rapidfuzz.distance import Levenshtein

from bench_util import module_from_argv
from rows_lev_cutoff import cases


def best_each(fns, budget=0.4, rounds=9):
    """The best time per call of each of fns, called in turn round after
    round (a change of load falls on all of them), each round repeating a
    call for about budget / rounds / len(fns) seconds."""
    reps = []
    for fn in fns:
        t0 = time.perf_counter()
        fn()
        spent = time.perf_counter() - t0
        reps.append(max(1, min(1000, int(budget / rounds / len(fns) / max(spent, 1e-7)))))
    best = [float("inf")] * len(fns)
    for _ in range(rounds):
        for i, fn in enumerate(fns):
            t0 = time.perf_counter()
            for _ in range(reps[i]):
                fn()
            best[i] = min(best[i], (time.perf_counter() - t0) / reps[i])
    return best


def main():
    mod, name = module_from_argv()
    words = sys.argv[2:]
    print(f"module kelvro.{name}")
    print(f"{'row':<58} {'ours':>10} {'none':>6} {'loop':>6} {'peer':>6}")
    worst = {"none": float("inf"), "loop": float("inf"), "peer": float("inf")}
    for label, q, ts, cutoffs, norm_cutoffs in cases():
        for fname, pair, cuts in (("levenshtein_scores", "levenshtein_score", cutoffs),
                                  ("levenshtein_normalized_scores",
                                   "levenshtein_normalized_score", norm_cutoffs)):
            f, g = getattr(mod, fname), getattr(mod, pair)
            for c in cuts:
                if c is None:
                    continue
                row = f"{fname[12:]} {label} c={c}"
                if not all(w in row for w in words):
                    continue
                ours = f(q, ts, c).tolist()
                assert ours == [g(q, t, c) for t in ts], row
                fns = [lambda: f(q, ts, c), lambda: f(q, ts),
                       lambda: [g(q, t, c) for t in ts]]
                if fname == "levenshtein_scores":
                    def peer():
                        return process.cdist([q], ts, scorer=Levenshtein.distance,
                                             score_cutoff=c, dtype=np.int64, workers=1)
                    assert peer()[0].tolist() == ours, row
                    fns.append(peer)
                times = best_each(fns)
                ratios = [t / times[0] for t in times[1:]]
                for key, r in zip(worst, ratios):
                    worst[key] = min(worst[key], r)
                cells = " ".join(f"{r:6.2f}" for r in ratios)
                print(f"{row:<58} {times[0] * 1e6:8.1f}us {cells}", flush=True)
    print("lowest ratios: " + ", ".join(f"{k} {v:.2f}" for k, v in worst.items()))


if __name__ == "__main__":
    main()
