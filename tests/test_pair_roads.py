"""The pair functions of the edit distances and of Jaro / Jaro-Winkler on
every road that reads a pair in place: two str with a short query (code
units of one or two storage kinds), other str pairs (surrogates, astral
code points) and lists or tuples of ints or str (byte ids of the query's
symbols, 32-bit ids past 255 of them), and the token road for any other
items (bools, floats, big ints, str subclasses mixed in).
Every answer must be the plain reference's, in both argument orders and in
both modules; a child process checks that a list read partly in place
before an item whose __eq__ overwrites it gives the plain answer."""

import functools
import math
import random
import subprocess
import sys

import pytest

# Failures inside the shared helpers show their values too.
pytest.register_assert_rewrite("metric_helpers")

from conftest import require  # noqa: E402
from metric_helpers import (  # noqa: E402
    mutate, normalized, random_symbols, ref_indel, ref_jaro, ref_jaro_winkler, ref_levenshtein,
    ref_unrestricted)

pytest.importorskip("numpy")

DISTANCES = ("levenshtein_score", "damerau_levenshtein_score", "indel_score",
             "true_damerau_levenshtein_score")
PAIR_FUNCTIONS = DISTANCES + (
    "levenshtein_normalized_score", "damerau_levenshtein_normalized_score",
    "indel_normalized_score", "true_damerau_levenshtein_normalized_score",
    "jaro_similarity", "jaro_winkler_similarity")

# The unrestricted reference is a full matrix in Python: kept to shorter pairs.
UNRESTRICTED_UP_TO = 300


# --- references over symbol ids -----------------------------------------------

@functools.lru_cache(maxsize=None)
def expected(a, b):
    """Every pair function's answer for two tuples of symbol ids."""
    m, n = len(a), len(b)
    lev = ref_levenshtein(a, b)
    osa = ref_levenshtein(a, b, osa=True)
    indel = ref_indel(a, b)
    out = {
        "levenshtein_score": lev,
        "damerau_levenshtein_score": osa,
        "indel_score": indel,
        "levenshtein_normalized_score": normalized(lev, max(m, n)),
        "damerau_levenshtein_normalized_score": normalized(osa, max(m, n)),
        "indel_normalized_score": normalized(indel, m + n),
        "jaro_similarity": ref_jaro(a, b),
        "jaro_winkler_similarity": ref_jaro_winkler(a, b),
    }
    if max(m, n) <= UNRESTRICTED_UP_TO:
        d = ref_unrestricted(a, b)
        out["true_damerau_levenshtein_score"] = d
        out["true_damerau_levenshtein_normalized_score"] = normalized(d, max(m, n))
    return out


def cutoff_answer(a, b, d, cutoff):
    """levenshtein_score under a cut-off: c + 1 for a distance above c >= 0
    when both sides are non-empty."""
    if cutoff is None or cutoff < 0 or not a or not b:
        return d
    return min(d, cutoff + 1)


# --- forms: how a pair of symbol-id lists is handed over ---------------------
# A form maps the ids of one side to an argument.  Forms that mix str storage
# kinds add MARK to the target, an id of a wider code point that the query
# never holds, so that the target's kind is the wider one.

MARK = -1


class Str(str):
    """A str subclass: equal to and hashed like the plain str."""


def text(code_point, mark=None):
    def encode(ids):
        return "".join(chr(mark if x == MARK else code_point(x)) for x in ids)
    return encode


INT64_EDGES = [-(2**63), 2**63 - 1, -1, 0, 1, 256, 2**32, -(2**31)]


def mixed_numbers(ids):
    """1 as True at odd positions, 2 as 2.0 at even ones: equal items of
    other types, which only the token road compares."""
    out = []
    for i, x in enumerate(ids):
        out.append(True if x == 1 and i % 2 else 2.0 if x == 2 and i % 2 == 0 else x)
    return out


def with_str_subclass(ids):
    out = [f"w{x}" for x in ids]
    for i in range(0, len(out), 7):
        out[i] = Str(out[i])
    return out


