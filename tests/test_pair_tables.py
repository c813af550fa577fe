"""Levenshtein, OSA, Indel, Jaro and Jaro-Winkler pairs of str of mixed
storage kinds, bytes and int lists against the plain references, in both
argument orders and both modules.

The one-word table of a short pair's table side changes with the side's
width and length alone: a one-byte side of up to 32 units is compared in
_varnel and indexed otherwise, a wider side of more than 8 units whose
units span at most 256 values is indexed by their offset, and a wider side
of at most 8 units, or of a wider span, is compared or hashed.  So the
sides here straddle 8/9, 32/33 and 63/64/65 units (and 127..129, 300, where
no short table serves), their units span one script or two, and the other
side holds symbols the table side does not: just below and above its span,
in another script, in another plane.  Every table must give each of those
the empty word."""

import functools
import random

import pytest

pytest.register_assert_rewrite("metric_helpers")

from conftest import require  # noqa: E402
from metric_helpers import (  # noqa: E402
    mutate, normalized, ref_indel, ref_jaro, ref_jaro_winkler, ref_levenshtein)

pytest.importorskip("numpy")

FUNCTIONS = ("levenshtein_score", "levenshtein_normalized_score",
             "damerau_levenshtein_score", "damerau_levenshtein_normalized_score",
             "indel_score", "indel_normalized_score", "jaro_similarity",
             "jaro_winkler_similarity")

# Symbol ids and the code points (or bytes) that stand for them: ASCII
# letters, Cyrillic (a page above), the emoji plane, Latin-1 letters, the
# units just outside the Cyrillic block's span of 32, and code points whose
# low byte (or low 16 bits) is an ASCII letter's, which a table that cut a
# wide unit down to its side's width would take for that letter.
ASCII, CYRILLIC, EMOJI, LATIN1, NEAR = range(0, 26), range(26, 58), range(58, 90), \
    range(90, 120), range(120, 122)
ALIAS2, ALIAS4 = range(122, 126), range(126, 130)


def code_point(x):
    if x in ASCII:
        return 0x61 + x
    if x in CYRILLIC:
        return 0x430 + x - 26
    if x in EMOJI:
        return 0x1F600 + x - 58
    if x in LATIN1:
        return 0xC0 + x - 90
    if x in ALIAS2:
        return 0x161 + x - 122  # U+0161.. and 'a'.. share their low byte
    if x in ALIAS4:
        return 0x10061 + x - 126  # plane 1: the low 16 bits of 'a'..
    return 0x42F if x == 120 else 0x450  # one below, one above the Cyrillic ids


def as_str(ids):
    return "".join(chr(code_point(x)) for x in ids)


# Each kind: the symbol ids a side of it draws from, and how the side is
# handed over.  A wider kind's side always holds one symbol of its own
# range (so that its storage kind is the wide one).
KINDS = {
    "ascii": (list(ASCII), as_str),
    "latin1": (list(ASCII) + list(LATIN1), as_str),
    "bytes": (list(ASCII) + list(LATIN1), lambda ids: bytes(code_point(x) for x in ids)),
    # one script: the units span 32 values (an indexed table)
    "ucs2 cyrillic": (list(CYRILLIC), as_str),
    # two scripts: they span more than 256 values
    "ucs2 mixed": (list(ASCII) + list(CYRILLIC) + list(ALIAS2), as_str),
    "ucs4 emoji": (list(EMOJI), as_str),
    "ucs4 mixed": (list(ASCII[:8]) + list(CYRILLIC[:8]) + list(EMOJI) + list(ALIAS2)
                   + list(ALIAS4), as_str),
}
WIDE_OWN = {"ucs2 cyrillic": CYRILLIC, "ucs2 mixed": CYRILLIC, "ucs4 emoji": EMOJI,
            "ucs4 mixed": EMOJI}
# bytes meet only bytes and one-byte str (anything wider is refused).
BYTE_LIKE = {"ascii", "latin1", "bytes"}
KIND_PAIRS = [(q, t) for q in KINDS for t in KINDS
              if (q == t and q in WIDE_OWN) or (q != t and not (
                  "bytes" in (q, t) and not {q, t} <= BYTE_LIKE))]

