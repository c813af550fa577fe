"""Dynamic time warping: dtw and dtw_distances."""

import math
import random

import pytest

from conftest import require

np = pytest.importorskip("numpy")

INF = math.inf


def ref_dtw(x, y, radius=None, distance="l2_squared"):
    """Full-matrix DTW in the arrays' own arithmetic (float32 stays float32,
    integers are exact); band |i - j| <= radius."""
    nx, ny = len(x), len(y)
    if radius is None or radius >= max(nx, ny):
        radius = max(nx, ny)
    kind = x.dtype
    zero = kind.type(0) if kind.kind == "f" else 0
    inf = kind.type(np.inf) if kind.kind == "f" else INF
    xs = list(x) if kind.kind == "f" else [int(v) for v in x]
    ys = list(y) if kind.kind == "f" else [int(v) for v in y]
    prev = [zero] + [inf] * ny
    for i in range(1, nx + 1):
        cur = [inf] * (ny + 1)
        for j in range(max(1, i - radius), min(ny, i + radius) + 1):
            best = min(prev[j - 1], prev[j], cur[j - 1])
            if best == inf:
                continue
            d = xs[i - 1] - ys[j - 1]
            cur[j] = best + (abs(d) if distance == "l1" else d * d)
        prev = cur
    return float(prev[ny])


def arr(values, dtype):
    return np.array(values, dtype=dtype)


@pytest.mark.parametrize("x, y, dtype, kwargs, expected", [
    ([1, 2, 3], [1, 2, 2, 3], np.float64, {}, 0.0),
    ([1, 2, 3], [1, 2, 2, 3], np.float64, {"window": 0}, INF),
    ([0, 0], [1, 1], np.float64, {"window": 0}, 2.0),
    ([0, 0], [1, 1], np.float64, {"window": 0, "distance": "l1"}, 2.0),
    ([0, 0], [2, 2], np.float32, {"distance": "l2_squared"}, 8.0),
    ([1, 2, 3], [1, 2, 3, 4, 5, 6], np.int16, {"window": 1}, INF),
    ([1, 2, 3], [1, 2, 3, 4, 5, 6], np.int16, {"window": 3}, 6.0),
    ([1, 2, 3], [1, 2, 3, 4, 5, 6], np.int16, {"window": 3, "distance": "l2_squared"}, 14.0),
    ([1, 2, 3], [1, 2, 3, 4, 5, 6], np.int16, {"window": 0.5}, 6.0),   # radius 3
    ([1, 2, 3], [1, 2, 3, 4, 5, 6], np.int16, {"window": 0.3}, INF),   # radius 2
    ([1, 2, 3], [1, 2, 3, 4, 5, 6], np.int16, {"window": True}, INF),  # radius 1
    ([5], [1, 2, 3], np.float64, {"window": 1.0}, 16 + 9 + 4),
    ([-32768, 32767], [32767, -32768], np.int16, {"distance": "l2_squared"}, 2 * 65535 ** 2),
])
def test_examples(mod, x, y, dtype, kwargs, expected):
    require(mod, "dtw", "dtw_distances")
    got = mod.dtw(arr(x, dtype), arr(y, dtype), **kwargs)
    assert type(got) is float and got == expected
    assert mod.dtw_distances(arr(x, dtype), [arr(y, dtype)], **kwargs).tolist() == [expected]


def test_random_against_reference(mod):
    """Random pairs of each dtype, both costs, several bands."""
    require(mod, "dtw", "dtw_distances")
    rng = np.random.default_rng(17)
    for trial in range(120):
        dtype = (np.float32, np.float64, np.int16)[trial % 3]
        nx, ny = (int(v) for v in rng.integers(1, 30, size=2))
        if dtype is np.int16:
            x = rng.integers(-200, 200, size=nx).astype(dtype)
            y = rng.integers(-200, 200, size=ny).astype(dtype)
        else:
            x = (rng.standard_normal(nx) * 10).astype(dtype)
            y = (rng.standard_normal(ny) * 10).astype(dtype)
        window = [None, 0, 1, 3, 7, 100, 0.25, 1.0][trial % 8]
        radius = None
        if isinstance(window, float):
            radius = math.ceil(max(nx, ny) * window)
        elif window is not None:
            radius = window
        for distance in ("l1", "l2_squared"):
            expected = ref_dtw(x, y, radius, distance)
            assert mod.dtw(x, y, window=window, distance=distance) == expected
        default = "l1" if dtype is np.int16 else "l2_squared"
        assert mod.dtw(x, y, window=window) == ref_dtw(x, y, radius, default)


