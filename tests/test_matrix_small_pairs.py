"""Substitution-matrix functions on pairs around the sizes where _varnel
changes roads: below them a pair is scored, or traced back, by the scalar
recurrence, above them by the striped kernels and the striped fill, and a
batch sends its short queries to the scalar recurrence target by target.
Both roads give one answer: every score is _generic's, every path is
_generic's field for field (the same co-optimal choice), re-scores to its
score and has the score function's score.

The pairs straddle short queries of every length up to 16 against targets
of every length, and every query length against the targets that put the
pair a cell below or above 48, 64, 96, 160, 192, 256, 640, 768 and 1,024 cells."""

import random

import pytest

from align_reference import matrix_scores, rescore_path, sb, signed
from conftest import require

PATHS = {
    "smith_waterman_path_info_matrix": ("smith_waterman_score_matrix", True, False),
    "needleman_wunsch_path_info_matrix": ("needleman_wunsch_score_matrix", False, False),
    "smith_waterman_affine_path_info_matrix": ("smith_waterman_affine_score_matrix", True, True),
    "needleman_wunsch_affine_path_info_matrix": ("needleman_wunsch_affine_score_matrix", False,
                                                 True),
}
BATCHES = {
    "smith_waterman_scores_matrix": ("smith_waterman_score_matrix", False),
    "needleman_wunsch_scores_matrix": ("needleman_wunsch_score_matrix", False),
    "smith_waterman_affine_scores_matrix": ("smith_waterman_affine_score_matrix", True),
    "needleman_wunsch_affine_scores_matrix": ("needleman_wunsch_affine_score_matrix", True),
}
CELLS = (48, 64, 96, 160, 192, 256, 640, 768, 1024)


def sizes(rng):
    """(m, n) pairs on both sides of every short-query length and cell count,
    three times over."""
    out = []
    for _ in range(3):
        out += [(m, rng.choice([1, 2, 3, 7, 16, 17, 40, 100, 300])) for m in range(1, 17)]
        for m in (1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 16, 17, 24, 25, 32, 33, 48, 49, 64, 65):
            for cells in CELLS:
                for n in (cells // m, cells // m + 1):
                    if 0 < n <= 1100:
                        out.append((m, n))
    return out


def matrix_of(rng, stride):
    """Entries with many ties (small values) or the whole byte range."""
    if rng.random() < 0.6:
        return sb(*[rng.choice([-2, -1, 0, 1, 2, 3]) for _ in range(stride * stride)])
    return sb(*[rng.randint(-128, 127) for _ in range(stride * stride)])


def pair(rng, m, n, alphabet):
    q = bytes(rng.randrange(alphabet) for _ in range(m))
    if rng.random() < 0.5:
        # Related: the query's symbols with a few substitutions, repeated
        # or cut to n (long runs of matches, gaps at the ends).
        t = bytes(q[j % m] if rng.random() < 0.85 else rng.randrange(alphabet)
                  for j in range(n))
    else:
        t = bytes(rng.randrange(alphabet) for _ in range(n))
    return q, t


def gaps_of(rng, affine):
    """Gap scores of 0 or below (the striped roads serve those), affine ones
    in both orders."""
    if affine:
        return (-rng.choice([0, 1, 2, 3, 5, 11, 40]), -rng.choice([0, 1, 2, 4, 40]))
    return (-rng.choice([0, 1, 2, 3, 5, 40]),)


@pytest.mark.parametrize("name", list(PATHS))
def test_paths_agree_across_the_crossover(varnel, generic, name):
    require(varnel, name)
    score_name, local, affine = PATHS[name]
    rng = random.Random(sorted(PATHS).index(name) + 7)
    for m, n in sizes(rng):
        stride = rng.choice([2, 4, 20])
        matrix = matrix_of(rng, stride)
        q, t = pair(rng, m, n, stride)
        gaps = gaps_of(rng, affine)
        p = getattr(varnel, name)(q, t, matrix, stride, *gaps)
        g = getattr(generic, name)(q, t, matrix, stride, *gaps)
        assert (p.score, p.query_start, p.query_end, p.target_start, p.target_end,
                p.operations) == (g.score, g.query_start, g.query_end, g.target_start,
                                  g.target_end, g.operations), (m, n, stride, gaps)
        go, ge = (gaps[0], gaps[0]) if len(gaps) == 1 else gaps
        scores = matrix_scores(signed(matrix), stride)
        assert rescore_path(p, q, t, scores, go, ge, not local) == p.score
        assert getattr(varnel, score_name)(q, t, matrix, stride, *gaps) == p.score


@pytest.mark.parametrize("name", list(BATCHES))
def test_scores_agree_across_the_crossover(varnel, generic, name):
    require(varnel, name)
    score_name, affine = BATCHES[name]
    rng = random.Random(sorted(BATCHES).index(name) + 70)
    by_query = {}
    for m, n in sizes(rng):
        by_query.setdefault(m, []).append(n)
    for m, lengths in by_query.items():
        stride = rng.choice([2, 4, 20])
        matrix = matrix_of(rng, stride)
        gaps = gaps_of(rng, affine)
        q = bytes(rng.randrange(stride) for _ in range(m))
        targets = [pair(rng, m, n, stride)[1] for n in lengths] + [b""]
        want = [getattr(generic, score_name)(q, t, matrix, stride, *gaps) for t in targets]
        assert [getattr(varnel, score_name)(q, t, matrix, stride, *gaps)
                for t in targets] == want, (m, stride, gaps)
        assert getattr(varnel, name)(q, targets, matrix, stride, *gaps) == want
        assert getattr(generic, name)(q, targets, matrix, stride, *gaps) == want
