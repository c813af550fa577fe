"""Substitution-matrix scores: smith_waterman_*_matrix and
needleman_wunsch_*_matrix, linear and affine, pair and batch, in both modules.

The reference is align_reference's programme over the matrix's scores.  A
local gap may start at the top or left edge of the matrix in both modules;
the reference's other edge rule (no gap from the edge) differs from it only
for positive gap scores.
"""

import functools
import random
import threading

import numpy as np
import pytest

from align_reference import fast_gotoh, matrix_scores, sb, signed
from conftest import require

PAIR = ("smith_waterman_score_matrix", "needleman_wunsch_score_matrix")
BATCH = ("smith_waterman_scores_matrix", "needleman_wunsch_scores_matrix")
AFFINE_PAIR = ("smith_waterman_affine_score_matrix", "needleman_wunsch_affine_score_matrix")
AFFINE_BATCH = ("smith_waterman_affine_scores_matrix", "needleman_wunsch_affine_scores_matrix")
ALL = PAIR + BATCH + AFFINE_PAIR + AFFINE_BATCH

PAIR_TYPE = ("matrix-mode alignment expects byte-compatible inputs (bytes or 1-byte unicode); "
             "use SubstitutionMatrix.encode to map sequences to alphabet indices.")
AFFINE_PAIR_TYPE = ("matrix-mode affine alignment expects byte-compatible inputs (bytes or "
                    "1-byte unicode); use SubstitutionMatrix.encode to map sequences to "
                    "alphabet indices.")
BATCH_TYPE = ("matrix-mode batch alignment expects byte-compatible query and matrix buffer; "
              "use SubstitutionMatrix.encode to map sequences to alphabet indices.")
AFFINE_BATCH_TYPE = ("matrix-mode affine batch expects byte-compatible query and matrix "
                     "buffer; use SubstitutionMatrix.encode to map sequences to alphabet "
                     "indices.")
BOUND = "alignment score bound exceeds the 64-bit kernel capacity"


@pytest.fixture(autouse=True)
def _needs_matrix_mode(mod):
    require(mod, *ALL)


M = sb(5, -1, -2, -1, 4, -3, -2, -3, 6)  # stride 3, largest magnitude 6


# ----------------------------------------------------------------- reference

@functools.lru_cache(maxsize=4096)
def _cached_ref(q, t, matrix, stride, gaps, local, edge_gaps):
    go, ge = (gaps[0], gaps[0]) if len(gaps) == 1 else gaps
    return fast_gotoh(list(q), list(t), matrix_scores(signed(matrix), stride), go, ge, local,
                      edge_gaps)


def expected(mod, name, q, t, matrix, stride, *gaps):
    local = name.startswith("smith")
    return _cached_ref(tuple(q), tuple(t), bytes(matrix), stride, gaps, local, True)


# ------------------------------------------------------------ worked examples

@pytest.mark.parametrize("name, q, t, matrix, stride, gaps, score", [
    ("smith_waterman_score_matrix", [0, 1, 2], [2, 2, 0], M, 3, (), 6),
    ("needleman_wunsch_score_matrix", [0, 1, 2], [2, 2, 0], M, 3, (), 2),
    ("smith_waterman_score_matrix", [], [], M, 3, (), 0),
    ("needleman_wunsch_score_matrix", [], [], M, 3, (), 0),
    ("smith_waterman_score_matrix", [], [0, 1], M, 3, (-2,), 0),
    ("needleman_wunsch_score_matrix", [], [0, 1], M, 3, (-2,), -4),
    ("smith_waterman_score_matrix", [0], [0], sb(1), 1, (-100,), 1),
    ("needleman_wunsch_score_matrix", [0], [0], sb(1), 1, (-(1 << 40),), 1),
    ("smith_waterman_score_matrix", [0], [], sb(-128), 1, (-1,), 0),
    ("needleman_wunsch_score_matrix", [0], [], sb(-128), 1, (-1,), -1),
    ("needleman_wunsch_score_matrix", [], [], b"", 0, (), 0),
    ("smith_waterman_affine_score_matrix", [0, 1, 2, 1], [0, 2, 1], M, 3, (-3, -1), 12),
    ("needleman_wunsch_affine_score_matrix", [0, 1, 2, 1], [0, 2, 1], M, 3, (-3, -1), 12),
    ("smith_waterman_affine_score_matrix", [0, 1, 2, 1], [0, 2, 1], M, 3, (-5, -1), 10),
    ("needleman_wunsch_affine_score_matrix", [0, 1, 2, 1], [0, 2, 1], M, 3, (-5, -1), 10),
    ("smith_waterman_affine_score_matrix", [0, 1, 2], [2, 2, 0], M, 3, (-3, -1), 6),
    ("needleman_wunsch_affine_score_matrix", [0, 1, 2], [2, 2, 0], M, 3, (-3, -1), -2),
    ("needleman_wunsch_affine_score_matrix", [], [0, 1], M, 3, (-3, -1), -4),
    ("needleman_wunsch_affine_score_matrix", [], [], M, 3, (-3, -1), 0),
    ("smith_waterman_affine_score_matrix", [], [0, 1], M, 3, (-3, -1), 0),
    ("needleman_wunsch_affine_score_matrix", [0], [0], sb(1), 1, (300, -1), 600),
    ("smith_waterman_affine_score_matrix", [0], [0], sb(1), 1, (-(1 << 40), -1), 1),
    ("needleman_wunsch_affine_score_matrix", [0], [0], sb(1), 1, (-(1 << 40), -1), 1),
])
def test_worked_examples(mod, name, q, t, matrix, stride, gaps, score):
    assert getattr(mod, name)(bytes(q), bytes(t), matrix, stride, *gaps) == score


