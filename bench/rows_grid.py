"""Rows for ../shared-style A/B timing (a ROW dict of zero-argument calls) that
mirror benchmark rows across the families: the wider grid that a change of a
shared helper can reach.  Inputs come from fixed seeds."""
import random

import numpy as np

from kelvro import _generic as G
from kelvro import _varnel as V

rng = random.Random(2024)
LOW = "abcdefghijklmnopqrstuvwxyz"


def words(count, lo, hi, alphabet=LOW):
    return ["".join(rng.choice(alphabet) for _ in range(rng.randint(lo, hi))) for _ in range(count)]


def dna(n):
    return "".join(rng.choice("ACGT") for _ in range(n))


def related(s, rate=0.15):
    out = []
    for c in s:
        r = rng.random()
        if r < rate / 3:
            continue
        if r < 2 * rate / 3:
            out.append(rng.choice("ACGT"))
        elif r < rate:
            out.extend([c, rng.choice("ACGT")])
        else:
            out.append(c)
    return "".join(out)


ROW = {}

# Hamming one-to-many over wide str, lists of str and lists of int.
cjk = [chr(0x4E00 + i) for i in range(30)]
for m, count in ((10, 20000), (40, 20000), (100, 4000)):
    q = "".join(rng.choice(cjk) for _ in range(m))
    texts = ["".join(rng.choice(cjk) for _ in range(m)) for _ in range(count)]
    for form, conv in (("wide str", lambda s: s), ("list", list),
                       ("list of int", lambda s: [ord(c) for c in s])):
        qq, ts = conv(q), [conv(t) for t in texts]
        for M, mn in ((V, "V"), (G, "G")):
            ROW[f"{mn} hamming_scores {form} {m}x{count}"] = \
                lambda M=M, qq=qq, ts=ts: M.hamming_scores(qq, ts)
            ROW[f"{mn} hamming_normalized_scores {form} {m}x{count}"] = \
                lambda M=M, qq=qq, ts=ts: M.hamming_normalized_scores(qq, ts)
            ROW[f"{mn} hamming_top_k {form} {m}x{count}"] = \
                lambda M=M, qq=qq, ts=ts: M.hamming_top_k(qq, ts, 5)

# Byte queries against 100k byte targets.
btargets = [t.encode() for t in words(100000, 5, 40)]
for m in (12, 64):
    bq = "".join(rng.choice(LOW) for _ in range(m)).encode()
    for M, mn in ((V, "V"), (G, "G")):
        ROW[f"{mn} osa_scores {m}-byte x 100k"] = lambda M=M, bq=bq: M.damerau_levenshtein_scores(bq, btargets)
        ROW[f"{mn} indel_scores {m}-byte x 100k"] = lambda M=M, bq=bq: M.indel_scores(bq, btargets)
        ROW[f"{mn} levenshtein_scores {m}-byte x 100k"] = lambda M=M, bq=bq: M.levenshtein_scores(bq, btargets)
q100 = "".join(rng.choice(LOW) for _ in range(100))
around100 = words(1000, 80, 120)
for M, mn in ((V, "V"), (G, "G")):
    ROW[f"{mn} osa_scores 100 x 1000"] = lambda M=M: M.damerau_levenshtein_scores(q100, around100)
    ROW[f"{mn} indel_scores 100 x 1000"] = lambda M=M: M.indel_scores(q100, around100)
bq = btargets[1][:12]
ROW["V true_dl_scores 12-byte x 20k"] = lambda: V.true_damerau_levenshtein_scores(bq, btargets[:20000])

# Wide str one-to-many (token road).
alpha = [chr(0x430 + i) for i in range(32)]
for m in (10, 30, 100):
    q = "".join(rng.choice(alpha) for _ in range(m))
    ts = ["".join(rng.choice(alpha) for _ in range(rng.randint(max(1, m - 5), m + 5))) for _ in range(2000)]
    for M, mn in ((V, "V"), (G, "G")):
        for fname in ("levenshtein_scores", "damerau_levenshtein_scores", "indel_scores",
                      "jaro_similarities", "jaro_winkler_similarities"):
            f = getattr(M, fname)
            ROW[f"{mn} {fname} wide str {m}x2000"] = lambda f=f, q=q, ts=ts: f(q, ts)

