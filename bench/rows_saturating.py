"""Rows for ab-time: the score roads that climb through saturating narrow
lanes (local and global, linear and affine, one pair, one-to-many, prepared,
wide tokens, substitution matrix), short and long, DNA and protein,
unrelated and related pairs.  Inputs come from fixed seeds.

  ../../shared/tools/ab-time BASE bench/rows_saturating.py [ROW ...]

The audit's rows: "sw protein -11/-1 unrel 64/100/128" (smith_waterman_score,
unrelated protein, default match and mismatch), "sw_scores protein -11/-1
unrel 128x200" (a 128-token query against 200 targets) and "sw DNA +2/-3
-5/-2 unrel 100"; the others are their neighbours.
"""
import random
import zlib

import numpy as np

from kelvro import _varnel as kv

PROTEIN = "ACDEFGHIKLMNPQRSTVWY"
DNA = "ACGT"


def random_text(rng, alphabet, n):
    return "".join(rng.choice(alphabet) for _ in range(n))


def related(rng, alphabet, text, rate=0.1):
    """`text` with about `rate` of its positions substituted, deleted or
    given an inserted symbol."""
    out = []
    for c in text:
        r = rng.random()
        if r < rate / 3:
            out.append(rng.choice(alphabet))
        elif r < 2 * rate / 3:
            continue
        elif r < rate:
            out.append(c + rng.choice(alphabet))
        else:
            out.append(c)
    return "".join(out)


def pair(alphabet, n, kind, seed):
    rng = random.Random(seed)
    q = random_text(rng, alphabet, n)
    t = related(rng, alphabet, q) if kind == "rel" else random_text(rng, alphabet, n)
    return q, t


