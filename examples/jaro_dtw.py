"""Jaro, Jaro-Winkler and dynamic time warping."""

import numpy as np

try:
    from kelvro import _varnel as k
except ImportError:
    from kelvro import _generic as k

print("jaro martha/marhta:", k.jaro_similarity("martha", "marhta"))
print("jaro-winkler martha/marhta:", k.jaro_winkler_similarity("martha", "marhta"))
print("stronger prefix weight:",
      k.jaro_winkler_similarity("dixon", "dicksonx", prefix_weight=0.2))
print("tokens, not characters:",
      k.jaro_similarity(["new", "york", "city"], ["york", "new", "city"]))

names = ["Dwayne", "Duane", "Dewayne", "Wayne", "Dean"]
print("similarities:", k.jaro_winkler_similarities("Dwayne", names).round(4).tolist())
print("top 2:", k.jaro_winkler_top_k("Dwayne", names, k=2))
cities = ["東京都", "京都府", "東京都港区", "大阪府"]
print("wide str targets:", k.jaro_winkler_similarities("東京", cities).round(4).tolist())
print("word lists:", k.jaro_similarities(["new", "york"],
                                         [["york", "new"], ["new", "jersey"], ("new", "york")])
      .round(4).tolist())

x = np.array([1.0, 2.0, 3.0, 4.0, 3.0])
y = np.array([1.0, 1.0, 2.0, 3.0, 4.0, 3.0])
print("dtw:", k.dtw(x, y))
print("dtw, band of 1, l1:", k.dtw(x, y, window=1, distance="l1"))
series = [y, y[::-1].copy(), np.zeros(3)]
print("dtw_distances:", k.dtw_distances(x, series, window=0.5).tolist())
