"""Indel distance (insertions and deletions only): pairwise, normalised,
one query against many targets (two-lane kernel and per-target road),
top-k."""

import functools
import random

import pytest

# Failures inside the shared checks show their values too.
pytest.register_assert_rewrite("metric_helpers")

from conftest import require  # noqa: E402
from metric_helpers import (  # noqa: E402
    ENCODINGS, PAIR_KINDS, assert_modules_agree, byte_query_and_variants,
    check_targets_not_a_sequence, check_top_k_argument_errors, check_top_k_selects_from_the_scores,
    encode_pair, mutate, random_pairs, random_symbols)

np = pytest.importorskip("numpy")

PAIR = ("indel_score", "indel_normalized_score")
SCORES = ("indel_scores", "indel_normalized_scores")
TOPK = ("indel_top_k", "indel_normalized_top_k")


def ref_indel(a, b):
    """len(a) + len(b) - 2 LCS, LCS by the plain dynamic programme."""
    a, b = list(a), list(b)
    prev = [0] * (len(b) + 1)
    for x in a:
        cur = [0]
        for j, y in enumerate(b, 1):
            cur.append(prev[j - 1] + 1 if x == y else max(prev[j], cur[j - 1]))
        prev = cur
    return len(a) + len(b) - 2 * prev[-1]


@functools.lru_cache(maxsize=None)
def cached_indel(a, b):
    """ref_indel of two tuples, computed once for both modules."""
    return ref_indel(a, b)


def ref_similarity(a, b):
    total = len(a) + len(b)
    return 1.0 if total == 0 else 1 - ref_indel(a, b) / total


@pytest.mark.parametrize("a, b, expected", [
    ("", "abc", 3), ("abc", "", 3), ("", "", 0), ("abc", "abd", 2), ("ab", "ba", 2),
    (b"abc", "abc", 0), ("\u0100bc", "bc", 1), ([1, 2, 3], (3, 2, 1), 4),
])
def test_known_distances(mod, a, b, expected):
    require(mod, "indel_score")
    assert mod.indel_score(a, b) == expected


@pytest.mark.parametrize("kind", PAIR_KINDS)
def test_random_pairs_against_reference(mod, kind):
    require(mod, *PAIR)
    for a, b in random_pairs(seed=200 + len(kind)):
        d = ref_indel(a, b)
        qa, qb = encode_pair(kind, a, b)
        assert mod.indel_score(qa, qb) == d, (a, b)
        assert mod.indel_score(qb, qa) == d
        assert mod.indel_normalized_score(qa, qb) == ref_similarity(a, b)


@pytest.mark.parametrize("kind", ["bytes", "ucs2", "ucs4", "tuple"])
def test_multi_word_pairs_against_reference(mod, kind):
    """Queries over several words (the addition carried from word to word),
    byte table and hashed tables, both orders, up to 1,000 symbols."""
    require(mod, "indel_score")
    lengths = [65, 127, 128, 129, 191, 192, 193, 256, 257, 300]
    pairs = random_pairs(seed=600, lengths=lengths, per_length=2)
    rng = random.Random(1000)
    a = random_symbols(rng, 1000, 6)
    pairs.append((a, mutate(rng, a, 6, 60)))
    for a, b in pairs:
        d = cached_indel(tuple(a), tuple(b))
        qa, qb = encode_pair(kind, a, b)
        assert mod.indel_score(qa, qb) == d, (len(a), len(b))
        assert mod.indel_score(qb, qa) == d


def test_against_peer(mod):
    require(mod, *PAIR)
    peer = pytest.importorskip("rapidfuzz.distance.Indel")
    rng = random.Random(23)
    for i in range(150):
        m = rng.choice([0, 5, 63, 64, 65, 150] + ([1000, 5000] if i < 20 else []))
        a = random_symbols(rng, m, 6)
        b = mutate(rng, a, 6, rng.randrange(12))
        for kind in ("bytes", "ucs2", "tuple"):
            qa, qb = encode_pair(kind, a, b)
            if kind == "tuple":
                assert mod.indel_score(qa, qb) == peer.distance(list(qa), list(qb))
                continue
            assert mod.indel_score(qa, qb) == peer.distance(qa, qb)
            assert mod.indel_normalized_score(qa, qb) == \
                pytest.approx(peer.normalized_similarity(qa, qb), abs=1e-12)


