"""Shared bits of the striped score engine's tests: the kernel width of a
score bound and random pairs with a planted shared stretch.  Their reference
programmes are those of align_reference."""


def width_for_bound(bound):
    if bound <= 127:
        return 8
    if bound <= 32767:
        return 16
    if bound <= 2147483647:
        return 32
    return 64


def automatic_width(m, n, *scores):
    return width_for_bound((m + n) * max(abs(s) for s in scores))


def widths_from(auto):
    return [w for w in (8, 16, 32, 64) if w >= auto]


def random_pair(rng, m, n, alphabet):
    q = [rng.randrange(alphabet) for _ in range(m)]
    t = [rng.randrange(alphabet) for _ in range(n)]
    if m and n and rng.random() < 0.5:  # plant a shared stretch
        k = rng.randint(1, min(m, n))
        i, j = rng.randint(0, m - k), rng.randint(0, n - k)
        t[j:j + k] = q[i:i + k]
    return q, t
