"""Levenshtein distance: pairwise, with cut-off, normalised and prepared."""

import functools
import random

import pytest

from conftest import require

FUNCS = ("levenshtein_score", "levenshtein_normalized_score")


def ref_distance(a, b):
    """Plain dynamic programme over two sequences."""
    a, b = list(a), list(b)
    prev = list(range(len(b) + 1))
    for i, x in enumerate(a, 1):
        cur = [i]
        for j, y in enumerate(b, 1):
            cur.append(min(prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (x != y)))
        prev = cur
    return prev[-1]


@functools.lru_cache(maxsize=None)
def cached_distance(a, b):
    return ref_distance(a, b)


def ref_cutoff(a, b, cutoff, d=None):
    d = ref_distance(a, b) if d is None else d
    if cutoff is None or cutoff < 0 or not a or not b:
        return d
    return min(d, cutoff + 1)


def ref_normalized(a, b, cutoff=None, d=None):
    size = max(len(a), len(b))
    if size == 0:
        return 1.0
    r = ref_cutoff(a, b, cutoff, d) / size
    return 0.0 if r >= 1 else 1.0 - r


ALPHABETS = {
    "ascii": "abcd",
    "latin1": "ab\xe9\xff",
    "bmp": "a\u0100\u4e2d\u00e9",
    "astral": "a\U0001f600\U00010000\u0100",
}

BOUNDARY_LENGTHS = [0, 1, 2, 63, 64, 65, 127, 128, 129, 191, 192, 193, 256, 257]


def random_text(rng, alphabet, n):
    return "".join(rng.choice(alphabet) for _ in range(n))


def mutate(rng, s, alphabet, edits):
    s = list(s)
    for _ in range(edits):
        op = rng.randrange(3)
        pos = rng.randrange(len(s) + 1)
        if op == 0:
            s.insert(pos, rng.choice(alphabet))
        elif s and pos < len(s):
            if op == 1:
                del s[pos]
            else:
                s[pos] = rng.choice(alphabet)
    return "".join(s)


def random_pairs(seed, count):
    rng = random.Random(seed)
    out = []
    for i in range(count):
        name = rng.choice(list(ALPHABETS))
        alphabet = ALPHABETS[name]
        m = rng.choice(BOUNDARY_LENGTHS) if i % 2 else rng.randrange(0, 90)
        q = random_text(rng, alphabet, m)
        t = mutate(rng, q, alphabet, rng.randrange(0, 12)) if rng.random() < 0.6 else \
            random_text(rng, alphabet, rng.randrange(0, 140))
        out.append((q, t))
    return out


PAIRS = random_pairs(20261214, 100)


@pytest.mark.parametrize(
    "query, target, cutoff, expected",
    [
        ("intention", "execution", None, 5),
        ("intention", "execution", 2, 3),
        ("intention", "execution", 4, 5),
        ("intention", "execution", 5, 5),
        ("intention", "execution", 100, 5),
        ("intention", "execution", 2**63 - 1, 5),
        ("intention", "execution", -1, 5),
        ("intention", "execution", -2, 5),
        ("intention", "execution", -(2**63), 5),
        ("", "abcd", 1, 4),
        ("abcd", "", 1, 4),
        ("", "", 0, 0),
        ("abc", "abc", 0, 0),
        ("abc", "abd", 0, 1),
        ("abc", "xyz", 0, 1),
        (b"caf\xe9", "caf\xe9", None, 0),
        (b"kitten", "sitting", None, 3),
        ("kitten", b"sitting", 1, 2),
        ("a\u0100b", "ab", None, 1),
        ("\U0001f600x", "x\U0001f600", None, 2),
        (["a", "b", "c"], ("a", "c"), None, 1),
        ("ab", ["a", "c"], None, 1),
        (b"ab", [97], None, 1),
        ([1, 2, 3], [1.0, 2, 4], None, 1),
        ([(1, 2), "x"], [(1, 2), "y"], 0, 1),
        ("a" * 64, "a" * 63 + "b", None, 1),
        ("a" * 65, "b" + "a" * 64, None, 1),
        ("ab" * 100, "ba" * 100, None, 2),
    ],
)
def test_known_distances(mod, query, target, cutoff, expected):
    require(mod, "levenshtein_score")
    assert mod.levenshtein_score(query, target, cutoff) == expected
    assert mod.levenshtein_score(query, target, score_cutoff=cutoff) == expected


