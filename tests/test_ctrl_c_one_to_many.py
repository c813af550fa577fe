"""Ctrl-C and the one-query-to-many-targets functions.

* Ctrl-C is seen within a few tens of milliseconds of work in every long
  call of one query against many targets (the vector kernels that run
  without the lock, the roads that score target by target with it, top-k,
  extract, cdist_top_k_one_query, the alignment batches of both modules)
  and inside a pair that alone runs long (the metrics' pairs, alignment
  scores of every road: striped, climbing through narrow lanes, wide
  tokens, positive gaps, substitution matrices, scalar in _generic).
  Each case is a child process whose first call is the interrupted one;
  SIGINT comes from this process once the call has run for a while, and
  the time is the processor time that the child's thread spent between the
  signal and the KeyboardInterrupt, which a loaded machine does not
  stretch.
* An interrupted call leaves nothing behind: no reference and no memory.
* A signal handler that calls the same function again while a long call
  runs (at one of its checkpoints) leaves the outer call's answer as it is:
  what the call keeps across a checkpoint is its own.
* Converting a result runs no import (the module loaded NumPy and its array
  constructor): Ctrl-C during one would turn into a TypeError.
"""

import ctypes
import gc
import os
import re
import signal
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor

import pytest

from conftest import MODULE_NAMES, UNDER_SANITIZER, load

# Inputs of the cases; N is the case's target count.
SETUP = r"""
import random
r = random.Random(1)
q = "ab" * 1000
T = ["ba" * 1000] * N
WQ = "\u03b1\u03b2" * 1000
WT = ["\u03b2\u03b1" * 1000] * N
LQ = list(range(60)) * 30
LT = [list(range(60, 0, -1)) * 30] * N
P = ["".join(r.choices("abcdefgh", k=r.randint(600, 1000))) for _ in range(300)]
P = P * (N // 300)
A = "".join(r.choices("abcd", k=20000))
B = "".join(r.choices("abcd", k=20000))
import numpy
X = numpy.arange(3000.0)
# Lists of ints of more than 255 distinct values: the wide-id roads.
I, J = numpy.random.default_rng(1).integers(0, 100000, (2, 200000)).tolist()
# Alignment: DNA (one query, targets, a long pair), str beyond 256 code
# points (the wide-token batch), substitution-matrix indices.
DQ = "".join(r.choices("acgt", k=500))
DT = ["".join(r.choices("acgt", k=500)) for _ in range(300)] * (N // 300)
DA = "".join(r.choices("acgt", k=100000))
DB = "".join(r.choices("acgt", k=100000))
UQ = "".join(chr(0x4e00 + r.randrange(400)) for _ in range(600))
UT = ["".join(chr(0x4e00 + r.randrange(400)) for _ in range(600))] * N
MQ = bytes(r.choices(range(4), k=500))
MT = [bytes(r.choices(range(4), k=500)) for _ in range(300)] * (N // 300)
MA = bytes(r.choices(range(4), k=100000))
MB = bytes(r.choices(range(4), k=100000))
M4 = bytes([2, 255, 255, 255, 255, 2, 255, 255, 255, 255, 2, 255, 255, 255, 255, 2])
XL = numpy.arange(30000.0)
"""
AFFINE = "gap_open_score=-3, gap_extend_score=-1"
POSITIVE = "gap_score=1, mismatch_score=-3"

