"""Rows for ab-time: every path and CIGAR family, whose passes look for
signals between blocks of rows, strips or columns (the fills of the move
matrix, the striped and scalar affine tracebacks, the substitution-matrix
tracebacks, the banded, full, checkpointed, divide-and-conquer and trade
passes, the score pass of the affine CIGARs, the prepared and checkpointed
forms); short pairs (10 to 50 tokens) and long ones (1,000 to 8,000), both
modules."""
import random
import sys

sys.path.insert(0, __file__.rsplit("/", 1)[0])

from bench_util import related  # noqa: E402

from kelvro import _generic as G  # noqa: E402
from kelvro import _varnel as V  # noqa: E402

r = random.Random(41)


def dna(n):
    return "".join(r.choices("acgt", k=n))


def indices(n):
    return bytes(r.choices(range(4), k=n))


AFF = dict(gap_open_score=-3, gap_extend_score=-1)
POS = dict(gap_score=1, mismatch_score=-3)
POS_AFF = dict(gap_open_score=-4, gap_extend_score=1, mismatch_score=-3)
M4 = bytes([3, 254, 255, 254, 254, 2, 254, 255, 255, 254, 3, 254, 254, 255, 254, 2])

short = (dna(30), dna(26))
tiny = (dna(12), dna(10))
# Long pairs: unrelated and related; _generic's scalar passes get shorter ones.
long_v = (dna(3000), dna(2900))
long_g = (dna(1500), dna(1400))
rel_v = (long_v[0], related(r, "acgt", long_v[0]))
rel_g = (long_g[0], related(r, "acgt", long_g[0]))
# Pairs past the full move matrix of a global linear CIGAR (the split) and
# past the full pass of the affine engines (kept rows, blocks run again).
split_v = (dna(6000), dna(5800))
big_v = (dna(8000), dna(7900))
big_rel_v = (big_v[0], related(r, "acgt", big_v[0]))
m_short = (indices(40), indices(36))
m_long_v = (indices(3000), indices(2900))
m_long_g = (indices(1500), indices(1400))


def path(result):
    return (result.score, result.query_start, result.target_start, result.operations)


