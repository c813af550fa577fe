"""The scorer registry, extract, cdist_top_k_one_query, and the matrix
engines of the generic module (argument checks, then NotImplementedError)."""

import random

import pytest

from conftest import require
from test_cdist import DISTANCE_IDS, SCORER_FUNCTIONS, random_inputs

SIMILARITY_IDS = [1, 3, 5, 6, 7, 9, 11]


def top_k_reference(items, scores, k, lower_is_better):
    """Sorted (score, index) pairs that a top-k list must hold, ties aside."""
    order = sorted(range(len(scores)), key=lambda i: scores[i], reverse=not lower_is_better)
    return sorted(scores[i] for i in order[:k])


@pytest.mark.parametrize("scorer", range(12))
def test_extract_matches_scores_function(mod, scorer):
    require(mod, "extract")
    rng = random.Random(100 + scorer)
    if scorer in (4, 5):
        query = "abcab"
        targets = [random.Random(i).choice(["abcab", "abbab", "xxxxx", "ab\xe9ab"])
                   for i in range(12)]
    else:
        query = random_inputs(rng, 1, [0, 3, 8, 64, 65, 130])[0]
        targets = random_inputs(rng, 15, [0, 1, 3, 8, 64, 65, 130]) + [("t", "u")]
        if isinstance(query, bytes):
            query = query.decode("latin-1")
    scores = list(getattr(mod, SCORER_FUNCTIONS[scorer])(query, targets))
    for k in (0, 3, len(targets), len(targets) + 2):
        got = mod.extract(query, targets, scorer=scorer, k=k)
        assert len(got) == min(k, len(targets))
        for target, score, index in got:
            assert targets[index] is target and score == scores[index]
        if k >= len(targets):
            assert [g[2] for g in got] == list(range(len(targets)))
        assert sorted(g[1] for g in got) == top_k_reference(
            targets, scores, k, scorer in DISTANCE_IDS)
    assert len(mod.extract(query, targets, scorer=scorer)) == min(5, len(targets))


@pytest.mark.parametrize(
    "targets, scorer, exc, message",
    [
        ("abc", 0, TypeError,
         "targets must be an iterable of target sequences, not a single str/bytes"),
        (b"abc", 99, TypeError,
         "targets must be an iterable of target sequences, not a single str/bytes"),
        (5, 99, TypeError, "targets must be a sequence of target sequences"),
        (["a"], 12, ValueError, "unknown Scorer value"),
        (["a"], -1, ValueError, "unknown Scorer value"),
    ],
)
def test_extract_errors(mod, targets, scorer, exc, message):
    require(mod, "extract")
    with pytest.raises(exc) as info:
        mod.extract("abc", targets, scorer=scorer)
    assert str(info.value) == message


def test_extract_takes_only_integer_scorers(mod):
    require(mod, "extract")
    with pytest.raises(TypeError):
        mod.extract("a", ["a"], scorer=mod.levenshtein_scores)


def pair_similarity(mod, scorer, q, t):
    name = SCORER_FUNCTIONS[scorer]
    return float(getattr(mod, name)(q, [t])[0])


@pytest.mark.parametrize("scorer", SIMILARITY_IDS)
def test_one_query_matches_pairwise(mod, scorer):
    require(mod, "cdist_top_k_one_query")
    rng = random.Random(scorer)
    query = "abcab\u0101" if scorer != 5 else "abcab"
    alphabet = "abc\u0101x"
    targets = ["".join(rng.choice(alphabet) for _ in range(rng.choice([0, 2, 5, 6, 9])))
               for _ in range(40)] + [tuple("abcab")]
    for k in (1, 4, 100):
        for pruning in (False, True):
            got = mod.cdist_top_k_one_query(query, targets, scorer=scorer, k=k,
                                            pruning=pruning)
            scored = [(pair_similarity(mod, scorer, query, t), t) for t in targets
                      if not (scorer == 5 and len(t) != len(query))
                      and not (scorer != 5 and (len(t) == 0) != (len(query) == 0))]
            want = sorted((s for s, _ in scored), reverse=True)[:k]
            assert [s for s, _ in got] == pytest.approx(want, abs=1e-12)
            for s, t in got:
                assert s == pytest.approx(pair_similarity(mod, scorer, query, t), abs=1e-12)
                assert any(t is x for x in targets)


@pytest.mark.parametrize(
    "query, targets, scorer, kwargs, want",
    [
        ("abc", ["", "xyz"], 1, {"k": 2}, [(0.0, "xyz")]),
        ("", [""], 1, {"k": 1}, [(1.0, "")]),
        ("", [""], 6, {"k": 1}, [(1.0, "")]),
        ("", [""], 9, {"k": 1}, [(1.0, "")]),
        ("abc", ["abc", "ab"], 5, {"k": 5}, [(1.0, "abc")]),
        ("abc", ["abc"], 1, {"k": 0}, []),
        ("abc", [], 1, {"k": 3}, []),
        # Jaro("martha", "marhta") = 0.944..; with the threshold above it
        # there is no boost.
        ("martha", ["marhta"], 7, {"k": 1, "prefix_threshold": 0.95},
         [(0.9444444444444445, "marhta")]),
        ("martha", ["marhta"], 7, {"k": 1}, [(0.9611111111111111, "marhta")]),
    ],
)
def test_one_query_fixed_cases(mod, query, targets, scorer, kwargs, want):
    require(mod, "cdist_top_k_one_query")
    got = mod.cdist_top_k_one_query(query, targets, scorer=scorer, **kwargs)
    assert [(pytest.approx(s, abs=1e-12), t) for s, t in want] == got


class Counting(list):
    """A list whose items, as iterated, are 1..10 whatever it holds."""

    def __iter__(self):
        return iter(range(1, 11))


