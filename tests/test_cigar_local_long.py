"""Local linear CIGARs of pairs whose move matrix passes the full-pass cap of
2**26 cells: the engine keeps every K-th row and recomputes a block of rows
from the kept row above it when its walk reaches the block, so the text is
the full matrix's (the path traceback's, which keeps every move) in memory
near linear in the pair."""

import json
import random
import subprocess
import sys

import pytest

import cigar_reference as ref
from conftest import MODULE_NAMES, UNDER_SANITIZER

CAP = 1 << 26
DNA = bytes.maketrans(bytes(range(256)), b"ACGT" * 64)


def dna(rng, n):
    return rng.randbytes(n).translate(DNA).decode()


def edited(rng, s, runs):
    """s with `runs` substitutions and indels of 1 to 60 symbols, so that a
    walk crosses block boundaries inside gaps of both directions."""
    s = list(s)
    for _ in range(runs):
        k = rng.randrange(len(s))
        size = rng.choice([1, 1, 2, 5, 60])
        r = rng.random()
        if r < 0.3:
            del s[k:k + size]
        elif r < 0.6:
            s[k:k] = dna(rng, size)
        else:
            s[k] = rng.choice("ACGT")
    return "".join(s)


def pair(m, n, seed):
    """A query of m symbols and a target of n whose best local alignment
    runs through most of the shorter side."""
    rng = random.Random(seed)
    q = dna(rng, m)
    if n <= m:
        start = rng.randrange(0, m - n + 1)
        t = edited(rng, q[start:start + n], max(1, n // 200))[:n]
        t += dna(rng, n - len(t))
    else:
        start = rng.randrange(0, n - m + 1)
        t = dna(rng, start) + edited(rng, q, max(1, m // 200))
        t = (t + dna(rng, n))[:n]
    return q, t


DEFAULT = dict()
CELLS_32 = dict(match_score=3, mismatch_score=-2, gap_score=-2, width=32)
GAP_0_CELLS_64 = dict(match_score=1, mismatch_score=-1, gap_score=0, width=64)
POSITIVE_GAP = dict(gap_score=1)

# (m, n, scorings): the cells (m + 1) x (n + 1) at and just past the cap,
# tall and wide matrices, and a target narrower than one vector of lanes
# (which _varnel fills one cell at a time); cells of 16 (the default scores
# on these lengths), 32 and 64 bits, a gap of 0 and a positive gap.
SHAPES = [
    pytest.param(8191, 8191, [DEFAULT, POSITIVE_GAP], id="at the cap"),
    pytest.param(8192, 8191, [DEFAULT, CELLS_32], id="one row past"),
    pytest.param(8191, 8192, [GAP_0_CELLS_64, POSITIVE_GAP], id="one column past"),
    pytest.param(70_000, 1_000, [DEFAULT, GAP_0_CELLS_64], id="tall"),
    pytest.param(1_000, 70_000, [CELLS_32, POSITIVE_GAP], id="wide"),
    pytest.param(4_500_000, 14, [DEFAULT, GAP_0_CELLS_64], id="target of 14"),
]


@pytest.mark.parametrize("m, n, scorings", SHAPES)
def test_text_is_the_full_matrix_text(mod, m, n, scorings):
    assert (m + 1) * (n + 1) >= CAP
    q, t = pair(m, n, m ^ n)
    for scores in scorings:
        a = scores.get("match_score", 2)
        b = scores.get("mismatch_score", -1)
        g = scores.get("gap_score", -1)
        got = mod.smith_waterman_cigar(q, t, **scores)
        full = mod.smith_waterman_path_info(q, t, **scores)
        assert got == full.cigar, scores
        if scores is DEFAULT:
            assert mod.smith_waterman_trace_cigar(q, t, **scores) == got
        if g > 0:  # the trade form's own engine serves gaps of 0 or less
            assert mod.smith_waterman_trade_cigar(q, t, **scores) == got
        score = mod.smith_waterman_score(q, t, **scores)
        assert score == full.score > 0
        assert ref.rescore(got, q, t, full.query_start, full.target_start, a, b, g, g) == (
            score, full.query_end, full.target_end)
        if g < 0 and n > 100:  # most of the shorter side is aligned
            qc, tc = ref.consumed(got)
            assert min(qc, tc) > 0.9 * min(m, n)


@pytest.mark.parametrize("gap_row", [1000, 4001])
def test_walk_through_block_boundaries_inside_gaps(mod, gap_row):
    # A run of 300 extra query symbols after query row gap_row, longer than
    # any block: the walk climbs it through blocks recomputed in turn.  A run
    # of 300 extra target symbols above it lies in one row, left of where the
    # walk entered that row's block.
    rng = random.Random(gap_row)
    core = dna(rng, 8200)
    q = core[:gap_row] + "T" * 300 + core[gap_row:]
    t = core[:2000] + "T" * 300 + core[2000:]
    for scores in (dict(), dict(gap_score=-2, width=64)):
        got = mod.smith_waterman_cigar(q, t, **scores)
        assert got == mod.smith_waterman_path_info(q, t, **scores).cigar
        runs = ref.RUN.findall(got)
        assert any(op == "D" and int(k) >= 290 for k, op in runs), got[:200]
        assert any(op == "I" and int(k) >= 290 for k, op in runs), got[:200]


@pytest.mark.parametrize("m, n", [(9000, 9000), (70_000, 1_000)])
def test_no_positive_cell_past_the_cap(mod, m, n):
    q, t = "A" * m, "C" * n
    assert mod.smith_waterman_cigar(q, t) == ""
    assert mod.smith_waterman_cigar(q, t, match_score=0, mismatch_score=0, gap_score=0) == ""
    assert mod.smith_waterman_cigar(q, "C" * (n - 1) + "A") == "1="  # the first best cell


MEMORY_CHILD = """
import importlib, json, random, sys
mod = importlib.import_module("kelvro." + sys.argv[1])
m, n, related = int(sys.argv[2]), int(sys.argv[3]), sys.argv[4] == "related"
rng = random.Random(5)
q = "".join(rng.choice("ACGT") for _ in range(m))
t = q[:n] if related else "".join(rng.choice("ACGT") for _ in range(n))
if related:  # a few edits
    t = t[:n // 3] + "G" + t[n // 3 + 2:2 * n // 3] + "TT" + t[2 * n // 3:]

def peak_kb():
    with open("/proc/self/status") as status:
        return next(int(line.split()[1]) for line in status if line.startswith("VmHWM"))

out = {}
for name, gap in (("smith_waterman_cigar", -1), ("smith_waterman_trace_cigar", -1),
                  ("smith_waterman_cigar", 1)):
    for a, b in ((q, t), (t, q)):
        with open("/proc/self/clear_refs", "w") as f:
            f.write("5")  # the peak restarts from the current size
        before = peak_kb()
        getattr(mod, name)(a, b, gap_score=gap)
        out[f"{name} gap {gap} {len(a)} x {len(b)}"] = (peak_kb() - before) / 1024
print(json.dumps(out))
"""


@pytest.mark.skipif(UNDER_SANITIZER, reason="the sanitizer's allocator holds memory of its own")
@pytest.mark.parametrize("module", MODULE_NAMES)
@pytest.mark.parametrize("m, n, kind", [(27_000, 2_700, "random"), (12_000, 11_999, "related")])
def test_memory_stays_near_linear(module, m, n, kind):
    # A full move matrix would take 73 MB and 144 MB; the kept rows and one
    # block take about 2 MB and 6 MB.
    proc = subprocess.run([sys.executable, "-c", MEMORY_CHILD, module, str(m), str(n), kind],
                          capture_output=True, text=True, timeout=300)
    assert proc.returncode == 0, proc.stderr[-2000:]
    for case, mb in json.loads(proc.stdout.splitlines()[-1]).items():
        assert mb < 12, (case, mb)


THIN_CHILD = """
import importlib, json, random, sys
mod = importlib.import_module("kelvro." + sys.argv[1])
m, n = int(sys.argv[2]), int(sys.argv[3])
rng = random.Random(3)
t = "".join(rng.choice("ACGT") for _ in range(n))
q = t[n // 2:n // 2 + m]

def peak_kb():
    with open("/proc/self/status") as status:
        return next(int(line.split()[1]) for line in status if line.startswith("VmHWM"))

out = {}
for a, b in ((q, t), (t, q)):
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")  # the peak restarts from the current size
    before = peak_kb()
    got = mod.smith_waterman_cigar(a, b, match_score=1000, mismatch_score=-1000, gap_score=-1000)
    assert got == f"{m}=", got
    out[f"{len(a)} x {len(b)}"] = (peak_kb() - before) / 1024
print(json.dumps(out))
"""


@pytest.mark.skipif(UNDER_SANITIZER, reason="the sanitizer's allocator holds memory of its own")
@pytest.mark.parametrize("module", MODULE_NAMES)
def test_thin_pairs_past_the_cap_keep_little_per_column(module):
    # 16 x 4,194,303 is just past the cap.  The pair's bound (4.2e9) asks for
    # 64-bit cells; its values fit 16.  The full fill kept a move byte per
    # cell (17 a column) and rows of 64-bit cells (16 more a column); the
    # pass keeps less than 30 bytes a column in all.
    m, n = 16, 4_194_303
    proc = subprocess.run([sys.executable, "-c", THIN_CHILD, module, str(m), str(n)],
                          capture_output=True, text=True, timeout=300)
    assert proc.returncode == 0, proc.stderr[-2000:]
    for case, mb in json.loads(proc.stdout.splitlines()[-1]).items():
        assert mb * 2**20 < 30 * n, (case, mb)
