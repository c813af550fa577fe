"""Striped local affine, global affine and global linear scoring:
smith_waterman_farrar_score, the prepared affine objects and their readers,
and the global linear kernel behind needleman_wunsch_score."""

import random

import numpy as np
import pytest

from align_reference import fast_gotoh
from conftest import require
from test_farrar_reference import automatic_width, random_pair, widths_from

LENGTHS = [0, 1, 2, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65, 127, 128, 129, 200, 300]
SCORES = [  # match, mismatch, open, extend
    (2, -1, -3, -1), (2, -1, -1, -1), (1, -1, -2, -1), (3, 1, -2, -1), (2, -1, -1, -3),
    (5, -4, -10, -1), (2, -1, -1, 1), (1, -1, 1, -1), (2, -1, 2, 1), (0, -1, -1, -1),
]
LOCAL_READERS = ("_smith_waterman_affine_score_prepared",
                 "_smith_waterman_affine_farrar_score_prepared")



@pytest.fixture(autouse=True)
def _needs_the_striped_engine(varnel):
    require(varnel, LOCAL_READERS[0])


def kw(a, b, go, ge, width=None):
    return dict(match_score=a, mismatch_score=b, gap_open_score=go, gap_extend_score=ge,
                width=width)


def local_prepared(mod, q, t, **k):
    return mod._smith_waterman_affine_score_prepared(
        mod._prepare_smith_waterman_affine_score(q, t, **k))


def global_prepared(mod, q, t, **k):
    return mod._needleman_wunsch_affine_score_prepared(
        mod._prepare_needleman_wunsch_affine_score(q, t, **k))


@pytest.mark.parametrize("q, t, scores, local, glob", [
    ("A", "A", (2, -1, -18, -17), 2, 2),
    ("AB", "AB", (2, -1, -18, -17), 4, 4),
    ("AB", "CDEF", (3, 1, -2, -1), 2, -1),  # padding lanes never count
    ("TTAGG", "TTCAGG", (2, -1, -3, -1), 7, None),
    ("TTAGG", "TTCCCAGG", (2, -1, -3, -1), 6, None),
    ("ACGT", "ACGGT", (2, -1, -1, -3), 7, None),
    ("A" * 20, "A" * 10, (2, -1, -3, -1), 20, None),
    ("A", "BB", (2, -1, -1, 1), 0, None),  # a gap from the edge pays its opening
    ("ACGT", "AGT", (2, -1, -3, -1), None, 3),
    ("AAAA", "AA", (2, -1, -3, -1), None, 0),
    ("ABC", "ABC", (2, -1, -3, -1), None, 6),
    ("GATTACA", "GCATGCU", (1, -1, -2, -1), None, -1),
    ("AB", "BA", (2, -1, -1, 1), None, 0),
    ("AAA", "A" * 8, (1, -1, 1, -1), None, 11),
    ("", "ABC", (2, -1, -5, -1), 0, -7),
    ("AB", "", (2, -1, -5, -1), 0, -6),
    ("", "", (2, -1, -5, -1), 0, 0),
])
def test_examples(varnel, q, t, scores, local, glob):
    if local is not None:
        assert varnel.smith_waterman_farrar_score(q, t, **kw(*scores)) == local
        for reader in LOCAL_READERS:
            prepared = varnel._prepare_smith_waterman_affine_farrar_score(q, t, **kw(*scores))
            assert getattr(varnel, reader)(prepared) == local
    if glob is not None:
        assert global_prepared(varnel, q, t, **kw(*scores)) == glob


