"""OSA distance (restricted Damerau-Levenshtein): pairwise, normalised, one
query against many targets, top-k.  Also holds the input helpers that the
other edit-distance test files import."""

import gc
import random
import sys
import threading

import pytest

from conftest import require

np = pytest.importorskip("numpy")

BOUNDARY_LENGTHS = [0, 1, 2, 5, 63, 64, 65, 127, 128, 129]

# How a list of small symbol ids (0..15) is handed to the module: the byte
# road (bytes, one-byte str, and a mix of both), the token road through
# each str storage kind, and sequences of hashable objects.
ENCODINGS = {
    "bytes": lambda s: bytes(97 + x for x in s),
    "latin1": lambda s: "".join(chr(0xE0 + x) for x in s),
    "ucs2": lambda s: "".join(chr(0x4E00 + x) for x in s),
    "ucs4": lambda s: "".join(chr(0x1F600 + x) for x in s),
    "tuple": lambda s: tuple(f"t{x}" for x in s),
    "ints": lambda s: [10**30 + x for x in s],
}


def encode_pair(kind, a, b):
    if kind == "mixed":  # bytes against a one-byte str
        return ENCODINGS["bytes"](a), "".join(chr(97 + x) for x in b)
    enc = ENCODINGS[kind]
    return enc(a), enc(b)


PAIR_KINDS = list(ENCODINGS) + ["mixed"]


def random_symbols(rng, n, alphabet=4):
    return [rng.randrange(alphabet) for _ in range(n)]


def mutate(rng, s, alphabet=4, edits=3):
    """s with a few substitutions, indels and adjacent swaps."""
    s = list(s)
    for _ in range(edits):
        op = rng.randrange(4)
        i = rng.randrange(len(s) + 1)
        if op == 0 and i < len(s):
            s[i] = rng.randrange(alphabet)
        elif op == 1:
            s.insert(i, rng.randrange(alphabet))
        elif op == 2 and i < len(s):
            del s[i]
        elif i + 1 < len(s):
            s[i], s[i + 1] = s[i + 1], s[i]
    return s


def random_pairs(seed, lengths=BOUNDARY_LENGTHS, per_length=3):
    """Query/target symbol lists straddling the word boundaries: related
    targets (a few edits away, with swaps) and unrelated ones."""
    rng = random.Random(seed)
    out = []
    for m in lengths:
        for _ in range(per_length):
            a = random_symbols(rng, m, rng.choice([2, 4, 16]))
            b = mutate(rng, a, 4, rng.randrange(0, 6)) if rng.random() < 0.7 else \
                random_symbols(rng, max(0, m + rng.randrange(-5, 6)))
            out.append((a, b))
    return out


def normalized(d, size):
    if size == 0:
        return 1.0
    r = d / size
    return 0.0 if r >= 1 else 1.0 - r


class Text(str):
    pass


class Raw(bytes):
    pass


def std_heap_select(*args):
    from test_levenshtein_many import std_heap_select as select
    return select(*args)


# --- reference -------------------------------------------------------------


def ref_osa(a, b):
    """D(i, j) of the optimal string alignment recurrence, full matrix."""
    a, b = list(a), list(b)
    m, n = len(a), len(b)
    d = [[0] * (n + 1) for _ in range(m + 1)]
    for i in range(m + 1):
        d[i][0] = i
    for j in range(n + 1):
        d[0][j] = j
    for i in range(1, m + 1):
        for j in range(1, n + 1):
            v = min(d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] != b[j - 1]))
            if i > 1 and j > 1 and a[i - 1] == b[j - 2] and a[i - 2] == b[j - 1]:
                v = min(v, d[i - 2][j - 2] + 1)
            d[i][j] = v
    return d[m][n]


# --- pairwise --------------------------------------------------------------


@pytest.mark.parametrize("a, b, expected", [
    ("ab", "ba", 1),
    ("abc", "acb", 1),
    ("ca", "abc", 3),
    ("abcdef", "bacdfe", 2),
    ("", "abc", 3),
    ("a" * 70, "", 70),
    ("", "", 0),
    (b"abc", "abc", 0),
    (b"caf\xe9", "caf\u00e9", 0),
    ("\u0100\u0101", "\u0101\u0100", 1),
    (["x", 1], [1, "x"], 1),
    (Text("ab"), Raw(b"ba"), 1),
    (Text("\u0100b"), "b\u0100", 1),
])
def test_known_distances(mod, a, b, expected):
    require(mod, "damerau_levenshtein_score")
    assert mod.damerau_levenshtein_score(a, b) == expected


@pytest.mark.parametrize("kind", PAIR_KINDS)
def test_random_pairs_against_reference(mod, kind):
    require(mod, "damerau_levenshtein_score", "damerau_levenshtein_normalized_score")
    for a, b in random_pairs(seed=len(kind)):
        d = ref_osa(a, b)
        qa, qb = encode_pair(kind, a, b)
        assert mod.damerau_levenshtein_score(qa, qb) == d, (a, b)
        assert mod.damerau_levenshtein_score(qb, qa) == d
        assert mod.damerau_levenshtein_normalized_score(qa, qb) == \
            normalized(d, max(len(a), len(b)))