@pytest.mark.parametrize("a, b, expected", [
    ("", "", 1.0), ("abc", "abd", 1 - 2 / 6), ("", "x", 0.0), ("ab", "ba", 0.5),
])
def test_normalized_cases(mod, a, b, expected):
    require(mod, "indel_normalized_score")
    assert mod.indel_normalized_score(a, b) == expected
    assert mod.indel_normalized_score(iter(a), iter(b)) == expected


@pytest.mark.parametrize("func", PAIR)
def test_pair_errors(mod, func):
    require(mod, func)
    with pytest.raises(TypeError, match="^bytes and str inputs cannot be aligned directly"):
        getattr(mod, func)(b"ab", "\U0001f600")
    with pytest.raises(TypeError, match="unhashable"):
        getattr(mod, func)([{}], [1])


# --- one query against many targets ----------------------------------------


@pytest.mark.parametrize("m", [0, 1, 2, 63, 64, 65, 128, 129, 193, 257])
@pytest.mark.parametrize("count", [0, 1, 3, 8, 17])
def test_vector_road_matches_pairs(mod, m, count):
    """The two-lane kernel (byte queries of one to four words, one target at
    a time beyond) and the per-target road that a list target forces give
    the recurrence's distances."""
    require(mod, *SCORES, *PAIR)
    rng = random.Random(m * 7 + count)
    a = random_symbols(rng, m)
    syms = [[], a, random_symbols(rng, 2 * m + 5)]
    syms += [mutate(rng, a, 4, rng.randrange(8)) for _ in range(count)]
    syms = syms[:count]
    q = ENCODINGS["bytes"](a)
    targets = [ENCODINGS["bytes"](t) if i % 3 else "".join(chr(97 + x) for x in t)
               for i, t in enumerate(syms)]
    expected = [cached_indel(tuple(a), tuple(t)) for t in syms]
    got = mod.indel_scores(q, targets)
    assert got.dtype == np.int64 and got.shape == (count,)
    assert got.tolist() == expected
    assert mod.indel_scores(q, targets + [list(q)]).tolist() == expected + [0]
    sims = mod.indel_normalized_scores(q, targets)
    assert sims.dtype == np.float64
    assert sims.tolist() == [1.0 if not m + len(t) else 1 - d / (m + len(t))
                             for d, t in zip(expected, syms)]


def test_modules_agree_on_batches(varnel, generic):
    require(varnel, *SCORES)
    require(generic, *SCORES)
    rng = random.Random(4)
    for m in (1, 33, 64):
        a = random_symbols(rng, m, 5)
        q = ENCODINGS["bytes"](a)
        targets = [ENCODINGS["bytes"](mutate(rng, a, 5, rng.randrange(9))) for _ in range(33)]
        assert_modules_agree(varnel, generic, SCORES, q, targets)


def test_scores_edge_cases(mod):
    require(mod, *SCORES)
    assert mod.indel_scores(b"ab", [b"", b"ab", b"ba"]).tolist() == [2, 0, 2]
    assert mod.indel_scores(b"ab", []).tolist() == []
    assert mod.indel_scores("\u0100b", ["b", "", ["\u0100"]]).tolist() == [1, 2, 1]
    assert mod.indel_scores("ab", "abc").tolist() == [1, 1, 3]
    assert mod.indel_normalized_scores("ab", (t for t in ["ab", "b", ""])).tolist() == \
        [1.0, 1 - 1 / 3, 0.0]


@pytest.mark.parametrize("seed", range(2))
def test_top_k_selects_from_the_scores(mod, seed):
    require(mod, *SCORES, *TOPK)
    rng = random.Random(seed)
    q, targets = byte_query_and_variants(rng, 20, 35)
    check_top_k_selects_from_the_scores(mod, "indel", q, targets, (0, 1, 6, 35, 40))


