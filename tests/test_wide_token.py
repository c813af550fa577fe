"""Wide-token alignment roads: arrays of 2-, 4- and 8-byte elements and `str`
pairs with more than 256 distinct code points, scored by `smith_waterman_score`
and `needleman_wunsch_score` of `_varnel` with 16-, 32- and 64-bit tokens."""

import os
import random
import subprocess
import sys

import numpy as np
import pytest

from align_reference import fast_gotoh, gotoh
from conftest import require


DTYPES = ["int16", "uint16", "float16", "int32", "uint32", "float32",
          "int64", "uint64", "float64"]

# (function name, local?, affine?)
JOBS = [
    ("smith_waterman_score", True, False),
    ("smith_waterman_score", True, True),
    ("needleman_wunsch_score", False, False),
    ("needleman_wunsch_score", False, True),
]
JOB_IDS = ["local-linear", "local-affine", "global-linear", "global-affine"]


@pytest.fixture
def wide(varnel):
    """`_varnel`, once its score functions route arrays to the wide roads."""
    require(varnel, "smith_waterman_score", "needleman_wunsch_score")
    a = np.arange(300, dtype=np.int16)
    try:
        varnel.smith_waterman_score(a, a, gap_score=1)
    except (TypeError, ValueError):
        pytest.skip("the wide-token roads are not routed from the score functions yet")
    return varnel


# ---------------------------------------------------------------- references

def token_values(arr):
    """Elements as their raw bit patterns (what the wide roads compare)."""
    arr = np.asarray(arr)
    return arr.view(f"u{arr.dtype.itemsize}").tolist()


def call(mod, name, q, t, match, mismatch, gap_open, gap_extend, **kw):
    fn = getattr(mod, name)
    if gap_open == gap_extend:
        return fn(q, t, match_score=match, mismatch_score=mismatch, gap_score=gap_open, **kw)
    return fn(q, t, match_score=match, mismatch_score=mismatch,
              gap_open_score=gap_open, gap_extend_score=gap_extend, **kw)


def random_array(rng, dtype, n, alphabet):
    info = np.iinfo(dtype) if np.dtype(dtype).kind in "iu" else None
    if info is not None:
        pool = [rng.randint(int(info.min), int(info.max)) for _ in range(alphabet)]
        return np.array([rng.choice(pool) for _ in range(n)], dtype=dtype)
    pool = [rng.uniform(-1e3, 1e3) for _ in range(alphabet)] + [0.0, -0.0]
    return np.array([rng.choice(pool) for _ in range(n)], dtype=dtype)


# Lengths straddling the segment edges of 8, 4 and 2 lanes.
LENGTHS = [0, 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 33, 40]
SCORE_SETS = [
    (2, -1, -1, -1), (3, -2, -5, -1), (1, 0, -2, -2), (5, -3, -4, -4),
    (2, -1, -3, -1), (1, -1, 0, 0), (-1, -2, -1, -1), (4, 2, -3, -2),
]


# ---------------------------------------------------------------- differential

@pytest.mark.parametrize("job", JOBS, ids=JOB_IDS)
@pytest.mark.parametrize("dtype", DTYPES)
def test_arrays_match_reference(wide, dtype, job):
    name, local, affine = job
    rng = random.Random(DTYPES.index(dtype) * 10 + JOBS.index(job))
    for case in range(14):
        qn, tn = rng.choice(LENGTHS), rng.choice(LENGTHS)
        alphabet = rng.choice([2, 3, 6, 40])
        q = random_array(rng, dtype, qn, alphabet)
        t = random_array(rng, dtype, tn, alphabet)
        if rng.random() < 0.3 and qn:
            t = q[rng.randrange(qn):].copy()
        match, mismatch, go, ge = SCORE_SETS[case % len(SCORE_SETS)]
        if not affine:
            ge = go
        elif go == ge:
            go -= 2
        got = call(wide, name, q, t, match, mismatch, go, ge)
        want = gotoh(token_values(q), token_values(t), (match, mismatch), go, ge, local)
        assert got == want, (dtype, q, t, match, mismatch, go, ge)


