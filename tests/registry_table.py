"""The full registration table of both modules, as data.

Each row: (name, argument shape or explicit argument text, return annotation,
first docstring line or None, which modules register it).  The registry test
checks that every registered function appears here, in this order, with this
rendered signature and docstring.
"""

I64 = "numpy.ndarray[dtype=int64, shape=(*)]"
F64 = "numpy.ndarray[dtype=float64, shape=(*)]"

_ALIGN_TAIL = ("*, match_score: int = 2, mismatch_score: int = -1, gap_score: int = -1, "
               "gap_open_score: object = None, gap_extend_score: object = None, "
               "width: object = None")
_JW_TAIL = "*, prefix_weight: float = 0.1, prefix_threshold: float = 0.7, prefix_cap: int = 4"

SHAPES = {
    "A1": "query: object, target: object, " + _ALIGN_TAIL,
    "A2": "query: object, targets: object, " + _ALIGN_TAIL,
    "B1": ("query_indices: object, target_indices: object, matrix_buffer: object, "
           "stride: int, gap_score: int = -1"),
    "B2": ("query_indices: object, targets: object, matrix_buffer: object, "
           "stride: int, gap_score: int = -1"),
    "C1": ("query_indices: object, target_indices: object, matrix_buffer: object, "
           "stride: int, gap_open_score: int, gap_extend_score: int"),
    "C2": ("query_indices: object, targets: object, matrix_buffer: object, "
           "stride: int, gap_open_score: int, gap_extend_score: int"),
    "D1": "query: object, target: object",
    "D2": "query: object, targets: object",
    "E1": "query: object, target: object, score_cutoff: object = None",
    "E2": "query: object, targets: object, score_cutoff: object = None",
    "K": "query: object, targets: object, k: int = 5",
    "J1": "query: object, target: object, " + _JW_TAIL,
    "J2": "query: object, targets: object, " + _JW_TAIL,
}

BOTH = ("_varnel", "_generic")
VARNEL = ("_varnel",)

# Docstring first lines of the phonetic encoders, which the registry words as
# "names the encoding with its authors and year".
DOC_SOUNDEX = "Soundex phonetic code (Robert C. Russell and Margaret K. Odell, 1918)."
DOC_METAPHONE = "Metaphone phonetic code (Lawrence Philips, 1990)."
DOC_NYSIIS = "NYSIIS phonetic code (Robert L. Taft, 1970)."
DOC_MRA_CODEX = "Match Rating Approach codex (G. B. Moore, Western Airlines, 1977)."
DOC_MRA_COMPARE = "Match Rating Approach comparison (G. B. Moore, 1977)."
DOC_CAVERPHONE = "Caverphone 2.0 phonetic code (David Hood, 2004)."
DOC_DOUBLE_METAPHONE = "Double Metaphone primary and alternate codes (Lawrence Philips, 2000)."

CDIST_TAIL = ("tqdm: object = None, cpu_count: int = 1, prefix_weight: float = 0.1, "
              "prefix_threshold: float = 0.7, prefix_cap: int = 4")