@pytest.mark.parametrize("kind", ["str", "bytes", "list", "tuple"])
def test_random_against_reference(mod, kind):
    require(mod, *FUNCS)
    rng = random.Random(7)
    checked = 0
    for q, t in PAIRS:
        d = cached_distance(q, t)
        if kind == "bytes":
            if max(map(ord, q + t), default=0) > 255:
                continue
            q, t = q.encode("latin-1"), t.encode("latin-1")
        elif kind == "list":
            q, t = list(q), list(t)
        elif kind == "tuple":
            q, t = tuple(q), tuple(t)
        assert mod.levenshtein_score(q, t) == d, (q, t)
        cutoff = rng.choice([0, 1, 3, d - 1, d, d + 1, 40])
        if cutoff is not None and cutoff < 0:
            cutoff = 0
        assert mod.levenshtein_score(q, t, cutoff) == ref_cutoff(q, t, cutoff, d)
        assert mod.levenshtein_normalized_score(q, t, cutoff) == \
            pytest.approx(ref_normalized(q, t, cutoff, d), abs=1e-15)
        checked += 1
    assert checked > 40


@pytest.mark.parametrize("m", [1, 63, 64, 65, 127, 128, 129, 1000])
def test_block_boundaries_all_roads(mod, m):
    """Bytes, one-byte str, wide str and objects give one answer per length."""
    require(mod, "levenshtein_score")
    rng = random.Random(m)
    q = random_text(rng, "acgt", m)
    for t in (q, mutate(rng, q, "acgt", 5), random_text(rng, "acgt", m + 3), ""):
        d = ref_distance(q, t) if m < 300 else None
        wide_q, wide_t = q.replace("a", "\u0100"), t.replace("a", "\u0100")
        got = {
            mod.levenshtein_score(q.encode(), t.encode()),
            mod.levenshtein_score(q, t),
            mod.levenshtein_score(wide_q, wide_t),
            mod.levenshtein_score(list(q), tuple(t)),
            mod.levenshtein_score(q.replace("a", "\U0001f600"), t.replace("a", "\U0001f600")),
        }
        assert len(got) == 1
        if d is not None:
            assert got == {d}


def test_long_wide_query_against_peer(mod):
    require(mod, "levenshtein_score")
    lev = pytest.importorskip("rapidfuzz.distance").Levenshtein
    rng = random.Random(99)
    for m in (65, 200, 1000):
        q = random_text(rng, ALPHABETS["astral"], m)
        t = mutate(rng, q, ALPHABETS["astral"], 30)
        assert mod.levenshtein_score(q, t) == lev.distance(q, t)
        assert mod.levenshtein_score(q, t, 10) == min(lev.distance(q, t), 11)


def test_random_against_peer(mod):
    require(mod, *FUNCS)
    lev = pytest.importorskip("rapidfuzz.distance").Levenshtein
    rng = random.Random(3)
    for _ in range(300):
        alphabet = ALPHABETS[rng.choice(list(ALPHABETS))]
        q = random_text(rng, alphabet, rng.randrange(0, 300))
        t = mutate(rng, q, alphabet, rng.randrange(0, 40))
        assert mod.levenshtein_score(q, t) == lev.distance(q, t)
        assert mod.levenshtein_normalized_score(q, t) == \
            pytest.approx(lev.normalized_similarity(q, t), abs=1e-12)


# --- long queries under a cut-off --------------------------------------------
#
# A cut-off c confines the paths that matter to the diagonals within c of the
# two ends; long queries compute only the words those diagonals cross, so the
# cut-offs below sit on and around the band's edges and the word boundaries.


