"""The affine CIGAR passes before and after they moved onto the one scalar
affine recurrence, compared on random inputs: CIGAR text, score and spans of
the full, banded (given the optimum, or one it cannot reach) and checkpointed
passes, every cell width, scores up to the bound that each width accepts."""

import random

import pytest

LENGTHS = [0, 1, 2, 7, 33, 40, 63, 64, 65, 127, 128, 129, 300]
CELL_MAX = {8: 127, 16: 32767, 32: 2**31 - 1, 64: 2**63 - 1}
WIDTHS = (8, 16, 32, 64)


@pytest.fixture
def check(mod):
    return mod._affine_cigar_check


def pairs(seed, count):
    rng = random.Random(seed)
    for _ in range(count):
        m = rng.choice(LENGTHS)
        n = m + rng.choice([0, 0, 1, -1, 5, -7, 30]) if rng.random() < 0.7 else \
            rng.choice(LENGTHS)
        n = max(0, n)
        alphabet = rng.choice([2, 4, 20])
        q = [rng.randrange(alphabet) for _ in range(m)]
        if rng.random() < 0.6:  # related: mutated copy, shifted
            t = [x if rng.random() > 0.15 else rng.randrange(alphabet) for x in q]
            shift = rng.randrange(0, 40)
            t = ([rng.randrange(alphabet) for _ in range(shift)] + t)[:n]
            t += [rng.randrange(alphabet) for _ in range(n - len(t))]
        else:
            t = [rng.randrange(alphabet) for _ in range(n)]
        yield rng, bytes(q), bytes(t)


def scores(rng, m, n, width):
    """Match, mismatch, open, extend: small of either sign, or as large as
    the width allows for this pair (the bound (m + n + 1) x max |score|
    within the cell type); None when the pair does not fit the width."""
    top = CELL_MAX[width] // (m + n + 1)
    if top < 1:
        return None
    if rng.random() < 0.4:
        return [rng.choice([-top, -top + 1, top - 1, top, rng.randint(-top, top)])
                for _ in range(4)]
    top = min(top, 5)
    return [rng.randint(1, top), rng.randint(-top, 0), rng.randint(-top, 2 if top > 2 else 0),
            rng.randint(-top, 1)]


@pytest.mark.parametrize("width", WIDTHS)
@pytest.mark.parametrize("local", [True, False], ids=["local", "global"])
def test_old_and_new_passes_agree(check, width, local):
    for rng, q, t in pairs(width * 2 + local, 70):
        drawn = scores(rng, len(q), len(t), width)
        if drawn is None:
            continue
        a, b, o, e = drawn
        full = check["pass"](True, "full", local, q, t, a, b, o, e, width, 0)
        assert check["pass"](False, "full", local, q, t, a, b, o, e, width, 0) == full
        for kind, optimum in (("checkpointed", 0), ("banded", full[1]),
                              ("banded", full[1] - 1)):
            old = check["pass"](True, kind, local, q, t, a, b, o, e, width, optimum)
            new = check["pass"](False, kind, local, q, t, a, b, o, e, width, optimum)
            assert new == old, (kind, q, t, a, b, o, e)
