"""One query against many targets: each entry equals the pairwise score."""
import random
import zlib

import numpy as np
import pytest

from align_reference import gotoh
from conftest import require

BATCH = ("smith_waterman_scores", "needleman_wunsch_scores", "smith_waterman_farrar_scores")
PAIR_OF = {
    "smith_waterman_scores": "smith_waterman_score",
    "needleman_wunsch_scores": "needleman_wunsch_score",
    "smith_waterman_farrar_scores": "smith_waterman_farrar_score",
}
GAPS = [
    dict(),
    dict(gap_score=-2),
    dict(gap_score=0),
    dict(gap_score=1),
    dict(gap_open_score=-3, gap_extend_score=-1),
    dict(gap_open_score=-1, gap_extend_score=-2),
    dict(gap_open_score=1, gap_extend_score=-1),
    dict(gap_open_score=-2, gap_extend_score=1),
]


def gap_pair(g):
    o = g.get("gap_open_score", g.get("gap_score", -1))
    return o, g.get("gap_extend_score", o)


def random_targets(rng, alphabet, kind):
    lengths = [0, 1, 2, 7, 8, 9, 15, 16, 17, 31, 32, 33] + [rng.randrange(0, 70) for _ in range(6)]
    rng.shuffle(lengths)
    out = []
    for n in lengths:
        seq = [rng.choice(alphabet) for _ in range(n)]
        out.append(kind(seq))
    return out


KINDS = {
    "ascii": ("acgt", lambda s: "".join(s)),
    "wide_str": ("aé€😀b", lambda s: "".join(s)),
    "bytes": (b"ACGTN", bytes),
    "tuple": ((1, 2, 3, "x"), tuple),
    "array": (list(range(5)), lambda s: np.array(s, dtype=np.int64)),
}


@pytest.mark.parametrize("fn", BATCH)
@pytest.mark.parametrize("kind", sorted(KINDS))
@pytest.mark.parametrize("gaps", GAPS, ids=str)
def test_each_entry_equals_pairwise_and_reference(mod, fn, kind, gaps):
    require(mod, fn)
    if kind == "array" and mod.__name__.endswith("_generic"):
        pytest.skip("the generic module's batch functions refuse ndarray targets")
    rng = random.Random(zlib.crc32(repr((fn, kind, gaps)).encode()))
    alphabet, make = KINDS[kind]
    if kind == "bytes":
        alphabet = list(alphabet)
    query = make([rng.choice(alphabet) for _ in range(rng.randrange(1, 40))])
    targets = random_targets(rng, alphabet, make)
    got = getattr(mod, fn)(query, targets, match_score=3, mismatch_score=-2, **gaps)
    assert isinstance(got, np.ndarray) and got.dtype == np.int64 and got.shape == (len(targets),)
    pair = getattr(mod, PAIR_OF[fn])
    o, e = gap_pair(gaps)
    local = fn != "needleman_wunsch_scores"
    for t, s in zip(targets, got):
        assert s == pair(query, t, match_score=3, mismatch_score=-2, **gaps)
        assert s == gotoh(list(query), list(t), (3, -2), o, e, local)


def outcome(f, *args, **kwargs):
    try:
        return f(*args, **kwargs)
    except (TypeError, ValueError) as e:
        return type(e)


def pair_or_error(f, *args, **kwargs):
    try:
        return f(*args, **kwargs)
    except ValueError as e:
        return type(e)


@pytest.mark.parametrize("width", [None, 0, 8, 16, 32, 64])
@pytest.mark.parametrize("fn", BATCH)
def test_every_width_and_generator_match_list(mod, fn, width):
    require(mod, fn)
    rng = random.Random(7)
    query = "".join(rng.choice("ab") for _ in range(25))
    for longest in (20, 40):
        targets = ["".join(rng.choice("abc") for _ in range(rng.randrange(0, longest)))
                   for _ in range(9)]
        for gaps in (dict(), dict(gap_score=1), dict(gap_open_score=-2, gap_extend_score=-1)):
            f = getattr(mod, fn)
            pair = getattr(mod, PAIR_OF[fn])
            want = [pair_or_error(pair, query, t, width=width, **gaps) for t in targets]
            if ValueError in want:
                # A width too narrow for one pair is too narrow for the batch.
                with pytest.raises(ValueError, match="narrower"):
                    f(query, targets, width=width, **gaps)
                continue
            as_list = f(query, targets, width=width, **gaps)
            as_gen = f(query, (t for t in targets), width=width, **gaps)
            np.testing.assert_array_equal(as_list, as_gen)
            assert list(as_list) == want


