"""Rows for ab-time over the token roads of the edit distances: pairs of
lists of words, and one str query beyond the one-byte kind (two-byte, CJK,
beyond 0xFFFF) against many str targets, in both modules.  (Pairs of int
lists of each width: bench/rows_ids.py.)

    ../../shared/tools/ab-time BASE bench/rows_token_roads.py [ROW ...]
"""
import random

import kelvro._generic as G
import kelvro._varnel as V

MODS = {"V": V, "G": G}
ROW = {}

# Pairs of lists of 10 to 30 words (1,000 pairs), a few words changed.
rng = random.Random(1030)
vocab = ["".join(rng.choice("abcdefghij") for _ in range(rng.randint(2, 8))) for _ in range(500)]
word_pairs = []
for _ in range(1000):
    a = [rng.choice(vocab) for _ in range(rng.randint(10, 30))]
    b = list(a)
    for _ in range(3):
        b[rng.randrange(len(b))] = rng.choice(vocab)
    word_pairs.append((a, b))
for mn, mod in MODS.items():
    ROW[f"{mn} levenshtein_score lists of 10-30 words (1000)"] = \
        lambda mod=mod: [mod.levenshtein_score(a, b) for a, b in word_pairs]
    ROW[f"{mn} levenshtein_score cutoff=5 lists of 10-30 words (1000)"] = \
        lambda mod=mod: [mod.levenshtein_score(a, b, score_cutoff=5) for a, b in word_pairs]

# One str query against 2,000 str targets of about its length.
ALPHABETS = {
    "UCS-2": [chr(0x430 + i) for i in range(32)],
    "CJK": [chr(0x4E00 + i) for i in range(30)],
    "beyond 0xFFFF": [chr(0x1F600 + i) for i in range(30)],
    "mixed planes": [chr(0x430 + i) for i in range(15)] + [chr(0x1F600 + i) for i in range(15)],
}
for label, alpha in ALPHABETS.items():
    for m in (30, 50):
        q = "".join(rng.choice(alpha) for _ in range(m))
        ts = ["".join(rng.choice(alpha) for _ in range(rng.randint(m - 5, m + 5)))
              for _ in range(2000)]
        for mn, mod in MODS.items():
            for fname in ("levenshtein_scores", "jaro_similarities", "jaro_winkler_similarities",
                          "indel_scores"):
                ROW[f"{mn} {fname} {label} {m}x2000"] = \
                    lambda f=getattr(mod, fname), q=q, ts=ts: f(q, ts).tolist()
