"""Substitution-matrix scores: sequences as alphabet indices, scored with a
stride x stride matrix of signed bytes (row = query index, column = target
index), in the SSE4.1 module and in the generic one."""

from kelvro import _generic, _varnel

ALPHABET = "ACGT"
# A transition/transversion matrix: 5 for a match, -1 for A<->G and C<->T,
# -4 otherwise.
SCORES = [
    [5, -4, -1, -4],
    [-4, 5, -4, -1],
    [-1, -4, 5, -4],
    [-4, -1, -4, 5],
]
MATRIX = bytes(v & 0xFF for row in SCORES for v in row)
STRIDE = len(ALPHABET)


def encode(text):
    return bytes(ALPHABET.index(c) for c in text)


query, target = encode("GATTACAGATT"), encode("GACTACGATT")

for mod in (_varnel, _generic):
    print(mod.__name__)
    print("  local, gap -4:        ", mod.smith_waterman_score_matrix(query, target, MATRIX,
                                                                       STRIDE, -4))
    print("  global, gap -4:       ", mod.needleman_wunsch_score_matrix(query, target, MATRIX,
                                                                        STRIDE, -4))
    print("  local affine -6/-1:   ", mod.smith_waterman_affine_score_matrix(
        query, target, MATRIX, STRIDE, -6, -1))
    print("  global affine -6/-1:  ", mod.needleman_wunsch_affine_score_matrix(
        query, target, MATRIX, STRIDE, -6, -1))
    targets = [encode(t) for t in ("GATTACA", "TTT", "", "GATTACAGATTACA")]
    print("  one query, many targets (global affine):",
          mod.needleman_wunsch_affine_scores_matrix(query, targets, MATRIX, STRIDE, -6, -1))

# Every index must be below the stride.
try:
    _varnel.smith_waterman_score_matrix(query, bytes([7]), MATRIX, STRIDE)
except ValueError as error:
    print("ValueError:", error)
