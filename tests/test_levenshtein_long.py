"""Levenshtein distance of long pairs: queries of several words, where each
column computes only the band of words that a path under the bound can
still reach, and passes under small bounds run first.  Every answer is
checked against a plain dynamic programme, on every road, with cut-offs
around the distance, the band's edges and the passes' bounds."""

import random

import numpy as np
import pytest

from conftest import require
from metric_helpers import BATCH_ENCODINGS, KIND_MIXES, STR_KINDS, as_other_kind

# Symbol ids 0..15 as bytes, one-byte str, UCS-2 and UCS-4 str, tuples of
# str, lists of big ints (hashed objects) and lists of small ints.
KINDS = ["bytes", "latin1", "ucs2", "ucs4", "tuple", "ints", "int64"]


def ref_distance(a, b):
    """The plain dynamic programme, one row of the matrix at a time:
    D(i, j) = min(D(i-1, j) + 1, D(i-1, j-1) + [a_i != b_j], D(i, j-1) + 1),
    the last term as a running minimum of D(i, l) + (j - l)."""
    a, b = np.asarray(a, dtype=np.int64), np.asarray(b, dtype=np.int64)
    cols = np.arange(len(b) + 1)
    row = cols.copy()
    for i, x in enumerate(a, 1):
        cur = np.empty_like(row)
        cur[0] = i
        cur[1:] = np.minimum(row[1:] + 1, row[:-1] + (b != x))
        row = np.minimum.accumulate(cur - cols) + cols
    return int(row[-1])


def test_reference_agrees_with_textbook_programme():
    def textbook(a, b):
        d = [[i + j if i * j == 0 else 0 for j in range(len(b) + 1)] for i in range(len(a) + 1)]
        for i in range(1, len(a) + 1):
            for j in range(1, len(b) + 1):
                d[i][j] = min(d[i - 1][j] + 1, d[i][j - 1] + 1,
                              d[i - 1][j - 1] + (a[i - 1] != b[j - 1]))
        return d[-1][-1]

    rng = random.Random(5)
    for _ in range(200):
        a = [rng.randrange(3) for _ in range(rng.randrange(0, 12))]
        b = [rng.randrange(3) for _ in range(rng.randrange(0, 12))]
        assert ref_distance(a, b) == textbook(a, b)


def symbols(rng, n, alphabet=16):
    return [rng.randrange(alphabet) for _ in range(n)]


def edited(rng, s, edits, alphabet=16):
    s = list(s)
    for _ in range(edits):
        i = rng.randrange(len(s) + 1)
        op = rng.randrange(3)
        if op == 0:
            s.insert(i, rng.randrange(alphabet))
        elif i < len(s):
            if op == 1:
                del s[i]
            else:
                s[i] = rng.randrange(alphabet)
    return s


