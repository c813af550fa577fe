"""Jaro and Jaro-Winkler similarity: pairwise, one-to-many and top-k."""

import math
import random

import pytest

from conftest import require

# Failures inside the shared helpers show their values too.
pytest.register_assert_rewrite("metric_helpers")

from metric_helpers import (  # noqa: E402
    BATCH_KINDS, ENCODINGS, KIND_MIXES, STR_KINDS, as_other_kind, batch_encoders, mutate,
    random_symbols, ref_jaro, ref_jaro_winkler, ref_prefix)

np = pytest.importorskip("numpy")


# --- plain references: metric_helpers (ref_jaro, ref_prefix, ref_jaro_winkler)

def rand_text(rng, n, alphabet="abcd"):
    return "".join(rng.choice(alphabet) for _ in range(n))


# --- pairwise ----------------------------------------------------------------

@pytest.mark.parametrize("a, b, expected", [
    ("", "", 1.0),
    ("", "a", 0.0),
    ("a", "", 0.0),
    ("a", "a", 1.0),
    ("ab", "ba", 0.0),
    ("abcd", "abdc", 11 / 12),
    ("martha", "marhta", 0.9444444444444445),
    ("abcdef", "abcefd", 0.9444444444444445),
])
def test_jaro_examples(mod, a, b, expected):
    require(mod, "jaro_similarity")
    for x, y in ((a, b), (a.encode(), b.encode()), (list(a), list(b)), (tuple(a), tuple(b))):
        assert mod.jaro_similarity(x, y) == expected


def test_jaro_winkler_examples(mod):
    require(mod, "jaro_winkler_similarity")
    jw = mod.jaro_winkler_similarity
    assert jw("martha", "marhta") == 0.9611111111111111
    assert jw("", "") == 1.0 and jw("", "x") == 0.0
    j = mod.jaro_similarity("martha", "marhta")
    assert jw("martha", "marhta", prefix_threshold=j + 1e-12) == j
    assert jw("martha", "marhta", prefix_threshold=j) > j  # equal threshold boosts
    assert jw("martha", "marhta", prefix_threshold=math.nan) > j
    assert jw("martha", "marhta", prefix_cap=0) == j
    assert jw("martha", "martha", prefix_weight=7.0) == 1.0
    # No clamp: weight 0.5 with a prefix of 4 lifts a Jaro value of 0.6 above 1.
    a, b = "abcdefghij", "abcdxyzwvu"
    j = mod.jaro_similarity(a, b)
    assert j == pytest.approx(0.6)
    assert jw(a, b, prefix_weight=0.5, prefix_threshold=0.0) == j + 4 * 0.5 * (1 - j) > 1.0
    assert jw(a, b, prefix_weight=-1.0, prefix_threshold=0.0) < j


@pytest.mark.parametrize("kwargs", [{"prefix_cap": -1}, {"prefix_cap": 4.0},
                                    {"prefix_weight": "x"}, {"prefix_threshold": None}])
def test_jaro_winkler_refuses_arguments(mod, kwargs):
    require(mod, "jaro_winkler_similarity")
    with pytest.raises(TypeError):
        mod.jaro_winkler_similarity("a", "b", **kwargs)


def test_pair_input_kinds(mod):
    require(mod, "jaro_similarity", "jaro_winkler_similarity")
    # bytes against a one-byte str takes the byte road; wider str is refused.
    assert mod.jaro_similarity(b"caf\xe9s", "caf\xe9") == mod.jaro_similarity(b"caf\xe9s", b"caf\xe9")
    for f in (mod.jaro_similarity, mod.jaro_winkler_similarity):
        with pytest.raises(TypeError, match="bytes and str inputs cannot be aligned"):
            f(b"abc", "ab\u0101")
        with pytest.raises(TypeError, match="score-only path"):
            f(np.array([1, 2], dtype=np.int64), np.array([1, 2], dtype=np.int64))
        with pytest.raises(TypeError, match="must be bytes, str, or a sequence"):
            f("abc", 5)
    # Objects compare by equality, across token widths of the code points.
    assert mod.jaro_similarity([1, 2.0, "x"], (1.0, 2, "x")) == 1.0
    wide = "\U0001F600\u0101ab"
    assert mod.jaro_similarity(wide, "\u0101\U0001F600ab") == ref_jaro(wide, "\u0101\U0001F600ab")