@pytest.mark.parametrize("name, gaps, scores", [
    ("smith_waterman_scores_matrix", (), [15, 6, 0]),
    ("needleman_wunsch_scores_matrix", (), [15, 4, -3]),
    ("smith_waterman_affine_scores_matrix", (-3, -1), [15, 6, 0]),
    ("needleman_wunsch_affine_scores_matrix", (-3, -1), [15, 2, -5]),
])
def test_batch_examples(mod, name, gaps, scores):
    fn = getattr(mod, name)
    targets = [bytes([0, 1, 2]), bytes([2]), b""]
    assert fn(bytes([0, 1, 2]), targets, M, 3, *gaps) == scores
    assert fn(bytes([0, 1, 2]), tuple(targets), M, 3, *gaps) == scores
    assert fn(bytes([0, 1, 2]), iter(targets), M, 3, *gaps) == scores
    assert fn(bytes([0, 1, 2]), [], M, 3, *gaps) == []


def test_str_arguments_are_read_as_bytes(mod):
    # A one-byte str gives its code points: as indices, and as signed entries
    # (code point 255 is -1).
    matrix = "\x05\xff\xff\x05"
    for name, gaps in ((PAIR[0], ()), (PAIR[1], ()), (AFFINE_PAIR[0], (-2, -1)),
                       (AFFINE_PAIR[1], (-2, -1))):
        fn = getattr(mod, name)
        want = expected(mod, name, [0, 1, 1], [1, 0, 1], sb(5, -1, -1, 5), 2, *(gaps or (-1,)))
        assert fn("\x00\x01\x01", b"\x01\x00\x01", matrix, 2, *gaps) == want
    # A str of targets is one target per character.
    assert mod.smith_waterman_scores_matrix(b"\x00\x01", "\x01\x00", matrix, 2) == [5, 5]


# --------------------------------------------------------- random differential

def random_case(rng, max_len, stride, magnitude):
    matrix = [rng.randint(-magnitude, magnitude) for _ in range(stride * stride)]
    if rng.random() < 0.2:
        matrix[rng.randrange(stride * stride)] = -magnitude  # the fill value
    m, n = rng.randint(0, max_len), rng.randint(0, max_len)
    q = [rng.randrange(stride) for _ in range(m)]
    t = [rng.randrange(stride) for _ in range(n)]
    if m and n and rng.random() < 0.6:  # a shared stretch
        k = rng.randint(1, min(m, n))
        i, j = rng.randint(0, m - k), rng.randint(0, n - k)
        t[j:j + k] = q[i:i + k]
    return q, t, sb(*matrix)


