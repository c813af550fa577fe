"""The striped local engine's per-thread work buffers and its column forms
for non-positive gap scores: one-shot calls of changing sizes, widths and
gap scores one after another, prepared objects read in between, and every
gap-score sign at every lane width against the plain reference."""

import random
import threading

import pytest

from align_reference import fast_gotoh
from conftest import require
from test_farrar_reference import automatic_width, random_pair, widths_from

# match, mismatch, open, extend: linear and affine, open below / above extend,
# zero and positive gap scores.
GAPS = [(-1, -1), (-3, -1), (-1, -3), (0, 0), (0, -2), (-2, 0), (2, 1), (1, -1), (-1, 1),
        (-5, -5)]
# Query/target lengths around whole segments at 8- and 16-bit lanes.
SHAPES = [(1, 1), (7, 9), (8, 8), (16, 16), (16, 33), (17, 5), (64, 65), (65, 64)]


@pytest.fixture(autouse=True)
def _needs_the_striped_engine(varnel):
    require(varnel, "smith_waterman_farrar_score", "_prepare_smith_waterman_affine_score")


def one_shot(mod, q, t, a, b, go, ge, width=None):
    return mod.smith_waterman_farrar_score(bytes(q), bytes(t), match_score=a,
                                           mismatch_score=b, gap_open_score=go,
                                           gap_extend_score=ge, width=width)


@pytest.mark.parametrize("go, ge", GAPS)
def test_gap_signs_at_every_width_and_shape(varnel, go, ge):
    rng = random.Random(go * 31 + ge)
    for m, n in SHAPES:
        q, t = random_pair(rng, m, n, 4)
        want = fast_gotoh(q, t, (2, -1), go, ge, True)
        for w in [None] + widths_from(automatic_width(m, n, 2, -1, go, ge)):
            assert one_shot(varnel, q, t, 2, -1, go, ge, w) == want, (m, n, w)
            prepared = varnel._prepare_smith_waterman_affine_score(
                bytes(q), bytes(t), match_score=2, mismatch_score=-1, gap_open_score=go,
                gap_extend_score=ge, width=w)
            assert varnel._smith_waterman_affine_score_prepared(prepared) == want, (m, n, w)
            if go == ge:
                linear = varnel._prepare_smith_waterman_farrar_score(
                    bytes(q), bytes(t), match_score=2, mismatch_score=-1, gap_score=go,
                    width=w)
                assert varnel._smith_waterman_farrar_score_prepared(linear) == want


def test_stream_of_one_shot_calls_of_changing_sizes(varnel):
    # Buffers left by one call (larger, smaller, another lane width, a pair
    # answered without the kernel, a profile past the size kept between
    # calls) must not leak into the next.
    rng = random.Random(20261214)
    plan = [(300, 280, 4), (5, 3, 4), (0, 40, 4), (40, 40, 1), (129, 17, 20), (16, 16, 2),
            (600, 600, 256), (33, 64, 4), (2, 2, 2), (200, 200, 256), (9, 9, 4)]
    for step in range(3):
        for m, n, alphabet in plan:
            q, t = random_pair(rng, m, n, alphabet)
            go, ge = rng.choice([(-1, -1), (-3, -1), (-2, -2), (1, -1)])
            width = rng.choice([None, 64]) if m >= 600 else None
            want = fast_gotoh(q, t, (2, -1), go, ge, True)
            assert one_shot(varnel, q, t, 2, -1, go, ge, width) == want, (step, m, n, go, ge)
            if go <= 0 and ge <= 0:
                assert varnel.smith_waterman_score(
                    bytes(q), bytes(t), gap_open_score=go, gap_extend_score=ge) == want


def test_prepared_objects_are_not_disturbed_by_one_shot_calls(varnel):
    rng = random.Random(5)
    q, t = random_pair(rng, 150, 140, 4)
    linear = varnel._prepare_smith_waterman_farrar_score(bytes(q), bytes(t))
    affine = varnel._prepare_smith_waterman_affine_score(
        bytes(q), bytes(t), gap_open_score=-3, gap_extend_score=-1)
    want_linear = fast_gotoh(q, t, (2, -1), -1, -1, True)
    want_affine = fast_gotoh(q, t, (2, -1), -3, -1, True)
    for m in (10, 150, 400):
        other_q, other_t = random_pair(rng, m, m, 4)
        one_shot(varnel, other_q, other_t, 2, -1, -1, -1)
        one_shot(varnel, other_q, other_t, 2, -1, -3, -1)
        assert varnel._smith_waterman_farrar_score_prepared(linear) == want_linear
        assert varnel._smith_waterman_affine_score_prepared(affine) == want_affine


def test_threads_each_get_their_own_buffers(varnel):
    rng = random.Random(8)
    jobs = []
    for k in range(4):
        q, t = random_pair(rng, 40 + 50 * k, 60 + 30 * k, 4)
        jobs.append((q, t, fast_gotoh(q, t, (2, -1), -2, -1, True)))
    failures = []

    def work(index):
        for round_ in range(30):
            q, t, want = jobs[(index + round_) % len(jobs)]
            got = one_shot(varnel, q, t, 2, -1, -2, -1)
            if got != want:
                failures.append((index, round_, got, want))

    threads = [threading.Thread(target=work, args=(i,)) for i in range(4)]
    for th in threads:
        th.start()
    for th in threads:
        th.join()
    assert failures == []


def test_global_one_shot_calls_share_the_threads_spare_with_local_ones(varnel):
    # Global one-shot scores (linear and affine, and climbs from 16-bit
    # lanes) run on the thread's spare states as the local ones do: a
    # boundary, a profile or a rung left by one call must not leak into the
    # next, whatever its kind, size or gap scores.
    rng = random.Random(1402)
    plan = [(13, 9, 4, 2, -1), (300, 280, 4, 2, -1), (4, 6, 20, 2, -1), (50, 400, 4, 100, -60),
            (40, 40, 2, 2, -1), (0, 12, 4, 2, -1), (64, 65, 20, 100, -100), (9, 9, 4, 2, -1)]
    for step in range(3):
        for m, n, alphabet, match, mismatch in plan:
            q, t = random_pair(rng, m, n, alphabet)
            go, ge = rng.choice([(-3, -1), (-2, -2), (-11, -1), (-100, -50)])
            kw = dict(match_score=match, mismatch_score=mismatch, gap_open_score=go,
                      gap_extend_score=ge)
            want = fast_gotoh(t, q, (match, mismatch), go, ge, False) if m < n else \
                fast_gotoh(q, t, (match, mismatch), go, ge, False)
            assert varnel.needleman_wunsch_score(bytes(q), bytes(t), **kw) == want, (step, m, n)
            assert varnel.smith_waterman_score(bytes(q), bytes(t), **kw) == \
                fast_gotoh(q, t, (match, mismatch), go, ge, True), (step, m, n)