@pytest.mark.parametrize("m", [1, 2, 3, 4, 5, 8, 9, 15, 16, 17, 31, 33, 65])
@pytest.mark.parametrize("text", [False, True])
def test_shared_profile_across_segment_boundaries(mod, m, text):
    """Byte-like batches of many lengths and symbols (one profile for all)."""
    require(mod, "smith_waterman_scores")
    rng = random.Random(m * 2 + text)
    conv = (lambda b: b.decode("latin-1")) if text else (lambda b: b)
    alphabet = b"ACGT\xe9\x00"
    query = conv(bytes(rng.choice(alphabet) for _ in range(m)))
    raw = [bytes(rng.choice(alphabet) for _ in range(n)) for n in (0, 1, m, m + 1, 2 * m + 3, 40)]
    raw.append(b"XYZ")  # symbols the query lacks
    raw.append(bytes(query, "latin-1") if text else query)
    targets = [conv(t) for t in raw]
    cases = ((2, -1, -1, -1), (3, -2, -2, -2), (1, -1, 0, 0), (5, -3, -4, -4),
             (2, -1, -3, -1), (3, -2, -1, -2), (4, -1, -5, 0), (2, -2, 0, -1))
    for match, mismatch, open_, extend in cases:
        for fn in BATCH:
            local = fn != "needleman_wunsch_scores"
            want = [gotoh(list(query), list(t), (match, mismatch), open_, extend, local)
                    for t in targets]
            got = getattr(mod, fn)(query, targets, match_score=match, mismatch_score=mismatch,
                                   gap_open_score=open_, gap_extend_score=extend)
            assert list(got) == want, (fn, match, mismatch, open_, extend)


@pytest.mark.parametrize("fn", ["smith_waterman_scores", "needleman_wunsch_scores"])
def test_large_scores_pick_a_wide_lane(mod, fn):
    require(mod, fn)
    pair = getattr(mod, PAIR_OF[fn])
    q = b"AC" * 150
    targets = [q, q[:10], b"", q + q, b"CA" * 151]
    for match in (1, 100, 10**6, 10**12):
        for gaps in (dict(gap_score=-1), dict(gap_open_score=-3 * match, gap_extend_score=-1)):
            got = getattr(mod, fn)(q, targets, match_score=match, **gaps)
            assert list(got) == [pair(q, t, match_score=match, **gaps) for t in targets]
    with pytest.raises(ValueError, match="width must be"):
        getattr(mod, fn)(q, targets, width=7)
    with pytest.raises(ValueError, match="narrower"):
        getattr(mod, fn)(q, targets, width=8)


def test_global_small_fixture(mod):
    require(mod, "needleman_wunsch_scores")
    got = mod.needleman_wunsch_scores(b"AB", [b"CD", b"AB", b""])
    assert list(got) == [-2, 4, -2]
    got = mod.needleman_wunsch_scores(b"", [b"CD", b"", b"ABC"], gap_open_score=-3,
                                      gap_extend_score=-1)
    assert list(got) == [-4, 0, -5]


def test_farrar_scores_equal_farrar_pair_score(mod):
    require(mod, "smith_waterman_farrar_scores", "smith_waterman_farrar_score")
    rng = random.Random(3)
    query = bytes(rng.choice(b"ACGT") for _ in range(30))
    targets = [bytes(rng.choice(b"ACGT") for _ in range(rng.randrange(0, 50))) for _ in range(12)]
    for gaps in GAPS:
        got = mod.smith_waterman_farrar_scores(query, targets, **gaps)
        want = [mod.smith_waterman_farrar_score(query, t, **gaps) for t in targets]
        assert list(got) == want


def test_farrar_per_target_road_refuses_many_symbols(mod):
    require(mod, "smith_waterman_farrar_scores", "smith_waterman_scores")
    many = "".join(chr(0x100 + i) for i in range(300))
    # The full dispatcher scores it on a wide road ...
    got = mod.smith_waterman_scores("ab", [many], gap_score=1)
    assert got[0] == mod.smith_waterman_score("ab", many, gap_score=1)
    # ... the striped 8-bit road does not.
    with pytest.raises(ValueError):
        mod.smith_waterman_farrar_scores("ab", [many], gap_score=1)


@pytest.mark.parametrize("fn", BATCH + ("smith_waterman_top_k",))
@pytest.mark.parametrize("targets", ["abc", b"abc"])
@pytest.mark.parametrize("gap", [-1, 1])
def test_single_text_targets_refused(mod, fn, targets, gap):
    require(mod, fn)
    with pytest.raises(TypeError, match="not a single str/bytes"):
        getattr(mod, fn)("abc", targets, gap_score=gap)


