"""Many-to-many comparisons: a score matrix, the best pairs, the pairs above
a threshold, one query's best targets, and a larger matrix of names."""

import os
import random
import time

from kelvro import _varnel as k

words = ["kitten", "sitting", "mitten", "fitting", "bitten"]

print("Levenshtein distances (scorer 0):")
print(k.cdist(words, words, scorer=0))

print("Normalised Indel similarities against two targets (scorer 9):")
print(k.cdist(words, ["mittens", "knitting"], scorer=k.indel_normalized_scores))

best = k.cdist_top_k(words, words, scorer=1, k=4, reject_duplicates=True)
print("Four best pairs by normalised Levenshtein:",
      sorted(best, key=lambda hit: hit[0], reverse=True))

print("Pairs with Jaro-Winkler >= 0.85:")
for score, query, target in k.cdist_above_threshold(words, words, scorer=7, threshold=0.85):
    print(f"  {query:>8} ~ {target:<8} {score:.3f}")

print("extract, three closest by OSA distance:",
      k.extract("sittin", words, scorer=2, k=3))
print("cdist_top_k_one_query, Jaro:",
      k.cdist_top_k_one_query("kiten", words, scorer=6, k=2))

# Pruning never loses a pair: a score equal to the threshold is a hit, and a
# Jaro-Winkler boost above 1 (prefix_weight x prefix_cap > 1) still finds
# the best pair.
print("Threshold equal to the score:",
      list(k.cdist_above_threshold(["bbb"], ["b"], scorer=1, threshold=1 - 2 / 3)))
print("Best Jaro-Winkler pair with prefix_weight=0.5:",
      k.cdist_top_k(["abcdxz", "abcdz"], ["abcd", "abcdxy"], scorer=7, k=1,
                    prefix_weight=0.5))
# Any cpu_count gives the same result; no more threads start than the
# machine has.
print("cpu_count=10**6 gives the same matrix:",
      (k.cdist(words, words, scorer=3, cpu_count=10**6) == k.cdist(words, words, scorer=3)).all())

# A larger matrix: short names are scored several queries at a time, on one
# worker or on every core (each worker also takes its share of faulting in
# the 128 MB result).
rng = random.Random(1)
names = ["".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(5, 15)))
         for _ in range(4000)]
seconds = {}
for workers in (1, os.cpu_count() or 1):
    start = time.perf_counter()
    m = k.cdist(names, names[::-1], scorer=0, cpu_count=workers)
    seconds[workers] = time.perf_counter() - start
    print(f"4,000 x 4,000 names, Levenshtein, {workers} worker(s): mean distance "
          f"{m.mean():.3f}, {m.size / seconds[workers] / 1e6:.0f} million pairs per second")
    del m
print(f"speed-up on {max(seconds)} workers: {seconds[1] / seconds[max(seconds)]:.1f}x "
      f"(a shared machine scales less)")
