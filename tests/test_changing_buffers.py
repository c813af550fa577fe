"""Arguments whose __buffer__ exports another array each time it is asked.

A call may only read such an argument once: the export whose element type
picked the road must be the one its elements are copied from.  Every
function that takes a query, a target or targets runs here with one
argument that exports an array of one element type and length first and
another one afterwards.  The call must end as the same call with one of the
two arrays does (a result or an exception); a copy sized by one export and
read from the other crashes, or scores neither.  Each module runs in a child
process (this file run as a script), so that a crash fails the test and
names the last case started.
"""

import json
import os
import subprocess
import sys

# ------------------------------------------------------------------ child


def _child(module_name):
    import importlib
    import math

    import numpy as np

    mod = importlib.import_module(f"kelvro.{module_name}")

    class Exporter:
        """Exports `first` on the first request and `later` on every other
        one (both the same array for a steady exporter)."""

        def __init__(self, first, later):
            self.first, self.later, self.calls = first, later, 0

        def __buffer__(self, flags):
            self.calls += 1
            self.keep = self.first if self.calls == 1 else self.later
            return memoryview(self.keep)

    def steady(a):
        return Exporter(a, a)

    def array(dtype, n, seed):
        return (np.arange(seed, seed + n) % 5).astype(dtype)

    # (first export, later exports): another element size and length, in
    # both directions; the same element type and another length.
    def flips(n):
        return [
            (array(np.int64, n, 0), array(np.int8, 2 * n + 1, 1)),
            (array(np.int8, n, 0), array(np.int64, 2 * n + 1, 1)),
            (array(np.int32, n, 0), array(np.int16, 2 * n + 1, 1)),
            (array(np.float32, n, 0), array(np.float64, 2 * n + 1, 1)),
            (array(np.int64, n, 0), array(np.int64, 2 * n + 1, 2)),
        ]

    def parameters(fn):
        sig = fn.__doc__.split("\n", 1)[0]
        inner = sig[sig.index("(") + 1:sig.rindex(") ->")]
        depth, part, names = 0, "", []
        for ch in inner + ",":
            depth += ch in "[("
            depth -= ch in "])"
            if ch == "," and depth == 0:
                name = part.split(":")[0].split("=")[0].strip()
                if name not in ("*", ""):
                    names.append(name)
                part = ""
            else:
                part += ch
        return names

    def normal(x):
        if isinstance(x, Exporter):
            return "exporter"
        if isinstance(x, np.ndarray):
            return ["ndarray", x.dtype.str, normal(x.tolist())]
        if isinstance(x, (list, tuple)):
            return [normal(v) for v in x]
        if isinstance(x, float):
            return "nan" if math.isnan(x) else x
        if isinstance(x, (str, bytes, int, bool, type(None))):
            return x
        return repr(x)

    def outcome(call):
        try:
            return ("ok", normal(call()))
        except SystemError as e:  # a native error indicator out of step
            return ("system", repr(e))
        except Exception as e:
            return ("raised", type(e).__name__, str(e))

    def reader_of(name):
        """A prepared record is judged by what its reader makes of it."""
        if not name.startswith("_prepare_"):
            return None
        return getattr(mod, "_" + name[len("_prepare_"):] + "_prepared", None)

    faults, checked = [], 0
    for name in sorted(dir(mod)):
        fn = getattr(mod, name)
        if not callable(fn) or isinstance(fn, type):
            continue
        if not (fn.__doc__ or "").startswith(name + "("):
            continue
        names = parameters(fn)
        roles = [r for r in ("query", "target", "targets") if r in names]
        if not roles or "prepared" in names:
            continue
        reader = reader_of(name)
        if name.startswith("_prepare_") and reader is None:
            continue
        extra = {}
        if "scorer" in names:
            extra["scorer"] = 1
        if "k" in names:
            extra["k"] = 3
        # The gap roads: striped batch kernels, positive gaps (target by
        # target), affine gaps.
        gap_roads = [{}]
        if "gap_score" in names:
            gap_roads += [{"gap_score": 1}, {"gap_open_score": -3, "gap_extend_score": -1}]

        def call(args, kw):
            result = fn(**args, **kw)
            if reader is None:
                return result
            if "target" not in parameters(reader):
                return reader(result)
            return reader(result, target=steady(np.arange(3, dtype=np.int64)))

        # The other arguments are arrays of the first export's element type
        # or of the later one's.
        cases = [(role, first, later, other) for role in roles
                 for first, later in flips(6) for other in (first, later)]
        for role, first, later, other in cases:
            for kw in gap_roads:
                kw = dict(extra, **kw)

                def args_with(value):
                    partner = [steady(other[:3].copy()), steady(other[1:7].copy())]
                    args = {"query": steady(other[:6].copy())}
                    if "target" in names:
                        args["target"] = steady(other[1:7].copy())
                    if "targets" in names:
                        args["targets"] = partner
                    if role == "targets":
                        args["targets"] = [partner[0], value, partner[1]]
                    else:
                        args[role] = value
                    return args

                label = (f"{module_name} {name} {role} {first.dtype}x{len(first)}->"
                         f"{later.dtype}x{len(later)} against {other.dtype} {kw}")
                print(label, flush=True)
                got = outcome(lambda: call(args_with(Exporter(first, later)), kw))
                checked += 1
                allowed = [outcome(lambda: call(args_with(steady(a)), kw)) for a in (first, later)]
                if got not in allowed:
                    faults.append([label, repr(got)[:300], repr(allowed)[:600]])
    print(json.dumps({"checked": checked, "faults": faults}), flush=True)


