"""OSA distance (restricted Damerau-Levenshtein): pairwise, normalised, one
query against many targets, top-k."""

import functools
import random

import pytest

# Failures inside the shared checks show their values too.
pytest.register_assert_rewrite("metric_helpers")

from conftest import require  # noqa: E402
from metric_helpers import (  # noqa: E402
    ENCODINGS, PAIR_KINDS, assert_modules_agree, byte_query_and_variants,
    check_clearing_targets_during_call, check_lock_released_from_threshold,
    check_targets_not_a_sequence, check_top_k_argument_errors, check_top_k_selects_from_the_scores,
    encode_pair, mutate, normalized, random_pairs, random_symbols, ref_osa)

np = pytest.importorskip("numpy")


@functools.lru_cache(maxsize=None)
def cached_osa(a, b):
    """ref_osa of two tuples, computed once for both modules."""
    return ref_osa(a, b)


class Text(str):
    pass


class Raw(bytes):
    pass


# --- pairwise --------------------------------------------------------------


@pytest.mark.parametrize("a, b, expected", [
    ("ab", "ba", 1),
    ("abc", "acb", 1),
    ("ca", "abc", 3),
    ("abcdef", "bacdfe", 2),
    ("", "abc", 3),
    ("a" * 70, "", 70),
    ("", "", 0),
    (b"abc", "abc", 0),
    (b"caf\xe9", "caf\u00e9", 0),
    ("\u0100\u0101", "\u0101\u0100", 1),
    (["x", 1], [1, "x"], 1),
    (Text("ab"), Raw(b"ba"), 1),
    (Text("\u0100b"), "b\u0100", 1),
])
def test_known_distances(mod, a, b, expected):
    require(mod, "damerau_levenshtein_score")
    assert mod.damerau_levenshtein_score(a, b) == expected


@pytest.mark.parametrize("kind", PAIR_KINDS)
def test_random_pairs_against_reference(mod, kind):
    require(mod, "damerau_levenshtein_score", "damerau_levenshtein_normalized_score")
    for a, b in random_pairs(seed=len(kind)):
        d = ref_osa(a, b)
        qa, qb = encode_pair(kind, a, b)
        assert mod.damerau_levenshtein_score(qa, qb) == d, (a, b)
        assert mod.damerau_levenshtein_score(qb, qa) == d
        assert mod.damerau_levenshtein_normalized_score(qa, qb) == \
            normalized(d, max(len(a), len(b)))


@pytest.mark.parametrize("m", [64, 65, 128, 129])
def test_transpositions_at_the_ends(mod, m):
    """Swaps of the first and last two symbols, on both sides of the word
    boundary (one word with VP all ones at 64; three rows from 65)."""
    require(mod, "damerau_levenshtein_score")
    rng = random.Random(m)
    a = random_symbols(rng, m, 16)
    a[0], a[1], a[-2], a[-1] = 0, 1, 2, 3
    b = [a[1], a[0]] + a[2:-2] + [a[-1], a[-2]]
    for kind in ("bytes", "ucs2", "tuple"):
        qa, qb = encode_pair(kind, a, b)
        assert mod.damerau_levenshtein_score(qa, qb) == ref_osa(a, b) == 2


MULTI_WORD_LENGTHS = [65, 127, 128, 129, 191, 192, 193, 255, 256, 257, 300]


@pytest.mark.parametrize("kind", ["bytes", "ucs2", "ucs4", "tuple"])
def test_multi_word_pairs_against_reference(mod, kind):
    """Queries over several words (a transposition term carried from word
    to word), byte table and hashed tables, both orders."""
    require(mod, "damerau_levenshtein_score")
    for a, b in random_pairs(seed=500, lengths=MULTI_WORD_LENGTHS, per_length=2):
        d = cached_osa(tuple(a), tuple(b))
        qa, qb = encode_pair(kind, a, b)
        assert mod.damerau_levenshtein_score(qa, qb) == d, (len(a), len(b))
        assert mod.damerau_levenshtein_score(qb, qa) == d


@pytest.fixture(scope="module")
def swaps_across_words():
    """A 300-symbol query and targets with adjacent swaps straddling every
    word edge (the swapped pair sits in two words), with their distances."""
    rng = random.Random(64)
    a = [0]
    while len(a) < 300:  # no two equal neighbours: every swap is an edit
        a.append((a[-1] + rng.randrange(1, 7)) % 7)
    targets = []
    for edges in ([63], [64], [127], [128], [191], [255], [63, 127, 191, 255], [62, 128, 200]):
        b = list(a)
        for e in edges:
            b[e - 1], b[e] = b[e], b[e - 1]
        targets.append(b)
    targets += [a[:64] + a[65:], a[:128] + [9] + a[128:], a[1:] + a[:1]]
    return a, targets, [ref_osa(a, b) for b in targets]


