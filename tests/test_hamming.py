"""Hamming distance: pairwise, normalised, one query against many targets
(byte fast path and per-target road), top-k."""

import random

import pytest

# Failures inside the shared checks show their values too.
pytest.register_assert_rewrite("metric_helpers")

from conftest import require  # noqa: E402
from metric_helpers import (  # noqa: E402
    BATCH_KINDS, ENCODINGS, KIND_MIXES, PAIR_KINDS, STR_KINDS, as_other_kind, batch_encoders,
    check_targets_not_a_sequence, check_top_k_argument_errors,
    check_top_k_selects_from_the_scores, encode_pair, random_symbols)

np = pytest.importorskip("numpy")

PAIR = ("hamming_score", "hamming_normalized_score")
SCORES = ("hamming_scores", "hamming_normalized_scores")
TOPK = ("hamming_top_k", "hamming_normalized_top_k")

LENGTHS = [0, 1, 2, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65, 127, 128, 129, 600]


def ref_hamming(a, b):
    assert len(a) == len(b)
    return sum(x != y for x, y in zip(a, b))


def pair_message(q, t):
    return (rf"^Hamming requires equal-length inputs \(query has length {q}, "
            rf"target has length {t}\)$")


def random_equal_pair(rng, n):
    a = random_symbols(rng, n, 16)
    b = [x if rng.random() < 0.6 else rng.randrange(16) for x in a]
    return a, b


@pytest.mark.parametrize("kind", PAIR_KINDS)
def test_random_pairs_against_reference(mod, kind):
    """Lengths around every vector step (16, 8, 4 and 2 tokens) and tail."""
    require(mod, *PAIR)
    rng = random.Random(len(kind))
    for n in LENGTHS:
        a, b = random_equal_pair(rng, n)
        d = ref_hamming(a, b)
        qa, qb = encode_pair(kind, a, b)
        assert mod.hamming_score(qa, qb) == d
        assert mod.hamming_normalized_score(qa, qb) == (1.0 if n == 0 else 1 - d / n)


def test_wide_tokens_differing_only_in_high_bits(mod):
    """A 64-bit token compare must look at the whole token."""
    require(mod, "hamming_score")
    a = [2**40 + i for i in range(19)]
    b = [x + (2**50 if i % 3 == 0 else 0) for i, x in enumerate(a)]
    assert mod.hamming_score(a, b) == 7
    a = "".join(chr(0x10000 + i) for i in range(19))
    b = "".join(chr(0x20000 + i) if i % 4 == 0 else a[i] for i in range(19))
    assert mod.hamming_score(a, b) == 5


def test_against_peer(mod):
    require(mod, *PAIR)
    peer = pytest.importorskip("rapidfuzz.distance.Hamming")
    rng = random.Random(5)
    for n in LENGTHS:
        a, b = random_equal_pair(rng, n)
        for kind in ("bytes", "ucs2"):
            qa, qb = encode_pair(kind, a, b)
            assert mod.hamming_score(qa, qb) == peer.distance(qa, qb, pad=False)
            assert mod.hamming_normalized_score(qa, qb) == \
                pytest.approx(peer.normalized_similarity(qa, qb, pad=False), abs=1e-12)


@pytest.mark.parametrize("a, b, expected", [
    ("", "", 0), (b"abc", "abd", 1), ([1, 2, 3], [1, 2, 4], 1), ((1, "a"), ["a", 1], 2),
    ("\u0100bc", "\u0101bc", 1),
])
def test_known_distances(mod, a, b, expected):
    require(mod, *PAIR)
    assert mod.hamming_score(a, b) == expected


@pytest.mark.parametrize("a, b", [("abc", "ab"), (b"", b"x"), ("\u0100bc", "\u0100"),
                                  ([1, 2], [1, 2, 3])])
@pytest.mark.parametrize("func", PAIR)
def test_unequal_lengths(mod, func, a, b):
    require(mod, func)
    with pytest.raises(ValueError, match=pair_message(len(a), len(b))):
        getattr(mod, func)(a, b)


@pytest.mark.parametrize("func", PAIR)
def test_pair_type_errors(mod, func):
    require(mod, func)
    with pytest.raises(TypeError, match="^bytes and str inputs cannot be aligned directly"):
        getattr(mod, func)(b"ab", "a\u0100")
    with pytest.raises(TypeError, match="^ndarray inputs are only supported"):
        getattr(mod, func)(memoryview(b"ab"), b"ab")


