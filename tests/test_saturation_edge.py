"""Local scores at the 8-bit saturation edge.

With no width given, a local score whose bound needs more than 8 bits runs
on 8-bit lanes that saturate at 127 first, and goes on at the bound's width
from the column where the score reached 127.  These tests put the optimum at
126, 127, 128 and far above, after gaps in either sequence and late in both,
and check every local score function, every width, linear and affine gaps
and every input road against the plain reference and across the modules."""

import random

import numpy as np
import pytest

from align_reference import fast_gotoh, gotoh, matrix_scores, related, sb
from conftest import require

LINEAR = {"gap_score": -1}
AFFINE = {"gap_open_score": -3, "gap_extend_score": -1}
GAPS = {"linear": (LINEAR, -1, -1), "affine": (AFFINE, -3, -1)}
MATCH, MISMATCH = 2, -3  # a mismatch never pays: the optimum is built below


def gap_cost(g, o, e):
    return o + (g - 1) * e


def edge_pair(value, o, e, late, gap_in_target):
    """(query, target) over A/C/G/T whose local optimum is `value`: two runs
    of A joined by a gap of C (in the query or, with gap_in_target, in the
    target) whose cost makes the sum exact, the second run reaching the
    value; with `late`, unrelated prefixes of different lengths (T in the
    query, G in the target) put the runs deep into both sequences."""
    for g in range(1, 5):
        total = value - gap_cost(g, o, e)
        if total % MATCH == 0 and total // MATCH > 2 * g + 8:
            runs = total // MATCH
            break
    first = runs // 2
    q = "A" * first + "C" * g + "A" * (runs - first)
    t = "A" * runs
    if gap_in_target:
        q, t = t, q
    if late:
        q, t = "T" * 90 + q + "T" * 7, "G" * 150 + t + "G" * 33
    return q, t


EDGE_CASES = [(v, late, gap_in_target) for v in (126, 127, 128, 1000)
              for late in (False, True) for gap_in_target in (False, True)]


def as_kind(kind, s):
    if kind == "bytes":
        return s.encode()
    if kind == "list":
        return list(s)
    if kind == "ucs2":  # the same symbols as two-byte code points
        return s.translate({ord(c): 0x3B1 + i for i, c in enumerate("ACGT")})
    return s


@pytest.mark.parametrize("value,late,gap_in_target", EDGE_CASES)
@pytest.mark.parametrize("gaps", sorted(GAPS))
def test_pair_scores_at_the_edge(mod, value, late, gap_in_target, gaps):
    kw, o, e = GAPS[gaps]
    q, t = edge_pair(value, o, e, late, gap_in_target)
    assert fast_gotoh(q, t, (MATCH, MISMATCH), o, e, True) == value  # the fixture sits there
    scores = {"match_score": MATCH, "mismatch_score": MISMATCH, **kw}
    for kind in ("str", "bytes", "list", "ucs2"):
        a, b = as_kind(kind, q), as_kind(kind, t)
        for width in (None, 16, 32, 64):
            assert mod.smith_waterman_score(a, b, width=width, **scores) == value, (kind, width)
            assert mod.smith_waterman_farrar_score(a, b, width=width, **scores) == value
        # The bound needs more than 8 bits: a narrower width is refused.
        with pytest.raises(ValueError, match="narrower"):
            mod.smith_waterman_score(a, b, width=8, **scores)