def test_swaps_across_word_edges(mod, swaps_across_words):
    require(mod, "damerau_levenshtein_score", "damerau_levenshtein_scores")
    a, targets, expected = swaps_across_words
    assert expected[:6] == [1] * 6 and expected[6] == 4
    for kind in ("bytes", "ucs2", "tuple"):
        enc = ENCODINGS[kind]
        assert [mod.damerau_levenshtein_score(enc(a), enc(b)) for b in targets] == expected
        assert mod.damerau_levenshtein_scores(enc(a), [enc(b) for b in targets]).tolist() == \
            expected
    for m in (128, 256):  # the two-lane kernel with 2 and 4 words
        q, ts = ENCODINGS["bytes"](a[:m]), [ENCODINGS["bytes"](b[:m]) for b in targets]
        assert mod.damerau_levenshtein_scores(q, ts).tolist() == \
            [cached_osa(tuple(a[:m]), tuple(b[:m])) for b in targets]


def test_one_thousand_symbols(mod):
    require(mod, "damerau_levenshtein_score", "damerau_levenshtein_scores")
    rng = random.Random(1000)
    a = random_symbols(rng, 1000, 6)
    b = mutate(rng, a, 6, 40)
    d = cached_osa(tuple(a), tuple(b))
    for kind in ("bytes", "ucs4", "tuple"):
        qa, qb = encode_pair(kind, a, b)
        assert mod.damerau_levenshtein_score(qa, qb) == d
        assert mod.damerau_levenshtein_scores(qa, [qb, qa, qb[:500]]).tolist()[:2] == [d, 0]


