"""Prepared local linear striped scoring: _prepare_smith_waterman_farrar_score
and _smith_waterman_farrar_score_prepared."""

import random
import sys

import numpy as np
import pytest

from align_reference import fast_gotoh
from conftest import require
from test_farrar_reference import automatic_width, random_pair, widths_from

PREP = "_prepare_smith_waterman_farrar_score"
READ = "_smith_waterman_farrar_score_prepared"

LENGTHS = [0, 1, 2, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65, 127, 128, 129, 255, 256, 300]



@pytest.fixture(autouse=True)
def _needs_the_striped_engine(varnel):
    require(varnel, READ)


def prepared_score(module, q, t, **kw):
    return getattr(module, READ)(getattr(module, PREP)(q, t, **kw))


def as_kind(seq, kind):
    if kind == "bytes":
        return bytes(seq)
    if kind == "str1":
        return "".join(chr(x) for x in seq)
    if kind == "str2":
        return "".join(chr(0x100 + x) for x in seq)
    if kind == "str4":
        return "".join(chr(0x10000 + x) for x in seq)
    if kind == "tuple":
        return tuple(seq)
    if kind == "list_str":
        return [f"s{x}" for x in seq]
    return np.array([x - 128 for x in seq] if kind == "int8" else seq, dtype=kind)


KINDS = ["bytes", "str1", "str2", "str4", "tuple", "list_str",
         "uint8", "int8", "int16", "uint32", "int64", "float64"]
SCORES = [(2, -1, -1), (1, -1, -2), (3, 1, -1), (2, -3, 0), (5, -4, -3), (2, -1, 1), (1, -1, 2),
          (10, -9, -7)]


def test_examples(varnel):
    cases = [
        ("ACACACTA", "AGCACACA", {}, 12),
        ("GATTACA", "GCATGCU", {"match_score": 1}, 2),
        ("AB", "CDEF", {"match_score": 3, "mismatch_score": 1}, 2),  # padding lanes ignored
        ("A", "A", {"gap_score": 1}, 2),
        ("AB", "CD", {"gap_score": 1}, 3),  # a gap may start at the edge
        ("ABCBDAB", "BDCABA", {"gap_score": 0}, 8),  # LCS shortcut
        ("AAA", "CCCC", {}, 0),
        ("", "ACGT", {}, 0),
        ("ACGTACGT", "ACGTACGT", {}, 16),
        ("ACG", "TTACG", {"match_score": 2, "mismatch_score": 2}, 6),  # uniform pairs
        ("ABCD", "EFGH", {"match_score": 3, "mismatch_score": 3, "gap_score": 2}, 15),
        # Uniform pairs below a positive gap: every symbol in a gap, from
        # one edge cell on, 2 * (3 + 5 - 1).
        ("ABC", "DEFGH", {"match_score": -1, "mismatch_score": -1, "gap_score": 2}, 14),
    ]
    for q, t, kw, expected in cases:
        assert prepared_score(varnel, q, t, **kw) == expected, (q, t, kw)


@pytest.mark.parametrize("width", [None, 16, 32, 64])
def test_fixed_size_query_carries_across_lanes(varnel, width):
    # 1,024 query tokens take the fixed-size form at widths 16 and 32: the
    # vertical gap over CC crosses from lane 0 into lane 1.
    q = "A" * 128 + "CC" + "A" * 894
    assert prepared_score(varnel, q, "A" * 1000, width=width) == 1998


@pytest.mark.parametrize("m", [1023, 1024, 1025])
def test_query_lengths_around_the_fixed_size(varnel, m):
    rng = random.Random(m)
    q, t = random_pair(rng, m, 400, 4)
    want = fast_gotoh(q, t, (2, -1), -1, -1, True)
    for w in (16, 32, 64):
        assert prepared_score(varnel, bytes(q), bytes(t), width=w) == want