# name: (call, N).  Uninterrupted, each runs for seconds (many under the
# sanitizer): the vector roads of _varnel with and without the lock, by
# bytes, by the ids of a wide str, and by the token road of lists; the
# target-by-target roads of _generic; long pairs alone.
CASES = {
    "levenshtein_scores": ("mod.levenshtein_scores(q, T)", 60000),
    "levenshtein_scores wide": ("mod.levenshtein_scores(WQ, WT)", 60000),
    "levenshtein_scores lists": ("mod.levenshtein_scores(LQ, LT)", 20000),
    "levenshtein_normalized_top_k": ("mod.levenshtein_normalized_top_k(q, T, 5)", 60000),
    "damerau_levenshtein_scores": ("mod.damerau_levenshtein_scores(q, T)", 10000),
    "damerau_levenshtein_normalized_scores wide":
        ("mod.damerau_levenshtein_normalized_scores(WQ, WT)", 10000),
    "indel_scores": ("mod.indel_scores(q, T)", 30000),
    "indel_normalized_top_k wide": ("mod.indel_normalized_top_k(WQ, WT, 5)", 30000),
    "true_damerau_levenshtein_scores": ("mod.true_damerau_levenshtein_scores(q, T)", 600),
    "true_damerau_levenshtein_normalized_top_k lists":
        ("mod.true_damerau_levenshtein_normalized_top_k(LQ, LT, 3)", 600),
    "jaro_similarities": ("mod.jaro_similarities(q, T)", 100000),
    "jaro_winkler_top_k wide": ("mod.jaro_winkler_top_k(WQ, WT, k=5)", 100000),
    "hamming_scores": ("mod.hamming_scores(q * 50, [q[::-1] * 50] * N)", 400000),
    "extract": ("mod.extract(q, P, scorer=0, k=5)", 100000),
    "cdist_top_k_one_query": ("mod.cdist_top_k_one_query(q, P, scorer=1, k=5)", 100000),
    "true_damerau_levenshtein_score pair": ("mod.true_damerau_levenshtein_score(A, B)", 0),
    "true_damerau_levenshtein_normalized_score pair":
        ("mod.true_damerau_levenshtein_normalized_score(list(A), list(B))", 0),
    "levenshtein_score pair": ("mod.levenshtein_score(A * 10, B * 10)", 0),
    "levenshtein_normalized_score pair": ("mod.levenshtein_normalized_score(list(A * 10), "
                                          "list(B * 10))", 0),
    "levenshtein_scores one long target": ("mod.levenshtein_scores(A * 10, [B * 10])", 0),
    "dtw_distances": ("mod.dtw_distances(X, [X[::-1].copy()] * N)", 600),
    "levenshtein_normalized_score wide ids": ("mod.levenshtein_normalized_score(I, J)", 0),
    "true_damerau_levenshtein_score wide ids":
        ("mod.true_damerau_levenshtein_score(I[:20000], J[:20000])", 0),
    "damerau_levenshtein_score pair": ("mod.damerau_levenshtein_score(A * 10, B * 10)", 0),
    "damerau_levenshtein_normalized_score pair lists":
        ("mod.damerau_levenshtein_normalized_score(list(A * 10), list(B * 10))", 0),
    "indel_score pair": ("mod.indel_score(A * 20, B * 20)", 0),
    "indel_normalized_score pair wide": ("mod.indel_normalized_score(A * 20 + '\u0100', B * 20)",
                                         0),
    "dtw pair": ("mod.dtw(XL, XL[::-1].copy())", 0),
    "dtw_distances one long target": ("mod.dtw_distances(XL, [XL[::-1].copy()])", 0),
    # Alignment pairs: the striped kernels (climbing through narrow lanes
    # in _varnel), the wide-token road, positive gaps, substitution matrices.
    "smith_waterman_score pair": ("mod.smith_waterman_score(DA, DB)", 0),
    "smith_waterman_score pair affine": (f"mod.smith_waterman_score(DA, DB, {AFFINE})", 0),
    "needleman_wunsch_score pair": ("mod.needleman_wunsch_score(DA, DB)", 0),
    "needleman_wunsch_score pair affine": (f"mod.needleman_wunsch_score(DA, DB, {AFFINE})", 0),
    "smith_waterman_score pair positive gap":
        (f"mod.smith_waterman_score(DA[:60000], DB[:60000], {POSITIVE})", 0),
    "smith_waterman_score pair wide ids": ("mod.smith_waterman_score(I, J)", 0),
    "smith_waterman_farrar_score pair": ("mod.smith_waterman_farrar_score(DA, DB)", 0),
    "smith_waterman_score_matrix pair": ("mod.smith_waterman_score_matrix(MA, MB, M4, 4, -1)", 0),
    "needleman_wunsch_affine_score_matrix pair":
        ("mod.needleman_wunsch_affine_score_matrix(MA, MB, M4, 4, -3, -1)", 0),
    # Alignment batches: every target against one profile (8-bit channels,
    # wide tokens), target by target (positive gaps, _generic), one long
    # target, substitution matrices.
    "smith_waterman_scores": ("mod.smith_waterman_scores(DQ, DT)", 60000),
    "needleman_wunsch_scores affine": (f"mod.needleman_wunsch_scores(DQ, DT, {AFFINE})", 30000),
    "smith_waterman_top_k": ("mod.smith_waterman_top_k(DQ, DT, k=5)", 60000),
    "smith_waterman_farrar_scores": ("mod.smith_waterman_farrar_scores(DQ, DT)", 60000),
    "smith_waterman_scores positive gap":
        (f"mod.smith_waterman_scores(DQ, DT, {POSITIVE})", 30000),
    "needleman_wunsch_scores wide": ("mod.needleman_wunsch_scores(UQ, UT)", 6000),
    "smith_waterman_scores one long target": ("mod.smith_waterman_scores(DA, [DB])", 0),
    "smith_waterman_scores_matrix": ("mod.smith_waterman_scores_matrix(MQ, MT, M4, 4, -1)",
                                     60000),
    "needleman_wunsch_affine_scores_matrix":
        ("mod.needleman_wunsch_affine_scores_matrix(MQ, MT, M4, 4, -3, -1)", 30000),
}

