"""Linear-gap tracebacks on lengths that cross the lane strips of the
vector fill (16, 8, 4 and 2 lanes for 8-, 16-, 32- and 64-bit cells): the
same score, end cell, spans and operations as the plain programme with its
tie rules, and as the scalar fill that _generic runs."""

import random

import pytest

from align_reference import linear_path, rescore_path
from conftest import require
from test_paths_reference import generic_linear_path

LANES = {8: 16, 16: 8, 32: 4, 64: 2}

# Lengths on both sides of one, two and several strips of each lane count.
LENGTHS = {
    8: [0, 1, 15, 16, 17, 31, 32, 33, 47, 49, 63],
    16: [0, 1, 7, 8, 9, 15, 16, 17, 63, 64, 65, 127, 128, 129],
    32: [0, 1, 3, 4, 5, 7, 8, 9, 63, 64, 65],
    64: [0, 1, 2, 3, 5, 63, 64, 65],
}

# Score sets rich in ties (equal candidates, zero gaps, zero-valued cells)
# next to ordinary ones and positive gaps.
TIE_SCORES = [(1, 1, 0), (0, 0, 0), (1, -1, 0), (0, -1, -1), (2, -1, -1), (1, 0, -1)]


def fields(p):
    return p.score, p.query_start, p.query_end, p.target_start, p.target_end, p.operations


def text(rng, n, alphabet):
    return "".join(rng.choice(alphabet) for _ in range(n))


def scores_for(rng, width):
    if width == 8:  # keep (m + n) * max |score| within the 8-bit bound
        return rng.choice([(1, -1, -1), (1, 0, -1), (1, 1, 0), (0, -1, 0), (1, -1, 1)])
    if rng.random() < 0.4:
        return rng.choice(TIE_SCORES)
    return rng.randint(-1, 4), rng.randint(-4, 2), rng.choice([-3, -2, -1, 0, 1, 2])


def cases(seed, width, count):
    rng = random.Random(seed)
    for _ in range(count):
        m, n = rng.choice(LENGTHS[width]), rng.choice(LENGTHS[width])
        alphabet = rng.choice(["A", "AB", "ACGT", "ACGTNRY"])
        yield text(rng, m, alphabet), text(rng, n, alphabet), scores_for(rng, width)


def bound(q, t, a, b, g):
    return (len(q) + len(t)) * max(abs(a), abs(b), abs(g))


@pytest.mark.parametrize("local", [True, False])
@pytest.mark.parametrize("width", [8, 16, 32, 64])
def test_paths_match_plain_programme_at_every_width(mod, width, local):
    fn = "smith_waterman_path_info" if local else "needleman_wunsch_path_info"
    require(mod, fn)
    ref = linear_path if mod.__name__.endswith("_varnel") else generic_linear_path
    score_fn = getattr(mod, "smith_waterman_score" if local else "needleman_wunsch_score")
    for q, t, (a, b, g) in cases(width * 2 + local, width, 60):
        if width == 8 and bound(q, t, a, b, g) > 127:
            continue
        kw = dict(match_score=a, mismatch_score=b, gap_score=g)
        p = getattr(mod, fn)(q, t, width=width, **kw)
        assert fields(p) == ref(q, t, (a, b), g, local), (q, t, a, b, g)
        if g <= 0:
            assert rescore_path(p, q, t, (a, b), g, g) == p.score == score_fn(q, t, **kw)


@pytest.mark.parametrize("local", [True, False])
def test_long_paths_match_plain_programme(varnel, local):
    # Several strips in both directions, scores that need 16-, 32- and 64-bit cells.
    fn = varnel.smith_waterman_path_info if local else varnel.needleman_wunsch_path_info
    rng = random.Random(40 + local)
    for m, n, (a, b, g) in [(300, 255, (2, -1, -1)), (129, 300, (5, -3, -2)),
                            (257, 130, (1000, -700, -900)), (131, 66, (2**40, -(2**39), -(2**38))),
                            (200, 190, (1, 1, 0))]:
        q, t = text(rng, m, "ACGT"), text(rng, n, "ACGT")
        p = fn(q, t, match_score=a, mismatch_score=b, gap_score=g)
        assert fields(p) == linear_path(q, t, (a, b), g, local)


def related(rng, s, edits=0.2):
    """s after len(s) * edits random substitutions, insertions and deletions."""
    s = list(s)
    for _ in range(int(len(s) * edits)):
        p = rng.randrange(len(s) + 1)
        kind = rng.randrange(3)
        if kind == 0 and p < len(s):
            s[p] = rng.choice("ACGT")
        elif kind == 1:
            s.insert(p, rng.choice("ACGT"))
        elif p < len(s):
            del s[p]
    return "".join(s)


