"""Substitution-matrix scores over matrices of every size around the ones
where _varnel's profiles change how they read the matrix: a matrix of up to
16 indices is turned into a table of its columns in one block, one of 17 to
32 in four, a larger one is read a column at a time; a query of up to 24
tokens over a matrix of more than 16 indices is written position by
position.  The matrices are not symmetric (a row read for a column shows),
hold -128 (the fill of the padding lanes) or only positive entries, and
come as bytes or as one-byte str.  Query lengths straddle those roads and
the lane counts of 8- and 16-bit segments (15/16/17, 24/25, 31/32/33,
63/64/65, 95/96/97); every score is the plain programme's, in both
modules, for pairs and batches, local and global, linear and affine."""

import random

import pytest

from align_reference import fast_gotoh, matrix_scores, sb, signed
from conftest import require

FUNCTIONS = {
    (True, False): ("smith_waterman_score_matrix", "smith_waterman_scores_matrix"),
    (False, False): ("needleman_wunsch_score_matrix", "needleman_wunsch_scores_matrix"),
    (True, True): ("smith_waterman_affine_score_matrix",
                   "smith_waterman_affine_scores_matrix"),
    (False, True): ("needleman_wunsch_affine_score_matrix",
                    "needleman_wunsch_affine_scores_matrix"),
}
STRIDES = (1, 2, 3, 4, 5, 8, 15, 16, 17, 20, 24, 25, 31, 32, 33, 40)
QUERIES = (1, 2, 15, 16, 17, 23, 24, 25, 26, 31, 32, 33, 47, 48, 49, 63, 64, 65, 95, 96, 97,
           129)


def matrix_of(rng, stride, kind):
    """Not symmetric: every entry drawn on its own."""
    if kind == "full":
        values = [rng.randint(-128, 127) for _ in range(stride * stride)]
        values[rng.randrange(len(values))] = -128
    elif kind == "positive":
        values = [rng.randint(1, 9) for _ in range(stride * stride)]
    else:  # mostly negative off the diagonal, as protein and DNA matrices are
        values = [rng.randint(4, 11) if i // stride == i % stride else rng.randint(-4, 2)
                  for i in range(stride * stride)]
    return sb(*values)


def related(rng, q, stride, n):
    """n tokens: the query's with about a tenth substituted, wrapped round."""
    if not q:
        return bytes(rng.randrange(stride) for _ in range(n))
    return bytes(q[j % len(q)] if rng.random() < 0.9 else rng.randrange(stride)
                 for j in range(n))


def gaps_of(rng, affine):
    if affine:
        return (-rng.choice([1, 3, 8, 11, 40]), -rng.choice([1, 2, 4]))
    return (-rng.choice([1, 3, 4, 6, 40]),)


def reference(q, t, matrix, stride, gaps, local):
    go, ge = (gaps[0], gaps[0]) if len(gaps) == 1 else gaps
    return fast_gotoh(list(q), list(t), matrix_scores(signed(matrix), stride), go, ge, local)


def as_str(matrix):
    """The matrix buffer as a one-byte str (code points read as signed)."""
    return matrix.decode("latin-1")


@pytest.mark.parametrize("local, affine", list(FUNCTIONS))
@pytest.mark.parametrize("stride", STRIDES)
def test_pairs_over_matrix_sizes(mod, stride, local, affine):
    pair_name, _ = FUNCTIONS[(local, affine)]
    require(mod, pair_name)
    f = getattr(mod, pair_name)
    rng = random.Random(stride * 4 + 2 * local + affine)
    for kind in ("full", "positive", "scoring"):
        matrix = matrix_of(rng, stride, kind)
        for m in rng.sample(QUERIES, 8):
            q = bytes(rng.randrange(stride) for _ in range(m))
            n = rng.choice([1, 7, 16, 33, m, m + 20])
            for t in (related(rng, q, stride, n), bytes(rng.randrange(stride) for _ in range(n))):
                gaps = gaps_of(rng, affine)
                want = reference(q, t, matrix, stride, gaps, local)
                assert f(q, t, matrix, stride, *gaps) == want, (kind, m, n, gaps)
                assert f(q.decode("latin-1"), t, as_str(matrix), stride, *gaps) == want


@pytest.mark.parametrize("local, affine", list(FUNCTIONS))
@pytest.mark.parametrize("stride", (2, 4, 16, 17, 20, 32, 33))
def test_batches_over_matrix_sizes(mod, stride, local, affine):
    pair_name, batch_name = FUNCTIONS[(local, affine)]
    require(mod, pair_name, batch_name)
    rng = random.Random(stride * 8 + 2 * local + affine + 1)
    for kind in ("full", "scoring"):
        matrix = matrix_of(rng, stride, kind)
        for m in (16, 24, 25, 33, 64, 65, 97):
            q = bytes(rng.randrange(stride) for _ in range(m))
            gaps = gaps_of(rng, affine)
            targets = [related(rng, q, stride, rng.randint(1, 2 * m)) for _ in range(3)]
            targets += [bytes(rng.randrange(stride) for _ in range(rng.randint(1, 2 * m)))
                        for _ in range(3)] + [b""]
            want = [reference(q, t, matrix, stride, gaps, local) for t in targets]
            assert getattr(mod, batch_name)(q, targets, matrix, stride, *gaps) == want, \
                (kind, m, gaps)
            assert getattr(mod, batch_name)(q, targets, as_str(matrix), stride, *gaps) == want


@pytest.mark.parametrize("local, affine", list(FUNCTIONS))
def test_long_pairs_of_each_regime_agree(varnel, generic, local, affine):
    """Pairs whose first rung differs in _varnel (short and long queries,
    related pairs, unrelated pairs of low and of high scores, a related
    stretch past the first fifty target tokens) score as _generic does."""
    pair_name, _ = FUNCTIONS[(local, affine)]
    require(varnel, pair_name)
    require(generic, pair_name)
    rng = random.Random(2 * local + affine + 90)
    protein = matrix_of(rng, 20, "scoring")
    dna = sb(*[5 if i == j else (-1 if (i ^ j) == 2 else -4) for i in range(4) for j in range(4)])
    for matrix, stride, gaps in ((protein, 20, (-11, -1) if affine else (-4,)),
                                 (dna, 4, (-5, -2) if affine else (-3,))):
        for m in (24, 25, 63, 64, 95, 96, 200):
            q = bytes(rng.randrange(stride) for _ in range(m))
            far = bytes(rng.randrange(stride) for _ in range(60)) + related(rng, q, stride, m)
            for t in (related(rng, q, stride, m), bytes(rng.randrange(stride) for _ in range(m)),
                      far):
                assert (getattr(varnel, pair_name)(q, t, matrix, stride, *gaps) ==
                        getattr(generic, pair_name)(q, t, matrix, stride, *gaps)), (stride, m)
