"""Models of two path engines for the alignment path tests (test_paths.py):
the closed-form paths of the generic backend and the striped affine
traceback, beside the plain programmes of align_reference, with a check that
the striped model and the plain programme agree on every score.

Each function returns (score, query_start, query_end, target_start,
target_end, operations).
"""

from align_reference import NEG, affine_path, affine_walk, linear_path


def _diagonal_ops(q, t, k):
    return "".join("=" if q[p] == t[p] else "X" for p in range(k))


def generic_linear_path(q, t, scores, g, local):
    """The closed-form path shortcuts of the generic backend, else the plain
    programme; `scores` is (match, mismatch)."""
    a, b = scores
    m, n = len(q), len(t)
    if local:
        empty = (0, 0, 0, 0, 0, "")
        if m == 0 or n == 0:
            return empty
        if a > 0 or b > 0:
            if a == b and g <= 0:
                k = min(m, n)
                return a * k, 0, k, 0, k, _diagonal_ops(q, t, k)
            if a > 0 and g <= 0:
                if a >= b and m == n and list(q) == list(t):
                    return m * a, 0, m, 0, m, "=" * m
                if b <= 0 and not set(q) & set(t) and all(
                    not isinstance(x, int) or x <= 255 for x in list(q) + list(t)
                ):
                    return empty
        elif g <= 0:
            return empty
        return linear_path(q, t, (a, b), g, True)
    if m == 0 or n == 0:
        return g * (m + n), 0, m, 0, n, "D" * m + "I" * n
    if a == b:
        if a < 2 * g:
            return g * (m + n), 0, m, 0, n, "D" * m + "I" * n
        k = min(m, n)
        return (a * k + g * (m + n - 2 * k), 0, m, 0, n,
                _diagonal_ops(q, t, k) + "D" * (m - k) + "I" * (n - k))
    if not (a < max(b, 0) or g > 0 or m != n) and list(q) == list(t):
        return n * a, 0, n, 0, n, "=" * n
    return linear_path(q, t, (a, b), g, False)


