"""Pairwise alignment scores: local and global, linear and affine gaps."""

from kelvro import _varnel as k

query, target = "GATTACAGATTACA", "GATCACAGGATTTACA"

print("local, default scores (2/-1/-1):", k.smith_waterman_score(query, target))
print("global, default scores:        ", k.needleman_wunsch_score(query, target))

# Affine gaps: a gap of length n scores open + (n - 1) * extend.
affine = dict(match_score=5, mismatch_score=-4, gap_open_score=-3, gap_extend_score=-1)
print("local, affine (5/-4, -3/-1):   ", k.smith_waterman_score("AAAA", "AABBAA", **affine))

# Any sequence of hashable objects aligns, and so does bytes.
print("tokens:", k.smith_waterman_score(["the", "quick", "fox"], ["the", "slow", "quick", "fox"]))
print("bytes: ", k.needleman_wunsch_score(b"ACGTACGT", b"ACGACGT", gap_score=-2))

# A positive gap score rewards gaps; the score still follows the recurrence.
print("gap +1:", k.smith_waterman_score("a", "b", gap_score=1))

# width= forces wider score lanes; the score does not change.
print("width=64:", k.smith_waterman_score(query, target, width=64))
