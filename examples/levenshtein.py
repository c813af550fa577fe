"""Levenshtein distance: one pair, a cut-off, a prepared query, many targets."""

import random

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

# Long inputs: a cut-off lets the kernel look only at the cells a distance
# that small could pass through, and stop once it cannot be met.
rng = random.Random(7)
long_a = "".join(rng.choice("acgt") for _ in range(20000))
long_b = long_a[:5000] + "t" + long_a[5000:15000] + long_a[15001:]
print("20,000 chars, two edits apart:", k.levenshtein_score(long_a, long_b, 50))
print("20,000 chars against unrelated, cut-off 50:",
      k.levenshtein_score(long_a, long_a[::-1], 50))
print("a 300-byte query against three targets:",
      k.levenshtein_scores(long_a[:300].encode(),
                           [long_a[:300].encode(), long_a[1:301].encode(), b""]).tolist())
print("wide str query:",
      k.levenshtein_scores("\u4e2d\u6587\u5b57", ["\u4e2d\u6587", "\u6587\u5b57\u4e2d"]).tolist())
tokens = [["the", "fox"], ("a", "quick", "fox")]
print("token query:", k.levenshtein_scores(["the", "quick", "fox"], tokens).tolist())
