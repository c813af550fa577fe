"""Keys chosen to crowd the tables that number caller items.

Every road that compares lists of ints (or str of chosen code points) item by
item numbers their items through a hash table.  Keys chosen against a fixed
multiplicative hash (and against linear probing, and against a table that
takes the low or the high bits of its hash) would all land in one run of
slots and make numbering quadratic.  Here every road takes such keys about
as fast as random keys of the same count and size, in both modules, and
gives the answer it gives for the same sequences relabelled with small ints.
"""

import functools
import random
import time

import numpy as np
import pytest

from conftest import UNDER_SANITIZER, require
from metric_helpers import (ref_indel, ref_jaro, ref_jaro_winkler, ref_levenshtein, ref_osa,
                            ref_unrestricted)

M64 = 1 << 64
PHI = 0x9E3779B97F4A7C15
PHI_INV = pow(PHI, -1, M64)
PHI32 = 0x9E3779B1


def signed(x):
    x %= M64
    return x - M64 if x >= 1 << 63 else x


@functools.lru_cache(maxsize=None)
def crafted_ints(n):
    """Lists of n distinct ints of 64 bits, each chosen against one way of
    hashing, by name."""
    return {
        # x * PHI = 1, 2, 3, ...: every key in the first slots of any table
        # on the high bits of that product.
        "inverse": [signed(PHI_INV * i) for i in range(1, n + 1)],
        # x * PHI = i << 48: one key per slot, all in one run (a lookup of
        # any other key probes the whole run).
        "one_run": [signed(PHI_INV * (i << 48)) for i in range(1, n + 1)],
        # Keys that differ only in their high bits, or only in a middle
        # field, or share their low bits: against tables on the low bits,
        # and against a seed that only moves a field of bits.
        "high_bits": [signed(i << 46) for i in range(1, n + 1)],
        "middle_field": [signed((i << 24) | 0x5A5A5A) for i in range(1, n + 1)],
        "low_alike": [signed((i << 32) | 0xFFFF) for i in range(1, n + 1)],
        # Two fields taking all their values (a grid).
        "grid": [signed((i & 255) | ((i >> 8) << 40)) for i in range(1, n + 1)],
    }


@functools.lru_cache(maxsize=None)
def random_ints(n, seed):
    rng = random.Random(seed)
    out = set()
    while len(out) < n:
        out.add(signed(rng.getrandbits(64)))
    return list(out)


@functools.lru_cache(maxsize=None)
def colliding_code_points(bits, count, width):
    """Code points (no surrogates) whose product with the golden-ratio
    multiplier of `width` bits has its top `bits` bits in the lowest few
    values: a table of 2^bits slots on that product puts them in one run."""
    mod = 1 << width
    mult = PHI if width == 64 else PHI32
    shift = width - bits
    out = [c for c in range(0x100, 0x110000)
           if not 0xD800 <= c < 0xE000 and ((c * mult) % mod) >> shift < 4]
    return tuple(out[:count])


@functools.lru_cache(maxsize=None)
def crafted_strs(n):
    return {
        "one_run_64": "".join(map(chr, colliding_code_points(12, n, 64))),
        "one_run_32": "".join(map(chr, colliding_code_points(7, n, 32))),
        "field": "".join(chr(0x10000 + (i << 4)) for i in range(n)),
    }


def random_str(n, seed):
    rng = random.Random(seed)
    return "".join(chr(c) for c in rng.sample(range(0x10000, 0x110000), n))


def relabel(*seqs):
    """The sequences with each distinct item replaced by a small int, in
    order of first appearance across them."""
    ids = {}
    return [[ids.setdefault(x, len(ids)) for x in s] for s in seqs]


def ratio(call, crafted, control, repeats=7):
    """Best time of call(*crafted) over best time of call(*control), taken
    in turn so that both see the same load.  A sample runs the call often
    enough to last about a millisecond, and counts the processor time of
    the process (its worker threads too): on a busy machine the wall clock
    also counts the time spent waiting for a processor (3.7x with two busy
    loops per core)."""
    t0 = time.process_time()
    call(*control)
    once = time.process_time() - t0
    inner = max(1, min(200, int(1e-3 / max(once, 1e-7))))
    best_c = best_p = float("inf")
    for _ in range(repeats):
        t0 = time.process_time()
        for _ in range(inner):
            call(*crafted)
        t1 = time.process_time()
        for _ in range(inner):
            call(*control)
        t2 = time.process_time()
        best_c = min(best_c, t1 - t0)
        best_p = min(best_p, t2 - t1)
    return best_c / best_p


