"""Plain dynamic programmes for the CIGAR engines, written from their
recurrences and tie rules: the affine flag passes (full and banded), the
trade local CIGAR and the divide-and-conquer global traceback, and the
re-scoring of a CIGAR text.

Minus infinity is float('-inf'): nothing added to it changes it, and two of
them compare equal, as the engines' minimum cell value does."""

import re

NEG = float("-inf")
RUN = re.compile(r"(\d+)([=XID])")


def ops_of(cigar):
    assert RUN.sub("", cigar) == "", cigar
    return "".join(op * int(n) for n, op in RUN.findall(cigar))


def consumed(cigar):
    """(query symbols, target symbols) that the CIGAR covers."""
    ops = ops_of(cigar)
    return (sum(op in "=XD" for op in ops), sum(op in "=XI" for op in ops))


def gap_run(n, o, e, border=False):
    """A run of n gap operations: one gap (o + (n - 1) e) or, where opening
    beats extending, n gaps of one symbol; a run along the border of a global
    matrix is one gap."""
    return o + (n - 1) * e if border else max(o + (n - 1) * e, n * o)


def rescore(cigar, q, t, qs, ts, a, b, o, e, global_=False):
    """Score of the CIGAR laid on q[qs:], t[ts:]; asserts every '=' and 'X'.
    Gap runs are read by gap_run; the first run of a global alignment runs
    along the border.  Returns (score, query end, target end)."""
    i, j, score = qs, ts, 0
    for k, (n, op) in enumerate(RUN.findall(cigar)):
        n = int(n)
        if op in "=X":
            for _ in range(n):
                assert (q[i] == t[j]) == (op == "="), (cigar, i, j)
                score += a if op == "=" else b
                i += 1
                j += 1
        else:
            score += gap_run(n, o, e, global_ and k == 0)
            if op == "D":
                i += n
            else:
                j += n
    return score, i, j


def band_of(m, n):
    """The band of the banded passes, or None when it covers the matrix."""
    longer = max(m, n)
    w = 32 if longer <= 511 else min(longer >> 4, 128)
    band = w + abs(m - n)
    return None if band >= longer else band


def affine_pass(q, t, a, b, o, e, local, band=None, optimum=None):
    """One affine flag pass: (cigar, score, qs, qe, ts, te), or None when a
    banded pass gives up.  `band` None is the full pass."""
    m, n = len(q), len(t)

    def inside(i, j):
        return band is None or abs(i - j) <= band

    H = [[NEG] * (n + 1) for _ in range(m + 1)]
    F = [[NEG] * (n + 1) for _ in range(m + 1)]
    flag = [[None] * (n + 1) for _ in range(m + 1)]
    for j in range(n + 1):
        if inside(0, j):
            H[0][j] = 0 if local or j == 0 else o + (j - 1) * e
            flag[0][j] = 0 if local or j == 0 else (3 if j == 1 else 11)
    best, bi, bj = 0, 0, 0
    for i in range(1, m + 1):
        if inside(i, 0):
            H[i][0] = 0 if local else o + (i - 1) * e
            flag[i][0] = 0 if local else (2 if i == 1 else 6)
        E = NEG
        for j in range(1, n + 1):
            if not inside(i, j):
                continue
            open_v, ext_v = H[i - 1][j] + o, F[i - 1][j] + e
            v_ext = ext_v >= open_v
            F[i][j] = ext_v if v_ext else open_v
            open_h, ext_h = H[i][j - 1] + o, E + e
            h_ext = ext_h >= open_h
            E = ext_h if h_ext else open_h
            v, move = H[i - 1][j - 1] + (a if q[i - 1] == t[j - 1] else b), 1
            if F[i][j] > v:
                v, move = F[i][j], 2
            if E > v:
                v, move = E, 3
            if local and v <= 0:
                v, move = 0, 0
            H[i][j] = v
            flag[i][j] = move | (4 if v_ext else 0) | (8 if h_ext else 0)
            if local and v > best:
                best, bi, bj = v, i, j
    if local:
        if band is not None and best != optimum:
            return None
        if bi == 0:
            return "", 0, 0, 0, 0, 0
        i, j, score = bi, bj, best
    else:
        score = H[m][n]
        if band is not None and (score == NEG or score != optimum):
            return None
        i, j = m, n
    qe, te = i, j
    ops, state = [], "H"
    while i > 0 and j > 0:
        if not inside(i, j):
            return None
        f = flag[i][j]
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
    if not local:
        if (i == 0 and state == "D") or (j == 0 and state == "I") or not inside(i, j):
            return None
        ops.extend("I" * j if i == 0 else "D" * i)
        i = j = 0
    return cigar_text("".join(reversed(ops))), score, i, qe, j, te


def cigar_text(ops):
    return "".join(f"{len(m.group(0))}{m.group(0)[0]}" for m in re.finditer(r"(.)\1*", ops))


def affine_optimum(q, t, a, b, o, e, local):
    return affine_pass(q, t, a, b, o, e, local)[1]


