"""Alignment paths: the optimal alignment itself, with its aligned rows,
operations ('=' match, 'X' mismatch, 'I' target symbol against a gap,
'D' query symbol against a gap) and CIGAR text."""

try:
    from kelvro import _varnel as k
except ImportError:  # a machine without SSE4.1
    from kelvro import _generic as k

r = k.needleman_wunsch_path("ACGT", "AGTA")
print(r)
print(" ", r.aligned_query)
print(" ", r.aligned_target)

r = k.smith_waterman_path(b"TTTGATTACATTT", b"CCGATCACACC", match_score=3, mismatch_score=-2)
print(r, r.aligned_query, r.aligned_target)

p = k.smith_waterman_path_info("GATTACA", "GCATGCA", gap_open_score=-3, gap_extend_score=-1)
print(p, p.operations, "matches", p.matches, "mismatches", p.mismatches)

p = k.needleman_wunsch_path_info("AAAAGGGG", "AG", gap_open_score=-2, gap_extend_score=-1)
print(p, p.operations)

# Sequences of any hashable items come back as tuples of the same items.
r = k.needleman_wunsch_path(["the", "quick", "fox"], ["the", "brown", "fox"])
print(r.aligned_query, r.aligned_target)

# With a positive gap part a gap may start at the edge, and the path scores
# what the score function reports.
kw = dict(match_score=-1, mismatch_score=-1, gap_open_score=-2, gap_extend_score=2)
p = k.smith_waterman_path_info("AAAA", "A", **kw)
print(p, p.operations, "score function:", k.smith_waterman_score("AAAA", "A", **kw))

# A one-shot iterator is read once; a str with a lone surrogate aligns like
# any other.
r = k.smith_waterman_path(iter("GATTACA"), "TTAC")
print(r, r.aligned_query, r.aligned_target)
print(ascii(k.needleman_wunsch_path("a\ud800b", "ab").aligned_query))
