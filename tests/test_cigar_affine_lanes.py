"""The affine CIGAR engines on the roads of whole vectors: the full pass in
strips of lanes (every strip, chunk and lane boundary), the local pass in
8-bit lanes up to its ceiling, the band rule decided from the full pass and
the banded score, against the plain flag passes of cigar_reference and
against the scalar engines of _generic."""

import functools
import json
import random
import subprocess
import sys

import pytest

pytest.register_assert_rewrite("cigar_reference", "metric_helpers")

import cigar_reference as ref  # noqa: E402
from metric_helpers import mutate, random_symbols  # noqa: E402
from conftest import UNDER_SANITIZER  # noqa: E402
from test_cigar_affine import kw, text, widths_for  # noqa: E402

GAPS = [
    pytest.param((-3, -1), id="open-3-ext-1"),
    pytest.param((-1, -2), id="open-1-ext-2"),
    pytest.param((0, 0), id="open0-ext0"),
    pytest.param((-2, 1), id="open-2-ext+1"),
    pytest.param((2, 1), id="open+2-ext+1"),
]


@functools.lru_cache(maxsize=None)
def expected(q, t, a, b, o, e, local):
    """The drivers' text: the banded rule given the true optimum."""
    best = ref.affine_optimum(q, t, a, b, o, e, local)
    return ref.affine_cigar(q, t, a, b, o, e, local, best)[0]


@functools.lru_cache(maxsize=None)
def full_text(q, t, a, b, o, e, local):
    return ref.affine_pass(q, t, a, b, o, e, local)[0]


def full_pass(mod, q, t, args, local):
    """The full pass alone: a record of the other kind holds no optimum the
    reader may trust."""
    writer = "needleman_wunsch" if local else "smith_waterman"
    reader = "smith_waterman" if local else "needleman_wunsch"
    record = getattr(mod, f"_prepare_{writer}_affine_cigar")(q, t, **args)
    return getattr(mod, f"_{reader}_affine_cigar_prepared")(record)


# Rows around the strips of 4, 8 and 16 lanes; targets around one vector of
# lanes and the chunks of 32 steps (a strip of L lanes takes n + L - 1 steps).
SHAPES = [(1, 16), (3, 4), (4, 8), (5, 17), (7, 9), (8, 18), (9, 25), (15, 26), (16, 29),
          (17, 30), (24, 33), (31, 34), (33, 47), (12, 49), (40, 50), (6, 64), (18, 65),
          (47, 97), (65, 20), (64, 16)]


@pytest.mark.parametrize("gaps", GAPS)
def test_full_pass_at_strip_and_chunk_boundaries(mod, gaps):
    o, e = gaps
    rng = random.Random(17 + 3 * o + e)
    for m, n in SHAPES:
        alphabet = rng.choice([2, 4])
        q = random_symbols(rng, m, alphabet)
        t = random_symbols(rng, n, alphabet) if m < 8 or rng.random() < 0.5 else \
            (mutate(rng, q, alphabet, edits=3) + random_symbols(rng, n, alphabet))[:n]
        q, t = text(q), text(t)
        a, b = rng.choice([(2, -1), (1, -1), (3, -2)])
        for width in widths_for(q, t, a, b, o, e):
            for local in (True, False):
                got = full_pass(mod, q, t, kw(a, b, o, e, width), local)
                assert got == full_text(q, t, a, b, o, e, local), (m, n, width, local)


@pytest.mark.parametrize(
    "a, b, o, e, core",
    [
        # 8-bit lanes hold a local pass whose best cell stays below 127 ...
        (1, -1, -3, -1, 126),
        # ... and give way to the cell width from 127 on.
        (1, -1, -3, -1, 127),
        (2, -1, -3, -1, 63),
        (2, -1, -3, -1, 64),
        # Scores at the edge of what the lanes' constants hold, and past it.
        (1, -1, -100, -27, 40),
        (1, -1, -100, -28, 40),
        (27, -100, -100, -1, 3),
        (28, -100, -100, -1, 3),
    ],
)
def test_local_lanes_at_their_ceiling(mod, a, b, o, e, core):
    rng = random.Random(core + o)
    shared = random_symbols(rng, core)
    q = text(random_symbols(rng, 9) + shared + random_symbols(rng, 5))
    t = text(random_symbols(rng, 4) + shared + random_symbols(rng, 11))
    for width in (None, 32):
        args = kw(a, b, o, e, width)
        assert full_pass(mod, q, t, args, True) == full_text(q, t, a, b, o, e, True)
        assert mod.smith_waterman_cigar(q, t, **args) == expected(q, t, a, b, o, e, True)


