"""Edit distances over sequences with thousands of distinct symbols (word
ids, CJK text): the pattern tables keep only the words a symbol occupies
once a full table would grow with the square of the length, the pair
functions build the table of the shorter side, and lists of ints are
compared by value.  Every answer must stay the plain dynamic programme's,
in both argument orders, on every road; a child process checks that the
memory of a 40,000-token call stays small."""

import random
import subprocess
import sys

import pytest

from conftest import UNDER_SANITIZER, require
from metric_helpers import codes, ref_indel, ref_levenshtein

np = pytest.importorskip("numpy")


# Row-at-a-time references in NumPy (metric_helpers).
REFERENCES = {
    "levenshtein_score": ref_levenshtein,
    "damerau_levenshtein_score": lambda a, b: ref_levenshtein(a, b, osa=True),
    "indel_score": ref_indel,
}


def test_references_agree_with_plain_programmes():
    from metric_helpers import ref_osa
    from test_indel import ref_indel as plain_indel
    from test_levenshtein import ref_distance

    rng = random.Random(5)
    for _ in range(200):
        a = [rng.randrange(4) for _ in range(rng.randrange(12))]
        b = [rng.randrange(4) for _ in range(rng.randrange(12))]
        assert ref_levenshtein(a, b) == ref_distance(a, b)
        assert ref_levenshtein(a, b, osa=True) == ref_osa(a, b)
        assert ref_indel(a, b) == plain_indel(a, b)


# --- inputs --------------------------------------------------------------------

def distinct_pair(rng, m, n, shared, frequent=0):
    """Symbol ids: a query of m symbols, mostly distinct, and a target of n
    that keeps `shared` of them in roughly their order (with local swaps),
    the rest new; `frequent` symbols recur in every 64-symbol block of both,
    some of them twice in a row."""
    a = list(range(m))
    rng.shuffle(a)
    b = [a[i] for i in sorted(rng.sample(range(m), shared))]
    for v in range(m, m + n - shared):
        b.insert(rng.randrange(len(b) + 1), v)
    for i in range(0, len(b) - 1, 7):
        b[i], b[i + 1] = b[i + 1], b[i]
    for k in range(frequent):
        sym = -1 - k
        for s in (a, b):
            for i in range(k, len(s), 61):
                s[i] = sym
                if k == 0 and i + 1 < len(s):
                    s[i + 1] = sym
    return a, b


ENCODE = {
    "ints": lambda s: [v * 7919 - 3 for v in s],
    "tuple of ints": lambda s: tuple(v - 2**62 for v in s),
    "str items": lambda s: [f"w{v}" for v in s],
    "ucs2": lambda s: "".join(chr(0x4E00 + v) if v >= 0 else chr(0x41 - v) for v in s),
    "ucs4": lambda s: "".join(chr(0x20000 + v) if v >= 0 else chr(0x41 - v) for v in s),
}

# (m, n, shared, frequent): full tables of these would need from 2^15 words
# up to m * m / 64.
SHAPES = [(1500, 1500, 750, 0), (2049, 700, 300, 3), (700, 2049, 500, 3), (2200, 2200, 2200, 2),
          (2100, 60, 30, 1)]


