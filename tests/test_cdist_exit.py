"""The interpreter exits cleanly (status 0, nothing on stderr) while a
daemon thread is inside a many-to-many engine: cdist with workers and on
the calling thread, cdist_top_k, and a cdist_above_threshold iterator
blocked in next(), also while the thread is inside a progress object's
update(); and an iterator left in a module global is stopped and closed by
the thread that finalises the interpreter.

Once finalisation has begun, a thread that lets go of the interpreter lock
may not take it back: the interpreter ends it from inside the attempt, by
unwinding its stack through the engine's frames (which own joinable worker
threads) on 3.12 and 3.13.  Each child starts an engine on a daemon thread
and exits; a cyclic object whose __del__ sleeps (without the lock) keeps
finalisation open long enough for the engine's thread to wake up in it, so
every run meets the case.  The children run side by side, 20 per engine.
"""

import os
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor

import pytest

from conftest import UNDER_SANITIZER

CHILD = r"""
import gc, sys, threading, time
from kelvro import _varnel as V

engine, with_bar = sys.argv[1], sys.argv[2] == "bar"
# Unrestricted Damerau-Levenshtein, pair by pair: rows of seconds, so that
# the engine is still running when the interpreter exits.
X = ["a" * 200 + str(i) for i in range(3000)]
Y = X
if with_bar:
    # Rows of tens of milliseconds, on two lists for cdist, so that rows
    # report as they finish.
    X = ["ab" * 10 + str(i) for i in range(3000)]
    Y = list(X)

class Bar:
    # update() lets go of the lock: the engine's thread is often inside it
    # when finalisation begins.
    def __init__(self, total):
        pass
    def update(self, n):
        time.sleep(0.02)
    def close(self):
        pass

def run():
    tqdm = Bar if with_bar else None
    if engine == "cdist":
        V.cdist(X, Y, scorer=11, cpu_count=2, tqdm=tqdm)
    elif engine == "cdist-inline":
        V.cdist(X, Y, scorer=11, cpu_count=1, tqdm=tqdm)
    elif engine == "top_k":
        V.cdist_top_k(X, X, scorer=11, k=3, cpu_count=2, tqdm=tqdm)
    else:
        for hit in V.cdist_above_threshold(X, X, scorer=11, threshold=1.0, cpu_count=2,
                                           tqdm=tqdm):
            pass

class Linger:
    def __del__(self, sleep=time.sleep):
        sleep(0.15)

gc.disable()
cycle = Linger()
cycle.me = cycle  # collected during finalisation
del cycle
threading.Thread(target=run, daemon=True).start()
time.sleep(0.1)
"""

CASES = [(engine, "none", 20) for engine in ("cdist", "cdist-inline", "top_k", "threshold")]
CASES += [(engine, "bar", 10) for engine in ("cdist", "cdist-inline", "threshold")]

# A child that hangs (a thread that waits for something that never comes)
# fails after this long.
DEADLINE_SECONDS = 60.0 if UNDER_SANITIZER else 30.0


def run_child(engine, bar):
    env = dict(os.environ, OPENBLAS_NUM_THREADS="1")
    try:
        proc = subprocess.run([sys.executable, "-c", CHILD, engine, bar], capture_output=True,
                              text=True, env=env, timeout=DEADLINE_SECONDS)
        return proc.returncode, proc.stderr[-2000:]
    except subprocess.TimeoutExpired:
        return None, "still running"


@pytest.fixture(scope="module")
def exits():
    runs = [(engine, bar) for engine, bar, count in CASES for _ in range(count)]
    with ThreadPoolExecutor(max(4, min(16, os.cpu_count() or 4))) as pool:
        outcomes = list(pool.map(lambda run: run_child(*run), runs))
    results = {}
    for run, outcome in zip(runs, outcomes):
        results.setdefault(run, []).append(outcome)
    return results


@pytest.mark.parametrize("engine, bar, count", CASES)
def test_exit_beside_a_running_engine(varnel, exits, engine, bar, count):
    outcomes = exits[(engine, bar)]
    assert len(outcomes) == count
    failed = [(code, err) for code, err in outcomes if code != 0 or err.strip()]
    assert not failed, f"{len(failed)} of {count} exits failed; first: {failed[0]}"


# An iterator whose workers still run, left in a module global: the thread
# that finalises the interpreter destroys it, which stops and joins the
# workers and closes the progress object.
LEFT_BEHIND = r"""
import os, time
from kelvro import _varnel as V

X = ["a" * 200 + str(i) for i in range(3000)]

class Bar:
    def __init__(self, total):
        pass
    def update(self, n):
        pass
    def close(self, write=os.write):
        write(1, b"closed\n")

left = V.cdist_above_threshold(X, X, scorer=11, threshold=1.0, cpu_count=2, tqdm=Bar)
time.sleep(0.1)
"""


