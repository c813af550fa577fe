"""Rows for ab-time: the one-to-many roads that look for signals between runs
of targets or between targets, the pairs that look within their rows, and
the engines whose checkpoint moved; short and long calls, both modules."""
import random

import numpy as np

from kelvro import _generic as G
from kelvro import _varnel as V

r = random.Random(11)


def text(n, alphabet="abcdefgh"):
    return "".join(r.choices(alphabet, k=n))


def texts(count, lo, hi, alphabet="abcdefgh"):
    return [text(r.randint(lo, hi), alphabet) for _ in range(count)]


WIDE = "abcdefgh\u03b1\u03b2\u03b3\u03b4"
short_q, short_t = text(10), texts(100, 6, 14)
mid_q, mid_t = text(40), texts(20000, 20, 60)
long_q, long_t = text(1500), texts(300, 1000, 2000)
wide_q, wide_t = text(40, WIDE), texts(3000, 20, 60, WIDE)
wide_short_q = text(30, WIDE)
list_q, list_t = [r.randrange(50) for _ in range(40)], [
    [r.randrange(50) for _ in range(r.randint(20, 60))] for _ in range(3000)]
ham_q, ham_t = text(64), texts(20000, 64, 64)
ham_long_q, ham_long_t = text(5000), texts(500, 5000, 5000)
dl_q, dl_t = text(30), texts(500, 20, 40)
dl_long_a, dl_long_b = text(1500), text(1500)
pool = texts(5000, 10, 40)
series = np.random.default_rng(11).standard_normal(300)
series_t = [np.random.default_rng(i).standard_normal(200 + i % 200) for i in range(50)]

ROW = {}
for tag, M in (("V", V), ("G", G)):
    ROW.update({
        f"{tag} lev scores short": lambda M=M: M.levenshtein_scores(short_q, short_t),
        f"{tag} lev scores mid": lambda M=M: M.levenshtein_scores(mid_q, mid_t),
        f"{tag} lev scores long": lambda M=M: M.levenshtein_scores(long_q, long_t),
        f"{tag} lev scores cutoff": lambda M=M: M.levenshtein_scores(mid_q, mid_t, 10),
        f"{tag} lev norm wide": lambda M=M: M.levenshtein_normalized_scores(wide_q, wide_t),
        f"{tag} lev top_k lists": lambda M=M: M.levenshtein_top_k(list_q, list_t, 5),
        f"{tag} osa scores short": lambda M=M: M.damerau_levenshtein_scores(short_q, short_t),
        f"{tag} osa scores mid": lambda M=M: M.damerau_levenshtein_scores(mid_q, mid_t),
        f"{tag} osa norm wide": lambda M=M: M.damerau_levenshtein_normalized_scores(wide_q,
                                                                                     wide_t),
        f"{tag} indel scores short": lambda M=M: M.indel_scores(short_q, short_t),
        f"{tag} indel scores mid": lambda M=M: M.indel_scores(mid_q, mid_t),
        f"{tag} indel scores long": lambda M=M: M.indel_scores(long_q, long_t),
        f"{tag} indel norm lists": lambda M=M: M.indel_normalized_scores(list_q, list_t),
        f"{tag} jaro short": lambda M=M: M.jaro_similarities(short_q, short_t),
        f"{tag} jaro mid": lambda M=M: M.jaro_similarities(mid_q, mid_t),
        f"{tag} jaro long": lambda M=M: M.jaro_similarities(long_q, long_t),
        f"{tag} jw wide short query": lambda M=M: M.jaro_winkler_similarities(wide_short_q,
                                                                               wide_t),
        f"{tag} jaro lists": lambda M=M: M.jaro_similarities(list_q, list_t),
        f"{tag} hamming short": lambda M=M: M.hamming_scores(short_q, [short_q[::-1]] * 100),
        f"{tag} hamming mid": lambda M=M: M.hamming_scores(ham_q, ham_t),
        f"{tag} hamming long": lambda M=M: M.hamming_normalized_scores(ham_long_q, ham_long_t),
        f"{tag} tdl scores short": lambda M=M: M.true_damerau_levenshtein_scores(dl_q,
                                                                                  dl_t[:20]),
        f"{tag} tdl scores mid": lambda M=M: M.true_damerau_levenshtein_scores(dl_q, dl_t),
        f"{tag} tdl pair short": lambda M=M: M.true_damerau_levenshtein_score(dl_q, dl_t[0]),
        f"{tag} tdl pair bytes": lambda M=M: M.true_damerau_levenshtein_score(
            dl_q.encode(), dl_t[1].encode()),
        f"{tag} tdl pair long": lambda M=M: M.true_damerau_levenshtein_score(dl_long_a,
                                                                              dl_long_b),
        f"{tag} extract lev": lambda M=M: M.extract(mid_q, pool, scorer=0, k=5),
        f"{tag} extract tdl norm": lambda M=M: M.extract(dl_q, dl_t, scorer=11, k=5),
        f"{tag} top_k_one_query lev": lambda M=M: M.cdist_top_k_one_query(mid_q, pool, scorer=1,
                                                                           k=5),
        f"{tag} top_k_one_query short": lambda M=M: M.cdist_top_k_one_query(
            short_q, short_t, scorer=1, k=5),
        f"{tag} lev pair short": lambda M=M: M.levenshtein_score(short_q, short_t[0]),
        f"{tag} lev pair mid": lambda M=M: M.levenshtein_score(long_q[:300], long_t[0][:280]),
        f"{tag} lev pair long": lambda M=M: M.levenshtein_score(long_q, long_t[0]),
        f"{tag} dtw_distances short": lambda M=M: M.dtw_distances(series[:20],
                                                                   [series[5:25]] * 20),
        f"{tag} dtw_distances": lambda M=M: M.dtw_distances(series, series_t),
    })

ROW.update({
    "V cdist small": lambda: V.cdist(short_t, short_t, scorer=0),
    "V cdist tdl": lambda: V.cdist(dl_t[:100], dl_t[:100], scorer=10),
})