@pytest.mark.parametrize("m", [64, 65, 128, 129])
def test_transpositions_at_the_ends(mod, m):
    """Swaps of the first and last two symbols, on both sides of the word
    boundary (one word with VP all ones at 64; three rows from 65)."""
    require(mod, "damerau_levenshtein_score")
    rng = random.Random(m)
    a = random_symbols(rng, m, 16)
    a[0], a[1], a[-2], a[-1] = 0, 1, 2, 3
    b = [a[1], a[0]] + a[2:-2] + [a[-1], a[-2]]
    for kind in ("bytes", "ucs2", "tuple"):
        qa, qb = encode_pair(kind, a, b)
        assert mod.damerau_levenshtein_score(qa, qb) == ref_osa(a, b) == 2


def test_against_peer(mod):
    require(mod, "damerau_levenshtein_score", "damerau_levenshtein_normalized_score")
    osa = pytest.importorskip("rapidfuzz.distance.OSA")
    rng = random.Random(7)
    for _ in range(200):
        m = rng.choice([0, 3, 30, 63, 64, 65, 100, 200])
        a = random_symbols(rng, m, 5)
        b = mutate(rng, a, 5, rng.randrange(8))
        for kind in ("bytes", "ucs2", "ucs4"):
            qa, qb = encode_pair(kind, a, b)
            assert mod.damerau_levenshtein_score(qa, qb) == osa.distance(qa, qb)
            assert mod.damerau_levenshtein_normalized_score(qa, qb) == \
                pytest.approx(osa.normalized_similarity(qa, qb), abs=1e-12)


@pytest.mark.parametrize("a, b, expected", [
    ("", "", 1.0), ("", "ab", 0.0), ("ab", "", 0.0), ("ab", "ba", 0.5), ("abc", "xyz", 0.0),
    ("abcd", "abdc", 0.75),
])
def test_normalized_cases(mod, a, b, expected):
    require(mod, "damerau_levenshtein_normalized_score")
    assert mod.damerau_levenshtein_normalized_score(a, b) == expected


@pytest.mark.parametrize("func", ["damerau_levenshtein_score",
                                  "damerau_levenshtein_normalized_score"])
def test_pair_errors(mod, func):
    require(mod, func)
    f = getattr(mod, func)
    with pytest.raises(TypeError, match="^bytes and str inputs cannot be aligned directly"):
        f(b"ab", "a\u0100")
    with pytest.raises(TypeError, match="^ndarray inputs are only supported"):
        f(bytearray(b"ab"), b"ab")
    with pytest.raises(TypeError, match="^target must be bytes, str, or a sequence"):
        f("ab", 5)
    with pytest.raises(TypeError, match="unhashable"):
        f([[1]], [1])


# --- one query against many targets ----------------------------------------

SCORES = ("damerau_levenshtein_scores", "damerau_levenshtein_normalized_scores")
TOPK = ("damerau_levenshtein_top_k", "damerau_levenshtein_normalized_top_k")


@pytest.mark.parametrize("m", [0, 1, 2, 63, 64, 65, 129])
@pytest.mark.parametrize("count", [0, 1, 2, 7, 16])
def test_vector_road_matches_pairs(mod, m, count):
    """The two-lane kernel (byte query of 1..64 bytes), and the per-target
    road that one non-byte target forces, give the pairwise distances;
    odd counts, empty targets and unequal lengths in one register."""
    require(mod, *SCORES, "damerau_levenshtein_score")
    rng = random.Random(m * 31 + count)
    a = random_symbols(rng, m)
    syms = [a, [], mutate(rng, a), random_symbols(rng, 3 * m + 7)]
    syms += [mutate(rng, a, 4, rng.randrange(6)) for _ in range(count)]
    syms = syms[:count]
    q = ENCODINGS["bytes"](a)
    targets = [ENCODINGS["bytes"](t) if i % 2 else ENCODINGS["latin1"](t).translate(
        {0xE0 + x: 97 + x for x in range(16)}) for i, t in enumerate(syms)]
    expected = [ref_osa(a, t) for t in syms]
    got = mod.damerau_levenshtein_scores(q, targets)
    assert got.dtype == np.int64 and got.shape == (count,)
    assert got.tolist() == expected
    mixed = mod.damerau_levenshtein_scores(q, targets + [list(q)])
    assert mixed.tolist() == expected + [0]
    sims = mod.damerau_levenshtein_normalized_scores(q, targets)
    assert sims.dtype == np.float64
    assert sims.tolist() == [normalized(d, max(m, len(t))) for d, t in zip(expected, syms)]


def test_modules_agree_on_batches(varnel, generic):
    require(varnel, *SCORES)
    require(generic, *SCORES)
    rng = random.Random(3)
    for m in (1, 17, 64, 65):
        a = random_symbols(rng, m, 6)
        q = ENCODINGS["bytes"](a)
        targets = [ENCODINGS["bytes"](mutate(rng, a, 6, rng.randrange(10)))
                   for _ in range(41)] + [b""]
        for f in SCORES:
            assert getattr(varnel, f)(q, targets).tolist() == \
                getattr(generic, f)(q, targets).tolist()


