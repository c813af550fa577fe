"""One str query against many str targets whose code points lie beyond the
direct table's reach: a query over a few pages of 256 code points (two
scripts, emoji with letters, one CJK page) is looked up by page, one over
many pages through the hashed table.  Targets hold code points of the
query, others of the query's pages that the query does not hold, and code
points below, between and above the query's pages; every answer must be the
pair function's and, for Levenshtein, the plain dynamic programme's."""

import random

import pytest

from conftest import require
from metric_helpers import ref_levenshtein


def span(start, count, step=1):
    return [chr(start + k * step) for k in range(count)]


QUERY_ALPHABETS = {
    # two pages: Cyrillic letters and emoji
    "two scripts": span(0x430, 15) + span(0x1F600, 15),
    # one page above the direct table
    "one CJK page": span(0x4E00, 40),
    # highest code points
    "last plane": span(0x10FF00, 20) + span(0x41, 10),
    # one symbol in each of 40 pages: past the page budget of a short query
    "many pages": span(0x3000, 40, 256),
}

# What targets add to the query's symbols: code points of the query's pages
# it does not hold, pages below and above it, ASCII.
OTHERS = span(0x4F0, 8) + span(0x1F680, 8) + span(0x4EF0, 8) + span(0x20000, 4) + \
    span(0x61, 8) + span(0x10FFF0, 4)

BATCHES = [("levenshtein_scores", "levenshtein_score"),
           ("indel_scores", "indel_score"),
           ("damerau_levenshtein_scores", "damerau_levenshtein_score"),
           ("jaro_similarities", "jaro_similarity"),
           ("jaro_winkler_similarities", "jaro_winkler_similarity")]


def targets_for(rng, query):
    pool = sorted(set(query)) + OTHERS
    out = ["", query, query[::-1]]
    for n in (1, 5, 30, 64, 65, 130):
        out.append("".join(rng.choice(pool) for _ in range(n)))
        edited = list(query)
        for _ in range(3):
            edited[rng.randrange(len(edited))] = rng.choice(OTHERS)
        out.append("".join(edited))
    return out


@pytest.mark.parametrize("alphabet", list(QUERY_ALPHABETS))
@pytest.mark.parametrize("length", [30, 150])
def test_queries_over_pages(mod, alphabet, length):
    rng = random.Random(length * 7 + len(alphabet))
    symbols = QUERY_ALPHABETS[alphabet]
    query = "".join(rng.choice(symbols) for _ in range(length))
    targets = targets_for(rng, query)
    for batch, pair in BATCHES:
        require(mod, batch, pair)
        got = getattr(mod, batch)(query, targets).tolist()
        assert got == [getattr(mod, pair)(query, t) for t in targets], batch
    assert mod.levenshtein_scores(query, targets).tolist() == \
        [ref_levenshtein(query, t) for t in targets]