def targets_for(rng, q):
    """Targets whose best paths lie on different diagonals, and pairs that
    trim to little: a few edits (a narrow band suffices), many edits, a
    copy shifted down and up by a word and a bit, a prefix, the query with
    a tail, a common prefix and suffix around different middles, an equal
    copy and an unrelated sequence (the band runs dry early)."""
    m = len(q)
    cut = m // 3
    return [
        edited(rng, q, 5),
        edited(rng, q, m // 6),
        symbols(rng, 70) + q[:-70],
        q[65:] + symbols(rng, 130),
        q[: m // 2],
        q + symbols(rng, 100),
        q[:cut] + symbols(rng, 40) + q[-cut:],
        list(q),
        symbols(rng, m + rng.randrange(-40, 41)),
    ]


def cutoffs_for(d, m, n):
    """Around the distance, the length difference (the band's width), the
    word size and the bounds of the early passes (64, 128, 256)."""
    edge = abs(m - n)
    marks = {0, 1, 2, d - 2, d - 1, d, d + 1, d + 2, edge - 1, edge, edge + 1, 63, 64, 65,
             127, 128, 129, 255, 256, 257, max(m, n) - 1, max(m, n), max(m, n) + 1}
    return sorted(c for c in marks if c >= 0)


# Query lengths: the last word full or of one row, 2 to 9 words, and long
# enough (12+ words) for the passes under small bounds to run.
LENGTHS = [65, 128, 129, 191, 256, 300, 576, 767, 769, 1000, 1600]


@pytest.mark.parametrize("m", LENGTHS)
def test_long_pairs_against_reference(mod, m):
    require(mod, "levenshtein_score", "levenshtein_normalized_score")
    rng = random.Random(m)
    q = symbols(rng, m)
    for t in targets_for(rng, q):
        d = ref_distance(q, t)
        for kind in KINDS:
            enc = BATCH_ENCODINGS[kind]
            a, b = enc(q), enc(t)
            assert mod.levenshtein_score(a, b) == d, kind
            assert mod.levenshtein_score(b, a) == d, kind
            got = [mod.levenshtein_score(a, b, c) for c in cutoffs_for(d, m, len(t))]
            assert got == [min(d, c + 1) for c in cutoffs_for(d, m, len(t))], kind
        size = max(m, len(t))
        assert mod.levenshtein_normalized_score(bytes(97 + x for x in q),
                                                bytes(97 + x for x in t)) == \
            pytest.approx(1 - d / size, abs=1e-15)


@pytest.mark.parametrize("alphabet", [2, 26])
def test_every_cutoff_up_to_past_the_distance(mod, alphabet):
    """Cut-offs 0 .. d + 2 on a close pair (the early passes decide) and an
    unrelated one (the last pass decides), both directions."""
    require(mod, "levenshtein_score")
    rng = random.Random(alphabet)
    q = symbols(rng, 900, alphabet)
    for t in (edited(rng, q, 150, alphabet), symbols(rng, 850, alphabet)):
        d = ref_distance(q, t)
        a, b = bytes(97 + x for x in q), bytes(97 + x for x in t)
        w, v = BATCH_ENCODINGS["ucs2"](q), BATCH_ENCODINGS["ucs2"](t)
        for c in range(d + 3):
            want = min(d, c + 1)
            assert (mod.levenshtein_score(a, b, c), mod.levenshtein_score(b, a, c),
                    mod.levenshtein_score(w, v, c)) == (want, want, want), c


@pytest.mark.parametrize("d", [63, 64, 65, 127, 128, 129, 255, 256, 257])
def test_distances_at_the_pass_bounds(mod, d):
    """Pairs whose distance sits on the bound of an early pass: that pass
    either finishes the pair or hands it on, and both give the distance."""
    require(mod, "levenshtein_score", *PREPARED)
    rng = random.Random(d)
    q = symbols(rng, 1300)
    t = list(q)
    for i in rng.sample(range(len(q)), d):  # d substitutions spread out
        t[i] = (t[i] + 1 + rng.randrange(15)) % 16
    t = t[: len(t) - rng.randrange(0, 30)]  # and maybe a shorter end
    dist = ref_distance(q, t)
    a, b = bytes(97 + x for x in q), bytes(97 + x for x in t)
    prepared = mod._prepare_levenshtein_score(a)
    for c in (None, dist - 1, dist, 2 * d):
        want = dist if c is None else min(dist, c + 1)
        assert mod.levenshtein_score(a, b, c) == want
        assert mod.levenshtein_score(list(q), tuple(t), c) == want
        assert mod._levenshtein_score_prepared(prepared, b, c) == want


PREPARED = ("_prepare_levenshtein_score", "_levenshtein_score_prepared")


@pytest.mark.parametrize("m", [129, 600, 1000])
def test_prepared_and_batches_share_the_answers(mod, m):
    """The prepared query, the one-query batches (byte and token roads) and
    the normalised forms give the pair's answers for long queries."""
    require(mod, "levenshtein_scores", "levenshtein_normalized_scores", *PREPARED)
    rng = random.Random(m + 1)
    q = symbols(rng, m)
    targets = targets_for(rng, q)
    dists = [ref_distance(q, t) for t in targets]
    a = bytes(97 + x for x in q)
    bs = [bytes(97 + x for x in t) for t in targets]
    prepared = mod._prepare_levenshtein_score(a)
    for c in (None, 0, 64, 300):
        want = [d if c is None else min(d, c + 1) for d in dists]
        assert [mod._levenshtein_score_prepared(prepared, b, c) for b in bs] == want
        assert mod.levenshtein_scores(a, bs, c).tolist() == want
        enc = BATCH_ENCODINGS["ucs4"]
        assert mod.levenshtein_scores(enc(q), [enc(t) for t in targets], c).tolist() == want
    sizes = [max(m, len(t)) for t in targets]
    assert mod.levenshtein_normalized_scores(a, bs).tolist() == \
        pytest.approx([1 - d / s for d, s in zip(dists, sizes)], abs=1e-15)


def test_long_pairs_against_peer(mod):
    """Pairs of 2,000 to 20,000 symbols, close and unrelated, with the
    cut-off off, below and above the distance."""
    require(mod, "levenshtein_score")
    lev = pytest.importorskip("rapidfuzz.distance").Levenshtein
    rng = random.Random(17)
    for n in (2000, 5000, 20000):
        q = "".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(n))
        near = "".join(chr(97 + x) for x in edited(rng, [ord(ch) - 97 for ch in q], 300, 26))
        far = "".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(n - 7))
        for t in (near, far):
            d = lev.distance(q, t)
            for c in (None, 50, d - 1, d, d + 1):
                want = d if c is None else min(d, c + 1)
                assert mod.levenshtein_score(q, t, c) == want
                assert mod.levenshtein_score(t.encode(), q.encode(), c) == want


