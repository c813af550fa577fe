"""The wide-token batch road: smith_waterman_scores, needleman_wunsch_scores,
smith_waterman_farrar_scores and smith_waterman_top_k for arrays of 2-, 4-
and 8-byte elements and for str batches beyond 256 distinct code points.
Every entry equals the pairwise score of its target (and the plain
reference), whatever the lane width the batch needs."""

import random
import zlib

import numpy as np
import pytest

from align_reference import fast_gotoh, gotoh
from conftest import require
from test_wide_token import rss_growth_kib

BATCH = ("smith_waterman_scores", "needleman_wunsch_scores", "smith_waterman_farrar_scores")
PAIR_OF = {
    "smith_waterman_scores": "smith_waterman_score",
    "needleman_wunsch_scores": "needleman_wunsch_score",
    "smith_waterman_farrar_scores": "smith_waterman_score",  # same batch road
}
DTYPES = ["int16", "uint16", "float16", "int32", "uint32", "float32", "int64", "uint64",
          "float64"]
GAPS = [dict(), dict(gap_score=0), dict(gap_score=-3),
        dict(gap_open_score=-3, gap_extend_score=-1), dict(gap_open_score=-1, gap_extend_score=-2)]
LENGTHS = [0, 1, 7, 8, 9, 17, 63, 64, 65, 127, 128, 129]
WIDE = [chr(0x4E00 + k) for k in range(70000)]  # CJK and beyond: kind 2, then kind 4


def values(arr):
    """Elements as their raw bit patterns (the tokens the batch compares)."""
    arr = np.asarray(arr)
    return arr.view(f"u{arr.dtype.itemsize}").tolist()


def gap_pair(g):
    o = g.get("gap_open_score", g.get("gap_score", -1))
    return o, g.get("gap_extend_score", o)


def check_batch(mod, fn, query, targets, reference=None, **kw):
    """Each entry equals the pairwise score (and, given tokens, the plain
    reference); the top-k form agrees with the scores."""
    got = getattr(mod, fn)(query, targets, **kw)
    assert got.dtype == np.int64 and got.shape == (len(targets),)
    pair = getattr(mod, PAIR_OF[fn])
    want = [pair(query, t, **kw) for t in targets]
    assert got.tolist() == want
    if reference is not None:
        q_tokens, t_tokens = reference
        o, e = gap_pair(kw)
        local = fn != "needleman_wunsch_scores"
        scores = (kw.get("match_score", 2), kw.get("mismatch_score", -1))
        assert want == [gotoh(q_tokens, t, scores, o, e, local) for t in t_tokens]
    if fn == "smith_waterman_scores":
        top = mod.smith_waterman_top_k(query, targets, k=len(targets), **kw)
        assert [s for _, s, _ in top] == want
    return got


@pytest.mark.parametrize("dtype", DTYPES)
@pytest.mark.parametrize("gaps", GAPS, ids=str)
def test_array_batches_equal_pairwise_and_reference(varnel, dtype, gaps):
    rng = random.Random(zlib.crc32(repr((dtype, gaps)).encode()))
    alphabet = rng.choice([2, 5, 300])
    query = np.array([rng.randrange(alphabet) for _ in range(rng.choice(LENGTHS[1:]))], dtype)
    lengths = LENGTHS[:]
    rng.shuffle(lengths)
    targets = [np.array([rng.randrange(alphabet) for _ in range(n)], dtype) for n in lengths]
    ref = (values(query), [values(t) for t in targets]) if len(query) < 100 else None
    for fn in BATCH:
        check_batch(varnel, fn, query, targets, ref, match_score=3, mismatch_score=-2, **gaps)


def wide_text(rng, n, pool):
    return "".join(rng.choice(pool) for _ in range(n))


