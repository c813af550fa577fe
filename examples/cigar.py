"""CIGAR text of optimal local and global alignments: linear and affine gaps,
a prepared request answered later, the trade and checkpointed engines for
long pairs, and the digest of a CIGAR."""

import random

try:
    from kelvro import _varnel as k
except ImportError:  # a machine without SSE4.1
    from kelvro import _generic as k

affine = dict(gap_open_score=-3, gap_extend_score=-1)
print(k.smith_waterman_cigar("GATTACAGATTACA", "TTACGAT"))
print(k.needleman_wunsch_cigar("GATTACA", "GCATGCA"))
print(k.needleman_wunsch_cigar("GATTACA", "GCATGCA", **affine))
print(k.smith_waterman_cigar("AAAGGGTTT", "AAATTT", **affine))
print(k.needleman_wunsch_cigar(b"kitten", b"sitting", match_score=1, mismatch_score=-1, gap_score=-1))

# Score once, ask for the CIGAR later (any number of times).
prepared = k._prepare_smith_waterman_affine_cigar("ACGTTTGACCA", "ACGTGACCA", **affine)
print(k._smith_waterman_affine_cigar_prepared(prepared))

# Local CIGAR without a matrix of the whole pair (linear gaps).
print(k.smith_waterman_trade_cigar("AC", "A" + "x" * 5000 + "C", gap_score=0))

# Affine CIGAR of a long pair with checkpoints instead of a full flag matrix.
rng = random.Random(1)
core = "".join(rng.choice("ACGT") for _ in range(4_000))
query = "".join(rng.choice("ACGT") for _ in range(6_000)) + core
print(k._smith_waterman_affine_checkpointed_cigar(query, core[:2500] + "T" + core[2500:], **affine))

print(k._needleman_wunsch_cigar_digest("AAAA", "AAAA"))

# Unrelated pairs: the whole flag matrix, filled in vector strips by _varnel
# and one row at a time by _generic, gives the same CIGAR.
from kelvro import _generic as g  # noqa: E402

left = "".join(rng.choice("ACGT") for _ in range(2_000))
right = "".join(rng.choice("ACGT") for _ in range(2_000))
for name in ("smith_waterman_cigar", "needleman_wunsch_cigar"):
    text = getattr(k, name)(left, right, **affine)
    print(name, text[:40] + "...", text == getattr(g, name)(left, right, **affine))
