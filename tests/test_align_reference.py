"""The shared alignment references agree with themselves: the anti-diagonal
score with the plain one, every path with the score of its programme, and
every path's operations re-score to that score."""

import random

import pytest

from align_reference import (affine_path, fast_gotoh, gotoh, linear_path, matrix_scores,
                             rescore)

SCORES = [(2, -1, -1, -1), (1, -1, -2, -1), (3, 1, -2, -1), (2, -1, 1, 1), (2, -1, -1, 1),
          (1, -1, 1, -1), (2, -3, -1, -3), (0, 0, -1, -1), (-1, -2, 2, 2), (2, 2, -1, -1)]


def random_pair(rng, alphabet):
    return ([rng.randrange(alphabet) for _ in range(rng.randint(0, 9))],
            [rng.randrange(alphabet) for _ in range(rng.randint(0, 9))])


@pytest.mark.parametrize("scores", SCORES)
def test_fast_scores_match_plain_scores(scores):
    rng = random.Random(hash(scores) & 0xFFFF)
    a, b, o, e = scores
    matrix = matrix_scores([rng.randint(-4, 4) for _ in range(16)], 4)
    for _ in range(25):
        q, t = random_pair(rng, rng.randint(1, 4))
        for local in (True, False):
            for edge_gaps in (True, False):
                for sub in ((a, b), matrix):
                    assert fast_gotoh(q, t, sub, o, e, local, edge_gaps) == gotoh(
                        q, t, sub, o, e, local, edge_gaps), (q, t, local, edge_gaps)


@pytest.mark.parametrize("q, t, a, b, o, e, local, glob", [
    ("ACACACTA", "AGCACACA", 2, -1, -1, -1, 12, None),
    ("GATTACA", "GCATGCU", 1, -1, -1, -1, 2, 0),
    ("AB", "CD", 2, -1, 1, 1, 3, 4),  # gaps from the edge: D I D, or I D I
    ("TTAGG", "TTCAGG", 2, -1, -3, -1, 7, None),
    ("ACGT", "AGT", 2, -1, -3, -1, None, 3),
    ("AAA", "AAAAAAAA", 1, -1, 1, -1, None, 11),
    ("", "ABC", 2, -1, -3, -1, 0, -5),
])
def test_scores_of_known_cases(q, t, a, b, o, e, local, glob):
    if local is not None:
        assert gotoh(q, t, (a, b), o, e, True) == local
    if glob is not None:
        assert gotoh(q, t, (a, b), o, e, False) == glob


def test_striped_edge_rule_differs_only_for_positive_gaps():
    # Row 1 holds a vertical gap of value 0 that a positive extension grows.
    assert gotoh("B", "AB", (-1, -1), -2, 2, True) == 0
    assert gotoh("B", "AB", (-1, -1), -2, 2, True, edge_gaps=False) == 2
    rng = random.Random(4)
    for _ in range(200):
        q, t = random_pair(rng, 3)
        a, b, o, e = rng.randint(-1, 3), rng.randint(-3, 1), rng.randint(-5, 0), rng.randint(-3, 0)
        assert gotoh(q, t, (a, b), o, e, True) == gotoh(q, t, (a, b), o, e, True, False)


@pytest.mark.parametrize("seed", range(4))
def test_paths_score_and_rescore_to_the_optimum(seed):
    rng = random.Random(seed)
    matrix = matrix_scores([rng.randint(-5, 5) for _ in range(9)], 3)
    for _ in range(150):
        q, t = random_pair(rng, 3)
        a, b, o, e = rng.randint(-2, 4), rng.randint(-4, 2), rng.randint(-6, 3), rng.randint(-4, 3)
        for local in (True, False):
            for sub in ((a, b), matrix):
                for path, (go, ge) in ((affine_path(q, t, sub, o, e, local), (o, e)),
                                       (linear_path(q, t, sub, o, local), (o, o))):
                    score, qs, qe, ts, te, ops = path
                    assert score == gotoh(q, t, sub, go, ge, local), (q, t, sub, go, ge, path)
                    assert rescore(ops, q, t, qs, ts, sub, go, ge, not local) == (score, qe, te)
                    if not local:
                        assert (qs, qe, ts, te) == (0, len(q), 0, len(t))