# Random keys of the same count and size take about as long; keys aimed at
# a fixed hash took 20 to 300 times as long on these roads.
LIMIT = 3.0


def check_road(call, crafted, control, relabelled, answer=lambda result: result):
    got = answer(call(*crafted))
    want = answer(call(*relabelled))
    if isinstance(got, np.ndarray):
        np.testing.assert_array_equal(got, want)
    else:
        assert got == want
    if not UNDER_SANITIZER:
        r = ratio(call, crafted, control)
        assert r <= LIMIT, f"crafted keys took {r:.1f} times as long as random ones"


N = 8000

PAIR_METRICS = ["levenshtein_score", "levenshtein_normalized_score",
                "damerau_levenshtein_score", "indel_score", "indel_normalized_score",
                "jaro_similarity", "jaro_winkler_similarity"]


@pytest.mark.parametrize("kind", list(crafted_ints(8)))
@pytest.mark.parametrize("name", PAIR_METRICS)
def test_pairs_of_int_lists(mod, name, kind):
    fn = getattr(mod, name)
    a = crafted_ints(N)[kind]
    b = a[::-1]
    r = random_ints(N, 1)
    check_road(fn, (a, b), (r, r[::-1]), relabel(a, b))


@pytest.mark.parametrize("kind", ["inverse", "one_run", "grid"])
def test_unrestricted_damerau_and_hamming(mod, kind):
    # Quadratic kernels: a shorter pair, so that numbering still shows.
    a = crafted_ints(1500)[kind]
    r = random_ints(1500, 2)
    check_road(mod.true_damerau_levenshtein_score, (a, a[::-1]), (r, r[::-1]),
               relabel(a, a[::-1]))
    a, r = crafted_ints(N)[kind], random_ints(N, 3)
    check_road(mod.hamming_score, (a, a[::-1]), (r, r[::-1]), relabel(a, a[::-1]))


MANY = ["levenshtein", "damerau_levenshtein", "indel", "jaro", "jaro_winkler"]


def scores_and_indices(top):
    """A top-k list without its targets (which the relabelled call spells
    otherwise)."""
    return [(score, index) for _, score, index in top]


def many_functions(mod, base):
    if base.startswith("jaro"):
        plural = "jaro_similarities" if base == "jaro" else "jaro_winkler_similarities"
        return getattr(mod, plural), getattr(mod, f"{base}_top_k", None)
    return getattr(mod, f"{base}_scores"), getattr(mod, f"{base}_top_k")


