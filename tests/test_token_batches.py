"""One query against many targets on the token road (wide str, sequences of
objects, mixes): the batch functions read the query once per call and must
give what the pairwise functions give for each pair, errors included."""

import random
import subprocess
import sys

import pytest

from conftest import require

np = pytest.importorskip("numpy")

# (batch, pairwise, extra arguments): the edit distances and their
# normalised forms; Levenshtein also under cut-offs.
METRICS = [
    ("levenshtein_scores", "levenshtein_score", ()),
    ("levenshtein_scores", "levenshtein_score", (0,)),
    ("levenshtein_scores", "levenshtein_score", (3,)),
    ("levenshtein_scores", "levenshtein_score", (40,)),
    ("levenshtein_normalized_scores", "levenshtein_normalized_score", ()),
    ("levenshtein_normalized_scores", "levenshtein_normalized_score", (5,)),
    ("damerau_levenshtein_scores", "damerau_levenshtein_score", ()),
    ("damerau_levenshtein_normalized_scores", "damerau_levenshtein_normalized_score", ()),
    ("indel_scores", "indel_score", ()),
    ("indel_normalized_scores", "indel_normalized_score", ()),
    ("true_damerau_levenshtein_scores", "true_damerau_levenshtein_score", ()),
    ("true_damerau_levenshtein_normalized_scores",
     "true_damerau_levenshtein_normalized_score", ()),
    ("jaro_similarities", "jaro_similarity", ()),
    ("jaro_winkler_similarities", "jaro_winkler_similarity", ()),
]

# Symbol ids 0..5 as each kind of sequence; 0 and 1 meet equal items of
# other types (1 == 1.0 == True, "a" as str and as a one-character item).
KINDS = {
    "latin1": lambda s: "".join("ab\xe9cde"[x] for x in s),
    "ucs2": lambda s: "".join("a\u0100\u4e2dcde"[x] for x in s),
    "ucs4": lambda s: "".join("a\U0001f600\u4e2d\U00010000de"[x] for x in s),
    "list": lambda s: [("a", 1, "\u4e2d", (1, 2), None, 2.5)[x] for x in s],
    "tuple": lambda s: tuple(("a", 1.0, "\u4e2d", (1, 2), None, 2.5)[x] for x in s),
    "ints": lambda s: [(10**20, True, 7, 8, 9, -1)[x] for x in s],
}


def symbols(rng, n):
    return [rng.randrange(6) for _ in range(n)]


def edited(rng, s, edits):
    s = list(s)
    for _ in range(edits):
        i = rng.randrange(len(s) + 1)
        op = rng.randrange(4)
        if op == 0:
            s.insert(i, rng.randrange(6))
        elif op == 1 and i < len(s):
            del s[i]
        elif op == 2 and i < len(s):
            s[i] = rng.randrange(6)
        elif i + 1 < len(s):
            s[i], s[i + 1] = s[i + 1], s[i]
    return s


