"""One pair of int tokens, one answer: the same tokens as a list, a tuple,
an iterator and (where every token is a code point) a str give the plain
references' answers in both modules, whichever road reads them: values
spanning few (numbered by value), values over 64 bits (the id table), ints
beyond 32 and 64 bits, negative ints, bools among ints, and items whose
__eq__ and __hash__ are the caller's (all hashing alike)."""

import functools
import random

import pytest

pytest.register_assert_rewrite("metric_helpers")

from conftest import require  # noqa: E402
from metric_helpers import (  # noqa: E402
    mutate, normalized, ref_indel, ref_jaro, ref_jaro_winkler, ref_levenshtein)

pytest.importorskip("numpy")

FUNCTIONS = ("indel_score", "indel_normalized_score", "damerau_levenshtein_score",
             "levenshtein_score", "jaro_similarity", "jaro_winkler_similarity")


class Colliding:
    """Equal by value, every instance hashing alike."""

    def __init__(self, value):
        self.value = value

    def __eq__(self, other):
        return isinstance(other, Colliding) and other.value == self.value

    def __hash__(self):
        return 7

    def __repr__(self):
        return f"Colliding({self.value})"


def edited(rng, seq, pool):
    """seq (items of pool) with about a fifth of its length in
    substitutions, indels and adjacent swaps drawn from pool."""
    index = {id(x): k for k, x in enumerate(pool)}
    moved = mutate(rng, [index[id(x)] for x in seq], alphabet=len(pool),
                   edits=max(1, len(seq) // 5))
    return [pool[k] for k in moved]


def cases():
    """(name, a, b)."""
    rng = random.Random(5150)
    pools = {
        "small values": list(range(26)),
        "code points of several planes": [0x41, 0xE9, 0x430, 0x4E00, 0x1F600, 0x10FFFF],
        "negative values": list(range(-40, 3)),
        "beyond 32 bits": [2**32 + k for k in range(20)] + [-(2**31) - 1, 2**31],
        "over 64 bits": [rng.getrandbits(64) - 2**63 for _ in range(40)],
        "beyond 64 bits": [2**64 + k for k in range(10)] + [-(2**70), 3, -3],
        "bools among ints": [True, False, 0, 1, 2, 5],
    }
    out = []
    for name, pool in pools.items():
        for n in (0, 1, 20, 64, 65, 129, 300):
            a = [rng.choice(pool) for _ in range(n)]
            out.append((f"{name}, {n}", a, edited(rng, a, pool)))
    pool = [Colliding(k) for k in range(14)]
    a = [rng.choice(pool[:12]) for _ in range(70)]
    # The other side's items are copies: equal by __eq__, never the same object.
    b = [Colliding(x.value) for x in edited(rng, a, pool)]
    out.append(("colliding hashes", a, b))
    mixed = [Colliding(3), 3, 2**70, -1, True]
    a = [rng.choice(mixed) for _ in range(40)]
    out.append(("colliding hashes among ints", a, edited(rng, a, mixed)))
    return out


CASES = cases()


@functools.lru_cache(maxsize=None)
def expected(a, b):
    indel = ref_indel(a, b)
    return {
        "indel_score": indel,
        "indel_normalized_score": normalized(indel, len(a) + len(b)),
        "damerau_levenshtein_score": ref_levenshtein(a, b, osa=True),
        "levenshtein_score": ref_levenshtein(a, b),
        "jaro_similarity": ref_jaro(a, b),
        "jaro_winkler_similarity": ref_jaro_winkler(a, b),
    }


def forms(a, b):
    """The pair as each form that holds its tokens."""
    out = [("list", lambda: (list(a), list(b))),
           ("tuple", lambda: (tuple(a), tuple(b))),
           ("tuple and list", lambda: (tuple(a), list(b))),
           ("iterator", lambda: (iter(a), (x for x in b)))]
    if all(type(x) is int and 0 <= x <= 0x10FFFF for x in list(a) + list(b)):
        out.append(("str", lambda: ("".join(map(chr, a)), "".join(map(chr, b)))))
    return out


@pytest.mark.parametrize("name, a, b", CASES, ids=[c[0] for c in CASES])
def test_int_tokens_one_answer_in_every_form(mod, name, a, b):
    require(mod, *FUNCTIONS)
    for x, y in ((a, b), (b, a)):
        want = expected(tuple(x), tuple(y))
        for form, make in forms(x, y):
            for f in FUNCTIONS:
                assert getattr(mod, f)(*make()) == want[f], (f, form, name, len(x), len(y))