# --- small cut-offs, the pair read as it is -----------------------------------
#
# Under a small cut-off (up to 62 in _varnel, 20 in _generic) two byte-like
# arguments or two str longer than one word run a band of diagonals held in
# one word, whose match bits come from the query's code units afresh each
# column (no table), and which skips the runs of columns that match along
# the diagonal it has settled on.  Lengths more than the cut-off apart
# answer before anything is read.  Cut-offs 0..65 cover both modules' limits
# and the roads past them.

SMALL_CUTOFFS = range(66)

# Pairs of storage kinds: one kind on both sides, bytes against a one-byte
# str, and str of two kinds whose symbols 8..15 are different code points
# (as_other_kind gives the symbols the second side stands for).
SAME_KIND_PAIRS = [("bytes", "bytes"), ("latin1", "latin1"), ("ucs2", "ucs2"),
                   ("ucs4", "ucs4"), ("bytes", "latin1")]


# One kind on both sides; symbols 0..3 of bytes, UCS-2 and UCS-4 are the
# code units 0..3, so a unit 0 meets the zeros past a short window's end.
ONE_KIND = {
    "bytes": bytes,
    "latin1": BATCH_ENCODINGS["latin1"],
    "ucs2": lambda s: "".join(chr(x) if x < 4 else chr(0x4E00 + x) for x in s),
    "ucs4": lambda s: "".join(chr(x) if x < 4 else chr(0x1F600 + x) for x in s),
}


def encoded_pair(kinds, q, t):
    """(query, target, symbols of the target as the query's side sees them)."""
    a, b = kinds
    if (a, b) == ("bytes", "latin1"):
        return bytes(97 + x for x in q), "".join(chr(97 + x) for x in t), t
    if a == b:
        return ONE_KIND[a](q), ONE_KIND[a](t), t
    return STR_KINDS[a](q), STR_KINDS[b](t), as_other_kind(t)


