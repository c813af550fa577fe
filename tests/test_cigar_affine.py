"""Affine CIGAR engines: the banded engine behind smith_waterman_cigar and
needleman_wunsch_cigar, its prepared form, and the checkpointed engine,
against the plain flag passes of cigar_reference."""

import functools
import gc
import json
import math
import random
import subprocess
import sys

import numpy as np
import pytest

import cigar_reference as ref
from conftest import MODULE_NAMES, UNDER_SANITIZER
from metric_helpers import ENCODINGS, mutate, random_symbols

GAPS = [
    pytest.param((-3, -1), id="open-3-ext-1"),
    pytest.param((-1, -2), id="open-1-ext-2"),
    pytest.param((0, -1), id="open0-ext-1"),
    pytest.param((-2, 1), id="open-2-ext+1"),
    pytest.param((1, -1), id="open+1-ext-1"),
    pytest.param((2, 1), id="open+2-ext+1"),
]

LETTERS = "ABCD"


def text(symbols):
    return "".join(LETTERS[x] for x in symbols)


@functools.lru_cache(maxsize=None)
def expected(q, t, a, b, o, e, local):
    """The engine's result given the true optimum, and that optimum."""
    best = ref.affine_optimum(q, t, a, b, o, e, local)
    return ref.affine_cigar(q, t, a, b, o, e, local, best), best


@functools.lru_cache(maxsize=None)
def full_pass(q, t, a, b, o, e, local):
    return ref.affine_pass(q, t, a, b, o, e, local)


def kw(a, b, o, e, width=None):
    return dict(match_score=a, mismatch_score=b, gap_open_score=o, gap_extend_score=e,
                width=width)


def random_pairs(seed, count):
    """Short pairs of any lengths, and related pairs long enough for the band."""
    rng = random.Random(seed)
    for k in range(count):
        if k % 4 == 3:
            q = random_symbols(rng, rng.randrange(33, 110))
            t = mutate(rng, q, edits=rng.randrange(1, 8))
        else:
            q = random_symbols(rng, rng.randrange(0, 16))
            t = random_symbols(rng, rng.randrange(0, 16))
        yield text(q), text(t), rng.randrange(1, 4), -rng.randrange(0, 3)


def widths_for(q, t, a, b, o, e):
    bound = (len(q) + len(t)) * max(abs(a), abs(b), abs(o), abs(e))
    return [None, 16, 32, 64] + ([8] if bound <= 127 else [])


@pytest.mark.parametrize("gaps", GAPS)
def test_drivers_match_the_reference(mod, gaps):
    o, e = gaps
    rng = random.Random(o * 10 + e)
    for q, t, a, b in random_pairs(100 + o * 10 + e, 48):
        width = rng.choice(widths_for(q, t, a, b, o, e))
        for local, name, score_name in ((True, "smith_waterman", "smith_waterman_score"),
                                        (False, "needleman_wunsch", "needleman_wunsch_score")):
            (want, _, qs, qe, ts, te), best = expected(q, t, a, b, o, e, local)
            args = kw(a, b, o, e, width)
            got = getattr(mod, name + "_cigar")(q, t, **args)
            assert got == want, (name, q, t, a, b, width)
            assert getattr(mod, name + "_trace_cigar")(q, t, **args) == got
            prepared = getattr(mod, f"_prepare_{name}_affine_cigar")(q, t, **args)
            assert getattr(mod, f"_{name}_affine_cigar_prepared")(prepared) == got
            # Every text is an alignment of its spans scoring the optimum.
            score, qend, tend = ref.rescore(got, q, t, qs, ts, a, b, o, e, not local)
            assert (qend, tend) == (qe, te)
            assert score == best == getattr(mod, score_name)(q, t, **args)
            if not local:
                assert (qs, ts, qe, te) == (0, 0, len(q), len(t))