@pytest.mark.parametrize("pruning", [False, True])
def test_one_query_bounds_a_list_subclass_by_what_it_yields(mod, pruning):
    # The metric reads the subclass through __iter__ (10 items, a perfect
    # match); a bound from its one stored item would prune it.
    require(mod, "cdist_top_k_one_query")
    odd = Counting([7])
    got = mod.cdist_top_k_one_query(list(range(1, 11)), [list(range(1, 10)) + [99], odd],
                                    scorer=1, k=1, pruning=pruning)
    assert got == [(1.0, odd)] and got[0][1] is odd


ONE_QUERY_SCORER = (
    "cdist_top_k_per_query: scorer must be a normalised-similarity scorer "
    "(LEVENSHTEIN_NORMALIZED, DAMERAU_LEVENSHTEIN_NORMALIZED, HAMMING_NORMALIZED, "
    "INDEL_NORMALIZED, TRUE_DAMERAU_LEVENSHTEIN_NORMALIZED, JARO, or JARO_WINKLER)")


@pytest.mark.parametrize(
    "targets, scorer, message",
    [
        (["a"], 0, ONE_QUERY_SCORER),
        (["a"], 12, ONE_QUERY_SCORER),
        ("abc", 1, "targets must be an iterable of target sequences, not a single str/bytes"),
        (3, 1, "targets must be a sequence of target sequences"),
    ],
)
def test_one_query_errors(mod, targets, scorer, message):
    require(mod, "cdist_top_k_one_query")
    with pytest.raises(TypeError) as info:
        mod.cdist_top_k_one_query("abc", targets, scorer=scorer, k=2)
    assert str(info.value) == message
    with pytest.raises(TypeError):
        mod.cdist_top_k_one_query("abc", ["a"], scorer=1, k=2, pruning=1)


def test_one_query_docstring(mod):
    require(mod, "cdist_top_k_one_query")
    lines = mod.cdist_top_k_one_query.__doc__.splitlines()
    start = lines.index("Top-k targets for one query.")
    assert lines[start + 1] == "" and lines[start + 8] == ""
    assert lines[start + 9] == "Scorer must be a normalised-similarity scorer."


def test_register_scorer(varnel):
    require(varnel, "cdist", "_register_scorer")

    def mine(query, targets):
        return []

    with pytest.raises(ValueError):
        varnel.cdist(["ab"], ["ab"], scorer=mine)
    varnel._register_scorer(mine, 6)
    assert varnel.cdist(["ab"], ["ab", "b"], scorer=mine).tolist() == \
        varnel.cdist(["ab"], ["ab", "b"], scorer=6).tolist()
    varnel._register_scorer(mine, 99)
    with pytest.raises(RuntimeError, match=r"\(99\)"):
        varnel.cdist(["a"], ["b"], scorer=mine)
    for bad in (3.0, 2**40, "1"):
        with pytest.raises(TypeError):
            varnel._register_scorer(mine, bad)


def test_register_scorer_replaces_builtin_entry(varnel):
    """Run in a fresh interpreter state would be cleaner; restore instead."""
    require(varnel, "cdist", "_register_scorer")
    fn = varnel.levenshtein_scores
    try:
        varnel._register_scorer(fn, 1)
        assert varnel.cdist(["ab"], ["ab"], scorer=fn).dtype.kind == "f"
    finally:
        varnel._register_scorer(fn, 0)
    assert varnel.cdist(["ab"], ["ab"], scorer=fn).dtype.kind == "i"


def test_registered_scorer_kept_alive(varnel):
    """The map owns its keys: a registered object never dies under it."""
    require(varnel, "_register_scorer")
    import sys

    class Thing:
        pass

    thing = Thing()
    before = sys.getrefcount(thing)
    varnel._register_scorer(thing, 3)
    assert sys.getrefcount(thing) == before + 1
    varnel._register_scorer(thing, 4)
    assert sys.getrefcount(thing) == before + 1


GENERIC_STUBS = [
    ("cdist", {}, "cdist is not implemented for this backend; use a SIMD-capable backend "
     "(any non-generic)."),
    ("cdist_above_threshold", {"threshold": 5.0},
     "cdist_above_threshold is not implemented for this backend; use a SIMD-capable backend "
     "(any non-generic)."),
    ("cdist_top_k", {"k": 3},
     "cdist_top_k is not implemented for this backend; use a SIMD-capable backend "
     "(any non-generic)."),
]


@pytest.mark.parametrize("name, extra, message", GENERIC_STUBS)
@pytest.mark.parametrize("scorer", [0, 99, True])
def test_generic_stubs(generic, name, extra, message, scorer):
    require(generic, name)
    with pytest.raises(NotImplementedError) as info:
        getattr(generic, name)(["a\u0100"], 7, scorer=scorer, **extra)
    assert str(info.value) == message


@pytest.mark.parametrize("name, extra, message", GENERIC_STUBS)
def test_generic_stub_scorer_checks(generic, name, extra, message):
    require(generic, name, "_register_scorer")
    with pytest.raises(ValueError, match="scorer must be a"):
        getattr(generic, name)(["a"], ["b"], scorer=lambda q, t: 0, **extra)
    with pytest.raises(NotImplementedError):
        getattr(generic, name)(["a"], ["b"], scorer=generic.jaro_similarities, **extra)
    with pytest.raises(RuntimeError, match="std::bad_cast"):
        getattr(generic, name)(["a"], ["b"], scorer=2**40, **extra)
    with pytest.raises(TypeError):
        getattr(generic, name)(["a"], ["b"], **extra)


def test_generic_top_k_bool_check(generic):
    require(generic, "cdist_top_k")
    with pytest.raises(TypeError):
        generic.cdist_top_k(["a"], ["b"], scorer=1, k=1, reject_duplicates=1)