# (max length, stride, entry magnitude, gap pairs): from 8-bit lanes (small
# entries, short sequences) to 64-bit lanes (a huge gap score).
REGIMES = [
    (8, 3, 3, [(-1, -1), (-2, -1), (-1, -3), (2, 1), (-1, 1), (1, -1)]),
    (20, 4, 2, [(-1, -1), (-3, -1), (1, 1), (-2, 1)]),
    (40, 20, 60, [(-8, -8), (-11, -1), (5, 5), (-4, 3)]),
    (140, 24, 11, [(-4, -4), (-10, -1), (3, 3), (-6, 2)]),
    (70, 5, 127, [(-128, -128), (-300, -30), (200, -2)]),
    (30, 6, 9, [(-(1 << 20), -(1 << 20)), (-(1 << 20), -3), (-3, -(1 << 33))]),
]


def test_reference_edge_rules_agree_on_nonpositive_gaps():
    rng = random.Random(5)
    for _ in range(60):
        q, t, matrix = random_case(rng, 9, 4, 5)
        go, ge = -rng.randint(0, 4), -rng.randint(0, 4)
        a = fast_gotoh(q, t, matrix_scores(signed(matrix), 4), go, ge, True, edge_gaps=False)
        b = fast_gotoh(q, t, matrix_scores(signed(matrix), 4), go, ge, True, edge_gaps=True)
        assert a == b


@pytest.mark.parametrize("regime", range(len(REGIMES)))
def test_random_pairs_against_reference(mod, regime):
    max_len, stride, magnitude, gap_pairs = REGIMES[regime]
    rng = random.Random(1000 + regime)
    for _ in range(6 if max_len > 100 else 12):
        q, t, matrix = random_case(rng, max_len, stride, magnitude)
        for go, ge in gap_pairs:
            if go == ge:
                for name in PAIR:
                    got = getattr(mod, name)(bytes(q), bytes(t), matrix, stride, go)
                    assert got == expected(mod, name, q, t, matrix, stride, go), (name, q, t)
            for name in AFFINE_PAIR:
                got = getattr(mod, name)(bytes(q), bytes(t), matrix, stride, go, ge)
                assert got == expected(mod, name, q, t, matrix, stride, go, ge), (name, q, t)


# Query lengths around whole vectors of every lane width (the global affine
# kernels switch between their general, unpadded and square forms there).
@pytest.mark.parametrize("m", [1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65,
                               127, 128, 129, 1024])
def test_lane_boundaries(mod, m):
    rng = random.Random(m)
    stride = 5
    regimes = ((1, (-1, -1)), (3, (-2, -1)), (90, (-7, -2)), (20, (-5, -5)))
    for magnitude, gaps in regimes if m < 64 else regimes[1:3]:
        matrix = sb(*[rng.randint(-magnitude, magnitude) for _ in range(stride * stride)])
        q = [rng.randrange(stride) for _ in range(m)]
        lengths = {1, m, m + 1, 2 * m + 3} if m < 64 else {m, m + 1} if m < 1000 else {37}
        for n in sorted(lengths):
            t = [rng.randrange(stride) for _ in range(n)]
            if rng.random() < 0.5:
                t[:min(m, n)] = q[:min(m, n)]
            for name in AFFINE_PAIR:
                got = getattr(mod, name)(bytes(q), bytes(t), matrix, stride, *gaps)
                assert got == expected(mod, name, q, t, matrix, stride, *gaps), (name, n)
            for name in PAIR:
                got = getattr(mod, name)(bytes(q), bytes(t), matrix, stride, gaps[0])
                assert got == expected(mod, name, q, t, matrix, stride, gaps[0]), (name, n)


@pytest.mark.parametrize("affine", [False, True])
def test_batches_equal_pairs(mod, affine):
    # A batch takes its width from the longest target and builds one profile
    # for every index; each score must still be the pair's.
    rng = random.Random(77 + affine)
    names = AFFINE_BATCH if affine else BATCH
    pairs = AFFINE_PAIR if affine else PAIR
    for _ in range(8):
        stride = rng.randint(1, 30)
        magnitude = rng.choice([2, 10, 127])
        q, _, matrix = random_case(rng, rng.choice([5, 40, 150]), stride, magnitude)
        targets = [bytes(random_case(rng, rng.choice([3, 30, 200]), stride, 1)[1])
                   for _ in range(rng.randint(0, 7))]
        gaps = (rng.randint(-12, 0), rng.randint(-3, 0)) if affine else (rng.randint(-12, 0),)
        for batch, pair in zip(names, pairs):
            got = getattr(mod, batch)(bytes(q), targets, matrix, stride, *gaps)
            assert got == [getattr(mod, pair)(bytes(q), t, matrix, stride, *gaps)
                           for t in targets]