@pytest.mark.parametrize("gaps", sorted(GAPS))
def test_batch_scores_at_the_edge(mod, gaps):
    """One query against targets on both sides of the edge: each entry is its
    own pair's score, whichever targets around it saturate."""
    kw, o, e = GAPS[gaps]
    scores = {"match_score": MATCH, "mismatch_score": MISMATCH, **kw}
    query, _ = edge_pair(1000, o, e, True, False)
    targets, want = [], []
    for value, late, gap_in_target in EDGE_CASES:
        _, t = edge_pair(value, o, e, late, gap_in_target)
        targets.append(t[:len(t) * value // 1000])  # cut: scores below, at and above 127
        want.append(fast_gotoh(query, targets[-1], (MATCH, MISMATCH), o, e, True))
    assert min(want) < 127 < max(want)
    for kind in ("str", "bytes", "list"):
        qk, ts = as_kind(kind, query), [as_kind(kind, t) for t in targets]
        for width in (None, 16, 64):
            for fn in ("smith_waterman_scores", "smith_waterman_farrar_scores"):
                got = getattr(mod, fn)(qk, ts, width=width, **scores)
                assert list(got) == want, (fn, kind, width)
        top = mod.smith_waterman_top_k(qk, ts, k=len(ts), **scores)
        assert [s for _, s, _ in top] == want


def test_wide_roads_at_the_edge(varnel):
    """str pairs beyond 256 code points, int16 arrays and object lists beyond
    256 distinct items: the wide-token roads take the same first try."""
    for gaps in sorted(GAPS):
        kw, o, e = GAPS[gaps]
        scores = {"match_score": MATCH, "mismatch_score": MISMATCH, **kw}
        for value, late, gap_in_target in EDGE_CASES:
            q, t = edge_pair(value, o, e, late, gap_in_target)
            noise = "".join(chr(0x4E00 + i) for i in range(300))
            q, t = q + noise[:150], noise[150:] + t  # 300 more code points, none shared
            assert fast_gotoh(q, t, (MATCH, MISMATCH), o, e, True) == value
            arrays = [np.array([ord(c) for c in s], dtype=np.int16) for s in (q, t)]
            for a, b in ((q, t), tuple(arrays), (list(q), list(t))):
                for width in (None, 16, 64):
                    assert varnel.smith_waterman_score(a, b, width=width, **scores) == value
                got = varnel.smith_waterman_scores(a, [b, b[:len(b) // 2]], **scores)
                assert list(got) == [value, fast_gotoh(q, t[:len(t) // 2], (MATCH, MISMATCH),
                                                       o, e, True)]


# A 4-letter alphabet with match 2 and mismatch -3 as a substitution matrix.
STRIDE = 4
MATRIX = [MATCH if i == j else MISMATCH for i in range(STRIDE) for j in range(STRIDE)]


def indices(s):
    return bytes("ACGT".index(c) for c in s)


@pytest.mark.parametrize("gaps", sorted(GAPS))
def test_matrix_scores_at_the_edge(mod, gaps):
    _, o, e = GAPS[gaps]
    sub = matrix_scores(MATRIX, STRIDE)
    pairs = [edge_pair(v, o, e, late, gin) for v, late, gin in EDGE_CASES]
    query = indices(pairs[-1][0])
    targets = [indices(t) for _, t in pairs]
    want = [fast_gotoh(query, t, sub, o, e, True) for t in targets]
    assert min(want) < 127 < max(want)
    if gaps == "linear":
        single, batch, args = "smith_waterman_score_matrix", "smith_waterman_scores_matrix", (o,)
    else:
        single, batch = "smith_waterman_affine_score_matrix", "smith_waterman_affine_scores_matrix"
        args = (o, e)
    require(mod, single, batch)
    for (q, t) in pairs:
        assert getattr(mod, single)(indices(q), indices(t), sb(*MATRIX), STRIDE, *args) == \
            fast_gotoh(indices(q), indices(t), sub, o, e, True)
    assert getattr(mod, batch)(query, targets, sb(*MATRIX), STRIDE, *args) == want



LENGTHS = (0, 1, 63, 64, 65, 127, 128, 129, 200, 300)


def test_random_pairs_around_the_edge(varnel, generic):
    """Related and unrelated pairs of lengths straddling the segment counts,
    scores from 0 to several hundred: both modules against the reference."""
    rng = random.Random(2718)
    for trial in range(160):
        alphabet = rng.choice(["AC", "ACGT", "ARNDCQEGHILKMFPSTWYV"])
        m = rng.choice(LENGTHS)
        q = "".join(rng.choice(alphabet) for _ in range(m))
        if rng.random() < 0.6:
            t = "".join(rng.choice(alphabet) for _ in range(rng.randrange(60))) + \
                related(rng, alphabet, q, rng.choice([0.05, 0.2, 0.4]))
        else:
            t = "".join(rng.choice(alphabet) for _ in range(rng.choice(LENGTHS)))
        match, mismatch = rng.choice([(1, -1), (2, -1), (3, -2), (5, -4)])
        o, e = rng.choice([(-1, -1), (-2, -2), (0, 0), (-3, -1), (-5, -2), (-2, -1)])
        want = gotoh(q, t, (match, mismatch), o, e, True)
        kw = {"match_score": match, "mismatch_score": mismatch, "gap_open_score": o,
              "gap_extend_score": e}
        for module in (varnel, generic):
            assert module.smith_waterman_score(q, t, **kw) == want, (trial, module.__name__)
        assert varnel.smith_waterman_score(q.encode(), t.encode(), **kw) == want
        assert varnel.smith_waterman_scores(tuple(q), [tuple(t), tuple(q)], **kw)[0] == want


def test_query_of_1024_tokens(varnel, generic):
    """A query of 1,024 tokens, whose wide runs from the start take a form of
    their own, resumed after the 8-bit run saturates."""
    rng = random.Random(1024)
    q = "".join(rng.choice("ACGT") for _ in range(1024))
    t = "".join(rng.choice("ACGT") for _ in range(300)) + related(rng, "ACGT", q[300:700], 0.1)
    for o, e in ((-1, -1), (-3, -1)):
        want = fast_gotoh(q, t, (2, -1), o, e, True)
        assert want > 127
        kw = {"gap_open_score": o, "gap_extend_score": e}
        assert varnel.smith_waterman_score(q, t, **kw) == want
        assert generic.smith_waterman_score(q, t, **kw) == want
        assert varnel.smith_waterman_score(q, t, width=16, **kw) == want


def test_large_scores_saturate_within_a_few_columns(varnel, generic):
    """Scores of 20 to 50 per match: the 8-bit run saturates after a few
    matches, often inside a gap of the best alignment, and the wider run
    goes on from the H and E columns it left (gaps in both directions)."""
    rng = random.Random(31)
    for trial in range(400):
        alphabet = rng.choice(["AC", "ACGT"])
        q = "".join(rng.choice(alphabet) for _ in range(rng.randint(5, 60)))
        t = "".join(rng.choice(alphabet) for _ in range(rng.randint(5, 60)))
        match, mismatch = rng.choice([20, 30, 50]), -rng.choice([10, 30, 60])
        o, e = -rng.choice([5, 20, 60]), -rng.choice([1, 2, 5])
        o, e = min(o, e), max(o, e)
        if rng.random() < 0.3:
            e = o  # linear
        want = gotoh(q, t, (match, mismatch), o, e, True)
        kw = {"match_score": match, "mismatch_score": mismatch, "gap_open_score": o,
              "gap_extend_score": e}
        assert varnel.smith_waterman_score(q, t, **kw) == want, (q, t, kw)
        assert varnel.smith_waterman_scores(q, [t, q], **kw)[0] == want
        assert generic.smith_waterman_score(q, t, **kw) == want


# Short queries at both edges.  A query of one or two lane segments keeps
# its columns in registers, and a short query starts on 8-bit lanes only
# where its optimum cannot reach 127 (a ceiling from the match score and the
# shorter side); large match scores put its optimum on either side of 127
# and of 32,767 within a few tokens.  Each case: the lane edge, the query's
# length, the gap model.
SHORT_EDGES = {8: ((126, 127, 128), 127, -128), 16: ((32766, 32767, 32768), 32767, -9000)}
SHORT_GAPS = {"linear": (-20, -20), "affine": (-30, -7)}
SHORT_CASES = [(edge, m, gaps) for edge, lengths in ((8, (2, 5, 12, 16, 20, 27, 32)),
                                                     (16, (2, 3, 8, 12, 16, 24)))
               for m in lengths for gaps in sorted(SHORT_GAPS)]


def short_edge_pair(value, m, o, e, top, mismatch):
    """(query, target, match) with a query of m tokens and a local optimum of
    exactly `value`: a run of A in the target, split in the query by a gap of
    C (none when the run alone sums to the value), the query padded with T;
    match scores up to `top`."""
    for runs in range(m, 0, -1):
        for g in range(0, m - runs + 1):
            rest = value - (gap_cost(g, o, e) if g else 0)
            if rest % runs or not 0 < rest // runs <= top:
                continue
            match, first = rest // runs, runs // 2
            q = "A" * first + "C" * g + "A" * (runs - first)
            q += "T" * (m - len(q))
            t = "GG" + "A" * runs + "G" * 5
            if fast_gotoh(q, t, (match, mismatch), o, e, True) == value:
                return q, t, match
    raise AssertionError("no pair fits")


@pytest.mark.parametrize("edge,m,gaps", SHORT_CASES)
def test_short_queries_at_the_edges(mod, edge, m, gaps):
    values, top, mismatch = SHORT_EDGES[edge]
    o, e = SHORT_GAPS[gaps]
    kw = {"mismatch_score": mismatch, "gap_open_score": o, "gap_extend_score": e}
    for value in values:
        q, t, match = short_edge_pair(value, m, o, e, top, mismatch)
        scores = {"match_score": match, **kw}
        assert mod.smith_waterman_score(q, t, **scores) == value, (q, t, match)
        assert mod.smith_waterman_farrar_score(q, t, **scores) == value
        assert mod.smith_waterman_score(q.encode(), t.encode(), width=64, **scores) == value
        # Targets on both sides of the edge, and one that shares nothing.
        targets = [t, t[:4 + len(t) // 2], "G" * 40, t + t]
        want = [fast_gotoh(q, x, (match, mismatch), o, e, True) for x in targets]
        assert list(mod.smith_waterman_scores(q, targets, **scores)) == want
        assert list(mod.smith_waterman_scores(list(q), [list(x) for x in targets],
                                              **scores)) == want
        assert [s for _, s, _ in mod.smith_waterman_top_k(q, targets, k=4, **scores)] == want
        if gaps == "linear":
            prepared = mod._prepare_smith_waterman_farrar_score(q, t, **scores)
            assert mod._smith_waterman_farrar_score_prepared(prepared) == value
        elif hasattr(mod, "_prepare_smith_waterman_affine_score"):
            prepared = mod._prepare_smith_waterman_affine_score(q, t, **scores)
            assert [mod._smith_waterman_affine_score_prepared(prepared)
                    for _ in range(2)] == [value, value]
        if top > 127:
            continue  # substitution-matrix entries are signed bytes
        # Matrix pairs start on 8-bit lanes whatever the query's length.
        matrix = sb(*[match if i == j else mismatch for i in range(4) for j in range(4)])
        qi, ts = indices(q), [indices(x) for x in targets]
        if gaps == "linear":
            require(mod, "smith_waterman_score_matrix", "smith_waterman_scores_matrix")
            assert mod.smith_waterman_score_matrix(qi, ts[0], matrix, 4, o) == value
            assert list(mod.smith_waterman_scores_matrix(qi, ts, matrix, 4, o)) == want
        else:
            require(mod, "smith_waterman_affine_score_matrix",
                    "smith_waterman_affine_scores_matrix")
            assert mod.smith_waterman_affine_score_matrix(qi, ts[0], matrix, 4, o, e) == value
            assert list(mod.smith_waterman_affine_scores_matrix(qi, ts, matrix, 4, o, e)) == want


@pytest.mark.parametrize("m", (1, 5, 8, 16))
@pytest.mark.parametrize("value", (-32766, -32767, -32768, -32769))
def test_short_global_queries_at_the_16_bit_floor(mod, m, value):
    """A short query against a long run of C: its global score, m matches
    and one long gap, lands at the floor of 16-bit lanes, which a climb from
    them leaves at the band's edge."""
    match, mismatch, e = 127, -128, -100
    for o in range(e, e - 101, -1):
        rest = value - m * match - o
        if rest % e == 0:
            k = rest // e + 1
            break
    q, t = "A" * m, "A" * m + "C" * k
    kw = {"match_score": match, "mismatch_score": mismatch, "gap_open_score": o,
          "gap_extend_score": e}
    assert fast_gotoh(t, q, (match, mismatch), o, e, False) == value  # the fixture sits there
    for a, b in ((q, t), (t, q)):
        assert mod.needleman_wunsch_score(a, b, **kw) == value
        assert mod.needleman_wunsch_score(a, b, width=64, **kw) == value
        assert list(mod.needleman_wunsch_scores(a, [b, b], **kw)) == [value, value]
    linear = {"match_score": match, "mismatch_score": mismatch, "gap_score": e}
    want = fast_gotoh(t, q, (match, mismatch), e, e, False)
    assert mod.needleman_wunsch_score(q, t, **linear) == want
    assert list(mod.needleman_wunsch_scores(q, [t], **linear)) == [want]