def test_float32_sums_in_float32(mod):
    require(mod, "dtw")
    x = np.array([0.1, 0.7, 1e4, 0.3, 3.3], dtype=np.float32)
    y = np.array([0.2, 1e4 + 0.5, 0.31, 3.0], dtype=np.float32)
    got = mod.dtw(x, y)
    assert got == ref_dtw(x, y)
    assert got != ref_dtw(x.astype(np.float64), y.astype(np.float64))


def test_int16_beyond_32_bits(mod):
    """Squared differences above 2**31 - 1 and long sums stay exact."""
    require(mod, "dtw")
    x = np.array([-32768] * 300, dtype=np.int16)
    y = np.array([32767] * 300, dtype=np.int16)
    assert mod.dtw(x, y, distance="l2_squared") == 300 * 65535 ** 2
    assert mod.dtw(x, y) == 300 * 65535


def test_nan_is_reachable(mod):
    require(mod, "dtw")
    x = np.array([1.0, np.nan, 2.0])
    assert math.isnan(mod.dtw(x, np.array([1.0, 2.0])))


def test_multidimensional_input(mod):
    require(mod, "dtw")
    x = np.arange(6, dtype=np.float64).reshape(2, 3)
    y = np.array([0, 1, 2, 3, 4, 5, 5], dtype=np.float64)
    assert mod.dtw(x, y) == 0.0


@pytest.mark.parametrize("window, exc, message", [
    (0.0, ValueError, "window= as float must be in (0, 1]"),
    (-0.5, ValueError, "window= as float must be in (0, 1]"),
    (1.5, ValueError, "window= as float must be in (0, 1]"),
    (math.nan, ValueError, "window= as float must be in (0, 1]"),
    (-1, ValueError, "window= must be non-negative"),
    ("3", TypeError, "window= must be None, int (samples), or float in (0, 1] (fraction)"),
    (2 ** 64, RuntimeError, "std::bad_cast"),
])
def test_bad_window(mod, window, exc, message):
    require(mod, "dtw", "dtw_distances")
    x = np.array([1.0, 2.0])
    with pytest.raises(exc) as info:
        mod.dtw(x, x, window=window)
    assert str(info.value) == message
    with pytest.raises(exc) as info:
        mod.dtw_distances(x, [x], window=window)
    assert str(info.value) == message


@pytest.mark.parametrize("distance, exc, message", [
    ("L1", ValueError, 'distance= must be "l1" or "l2_squared"'),
    ("l2", ValueError, 'distance= must be "l1" or "l2_squared"'),
    (1, TypeError, 'distance= must be "l1", "l2_squared", or None'),
    (b"l1", TypeError, 'distance= must be "l1", "l2_squared", or None'),
])
def test_bad_distance(mod, distance, exc, message):
    require(mod, "dtw", "dtw_distances")
    x = np.array([1.0, 2.0])
    for call in (lambda: mod.dtw(x, x, distance=distance),
                 lambda: mod.dtw_distances(x, [x], distance=distance),
                 lambda: mod.dtw_distances(x, [], distance=distance)):
        with pytest.raises(exc) as info:
            call()
        assert str(info.value) == message


def test_dtw_input_errors(mod):
    require(mod, "dtw")
    f64 = np.array([1.0, 2.0])
    cases = [
        (f64, f64.astype(np.float32), TypeError, "dtw query and target must share dtype"),
        (f64.astype(np.int32), f64.astype(np.int32), TypeError,
         "dtw requires float32, float64, or int16 ndarray dtype"),
        ([1.0, 2.0], f64, TypeError,
         "dtw requires ndarray inputs (sequences / bytes / str not supported)"),
        (b"ab", b"ab", TypeError,
         "dtw requires ndarray inputs (sequences / bytes / str not supported)"),
        (np.arange(6.0)[::2], f64, TypeError,
         "dtw input is not C-contiguous; elements are read as one contiguous block, so copy "
         "it first (numpy.ascontiguousarray(arr))"),
        (f64, f64.astype(">f8"), TypeError,
         "dtw input has non-native byte order; elements are read in native byte order, so "
         "convert it first (arr.astype(arr.dtype.newbyteorder('=')))"),
        (np.arange(6, dtype=np.int32)[::2], f64, TypeError,
         "dtw inputs must be ndarrays with float32, float64, or int16 dtype"),
        (np.array([], dtype=np.float64), f64, ValueError, "dtw inputs must be non-empty"),
        (f64, np.array([], dtype=np.float64), ValueError, "dtw inputs must be non-empty"),
    ]
    for x, y, exc, message in cases:
        with pytest.raises(exc) as info:
            mod.dtw(x, y)
        assert str(info.value) == message