@pytest.mark.parametrize("job", JOBS, ids=JOB_IDS)
def test_arrays_many_distinct_values(wide, job):
    # Far more distinct values than the 8-bit channels hold.
    name, local, affine = job
    rng = np.random.default_rng(7)
    for dtype in ("int16", "uint32", "float64"):
        base = rng.permutation(600)[:300]
        q = base.astype(dtype)
        t = np.concatenate([base[50:200], rng.permutation(600)[:100]]).astype(dtype)
        go, ge = (-3, -1) if affine else (-1, -1)
        got = call(wide, name, q, t, 2, -1, go, ge)
        want = gotoh(token_values(q), token_values(t), (2, -1), go, ge, local)
        assert got == want


@pytest.mark.parametrize("job", JOBS, ids=JOB_IDS)
def test_positive_gap_scores(wide, job):
    # The wide roads take every sign of gap scores to the striped kernels.
    name, local, affine = job
    rng = random.Random(11)
    for dtype in ("int16", "int32", "int64"):
        for qn, tn in [(0, 3), (3, 0), (1, 1), (5, 9), (9, 5), (17, 16), (8, 8)]:
            q = random_array(rng, dtype, qn, 3)
            t = random_array(rng, dtype, tn, 3)
            for go, ge in ([(2, 1), (-1, 2)] if affine else [(1, 1)]):
                got = call(wide, name, q, t, 2, -1, go, ge)
                want = gotoh(token_values(q), token_values(t), (2, -1), go, ge, local)
                assert got == want, (dtype, q, t, go, ge)
    q, t = wide_text_pair(rng, 150, 20, 110)
    assert len(set(q + t)) > 256
    for go, ge in ([(2, 1), (1, 3)] if affine else [(1, 1), (3, 3)]):
        got = call(wide, name, q, t, 2, -1, go, ge)
        assert got == gotoh(q, t, (2, -1), go, ge, local)


@pytest.mark.parametrize("job", JOBS, ids=JOB_IDS)
def test_arrays_agree_with_channel_road(wide, job):
    # Up to 256 distinct values: the same values as a list of ints take the
    # 8-bit channel road, which must give the same scores.
    name, local, affine = job
    rng = random.Random(5)
    for _ in range(12):
        dtype = rng.choice(["int16", "uint16", "int32", "int64", "uint64"])
        q = random_array(rng, dtype, rng.randint(0, 90), 5)
        t = random_array(rng, dtype, rng.randint(0, 90), 5)
        go, ge = (-4, -1) if affine else (-2, -2)
        got = call(wide, name, q, t, 3, -2, go, ge)
        assert got == call(wide, name, q.tolist(), t.tolist(), 3, -2, go, ge)


# ---------------------------------------------------------------- float tokens

@pytest.mark.parametrize("dtype", ["float16", "float32", "float64"])
@pytest.mark.parametrize(
    "q_bits, t_bits, want",
    [
        ("0.0", "-0.0", 0),          # +0 and -0 are different tokens
        ("nan", "nan", 2),           # the same NaN bit pattern matches
        ("nan", "-nan", 0),          # NaNs with different sign bits do not
        ("1.5", "1.5", 2),
    ],
)
def test_float_tokens_compare_bit_patterns(wide, dtype, q_bits, t_bits, want):
    q = np.array([float(q_bits)], dtype=dtype)
    t = np.array([float(t_bits)], dtype=dtype)
    assert wide.smith_waterman_score(q, t) == want


def test_nan_payloads_are_distinct_tokens(wide):
    bits = np.array([0x7FF8000000000000, 0x7FF8000000000001], dtype=np.uint64)
    nans = bits.view(np.float64)
    assert wide.smith_waterman_score(nans[:1], nans[1:]) == 0
    assert wide.smith_waterman_score(nans[1:], nans[1:].copy()) == 2


# ---------------------------------------------------------------- wide text

def wide_text_pair(rng, distinct_q, shared, extra_t, base=0x4E00):
    chars = [chr(c) for c in range(base, base + distinct_q + extra_t)]
    q_chars = chars[:distinct_q]
    rng.shuffle(q_chars)
    t_chars = [rng.choice(q_chars[:shared]) for _ in range(shared)] + chars[distinct_q:]
    rng.shuffle(t_chars)
    return "".join(q_chars), "".join(t_chars)


