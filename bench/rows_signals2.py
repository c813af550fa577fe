"""Rows for ab-time: the alignment scores that look for signals between
targets and within a long pair (striped kernels of every family, the
narrow-lane climbs, wide tokens, positive gaps, substitution matrices, the
scalar kernels of _generic), the prepared scores and paths whose kernels
gained the count, and the OSA, Indel and DTW pairs; short and long calls,
one-to-many with few and many targets, both modules."""
import random

import numpy as np

from kelvro import _generic as G
from kelvro import _varnel as V

r = random.Random(23)


def dna(n):
    return "".join(r.choices("acgt", k=n))


def dnas(count, lo, hi):
    return [dna(r.randint(lo, hi)) for _ in range(count)]


def text(n, alphabet="abcdefgh"):
    return "".join(r.choices(alphabet, k=n))


def indices(n):
    return bytes(r.choices(range(4), k=n))


AFF = dict(gap_open_score=-3, gap_extend_score=-1)
POS = dict(gap_score=1, mismatch_score=-3)
M4 = bytes([3, 254, 255, 254, 254, 2, 254, 255, 255, 254, 3, 254, 254, 255, 254, 2])

s_a, s_b = dna(12), dna(10)
m_a, m_b = dna(200), dna(190)
l_a, l_b = dna(3000), dna(2900)
g_a, g_b = dna(1200), dna(1100)  # long pairs for the scalar kernels of _generic
w_a = [r.randrange(400) for _ in range(300)]
w_b = [r.randrange(400) for _ in range(280)]
q20, few, many = dna(20), dnas(5, 15, 25), dnas(10000, 15, 60)
q200, mid_t = dna(200), dnas(300, 150, 250)
long_q, long_t = dna(1000), dnas(20, 900, 1100)
uq = "".join(chr(0x4e00 + r.randrange(400)) for _ in range(60))
ut = ["".join(chr(0x4e00 + r.randrange(400)) for _ in range(r.randint(40, 80)))
      for _ in range(300)]
list_q = [r.randrange(40) for _ in range(30)]
list_t = [[r.randrange(40) for _ in range(r.randint(20, 40))] for _ in range(2000)]
mi_s, mi_t = indices(12), indices(10)
mi_a, mi_b = indices(2000), indices(1900)
mq, mt_few, mt_many = indices(30), [indices(25) for _ in range(5)], [
    indices(r.randint(15, 60)) for _ in range(5000)]
mq_long, mt_long = indices(400), [indices(r.randint(300, 500)) for _ in range(100)]
o_s, o_t = text(10), text(12)
o_m, o_n = text(300), text(280)
o_l, o_k = text(20000), text(19000)
o_w = text(2000) + "\u0100"
x_s, y_s = np.random.default_rng(1).standard_normal(50), np.random.default_rng(2).standard_normal(40)
x_l, y_l = np.random.default_rng(3).standard_normal(3000), np.random.default_rng(4).standard_normal(2800)
ys_many = [np.random.default_rng(i).standard_normal(30 + i % 40) for i in range(500)]