def small_cutoff_targets(rng, q):
    """A few edits and many, copies shifted by 1, 20, 21, 62 and 63 symbols
    either way (lengths up to the cut-off apart, and past it), a common
    prefix and suffix around a short different middle (the window's side
    is shorter than one load once they go), and unrelated sequences."""
    m = len(q)
    cut = (m - 6) // 2
    targets = [edited(rng, q, 3), edited(rng, q, m // 8),
               q[:cut] + symbols(rng, 9) + q[-cut:], q[:cut] + q[-cut:],
               symbols(rng, m), symbols(rng, m + 3)]
    for k in (1, 20, 21, 62, 63):
        targets += [symbols(rng, k) + q, q[k:]]
    return targets


@pytest.mark.parametrize("kinds", SAME_KIND_PAIRS + KIND_MIXES)
@pytest.mark.parametrize("m", [65, 127, 129, 300])
def test_every_small_cutoff_on_every_unit_width(mod, kinds, m):
    """min(distance, c + 1) for c = 0..65, both orders, with the normalised
    score and the prepared query where it applies."""
    require(mod, "levenshtein_score", "levenshtein_normalized_score", *PREPARED)
    rng = random.Random(m * 7 + len(kinds[0]) * 3 + len(kinds[1]))
    q = symbols(rng, m)
    byte_like = kinds[0] in ("bytes", "latin1") and kinds[1] in ("bytes", "latin1")
    for t in small_cutoff_targets(rng, q):
        a, b, seen = encoded_pair(kinds, q, t)
        d = ref_distance(q, seen)
        size = max(len(a), len(b))
        prepared = mod._prepare_levenshtein_score(a) if byte_like else None
        for c in SMALL_CUTOFFS:
            want = min(d, c + 1)
            assert (mod.levenshtein_score(a, b, c), mod.levenshtein_score(b, a, c)) == \
                (want, want), (c, len(t))
            assert mod.levenshtein_normalized_score(a, b, c) == \
                (0.0 if want >= size else 1 - want / size)
            if prepared is not None:
                assert mod._levenshtein_score_prepared(prepared, b, c) == want


# Lists and tuples of ints in [-2^31, 2^31) take the band over their values;
# other ints (wider, or one item of another type) take the id roads.
INT_SYMBOLS = {
    "small": lambda x: x,
    "negative": lambda x: x - 8,
    "edges": lambda x: (2**31 - 8 + x) if x < 8 else (-(2**31) + x),
    # Symbols x and x + 8 are one value in their low 32 (or 64) bits.
    "past 32 bits": lambda x: x % 8 + (x // 8) * 2**32,
    "64 bits": lambda x: x % 8 - (x // 8) * 2**62,
    "past 64 bits": lambda x: x % 8 + (x // 8) * 2**64,
}


@pytest.mark.parametrize("values", list(INT_SYMBOLS))
@pytest.mark.parametrize("m", [65, 129])
def test_small_cutoffs_on_int_lists(mod, values, m):
    """min(distance, c + 1) for c = 0..65 over lists and tuples of ints,
    both orders, with the normalised score; equal to the str road of the
    same symbols, also with a str item among the ints."""
    require(mod, "levenshtein_score", "levenshtein_normalized_score")
    rng = random.Random(m * 5 + len(values))
    to_int = INT_SYMBOLS[values]
    q = symbols(rng, m)
    a = [to_int(x) for x in q]
    for t in small_cutoff_targets(rng, q):
        b = tuple(to_int(x) for x in t)
        d = ref_distance(q, t)
        size = max(len(a), len(b))
        odd = list(b[:-1]) + ["x"]
        d_odd = ref_distance(q, list(t[:-1]) + [-1])
        for c in SMALL_CUTOFFS:
            want = min(d, c + 1)
            assert (mod.levenshtein_score(a, b, c), mod.levenshtein_score(b, a, c)) == \
                (want, want), (c, len(t))
            assert mod.levenshtein_normalized_score(a, b, c) == \
                (0.0 if want >= size else 1 - want / size)
            assert mod.levenshtein_score(a, odd, c) == min(d_odd, c + 1)


@pytest.mark.parametrize("alphabet", [2, 16])
def test_small_cutoffs_on_long_close_pairs(mod, alphabet):
    """Pairs of 3,000 symbols a few edits apart: substitutions only (the
    band settles on the main diagonal between them), indels only (it
    settles on the diagonal of each stretch), edits bunched at both ends,
    and a two-letter alphabet, where settling takes longer."""
    require(mod, "levenshtein_score", *PREPARED)
    rng = random.Random(alphabet + 100)
    q = symbols(rng, 3000, alphabet)
    subst = list(q)
    for i in rng.sample(range(3000), 12):
        subst[i] = (subst[i] + 1) % alphabet
    indels = list(q)
    for i in sorted(rng.sample(range(2900), 8), reverse=True):
        if i % 2:
            del indels[i]
        else:
            indels.insert(i, rng.randrange(alphabet))
    ends = edited(rng, q[:40], 6, alphabet) + q[40:-40] + edited(rng, q[-40:], 6, alphabet)
    a = bytes(97 + x for x in q)
    prepared = mod._prepare_levenshtein_score(a)
    w = BATCH_ENCODINGS["ucs2"](q)
    for t in (subst, indels, ends, edited(rng, q, 25, alphabet)):
        d = ref_distance(q, t)
        b = bytes(97 + x for x in t)
        # The target as a UCS-4 str: its symbols' UCS-2 code points and one
        # more substitution (a code point of four bytes) in the middle.
        middle = len(t) // 2
        v = BATCH_ENCODINGS["ucs2"](t[:middle]) + "\U0001f600" + \
            BATCH_ENCODINGS["ucs2"](t[middle + 1:])
        d_wide = ref_distance([ord(ch) for ch in w], [ord(ch) for ch in v])
        for c in sorted({*range(0, 66, 3), 20, 21, 62, 63, d - 1, d, d + 1} - {-1}):
            want, want_wide = min(d, c + 1), min(d_wide, c + 1)
            assert (mod.levenshtein_score(a, b, c), mod.levenshtein_score(b, a, c),
                    mod._levenshtein_score_prepared(prepared, b, c)) == (want,) * 3, c
            assert (mod.levenshtein_score(w, v, c), mod.levenshtein_score(v, w, c)) == \
                (want_wide,) * 2, c


def test_wide_units_never_match_their_low_bits(mod):
    """A one-byte str against a UCS-2 str (and UCS-2 against UCS-4) whose
    other symbols share the low byte (low 16 bits) of the query's: only
    equal code points match, on the band's road in both orders."""
    require(mod, "levenshtein_score")
    rng = random.Random(3)
    q = "".join(rng.choice("abcdefgh\xe0\xe9") for _ in range(200))
    for lift in (0x100, 0x4E00 - 0x60, 0x10000):
        t = "".join(chr(ord(ch) + lift) if i % 7 == 3 else ch for i, ch in enumerate(q))
        d = ref_distance([ord(ch) for ch in q], [ord(ch) for ch in t])
        wide = "".join(chr(ord(ch) + 0x10000) for ch in t) if lift == 0x10000 else None
        for c in (0, 10, d - 1, d, d + 1, 62):
            want = min(d, c + 1)
            assert (mod.levenshtein_score(q, t, c), mod.levenshtein_score(t, q, c)) == \
                (want, want), (lift, c)
        if wide is not None:
            u = "".join(chr(ord(ch) + 0x100) for ch in q)  # UCS-2 against UCS-4 look-alikes
            d2 = ref_distance([ord(ch) for ch in u], [ord(ch) for ch in wide])
            for c in (0, 10, d2 - 1, d2, 62):
                assert mod.levenshtein_score(u, wide, c) == min(d2, c + 1)