def test_dtw_distances_errors(mod):
    require(mod, "dtw_distances")
    q = np.array([1.0, 2.0])
    cases = [
        (q, 5, TypeError, "targets must be a sequence of target ndarrays"),
        ([1.0], [q], TypeError,
         "dtw_distances query must be an ndarray with float32, float64, or int16 dtype"),
        (np.arange(4.0)[::2], [q], TypeError,
         "dtw_distances query is not C-contiguous; elements are read as one contiguous block, "
         "so copy it first (numpy.ascontiguousarray(arr))"),
        (q, [q, q.astype(">f8")], TypeError,
         "dtw_distances target has non-native byte order; elements are read in native byte "
         "order, so convert it first (arr.astype(arr.dtype.newbyteorder('=')))"),
        (q.astype(np.int64), [q], TypeError,
         "dtw_distances requires float32, float64, or int16 ndarray dtype"),
        (q[:0], [q], ValueError, "dtw_distances query must be non-empty"),
        (q, [q, [1.0]], TypeError,
         "dtw_distances targets must all be ndarrays with the same dtype as query"),
        (q, [q.astype(np.float32)], TypeError,
         "dtw_distances: target dtype must match query dtype"),
        (q, [q, q[:0]], ValueError, "dtw_distances: every target must be non-empty"),
    ]
    for x, targets, exc, message in cases:
        with pytest.raises(exc) as info:
            mod.dtw_distances(x, targets)
        assert str(info.value) == message
    # No targets: an empty array, the window is never examined.
    empty = mod.dtw_distances(q, [], window=-1)
    assert empty.dtype == np.float64 and empty.shape == (0,)
    # A bad window is reported after the first target's own checks.
    with pytest.raises(ValueError, match="every target must be non-empty"):
        mod.dtw_distances(q, [q[:0]], window=-1)


def test_dtw_distances_matches_dtw(mod):
    """Per-target fractional windows scale with each pair; iterables work."""
    require(mod, "dtw", "dtw_distances")
    rng = np.random.default_rng(4)
    q = rng.standard_normal(20)
    targets = [rng.standard_normal(int(n)) for n in rng.integers(1, 60, size=12)]
    for window in (None, 2, 0.3):
        expected = [mod.dtw(q, t, window=window) for t in targets]
        got = mod.dtw_distances(q, targets, window=window)
        assert got.dtype == np.float64 and got.tolist() == expected
        assert mod.dtw_distances(q, iter(targets), window=window).tolist() == expected
        assert mod.dtw_distances(q, tuple(targets), window=window).tolist() == expected


def test_modules_agree(varnel, generic):
    require(varnel, "dtw_distances")
    require(generic, "dtw_distances")
    rng = np.random.default_rng(9)
    for dtype in (np.float32, np.float64, np.int16):
        q = (rng.standard_normal(40) * 100).astype(dtype)
        targets = [(rng.standard_normal(int(n)) * 100).astype(dtype)
                   for n in rng.integers(1, 80, size=10)]
        for window in (None, 5, 0.5):
            assert varnel.dtw_distances(q, targets, window=window).tolist() == \
                generic.dtw_distances(q, targets, window=window).tolist()


def test_against_dtw_python(mod):
    """Sakoe-Chiba band |i - j| <= r, cost |x - y| added once per cell."""
    require(mod, "dtw")
    peer = pytest.importorskip("dtw")
    rng = np.random.default_rng(23)
    for _ in range(25):
        x = rng.standard_normal(int(rng.integers(2, 60)))
        y = rng.standard_normal(int(rng.integers(2, 60)))
        r = int(rng.integers(abs(len(x) - len(y)), 70))
        got = mod.dtw(x, y, window=r, distance="l1")
        ref = peer.dtw(x, y, step_pattern=peer.symmetric1, window_type="sakoechiba",
                       window_args={"window_size": r}, distance_only=True).distance
        assert got == pytest.approx(ref, rel=1e-12)


def test_against_dtaidistance(mod):
    require(mod, "dtw")
    dd = pytest.importorskip("dtaidistance.dtw")
    rng = np.random.default_rng(31)
    for _ in range(25):
        x = rng.standard_normal(int(rng.integers(2, 80)))
        y = rng.standard_normal(int(rng.integers(2, 80)))
        got = mod.dtw(x, y)
        assert math.sqrt(got) == pytest.approx(dd.distance(x, y), rel=1e-9)
