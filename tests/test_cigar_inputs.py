"""What the CIGAR functions read of their inputs and which inputs they take:
items whose Python methods rewrite the caller's lists while a call converts
them, and buffers that change between exports (run in a child process, so
that a crash fails the test); the same inputs taken whatever the gap
scores."""

import json
import random
import subprocess
import sys
import textwrap

import numpy as np
import pytest

import align_reference as align_ref
import cigar_reference as ref
from conftest import MODULE_NAMES
from metric_helpers import ENCODINGS


def run_child(source, *argv):
    """Runs `source` in a child interpreter with the test's environment; its
    last line of output is JSON."""
    proc = subprocess.run([sys.executable, "-c", textwrap.dedent(source), *argv],
                          capture_output=True, text=True, timeout=300)
    lines = proc.stdout.splitlines()
    assert proc.returncode == 0, (proc.returncode, proc.stderr[-2000:])
    return json.loads(lines[-1])


# Items equal to (and hashing like) their letter.  The first time one of
# their methods named by `rewrite` runs, it overwrites every item of the
# list `victim` ("query" or "target") with items of the letter "z": a call
# that reads that list again finds another sequence.
REWRITING_ITEMS = """
    import importlib, json, sys

    mod = importlib.import_module("kelvro." + sys.argv[1])
    rewrite, victim = sys.argv[2], sys.argv[3]

    class Item:
        armed = None

        def __init__(self, v):
            self.v = v

        def fire(self, method):
            if method == rewrite and Item.armed is not None:
                lst, Item.armed = Item.armed, None
                lst[:] = [Item("z") for _ in lst]

        def __hash__(self):
            self.fire("hash")
            return hash(self.v)

        def __eq__(self, other):
            self.fire("eq")
            return self.v == other.v

    def pair(q, t):
        q, t = [Item(c) for c in q], [Item(c) for c in t]
        Item.armed = q if victim == "query" else t
        return q, t
"""


@pytest.mark.parametrize("module", MODULE_NAMES)
@pytest.mark.parametrize("rewrite, victim", [("eq", "target"), ("eq", "query"),
                                             ("hash", "target")])
def test_prepared_record_keeps_the_pair_it_scored(module, rewrite, victim):
    # The writer scores the pair and keeps it in the record; the reader's
    # text is then the one the CIGAR function gives for the same arguments,
    # which own their items before any of their methods runs: the text of
    # the plain letters.
    got = run_child(REWRITING_ITEMS + """
    kw = dict(match_score=2, mismatch_score=-1, gap_open_score=-3, gap_extend_score=-1)
    out = {}
    for name in ("smith_waterman", "needleman_wunsch"):
        for q, t in (("a", "a"), ("GATTACA", "GATTACA"), ("GCATGCA", "GATTACA")):
            record = getattr(mod, f"_prepare_{name}_affine_cigar")(*pair(q, t), **kw)
            read = getattr(mod, f"_{name}_affine_cigar_prepared")(record)
            direct = getattr(mod, f"{name}_cigar")(*pair(q, t), **kw)
            plain = getattr(mod, f"{name}_cigar")(list(q), list(t), **kw)
            out[f"{name} {q} {t}"] = [read, direct, plain]
    print(json.dumps(out))
    """, module, rewrite, victim)
    for case, (read, direct, plain) in got.items():
        assert read == direct == plain, case
    assert got["smith_waterman a a"][2] == "1="


# ---- every gap model takes the same inputs ------------------------------------

CIGAR_FUNCTIONS = [
    "smith_waterman_cigar", "smith_waterman_trace_cigar", "_smith_waterman_cigar_digest",
    "smith_waterman_trade_cigar", "needleman_wunsch_cigar", "needleman_wunsch_trace_cigar",
    "needleman_wunsch_trade_cigar", "_needleman_wunsch_cigar_digest",
]

