"""A one-shot iterator gives the same result as the list of its items, for
every registered function that takes sequences: as the query, as the target,
as an item of `targets` / `queries`, and as `targets` itself."""
import inspect

import numpy as np
import pytest

QUERY = "martha"
TARGETS = ["marhta", "martha", "dixon", "dicksonx", ""]

# Keyword sets per kind of function; every set runs with lists and with
# iterators.
ALIGNMENT_SCORES = [
    {},
    dict(gap_score=1),
    dict(gap_score=0),
    dict(gap_open_score=-3, gap_extend_score=-1),
    dict(gap_open_score=-2, gap_extend_score=1),
    dict(match_score=1, mismatch_score=1),
    dict(width=64),
]


def signature(fn):
    return fn.__nb_signature__[0][0]


def parameters(fn):
    """(names of the leading sequence parameters, names of every parameter)."""
    text = signature(fn)
    inner = text[text.index("(") + 1:text.rindex(")")]
    names = [p.split(":")[0].strip() for p in inner.split(",")]
    return [n for n in names if n in ("query", "target", "targets", "queries", "s", "s1",
                                      "s2")], names


def registered(mod):
    for name in sorted(vars(mod)):
        fn = getattr(mod, name)
        if callable(fn) and not inspect.isclass(fn) and hasattr(fn, "__nb_signature__"):
            leading, names = parameters(fn)
            if leading[:2] in (["query", "target"], ["query", "targets"],
                               ["queries", "targets"]):
                yield name, fn, leading, names


def keyword_sets(name, names):
    fixed = {}
    if "k" in names:
        fixed["k"] = 3
    if "threshold" in names:
        fixed["threshold"] = 0.5
    if "scorer" in names:
        return [dict(fixed, scorer=s) for s in range(12)]
    if "match_score" in names:
        return [dict(fixed, **kw) for kw in ALIGNMENT_SCORES]
    return [fixed]


def arguments(leading, make):
    """Positional arguments with every sequence built by `make`."""
    if leading[:2] == ["query", "target"]:
        return [(make(QUERY), make(t)) for t in TARGETS]
    ts = [make(t) for t in TARGETS]
    if leading[:2] == ["query", "targets"]:
        return [(make(QUERY), ts)]
    return [([make(QUERY), make("marhta")], ts)]


def normalised(value):
    """A result with the caller's objects replaced by what they hold."""
    if isinstance(value, np.ndarray):
        return value.tolist()
    if type(value).__name__ in ("AlignmentPath", "AlignmentResult"):
        return repr(value), getattr(value, "aligned_query", None), getattr(
            value, "aligned_target", None)
    if isinstance(value, list):
        return [tuple(list(x) if isinstance(x, list) else x for x in row)
                if isinstance(row, tuple) else row for row in value]
    return value


def outcome(call, reader=None):
    try:
        value = call()
        if type(value).__name__ == "_ThresholdIterator":
            value = sorted(value)
        elif reader is not None:  # a prepared object: what it answers
            value = reader(value)
        return normalised(value)
    except Exception as e:  # noqa: BLE001 - the same refusal is the same result
        return type(e).__name__, str(e).split("Invoked with")[0]


def cases(mod):
    for name, fn, leading, names in registered(mod):
        for kw in keyword_sets(name, names):
            yield pytest.param(name, leading, kw, id=f"{name}-{kw}")


def all_cases():
    import conftest
    seen = {}
    for mod_name in conftest.MODULE_NAMES:
        for case in cases(conftest.load(mod_name)):
            seen.setdefault(case.id, case)
    return list(seen.values())


@pytest.mark.parametrize("name, leading, kw", all_cases())
def test_iterators_read_once(mod, name, leading, kw):
    fn = getattr(mod, name, None)
    if fn is None:
        pytest.skip(f"{mod.__name__} has no {name}")
    # _prepare_X is read back by _X_prepared.
    reader = None
    if name.startswith("_prepare_"):
        reader = getattr(mod, name.replace("_prepare_", "_", 1) + "_prepared")
    expected = [outcome(lambda a=a: fn(*a, **kw), reader) for a in arguments(leading, list)]
    got = [outcome(lambda a=a: fn(*a, **kw), reader) for a in arguments(leading, iter)]
    assert got == expected
    if leading[1] == "targets":
        # `targets` itself as a one-shot iterator of lists
        got = [outcome(lambda a=a: fn(a[0], iter(a[1]), **kw), reader)
               for a in arguments(leading, list)]
        assert got == expected


@pytest.mark.parametrize("fn", ["smith_waterman_path", "needleman_wunsch_path"])
def test_path_of_iterators(mod, fn):
    r = getattr(mod, fn)(iter("ACGT"), iter("ACGT"))
    assert (r.score, r.operations) == (8, "====")
    assert r.aligned_query == r.aligned_target == ("A", "C", "G", "T")