ROW = {}
for tag, M in (("V", V), ("G", G)):
    la, lb = long_v if M is V else long_g
    ra, rb = rel_v if M is V else rel_g
    ma, mb = m_long_v if M is V else m_long_g
    sa, sb = short
    for size, (a, b) in (("short", short), ("long", (la, lb)), ("related", (ra, rb))):
        ROW.update({
            f"{tag} sw path {size}": lambda M=M, a=a, b=b: path(M.smith_waterman_path(a, b)),
            f"{tag} sw path_info {size}": lambda M=M, a=a, b=b: path(
                M.smith_waterman_path_info(a, b)),
            f"{tag} nw path {size}": lambda M=M, a=a, b=b: path(M.needleman_wunsch_path(a, b)),
            f"{tag} nw path_info {size}": lambda M=M, a=a, b=b: path(
                M.needleman_wunsch_path_info(a, b)),
            f"{tag} sw path_info affine {size}": lambda M=M, a=a, b=b: path(
                M.smith_waterman_path_info(a, b, **AFF)),
            f"{tag} nw path affine {size}": lambda M=M, a=a, b=b: path(
                M.needleman_wunsch_path(a, b, **AFF)),
            f"{tag} sw cigar {size}": lambda M=M, a=a, b=b: M.smith_waterman_cigar(a, b),
            f"{tag} sw trace_cigar {size}": lambda M=M, a=a, b=b: M.smith_waterman_trace_cigar(
                a, b),
            f"{tag} sw cigar_digest {size}": lambda M=M, a=a, b=b: M._smith_waterman_cigar_digest(
                a, b),
            f"{tag} sw cigar affine {size}": lambda M=M, a=a, b=b: M.smith_waterman_cigar(
                a, b, **AFF),
            f"{tag} nw cigar {size}": lambda M=M, a=a, b=b: M.needleman_wunsch_cigar(a, b),
            f"{tag} nw trace_cigar {size}": lambda M=M, a=a, b=b: M.needleman_wunsch_trace_cigar(
                a, b),
            f"{tag} nw trade_cigar {size}": lambda M=M, a=a, b=b: M.needleman_wunsch_trade_cigar(
                a, b),
            f"{tag} nw cigar_digest {size}": lambda M=M, a=a, b=b: (
                M._needleman_wunsch_cigar_digest(a, b)),
            f"{tag} nw cigar affine {size}": lambda M=M, a=a, b=b: M.needleman_wunsch_cigar(
                a, b, **AFF),
            f"{tag} sw trade_cigar {size}": lambda M=M, a=a, b=b: M.smith_waterman_trade_cigar(
                a, b),
            f"{tag} sw checkpointed affine {size}": lambda M=M, a=a, b=b: (
                M._smith_waterman_affine_checkpointed_cigar(a, b, **AFF)),
            f"{tag} nw checkpointed affine {size}": lambda M=M, a=a, b=b: (
                M._needleman_wunsch_affine_checkpointed_cigar(a, b, **AFF)),
            f"{tag} sw prepare affine cigar {size}": lambda M=M, a=a, b=b: (
                M._prepare_smith_waterman_affine_cigar(a, b, **AFF) is not None),
            f"{tag} nw prepare affine cigar {size}": lambda M=M, a=a, b=b: (
                M._prepare_needleman_wunsch_affine_cigar(a, b, **AFF) is not None),
        })
        local_record = M._prepare_smith_waterman_affine_cigar(a, b, **AFF)
        global_record = M._prepare_needleman_wunsch_affine_cigar(a, b, **AFF)
        ROW.update({
            f"{tag} sw affine cigar prepared {size}": lambda M=M, p=local_record: (
                M._smith_waterman_affine_cigar_prepared(p)),
            f"{tag} nw affine cigar prepared {size}": lambda M=M, p=global_record: (
                M._needleman_wunsch_affine_cigar_prepared(p)),
            f"{tag} nw affine cigar prepared of local {size}": lambda M=M, p=local_record: (
                M._needleman_wunsch_affine_cigar_prepared(p)),
        })
    for size, (a, b) in (("short", short), ("long", (la, lb))):
        ROW.update({
            f"{tag} sw path positive {size}": lambda M=M, a=a, b=b: path(
                M.smith_waterman_path(a, b, **POS)),
            f"{tag} sw path_info affine positive {size}": lambda M=M, a=a, b=b: path(
                M.smith_waterman_path_info(a, b, **POS_AFF)),
            f"{tag} sw cigar positive {size}": lambda M=M, a=a, b=b: M.smith_waterman_cigar(
                a, b, **POS),
            f"{tag} sw cigar affine positive {size}": lambda M=M, a=a, b=b: (
                M.smith_waterman_cigar(a, b, **POS_AFF)),
            f"{tag} nw cigar positive {size}": lambda M=M, a=a, b=b: M.needleman_wunsch_cigar(
                a, b, **POS),
        })
    for size, (a, b) in (("short", m_short), ("long", (ma, mb))):
        ROW.update({
            f"{tag} sw path_info_matrix {size}": lambda M=M, a=a, b=b: path(
                M.smith_waterman_path_info_matrix(a, b, M4, 4, -2)),
            f"{tag} nw path_info_matrix {size}": lambda M=M, a=a, b=b: path(
                M.needleman_wunsch_path_info_matrix(a, b, M4, 4, -2)),
            f"{tag} sw affine path_info_matrix {size}": lambda M=M, a=a, b=b: path(
                M.smith_waterman_affine_path_info_matrix(a, b, M4, 4, -3, -1)),
            f"{tag} nw affine path_info_matrix {size}": lambda M=M, a=a, b=b: path(
                M.needleman_wunsch_affine_path_info_matrix(a, b, M4, 4, -3, -1)),
        })
    ta, tb = tiny
    ROW.update({
        f"{tag} sw path tiny": lambda M=M: path(M.smith_waterman_path(ta, tb)),
        f"{tag} nw cigar affine tiny": lambda M=M: M.needleman_wunsch_cigar(ta, tb, **AFF),
        f"{tag} sw cigar tiny": lambda M=M: M.smith_waterman_cigar(ta, tb),
    })

# The larger roads of _varnel: the split of a global linear CIGAR, the
# affine engines past their full pass, the trade passes of a long pair.
ROW.update({
    "V nw cigar split 6000": lambda: V.needleman_wunsch_cigar(*split_v),
    "V sw trade_cigar 6000": lambda: V.smith_waterman_trade_cigar(*split_v),
    "V sw cigar 8000": lambda: V.smith_waterman_cigar(*big_v),
    "V sw cigar affine 8000": lambda: V.smith_waterman_cigar(*big_v, **AFF),
    "V nw cigar affine related 8000": lambda: V.needleman_wunsch_cigar(*big_rel_v, **AFF),
    "V sw path_info affine 8000": lambda: path(V.smith_waterman_path_info(*big_v, **AFF)),
    "V nw path_info 8000": lambda: path(V.needleman_wunsch_path_info(*big_v)),
    "V sw checkpointed affine 8000": lambda: V._smith_waterman_affine_checkpointed_cigar(
        *big_v, **AFF),
})