@pytest.mark.parametrize("kind", list(ENCODE))
@pytest.mark.parametrize("shape", SHAPES, ids=lambda s: "x".join(map(str, s)))
def test_pairs_against_reference(mod, kind, shape):
    rng = random.Random(hash(shape) & 0xFFFF)
    a, b = distinct_pair(rng, *shape)
    q, t = ENCODE[kind](a), ENCODE[kind](b)
    for name, ref in REFERENCES.items():
        require(mod, name)
        f = getattr(mod, name)
        d = ref(a, b)
        assert f(q, t) == d, name
        assert f(t, q) == d, name
    d = ref_levenshtein(a, b)
    for cutoff in (0, d // 2, d - 1, d, d + 1, 10**6):
        want = min(d, cutoff + 1) if a and b else d
        assert mod.levenshtein_score(q, t, cutoff) == want
        assert mod.levenshtein_score(t, q, cutoff) == want
    size = max(len(a), len(b))
    assert mod.levenshtein_normalized_score(q, t) == pytest.approx(1 - d / size, abs=1e-15)
    assert mod.indel_normalized_score(t, q) == \
        pytest.approx(1 - ref_indel(a, b) / (len(a) + len(b)), abs=1e-15)


@pytest.mark.parametrize("kind", ["ints", "str items", "ucs2"])
def test_one_query_many_targets(mod, kind):
    """The query's table serves every target: a long query of distinct
    symbols against targets of every length, each as the pair gives it."""
    rng = random.Random(17)
    a, _ = distinct_pair(rng, 2300, 10, 5, frequent=2)
    targets = [distinct_pair(random.Random(k), 2300, n, min(n, 1000), 2)[1]
               for k, n in enumerate((0, 1, 64, 65, 1200, 2300, 3000))]
    targets.append(list(a))
    q = ENCODE[kind](a)
    enc = [ENCODE[kind](t) for t in targets]
    for batch, pair in (("levenshtein_scores", "levenshtein_score"),
                        ("damerau_levenshtein_scores", "damerau_levenshtein_score"),
                        ("indel_scores", "indel_score"),
                        ("jaro_similarities", "jaro_similarity")):
        require(mod, batch, pair)
        got = getattr(mod, batch)(q, enc).tolist()
        assert got == [getattr(mod, pair)(q, t) for t in enc], batch
    want = [ref_levenshtein(a, t) for t in targets]
    assert mod.levenshtein_scores(q, enc).tolist() == want
    assert mod.levenshtein_scores(q, enc, 500).tolist() == \
        [min(d, 501) if t else d for d, t in zip(want, targets)]


@pytest.mark.parametrize("items", [
    [1, 2, True, 3],                 # a bool equals 1 but is not an int
    [1, 2, 1.0, 3],                  # so does a float
    [1, 2**64, 3, -2**63],           # an int beyond 64 bits
    [1, 2, "3", 3],
])
def test_int_lists_with_other_items(mod, items):
    """Items that are not plain 64-bit ints keep the interpreter's
    equality."""
    other = [3, 2, 1, 2**64, -2**63, 1]
    for name, ref in REFERENCES.items():
        require(mod, name)
        assert getattr(mod, name)(items, other) == ref(items, other), name
        assert getattr(mod, name)(other, tuple(items)) == ref(other, items), name


MEMORY_CHILD = r"""
import random, sys
from kelvro import {module} as mod

def peak():
    with open("/proc/self/status") as f:
        return next(int(l.split()[1]) for l in f if l.startswith("VmHWM:")) / 1024

rng = random.Random(3)
a = list(range(40000)); rng.shuffle(a)
b = a[:20000] + list(range(40000, 60000)); rng.shuffle(b)
words_a = [f"w{{v}}" for v in a]
words_b = [f"w{{v}}" for v in b]
small = [a[5], a[7], a[11]]
base = peak()
out = []
for f in (mod.levenshtein_score, mod.damerau_levenshtein_score, mod.indel_score):
    out.append((f(a, small), f(small, a), f(a, b) == f(b, a) == f(words_a, words_b)))
out.append(mod.levenshtein_score(a, b, 30000) == mod.levenshtein_score(b, a, 30000))
print(out, peak() - base)
"""


@pytest.mark.parametrize("module", ["_varnel", "_generic"])
def test_memory_of_forty_thousand_distinct_tokens(module):
    proc = subprocess.run([sys.executable, "-c", MEMORY_CHILD.format(module=module)],
                          capture_output=True, text=True, timeout=300)
    assert proc.returncode == 0, proc.stderr[-2000:]
    out, grown = proc.stdout.rsplit(" ", 1)
    assert out == str([(39997, 39997, True), (39997, 39997, True), (39997, 39997, True), True])
    if not UNDER_SANITIZER:  # whose quarantine keeps freed memory
        assert float(grown) < 64, grown