def striped_affine_path(q, t, a, b, o, e, local, lanes):
    """The striped affine traceback, cell by cell in the striped order.

    Query position p sits in segment p % S, lane p // S; a column is swept
    segment by segment, then the vertical gaps that cross from one lane into
    the next are brought in by correction passes.  A correction that only
    ties a cell's value keeps the move of the first sweep, which is where
    this differs from affine_path.
    """
    m, n = len(q), len(t)
    if m == 0 or n == 0:
        return affine_path(q, t, (a, b), o, e, local)
    L = lanes
    S = -(-m // L)
    ninf = 0 if local else NEG
    pos = lambda s, k: k * S + s  # noqa: E731
    hprev = [[0] * L for _ in range(S)]
    ecol = [[0] * L for _ in range(S)]
    if not local:
        for s in range(S):
            for k in range(L):
                p = pos(s, k)
                hprev[s][k] = o + p * e if p < m else NEG
                ecol[s][k] = 2 * o + p * e if p < m else NEG
    hcont = [[0] * L for _ in range(S)]
    flags = {}
    best = [0, 0, 0]

    def test_best(h, i, j):
        if h > best[0] or (h == best[0] and h > 0 and (i, j) < (best[1], best[2])):
            best[:] = [h, i, j]

    for j in range(1, n + 1):
        sym = t[j - 1]
        hcur = [[0] * L for _ in range(S)]
        fseen = [[NEG] * L for _ in range(S)]
        F = [ninf] * L
        Fc = [0] * L
        if not local:
            F[0] = 2 * o + (j - 1) * e
        diag = [0 if local or j == 1 else o + (j - 2) * e] + [hprev[S - 1][k - 1] for k in range(1, L)]
        for s in range(S):
            for k in range(L):
                p = pos(s, k)
                score = (a if p < m and q[p] == sym else b)
                D = diag[k] + score
                Ec = ecol[s][k]
                H = max(D, Ec, F[k], 0) if local else max(D, Ec, F[k])
                hcur[s][k] = H
                if p < m:
                    v, mv = D, 1
                    if F[k] > v:
                        v, mv = F[k], 2
                    if Ec > v:
                        v, mv = Ec, 3
                    if local and v <= 0:
                        mv = 0
                    flags[p + 1, j] = mv | 4 * Fc[k] | 8 * hcont[s][k]
                    fseen[s][k] = F[k]
                    if local:
                        test_best(H, p + 1, j)
                    hcont[s][k] = int(Ec + e >= H + o)
                    Fc[k] = int(F[k] + e >= H + o)
                ecol[s][k] = max(Ec + e, H + o)
                F[k] = max(F[k] + e, H + o)
                diag[k] = hprev[s][k]

        def correction(G, Gc):
            for s in range(S):
                for k in range(L):
                    p = pos(s, k)
                    old = hcur[s][k]
                    nh = max(old, G[k])
                    hcur[s][k] = nh
                    if p < m:
                        f = flags[p + 1, j]
                        if G[k] > old:
                            flags[p + 1, j] = (f & 8) | 2 | 4 * Gc[k]
                            fseen[s][k] = G[k]
                            if local:
                                test_best(nh, p + 1, j)
                        elif G[k] > fseen[s][k]:
                            flags[p + 1, j] = (f & ~4) | 4 * Gc[k]
                            fseen[s][k] = G[k]
                        if nh + o > ecol[s][k]:
                            hcont[s][k] = 0
                    ecol[s][k] = max(ecol[s][k], nh + o)
                    if p < m:
                        Gc[k] = int(G[k] + e >= nh + o)
                    G[k] = max(G[k] + e, nh + o)

        if o <= e <= 0:
            G, Gc = [ninf] * L, [0] * L
            if local:
                c, cf = F[0], Fc[0]
                for k in range(1, L):
                    G[k], Gc[k] = (c, cf) if c > 0 else (0, 0)
                    if c > 0 and c + e * S >= F[k]:
                        c, cf = c + e * S, 1
                    else:
                        c, cf = F[k], Fc[k]
                if any(g > 0 for g in G):
                    correction(G, Gc)
            else:
                for k in range(1, L):
                    if G[k - 1] != NEG and G[k - 1] + e * S >= F[k - 1]:
                        G[k], Gc[k] = G[k - 1] + e * S, 1
                    else:
                        G[k], Gc[k] = F[k - 1], Fc[k - 1]
                correction(G, Gc)
        else:
            for _ in range(L):
                G = [ninf] + F[:-1]
                Gc = [0] + Fc[:-1]
                correction(G, Gc)
                F, Fc = G, Gc
                if local and o <= 0 and e <= 0 and not any(f > 0 for f in F):
                    break
        hprev = hcur

    if local:
        score, i, j = best
    else:
        score, i, j = hprev[(m - 1) % S][(m - 1) // S], m, n
    end_i, end_j = i, j
    rows = [[flags.get((r, c)) for c in range(n + 1)] for r in range(m + 1)]
    ops, i, j, _ = affine_walk(q, t, rows, i, j)
    if not local:
        ops.extend("I" * j + "D" * i)
        i = j = 0
    if local and not ops:
        return score, 0, 0, 0, 0, ""
    return score, i, end_i, j, end_j, "".join(reversed(ops))


def test_striped_and_scalar_references_agree_on_scores():
    import random

    rng = random.Random(9)
    for _ in range(150):
        q = "".join(rng.choice("ACG") for _ in range(rng.randint(0, 30)))
        t = "".join(rng.choice("ACG") for _ in range(rng.randint(0, 12)))
        a, b, o, e = rng.randint(-1, 3), rng.randint(-3, 1), rng.randint(-5, 1), rng.randint(-2, 1)
        for local in (True, False):
            for lanes in (16, 8, 2):
                assert (striped_affine_path(q, t, a, b, o, e, local, lanes)[0]
                        == affine_path(q, t, (a, b), o, e, local, edge_gaps=False)[0])
