"""Rows for ../shared/tools/ab-time: short pairs of the equality metrics.

* OSA (damerau_levenshtein_score) over 1,000 pairs of random lower-case
  words of 15 to 64 letters (20 x 30, 15 x 15, 40 x 64, and lengths drawn
  from 15..64), in both modules;
* damerau_levenshtein_scores of a 12-, 20- and 32-byte query against
  20,000 byte targets of 10 to 40 letters, in both modules;
* Indel and OSA over pairs of an ASCII str against a UCS-2 str of 12, 20
  and 40 code points (the UCS-2 side is the ASCII side with a fifth of its
  positions Cyrillic), both orders;
* Indel (and OSA) over pairs of lists of 20 ints, related (a fifth of the
  items replaced) and unrelated, in both modules.
"""
import random

import kelvro._generic as G
import kelvro._varnel as V

MODS = {"V": V, "G": G}
LOW = "abcdefghijklmnopqrstuvwxyz"
CYRILLIC = "".join(chr(0x430 + i) for i in range(32))


def word(rng, n):
    return "".join(rng.choice(LOW) for _ in range(n))


def pair_row(f, pairs):
    return lambda: [f(a, b) for a, b in pairs]


ROW = {}

# OSA over word pairs.
WORD_PAIRS = {}
rng = random.Random(5)
WORD_PAIRS["20x30"] = [(word(rng, 20), word(rng, 30)) for _ in range(1000)]
WORD_PAIRS["15x15"] = [(word(rng, 15), word(rng, 15)) for _ in range(1000)]
WORD_PAIRS["40x64"] = [(word(rng, 40), word(rng, 64)) for _ in range(1000)]
WORD_PAIRS["15-64"] = [(word(rng, rng.randint(15, 64)), word(rng, rng.randint(15, 64)))
                       for _ in range(1000)]
for mn, mod in MODS.items():
    for size, pairs in WORD_PAIRS.items():
        ROW[f"{mn} osa words {size}"] = pair_row(mod.damerau_levenshtein_score, pairs)

# OSA one query against 20,000 byte targets.
rng = random.Random(7)
BYTE_QUERIES = {}
BYTE_TARGETS = [word(rng, rng.randint(10, 40)).encode() for _ in range(20000)]
for m in (12, 20, 32):
    q = BYTE_QUERIES[m] = word(rng, m).encode()
    for mn, mod in MODS.items():
        ROW[f"{mn} osa_scores {m}-byte x 20k"] = \
            lambda mod=mod, q=q: mod.damerau_levenshtein_scores(q, BYTE_TARGETS)

# ASCII against UCS-2, a fifth of the UCS-2 side Cyrillic.
MIXED_PAIRS = {}
rng = random.Random(11)
for n in (12, 20, 40):
    pairs = []
    for _ in range(200):
        a = [rng.choice(LOW) for _ in range(n)]
        b = list(a)
        for i in rng.sample(range(n), n // 5):
            b[i] = rng.choice(CYRILLIC)
        # A few ASCII edits too, so that not every difference is a Cyrillic one.
        b[rng.randrange(n)] = rng.choice(LOW)
        pairs.append(("".join(a), "".join(b)))
    MIXED_PAIRS[n] = pairs
for n, pairs in MIXED_PAIRS.items():
    swapped = [(b, a) for a, b in pairs]
    for fname, short in (("indel_score", "indel"), ("damerau_levenshtein_score", "osa")):
        f = getattr(V, fname)
        ROW[f"V {short} ASCII vs UCS-2 {n}"] = pair_row(f, pairs)
        ROW[f"V {short} UCS-2 vs ASCII {n}"] = pair_row(f, swapped)
    ROW[f"G indel ASCII vs UCS-2 {n}"] = pair_row(G.indel_score, pairs)
    ROW[f"G osa UCS-2 vs ASCII {n}"] = pair_row(G.damerau_levenshtein_score, swapped)

# Lists of 20 ints.
INT_PAIRS = {}
rng = random.Random(13)
for kind in ("rel", "unrel"):
    pairs = []
    for _ in range(200):
        a = [rng.randrange(26) for _ in range(20)]
        if kind == "rel":
            b = list(a)
            for _ in range(4):
                b[rng.randrange(20)] = rng.randrange(26)
        else:
            b = [rng.randrange(26) for _ in range(20)]
        pairs.append((a, b))
    INT_PAIRS[kind] = pairs
for kind, pairs in INT_PAIRS.items():
    for mn, mod in MODS.items():
        ROW[f"{mn} indel ints 20 {kind}"] = pair_row(mod.indel_score, pairs)
        ROW[f"{mn} indel norm ints 20 {kind}"] = pair_row(mod.indel_normalized_score, pairs)
        ROW[f"{mn} osa ints 20 {kind}"] = pair_row(mod.damerau_levenshtein_score, pairs)