@pytest.mark.parametrize("affine", [False, True])
def test_batch_positive_gaps_match_the_pair_rule(mod, affine):
    rng = random.Random(5 + affine)
    stride = 4
    q, _, matrix = random_case(rng, 20, stride, 3)
    targets = [bytes(random_case(rng, 25, stride, 1)[1]) for _ in range(6)]
    gaps = (2, 1) if affine else (2,)
    names = AFFINE_BATCH if affine else BATCH
    for name in names:
        got = getattr(mod, name)(bytes(q), targets, matrix, stride, *gaps)
        assert got == [expected(mod, name, list(q), list(t), matrix, stride, *gaps)
                       for t in targets]


def test_modules_agree_on_every_gap_sign(varnel, generic):
    require(generic, *ALL)
    rng = random.Random(31)
    for _ in range(30):
        stride = rng.randint(1, 24)
        q, t, matrix = random_case(rng, 90, stride, rng.choice([4, 127]))
        go, ge = rng.randint(-15, 4), rng.randint(-5, 3)
        for name in PAIR:
            assert (getattr(varnel, name)(bytes(q), bytes(t), matrix, stride, go) ==
                    getattr(generic, name)(bytes(q), bytes(t), matrix, stride, go))
        for name in AFFINE_PAIR:
            assert (getattr(varnel, name)(bytes(q), bytes(t), matrix, stride, go, ge) ==
                    getattr(generic, name)(bytes(q), bytes(t), matrix, stride, go, ge))


@pytest.mark.parametrize("stride", [255, 256, 300])
def test_large_strides(mod, stride):
    # Every byte can be an index once stride passes 255; batches build a full
    # profile over the whole alphabet.
    rng = random.Random(stride)
    matrix = sb(*[rng.randint(-9, 9) for _ in range(stride * stride)])
    q = [rng.randrange(min(stride, 256)) for _ in range(40)]
    targets = [[rng.randrange(min(stride, 256)) for _ in range(rng.randint(0, 50))]
               for _ in range(4)]
    targets[0][:10] = q[:10]
    for pair, batch, gaps in ((PAIR[0], BATCH[0], (-3,)), (PAIR[1], BATCH[1], (-3,)),
                              (AFFINE_PAIR[0], AFFINE_BATCH[0], (-7, -1)),
                              (AFFINE_PAIR[1], AFFINE_BATCH[1], (-7, -1))):
        want = [expected(mod, pair, q, t, matrix, stride, *gaps) for t in targets]
        assert [getattr(mod, pair)(bytes(q), bytes(t), matrix, stride, *gaps)
                for t in targets] == want
        assert getattr(mod, batch)(bytes(q), [bytes(t) for t in targets], matrix, stride,
                                   *gaps) == want


def test_slots_are_rebuilt_between_calls(mod):
    # Long, short, long again, alternating matrices and strides: nothing of a
    # previous call's profile may leak into the next.
    rng = random.Random(3)
    cases = [random_case(rng, length, stride, 20)
             for length, stride in ((200, 20), (3, 2), (90, 9), (1, 1), (150, 20))]
    for _ in range(2):
        for q, t, matrix in cases:
            stride = int(round(len(matrix) ** 0.5))
            for name in PAIR:
                assert getattr(mod, name)(bytes(q), bytes(t), matrix, stride, -3) == \
                    expected(mod, name, q, t, matrix, stride, -3)
            for name in AFFINE_PAIR:
                assert getattr(mod, name)(bytes(q), bytes(t), matrix, stride, -5, -1) == \
                    expected(mod, name, q, t, matrix, stride, -5, -1)


def test_threads_use_their_own_slots(mod):
    rng = random.Random(9)
    jobs = [random_case(rng, 60, 7, 9) for _ in range(8)]
    want = [expected(mod, AFFINE_PAIR[1], q, t, m, 7, -4, -1) for q, t, m in jobs]
    results = [None] * len(jobs)

    def work(i):
        q, t, m = jobs[i]
        for _ in range(20):
            results[i] = mod.needleman_wunsch_affine_score_matrix(bytes(q), bytes(t), m, 7, -4, -1)

    threads = [threading.Thread(target=work, args=(i,)) for i in range(len(jobs))]
    for th in threads:
        th.start()
    for th in threads:
        th.join()
    assert results == want


# -------------------------------------------------------------------- errors

