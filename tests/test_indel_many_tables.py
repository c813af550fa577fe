"""indel_scores of one query of more than 64 symbols against many targets
on the token road, for every way the query's table finds a symbol's words:
by the symbol itself (small code points, item ids), by page (code points
over a page or two of 256), hashed (code points over many pages), and the
sparse table of a long query of many distinct symbols.  Targets hold the
query's symbols, others of its pages and symbols far from them; every
answer must be the plain LCS's and the pair function's."""

import random

import pytest

from conftest import require
from metric_helpers import normalized, ref_indel


def span(start, count, step=1):
    return [chr(start + k * step) for k in range(count)]


# name: (query alphabet, query length)
QUERIES = {
    "small code points": (span(0x430, 30), 150),
    "one page": (span(0x1F600, 26), 200),
    "two pages": (span(0x430, 20) + span(0x1F600, 20), 130),
    "many pages": (span(0x3000, 60, 256), 300),
    "sparse": (span(0x4E00, 1500), 2200),
}
OTHERS = span(0x4F0, 6) + span(0x1F680, 6) + span(0x61, 6) + span(0x10FFF0, 3)


def targets_for(rng, query):
    pool = sorted(set(query)) + OTHERS
    out = ["", query, query[::-1], query[:65], query[1:]]
    for n in (1, 64, 65, 200, len(query) + 5):
        out.append("".join(rng.choice(pool) for _ in range(n)))
    edited = list(query)
    for _ in range(len(query) // 10):
        edited[rng.randrange(len(edited))] = rng.choice(OTHERS)
    out.append("".join(edited))
    return out


@pytest.mark.parametrize("name", list(QUERIES))
def test_str_queries_of_every_table(mod, name):
    require(mod, "indel_scores", "indel_normalized_scores", "indel_score")
    alphabet, m = QUERIES[name]
    rng = random.Random(m)
    query = "".join(rng.choice(alphabet) for _ in range(m))
    targets = targets_for(rng, query)
    expected = [ref_indel(query, t) for t in targets]
    assert mod.indel_scores(query, targets).tolist() == expected
    assert [mod.indel_score(query, t) for t in targets] == expected
    assert mod.indel_normalized_scores(query, targets).tolist() == \
        [normalized(d, m + len(t)) for d, t in zip(expected, targets)]
    # the same symbols as lists of str items: numbered, then found by id
    if m <= 300:
        items = [list(t) for t in targets]
        assert mod.indel_scores(list(query), items).tolist() == expected


def test_int_queries_of_many_distinct_items(mod):
    """A query of more than 255 distinct ints (ids wider than a byte)."""
    require(mod, "indel_scores")
    rng = random.Random(7)
    for top in (400, 2**40):
        q = [rng.randrange(top) for _ in range(700)]
        pool = list(set(q)) + [-1, top, top + 1, 2**70]
        targets = [[rng.choice(pool) for _ in range(n)] for n in (0, 1, 64, 65, 700, 710)]
        targets.append(q[::-1])
        assert mod.indel_scores(q, targets).tolist() == [ref_indel(q, t) for t in targets]
