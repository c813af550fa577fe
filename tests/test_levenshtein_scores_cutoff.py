"""levenshtein_scores and levenshtein_normalized_scores with a cut-off: every
target gets what levenshtein_score gives the pair with that cut-off (the
distance when it is at most the cut-off, else cut-off + 1; an empty side
gives the other side's length), whichever road settles it."""

import random

import pytest

pytest.register_assert_rewrite("metric_helpers")

from conftest import require  # noqa: E402
from metric_helpers import check_lock_released_from_threshold, normalized, ref_levenshtein  # noqa: E402

LENGTHS = [0, 1, 2, 5, 30, 63, 64, 65, 100, 127, 128, 129, 200, 255, 256, 257, 300]
CUTOFFS = [None, -1, -5, 0, 1, 2, 3, 14, 15, 21, 30, 50, 62, 63, 64, 2**63 - 1]

# (query encoder, target encoder, alphabet) of symbol lists: byte-like text,
# bytes against one-byte str, a one-byte query against wider targets, the
# str storage kinds, text over two pages, more than 255 distinct code
# points, and sequences of items (small ints, ints past 32 bits, str).
KINDS = {
    "bytes": (lambda s: bytes(97 + x for x in s), None, 26),
    "latin1": (lambda s: "".join(chr(0xE0 + x) for x in s), None, 16),
    "bytes-str": (lambda s: bytes(97 + x for x in s),
                  lambda s: "".join(chr(97 + x) for x in s), 26),
    "latin1-ucs2": (lambda s: "".join(chr(0x61 + x) for x in s),
                    lambda s: "".join(chr(0x61 + x) if x < 20 else chr(0x430 + x) for x in s), 26),
    "ucs2": (lambda s: "".join(chr(0x430 + x) for x in s), None, 32),
    "ucs4": (lambda s: "".join(chr(0x1F600 + x) for x in s), None, 32),
    "two-page": (lambda s: "".join(chr(0x61 + x) if x % 2 else chr(0x430 + x) for x in s),
                 None, 32),
    "distinct": (lambda s: "".join(chr(0x4E00 + x) for x in s), None, 400),
    "ints": (lambda s: [x - 3 for x in s], None, 26),
    "wide ints": (lambda s: [(x - 3) * 2**40 for x in s], None, 26),
    "strs": (lambda s: tuple(f"w{x}" for x in s), None, 26),
}


def edited(rng, s, alphabet, edits, where=None):
    """s with `edits` substitutions, insertions and deletions, at random
    places or at the given ones."""
    s = list(s)
    for e in range(edits):
        i = where[e % len(where)] if where else rng.randrange(len(s) + 1)
        i = min(i, len(s))
        op = rng.randrange(3)
        if op == 0 and i < len(s):
            s[i] = (s[i] + 1 + rng.randrange(alphabet - 1)) % alphabet
        elif op == 1 or i >= len(s):
            s.insert(i, rng.randrange(alphabet))
        else:
            del s[i]
    return s