NOT_BYTES = [bytearray(b"\x00"), memoryview(b"\x00"), "\u0100", None, [0], 0]


@pytest.mark.parametrize("bad", NOT_BYTES, ids=repr)
@pytest.mark.parametrize("position", [0, 1, 2])
def test_pair_arguments_must_be_byte_compatible(mod, bad, position):
    for name, gaps, message in ((PAIR[0], (), PAIR_TYPE), (PAIR[1], (), PAIR_TYPE),
                                (AFFINE_PAIR[0], (-3, -1), AFFINE_PAIR_TYPE),
                                (AFFINE_PAIR[1], (-3, -1), AFFINE_PAIR_TYPE)):
        args = [b"\x00", b"\x00", b"\x01"]
        args[position] = bad
        with pytest.raises(TypeError) as info:
            getattr(mod, name)(*args, 1, *gaps)
        assert str(info.value) == message


@pytest.mark.parametrize("bad", NOT_BYTES, ids=repr)
def test_batch_query_and_matrix_must_be_byte_compatible(varnel, bad):
    for name, gaps, message in ((BATCH[0], (), BATCH_TYPE), (BATCH[1], (), BATCH_TYPE),
                                (AFFINE_BATCH[0], (-3, -1), AFFINE_BATCH_TYPE),
                                (AFFINE_BATCH[1], (-3, -1), AFFINE_BATCH_TYPE)):
        for args in ((bad, [b"\x00"], b"\x01"), (b"\x00", [b"\x00"], bad), (bad, [], b"\x01")):
            with pytest.raises(TypeError) as info:
                getattr(varnel, name)(*args, 1, *gaps)
            assert str(info.value) == message


def test_generic_lists_check_each_pair(generic):
    # _generic scores target by target: no target, no check; a bad item or a
    # bad matrix fails with the pair's message.
    assert generic.smith_waterman_scores_matrix(bytearray(), [], None, 1) == []
    with pytest.raises(TypeError, match="^matrix-mode alignment expects"):
        generic.smith_waterman_scores_matrix(b"\x00", [b"\x00"], bytearray(b"\x01"), 1)
    with pytest.raises(TypeError, match="^matrix-mode affine alignment expects"):
        generic.needleman_wunsch_affine_scores_matrix(b"\x00", b"\x00\x00", b"\x01", 1, -1, -1)


def test_varnel_batch_target_items(varnel):
    with pytest.raises(TypeError) as info:
        varnel.smith_waterman_scores_matrix(b"\x00", b"\x00\x00", b"\x01", 1)
    assert str(info.value) == "every target in matrix-mode batch must be bytes or 1-byte unicode"
    with pytest.raises(TypeError) as info:
        varnel.needleman_wunsch_affine_scores_matrix(b"\x00", [b"\x00", 5], b"\x01", 1, -1, -1)
    assert str(info.value) == ("every target in matrix-mode affine batch must be bytes or "
                               "1-byte unicode")


@pytest.mark.parametrize("name", BATCH + AFFINE_BATCH)
def test_targets_must_be_iterable(mod, name):
    gaps = (-3, -1) if "affine" in name else ()
    with pytest.raises(TypeError) as info:
        getattr(mod, name)(b"\x00", 5, b"\x01", 1, *gaps)
    assert str(info.value) == "targets must be a sequence of target sequences"


@pytest.mark.parametrize("matrix, stride, shown", [
    (b"\x00" * 3, 2, "3 does not match stride * stride = 4"),
    (b"\x00" * 10, 3, "10 does not match stride * stride = 9"),
    (b"", 1, "0 does not match stride * stride = 1"),
    (b"\x00", 0, "1 does not match stride * stride = 0"),
    (b"\x00", 1 << 32, "1 does not match stride * stride = 18446744073709551616"),
    (b"\x00", (1 << 64) - 1, "1 does not match stride * stride = "
                             "340282366920938463426481119284349108225"),
])
def test_matrix_size_must_be_stride_squared(mod, matrix, stride, shown):
    for name in ALL:
        gaps = (-3, -1) if "affine" in name else ()
        second = [b"\x00"] if "scores" in name else b"\x00"
        with pytest.raises(ValueError) as info:
            getattr(mod, name)(b"\x00", second, matrix, stride, *gaps)
        assert str(info.value) == "matrix buffer size " + shown


