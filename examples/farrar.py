"""Striped (Farrar) alignment scores: one-shot and prepared forms."""

from kelvro import _varnel as kv

query, target = "ACACACTA", "AGCACACA"

# Local score with a linear gap (match 2, mismatch -1, gap -1).
print("local linear:", kv.smith_waterman_farrar_score(query, target))

# Local score with affine gaps: a gap of length k scores open + (k - 1) * extend.
print("local affine:", kv.smith_waterman_farrar_score("TTAGG", "TTCAGG",
                                                      gap_open_score=-3, gap_extend_score=-1))

# Prepare once, score many times: the profile and the work columns are kept.
prepared = kv._prepare_smith_waterman_farrar_score(query, target, width=32)
print("prepared local linear (width 32):",
      [kv._smith_waterman_farrar_score_prepared(prepared) for _ in range(3)])

# A global affine object; read locally it gives the local score of the pair.
glob = kv._prepare_needleman_wunsch_affine_score("ACGT", "AGT", gap_open_score=-3,
                                                 gap_extend_score=-1)
print("global affine:", kv._needleman_wunsch_affine_score_prepared(glob),
      "same pair, local:", kv._smith_waterman_affine_score_prepared(glob))

# Any sequence of hashable objects works, up to 256 distinct symbols.
print("objects:", kv.smith_waterman_farrar_score(("x", 1, 2.5, "x"), (1, 2.5, "x")))
