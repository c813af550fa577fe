"""OSA, unrestricted Damerau-Levenshtein, Hamming and Indel timings against
rapidfuzz (run by hand, single-threaded).

    PYTHONPATH=build/dev-NAME/pkg .venv/bin/python bench/bench_edit_distances.py [_varnel|_generic]

Prints our time, the peer's time and the ratio peer_time / our_time (above 1
means we are faster).  Same inputs for both, fixed seed, best of several runs.
"""

import random

import numpy as np
from rapidfuzz import process
from rapidfuzz.distance import OSA, DamerauLevenshtein, Hamming, Indel

from bench_util import best, module_from_argv, pairwise, report, words


def one_to_many(label, f, g, query, targets):
    expected = process.cdist([query], targets, scorer=g, dtype=np.int64, workers=1)[0]
    assert f(query, targets).tolist() == expected.tolist()
    report(label, best(lambda: f(query, targets)),
           best(lambda: process.cdist([query], targets, scorer=g, dtype=np.int64, workers=1)))


def main():
    mod, name = module_from_argv()
    print(f"module kelvro.{name}")
    rng = random.Random(4321)

    short = words(rng, 20000, 10, 30)
    short_pairs = list(zip(short[::2], short[1::2]))
    w64 = words(rng, 20000, 64, 64)
    pairs64 = list(zip(w64[::2], w64[1::2]))
    w300 = words(rng, 400, 300, 300)
    pairs300 = list(zip(w300[::2], w300[1::2]))
    w50 = words(rng, 400, 50, 50)
    pairs50 = list(zip(w50[::2], w50[1::2]))

    def hamming_peer(a, b):
        return Hamming.distance(a, b, pad=False)

    for label, f, g in [
        ("damerau_levenshtein_score (OSA)", mod.damerau_levenshtein_score, OSA.distance),
        ("indel_score", mod.indel_score, Indel.distance),
    ]:
        pairwise(f"{label}, 10-30 char words (10k pairs)", f, g, short_pairs)
        pairwise(f"{label}, 64 chars (10k pairs)", f, g, pairs64)
        pairwise(f"{label}, 300 chars (200 pairs)", f, g, pairs300)
    pairwise("true_damerau_levenshtein_score, 10-30 chars (10k pairs)",
             mod.true_damerau_levenshtein_score, DamerauLevenshtein.distance, short_pairs)
    pairwise("true_damerau_levenshtein_score, 50 chars (200 pairs)",
             mod.true_damerau_levenshtein_score, DamerauLevenshtein.distance, pairs50)
    eq = [(a, b[: len(a)]) for a, b in pairs64]
    pairwise("hamming_score, 64 chars (10k pairs)", mod.hamming_score, hamming_peer, eq)
    long_eq = [("".join(rng.choice("ab") for _ in range(100000)),) * 2 for _ in range(20)]
    pairwise("hamming_score, 100k chars (20 pairs)", mod.hamming_score, hamming_peer, long_eq)

    targets = [t.encode() for t in words(rng, 100000, 5, 40)]
    for m in (12, 64):
        query = "".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(m)).encode()
        one_to_many(f"damerau_levenshtein_scores, {m}-byte query, 100k targets",
                    mod.damerau_levenshtein_scores, OSA.distance, query, targets)
        one_to_many(f"indel_scores, {m}-byte query, 100k targets",
                    mod.indel_scores, Indel.distance, query, targets)
    query = targets[0]
    same = [t for t in targets if len(t) == len(query)]
    one_to_many(f"hamming_scores, {len(query)}-byte query, {len(same)} targets",
                mod.hamming_scores, Hamming.distance, query, same)
    one_to_many("true_damerau_levenshtein_scores, 12-byte query, 20k targets",
                mod.true_damerau_levenshtein_scores, DamerauLevenshtein.distance,
                targets[1][:12], targets[:20000])


if __name__ == "__main__":
    main()