@pytest.mark.parametrize("job", JOBS, ids=JOB_IDS)
def test_wide_text_300_distinct(wide, job):
    name, local, affine = job
    rng = random.Random(300)
    q, t = wide_text_pair(rng, 200, 80, 100)
    assert len(set(q + t)) == 300
    go, ge = (-3, -1) if affine else (-1, -1)
    want = gotoh(q, t, (2, -1), go, ge, local)
    assert call(wide, name, q, t, 2, -1, go, ge) == want
    # A one-byte-kind target against a two-byte-kind query.
    t1 = "".join(chr(40 + i) for i in range(200))
    q2 = q[:150] + t1[20:60] + q[150:]
    assert len(set(q2 + t1)) > 256
    want = gotoh(q2, t1, (2, -1), go, ge, local)
    assert call(wide, name, q2, t1, 2, -1, go, ge) == want


def relabel_absent(q, t, fresh):
    """q with every symbol that t lacks replaced by one fresh symbol: a
    symbol that occurs on one side only always mismatches, so the score is
    unchanged, and the pair fits the 8-bit channels."""
    keep = set(t)
    return "".join(c if c in keep else fresh for c in q)


@pytest.mark.parametrize("job", JOBS, ids=JOB_IDS)
def test_wide_text_70000_distinct(wide, job):
    name, local, affine = job
    rng = random.Random(70000)
    q_chars = [chr(c) for c in range(0x100, 0xD800)]
    q_chars += [chr(c) for c in range(0x10000, 0x10000 + 15000)]
    rng.shuffle(q_chars)
    q = "".join(q_chars)
    t = "".join(rng.choice(q_chars) for _ in range(60)) + q[5000:5060]
    assert len(set(q + t)) > 65535
    go, ge = (-3, -1) if affine else (-2, -2)
    got = call(wide, name, q, t, 3, -1, go, ge)
    q_small = relabel_absent(q, t, "\x01")
    assert got == call(wide, name, q_small, t, 3, -1, go, ge)
    if not affine:
        want = fast_gotoh([ord(c) for c in q], [ord(c) for c in t], (3, -1), go, go, local)
        assert got == want


def test_wide_text_four_byte_kind_within_16_bit_ids(wide):
    rng = random.Random(4)
    astral = [chr(0x1F300 + i) for i in range(400)]
    q = "".join(rng.choice(astral) for _ in range(120))
    t = "".join(astral[150:]) + q[30:70]
    assert 256 < len(set(q + t)) <= 65535
    for name, local in (("smith_waterman_score", True), ("needleman_wunsch_score", False)):
        want = gotoh(q, t, (2, -1), -1, -1, local)
        assert getattr(wide, name)(q, t) == want


# ---------------------------------------------------------------- lanes never wrap

@pytest.mark.parametrize("job", JOBS, ids=JOB_IDS)
def test_long_int16_scores_do_not_wrap(wide, job):
    # A score of 40,000 would wrap in 16-bit lanes.
    name, local, affine = job
    rng = np.random.default_rng(20000)
    q = rng.integers(-100, 100, 20000).astype(np.int16)
    go, ge = (-3, -1) if affine else (-1, -1)
    assert call(wide, name, q, q.copy(), 2, -1, go, ge) == 40000


def test_long_int16_agrees_with_channel_road(wide):
    rng = np.random.default_rng(20001)
    q = rng.integers(-100, 100, 20000).astype(np.int16)
    t = q.copy()
    t[::50] += 1  # 400 substitutions
    got = wide.smith_waterman_score(q, t)
    assert got > 32767
    assert got == wide.smith_waterman_score(q.tolist(), t.tolist())


@pytest.mark.parametrize("local", [True, False], ids=["local", "global"])
def test_long_int16_against_reference(wide, local):
    rng = np.random.default_rng(2)
    q = rng.integers(0, 4, 20000).astype(np.int16)
    t = q[7000:7300].copy()
    name = "smith_waterman_score" if local else "needleman_wunsch_score"
    got = getattr(wide, name)(q, t, match_score=2, mismatch_score=-1, gap_score=-2)
    assert got == fast_gotoh(q, t, (2, -1), -2, -2, local)
    if not local:
        assert got < -32768


# ---------------------------------------------------------------- errors

def test_mixed_dtypes_are_refused(wide):
    a16 = np.arange(300, dtype=np.int16)
    for q, t in [(a16, a16.astype(np.int32)), (a16.astype(np.int64), a16.astype(np.uint64)),
                 (a16.astype(np.float32), a16.astype(np.int32))]:
        with pytest.raises(TypeError, match="must share the same dtype"):
            wide.smith_waterman_score(q[:10], t[:10])