@pytest.mark.parametrize("gaps", [(-3, -1), (-1, -1), (2, 1)])
def test_checkpointed_equals_the_full_pass(mod, gaps):
    o, e = gaps
    for q, t, a, b in random_pairs(7 + o, 32):
        for local, name in ((True, "_smith_waterman"), (False, "_needleman_wunsch")):
            got = getattr(mod, name + "_affine_checkpointed_cigar")(q, t, **kw(a, b, o, e))
            assert got == full_pass(q, t, a, b, o, e, local)[0], (name, q, t, a, b)


# ---- examples ----------------------------------------------------------------

DEFAULT = dict(match_score=2, mismatch_score=-1, gap_open_score=-3, gap_extend_score=-1)


@pytest.mark.parametrize(
    "query, target, want",
    [
        ("", "", ""),
        ("", "abc", "3I"),
        ("abc", "", "3D"),
        ("a", "aa", "1I1="),  # the diagonal wins at the end cell: the gap comes first
        ("aa", "a", "1D1="),
        ("ab", "b", "1D1="),
        ("abcd", "abxd", "2=1X1="),
        ("ab", "ba", "2X"),
        ("a" * 33, "a" * 33, "33="),  # banded pass
        ("x" * 40 + "a" * 100, "a" * 100 + "y" * 40, "40D100=40I"),  # off the band
        ("a" * 40, "b" * 40 + "a" * 40, "40I40="),
    ],
)
def test_global_examples(mod, query, target, want):
    assert mod.needleman_wunsch_cigar(query, target, **DEFAULT) == want
    prepared = mod._prepare_needleman_wunsch_affine_cigar(query, target, **DEFAULT)
    assert mod._needleman_wunsch_affine_cigar_prepared(prepared) == want
    assert mod._needleman_wunsch_affine_cigar_prepared(prepared) == want  # read-only record


@pytest.mark.parametrize(
    "query, target, want",
    [
        ("AAAGGGTTT", "AAATTT", "3=3D3="),
        ("", "AAA", ""),
        ("ACGT", "", ""),
        ("xyz", "ABC", ""),  # no positive cell
    ],
)
def test_local_examples(mod, query, target, want):
    assert mod.smith_waterman_cigar(query, target, **DEFAULT) == want
    prepared = mod._prepare_smith_waterman_affine_cigar(query, target, **DEFAULT)
    assert mod._smith_waterman_affine_cigar_prepared(prepared) == want


@pytest.mark.parametrize(
    "local, query, target, want",
    [
        (True, "ABC", "XYZ", ""),
        (True, "AAA", "ABA", "1=1I1="),  # the first best cell in query-major order
        (False, "", "", ""),
        (False, "", "ABC", "3I"),
        (False, "ABC", "", "3D"),
        (False, "ABC", "ABC", "3="),
        (False, "AA", "A", "1D1="),  # the diagonal wins a tie against a gap
        (False, "AB", "BA", "1I1=1D"),  # 'D' wins a tie against 'I'
        (False, "A", "AAB", "1=2I"),  # an extension wins a tie against an opening
    ],
)
def test_checkpointed_examples(mod, local, query, target, want):
    name = "_smith_waterman" if local else "_needleman_wunsch"
    f = getattr(mod, name + "_affine_checkpointed_cigar")
    assert f(query, target) == want
    assert f(query, target, width=64) == want


def test_band_gives_up_off_the_diagonal(mod):
    # The best local alignment pairs query p with target p + 50, outside a
    # band of 32: the full pass finds it.
    rng = random.Random(3)
    core = text(random_symbols(rng, 50))
    q = core + "x" * 50
    t = "y" * 50 + core
    args = dict(match_score=2, mismatch_score=-1, gap_open_score=-5, gap_extend_score=-1)
    assert mod.smith_waterman_cigar(q, t, **args) == "50="


def test_global_band_holds_a_wrong_optimum_only_at_its_cost(mod):
    # A record whose score is not the optimum: the band's end cell differs,
    # the full pass answers.
    q = "a" * 40
    prepared = mod._prepare_smith_waterman_affine_cigar(q, q + "b", **DEFAULT)
    assert mod._needleman_wunsch_affine_cigar_prepared(prepared) == "40=1I"


# ---- prepared records of the other kind ---------------------------------------


