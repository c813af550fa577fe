"""Levenshtein distance: one pair, a cut-off, a prepared query, many targets."""

try:
    from kelvro import _varnel as k
except ImportError:
    from kelvro import _generic as k

print("kitten -> sitting:", k.levenshtein_score("kitten", "sitting"))
print("with score_cutoff=1:", k.levenshtein_score("kitten", "sitting", 1))
print("similarity:", round(k.levenshtein_normalized_score("kitten", "sitting"), 3))
print("tokens, not characters:",
      k.levenshtein_score(["the", "quick", "fox"], ["the", "slow", "fox"]))

prepared = k._prepare_levenshtein_score("levenshtein")
for word in ("levenstein", "lowenstein", "einstein"):
    print(f"prepared vs {word!r}:", k._levenshtein_score_prepared(prepared, word))

names = ["Meier", "Mayer", "Maier", "Myers", "Meyer", "Moore"]
print("scores:", k.levenshtein_scores("Meyer", names).tolist())
print("top 3:", k.levenshtein_top_k("Meyer", names, 3))
print("top 2 similar:", k.levenshtein_normalized_top_k("Meyer", names, 2))