# The other functions that take gap scores and return a path or a CIGAR.
OTHER_PATH_FUNCTIONS = [
    "smith_waterman_path", "smith_waterman_path_info", "needleman_wunsch_path",
    "needleman_wunsch_path_info", "_smith_waterman_affine_checkpointed_cigar",
    "_needleman_wunsch_affine_checkpointed_cigar", "_prepare_smith_waterman_affine_cigar",
    "_prepare_needleman_wunsch_affine_cigar",
]

# (gap_open_score, gap_extend_score): linear gaps of each sign, affine gaps
# with parts of each sign.
GAP_MODELS = [(1, 1), (0, 0), (-1, -1), (-3, -1), (1, -1), (-2, 1)]


def wide_pair(rng, m, n):
    """Query and target symbols: every third one of the letters 0..3, the
    others seen nowhere else, more than 256 distinct in all."""
    q = [rng.randrange(4) if k % 3 == 0 else 10 + k for k in range(m)]
    t = [rng.randrange(4) if k % 3 == 0 else 10 + m + k for k in range(n)]
    assert len(set(q) | set(t)) > 256
    return q, t


def outcome(f, *args, **kw):
    try:
        return "ok", f(*args, **kw)
    except (TypeError, ValueError) as exc:
        return type(exc).__name__, None


@pytest.mark.parametrize("kind", [
    "ucs2", "ucs4", "ints", "int32 array", "float64 array", "wide int64 array",
    "ucs2 at width 8"])
def test_gap_sign_never_decides_what_is_taken(mod, kind):
    rng = random.Random(len(kind))
    width = None
    if kind == "ucs2 at width 8":  # code points above 255, four symbols, cells of 8 bits
        q, t = (ENCODINGS["ucs2"]([rng.randrange(4) for _ in range(8)]) for _ in range(2))
        width = 8
    elif kind.endswith("array"):
        dtype = {"int32": np.int32, "float64": np.float64, "wide int64": np.int64}[
            kind.rsplit(" ", 1)[0]]
        size = 300 if kind.startswith("wide") else 40  # distinct values: 300 or 4
        q = np.array([rng.randrange(4 if size == 40 else 1000) for _ in range(size)], dtype)
        t = np.array([rng.randrange(4 if size == 40 else 1000) for _ in range(size)], dtype)
    else:
        q, t = map(ENCODINGS[kind], wide_pair(rng, 200, 200))
    taken = {}
    for name in CIGAR_FUNCTIONS + OTHER_PATH_FUNCTIONS:
        f = getattr(mod, name)
        seen = {o_e: outcome(f, q, t, gap_open_score=o_e[0], gap_extend_score=o_e[1],
                             width=width)[0]
                for o_e in GAP_MODELS}
        assert len(set(seen.values())) == 1, (name, seen)
        taken[name] = seen[(1, 1)]
    # The CIGAR functions take every kind in _generic; in _varnel, arrays of
    # at most 256 distinct values and narrow texts.
    if mod.__name__.endswith("_generic") or kind in ("int32 array", "float64 array",
                                                      "ucs2 at width 8"):
        want = "ok"
    else:
        want = "ValueError"
    assert {taken[name] for name in CIGAR_FUNCTIONS} == {want}


def expected_cigar(name, q, t, a, b, o, e):
    """The text of the engines' rules for these scores (cigar_reference)."""
    local = name.startswith("smith")
    if o != e:
        best = ref.affine_optimum(q, t, a, b, o, e, local)
        return ref.affine_cigar(q, t, a, b, o, e, local, best)[0]
    if local and "trade" in name and o <= 0:
        return ref.trade_cigar(q, t, a, b, o)
    return ref.cigar_text(align_ref.linear_path(q, t, (a, b), o, local)[5])


ARRAY_DTYPES = [np.int8, np.uint8, np.int16, np.uint16, np.int32, np.uint32, np.int64,
                np.uint64]


def dtype_values(dtype, count):
    """`count` distinct values of an integer dtype, its least and greatest
    among them, the others spread over its range."""
    info = np.iinfo(dtype)
    lo, hi = int(info.min), int(info.max)
    step = (hi - lo) // (count - 1)
    return [lo + k * step for k in range(count - 1)] + [hi]