if __name__ == "__main__":
    _child(sys.argv[1])
    sys.exit(0)

# The child process stops above, before pytest is imported.
import pytest  # noqa: E402


@pytest.mark.parametrize("module", ["_varnel", "_generic"])
def test_every_argument_is_read_from_one_export(module):
    proc = subprocess.run([sys.executable, __file__, module], capture_output=True, text=True,
                          timeout=300, env=dict(os.environ))
    lines = proc.stdout.splitlines()
    assert proc.returncode == 0, (
        f"child ended with {proc.returncode} in {lines[-1] if lines else '?'}\n"
        f"{proc.stderr[-2000:]}")
    report = json.loads(lines[-1])
    assert report["checked"] > 1000
    assert report["faults"] == []


# ------------------------------------------------ one export per argument

SCORE_FUNCTIONS = ["smith_waterman_score", "needleman_wunsch_score", "smith_waterman_scores",
                   "needleman_wunsch_scores", "smith_waterman_top_k",
                   "smith_waterman_farrar_score", "smith_waterman_farrar_scores"]
GAP_ROADS = [{}, {"gap_score": 1}, {"gap_open_score": -3, "gap_extend_score": -1}]


@pytest.mark.parametrize("kw", GAP_ROADS, ids=["batch", "positive gap", "affine"])
@pytest.mark.parametrize("dtype", ["int8", "int16", "int64"])
@pytest.mark.parametrize("name", SCORE_FUNCTIONS)
def test_alignment_scores_export_each_argument_once(mod, name, dtype, kw):
    """Every road of a score call reads one export of an array argument:
    the road that probes an argument first and the one that copies it agree
    on what they read."""
    np = pytest.importorskip("numpy")
    fn = getattr(mod, name, None)
    if fn is None:
        pytest.skip(f"{name} is not in this module")

    class Counting:
        def __init__(self, a):
            self.a, self.calls = a, 0

        def __buffer__(self, flags):
            self.calls += 1
            return memoryview(self.a)

    query = Counting(np.arange(10, dtype=dtype) % 4)
    if name.endswith("_score"):
        targets = [Counting(np.arange(12, dtype=dtype) % 4)]
        args = (query, targets[0])
    else:
        targets = [Counting(np.arange(5 + i, dtype=dtype) % 4) for i in range(3)]
        args = (query, targets)
    try:
        fn(*args, **(dict(k=2) if name.endswith("top_k") else {}), **kw)
    except TypeError:  # a module that refuses arrays here reads them once too
        calls = [query.calls] + [t.calls for t in targets]
        assert max(calls) <= 1, calls
    else:
        assert [query.calls] + [t.calls for t in targets] == [1] * (1 + len(targets))
