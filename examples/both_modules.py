"""One question, one answer: the same alignment calls on both modules.

Each function has one binding shared by the two modules; only the drivers
behind it differ (vector roads in _varnel, scalar ones in _generic).
"""

from kelvro import _generic, _varnel

query, target = "GATTACAGATTACA", "GATCACAGGATTTACA"
targets = ["GATTACA", "TACA", "CCCCCC", query]
affine = dict(gap_open_score=-3, gap_extend_score=-1)
matrix = bytes([2, 256 - 1, 256 - 1, 2])  # 2 x 2: +2 on the diagonal, -1 off it

calls = [
    ("smith_waterman_score", lambda m: m.smith_waterman_score(query, target, **affine)),
    ("needleman_wunsch_score", lambda m: m.needleman_wunsch_score(query, target)),
    ("smith_waterman_scores", lambda m: m.smith_waterman_scores(query, targets).tolist()),
    ("smith_waterman_top_k", lambda m: m.smith_waterman_top_k(query, targets, k=2)),
    ("needleman_wunsch_path_info", lambda m: m.needleman_wunsch_path_info(query, target).cigar),
    ("smith_waterman_path", lambda m: m.smith_waterman_path("GATTACA", "GCATGCA").aligned_query),
    ("smith_waterman_farrar_score", lambda m: m.smith_waterman_farrar_score(query, target)),
    ("needleman_wunsch_score_matrix",
     lambda m: m.needleman_wunsch_score_matrix(bytes([0, 1, 1, 0]), bytes([0, 1, 0]), matrix, 2)),
]
for name, call in calls:
    v, g = call(_varnel), call(_generic)
    print(f"{name:30} {v!r:28} {'same' if v == g else 'DIFFERENT: ' + repr(g)}")


# An invalid width= is refused by both; each module keeps the error type its
# callers have always seen.
def error_of(module, width):
    try:
        module.smith_waterman_score("AC", "AG", width=width)
    except Exception as e:  # noqa: BLE001 - the example prints what was raised
        return type(e).__name__
    return "accepted"


for width in (-8, 2**31 + 8, 8.0):
    print(f"width={width!r:12} _varnel: {error_of(_varnel, width):13} "
          f"_generic: {error_of(_generic, width)}")
