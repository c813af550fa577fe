"""Substitution-matrix scores whose optimum lands just below, on and just
above the ends of 8-bit and 16-bit lanes (127/128, 32767/32768, and
-32768 for global scores), in both modules: local and global, linear and
affine, pairs and batches.

Each pair holds a core that scores exactly the wanted optimum (a run of a
high-scoring index and one index that adds the rest), fenced by runs of an
index that scores -128 against everything and set in noise of low scores, at the
start, the middle or the end of both sides, so that the narrow lanes
saturate before, at and after the band a pair looks at before its first
rung, and queries of every length class (short, middle, long) take each of
the roads that lead there.  The plain programme gives every expected score,
and the constructed optimum is checked against it first."""

import random

import pytest

from align_reference import fast_gotoh, matrix_scores, sb, signed
from conftest import require

PAIR = {
    ("local", "linear"): "smith_waterman_score_matrix",
    ("global", "linear"): "needleman_wunsch_score_matrix",
    ("local", "affine"): "smith_waterman_affine_score_matrix",
    ("global", "affine"): "needleman_wunsch_affine_score_matrix",
}
BATCH = {
    ("local", "linear"): "smith_waterman_scores_matrix",
    ("global", "linear"): "needleman_wunsch_scores_matrix",
    ("local", "affine"): "smith_waterman_affine_scores_matrix",
    ("global", "affine"): "needleman_wunsch_affine_scores_matrix",
}
GAPS = {"linear": (-6,), "affine": (-8, -2)}

HIGH, ADD, NOISE_A, NOISE_B, FENCE = range(5)


def edge_matrix(high):
    """Five indices: HIGH scores `high` against itself, ADD 0..high against
    itself (set per pair through the last entry of the core), two noise
    indices 1 against themselves and -3 against each other, FENCE -128
    against everything; any other pair -5."""
    k = 5
    table = [[-5] * k for _ in range(k)]
    table[HIGH][HIGH] = high
    table[NOISE_A][NOISE_A] = table[NOISE_B][NOISE_B] = 1
    table[NOISE_A][NOISE_B] = table[NOISE_B][NOISE_A] = -3
    for i in range(k):
        table[FENCE][i] = table[i][FENCE] = -128
    return table


def with_add(table, add):
    t = [row[:] for row in table]
    t[ADD][ADD] = add
    return sb(*[v for row in t for v in row]), len(t)


def core_of(optimum, high):
    """(run, add): run * high + add == optimum, 0 <= add < high."""
    run, add = divmod(optimum, high)
    return run, add


def noise(rng, n):
    return [rng.choice((NOISE_A, NOISE_B)) for _ in range(n)]