def test_local_reader_of_a_global_record_finds_the_local_alignment(mod):
    # The global optimum is negative; the local one is 2.
    q, t = "A" + "x" * 10, "A" + "y" * 10
    prepared = mod._prepare_needleman_wunsch_affine_cigar(q, t, **DEFAULT)
    assert mod._smith_waterman_affine_cigar_prepared(prepared) == "1="


@pytest.mark.parametrize("gaps", [(-3, -1), (1, -1)])
def test_readers_of_the_other_kind_run_the_full_pass(mod, gaps):
    o, e = gaps
    for q, t, a, b in random_pairs(50, 24):
        args = kw(a, b, o, e)
        as_global = mod._prepare_needleman_wunsch_affine_cigar(q, t, **args)
        as_local = mod._prepare_smith_waterman_affine_cigar(q, t, **args)
        assert mod._smith_waterman_affine_cigar_prepared(as_global) == \
            full_pass(q, t, a, b, o, e, True)[0]
        assert mod._needleman_wunsch_affine_cigar_prepared(as_local) == \
            full_pass(q, t, a, b, o, e, False)[0]


def test_equal_gap_parts_run_the_affine_engine_in_prepared_records(mod):
    prepared = mod._prepare_needleman_wunsch_affine_cigar("A", "AAB", gap_score=-1)
    assert mod._needleman_wunsch_affine_cigar_prepared(prepared) == "1=2I"  # extension wins


# ---- block boundaries of the checkpointed engine ----------------------------


