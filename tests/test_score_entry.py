"""smith_waterman_score / needleman_wunsch_score: gap resolution, the road
each input takes, widths, errors, and differential checks against a plain
dynamic programme and the peers.  Tests that take `varnel` check what only
the vector module does (array and wide-token roads, the storage-kind width
check, unsigned `width=`); the generic module's own rules are checked in
test_generic_backend.py.

Roads (gap = resolved open score when open == extend):
  * linear, gap <= 0  -> 8-bit channel pair, striped kernels
  * linear, gap > 0   -> tokenised pair, closed forms, anti-diagonal kernels
                         (see test_antidiagonal.py)
  * affine, local, open > 0 or extend > 0 -> scalar affine kernel
  * affine otherwise  -> 8-bit channel pair, striped affine kernels
"""

import random

import pytest

from align_reference import gotoh
from conftest import require

NARROW = "width cannot be narrower than the automatically selected kernel width"
BAD_WIDTH = "width must be None, 0, 8, 16, 32, or 64"
BYTES_STR = "bytes and str inputs cannot be aligned directly against each other"
MIXED_ARRAY = (
    "ndarray inputs can only align against another ndarray of the same dtype; mixing ndarray "
    "with bytes/str/sequence is not supported"
)
BOUND_OVERFLOW = "alignment score bound exceeds the 64-bit kernel capacity"
SAME_DTYPE = "ndarray query and target must share the same dtype"
NOT_A_SEQUENCE = "query must be bytes, str, or a sequence of immutable hashable objects"


def call(mod, local, q, t, **kw):
    fn = mod.smith_waterman_score if local else mod.needleman_wunsch_score
    return fn(q, t, **kw)


def width_for(bound):
    for w, top in ((8, 127), (16, 2**15 - 1), (32, 2**31 - 1)):
        if bound <= top:
            return w
    return 64


def automatic_width(q, t, scores, positive_linear, affine):
    """Narrowest `width=` the call accepts."""
    bound = (len(q) + len(t)) * max(abs(s) for s in scores)
    w = width_for(bound)
    if positive_linear:
        # The tokenised pair's tokens are as wide as the lanes.
        if isinstance(q, str):
            top = max((ord(c) for c in q + t), default=0)
        elif isinstance(q, bytes):
            top = 0
        else:
            top = len(set(q) | set(t))
        w = max(w, 8 if top <= 255 else 16 if top <= 65535 else 32)
    elif not affine:
        kinds = [s for s in (q, t) if isinstance(s, str)]
        if kinds:
            widest = max((max((ord(c) for c in s), default=0) for s in kinds), default=0)
            w = max(w, 8 if widest < 256 else 16 if widest < 65536 else 32)
    return w


# Alphabets per input kind; each test draws from a few letters of one.
KINDS = {
    "bytes": (b"ACGT", lambda xs: bytes(xs)),
    "str1": ("ACGTé", "".join),
    "str2": ("ACGĀ", "".join),
    "str4": ("AC\U0001F600\U0001F601", "".join),
    "tuple": ((1, "x", (2,), 3.5), tuple),
}


def random_pair(rng, kind, m, n, letters):
    alphabet, make = KINDS[kind]
    pool = list(alphabet)[:letters]
    return make([rng.choice(pool) for _ in range(m)]), make([rng.choice(pool) for _ in range(n)])


LENGTHS = [0, 1, 2, 3, 7, 15, 16, 17, 31, 33, 63, 64, 65, 127, 128, 129]


def random_cases(seed, count, gap_sign):
    rng = random.Random(seed)
    cases = []
    for k in range(count):
        kind = list(KINDS)[k % len(KINDS)]
        m = rng.choice(LENGTHS)
        n = rng.choice(LENGTHS[:10]) if m > 64 else rng.choice(LENGTHS)
        if rng.random() < 0.5:
            m, n = n, m
        q, t = random_pair(rng, kind, m, n, rng.randint(1, 4))
        match = rng.randint(-2, 5)
        mismatch = rng.randint(-5, 2)
        if gap_sign == "linear_nonpositive":
            g = rng.randint(-4, 0)
            gaps = (g, g)
        elif gap_sign == "affine":
            gaps = (rng.randint(-6, 3), rng.randint(-3, 2))
            if gaps[0] == gaps[1]:
                gaps = (gaps[0] - 1, gaps[1])
        cases.append((q, t, match, mismatch) + gaps)
    return cases


