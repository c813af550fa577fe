"""Rows for ab-time: Hamming over lists of ints (small values and 64-bit
values), Indel one query against ten long targets (ASCII and UCS-4 str),
distances and similarities, and unrestricted Damerau-Levenshtein pairs over
alphabets of 4 to 200 symbols, in both modules.

    ../../shared/tools/ab-time BASE bench/rows_hamming_indel.py [ROW ...]
"""
import random
import sys

sys.path.insert(0, __file__.rsplit("/", 1)[0])

from bench_util import related  # noqa: E402

import kelvro._generic as G  # noqa: E402
import kelvro._varnel as V  # noqa: E402

MODS = {"V": V, "G": G}


def ints(rng, n, kind):
    """n random ints: small (below 2n, repeats) or spread over 64 bits."""
    if kind == "small":
        return [rng.randrange(2 * n) for _ in range(n)]
    return [rng.getrandbits(64) - (1 << 63) for _ in range(n)]


def edited(rng, items, fresh):
    """items with a fifth of its positions given a fresh value."""
    out = list(items)
    for _ in range(max(1, len(out) // 5)):
        out[rng.randrange(len(out))] = fresh()
    return out


ROW = {}

# hamming_score of two int lists of one length.
for kind in ("small", "i64"):
    for n in (100, 2000, 10000):
        rng = random.Random(n * 5 + len(kind))
        a = ints(rng, n, kind)
        b = edited(rng, a, lambda: ints(rng, 1, kind)[0])
        for mn, mod in MODS.items():
            ROW[f"{mn} hamming_score ints {kind} {n}"] = \
                lambda mod=mod, a=a, b=b: mod.hamming_score(a, b)
            ROW[f"{mn} hamming_normalized_score ints {kind} {n}"] = \
                lambda mod=mod, a=a, b=b: mod.hamming_normalized_score(a, b)

# indel_scores of one str query against ten targets of its length (every
# other one an edited copy).
ALPHABETS = {"ASCII": "abcdefghijklmnopqrstuvwxyz",
             "UCS-4": "".join(chr(0x1F600 + i) for i in range(26))}


for form, alphabet in ALPHABETS.items():
    for n in (200, 2000, 20000):
        rng = random.Random(n * 7 + len(form))
        q = "".join(rng.choice(alphabet) for _ in range(n))
        ts = [related(rng, alphabet, q) if i % 2 else
              "".join(rng.choice(alphabet) for _ in range(n)) for i in range(10)]
        for mn, mod in MODS.items():
            ROW[f"{mn} indel_scores {form} 1x10 {n}"] = \
                lambda mod=mod, q=q, ts=ts: mod.indel_scores(q, ts).tolist()
            ROW[f"{mn} indel_normalized_scores {form} 1x10 {n}"] = \
                lambda mod=mod, q=q, ts=ts: mod.indel_normalized_scores(q, ts).tolist()

# Unrestricted Damerau-Levenshtein pairs over alphabets of 4 to 200 symbols:
# the share of cells where a transposition can apply falls with the size.
TDL_ALPHABETS = {"dna": "ACGT", "8": "abcdefgh", "26": "abcdefghijklmnopqrstuvwxyz",
                 "200": "".join(chr(0x400 + i) for i in range(200))}
for name, alphabet in TDL_ALPHABETS.items():
    for n in (40, 1500):
        rng = random.Random(n * 11 + len(alphabet))
        a = "".join(rng.choice(alphabet) for _ in range(n))
        b = "".join(rng.choice(alphabet) for _ in range(n))
        c = related(rng, alphabet, a)
        for mn, mod in MODS.items():
            ROW[f"{mn} tdl pair {name} {n} unrelated"] = \
                lambda mod=mod, a=a, b=b: mod.true_damerau_levenshtein_score(a, b)
            ROW[f"{mn} tdl pair {name} {n} related"] = \
                lambda mod=mod, a=a, c=c: mod.true_damerau_levenshtein_score(a, c)
