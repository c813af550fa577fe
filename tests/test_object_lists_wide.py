"""Sequences of objects with more than 256 distinct items in all: the score,
scores and top-k functions give the answer the same tokens get as an int64
array and in the other module, whatever the gap signs and the sequence form
(list, tuple, one-shot iterator); the Farrar functions keep their 8-bit
channel limit."""

import numpy as np
import pytest

from conftest import require

GAPS = {
    "linear -1": {},
    "linear 0": {"gap_score": 0},
    "affine": {"gap_open_score": -3, "gap_extend_score": -1},
    "affine +": {"gap_open_score": 1, "gap_extend_score": -1},
}

# (query, targets): 200, 300 and 70,000 distinct items in all (the last
# beyond the 16-bit ids), with shared runs, so that the scores are not 0.
CASES = {
    "200": (list(range(200)), [list(range(150, 257)), list(range(40, 60)) + [999], []]),
    "300": (list(range(0, 600, 2)), [list(range(100, 400)), [4, 6, 7, 8, 10] * 3]),
    "70000": (list(range(70000)), [list(range(69950, 70100)), list(range(10, 30))]),
}

FORMS = {
    "list": lambda s: list(s),
    "tuple": lambda s: tuple(s),
    "iterator": lambda s: iter(list(s)),
}

PAIR = ("smith_waterman_score", "needleman_wunsch_score")
BATCH = {"smith_waterman_scores": "smith_waterman_score",
         "needleman_wunsch_scores": "needleman_wunsch_score"}


def as_array(s):
    return np.array(list(s), dtype=np.int64)


@pytest.mark.parametrize("case", sorted(CASES))
@pytest.mark.parametrize("gaps", sorted(GAPS))
def test_pairs_beyond_256_distinct_items(varnel, generic, case, gaps):
    kw = GAPS[gaps]
    query, targets = CASES[case]
    for fn in PAIR:
        for target in targets:
            want = getattr(varnel, fn)(as_array(query), as_array(target), **kw)
            for form in sorted(FORMS):
                for module in (varnel, generic):
                    got = getattr(module, fn)(FORMS[form](query), FORMS[form](target), **kw)
                    assert got == want, (fn, form, module.__name__)


@pytest.mark.parametrize("case", sorted(CASES))
@pytest.mark.parametrize("gaps", sorted(GAPS))
def test_batches_beyond_256_distinct_items(varnel, generic, case, gaps):
    kw = GAPS[gaps]
    query, targets = CASES[case]
    for fn, pair in BATCH.items():
        want = [getattr(varnel, pair)(as_array(query), as_array(t), **kw) for t in targets]
        for form in sorted(FORMS):
            for module in (varnel, generic):
                got = getattr(module, fn)(FORMS[form](query),
                                          (FORMS[form](t) for t in targets), **kw)
                assert list(got) == want, (fn, form, module.__name__)
        if fn == "smith_waterman_scores":
            for module in (varnel, generic):
                top = module.smith_waterman_top_k(FORMS["iterator"](query), targets,
                                                  k=len(targets), **kw)
                assert [(s, i) for _, s, i in top] == [(s, i) for i, s in enumerate(want)]


@pytest.mark.parametrize("width", [16, 32, 64])
def test_given_width_is_honoured(varnel, generic, width):
    query, targets = CASES["300"]
    for gaps in ("linear -1", "affine"):
        kw = {**GAPS[gaps], "width": width}
        want = [varnel.smith_waterman_score(as_array(query), as_array(t), **kw) for t in targets]
        for module in (varnel, generic):
            assert [module.smith_waterman_score(query, t, **kw) for t in targets] == want
            assert list(module.smith_waterman_scores(query, targets, **kw)) == want


def test_a_str_against_a_list_beyond_256(varnel, generic):
    """A str against a list takes the object road: its one-character strings
    are the items."""
    text = "".join(chr(0x4E00 + i) for i in range(300))
    items = list(text[100:250]) + ["x", "y"]
    for kw in GAPS.values():
        want = generic.smith_waterman_score(text, items, **kw)
        assert want > 0
        assert varnel.smith_waterman_score(text, items, **kw) == want
        assert varnel.smith_waterman_score(text, "".join(items), **kw) == want


def test_farrar_functions_keep_the_channel_limit(mod):
    query, targets = CASES["300"]
    require(mod, "smith_waterman_farrar_score", "smith_waterman_farrar_scores")
    with pytest.raises(ValueError, match="at most 256 distinct symbols"):
        mod.smith_waterman_farrar_score(query, targets[0])
    with pytest.raises(ValueError, match="at most 256 distinct symbols"):
        mod.smith_waterman_farrar_scores(query, targets)
