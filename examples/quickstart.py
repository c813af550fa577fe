"""What the two native modules offer, shown on small inputs.

The other files in this folder show each family in more depth."""
from kelvro import _generic, _varnel

for mod in (_varnel, _generic):
    functions = [n for n, v in vars(mod).items()
                 if callable(v) and not isinstance(v, type) and not n.startswith("__")]
    print(f"{mod.__name__}: {mod.__doc__} ({len(functions)} functions)")
    r = mod.AlignmentResult(-5, 1, 4, 2, 6, "ab", "cd", "=X")
    print("  ", r, "rows:", r.aligned_query, r.aligned_target)
    print("   smith_waterman_score('GATTACA', 'GCATGCU'):",
          mod.smith_waterman_score("GATTACA", "GCATGCU"))
    print("   needleman_wunsch_path_info('GATTACA', 'GCATGCU'):",
          mod.needleman_wunsch_path_info("GATTACA", "GCATGCU"))
    print("   levenshtein_score('kitten', 'sitting'):", mod.levenshtein_score("kitten", "sitting"))
    print("   jaro_winkler_similarity('MARTHA', 'MARHTA'):",
          round(mod.jaro_winkler_similarity("MARTHA", "MARHTA"), 4))
    print("   double_metaphone('Schmidt'):", mod.double_metaphone("Schmidt"))
    print("   levenshtein_top_k('apple', ['apply', 'ample', 'maple', 'apple'], 2):",
          mod.levenshtein_top_k("apple", ["apply", "ample", "maple", "apple"], 2))
