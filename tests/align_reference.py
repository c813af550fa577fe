"""Plain dynamic programmes for the alignment tests, written from the
three-state (Gotoh) recurrence with its edge rules: the score, the path of
the tracebacks, and the re-scoring of an alignment.  Every alignment test
takes its reference from here; the peer differential tests stay the
independent check.

A gap of k symbols scores o + (k - 1) * e; a linear gap is o == e.  H is the
best score of an alignment ending at a cell, F the best ending with 'D' (a
query symbol against a gap: a vertical step), E the best ending with 'I' (a
target symbol against a gap: a horizontal step):

    F(i, j) = max(F(i-1, j) + e, H(i-1, j) + o)
    E(i, j) = max(E(i, j-1) + e, H(i, j-1) + o)
    H(i, j) = max(H(i-1, j-1) + sub(i, j), F(i, j), E(i, j)), local: and 0

Edges.  Global: H(0, k) = H(k, 0) = o + (k - 1) * e.  Local: H is 0 on the
edges and a gap may start there (edge_gaps=True, the textbook rule of the
scalar, anti-diagonal and generic kernels); with edge_gaps=False the gap
values of row 1 and column 1 are 0 instead of an opening (the striped local
kernels), which differs only when a gap part is positive.

Scores of a pair: `scores` is (match, mismatch) for tokens, equal tokens
scoring match, or matrix_scores(matrix, stride) for alphabet indices.

Paths follow the tie rules of the tracebacks: the diagonal first, 'D' only
when strictly better, 'I' only when strictly better than both; inside an
affine gap an extension wins a tie against an opening.  Local cells at or
below 0 stop, and the local end cell is the first strict maximum in
query-major order.  A diagonal step is '=' for equal symbols and 'X'
otherwise, whatever they scored.  A path is (score, query_start, query_end,
target_start, target_end, operations).

Minus infinity is float('-inf'): nothing added to it changes it, and two of
them compare equal, as the engines' lowest cell value does.
"""

import numpy as np

NEG = float("-inf")


# ------------------------------------------------------------------ scores

class PairScores:
    """match for equal tokens, mismatch otherwise."""

    def __init__(self, match, mismatch):
        self.match, self.mismatch = match, mismatch

    def __call__(self, x, y):
        return self.match if x == y else self.mismatch

    def columns(self, q, t):
        """Per target symbol, the scores of the query against it (numpy)."""
        ids = {}
        qa = np.asarray([ids.setdefault(x, len(ids)) for x in q], dtype=np.int64)
        for y in t:
            yield np.where(qa == ids.setdefault(y, len(ids)), self.match, self.mismatch)


class MatrixScores:
    """A stride x stride matrix of signed values, row-major: query index x
    against target index y scores matrix[x * stride + y]."""

    def __init__(self, matrix, stride):
        self.matrix, self.stride = list(matrix), stride

    def __call__(self, x, y):
        return self.matrix[x * self.stride + y]

    def columns(self, q, t):
        full = np.asarray(self.matrix, dtype=np.int64).reshape(self.stride, self.stride)
        qa = np.asarray(list(q), dtype=np.intp)
        for y in t:
            yield full[qa, y]


def matrix_scores(matrix, stride):
    return MatrixScores(matrix, stride)


def sb(*values):
    """Signed matrix entries as a matrix buffer."""
    return bytes(v & 0xFF for v in values)


def signed(buffer):
    """The entries of a matrix buffer as signed values."""
    return [b - 256 if b > 127 else b for b in buffer]


def _scores(scores):
    return PairScores(*scores) if isinstance(scores, (tuple, list)) else scores


def border(k, o, e):
    """H(0, k) = H(k, 0) of a global alignment."""
    return 0 if k == 0 else o + (k - 1) * e


def gotoh(q, t, scores, o, e, local, edge_gaps=True):
    """The best local score, or the global score H(m, n); rolling rows."""
    sub = _scores(scores)
    m, n = len(q), len(t)
    if local and (m == 0 or n == 0):
        return 0
    free = local and not edge_gaps
    h_prev = [0 if local else border(j, o, e) for j in range(n + 1)]
    f_prev = [NEG] * (n + 1)
    best = 0
    for i in range(1, m + 1):
        h = [0 if local else border(i, o, e)] + [0] * n
        f = [NEG] * (n + 1)
        ev = NEG
        for j in range(1, n + 1):
            f[j] = 0 if free and i == 1 else max(f_prev[j] + e, h_prev[j] + o)
            ev = 0 if free and j == 1 else max(ev + e, h[j - 1] + o)
            v = max(h_prev[j - 1] + sub(q[i - 1], t[j - 1]), f[j], ev)
            if local:
                v = max(v, 0)
                best = max(best, v)
            h[j] = v
        h_prev, f_prev = h, f
    return best if local else h_prev[n]


