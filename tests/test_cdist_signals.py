"""Signals and the many-to-many engines.

* Ctrl-C stops every engine: cdist on the calling thread and on workers,
  cdist_top_k, and a cdist_above_threshold iterator waiting for hits, each
  with and without a progress object.  Each case is a child process that
  starts a call of tens of seconds of processor time; SIGINT arrives
  shortly after, and the child must end with KeyboardInterrupt having spent
  little processor time (all its threads) after the signal.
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
# uninterrupted, each of these calls runs for tens of seconds of processor
# time (minutes under the sanitizer), in short rows.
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
    print("finished", time.process_time_ns(), flush=True)
except KeyboardInterrupt:
    print("interrupted", time.process_time_ns(), flush=True)
"""

# cdist computes on the calling thread with one worker and waits for its
# workers with more; the other engines always wait for workers.
CASES = [(engine, cpu_count, bar)
         for engine, cpu_count in [("cdist", 1), ("cdist", 4), ("top_k", 4), ("threshold", 4)]
         for bar in ("bar", "none")]

# Processor time of the whole child (every thread) between the signal and
# the KeyboardInterrupt: the calling thread sees the signal within 20 ms
# and cancels the workers, which stop within a piece of their row.  Generous
# for a loaded machine, where the calling thread may wait for a processor
# while the workers run; an engine that goes on runs for tens of seconds.
PROMPT_CPU_SECONDS = 8.0 if UNDER_SANITIZER else 2.0
# A child that hangs fails after this long.
DEADLINE_SECONDS = 600.0


def process_cpu_ns(pid):
    """Processor time of a process so far, all its threads (nanoseconds)."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) * 10**9 // os.sysconf("SC_CLK_TCK")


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
        sent = {}
        for case, child in children.items():
            child.send_signal(signal.SIGINT)
            sent[case] = process_cpu_ns(child.pid)  # read after the signal went
        for case, child in children.items():
            try:
                out, err = child.communicate(timeout=DEADLINE_SECONDS)
                word, at = (out.split() + ["", "0"])[:2]
                results[case] = (child.returncode, word, (int(at) - sent[case]) / 1e9,
                                 err[-1000:])
            except subprocess.TimeoutExpired:
                results[case] = (None, "still running", None, "")
    finally:
        for child in children.values():
            if child.poll() is None:
                child.kill()
                child.communicate()
    return results


@pytest.mark.parametrize("engine, cpu_count, bar", CASES)
def test_ctrl_c_stops_the_engine(varnel, interrupted_runs, engine, cpu_count, bar):
    returncode, word, seconds, err = interrupted_runs[(engine, cpu_count, bar)]
    assert (returncode, word) == (0, "interrupted"), err
    assert seconds < PROMPT_CPU_SECONDS


# --- Ctrl-C within rows ------------------------------------------------------

# Rows of unrestricted Damerau-Levenshtein on 250 characters; SIGINT comes
# at a random point of a row, three times per road.
# - "calling": rows of 2,000 pairs (about 0.2 s each, ten times that under
#   the sanitizer) of cdist on the calling thread, on two lists and in
#   symmetric mode; the child prints the processor time that the calling
#   thread spent between the signal and the KeyboardInterrupt.
# - "workers": rows of 8,000 pairs (about 0.8 s) under cdist_top_k and a
#   cdist_above_threshold iterator with two workers: the calling thread sees
#   the signal at once and cancels the workers, which stop within their row;
#   the child prints the processor time of all its threads between the
#   signal and the KeyboardInterrupt.
# Processor time, read once the signal went, is what the code controls: on
# a loaded machine a thread may wait long for a processor, and the wall
# clock (or a time read before the signal) would count that wait.
WITHIN_ROWS = r"""
import random, signal, sys, threading, time
from kelvro import _varnel as V
signal.signal(signal.SIGINT, signal.default_int_handler)

case = sys.argv[1]
r = random.Random(3)
texts = ["".join(r.choice("abcd") for _ in range(250))
         for _ in range(2100 if case == "calling" else 8100)]
main = threading.main_thread().ident
if case == "calling":
    cpu = time.pthread_getcpuclockid(main)
    clock = lambda: time.clock_gettime(cpu)
else:
    clock = time.process_time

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
    signal.pthread_kill(main, signal.SIGINT)
    # Read once the signal went: this thread may wait for a processor
    # between the two while the main thread goes on.
    sent.append(clock())

worst = 0.0
for road in ("two lists", "symmetric") if case == "calling" else ("top_k", "threshold"):
    for delay in (0.25, 0.33, 0.41):
        sent = []
        sender = threading.Thread(target=interrupt, args=(sent, delay))
        sender.start()
        try:
            run(road)
            print("finished", road)
            sys.exit()
        except KeyboardInterrupt:
            at = clock()
            sender.join()
            worst = max(worst, at - sent[0])
print(worst)
"""

# The calling thread looks at signals every 20 ms, between pieces of a few
# milliseconds of work (more under the sanitizer); it cancels its workers
# at once, and they look between pieces as well.  With workers, the limit
# leaves room for the two of them to run on while the calling thread waits
# for a processor on a loaded machine; a worker that finished its row
# first would take some 0.8 s.
WITHIN_ROWS_LIMITS = {"calling": 0.25 if UNDER_SANITIZER else 0.05,
                      "workers": 1.0 if UNDER_SANITIZER else 0.3}


# Runs of a case whose worst interrupt came later than its limit: on a busy
# machine one measure now and then runs past it, where a call that does not
# look for the signal runs past it by far on every run.
WITHIN_ROWS_RUNS = 3


@pytest.mark.parametrize("case", list(WITHIN_ROWS_LIMITS))
def test_ctrl_c_within_rows(varnel, case):
    for _ in range(WITHIN_ROWS_RUNS):
        proc = subprocess.run([sys.executable, "-c", WITHIN_ROWS, case], capture_output=True,
                              text=True, timeout=300)
        assert proc.returncode == 0, proc.stderr[-2000:]
        worst = float(proc.stdout)
        if worst < WITHIN_ROWS_LIMITS[case]:
            break
    assert worst < WITHIN_ROWS_LIMITS[case]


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
