"""Scores at the 16-bit saturation edges.

With no width given, a local score whose bound needs 32-bit lanes runs on
8-bit lanes that saturate at 127, then on 16-bit lanes that saturate at
32,767, and goes on at the bound's width from the column where they did.  A
global score runs on 16-bit lanes that watch every column's values against
both lane ends and goes on at the bound's width after the first column that
comes too close to either.  These tests put local optima at 32,765 to
32,769, global scores at both ends of 16-bit lanes, and check every score
function, its batch, matrix and prepared forms, every width and every input
road against the plain reference and across the modules."""

import random

import pytest

from align_reference import fast_gotoh, matrix_scores, related, sb
from conftest import require

GAPS = {"linear": (-1, -1), "affine": (-3, -1)}
# Match scores as large as a signed byte allows (the narrow lanes take them),
# mismatch scores down to its floor.
SCORES = [(100, -100), (127, -128)]


def gap_cost(g, o, e):
    return o + (g - 1) * e


def local_edge_pair(value, match, o, e, late, gap_in_target):
    """(query, target) over A/C/G/T whose local optimum is `value`: two runs
    of A joined by a gap of C (in the query, or with gap_in_target in the
    target) whose cost makes the sum exact; with `late`, unrelated prefixes
    (T in the query, G in the target) put the runs deep into both."""
    for g in range(1, 4 * match):
        total = value - gap_cost(g, o, e)
        if total % match == 0:
            runs = total // match
            break
    first = runs // 2
    q = "A" * first + "C" * g + "A" * (runs - first)
    t = "A" * runs
    if gap_in_target:
        q, t = t, q
    if late:
        q, t = "T" * 90 + q + "T" * 7, "G" * 150 + t + "G" * 33
    return q, t


def as_kind(kind, s):
    if kind == "bytes":
        return s.encode()
    if kind == "list":
        return list(s)
    if kind == "ucs2":  # the same symbols as two-byte code points
        return s.translate({ord(c): 0x3B1 + i for i, c in enumerate("ACGT")})
    return s


STRIDE = 4


def square(match, mismatch):
    """A substitution matrix over A/C/G/T with match and mismatch scores."""
    return [match if i == j else mismatch for i in range(STRIDE) for j in range(STRIDE)]


def indices(s):
    return bytes("ACGT".index(c) for c in s)


def scores_kw(match, mismatch, o, e):
    return {"match_score": match, "mismatch_score": mismatch, "gap_open_score": o,
            "gap_extend_score": e}


LOCAL_EDGE = [(v, late, gin) for v in (32765, 32766, 32767, 32768, 32769)
              for late, gin in ((False, False), (True, True))]


