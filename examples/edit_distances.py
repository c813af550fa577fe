"""OSA, unrestricted Damerau-Levenshtein, Hamming and Indel distances."""

import random

try:
    from kelvro import _varnel as k
except ImportError:
    from kelvro import _generic as k

print("OSA ca -> abc:", k.damerau_levenshtein_score("ca", "abc"))
print("unrestricted ca -> abc:", k.true_damerau_levenshtein_score("ca", "abc"))
print("OSA similarity ab/ba:", k.damerau_levenshtein_normalized_score("ab", "ba"))
print("Hamming karolin/kathrin:", k.hamming_score("karolin", "kathrin"))
try:
    k.hamming_score("abc", "ab")
except ValueError as e:
    print("Hamming of unequal lengths:", e)
print("Indel kitten/sitting:", k.indel_score("kitten", "sitting"))
print("Indel similarity:", round(k.indel_normalized_score("kitten", "sitting"), 3))
print("tokens:", k.indel_score(["the", "quick", "fox"], ["quick", "the", "fox"]))

names = ["Meier", "Mayer", "Maier", "Myers", "Meyer", "Moore", "Emyer"]
print("OSA scores:", k.damerau_levenshtein_scores("Meyer", names).tolist())
print("unrestricted top 3:", k.true_damerau_levenshtein_top_k("Meyer", names, 3))
print("Indel most similar 2:", k.indel_normalized_top_k("Meyer", names, 2))
print("Hamming scores:", k.hamming_scores("Meyer", ["Meier", "Mayer", "Moore"]).tolist())
print("Hamming over wide str and word lists:",
      k.hamming_scores("東京都庁", ["東京都立", "京都府庁"]).tolist(),
      k.hamming_normalized_top_k(["red", "green", "blue"],
                                 [["red", "green", "gray"], ("blue", "green", "red")], 1))

# Long inputs: OSA and Indel run over one 64-bit word per 64 query symbols;
# the unrestricted distance keeps only a few rows.
rng = random.Random(3)
a = "".join(rng.choice("abcdef") for _ in range(1000))
b = a[:400] + a[401] + a[400] + a[402:900] + "xyz" + a[900:]
print("OSA, 1,000 chars, one swap and three insertions:", k.damerau_levenshtein_score(a, b))
print("Indel, same pair:", k.indel_score(a, b))
print("unrestricted, 5,000 x 5,000:",
      k.true_damerau_levenshtein_score(a * 5, b[:1000] * 5))
print("OSA batch, 100-char query:",
      k.damerau_levenshtein_scores(a[:100], [a[:100], a[1:101], b[398:498]]).tolist())
print("Indel batch over token lists:",
      k.indel_scores(["red", "green", "blue"], [["green", "blue"], ("blue", "red")]).tolist())

# Lists of ints as tokens: one query against many reads the query once, and
# any ints (64-bit ids, values chosen to collide in a table) cost what random
# ones do.
ids = [rng.getrandbits(63) for _ in range(2000)]
edited = ids[:500] + ids[501:1500] + [7] + ids[1500:]
print("Jaro of id lists, batch vs pairs:",
      k.jaro_similarities(ids, [edited, ids[::-1]]).round(4).tolist(),
      [round(k.jaro_similarity(ids, t), 4) for t in (edited, ids[::-1])])
print("Indel of id lists:", k.indel_scores(ids, [edited, ids[:1000]]).tolist())