@pytest.mark.parametrize("fn", BATCH)
def test_empty_and_not_iterable(mod, fn):
    require(mod, fn)
    f = getattr(mod, fn)
    got = f("abc", [])
    assert got.dtype == np.int64 and got.shape == (0,)
    with pytest.raises(TypeError, match="targets must be a sequence of target sequences"):
        f("abc", 5)


def test_top_k_selection(mod):
    require(mod, "smith_waterman_top_k", "smith_waterman_scores")
    rng = random.Random(11)
    query = "".join(rng.choice("acgt") for _ in range(20))
    targets = ["".join(rng.choice("acgt") for _ in range(rng.randrange(0, 30))) for _ in range(10)]
    targets[7] = targets[2]  # a tie: the earlier target must stay
    for gaps in (dict(), dict(gap_score=1), dict(gap_open_score=-3, gap_extend_score=-1)):
        scores = list(mod.smith_waterman_scores(query, targets, **gaps))
        every = mod.smith_waterman_top_k(query, targets, k=10, **gaps)
        assert every == [(t, s, i) for i, (t, s) in enumerate(zip(targets, scores))]
        assert mod.smith_waterman_top_k(query, iter(targets), k=99, **gaps) == every
        top = mod.smith_waterman_top_k(query, targets, k=3, **gaps)
        assert len(top) == 3
        want = sorted(range(10), key=lambda i: (-scores[i], i))[:3]
        assert sorted(i for _, _, i in top) == sorted(want)
        assert top[0][1] == min(s for _, s, _ in top)
        assert all(t is targets[i] and s == scores[i] for t, s, i in top)
    assert mod.smith_waterman_top_k(query, targets, k=0) == []
    assert mod.smith_waterman_top_k(query, []) == []
    with pytest.raises(TypeError):
        mod.smith_waterman_top_k(query, targets, 3)


def test_query_iterator_read_once(mod):
    require(mod, "smith_waterman_scores")
    targets = ["abc", "bca", "", "cab"]
    got = mod.smith_waterman_scores(iter("abc"), targets)
    assert list(got) == list(mod.smith_waterman_scores("abc", targets))


def test_failure_on_one_target_fails_whole_call(mod):
    require(mod, "smith_waterman_scores")
    with pytest.raises(Exception):
        mod.smith_waterman_scores("abc", ["abc", 5, "abc"])


@pytest.mark.parametrize("fn", BATCH)
@pytest.mark.parametrize(
    "query, targets, message",
    [
        (b"abc", ["abc", "ab"], "bytes and str inputs cannot be aligned"),
        ("abc", [b"abc"], "bytes and str inputs cannot be aligned"),
        (np.array([1, 2], np.int8), [np.array([1], np.uint8)], "must all share the same dtype"),
        (np.array([1, 2], np.int8), [b"ab"], "mixing ndarray with bytes/str/sequence"),
        (b"ab", [np.array([1], np.int8)], "cannot align against a non-ndarray query"),
        (5, [], "query must be bytes, str, or a sequence"),
    ],
)
def test_batch_input_errors(varnel, fn, query, targets, message):
    require(varnel, fn)
    with pytest.raises(TypeError, match=message):
        getattr(varnel, fn)(query, targets)


@pytest.mark.parametrize("fn", BATCH)
def test_batch_mixed_kinds_score_as_items(varnel, fn):
    """A str query with tuple targets: every item compares by equality."""
    require(varnel, fn)
    f = getattr(varnel, fn)
    got = f("abca", [("a", "b", "c"), "bca", ("x",), ()])
    want = f(("a", "b", "c", "a"), [("a", "b", "c"), ("b", "c", "a"), ("x",), ()])
    np.testing.assert_array_equal(got, want)


@pytest.mark.parametrize("fn", BATCH)
def test_batch_over_256_symbols_in_total(varnel, fn):
    """The batch shares one symbol space: each pair would fit 8-bit channels,
    but more than 256 distinct objects across query and targets do not.  The
    Farrar batch (8-bit channels only) refuses them; the others score them on
    the wide-token road, every entry the pair's own score."""
    require(varnel, fn)
    query = tuple(range(100))
    targets = [tuple(range(50, 250)), tuple(range(250, 400)), tuple(range(0, 300, 2))]
    pair = getattr(varnel, PAIR_OF[fn])
    if fn == "smith_waterman_farrar_scores":
        with pytest.raises(ValueError, match="Farrar token channel supports at most 256 distinct"):
            getattr(varnel, fn)(query, targets)
    else:
        assert list(getattr(varnel, fn)(query, targets)) == [pair(query, t) for t in targets]
    fits = [tuple(range(50, 250)), tuple(range(0, 256, 2))]
    got = getattr(varnel, fn)(query, fits)
    assert list(got) == [pair(query, t) for t in fits]


