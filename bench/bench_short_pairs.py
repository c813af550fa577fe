"""Short pairs of OSA and Indel against rapidfuzz (run by hand,
single-threaded), over the inputs of rows_short_pairs.py: OSA over 1,000
pairs of random words of 15 to 64 letters, OSA of one 12-, 20- and 32-byte
query against 20,000 byte targets, Indel and OSA over pairs of an ASCII str
against a UCS-2 str (a fifth Cyrillic) of 12, 20 and 40 code points in both
orders, and Indel over pairs of lists of 20 ints.

    PYTHONPATH=build/dev-NAME/pkg .venv/bin/python bench/bench_short_pairs.py [_varnel|_generic]

Prints our time, the peer's time and the ratio peer_time / our_time (above 1
means we are faster); ours and the peer's runs are taken in turns.
"""

import numpy as np
from rapidfuzz import process
from rapidfuzz.distance import OSA, Indel

from bench_util import best_interleaved, module_from_argv, report_named
from rows_short_pairs import BYTE_QUERIES, BYTE_TARGETS, INT_PAIRS, MIXED_PAIRS, WORD_PAIRS


def pairwise(label, f, g, pairs):
    assert [f(a, b) for a, b in pairs] == [g(a, b) for a, b in pairs]
    report(label, *best_interleaved(lambda: [f(a, b) for a, b in pairs],
                                    lambda: [g(a, b) for a, b in pairs], repeats=15))


def report(label, ours, peer):
    report_named(label, ours, peer, "rapidfuzz", label_width=52, name_width=9)


def main():
    mod, name = module_from_argv()
    print(f"kelvro.{name} against rapidfuzz")
    for size, pairs in WORD_PAIRS.items():
        pairwise(f"damerau_levenshtein_score, words {size} (1,000 pairs)",
                 mod.damerau_levenshtein_score, OSA.distance, pairs)
    for m, q in BYTE_QUERIES.items():
        def peer(q=q):
            return process.cdist([q], BYTE_TARGETS, scorer=OSA.distance, dtype=np.int64,
                                 workers=1)[0]
        assert mod.damerau_levenshtein_scores(q, BYTE_TARGETS).tolist() == peer().tolist()
        report(f"damerau_levenshtein_scores, {m} bytes x 20,000",
               *best_interleaved(lambda q=q: mod.damerau_levenshtein_scores(q, BYTE_TARGETS),
                                 peer, repeats=9))
    for n, pairs in MIXED_PAIRS.items():
        swapped = [(b, a) for a, b in pairs]
        for fname, g, short in (("indel_score", Indel.distance, "indel_score"),
                                ("damerau_levenshtein_score", OSA.distance, "osa")):
            f = getattr(mod, fname)
            pairwise(f"{short}, ASCII vs UCS-2 {n} (200 pairs)", f, g, pairs)
            pairwise(f"{short}, UCS-2 vs ASCII {n} (200 pairs)", f, g, swapped)
    for kind, pairs in INT_PAIRS.items():
        pairwise(f"indel_score, lists of 20 ints {kind} (200 pairs)", mod.indel_score,
                 Indel.distance, pairs)


if __name__ == "__main__":
    main()
