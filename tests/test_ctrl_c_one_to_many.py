"""Ctrl-C and the long calls that run on the calling thread.

* Ctrl-C is seen within a few tens of milliseconds of work in every long
  call of one query against many targets (the vector kernels that run
  without the lock, the roads that score target by target with it, top-k,
  extract, cdist_top_k_one_query, the alignment batches of both modules),
  inside a pair that alone runs long (the metrics' pairs, alignment scores
  of every road: striped, climbing through narrow lanes, wide tokens,
  positive gaps, substitution matrices, scalar in _generic), and in every
  pass of the alignment paths and CIGAR strings (the fills of the full
  move matrix, the striped and scalar affine tracebacks, the substitution
  matrix tracebacks, the checkpointed, banded, divide-and-conquer and trade
  passes, the score pass a CIGAR runs first, the prepared forms).
  Each case is a child process.  It first sizes its inputs so that the
  call, uninterrupted, runs for at least MIN_CALL_SECONDS of processor
  time (a timer tells when it has, so the sizing costs no more than that),
  then runs the call once more: SIGINT comes from this process once that
  call has run for INTO_CALL_SECONDS, and the time measured is the
  processor time that the child's thread spent between the signal and the
  KeyboardInterrupt, which a loaded machine does not stretch.  A call that
  looked for no signal would run for seconds more, on any machine.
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
import threading
import time
from concurrent.futures import ThreadPoolExecutor

import pytest

from conftest import MODULE_NAMES, UNDER_SANITIZER, load

# Helpers of the cases' inputs, which every case builds from its size S.
PRELUDE = r"""
import random
import numpy


def text(n, seed, alphabet="acgt"):
    r = random.Random(seed)
    return "".join(r.choices(alphabet, k=n))


def related(a, seed, rate=0.1):
    # `a` with about `rate` of its symbols changed, dropped or doubled.
    r = random.Random(seed)
    out = []
    for c in a:
        x = r.random()
        if x < rate / 3:
            out.append(r.choice("acgt"))
        elif x < 2 * rate / 3:
            continue
        elif x < rate:
            out.append(c + c)
        else:
            out.append(c)
    return "".join(out)


def codes(n, seed, k=4):
    r = random.Random(seed)
    return bytes(r.choices(range(k), k=n))


def ids(n, seed):
    return numpy.random.default_rng(seed).integers(0, 100000, n).tolist()


def cjk(n, seed):
    r = random.Random(seed)
    return "".join(chr(0x4e00 + r.randrange(400)) for _ in range(n))