ROW = {}
for tag, M in (("V", V), ("G", G)):
    a, b = (l_a, l_b) if M is V else (g_a, g_b)
    ROW.update({
        # pairs
        f"{tag} sw pair short": lambda M=M: M.smith_waterman_score(s_a, s_b),
        f"{tag} sw pair mid": lambda M=M: M.smith_waterman_score(m_a, m_b),
        f"{tag} sw pair long": lambda M=M, a=a, b=b: M.smith_waterman_score(a, b),
        f"{tag} sw pair affine short": lambda M=M: M.smith_waterman_score(s_a, s_b, **AFF),
        f"{tag} sw pair affine mid": lambda M=M: M.smith_waterman_score(m_a, m_b, **AFF),
        f"{tag} sw pair affine long": lambda M=M, a=a, b=b: M.smith_waterman_score(a, b, **AFF),
        f"{tag} nw pair short": lambda M=M: M.needleman_wunsch_score(s_a, s_b),
        f"{tag} nw pair mid": lambda M=M: M.needleman_wunsch_score(m_a, m_b),
        f"{tag} nw pair long": lambda M=M, a=a, b=b: M.needleman_wunsch_score(a, b),
        f"{tag} nw pair affine mid": lambda M=M: M.needleman_wunsch_score(m_a, m_b, **AFF),
        f"{tag} nw pair affine long": lambda M=M, a=a, b=b: M.needleman_wunsch_score(a, b,
                                                                                    **AFF),
        f"{tag} sw pair positive mid": lambda M=M: M.smith_waterman_score(m_a, m_b, **POS),
        f"{tag} sw pair positive long": lambda M=M, a=a, b=b: M.smith_waterman_score(a, b,
                                                                                    **POS),
        f"{tag} sw pair wide ids": lambda M=M: M.smith_waterman_score(w_a, w_b),
        f"{tag} sw farrar pair short": lambda M=M: M.smith_waterman_farrar_score(s_a, s_b),
        f"{tag} sw farrar pair long": lambda M=M, a=a, b=b: M.smith_waterman_farrar_score(a, b),
        f"{tag} sw matrix pair short": lambda M=M: M.smith_waterman_score_matrix(mi_s, mi_t, M4,
                                                                               4, -2),
        f"{tag} sw matrix pair long": lambda M=M: M.smith_waterman_score_matrix(mi_a, mi_b, M4,
                                                                              4, -2),
        f"{tag} nw affine matrix pair long": lambda M=M: M.needleman_wunsch_affine_score_matrix(
            mi_a, mi_b, M4, 4, -3, -1),
        # one query, many targets
        f"{tag} sw scores few": lambda M=M: M.smith_waterman_scores(q20, few),
        f"{tag} sw scores many": lambda M=M: M.smith_waterman_scores(q20, many),
        f"{tag} sw scores mid": lambda M=M: M.smith_waterman_scores(q200, mid_t),
        f"{tag} sw scores long": lambda M=M: M.smith_waterman_scores(long_q, long_t),
        f"{tag} sw scores affine many": lambda M=M: M.smith_waterman_scores(q20, many, **AFF),
        f"{tag} nw scores many": lambda M=M: M.needleman_wunsch_scores(q20, many),
        f"{tag} nw scores affine mid": lambda M=M: M.needleman_wunsch_scores(q200, mid_t, **AFF),
        f"{tag} sw top_k many": lambda M=M: M.smith_waterman_top_k(q20, many, k=5),
        f"{tag} sw farrar scores many": lambda M=M: M.smith_waterman_farrar_scores(q20, many),
        f"{tag} sw scores positive few": lambda M=M: M.smith_waterman_scores(q20, few, **POS),
        f"{tag} sw scores positive mid": lambda M=M: M.smith_waterman_scores(q200, mid_t[:50],
                                                                             **POS),
        f"{tag} nw scores wide str": lambda M=M: M.needleman_wunsch_scores(uq, ut),
        f"{tag} sw scores lists": lambda M=M: M.smith_waterman_scores(list_q, list_t),
        f"{tag} sw scores matrix few": lambda M=M: M.smith_waterman_scores_matrix(mq, mt_few, M4,
                                                                                 4, -2),
        f"{tag} sw scores matrix many": lambda M=M: M.smith_waterman_scores_matrix(
            mq, mt_many, M4, 4, -2),
        f"{tag} nw affine scores matrix long": lambda M=M: (
            M.needleman_wunsch_affine_scores_matrix(mq_long, mt_long, M4, 4, -3, -1)),
        # kernels that gained the count, read without a checkpoint
        f"{tag} sw path affine mid": lambda M=M: M.smith_waterman_path(m_a, m_b, **AFF).score,
        f"{tag} nw cigar affine mid": lambda M=M: M.needleman_wunsch_cigar(m_a, m_b, **AFF),
        # OSA, Indel, DTW pairs
        f"{tag} osa pair short": lambda M=M: M.damerau_levenshtein_score(o_s, o_t),
        f"{tag} osa pair mid": lambda M=M: M.damerau_levenshtein_score(o_m, o_n),
        f"{tag} osa pair long": lambda M=M: M.damerau_levenshtein_score(o_l, o_k),
        f"{tag} osa pair wide": lambda M=M: M.damerau_levenshtein_score(o_w, o_n),
        f"{tag} osa pair lists": lambda M=M: M.damerau_levenshtein_normalized_score(
            list(o_m), list(o_n)),
        f"{tag} indel pair short": lambda M=M: M.indel_score(o_s, o_t),
        f"{tag} indel pair mid": lambda M=M: M.indel_score(o_m, o_n),
        f"{tag} indel pair long": lambda M=M: M.indel_score(o_l, o_k),
        f"{tag} indel pair wide": lambda M=M: M.indel_normalized_score(o_w, o_n),
        f"{tag} dtw pair short": lambda M=M: M.dtw(x_s, y_s),
        f"{tag} dtw pair long": lambda M=M: M.dtw(x_l, y_l),
        f"{tag} dtw distances many": lambda M=M: M.dtw_distances(x_s, ys_many),
    })

prepared_s = V._prepare_smith_waterman_farrar_score(s_a, s_b)
prepared_l = V._prepare_smith_waterman_farrar_score(l_a, l_b)
prepared_aff = V._prepare_smith_waterman_affine_score(l_a, l_b, **AFF)
ROW.update({
    "V prepared farrar short": lambda: V._smith_waterman_farrar_score_prepared(prepared_s),
    "V prepared farrar long": lambda: V._smith_waterman_farrar_score_prepared(prepared_l),
    "V prepared affine long": lambda: V._smith_waterman_affine_score_prepared(prepared_aff),
})
