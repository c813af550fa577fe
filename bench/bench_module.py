"""Start-up and result-class overhead.

* cold import time of each module in a fresh interpreter (-X importtime),
  next to `import rapidfuzz`;
* constructing AlignmentResult with 8 arguments and reading .score, against a
  collections.namedtuple of 8 fields.
"""
import collections
import re
import subprocess
import sys
import timeit


def cold_import_us(module, repeats=7):
    best = None
    for _ in range(repeats):
        r = subprocess.run([sys.executable, "-X", "importtime", "-c", f"import {module}"],
                           capture_output=True, text=True)
        if r.returncode != 0:
            return None
        total = None
        for line in r.stderr.splitlines():
            m = re.match(r"import time:\s+(\d+)\s+\|\s+(\d+)\s+\|\s*(\S+)", line)
            if m and m.group(3) == module:
                total = int(m.group(2))
        if total is not None:
            best = total if best is None else min(best, total)
    return best


def best_of(stmt, number, repeats=7, **ns):
    return min(timeit.repeat(stmt, globals=ns, number=number, repeat=repeats)) / number


def main():
    print("cold import (cumulative us, best of 7):")
    base = cold_import_us("rapidfuzz")
    for name in ("kelvro._varnel", "kelvro._generic"):
        us = cold_import_us(name)
        ratio = f"  rapidfuzz/ours = {base / us:.2f}x" if base and us else ""
        print(f"  {name:18s} {us} us{ratio}")
    print(f"  {'rapidfuzz':18s} {base} us")

    from kelvro import _generic, _varnel
    NT = collections.namedtuple("NT", "score qs qe ts te aq at ops")
    n = 200_000
    t_nt = best_of("NT(-5, 1, 4, 2, 6, 'ab', 'cd', '=X').score", n, NT=NT)
    print("AlignmentResult(8 args).score vs namedtuple(8 fields).score:")
    print(f"  namedtuple        {t_nt * 1e9:7.1f} ns")
    for mod in (_varnel, _generic):
        t = best_of("R(-5, 1, 4, 2, 6, 'ab', 'cd', '=X').score", n, R=mod.AlignmentResult)
        print(f"  {mod.__name__:18s}{t * 1e9:7.1f} ns   ours/namedtuple = {t / t_nt:.2f}x")


if __name__ == "__main__":
    main()
