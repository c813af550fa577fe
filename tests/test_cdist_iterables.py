"""The matrix engines (cdist, cdist_top_k, cdist_above_threshold) take their
queries and targets from any iterable: an error that the caller's iterable
raises reaches the caller as itself, an input that cannot be iterated or
yields items that are not byte-like keeps the engine's NotImplementedError,
and a __len__ that lies or raises changes nothing."""

import pytest

from conftest import require

ENGINES = {
    "cdist": {"scorer": 1},
    "cdist_top_k": {"scorer": 1, "k": 50},
    "cdist_above_threshold": {"scorer": 1, "threshold": 0.0},
}
QUERIES = ["ab", b"abc", "", "b\xe9"]
TARGETS = [b"a", "abd", "xy"]

BYTES = {
    ("cdist", "queries"): "cdist currently requires all queries to be byte-compatible "
                          "(bytes / 1-byte unicode). Wider unicode is not yet supported.",
    ("cdist", "targets"): "cdist currently requires all targets to be byte-compatible "
                          "(bytes / 1-byte unicode). Wider unicode is not yet supported.",
}
for _name in ("cdist_top_k", "cdist_above_threshold"):
    for _side in ("queries", "targets"):
        BYTES[_name, _side] = (f"{_name} currently requires byte-compatible inputs (bytes / "
                               "1-byte unicode). Wider unicode is not yet supported.")


def call(mod, name, queries, targets):
    result = getattr(mod, name)(queries, targets, **ENGINES[name])
    if name == "cdist":
        return result.tolist()
    # Top-k heap order and the threshold stream order are not fixed.
    return sorted(result, key=repr)


def with_side(side, value):
    return (value, TARGETS) if side == "queries" else (QUERIES, value)


# -- the caller's iterable raises ------------------------------------------

def raising_generator(error):
    yield "ab"
    yield b"cd"
    raise error


class RaisingNext:
    """An iterator class whose __next__ raises after one item."""

    def __init__(self, error):
        self.error, self.given = error, False

    def __iter__(self):
        return self

    def __next__(self):
        if self.given:
            raise self.error
        self.given = True
        return "ab"


class RaisingGetitem:
    """The old sequence protocol; __getitem__ raises at index 1."""

    def __init__(self, error):
        self.error = error

    def __getitem__(self, i):
        if i >= 1:
            raise self.error
        return "ab"


class RaisingIter:
    def __init__(self, error):
        self.error = error

    def __iter__(self):
        raise self.error


RAISING = [
    (raising_generator, LookupError("from the caller")),
    (raising_generator, KeyboardInterrupt()),
    (raising_generator, TypeError("a TypeError of the caller's")),
    (RaisingNext, ZeroDivisionError("from __next__")),
    (RaisingGetitem, KeyError("from __getitem__")),
    (RaisingIter, LookupError("from __iter__")),
    (RaisingIter, TypeError("a TypeError from __iter__")),
]


@pytest.mark.parametrize("name", ENGINES)
@pytest.mark.parametrize("side", ["queries", "targets"])
@pytest.mark.parametrize("make, error", RAISING,
                         ids=[f"{m.__name__}-{type(e).__name__}" for m, e in RAISING])
def test_error_of_the_callers_iterable_propagates(mod, name, side, make, error):
    require(mod, name)
    queries, targets = with_side(side, make(error))
    if mod.__name__.endswith("_generic"):  # its engines refuse every call
        with pytest.raises(NotImplementedError):
            getattr(mod, name)(queries, targets, **ENGINES[name])
        return
    with pytest.raises(type(error)) as info:
        getattr(mod, name)(queries, targets, **ENGINES[name])
    assert info.value is error


# -- inputs that are not byte-compatible keep the NotImplementedError ------

class NotIterable:
    __iter__ = None


def wide_items():
    yield "ab"
    yield "a\u0100"


def list_items():
    yield "ab"
    yield ["a"]


@pytest.mark.parametrize("name", ENGINES)
@pytest.mark.parametrize("side", ["queries", "targets"])
@pytest.mark.parametrize("make", [lambda: 5, lambda: None, NotIterable, wide_items, list_items],
                         ids=["int", "None", "iter_None", "wide_item", "list_item"])
def test_not_byte_compatible_keeps_not_implemented(varnel, name, side, make):
    require(varnel, name)
    queries, targets = with_side(side, make())
    with pytest.raises(NotImplementedError) as info:
        getattr(varnel, name)(queries, targets, **ENGINES[name])
    assert str(info.value) == BYTES[name, side]
    assert info.value.__context__ is None and info.value.__cause__ is None


# -- __len__ is never asked -------------------------------------------------

class LyingLen:
    """Iterates its items; __len__ says something else, or raises."""

    def __init__(self, items, length):
        self.items, self.length = items, length

    def __iter__(self):
        return iter(self.items)

    def __len__(self):
        if isinstance(self.length, BaseException):
            raise self.length
        return self.length


class LyingList(list):
    def __len__(self):
        return 2**40


@pytest.mark.parametrize("name", ENGINES)
@pytest.mark.parametrize("side", ["queries", "targets"])
@pytest.mark.parametrize(
    "wrap",
    [lambda v: LyingLen(v, 2**40), lambda v: LyingLen(v, 0), lambda v: LyingLen(v, 1),
     lambda v: LyingLen(v, LookupError("__len__")), LyingList, tuple, iter],
    ids=["huge", "zero", "short", "raises", "list_subclass", "tuple", "iterator"])
def test_any_iterable_gives_the_list_result(varnel, name, side, wrap):
    require(varnel, name)
    plain = call(varnel, name, QUERIES, TARGETS)
    items = QUERIES if side == "queries" else TARGETS
    queries, targets = with_side(side, wrap(list(items)))
    assert call(varnel, name, queries, targets) == plain
