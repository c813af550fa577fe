"""OSA, unrestricted Damerau-Levenshtein, Hamming and Indel distances."""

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
