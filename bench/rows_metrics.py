"""Rows for ../shared/tools/ab-time: OSA (damerau_levenshtein_*) and Indel
pairs and one-to-many calls, in both modules.

Pairs: ASCII, UCS-2 and UCS-4 str (and lists of ints and of str for Indel)
of n symbols, related (a tenth of the positions edited) or unrelated; each
row scores a handful of pairs so that a call's own cost does not hide the
kernel's.  One-to-many: one query against 10 targets of n symbols (every
other one related), and against 1,000 short targets.
"""
import random

import kelvro._generic as G
import kelvro._varnel as V

ALPHABETS = {
    "ASCII": "abcdefghijklmnopqrstuvwxyz",
    "UCS-2": "".join(chr(0x430 + i) for i in range(32)),
    "UCS-4": "".join(chr(0x1F600 + i) for i in range(26)),
}
LIST_FORMS = {
    "ints": lambda rng: rng.randrange(26),
    "strs": lambda rng: f"w{rng.randrange(26)}",
}


def _symbol(rng, form):
    if form in LIST_FORMS:
        return LIST_FORMS[form](rng)
    return rng.choice(ALPHABETS[form])


def _sequence(rng, form, n):
    s = [_symbol(rng, form) for _ in range(n)]
    return s if form in LIST_FORMS else "".join(s)


def _related(rng, form, seq, rate=0.1):
    """seq with about `rate` of its positions substituted, deleted or given
    an inserted symbol."""
    out = []
    for c in seq:
        r = rng.random()
        if r < rate / 3:
            out.append(_symbol(rng, form))
        elif r < 2 * rate / 3:
            continue
        elif r < rate:
            out.extend([c, _symbol(rng, form)])
        else:
            out.append(c)
    return out if form in LIST_FORMS else "".join(out)


def _pairs(form, n, related, count, seed):
    rng = random.Random(seed)
    pairs = []
    for _ in range(count):
        a = _sequence(rng, form, n)
        b = _related(rng, form, a) if related else _sequence(rng, form, n)
        pairs.append((a, b))
    return pairs


def _pair_row(f, pairs):
    return lambda: [f(a, b) for a, b in pairs]


def _targets(form, n, count, seed):
    rng = random.Random(seed)
    q = _sequence(rng, form, n)
    ts = [_related(rng, form, q) if i % 2 else _sequence(rng, form, n) for i in range(count)]
    return q, ts


def _many_row(f, q, ts):
    return lambda: list(f(q, ts))


ROW = {}
MODULES = {"V": V, "G": G}
PAIR_COUNT = {8: 20, 20: 20, 32: 20, 48: 20, 64: 20, 100: 10, 500: 4, 5000: 1,
              200: 10, 2000: 2, 20000: 1}

# OSA pairs.
for mod_name, mod in MODULES.items():
    for form in ("ASCII", "UCS-2", "UCS-4"):
        for n in (8, 20, 32, 48, 64, 100, 500, 5000):
            for related in (True, False):
                if mod_name == "G" and n in (48, 100):
                    continue
                kind = "rel" if related else "unrel"
                pairs = _pairs(form, n, related, PAIR_COUNT[n], seed=n * 7 + related)
                ROW[f"{mod_name} osa pair {form} {n} {kind}"] = _pair_row(
                    mod.damerau_levenshtein_score, pairs)
    for form in ("ASCII", "UCS-2", "UCS-4"):
        for n in (20, 64, 500):
            pairs = _pairs(form, n, True, PAIR_COUNT[n], seed=n * 11)
            ROW[f"{mod_name} osa norm pair {form} {n} rel"] = _pair_row(
                mod.damerau_levenshtein_normalized_score, pairs)

# OSA one-to-many.
for mod_name, mod in MODULES.items():
    for form in ("ASCII", "UCS-2", "UCS-4"):
        for n in (20, 200, 2000):
            q, ts = _targets(form, n, 10, seed=n * 13)
            ROW[f"{mod_name} osa many 1x10 {form} {n}"] = _many_row(
                mod.damerau_levenshtein_scores, q, ts)
        q, ts = _targets(form, 20, 1000, seed=17)
        ROW[f"{mod_name} osa many 1x1000 {form} 20"] = _many_row(
            mod.damerau_levenshtein_scores, q, ts)
        q, ts = _targets(form, 200, 10, seed=19)
        ROW[f"{mod_name} osa norm many 1x10 {form} 200"] = _many_row(
            mod.damerau_levenshtein_normalized_scores, q, ts)

# Indel pairs.
for mod_name, mod in MODULES.items():
    for form in ("ASCII", "UCS-2", "UCS-4", "ints", "strs"):
        for n in (20, 200, 2000, 20000):
            for related in (True, False):
                if n == 20000 and not related:
                    continue
                kind = "rel" if related else "unrel"
                pairs = _pairs(form, n, related, PAIR_COUNT[n], seed=n * 3 + related)
                ROW[f"{mod_name} indel pair {form} {n} {kind}"] = _pair_row(
                    mod.indel_score, pairs)
        for n in (20, 2000):
            pairs = _pairs(form, n, True, PAIR_COUNT[n], seed=n * 5)
            ROW[f"{mod_name} indel norm pair {form} {n} rel"] = _pair_row(
                mod.indel_normalized_score, pairs)

# Indel one-to-many.
for mod_name, mod in MODULES.items():
    for form in ("ASCII", "UCS-2", "UCS-4", "ints", "strs"):
        for n in (20, 200, 2000, 20000):
            q, ts = _targets(form, n, 10, seed=n * 23)
            ROW[f"{mod_name} indel many 1x10 {form} {n}"] = _many_row(mod.indel_scores, q, ts)
        q, ts = _targets(form, 20, 1000, seed=29)
        ROW[f"{mod_name} indel many 1x1000 {form} 20"] = _many_row(mod.indel_scores, q, ts)
        for n in (200, 20000):
            q, ts = _targets(form, n, 10, seed=n * 31)
            ROW[f"{mod_name} indel norm many 1x10 {form} {n}"] = _many_row(
                mod.indel_normalized_scores, q, ts)