def test_random_against_reference_all_widths_and_kinds(varnel):
    rng = random.Random(20261214)
    for case in range(70):
        m, n = rng.choice(LENGTHS), rng.choice(LENGTHS)
        if case % 3 == 0:  # keep some pairs small enough for 8-bit lanes
            m, n = rng.randint(0, 30), rng.randint(0, 30)
        alphabet = rng.choice([1, 2, 4, 20, 256])
        a, b, g = rng.choice(SCORES)
        if case % 3 == 0:
            a, b, g = rng.choice([(2, -1, -1), (1, -1, 1), (1, 0, -1)])
        q, t = random_pair(rng, m, n, alphabet)
        kind = KINDS[case % len(KINDS)]
        want = fast_gotoh(q, t, (a, b), g, g, True)
        auto = automatic_width(m, n, a, b, g)
        qk, tk = as_kind(q, kind), as_kind(t, kind)
        for w in [None] + widths_from(auto):
            prepared = getattr(varnel, PREP)(qk, tk, match_score=a, mismatch_score=b,
                                             gap_score=g, width=w)
            got = getattr(varnel, READ)(prepared)
            assert got == want, (case, kind, m, n, alphabet, (a, b, g), w)
            assert getattr(varnel, READ)(prepared) == got  # repeatable


def test_all_256_symbols_and_wide_storage_kinds_give_one_score(varnel):
    rng = random.Random(7)
    q, t = random_pair(rng, 200, 180, 256)
    want = fast_gotoh(q, t, (2, -1), -1, -1, True)
    for kind in ("bytes", "str1", "str2", "str4", "tuple", "uint8"):
        assert prepared_score(varnel, as_kind(q, kind), as_kind(t, kind)) == want


def test_gap_open_alone_is_a_linear_gap(varnel):
    q, t = "TTAGGTT", "TTCCAGGTT"
    assert prepared_score(varnel, q, t, gap_open_score=-2) == \
        fast_gotoh([ord(c) for c in q], [ord(c) for c in t], (2, -1), -2, -2, True)


def test_width_follows_the_score_bound(varnel):
    rng = random.Random(3)
    q, t = random_pair(rng, 150, 150, 4)
    for a, b, g in [(2, -1, -1), (300, -200, -100), (10**7, -10**7, -10**7)]:
        assert prepared_score(varnel, bytes(q), bytes(t), match_score=a, mismatch_score=b,
                              gap_score=g) == fast_gotoh(q, t, (a, b), g, g, True)


def test_against_parasail(varnel):
    parasail = pytest.importorskip("parasail")
    rng = random.Random(99)
    for case in range(30):
        a, b = rng.choice([(2, -1), (1, -3), (5, -4)])
        g = rng.choice([0, -1, -2, -6])
        m, n = rng.choice(LENGTHS[1:]), rng.choice(LENGTHS[1:])
        q, t = random_pair(rng, m, n, 4)
        qs, ts = "".join("ACGT"[x] for x in q), "".join("ACGT"[x] for x in t)
        matrix = parasail.matrix_create("ACGT", a, b)
        want = parasail.sw(qs, ts, -g, -g, matrix).score
        assert prepared_score(varnel, qs, ts, match_score=a, mismatch_score=b,
                              gap_score=g) == want


def test_agrees_across_modules_for_non_positive_gaps(mod, varnel):
    require(mod, PREP, READ)
    rng = random.Random(11)
    for _ in range(10):
        q, t = random_pair(rng, rng.randint(0, 90), rng.randint(0, 90), 5)
        assert prepared_score(mod, bytes(q), bytes(t)) == prepared_score(varnel, bytes(q), bytes(t))


# ------------------------------------------------------------------- errors

ARRAY_DTYPE_TEXT = "ndarray dtype is not supported for alignment"


