"""Signals and the many-to-many engines.

* Ctrl-C stops every engine: cdist on the calling thread and on workers,
  cdist_top_k, and a cdist_above_threshold iterator waiting for hits, each
  with and without a progress object.  Each case is a child process that
  starts a call of many seconds; SIGINT arrives shortly after, and the
  child must end with KeyboardInterrupt.
* On the calling thread Ctrl-C is seen within a few tens of milliseconds of
  work, also inside rows that take far longer.
* A signal handler that runs another cdist on the same thread, in the
  middle of a call, changes nothing in that call's result: each call owns
  its scratch space.

The children run side by side to keep this quick.
"""

import os
import signal
import subprocess
import sys
import time

import pytest

from conftest import UNDER_SANITIZER

# A shell that starts the suite in the background ignores SIGINT in its
# children; the children here take Ctrl-C back as Python's own handler.
CHILD = r"""
import random, signal, sys, time
from kelvro import _varnel as V
signal.signal(signal.SIGINT, signal.default_int_handler)

engine, cpu_count, with_bar = sys.argv[1], int(sys.argv[2]), sys.argv[3] == "bar"
letters = "".join(random.Random(7).choices("abcdefgh", k=2600 * 100))
texts = [letters[i:i + 100] for i in range(0, len(letters), 100)]
queries, targets = texts[:2000], texts[2000:]

class Bar:
    def __init__(self, total):
        pass
    def update(self, n):
        pass
    def close(self):
        pass

# Scorer 11 scores pair by pair, and equal lengths leave nothing to prune:
# uninterrupted, each of these calls runs for minutes, in short rows.
kwargs = dict(scorer=11, cpu_count=cpu_count, tqdm=Bar if with_bar else None)
print("go", flush=True)
try:
    if engine == "cdist":
        V.cdist(queries, targets, **kwargs)
    elif engine == "top_k":
        V.cdist_top_k(queries, targets, k=3, **kwargs)
    else:
        for hit in V.cdist_above_threshold(queries, targets, threshold=0.99, **kwargs):
            pass
    print("finished", flush=True)
except KeyboardInterrupt:
    print("interrupted", flush=True)
"""

# cdist computes on the calling thread with one worker and waits for its
# workers with more; the other engines always wait for workers.
CASES = [(engine, cpu_count, bar)
         for engine, cpu_count in [("cdist", 1), ("cdist", 4), ("top_k", 4), ("threshold", 4)]
         for bar in ("bar", "none")]

# Generous for a loaded machine under the sanitizer; an engine that does
# not stop runs for minutes.
PROMPT_SECONDS = 60.0 if UNDER_SANITIZER else 30.0


@pytest.fixture(scope="module")
def interrupted_runs():
    children = {case: subprocess.Popen([sys.executable, "-c", CHILD, case[0], str(case[1]),
                                        case[2]],
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                       text=True, env=dict(os.environ))
                for case in CASES}
    results = {}
    try:
        for child in children.values():
            child.stdout.readline()  # "go": the call is about to start
        time.sleep(0.5)
        sent = time.monotonic()
        for child in children.values():
            child.send_signal(signal.SIGINT)
        for case, child in children.items():
            try:
                remaining = max(0.1, sent + PROMPT_SECONDS - time.monotonic())
                out, err = child.communicate(timeout=remaining)
                results[case] = (child.returncode, out.strip(), err[-1000:])
            except subprocess.TimeoutExpired:
                results[case] = (None, "still running", "")
    finally:
        for child in children.values():
            if child.poll() is None:
                child.kill()
                child.communicate()
    return results


@pytest.mark.parametrize("engine, cpu_count, bar", CASES)
def test_ctrl_c_stops_the_engine(varnel, interrupted_runs, engine, cpu_count, bar):
    returncode, out, err = interrupted_runs[(engine, cpu_count, bar)]
    assert (returncode, out) == (0, "interrupted"), err


# --- Ctrl-C within rows ------------------------------------------------------