def fast_gotoh(q, t, scores, o, e, local, edge_gaps=True):
    """gotoh() one target column at a time in numpy, for long pairs (every
    value must stay within 2^62 in magnitude).

    Along a column the vertical gaps are a running maximum: where opening
    beats extending a run of them is reopened at every step, so with
    s = max(o, e) and A(k) the best of the diagonal, the horizontal gap (and
    0, local) at row k,

        F(i) = o + max over k < i of (A(k) + (i - 1 - k) * s),

    A(0) being H(0, j) (or -o where row 1 holds a free gap value of 0).
    """
    m, n = len(q), len(t)
    if m == 0 or n == 0:
        return 0 if local else border(m + n, o, e)
    free = local and not edge_gaps
    s = max(o, e)
    rows = np.arange(m, dtype=np.int64)  # k = 0 .. m - 1, or i - 1 for i = 1 .. m
    h = np.zeros(m + 1, dtype=np.int64)
    if not local:
        h[1:] = o + rows * e
    ev, best = None, 0
    for j, column in enumerate(_scores(scores).columns(q, t), start=1):
        top = 0 if local else border(j, o, e)
        if j == 1:
            ev = np.zeros(m, dtype=np.int64) if free else h[1:] + o
        else:
            ev = np.maximum(ev + e, h[1:] + o)
        a = np.maximum(h[:-1] + column, ev)
        if local:
            a = np.maximum(a, 0)
        reach = np.empty(m, dtype=np.int64)  # A(k) - k * s for k = 0 .. m - 1
        reach[0] = -o if free else top
        reach[1:] = a[:-1] - rows[1:] * s
        f = o + rows * s + np.maximum.accumulate(reach)
        h = np.concatenate(([top], np.maximum(a, f)))
        if local:
            best = max(best, int(h.max()))
    return best if local else int(h[m])


# ------------------------------------------------------------------- paths

def affine_fill(q, t, scores, o, e, local, edge_gaps=True, inside=None):
    """H and the flag bytes of every cell, and the local best (value, i, j).

    A flag is the move that gave H (0 stop, 1 diagonal, 2 'D', 3 'I'), plus
    4 when F extends the F above and 8 when E extends the E to the left.
    With `inside(i, j)`, only those cells are computed; every other one is
    minus infinity (H, F and E) and has no flag.
    """
    sub = _scores(scores)
    m, n = len(q), len(t)
    free = local and not edge_gaps
    H = [[NEG] * (n + 1) for _ in range(m + 1)]
    F = [[NEG] * (n + 1) for _ in range(m + 1)]
    flags = [[None] * (n + 1) for _ in range(m + 1)]
    for j in range(n + 1):
        if inside is None or inside(0, j):
            H[0][j] = 0 if local else border(j, o, e)
    best = (0, 0, 0)
    for i in range(1, m + 1):
        if inside is None or inside(i, 0):
            H[i][0] = 0 if local else border(i, o, e)
        E = NEG
        for j in range(1, n + 1):
            if inside is not None and not inside(i, j):
                E = NEG
                continue
            bits = 0
            if free and i == 1:
                F[i][j] = 0
            else:
                ext, opn = F[i - 1][j] + e, H[i - 1][j] + o
                F[i][j] = max(ext, opn)
                bits |= 4 if ext >= opn else 0
            if free and j == 1:
                E = 0
            else:
                ext, opn = E + e, H[i][j - 1] + o
                E = max(ext, opn)
                bits |= 8 if ext >= opn else 0
            v, move = H[i - 1][j - 1] + sub(q[i - 1], t[j - 1]), 1
            if F[i][j] > v:
                v, move = F[i][j], 2
            if E > v:
                v, move = E, 3
            if local and v <= 0:
                v, move = 0, 0
            H[i][j] = v
            flags[i][j] = move | bits
            if local and v > best[0]:
                best = (v, i, j)
    return H, flags, best


def affine_walk(q, t, flags, i, j, inside=None):
    """The walk back from (i, j) while i > 0 and j > 0: (operations from the
    end, i, j, state) where it stopped, state 'H', 'D' or 'I'; None when it
    steps on a cell outside `inside`."""
    ops, state = [], "H"
    while i > 0 and j > 0:
        if inside is not None and not inside(i, j):
            return None
        f = flags[i][j]
        if state == "H":
            move = f & 3
            if move == 0:
                break
            if move == 1:
                ops.append("=" if q[i - 1] == t[j - 1] else "X")
                i, j = i - 1, j - 1
            else:
                state = "D" if move == 2 else "I"
        elif state == "D":
            ops.append("D")
            state = "D" if f & 4 else "H"
            i -= 1
        else:
            ops.append("I")
            state = "I" if f & 8 else "H"
            j -= 1
    return ops, i, j, state