FORMS = {
    # str, one storage kind for both sides
    "ucs2": text(lambda x: 0x4E00 + x),
    "ucs4": text(lambda x: 0x1F600 + x),
    "surrogates": text(lambda x: 0xD800 + x),
    "astral and bmp": text(lambda x: 0x10000 + x if x % 2 == 0 else 0x100 + x),
    # code points that share their low bits (and so hash near each other)
    "ucs2 shared low byte": text(lambda x: 0x4E00 + 0x100 * (x % 8) + x // 8),
    "ucs4 shared low bits": text(lambda x: 0x10000 + 0x1000 * x),
    # str of two storage kinds: the query narrower than the target
    "ascii|ucs2": text(lambda x: 0x61 + x, mark=0x4E00),
    "latin1|ucs4": text(lambda x: 0xA0 + x, mark=0x10400),
    "ucs2|ucs4": text(lambda x: 0x4E00 + x, mark=0x1F600),
    "bytes 0-255|ucs2": text(lambda x: x, mark=0x4E00),  # ids as the code points
    # sequences read in place
    "int list": lambda ids: [x * 7919 - 50 for x in ids],
    "int tuple": lambda ids: tuple(x * 2**40 - 3 for x in ids),
    "int64 edges": lambda ids: [INT64_EDGES[x] if x < len(INT64_EDGES) else x * 1000003
                                for x in ids],
    "str list": lambda ids: [f"w{x}" for x in ids],
    "char tuple": lambda ids: tuple(chr(0x430 + x) for x in ids),
    # sequences the token road takes
    "bools and floats": mixed_numbers,
    "big ints": lambda ids: [10**30 + x for x in ids],
    "str subclass items": with_str_subclass,
}
MARKED = {"ascii|ucs2", "latin1|ucs4", "ucs2|ucs4", "bytes 0-255|ucs2"}


def make_pairs():
    """Symbol-id pairs straddling the word boundaries, related (a few edits
    with swaps, often a shared prefix or suffix) and unrelated, and pairs of
    very different lengths; alphabets of 2 to 40 symbols."""
    rng = random.Random(20240611)
    pairs = []
    for m in (0, 1, 2, 7, 8, 20, 63, 64, 65, 127, 128, 129, 300, 1000):
        for related in (True, False):
            if m == 1000 and not related:
                continue
            alphabet = rng.choice([2, 4, 16, 40])
            a = random_symbols(rng, m, alphabet)
            b = mutate(rng, a, alphabet, rng.randrange(0, 6)) if related else \
                random_symbols(rng, max(0, m + rng.randrange(-5, 6)), alphabet)
            pairs.append((tuple(a), tuple(b)))
    for m, n in ((1, 300), (8, 1000), (64, 300), (65, 129), (20, 0), (3, 64)):
        alphabet = rng.choice([4, 16])
        pairs.append((tuple(random_symbols(rng, m, alphabet)),
                      tuple(random_symbols(rng, n, alphabet))))
    return pairs


PAIRS = make_pairs()


def marked(b, seed):
    """b with MARK inserted at a position that depends only on the pair."""
    i = random.Random(seed).randrange(len(b) + 1)
    return b[:i] + (MARK,) + b[i:]


def pair_cases(form):
    """(query ids, target ids) for every pair in both orders; with a mixed
    form the wider side is the target in one order, the query in the
    other."""
    for k, (a, b) in enumerate(PAIRS):
        if form in MARKED:
            b = marked(b, k)
        yield a, b
        yield b, a


def check(mod, name, q, t, want, ids, *args):
    got = getattr(mod, name)(q, t, *args)
    assert got == want, (name, args, len(ids[0]), len(ids[1]), got, want)


@pytest.mark.parametrize("form", list(FORMS))
def test_pair_functions_against_references(mod, form):
    require(mod, *PAIR_FUNCTIONS)
    encode = FORMS[form]
    for a, b in pair_cases(form):
        q, t = encode(a), encode(b)
        want = expected(a, b)
        for name in PAIR_FUNCTIONS:
            if name in want:
                check(mod, name, q, t, want[name], (a, b))


@pytest.mark.parametrize("form", ["ucs2", "ucs2|ucs4", "ascii|ucs2", "int list", "str list",
                                  "bools and floats"])
def test_levenshtein_cutoffs_around_the_distance(mod, form):
    require(mod, "levenshtein_score", "levenshtein_normalized_score")
    encode = FORMS[form]
    for a, b in pair_cases(form):
        q, t = encode(a), encode(b)
        d = expected(a, b)["levenshtein_score"]
        size = max(len(a), len(b))
        for cutoff in sorted({None, -1, 0, max(d - 1, 0), d, d + 1, size}, key=str):
            capped = cutoff_answer(a, b, d, cutoff)
            check(mod, "levenshtein_score", q, t, capped, (a, b), cutoff)
            check(mod, "levenshtein_normalized_score", q, t, normalized(capped, size), (a, b),
                  cutoff)


# --- Jaro-Winkler: the prefix and the boost ------------------------------------

def jw_cases():
    """(query ids, target ids, prefix_weight, prefix_threshold, prefix_cap)."""
    base = (0, 1, 2, 3, 4, 5, 6, 7)
    cases = []
    for shared in (0, 1, 3, 4, 6):  # common prefix length of the pair
        b = base[:shared] + (9, 8) + base[shared + 2:]
        for cap in (0, 1, 4, 100):
            cases.append((base, b, 0.1, 0.7, cap))
    j = ref_jaro(base, (0, 1, 2, 3, 5, 4, 7, 6))
    cases += [
        (base, (0, 1, 2, 3, 5, 4, 7, 6), 0.1, j, 4),                    # threshold == Jaro
        (base, (0, 1, 2, 3, 5, 4, 7, 6), 0.1, math.nextafter(j, 2), 4),  # just above
        (base, (0, 1, 2, 3, 5, 4, 7, 6), 0.1, math.nan, 4),
        (base, (0, 1, 2, 3, 5, 4, 7, 6), 0.5, 0.0, 4),   # above 1, not clamped
        (base, (0, 1, 2, 3, 5, 4, 7, 6), -0.3, 0.0, 10),
        (base, base, 0.25, 0.7, 4),
        ((), (), 0.1, 0.7, 4), ((), (1,), 0.1, 0.0, 4), ((1,), (), 0.1, 0.0, 4),
        ((1,), (1,), 0.1, 0.0, 4),
    ]
    long_a = tuple(i % 30 for i in range(100))
    long_b = long_a[:80] + tuple((i * 7) % 30 for i in range(20))
    cases += [(long_a, long_b, 0.01, 0.0, cap) for cap in (4, 70, 100)]
    cases += [(long_a[:64], long_b[:70], 0.01, 0.0, 66)]
    return cases


@pytest.mark.parametrize("form", ["ucs2", "ucs4", "ascii|ucs2", "ucs2|ucs4", "int list",
                                  "str list", "char tuple", "big ints"])
def test_jaro_winkler_prefix_and_boost(mod, form):
    require(mod, "jaro_winkler_similarity")
    encode = FORMS[form]
    for k, (a, b, weight, threshold, cap) in enumerate(jw_cases()):
        if form in MARKED:
            b = b + (MARK,)  # past the prefix and (for these lengths) most windows
        for x, y in ((a, b), (b, a)):
            got = mod.jaro_winkler_similarity(encode(x), encode(y), prefix_weight=weight,
                                              prefix_threshold=threshold, prefix_cap=cap)
            want = ref_jaro_winkler(x, y, weight, threshold, cap)
            assert got == want, (k, x, y, weight, threshold, cap, got, want)


# --- the query's alphabet at the limit of byte ids ----------------------------

@pytest.mark.parametrize("distinct", [255, 256])
@pytest.mark.parametrize("form", ["ucs2", "ucs2|ucs4", "bytes 0-255|ucs2", "int list",
                                  "int tuple", "str list"])
def test_query_alphabet_at_the_byte_id_limit(mod, form, distinct):
    """255 distinct query symbols still become byte ids, 256 take the wider
    roads; the answers are the same."""
    require(mod, *PAIR_FUNCTIONS)
    rng = random.Random(distinct)
    a = list(range(distinct)) + [rng.randrange(distinct) for _ in range(300 - distinct)]
    rng.shuffle(a)
    b = mutate(rng, a, distinct + 20, 12)  # also symbols the query does not hold
    a, b = tuple(a), tuple(b)
    if form in MARKED:
        b = marked(b, distinct)
    encode = FORMS[form]
    for x, y in ((a, b), (b, a)):
        want = expected(x, y)
        for name in PAIR_FUNCTIONS:
            check(mod, name, encode(x), encode(y), want[name], (x, y))


def rich_pairs():
    """Queries with hundreds of distinct symbols (32-bit ids): alphabets a
    third larger than the query, up to a table too large for direct
    indexing; and a long common prefix and suffix around short middles, so
    that the trimmed query is short while the target holds symbols of the
    trimmed parts."""
    rng = random.Random(99)
    pairs = []
    for m in (256, 300, 700, 1500):
        a = [rng.randrange(m * 4 // 3) for _ in range(m)]
        pairs.append((tuple(a), tuple(mutate(rng, a, m * 4 // 3 + 50, 15))))
    base = [rng.randrange(400) for _ in range(600)]
    for middle in (30, 64, 65, 90):
        a = base[:280] + [rng.randrange(400) for _ in range(middle)] + base[280:]
        b = base[:280] + [base[rng.randrange(600)] for _ in range(middle + 7)] + base[280:]
        pairs.append((tuple(a), tuple(b)))
    return pairs


RICH_PAIRS = rich_pairs()


@pytest.mark.parametrize("form", ["ucs2", "ucs4", "ucs2|ucs4", "int list", "int tuple",
                                  "str list"])
def test_queries_with_hundreds_of_symbols(mod, form):
    require(mod, *PAIR_FUNCTIONS)
    encode = FORMS[form]
    for k, (a, b) in enumerate(RICH_PAIRS):
        if form in MARKED:
            b = marked(b, k)
        for x, y in ((a, b), (b, a)):
            want = expected(x, y)
            for name in PAIR_FUNCTIONS:
                if name in want:
                    check(mod, name, encode(x), encode(y), want[name], (x, y))


def test_modules_agree_on_wide_pairs(varnel, generic):
    rng = random.Random(5)
    for m in (3, 40, 64, 65, 200):
        a = "".join(chr(0x4E00 + rng.randrange(50)) for _ in range(m))
        b = "".join(chr(0x1F600 + rng.randrange(3)) if rng.random() < 0.1 else
                    chr(0x4E00 + rng.randrange(50)) for _ in range(m + 3))
        for name in PAIR_FUNCTIONS:
            assert getattr(varnel, name)(a, b) == getattr(generic, name)(a, b), (name, m)


# --- lists read in place, then handed to Python code --------------------------

HOSTILE_CHILD = r"""
import importlib, sys
mod = importlib.import_module("kelvro." + sys.argv[1])
NAMES = sys.argv[2].split(",")

class Spoiler:
    # Equal to (and hashed like) its value; comparing overwrites the list
    # that holds it, and frees the items it held.
    def __init__(self, value, holder):
        self.value, self.holder = value, holder
    def __hash__(self):
        return hash(self.value)
    def __eq__(self, other):
        self.holder[:] = [object() for _ in self.holder]
        return self.value == getattr(other, "value", other)

def sides(values, hostile_at):
    lst = list(values)
    lst[hostile_at] = Spoiler(lst[hostile_at], lst)
    return lst

bad = []
for values_q, values_t in (
        (list(range(40)) + [3, 5], [5, 3] + list(range(2, 45))),
        ([f"s{i % 9}" for i in range(70)], [f"s{i % 11}" for i in range(66)]),
        ([chr(0x430 + i % 5) for i in range(12)], [chr(0x430 + i % 6) for i in range(9)]),
        ([f"s{i}" for i in range(300)], [f"s{i * 7 % 310}" for i in range(290)])):
    for name in NAMES:
        f = getattr(mod, name)
        plain = f(list(values_q), list(values_t))
        for side in ("query", "target"):
            for at in (0, len(values_q) // 2, len(values_q) - 1):
                if side == "query":
                    got = f(sides(values_q, at), list(values_t))
                else:
                    got = f(list(values_q), sides(values_t, min(at, len(values_t) - 1)))
                if got != plain:
                    bad.append((name, side, at, got, plain))
print(bad)
sys.exit(1 if bad else 0)
"""


@pytest.mark.parametrize("module", ["_varnel", "_generic"])
def test_list_spoiled_after_being_read_in_place(module):
    """Exact ints or str read in place up to an item of another type, whose
    __eq__ then overwrites the list: the answer is the plain one, and the
    process survives (a child process, so that a crash fails the test)."""
    run = subprocess.run([sys.executable, "-c", HOSTILE_CHILD, module,
                          ",".join(PAIR_FUNCTIONS)], capture_output=True, text=True,
                         timeout=300)
    assert run.returncode == 0, (run.returncode, run.stdout[-2000:], run.stderr[-2000:])
