"""The scalar affine kernels before and after they became one recurrence,
compared on random inputs: scores and operation strings, every token and
cell width, scores up to the bound that each width accepts."""

import random

import pytest

LENGTHS = [0, 1, 2, 7, 63, 64, 65, 127, 128, 129, 300]
TOKEN_BITS = (8, 16, 32, 64)
CELL_MAX = {8: 127, 16: 32767, 32: 2**31 - 1, 64: 2**63 - 1}


@pytest.fixture
def check(mod):
    return mod._affine_engine_check


def pairs(seed, count, alphabet, bits=8):
    rng = random.Random(seed)
    top = (1 << bits) - 1
    for _ in range(count):
        m, n = rng.choice(LENGTHS), rng.choice(LENGTHS)
        if m * n > 300 * 130:
            m = rng.randint(0, 40)
        letters = [rng.randint(0, top) for _ in range(alphabet)]
        q = [rng.choice(letters) for _ in range(m)]
        t = [rng.choice(letters) for _ in range(n)]
        if m and n and rng.random() < 0.5:
            k = rng.randint(1, min(m, n))
            i, j = rng.randint(0, m - k), rng.randint(0, n - k)
            t[j:j + k] = q[i:i + k]
        yield rng, q, t


def scores(rng, m, n, cell_bits=64):
    """Four scores of either sign; every other draw as large as the width
    allows for this pair (the bound (m + n) * max |score| at the limit)."""
    if rng.random() < 0.5:
        top = max(1, CELL_MAX[cell_bits] // max(1, m + n + 2))
        return [rng.choice([-top, -top + 1, top - 1, top, rng.randint(-top, top)])
                for _ in range(4)]
    return [rng.randint(-6, 6) for _ in range(4)]


@pytest.mark.parametrize("bits", TOKEN_BITS)
def test_token_paths(check, bits):
    for rng, q, t in pairs(bits, 60, 4, bits):
        a, b, o, e = scores(rng, len(q), len(t))
        for local in (True, False):
            old, new = check["tokens_path"](local, bits, q, t, a, b, o, e)
            assert old == new, (local, q, t, a, b, o, e)


@pytest.mark.parametrize("bits", TOKEN_BITS)
def test_token_scores(check, bits):
    if "tokens_score" not in check:
        pytest.skip("the token score kernels are those of _generic")
    for rng, q, t in pairs(100 + bits, 80, 4, bits):
        a, b, o, e = scores(rng, len(q), len(t))
        for local in (True, False):
            old, new = check["tokens_score"](local, bits, q, t, a, b, o, e)
            assert old == new, (local, q, t, a, b, o, e)


@pytest.mark.parametrize("cell_bits", (8, 16, 32, 64))
def test_narrow_cell_local_scores(check, cell_bits):
    for rng, q, t in pairs(200 + cell_bits, 80, 4):
        a, b, o, e = scores(rng, len(q), len(t), cell_bits)
        old, new = check["cells_local_score"](cell_bits, q, t, a, b, o, e)
        assert old == new, (q, t, a, b, o, e)


def matrix_case(rng, stride):
    return [rng.randint(-128, 127) for _ in range(stride * stride)]


@pytest.mark.parametrize("seed", range(3))
def test_matrix_paths_and_scores(check, seed):
    for rng, q, t in pairs(300 + seed, 40, 5):
        stride = 5 + rng.randint(0, 3)
        q = [x % stride for x in q]
        t = [x % stride for x in t]
        mat = matrix_case(rng, stride)
        top = (2**63 - 1) // max(1, len(q) + len(t) + 2) // 128
        o, e = (rng.randint(-top, top), rng.randint(-top, top)) if rng.random() < 0.3 else (
            rng.randint(-9, 4), rng.randint(-5, 4))
        for local in (True, False):
            old, new = check["matrix_path"](local, q, t, mat, stride, o, e)
            assert old == new, (local, q, t, mat, stride, o, e)
            if "matrix_score" in check:
                old, new = check["matrix_score"](local, q, t, mat, stride, o, e)
                assert old == new, (local, q, t, mat, stride, o, e)