def cutoff_targets(rng, q):
    """Targets whose best paths hug different diagonals: a few edits, many
    edits, a copy shifted by k (k symbols in front, k dropped at the end),
    a prefix, and an unrelated string (stops early)."""
    m, k = len(q), max(1, len(q) // 20)
    return [mutate(rng, q, "acgt", 3), mutate(rng, q, "acgt", m // 8),
            "t" * k + q[:-k], q[k:] + "g" * (2 * k), q[: m // 2],
            random_text(rng, "acgt", m + 7)]


def cutoffs_around(d, m, n):
    edge = abs(m - n)
    return sorted({c for c in (0, 1, 2, d - 2, d - 1, d, d + 1, edge - 1, edge, edge + 1,
                               63, 64, 65, 127, 128, 129, max(m, n) - 1, max(m, n)) if c >= 0})


@pytest.mark.parametrize("m", [65, 127, 128, 129, 191, 193, 300, 1000])
def test_long_cutoffs_against_reference(mod, m):
    """min(distance, c + 1) for every cut-off around the distance, the band
    edges and the word boundaries, on every road and the prepared query."""
    require(mod, "levenshtein_score", "levenshtein_scores", *PREP)
    rng = random.Random(m + 77)
    q = random_text(rng, "acgt", m)
    targets = cutoff_targets(rng, q)
    distances = [cached_distance(q, t) for t in targets]
    prepared = mod._prepare_levenshtein_score(q)
    for t, d in zip(targets, distances):
        roads = [(q, t), (q.encode(), t.encode()), (list(q), tuple(t)),
                 (q.replace("a", "\u0100"), t.replace("a", "\u0100")),
                 (q.replace("a", "\U0001f600"), t.replace("a", "\U0001f600"))]
        for c in cutoffs_around(d, m, len(t)):
            want = min(d, c + 1)
            assert [mod.levenshtein_score(a, b, c) for a, b in roads] == [want] * len(roads), c
            assert mod._levenshtein_score_prepared(prepared, t, c) == want
    for c in (0, 5, 64, 200):
        assert mod.levenshtein_scores(q.encode(), [t.encode() for t in targets], c).tolist() == \
            [min(d, c + 1) for d in distances]


def test_long_cutoffs_against_peer(mod):
    """Pairs of up to 6,000 symbols, related and unrelated, with small
    cut-offs, both orders."""
    require(mod, "levenshtein_score")
    lev = pytest.importorskip("rapidfuzz.distance").Levenshtein
    rng = random.Random(41)
    for _ in range(40):
        alphabet = ALPHABETS[rng.choice(list(ALPHABETS))]
        q = random_text(rng, alphabet, rng.randrange(65, 6000))
        t = mutate(rng, q, alphabet, rng.randrange(0, 120)) if rng.random() < 0.8 else \
            random_text(rng, alphabet, rng.randrange(1, 6000))
        d = lev.distance(q, t)
        for c in {0, 3, 50, 64, 100, d - 1, d}:
            if c >= 0:
                assert mod.levenshtein_score(q, t, c) == min(d, c + 1)
                assert mod.levenshtein_score(t, q, c) == min(d, c + 1)


def test_modules_agree(varnel, generic):
    require(varnel, "levenshtein_score")
    require(generic, "levenshtein_score")
    for q, t in PAIRS:
        for c in (None, 0, 2, 17):
            assert varnel.levenshtein_score(q, t, c) == generic.levenshtein_score(q, t, c)


@pytest.mark.parametrize(
    "query, target, cutoff, expected",
    [
        ("", "", None, 1.0),
        ("", "abc", None, 0.0),
        ("abcd", "wxyz", 0, 0.75),
        ("abcd", "wxyz", None, 0.0),
        ("abcd", "abce", None, 0.75),
        ("abcd", "abcd", 0, 1.0),
        ("abcd", "ab", -5, 0.5),
        (b"abcd", "abcd", None, 1.0),
        ([1, 2], [2], None, 0.5),
    ],
)
def test_normalized(mod, query, target, cutoff, expected):
    require(mod, "levenshtein_normalized_score")
    got = mod.levenshtein_normalized_score(query, target, cutoff)
    assert isinstance(got, float) and got == expected


class IntLike:
    def __index__(self):
        return 2


@pytest.mark.parametrize("func", FUNCS)
def test_cutoff_conversion(mod, func):
    require(mod, func)
    f = getattr(mod, func)
    assert f("intention", "execution", IntLike()) == f("intention", "execution", 2)
    for bad in (1.5, 2**64, "3"):
        with pytest.raises(RuntimeError, match="std::bad_cast"):
            f("intention", "execution", bad)


@pytest.mark.parametrize(
    "query, target, exc, text",
    [
        (b"ab", "\u0100b", TypeError, "bytes and str inputs cannot be aligned directly"),
        ("\u0100b", b"ab", TypeError, "bytes and str inputs cannot be aligned directly"),
        (bytearray(b"ab"), b"ab", TypeError, "ndarray inputs are only supported"),
        ("ab", memoryview(b"ab"), TypeError, "ndarray inputs are only supported"),
        ([1], bytearray(b"a"), TypeError, "ndarray inputs are only supported"),
        (5, "ab", TypeError, "^query must be bytes, str, or a sequence of immutable hashable"),
        (None, "ab", TypeError, "^query must be bytes, str, or a sequence of immutable hashable"),
        ("ab", None, TypeError, "^target must be bytes, str, or a sequence of immutable hashable"),
        (["a"], 5, TypeError, "^target must be bytes, str, or a sequence of immutable hashable"),
        ([[1]], [1], TypeError, "unhashable"),
        ("ab", [{}], TypeError, "unhashable"),
    ],
)
@pytest.mark.parametrize("func", FUNCS)
def test_errors(mod, func, query, target, exc, text):
    require(mod, func)
    with pytest.raises(exc, match=text):
        getattr(mod, func)(query, target)


def test_numpy_array_refused(mod):
    require(mod, "levenshtein_score")
    np = pytest.importorskip("numpy")
    for arr in (np.array([1, 2], dtype=np.int32), np.array([True, False])):
        with pytest.raises(TypeError, match="ndarray inputs are only supported"):
            mod.levenshtein_score(arr, [1, 2])


def test_subclasses_take_byte_road(mod):
    require(mod, "levenshtein_score")

    class B(bytes):
        pass

    class S(str):
        pass

    assert mod.levenshtein_score(B(b"kitten"), S("sitting")) == 3
    assert mod.levenshtein_score(S("\u0100itten"), S("sitting")) == 3


# --- prepared query ---------------------------------------------------------

PREP = ("_prepare_levenshtein_score", "_levenshtein_score_prepared")


@pytest.mark.parametrize("m", [0, 1, 5, 63, 64, 65, 128, 129, 300])
def test_prepared_agrees_with_pairwise(mod, m):
    require(mod, *PREP, "levenshtein_score")
    rng = random.Random(m + 1000)
    q = random_text(rng, "ab\xe9z", m)
    p = mod._prepare_levenshtein_score(q)
    assert p.query_size == m
    assert p.single_word is (1 <= m <= 64)
    targets = [q, "", mutate(rng, q, "ab\xe9z", 4), random_text(rng, "ab\xe9z", m + 70)]
    targets += [random_text(rng, "ab\xe9z", rng.randrange(0, 200)) for _ in range(10)]
    for t in targets:
        for target in (t, t.encode("latin-1")):
            for c in (None, -1, -3, 0, 1, 4, 2**63 - 1):
                assert mod._levenshtein_score_prepared(p, target, c) == \
                    mod.levenshtein_score(q, target, c)
    assert mod._levenshtein_score_prepared(p, "abc", score_cutoff=None) == \
        mod.levenshtein_score(q, "abc")


def test_prepared_bytes_query(mod):
    require(mod, *PREP)
    p = mod._prepare_levenshtein_score(b"caf\xe9")
    assert mod._levenshtein_score_prepared(p, "caf\xe9") == 0
    assert mod._levenshtein_score_prepared(p, b"cafe", 0) == 1
    e = mod._prepare_levenshtein_score(b"")
    assert (e.query_size, e.single_word) == (0, False)
    assert mod._levenshtein_score_prepared(e, b"abcd", 0) == 4


@pytest.mark.parametrize("query", ["\u0100bc", [1, 2], bytearray(b"ab"), ("a",), 5, None])
def test_prepare_refuses_non_byte_like(mod, query):
    require(mod, *PREP)
    assert mod._prepare_levenshtein_score(query) is None


@pytest.mark.parametrize("target", ["\u0100bc", ["a"], bytearray(b"ab"), 5, None])
def test_prepared_returns_none_for_non_byte_like(mod, target):
    require(mod, *PREP)
    p = mod._prepare_levenshtein_score("abc")
    assert mod._levenshtein_score_prepared(p, target) is None
    assert mod._levenshtein_score_prepared(p, target, 1.5) is None


def test_prepared_errors(mod):
    require(mod, *PREP)
    p = mod._prepare_levenshtein_score("abc")
    with pytest.raises(RuntimeError, match="std::bad_cast"):
        mod._levenshtein_score_prepared(p, "abd", 1.5)
    for wrong in (None, "abc", object()):
        with pytest.raises(TypeError):
            mod._levenshtein_score_prepared(wrong, "abd")
    with pytest.raises(TypeError):
        type(p)()
    with pytest.raises(AttributeError):
        p.query_size = 3