def test_pairs_against_reference(mod):
    """Random pairs over every road (bytes/str of each storage kind/lists),
    lengths straddling the 64-byte single-word limit."""
    require(mod, "jaro_similarity", "jaro_winkler_similarity")
    rng = random.Random(1234)
    lengths = [0, 1, 2, 3, 5, 31, 63, 64, 65, 100, 127, 128, 129, 200]
    for _ in range(250):
        alphabet = rng.choice(["ab", "abcd", "abcdefghij"])
        a = rand_text(rng, rng.choice(lengths), alphabet)
        b = rand_text(rng, rng.choice(lengths), alphabet)
        expected = ref_jaro(a, b)
        assert mod.jaro_similarity(a.encode(), b.encode()) == expected
        assert mod.jaro_similarity(a, b) == expected
        assert mod.jaro_similarity(a.replace("a", "\u0101"), b.replace("a", "\u0101")) == expected
        assert mod.jaro_similarity(a.replace("a", "\U00010000"),
                                   b.replace("a", "\U00010000")) == expected
        assert mod.jaro_similarity(list(a), list(b)) == expected
        w, t, c = rng.choice([(0.1, 0.7, 4), (0.25, 0.0, 10), (0.3, 0.9, 2)])
        assert mod.jaro_winkler_similarity(a, b, prefix_weight=w, prefix_threshold=t,
                                           prefix_cap=c) == ref_jaro_winkler(a, b, w, t, c)


def test_long_pairs_against_reference(mod):
    """Long inputs with heavy symbol repetition: the flag-array form on bytes
    and on tokens of every width."""
    require(mod, "jaro_similarity")
    rng = random.Random(77)
    for _ in range(12):
        alphabet = rng.choice(["a", "ab", "abc", "abcdefghijklmnopqrstuvwxyz"])
        a = rand_text(rng, rng.randrange(250, 600), alphabet)
        b = rand_text(rng, rng.randrange(0, 600), alphabet)
        if rng.random() < 0.5:
            b = a[rng.randrange(0, 40):] + b[:50]
        expected = ref_jaro(a, b)
        assert mod.jaro_similarity(a.encode(), b.encode()) == expected
        assert mod.jaro_similarity(a.replace("b", "\u0101"), b.replace("b", "\u0101")) == expected
        assert mod.jaro_similarity(a.replace("b", "\U00010000"),
                                   b.replace("b", "\U00010000")) == expected
        assert mod.jaro_similarity(a.split("a"), b.split("a")) == ref_jaro(a.split("a"),
                                                                           b.split("a"))