def band_pairs(rng):
    """Pairs of 60 to 150 symbols (band 32 plus the length difference) whose
    alignments lie inside the band, just outside it, far from it, or both
    inside and outside."""
    for k in range(12):
        n = rng.randrange(60, 150)
        q = random_symbols(rng, n)
        shape = k % 6
        if shape == 0:  # related: the walk stays in the band
            t = mutate(rng, q, edits=6)
        elif shape == 1:  # unrelated
            t = random_symbols(rng, n + rng.randrange(-5, 6))
        elif shape in (2, 3):  # a copy on a diagonal from 30 to 40
            t = (random_symbols(rng, rng.randrange(30, 41)) + mutate(rng, q, edits=2))[:n]
        elif shape == 4:  # a copy 50 diagonals off that ends first, one in the band
            t = random_symbols(rng, n)
            t[50:70] = q[:20]
            t[n - 25:n - 5] = q[n - 30:n - 10]
        else:  # repeats: many co-optimal alignments
            unit = random_symbols(rng, rng.randrange(2, 6))
            q = (unit * n)[:n]
            t = (unit * n)[rng.randrange(0, 4):n + rng.randrange(-8, 3)]
        yield q, t


@pytest.mark.parametrize("gaps", GAPS)
def test_band_rule_decided_from_the_full_pass(mod, gaps):
    o, e = gaps
    rng = random.Random(71 + 5 * o + e)
    for q, t in band_pairs(rng):
        q, t = text(q), text(t)
        a, b = 2, -1
        width = rng.choice([None, 32])
        for local, name in ((True, "smith_waterman"), (False, "needleman_wunsch")):
            args = kw(a, b, o, e, width)
            want = expected(q, t, a, b, o, e, local)
            if o != e:  # equal parts take the linear roads of the drivers
                assert getattr(mod, name + "_cigar")(q, t, **args) == want, (name, q, t, width)
            record = getattr(mod, f"_prepare_{name}_affine_cigar")(q, t, **args)
            assert getattr(mod, f"_{name}_affine_cigar_prepared")(record) == want