CHILD = r"""
import importlib, signal, sys, time
# A shell that starts the suite in the background ignores SIGINT in its
# children; the child takes Ctrl-C back as Python's own handler.
signal.signal(signal.SIGINT, signal.default_int_handler)
mod = importlib.import_module("kelvro." + sys.argv[1])
N = int(sys.argv[3])
exec(sys.argv[4])
cpu = lambda: time.clock_gettime_ns(time.CLOCK_THREAD_CPUTIME_ID)
call = sys.argv[2]
if not hasattr(mod, call.split("(")[0].split(".")[1]):
    print("absent 0", flush=True)
    sys.exit()
print("go", cpu(), flush=True)
try:
    eval(call)
    print("finished", cpu(), flush=True)
except KeyboardInterrupt:
    print("interrupted", cpu(), flush=True)
"""

# Processor time of the child's thread between the signal and the
# KeyboardInterrupt: signal handlers run every 20 ms, between pieces of
# about a millisecond of work (slower and less even under the sanitizer).
LIMIT_SECONDS = 0.5 if UNDER_SANITIZER else 0.1
# The call has run this long (processor time) when the signal comes.
INTO_CALL_SECONDS = 0.2


def thread_cpu_ns(pid):
    """Processor time of a process's main thread so far (nanoseconds)."""
    with open(f"/proc/{pid}/task/{pid}/schedstat") as f:
        return int(f.read().split()[0])


