"""One str query against many str targets of any storage kind: the batch
functions turn the query's code points into small ids and every target's
code points through the same table, then run the byte kernels.  Each entry
must be what the pairwise function (and a plain reference) gives, whatever
the kinds of the query and the targets, also for code points that share a
low byte or a 256-code-point page with a query symbol without being one,
and on both sides of the 255-distinct-symbol limit of the ids."""

import random

import pytest

from conftest import require
from metric_helpers import normalized, ref_osa
from test_indel import ref_indel
from test_jaro import ref_jaro, ref_jaro_winkler
from test_levenshtein import ref_cutoff, ref_distance, ref_normalized

np = pytest.importorskip("numpy")

# (batch, pair, extra arguments, reference(a, b) or None).
METRICS = [
    ("levenshtein_scores", "levenshtein_score", (), ref_distance),
    ("levenshtein_scores", "levenshtein_score", (0,), lambda a, b: ref_cutoff(a, b, 0)),
    ("levenshtein_scores", "levenshtein_score", (4,), lambda a, b: ref_cutoff(a, b, 4)),
    ("levenshtein_normalized_scores", "levenshtein_normalized_score", (), ref_normalized),
    ("levenshtein_normalized_scores", "levenshtein_normalized_score", (3,),
     lambda a, b: ref_normalized(a, b, 3)),
    ("damerau_levenshtein_scores", "damerau_levenshtein_score", (), ref_osa),
    ("damerau_levenshtein_normalized_scores", "damerau_levenshtein_normalized_score", (),
     lambda a, b: normalized(ref_osa(a, b), max(len(a), len(b)))),
    ("indel_scores", "indel_score", (), ref_indel),
    ("indel_normalized_scores", "indel_normalized_score", (),
     lambda a, b: normalized(ref_indel(a, b), len(a) + len(b))),
    ("jaro_similarities", "jaro_similarity", (), ref_jaro),
    ("jaro_winkler_similarities", "jaro_winkler_similarity", (), ref_jaro_winkler),
]
METRIC_IDS = [f"{batch}{extra}" for batch, _, extra, _ in METRICS]

# Query symbols of each storage kind; the look-alikes share a low byte
# (0x41, 0x01, 0x00) or a page with a query symbol without being one.
QUERY_POOLS = {
    "latin1": "AB\x01\xe9\xff z",
    "ucs2": "A\u0141\u4e01\u4e00\u00e9\uffff\u0400",
    "ucs4": "A\U0001f641\U0001f600\u4e01\U00010000\U0010ffff\xe9",
}
LOOKALIKES = "\u0241\u4f01\u4e02\U0001f642\U0002f641\u0101\x41\u0100\U00010100\ufffe\xfe"


def text(rng, pool, n):
    return "".join(rng.choice(pool) for _ in range(n))