LENGTHS = (0, 1, 7, 8, 9, 16, 31, 32, 33, 63, 64, 65, 128, 300)


def side(rng, kind, n, extra=()):
    """n symbol ids of `kind` (extra: ids the side may also hold)."""
    pool, _ = KINDS[kind]
    pool = pool + [x for x in extra if x not in pool]
    ids = [rng.choice(pool) for _ in range(n)]
    if kind in WIDE_OWN and n and not any(x in WIDE_OWN[kind] for x in ids):
        ids[rng.randrange(n)] = rng.choice(list(WIDE_OWN[kind]))
    return ids


def kind_pairs(q_kind, t_kind):
    """(query ids, target ids) of the two kinds: related pairs (the target a
    few edits from the query, in its own kind's symbols) and unrelated ones
    of every length, the target holding symbols the query does not."""
    rng = random.Random(f"{q_kind}|{t_kind}")
    near = list(NEAR) if t_kind == "ucs2 cyrillic" else []
    out = []
    for m in LENGTHS:
        a = side(rng, q_kind, m)
        t_pool = KINDS[t_kind][0]
        shared = [x for x in a if x in t_pool]
        if shared:
            b = [x if x in t_pool else rng.choice(t_pool)
                 for x in mutate(rng, a, 4, rng.randrange(1, 5))]
            b = [rng.choice(shared) if x not in t_pool else x for x in b]
            if t_kind in WIDE_OWN and b and not any(x in WIDE_OWN[t_kind] for x in b):
                b[rng.randrange(len(b))] = rng.choice(list(WIDE_OWN[t_kind]))
            out.append((tuple(a), tuple(b)))
        for n in {max(0, m + rng.randrange(-3, 4)), rng.choice(LENGTHS)}:
            out.append((tuple(a), tuple(side(rng, t_kind, n, near))))
    return out


@functools.lru_cache(maxsize=None)
def expected(a, b):
    lev = ref_levenshtein(a, b)
    osa = ref_levenshtein(a, b, osa=True)
    indel = ref_indel(a, b)
    return {
        "levenshtein_score": lev,
        "levenshtein_normalized_score": normalized(lev, max(len(a), len(b))),
        "damerau_levenshtein_score": osa,
        "damerau_levenshtein_normalized_score": normalized(osa, max(len(a), len(b))),
        "indel_score": indel,
        "indel_normalized_score": normalized(indel, len(a) + len(b)),
        "jaro_similarity": ref_jaro(a, b),
        "jaro_winkler_similarity": ref_jaro_winkler(a, b),
    }


@pytest.mark.parametrize("q_kind, t_kind", KIND_PAIRS)
def test_mixed_kinds_against_references(mod, q_kind, t_kind):
    require(mod, *FUNCTIONS)
    enc_q, enc_t = KINDS[q_kind][1], KINDS[t_kind][1]
    for a, b in kind_pairs(q_kind, t_kind):
        x, y = enc_q(a), enc_t(b)
        want = expected(a, b)
        for name in FUNCTIONS:
            f = getattr(mod, name)
            # Both orders: the table side is the one-byte or the shorter one
            # whichever argument it is.
            assert f(x, y) == want[name], (name, len(a), len(b))
            assert f(y, x) == expected(b, a)[name], (name, len(b), len(a))


# Int lists of every length the kernels change at, related and unrelated,
# the target holding values the query does not (as ints of the same small
# range, so they are read in place).
@pytest.mark.parametrize("m", LENGTHS)
def test_int_lists_against_references(mod, m):
    require(mod, *FUNCTIONS)
    rng = random.Random(m)
    for _ in range(3):
        a = [rng.randrange(-5, 20) for _ in range(m)]
        for b in (mutate(rng, a, 30, rng.randrange(1, 6)),
                  [rng.randrange(-5, 30) for _ in range(max(0, m + rng.randrange(-4, 5)))]):
            want = expected(tuple(a), tuple(b))
            back = expected(tuple(b), tuple(a))
            for name in FUNCTIONS:
                f = getattr(mod, name)
                assert f(a, b) == want[name], (name, len(a), len(b))
                assert f(b, a) == back[name], (name, len(b), len(a))


