"""Traced alignments under a substitution matrix: local and global, linear
and affine gaps.  Sequences are alphabet indices (bytes); the matrix is a
flat stride x stride block of signed bytes."""

from kelvro import _varnel as k

alphabet = "ACGT"
scores = [[5, -4, -4, -4],
          [-4, 5, -4, -4],
          [-4, -4, 5, -4],
          [-4, -4, -4, 5]]
matrix = bytes(v & 0xFF for row in scores for v in row)
stride = len(alphabet)


def encode(text):
    return bytes(alphabet.index(c) for c in text)


query, target = encode("GATTACAGATTACA"), encode("TTGATCACAGGATTTACA")

path = k.smith_waterman_path_info_matrix(query, target, matrix, stride, gap_score=-3)
print("local, linear gap -3: ", path)
path = k.needleman_wunsch_path_info_matrix(query, target, matrix, stride, gap_score=-3)
print("global, linear gap -3:", path)

# Affine gaps: a gap of length n scores open + (n - 1) * extend.
path = k.smith_waterman_affine_path_info_matrix(encode("AAAA"), encode("AACCAA"), matrix, stride,
                                                -3, -1)
print("local, affine -3/-1:  ", path.cigar, path.score)
path = k.needleman_wunsch_affine_path_info_matrix(b"", encode("ACG"), matrix, stride, -5, -1)
print("global, empty query:  ", path.operations, path.score)

# A diagonal step between different symbols is 'X' even when the matrix
# rewards it.
friendly = bytes([1, 3, 3, 1])
path = k.smith_waterman_path_info_matrix(b"\x00\x01", b"\x01\x00", friendly, 2)
print("rewarded mismatches:  ", path.operations, path.score)

# Scores are exact up to the 64-bit limit; beyond it the call is refused.
path = k.needleman_wunsch_affine_path_info_matrix(b"", encode("AC"), matrix, stride, -2**60, -1)
print("global, open -2**60:  ", path.operations, path.score)
try:
    k.needleman_wunsch_path_info_matrix(encode("ACG"), b"", matrix, stride, gap_score=-2**62)
except OverflowError as e:
    print("gap -2**62 x 3:       ", type(e).__name__, e)

# A matrix of 2 on its diagonal and -1 elsewhere scores like match 2 and
# mismatch -1, and the matrix and token forms trace the same affine path.
pairwise = bytes((2 if i == j else -1) & 0xFF for i in range(4) for j in range(4))
for q, t in (("TTGACCATGA", "TTGAATGA"), ("GATTACA", "GCATGCT")):
    by_matrix = k.needleman_wunsch_affine_path_info_matrix(encode(q), encode(t), pairwise,
                                                           stride, -3, -1)
    by_tokens = k.needleman_wunsch_path_info(q, t, gap_open_score=-3, gap_extend_score=-1)
    print(f"{q} / {t}:", by_matrix.cigar, by_matrix.score, "|", by_tokens.cigar,
          by_tokens.score)