def batch(alphabet, n, count, kind, seed):
    """A query of n tokens and `count` targets of n/2 .. 3n/2 tokens."""
    rng = random.Random(seed)
    q = random_text(rng, alphabet, n)
    targets = []
    for _ in range(count):
        k = rng.randint(max(1, n // 2), n + n // 2)
        targets.append(related(rng, alphabet, q[:k]) if kind == "rel"
                       else random_text(rng, alphabet, k))
    return q, targets


SCORE_SETS = {
    # name: (alphabet, keyword scores)
    "protein -11/-1": (PROTEIN, {"gap_open_score": -11, "gap_extend_score": -1}),
    "protein lin -2": (PROTEIN, {"gap_score": -2}),
    "DNA +2/-3 -5/-2": (DNA, {"match_score": 2, "mismatch_score": -3, "gap_open_score": -5,
                              "gap_extend_score": -2}),
    "DNA +2/-3 lin -3": (DNA, {"match_score": 2, "mismatch_score": -3, "gap_score": -3}),
}

ROW = {}


def add(name, fn):
    ROW[name] = fn


def pair_rows(label, fn, sets, lengths, kinds=("unrel",)):
    for set_name in sets:
        alphabet, kw = SCORE_SETS[set_name]
        for kind in kinds:
            for n in lengths:
                q, t = pair(alphabet, n, kind, zlib.crc32(f"{set_name} {kind} {n}".encode()))
                add(f"{label} {set_name} {kind} {n}",
                    lambda q=q, t=t, kw=kw: fn(q, t, **kw))


def batch_rows(label, fn, sets, lengths, count=200, kinds=("unrel",)):
    for set_name in sets:
        alphabet, kw = SCORE_SETS[set_name]
        for kind in kinds:
            for n in lengths:
                q, targets = batch(alphabet, n, count, kind, n + 7 * len(set_name))
                add(f"{label} {set_name} {kind} {n}x{count}",
                    lambda q=q, ts=targets, kw=kw: fn(q, ts, **kw).tolist())


SHORT_AND_LONG = (16, 30, 64, 100, 128, 200, 500, 1000, 5000)
AROUND = (16, 30, 64, 100, 128, 200, 1000)

# One pair, local: the rows the 8-bit rung decides.
pair_rows("sw", kv.smith_waterman_score, ["protein -11/-1", "DNA +2/-3 -5/-2"], SHORT_AND_LONG)
pair_rows("sw", kv.smith_waterman_score, ["protein -11/-1", "DNA +2/-3 -5/-2"], AROUND,
          kinds=("rel",))
pair_rows("sw", kv.smith_waterman_score, ["protein lin -2", "DNA +2/-3 lin -3"],
          (16, 30, 64, 100, 128, 200, 1000), kinds=("unrel", "rel"))
# One pair, global.
pair_rows("nw", kv.needleman_wunsch_score, ["protein -11/-1", "DNA +2/-3 -5/-2"],
          (16, 100, 1000, 5000))
pair_rows("nw", kv.needleman_wunsch_score, ["protein lin -2", "DNA +2/-3 lin -3"], (100, 1000))

# One query, many targets.
batch_rows("sw_scores", kv.smith_waterman_scores, ["protein -11/-1", "DNA +2/-3 -5/-2"],
           (16, 30, 64, 128, 200))
batch_rows("sw_scores", kv.smith_waterman_scores, ["protein -11/-1"], (1000,), count=20)
batch_rows("sw_scores", kv.smith_waterman_scores, ["protein -11/-1", "DNA +2/-3 -5/-2"],
           (30, 128), kinds=("rel",))
batch_rows("sw_scores", kv.smith_waterman_scores, ["protein lin -2"], (30, 128),
           kinds=("unrel", "rel"))
batch_rows("nw_scores", kv.needleman_wunsch_scores, ["protein -11/-1", "DNA +2/-3 lin -3"],
           (30, 128))

# Prepared reads (a local read climbs the rungs the one-shot score takes).
for n in (64, 128, 1000):
    for kind in ("unrel", "rel"):
        q, t = pair(PROTEIN, n, kind, 900 + n)
        aff = kv._prepare_smith_waterman_affine_score(q, t, gap_open_score=-11,
                                                      gap_extend_score=-1)
        lin = kv._prepare_smith_waterman_farrar_score(q, t, gap_score=-2)
        add(f"prepared sw affine protein {kind} {n}",
            lambda p=aff: kv._smith_waterman_affine_score_prepared(p))
        add(f"prepared sw linear protein {kind} {n}",
            lambda p=lin: kv._smith_waterman_farrar_score_prepared(p))
        add(f"farrar sw protein lin -2 {kind} {n}",
            lambda q=q, t=t: kv.smith_waterman_farrar_score(q, t, gap_score=-2))

# Wide tokens: uint16 arrays, one pair and one batch.
for n in (64, 128, 1000):
    rng = np.random.default_rng(n)
    qa = rng.integers(0, 1000, n).astype(np.uint16)
    ta = rng.integers(0, 1000, n).astype(np.uint16)
    add(f"sw uint16 arrays -11/-1 unrel {n}",
        lambda q=qa, t=ta: kv.smith_waterman_score(q, t, gap_open_score=-11,
                                                   gap_extend_score=-1))
    targets = [rng.integers(0, 1000, n).astype(np.uint16) for _ in range(50)]
    add(f"sw_scores uint16 arrays -11/-1 unrel {n}x50",
        lambda q=qa, ts=targets: kv.smith_waterman_scores(q, ts, gap_open_score=-11,
                                                          gap_extend_score=-1).tolist())

# Substitution matrix (local climbs share the rung rule).
MATRIX = bytes(((5 if i == j else -2) & 0xFF) for i in range(20) for j in range(20))
for n in (30, 64, 100, 128, 1000):
    rng = random.Random(n + 1)
    qi = bytes(rng.randrange(20) for _ in range(n))
    ti = bytes(rng.randrange(20) for _ in range(n))
    add(f"sw matrix affine -11/-1 unrel {n}",
        lambda q=qi, t=ti: kv.smith_waterman_affine_score_matrix(q, t, MATRIX, 20, -11, -1))
    add(f"sw matrix linear -4 unrel {n}",
        lambda q=qi, t=ti: kv.smith_waterman_score_matrix(q, t, MATRIX, 20, -4))

# Very short queries, one pair and one-to-many, around one 8-bit segment.
pair_rows("sw", kv.smith_waterman_score, ["protein -11/-1", "DNA +2/-3 -5/-2", "DNA +2/-3 lin -3"],
          (8, 12, 20, 24, 32), kinds=("unrel", "rel"))
batch_rows("sw_scores", kv.smith_waterman_scores, ["protein -11/-1", "DNA +2/-3 -5/-2",
                                                   "DNA +2/-3 lin -3"],
           (8, 12, 16, 20, 24, 32, 48, 64), kinds=("unrel", "rel"))