# Jaro's one-word run over a table side whose positions all find a partner
# (its top position 63 included, and a window that covers the whole side
# once the other side reaches 128), in orders that make many or no
# transpositions, and against a side that holds none of its symbols: the
# matched positions and the transposition count must come out as the plain
# programme's.  OSA is checked over the same pairs.  Each case gives the
# other side from the table side's ids; `own` is a symbol of the other
# side's kind that the table side does not hold.
FULL_MATCH_CASES = {
    "same then own": lambda a, own: a + [own],
    "reversed": lambda a, own: [own] + a[::-1],
    "rotated by one": lambda a, own: a[1:] + a[:1] + [own],
    "pairs swapped": lambda a, own: [x for i in range(0, len(a) - 1, 2)
                                     for x in (a[i + 1], a[i])] + a[len(a) & ~1:] + [own],
    "repeated to 128": lambda a, own: (a * (128 // len(a) + 1))[:127] + [own],
    "repeated to 300": lambda a, own: [own] + (a * (300 // len(a) + 1))[:299],
    "none held": lambda a, own: [own] * len(a),
}
FULL_MATCH_KINDS = [("ascii", "ucs2 mixed", CYRILLIC), ("ascii", "ucs4 mixed", EMOJI),
                    ("ucs2 mixed", "ucs4 mixed", EMOJI), ("ucs4 mixed", "ucs2 mixed", CYRILLIC),
                    ("ucs2 mixed", "ascii", ASCII[8:])]


@pytest.mark.parametrize("case", FULL_MATCH_CASES)
@pytest.mark.parametrize("a_kind, b_kind, own", FULL_MATCH_KINDS)
def test_jaro_word_run_with_every_position_matched(mod, case, a_kind, b_kind, own):
    names = ("jaro_similarity", "jaro_winkler_similarity", "damerau_levenshtein_score")
    require(mod, *names)
    rng = random.Random(f"{case}|{a_kind}|{b_kind}")
    for m in (1, 2, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64):
        # The table side's own wide symbols, if any, and ASCII letters,
        # which every other side can hold too.
        wide = {"ascii": [], "ucs2 mixed": list(CYRILLIC), "ucs4 mixed": list(EMOJI)}[a_kind]
        a = [rng.choice(list(ASCII[:8]) + wide) for _ in range(m)]
        if wide and not any(x in wide for x in a):
            a[-1] = wide[0]
        b = FULL_MATCH_CASES[case](a, rng.choice(list(own)))
        x, y = KINDS[a_kind][1](a), KINDS[b_kind][1](b)
        want, back = expected(tuple(a), tuple(b)), expected(tuple(b), tuple(a))
        for name in names:
            f = getattr(mod, name)
            assert f(x, y) == want[name], (name, m, len(b))
            assert f(y, x) == back[name], (name, len(b), m)


# A compared table side of every length up to 33 units of each width (its
# registers zero past its last unit), against a side that holds U+0000,
# which those zero lanes must not match, and the side's own symbols; the
# ends differ, so that no common prefix or suffix shortens the side.
@pytest.mark.parametrize("wide", ["\u0430\u0431\u0432", "\U0001F600\U0001F601"])
@pytest.mark.parametrize("table_width", ["one-byte", "wide"])
def test_compared_side_of_every_length(mod, wide, table_width):
    require(mod, *FUNCTIONS)
    rng = random.Random(f"{wide}|{table_width}")
    own = "abc" if table_width == "one-byte" else wide
    for m in range(1, 34):
        for _ in range(4):
            a = "x" + "".join(rng.choice(own) for _ in range(m - 1))
            n = max(1, m + rng.randrange(-3, 4))
            b = "".join(rng.choice("\0ab" + wide) for _ in range(n)) + "y"
            if table_width == "wide":
                b = b.replace(wide[0], "a")
            want = expected(tuple(map(ord, a)), tuple(map(ord, b)))
            back = expected(tuple(map(ord, b)), tuple(map(ord, a)))
            for name in FUNCTIONS:
                f = getattr(mod, name)
                assert f(a, b) == want[name], (name, m, n)
                assert f(b, a) == back[name], (name, n, m)
