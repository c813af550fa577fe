"""Plain dynamic programmes for the CIGAR engines, written from their
recurrences and tie rules: the affine flag passes (full and banded), the
trade local CIGAR and the divide-and-conquer global traceback, and the
re-scoring of a CIGAR text.  The affine cells, their flags and the walk are
those of align_reference."""

import re

import align_reference as ref
from align_reference import NEG

RUN = re.compile(r"(\d+)([=XID])")


def ops_of(cigar):
    assert RUN.sub("", cigar) == "", cigar
    return "".join(op * int(n) for n, op in RUN.findall(cigar))


def consumed(cigar):
    """(query symbols, target symbols) that the CIGAR covers."""
    ops = ops_of(cigar)
    return (sum(op in "=XD" for op in ops), sum(op in "=XI" for op in ops))


def rescore(cigar, q, t, qs, ts, a, b, o, e, global_=False):
    """Score of the CIGAR laid on q[qs:], t[ts:] (align_reference.rescore).
    Returns (score, query end, target end)."""
    return ref.rescore(ops_of(cigar), q, t, qs, ts, (a, b), o, e, global_)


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
    inside = None if band is None else (lambda i, j: abs(i - j) <= band)
    H, flags, (best, bi, bj) = ref.affine_fill(q, t, (a, b), o, e, local, inside=inside)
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
    walk = ref.affine_walk(q, t, flags, i, j, inside)
    if walk is None:
        return None
    ops, i, j, state = walk
    if not local:
        if (i == 0 and state == "D") or (j == 0 and state == "I") or (
                inside is not None and not inside(i, j)):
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
        if op in "=X":
            score += n * (a if op == "=" else b)
        else:
            score += ref.gap_run(n, o, e, global_ and k == 0)
    return score


def each_placement(cigar, q, t):
    """Each (query start, target start) at which the CIGAR's '=' and 'X'
    agree with the symbols, in order."""
    qc, tc = consumed(cigar)
    ops = ops_of(cigar)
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
                yield qs, ts


def placements(cigar, q, t):
    """Every (query start, target start) at which the CIGAR's '=' and 'X'
    agree with the symbols."""
    return list(each_placement(cigar, q, t))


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


def hirschberg_ops(q, t, a, b, g):
    """Operations of the divide-and-conquer global traceback (blocks of at
    most 4,096 cells, or of one query row, solved by a full move matrix)."""
    r, c = len(q), len(t)
    if r == 0:
        return "I" * c
    if c == 0:
        return "D" * r
    if r == 1 or r * c <= 4096:
        return ref.linear_path(q, t, (a, b), g, False)[5]
    half = r // 2
    fwd = _global_last_row(q[:half], t, a, b, g)
    rev = _global_last_row(q[half:][::-1], t[::-1], a, b, g)
    split = max(range(c + 1), key=lambda k: (fwd[k] + rev[c - k], -k))
    return (hirschberg_ops(q[:half], t[:split], a, b, g)
            + hirschberg_ops(q[half:], t[split:], a, b, g))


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