def array_form(dtype):
    """Symbol ids as an array of the dtype, each id a value of its own."""
    values = dtype_values(dtype, min(np.iinfo(dtype).max - np.iinfo(dtype).min + 1, 1000))
    return lambda s: np.array([values[x] for x in s], dtype)


@pytest.mark.parametrize("gaps", GAP_MODELS)
@pytest.mark.parametrize("name", ["smith_waterman_cigar", "smith_waterman_trade_cigar",
                                  "needleman_wunsch_cigar"])
def test_generic_answers_wide_pairs_with_every_gap(generic, name, gaps):
    # More than 256 distinct symbols: the text of the engines' rules, scoring
    # what the score function gives, in every form of the symbols, arrays of
    # every element type that holds them included.
    o, e = gaps
    rng = random.Random(o * 10 + e)
    qs, ts = wide_pair(rng, 200, 190)
    a, b = 2, -1
    want = expected_cigar(name, tuple(qs), tuple(ts), a, b, o, e)
    score_name = name.split("_cigar")[0].replace("_trade", "") + "_score"
    args = dict(match_score=a, mismatch_score=b, gap_open_score=o, gap_extend_score=e)
    local = name.startswith("smith")
    forms = {kind: ENCODINGS[kind] for kind in ("ucs2", "ucs4", "ints", "tuple")}
    forms.update((np.dtype(d).name, array_form(d)) for d in ARRAY_DTYPES[2:])
    for kind, form in forms.items():
        q, t = form(qs), form(ts)
        got = getattr(generic, name)(q, t, **args)
        assert got == want, kind
        if not isinstance(q, np.ndarray):  # the generic score functions take no arrays
            assert ref.ops_score(got, a, b, o, e, not local) == \
                getattr(generic, score_name)(q, t, **args), kind