@pytest.mark.parametrize("local", [True, False], ids=["local", "global"])
def test_linear_nonpositive_gap_against_reference_at_every_width(mod, local):
    """Channel road: striped kernels over 8-bit channels."""
    require(mod, "smith_waterman_score" if local else "needleman_wunsch_score")
    for q, t, a, b, g, _ in random_cases(11 if local else 12, 60, "linear_nonpositive"):
        want = gotoh(q, t, (a, b), g, g, local)
        assert call(mod, local, q, t, match_score=a, mismatch_score=b, gap_score=g) == want, (q, t, a, b, g)
        auto = automatic_width(q, t, (a, b, g), False, False)
        for w in (0, 8, 16, 32, 64):
            if w and w < auto:
                with pytest.raises(ValueError, match=NARROW):
                    call(mod, local, q, t, match_score=a, mismatch_score=b, gap_score=g, width=w)
            else:
                got = call(mod, local, q, t, match_score=a, mismatch_score=b, gap_score=g, width=w)
                assert got == want, (q, t, a, b, g, w)


@pytest.mark.parametrize("local", [True, False], ids=["local", "global"])
def test_affine_against_reference_at_every_width(varnel, local):
    """Local: positive open/extend -> scalar affine kernel, else striped;
    global: striped for every sign."""
    require(varnel, "smith_waterman_score" if local else "needleman_wunsch_score")
    for q, t, a, b, go, ge in random_cases(21 if local else 22, 60, "affine"):
        want = gotoh(q, t, (a, b), go, ge, local)
        kw = dict(match_score=a, mismatch_score=b, gap_open_score=go, gap_extend_score=ge)
        assert call(varnel, local, q, t, **kw) == want, (q, t, kw)
        auto = automatic_width(q, t, (a, b, go, ge), False, True)
        for w in (8, 16, 32, 64):
            if w < auto:
                with pytest.raises(ValueError, match=NARROW):
                    call(varnel, local, q, t, width=w, **kw)
            else:
                assert call(varnel, local, q, t, width=w, **kw) == want, (q, t, kw, w)


@pytest.mark.parametrize(
    "kw, open_, extend",
    [
        (dict(gap_open_score=-2), -2, -2),  # open alone: linear, gap_score ignored
        (dict(gap_score=-2, gap_extend_score=-1), -2, -1),  # affine (-2, -1)
        (dict(gap_open_score=-1, gap_extend_score=-1), -1, -1),  # equal: linear
        (dict(gap_score=-5, gap_open_score=-3, gap_extend_score=-1), -3, -1),
        (dict(gap_score=-3, gap_extend_score=0), -3, 0),
        (dict(gap_score=2, gap_open_score=-4), -4, -4),  # gap_score never used
        (dict(gap_open_score=1, gap_extend_score=-2), 1, -2),
    ],
)
def test_gap_resolution(mod, kw, open_, extend):
    require(mod, "smith_waterman_score", "needleman_wunsch_score")
    q, t = "GATTACAGATTTACCA", "GATCACAGGGATTTTACA"
    for local in (True, False):
        want = gotoh(q, t, (2, -1), open_, extend, local)
        assert call(mod, local, q, t, **kw) == want


@pytest.mark.parametrize(
    "local, q, t, kw, want",
    [
        # Four matches and one gap of two (-3 + -1); linear -3 gives 14.
        (True, "AAAA", "AABBAA", dict(match_score=5, mismatch_score=-4, gap_open_score=-3, gap_extend_score=-1), 16),
        (True, "AAAA", "AABBAA", dict(match_score=5, mismatch_score=-4, gap_score=-3), 14),
        # Scalar affine road, 8-bit cells: a gap opened from the border.
        (True, "A", "B", dict(match_score=1, mismatch_score=-1, gap_open_score=1, gap_extend_score=-1), 1),
        (True, "", "ABC", dict(gap_open_score=2, gap_extend_score=1), 0),
        (True, "ACGT", "ACGT", {}, 8),
        (False, "", "abc", {}, -3),
        (False, "", "", {}, 0),
        (False, "abc", "", dict(gap_open_score=-5, gap_extend_score=-1), -7),
        (True, "", "", {}, 0),
    ],
)
def test_fixed_scores(mod, local, q, t, kw, want):
    require(mod, "smith_waterman_score", "needleman_wunsch_score")
    assert call(mod, local, q, t, **kw) == want