def affine_path(q, t, scores, o, e, local, edge_gaps=True):
    """The path of the affine tracebacks (flag bytes and continue bits)."""
    m, n = len(q), len(t)
    H, flags, (best, bi, bj) = affine_fill(q, t, scores, o, e, local, edge_gaps)
    if local:
        if best == 0:
            return 0, 0, 0, 0, 0, ""
        score = best
    else:
        score, bi, bj = H[m][n], m, n
    ops, i, j, _ = affine_walk(q, t, flags, bi, bj)
    if not local:
        # The rest lies along row 0 ('I') or down column 0 ('D').
        ops.extend("I" * j + "D" * i)
        i = j = 0
    return score, i, bi, j, bj, "".join(reversed(ops))


def linear_path(q, t, scores, g, local):
    """The path of the linear-gap tracebacks: one move per cell, no gap
    state, so each step takes the best move of the cell it stands on."""
    sub = _scores(scores)
    m, n = len(q), len(t)
    prev = [0 if local else g * j for j in range(n + 1)]
    moves = [[0] + [0 if local else 3] * n]
    best, bi, bj = 0, 0, 0
    for i in range(1, m + 1):
        cur = [0 if local else g * i] + [0] * n
        row = [0 if local else 2] + [0] * n
        for j in range(1, n + 1):
            v, mv = prev[j - 1] + sub(q[i - 1], t[j - 1]), 1
            if prev[j] + g > v:
                v, mv = prev[j] + g, 2
            if cur[j - 1] + g > v:
                v, mv = cur[j - 1] + g, 3
            if local and v <= 0:
                v, mv = 0, 0
            if local and v > best:
                best, bi, bj = v, i, j
            cur[j], row[j] = v, mv
        moves.append(row)
        prev = cur
    if not local:
        best, bi, bj = prev[n], m, n
    i, j, ops = bi, bj, []
    while moves[i][j]:
        mv = moves[i][j]
        if mv == 1:
            ops.append("=" if q[i - 1] == t[j - 1] else "X")
            i, j = i - 1, j - 1
        elif mv == 2:
            ops.append("D")
            i -= 1
        else:
            ops.append("I")
            j -= 1
    return best, i, bi, j, bj, "".join(reversed(ops))


# -------------------------------------------------------------- re-scoring

def gap_run(k, o, e, on_border=False):
    """A run of k gap letters: one gap (o + (k - 1) * e), or, where opening
    beats extending, a gap reopened at every step (the gap value of a cell is
    never above its H); a run along the border of a global matrix is one gap."""
    return o + (k - 1) * (e if on_border else max(o, e))


def rescore(ops, q, t, qs, ts, scores, o, e, global_=False):
    """(score, query end, target end) of the operations placed at (qs, ts);
    asserts that every '=' and 'X' says whether its symbols are equal.  Gap
    runs score as gap_run; the first run of a global alignment lies on row 0
    or column 0."""
    sub = _scores(scores)
    score, i, j, k = 0, qs, ts, 0
    while k < len(ops):
        op = ops[k]
        if op in "=X":
            assert (q[i] == t[j]) == (op == "="), (ops, i, j)
            score += sub(q[i], t[j])
            i, j, k = i + 1, j + 1, k + 1
            continue
        run = k
        while k < len(ops) and ops[k] == op:
            k += 1
        score += gap_run(k - run, o, e, global_ and run == 0)
        if op == "D":
            i += k - run
        else:
            j += k - run
    return score, i, j


def rescore_path(p, q, t, scores, o, e, global_=False):
    """The score of a path record (operations, spans) by rescore(); asserts
    that its operations end where its spans do."""
    score, i, j = rescore(p.operations, q, t, p.query_start, p.target_start, scores, o, e,
                          global_)
    assert (i, j) == (p.query_end, p.target_end), (p.operations, i, j)
    return score


def related(rng, alphabet, text, rate):
    """`text` with about `rate` of its positions substituted, deleted or
    given an inserted symbol of `alphabet`."""
    out = []
    for c in text:
        r = rng.random()
        if r < rate / 3:
            out.append(rng.choice(alphabet))
        elif r < 2 * rate / 3:
            continue
        elif r < rate:
            out.append(c + rng.choice(alphabet))
        else:
            out.append(c)
    return "".join(out)