@pytest.mark.parametrize("value,late,gap_in_target", LOCAL_EDGE)
@pytest.mark.parametrize("gaps", sorted(GAPS))
@pytest.mark.parametrize("match,mismatch", SCORES)
def test_local_scores_at_the_16_bit_edge(mod, value, late, gap_in_target, gaps, match, mismatch):
    o, e = GAPS[gaps]
    q, t = local_edge_pair(value, match, o, e, late, gap_in_target)
    assert fast_gotoh(q, t, (match, mismatch), o, e, True) == value  # the fixture sits there
    kw = scores_kw(match, mismatch, o, e)
    for kind in ("str", "bytes", "list", "ucs2"):
        a, b = as_kind(kind, q), as_kind(kind, t)
        for width in (None, 32, 64):
            assert mod.smith_waterman_score(a, b, width=width, **kw) == value, (kind, width)
        assert mod.smith_waterman_farrar_score(a, b, **kw) == value, kind
        # The bound needs more than 16 bits: a narrower width is refused.
        with pytest.raises(ValueError, match="narrower"):
            mod.smith_waterman_score(a, b, width=16, **kw)
    got = mod.smith_waterman_scores(q, [t, t[: len(t) // 2], q], **kw)
    assert list(got) == [value, fast_gotoh(q, t[: len(t) // 2], (match, mismatch), o, e, True),
                         fast_gotoh(q, q, (match, mismatch), o, e, True)]
    matrix = sb(*square(match, mismatch))
    if gaps == "linear":
        single, batch = "smith_waterman_score_matrix", "smith_waterman_scores_matrix"
    else:
        single, batch = "smith_waterman_affine_score_matrix", "smith_waterman_affine_scores_matrix"
    require(mod, single, batch)
    gap_args = (o,) if gaps == "linear" else (o, e)
    assert getattr(mod, single)(indices(q), indices(t), matrix, STRIDE, *gap_args) == value
    assert getattr(mod, batch)(indices(q), [indices(t), indices(q)], matrix, STRIDE,
                               *gap_args)[0] == value


@pytest.mark.parametrize("value,late,gap_in_target", LOCAL_EDGE)
@pytest.mark.parametrize("gaps", sorted(GAPS))
def test_prepared_local_reads_at_the_16_bit_edge(mod, value, late, gap_in_target, gaps):
    """A prepared pair climbs the rungs a one-shot score takes, every read;
    with a width fixed at preparation it runs that width alone."""
    o, e = GAPS[gaps]
    match, mismatch = SCORES[0]
    q, t = local_edge_pair(value, match, o, e, late, gap_in_target)
    kw = scores_kw(match, mismatch, o, e)
    for width in (None, 32, 64):
        if gaps == "linear":
            prepared = mod._prepare_smith_waterman_farrar_score(q, t, width=width, **kw)
            reads = [mod._smith_waterman_farrar_score_prepared(prepared) for _ in range(2)]
        else:
            require(mod, "_prepare_smith_waterman_affine_score")
            prepared = mod._prepare_smith_waterman_affine_score(q, t, width=width, **kw)
            reads = [mod._smith_waterman_affine_score_prepared(prepared) for _ in range(2)]
            # The same object read as a global score.
            assert mod._needleman_wunsch_affine_score_prepared(prepared) == \
                mod.needleman_wunsch_score(q, t, **kw)
        assert reads == [value, value], width


def global_floor_pair(value, short, e):
    """(query, target, open) whose global score is `value` near the 16-bit
    floor: `short` matches of A (match 2) and one gap of C in the target,
    its opening score between e - 6 and e making the sum exact."""
    for o in range(e, e - 7, -1):
        rest = value - 2 * short - o
        if rest % e == 0:
            k = rest // e + 1
            return "A" * short, "A" * short + "C" * k, o
    raise AssertionError("no opening score fits")


def global_ceiling_pair(value, runs=328, o=-10):
    """(query, target) whose global score is `value` near the 16-bit ceiling:
    `runs` matches of A (match 100) and one gap of C (open o, extend -1)."""
    k = runs * 100 + o + 1 - value
    return "A" * runs, "A" * runs + "C" * k


FLOOR = (-32764, -32766, -32767, -32768, -32769, -32771)
CEILING = (32765, 32766, 32767, 32768, 32769)


def global_reference(q, t, match, mismatch, o, e):
    # The score is symmetric: the numpy reference runs along the shorter side.
    a, b = (q, t) if len(q) >= len(t) else (t, q)
    return fast_gotoh(a, b, (match, mismatch), o, e, False)


def global_cases():
    for value in FLOOR:
        for ext in (-7, -1):
            if ext == -1 and value != -32768:
                continue
            q, t, o = global_floor_pair(value, 100, ext)
            yield pytest.param(value, q, t, (2, -3, o, ext), id=f"floor{value}ext{ext}")
    for value in CEILING:
        q, t = global_ceiling_pair(value)
        yield pytest.param(value, q, t, (100, -100, -10, -1), id=f"ceiling{value}")


@pytest.mark.parametrize("value,q,t,scores", list(global_cases()))
def test_global_scores_near_both_ends_of_16_bit_lanes(mod, value, q, t, scores):
    match, mismatch, o, e = scores
    assert global_reference(q, t, match, mismatch, o, e) == value  # the fixture sits there
    kw = scores_kw(match, mismatch, o, e)
    # Both orders: a short query runs saturating 16-bit lanes that stop on
    # their band, a long one starts at the bound's width.
    for a, b in ((q, t), (t, q)):
        for kind in ("str", "bytes", "list"):
            x, y = as_kind(kind, a), as_kind(kind, b)
            for width in (None, 32, 64):
                assert mod.needleman_wunsch_score(x, y, width=width, **kw) == value, (kind, width)
        assert list(mod.needleman_wunsch_scores(a, [b, a], **kw))[0] == value
        matrix = sb(*square(match, mismatch))
        require(mod, "needleman_wunsch_affine_score_matrix",
                "needleman_wunsch_affine_scores_matrix")
        assert mod.needleman_wunsch_affine_score_matrix(indices(a), indices(b), matrix, STRIDE,
                                                        o, e) == value
        assert mod.needleman_wunsch_affine_scores_matrix(
            indices(a), [indices(b), indices(a)], matrix, STRIDE, o, e)[0] == value
        if hasattr(mod, "_prepare_needleman_wunsch_affine_score"):
            prepared = mod._prepare_needleman_wunsch_affine_score(a, b, **kw)
            assert [mod._needleman_wunsch_affine_score_prepared(prepared) for _ in range(2)] == \
                [value, value]
            local = mod._prepare_smith_waterman_affine_score(a, b, **kw)
            assert mod._needleman_wunsch_affine_score_prepared(local) == value


@pytest.mark.parametrize("value", (-32766, -32768, -32769))
def test_global_linear_scores_near_the_16_bit_floor(mod, value):
    """Linear gaps: `short` matches (match 2) and one gap of g * k."""
    g = -7
    for short in range(100, 107):
        if (value - 2 * short) % g == 0:
            k = (value - 2 * short) // g
            break
    q, t = "A" * short, "A" * short + "C" * k
    assert global_reference(q, t, 2, -3, g, g) == value
    for a, b in ((q, t), (t, q)):
        for width in (None, 32):
            assert mod.needleman_wunsch_score(a, b, match_score=2, mismatch_score=-3,
                                              gap_score=g, width=width) == value
        require(mod, "needleman_wunsch_score_matrix", "needleman_wunsch_scores_matrix")
        matrix = sb(*square(2, -3))
        assert mod.needleman_wunsch_score_matrix(indices(a), indices(b), matrix, STRIDE,
                                                 g) == value
        assert mod.needleman_wunsch_scores_matrix(indices(a), [indices(b)], matrix, STRIDE,
                                                  g) == [value]



def test_random_local_pairs_across_the_16_bit_edge(varnel, generic):
    """Related and unrelated pairs with scores of a byte or more whose optima
    range from a few hundred to beyond 32,767: both modules, the batch and
    matrix forms and the prepared reader against the reference."""
    rng = random.Random(3276)
    for trial in range(40):
        alphabet = rng.choice(["AC", "ACGT", "ARNDCQEGHILKMFPSTWYV"])
        q = "".join(rng.choice(alphabet) for _ in range(rng.randint(60, 600)))
        t = "".join(rng.choice(alphabet) for _ in range(rng.randrange(40))) + \
            related(rng, alphabet, q, rng.choice([0.02, 0.1, 0.3, 1.0]))
        # Scores within a byte climb from 8-bit lanes; larger ones from 16.
        top = 127 if trial % 3 else 3000
        match, mismatch = rng.randint(40, top), -rng.randint(20, top + 1)
        o, e = -rng.randint(1, top + 1), -rng.randint(1, 40)
        o, e = min(o, e), max(o, e)
        if rng.random() < 0.3:
            e = o
        want = fast_gotoh(q, t, (match, mismatch), o, e, True)
        kw = scores_kw(match, mismatch, o, e)
        for module in (varnel, generic):
            assert module.smith_waterman_score(q, t, **kw) == want, (trial, module.__name__)
        assert varnel.smith_waterman_score(q.encode(), t.encode(), **kw) == want
        assert varnel.smith_waterman_scores(tuple(q), [tuple(t), tuple(q[:50])], **kw)[0] == want
        prepared = varnel._prepare_smith_waterman_affine_score(q, t, **kw)
        assert varnel._smith_waterman_affine_score_prepared(prepared) == want
        if top > 127:
            continue  # substitution-matrix entries are signed bytes
        ids = {c: i for i, c in enumerate(sorted(set(alphabet)))}
        stride = len(ids)
        matrix = [match if i == j else mismatch for i in range(stride) for j in range(stride)]
        qi, ti = bytes(ids[c] for c in q), bytes(ids[c] for c in t)
        assert fast_gotoh(qi, ti, matrix_scores(matrix, stride), o, e, True) == want
        assert varnel.smith_waterman_affine_score_matrix(qi, ti, sb(*matrix), stride, o, e) == want


def test_random_global_pairs_past_the_16_bit_floor(varnel, generic):
    """Pairs of very different lengths with large gap scores, whose global
    values leave 16-bit lanes at the floor in some columns or not at all:
    both modules, the batch and matrix forms and the prepared reader
    agree."""
    rng = random.Random(32768)
    for trial in range(30):
        alphabet = rng.choice(["AC", "ACGT"])
        q = "".join(rng.choice(alphabet) for _ in range(rng.randint(1, 300)))
        t = related(rng, alphabet, q, 0.2) + \
            "".join(rng.choice(alphabet) for _ in range(rng.randint(0, 3000)))
        if rng.random() < 0.5:
            q, t = t, q
        match, mismatch = rng.randint(1, 127), -rng.randint(1, 128)
        o, e = -rng.randint(1, 128), -rng.randint(1, 60)
        o, e = min(o, e), max(o, e)
        if rng.random() < 0.3:
            e = o
        kw = scores_kw(match, mismatch, o, e)
        want = generic.needleman_wunsch_score(q, t, **kw)
        if trial < 8:
            assert global_reference(q, t, match, mismatch, o, e) == want
        assert varnel.needleman_wunsch_score(q, t, **kw) == want, (trial, len(q), len(t), kw)
        assert varnel.needleman_wunsch_score(q.encode(), t.encode(), **kw) == want
        assert varnel.needleman_wunsch_score(q, t, width=64, **kw) == want
        # Targets of a batch cross the band or not, each on its own.
        half = t[: len(t) // 2]
        assert list(varnel.needleman_wunsch_scores(q, [t, half, q], **kw)) == \
            [want, generic.needleman_wunsch_score(q, half, **kw),
             generic.needleman_wunsch_score(q, q, **kw)]
        prepared = varnel._prepare_needleman_wunsch_affine_score(q, t, **kw)
        assert varnel._needleman_wunsch_affine_score_prepared(prepared) == want
        ids = {c: i for i, c in enumerate(alphabet)}
        matrix = sb(*[match if i == j else mismatch for i in range(len(ids))
                      for j in range(len(ids))])
        qi, ti = bytes(ids[c] for c in q), bytes(ids[c] for c in t)
        assert varnel.needleman_wunsch_affine_score_matrix(qi, ti, matrix, len(ids), o, e) == want
