"""Ctrl-C stops every many-to-many engine promptly: cdist on the calling
thread and on workers, cdist_top_k, and a cdist_above_threshold iterator
waiting for hits, each with and without a progress object.

Each case is a child process that starts a call of many seconds; SIGINT
arrives shortly after, and the child must end with KeyboardInterrupt
within a bounded time.  The children run side by side to keep this quick.
"""

import os
import signal
import subprocess
import sys
import time

import pytest

CHILD = r"""
import random, sys, time
from kelvro import _varnel as V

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

# Generous for a loaded machine; an engine that does not stop runs far
# longer than this.
PROMPT_SECONDS = 5.0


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
