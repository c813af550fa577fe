"""Calls nested through Python code that runs inside a call.

The alignment drivers reuse scratch of the thread (kernel states and matrix
profiles lent to one call at a time, the code-point remap tables, the 16-bit
token table).  An item's __hash__, an argument's __buffer__, a target
iterator's __next__ and a signal handler may call the same function again on
the same thread; whatever that nested call leaves in the scratch must not
change the outer call's answer.
Each case runs in a child process, so that a crash fails the test.
"""

import subprocess
import sys

import pytest

CHILD = r"""
import signal, sys
import importlib

import numpy  # imported now, not inside a call that a signal interrupts

mod = importlib.import_module("kelvro." + sys.argv[1])
case = sys.argv[2]

S = dict(match_score=3, mismatch_score=-2, gap_score=-2)
A = dict(match_score=3, mismatch_score=-2, gap_open_score=-4, gap_extend_score=-1)

def nesting(call):
    # An object whose every hash runs call() (a nested call on this thread).
    class Tok:
        def __init__(self, v):
            self.v = v
        def __hash__(self):
            call()
            return hash(self.v)
        def __eq__(self, other):
            return isinstance(other, Tok) and self.v == other.v
    return Tok

def check(outer, plain, nested, nested_plain):
    assert outer == plain, (outer, plain)
    assert nested and all(r == nested_plain for r in nested), (nested, nested_plain)

def tokens_case(fn, scores, distinct):
    q = [i % distinct for i in range(300)]
    t = [(i * 7) % distinct for i in range(280)]
    other_q = [i % 3 for i in range(150)]
    other_t = [(i * 5) % 3 for i in range(170)]
    nested = []
    Tok = nesting(lambda: nested.append(fn(other_q, other_t, **scores)))
    outer = fn([Tok(x) for x in q], [Tok(x) for x in t], **scores)
    check(outer, fn(q, t, **scores), nested[:5], fn(other_q, other_t, **scores))

if case in ("pair", "pair_affine", "wide", "wide_affine", "farrar"):
    name = "smith_waterman_farrar_score" if case == "farrar" else "smith_waterman_score"
    if not hasattr(mod, name):
        print("skipped: no " + name)
        sys.exit(0)
    scores = A if case.endswith("affine") else S
    tokens_case(getattr(mod, name), scores, 400 if case.startswith("wide") else 20)
    tokens_case(mod.needleman_wunsch_score, scores, 400 if case.startswith("wide") else 20)

elif case == "matrix":
    stride = 4
    matrix = bytes([5, 256 - 2, 256 - 3, 1, 256 - 2, 4, 0, 256 - 1,
                    256 - 3, 0, 6, 2, 1, 256 - 1, 2, 3])
    q = bytes(i % 4 for i in range(200))
    ts = [bytes((i * k) % 4 for i in range(150 + k)) for k in range(1, 6)]
    other_q, other_t = bytes([1, 2, 3] * 40), [bytes([3, 2, 1, 0] * 30)]
    fn = mod.smith_waterman_scores_matrix
    nested = []
    def targets():
        for t in ts:
            nested.append(list(fn(other_q, other_t, matrix, stride)))
            yield t
    plain = list(fn(q, ts, matrix, stride))
    nested_plain = list(fn(other_q, other_t, matrix, stride))
    check(list(fn(q, targets(), matrix, stride)), plain, nested, nested_plain)

elif case == "buffer":
    # Arguments whose buffer export runs a nested call of the same function:
    # the CIGAR and farrar functions take buffers (of uint8 here, each side
    # against another buffer of uint8).
    q = bytearray(65 + i % 4 for i in range(200))
    t = bytearray(65 + (i * 3) % 4 for i in range(180))
    other_q, other_t = bytearray(b"ACGT" * 10), bytearray(b"TGCA" * 12)
    class Exporting:
        def __init__(self, data, call):
            self.data, self.call = data, call
        def __buffer__(self, flags):
            self.call()
            return memoryview(self.data)
    for name, scores in [("smith_waterman_cigar", S), ("smith_waterman_cigar", A),
                         ("needleman_wunsch_cigar", A), ("smith_waterman_farrar_score", S),
                         ("smith_waterman_farrar_scores", S)]:
        fn = getattr(mod, name)
        many = name.endswith("scores")
        shape = (lambda x: [x]) if many else (lambda x: x)
        answer = (lambda r: list(r)) if many else (lambda r: r)
        nested = []
        nest = lambda: nested.append(answer(fn(other_q, shape(other_t), **scores)))
        plain = answer(fn(q, shape(t), **scores))
        nested_plain = answer(fn(other_q, shape(other_t), **scores))
        outer = answer(fn(Exporting(q, nest), shape(Exporting(t, nest)), **scores))
        check(outer, plain, nested, nested_plain)

elif case == "str_batch":
    fn = mod.smith_waterman_scores
    q = "".join(chr(0x400 + i % 40) for i in range(120))
    ts = ["".join(chr(0x400 + (i * k) % 45) for i in range(100 + k)) for k in range(1, 6)]
    other = ("абвгд" * 20, ["дгвба" * 15])
    nested = []
    def targets():
        for t in ts:
            nested.append(list(fn(*other, **S)))
            yield t
    outer = fn(q, targets(), **S)
    check(list(outer), list(fn(q, ts, **S)), nested, list(fn(*other, **S)))

elif case == "signal":
    # A handler that calls the same function while (or right after) a long
    # call runs on the same thread.
    fn = mod.smith_waterman_scores
    q = "".join(chr(0x400 + i % 50) for i in range(400))
    ts = ["".join(chr(0x400 + (i * k) % 60) for i in range(400)) for k in range(1, 200)]
    other = ("абв" * 30, ["вба" * 40])
    nested = []
    busy = [False]
    def handler(*args):
        # A signal that comes while the handler runs (a slow machine) calls
        # no more: Python would run the handler again inside it, without end.
        if busy[0]:
            return
        busy[0] = True
        try:
            nested.append(list(fn(*other, **A)))
        finally:
            busy[0] = False
    signal.signal(signal.SIGALRM, handler)
    signal.setitimer(signal.ITIMER_REAL, 0.001, 0.001)
    try:
        outers = [list(fn(q, ts, **A)) for _ in range(3)]
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
    plain = list(fn(q, ts, **A))
    assert all(o == plain for o in outers)
    assert nested and all(r == list(fn(*other, **A)) for r in nested)

else:
    raise SystemExit("unknown case " + case)
print("ok")
"""

CASES = ["pair", "pair_affine", "wide", "wide_affine", "farrar", "matrix", "buffer",
         "str_batch", "signal"]


@pytest.mark.parametrize("case", CASES)
@pytest.mark.parametrize("module", ["_varnel", "_generic"])
def test_nested_call_leaves_the_outer_answer(module, case):
    proc = subprocess.run([sys.executable, "-c", CHILD, module, case], capture_output=True,
                          text=True, timeout=300)
    assert proc.returncode == 0, proc.stdout + proc.stderr