def checkpoint_interval(rows, cols, cell_bytes):
    """The engine's interval rule (the text does not depend on it; the cases
    below are placed on its block boundaries)."""
    cache_sized = min(max(65536 // (cols + 1), 16), 128)
    return max(cache_sized, math.ceil(math.sqrt(2 * rows * cell_bytes)))


def cell_bytes(m, n, *scores):
    bound = (m + n) * max(abs(s) for s in scores)
    return 1 if bound <= 127 else 2 if bound <= 32767 else 4


@pytest.mark.parametrize("cols", [511, 512, 999, 3854, 3855])
def test_checkpointed_blocks_against_the_full_pass(mod, cols):
    # The full pass is reached through a record of the other kind.  Rows sit
    # on and next to multiples of the interval; the pairs are related so that
    # walks cross block boundaries inside gaps.
    rng = random.Random(cols)
    a, b, o, e = 2, -1, -3, -1
    k = checkpoint_interval(200, cols, cell_bytes(200, cols, a, b, o, e))
    for rows in sorted({k - 1, k, k + 1, 2 * k, 2 * k + 1}):
        k_rows = checkpoint_interval(rows, cols, cell_bytes(rows, cols, a, b, o, e))
        t = random_symbols(rng, cols)
        start = rng.randrange(0, cols - rows) if cols > rows else 0
        q = mutate(rng, t[start:start + rows], edits=12)[:rows]
        q, t = text(q), text(t)
        for local, name in ((True, "smith_waterman"), (False, "needleman_wunsch")):
            other = "needleman_wunsch" if local else "smith_waterman"
            record = getattr(mod, f"_prepare_{other}_affine_cigar")(q, t, **kw(a, b, o, e))
            full = getattr(mod, f"_{name}_affine_cigar_prepared")(record)
            got = getattr(mod, f"_{name}_affine_checkpointed_cigar")(q, t, **kw(a, b, o, e))
            assert got == full, (name, rows, cols, k_rows)


def test_checkpointed_long_pair_without_a_full_matrix(mod):
    # 3,000 x 2,500 with the optimum far off the diagonal; the text equals the
    # full pass of the driver.
    rng = random.Random(5)
    core = text(random_symbols(rng, 2000))
    q = text(random_symbols(rng, 1000)) + core
    t = core + text(random_symbols(rng, 500))
    args = kw(2, -1, -4, -1)
    want = mod._needleman_wunsch_affine_cigar_prepared(
        mod._prepare_smith_waterman_affine_cigar(q, t, **args))
    assert mod._needleman_wunsch_affine_checkpointed_cigar(q, t, **args) == want
    local = mod._smith_waterman_affine_checkpointed_cigar(q, t, **args)
    assert local == mod.smith_waterman_cigar(q, t, **args) == "2000="


def test_full_pass_of_a_large_matrix_runs_with_checkpoints(mod):
    # 8,300 x 8,300 cells exceed what the full pass keeps as flags; the band
    # gives up (the alignment runs 4,000 diagonals off), and the text is the
    # full pass's.
    q = "x" * 4000 + "a" * 4300
    t = "a" * 4300 + "y" * 4000
    got = mod.needleman_wunsch_cigar(q, t, **DEFAULT)
    assert got == "4000D4300=4000I"


# ---- input kinds, widths, errors ------------------------------------------------


def kinds(symbols):
    """The same symbols in every input form both modules read."""
    forms = {name: enc(symbols) for name, enc in ENCODINGS.items()}
    forms["list"] = [f"s{x}" for x in symbols]
    forms["iterator"] = lambda: iter([f"s{x}" for x in symbols])
    forms["array"] = np.array(symbols, dtype=np.int32)
    return forms


@pytest.mark.parametrize("gaps", [(-3, -1), (-2, 1)])
def test_every_input_kind_gives_the_same_text(mod, gaps):
    o, e = gaps
    rng = random.Random(9)
    q = random_symbols(rng, 70)
    t = mutate(rng, q, edits=6)
    want_local, _ = expected(text(q), text(t), 2, -1, o, e, True)
    want_global, _ = expected(text(q), text(t), 2, -1, o, e, False)
    qk, tk = kinds(q), kinds(t)
    for kind in qk:
        def get(forms):
            v = forms[kind]
            return v() if callable(v) else v

        args = kw(2, -1, o, e)
        assert mod.smith_waterman_cigar(get(qk), get(tk), **args) == want_local[0], kind
        assert mod.needleman_wunsch_cigar(get(qk), get(tk), **args) == want_global[0], kind
        assert mod._smith_waterman_affine_checkpointed_cigar(get(qk), get(tk), **args) == \
            full_pass(text(q), text(t), 2, -1, o, e, True)[0], kind
        if kind == "array" and mod.__name__.endswith("_generic"):
            # The generic writers score the tokenised pair, which takes no arrays.
            with pytest.raises(TypeError, match="ndarray"):
                mod._prepare_smith_waterman_affine_cigar(get(qk), get(tk), **args)
            continue
        prepared = mod._prepare_smith_waterman_affine_cigar(get(qk), get(tk), **args)
        assert mod._smith_waterman_affine_cigar_prepared(prepared) == want_local[0], kind


def test_errors(mod):
    wide = "".join(chr(0x4E00 + k) for k in range(300))
    affine = dict(gap_open_score=-3, gap_extend_score=-1)
    for name in ("smith_waterman_cigar", "needleman_wunsch_cigar",
                 "_smith_waterman_affine_checkpointed_cigar",
                 "_needleman_wunsch_affine_checkpointed_cigar",
                 "_prepare_smith_waterman_affine_cigar",
                 "_prepare_needleman_wunsch_affine_cigar"):
        f = getattr(mod, name)
        if mod.__name__.endswith("_generic") and name.endswith("wunsch_cigar"):
            # Its drivers take what their positive-gap road takes.
            assert f(wide, wide[::-1], **affine) == "300X"
        elif mod.__name__.endswith("_generic") and name.endswith("waterman_cigar"):
            assert f(wide, wide[::-1], **affine) == "1="
        else:
            with pytest.raises(ValueError, match="at most 256 distinct symbols"):
                f(wide, wide[::-1], **affine)
        with pytest.raises(ValueError, match="width must be None, 0, 8, 16, 32, or 64"):
            f("a", "b", width=12, **affine)
        with pytest.raises(ValueError, match="narrower than the automatically selected"):
            f("a" * 100, "a" * 100, width=8, **affine)
        with pytest.raises(TypeError):
            f("a", "b", match_score=1.5)
    for name in ("_smith_waterman_affine_cigar_prepared",
                 "_needleman_wunsch_affine_cigar_prepared"):
        for bad in (None, "ACGT", object()):
            with pytest.raises(TypeError, match="incompatible function arguments"):
                getattr(mod, name)(bad)


def test_prepared_objects_outlive_their_inputs(mod):
    q, t = ["GATTACA"[k % 7] for k in range(70)], list("GCATTAC" * 10)
    want = mod.smith_waterman_cigar(q, t, **DEFAULT)
    prepared = mod._prepare_smith_waterman_affine_cigar(q, t, **DEFAULT)
    q.clear()
    t.clear()
    del q, t
    gc.collect()
    assert [mod._smith_waterman_affine_cigar_prepared(prepared) for _ in range(3)] == [want] * 3


@pytest.mark.parametrize("gaps", [(-2, -1), (-1, -1), (-1, -2), (0, 1)])
def test_every_width_gives_the_reference_text(mod, gaps):
    # Lengths and scores that fit 8-bit cells (bound 126), with rows long
    # enough for whole vectors of every cell width.
    o, e = gaps
    rng = random.Random(31 + o)
    for _ in range(6):
        q = text(random_symbols(rng, 31))
        t = text(mutate(rng, list(map(LETTERS.index, q)), edits=4))[:32]
        t = (t + "A" * 32)[:32] if len(t) < 31 else t
        for local, name in ((True, "smith_waterman"), (False, "needleman_wunsch")):
            (want, *_), _ = expected(q, t, 1, -1, o, e, local)
            full = full_pass(q, t, 1, -1, o, e, local)[0]
            for width in (None, 8, 16, 32, 64):
                args = kw(1, -1, o, e, width)
                if o != e:  # equal parts take the linear roads of the drivers
                    assert getattr(mod, name + "_cigar")(q, t, **args) == want, (name, width)
                assert getattr(mod, f"_{name}_affine_checkpointed_cigar")(q, t, **args) == full


@pytest.mark.parametrize("length, w", [(511, 32), (600, 37), (2100, 128)])
@pytest.mark.parametrize("beyond", [0, 1])
@pytest.mark.parametrize("swap", [False, True])
def test_band_half_width(mod, length, w, beyond, swap):
    # Two local alignments score 80: "40=" ends first in query-major order but
    # lies 200 diagonals off; "21=2I21=" ends on diagonal w + beyond.  Inside
    # the band (half-width w) the banded pass reports the second; outside it
    # gives up and the full pass reports the first.  Swapped, the second
    # alignment lies on the band's other edge.
    rng = random.Random(length)
    core1 = text(random_symbols(rng, 40))
    left, right = text(random_symbols(rng, 21)), text(random_symbols(rng, 21))
    q = ["x"] * length
    t = ["y"] * length
    q[100:140] = core1
    t[300:340] = core1
    offset = w + beyond - 2
    start = length - offset - 50
    q[start:start + 42] = left + right
    t[start + offset:start + offset + 44] = left + "zz" + right
    q, t = "".join(q), "".join(t)
    assert len(q) == len(t) == length
    if swap:
        q, t = t, q
    args = dict(match_score=2, mismatch_score=-1, gap_open_score=-3, gap_extend_score=-1)
    assert mod.smith_waterman_score(q, t, **args) == 80
    in_band = "21=2D21=" if swap else "21=2I21="
    assert mod.smith_waterman_cigar(q, t, **args) == (in_band if beyond == 0 else "40=")


# ---- bands of unequal lengths beyond the flag cap ------------------------------

# 27,000 x 2,700: the band (128 + 24,300 diagonals) spans nearly the whole
# matrix, more flag bytes than one pass keeps (2^26); 3,000 x 300 is the same
# shape within it.
LONG, SHORT = 27_000, 2_700


def two_copies(m, n):
    """A local pair with two alignments of score 24 that end on the query's
    last row: "12=" at target column 12, first in query-major order but
    outside the band, and "5=1X4=1X4=" at (m, n) inside it."""
    motif = "ABCDEFGHIJKLMNO"
    rng = random.Random(m)
    q = "".join(rng.choice("abcd") for _ in range(m - 15)) + motif
    mutated = motif[:5] + "e" + motif[6:10] + "e" + motif[11:]
    t = motif[3:] + "".join(rng.choice("efgh") for _ in range(n - 27)) + mutated
    return q, t


@pytest.mark.parametrize("m, n", [(3000, 300), (LONG, SHORT)])
def test_band_of_unequal_lengths_keeps_its_alignment(mod, m, n):
    q, t = two_copies(m, n)
    assert mod.smith_waterman_score(q, t, **DEFAULT) == 24
    assert mod.smith_waterman_cigar(q, t, **DEFAULT) == "5=1X4=1X4="
    assert mod.smith_waterman_cigar(t, q, **DEFAULT) == "5=1X4=1X4="
    # The full pass reports the first copy.
    assert mod._smith_waterman_affine_checkpointed_cigar(q, t, **DEFAULT) == "12="


@pytest.mark.parametrize("local", [True, False])
@pytest.mark.parametrize("swap", [False, True])
def test_band_beyond_the_flag_cap_walks_its_blocks(mod, local, swap):
    # A related pair whose full pass walks inside the band: the banded pass
    # reports the same text, here walking back through blocks recomputed from
    # checkpoints, across gaps (the long one of the global alignment too).
    if UNDER_SANITIZER and swap:
        pytest.skip("one shape is enough under the sanitizer")
    rng = random.Random(11 + swap)
    q = random_symbols(rng, LONG)
    start = rng.randrange(0, LONG - SHORT)
    t = mutate(rng, q[start:start + SHORT + 40], edits=60)[:SHORT]
    q, t = text(q), text(t)
    if swap:
        q, t = t, q
    name = "smith_waterman" if local else "needleman_wunsch"
    got = getattr(mod, name + "_cigar")(q, t, **DEFAULT)
    assert got == getattr(mod, f"_{name}_affine_checkpointed_cigar")(q, t, **DEFAULT)
    score = getattr(mod, name + "_score")(q, t, **DEFAULT)
    assert ref.ops_score(got, 2, -1, -3, -1, not local) == score
    if not local:
        assert ref.rescore(got, q, t, 0, 0, 2, -1, -3, -1, True) == (score, len(q), len(t))


MEMORY_CHILD = """
import importlib, json, random, sys
mod = importlib.import_module("kelvro." + sys.argv[1])
m, n = int(sys.argv[2]), int(sys.argv[3])
rng = random.Random(5)
q = "".join(rng.choice("ACGT") for _ in range(m))
t = "".join(rng.choice("ACGT") for _ in range(n))

def peak_kb():
    with open("/proc/self/status") as status:
        return next(int(line.split()[1]) for line in status if line.startswith("VmHWM"))

out = {}
for name in ("smith_waterman_cigar", "needleman_wunsch_cigar"):
    for a, b in ((q, t), (t, q)):
        with open("/proc/self/clear_refs", "w") as f:
            f.write("5")  # the peak restarts from the current size
        before = peak_kb()
        getattr(mod, name)(a, b, match_score=2, mismatch_score=-1, gap_open_score=-3,
                           gap_extend_score=-1)
        out[f"{name} {len(a)} x {len(b)}"] = (peak_kb() - before) / 1024
print(json.dumps(out))
"""


@pytest.mark.skipif(UNDER_SANITIZER, reason="the sanitizer's allocator holds memory of its own")
@pytest.mark.parametrize("module", MODULE_NAMES)
def test_unequal_lengths_run_in_bounded_memory(module):
    # Random DNA, ten times longer on one side: the band alone would keep
    # 130 MB of flags, and a full pass in lanes, even of 16-bit cells (which
    # hold every value of this pair), more than one pass keeps.  The limit is
    # that of 160 MB for 100,000 x 10,000, scaled to the cells of this pair.
    long, short = 36_000, 3_600
    proc = subprocess.run([sys.executable, "-c", MEMORY_CHILD, module, str(long), str(short)],
                          capture_output=True, text=True, timeout=300)
    assert proc.returncode == 0, proc.stderr[-2000:]
    for case, mb in json.loads(proc.stdout.splitlines()[-1]).items():
        assert mb < 160 * long * short / 1e9, (case, mb)