def test_non_native_byte_order_is_refused(wide):
    q = np.arange(10, dtype=">i2")
    with pytest.raises(TypeError, match="ndarray has non-native byte order"):
        wide.smith_waterman_score(q, q)


@pytest.mark.parametrize("dtype", ["int8", "uint8"])
def test_one_byte_arrays_score_like_their_bytes(wide, dtype):
    a = np.arange(20, dtype=dtype)
    for gap in (-1, 1):
        want = wide.smith_waterman_score(a.tobytes(), a.tobytes(), gap_score=gap)
        assert wide.smith_waterman_score(a, a, gap_score=gap) == want
        assert wide.smith_waterman_score(a.astype(np.int16), a.astype(np.int16),
                                         gap_score=gap) == want


@pytest.mark.parametrize(
    "kw, exc, message",
    [
        (dict(width=8), ValueError, "cannot be narrower"),
        (dict(width=12), ValueError, "width must be None, 0, 8, 16, 32, or 64"),
        (dict(width=16, match_score=2**62), OverflowError, "exceeds the 64-bit kernel capacity"),
        (dict(width=12, match_score=2**62), OverflowError, "exceeds the 64-bit kernel capacity"),
    ],
)
def test_width_and_bound_errors(wide, kw, exc, message):
    q = np.arange(40, 90, dtype=np.int16)  # bound 100 * 2 = 200 needs 16 bits
    t = np.arange(50, dtype=np.int16)
    if "match_score" in kw:
        q, t = q[:1], t[:1]  # bound (1 + 1) * 2**62 = 2**63
    for fn in (wide.smith_waterman_score, wide.needleman_wunsch_score):
        with pytest.raises(exc, match=message):
            fn(q, t, **kw)
        with pytest.raises(exc, match=message):
            fn(q, t, gap_open_score=-3, gap_extend_score=-1, **kw)


@pytest.mark.parametrize("width", [None, 0, 16, 32, 64])
def test_accepted_widths(wide, width):
    q = np.arange(40, 90, dtype=np.int16)
    t = np.arange(50, dtype=np.int16)
    assert wide.smith_waterman_score(q, t, width=width) == 20
    s = "".join(chr(0x4E00 + i) for i in range(300))
    assert wide.smith_waterman_score(s, s[::-1], width=width) == 2
    with pytest.raises(ValueError, match="cannot be narrower"):
        wide.smith_waterman_score(s, s, width=8)


@pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""),
                    reason="the address sanitizer aborts on a failed allocation")
@pytest.mark.parametrize("job, go, ge", [(JOBS[0], 1, 1), (JOBS[1], 1, -1), (JOBS[2], -1, -1),
                                         (JOBS[3], -3, -1)], ids=JOB_IDS)
def test_streamed_profile_matches_reference(wide, job, go, ge):
    # 1,000 values found several times in a query of 4,000: their rows of
    # 4,000 lanes of 64 bits (width=64) would take over 32 MiB, so the
    # profile is built one column at a time.  Runs of one value in the target
    # reuse the column; some target values are absent from the query.
    name, local, affine = job
    rng = np.random.default_rng(5)
    q = rng.integers(0, 1000, 4000).astype(np.int32)
    t = np.concatenate([rng.permutation(1100)[:1000], np.repeat(q[:5], 4), q[100:160],
                        rng.integers(0, 1100, 50)]).astype(np.int32)
    got = call(wide, name, q, t, 2, -1, go, ge, width=64)
    want = fast_gotoh(q.tolist(), t.tolist(), (2, -1), go, ge, local)
    assert got == want
    assert call(wide, name, q, t, 2, -1, go, ge) == want  # narrower lanes, rows kept


def rss_growth_kib(setup, call):
    """The growth of the peak RSS over `call` (a statement), after `setup`,
    in a fresh interpreter with _varnel imported as v and numpy as np."""
    script = "\n".join([
        "import resource, numpy as np",
        "from kelvro import _varnel as v",
        setup,
        "before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss",
        call,
        "print(resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before)",
    ])
    out = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                         check=True)
    return int(out.stdout)