def test_one_byte_arrays_take_the_channel_road(varnel):
    np = pytest.importorskip("numpy")
    require(varnel, "smith_waterman_score", "needleman_wunsch_score")
    rng = random.Random(5)
    for dtype in (np.int8, np.uint8):
        for _ in range(10):
            q = np.array([rng.randint(0, 3) for _ in range(rng.randint(0, 40))], dtype=dtype)
            t = np.array([rng.randint(0, 3) for _ in range(rng.randint(0, 40))], dtype=dtype)
            for local in (True, False):
                want = gotoh(list(q), list(t), (2, -1), -2, -2, local)
                assert call(varnel, local, q, t, gap_score=-2) == want
                want = gotoh(list(q), list(t), (2, -1), -3, -1, local)
                assert call(varnel, local, q, t, gap_open_score=-3, gap_extend_score=-1) == want
    # bytearray is a buffer of unsigned bytes too.
    assert varnel.smith_waterman_score(bytearray(b"ACGT"), bytearray(b"ACGT")) == 8


def test_float_elements_compare_by_bits(varnel):
    np = pytest.importorskip("numpy")
    require(varnel, "smith_waterman_score")
    zero, negzero = np.array([0.0]), np.array([-0.0])
    assert varnel.smith_waterman_score(zero, negzero) == 0
    assert varnel.smith_waterman_score(zero, np.array([0.0])) == 2


def test_affine_local_road_choice(mod):
    """Positive open -> scalar affine road; the same pair with non-positive
    gaps -> striped road; global with a positive open stays striped."""
    require(mod, "smith_waterman_score", "needleman_wunsch_score")
    q, t = "ACGTACGGTACA", "ACGACGTTTACA"
    for go, ge in ((-3, -1), (1, -1), (2, 1), (-1, 1), (0, -2)):
        for local in (True, False):
            kw = dict(gap_open_score=go, gap_extend_score=ge)
            assert call(mod, local, q, t, **kw) == gotoh(q, t, (2, -1), go, ge, local)


def test_affine_two_byte_str_width_checked_only_against_the_bound(varnel):
    require(varnel, "smith_waterman_score", "needleman_wunsch_score")
    q, t = "ĀBĀB", "ĀĀBB"
    kw = dict(gap_open_score=-3, gap_extend_score=-1, width=8)
    for local in (True, False):
        assert call(varnel, local, q, t, **kw) == gotoh(q, t, (2, -1), -3, -1, local)
        # The linear channel road refuses the same width for a kind-2 str.
        with pytest.raises(ValueError, match=NARROW):
            call(varnel, local, q, t, width=8)


@pytest.mark.parametrize(
    "q, t, width, exc, message",
    [
        ("ab", "aĀ", 8, ValueError, NARROW),
        ("ab", "a\U0001F600", 16, ValueError, NARROW),
        ("ab", "ab", 7, ValueError, BAD_WIDTH),  # not a width, whatever the pair
        (b"ab", b"ab", 7, ValueError, BAD_WIDTH),
        (("a",), ("b",), 7, ValueError, BAD_WIDTH),
        (b"ab", b"ab", 24, ValueError, BAD_WIDTH),
        ("ab", "ab", 2**31, ValueError, BAD_WIDTH),
        ("ab", "ab", True, ValueError, BAD_WIDTH),  # True reads as 1
        (b"ab", b"ab", True, ValueError, BAD_WIDTH),
    ],
)
def test_width_errors_on_the_channel_road(varnel, q, t, width, exc, message):
    require(varnel, "smith_waterman_score", "needleman_wunsch_score")
    for local in (True, False):
        with pytest.raises(exc, match=message):
            call(varnel, local, q, t, width=width)


def test_bytes_channel_road_accepts_width_8(mod):
    require(mod, "smith_waterman_score")
    assert mod.smith_waterman_score(b"ACGT", b"ACGT", width=8) == 8
    assert mod.smith_waterman_score("ACGT", "ACGT", width=8) == 8
    with pytest.raises(ValueError, match=NARROW):  # bound 80 * 2 needs 16 bits
        mod.smith_waterman_score(b"A" * 40, b"A" * 40, width=8)