def test_random_local_against_reference(varnel):
    rng = random.Random(4242)
    for case in range(60):
        m, n = rng.choice(LENGTHS), rng.choice(LENGTHS)
        if case % 3 == 0:
            m, n = rng.randint(0, 25), rng.randint(0, 25)
        a, b, go, ge = rng.choice(SCORES)
        if case % 3 == 0:
            a, b, go, ge = rng.choice([(2, -1, -3, -1), (1, -1, -1, 1), (2, -1, -2, -3)])
        q, t = random_pair(rng, m, n, rng.choice([1, 2, 4, 20, 256]))
        want = fast_gotoh(q, t, (a, b), go, ge, True)
        qb, tb = bytes(q), bytes(t)
        prepared = {w: varnel._prepare_smith_waterman_affine_score(qb, tb, **kw(a, b, go, ge, w))
                    for w in [None] + widths_from(automatic_width(m, n, a, b, go, ge))}
        for w, p in prepared.items():
            got = [varnel.smith_waterman_farrar_score(qb, tb, **kw(a, b, go, ge, w))]
            got += [getattr(varnel, r)(p) for r in LOCAL_READERS for _ in range(2)]
            assert got == [want] * 5, (case, m, n, (a, b, go, ge), w)


def test_random_global_against_reference(varnel):
    rng = random.Random(777)
    for case in range(60):
        m, n = rng.choice(LENGTHS), rng.choice(LENGTHS)
        if case % 3 == 0:
            m, n = rng.randint(0, 25), rng.randint(0, 25)
        a, b, go, ge = rng.choice(SCORES)
        q, t = random_pair(rng, m, n, rng.choice([1, 2, 4, 20, 256]))
        want = fast_gotoh(q, t, (a, b), go, ge, False)
        qs, ts = "".join(map(chr, q)), "".join(map(chr, t))
        for w in [None] + widths_from(automatic_width(m, n, a, b, go, ge)):
            k = kw(a, b, go, ge, w)
            glob = varnel._prepare_needleman_wunsch_affine_score(qs, ts, **k)
            loc = varnel._prepare_smith_waterman_affine_score(qs, ts, **k)
            got = [varnel._needleman_wunsch_affine_score_prepared(glob),
                   varnel._needleman_wunsch_affine_score_prepared(glob),
                   varnel._needleman_wunsch_affine_score_prepared(loc)]  # boundary on demand
            assert got == [want] * 3, (case, m, n, (a, b, go, ge), w)
            # a global object read locally gives the local score
            assert varnel._smith_waterman_affine_score_prepared(glob) == fast_gotoh(
                q, t, (a, b), go, ge, True)