@pytest.mark.parametrize("kind", ["inverse", "one_run", "high_bits", "grid"])
@pytest.mark.parametrize("base", MANY)
def test_one_query_many_targets(mod, base, kind):
    scores, top_k = many_functions(mod, base)
    a = crafted_ints(N)[kind]
    targets = [a[::-1], a[: N // 2], a[::3]]
    r = random_ints(N, 4)
    control = [r[::-1], r[: N // 2], r[::3]]
    q, *ts = relabel(a, *targets)
    check_road(scores, (a, targets), (r, control), (q, ts))
    if top_k is not None:
        check_road(lambda x, y: top_k(x, y, k=2), (a, targets), (r, control), (q, ts),
                   scores_and_indices)


@pytest.mark.parametrize("kind", ["inverse", "one_run", "high_bits", "grid"])
def test_unrestricted_damerau_many(mod, kind):
    a = crafted_ints(1500)[kind]
    r = random_ints(1500, 5)
    q, t = relabel(a, a[::-1])
    check_road(mod.true_damerau_levenshtein_scores, (a, [a[::-1]]), (r, [r[::-1]]), (q, [t]))
    check_road(lambda x, y: mod.true_damerau_levenshtein_top_k(x, y, 1),
               (a, [a[::-1]]), (r, [r[::-1]]), (q, [t]), scores_and_indices)


@pytest.mark.parametrize("kind", ["inverse", "one_run", "high_bits", "low_alike"])
def test_alignment_of_int64_arrays(varnel, kind):
    # The wide-token profiles number the tokens of both sides: a short query
    # against a long target of distinct crafted values.
    a = np.array(crafted_ints(N)[kind], dtype=np.int64)
    r = np.array(random_ints(N, 6), dtype=np.int64)
    q, t = a[:64].copy(), a[::-1].copy()
    qr, tr = r[:64].copy(), r[::-1].copy()
    lq, lt = relabel(q.tolist(), t.tolist())
    relabelled = (np.array(lq, dtype=np.int64), np.array(lt, dtype=np.int64))
    scores = dict(match_score=2, mismatch_score=-1)
    for fn in (varnel.smith_waterman_score, varnel.needleman_wunsch_score):
        for gaps in (dict(gap_score=-1), dict(gap_open_score=-3, gap_extend_score=-1)):
            call = lambda x, y, fn=fn, gaps=gaps: fn(x, y, **scores, **gaps)
            check_road(call, (q, t), (qr, tr), relabelled)
    call = lambda x, y: varnel.smith_waterman_scores(x, [y, y[:100]], **scores, gap_score=-1)
    check_road(call, (q, t), (qr, tr), relabelled)


@pytest.mark.parametrize("kind", ["inverse", "one_run"])
def test_alignment_of_int_lists(mod, kind):
    # Lists of more than 256 distinct ints: the object-token road, and in
    # _generic the CIGAR pair (_varnel's CIGARs hold 256 symbols at most).
    a = crafted_ints(4000)[kind]
    r = random_ints(4000, 7)
    q, t = a[:48], a[::-1]
    relabelled = tuple(relabel(q, t))
    scores = dict(match_score=2, mismatch_score=-1, gap_score=-1)
    names = ["smith_waterman_score", "needleman_wunsch_score"]
    if mod.__name__.endswith("_generic"):
        names += ["smith_waterman_cigar", "needleman_wunsch_cigar"]
    for name in names:
        fn = getattr(mod, name)
        check_road(lambda x, y, fn=fn: fn(x, y, **scores), (q, t), (r[:48], r[::-1]), relabelled)


STR_PAIRS = PAIR_METRICS + ["true_damerau_levenshtein_score"]


@pytest.mark.parametrize("kind", ["one_run_64", "one_run_32", "field"])
@pytest.mark.parametrize("name", STR_PAIRS)
def test_pairs_of_str(mod, name, kind):
    fn = getattr(mod, name)
    # Short queries read through a one-word table, long ones as ids.
    n_long = 600 if name == "true_damerau_levenshtein_score" else 3000
    for m, n in ((64, n_long), (n_long, n_long)):
        s = crafted_strs(max(m, n))[kind]
        a, b = s[:m], s[::-1][:n]
        c = random_str(max(m, n), 8)
        ca, cb = c[:m], c[::-1][:n]
        check_road(fn, (a, b), (ca, cb), relabel(a, b))


@pytest.mark.parametrize("kind", ["one_run_64", "field"])
@pytest.mark.parametrize("base", MANY)
def test_str_query_many_targets(mod, base, kind):
    scores, top_k = many_functions(mod, base)
    s = crafted_strs(2000)[kind]
    targets = [s[::-1], s[:1000], s[::3]]
    c = random_str(2000, 9)
    control = [c[::-1], c[:1000], c[::3]]
    q, *ts = relabel(s, *targets)
    check_road(scores, (s, targets), (c, control), (q, ts))
    if top_k is not None:
        check_road(lambda x, y: top_k(x, y, k=2), (s, targets), (c, control), (q, ts),
                   scores_and_indices)


@pytest.mark.parametrize("kind", ["one_run_64", "field"])
def test_alignment_of_str(mod, kind):
    s = crafted_strs(2000)[kind]
    c = random_str(4000, 10)
    q, t = s[:48], s[::-1]
    relabelled = tuple(relabel(q, t))
    scores = dict(match_score=2, mismatch_score=-1, gap_score=-1)
    names = ["smith_waterman_score", "needleman_wunsch_score"]
    if mod.__name__.endswith("_generic"):
        names.append("smith_waterman_cigar")
    for name in names:
        fn = getattr(mod, name)
        check_road(lambda x, y, fn=fn: fn(x, y, **scores), (q, t), (c[:48], c[::-1]), relabelled)


# ---------------------------------------------------------------- answers

def test_many_small_tables_agree_across_spellings(mod):
    """Thousands of short pairs of random keys: now and then a table of
    random keys needs its strong hash (a long run at random), and the
    answers stay those of the same pairs relabelled, and as str."""
    rng = random.Random(11)
    for _ in range(3000):
        m = rng.randint(1, 64)
        n = rng.randint(1, 96)
        pool = random_ints(m + n, rng.getrandbits(32))
        a = [rng.choice(pool) for _ in range(m)]
        b = [rng.choice(pool) for _ in range(n)]
        ra, rb = relabel(a, b)
        assert mod.levenshtein_score(a, b) == mod.levenshtein_score(ra, rb)
        assert mod.jaro_similarity(a, b) == mod.jaro_similarity(ra, rb)
        cps = rng.sample(range(0x100, 0xD800), m + n)
        sa = "".join(chr(cps[x]) for x in ra)
        sb = "".join(chr(cps[x]) for x in rb)
        assert mod.levenshtein_score(sa, sb) == mod.levenshtein_score(ra, rb)
        assert mod.indel_score(sa, sb) == mod.indel_score(ra, rb)
        assert mod.jaro_similarity(sa, sb) == mod.jaro_similarity(ra, rb)


@pytest.mark.parametrize("values", [
    [0, 1, -1, (1 << 30) - 1, 1 << 30, -(1 << 30), (1 << 60) - 1, 1 << 60, -(1 << 60),
     (1 << 63) - 1, -(1 << 63), 1 << 63, (1 << 64) - 1, 1 << 64, -(1 << 64), 1 << 90],
])
def test_ints_either_side_of_64_bits(mod, values):
    """Ints of one, two and three digits, and beyond 64 bits, keep their
    identity however they are read."""
    for v in values:
        for w in values:
            assert mod.levenshtein_score([v, 7], [w, 7]) == (v != w)
            assert mod.levenshtein_scores([v, 7], [[w, 7]]).tolist() == [int(v != w)]


# ------------------------------------------------- ints beyond 64 bits

# Python hashes an int by its value modulo 2^61 - 1, so ints that differ by
# multiples of it share one hash, whatever their width.  Tables that keyed
# such ints by that hash put them all on one key.
P61 = (1 << 61) - 1


@functools.lru_cache(maxsize=None)
def crafted_wide_ints(n):
    """Lists of n distinct ints beyond 64 bits sharing one Python hash, by
    name, and the width of their control."""
    return {
        "past_64": ([(1 << 64) + k * P61 for k in range(n)], 80),
        "negative": ([-(1 << 90) - k * P61 for k in range(n)], 96),
        # Past the 512 bits that are read on the stack.
        "past_512": ([(1 << 600) + k * P61 for k in range(n)], 601),
    }


@functools.lru_cache(maxsize=None)
def random_wide_ints(n, bits, seed):
    rng = random.Random(seed)
    out = set()
    while len(out) < n:
        out.add(rng.getrandbits(bits) | (1 << (bits - 1)))
    return list(out)


def wide_case(kind, n, seed):
    a, bits = crafted_wide_ints(n)[kind]
    assert len({hash(x) for x in a}) == 1
    return a, random_wide_ints(n, bits, seed)


WIDE_KINDS = ["past_64", "negative", "past_512"]
WIDE_N = 4000


@pytest.mark.parametrize("kind", WIDE_KINDS)
@pytest.mark.parametrize("name", PAIR_METRICS + ["hamming_score"])
def test_pairs_of_wide_int_lists(mod, name, kind):
    fn = getattr(mod, name)
    a, r = wide_case(kind, WIDE_N, 21)
    check_road(fn, (a, a[::-1]), (r, r[::-1]), relabel(a, a[::-1]))
    # A cutoff, and tuples.
    if name == "levenshtein_score":
        call = lambda x, y: fn(tuple(x), tuple(y), score_cutoff=WIDE_N - 10)
        check_road(call, (a, a[::-1]), (r, r[::-1]), relabel(a, a[::-1]))


@pytest.mark.parametrize("kind", WIDE_KINDS)
def test_unrestricted_damerau_of_wide_ints(mod, kind):
    a, r = wide_case(kind, 1500, 22)
    q, t = relabel(a, a[::-1])
    check_road(mod.true_damerau_levenshtein_score, (a, a[::-1]), (r, r[::-1]), (q, t))
    check_road(mod.true_damerau_levenshtein_scores, (a, [a[::-1]]), (r, [r[::-1]]), (q, [t]))


@pytest.mark.parametrize("kind", WIDE_KINDS)
@pytest.mark.parametrize("base", MANY + ["hamming"])
def test_wide_int_query_many_targets(mod, base, kind):
    if base == "hamming":
        scores, top_k = mod.hamming_scores, mod.hamming_top_k
    else:
        scores, top_k = many_functions(mod, base)
    a, r = wide_case(kind, WIDE_N, 23)
    targets = [a[::-1], a[2:] + a[:2], a[::2] + a[1::2]]
    control = [r[::-1], r[2:] + r[:2], r[::2] + r[1::2]]
    q, *ts = relabel(a, *targets)
    check_road(scores, (a, targets), (r, control), (q, ts))
    if top_k is not None:
        check_road(lambda x, y: top_k(x, y, k=2), (a, targets), (r, control), (q, ts),
                   scores_and_indices)


# Items of other types beside the wide ints take the road that numbers every
# item by Python equality (the dict's answers): one equal to an int by value
# (a float, a bool), one equal to nothing.
MIXED_EXTRAS = {
    "none": [None],
    "equal_float": [float(1 << 64), 1.5],
    "bool": [True, False],
}


@pytest.mark.parametrize("extra", list(MIXED_EXTRAS))
@pytest.mark.parametrize("kind", ["past_64", "negative"])
def test_wide_ints_among_other_items(mod, kind, extra):
    a, r = wide_case(kind, WIDE_N, 24)
    more = MIXED_EXTRAS[extra]
    # Many copies of the extra items, so that each of them would walk any
    # run of colliding ints again.
    b, rb = a[::-1] + more * 500, r[::-1] + more * 500
    relabelled = relabel(a, b)
    check_road(mod.levenshtein_score, (a, b), (r, rb), relabelled)
    check_road(mod.indel_score, (b, a), (rb, r), relabel(b, a))
    check_road(mod.levenshtein_scores, (a, [b]), (r, [rb]), (relabelled[0], [relabelled[1]]))
    qb, ta = relabel(b, a)
    check_road(mod.jaro_similarities, (b, [a]), (rb, [r]), (qb, [ta]))
    scores = dict(match_score=2, mismatch_score=-1, gap_score=-1)
    check_road(lambda x, y: mod.smith_waterman_score(x[:48], y, **scores), (a, b), (r, rb),
               (relabelled[0], relabelled[1]))


@pytest.mark.parametrize("kind", ["past_64", "negative"])
def test_alignment_of_wide_int_lists(mod, kind):
    # The object-token road, and in _generic the CIGAR pair; _varnel's
    # CIGARs (256 symbols at most) take a shorter target.
    a, r = wide_case(kind, WIDE_N, 25)
    q, t = a[:48], a[::-1]
    relabelled = tuple(relabel(q, t))
    scores = dict(match_score=2, mismatch_score=-1, gap_score=-1)
    affine = dict(match_score=2, mismatch_score=-1, gap_open_score=-3, gap_extend_score=-1)
    for name, gaps in (("smith_waterman_score", scores), ("needleman_wunsch_score", affine)):
        fn = getattr(mod, name)
        check_road(lambda x, y, fn=fn, gaps=gaps: fn(x, y, **gaps), (q, t), (r[:48], r[::-1]),
                   relabelled)
    long_target = mod.__name__.endswith("_generic")
    t, tr = (a[::-1], r[::-1]) if long_target else (a[:200][::-1], r[:200][::-1])
    for name in ("smith_waterman_cigar", "needleman_wunsch_cigar"):
        fn = getattr(mod, name)
        check_road(lambda x, y, fn=fn: fn(x, y, **scores), (q, t), (r[:48], tr),
                   tuple(relabel(q, t)))


def test_wide_ints_numbered_by_value(mod):
    """The digest of an int's value: equal values from distinct objects are
    one symbol, and values that differ anywhere (a low digit, the sign, the
    width, past 512 bits) are two, on the pair, one-to-many and object
    roads."""
    base = [(1 << 64), (1 << 64) + 1, -(1 << 64), (1 << 127), (1 << 511) - 1, 1 << 511,
            (1 << 512) + 5, -(1 << 512) - 5, (1 << 2000) + 3, (1 << 2000) + 3 + P61]
    again = [int(str(x)) for x in base]  # fresh objects of the same values
    assert all(x is not y for x, y in zip(base, again))
    for x in base:
        for y, z in zip(base, again):
            want = int(x != y)
            assert mod.levenshtein_score([x], [z]) == want
            assert mod.levenshtein_scores([x], [[z]]).tolist() == [want]
            assert mod.levenshtein_score([x, None], [z, None]) == want
    assert mod.levenshtein_score(base, again[::-1]) == \
        mod.levenshtein_score(*relabel(base, again[::-1]))


# Plain references over items compared by Python equality.
def ref_hamming(a, b):
    return sum(x != y for x, y in zip(a, b))


REFERENCES = {
    "levenshtein_score": ref_levenshtein,
    "damerau_levenshtein_score": ref_osa,
    "true_damerau_levenshtein_score": ref_unrestricted,
    "indel_score": ref_indel,
    "jaro_similarity": ref_jaro,
    "jaro_winkler_similarity": ref_jaro_winkler,
    "hamming_score": ref_hamming,
}


@pytest.mark.parametrize("name", list(REFERENCES))
def test_wide_and_mixed_items_against_a_reference(mod, name):
    """Lists of crafted wide ints with items equal to some of them by value
    (floats, fresh int objects, bools against 0 and 1), and items equal to
    none, against a plain Python reference; the same answer from lists,
    tuples and iterators, pair and one-to-many."""
    rng = random.Random(26)
    ints = crafted_wide_ints(150)["past_64"][0]
    pool = ints + [0, 1, True, False, float(ints[0]), int(str(ints[5])), -ints[7], 2.5, None,
                   "w", (1, 2)]
    fn = getattr(mod, name)
    plural = {"levenshtein_score": "levenshtein_scores", "indel_score": "indel_scores",
              "damerau_levenshtein_score": "damerau_levenshtein_scores",
              "true_damerau_levenshtein_score": "true_damerau_levenshtein_scores",
              "jaro_similarity": "jaro_similarities",
              "jaro_winkler_similarity": "jaro_winkler_similarities",
              "hamming_score": "hamming_scores"}[name]
    many = getattr(mod, plural)
    for _ in range(30):
        m = rng.randint(0, 60)
        a = [rng.choice(pool) for _ in range(m)]
        n = m if name == "hamming_score" else rng.randint(0, 60)
        b = [rng.choice(a + pool) if a and rng.random() < 0.6 else rng.choice(pool)
             for _ in range(n)]
        want = REFERENCES[name](a, b)
        for got in (fn(a, b), fn(tuple(a), tuple(b)), fn(iter(a), iter(b)),
                    many(a, [b]).tolist()[0]):
            if isinstance(want, float):
                assert got == pytest.approx(want, abs=1e-12), (a, b)
            else:
                assert got == want, (a, b)


@pytest.mark.parametrize("items", [
    # An int against a float of its value, beyond 64 bits and within.
    ([1 << 64, 1 << 70], [float(1 << 64), float(1 << 70) + 2 ** 20]),
    # Bools against 0 and 1, and against wide ints.
    ([True, False, 1 << 64], [1, 0, True]),
    # -0.0 and 0, a float first.
    ([-0.0, 1 << 64, 2.0], [0, 1 << 64, 2]),
    # nan: only the same object.
    ([float("nan"), 1 << 64], [float("nan"), 1 << 64]),
])
def test_mixed_items_compare_as_a_dict_does(mod, items):
    a, b = items
    ra, rb = relabel(a, b)
    scores = dict(match_score=2, mismatch_score=-1, gap_score=-1)
    for f, g in ((mod.levenshtein_score, None), (mod.jaro_similarity, None),
                 (mod.levenshtein_scores, "many"),
                 (lambda x, y: mod.needleman_wunsch_score(x, y, **scores), None),
                 (lambda x, y: mod.smith_waterman_cigar(x, y, **scores), None)):
        if g == "many":
            assert f(a, [b]).tolist() == f(ra, [rb]).tolist()
        else:
            assert f(a, b) == f(ra, rb)