def test_scores_of_mixed_targets(mod):
    require(mod, *SCORES)
    targets = ["ab", b"ba", ["b", "a"], "\u0100a", ("a",), ""]
    expected = [0, 1, 1, 2, 1, 2]
    assert mod.damerau_levenshtein_scores("ab", targets).tolist() == expected
    assert mod.damerau_levenshtein_scores("ab", targets).tolist() == \
        [mod.damerau_levenshtein_score("ab", t) for t in targets]
    assert mod.damerau_levenshtein_normalized_scores("ab", targets).tolist() == \
        [1.0, 0.5, 0.5, 0.0, 0.5, 0.0]
    # a str as targets is a sequence of one-character targets
    assert mod.damerau_levenshtein_scores("ab", "abc").tolist() == [1, 1, 2]


def test_generators_read_once(mod):
    require(mod, *SCORES, *TOPK)
    targets = ["abc", "acb", "", "cab"]
    assert mod.damerau_levenshtein_scores("abc", (t for t in targets)).tolist() == [0, 1, 3, 2]
    assert mod.damerau_levenshtein_normalized_scores("abc", iter(targets)).tolist() == \
        pytest.approx([1.0, 2 / 3, 0.0, 1 / 3])
    assert mod.damerau_levenshtein_top_k(iter("abc"), iter(targets), 1) == [("abc", 0, 0)]


@pytest.mark.parametrize("seed", range(3))
def test_top_k_selects_from_the_scores(mod, seed):
    require(mod, *SCORES, *TOPK)
    rng = random.Random(seed)
    a = random_symbols(rng, rng.choice([5, 40, 70]), 3)
    targets = [ENCODINGS["bytes"](mutate(rng, a, 3, rng.randrange(6))) for _ in range(40)]
    targets.append(targets[2])
    q = ENCODINGS["bytes"](a)
    d = mod.damerau_levenshtein_scores(q, targets).tolist()
    s = mod.damerau_levenshtein_normalized_scores(q, targets).tolist()
    for k in (0, 1, 3, 40, 41, 100):
        got = mod.damerau_levenshtein_top_k(q, targets, k)
        assert [(sc, i) for _, sc, i in got] == std_heap_select(d, k, True)
        assert all(t is targets[i] for t, _, i in got)
        got = mod.damerau_levenshtein_normalized_top_k(q, targets, k)
        assert [(sc, i) for _, sc, i in got] == std_heap_select(s, k, False)


@pytest.mark.parametrize("func", SCORES + TOPK)
def test_many_errors(mod, func):
    require(mod, func)
    f = getattr(mod, func)
    with pytest.raises(TypeError, match="^targets must be a sequence of target sequences$"):
        f("abc", 5)
    with pytest.raises(TypeError, match="bytes and str inputs cannot be aligned"):
        f(b"abc", [b"abc", "\u0100"])
    assert len(f("abc", [])) == 0


@pytest.mark.parametrize("func", TOPK)
def test_top_k_argument_errors(mod, func):
    require(mod, func)
    f = getattr(mod, func)
    for single in ("abc", b"abc"):
        with pytest.raises(TypeError, match="^targets must be an iterable of target "
                                            "sequences, not a single str/bytes$"):
            f("abc", single)
    for bad_k in (-1, 1.5):
        with pytest.raises(TypeError, match="incompatible function arguments"):
            f("abc", ["a"], bad_k)
    assert f("abc", ["a", "b"], 0) == []


def test_lock_released_from_threshold(varnel):
    require(varnel, "damerau_levenshtein_scores")
    from test_levenshtein_many import progress_during
    targets = [b"ab" * 300_000] * 100
    assert progress_during(lambda: varnel.damerau_levenshtein_scores(b"a" * 61, targets)) > 0
    assert progress_during(lambda: varnel.damerau_levenshtein_scores(b"a" * 60, targets)) == 0


def test_clearing_targets_during_call(varnel):
    """While the lock is released nothing borrowed from the caller's list is
    read: another thread that empties the list changes nothing."""
    require(varnel, "damerau_levenshtein_scores")
    rng = random.Random(2)
    q = bytes(rng.choice(b"abcd") for _ in range(64))
    targets = [rng.randbytes(20_000) + bytes([i]) for i in range(100)]
    expected = varnel.damerau_levenshtein_scores(q, list(targets)).tolist()
    go = threading.Event()

    def clear():
        go.wait()
        targets.clear()
        gc.collect()

    worker = threading.Thread(target=clear)
    worker.start()
    interval = sys.getswitchinterval()
    sys.setswitchinterval(5.0)  # the worker runs only when the call lets go
    try:
        go.set()
        got = varnel.damerau_levenshtein_scores(q, targets)
    finally:
        sys.setswitchinterval(interval)
    worker.join()
    assert targets == []
    assert got.tolist() == expected
