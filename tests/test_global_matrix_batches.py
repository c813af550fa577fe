"""Global substitution-matrix batches give, target by target, the score of
the pair function and of the textbook recurrence: queries whose segments
fill 8-, 16- and 32-lane columns exactly, or one position short or over,
against targets of every length from empty to twice the query's, related
and unrelated; and a long pair whose columns run in many blocks, alone and
as a batch of one.
"""

import random

import pytest

from align_reference import fast_gotoh, matrix_scores

STRIDE = 20


def _matrix(seed=62):
    """20 x 20, symmetric: a diagonal of 4 to 11, off-diagonal -4 to 3."""
    r = random.Random(seed)
    table = [[0] * STRIDE for _ in range(STRIDE)]
    for i in range(STRIDE):
        table[i][i] = r.randint(4, 11)
        for j in range(i):
            table[i][j] = table[j][i] = r.choice((-4, -3, -2, -2, -1, -1, 0, 1, 2, 3))
    return bytes(v & 0xFF for row in table for v in row)


MATRIX = _matrix()
SCORES = matrix_scores([v - 256 if v > 127 else v for v in MATRIX], STRIDE)


def _targets(r, query):
    out = []
    for n in sorted({0, 1, 2, len(query) // 2, len(query) - 1, len(query), len(query) + 1,
                     2 * len(query)} | {r.randint(1, 2 * len(query)) for _ in range(4)}):
        if r.random() < 0.5 and n <= len(query):
            # A piece of the query with a substitution or two.
            start = r.randrange(len(query) - n + 1)
            piece = bytearray(query[start:start + n])
            for _ in range(min(2, n)):
                piece[r.randrange(n)] = r.randrange(STRIDE)
            out.append(bytes(piece))
        else:
            out.append(bytes(r.randrange(STRIDE) for _ in range(n)))
    return out


# (query length, linear gap, affine open, affine extend): lengths around
# one, two and four segments of 8, 16 and 32 lanes.
CASES = [(m, gap, o, e) for m in (7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65)
         for gap, o, e in ((-4, -11, -1), (-1, -3, -3))]


@pytest.mark.parametrize("m, gap, o, e", CASES)
def test_global_matrix_batch_is_each_pair(mod, m, gap, o, e):
    r = random.Random(m * 100 - gap)
    query = bytes(r.randrange(STRIDE) for _ in range(m))
    targets = _targets(r, query)
    linear = [int(s) for s in mod.needleman_wunsch_scores_matrix(query, targets, MATRIX,
                                                                 STRIDE, gap)]
    affine = [int(s) for s in mod.needleman_wunsch_affine_scores_matrix(
        query, targets, MATRIX, STRIDE, o, e)]
    for t, got_linear, got_affine in zip(targets, linear, affine):
        want_linear = fast_gotoh(query, t, SCORES, gap, gap, local=False)
        want_affine = fast_gotoh(query, t, SCORES, o, e, local=False)
        assert (got_linear, got_affine) == (want_linear, want_affine), len(t)
        assert mod.needleman_wunsch_score_matrix(query, t, MATRIX, STRIDE, gap) == want_linear
        assert mod.needleman_wunsch_affine_score_matrix(query, t, MATRIX, STRIDE, o,
                                                        e) == want_affine


# Matrix entries: 3 on the diagonal, -2 elsewhere.
M4 = bytes([3, 254, 254, 254, 254, 3, 254, 254, 254, 254, 3, 254, 254, 254, 254, 3])


@pytest.mark.parametrize("batch", [False, True], ids=["pair", "batch"])
def test_long_global_linear_matrix_pair_in_blocks(mod, batch):
    # Long enough for many blocks of columns, and for scores past 16 bits.
    n = 20000 if mod.__name__.endswith("_varnel") else 3000
    r = random.Random(4)
    q = bytes(r.randrange(4) for _ in range(n))
    t = bytearray(q)
    t[n // 2] = (t[n // 2] + 1) % 4
    t = bytes(t)
    if batch:
        score = int(mod.needleman_wunsch_scores_matrix(q, [q[:50], t], M4, 4, -2)[1])
    else:
        score = mod.needleman_wunsch_score_matrix(q, t, M4, 4, -2)
    # One substitution (-2) between two matched runs.
    assert score == 3 * (n - 1) - 2