# Pairs of ASCII against UCS-2.
for n in (8, 20, 64, 100, 300):
    pairs = []
    for i in range(max(3, 5000 // n)):
        a = [rng.choice(LOW) for _ in range(n)]
        b = list(a)
        for _ in range(max(1, n // 5)):
            b[rng.randrange(n)] = rng.choice(alpha)
        pairs.append(("".join(a), "".join(b)))
    for fname in ("indel_score", "levenshtein_score", "jaro_similarity", "damerau_levenshtein_score"):
        f = getattr(V, fname)
        ROW[f"V {fname} ASCII vs UCS-2 {n}"] = lambda f=f, pairs=pairs: [f(a, b) for a, b in pairs]
        ROW[f"V {fname} UCS-2 vs ASCII {n}"] = lambda f=f, pairs=pairs: [f(b, a) for a, b in pairs]

# Pairs of lists of int, and OSA over long text.
for n in (20, 64, 300, 1000, 5000):
    pairs = []
    for i in range(max(3, 5000 // n)):
        a = [rng.randrange(26) for _ in range(n)]
        b = list(a)
        for _ in range(max(1, n // 5)):
            b[rng.randrange(n)] = rng.randrange(26)
        pairs.append((a, b))
    for fname in ("indel_score", "levenshtein_score", "damerau_levenshtein_score"):
        f = getattr(V, fname)
        ROW[f"V {fname} list of int {n}"] = lambda f=f, pairs=pairs: [f(a, b) for a, b in pairs]
for n, count in ((1000, 20), (5000, 4)):
    pairs = [("".join(rng.choice(LOW) for _ in range(n)), "".join(rng.choice(LOW) for _ in range(n)))
             for _ in range(count)]
    ROW[f"V osa pair {n} ({count})"] = lambda pairs=pairs: [V.damerau_levenshtein_score(a, b) for a, b in pairs]
w = words(20000, 10, 30)
pairs = list(zip(w[::2], w[1::2]))
for fname in ("damerau_levenshtein_score", "indel_score", "levenshtein_score"):
    f = getattr(V, fname)
    ROW[f"V {fname} 10-30 words (10k)"] = lambda f=f: [f(a, b) for a, b in pairs]
a = list(range(40000)); rng.shuffle(a)
b = a[:20000] + list(range(40000, 60000)); rng.shuffle(b)
ROW["V indel_score 40k ints vs 40k"] = lambda: V.indel_score(a, b)
ROW["V levenshtein_score 40k ints vs 40k"] = lambda: V.levenshtein_score(a, b)

# Jaro.
jq = b"jaro winkler"
jt = [t.encode() for t in words(200000, 5, 20)]
ROW["V jaro_winkler_top_k 200k"] = lambda: V.jaro_winkler_top_k(jq, jt, k=5)
ROW["V jaro_winkler_similarities 200k"] = lambda: V.jaro_winkler_similarities(jq, jt)
ROW["G jaro_winkler_top_k 200k"] = lambda: G.jaro_winkler_top_k(jq, jt, k=5)

# Alignment paths and CIGARs of large pairs, linear gaps.
for m, n in ((2000, 2000), (10000, 1000)):
    for kind in ("random", "related"):
        q = dna(m)
        t = dna(n) if kind == "random" else (related(q) + dna(n))[:n]
        for gap in (-1, -2):
            kw = dict(match_score=2, mismatch_score=-1, gap_score=gap)
            for fname in ("smith_waterman_path_info", "smith_waterman_cigar", "needleman_wunsch_path_info"):
                f = getattr(V, fname)
                ROW[f"V {fname} {m}x{n} {kind} gap {gap}"] = lambda f=f, q=q, t=t, kw=kw: str(f(q, t, **kw))
prot = "ARNDCQEGHILKMFPSTWYV"
pq = "".join(rng.choice(prot) for _ in range(2000))
pt = "".join(c if rng.random() > 0.15 else rng.choice(prot) for c in pq)
for fname in ("needleman_wunsch_cigar", "smith_waterman_cigar"):
    f = getattr(V, fname)
    ROW[f"V {fname} protein related 2000 lin -1"] = lambda f=f: f(pq, pt, gap_score=-1)
for length, count in ((100, 200), (500, 20)):
    prs = []
    for _ in range(count):
        q = dna(length)
        prs.append((q, related(q)))
    for fname in ("smith_waterman_path_info", "needleman_wunsch_path_info"):
        f = getattr(V, fname)
        for o, e in ((-2, -2), (-5, -1)):
            ROW[f"V {fname} {count}x{length} {o}/{e}"] = \
                lambda f=f, prs=prs, o=o, e=e: [f(q, t, gap_open_score=o, gap_extend_score=e).cigar for q, t in prs]

# Farrar prepare + score of short pairs, batches, wide tokens.
fp = [(dna(32), dna(32)) for _ in range(200)]
ROW["V farrar prepare+score 32x32 (200)"] = lambda: [
    V._smith_waterman_farrar_score_prepared(V._prepare_smith_waterman_farrar_score(q, t)) for q, t in fp]
for label, alpha2, m, lo, hi, count, o, e in (("DNA", "ACGT", 100, 50, 150, 2000, -1, -1),
                                               ("DNA", "ACGT", 100, 50, 150, 2000, -3, -1),
                                               ("protein", prot, 300, 200, 400, 500, -5, -1),
                                               ("short", "ACGT", 20, 10, 30, 5000, -1, -1)):
    q = "".join(rng.choice(alpha2) for _ in range(m))
    ts = ["".join(rng.choice(alpha2) for _ in range(rng.randint(lo, hi))) for _ in range(count)]
    ROW[f"V sw_scores {label} q={m} x{count} {o}/{e}"] = \
        lambda q=q, ts=ts, o=o, e=e: V.smith_waterman_scores(q, ts, gap_open_score=o, gap_extend_score=e)
nrng = np.random.default_rng(2024)
wq = nrng.integers(0, 2000, 5000).astype(np.int32)
wt = wq.copy()
mut = nrng.random(5000) < 0.3
wt[mut] = nrng.integers(0, 2000, int(mut.sum()))
ROW["V sw wide int32 5000 linear"] = lambda: V.smith_waterman_score(wq, wt, match_score=2, mismatch_score=-1, gap_score=-1)
ROW["V sw wide int32 5000 affine"] = lambda: V.smith_waterman_score(wq, wt, match_score=2, mismatch_score=-1,
                                                                    gap_open_score=-3, gap_extend_score=-1)

# cdist family, one worker.
cq = words(300, 5, 20)
ct = words(3000, 5, 20)
eq_q = words(300, 12, 12)
eq_t = words(3000, 12, 12)
for s in (0, 1, 5, 7, 9):
    ROW[f"V cdist scorer {s} 300x3000"] = lambda s=s: V.cdist(eq_q, eq_t, scorer=s)
ROW["V cdist_top_k scorer 1 k=100"] = lambda: V.cdist_top_k(cq, ct, scorer=1, k=100)
ROW["V cdist_above_threshold scorer 5"] = lambda: list(V.cdist_above_threshold(eq_q, eq_t, scorer=5, threshold=0.8))
ROW["V extract scorer 0"] = lambda: V.extract(cq[0], ct, scorer=0, k=5)