@pytest.mark.parametrize("fn", BATCH)
def test_small_arrays_and_objects(varnel, fn):
    require(varnel, fn)
    rng = random.Random(5)
    pair = getattr(varnel, PAIR_OF[fn])
    for dtype in (np.int8, np.uint8):
        q = np.array([rng.randrange(4) for _ in range(21)], dtype=dtype)
        ts = [np.array([rng.randrange(4) for _ in range(n)], dtype=dtype) for n in (0, 3, 21, 40)]
        for gaps in GAPS:
            want = [outcome(pair, q, t, **gaps) for t in ts]
            errors = [w for w in want if isinstance(w, type)]
            if errors:  # a pair refused on its own road fails the whole call
                with pytest.raises(errors[0]):
                    getattr(varnel, fn)(q, ts, **gaps)
            else:
                assert list(getattr(varnel, fn)(q, ts, **gaps)) == want
    q = [1, "a", (2, 3), None]
    ts = [[None, 1], ("a", (2, 3), 1), [], (4.5, None, "a")]
    for gaps in GAPS:
        assert list(getattr(varnel, fn)(q, ts, **gaps)) == [pair(q, t, **gaps) for t in ts]


@pytest.mark.parametrize("fn, mode", [("smith_waterman_scores", "local"),
                                      ("needleman_wunsch_scores", "global")])
@pytest.mark.parametrize("open_, extend", [(-1, -1), (-2, -2), (-3, -1), (-4, 0)])
def test_against_pairwise_aligner_peer(mod, fn, mode, open_, extend):
    Align = pytest.importorskip("Bio.Align")
    require(mod, fn)
    rng = random.Random(17)
    query = "".join(rng.choice("ACGT") for _ in range(40))
    targets = ["".join(rng.choice("ACGT") for _ in range(rng.randrange(1, 70))) for _ in range(30)]
    aligner = Align.PairwiseAligner(mode=mode, match_score=2, mismatch_score=-1,
                                    open_gap_score=open_, extend_gap_score=extend)
    got = getattr(mod, fn)(query, targets, gap_open_score=open_, gap_extend_score=extend)
    assert list(got) == [int(aligner.score(query, t)) for t in targets]


_CLEARING_ITEMS = r"""
import sys
mod = __import__("kelvro." + sys.argv[1], fromlist=["x"])

class Tok:
    def __init__(self, c):
        self.c = c

    def __hash__(self):
        return hash(self.c)

    def __eq__(self, other):
        return self.c == (other.c if isinstance(other, Tok) else other)

victims = []

class Clearing(Tok):
    # Empties every target list, and its own query, when first hashed.
    def __hash__(self):
        for v in victims:
            v.clear()
        return hash(self.c)

texts = ["abcd", "abce", "xbcd", "dcba"]
for name in ("smith_waterman_scores", "needleman_wunsch_scores",
             "smith_waterman_farrar_scores", "smith_waterman_top_k"):
    fn = getattr(mod, name)
    for gaps in (dict(), dict(gap_score=1), dict(gap_open_score=-3, gap_extend_score=-1)):
        plain = fn([Tok(c) for c in "abcd"], [[Tok(c) for c in t] for t in texts], **gaps)
        query = [Clearing(c) for c in "abcd"]
        targets = [[Tok(c) for c in t] for t in texts]
        victims[:] = targets + [query]
        got = fn(query, targets, **gaps)
        victims.clear()
        if name == "smith_waterman_top_k":
            # The entries hold the caller's (now emptied) targets: compare by position.
            plain = [(texts.index("".join(x.c for x in t)), s, i) for t, s, i in plain]
            got = [(i, s, i) for _, s, i in got]
        assert [tuple(e) if isinstance(e, tuple) else int(e) for e in got] == \
            [tuple(e) if isinstance(e, tuple) else int(e) for e in plain], (name, gaps, got, plain)
print("ok")
"""


def test_query_items_that_empty_the_targets(mod):
    # Every target is read before any item's __hash__ runs: the call scores
    # the targets it was given, in both modules and on every gap road.
    import subprocess
    import sys
    out = subprocess.run([sys.executable, "-c", _CLEARING_ITEMS, mod.__name__.split(".")[-1]],
                         capture_output=True, text=True, timeout=120)
    assert out.returncode == 0, out.stderr[-2000:]
    assert out.stdout.strip() == "ok"