def pair_of_count(rng, count):
    """Symbol ids of a query and a target that hold `count` distinct ids in
    all: 40 shared ones aligned (with edits among them) between ids that only
    one side holds."""
    own = count - 40
    q_only, t_only = list(range(40, 40 + own // 2)), list(range(40 + own // 2, count))
    core = list(range(40))
    rng.shuffle(core)
    edited = list(core)
    for _ in range(4):
        k = rng.randrange(len(edited))
        if rng.random() < 0.5:
            del edited[k]
        else:
            edited[k] = rng.randrange(40)
    q = q_only[:len(q_only) // 2] + core + q_only[len(q_only) // 2:]
    t = t_only[:len(t_only) // 3] + edited + t_only[len(t_only) // 3:]
    assert len(set(q) | set(t)) == count
    return q, t


@pytest.mark.parametrize("dtype", ARRAY_DTYPES, ids=lambda d: np.dtype(d).name)
@pytest.mark.parametrize("count", [255, 256, 257, 300])
def test_generic_cigars_of_arrays_around_256_values(generic, dtype, count):
    # Up to 256 distinct values an array pair is read as its 8-bit channel,
    # beyond as 32-bit ids: either way the text of the same values as a list
    # of ints and as a str, for every CIGAR function and gap model; and the
    # engines' rules for one gap model (another one for each case).
    if count > 256 and np.dtype(dtype).itemsize == 1:
        pytest.skip("a byte holds 256 values")
    rng = random.Random(count)
    qs, ts = pair_of_count(rng, count)
    values = dtype_values(dtype, count)
    q, t = (np.array([values[x] for x in s], dtype) for s in (qs, ts))
    as_ints = [values[x] for x in qs], [values[x] for x in ts]
    as_str = ENCODINGS["ucs2"](qs), ENCODINGS["ucs2"](ts)
    for name in CIGAR_FUNCTIONS:
        f = getattr(generic, name)
        for o, e in GAP_MODELS:
            args = dict(gap_open_score=o, gap_extend_score=e)
            assert f(q, t, **args) == f(*as_ints, **args) == f(*as_str, **args), (name, o, e)
    o, e = GAP_MODELS[(count + ARRAY_DTYPES.index(dtype)) % len(GAP_MODELS)]
    for name in ("smith_waterman_cigar", "needleman_wunsch_cigar"):
        got = getattr(generic, name)(q, t, gap_open_score=o, gap_extend_score=e)
        assert got == expected_cigar(name, tuple(qs), tuple(ts), 2, -1, o, e), (name, o, e)


def test_array_of_300_values_against_its_reverse(mod):
    # _generic answers the arrays as it answers the same values as a str,
    # for every gap sign; _varnel's CIGAR functions keep their limit of 256
    # distinct symbols for every kind.
    a = np.arange(300, dtype=np.int32)
    b = a[::-1].copy()
    text_a, text_b = ENCODINGS["ucs2"](a.tolist()), ENCODINGS["ucs2"](b.tolist())
    for o, e in GAP_MODELS:
        for name in CIGAR_FUNCTIONS:
            f = getattr(mod, name)
            args = dict(gap_open_score=o, gap_extend_score=e)
            if mod.__name__.endswith("_varnel"):
                for x, y in ((a, b), (text_a, text_b)):
                    with pytest.raises(ValueError, match="at most 256 distinct symbols"):
                        f(x, y, **args)
            else:
                assert f(a, b, **args) == f(text_a, text_b, **args), (name, o, e)
    if mod.__name__.endswith("_generic"):
        assert mod.smith_waterman_cigar(a, b) == "1="
        assert mod.needleman_wunsch_cigar(a, b, gap_score=1) == "299I1=299D"


@pytest.mark.parametrize("gaps", [(1, 1), (2, 2)])
def test_generic_answers_arrays_with_a_positive_gap(generic, gaps):
    # The text of the same symbols as str, which the positive-gap road takes.
    o, e = gaps
    rng = random.Random(o)
    for dtype in (np.uint8, np.int16, np.int32, np.int64, np.float32):
        qs = [rng.randrange(5) for _ in range(rng.randrange(0, 40))]
        ts = [rng.randrange(5) for _ in range(rng.randrange(0, 40))]
        q, t = np.array(qs, dtype), np.array(ts, dtype)
        for name in CIGAR_FUNCTIONS:
            f = getattr(generic, name)
            assert f(q, t, gap_score=o, mismatch_score=-2) == \
                f(ENCODINGS["ucs2"](qs), ENCODINGS["ucs2"](ts), gap_score=o,
                  mismatch_score=-2), (name, dtype)


@pytest.mark.parametrize("module", MODULE_NAMES)
def test_changing_buffer_is_exported_once(module):
    # Each export of these arguments returns another array: a call reads
    # the one it probes, whatever its gap scores.
    got = run_child("""
    import importlib, json, sys
    import numpy as np

    mod = importlib.import_module("kelvro." + sys.argv[1])

    class Changing:
        def __init__(self, *arrays):
            self.arrays, self.exports = arrays, 0

        def __buffer__(self, flags):
            a = self.arrays[min(self.exports, len(self.arrays) - 1)]
            self.exports += 1
            return memoryview(a)

    first_q, first_t = np.array([1, 2, 3, 4, 5], np.int32), np.array([1, 2, 4, 5], np.int32)
    later = np.array([9, 9, 9], np.int32)
    out = {}
    for name in ("smith_waterman_cigar", "needleman_wunsch_cigar", "smith_waterman_trade_cigar"):
        for o, e in ((1, 1), (-1, -1), (-3, -1), (1, -1)):
            q, t = Changing(first_q, later), Changing(first_t, later)
            kw = dict(gap_open_score=o, gap_extend_score=e)
            got = getattr(mod, name)(q, t, **kw)
            want = getattr(mod, name)(first_q, first_t, **kw)
            out[f"{name} {o} {e}"] = [got, want, q.exports, t.exports]
    print(json.dumps(out))
    """, module)
    for case, (text, want, q_exports, t_exports) in got.items():
        assert (text, q_exports, t_exports) == (want, 1, 1), case