def pieces(n, seed):
    r = random.Random(seed)
    P = ["".join(r.choices("abcdefgh", k=r.randint(600, 1000))) for _ in range(300)]
    return P * max(1, n // 300)


M4 = bytes([2, 255, 255, 255, 255, 2, 255, 255, 255, 255, 2, 255, 255, 255, 255, 2])
AFFINE = dict(gap_open_score=-3, gap_extend_score=-1)
POSITIVE = dict(gap_score=1, mismatch_score=-3)
"""

# Inputs that scale with S: pairs of S symbols (their work grows as S^2),
# and batches of S targets (as S).
DNA_PAIR = "DA, DB = text(S, 1), text(S, 2)"
RELATED_PAIR = "DA = text(S, 1); DB = related(DA, 2)"
MATRIX_PAIR = "MA, MB = codes(S, 1), codes(S, 2)"
ABCD_PAIR = "A, B = text(S, 1, 'abcd'), text(S, 2, 'abcd')"
IDS_PAIR = "I, J = ids(S, 1), ids(S, 2)"
BATCH = "q = 'ab' * 1000; T = ['ba' * 1000] * S"
WIDE_BATCH = "WQ = '\u03b1\u03b2' * 1000; WT = ['\u03b2\u03b1' * 1000] * S"
LIST_BATCH = "LQ = list(range(60)) * 30; LT = [list(range(60, 0, -1)) * 30] * S"
DNA_BATCH = ("DQ = text(500, 3); "
             "DT = [text(500, 4 + k) for k in range(300)] * max(1, S // 300)")
MATRIX_BATCH = ("MQ = codes(500, 3); "
                "MT = [codes(500, 4 + k) for k in range(300)] * max(1, S // 300)")
AFFINE = "**AFFINE"
POSITIVE = "**POSITIVE"


def pair(inputs, call, start=2000):
    return (inputs, call, start, 2)


def batch(inputs, call, start=1000):
    return (inputs, call, start, 1)


# name: (inputs, call, first S, power).  The work of a call grows about as
# S ** power; each case is sized at run time (see above).
CASES = {
    "levenshtein_scores": batch(BATCH, "mod.levenshtein_scores(q, T)"),
    "levenshtein_scores wide": batch(WIDE_BATCH, "mod.levenshtein_scores(WQ, WT)"),
    "levenshtein_scores lists": batch(LIST_BATCH, "mod.levenshtein_scores(LQ, LT)"),
    "levenshtein_normalized_top_k": batch(BATCH, "mod.levenshtein_normalized_top_k(q, T, 5)"),
    "damerau_levenshtein_scores": batch(BATCH, "mod.damerau_levenshtein_scores(q, T)"),
    "damerau_levenshtein_normalized_scores wide":
        batch(WIDE_BATCH, "mod.damerau_levenshtein_normalized_scores(WQ, WT)"),
    "indel_scores": batch(BATCH, "mod.indel_scores(q, T)"),
    "indel_normalized_top_k wide": batch(WIDE_BATCH, "mod.indel_normalized_top_k(WQ, WT, 5)"),
    "true_damerau_levenshtein_scores":
        batch(BATCH, "mod.true_damerau_levenshtein_scores(q, T)", 20),
    "true_damerau_levenshtein_normalized_top_k lists":
        batch(LIST_BATCH, "mod.true_damerau_levenshtein_normalized_top_k(LQ, LT, 3)", 20),
    "jaro_similarities": batch(BATCH, "mod.jaro_similarities(q, T)"),
    "jaro_winkler_top_k wide": batch(WIDE_BATCH, "mod.jaro_winkler_top_k(WQ, WT, k=5)"),
    "hamming_scores": batch("H = 'ab' * 50000; HT = ['ba' * 50000] * S",
                            "mod.hamming_scores(H, HT)"),
    "extract": batch("P = pieces(S, 1); q = 'ab' * 1000", "mod.extract(q, P, scorer=0, k=5)",
                     3000),
    "cdist_top_k_one_query": batch("P = pieces(S, 1); q = 'ab' * 1000",
                                   "mod.cdist_top_k_one_query(q, P, scorer=1, k=5)", 3000),
    "true_damerau_levenshtein_score pair":
        pair(ABCD_PAIR, "mod.true_damerau_levenshtein_score(A, B)"),
    "true_damerau_levenshtein_normalized_score pair":
        pair(ABCD_PAIR, "mod.true_damerau_levenshtein_normalized_score(list(A), list(B))"),
    "levenshtein_score pair": pair(ABCD_PAIR, "mod.levenshtein_score(A, B)", 20000),
    "levenshtein_normalized_score pair":
        pair(ABCD_PAIR + "; A, B = list(A), list(B)",
             "mod.levenshtein_normalized_score(A, B)", 20000),
    "levenshtein_scores one long target":
        pair(ABCD_PAIR, "mod.levenshtein_scores(A, [B])", 20000),
    "dtw_distances": batch("X = numpy.arange(3000.0); XT = [X[::-1].copy()] * S",
                           "mod.dtw_distances(X, XT)", 2),
    "levenshtein_normalized_score wide ids":
        pair(IDS_PAIR, "mod.levenshtein_normalized_score(I, J)", 20000),
    "true_damerau_levenshtein_score wide ids":
        pair(IDS_PAIR, "mod.true_damerau_levenshtein_score(I, J)"),
    "damerau_levenshtein_score pair": pair(ABCD_PAIR, "mod.damerau_levenshtein_score(A, B)",
                                           20000),
    "damerau_levenshtein_normalized_score pair lists":
        pair(ABCD_PAIR + "; A, B = list(A), list(B)",
             "mod.damerau_levenshtein_normalized_score(A, B)", 20000),
    "indel_score pair": pair(ABCD_PAIR, "mod.indel_score(A, B)", 20000),
    "indel_normalized_score pair wide":
        pair(ABCD_PAIR + "; A += '\u0100'", "mod.indel_normalized_score(A, B)", 20000),
    "dtw pair": pair("XL = numpy.arange(float(S)); XR = XL[::-1].copy()", "mod.dtw(XL, XR)"),
    "dtw_distances one long target":
        pair("XL = numpy.arange(float(S)); XR = [XL[::-1].copy()]", "mod.dtw_distances(XL, XR)"),
    # Alignment pairs: the striped kernels (climbing through narrow lanes
    # in _varnel), the wide-token road, positive gaps, substitution matrices.
    "smith_waterman_score pair": pair(DNA_PAIR, "mod.smith_waterman_score(DA, DB)"),
    "smith_waterman_score pair affine":
        pair(DNA_PAIR, f"mod.smith_waterman_score(DA, DB, {AFFINE})"),
    "needleman_wunsch_score pair": pair(DNA_PAIR, "mod.needleman_wunsch_score(DA, DB)"),
    "needleman_wunsch_score pair affine":
        pair(DNA_PAIR, f"mod.needleman_wunsch_score(DA, DB, {AFFINE})"),
    "smith_waterman_score pair positive gap":
        pair(DNA_PAIR, f"mod.smith_waterman_score(DA, DB, {POSITIVE})"),
    "smith_waterman_score pair wide ids": pair(IDS_PAIR, "mod.smith_waterman_score(I, J)"),
    "smith_waterman_farrar_score pair": pair(DNA_PAIR, "mod.smith_waterman_farrar_score(DA, DB)"),
    "smith_waterman_score_matrix pair":
        pair(MATRIX_PAIR, "mod.smith_waterman_score_matrix(MA, MB, M4, 4, -1)"),
    "needleman_wunsch_affine_score_matrix pair":
        pair(MATRIX_PAIR, "mod.needleman_wunsch_affine_score_matrix(MA, MB, M4, 4, -3, -1)"),
    # Alignment batches: every target against one profile (8-bit channels,
    # wide tokens), target by target (positive gaps, _generic), one long
    # target, substitution matrices.
    "smith_waterman_scores": batch(DNA_BATCH, "mod.smith_waterman_scores(DQ, DT)", 600),
    "needleman_wunsch_scores affine":
        batch(DNA_BATCH, f"mod.needleman_wunsch_scores(DQ, DT, {AFFINE})", 600),
    "smith_waterman_top_k": batch(DNA_BATCH, "mod.smith_waterman_top_k(DQ, DT, k=5)", 600),
    "smith_waterman_farrar_scores":
        batch(DNA_BATCH, "mod.smith_waterman_farrar_scores(DQ, DT)", 600),
    "smith_waterman_scores positive gap":
        batch(DNA_BATCH, f"mod.smith_waterman_scores(DQ, DT, {POSITIVE})", 600),
    "needleman_wunsch_scores wide":
        batch("UQ = cjk(600, 1); UT = [cjk(600, 2)] * S", "mod.needleman_wunsch_scores(UQ, UT)",
              100),
    "smith_waterman_scores one long target":
        pair(DNA_PAIR, "mod.smith_waterman_scores(DA, [DB])"),
    "smith_waterman_scores_matrix":
        batch(MATRIX_BATCH, "mod.smith_waterman_scores_matrix(MQ, MT, M4, 4, -1)", 600),
    "needleman_wunsch_affine_scores_matrix":
        batch(MATRIX_BATCH, "mod.needleman_wunsch_affine_scores_matrix(MQ, MT, M4, 4, -3, -1)",
              600),
    # Paths: the full move matrix (strips of lanes in _varnel, scalar rows in
    # _generic), the striped affine traceback, the scalar affine traceback of
    # positive local gaps, the substitution-matrix tracebacks.
    "smith_waterman_path": pair(DNA_PAIR, "mod.smith_waterman_path(DA, DB)"),
    "smith_waterman_path_info affine":
        pair(DNA_PAIR, f"mod.smith_waterman_path_info(DA, DB, {AFFINE})"),
    "smith_waterman_path_info affine positive gap":
        pair(DNA_PAIR, "mod.smith_waterman_path_info(DA, DB, gap_open_score=-4, "
                       "gap_extend_score=1, mismatch_score=-3)"),
    "needleman_wunsch_path": pair(DNA_PAIR, "mod.needleman_wunsch_path(DA, DB)"),
    "needleman_wunsch_path_info": pair(DNA_PAIR, "mod.needleman_wunsch_path_info(DA, DB)"),
    "needleman_wunsch_path_info affine":
        pair(DNA_PAIR, f"mod.needleman_wunsch_path_info(DA, DB, {AFFINE})"),
    "smith_waterman_path_info_matrix":
        pair(MATRIX_PAIR, "mod.smith_waterman_path_info_matrix(MA, MB, M4, 4, -1)"),
    "needleman_wunsch_path_info_matrix":
        pair(MATRIX_PAIR, "mod.needleman_wunsch_path_info_matrix(MA, MB, M4, 4, -1)"),
    "smith_waterman_affine_path_info_matrix":
        pair(MATRIX_PAIR, "mod.smith_waterman_affine_path_info_matrix(MA, MB, M4, 4, -3, -1)"),
    "needleman_wunsch_affine_path_info_matrix":
        pair(MATRIX_PAIR,
             "mod.needleman_wunsch_affine_path_info_matrix(MA, MB, M4, 4, -3, -1)"),
    # CIGAR strings: local linear past the cap of the move matrix (kept rows,
    # blocks run again by the walk), global linear by the divide-and-conquer
    # split, positive gaps (a global one keeps its path), affine gaps (the
    # score pass, then strips or rows, full, banded or with kept rows), on
    # unrelated and related pairs; the trade, checkpointed and prepared forms.
    "smith_waterman_cigar": pair(DNA_PAIR, "mod.smith_waterman_cigar(DA, DB)"),
    "smith_waterman_trace_cigar": pair(DNA_PAIR, "mod.smith_waterman_trace_cigar(DA, DB)"),
    "_smith_waterman_cigar_digest": pair(DNA_PAIR, "mod._smith_waterman_cigar_digest(DA, DB)"),
    "smith_waterman_cigar related": pair(RELATED_PAIR, "mod.smith_waterman_cigar(DA, DB)"),
    "smith_waterman_cigar positive gap":
        pair(DNA_PAIR, f"mod.smith_waterman_cigar(DA, DB, {POSITIVE})"),
    "smith_waterman_cigar affine": pair(DNA_PAIR, f"mod.smith_waterman_cigar(DA, DB, {AFFINE})"),
    "smith_waterman_cigar affine related":
        pair(RELATED_PAIR, f"mod.smith_waterman_cigar(DA, DB, {AFFINE})"),
    "smith_waterman_cigar affine positive gap":
        pair(DNA_PAIR, "mod.smith_waterman_cigar(DA, DB, gap_open_score=-4, "
                       "gap_extend_score=1, mismatch_score=-3)"),
    "needleman_wunsch_cigar": pair(DNA_PAIR, "mod.needleman_wunsch_cigar(DA, DB)"),
    "needleman_wunsch_trace_cigar": pair(DNA_PAIR, "mod.needleman_wunsch_trace_cigar(DA, DB)"),
    "needleman_wunsch_trade_cigar": pair(DNA_PAIR, "mod.needleman_wunsch_trade_cigar(DA, DB)"),
    "_needleman_wunsch_cigar_digest":
        pair(DNA_PAIR, "mod._needleman_wunsch_cigar_digest(DA, DB)"),
    "needleman_wunsch_cigar positive gap":
        pair(DNA_PAIR, f"mod.needleman_wunsch_cigar(DA, DB, {POSITIVE})"),
    "needleman_wunsch_cigar affine":
        pair(DNA_PAIR, "mod.needleman_wunsch_cigar(DA, DB, gap_open_score=-5, "
                       "gap_extend_score=-1)"),
    "needleman_wunsch_cigar affine related":
        pair(RELATED_PAIR, f"mod.needleman_wunsch_cigar(DA, DB, {AFFINE})"),
    "smith_waterman_trade_cigar": pair(DNA_PAIR, "mod.smith_waterman_trade_cigar(DA, DB)"),
    "smith_waterman_trade_cigar related":
        pair(RELATED_PAIR, "mod.smith_waterman_trade_cigar(DA, DB)"),
    "_smith_waterman_affine_checkpointed_cigar":
        pair(DNA_PAIR, f"mod._smith_waterman_affine_checkpointed_cigar(DA, DB, {AFFINE})"),
    "_needleman_wunsch_affine_checkpointed_cigar":
        pair(DNA_PAIR, f"mod._needleman_wunsch_affine_checkpointed_cigar(DA, DB, {AFFINE})"),
    "_prepare_smith_waterman_affine_cigar":
        pair(DNA_PAIR, f"mod._prepare_smith_waterman_affine_cigar(DA, DB, {AFFINE})"),
    "_prepare_needleman_wunsch_affine_cigar":
        pair(DNA_PAIR, f"mod._prepare_needleman_wunsch_affine_cigar(DA, DB, {AFFINE})"),
    "_smith_waterman_affine_cigar_prepared":
        pair(DNA_PAIR + "; P = mod._prepare_smith_waterman_affine_cigar(DA, DB, **AFFINE)",
             "mod._smith_waterman_affine_cigar_prepared(P)"),
    "_needleman_wunsch_affine_cigar_prepared":
        pair(DNA_PAIR + "; P = mod._prepare_needleman_wunsch_affine_cigar(DA, DB, **AFFINE)",
             "mod._needleman_wunsch_affine_cigar_prepared(P)"),
    "_needleman_wunsch_affine_cigar_prepared of a local record":
        pair(DNA_PAIR + "; P = mod._prepare_smith_waterman_affine_cigar(DA, DB, **AFFINE)",
             "mod._needleman_wunsch_affine_cigar_prepared(P)"),
}

# Calls that keep a byte per cell of the pair (the paths, and the global
# CIGAR of a positive gap, which keeps its path): a second or two of them
# takes a gigabyte or two, so only a few run at a time.
HEAVY = {name for name, (_, call, _, _) in CASES.items()
         if "path" in call or (call.startswith("mod.needleman_wunsch_cigar(")
                               and "POSITIVE" in call)}

# Processor time that the uninterrupted call of every case runs at least.
MIN_CALL_SECONDS = 2.0
# The call has run this long (processor time) when the signal comes.
INTO_CALL_SECONDS = 0.2
# Processor time of the child's thread between the signal and the
# KeyboardInterrupt: signal handlers run every 20 ms, between pieces of
# about a millisecond of work (slower and less even under the sanitizer).
LIMIT_SECONDS = 0.5 if UNDER_SANITIZER else 0.1

# Sizes a case: runs its call on inputs of growing size S until one call has
# run for MIN_CALL_SECONDS of processor time, then prints that S.  A timer of
# the process's processor time says when a call has run that long; its
# handler raises only while the call runs (signals that the call does not
# look for are handled after it returns: the call ran at least that long all
# the same).
SIZING = r"""
import gc, signal, time


class LongEnough(Exception):
    pass


def size_case(space, inputs, call, S, power, seconds, tries=12):
    armed = [False]

    def enough(*args):
        if armed[0]:
            raise LongEnough

    previous = signal.signal(signal.SIGPROF, enough)
    try:
        for _ in range(tries):
            exec(f"S = {S}\n" + inputs, space)
            gc.collect()
            start = time.process_time()
            armed[0] = True
            signal.setitimer(signal.ITIMER_PROF, seconds)
            try:
                eval(call, space)
                armed[0] = False
            except LongEnough:
                return S
            finally:
                armed[0] = False
                signal.setitimer(signal.ITIMER_PROF, 0)
            took = time.process_time() - start
            if took >= seconds:
                return S
            grow = (1.5 * seconds / max(took, 0.005)) ** (1 / power)
            S = int(S * min(8.0, max(1.25, grow))) + 1
        raise RuntimeError(f"the call stays below {seconds} s up to S = {S}")
    finally:
        signal.signal(signal.SIGPROF, previous)
"""

CHILD = r"""
import importlib, signal, sys, time
# A shell that starts the suite in the background ignores SIGINT in its
# children; the child takes Ctrl-C back as Python's own handler.
signal.signal(signal.SIGINT, signal.default_int_handler)
mod = importlib.import_module("kelvro." + sys.argv[1])
inputs, call = sys.argv[2], sys.argv[3]
S, power, seconds = int(sys.argv[4]), int(sys.argv[5]), float(sys.argv[6])
if not hasattr(mod, call.split("(")[0].split(".")[1]):
    print("absent 0", flush=True)
    sys.exit()
space = {"mod": mod}
exec(sys.argv[7], space)
exec(sys.argv[8], space)
S = space["size_case"](space, inputs, call, S, power, seconds)
print("sized", S, flush=True)
exec(f"S = {S}\n" + inputs, space)
cpu = lambda: time.clock_gettime_ns(time.CLOCK_THREAD_CPUTIME_ID)
print("go", cpu(), flush=True)
try:
    eval(call, space)
    print("finished", cpu(), flush=True)
except KeyboardInterrupt:
    print("interrupted", cpu(), flush=True)
"""


def thread_cpu_ns(pid):
    """Processor time of a process's main thread so far (nanoseconds)."""
    with open(f"/proc/{pid}/task/{pid}/schedstat") as f:
        return int(f.read().split()[0])


def interrupt_child(module, name):
    """(outcome, processor seconds from the signal to the interrupt, detail)."""
    inputs, call, start, power = CASES[name]
    child = subprocess.Popen([sys.executable, "-c", CHILD, module, inputs, call, str(start),
                              str(power), str(MIN_CALL_SECONDS), PRELUDE, SIZING],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        first = child.stdout.readline().split()
        if first and first[0] == "sized":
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


# Tries of a case whose interrupt came later than LIMIT_SECONDS: on a busy
# machine one measure now and then runs past the limit, where a call that
# does not look for the signal runs past it by seconds on every try.
TRIES = 3


@pytest.fixture(scope="module")
def interrupted():
    heavy = threading.Semaphore(2)

    def run_once(case):
        if case[1] not in HEAVY:
            return interrupt_child(*case)
        with heavy:
            return interrupt_child(*case)

    def run(case):
        for _ in range(TRIES):
            outcome = run_once(case)
            if outcome[0] != "interrupted" or outcome[1] < LIMIT_SECONDS:
                break
        return outcome

    # The heavy cases first, so that they do not wait for each other last.
    order = sorted(RUNS, key=lambda case: case[1] not in HEAVY)
    with ThreadPoolExecutor(max(2, min(8, os.cpu_count() or 2))) as pool:
        outcomes = list(pool.map(run, order))
    return dict(zip(order, outcomes))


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
                     "smith_waterman_scores positive gap", "smith_waterman_scores_matrix",
                     "smith_waterman_path", "needleman_wunsch_path_info affine",
                     "smith_waterman_path_info affine positive gap",
                     "smith_waterman_affine_path_info_matrix",
                     "needleman_wunsch_path_info_matrix", "smith_waterman_cigar",
                     "needleman_wunsch_cigar", "needleman_wunsch_cigar positive gap",
                     "smith_waterman_cigar affine", "needleman_wunsch_cigar affine related",
                     "smith_waterman_trade_cigar", "_needleman_wunsch_affine_checkpointed_cigar",
                     "_prepare_needleman_wunsch_affine_cigar",
                     "_smith_waterman_affine_cigar_prepared"]

# Each call of the leak test runs this long uninterrupted; the timer stops
# it after 20 ms.
LEFT_BEHIND_CALL_SECONDS = 0.15


@pytest.mark.parametrize("name", LEFT_BEHIND_CASES)
def test_interrupted_call_leaves_nothing_behind(mod, name):
    inputs, call, start, power = CASES[name]
    if not hasattr(mod, call.split("(")[0].split(".")[1]):
        pytest.skip(f"{mod.__name__} has no such function")
    space = {"mod": mod}
    exec(PRELUDE, space)
    exec(SIZING, space)
    before = set(space)
    S = space["size_case"](space, inputs, call, start, power, LEFT_BEHIND_CALL_SECONDS)
    exec(f"S = {S}\n" + inputs, space)
    # The call's inputs, and the first item of each list among them.
    watched = [space[k] for k in set(space) - before if k != "S"]
    watched += [v[0] for v in list(watched) if isinstance(v, list) and v]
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
# outer inputs (smaller in _generic, whose scalar kernels are slower), PS
# that of the pairs whose passes keep a byte per cell or run several
# passes.
NESTED_SETUP = PRELUDE + r"""
r = random.Random(7)
# Under the sanitizer, whose nested calls take most of each timer period,
# _varnel's outer pairs are as short as _generic's.
S = 30000 if sys.argv[1] == "_varnel" and sys.argv[6] != "sanitizer" else 10000
PS = 8000 if sys.argv[1] == "_varnel" else 4000
DA = "".join(r.choices("acgt", k=S))
DB = "".join(r.choices("acgt", k=S))
da = DA[:1500]
db = "".join(r.choices("acgt", k=1400))
PA, PB = DA[:PS], related(DA[:PS], 8)
DQ = "".join(r.choices("acgt", k=400))
DT = ["".join(r.choices("acgt", k=r.randint(300, 500))) for _ in range(S // 6)]
dt = ["".join(r.choices("acgt", k=200)) for _ in range(5)]
MA = bytes(r.choices(range(4), k=S))
MB = bytes(r.choices(range(4), k=S))
ma, mb = MA[:1500], bytes(r.choices(range(4), k=1400))
PMA, PMB = MA[:PS], MB[:PS]
MQ = bytes(r.choices(range(4), k=400))
MT = [bytes(r.choices(range(4), k=r.randint(300, 500))) for _ in range(S // 6)]
mq, mt = mb[:300], [ma[:200], mb[:250]]
M4 = bytes([3, 254, 255, 254, 254, 2, 254, 255, 255, 254, 3, 254, 254, 255, 254, 2])
A = "".join(r.choices("abcd", k=150000))
B = "".join(r.choices("abcd", k=150000))
X = numpy.cumsum(numpy.random.default_rng(7).normal(size=15000))
# An unrelated pair: its prepared walk runs long enough for the timer.
PL = mod._prepare_smith_waterman_affine_cigar(PA, DB[:PS], **AFFINE)
pl = mod._prepare_smith_waterman_affine_cigar(da, db, **AFFINE)


def fields(r):
    # What a path or its aligned rows hold (the result classes have no ==).
    names = ("score", "query_start", "query_end", "target_start", "target_end", "operations",
             "cigar", "aligned_query", "aligned_target")
    return tuple(getattr(r, a) for a in names if hasattr(r, a))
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
    # Paths and CIGAR strings, every pass of them.
    "smith_waterman_path": ("fields(mod.smith_waterman_path(PA, PB))",
                            "fields(mod.smith_waterman_path(da, db))"),
    "needleman_wunsch_path_info affine":
        (f"fields(mod.needleman_wunsch_path_info(PA, PB, {AFFINE}))",
         f"fields(mod.needleman_wunsch_path_info(da, db, {AFFINE}))"),
    "smith_waterman_affine_path_info_matrix":
        ("fields(mod.smith_waterman_affine_path_info_matrix(PMA, PMB, M4, 4, -3, -1))",
         "fields(mod.smith_waterman_affine_path_info_matrix(ma, mb, M4, 4, -3, -1))"),
    "needleman_wunsch_path_info_matrix":
        ("fields(mod.needleman_wunsch_path_info_matrix(PMA, PMB, M4, 4, -2))",
         "fields(mod.needleman_wunsch_path_info_matrix(ma, mb, M4, 4, -2))"),
    "smith_waterman_cigar": ("mod.smith_waterman_cigar(DA, DB)",
                             "mod.smith_waterman_cigar(da, db)"),
    "needleman_wunsch_cigar": ("mod.needleman_wunsch_cigar(DA, DB)",
                               "mod.needleman_wunsch_cigar(da, db)"),
    "smith_waterman_cigar affine": (f"mod.smith_waterman_cigar(PA, PB, {AFFINE})",
                                    f"mod.smith_waterman_cigar(da, db, {AFFINE})"),
    "needleman_wunsch_cigar affine": (f"mod.needleman_wunsch_cigar(PA, PB, {AFFINE})",
                                      f"mod.needleman_wunsch_cigar(da, db, {AFFINE})"),
    "smith_waterman_trade_cigar": ("mod.smith_waterman_trade_cigar(DA, DB)",
                                   "mod.smith_waterman_trade_cigar(da, db)"),
    "_needleman_wunsch_affine_checkpointed_cigar":
        (f"mod._needleman_wunsch_affine_checkpointed_cigar(PA, PB, {AFFINE})",
         f"mod._needleman_wunsch_affine_checkpointed_cigar(da, db, {AFFINE})"),
    "_smith_waterman_affine_cigar_prepared": ("mod._smith_waterman_affine_cigar_prepared(PL)",
                                              "mod._smith_waterman_affine_cigar_prepared(pl)"),
}

NESTED_CHILD = r"""
import importlib, signal, sys, time
mod = importlib.import_module("kelvro." + sys.argv[1])
exec(sys.argv[3])
outer, inner = sys.argv[4], sys.argv[5]
plain, inner_plain = eval(outer), eval(inner)
running = [False]
during = []  # the nested answers, and whether the outer call was running

def handler(*args):
    # A signal during the nested call itself, or one that comes sooner after
    # it than three times what it took, calls nothing: the nested calls take
    # at most about a quarter of the time, spread over the outer call (a
    # nested call at every checkpoint would make an outer call of many
    # checkpoints run for many minutes under the sanitizer).
    start = time.perf_counter()
    if handler.busy or start < handler.next:
        return
    handler.busy = True
    try:
        during.append((running[0], eval(inner)))
    finally:
        handler.busy = False
        end = time.perf_counter()
        handler.next = end + 3 * (end - start)

handler.busy = False
handler.next = 0.0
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
                               outer, inner, "sanitizer" if UNDER_SANITIZER else "plain"],
                              capture_output=True, text=True, timeout=900)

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
