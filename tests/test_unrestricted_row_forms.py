"""Unrestricted Damerau-Levenshtein over pairs whose rows take both forms of
the scalar recurrence: from 64 columns on, a row whose transposition cases
fire often (its symbol, or the one above, frequent among the columns)
computes the terms in every cell, a row of rare symbols only where a case
fires.  Alphabets of 2 to 200 symbols, skewed ones whose rows switch forms
within a pair, wide symbols (counted by a hash) and ids, column counts
around 64, both orders, against the plain recurrence."""

import functools
import random

import pytest

from conftest import require
from metric_helpers import ref_unrestricted_rows

# How symbols 0..199 reach the module: bytes, code units of one and two
# storage kinds, code points past 16 bits, and items numbered by the
# module (ints past 32 bits).
KINDS = {
    "bytes": (lambda s: bytes(s), lambda s: bytes(s)),
    "ucs2": (lambda s: "".join(chr(0x400 + x) for x in s),) * 2,
    "ucs4": (lambda s: "".join(chr(0x1F300 + 37 * x) for x in s),) * 2,
    # the target's symbols divisible by 3 are other code points than the
    # query's (target_symbols)
    "latin1|ucs2": (lambda s: "".join(chr(0x30 + x) for x in s),
                    lambda s: "".join(chr(0x30 + x if x % 3 else 0x4000 + x) for x in s)),
    "ints": (lambda s: [x * 2**40 + 1 for x in s],) * 2,
}


def skewed(rng, n, common, rare):
    """n symbols: symbol 0 with probability `common`, else one of `rare`
    others."""
    return [0 if rng.random() < common else 1 + rng.randrange(rare) for _ in range(n)]


def swapped(rng, a, count):
    """a with `count` edits that the transposition terms pay for: adjacent
    swaps, swaps across an inserted or deleted symbol, substitutions."""
    b = list(a)
    for _ in range(count):
        p = rng.randrange(len(b) - 3)
        op = rng.randrange(4)
        if op == 0:
            b[p], b[p + 1] = b[p + 1], b[p]
        elif op == 1:
            b[p:p + 2] = [b[p + 1], rng.choice(a), b[p]]
        elif op == 2:
            b[p:p + 3] = [b[p + 2], b[p]]
        else:
            b[p] = rng.choice(a)
    return b


def pairs():
    rng = random.Random(64)
    out = []
    shapes = [(63, 63), (64, 64), (65, 65), (64, 150), (100, 63), (130, 97), (300, 300)]
    alphabets = [("uniform", 2), ("uniform", 4), ("uniform", 12), ("uniform", 200),
                 ("skewed", 0.5), ("skewed", 0.15), ("skewed", 0.05)]
    for m, n in shapes:
        for form, k in alphabets:
            if form == "uniform":
                a = [rng.randrange(k) for _ in range(m)]
                b = [rng.randrange(k) for _ in range(n)]
            else:
                a, b = skewed(rng, m, k, 40), skewed(rng, n, k, 40)
            # ends that differ, so that the rows see the whole pair
            a[0], a[-1], b[0], b[-1] = 198, 198, 199, 199
            out.append((tuple(a), tuple(b)))
            c = swapped(rng, a, max(2, min(m, n) // 6))[:n]
            c[0], c[-1] = 199, 199
            out.append((tuple(a), tuple(c)))
    return out


PAIRS = pairs()


def target_symbols(kind, b):
    """The symbols that the target encoding of b stands for next to the
    query's."""
    if kind == "latin1|ucs2":
        return tuple(x if x % 3 else 1000 + x for x in b)
    return b


@functools.lru_cache(maxsize=None)
def distance(a, b):
    return ref_unrestricted_rows(a, b)


@pytest.mark.parametrize("kind", list(KINDS))
def test_rows_of_both_forms_against_reference(mod, kind):
    require(mod, "true_damerau_levenshtein_score", "true_damerau_levenshtein_scores")
    enc_q, enc_t = KINDS[kind]
    for a, b in PAIRS:
        d = distance(a, target_symbols(kind, b))
        qa, qb = enc_q(a), enc_t(b)
        assert mod.true_damerau_levenshtein_score(qa, qb) == d, (len(a), len(b), a[:8])
        assert mod.true_damerau_levenshtein_score(qb, qa) == d, (len(b), len(a), b[:8])
        assert mod.true_damerau_levenshtein_scores(qa, [qb, qa]).tolist() == [d, 0]