# A global column's gap carried from lane to lane: queries of one to a few
# segments on every width, and long queries (many segments a lane) with
# large gaps.
@pytest.mark.parametrize("lengths, extends, pairs", [
    ((1, 50), (0, -1, -2, -3, -5), 30),
    ((520, 700), (-40, -100, -127), 2),
])
def test_global_gap_across_lanes(varnel, lengths, extends, pairs):
    require(varnel, "needleman_wunsch_scores")
    rng = random.Random(lengths[0])
    for ge in extends:
        for case in range(pairs):
            m = rng.randint(*lengths)
            q, t = random_pair(rng, m, max(0, m + rng.randint(-m // 4, 12)), rng.choice([2, 4, 20]))
            a, b = rng.choice([(2, -1), (5, -4), (1, -3)])
            go = max(-127, ge - rng.choice([0, 1, 10]))
            for o, e in ((go, ge), (ge, ge)):
                want = fast_gotoh(q, t, (a, b), o, e, False)
                k = dict(match_score=a, mismatch_score=b)
                k.update(gap_score=e) if o == e else k.update(gap_open_score=o,
                                                            gap_extend_score=e)
                widths = [None]
                if m < 100:
                    widths += widths_from(automatic_width(m, len(t), a, b, o, e))
                for w in widths:
                    got = varnel.needleman_wunsch_score(bytes(q), bytes(t), width=w, **k)
                    assert got == want, (m, len(t), (a, b, o, e), w)
                many = varnel.needleman_wunsch_scores(bytes(q), [bytes(t), bytes(q)], **k)
                assert list(many) == [want, m * a], (m, len(t), (a, b, o, e))


@pytest.mark.parametrize("width, lanes", [(8, 16), (16, 8), (32, 4), (64, 2)])
def test_global_kernel_shapes_agree(varnel, width, lanes):
    # Square (query fills the lanes and equals the target length), unpadded
    # (fills the lanes) and general (padding lanes) shapes.
    rng = random.Random(width)
    a, b, go, ge = 1, -1, -2, -1
    for m in (lanes, 2 * lanes, lanes - 1, 2 * lanes + 1):
        for n in (m, m + 4, 5):
            if automatic_width(m, n, a, b, go, ge) > width:
                continue
            for scores in ((a, b, go, ge), (1, -1, -1, 1), (1, -1, 1, -1)):
                q, t = random_pair(rng, m, n, 3)
                got = global_prepared(varnel, bytes(q), bytes(t), **kw(*scores, width))
                assert got == fast_gotoh(q, t, scores[:2], *scores[2:], False), (m, n, scores)


@pytest.mark.parametrize("open_, extend", [(-3, -1), (-1, -1), (-1, -3), (2, 1)])
def test_large_scores_use_wide_lanes(varnel, open_, extend):
    rng = random.Random(1)
    q, t = random_pair(rng, 70, 90, 4)
    # 32-bit lanes beyond the soft minus-infinity range, 64-bit lanes within
    # and beyond the range of the fast 64-bit compare
    for unit in (5 * 10**5, 10**7, 2**53):
        s = [2 * unit, -unit, open_ * unit, extend * unit]
        k = kw(*s)
        assert varnel.smith_waterman_farrar_score(bytes(q), bytes(t), **k) == fast_gotoh(
            q, t, s[:2], *s[2:], True)
        assert global_prepared(varnel, bytes(q), bytes(t), **k) == fast_gotoh(
            q, t, s[:2], *s[2:], False)


def test_kinds_give_one_score(varnel):
    rng = random.Random(8)
    q, t = random_pair(rng, 150, 140, 200)
    want = fast_gotoh(q, t, (2, -1), -3, -1, True)
    for conv in (bytes, lambda s: "".join(chr(0x100 + x) for x in s),
                 lambda s: "".join(chr(0x10000 + x) for x in s), tuple,
                 lambda s: np.array(s, dtype=np.int32)):
        assert varnel.smith_waterman_farrar_score(conv(q), conv(t), **kw(2, -1, -3, -1)) == want


def test_against_parasail(varnel):
    parasail = pytest.importorskip("parasail")
    rng = random.Random(31)
    for case in range(24):
        a, b = rng.choice([(2, -1), (1, -3), (5, -4)])
        ge = rng.choice([0, -1, -2])
        go = ge - rng.choice([0, 1, 3, 10])
        q, t = random_pair(rng, rng.choice(LENGTHS[1:]), rng.choice(LENGTHS[1:]), 4)
        qs, ts = "".join("ACGT"[x] for x in q), "".join("ACGT"[x] for x in t)
        matrix = parasail.matrix_create("ACGT", a, b)
        k = kw(a, b, go, ge)
        assert varnel.smith_waterman_farrar_score(qs, ts, **k) == \
            parasail.sw(qs, ts, -go, -ge, matrix).score
        assert global_prepared(varnel, qs, ts, **k) == \
            parasail.nw(qs, ts, -go, -ge, matrix).score


def test_one_shot_linear_with_positive_gap_starts_gaps_at_the_edge(varnel):
    # AB against CD with gap +1: 3 (one edge cell, then three gap steps).
    assert varnel.smith_waterman_farrar_score("AB", "CD", gap_score=1) == 3
    rng = random.Random(2)
    for _ in range(15):
        q, t = random_pair(rng, rng.randint(1, 70), rng.randint(1, 70), 3)
        assert varnel.smith_waterman_farrar_score(bytes(q), bytes(t), gap_score=2,
                                                  mismatch_score=-3) == fast_gotoh(
            q, t, (2, -3), 2, 2, True)
        # match equal to mismatch with a positive gap
        assert varnel.smith_waterman_farrar_score(bytes(q), bytes(t), match_score=-1,
                                                  mismatch_score=-1, gap_score=3) == \
            fast_gotoh(q, t, (-1, -1), 3, 3, True)


# ----------------------------------------------------- global linear kernel

def test_global_linear_kernel_through_needleman_wunsch_score(varnel):
    require(varnel, "needleman_wunsch_score")
    rng = random.Random(55)
    for case in range(40):
        m, n = rng.choice(LENGTHS[1:]), rng.choice(LENGTHS[1:])
        a, b, g = rng.choice([(2, -1, -1), (1, -1, -2), (3, 1, -1), (5, -4, 0), (2, -1, -3)])
        q, t = random_pair(rng, m, n, rng.choice([2, 4, 20]))
        want = fast_gotoh(q, t, (a, b), g, g, False)
        for w in [None] + widths_from(automatic_width(m, n, a, b, g)):
            assert varnel.needleman_wunsch_score(bytes(q), bytes(t), match_score=a,
                                                 mismatch_score=b, gap_score=g,
                                                 width=w) == want, (case, m, n, (a, b, g), w)


def test_global_linear_kernel_with_positive_gaps_on_wide_tokens(varnel):
    # Arrays of 16-bit elements take the wide-token road, whose global
    # linear kernel also runs with positive gap scores.
    require(varnel, "needleman_wunsch_score")
    rng = random.Random(56)
    for _ in range(20):
        q, t = random_pair(rng, rng.choice(LENGTHS[1:12]), rng.choice(LENGTHS[1:12]), 5)
        for g in (1, 2, -1):
            got = varnel.needleman_wunsch_score(np.array(q, dtype=np.int16),
                                                np.array(t, dtype=np.int16), gap_score=g)
            assert got == fast_gotoh(q, t, (2, -1), g, g, False)


# ------------------------------------------------------------------- errors

@pytest.mark.parametrize("name", ["smith_waterman_farrar_score",
                                  "_prepare_smith_waterman_affine_score",
                                  "_prepare_smith_waterman_affine_farrar_score",
                                  "_prepare_needleman_wunsch_affine_score"])
@pytest.mark.parametrize("q, t, k, exc, text", [
    ("".join(map(chr, range(300))), "a", {}, ValueError,
     "Farrar token channel supports at most 256 distinct symbols"),
    (b"AC", "AC", {}, TypeError, "bytes and str inputs cannot be aligned directly"),
    (np.array([1], dtype=np.int8), np.array([1], dtype=np.int16), {}, TypeError,
     "ndarray query and target must share the same dtype"),
    ("AC" * 30, "AC" * 30, {"width": 8}, ValueError, "width cannot be narrower"),
    ("AC", "AC", {"width": 7}, ValueError, "width must be None, 0, 8, 16, 32, or 64"),
    ("AC", "AC", {"gap_extend_score": -(2**62)}, OverflowError, "alignment score bound"),
])
def test_conversion_errors_pass_through(varnel, name, q, t, k, exc, text):
    with pytest.raises(exc, match=text):
        getattr(varnel, name)(q, t, gap_open_score=-3, **k)


@pytest.mark.parametrize("reader", LOCAL_READERS + ("_needleman_wunsch_affine_score_prepared",))
def test_readers_take_only_affine_objects(varnel, reader):
    with pytest.raises(TypeError):
        getattr(varnel, reader)(None)
    with pytest.raises(TypeError):
        getattr(varnel, reader)(varnel._prepare_smith_waterman_farrar_score("A", "A"))


def test_equal_open_and_extend_prepare_an_affine_object(varnel):
    p = varnel._prepare_smith_waterman_affine_score("ACGT", "AGT", gap_open_score=-1,
                                                    gap_extend_score=-1)
    assert varnel._smith_waterman_affine_score_prepared(p) == \
        varnel._smith_waterman_farrar_score_prepared(
            varnel._prepare_smith_waterman_farrar_score("ACGT", "AGT"))
