"""Rows for ab-time over the roads that number caller items (lists of ints
and str) and over Jaro, Levenshtein with and without a cutoff, Indel, OSA
and Hamming on lists of ints and str of each storage kind, pairs and one
query against many targets, in both modules.

    ../../shared/tools/ab-time BASE bench/rows_ids.py [ROW ...]
"""
import random

import kelvro._generic as G
import kelvro._varnel as V

MODS = {"V": V, "G": G}


def ints(rng, n, kind):
    """n random ints: small (below 2n, repeats), 64-bit, or beyond 64 bits."""
    if kind == "small":
        return [rng.randrange(2 * n) for _ in range(n)]
    if kind == "i64":
        return [rng.getrandbits(64) - (1 << 63) for _ in range(n)]
    return [rng.getrandbits(100) + (1 << 70) for _ in range(n)]


def text(rng, n, kind):
    base = {"ucs1": 0x61, "ucs2": 0x430, "ucs4": 0x1F600}[kind]
    return "".join(chr(base + rng.randrange(32)) for _ in range(n))


def related(rng, a, fresh):
    """a with a fifth of its items replaced."""
    b = list(a)
    for _ in range(max(1, len(a) // 5)):
        b[rng.randrange(len(a))] = fresh()
    return b if isinstance(a, list) else "".join(b)


ROW = {}

# Pairs of int lists: Jaro, Jaro-Winkler, Levenshtein (with and without a
# cutoff), Indel, OSA, Hamming.
for kind in ("small", "i64", "wide"):
    for n in (100, 1000, 5000, 20000):
        rng = random.Random(n * 7 + len(kind))
        a = ints(rng, n, kind)
        b = ints(rng, n, kind) if kind != "small" else related(rng, a, lambda: rng.randrange(2 * n))
        c = related(rng, a, lambda: ints(rng, 1, kind)[0])
        for mn, mod in MODS.items():
            if n <= 5000:
                ROW[f"{mn} jaro_similarity ints {kind} {n}"] = \
                    lambda mod=mod, a=a, b=b: mod.jaro_similarity(a, b)
                ROW[f"{mn} jaro_winkler_similarity ints {kind} {n}"] = \
                    lambda mod=mod, a=a, c=c: mod.jaro_winkler_similarity(a, c)
            ROW[f"{mn} levenshtein_score cutoff=10 ints {kind} {n}"] = \
                lambda mod=mod, a=a, c=c: mod.levenshtein_score(a, c, score_cutoff=10)
            ROW[f"{mn} levenshtein_score ints {kind} {n}"] = \
                lambda mod=mod, a=a, c=c: mod.levenshtein_score(a, c)
            ROW[f"{mn} indel_score ints {kind} {n}"] = \
                lambda mod=mod, a=a, c=c: mod.indel_score(a, c)
            if n <= 5000:
                ROW[f"{mn} damerau_levenshtein_score ints {kind} {n}"] = \
                    lambda mod=mod, a=a, c=c: mod.damerau_levenshtein_score(a, c)
            ROW[f"{mn} hamming_score ints {kind} {n}"] = \
                lambda mod=mod, a=a, c=c: mod.hamming_score(a, c)

# One list of ints against many.
for kind in ("small", "i64", "wide"):
    for n, count in ((100, 200), (1000, 20)):
        rng = random.Random(n + 3 * len(kind))
        q = ints(rng, n, kind)
        ts = [related(rng, q, lambda: ints(rng, 1, kind)[0]) for _ in range(count)]
        for mn, mod in MODS.items():
            for name in ("jaro_similarities", "jaro_winkler_similarities", "levenshtein_scores",
                         "indel_scores", "damerau_levenshtein_scores", "hamming_scores"):
                ROW[f"{mn} {name} ints {kind} {n} x {count}"] = \
                    lambda f=getattr(mod, name), q=q, ts=ts: f(q, ts).tolist()

# Lists of str items.
for n in (100, 1000, 5000):
    rng = random.Random(n + 11)
    a = [f"w{rng.randrange(2 * n)}" for _ in range(n)]
    c = related(rng, a, lambda: f"w{rng.randrange(2 * n)}")
    for mn, mod in MODS.items():
        for name in ("jaro_similarity", "levenshtein_score", "indel_score", "hamming_score"):
            ROW[f"{mn} {name} strs {n}"] = lambda f=getattr(mod, name), a=a, c=c: f(a, c)
        ROW[f"{mn} levenshtein_score cutoff=10 strs {n}"] = \
            lambda mod=mod, a=a, c=c: mod.levenshtein_score(a, c, score_cutoff=10)

# Strings of each storage kind: pairs, and 1 x 2,000 of 50.
for kind in ("ucs1", "ucs2", "ucs4"):
    for n in (50, 1000, 20000):
        rng = random.Random(n + 13 * len(kind))
        a, b = text(rng, n, kind), text(rng, n, kind)
        c = related(rng, a, lambda: text(rng, 1, kind))
        for mn, mod in MODS.items():
            ROW[f"{mn} hamming_score {kind} {n} unrelated"] = \
                lambda mod=mod, a=a, b=b: mod.hamming_score(a, b)
            ROW[f"{mn} hamming_score {kind} {n} related"] = \
                lambda mod=mod, a=a, c=c: mod.hamming_score(a, c)
            if n <= 1000:
                ROW[f"{mn} jaro_similarity {kind} {n}"] = \
                    lambda mod=mod, a=a, c=c: mod.jaro_similarity(a, c)
                ROW[f"{mn} jaro_winkler_similarity {kind} {n}"] = \
                    lambda mod=mod, a=a, c=c: mod.jaro_winkler_similarity(a, c)
                ROW[f"{mn} levenshtein_score {kind} {n}"] = \
                    lambda mod=mod, a=a, c=c: mod.levenshtein_score(a, c)
                ROW[f"{mn} levenshtein_score cutoff=10 {kind} {n}"] = \
                    lambda mod=mod, a=a, c=c: mod.levenshtein_score(a, c, score_cutoff=10)
                ROW[f"{mn} indel_score {kind} {n}"] = \
                    lambda mod=mod, a=a, c=c: mod.indel_score(a, c)
                ROW[f"{mn} damerau_levenshtein_score {kind} {n}"] = \
                    lambda mod=mod, a=a, c=c: mod.damerau_levenshtein_score(a, c)
    rng = random.Random(17 * len(kind))
    q = text(rng, 50, kind)
    ts = [related(rng, q, lambda: text(rng, 1, kind)) if i % 2 else text(rng, 50, kind)
          for i in range(2000)]
    for mn, mod in MODS.items():
        for name in ("hamming_scores", "jaro_similarities", "jaro_winkler_similarities",
                     "levenshtein_scores", "indel_scores", "damerau_levenshtein_scores"):
            ROW[f"{mn} {name} {kind} 50 x 2000"] = \
                lambda f=getattr(mod, name), q=q, ts=ts: f(q, ts).tolist()
