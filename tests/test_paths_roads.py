"""Alignment paths across roads: the same tokens as every input kind, in both
modules, with positive, zero and negative gap parts and with scores near the
64-bit limit, against the plain programmes of test_paths_reference.py.  Every
path re-scores to its own score, which is the optimum the score functions
report."""
import random

import numpy as np
import pytest

from align_reference import affine_path, linear_path, rescore_path
from conftest import require
from test_paths import check_path_record, fields
from test_paths_reference import generic_linear_path

# Four symbols written in each input kind; token k of a case is symbol k.
SYMBOLS = {
    "str": "ACGT",
    "str2": "\u0100\u0101\u0102\u0103",  # two-byte storage kind
    "str4": "\U0001F600\U0001F601\U0001F602\U0001F603",  # four-byte storage kind
    "bytes": b"ACGT",
    "list": [10, 20, 30, 40],
    "tuple": ("a", "b", "c", "d"),
    "iter": [1.5, 2.5, 3.5, 4.5],
    "array": np.array([7, 8, 9, 11], dtype=np.int32),
}
KINDS = tuple(SYMBOLS)


def as_kind(tokens, kind):
    s = SYMBOLS[kind]
    if kind in ("str", "str2", "str4"):
        return "".join(s[k] for k in tokens)
    if kind == "bytes":
        return bytes(s[k] for k in tokens)
    if kind == "list":
        return [s[k] for k in tokens]
    if kind == "tuple":
        return tuple(s[k] for k in tokens)
    if kind == "iter":
        return iter([s[k] for k in tokens])
    return s[np.array(tokens, dtype=np.intp)] if tokens else s[:0]


def accepts(mod, fn, kind):
    # Arrays reach only the channel road of _varnel's _path_info functions.
    return kind != "array" or (fn.endswith("_info") and mod.__name__.endswith("_varnel"))


# Lengths straddling the lane and word boundaries, a few long ones.
LENGTHS = [0, 1, 2, 3, 7, 8, 9, 15, 16, 17, 31, 33, 63, 64, 65]
LONG = [127, 128, 129, 300]

GAP_MODELS = {
    "linear negative": lambda rng: (rng.randint(-3, -1),) * 2,
    "linear zero": lambda rng: (0, 0),
    "linear positive": lambda rng: (rng.randint(1, 2),) * 2,
    "affine open below extend": lambda rng: (rng.randint(-6, -2), rng.randint(-1, 0)),
    "affine open above extend": lambda rng: (rng.randint(-2, 0), rng.randint(-5, -3)),
    "affine positive open": lambda rng: (rng.randint(1, 2), rng.randint(-4, 0)),
    "affine positive extend": lambda rng: (rng.randint(-6, 0), rng.randint(1, 2)),
    "affine both positive": lambda rng: (2, 1),
}


def reference(q, t, a, b, o, e, local):
    if o == e:
        return linear_path(q, t, (a, b), o, local)
    return affine_path(q, t, (a, b), o, e, local)


def exact_reference(mod, q, t, a, b, o, e, local):
    """The exact path of a road with fixed ties, or None for the striped
    affine traceback, whose ties depend on the lane layout."""
    if o == e:
        if mod.__name__.endswith("_generic"):
            return generic_linear_path(q, t, (a, b), o, local)
        return linear_path(q, t, (a, b), o, local)
    if mod.__name__.endswith("_generic") or (local and max(o, e) > 0):
        return affine_path(q, t, (a, b), o, e, local)
    return None


def kwargs(a, b, o, e):
    if o == e:
        return dict(match_score=a, mismatch_score=b, gap_score=o)
    return dict(match_score=a, mismatch_score=b, gap_open_score=o, gap_extend_score=e)


def check_rows(r, q, t, kind):
    """Rows of an AlignmentResult against the tokens it was made from: the
    gap marker exactly where the operation is the row's gap, the symbols of
    the spans in order everywhere else."""
    gap = {"bytes": b"-"[0], "list": None, "tuple": None, "iter": None}.get(kind, "-")
    symbols = SYMBOLS[kind]
    for row, tokens, start, end, row_gap in (
            (r.aligned_query, q, r.query_start, r.query_end, "I"),
            (r.aligned_target, t, r.target_start, r.target_end, "D")):
        row = list(row)
        assert len(row) == len(r.operations)
        assert [x is gap or x == gap for x in row] == [op == row_gap for op in r.operations]
        assert [x for x, op in zip(row, r.operations) if op != row_gap] == [
            symbols[k] for k in tokens[start:end]]


def cases(seed, count, lengths):
    rng = random.Random(seed)
    for _ in range(count):
        q = [rng.randrange(rng.choice([2, 4])) for _ in range(rng.choice(lengths))]
        t = [rng.randrange(4) for _ in range(rng.choice(lengths))]
        yield rng, q, t


@pytest.mark.parametrize("local", [True, False], ids=["local", "global"])
@pytest.mark.parametrize("model", GAP_MODELS)
def test_every_input_kind_gives_the_optimal_path(mod, local, model):
    base = "smith_waterman_path" if local else "needleman_wunsch_path"
    score_fn = getattr(mod, "smith_waterman_score" if local else "needleman_wunsch_score")
    require(mod, base, base + "_info")
    seed = sorted(GAP_MODELS).index(model) * 2 + local
    for k, (rng, q, t) in enumerate(cases(seed, 14, LENGTHS)):
        a, b = rng.randint(0, 3), rng.randint(-3, 0)
        o, e = GAP_MODELS[model](rng)
        kw = kwargs(a, b, o, e)
        ref = reference(q, t, a, b, o, e, local)
        seen = set()
        for kind in KINDS[k % 2::2] + ("iter",):  # every kind over two cases
            for fn in (base, base + "_info"):
                if not accepts(mod, fn, kind):
                    continue
                p = getattr(mod, fn)(as_kind(q, kind), as_kind(t, kind), **kw)
                seen.add(fields(p))
                assert p.score == ref[0], (kind, fn, q, t, kw)
                assert rescore_path(p, q, t, (a, b), o, e, not local) == p.score
                if fn == base:
                    check_rows(p, q, t, kind)
                else:
                    check_path_record(p)
        # One road per gap model: every kind and both forms agree exactly.
        assert len(seen) == 1, (q, t, kw, seen)
        exact = exact_reference(mod, q, t, a, b, o, e, local)
        if exact is not None:
            assert seen == {exact}
        assert score_fn(as_kind(q, "iter"), as_kind(t, "iter"), **kw) == ref[0]