def side(rng, core, length, where):
    """`core` fenced and set in noise to `length` tokens (at least the fenced
    core): at the start, the middle or the end.  A fence of eight tokens
    costs more to skip in gaps than the noise beyond it can score."""
    fenced = [FENCE] * 8 + core + [FENCE] * 8
    rest = max(0, length - len(fenced))
    before = {"start": 0, "middle": rest // 2, "end": rest}[where]
    return bytes(noise(rng, before) + fenced + noise(rng, rest - before))


def reference(q, t, matrix, stride, gaps, local):
    go, ge = (gaps[0], gaps[0]) if len(gaps) == 1 else gaps
    return fast_gotoh(list(q), list(t), matrix_scores(signed(matrix), stride), go, ge, local)


# Local optima around the ends of 8-bit lanes, with queries of every length
# class (up to 24 tokens, up to 64, and past the long-query lengths), and
# around the ends of 16-bit lanes.
LOCAL_CASES = [(opt, high, length) for opt in (126, 127, 128, 129)
               for high, length in ((20, 24), (10, 40), (10, 70), (10, 110))] + \
              [(opt, 127, 300) for opt in (32766, 32767, 32768, 32769)]


@pytest.mark.parametrize("gap_model", ["linear", "affine"])
@pytest.mark.parametrize("optimum, high, length", LOCAL_CASES)
def test_local_pairs_around_lane_ends(mod, gap_model, optimum, high, length):
    name = PAIR[("local", gap_model)]
    require(mod, name)
    gaps = GAPS[gap_model]
    run, add = core_of(optimum, high)
    matrix, stride = with_add(edge_matrix(high), add)
    core = [HIGH] * run + [ADD]
    rng = random.Random(optimum * 7 + length)
    for where_q in ("start", "middle", "end"):
        for where_t in ("start", "end"):
            q = side(rng, core, length, where_q)
            t = side(rng, core, length + rng.randrange(-3, 4), where_t)
            want = reference(q, t, matrix, stride, gaps, True)
            assert want == optimum, (where_q, where_t)
            assert getattr(mod, name)(q, t, matrix, stride, *gaps) == want, (where_q, where_t)


# Global scores: identical sides score the core itself; a side of HIGH
# against a side of FENCE scores -128 a token (gaps cost more).
GLOBAL_CASES = [("high", opt, 10) for opt in (126, 127, 128, 129)] + \
               [("high", opt, 127) for opt in (32766, 32767, 32768, 32769)] + \
               [("low", -128 * k, 0) for k in (255, 256, 257)]


@pytest.mark.parametrize("gap_model", ["linear", "affine"])
@pytest.mark.parametrize("kind, optimum, high", GLOBAL_CASES)
def test_global_pairs_around_lane_ends(mod, gap_model, kind, optimum, high):
    name = PAIR[("global", gap_model)]
    require(mod, name)
    gaps = (-100,) if gap_model == "linear" else (-100, -100)
    if kind == "high":
        run, add = core_of(optimum, high)
        matrix, stride = with_add(edge_matrix(high), add)
        q = t = bytes([HIGH] * run + [ADD])
    else:
        matrix, stride = with_add(edge_matrix(1), 0)
        q, t = bytes([HIGH] * (-optimum // 128)), bytes([FENCE] * (-optimum // 128))
    want = reference(q, t, matrix, stride, gaps, False)
    assert want == optimum
    assert getattr(mod, name)(q, t, matrix, stride, *gaps) == want


def batch_fixture(high, length, top, seed):
    """(matrix, stride, query, target, rng): a query of about `length` tokens
    holding the core of `top` in its middle, and target(optimum, where)
    giving a target with the core of `optimum` at `where`, both drawn from
    `rng`.  A shorter core ends on HIGH instead of ADD when its rest is not
    the query's ADD entry: then its optimum is r * high (the tests check
    against the reference, not against `optimum`)."""
    run, add = core_of(top, high)
    matrix, stride = with_add(edge_matrix(high), add)
    rng = random.Random(seed)
    q = side(rng, [HIGH] * run + [ADD], length, "middle")

    def target(optimum, where):
        r, a = core_of(optimum, high)
        core = [HIGH] * r + ([ADD] if a == add else [])
        return side(rng, core, length + rng.randrange(-5, 6), where)

    return matrix, stride, q, target, rng


@pytest.mark.parametrize("gap_model", ["linear", "affine"])
@pytest.mark.parametrize("scope", ["local", "global"])
@pytest.mark.parametrize("high, length, optima", [
    (10, 40, (120, 126, 127, 128, 129, 140)),
    (10, 100, (126, 127, 128, 129)),
    (127, 290, (32766, 32767, 32768, 32769)),
])
def test_batches_around_lane_ends(mod, gap_model, scope, high, length, optima):
    """One query holding the longest core; targets hold shorter cores (an
    optimum below it), the whole core, or pieces of noise, in every place,
    so that targets of one batch stop on different rungs."""
    name, pair_name = BATCH[(scope, gap_model)], PAIR[(scope, gap_model)]
    require(mod, name, pair_name)
    gaps = GAPS[gap_model]
    top = max(optima)
    matrix, stride, q, target, rng = batch_fixture(high, length, top, top + length)
    targets = [target(optimum, where) for optimum in optima
               for where in ("start", "middle", "end")]
    targets.append(bytes(noise(rng, length)))
    targets.append(b"")
    want = [reference(q, t, matrix, stride, gaps, scope == "local") for t in targets]
    if scope == "local":
        assert top in want and any(w < 127 for w in want)
    assert getattr(mod, name)(q, targets, matrix, stride, *gaps) == want
    assert [getattr(mod, pair_name)(q, t, matrix, stride, *gaps) for t in targets] == want


@pytest.mark.parametrize("gap_model", ["linear", "affine"])
@pytest.mark.parametrize("high, length, optima", [
    (10, 100, (60, 126, 127, 128, 200)),
    (127, 290, (100, 126, 127, 32766, 32768)),
])
def test_local_batches_whatever_the_target_before(mod, gap_model, high, length, optima):
    """A local batch may start a target on other lanes after one that passed
    the narrow ones: targets that stay below 127, pass it, and pass 32767
    follow one another in every ordered pair (and a shuffle), and every
    score is the plain programme's and the pair function's."""
    name, pair_name = BATCH[("local", gap_model)], PAIR[("local", gap_model)]
    require(mod, name, pair_name)
    gaps = GAPS[gap_model]
    matrix, stride, q, target, rng = batch_fixture(high, length, max(optima), high + length)
    kinds = []
    for optimum in optima:
        t = target(optimum, rng.choice(("start", "middle", "end")))
        kinds.append((t, reference(q, t, matrix, stride, gaps, True)))
    scores = [w for _, w in kinds]
    assert min(scores) < 127 and max(scores) >= 128
    order = [k for a in range(len(kinds)) for b in range(len(kinds)) for k in (a, b)]
    order += rng.sample(order, len(order))
    targets = [kinds[k][0] for k in order]
    want = [kinds[k][1] for k in order]
    assert getattr(mod, name)(q, targets, matrix, stride, *gaps) == want
    assert [getattr(mod, pair_name)(q, kinds[k][0], matrix, stride, *gaps)
            for k in range(len(kinds))] == scores
