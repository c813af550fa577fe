"""CIGAR text of optimal local and global alignments."""

try:
    from kelvro import _varnel as k
except ImportError:  # a machine without SSE4.1
    from kelvro import _generic as k

print(k.smith_waterman_cigar("GATTACAGATTACA", "TTACGAT"))
print(k.needleman_wunsch_cigar("GATTACA", "GCATGCA"))
print(k.needleman_wunsch_cigar("GATTACA", "GCATGCA", gap_open_score=-3, gap_extend_score=-1))
print(k.needleman_wunsch_cigar(b"kitten", b"sitting", match_score=1, mismatch_score=-1, gap_score=-1))
print(k._needleman_wunsch_cigar_digest("AAAA", "AAAA"))
