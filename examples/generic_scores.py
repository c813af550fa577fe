"""Alignment scores from the generic (baseline x86-64) backend."""

from kelvro import _generic as g

query, target = "GATTACAGATTACA", "GATCACAGGATTTACA"

print("local, default scores (2/-1/-1):", g.smith_waterman_score(query, target))
print("global, default scores:        ", g.needleman_wunsch_score(query, target))

affine = dict(match_score=5, mismatch_score=-4, gap_open_score=-3, gap_extend_score=-1)
print("local, affine (5/-4, -3/-1):   ", g.smith_waterman_score("AAAA", "AABBAA", **affine))

# One query against several targets, each pair tokenised on its own.
targets = ["GATTACA", "TACA", "CCCCCC", "GATTACAGATTACA"]
print("scores:", g.smith_waterman_scores(query, targets).tolist())
print("global:", g.needleman_wunsch_scores(query, targets, gap_score=-2).tolist())
print("top 2: ", g.smith_waterman_top_k(query, targets, k=2))

# More than 256 distinct items are fine for object sequences.
print("300 ids:", g.smith_waterman_score(list(range(300)), list(range(150, 450))))

# The Farrar forms: one shot, per target, and a prepared pair scored later.
print("farrar:  ", g.smith_waterman_farrar_score(query, target))
print("farrars: ", g.smith_waterman_farrar_scores(query, targets).tolist())
prepared = g._prepare_smith_waterman_farrar_score("AB", "CDEF", match_score=3, mismatch_score=1)
print("prepared:", g._smith_waterman_farrar_score_prepared(prepared))
