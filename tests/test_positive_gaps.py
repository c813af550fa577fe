"""Positive gap scores give the textbook optimum (a local gap may start at the
matrix edge) on every road: each score function of both modules, the
one-to-many and top-k forms, the striped-named and prepared scorers, for
every input kind, against one plain dynamic programme."""

import random

import numpy as np
import pytest

from align_reference import gotoh

# (gap open, gap extend) with at least one positive part
GAPS = [(1, 1), (3, 3), (1, -1), (-2, 1), (2, 1), (1, 3), (4, -2)]
LENGTHS = [0, 1, 2, 7, 16, 17, 63, 64, 65, 127, 128, 129]

WIDE = [chr(0x4E00 + k) for k in range(300)]


def kinds(mod):
    """Input kinds as (name, converter of a list of small ints)."""
    out = [
        ("bytes", lambda xs: bytes(65 + x for x in xs)),
        ("str1", lambda xs: "".join("ACGTé"[x] for x in xs)),
        ("str2", lambda xs: "".join("ĀāĂăĄ"[x] for x in xs)),
        ("str4", lambda xs: "".join(chr(0x1F600 + x) for x in xs)),
        ("list", list),
        ("tuple", lambda xs: tuple(("x", x) for x in xs)),
    ]
    if mod.__name__.endswith("_varnel"):
        out += [(dt, lambda xs, dt=dt: np.array(xs, dtype=dt))
                for dt in ("uint8", "int8", "int16", "float16", "uint32", "float32", "int64",
                           "float64")]
    return out


def gap_kw(a, b, go, ge):
    return dict(match_score=a, mismatch_score=b, gap_open_score=go, gap_extend_score=ge)


def local_scores(mod, q, t, kw):
    """Every local score function's answer for (q, t)."""
    got = {
        "smith_waterman_score": mod.smith_waterman_score(q, t, **kw),
        "smith_waterman_scores": int(mod.smith_waterman_scores(q, [q, t], **kw)[1]),
        "smith_waterman_top_k": mod.smith_waterman_top_k(q, [t], **kw)[0][1],
    }
    if isinstance(q, np.ndarray) and q.dtype.itemsize > 1:
        return got  # the striped-named functions take 8-bit channels only
    got["smith_waterman_farrar_score"] = mod.smith_waterman_farrar_score(q, t, **kw)
    got["smith_waterman_farrar_scores"] = int(mod.smith_waterman_farrar_scores(q, [t], **kw)[0])
    if kw["gap_open_score"] == kw["gap_extend_score"]:
        got["prepared farrar"] = mod._smith_waterman_farrar_score_prepared(
            mod._prepare_smith_waterman_farrar_score(q, t, **kw))
    if hasattr(mod, "_prepare_smith_waterman_affine_score"):
        for prep, read in (("_prepare_smith_waterman_affine_score",
                            "_smith_waterman_affine_score_prepared"),
                           ("_prepare_smith_waterman_affine_farrar_score",
                            "_smith_waterman_affine_farrar_score_prepared")):
            got[read] = getattr(mod, read)(getattr(mod, prep)(q, t, **kw))
    return got


def global_scores(mod, q, t, kw):
    got = {
        "needleman_wunsch_score": mod.needleman_wunsch_score(q, t, **kw),
        "needleman_wunsch_scores": int(mod.needleman_wunsch_scores(q, [t, q], **kw)[0]),
    }
    if hasattr(mod, "_prepare_needleman_wunsch_affine_score") and not (
            isinstance(q, np.ndarray) and q.dtype.itemsize > 1):
        got["prepared global affine"] = mod._needleman_wunsch_affine_score_prepared(
            mod._prepare_needleman_wunsch_affine_score(q, t, **kw))
    return got


@pytest.mark.parametrize("go, ge", GAPS)
def test_every_function_and_kind_against_reference(mod, go, ge):
    rng = random.Random(go * 31 + ge)
    for case in range(8):
        m, n = rng.choice(LENGTHS), rng.choice(LENGTHS[:8])
        if case % 2:
            m, n = n, m
        letters = rng.randint(1, 5)
        qs = [rng.randrange(letters) for _ in range(m)]
        ts = [rng.randrange(letters) for _ in range(n)]
        a, b = rng.randint(-2, 4), rng.randint(-4, 2)
        kw = gap_kw(a, b, go, ge)
        want_local = gotoh(qs, ts, (a, b), go, ge, True)
        want_global = gotoh(qs, ts, (a, b), go, ge, False)
        for name, conv in kinds(mod):
            q, t = conv(qs), conv(ts)
            for fn, got in local_scores(mod, q, t, kw).items():
                assert got == want_local, (name, fn, qs, ts, kw)
            for fn, got in global_scores(mod, q, t, kw).items():
                assert got == want_global, (name, fn, qs, ts, kw)


@pytest.mark.parametrize("go, ge", [(1, 1), (2, -1), (-3, 2)])
def test_wide_text_against_reference(mod, go, ge):
    # More than 256 distinct code points between query and target.
    rng = random.Random(ge)
    for m, n in ((70, 1), (5, 130), (64, 65)):
        q = "".join(rng.choice(WIDE[:4]) for _ in range(m)) + "".join(WIDE[4:150])
        t = "".join(rng.choice(WIDE[:4]) for _ in range(n)) + "".join(WIDE[150:])
        kw = gap_kw(2, -1, go, ge)
        for a, b in ((q, t), (t, q)):
            assert mod.smith_waterman_score(a, b, **kw) == gotoh(a, b, (2, -1), go, ge, True)
            assert int(mod.smith_waterman_scores(a, [b], **kw)[0]) == \
                mod.smith_waterman_score(a, b, **kw)
            assert mod.needleman_wunsch_score(a, b, **kw) == gotoh(a, b, (2, -1), go, ge, False)


@pytest.mark.parametrize("q, t, go, ge, want", [
    ("AB", "CD", 1, 1, 3),  # one edge cell, then three gap steps
    ("A", "BB", -1, 1, 0),  # a gap from the edge pays its opening
    ("AB", "AB", 3, -1, 9),  # runs of one gap, each opened anew: 3 + 3 + 3
])
def test_small_fixtures(mod, q, t, go, ge, want):
    for fn, got in local_scores(mod, q, t, gap_kw(2, -1, go, ge)).items():
        assert got == want, fn


def test_large_positive_gaps_use_wide_lanes(mod):
    # Scores far beyond 16 bits: the lanes follow the bound, no wrap.
    rng = random.Random(3)
    qs = [rng.randrange(3) for _ in range(90)]
    ts = [rng.randrange(3) for _ in range(70)]
    for unit in (1000, 10**6, 2**40):
        a, b, go, ge = 2 * unit, -unit, unit, -unit // 2
        kw = gap_kw(a, b, go, ge)
        want = gotoh(qs, ts, (a, b), go, ge, True)
        for name, conv in kinds(mod):
            for fn, got in local_scores(mod, conv(qs), conv(ts), kw).items():
                assert got == want, (name, fn, unit)
