"""Rows for ab-time over levenshtein_scores and levenshtein_normalized_scores
with a score cut-off (0, 2, 10, 50) and without one, in both modules.

One query of 100, 1,000, 5,000 or 20,000 symbols (100,000 for byte-like
queries, whose match table is largest) as ASCII str, bytes, UCS-2 str,
UCS-4 str, two-page str (Latin and Cyrillic letters) or a list of ints,
against targets near it (0 to 8 edits: some pass a small cut-off, some fail
it by one or two) or unrelated to it (random, of about its length); about
200,000 target symbols per row.  Also the two calls that showed the cost
of a cut-off: a long byte-like query against copies with its last five
letters changed, and a CJK query against copies with one letter changed.

    ../../shared/tools/ab-time BASE bench/rows_lev_cutoff.py [ROW ...]

bench/bench_lev_cutoff.py times the same inputs against the peer, against
the call without a cut-off and against a loop over levenshtein_score.
"""
import random

import kelvro._generic as G
import kelvro._varnel as V

MODS = {"V": V, "G": G}
CUTOFFS = (0, 2, 10, 50, None)
LENGTHS = (100, 1000, 5000, 20000)
LATIN = "abcdefghijklmnopqrstuvwxyz"

# Each kind: (symbols, how a list of symbols becomes the argument).
KINDS = {
    "ASCII": (list(LATIN), "".join),
    "bytes": (list(LATIN), lambda s: "".join(s).encode()),
    "UCS-2": ([chr(0x430 + i) for i in range(32)], "".join),
    "UCS-4": ([chr(0x1F600 + i) for i in range(32)], "".join),
    "two-page": (list(LATIN[:16]) + [chr(0x430 + i) for i in range(16)], "".join),
    "ints": (list(range(1000, 1032)), list),
}


def near(rng, symbols, base, edits):
    """base with `edits` random edits: none, or one symbol substituted,
    inserted or deleted, each a quarter of the time."""
    s = list(base)
    for _ in range(edits):
        i = rng.randrange(len(s))
        s[i:i + rng.randrange(2)] = [rng.choice(symbols)] * rng.randrange(2)
    return s


def case(kind, m, targets, seed=0):
    """(query, targets) of one row: `targets` is "near", "unrelated" or
    "mixed" (the two in turn)."""
    symbols, form = KINDS[kind]
    rng = random.Random(f"{kind} {m} {targets} {seed}")
    q = [rng.choice(symbols) for _ in range(m)]
    count = max(4, 200000 // m)
    ts = []
    for i in range(count):
        if targets == "near" or (targets == "mixed" and i % 2 == 0):
            ts.append(near(rng, symbols, q, rng.randint(0, 8)))
        else:
            n = max(1, m + rng.randint(-m // 20, m // 20))
            ts.append([rng.choice(symbols) for _ in range(n)])
    return form(q), [form(t) for t in ts]


def cases():
    """(label, query, targets, cut-offs of scores, cut-offs of normalised
    scores) of every row group."""
    for kind in KINDS:
        for m in LENGTHS:
            for targets in ("near", "unrelated"):
                q, ts = case(kind, m, targets)
                yield f"{kind} {m} {targets}", q, ts, CUTOFFS, ()
            if m in (100, 5000):
                q, ts = case(kind, m, "mixed")
                yield f"{kind} {m} mixed", q, ts, (), CUTOFFS
    for kind in ("ASCII", "bytes"):
        q, ts = case(kind, 100000, "near")
        yield f"{kind} 100000 near", q, ts, CUTOFFS, (10, None)
    # The two calls of the report: 20,000 random letters against 100 copies
    # with the last five changed, and 300 CJK letters against 50 copies
    # with one changed.
    rng = random.Random(39)
    a = "".join(rng.choice(LATIN) for _ in range(20000))
    yield "fixture last-five 20000 x 100", a, [a[:-5] + "zzzzz"] * 100, (10, None), (10,)
    yield "fixture last-five bytes 20000 x 100", a.encode(), \
        [(a[:-5] + "zzzzz").encode()] * 100, (10, None), ()
    a = "\u4e00\u4e01\u4e02" * 100
    yield "fixture CJK 300 x 50", a, [a[:150] + "\u4e05" + a[151:]] * 50, (10, None), (10,)


ROW = {}
for label, q, ts, cut, norm_cut in cases():
    for mn, mod in MODS.items():
        for fname, cutoffs in (("levenshtein_scores", cut),
                               ("levenshtein_normalized_scores", norm_cut)):
            for c in cutoffs:
                ROW[f"{mn} {fname} {label} c={c}"] = \
                    lambda f=getattr(mod, fname), q=q, ts=ts, c=c: f(q, ts, c).tolist()
