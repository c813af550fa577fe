"""One query against many targets where the query's symbols all lie in one
page of 256 values above the direct table's reach (emoji, one CJK page,
ints past 4,096) and the query is longer than one word: its table is
looked up by the offset from the page's start.  Targets hold the query's
symbols, symbols of its page that the query does not hold, and symbols
just below and just above the page (its start minus one, its end plus
one), so that an offset that wraps or runs one past the page shows.  Every
answer must be the plain dynamic programme's, in both modules, for str and
for lists of ints."""

import random

import pytest

from metric_helpers import ref_indel, ref_levenshtein, ref_osa

# (first value of the page, values the query takes from it)
PAGES = {
    "emoji": (0x1F600, [0x1F600 + k for k in range(0, 200, 7)]),
    "CJK": (0x4E00, [0x4E00 + k for k in range(3, 256, 11)]),
    "last values of a page": (0x3100, [0x31F0 + k for k in range(16)]),
    # every value of the page: more than 255 distinct ones
    "whole page": (0x1F600, [0x1F600 + k for k in range(256)]),
}

FUNCTIONS = [("levenshtein_scores", ref_levenshtein),
             ("damerau_levenshtein_scores", ref_osa),
             ("indel_scores", ref_indel)]


def targets_for(rng, query, start, held):
    outside = [start - 1, start + 256, start - 256, start + 512, 0x61]
    missing = [v for v in range(start, start + 256) if v not in held][:8]
    pool = held + missing + outside
    out = [[], query, query[::-1], query[:64], query[:65]]
    for n in (1, 63, 64, 65, 129, 300):
        out.append([rng.choice(pool) for _ in range(n)])
    for _ in range(3):
        edited = list(query)
        for _ in range(5):
            edited[rng.randrange(len(edited))] = rng.choice(missing + outside)
        out.append(edited)
    return out


@pytest.mark.parametrize("page", list(PAGES))
@pytest.mark.parametrize("length", [65, 128, 300])
@pytest.mark.parametrize("form", ["str", "ints"])
def test_one_page_queries(mod, page, length, form):
    start, held = PAGES[page]
    rng = random.Random(f"{page} {length} {form}")
    if length >= len(held):
        # every value the page offers, then more
        query = rng.sample(held, len(held)) + [rng.choice(held) for _ in range(length - len(held))]
    else:
        query = [rng.choice(held) for _ in range(length)]
    targets = targets_for(rng, query, start, held)
    as_form = (lambda s: "".join(map(chr, s))) if form == "str" else list
    q, ts = as_form(query), [as_form(t) for t in targets]
    for name, ref in FUNCTIONS:
        got = getattr(mod, name)(q, ts).tolist()
        assert got == [ref(query, t) for t in targets], name