@pytest.mark.parametrize("q, t, stride, message", [
    (b"\x03", b"\x00", 3, "alphabet index 3 in the query is not below stride 3"),
    (b"\x00\x01", b"\x00\x09\x02", 3, "alphabet index 9 in the target is not below stride 3"),
    (b"\xff", b"\x00", 1, "alphabet index 255 in the query is not below stride 1"),
])
def test_indices_must_be_below_stride(varnel, generic, q, t, stride, message):
    require(generic, *ALL)
    matrix = b"\x01" * (stride * stride)
    for mod in (varnel, generic):
        for name in ALL:
            gaps = (-3, -1) if "affine" in name else ()
            second = [b"", t] if "scores" in name else t
            with pytest.raises(ValueError) as info:
                getattr(mod, name)(q, second, matrix, stride, *gaps)
            assert str(info.value) == message, (mod.__name__, name)


def test_indices_are_not_looked_up_against_an_empty_side(mod):
    # Nothing is read from the matrix when a side is empty.
    assert mod.needleman_wunsch_score_matrix(b"", b"\x07\x09", b"\x01", 1, -2) == -4
    assert mod.needleman_wunsch_affine_score_matrix(b"\x07", b"", b"\x01", 1, -3, -1) == -3
    assert mod.smith_waterman_scores_matrix(b"\x07", [b"", b""], b"", 0) == [0, 0]
    assert mod.needleman_wunsch_scores_matrix(b"\x07\x08", [b""], b"", 0, -2) == [-4]


@pytest.mark.parametrize("q, t, gaps", [
    (b"\x00", b"\x00", (-(1 << 62),)),
    (b"\x00\x00", b"\x00\x00", (-(1 << 62),)),
    (b"\x00", b"", (-(1 << 63),)),
    (b"", b"\x00", (-(1 << 63),)),
    (b"\x00", b"\x00", (-1, -(1 << 63))),
    (b"\x00", b"\x00", (1 << 62, -1)),
])
def test_bound_overflow(mod, q, t, gaps):
    names = AFFINE_PAIR if len(gaps) == 2 else PAIR
    batches = AFFINE_BATCH if len(gaps) == 2 else BATCH
    for name in names:
        with pytest.raises(OverflowError) as info:
            getattr(mod, name)(q, t, b"\x01", 1, *gaps)
        assert str(info.value) == BOUND
    for name in batches:
        with pytest.raises(OverflowError):
            getattr(mod, name)(q, [t], b"\x01", 1, *gaps)


def test_empty_sides_never_overflow(mod):
    assert mod.needleman_wunsch_score_matrix(b"", b"", b"\x01", 1, -(1 << 63)) == 0
    assert mod.smith_waterman_affine_score_matrix(b"", b"", b"\x01", 1, -(1 << 63), 0) == 0


# A global score with an empty side is one gap over the other side, formed
# in 64 bits: in 16-bit lanes (a saturating climb starts there whatever the
# other side's length) it would wrap past -32768.
@pytest.mark.parametrize("n, open_, extend", [
    (37856, -10, -2),       # -75720
    (971, -128, -128),      # -124288
    (16384, -2, -2),        # -32768, the last value of 16 bits
    (16385, -2, -2),        # -32770, past it
    (1 << 21, -127, -127),  # -266338304, past 16 bits many times over
])
@pytest.mark.parametrize("empty", ["query", "target"])
def test_global_empty_side_is_formed_in_64_bits(mod, n, open_, extend, empty):
    matrix = sb(2, -1, -1, 2)
    other = b"\x00" * n
    q, t = (b"", other) if empty == "query" else (other, b"")
    gap_run = open_ + (n - 1) * extend
    for query, target in ((q, t), (q.decode("latin-1"), t.decode("latin-1"))):
        assert mod.needleman_wunsch_affine_score_matrix(query, target, matrix, 2, open_,
                                                        extend) == gap_run
        assert mod.needleman_wunsch_score_matrix(query, target, matrix, 2, extend) == n * extend
        assert mod.smith_waterman_affine_score_matrix(query, target, matrix, 2, open_,
                                                      extend) == 0
    assert mod.needleman_wunsch_affine_scores_matrix(q, [t, t], matrix, 2, open_,
                                                     extend) == [gap_run, gap_run]
    assert mod.needleman_wunsch_scores_matrix(q, [t], matrix, 2, extend) == [n * extend]
    assert mod.smith_waterman_affine_scores_matrix(q, [t], matrix, 2, open_, extend) == [0]
    path = mod.needleman_wunsch_affine_path_info_matrix(q, t, matrix, 2, open_, extend)
    assert path.score == gap_run