def test_streamed_profile_memory_stays_bounded():
    # Two int32 arrays of 30,000 elements from 10,000 values: a profile of
    # every row would take about 900 MiB.
    setup = ("r = np.random.default_rng(0)\n"
             "q = r.integers(0, 10000, 30000).astype(np.int32)\n"
             "t = r.integers(0, 10000, 30000).astype(np.int32)")
    assert rss_growth_kib(setup, "v.smith_waterman_score(q, t)") < 100 * 1024


@pytest.mark.parametrize("shared", [False, True], ids=["disjoint", "permuted"])
def test_all_distinct_values_need_little_memory(wide, shared):
    # Values found on one side only share one row of mismatches, and values
    # found once in the query share a few windowed rows: 60,000 rows of
    # 30,000 lanes would not fit in memory.
    q = np.arange(30000, dtype=np.float64)
    t = np.random.default_rng(1).permutation(q)[:1000] if shared else -q[:1000] - 1.0
    local = wide.smith_waterman_score(q, t)
    assert local == fast_gotoh(q, t, (2, -1), -1, -1, True)
    if not shared:
        assert local == 0
        assert wide.needleman_wunsch_score(q, t) == -1000 - 29000


@pytest.mark.parametrize("job", JOBS, ids=JOB_IDS)
@pytest.mark.parametrize("dtype", ["uint16", "int32", "float64"])
def test_mostly_distinct_values_every_width(wide, dtype, job):
    # Many values found once in the query, some found several times, some
    # only in the target, at every lane width the score bound allows.
    name, local, affine = job
    rng = random.Random(DTYPES.index(dtype) * 7 + JOBS.index(job))
    for qn, tn in [(1, 9), (17, 16), (33, 40), (48, 70), (70, 48)]:
        values = rng.sample(range(1, 3000), qn + 20)
        q = values[:qn]
        for _ in range(qn // 8):
            q[rng.randrange(qn)] = q[rng.randrange(qn)]
        t = [rng.choice(values) for _ in range(tn)]
        q = np.array(q, dtype=dtype)
        t = np.array(t, dtype=dtype)
        go, ge = (-2, -1) if affine else (-1, -1)
        want = gotoh(token_values(q), token_values(t), (2, -1), go, ge, local)
        bound = (qn + tn) * 2
        for width in (8, 16, 32, 64):
            if bound > (1 << (width - 1)) - 1:
                continue
            assert call(wide, name, q, t, 2, -1, go, ge, width=width) == want, (width, qn, tn)


@pytest.mark.parametrize("width", [8, 16, 32, 64])
def test_global_affine_kernel_shapes(wide, width):
    # Queries that fill every lane (square and unpadded kernels), padded
    # queries (general kernel) and empty sides, at each lane width.
    lanes = 128 // width
    rng = random.Random(width)
    shapes = [(lanes, lanes), (2 * lanes, 2 * lanes), (lanes, lanes + 3), (2 * lanes, lanes - 1),
              (lanes + 1, lanes + 1), (lanes - 1, lanes), (0, 0), (0, 5), (5, 0)]
    for qn, tn in shapes:
        if (qn + tn) * 2 > (1 << (width - 1)) - 1:
            continue  # this width is narrower than the score bound needs
        for dtype in ("int16", "uint32", "float64"):
            q = random_array(rng, dtype, qn, 3)
            t = random_array(rng, dtype, tn, 3)
            for go, ge in [(-2, -1), (-1, -2)]:
                want = gotoh(token_values(q), token_values(t), (1, -1), go, ge, False)
                got = call(wide, "needleman_wunsch_score", q, t, 1, -1, go, ge, width=width)
                assert got == want, (qn, tn, dtype, go, ge)


def test_wide_text_threshold_is_257_distinct(wide):
    # The channel road refuses a width narrower than the widest storage kind
    # (32 bits for a kind-4 str); the wide-text road checks only the score
    # bound.  A kind-4 query of 255 code points takes the channel road against
    # 'y' (256 together) and the wide-text road against 'yz' (257).
    q = "".join(chr(0x10000 + i) for i in range(255))
    with pytest.raises(ValueError, match="cannot be narrower"):
        wide.smith_waterman_score(q, "y", width=16)
    for a, b in ((q, "yz"), ("yz", q)):
        assert wide.smith_waterman_score(a, b, width=16) == gotoh(a, b, (2, -1), -1, -1, True)