def test_against_peer(mod):
    require(mod, "damerau_levenshtein_score", "damerau_levenshtein_normalized_score")
    osa = pytest.importorskip("rapidfuzz.distance.OSA")
    rng = random.Random(7)
    for i in range(200):
        m = rng.choice([0, 3, 30, 63, 64, 65, 100, 200] + ([1000, 5000] if i < 20 else []))
        a = random_symbols(rng, m, 5)
        b = mutate(rng, a, 5, rng.randrange(8 + m // 50))
        for kind in ("bytes", "ucs2", "ucs4"):
            qa, qb = encode_pair(kind, a, b)
            assert mod.damerau_levenshtein_score(qa, qb) == osa.distance(qa, qb)
            assert mod.damerau_levenshtein_normalized_score(qa, qb) == \
                pytest.approx(osa.normalized_similarity(qa, qb), abs=1e-12)


@pytest.mark.parametrize("a, b, expected", [
    ("", "", 1.0), ("", "ab", 0.0), ("ab", "", 0.0), ("ab", "ba", 0.5), ("abc", "xyz", 0.0),
    ("abcd", "abdc", 0.75),
])
def test_normalized_cases(mod, a, b, expected):
    require(mod, "damerau_levenshtein_normalized_score")
    assert mod.damerau_levenshtein_normalized_score(a, b) == expected


@pytest.mark.parametrize("func", ["damerau_levenshtein_score",
                                  "damerau_levenshtein_normalized_score"])
def test_pair_errors(mod, func):
    require(mod, func)
    f = getattr(mod, func)
    with pytest.raises(TypeError, match="^bytes and str inputs cannot be aligned directly"):
        f(b"ab", "a\u0100")
    with pytest.raises(TypeError, match="^ndarray inputs are only supported"):
        f(bytearray(b"ab"), b"ab")
    with pytest.raises(TypeError, match="^target must be bytes, str, or a sequence"):
        f("ab", 5)
    with pytest.raises(TypeError, match="unhashable"):
        f([[1]], [1])


# --- one query against many targets ----------------------------------------

SCORES = ("damerau_levenshtein_scores", "damerau_levenshtein_normalized_scores")
TOPK = ("damerau_levenshtein_top_k", "damerau_levenshtein_normalized_top_k")


@pytest.mark.parametrize("m", [0, 1, 2, 63, 64, 65, 128, 129, 193, 257])
@pytest.mark.parametrize("count", [0, 1, 2, 7, 16])
def test_vector_road_matches_pairs(mod, m, count):
    """The two-lane kernel (byte queries of one to four words, one target at
    a time beyond), and the per-target road that one non-byte target forces,
    give the recurrence's distances; odd counts, empty targets and unequal
    lengths in one register."""
    require(mod, *SCORES, "damerau_levenshtein_score")
    rng = random.Random(m * 31 + count)
    a = random_symbols(rng, m)
    syms = [a, [], mutate(rng, a), random_symbols(rng, 3 * m + 7)]
    syms += [mutate(rng, a, 4, rng.randrange(6)) for _ in range(count)]
    syms = syms[:count]
    q = ENCODINGS["bytes"](a)
    targets = [ENCODINGS["bytes"](t) if i % 2 else ENCODINGS["latin1"](t).translate(
        {0xE0 + x: 97 + x for x in range(16)}) for i, t in enumerate(syms)]
    expected = [cached_osa(tuple(a), tuple(t)) for t in syms]
    got = mod.damerau_levenshtein_scores(q, targets)
    assert got.dtype == np.int64 and got.shape == (count,)
    assert got.tolist() == expected
    mixed = mod.damerau_levenshtein_scores(q, targets + [list(q)])
    assert mixed.tolist() == expected + [0]
    sims = mod.damerau_levenshtein_normalized_scores(q, targets)
    assert sims.dtype == np.float64
    assert sims.tolist() == [normalized(d, max(m, len(t))) for d, t in zip(expected, syms)]


def test_modules_agree_on_batches(varnel, generic):
    require(varnel, *SCORES)
    require(generic, *SCORES)
    rng = random.Random(3)
    for m in (1, 17, 64, 65):
        a = random_symbols(rng, m, 6)
        q = ENCODINGS["bytes"](a)
        targets = [ENCODINGS["bytes"](mutate(rng, a, 6, rng.randrange(10)))
                   for _ in range(41)] + [b""]
        assert_modules_agree(varnel, generic, SCORES, q, targets)


def test_scores_of_mixed_targets(mod):
    require(mod, *SCORES)
    targets = ["ab", b"ba", ["b", "a"], "\u0100a", ("a",), ""]
    expected = [0, 1, 1, 2, 1, 2]
    assert mod.damerau_levenshtein_scores("ab", targets).tolist() == expected
    assert mod.damerau_levenshtein_scores("ab", targets).tolist() == \
        [mod.damerau_levenshtein_score("ab", t) for t in targets]
    assert mod.damerau_levenshtein_normalized_scores("ab", targets).tolist() == \
        [1.0, 0.5, 0.5, 0.0, 0.5, 0.0]
    # a str as targets is a sequence of one-character targets
    assert mod.damerau_levenshtein_scores("ab", "abc").tolist() == [1, 1, 2]


def test_generators_read_once(mod):
    require(mod, *SCORES, *TOPK)
    targets = ["abc", "acb", "", "cab"]
    assert mod.damerau_levenshtein_scores("abc", (t for t in targets)).tolist() == [0, 1, 3, 2]
    assert mod.damerau_levenshtein_normalized_scores("abc", iter(targets)).tolist() == \
        pytest.approx([1.0, 2 / 3, 0.0, 1 / 3])
    assert mod.damerau_levenshtein_top_k(iter("abc"), iter(targets), 1) == [("abc", 0, 0)]


@pytest.mark.parametrize("seed", range(3))
def test_top_k_selects_from_the_scores(mod, seed):
    require(mod, *SCORES, *TOPK)
    rng = random.Random(seed)
    q, targets = byte_query_and_variants(rng, rng.choice([5, 40, 70]), 40)
    targets.append(targets[2])
    check_top_k_selects_from_the_scores(mod, "damerau_levenshtein", q, targets,
                                        (0, 1, 3, 40, 41, 100))


@pytest.mark.parametrize("func", SCORES + TOPK)
def test_many_errors(mod, func):
    require(mod, func)
    f = getattr(mod, func)
    check_targets_not_a_sequence(f, 5)
    with pytest.raises(TypeError, match="bytes and str inputs cannot be aligned"):
        f(b"abc", [b"abc", "\u0100"])
    assert len(f("abc", [])) == 0


@pytest.mark.parametrize("func", TOPK)
def test_top_k_argument_errors(mod, func):
    require(mod, func)
    f = getattr(mod, func)
    check_top_k_argument_errors(f, (-1, 1.5))
    assert f("abc", ["a", "b"], 0) == []


def test_lock_released_from_threshold(varnel):
    require(varnel, "damerau_levenshtein_scores")
    check_lock_released_from_threshold(varnel.damerau_levenshtein_scores)


def test_clearing_targets_during_call(varnel):
    require(varnel, "damerau_levenshtein_scores")
    rng = random.Random(2)
    q = bytes(rng.choice(b"abcd") for _ in range(64))
    targets = [rng.randbytes(20_000) + bytes([i]) for i in range(100)]
    check_clearing_targets_during_call(lambda ts: varnel.damerau_levenshtein_scores(q, ts),
                                       targets)
