"""A local linear pair scored on its own and the same pair scored in a batch
take different kernels in _generic (the match or mismatch score on a
branch, in place over a row on the stack up to 256 cells; a select in the
blocks' function): both give the reference score, as _varnel does, across
the stack row's end, every cell width and every token form."""
import random

import pytest

from align_reference import fast_gotoh, related
from kelvro import _generic, _varnel

SIZES = [(0, 7), (1, 1), (9, 4), (63, 64), (64, 65), (65, 63), (128, 129),
         (255, 256), (256, 257), (300, 255)]
# (match, mismatch, gap): a positive gap starts gaps at the matrix edge.
SCORES = [(2, -3, -3), (1, -1, -2), (5, 1, -4), (3, -2, 1)]
WIDTHS = [None, 16, 32, 64]
FORMS = {
    "str1": lambda s: "".join(chr(97 + x) for x in s),
    "str2": lambda s: "".join(chr(0x100 + x) for x in s),
    "str4": lambda s: "".join(chr(0x10000 + x) for x in s),
    "bytes": bytes,
    "list": list,
    "tuple": tuple,
}


def pair(m, n, seed):
    rng = random.Random(seed)
    q = "".join(rng.choices("abcd", k=m))
    t = related(rng, "abcd", q, 0.15)[:n]
    t += "".join(rng.choices("abcd", k=n - len(t)))
    return [ord(c) - 97 for c in q], [ord(c) - 97 for c in t]


def score(fn, *args, **kw):
    try:
        return fn(*args, **kw)
    except ValueError as e:
        assert "narrower" in str(e)
        return "refused"


@pytest.mark.parametrize("m,n", SIZES)
def test_pair_and_batch_roads_give_the_reference(m, n):
    q, t = pair(m, n, m * 1000 + n)
    for a, b, g in SCORES:
        want = fast_gotoh(q, t, (a, b), g, g, local=True)
        kw = dict(match_score=a, mismatch_score=b, gap_score=g)
        for name, form in FORMS.items():
            fq, ft = form(q), form(t)
            for w in WIDTHS:
                got = (score(_generic.smith_waterman_score, fq, ft, width=w, **kw),
                       score(lambda *x, **y: int(_generic.smith_waterman_scores(
                           x[0], [x[1], x[0]], **y)[0]), fq, ft, width=w, **kw),
                       score(_varnel.smith_waterman_score, fq, ft, width=w, **kw))
                # A width narrower than the tokens is refused alike.
                assert got[0] == got[1], (name, w, a, b, g)
                assert got[0] in (want, "refused") and got[2] in (want, "refused"), (name, w)
                assert w is not None or got == (want,) * 3