@pytest.mark.parametrize("na, nb", [
    (65, 65), (66, 67), (68, 65), (69, 70), (64, 129), (130, 65), (191, 192),
    (254, 255), (256, 257), (1000, 998), (1003, 1001), (3000, 2500),
])
def test_long_byte_pairs_over_every_byte(mod, na, nb):
    """Long pairs over all 256 byte values and over a few: the target's
    positions grouped by byte in one part below 256 bytes and in four from
    there (each length modulo 4), in either order of the sides."""
    require(mod, "jaro_similarity", "jaro_winkler_similarity")
    rng = random.Random(na * 1009 + nb)
    for symbols in (range(256), b"\x00\x7f\x80\xff", b"ab"):
        symbols = bytes(symbols)
        a = bytes(rng.choice(symbols) for _ in range(na))
        b = bytearray(a[:nb]) + bytes(rng.choice(symbols) for _ in range(nb - min(na, nb)))
        for _ in range(nb // 6):
            b[rng.randrange(nb)] = rng.choice(symbols)
        b = bytes(b)
        for x, y in ((a, b), (b, a)):
            expected = ref_jaro(list(x), list(y))
            assert mod.jaro_similarity(x, y) == expected
            assert mod.jaro_similarity(x.decode("latin-1"), y.decode("latin-1")) == expected
            assert mod.jaro_winkler_similarity(x, y) == ref_jaro_winkler(
                list(x), list(y), 0.1, 0.7, 4)


def test_pairs_against_peers(mod):
    require(mod, "jaro_similarity", "jaro_winkler_similarity")
    rf = pytest.importorskip("rapidfuzz")
    rng = random.Random(99)
    for _ in range(300):
        a = rand_text(rng, rng.randrange(0, 90), "abcdef")
        b = rand_text(rng, rng.randrange(0, 90), "abcdef")
        j = mod.jaro_similarity(a, b)
        assert j == pytest.approx(rf.distance.Jaro.similarity(a, b), abs=1e-12)
        if j != 0.7:  # the peer boosts only strictly above its threshold
            assert mod.jaro_winkler_similarity(a, b) == pytest.approx(
                rf.distance.JaroWinkler.similarity(a, b), abs=1e-12)


# --- one-to-many -------------------------------------------------------------

def batch(rng, q, count, max_len, alphabet="abcd"):
    out = [q, "", q[: len(q) // 2], q[::-1]]
    while len(out) < count:
        if rng.random() < 0.5 and q:
            t = list(q[: max_len])
            for _ in range(rng.randrange(1, 6)):
                i = rng.randrange(len(t))
                j = rng.randrange(len(t))
                t[i], t[j] = t[j], t[i]
            out.append("".join(t))
        else:
            out.append(rand_text(rng, rng.randrange(0, max_len + 1), alphabet))
    return [t[:max_len] for t in out[:count]]


@pytest.mark.parametrize("qlen, tlen", [
    (0, 10), (5, 0), (64, 64), (64, 65), (65, 64), (1, 128), (128, 128), (129, 64), (129, 192),
    (192, 193), (193, 1), (200, 129), (256, 256), (20, 256), (257, 40), (40, 257),
])
@pytest.mark.parametrize("count", [0, 1, 2, 7])
def test_roads_agree(mod, qlen, tlen, count):
    """Vector road (each query/target length class), per-target road and the
    pairwise function give the same bits."""
    require(mod, "jaro_similarities", "jaro_winkler_similarities", "jaro_similarity")
    rng = random.Random(qlen * 1000 + tlen * 10 + count)
    q = rand_text(rng, qlen)
    targets = batch(rng, q, count, tlen)
    if count:
        targets[-1] = rand_text(rng, tlen)  # the longest target sets the class
    expected = [ref_jaro(q, t) for t in targets]
    got = mod.jaro_similarities(q.encode(), [t.encode() for t in targets])
    assert got.dtype == np.float64 and got.shape == (count,)
    assert got.tolist() == expected
    assert mod.jaro_similarities(q, targets).tolist() == expected
    # One target the vector road cannot take sends the batch per target.
    for extra in ("x" * 257 + "a", "ab\u0101", ["a", "b"]):
        mixed = mod.jaro_similarities(q, targets + [extra])
        assert mixed.tolist() == expected + [mod.jaro_similarity(q, extra)]
    jw = mod.jaro_winkler_similarities(q.encode(), [t.encode() for t in targets],
                                       prefix_weight=0.2, prefix_threshold=0.5, prefix_cap=6)
    assert jw.tolist() == [ref_jaro_winkler(q, t, 0.2, 0.5, 6) for t in targets]


# Lengths around the one-word limit of the query's table (64 symbols) and
# its later words, and beyond the vector road's 256 bytes.
ROAD_LENGTHS = [0, 1, 2, 5, 40, 63, 64, 65, 127, 128, 129, 200, 300]
WINKLER = dict(prefix_weight=0.2, prefix_threshold=0.0, prefix_cap=6)


def road_cases():
    """(query, targets) symbol lists, one per query length: targets a few
    edits away (lengths on both sides of the query's) and unrelated ones."""
    rng = random.Random(31)
    for m in ROAD_LENGTHS:
        a = random_symbols(rng, m, rng.choice([3, 16]))
        targets = [a, []] + [mutate(rng, a, 16, rng.randrange(1, 8)) for _ in range(4)]
        targets += [random_symbols(rng, rng.choice(ROAD_LENGTHS), 16) for _ in range(2)]
        yield a, targets


@pytest.fixture(scope="module")
def road_references():
    """The cases with their reference Jaro and Jaro-Winkler values, for the
    symbols as given and for targets in another str kind."""
    out = []
    for a, targets in road_cases():
        plain = [(ref_jaro(a, t), ref_jaro_winkler(a, t, 0.2, 0.0, 6)) for t in targets]
        other = [(ref_jaro(a, as_other_kind(t)),
                  ref_jaro_winkler(a, as_other_kind(t), 0.2, 0.0, 6)) for t in targets]
        out.append((a, targets, plain, other))
    return out


@pytest.mark.parametrize("kind", BATCH_KINDS)
def test_batches_against_reference_on_every_road(mod, kind, road_references):
    """One query against many targets: bytes (vector road, and target by
    target past 256 bytes), str of each storage kind and mixes of kinds
    (code points read where the str keeps them), tuples and lists of
    objects (items by their ids), through the query's one-word and
    multi-word tables; Jaro-Winkler with every pair boosted."""
    require(mod, "jaro_similarities", "jaro_winkler_similarities", "jaro_winkler_top_k")
    enc_q, enc_t, mixed = batch_encoders(kind)
    for a, syms, plain, other in road_references:
        expected = other if mixed else plain
        q, targets = enc_q(a), [enc_t(t) for t in syms]
        assert mod.jaro_similarities(q, targets).tolist() == [j for j, _ in expected]
        jw = mod.jaro_winkler_similarities(q, iter(targets), **WINKLER)
        assert jw.tolist() == [w for _, w in expected]
        top = mod.jaro_winkler_top_k(q, targets, k=len(targets), **WINKLER)
        assert [(s, i) for _, s, i in top] == [(w, i) for i, (_, w) in enumerate(expected)]


@pytest.mark.parametrize("weight, threshold, cap", [
    (0.1, 0.7, 4), (0.5, 0.0, 100), (0.1, math.nan, 4), (math.inf, 0.0, 4), (-0.3, 0.5, 0),
])
@pytest.mark.parametrize("kind", ["bytes", "latin1", "ucs2", "tuple"])
def test_winkler_batches_equal_pairs(mod, kind, weight, threshold, cap):
    """Every boost rule of the pair function (threshold at or below the Jaro
    value, NaN, an infinite weight times an empty prefix or a zero (1 - j),
    no clamp) gives the same bits one query against many."""
    require(mod, "jaro_winkler_similarities", "jaro_winkler_similarity")
    rng = random.Random(4)
    enc = ENCODINGS[kind]
    a = random_symbols(rng, 20, 4)
    syms = [a, [], a[:3] + a[4:], [9] + a[1:], mutate(rng, a, 4, 3), a[5:] + a[:5]]
    q, targets = enc(a), [enc(t) for t in syms]
    kwargs = dict(prefix_weight=weight, prefix_threshold=threshold, prefix_cap=cap)
    got = mod.jaro_winkler_similarities(q, targets + [list(q)], **kwargs)
    want = [mod.jaro_winkler_similarity(q, t, **kwargs) for t in targets + [list(q)]]
    assert np.array_equal(got, want, equal_nan=True)
    assert np.array_equal(mod.jaro_winkler_similarities(q, targets, **kwargs), want[:-1],
                          equal_nan=True)


def test_vector_windows_and_blocks(mod):
    """Window edges, repeated symbols inside one window and matches that cross
    the 64-position block boundaries, two lanes of different lengths."""
    require(mod, "jaro_similarities")
    rng = random.Random(7)
    for _ in range(60):
        qlen = rng.choice([60, 63, 64, 65, 127, 128, 130, 191, 192, 193, 255, 256])
        alphabet = rng.choice(["a", "ab", "abc", "abcdefghijklmnop"])
        q = rand_text(rng, qlen, alphabet)
        targets = []
        for _ in range(rng.randrange(1, 9)):
            t = list(q)
            shift = rng.randrange(0, 10)
            t = t[shift:] + t[:shift] if rng.random() < 0.5 else t
            t = t[: rng.randrange(0, 257)]
            targets.append("".join(t))
        assert mod.jaro_similarities(q, targets).tolist() == [ref_jaro(q, t) for t in targets]


@pytest.mark.parametrize("qlen", [0, 1, 17, 64, 65, 130, 256])
def test_vector_batches_of_mixed_lengths(mod, qlen):
    """Targets of every length up to 256 in shuffled order: the two-lane
    steps pair targets of close lengths (and what is left over with each
    other), so each value must still land at its own index; a query of at
    most 64 bytes keeps one block against targets of up to 256."""
    require(mod, "jaro_similarities", "jaro_winkler_similarities", "jaro_similarity",
            "jaro_winkler_similarity")
    rng = random.Random(qlen)
    q = rand_text(rng, qlen, "abc")
    lengths = list(range(0, 257, 3)) + [63, 64, 65, 127, 128, 129, 192, 193, 256, 256, 7]
    rng.shuffle(lengths)
    texts = [(q * 8)[rng.randrange(4):][:n] if q and rng.random() < 0.5 else rand_text(rng, n, "abc")
             for n in lengths]
    for qq, targets in ((q, texts), (q.encode(), [t.encode() for t in texts])):
        assert mod.jaro_similarities(qq, targets).tolist() == \
            [mod.jaro_similarity(qq, t) for t in targets]
        assert mod.jaro_winkler_similarities(qq, targets, **WINKLER).tolist() == \
            [mod.jaro_winkler_similarity(qq, t, **WINKLER) for t in targets]
    assert mod.jaro_similarities(q, texts[:12]).tolist() == [ref_jaro(q, t) for t in texts[:12]]


@pytest.mark.parametrize("kind", BATCH_KINDS)
@pytest.mark.parametrize("m", [128, 129, 300, 2000])
def test_long_queries_against_pairs_and_reference(mod, kind, m):
    """Queries of more than two words scan every target over the query's
    positions grouped by symbol, built once for the call (bytes, code points
    by value or by their table's ids, item ids), with heavy repetition, a
    symbol the query lacks, code points past the query's largest and
    targets up to three times the query: each entry equals the pair
    function's (which groups the target instead), and the reference's where
    the lengths keep it quick."""
    require(mod, "jaro_similarities", "jaro_winkler_similarities", "jaro_similarity",
            "jaro_winkler_similarity")
    enc_q, enc_t, mixed = batch_encoders(kind)
    rng = random.Random(m * 100 + len(kind))
    for alphabet in (2, 30):
        a = random_symbols(rng, m, alphabet)
        syms = [a, [], a[:1], a[m // 3:], a[::-1], mutate(rng, a, alphabet, m // 8 + 1),
                a[7:] + a[:7], random_symbols(rng, 40, alphabet),
                random_symbols(rng, 3 * m, alphabet), [31] * 50]
        q, targets = enc_q(a), [enc_t(t) for t in syms]
        got = mod.jaro_similarities(q, targets).tolist()
        assert got == [mod.jaro_similarity(q, t) for t in targets]
        jw = mod.jaro_winkler_similarities(q, iter(targets), **WINKLER).tolist()
        assert jw == [mod.jaro_winkler_similarity(q, t, **WINKLER) for t in targets]
        if m <= 300 and not mixed:
            assert got == [ref_jaro(a, t) for t in syms]


@pytest.mark.parametrize("kinds", KIND_MIXES)
@pytest.mark.parametrize("m", [1, 40, 64, 65, 129])
def test_str_batches_of_long_targets(mod, kinds, m):
    """A str query against str targets of other storage kinds, some longer
    than 256 code points: short queries read every target where it is kept,
    longer ones read the targets as the query's ids; each entry equals the
    reference's."""
    require(mod, "jaro_similarities", "jaro_winkler_similarities")
    enc_q, enc_t = STR_KINDS[kinds[0]], STR_KINDS[kinds[1]]
    rng = random.Random(m)
    a = random_symbols(rng, m, 16)
    syms = [a, [], a * 5, (a * 9)[3:], random_symbols(rng, 300, 16), random_symbols(rng, 600, 16),
            mutate(rng, a, 16, 3)]
    q, targets = enc_q(a), [enc_t(t) for t in syms]
    other = [as_other_kind(t) for t in syms]
    assert mod.jaro_similarities(q, targets).tolist() == [ref_jaro(a, t) for t in other]
    assert mod.jaro_winkler_similarities(q, targets, **WINKLER).tolist() == \
        [ref_jaro_winkler(a, t, 0.2, 0.0, 6) for t in other]


def test_long_query_against_text_and_item_targets(mod):
    """One long str query meets str targets (its code points) and list or
    tuple targets (its items) in one call, for every one-query function and
    extract's Jaro scorers."""
    require(mod, "jaro_similarities", "jaro_winkler_similarities", "jaro_top_k", "extract")
    rng = random.Random(12)
    q = "".join(rng.choice("ab\u0430\U0001F600") for _ in range(300))
    targets = [q, list(q), q[::-1], list(q[50:]), tuple(q[:200]), "", [], q[:100] + "xyz",
               ["ab", "a"] * 40]
    want = [ref_jaro(q, t) for t in targets]
    assert mod.jaro_similarities(q, targets).tolist() == want
    want_jw = [ref_jaro_winkler(q, t) for t in targets]
    assert mod.jaro_winkler_similarities(q, targets).tolist() == want_jw
    top = mod.jaro_top_k(q, targets, len(targets))
    assert sorted((i, s) for _, s, i in top) == list(enumerate(want))
    for scorer, scores in ((6, want), (7, want_jw)):
        got = mod.extract(q, targets, scorer=scorer, k=len(targets))
        assert sorted((i, s) for _, s, i in got) == list(enumerate(scores))


def test_one_to_many_against_peer(mod):
    require(mod, "jaro_similarities", "jaro_winkler_similarities")
    rf = pytest.importorskip("rapidfuzz")
    rng = random.Random(3)
    for _ in range(15):
        q = rand_text(rng, rng.randrange(1, 300), "abcdefgh")
        targets = [rand_text(rng, rng.randrange(0, 300), "abcdefgh") for _ in range(21)]
        peer = rf.process.cdist([q], targets, scorer=rf.distance.Jaro.similarity,
                                dtype=np.float64, workers=1)[0]
        assert mod.jaro_similarities(q, targets) == pytest.approx(peer.tolist(), abs=1e-12)


def test_generators_and_sequences(mod):
    require(mod, "jaro_similarities", "jaro_winkler_similarities", "jaro_top_k",
            "jaro_winkler_top_k")
    q = "martha"
    for targets in (["marhta", "mart", "x" * 300], ["marhta", "ab\u0101"], ["marhta", "mar"]):
        for name in ("jaro_similarities", "jaro_winkler_similarities"):
            f = getattr(mod, name)
            assert f(q, iter(targets)).tolist() == f(q, targets).tolist() == f(q, tuple(targets)).tolist()
        for name in ("jaro_top_k", "jaro_winkler_top_k"):
            f = getattr(mod, name)
            assert f(q, (t for t in targets)) == f(q, targets)
    # A one-shot query is read once for all targets.
    assert mod.jaro_similarities(iter("abc"), ["abc", "abd"]).tolist() == \
        mod.jaro_similarities(list("abc"), ["abc", "abd"]).tolist()


@pytest.mark.parametrize("make", [iter, list, lambda s: (c for c in s)],
                         ids=["iterator", "list", "generator"])
def test_jaro_winkler_reads_one_shot_inputs_once(mod, make):
    # The prefix boost reads the pair again after the Jaro value: an iterator
    # must not be found empty the second time.
    require(mod, "jaro_winkler_similarity", "jaro_winkler_similarities", "jaro_winkler_top_k")
    pairs = [("martha", "marhta"), ("dwayne", "duane"), ("dixon", "dicksonx"), ("ab", "")]
    for a, b in pairs:
        expected = ref_jaro_winkler(a, b)
        assert mod.jaro_winkler_similarity(make(a), make(b)) == pytest.approx(expected, abs=1e-12)
    targets = [b for _, b in pairs]
    expected = [ref_jaro_winkler("martha", b) for b in targets]
    got = mod.jaro_winkler_similarities(make("martha"), [make(b) for b in targets])
    assert got.tolist() == pytest.approx(expected, abs=1e-12)
    top = mod.jaro_winkler_top_k(make("martha"), [make(b) for b in targets], k=len(targets))
    assert sorted(s for _, s, _ in top) == pytest.approx(sorted(expected), abs=1e-12)
    assert all(list(t) == list(targets[i]) for t, _, i in top)


def test_text_as_targets(mod):
    require(mod, "jaro_similarities", "jaro_top_k", "jaro_winkler_top_k")
    got = mod.jaro_similarities("abc", "abd")
    assert got.tolist() == [mod.jaro_similarity("abc", c) for c in "abd"]
    for f in (mod.jaro_top_k, mod.jaro_winkler_top_k):
        for targets in ("abd", b"abd"):
            with pytest.raises(TypeError, match="not a single str/bytes"):
                f("abc", targets)
    with pytest.raises(TypeError, match="must be bytes, str, or a sequence"):
        mod.jaro_similarities(b"abc", b"abd")  # items are ints
    with pytest.raises(TypeError, match="targets must be a sequence of target sequences"):
        mod.jaro_similarities("abc", 5)
    with pytest.raises(TypeError, match="bytes and str inputs"):
        mod.jaro_similarities(b"abc", ["abc", "x\u0101"])


def test_empty_cases(mod):
    require(mod, "jaro_similarities", "jaro_winkler_similarities", "jaro_top_k",
            "jaro_winkler_top_k")
    for f in (mod.jaro_similarities, mod.jaro_winkler_similarities):
        r = f("abc", [])
        assert r.dtype == np.float64 and r.shape == (0,)
        assert f("", ["", "a", b""]).tolist() == [1.0, 0.0, 1.0]
    assert mod.jaro_top_k("abc", []) == [] and mod.jaro_winkler_top_k("abc", []) == []
    assert mod.jaro_top_k("abc", ["a", "b"], 0) == []


def test_winkler_threshold_above_all(mod):
    require(mod, "jaro_similarities", "jaro_winkler_similarities")
    rng = random.Random(8)
    q = rand_text(rng, 30)
    targets = batch(rng, q, 20, 40)
    assert mod.jaro_winkler_similarities(q, targets, prefix_threshold=1.5).tolist() == \
        mod.jaro_similarities(q, targets).tolist()


def test_top_k(mod):
    require(mod, "jaro_top_k", "jaro_winkler_top_k", "jaro_similarities")
    rng = random.Random(21)
    q = rand_text(rng, 12)
    targets = batch(rng, q, 30, 20)
    scores = mod.jaro_similarities(q, targets).tolist()
    # k >= n: every target in input order.
    assert mod.jaro_top_k(q, targets, 30) == [(t, s, i) for i, (t, s) in enumerate(zip(targets, scores))]
    for k in (1, 3, 10):
        got = mod.jaro_top_k(q, targets, k=k)
        assert len(got) == k
        assert all(targets[i] is t and scores[i] == s for t, s, i in got)
        assert sorted(s for _, s, _ in got) == sorted(scores)[-k:]
        assert got[0][1] == min(s for _, s, _ in got)  # heap order: worst kept first
    jw = mod.jaro_winkler_top_k(q, targets, k=4, prefix_weight=0.2)
    expected = sorted(ref_jaro_winkler(q, t, 0.2) for t in targets)[-4:]
    assert sorted(s for _, s, _ in jw) == expected
    with pytest.raises(TypeError):
        mod.jaro_winkler_top_k(q, targets, 3)  # k is keyword-only


def test_modules_agree(varnel, generic):
    require(varnel, "jaro_similarities", "jaro_winkler_similarities")
    require(generic, "jaro_similarities", "jaro_winkler_similarities")
    rng = random.Random(55)
    for qlen in (0, 3, 64, 65, 150, 256, 300):
        q = rand_text(rng, qlen, "abcde").encode()
        targets = [t.encode() for t in batch(rng, q.decode(), 25, 256, "abcde")]
        assert varnel.jaro_similarities(q, targets).tolist() == \
            generic.jaro_similarities(q, targets).tolist()
        assert varnel.jaro_winkler_similarities(q, targets, prefix_threshold=0.0).tolist() == \
            generic.jaro_winkler_similarities(q, targets, prefix_threshold=0.0).tolist()