@pytest.mark.parametrize("q, t, kw, exc, text", [
    (b"AC", "AC", {}, TypeError, "bytes and str inputs cannot be aligned directly"),
    ("AC", b"AC", {}, TypeError, "bytes and str inputs cannot be aligned directly"),
    (np.array([True, False]), np.array([True]), {}, TypeError, ARRAY_DTYPE_TEXT),
    (np.arange(6, dtype=np.int32)[::2], np.arange(3, dtype=np.int32), {}, TypeError,
     "ndarray is not C-contiguous"),
    (np.array([1, 2], dtype=np.uint8), b"AB", {}, TypeError,
     "ndarray inputs can only align against another ndarray"),
    (bytearray(b"AB"), b"AB", {}, TypeError,
     "ndarray inputs can only align against another ndarray"),
    (np.array([1, 2], dtype=np.int8), np.array([1, 2], dtype=np.uint8), {}, TypeError,
     "ndarray query and target must share the same dtype"),
    (np.array([1], dtype=np.float32), np.array([1], dtype=np.uint32), {}, TypeError,
     "ndarray query and target must share the same dtype"),
    ("".join(map(chr, range(200))), "".join(map(chr, range(150, 257))), {}, ValueError,
     "Farrar token channel supports at most 256 distinct symbols"),
    (list(range(257)), [0], {}, ValueError,
     "Farrar token channel supports at most 256 distinct symbols"),
    (np.arange(200, dtype=np.int16), np.arange(100, 257, dtype=np.int16), {}, ValueError,
     "ndarray alignment supports at most 256 distinct symbols"),
    (5, "A", {}, TypeError, "query must be bytes, str, or a sequence"),
    ("A", 5, {}, TypeError, "target must be bytes, str, or a sequence"),
    ("AC", "AC", {"match_score": 2**62}, OverflowError,
     "alignment score bound exceeds the 64-bit kernel capacity"),
    ("AC", "AC", {"match_score": 2**62, "width": 12}, OverflowError,
     "alignment score bound exceeds"),
    ("AC", "AC", {"width": 12}, ValueError, "width must be None, 0, 8, 16, 32, or 64"),
    ("AC", "AC", {"width": -8}, ValueError, "width must be None, 0, 8, 16, 32, or 64"),
    ("A" * 40, "A" * 40, {"width": 8}, ValueError,
     "width cannot be narrower than the automatically selected kernel width"),
    (b"A", "A", {"gap_open_score": -2, "gap_extend_score": -1}, ValueError,
     "prepared Farrar scoring currently requires linear gaps; gap_open_score and "
     "gap_extend_score must match"),
    ("A", "A", {"gap_open_score": 1.5}, RuntimeError, "bad_cast"),
])
def test_errors(varnel, q, t, kw, exc, text):
    with pytest.raises(exc, match=text.replace("(", r"\(").replace(")", r"\)")):
        getattr(varnel, PREP)(q, t, **kw)


def test_non_native_byte_order_arrays_are_refused(varnel):
    other = ">" if sys.byteorder == "little" else "<"
    q = np.array([1, 2, 3], dtype=other + "i2")
    with pytest.raises(TypeError, match="ndarray has non-native byte order"):
        getattr(varnel, PREP)(q, q.copy())


def test_failed_conversion_leaves_the_next_call_unaffected(varnel):
    too_many = "".join(map(chr, range(0x100, 0x100 + 257)))
    for _ in range(2):
        with pytest.raises(ValueError):
            getattr(varnel, PREP)(too_many, "x")
        with pytest.raises(ValueError):
            getattr(varnel, PREP)("".join(map(chr, range(256))), "\u0100")
        for q, t in [("ba\u0101", "ab\u0101b"), ("bca", "cab")]:
            assert prepared_score(varnel, q, t) == fast_gotoh(
                [ord(c) for c in q], [ord(c) for c in t], (2, -1), -1, -1, True)


@pytest.mark.parametrize("bad", [None, 3, "x"])
def test_reader_takes_only_prepared_objects(varnel, bad):
    with pytest.raises(TypeError):
        getattr(varnel, READ)(bad)


def test_reader_refuses_an_affine_object(varnel):
    require(varnel, "_prepare_smith_waterman_affine_score")
    with pytest.raises(TypeError):
        getattr(varnel, READ)(varnel._prepare_smith_waterman_affine_score("A", "A"))