@pytest.mark.parametrize("kinds", KIND_MIXES)
def test_str_of_two_kinds_against_reference(mod, kinds):
    """Two str of different storage kinds are compared code unit against
    code unit, the narrower widened, around every vector step and tail."""
    require(mod, *PAIR)
    rng = random.Random(len(kinds[0]) * 5 + len(kinds[1]))
    enc_q, enc_t = STR_KINDS[kinds[0]], STR_KINDS[kinds[1]]
    for n in LENGTHS:
        a, b = random_equal_pair(rng, n)
        d = ref_hamming(a, as_other_kind(b))
        qa, qb = enc_q(a), enc_t(b)
        assert (mod.hamming_score(qa, qb), mod.hamming_score(qb, qa)) == (d, d), n
        assert mod.hamming_normalized_score(qa, qb) == (1.0 if n == 0 else 1 - d / n)


def test_equal_code_points_of_two_widths(mod):
    """A one-byte str with code points above 127 (and a UCS-2 str) against
    the same code points in a wider str: they match, whatever the width."""
    require(mod, *PAIR, "hamming_scores")
    rng = random.Random(2)
    for n in LENGTHS[1:]:
        q = "".join(rng.choice("\x80\xe0\xe9\xffa") for _ in range(n))
        for wide in ("\u0100", "\uffff", "\U0001f600"):
            t = list(q)
            for i in rng.sample(range(n), max(1, n // 9)):
                t[i] = wide
            t = "".join(t)
            d = ref_hamming(q, t)
            assert (mod.hamming_score(q, t), mod.hamming_score(t, q)) == (d, d), (n, wide)
            assert mod.hamming_scores(q, [t, q]).tolist() == [d, 0]
        u = q.replace("a", "\u0100")  # UCS-2 against UCS-4
        v = u.replace("\xe9", "\U0001f600")
        assert mod.hamming_score(u, v) == ref_hamming(u, v)


class IntSub(int):
    pass


class StrSub(str):
    pass


NAN = float("nan")

# Lists and tuples compare item by item as the interpreter's equality (and
# a dictionary of items) would: exact ints by value, whatever their size,
# exact str by content, an int never equal to a str; other items (bools,
# floats, subclasses, None, tuples, the one NaN object) by the token road.
ITEM_CASES = [
    ([1, 2, 3], [1, 2, 4], 1),
    ([-1, 0, 255, 256, -5, 2**30, -2**31], [-1, 0, 255, 257, -5, 2**30, 2**31], 2),
    ([1000, -300, 2**29, 70000, -2**29], [1000, -300, 2**29 + 1, 70000, 2**29], 2),
    ([2**62, -2**63, 2**63, 2**64, 2**70], [2**62, -2**63, 2**63 - 1, 2**64, 2**70 + 1], 2),
    # two and three digits of 30 bits, differing only in sign, a high digit
    # or a low one
    ([2**40, -2**40, 2**60 + 1, 5 - 2**63, 2**33, -7 * 2**31],
     [2**40, 2**40, 2**60 + 1 + 2**30, 5 - 2**63, 2**33 + 2**60, -7 * 2**31 + 1], 4),
    ([1, "1", "a", "é", "\u0100x", "\U0001f600"], ["1", 1, "a", "é", "\u0100y", "\U0001f600"], 3),
    ((1, "x", 7), [1, "x", 8], 1),
    ([True, 2, False], [1, 2, 0], 0),
    ([1.0, 2, 2.5], [1, 2, 2], 1),
    ([IntSub(3), StrSub("a"), 4], [3, "a", IntSub(5)], 1),
    ([None, (1, 2), NAN], [None, (1, 2), NAN], 0),
    ([], (), 0),
]


@pytest.mark.parametrize("a, b, expected", ITEM_CASES)
def test_items_compare_by_equality(mod, a, b, expected):
    require(mod, *PAIR, "hamming_scores")
    # ints of their own, not the constants both lists share
    b = type(b)(int(str(x)) if type(x) is int else x for x in b)
    assert expected == sum(not (x is y or x == y) for x, y in zip(a, b))
    assert (mod.hamming_score(a, b), mod.hamming_score(b, a)) == (expected, expected)
    n = len(a)
    assert mod.hamming_normalized_score(a, b) == (1.0 if n == 0 else 1 - expected / n)
    assert mod.hamming_scores(a, [b, list(a), tuple(b)]).tolist() == [expected, 0, expected]


def test_long_item_lists_with_an_odd_item_late(mod):
    """Lists of ints and of str whose only item the in-place compare does
    not decide comes last (a bool, a float, an int subclass): the answer is
    the token road's, the same as for plain items."""
    require(mod, *PAIR, "hamming_scores")
    rng = random.Random(11)
    for n in (1, 16, 65, 600):
        a, b = random_equal_pair(rng, n)
        for enc in (lambda s: [x - 3 for x in s], lambda s: [1000 * x - 3 for x in s],
                    lambda s: [f"s{x}" for x in s]):
            qa, qb = enc(a), enc(b)
            d = ref_hamming(qa, qb)
            assert mod.hamming_score(qa, qb) == d
            for odd in (True, 1.0, IntSub(1), StrSub("s1")):
                tail = qb[:-1] + [odd]
                want = ref_hamming(qa, tail)
                assert mod.hamming_score(qa, tail) == want
                assert mod.hamming_scores(qa, [qb, tail, qb]).tolist() == [d, want, d]


def fresh(x):
    """An int equal to x but a distinct object where the interpreter does
    not share one (past its small ints); anything else as it is."""
    return int(str(x)) if type(x) is int else x


# Pairs of ints by what tells them apart in place: the sign, the count of
# 30-bit digits, the lowest digit, or only a higher one (equal so far);
# compact ints, two and three digits (64 bits), and ints past 64 bits.
INT_PAIRS = [
    (1000, 1000), (1000, -1000), (1000, 1001), (0, 2**29), (-1, 1), (2**30 - 1, 2**30 - 1),
    (5 + 2**30, 5 + 2**31), (5 + 2**30, 5 + 2**30), (-(5 + 2**30), 5 + 2**30),
    (7 + 2**30, 7 + 2**60), (3 + 2**60, 3 + 2**61), (3 + 2**60, 3 + 2**60 + 2**31),
    (-(2**62 + 9), -(2**62 + 9)), (2**63 - 1, -(2**63)), (-(2**63), -(2**63)),
    (2**100 + 1, 2**100 + 1), (2**100 + 1, 2**100 + 1 + 2**70), (2**100, -(2**100)),
    (2**100 + 1, 2**101 + 1), (2**64, 2**64), (2**64, 2**64 + 2**40),
]


@pytest.mark.parametrize("seq", [list, tuple])
def test_int_runs_against_reference(mod, seq):
    """Runs of ints compared in place, each pair once as the same object,
    once as two equal objects and once against its partner, in every order,
    with runs broken by str items, by items the token road decides (a
    float, a bool, an int subclass) and by an int against a str."""
    require(mod, *PAIR, "hamming_scores")
    rng = random.Random(5)
    breakers = [("x", "x"), ("x", fresh("y")), (2.0, 2), (True, 1), (IntSub(4), 4), (7, "7")]
    for n in (1, 2, 3, 31, 200):
        for with_breakers in (False, True):
            a, b = [], []
            for _ in range(n):
                x, y = rng.choice(INT_PAIRS)
                x, y = (x, y) if rng.random() < 0.5 else (y, x)
                form = rng.randrange(3)
                a.append(x)
                b.append(x if form == 0 else fresh(x) if form == 1 else fresh(y))
                if with_breakers and rng.random() < 0.2:
                    x, y = rng.choice(breakers)
                    a.append(x)
                    b.append(y)
            d = sum(not (x is y or x == y) for x, y in zip(a, b))
            qa, qb = seq(a), seq(b)
            assert (mod.hamming_score(qa, qb), mod.hamming_score(qb, qa)) == (d, d)
            assert mod.hamming_normalized_score(qa, qb) == 1 - d / len(a)
            assert mod.hamming_scores(qa, [qb, qa, list(b)]).tolist() == [d, 0, d]


@pytest.mark.parametrize("a, b, exc, text", [
    ([1, [2]], [1, [2]], TypeError, "unhashable"),
    ([1, 2, [3]], [1, 2], TypeError, "unhashable"),  # items are read before lengths
    (["a", "b"], ["a", "b", "c"], ValueError, pair_message(2, 3)),
    ([1, 2], (1,), ValueError, pair_message(2, 1)),
])
@pytest.mark.parametrize("func", PAIR)
def test_item_list_errors(mod, func, a, b, exc, text):
    require(mod, func)
    with pytest.raises(exc, match=text):
        getattr(mod, func)(a, b)


# --- one query against many targets ----------------------------------------


def test_scores_fast_path_and_per_target_road(mod):
    require(mod, *SCORES, "hamming_score")
    rng = random.Random(9)
    for n in (0, 1, 16, 17, 65):
        a = random_symbols(rng, n, 4)
        q = ENCODINGS["bytes"](a)
        syms = [random_equal_pair(rng, n)[1] for _ in range(9)]
        targets = [ENCODINGS["bytes"](t) if i % 2 else "".join(chr(97 + x) for x in t)
                   for i, t in enumerate(syms)]
        expected = [ref_hamming(a, t) for t in syms]
        got = mod.hamming_scores(q, targets)
        assert got.dtype == np.int64 and got.tolist() == expected
        # a list target sends every target down the pairwise road
        assert mod.hamming_scores(q, targets + [list(q)]).tolist() == expected + [0]
        sims = mod.hamming_normalized_scores(q, targets)
        assert sims.dtype == np.float64
        assert sims.tolist() == [1.0 if n == 0 else 1 - d / n for d in expected]


def batch_cases(seed):
    """(query, targets) symbol lists, one per length, with targets as long as
    the query."""
    rng = random.Random(seed)
    for n in LENGTHS:
        a = random_symbols(rng, n, 16)
        yield a, [a] + [random_equal_pair(rng, n)[1] for _ in range(4)]


@pytest.mark.parametrize("kind", BATCH_KINDS)
def test_scores_on_every_road_against_reference(mod, kind):
    """The query read once per call against targets of its own kind (the
    byte fast path, str compared where the str keeps them, items by their
    ids) and of other str kinds (code points of two widths)."""
    require(mod, *SCORES, "hamming_top_k")
    enc_q, enc_t, mixed = batch_encoders(kind)
    seen = as_other_kind if mixed else list
    for a, syms in batch_cases(len(kind)):
        expected = [ref_hamming(a, seen(t)) for t in syms]
        q, targets = enc_q(a), [enc_t(t) for t in syms]
        assert mod.hamming_scores(q, targets).tolist() == expected
        n = len(a)
        assert mod.hamming_normalized_scores(q, targets).tolist() == \
            [1.0 if n == 0 else 1 - d / n for d in expected]
        assert mod.hamming_scores(q, iter(targets)).tolist() == expected
        top = mod.hamming_top_k(q, targets, len(targets))
        assert [(d, i) for _, d, i in top] == list(zip(expected, range(len(expected))))


@pytest.mark.parametrize("func", SCORES + TOPK)
def test_length_errors_of_the_two_roads(mod, func):
    require(mod, func)
    f = getattr(mod, func)
    with pytest.raises(ValueError, match=r"^Hamming requires equal-length inputs \(target "
                                         r"index 1 has length 3, query has length 2\)$"):
        f(b"ab", [b"ab", b"abc"])
    # the fast path checks each target before it looks at the next
    with pytest.raises(ValueError, match="target index 1 has length 0"):
        f(b"ab", [b"ab", "", [1, 2]])
    # a non-byte target before the unequal one: the pairwise form
    with pytest.raises(ValueError, match=pair_message(2, 3)):
        f(b"ab", [[97, 98], b"abc"])
    with pytest.raises(ValueError, match=pair_message(2, 1)):
        f("\u0100b", ["\u0100b", "x"])
    with pytest.raises(ValueError, match=pair_message(2, 3)):
        f([1, "x"], [(1, "x"), [1, "x", 2]])
    with pytest.raises(ValueError, match=pair_message(1, 2)):
        f("\u0100", ["\u0101", "ab"])  # a one-byte str after a wide one


def test_scores_edge_cases(mod):
    require(mod, *SCORES)
    assert mod.hamming_scores(b"ab", []).tolist() == []
    assert mod.hamming_scores(b"ab", []).dtype == np.int64
    assert mod.hamming_normalized_scores("", ["", ""]).tolist() == [1.0, 1.0]
    assert mod.hamming_scores([1, 2], ([1, 2], [1, 3])).tolist() == [0, 1]
    assert mod.hamming_scores([1, 2], (t for t in ([1, 2], [1, 3]))).tolist() == [0, 1]
    assert mod.hamming_scores("a", "abc").tolist() == [0, 1, 1]
    assert mod.hamming_normalized_scores(iter("ab"), ["ab", "ax"]).tolist() == [1.0, 0.5]


@pytest.mark.parametrize("seed", range(2))
def test_top_k_selects_from_the_scores(mod, seed):
    require(mod, *SCORES, *TOPK)
    rng = random.Random(seed)
    a = random_symbols(rng, 10, 3)
    q = ENCODINGS["bytes"](a)
    targets = [ENCODINGS["bytes"](random_equal_pair(rng, 10)[1]) for _ in range(30)]
    check_top_k_selects_from_the_scores(mod, "hamming", q, targets, (0, 1, 5, 30, 99))


@pytest.mark.parametrize("func", SCORES + TOPK)
def test_many_errors(mod, func):
    require(mod, func)
    f = getattr(mod, func)
    check_targets_not_a_sequence(f, 1.5)
    if func in TOPK:
        check_top_k_argument_errors(f, (-1,))
        assert f("abc", ["abc"], 0) == []