@pytest.mark.parametrize("distinct", [256, 257, 65535, 65536])
def test_str_batches_across_the_class_boundaries(mod, distinct):
    # Query and targets together hold exactly `distinct` code points (one
    # target of storage kind 2 or 4); 257 and more take 16-bit ids, 65,536
    # and more 32-bit code points, 256 the 8-bit channels.
    rng = random.Random(distinct)
    pool = WIDE[:distinct]
    query = wide_text(rng, 60, pool[:4]) + "".join(pool[4:60])
    cover = pool[60:]
    step = max(1, len(cover) // 3)
    targets = [wide_text(rng, n, pool[:6]) for n in (0, 9, 64)]
    targets += ["".join(cover[k:k + step]) for k in range(0, len(cover), step)]
    assert len(set(query).union(*targets)) == distinct
    for fn in ("smith_waterman_scores", "needleman_wunsch_scores"):
        require(mod, fn)
        for gaps in GAPS[:2] + GAPS[3:4]:
            check_batch(mod, fn, query, targets, **gaps)


def test_str_batch_small_reference(mod):
    rng = random.Random(3)
    pool = WIDE[:5]
    query = wide_text(rng, 40, pool) + "".join(WIDE[5:200])
    targets = [wide_text(rng, n, pool) for n in (0, 1, 33, 70)] + ["".join(WIDE[200:300])]
    for fn in ("smith_waterman_scores", "needleman_wunsch_scores"):
        require(mod, fn)
        for gaps in GAPS:
            check_batch(mod, fn, query, targets, (query, targets), **gaps)


@pytest.mark.parametrize("fn", BATCH)
@pytest.mark.parametrize("kind", ["int32", "wide_str"])
def test_generator_targets_read_once(varnel, fn, kind):
    rng = random.Random(9)
    if kind == "wide_str":
        make = lambda xs: "".join(WIDE[x] for x in xs)  # noqa: E731
        query = make(list(range(300)))
    else:
        make = lambda xs: np.array(xs, np.int32)  # noqa: E731
        query = make([rng.randrange(6) for _ in range(40)])
    targets = [make([rng.randrange(6) for _ in range(n)]) for n in (5, 0, 30)]
    reads = []

    def gen():
        for t in targets:
            reads.append(1)
            yield t

    got = getattr(varnel, fn)(query, gen())
    assert len(reads) == len(targets)
    assert got.tolist() == getattr(varnel, fn)(query, targets).tolist()


def test_empty_query_and_no_targets(varnel):
    empty = np.array([], np.int64)
    ts = [np.array(x, np.int64) for x in ([], [1, 2, 3], [1] * 5)]
    assert varnel.needleman_wunsch_scores(empty, ts).tolist() == [0, -3, -5]
    assert varnel.needleman_wunsch_scores(
        empty, ts, gap_open_score=-5, gap_extend_score=-1).tolist() == [0, -7, -9]
    assert varnel.smith_waterman_scores(empty, ts).tolist() == [0, 0, 0]
    q = np.array([1, 2, 3, 4], np.int64)
    assert varnel.needleman_wunsch_scores(
        q, [empty, q], gap_open_score=-5, gap_extend_score=-1).tolist() == [-8, 8]
    for query in (q, empty):
        assert varnel.smith_waterman_scores(query, []).tolist() == []
        assert varnel.smith_waterman_top_k(query, []) == []


@pytest.mark.parametrize("fn", BATCH)
def test_long_batches_pick_lanes_that_do_not_wrap(varnel, fn):
    # 16-bit tokens, but a score bound beyond 16 bits: 1,000 equal values
    # score 20,000 against themselves with match 20.
    q = np.full(1000, 7, np.int16)
    ts = [q, q[:10], np.arange(1500, dtype=np.int16)]
    got = check_batch(varnel, fn, q, ts, match_score=20)
    if fn != "needleman_wunsch_scores":
        assert got[0] == 20000


@pytest.mark.parametrize("width", [8, 16, 32, 64])
@pytest.mark.parametrize("dtype", ["int16", "float64"])
def test_width_is_a_validated_minimum(varnel, width, dtype):
    rng = random.Random(width)
    q = np.array([rng.randrange(4) for _ in range(50)], dtype)
    ts = [np.array([rng.randrange(4) for _ in range(n)], dtype) for n in (0, 40, 70)]
    for fn in BATCH:
        if width == 8:  # the bound (50 + 70) * 2 needs 16 bits
            with pytest.raises(ValueError, match="cannot be narrower"):
                getattr(varnel, fn)(q, ts, width=width)
            continue
        check_batch(varnel, fn, q, ts, width=width)


@pytest.mark.parametrize("fn", BATCH)
@pytest.mark.parametrize("kw, exc, message", [
    (dict(width=7), ValueError, "width must be None, 0, 8, 16, 32, or 64"),
    (dict(width=2**31), ValueError, "width must be None, 0, 8, 16, 32, or 64"),
    (dict(match_score=2**62), OverflowError, "exceeds the 64-bit kernel capacity"),
    (dict(match_score=2**62, width=7), OverflowError, "exceeds the 64-bit kernel capacity"),
])
def test_width_and_bound_errors(varnel, fn, kw, exc, message):
    for q, ts in ((np.arange(5, dtype=np.uint32), [np.arange(3, dtype=np.uint32)]),
                  ("".join(WIDE[:300]), ["ab"])):
        with pytest.raises(exc, match=message):
            getattr(varnel, fn)(q, ts, **kw)


MIX = "mixing ndarray with bytes/str/sequence is not supported"
TARGET_DTYPE = "ndarray target dtype is not supported for alignment"
SAME_DTYPE = "ndarray query and targets must all share the same dtype"
TARGET_BYTE_ORDER = "ndarray target has non-native byte order"
TARGET_STRIDED = "ndarray target is not C-contiguous"


@pytest.mark.parametrize("fn", BATCH + ("smith_waterman_top_k",))
@pytest.mark.parametrize("query, bad, message", [
    (np.arange(3, dtype=np.float32), np.arange(3, dtype=np.int64), SAME_DTYPE),
    (np.arange(3, dtype=np.int16), np.arange(3, dtype=np.uint16), SAME_DTYPE),
    (np.arange(3, dtype=np.float16), np.arange(3, dtype=np.int16), SAME_DTYPE),
    (np.arange(3, dtype=np.int64), np.arange(3, dtype=np.complex64), TARGET_DTYPE),
    (np.arange(3, dtype=np.int32), np.arange(3, dtype=">i4"), TARGET_BYTE_ORDER),
    (np.arange(3, dtype=np.int32), np.arange(6, dtype=np.int32)[::2], TARGET_STRIDED),
    (np.arange(3, dtype=np.int16), "ab", MIX),
    (np.arange(3, dtype=np.int16), b"ab", MIX),
    (np.arange(3, dtype=np.int64), [1, 2], MIX),
])
def test_array_batch_errors(varnel, fn, query, bad, message):
    good = query[:2].copy()
    with pytest.raises(TypeError, match=message):
        getattr(varnel, fn)(query, [good, bad, good])


def test_target_absent_from_query_gets_mismatch_scores(varnel):
    q = np.array([1, 2, 3], np.uint64)
    ts = [np.array([9, 9, 9], np.uint64), np.array([1, 9, 3], np.uint64)]
    assert varnel.needleman_wunsch_scores(q, ts).tolist() == [-3, 3]
    assert varnel.smith_waterman_scores(q, ts).tolist() == [0, 3]


def test_all_distinct_float_batch_memory_stays_bounded():
    # Two hundred float64 targets of 5,000 all-distinct values and a query of
    # 5,000 of them: a row per distinct target value would take gigabytes.
    setup = ("r = np.random.default_rng(0)\n"
             "ts = [r.random(5000) for _ in range(200)]\n"
             "q = np.concatenate([ts[3][:2500], r.random(2500)])")
    call = "s = v.smith_waterman_scores(q, ts); assert s[3] == 5000 and s.shape == (200,)"
    assert rss_growth_kib(setup, call) < 100 * 1024


@pytest.mark.parametrize("match, mismatch, go, ge", [
    (3, -2, -1, -1), (1, -1, 0, 0), (100, -100, -120, -120), (127, -128, -128, -128),
    (2, -1, -200, -200), (3, -2, -5, -1), (1, -1, -1, 0), (100, -90, -128, -20),
    (2, -1, -300, -1), (3, -1, -1, -2)])
def test_local_scores_on_both_sides_of_127(varnel, match, mismatch, go, ge):
    # Local batches whose bound needs wide lanes run 8-bit lanes first (a
    # linear gap <= 0, or open <= extend <= 0); targets scoring 127 or more
    # are scored again.
    rng = np.random.default_rng(match - go)
    q = rng.integers(0, 6, 300).astype(np.int16)
    ts = [rng.integers(0, 6, n).astype(np.int16) for n in (0, 5, 64, 200)]
    ts += [q[a:b].copy() for a, b in ((0, 42), (10, 53), (100, 300), (7, 8))]
    ts += [np.concatenate([q[:40], rng.integers(0, 6, 20).astype(np.int16), q[60:120]])]
    kw = dict(match_score=match, mismatch_score=mismatch, gap_open_score=go, gap_extend_score=ge)
    got = varnel.smith_waterman_scores(q, ts, **kw).tolist()
    assert got == [fast_gotoh(q.tolist(), t.tolist(), (match, mismatch), go, ge, True) for t in ts]
    assert any(s < 127 for s in got) and any(s >= 127 for s in got)
    assert got == varnel.smith_waterman_scores(q, ts, width=64, **kw).tolist()