def affine_cigar(q, t, a, b, o, e, local, optimum=None):
    """(cigar, score, qs, qe, ts, te) of the banded engine given the optimum,
    of the full pass when the optimum is None (not known) or the band gives
    up."""
    if optimum is not None:
        if local and optimum <= 0:
            return "", 0, 0, 0, 0, 0
        band = band_of(len(q), len(t))
        if band is not None:
            got = affine_pass(q, t, a, b, o, e, local, band, optimum)
            if got is not None:
                return got
    return affine_pass(q, t, a, b, o, e, local)


def ops_score(cigar, a, b, o, e, global_=False):
    """The score of the operations alone (gap runs read as in rescore)."""
    score = 0
    for k, (n, op) in enumerate(RUN.findall(cigar)):
        n = int(n)
        score += n * (a if op == "=" else b) if op in "=X" else gap_run(n, o, e, global_ and k == 0)
    return score


def placements(cigar, q, t):
    """Every (query start, target start) at which the CIGAR's '=' and 'X'
    agree with the symbols."""
    qc, tc = consumed(cigar)
    ops = ops_of(cigar)
    out = []
    for qs in range(len(q) - qc + 1):
        for ts in range(len(t) - tc + 1):
            i, j, ok = qs, ts, True
            for op in ops:
                if op in "=X":
                    if (q[i] == t[j]) != (op == "="):
                        ok = False
                        break
                    i, j = i + 1, j + 1
                elif op == "D":
                    i += 1
                else:
                    j += 1
            if ok:
                out.append((qs, ts))
    return out


# ---- linear gaps: the trade local CIGAR and its divide and conquer ----------


def _global_last_row(q, t, a, b, g):
    row = [j * g for j in range(len(t) + 1)]
    for i in range(1, len(q) + 1):
        cur = [i * g] + [0] * len(t)
        for j in range(1, len(t) + 1):
            cur[j] = max(row[j - 1] + (a if q[i - 1] == t[j - 1] else b), row[j] + g,
                         cur[j - 1] + g)
        row = cur
    return row


def _global_full_ops(q, t, a, b, g):
    m, n = len(q), len(t)
    H = [[0] * (n + 1) for _ in range(m + 1)]
    move = [[0] * (n + 1) for _ in range(m + 1)]
    for j in range(1, n + 1):
        H[0][j], move[0][j] = j * g, 3
    for i in range(1, m + 1):
        H[i][0], move[i][0] = i * g, 2
        for j in range(1, n + 1):
            d = H[i - 1][j - 1] + (a if q[i - 1] == t[j - 1] else b)
            up, left = H[i - 1][j] + g, H[i][j - 1] + g
            if d >= up and d >= left:
                H[i][j], move[i][j] = d, 1
            elif up >= left:
                H[i][j], move[i][j] = up, 2
            else:
                H[i][j], move[i][j] = left, 3
    ops, i, j = [], m, n
    while i > 0 or j > 0:
        mv = move[i][j]
        if mv == 1:
            ops.append("=" if q[i - 1] == t[j - 1] else "X")
            i, j = i - 1, j - 1
        elif mv == 2:
            ops.append("D")
            i -= 1
        else:
            ops.append("I")
            j -= 1
    return "".join(reversed(ops))


def hirschberg_ops(q, t, a, b, g):
    """Operations of the divide-and-conquer global traceback (blocks of at
    most 4,096 cells, or of one query row, solved by a full move matrix)."""
    r, c = len(q), len(t)
    if r == 0:
        return "I" * c
    if c == 0:
        return "D" * r
    if r == 1 or r * c <= 4096:
        return _global_full_ops(q, t, a, b, g)
    half = r // 2
    fwd = _global_last_row(q[:half], t, a, b, g)
    rev = _global_last_row(q[half:][::-1], t[::-1], a, b, g)
    split = max(range(c + 1), key=lambda k: (fwd[k] + rev[c - k], -k))
    return hirschberg_ops(q[:half], t[:split], a, b, g) + hirschberg_ops(q[half:], t[split:], a, b, g)


def trade_cigar(q, t, a, b, g):
    """The trade local CIGAR for a linear gap g <= 0."""
    m, n = len(q), len(t)
    if m == 0 or n == 0:
        return ""
    prev = [0] * (n + 1)
    best, qe, te = 0, 0, 0
    for i in range(1, m + 1):
        cur = [0] * (n + 1)
        for j in range(1, n + 1):
            cur[j] = max(max(prev[j] + g, 0), prev[j - 1] + (a if q[i - 1] == t[j - 1] else b),
                         cur[j - 1] + g)
            if cur[j] > best:
                best, qe, te = cur[j], i, j
        prev = cur
    if best < 1:
        return ""
    rq, rt = q[:qe][::-1], t[:te][::-1]
    row = [k * g for k in range(te + 1)]
    found = None
    for x in range(1, qe + 1):
        cur = [x * g] + [0] * te
        for y in range(1, te + 1):
            cur[y] = max(row[y] + g, row[y - 1] + (a if rq[x - 1] == rt[y - 1] else b),
                         cur[y - 1] + g)
            if cur[y] == best:
                found = (x, y)
                break
        if found:
            break
        row = cur
    x, y = found
    return cigar_text(hirschberg_ops(q[qe - x:qe], t[te - y:te], a, b, g))