# Rows of unrestricted Damerau-Levenshtein on 250 characters; SIGINT comes
# at a random point of a row, three times per road.
# - "calling": rows of 2,000 pairs (about 0.2 s each, ten times that under
#   the sanitizer) of cdist on the calling thread, on two lists and in
#   symmetric mode; the child prints the processor time that the calling
#   thread spent between the signal and the KeyboardInterrupt.
# - "workers": rows of 4,000 pairs (about 0.4 s) under cdist_top_k and a
#   cdist_above_threshold iterator with two workers: the calling thread sees
#   the signal at once and cancels the workers, which stop within their row;
#   the child prints the wall time between the signal and the
#   KeyboardInterrupt.
WITHIN_ROWS = r"""
import random, signal, sys, threading, time
from kelvro import _varnel as V
signal.signal(signal.SIGINT, signal.default_int_handler)

case = sys.argv[1]
r = random.Random(3)
texts = ["".join(r.choice("abcd") for _ in range(250))
         for _ in range(2100 if case == "calling" else 4100)]
main = threading.main_thread().ident
if case == "calling":
    cpu = time.pthread_getcpuclockid(main)
    clock = lambda: time.clock_gettime(cpu)
else:
    clock = time.perf_counter

def run(road):
    if road == "symmetric":
        V.cdist(texts, texts, scorer=10)
    elif road == "two lists":
        V.cdist(texts[:30], texts[100:], scorer=10)
    elif road == "top_k":
        V.cdist_top_k(texts[:30], texts[100:], scorer=11, k=3, cpu_count=2)
    else:
        for hit in V.cdist_above_threshold(texts[:30], texts[100:], scorer=11, threshold=0.99,
                                           cpu_count=2):
            pass

def interrupt(sent, delay):
    time.sleep(delay)
    sent.append(clock())
    signal.pthread_kill(main, signal.SIGINT)

worst = 0.0
for road in ("two lists", "symmetric") if case == "calling" else ("top_k", "threshold"):
    for delay in (0.25, 0.33, 0.41):
        sent = []
        threading.Thread(target=interrupt, args=(sent, delay)).start()
        try:
            run(road)
            print("finished", road)
            sys.exit()
        except KeyboardInterrupt:
            worst = max(worst, clock() - sent[0])
print(worst)
"""

# The calling thread looks at signals every 20 ms, between pieces of a few
# milliseconds of work (more under the sanitizer); it cancels its workers
# at once, and they look between pieces as well.
WITHIN_ROWS_LIMITS = {"calling": 0.25 if UNDER_SANITIZER else 0.05,
                      "workers": 0.5 if UNDER_SANITIZER else 0.1}


@pytest.mark.parametrize("case", list(WITHIN_ROWS_LIMITS))
def test_ctrl_c_within_rows(varnel, case):
    proc = subprocess.run([sys.executable, "-c", WITHIN_ROWS, case], capture_output=True,
                          text=True, timeout=300)
    assert proc.returncode == 0, proc.stderr[-2000:]
    assert float(proc.stdout) < WITHIN_ROWS_LIMITS[case]


# --- a nested call from a signal handler -------------------------------------

# A timer's handler runs another cdist of the same element type on the same
# thread while the call runs (between its pieces of work and within rows).
# "blocks": symmetric mode, whose units keep scores in scratch across row
# groups; "rows": long rows of the row computers on two lists; "narrow":
# symmetric similarities of long strings (the row computers inside units).
NESTED = r"""
import random, signal, sys
import numpy as np
from kelvro import _varnel as V

case = sys.argv[1]
r = random.Random(5)
X = ["".join(r.choice("acgt") for _ in range(r.randint(60, 90))) for _ in range(300)]
Y = [c * 3 for c in "xyz" * 100]
if case == "blocks":
    call = lambda: V.cdist(X, X, scorer=10)
    expected = V.cdist(X, list(X), scorer=10)
    nested = lambda *a: V.cdist(Y, Y, scorer=0)
    runs, period = 2, 0.05
elif case == "rows":
    call = lambda: V.cdist(X[:150], X, scorer=11)
    expected = V.cdist(X[:150], list(X), scorer=11)
    nested = lambda *a: V.cdist(Y[:40], X[:20], scorer=11)
    runs, period = 1, 0.02
else:
    Z = ["".join(r.choice("acgt") for _ in range(r.randint(60, 120))) for _ in range(1200)]
    call = lambda: V.cdist(Z, Z, scorer=3)
    expected = V.cdist(Z, list(Z), scorer=3)
    nested = lambda *a: V.cdist(Z[:60], Z[:60], scorer=1)
    runs, period = 2, 0.005
calls = []

def handler(*args):
    if len(calls) % 2:  # a signal during the nested call itself
        return
    calls.append(None)
    calls.append(nested())

signal.signal(signal.SIGALRM, handler)
wrong = 0
for _ in range(runs):
    signal.setitimer(signal.ITIMER_REAL, period, period)
    wrong += int((call() != expected).sum())
    signal.setitimer(signal.ITIMER_REAL, 0)
print(wrong, len(calls) // 2)
"""

NESTED_CASES = ["blocks", "rows", "narrow"]


@pytest.fixture(scope="module")
def nested_runs():
    children = {case: subprocess.Popen([sys.executable, "-c", NESTED, case],
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                for case in NESTED_CASES}
    return {case: (child.wait(timeout=600), child.stdout.read(), child.stderr.read())
            for case, child in children.items()}


@pytest.mark.parametrize("case", NESTED_CASES)
def test_signal_handler_call_leaves_the_result_alone(varnel, nested_runs, case):
    returncode, out, err = nested_runs[case]
    assert returncode == 0, err[-2000:]
    wrong, nested_calls = map(int, out.split())
    assert nested_calls > 0  # the handler ran inside the call
    assert wrong == 0