@pytest.mark.parametrize("local", [True, False], ids=["local", "global"])
def test_long_pairs_every_gap_model(varnel, generic, local):
    fn = "smith_waterman_path_info" if local else "needleman_wunsch_path_info"
    require(generic, fn)
    for n, (rng, q, t) in enumerate(cases(77 + local, len(GAP_MODELS), LONG)):
        a, b = rng.randint(1, 3), rng.randint(-3, 0)
        o, e = GAP_MODELS[sorted(GAP_MODELS)[n]](rng)
        kw = kwargs(a, b, o, e)
        ref = reference(q, t, a, b, o, e, local)
        for mod in (varnel, generic):
            p = getattr(mod, fn)(as_kind(q, "str"), as_kind(t, "str"), **kw)
            assert p.score == ref[0]
            assert rescore_path(p, q, t, (a, b), o, e, not local) == p.score


# ---- scores near the 64-bit limit ---------------------------------------------

BIG = 2**62
TOP = 2**63 - 1


@pytest.mark.parametrize(
    "fn, q, t, kw, score",
    [
        # The border gap of a global alignment and a gap opened at -2**60 are
        # real scores, not minus infinity.
        ("needleman_wunsch_path_info", "", "AB",
         dict(gap_open_score=-(2**60), gap_extend_score=-1), -(2**60) - 1),
        ("needleman_wunsch_path_info", "ABC", "",
         dict(gap_open_score=-(2**61), gap_extend_score=-(2**61)), -3 * 2**61),
        ("smith_waterman_path_info", "AAAA", "A",
         dict(match_score=1, mismatch_score=-1, gap_open_score=-(2**60),
              gap_extend_score=2**60), 2**61),
        ("needleman_wunsch_path_info", "AB", "B",
         dict(match_score=BIG // 3, mismatch_score=-1, gap_open_score=-(BIG // 3),
              gap_extend_score=-1), 0),
        ("smith_waterman_path_info", "ACA", "A",
         dict(match_score=TOP // 4, mismatch_score=-(TOP // 4), gap_score=-(TOP // 4)),
         TOP // 4),
        ("needleman_wunsch_path_info", "A", "AC",
         dict(match_score=TOP // 3, mismatch_score=-1, gap_score=-(TOP // 3)), 0),
    ],
)
def test_extreme_scores(mod, fn, q, t, kw, score):
    require(mod, fn)
    p = getattr(mod, fn)(q, t, **kw)
    assert p.score == score
    score_fn = getattr(mod, fn.replace("_path_info", "_score"))
    assert score_fn(q, t, **kw) == score
    o = kw.get("gap_open_score", kw.get("gap_score", -1))
    e = kw.get("gap_extend_score", o)
    scores = (kw.get("match_score", 2), kw.get("mismatch_score", -1))
    assert rescore_path(p, q, t, scores, o, e, "needleman" in fn) == score


@pytest.mark.parametrize("local", [True, False], ids=["local", "global"])
@pytest.mark.parametrize("affine", [True, False], ids=["affine", "linear"])
def test_random_scores_near_the_limit(mod, local, affine):
    # The largest scores whose bound (m + n) * max |score| still fits in 64 bits.
    fn = "smith_waterman_path_info" if local else "needleman_wunsch_path_info"
    score_fn = getattr(mod, "smith_waterman_score" if local else "needleman_wunsch_score")
    require(mod, fn)
    rng = random.Random(62 + 2 * local + affine)
    for _ in range(40):
        q = "".join(rng.choice("AC") for _ in range(rng.randint(0, 5)))
        t = "".join(rng.choice("AC") for _ in range(rng.randint(0, 5)))
        top = (2**63 - 1) // max(1, len(q) + len(t))
        a, b, o = rng.randint(-top, top), rng.randint(-top, top), rng.randint(-top, top)
        e = rng.randint(-top, top) if affine else o
        kw = kwargs(a, b, o, e)
        p = getattr(mod, fn)(q, t, **kw)
        exact = exact_reference(mod, q, t, a, b, o, e, local)
        assert p.score == reference(q, t, a, b, o, e, local)[0] == score_fn(q, t, **kw)
        assert exact is None or fields(p) == exact, (q, t, kw)
        assert rescore_path(p, q, t, (a, b), o, e, not local) == p.score


@pytest.mark.parametrize("fn", ["smith_waterman_path_info", "needleman_wunsch_path_info",
                                "smith_waterman_path", "needleman_wunsch_path"])
@pytest.mark.parametrize("kw", [dict(match_score=2**62), dict(gap_score=-(2**62)),
                                dict(gap_open_score=-1, gap_extend_score=-(2**62))])
def test_score_bound_beyond_64_bits(mod, fn, kw):
    require(mod, fn)
    with pytest.raises(OverflowError):
        getattr(mod, fn)("AB", "A", **kw)