def test_iterator_left_at_exit(varnel):
    proc = subprocess.run([sys.executable, "-c", LEFT_BEHIND], capture_output=True, text=True,
                          timeout=DEADLINE_SECONDS)
    assert (proc.returncode, proc.stdout, proc.stderr) == (0, "closed\n", "")


# Children of one script side by side: (exit status, end of stderr) each.
def run_children(code, count, *args):
    def child(_):
        try:
            proc = subprocess.run([sys.executable, "-c", code, *args], capture_output=True,
                                  text=True, timeout=DEADLINE_SECONDS,
                                  env=dict(os.environ, OPENBLAS_NUM_THREADS="1"))
            return proc.returncode, proc.stderr[-2000:]
        except subprocess.TimeoutExpired:
            return None, "still running"

    with ThreadPoolExecutor(4) as pool:
        return list(pool.map(child, range(count)))


# One query against many, called in a loop on a daemon thread: its kernels
# run without the lock (tens of milliseconds a call here), and the thread
# is mostly inside one when the interpreter exits.
ONE_TO_MANY = r"""
import threading, time
from kelvro import _varnel as V

q, targets = "ab" * 1000, ["ba" * 1000] * 3000

def run():
    while True:
        V.levenshtein_scores(q, targets)

threading.Thread(target=run, daemon=True).start()
time.sleep(0.3)
"""


def test_exit_beside_a_one_to_many_kernel(varnel):
    outcomes = run_children(ONE_TO_MANY, 20)
    failed = [(code, err) for code, err in outcomes if code != 0 or err.strip()]
    assert not failed, f"{len(failed)} of 20 exits failed; first: {failed[0]}"


# The first result a process converts to a NumPy array: the conversion (a
# frame of the binding layer that may not be unwound) would import NumPy,
# which lets go of the lock, and a daemon thread that takes it back while
# the interpreter is finalising would end the process there.  Here NumPy's
# first import is as slow as on a busy machine, so that without NumPy
# imported when the module loads, every exit meets the case.
SLOW_NUMPY = r"""
import importlib, sys, time, importlib.abc

class SlowNumpy(importlib.abc.MetaPathFinder):
    def find_spec(self, name, path, target=None):
        if name == "numpy":
            end = time.monotonic() + 1.0
            while time.monotonic() < end:
                pass
        return None

sys.meta_path.insert(0, SlowNumpy())
import threading
V = importlib.import_module("kelvro." + sys.argv[1])
X = ["abcde%d" % i for i in range(20)]
if sys.argv[2] == "cdist":
    call = lambda: V.cdist(X, X, scorer=0)
else:
    call = lambda: V.levenshtein_scores(X[0], X)
threading.Thread(target=lambda: [call() for _ in iter(int, 1)], daemon=True).start()
time.sleep(0.2)
"""


@pytest.mark.parametrize("module, function", [("_varnel", "cdist"),
                                              ("_varnel", "levenshtein_scores"),
                                              ("_generic", "levenshtein_scores")])
def test_exit_beside_a_first_result_conversion(module, function):
    outcomes = run_children(SLOW_NUMPY, 4, module, function)
    failed = [(code, err) for code, err in outcomes if code != 0 or err.strip()]
    assert not failed, f"{len(failed)} of 4 exits failed; first: {failed[0]}"


# A daemon thread that holds objects of ours when the interpreter exits:
# they are never freed, and that is no leak to report.
HELD_AT_EXIT = r"""
import importlib, sys, threading, time
mod = importlib.import_module("kelvro." + sys.argv[1])
started = threading.Event()

def hold():
    kept = [mod.AlignmentResult(1, 2, 3, 4, 5, None, [1], "ID")]
    if sys.argv[1] == "_varnel":
        kept.append(mod.cdist_above_threshold(["ab"] * 3, ["ab"] * 3, scorer=1,
                                              threshold=0.5))
    started.set()
    time.sleep(100)

threading.Thread(target=hold, daemon=True).start()
started.wait()
"""


@pytest.mark.parametrize("module", ["_varnel", "_generic"])
def test_objects_held_by_a_thread_at_exit(module):
    proc = subprocess.run([sys.executable, "-c", HELD_AT_EXIT, module], capture_output=True,
                          text=True, timeout=DEADLINE_SECONDS)
    assert (proc.returncode, proc.stderr) == (0, "")