@pytest.mark.parametrize("gap", [-1, 1], ids=["channel", "positive-gap"])
@pytest.mark.parametrize(
    "q, t, exc, message",
    [
        (b"ab", "ab", TypeError, BYTES_STR),
        ("ab", b"ab", TypeError, BYTES_STR),
        (42, "ab", TypeError, NOT_A_SEQUENCE),
    ],
)
def test_input_errors(mod, gap, q, t, exc, message):
    require(mod, "smith_waterman_score", "needleman_wunsch_score")
    for local in (True, False):
        with pytest.raises(exc, match=message.replace("(", r"\(").replace(")", r"\)")):
            call(mod, local, q, t, gap_score=gap)


def test_array_errors(varnel):
    np = pytest.importorskip("numpy")
    require(varnel, "smith_waterman_score", "needleman_wunsch_score")
    a32, u32 = np.array([1, 2], dtype=np.int32), np.array([1, 2], dtype=np.uint32)
    for local in (True, False):
        for gap in (-1, 3):
            with pytest.raises(TypeError, match=SAME_DTYPE):
                call(varnel, local, a32, u32, gap_score=gap)
            with pytest.raises(TypeError, match=MIXED_ARRAY):
                call(varnel, local, a32, [1, 2], gap_score=gap)


@pytest.mark.parametrize("gap", [-1, 0, 3])
def test_one_byte_arrays_score_their_bytes_on_every_gap_sign(varnel, gap):
    """int8/uint8 arrays and bytearray give the score of the same bytes."""
    np = pytest.importorskip("numpy")
    rng = random.Random(gap)
    for _ in range(10):
        qs = bytes(rng.randrange(250, 256) for _ in range(rng.randint(0, 70)))
        ts = bytes(rng.randrange(250, 256) for _ in range(rng.randint(0, 70)))
        for local in (True, False):
            want = gotoh(qs, ts, (2, -1), gap, gap, local)
            for conv in (lambda b: np.frombuffer(b, np.uint8), lambda b: np.frombuffer(b, np.int8),
                         bytearray, memoryview):
                assert call(varnel, local, conv(qs), conv(ts), gap_score=gap) == want


def test_bound_overflow(mod):
    require(mod, "smith_waterman_score", "needleman_wunsch_score")
    for local in (True, False):
        for kw in (dict(match_score=2**62), dict(match_score=2**62, gap_score=1),
                   dict(match_score=2**62, gap_open_score=-3, gap_extend_score=-1),
                   dict(match_score=2**62, gap_open_score=3, gap_extend_score=1)):
            with pytest.raises(OverflowError, match=BOUND_OVERFLOW):
                call(mod, local, "ab", "ab", **kw)
    # Just below 2^63 the 64-bit lanes hold every cell.
    big = (2**63 - 1) // 4
    assert mod.smith_waterman_score("ab", "ab", match_score=big, mismatch_score=-big) == 2 * big
    assert mod.needleman_wunsch_score("ab", "ba", match_score=big, mismatch_score=-big,
                                      gap_score=-big) == -big  # gap, match, gap


@pytest.mark.parametrize(
    "kw, exc",
    [
        (dict(match_score=2.0), TypeError),
        (dict(gap_score=-1.0), TypeError),
        (dict(mismatch_score="1"), TypeError),
        (dict(width=8.0), RuntimeError),
        (dict(width=-8), RuntimeError),
        (dict(width=2**32), RuntimeError),
        (dict(width="8"), RuntimeError),
        (dict(gap_open_score=2**63), RuntimeError),
        (dict(gap_extend_score=-1.5), RuntimeError),
    ],
)
def test_argument_conversion_errors(varnel, kw, exc):
    require(varnel, "smith_waterman_score", "needleman_wunsch_score")
    for local in (True, False):
        with pytest.raises(exc):
            call(varnel, local, "ab", "ab", **kw)