@pytest.mark.parametrize("func", SCORES + TOPK)
def test_many_errors(mod, func):
    require(mod, func)
    f = getattr(mod, func)
    check_targets_not_a_sequence(f, 7)
    with pytest.raises(TypeError, match="bytes and str inputs cannot be aligned"):
        f(b"abc", [b"abc", "\u0100"])
    if func in TOPK:
        check_top_k_argument_errors(f, (2.0,))


# --- every query word count --------------------------------------------------

# One to ten 64-symbol words: below, at and above each word boundary.
WORD_LENGTHS = [1, 63, 64, 65, 127, 128, 129, 191, 192, 193, 255, 256, 257, 319, 320, 321,
                383, 384, 385, 447, 448, 449, 511, 512, 513, 575, 576, 577]


def without_common_affixes(rng, a, b):
    """b with a first and a last symbol that differ from a's, so that the
    pair keeps its full lengths."""
    if a and b:
        b[0] = (a[0] + 1 + rng.randrange(3)) % 4
        b[-1] = (a[-1] + 1 + rng.randrange(3)) % 4
    return b


@pytest.mark.parametrize("kind", ["bytes", "ucs2", "ucs4", "tuple"])
def test_every_word_count_against_reference(mod, kind):
    """Queries of 1 to 10 words against a related target and an unrelated
    longer one, both orders."""
    require(mod, "indel_score")
    rng = random.Random(31)
    for m in WORD_LENGTHS:
        a = random_symbols(rng, m)
        for b in (mutate(rng, a, 4, 1 + m // 20), random_symbols(rng, m + 37)):
            b = without_common_affixes(rng, a, b)
            d = cached_indel(tuple(a), tuple(b))
            qa, qb = encode_pair(kind, a, b)
            assert mod.indel_score(qa, qb) == d, (m, len(b))
            assert mod.indel_score(qb, qa) == d


@pytest.mark.parametrize("m", [65, 129, 193, 257, 321, 385, 449, 512, 513])
def test_batch_every_word_count(mod, m):
    """A byte query of two to nine words (two targets per register) and of
    more (one at a time) against an odd number of byte targets of every
    relation: shorter, equal, longer, empty, identical; the per-target road
    that a list target forces gives the same."""
    require(mod, "indel_scores")
    rng = random.Random(m)
    a = random_symbols(rng, m)
    syms = [mutate(rng, a, 4, 5), random_symbols(rng, m // 3), [], list(a),
            random_symbols(rng, m + 70), mutate(rng, a, 4, 30), random_symbols(rng, 7)]
    expected = [cached_indel(tuple(a), tuple(t)) for t in syms]
    q = ENCODINGS["bytes"](a)
    targets = [ENCODINGS["bytes"](t) for t in syms]
    assert mod.indel_scores(q, targets).tolist() == expected
    assert mod.indel_scores(q, targets + [list(q)]).tolist() == expected + [0]
    assert mod.indel_scores(q, targets[::-1]).tolist() == expected[::-1]


# Pairs long enough to reach the checkpoint within the pair run their columns
# in pieces; a pair that is one side with symbols deleted has exactly that
# many deletions as its distance (the shorter side is a subsequence, and no
# common subsequence is longer), in every form and both argument orders,
# and the one-to-many road (no pieces) agrees.
@pytest.mark.parametrize("m, deleted", [(6000, 1500), (4500, 7), (9000, 4001)])
def test_long_pairs_in_pieces(mod, m, deleted):
    require(mod, "indel_score", "indel_scores")
    rng = random.Random(m + deleted)
    a = [rng.randrange(4) for _ in range(m)]
    gone = set(rng.sample(range(m), deleted))
    b = [x for i, x in enumerate(a) if i not in gone]
    for form in (lambda s: bytes(s), lambda s: "".join("acgt"[x] for x in s),
                 lambda s: "".join(chr(0x430 + x) for x in s), list):
        qa, qb = form(a), form(b)
        assert mod.indel_score(qa, qb) == deleted
        assert mod.indel_score(qb, qa) == deleted
    assert mod.indel_scores(bytes(a), [bytes(b)]).tolist() == [deleted]