@pytest.mark.parametrize("width", [None, 8, 16, 32, 64])
def test_local_cigar_matches_scalar_fill(varnel, generic, width):
    # _generic's local CIGAR for a gap of zero or less runs the scalar fill.
    rng = random.Random(7 if width is None else width)
    lengths = LENGTHS[width or 16] + [255, 256, 257, 300]
    for _ in range(80):
        q = text(rng, rng.choice(lengths), rng.choice(["AB", "ACGT"]))
        t = related(rng, q) if rng.random() < 0.5 else text(rng, rng.choice(lengths), "ACGT")
        a, b, g = rng.randint(0, 3), rng.randint(-3, 1), rng.randint(-3, 0)
        if width == 8:
            a, b, g = min(a, 1), max(b, -1), max(g, -1)
            if bound(q, t, a, b, g) > 127:
                continue
        kw = dict(match_score=a, mismatch_score=b, gap_score=g, width=width)
        cigar = varnel.smith_waterman_cigar(q, t, **kw)
        assert cigar == generic.smith_waterman_cigar(q, t, **kw), (q, t, a, b, g)
        assert cigar == varnel.smith_waterman_path_info(q, t, **kw).cigar


@pytest.mark.parametrize("local", [True, False])
@pytest.mark.parametrize("m, n", [(2000, 300), (300, 2000)])
def test_large_pairs_match_scalar_fill(varnel, generic, local, m, n):
    fn = "smith_waterman_path_info" if local else "needleman_wunsch_path_info"
    rng = random.Random(m)
    q = text(rng, m, "ACGT")
    t = related(rng, q[:n]) if n < m else related(rng, q) + text(rng, n - m, "ACGT")
    kw = dict(match_score=2, mismatch_score=-1, gap_score=-1)
    p = getattr(varnel, fn)(q, t, **kw)
    assert fields(p) == fields(getattr(generic, fn)(q, t, **kw))
    score = (varnel.smith_waterman_score if local else varnel.needleman_wunsch_score)(q, t, **kw)
    assert rescore_path(p, q, t, (2, -1), -1, -1) == p.score == score


@pytest.mark.parametrize(
    "m, n, expected_width",
    [(10, 117, 8), (6, 32700, 16)],  # rows long enough to restart the lanes' step counters
)
def test_local_end_cell_on_rows_longer_than_a_lane_counts(varnel, generic, m, n, expected_width):
    # The only full match of the query lies near the end of the target.
    rng = random.Random(n)
    q = "T" + text(rng, m - 1, "ACGT")
    t = text(rng, n - 2 * m, "ACG") + q + "A" * m
    kw = dict(match_score=1, mismatch_score=-1, gap_score=-1)
    assert bound(q, t, 1, -1, -1) <= (127 if expected_width == 8 else 32767)
    p = varnel.smith_waterman_path_info(q, t, **kw)
    assert (p.score, p.query_start, p.query_end, p.target_end) == (m, 0, m, n - m)
    assert fields(p) == fields(generic.smith_waterman_path_info(q, t, **kw))
    if m == 10:
        assert fields(p) == linear_path(q, t, (1, -1), -1, True)


def test_every_input_form_gives_one_path(mod):
    np = pytest.importorskip("numpy")
    require(mod, "smith_waterman_path_info")
    rng = random.Random(5)
    qt = [rng.randrange(5) for _ in range(70)]
    tt = [rng.randrange(5) for _ in range(130)]
    forms = {
        "ascii": lambda x: "".join(chr(65 + c) for c in x),
        "ucs2": lambda x: "".join(chr(0x3B1 + c) for c in x),
        "ucs4": lambda x: "".join(chr(0x1F600 + c) for c in x),
        "bytes": lambda x: bytes(65 + c for c in x),
        "list": list,
        "tuple": tuple,
        "iterator": iter,
    }
    if mod.__name__.endswith("_varnel"):
        forms["array"] = lambda x: np.array(x, dtype=np.int32)
    ref = linear_path if mod.__name__.endswith("_varnel") else generic_linear_path
    kw = dict(match_score=3, mismatch_score=-2, gap_score=-2)
    for local in (True, False):
        fn = mod.smith_waterman_path_info if local else mod.needleman_wunsch_path_info
        results = {k: fields(fn(f(qt), f(tt), **kw)) for k, f in forms.items()}
        assert set(results.values()) == {ref(qt, tt, (3, -2), -2, local)}, results
    cigars = {k: mod.smith_waterman_cigar(f(qt), f(tt), **kw) for k, f in forms.items()
              if k != "array"}
    assert len(set(cigars.values())) == 1