def variants(rng, q, pool):
    """Targets of every storage kind: edits of the query, look-alikes put in
    its place, unrelated text and the empty string."""
    def edit(s, k):
        s = list(s)
        for _ in range(k):
            i = rng.randrange(len(s) + 1)
            op = rng.randrange(4)
            if op == 0:
                s.insert(i, rng.choice(pool + LOOKALIKES))
            elif op == 1 and i < len(s):
                del s[i]
            elif op == 2 and i < len(s):
                s[i] = rng.choice(LOOKALIKES)
            elif i + 1 < len(s):
                s[i], s[i + 1] = s[i + 1], s[i]
        return "".join(s)

    out = [q, "", edit(q, 1), edit(q, 3), edit(q, len(q) // 3 + 1), text(rng, LOOKALIKES, len(q)),
           q[: len(q) // 2], q + "\U0001f641", "z" + q]
    # The same symbols as a one-byte str where they allow it.
    out.append("".join(c if ord(c) < 256 else "q" for c in q))
    return out


def check(mod, q, targets, metrics=METRICS, reference=True):
    for batch, pair, extra, ref in metrics:
        require(mod, batch, pair)
        got = getattr(mod, batch)(q, targets, *extra).tolist()
        want = [getattr(mod, pair)(q, t, *extra) for t in targets]
        assert got == want, (batch, extra)
        if reference:
            assert got == pytest.approx([ref(q, t) for t in targets], rel=0, abs=1e-12), \
                (batch, extra)


@pytest.mark.parametrize("kind", list(QUERY_POOLS))
@pytest.mark.parametrize("m", [1, 2, 7, 63, 64, 65])
def test_short_queries_against_reference(mod, kind, m):
    rng = random.Random(m * 31 + len(kind))
    pool = QUERY_POOLS[kind]
    q = text(rng, pool, m)
    check(mod, q, variants(rng, q, pool))


@pytest.mark.parametrize("kind", list(QUERY_POOLS))
@pytest.mark.parametrize("m", [127, 128, 129, 192, 193, 255, 256, 257, 300])
def test_long_queries_against_pairs(mod, kind, m):
    """Every block count of the two-lane kernels and beyond, and the 256
    symbol limit of the Jaro vector kernels on both sides (queries and
    targets)."""
    rng = random.Random(m * 7 + len(kind))
    pool = QUERY_POOLS[kind] + "".join(chr(0x3040 + i) for i in range(20))
    q = text(rng, pool, m)
    check(mod, q, variants(rng, q, pool), reference=False)


@pytest.mark.parametrize("distinct", [254, 255, 256, 300])
def test_distinct_code_points_around_the_id_limit(mod, distinct):
    """A query of 255 distinct code points fills the ids; from 256 on the
    call takes the per-target road.  Both give the pairwise answers."""
    rng = random.Random(distinct)
    symbols = [chr(0x4E00 + 3 * i) for i in range(distinct)]
    rng.shuffle(symbols)
    q = "".join(symbols)
    targets = ["".join(rng.sample(symbols, 40)) for _ in range(6)]
    targets += [q[::-1], q[:64], chr(0x4E01) * 30, q[-1] + q[:-1], ""]
    check(mod, q, targets, reference=False)


@pytest.mark.parametrize("metric", METRICS[:1] + METRICS[5:6] + METRICS[7:8] + METRICS[9:10],
                         ids=lambda x: x[0] if isinstance(x, tuple) else x)
def test_many_targets_of_mixed_kinds(mod, metric):
    """Enough targets that the lock is let go around the kernel, odd and
    even counts, every storage kind in one call."""
    rng = random.Random(11)
    pool = QUERY_POOLS["ucs2"]
    q = text(rng, pool, 30)
    targets = []
    for i in range(401):
        t = text(rng, pool + LOOKALIKES, rng.randrange(0, 50))
        targets.append(t if i % 3 else t.encode("latin1", "replace").decode("latin1"))
    check(mod, q, targets, [metric], reference=False)
    check(mod, q, targets[:-1], [metric], reference=False)


@pytest.mark.parametrize("batch, pair, extra, ref", METRICS, ids=METRIC_IDS)
def test_str_query_with_other_targets_unchanged(mod, batch, pair, extra, ref):
    """A str query whose targets are not all str (a list, a bytes object
    among one-byte str) keeps to the pair roads and their answers and
    errors."""
    require(mod, batch, pair)
    f = getattr(mod, batch)
    q = "a\u0141b"
    targets = ["a\u0141b", list("a\u0141b"), "ab", ("a", "b")]
    assert f(q, targets, *extra).tolist() == [getattr(mod, pair)(q, t, *extra) for t in targets]
    with pytest.raises(TypeError, match="^bytes and str inputs cannot be aligned directly"):
        f(q, ["ab", b"ab"], *extra)


@pytest.mark.parametrize("batch, pair, extra, ref", METRICS, ids=METRIC_IDS)
def test_targets_beyond_one_chunk(mod, batch, pair, extra, ref):
    """Targets are turned into ids a chunk of about a million symbols at a
    time: results across chunk edges, and a target longer than a chunk on
    its own, land at their own index."""
    require(mod, batch, pair)
    rng = random.Random(23)
    pool = QUERY_POOLS["ucs4"]
    q = text(rng, pool, 40)
    targets = [text(rng, pool + LOOKALIKES, rng.randrange(200, 257)) for _ in range(4700)]
    targets[2300] = q * 3
    targets[-1] = q[::-1]
    if not batch.startswith("jaro"):  # the Jaro vector kernels stop at 256
        targets.insert(3000, q + "x" * (1 << 20) + q)
        targets.insert(3001, q)
    got = getattr(mod, batch)(q, targets, *extra).tolist()
    assert got == [getattr(mod, pair)(q, t, *extra) for t in targets]