def interrupt_child(module, name):
    """(outcome, processor seconds from the signal to the interrupt, detail)."""
    call, n = CASES[name]
    child = subprocess.Popen([sys.executable, "-c", CHILD, module, call, str(n), SETUP],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        first = child.stdout.readline().split()
        if len(first) != 2 or first[0] != "go":
            out, err = child.communicate(timeout=60)
            return (first or ["failed"])[0], None, out + err[-2000:]
        started = int(first[1])
        sent = None
        # The child is reaped (and its /proc entry gone) only by
        # communicate() below.
        while sent is None:
            now = thread_cpu_ns(child.pid)
            if now >= started + INTO_CALL_SECONDS * 1e9:
                child.send_signal(signal.SIGINT)
                sent = thread_cpu_ns(child.pid)  # read after the signal went
            elif os.waitid(os.P_PID, child.pid, os.WEXITED | os.WNOHANG | os.WNOWAIT):
                break  # it ended before the signal
            else:
                time.sleep(0.005)
        out, err = child.communicate(timeout=600)
        words = out.split()
        if len(words) != 2 or sent is None:
            return "failed", None, out + err[-2000:]
        return words[0], (int(words[1]) - sent) / 1e9, err[-2000:]
    except Exception as e:  # reported by the case, not by the fixture
        return "failed", None, repr(e)
    finally:
        if child.poll() is None:
            child.kill()
            child.communicate()


RUNS = [(module, name) for module in MODULE_NAMES for name in CASES]


@pytest.fixture(scope="module")
def interrupted():
    with ThreadPoolExecutor(max(2, min(8, os.cpu_count() or 2))) as pool:
        outcomes = list(pool.map(lambda run: interrupt_child(*run), RUNS))
    return dict(zip(RUNS, outcomes))


@pytest.mark.parametrize("module, name", RUNS)
def test_ctrl_c_within_the_call(interrupted, module, name):
    word, seconds, err = interrupted[(module, name)]
    if word == "absent":
        pytest.skip(f"{module} has no such function")
    assert (word, err) == ("interrupted", ""), (seconds, err)
    assert seconds < LIMIT_SECONDS


# --- an interrupted call leaves nothing behind --------------------------------

class Stop(Exception):
    pass


# The timer's handler raises only while a call runs: on a loaded machine
# the signal may come just before or after it, where the handler must not
# raise.
armed = [False]


def raise_stop(*args):
    if armed[0]:
        raise Stop


def heap_in_use():
    """Bytes of the C heap in use (glibc), or None elsewhere."""
    if UNDER_SANITIZER:
        return None
    try:
        libc = ctypes.CDLL("libc.so.6")
        info = libc.mallinfo2
    except (OSError, AttributeError):
        return None

    class Mallinfo2(ctypes.Structure):
        _fields_ = [(f, ctypes.c_size_t) for f in
                    ("arena", "ordblks", "smblks", "hblks", "hblkhd", "usmblks", "fsmblks",
                     "uordblks", "fordblks", "keepcost")]

    info.restype = Mallinfo2
    m = info()
    return m.uordblks + m.hblkhd


LEFT_BEHIND_CASES = ["levenshtein_scores", "levenshtein_scores wide", "levenshtein_scores lists",
                     "levenshtein_normalized_top_k", "damerau_levenshtein_scores",
                     "indel_normalized_top_k wide", "true_damerau_levenshtein_scores",
                     "jaro_winkler_top_k wide", "hamming_scores", "extract",
                     "cdist_top_k_one_query", "true_damerau_levenshtein_score pair",
                     "levenshtein_scores one long target", "dtw_distances",
                     "damerau_levenshtein_score pair", "dtw pair", "smith_waterman_score pair",
                     "smith_waterman_score pair affine", "smith_waterman_score_matrix pair",
                     "smith_waterman_scores", "needleman_wunsch_scores wide",
                     "smith_waterman_scores positive gap", "smith_waterman_scores_matrix"]


@pytest.mark.parametrize("name", LEFT_BEHIND_CASES)
def test_interrupted_call_leaves_nothing_behind(mod, name):
    call, n = CASES[name]
    if not hasattr(mod, call.split("(")[0].split(".")[1]):
        pytest.skip(f"{mod.__name__} has no such function")
    space = {"mod": mod, "N": n // 10 or 1}
    exec(SETUP, space)
    watched = [space[k] for k in ("q", "T", "WQ", "WT", "LQ", "LT", "P", "A", "B", "X", "DQ",
                                  "DT", "DA", "UT", "MT", "MA", "XL")]
    watched += [space["T"][0], space["WT"][0], space["LT"][0], space["UT"][0]]
    previous = signal.signal(signal.SIGALRM, raise_stop)

    def interrupted_calls(count):
        stopped = 0
        for _ in range(count):
            armed[0] = True
            try:
                signal.setitimer(signal.ITIMER_REAL, 0.02)
                eval(call, space)
            except Stop:
                stopped += 1
            finally:
                armed[0] = False
                signal.setitimer(signal.ITIMER_REAL, 0)
        return stopped

    try:
        interrupted_calls(2)  # the allocator's caches settle
        gc.collect()
        refs = [sys.getrefcount(o) for o in watched]
        heap = heap_in_use()
        assert interrupted_calls(8) > 0
        gc.collect()
        assert [sys.getrefcount(o) for o in watched] == refs
        if heap is not None:
            # A leaked result or target table is a megabyte or more a call.
            assert heap_in_use() - heap < 1 << 20
    finally:
        armed[0] = False
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)


# --- result conversion runs no import ------------------------------------------

# Any import from here on raises KeyboardInterrupt, as Ctrl-C would during
# it; the first result of each type that the process converts goes out as
# an array all the same.
CONVERSION = r"""
import importlib, importlib.abc, sys
mod = importlib.import_module("kelvro." + sys.argv[1])

class CtrlC(importlib.abc.MetaPathFinder):
    def find_spec(self, name, path, target=None):
        raise KeyboardInterrupt

sys.meta_path.insert(0, CtrlC())
print(mod.levenshtein_scores("abc", ["abd", "x"]).tolist())
print(mod.levenshtein_normalized_scores("abc", ["abc"]).tolist())
if hasattr(mod, "cdist") and sys.argv[1] == "_varnel":
    print(mod.cdist(["ab"], ["ab", "b"], scorer=0).tolist())
"""


@pytest.mark.parametrize("module", MODULE_NAMES)
def test_result_conversion_imports_nothing(module):
    proc = subprocess.run([sys.executable, "-c", CONVERSION, module], capture_output=True,
                          text=True, timeout=120)
    assert proc.returncode == 0, proc.stderr[-2000:]
    assert proc.stdout.split("\n")[:2] == ["[1, 3]", "[1.0]"]


# --- a nested call from a signal handler -------------------------------------

# A timer's handler calls the same function on other inputs of the same
# roads (the same lane types, so that scratch of the thread's would be
# shared) while a long call runs; the handler runs at the call's
# checkpoints.  name: (outer call, nested call); S is the size of the
# outer inputs (smaller in _generic, whose scalar kernels are slower).
NESTED_SETUP = r"""
import random
import numpy
r = random.Random(7)
S = 30000 if sys.argv[1] == "_varnel" else 10000
DA = "".join(r.choices("acgt", k=S))
DB = "".join(r.choices("acgt", k=S))
da = DA[:1500]
db = "".join(r.choices("acgt", k=1400))
DQ = "".join(r.choices("acgt", k=400))
DT = ["".join(r.choices("acgt", k=r.randint(300, 500))) for _ in range(S // 6)]
dt = ["".join(r.choices("acgt", k=200)) for _ in range(5)]
MA = bytes(r.choices(range(4), k=S))
MB = bytes(r.choices(range(4), k=S))
ma, mb = MA[:1500], bytes(r.choices(range(4), k=1400))
MQ = bytes(r.choices(range(4), k=400))
MT = [bytes(r.choices(range(4), k=r.randint(300, 500))) for _ in range(S // 6)]
mq, mt = mb[:300], [ma[:200], mb[:250]]
M4 = bytes([3, 254, 255, 254, 254, 2, 254, 255, 255, 254, 3, 254, 254, 255, 254, 2])
A = "".join(r.choices("abcd", k=150000))
B = "".join(r.choices("abcd", k=150000))
X = numpy.cumsum(numpy.random.default_rng(7).normal(size=15000))
"""

NESTED_CASES = {
    "smith_waterman_score": ("mod.smith_waterman_score(DA, DB)",
                             "mod.smith_waterman_score(da, db)"),
    "smith_waterman_score affine": (f"mod.smith_waterman_score(DA, DB, {AFFINE})",
                                    f"mod.smith_waterman_score(da, db, {AFFINE})"),
    "needleman_wunsch_score affine": (f"mod.needleman_wunsch_score(DA, DB, {AFFINE})",
                                      f"mod.needleman_wunsch_score(da, db, {AFFINE})"),
    "smith_waterman_farrar_score": ("mod.smith_waterman_farrar_score(DA, DB)",
                                    "mod.smith_waterman_farrar_score(da, db)"),
    "smith_waterman_scores": ("list(mod.smith_waterman_scores(DQ, DT))",
                              "list(mod.smith_waterman_scores(da, dt))"),
    "needleman_wunsch_scores affine": (f"list(mod.needleman_wunsch_scores(DQ, DT, {AFFINE}))",
                                       f"list(mod.needleman_wunsch_scores(da, dt, {AFFINE}))"),
    "smith_waterman_score_matrix": ("mod.smith_waterman_score_matrix(MA, MB, M4, 4, -2)",
                                    "mod.smith_waterman_score_matrix(ma, mb, M4, 4, -2)"),
    "needleman_wunsch_affine_score_matrix":
        ("mod.needleman_wunsch_affine_score_matrix(MA, MB, M4, 4, -3, -1)",
         "mod.needleman_wunsch_affine_score_matrix(ma, mb, M4, 4, -3, -1)"),
    "smith_waterman_scores_matrix": ("mod.smith_waterman_scores_matrix(MQ, MT, M4, 4, -2)",
                                     "mod.smith_waterman_scores_matrix(mq, mt, M4, 4, -2)"),
    "smith_waterman_affine_scores_matrix":
        ("mod.smith_waterman_affine_scores_matrix(MQ, MT, M4, 4, -3, -1)",
         "mod.smith_waterman_affine_scores_matrix(mq, mt, M4, 4, -3, -1)"),
    "damerau_levenshtein_score": ("mod.damerau_levenshtein_score(A, B)",
                                  "mod.damerau_levenshtein_score(A[:3000], B[:2000])"),
    "indel_score": ("mod.indel_score(A, B)", "mod.indel_score(A[:3000], B[:2000])"),
    "dtw": ("mod.dtw(X, X[::-1].copy())", "mod.dtw(X[:300], X[:200].copy())"),
}

NESTED_CHILD = r"""
import importlib, signal, sys
mod = importlib.import_module("kelvro." + sys.argv[1])
exec(sys.argv[3])
outer, inner = sys.argv[4], sys.argv[5]
plain, inner_plain = eval(outer), eval(inner)
running = [False]
during = []  # the nested answers, and whether the outer call was running

def handler(*args):
    if handler.busy:  # a signal during the nested call itself
        return
    handler.busy = True
    try:
        during.append((running[0], eval(inner)))
    finally:
        handler.busy = False

handler.busy = False
signal.signal(signal.SIGALRM, handler)
answers = []
for _ in range(2):
    signal.setitimer(signal.ITIMER_REAL, 0.005, 0.005)
    running[0] = True
    try:
        answers.append(eval(outer))
    finally:
        running[0] = False
        signal.setitimer(signal.ITIMER_REAL, 0)
assert answers == [plain] * 2, (answers, plain)
assert all(answer == inner_plain for _, answer in during), (during, inner_plain)
print(sum(inside for inside, _ in during))
"""


@pytest.fixture(scope="module")
def nested_runs():
    runs = [(module, name) for module in MODULE_NAMES for name in NESTED_CASES]

    def run(module, name):
        outer, inner = NESTED_CASES[name]
        if not hasattr(load(module), re.search(r"mod\.(\w+)", outer).group(1)):
            return None
        return subprocess.run([sys.executable, "-c", NESTED_CHILD, module, name, NESTED_SETUP,
                               outer, inner], capture_output=True, text=True, timeout=900)

    with ThreadPoolExecutor(max(2, min(8, os.cpu_count() or 2))) as pool:
        outcomes = list(pool.map(lambda r: run(*r), runs))
    return dict(zip(runs, outcomes))


@pytest.mark.parametrize("module", MODULE_NAMES)
@pytest.mark.parametrize("name", NESTED_CASES)
def test_nested_call_in_a_signal_handler_leaves_the_answer(nested_runs, module, name):
    proc = nested_runs[(module, name)]
    if proc is None:
        pytest.skip(f"{module} has no such function")
    assert proc.returncode == 0, proc.stderr[-3000:]
    assert int(proc.stdout) > 0  # the handler called it within the outer call