def pairs_of_long_sequences(rng, n, alphabet):
    q = [rng.randrange(alphabet) for _ in range(n)]
    related = mutate(rng, q, alphabet, edits=n // 8)
    yield "related", q, related[:n]
    yield "unrelated", q, [rng.randrange(alphabet) for _ in range(n)]
    yield "shifted", q, ([rng.randrange(alphabet) for _ in range(n // 7)] + related)[:n - n // 9]


@pytest.mark.parametrize("n, alphabet", [(700, 4), (1500, 20)])
@pytest.mark.parametrize("gaps", [(-3, -1), (-2, 1)])
def test_long_pairs_agree_with_the_scalar_engines(varnel, generic, n, alphabet, gaps):
    # The scalar engines run the banded pass first and the full pass one row
    # at a time; every text must be the same, and re-score to the optimum.
    o, e = gaps
    rng = random.Random(n + o)
    letters = "ACDEFGHIKLMNPQRSTVWY"[:alphabet]
    for label, q, t in pairs_of_long_sequences(rng, n, alphabet):
        q = "".join(letters[x] for x in q)
        t = "".join(letters[x] for x in t)
        args = kw(2, -1, o, e)
        for local, name in ((True, "smith_waterman"), (False, "needleman_wunsch")):
            got = getattr(varnel, name + "_cigar")(q, t, **args)
            assert got == getattr(generic, name + "_cigar")(q, t, **args), (label, name)
            assert full_pass(varnel, q, t, args, local) == full_pass(generic, q, t, args, local)
            best = getattr(varnel, name + "_score")(q, t, **args)
            assert ref.ops_score(got, 2, -1, o, e, not local) == best, (label, name)


def test_shifted_copies_agree_with_the_scalar_engines(varnel, generic):
    # A copy shifted by 20 to 80 diagonals, around a band of 32 plus the
    # length difference: full walks that leave the band while the banded pass
    # still reaches the optimum (its cells scored in lanes) or falls short.
    rng = random.Random(12)

    def symbols(n, letters):
        return "".join(rng.choice(letters) for _ in range(n))

    for _ in range(1500):
        letters = rng.choice(["AB", "ABC", "ABCD"])
        n, shift = rng.randrange(40, 200), rng.randrange(20, 80)
        if rng.random() < 0.5:
            q = symbols(n, letters)
            t = (symbols(shift, letters) + q)[:n + rng.randrange(-30, 10)]
        else:
            core = symbols(n, letters)
            q, t = core + symbols(shift, letters), symbols(shift, letters) + core
        if rng.random() < 0.5:
            q, t = t, q
        o, e = rng.choice([(-3, -1), (-2, -1), (-4, -1), (0, -1), (-5, -2)])
        args = kw(2, -1, o, e)
        for name in ("smith_waterman_cigar", "needleman_wunsch_cigar"):
            assert getattr(varnel, name)(q, t, **args) == getattr(generic, name)(q, t, **args), \
                (name, q, t, o, e)


@pytest.mark.parametrize("gaps", [(-2, -1), (-1, -1), (0, 0), (-1, 0), (-4, -2)])
def test_strip_ties_follow_the_scalar_rule(varnel, generic, gaps):
    # Periodic pairs and gap scores that tie with the diagonal: nearly every
    # cell has co-optimal moves, so any other tie order than the scalar
    # recurrence's (diagonal, then 'D', then 'I'; extending before opening)
    # changes the text.  _generic runs the scalar recurrence alone.
    o, e = gaps
    rng = random.Random(90 + 7 * o + e)
    for _ in range(6):
        unit = text(random_symbols(rng, rng.randrange(1, 4), 3))
        n = rng.randrange(40, 200)
        q = (unit * n)[:n]
        t = (unit * n)[rng.randrange(0, 3):n - rng.randrange(0, 9)]
        if rng.random() < 0.5:
            q, t = t, q
        for a, b in ((1, -1), (2, 0), (1, 1)):
            args = kw(a, b, o, e)
            for local in (True, False):
                assert full_pass(varnel, q, t, args, local) == \
                    full_pass(generic, q, t, args, local), (q, t, a, b, local)


# ---- blocks of strips ---------------------------------------------------------
#
# A pass in cells narrower than the pair's width keeps no more memory than
# the pass at the pair's width: where its strips would keep more, it keeps
# blocks of strips and runs a block again when the walk reaches it.  These
# pairs take blocks (the pair's bound asks for 32-bit cells; their values fit
# 16): the thin one because the scalar pass at its width keeps checkpoints,
# the square one because every strip would take more than 32 MiB.  _varnel's
# 64-bit cells run the scalar passes.


def blocked_pairs():
    rng = random.Random(23)

    def dna(n):
        return "".join(rng.choice("ACGT") for _ in range(n))

    q = dna(27_000)
    # Long gaps both ways, so that walks cross block boundaries inside them.
    t = q[3_000:4_000] + dna(300) + q[4_000:5_200] + q[5_900:6_500]
    yield "thin related", q, t
    yield "thin unrelated", q, dna(2_700)
    yield "square unrelated", dna(8_190), dna(8_190)


BLOCKED = {label: (q, t) for label, q, t in blocked_pairs()}


@pytest.mark.parametrize("label", list(BLOCKED))
def test_blocks_of_strips_give_the_scalar_text(varnel, label):
    if UNDER_SANITIZER and label != "thin related":
        pytest.skip("one shape is enough under the sanitizer")
    q, t = BLOCKED[label]
    args = kw(2, -1, -3, -1)
    for local, name in ((True, "smith_waterman"), (False, "needleman_wunsch")):
        for a, b in ((q, t), (t, q)):
            got = getattr(varnel, name + "_cigar")(a, b, **args)
            wide = getattr(varnel, name + "_cigar")(a, b, **dict(args, width=64))
            assert got == wide, (label, name, len(a), len(b))
            assert full_pass(varnel, a, b, args, local) == \
                full_pass(varnel, a, b, dict(args, width=64), local), (label, name)
            best = getattr(varnel, name + "_score")(a, b, **args)
            if local:
                assert ref.ops_score(got, 2, -1, -3, -1) == best
            else:
                assert ref.rescore(got, a, b, 0, 0, 2, -1, -3, -1, True) == (best, len(a), len(b))


MEMORY_CHILD = """
import json, random, sys
import kelvro._varnel as mod
m, n, related = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3] == "related"
rng = random.Random(9)
q = "".join(rng.choice("ACGT") for _ in range(m))
t = "".join(rng.choice("ACGT") for _ in range(n))
if related:  # every tenth symbol changed
    t = "".join(c if k % 10 else "ACGT"[("ACGT".index(c) + 1) % 4] for k, c in enumerate(q[:n]))

def peak_kb():
    with open("/proc/self/status") as status:
        return next(int(line.split()[1]) for line in status if line.startswith("VmHWM"))

out = {}
for name in ("smith_waterman_cigar", "needleman_wunsch_cigar"):
    for a, b in ((q, t), (t, q)):
        with open("/proc/self/clear_refs", "w") as f:
            f.write("5")  # the peak restarts from the current size
        before = peak_kb()
        getattr(mod, name)(a, b, gap_open_score=-3, gap_extend_score=-1)
        out[f"{name} {len(a)} x {len(b)}"] = (peak_kb() - before) / 1024
print(json.dumps(out))
"""


@pytest.mark.skipif(UNDER_SANITIZER, reason="the sanitizer's allocator holds memory of its own")
@pytest.mark.parametrize("m, n, kind", [(8190, 8190, "related"), (8190, 8190, "unrelated"),
                                        (27_000, 2_700, "unrelated")])
def test_narrow_cells_keep_no_more_than_the_pair_width(m, n, kind):
    # At the pair's width (32-bit cells) these passes keep about 2.5 MiB: the
    # banded pass's flags (related), the checkpointed passes' rows and block
    # (27,000 x 2,700).  Every strip of 16-bit cells would keep 48 to 53 MiB.
    proc = subprocess.run([sys.executable, "-c", MEMORY_CHILD, str(m), str(n), kind],
                          capture_output=True, text=True, timeout=300)
    assert proc.returncode == 0, proc.stderr[-2000:]
    for case, mb in json.loads(proc.stdout.splitlines()[-1]).items():
        assert mb < 6, (case, mb)