def targets_for(rng, q, alphabet):
    """Targets around the query: itself, empty, a few edits anywhere, edits
    only at an end or only in the middle (long common prefix and suffix),
    a run replaced after a shared prefix, lengths apart, unrelated."""
    m = len(q)
    out = [list(q), [], edited(rng, q, alphabet, 1), edited(rng, q, alphabet, 3),
           edited(rng, q, alphabet, rng.randrange(4, 20))]
    if m:
        out += [edited(rng, q, alphabet, 2, [0]), edited(rng, q, alphabet, 2, [m]),
                edited(rng, q, alphabet, rng.randrange(1, 16), [m // 2]),
                q[:m // 3] + [rng.randrange(alphabet) for _ in range(rng.randrange(0, 40))]
                + q[m // 3 + rng.randrange(0, 20):]]
    for extra in (2, 15, 16, 63):
        out.append(q + [rng.randrange(alphabet) for _ in range(extra)])
    out.append([rng.randrange(alphabet) for _ in range(max(0, m + rng.randrange(-8, 9)))])
    return out


def items(x):
    """What the pair compares: a byte or a code point by value, items by
    equality."""
    if isinstance(x, str):
        return [ord(c) for c in x]
    return list(x)


def expected_value(d, m, n, cutoff):
    if m == 0 or n == 0 or cutoff is None or cutoff < 0:
        return d
    return min(d, cutoff + 1)


@pytest.mark.parametrize("kind", list(KINDS))
def test_cutoff_against_pair_and_reference(mod, kind):
    require(mod, "levenshtein_scores", "levenshtein_normalized_scores")
    q_enc, t_enc, alphabet = KINDS[kind]
    t_enc = t_enc or q_enc
    rng = random.Random(f"cutoff {kind}")
    for m in LENGTHS:
        q = [rng.randrange(alphabet) for _ in range(m)]
        if kind == "distinct" and m <= 256:
            q = rng.sample(range(alphabet), m)  # up to 256 distinct code points
        symbols = targets_for(rng, q, alphabet)
        query = q_enc(q)
        targets = [t_enc(t) for t in symbols]
        dist = [ref_levenshtein(items(query), items(t)) for t in targets]
        for cutoff in CUTOFFS + [d + delta for d in sorted(set(dist))[:3] for delta in (-1, 0, 1)]:
            want = [expected_value(d, m, len(t), cutoff) for d, t in zip(dist, targets)]
            got = mod.levenshtein_scores(query, targets, cutoff).tolist()
            assert got == want, (m, cutoff)
            assert got == [mod.levenshtein_score(query, t, cutoff) for t in targets], (m, cutoff)
            sims = mod.levenshtein_normalized_scores(query, targets, cutoff).tolist()
            assert sims == [normalized(v, max(m, len(t))) for v, t in zip(want, targets)], \
                (m, cutoff)


@pytest.mark.parametrize("m", [64, 65, 100, 129, 256, 257, 1000])
def test_shared_ends_across_the_table_bound(mod, m):
    """Targets that share a long prefix and suffix with the query and differ
    just after the prefix or just before the suffix, at cut-offs on both
    sides of the bound from which the band reads the query's table: the
    band's rows above the trimmed query must read as no match."""
    require(mod, "levenshtein_scores")
    rng = random.Random(m)
    for alphabet, enc in ((4, lambda s: bytes(97 + x for x in s)),
                          (4, lambda s: "".join(chr(0x430 + x) for x in s))):
        q = [rng.randrange(alphabet) for _ in range(m)]
        symbols = []
        for p in (1, 5, m // 2, m - 5):
            for edits in (1, 2, 9, 16, 40):
                middle = [rng.randrange(alphabet) for _ in range(rng.randrange(0, edits + 1))]
                symbols.append(q[:p] + middle + q[p + rng.randrange(0, edits + 1):])
        query, targets = enc(q), [enc(t) for t in symbols]
        dist = [ref_levenshtein(query, t) for t in targets]
        for cutoff in (3, 8, 14, 15, 16, 30, 40, 62):
            want = [expected_value(d, m, len(t), cutoff) for d, t in zip(dist, targets)]
            assert mod.levenshtein_scores(query, targets, cutoff).tolist() == want, cutoff


def test_roads_mixed_in_one_call(mod):
    """Targets that the query's bounds settle and targets only the token or
    pair roads read, in one call: byte targets with a list among them, int
    lists whose ends match but which hold another item, a tuple of ints."""
    require(mod, "levenshtein_scores")
    rng = random.Random(3)
    q = [rng.randrange(6) for _ in range(150)]
    qb = bytes(97 + x for x in q)
    targets = [bytes(97 + x for x in edited(rng, q, 6, e)) for e in (0, 1, 5, 30)]
    targets.insert(2, [97 + x for x in q])
    for cutoff in (0, 4, 10, 40, 100):
        want = [mod.levenshtein_score(qb, t, cutoff) for t in targets]
        assert mod.levenshtein_scores(qb, targets, cutoff).tolist() == want
    ints = [x + 1000 for x in q]
    items = [list(ints), ints[:70] + ["x"] + ints[71:], tuple(ints[:-1]) + (ints[-1],),
             ints[:10] + [2**70] + ints[10:], [], ints[:5] + ints[6:]]
    for cutoff in (0, 3, 20, 70):
        want = [mod.levenshtein_score(ints, t, cutoff) for t in items]
        assert mod.levenshtein_scores(ints, items, cutoff).tolist() == want
        assert mod.levenshtein_scores(tuple(ints), iter(items), cutoff).tolist() == want


@pytest.mark.parametrize("kind", ["bytes", "ucs2", "ucs4", "distinct", "ints", "wide ints", "strs"])
@pytest.mark.parametrize("m", [257, 1000])
def test_long_query_targets_that_nothing_settles(mod, kind, m):
    """Targets within the cut-off's reach of a long query that share no end
    with it, more than the few that run alone on the pair's kernels: the
    rest share the query's table, every one scored as by the pair."""
    require(mod, "levenshtein_scores")
    q_enc, _, alphabet = KINDS[kind]
    rng = random.Random(f"long {kind} {m}")
    q = [rng.randrange(1, alphabet) for _ in range(m)]
    symbols = []
    for i in range(24):
        t = edited(rng, q, alphabet, rng.randrange(0, 3 * m // 4) if i % 3 else 5)
        symbols.append([0] + t[1:-1] + [0])  # ends the query never has
    query, targets = q_enc(q), [q_enc(t) for t in symbols]
    for cutoff in (3, 30, 63, 100, m // 3, 10**6):
        want = [mod.levenshtein_score(query, t, cutoff) for t in targets]
        assert mod.levenshtein_scores(query, targets, cutoff).tolist() == want, cutoff
        assert mod.levenshtein_normalized_scores(query, targets, cutoff).tolist() == \
            [mod.levenshtein_normalized_score(query, t, cutoff) for t in targets], cutoff


@pytest.mark.parametrize("query, targets, bad", [
    (b"abc", [b"abd", "abd", b"x"], "\u0100x"),
    ("ab\u0100", ["abc", "ab\u0100", ""], b"abc"),
    ([1, 2, 3], [[1, 2], (1, 2, 3)], [1, [2], 3]),
])
def test_cutoff_keeps_pair_errors(mod, query, targets, bad):
    """A pair the pair function refuses ends the call with its error, with
    or without a cut-off, also after targets that a bound settles."""
    require(mod, "levenshtein_scores")
    for cutoff in (None, 0, 1, 5):
        with pytest.raises(TypeError) as pair_error:
            mod.levenshtein_score(query, bad, cutoff)
        with pytest.raises(TypeError) as error:
            mod.levenshtein_scores(query, targets + [bad], cutoff)
        assert str(error.value) == str(pair_error.value)


def test_reported_calls(mod):
    """The calls of the report: a long text against copies with its last
    five letters changed, and a CJK text against copies with one changed."""
    require(mod, "levenshtein_scores")
    rng = random.Random(39)
    a = "".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(20000))
    t = a[:-5] + "zzzzz"
    d = mod.levenshtein_score(a, t)
    for query, target in ((a, t), (a.encode(), t.encode())):
        assert mod.levenshtein_scores(query, [target] * 100, 10).tolist() == \
            [min(d, 11)] * 100
    c = "\u4e00\u4e01\u4e02" * 100
    assert mod.levenshtein_scores(c, [c[:150] + "\u4e05" + c[151:]] * 50, 10).tolist() == [1] * 50


def test_lock_released_from_threshold_with_cutoff(varnel):
    """A cut-off that no pair exceeds keeps the byte road's rule: the lock
    is released from 6,001 cells (query bytes times targets)."""
    require(varnel, "levenshtein_scores")
    check_lock_released_from_threshold(lambda q, ts: varnel.levenshtein_scores(q, ts, 10**9))
