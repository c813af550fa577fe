"""One query scored against many targets at once."""
from kelvro import _varnel as kv

query = "GATTACA"
targets = ["GATTACA", "GACTATA", "TTT", "", "CAGATTACAG"]

print("local scores: ", kv.smith_waterman_scores(query, targets))
print("global scores:", kv.needleman_wunsch_scores(query, targets))
print("affine local: ", kv.smith_waterman_scores(query, targets, gap_open_score=-3,
                                                 gap_extend_score=-1))
print("striped local:", kv.smith_waterman_farrar_scores(query, targets))
for target, score, index in kv.smith_waterman_top_k(query, targets, k=2):
    print(f"top: #{index} {target!r} score {score}")

# A positive gap score gives the textbook optimum: a gap may start at the edge.
print("gap +1:       ", kv.smith_waterman_scores("AB", ["CD", "AB"], gap_score=1))
