"""What the two native modules offer, shown on small inputs.

The first part is the README's example; the other files in this folder
show each family in more depth."""
import numpy as np

from kelvro import _generic, _varnel
from kelvro import _varnel as k

# A score: the Levenshtein distance of two words.
print(k.levenshtein_score("kitten", "sitting"))
# A path: the best global alignment, its score and its CIGAR string.
path = k.needleman_wunsch_path_info("GATTACA", "GCATGCU")
print(path.score, path.cigar)
# One query against many targets: a NumPy array of similarities.
print(k.jaro_winkler_similarities("MARTHA", ["MARHTA", "MARTA", "MARY"]))
# The two closest targets as (target, distance, index), worst kept first.
print(k.levenshtein_top_k("apple", ["apply", "ample", "maple", "apple"], 2))
# Many against many: a matrix of distances, rows computed on two threads.
print(k.cdist(["kitten", "mitten"], ["sitting", "bitten", "kit"], scorer=0, cpu_count=2))

print()

for mod in (_varnel, _generic):
    functions = [n for n, v in vars(mod).items()
                 if callable(v) and not isinstance(v, type) and not n.startswith("__")]
    print(f"{mod.__name__}: {mod.__doc__} ({len(functions)} functions)")
    print("   smith_waterman_score('GATTACA', 'GCATGCU'):",
          mod.smith_waterman_score("GATTACA", "GCATGCU"))
    print("   smith_waterman_path('GATTACA', 'GCATGCU'):",
          mod.smith_waterman_path("GATTACA", "GCATGCU"))
    print("   jaro_winkler_similarity('MARTHA', 'MARHTA'):",
          round(mod.jaro_winkler_similarity("MARTHA", "MARHTA"), 4))
    print("   double_metaphone('Schmidt'):", mod.double_metaphone("Schmidt"))
    print("   dtw([1., 2., 3.], [1., 2., 2., 3.]):",
          mod.dtw(np.array([1.0, 2.0, 3.0]), np.array([1.0, 2.0, 2.0, 3.0])))