@pytest.mark.parametrize("call", [
    lambda f: f(b"\x00", b"\x00", b"\x01", -1),
    lambda f: f(b"\x00", b"\x00", b"\x01", 1, 1.5),
    lambda f: f(b"\x00", b"\x00", b"\x01", 1.0),
    lambda f: f(b"\x00", b"\x00", b"\x01", 1 << 64),
    lambda f: f(b"\x00", b"\x00", b"\x01"),
])
def test_argument_conversion(mod, call):
    with pytest.raises(TypeError):
        call(mod.smith_waterman_score_matrix)


def test_affine_gaps_have_no_default(mod):
    with pytest.raises(TypeError):
        mod.needleman_wunsch_affine_score_matrix(b"\x00", b"\x00", b"\x01", 1, -3)
    with pytest.raises(TypeError):
        mod.smith_waterman_affine_scores_matrix(b"\x00", [b"\x00"], b"\x01", 1, -3)


def test_keywords(mod):
    assert mod.smith_waterman_score_matrix(query_indices=b"\x00\x01\x02",
                                           target_indices=b"\x02\x02\x00", matrix_buffer=M,
                                           stride=3, gap_score=-1) == 6
    assert mod.needleman_wunsch_affine_scores_matrix(
        query_indices=b"\x00", targets=[b"\x00"], matrix_buffer=M, stride=3,
        gap_open_score=-3, gap_extend_score=-1) == [5]


# --------------------------------------------------------------------- peers

PROTEIN = "ARNDCQEGHILKMFPSTWYVBZX*"


def random_protein_pairs(seed, count):
    rng = random.Random(seed)
    for _ in range(count):
        q = "".join(rng.choice(PROTEIN[:20]) for _ in range(rng.randint(1, 70)))
        t = "".join(rng.choice(PROTEIN[:20]) for _ in range(rng.randint(1, 70)))
        extend = rng.randint(1, 4)
        open_ = rng.choice([extend, extend + rng.randint(1, 8)])
        yield q, t, open_, extend


def encode(s, alphabet):
    return bytes(alphabet.index(c) for c in s)


def test_parasail_blosum62(mod):
    parasail = pytest.importorskip("parasail")
    blosum = parasail.blosum62
    table = np.array(blosum.matrix).reshape(blosum.size, blosum.size)
    buf = sb(*table.flatten().tolist())
    for q, t, open_, extend in random_protein_pairs(11, 60):
        qi, ti = encode(q, PROTEIN), encode(t, PROTEIN)
        # parasail's plain kernels: positive penalties, open = first gap symbol
        assert mod.smith_waterman_affine_score_matrix(qi, ti, buf, 24, -open_, -extend) == \
            parasail.sw(q, t, open_, extend, blosum).score
        assert mod.needleman_wunsch_affine_score_matrix(qi, ti, buf, 24, -open_, -extend) == \
            parasail.nw(q, t, open_, extend, blosum).score
        if open_ == extend:
            assert mod.needleman_wunsch_score_matrix(qi, ti, buf, 24, -open_) == \
                parasail.nw(q, t, open_, extend, blosum).score


def test_biopython_blosum62(mod):
    align = pytest.importorskip("Bio.Align")
    from Bio.Align import substitution_matrices
    blosum = substitution_matrices.load("BLOSUM62")
    alphabet = "".join(blosum.alphabet)
    buf = sb(*np.asarray(blosum, dtype=np.int64).flatten().tolist())
    stride = len(alphabet)
    aligner = align.PairwiseAligner()
    aligner.substitution_matrix = blosum
    for q, t, open_, extend in random_protein_pairs(12, 60):
        qi, ti = encode(q, alphabet), encode(t, alphabet)
        aligner.open_gap_score, aligner.extend_gap_score = -open_, -extend
        for mode, name in (("local", AFFINE_PAIR[0]), ("global", AFFINE_PAIR[1])):
            aligner.mode = mode
            want = int(aligner.score(q, t))
            assert getattr(mod, name)(qi, ti, buf, stride, -open_, -extend) == want
            if open_ == extend:
                linear = PAIR[0] if mode == "local" else PAIR[1]
                assert getattr(mod, linear)(qi, ti, buf, stride, -open_) == want