@pytest.mark.parametrize("query_kind", list(KINDS))
@pytest.mark.parametrize("m", [0, 1, 40, 64, 65, 129, 300])
def test_batches_match_pairs(mod, query_kind, m):
    """Targets of every kind against one query: each entry is the pairwise
    result, whichever road the pair takes."""
    rng = random.Random(m * 17 + len(query_kind))
    a = symbols(rng, m)
    q = KINDS[query_kind](a)
    syms = [a, [], edited(rng, a, 3), edited(rng, a, 1 + m // 4), symbols(rng, m + 5)]
    targets = [KINDS[kind](s) for kind in KINDS for s in syms]
    for batch, pair, extra in METRICS:
        require(mod, batch, pair)
        got = getattr(mod, batch)(q, targets, *extra)
        want = [getattr(mod, pair)(q, t, *extra) for t in targets]
        assert got.tolist() == want, (batch, extra)


def test_byte_query_against_sequences(mod):
    """A bytes query against lists of ints (its items), one-byte str and
    bytes targets in one call."""
    q = bytes([1, 2, 3, 200, 5] * 30)
    targets = [list(q), list(q[3:]), tuple(q[:70]) + (2.0,), "\x01\x02\x03", q[5:], b"", []]
    for batch, pair, extra in METRICS:
        require(mod, batch, pair)
        assert getattr(mod, batch)(q, targets, *extra).tolist() == \
            [getattr(mod, pair)(q, t, *extra) for t in targets], batch


def test_equal_items_of_other_types(mod):
    """Items match by the interpreter's equality: 1, 1.0 and True are one
    symbol, and items absent from the query match nothing, not each other."""
    q = [1, "x", (2,), 3]
    targets = [[1.0, "x", (2,), 3.0], [True, "y", "z", 3], ["p", "q", "r", "s"], ("y", "z")]
    require(mod, "levenshtein_scores", "true_damerau_levenshtein_scores")
    assert mod.levenshtein_scores(q, targets).tolist() == [0, 2, 4, 4]
    assert mod.damerau_levenshtein_scores(q, targets).tolist() == [0, 2, 4, 4]
    assert mod.indel_scores(q, targets).tolist() == [0, 4, 8, 6]
    assert mod.true_damerau_levenshtein_scores(q, targets).tolist() == [0, 2, 4, 4]


def test_int_query_items(mod):
    """A query of ints: target ints meet them by value (fitting 64 bits or
    not), bools and floats by the interpreter's equality."""
    q = [1, 2**70, -1, 5, 0]
    targets = [[True, 2**70, -1.0, 5, False], [1, 2**70 + 1, -1, 5.5, 0],
               [2**64 - 1, -2**63, 2**63, 1, -1], (1, 2**70, -1, 5, 0)]
    require(mod, "hamming_scores")
    assert mod.hamming_scores(q, targets).tolist() == [0, 2, 5, 0]
    for batch, pair, extra in METRICS:
        require(mod, batch, pair)
        assert getattr(mod, batch)(q, targets, *extra).tolist() == \
            [getattr(mod, pair)(q, t, *extra) for t in targets], batch


@pytest.mark.parametrize("distinct", [1, 200, 255, 256, 400])
@pytest.mark.parametrize("items", ["ints", "big_ints", "strs"])
def test_item_queries_either_side_of_255_distinct(mod, items, distinct):
    """Queries of exact ints (all within 64 bits, or one beyond) or exact str
    with up to 255 distinct items and more: every target kind, items that
    equal a query item by another type (1.0, True, a subclass), ints beyond
    64 bits and items the query lacks, each entry as the pairwise one."""
    rng = random.Random(distinct * 3 + len(items))
    if items == "strs":
        alphabet = [f"s{i}" for i in range(distinct)]
    else:
        alphabet = [rng.randrange(-2**63, 2**63) if i % 3 else i for i in range(distinct)]
        if items == "big_ints":
            alphabet[-1] = 2**64 + 5
    q = [rng.choice(alphabet) for _ in range(300)]
    near = [x if rng.random() < 0.7 else rng.choice(alphabet) for x in q]

    class Int(int):
        pass

    odd = list(near)
    for i in range(0, len(odd), 7):
        x = odd[i]
        odd[i] = (float(x) if type(x) is int and abs(x) < 2**53 else
                  Int(x) if type(x) is int else ("s", x))
    targets = [near, tuple(near[:100]), odd, near[::-1], [],
               [2**70, -2**63 - 1, 2**64 + 5, 1, True, 0.0] * 5,
               [str(x) for x in near[:50]], "s1s2", iter(near[:30]), q]
    for batch, pair, extra in METRICS:
        require(mod, batch, pair)
        want = [getattr(mod, pair)(q, t if not isinstance(t, type(iter([]))) else near[:30],
                                   *extra) for t in targets]
        targets[8] = iter(near[:30])
        got = getattr(mod, batch)(q, targets, *extra)
        assert got.tolist() == want, (batch, extra)


@pytest.mark.parametrize("query, bad, exc, text", [
    (b"ab", "\u0100b", TypeError, "^bytes and str inputs cannot be aligned directly"),
    ("\u0100b", b"ab", TypeError, "^bytes and str inputs cannot be aligned directly"),
    ("ab", bytearray(b"ab"), TypeError, "^ndarray inputs are only supported"),
    (["a"], memoryview(b"ab"), TypeError, "^ndarray inputs are only supported"),
    (bytearray(b"ab"), ["a"], TypeError, "^ndarray inputs are only supported"),
    (["a"], 5, TypeError, "^target must be bytes, str, or a sequence of immutable hashable"),
    ("\u0100b", [[1]], TypeError, "unhashable"),
])
def test_errors_as_for_the_pair(mod, query, bad, exc, text):
    """A target the token road refuses fails the call with the pair's error,
    also after targets that were scored."""
    for batch, pair, extra in METRICS:
        require(mod, batch, pair)
        with pytest.raises(exc, match=text):
            getattr(mod, pair)(query, bad, *extra)
        with pytest.raises(exc, match=text):
            getattr(mod, batch)(query, [["a", "b"], "b", bad, "ab"], *extra)


HOSTILE_CHILD = r"""
import sys
from kelvro import {module} as mod

class Token:
    def __init__(self, v, victim=None, on=""):
        self.v, self.victim, self.on = v, victim, on
    def spoil(self):
        if self.victim is not None:
            self.victim[:] = [0] * len(self.victim)
            self.victim = None
    def __hash__(self):
        if self.on == "hash":
            self.spoil()
        return hash(self.v)
    def __eq__(self, other):
        if self.on == "eq":
            self.spoil()
        return self.v == (other.v if isinstance(other, Token) else other)

for name in sys.argv[1:]:
    f = getattr(mod, name)
    for on in ("hash", "eq"):
        for query in (list("abcdabcd"), [Token(c) for c in "abcdabcd"]):
            targets = []
            for k in range(20):
                t = list("abcd"[: k % 5]) + ["x"]
                t.append(Token("b", t, on))
                t += list("dcba" * 3)
                targets.append(t)
            try:
                f(query, targets)
            except Exception:
                pass
print("ok")
"""


@pytest.mark.parametrize("module", ["_varnel", "_generic"])
def test_items_that_empty_their_own_target(module):
    """Target lists are read in place while looking their items up runs no
    Python code; an item whose __hash__ or __eq__ empties the very list
    being read must not pull items out from under the call."""
    names = [batch for batch, _, extra in METRICS if not extra]
    proc = subprocess.run([sys.executable, "-c", HOSTILE_CHILD.format(module=module), *names],
                          capture_output=True, text=True, timeout=60)
    assert proc.returncode == 0 and proc.stdout.strip() == "ok", proc.stderr[-2000:]


@pytest.mark.parametrize("batch", ["levenshtein_scores", "hamming_scores",
                                   "jaro_winkler_similarities"])
def test_query_read_once(mod, batch):
    """The query's items are hashed once per call, not once per target."""
    calls = []

    class Item:
        def __init__(self, v):
            self.v = v

        def __hash__(self):
            calls.append(self.v)
            return hash(self.v)

        def __eq__(self, other):
            return isinstance(other, Item) and other.v == self.v

    q = [Item(i) for i in range(5)]
    require(mod, batch)
    f = getattr(mod, batch)
    one = f(q, [list("abcde")]).tolist()
    once = len(calls)
    calls.clear()
    assert f(q, [list("abcde")] * 20).tolist() == one * 20
    assert len(calls) == once