def test_large_scores_use_wide_lanes(mod):
    """Scores near the 32/64-bit limits on every road."""
    require(mod, "smith_waterman_score", "needleman_wunsch_score")
    rng = random.Random(9)
    for big in (2**20, 2**40, 2**55):
        q = "".join(rng.choice("ACG") for _ in range(20))
        t = "".join(rng.choice("ACG") for _ in range(23))
        for go, ge in ((-big, -big), (-3 * big, -big), (big // 2, big // 2), (big // 2, -big)):
            for local in (True, False):
                want = gotoh(q, t, (big, -big), go, ge, local)
                kw = dict(match_score=big, mismatch_score=-big, gap_open_score=go,
                          gap_extend_score=ge)
                assert call(mod, local, q, t, **kw) == want, (big, go, ge, local)


WIDE_DTYPES = ["int16", "uint16", "float16", "int32", "uint32", "float32", "int64", "uint64",
               "float64"]


@pytest.mark.parametrize("dtype", WIDE_DTYPES + ["wide-str"])
def test_wide_token_roads(varnel, dtype):
    """Arrays of 2/4/8-byte elements and str pairs with more than 256 code
    points take the striped kernels for every sign of gap score and give the
    textbook optimum: a positive local gap may start at the matrix edge."""
    require(varnel, "smith_waterman_score", "needleman_wunsch_score")
    rng = random.Random(dtype)
    if dtype == "wide-str":
        extra = "".join(chr(0x4E00 + k) for k in range(300))  # > 256 distinct together

        def make(xs):
            return "".join("ĀāĂă"[x] for x in xs)
    else:
        np = pytest.importorskip("numpy")

        def make(xs):
            return np.array(xs, dtype=dtype)
    for _ in range(12):
        qs = [rng.randrange(4) for _ in range(rng.randint(0, 40))]
        ts = [rng.randrange(4) for _ in range(rng.randint(1, 40))]
        q, t = make(qs), make(ts)
        if dtype == "wide-str":
            q, t = q + extra, t
            qs = [ord(c) for c in q]
            ts = [ord(c) for c in t]
        a, b = rng.randint(-2, 4), rng.randint(-4, 1)
        for go, ge in ((-2, -2), (2, 2), (-4, -1), (1, -2), (-2, 1)):
            kw = dict(match_score=a, mismatch_score=b, gap_open_score=go, gap_extend_score=ge)
            assert varnel.smith_waterman_score(q, t, **kw) == \
                gotoh(qs, ts, (a, b), go, ge, True), kw
            assert varnel.needleman_wunsch_score(q, t, **kw) == \
                gotoh(qs, ts, (a, b), go, ge, False), kw


# ---------------------------------------------------------------- peers

def _peer_cases(seed, count, alphabet="ACGT"):
    rng = random.Random(seed)
    for _ in range(count):
        q = "".join(rng.choice(alphabet) for _ in range(rng.randint(1, 150)))
        t = "".join(rng.choice(alphabet) for _ in range(rng.randint(1, 150)))
        a, b = rng.randint(1, 5), rng.randint(-5, 0)
        ge = rng.randint(-3, 0)
        go = ge - rng.randint(0, 4)
        yield q, t, a, b, go, ge


def test_against_parasail(mod):
    # The scan kernels: parasail's striped global kernel disagrees with its
    # own scan and diagonal kernels on some shapes (a query much longer than
    # the target).
    parasail = pytest.importorskip("parasail")
    require(mod, "smith_waterman_score", "needleman_wunsch_score")
    for q, t, a, b, go, ge in _peer_cases(31, 80):
        matrix = parasail.matrix_create("ACGT", a, b)
        kw = dict(match_score=a, mismatch_score=b, gap_open_score=go, gap_extend_score=ge)
        assert mod.smith_waterman_score(q, t, **kw) == \
            parasail.sw_scan_32(q, t, -go, -ge, matrix).score
        assert mod.needleman_wunsch_score(q, t, **kw) == \
            parasail.nw_scan_32(q, t, -go, -ge, matrix).score


def test_against_biopython(mod):
    align = pytest.importorskip("Bio.Align")
    require(mod, "smith_waterman_score", "needleman_wunsch_score")
    for q, t, a, b, go, ge in _peer_cases(41, 60, "ACDEFGHIKLMNPQRSTVWY"):
        kw = dict(match_score=a, mismatch_score=b, gap_open_score=go, gap_extend_score=ge)
        for mode, fn in (("local", mod.smith_waterman_score), ("global", mod.needleman_wunsch_score)):
            aligner = align.PairwiseAligner(mode=mode, match_score=a, mismatch_score=b,
                                            open_gap_score=go, extend_gap_score=ge)
            assert fn(q, t, **kw) == int(aligner.score(q, t)), (mode, q, t, kw)