# (name, shape-or-args, return, doc, modules).  A return of "cdist" means
# "object" in _varnel and "None" in _generic.
ROWS = [
    ("smith_waterman_score", "A1", "int", None, BOTH),
    ("smith_waterman_score_matrix", "B1", "int", None, BOTH),
    ("smith_waterman_scores_matrix", "B2", "list[int]", None, BOTH),
    ("smith_waterman_affine_score_matrix", "C1", "int", None, BOTH),
    ("smith_waterman_path_info_matrix", "B1", "AlignmentPath", None, BOTH),
    ("smith_waterman_affine_path_info_matrix", "C1", "AlignmentPath", None, BOTH),
    ("smith_waterman_affine_scores_matrix", "C2", "list[int]", None, BOTH),
    ("smith_waterman_scores", "A2", I64, None, BOTH),
    ("smith_waterman_path", "A1", "AlignmentResult", None, BOTH),
    ("smith_waterman_path_info", "A1", "AlignmentPath", None, BOTH),
    ("smith_waterman_cigar", "A1", "str", None, BOTH),
    ("_smith_waterman_cigar_digest", "A1", "int", None, BOTH),
    ("_smith_waterman_affine_checkpointed_cigar", "A1", "str", None, BOTH),
    ("_prepare_smith_waterman_affine_cigar", "A1", "_PreparedAffineCigar", None, BOTH),
    ("_smith_waterman_affine_cigar_prepared", "prepared: _PreparedAffineCigar", "str", None, BOTH),
    ("smith_waterman_trace_cigar", "A1", "str", None, BOTH),
    ("smith_waterman_trade_cigar", "A1", "str", None, BOTH),
    ("smith_waterman_farrar_score", "A1", "int", None, BOTH),
    ("smith_waterman_farrar_scores", "A2", I64, None, BOTH),
    ("_prepare_smith_waterman_farrar_score", "A1", "_PreparedSmithWatermanFarrarScore", None, BOTH),
    ("_smith_waterman_farrar_score_prepared", "prepared: _PreparedSmithWatermanFarrarScore",
     "int", None, BOTH),
    ("_prepare_smith_waterman_affine_score", "A1", "_PreparedAffineScore", None, VARNEL),
    ("_smith_waterman_affine_score_prepared", "prepared: _PreparedAffineScore", "int", None, VARNEL),
    ("_prepare_smith_waterman_affine_farrar_score", "A1", "_PreparedAffineScore", None, VARNEL),
    ("_smith_waterman_affine_farrar_score_prepared", "prepared: _PreparedAffineScore", "int",
     None, VARNEL),
    ("_prepare_needleman_wunsch_affine_score", "A1", "_PreparedAffineScore", None, VARNEL),
    ("_needleman_wunsch_affine_score_prepared", "prepared: _PreparedAffineScore", "int", None,
     VARNEL),
    ("needleman_wunsch_score", "A1", "int", None, BOTH),
    ("needleman_wunsch_score_matrix", "B1", "int", None, BOTH),
    ("needleman_wunsch_scores_matrix", "B2", "list[int]", None, BOTH),
    ("needleman_wunsch_affine_score_matrix", "C1", "int", None, BOTH),
    ("needleman_wunsch_path_info_matrix", "B1", "AlignmentPath", None, BOTH),
    ("needleman_wunsch_affine_path_info_matrix", "C1", "AlignmentPath", None, BOTH),
    ("needleman_wunsch_affine_scores_matrix", "C2", "list[int]", None, BOTH),
    ("needleman_wunsch_scores", "A2", I64, None, BOTH),
    ("needleman_wunsch_path", "A1", "AlignmentResult", None, BOTH),
    ("needleman_wunsch_path_info", "A1", "AlignmentPath", None, BOTH),
    ("needleman_wunsch_cigar", "A1", "str", None, BOTH),
    ("_needleman_wunsch_cigar_digest", "A1", "int", None, BOTH),
    ("_needleman_wunsch_affine_checkpointed_cigar", "A1", "str", None, BOTH),
    ("_prepare_needleman_wunsch_affine_cigar", "A1", "_PreparedAffineCigar", None, BOTH),
    ("_needleman_wunsch_affine_cigar_prepared", "prepared: _PreparedAffineCigar", "str", None,
     BOTH),
    ("needleman_wunsch_trace_cigar", "A1", "str", None, BOTH),
    ("needleman_wunsch_trade_cigar", "A1", "str", None, BOTH),
    ("levenshtein_score", "E1", "int",
     "Levenshtein edit distance between two sequences (lower is more similar).", BOTH),
    ("levenshtein_normalized_score", "E1", "float",
     "Length-normalized Levenshtein similarity in [0, 1] (1 = identical).", BOTH),
    ("_prepare_levenshtein_score", "query: object", "object", None, BOTH),
    ("_levenshtein_score_prepared",
     "prepared: _PreparedLevenshteinScore, target: object, score_cutoff: object = None",
     "object", None, BOTH),
    ("levenshtein_scores", "E2", I64, None, BOTH),
    ("levenshtein_normalized_scores", "E2", F64, None, BOTH),
    ("damerau_levenshtein_score", "D1", "int",
     "Optimal String Alignment (OSA) distance between two sequences.", BOTH),
    ("damerau_levenshtein_normalized_score", "D1", "float",
     "Length-normalized OSA similarity in [0, 1] (1 = identical).", BOTH),
    ("damerau_levenshtein_scores", "D2", I64, None, BOTH),
    ("damerau_levenshtein_normalized_scores", "D2", F64, None, BOTH),
    ("dtw", "query: object, target: object, *, window: object = None, distance: object = None",
     "float", "Dynamic Time Warping distance between two numeric ndarrays.", BOTH),
    ("dtw_distances",
     "query: object, targets: object, *, window: object = None, distance: object = None",
     F64, None, BOTH),
    ("hamming_score", "D1", "int", "Hamming distance between two equal-length sequences.", BOTH),
    ("soundex", "s: object", "str", DOC_SOUNDEX, BOTH),
    ("soundex_equal", "s1: object, s2: object", "bool",
     "True iff ``s1`` and ``s2`` produce the same Soundex code.", BOTH),
    ("metaphone", "s: object, *, variant: int = 0", "str", DOC_METAPHONE, BOTH),
    ("metaphone_equal", "s1: object, s2: object, *, variant: int = 0", "bool",
     "True iff ``s1`` and ``s2`` produce the same Metaphone code.", BOTH),
    ("nysiis", "s: object", "str", DOC_NYSIIS, BOTH),
    ("nysiis_equal", "s1: object, s2: object", "bool",
     "True iff ``s1`` and ``s2`` produce the same NYSIIS code.", BOTH),
    ("match_rating_codex", "s: object", "str", DOC_MRA_CODEX, BOTH),
    ("match_rating_compare", "s1: object, s2: object", "bool", DOC_MRA_COMPARE, BOTH),
    ("caverphone", "s: object", "str", DOC_CAVERPHONE, BOTH),
    ("double_metaphone", "s: object, *, max_length: int = 64, variant: int = 0", "tuple",
     DOC_DOUBLE_METAPHONE, BOTH),
    ("hamming_normalized_score", "D1", "float", None, BOTH),
    ("hamming_scores", "D2", I64, None, BOTH),
    ("hamming_normalized_scores", "D2", F64, None, BOTH),
    ("indel_score", "D1", "int", "Indel distance (insertions + deletions only, no substitutions).",
     BOTH),
    ("indel_normalized_score", "D1", "float", "Indel similarity in [0, 1] (1 = identical).", BOTH),
    ("indel_scores", "D2", I64, None, BOTH),
    ("indel_normalized_scores", "D2", F64, None, BOTH),
    ("true_damerau_levenshtein_score", "D1", "int",
     "True Damerau-Levenshtein edit distance (unrestricted).", BOTH),
    ("true_damerau_levenshtein_normalized_score", "D1", "float",
     "True Damerau-Levenshtein similarity in [0, 1] (1 = identical).", BOTH),
    ("true_damerau_levenshtein_scores", "D2", I64, None, BOTH),
    ("true_damerau_levenshtein_normalized_scores", "D2", F64, None, BOTH),
    ("jaro_similarity", "D1", "float",
     "Jaro similarity in [0, 1] (1 = identical, 0 = no matches in window).", BOTH),
    ("jaro_winkler_similarity", "J1", "float", "Jaro-Winkler similarity in [0, 1].", BOTH),
    ("jaro_similarities", "D2", F64, None, BOTH),
    ("jaro_winkler_similarities", "J2", F64, None, BOTH),
    ("levenshtein_top_k", "K", "list",
     "Top-k targets by lowest Levenshtein distance (ascending).", BOTH),
    ("levenshtein_normalized_top_k", "K", "list", None, BOTH),
    ("damerau_levenshtein_top_k", "K", "list", None, BOTH),
    ("damerau_levenshtein_normalized_top_k", "K", "list", None, BOTH),
    ("hamming_top_k", "K", "list", None, BOTH),
    ("hamming_normalized_top_k", "K", "list", None, BOTH),
    ("indel_top_k", "K", "list", None, BOTH),
    ("indel_normalized_top_k", "K", "list", None, BOTH),
    ("true_damerau_levenshtein_top_k", "K", "list", None, BOTH),
    ("true_damerau_levenshtein_normalized_top_k", "K", "list", None, BOTH),
    ("jaro_top_k", "K", "list", None, BOTH),
    ("jaro_winkler_top_k", "query: object, targets: object, *, k: int = 5, " + _JW_TAIL[3:],
     "list", None, BOTH),
    ("smith_waterman_top_k", "query: object, targets: object, *, k: int = 5, " + _ALIGN_TAIL[3:],
     "list", None, BOTH),
    ("extract", "query: object, targets: object, *, scorer: int, k: int = 5", "list", None, BOTH),
    ("_register_scorer", "fn: object, scorer_id: int", "None", None, BOTH),
    ("cdist", "queries: object, targets: object, *, scorer: object, " + CDIST_TAIL, "cdist",
     None, BOTH),
    ("cdist_above_threshold",
     "queries: object, targets: object, *, scorer: object, threshold: float, " + CDIST_TAIL,
     "cdist", None, BOTH),
    ("cdist_top_k_one_query",
     "query: object, targets: object, *, scorer: int, k: int, prefix_weight: float = 0.1, "
     "prefix_threshold: float = 0.7, prefix_cap: int = 4, pruning: bool = False",
     "list", "Top-k targets for one query.", BOTH),
    ("cdist_top_k",
     "queries: object, targets: object, *, scorer: object, k: int, tqdm: object = None, "
     "cpu_count: int = 1, reject_duplicates: bool = False, prefix_weight: float = 0.1, "
     "prefix_threshold: float = 0.7, prefix_cap: int = 4",
     "cdist", None, BOTH),
]

# Private classes and the function they are registered just before.
CLASSES = {
    "_PreparedAffineCigar": ("smith_waterman_score", BOTH),
    "_PreparedSmithWatermanFarrarScore": ("_prepare_smith_waterman_farrar_score", BOTH),
    "_PreparedAffineScore": ("_prepare_smith_waterman_affine_score", VARNEL),
    "_PreparedLevenshteinScore": ("_prepare_levenshtein_score", BOTH),
    "_ThresholdIterator": ("cdist_above_threshold", BOTH),
}


def expected_rows(module_name):
    """[(name, rendered signature, doc first line)] for one module, in order."""
    out = []
    for name, args, ret, doc, modules in ROWS:
        if module_name not in modules:
            continue
        if ret == "cdist":
            ret = "object" if module_name == "_varnel" else "None"
        text = SHAPES.get(args, args)
        out.append((name, f"{name}({text}) -> {ret}", doc))
    return out
