"""One list of small non-negative ints against many lists: the targets'
ints are looked up by their value in a table as long as the query's largest
(up to a limit set by the query's length).  Target items at and past that
end, negative ones, ints past 64 bits, and items that equal a query int
without being an int (True, 2.0) or that are ints of another type must get
the ids the pair functions give them; queries of fewer and of more than 255
distinct ints, with the largest just under and at the limit."""

import random

import pytest

from conftest import require
from metric_helpers import ref_indel, ref_levenshtein

BATCHES = [("indel_scores", "indel_score"),
           ("levenshtein_scores", "levenshtein_score"),
           ("damerau_levenshtein_scores", "damerau_levenshtein_score"),
           ("jaro_similarities", "jaro_similarity")]


class IntSub(int):
    pass


def queries():
    rng = random.Random(4096)
    # (query, the largest value of the table's range)
    out = []
    for m, top in ((1, 0), (10, 9), (40, 255), (100, 199), (600, 500), (10, 4095), (10, 4096),
                   (3000, 5999), (3000, 6000)):
        q = [rng.randrange(top + 1) for _ in range(m)]
        q[rng.randrange(m)] = top
        out.append(q)
    out.append([3, 1, -1, 2])  # a negative int: no such table
    out.append([0, 5, 2**40])  # a large one: no such table
    return out


def targets_for(rng, q):
    top = max(q)
    extra = [top, top + 1, top + 2, -1, -top - 1, 2**31, 2**40, 2**64 + 1, 2**70, True, False,
             2.0, IntSub(min(q)), "1", None]
    pool = list(set(q)) + extra
    out = [[], list(q), q[::-1], [top + 1] * len(q)]
    for n in (1, 7, 64, 65, len(q) + 3):
        out.append([rng.choice(pool) for _ in range(n)])
        edited = list(q)
        for _ in range(max(1, len(q) // 8)):
            edited[rng.randrange(len(edited))] = rng.choice(extra)
        out.append(edited)
    return out


def equal_ids(q, t):
    """t's items as the query's symbols by Python equality (-1: none)."""
    first = {}
    for x in q:
        first.setdefault(x, len(first))
    return [first.get(x, -1) for x in t], [first[x] for x in q]


@pytest.mark.parametrize("q", queries(), ids=lambda q: f"{len(q)}:{max(q)}")
def test_small_int_queries_against_pairs_and_reference(mod, q):
    rng = random.Random(len(q) * 31 + max(q))
    targets = targets_for(rng, q)
    for batch, pair in BATCHES:
        require(mod, batch, pair)
        got = getattr(mod, batch)(q, targets).tolist()
        assert got == [getattr(mod, pair)(q, t) for t in targets], batch
    if len(q) <= 600:
        ids = [equal_ids(q, t) for t in targets]
        assert mod.indel_scores(q, targets).tolist() == [ref_indel(qi, ti) for ti, qi in ids]
        assert mod.levenshtein_scores(q, targets).tolist() == \
            [ref_levenshtein(qi, ti) for ti, qi in ids]
