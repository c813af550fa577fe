"""Hostile inputs across the public functions of both modules.

Python code can run in the middle of a call: an item's __len__, __hash__,
__eq__ or __buffer__, an argument's __index__, an iterator's __next__.
Here that code overwrites the caller's list, or raises.  Every call must then
either give the result of the same call with plain inputs or raise an
ordinary Python exception; nothing may crash.  Every hostile kind runs over
every function in a child process (this file run as a script), so that a
crash fails the test and names the last case started.
"""

import json
import os
import subprocess
import sys

# ------------------------------------------------------------------ child

def _child(module_name, kinds):
    import importlib
    import math

    import numpy as np

    mod = importlib.import_module(f"kelvro.{module_name}")

    QUERY = "abcd"
    VALUES = ["abce", "abcd", "xbcd", "dcba", "aaaa"]
    N_TARGETS = 1601  # 4 x 1601 cells: the one-query cores release the lock

    def plain_targets():
        return [VALUES[i % len(VALUES)] for i in range(N_TARGETS)]

    def spoil(lst):
        """Replaces every item of a caller's list, in place: a core that
        still reads the list afterwards finds ints, and the old items are
        freed."""
        lst[:] = [0] * len(lst)

    def spoiling_str_items(values, holder):
        class SpoilingLen(str):
            def __len__(self):
                spoil(holder)
                return str.__len__(self)
        holder.extend(SpoilingLen(v) for v in values)
        return holder

    class Token:
        """A token equal to (and hashing like) its str value."""
        def __init__(self, v):
            self.v = v

        def __hash__(self):
            return hash(self.v)

        def __eq__(self, other):
            return self.v == (other.v if isinstance(other, Token) else other)

    def token_class(clear_on):
        class Spoiling(Token):
            victim = None

            def __hash__(self):
                if clear_on == "hash" and Spoiling.victim is not None:
                    spoil(Spoiling.victim)
                return hash(self.v)

            def __eq__(self, other):
                if clear_on == "eq" and Spoiling.victim is not None:
                    spoil(Spoiling.victim)
                return Token.__eq__(self, other)
        return Spoiling

    class SelfClearing(Token):
        """A token whose __hash__ empties the list that holds it: the call
        must go on with the items it had taken, and their count."""
        def __init__(self, v, owner):
            super().__init__(v)
            self.owner = owner

        def __hash__(self):
            self.owner.clear()
            return hash(self.v)

        def __eq__(self, other):
            return Token.__eq__(self, other)

    def self_clearing(values):
        owner = []
        owner.extend(SelfClearing(c, owner) for c in values)
        return owner

    reached = []  # set when a hostile __index__ or iterator has raised

    class Raising:
        def __index__(self):
            reached.append(True)
            raise ZeroDivisionError("hostile __index__")

    def raising_iter(values):
        def gen():
            yield from values[:2]
            reached.append(True)
            raise RuntimeError("hostile iterator")
        return gen()

    array_dtype = {"dtw": np.float64, "dtw_distances": np.float64}

    def as_array(text, name):
        return np.array([ord(c) for c in text], dtype=array_dtype.get(name, np.int32))

    def spoiling_buffer_items(arrays, holder):
        class SpoilingBuffer:
            def __init__(self, a):
                self.a = a

            def __buffer__(self, flags):
                spoil(holder)
                return memoryview(self.a)
        holder.extend(SpoilingBuffer(a) for a in arrays)
        return holder

    # Plain arguments by parameter name.
    matrix = bytes((2 if i == j else 256 - 1) for i in range(4) for j in range(4))
    index_values = [bytes([0, 1, 2, 3]), bytes([0, 1, 3, 2]), bytes([3, 2, 1, 0])]

    def plain_args(name, params):
        matrix_mode = "matrix_buffer" in params
        dtw = name.startswith("dtw")
        args = {}
        for p in params:
            if p in ("query", "target", "s", "s1", "s2"):
                v = {"s": "Robert", "s1": "Robert", "s2": "Rupert", "target": "abce"}.get(
                    p, QUERY)
                args[p] = as_array(v, name) if dtw else v
            elif p in ("targets", "queries"):
                args[p] = [as_array(v, name) for v in plain_targets()] if dtw \
                    else plain_targets()
                if "queries" in params:  # the matrix engines: a small cross product
                    args[p] = args[p][:9 if p == "targets" else 7]
            elif p == "query_indices":
                args[p] = index_values[0]
            elif p == "target_indices":
                args[p] = index_values[1]
            elif p == "matrix_buffer":
                args[p] = matrix
            elif p == "stride":
                args[p] = 4
            elif p == "gap_open_score":
                args[p] = -3
            elif p == "gap_extend_score":
                args[p] = -1
            elif p == "scorer":
                args[p] = 1
            elif p == "k":
                args[p] = 3
            elif p == "threshold":
                args[p] = 0.5
        if matrix_mode and "targets" in args:
            args["targets"] = [index_values[i % 3] for i in range(N_TARGETS)]
        return args

    def parameters(fn):
        sig = fn.__doc__.split("\n", 1)[0]
        inner = sig[sig.index("(") + 1:sig.rindex(") ->")]
        names, required, ints = [], set(), set()
        depth, part, parts = 0, "", []
        for ch in inner:
            depth += ch in "[("
            depth -= ch in "])"
            if ch == "," and depth == 0:
                parts.append(part)
                part = ""
            else:
                part += ch
        parts.append(part)
        for part in parts:
            part = part.strip()
            if part in ("*", ""):
                continue
            head, _, default = part.partition("=")
            pname, _, ptype = head.partition(":")
            pname, ptype = pname.strip(), ptype.strip()
            names.append(pname)
            if not default:
                required.add(pname)
            if ptype == "int":
                ints.add(pname)
        return names, required, ints

    def normal(x):
        if isinstance(x, np.ndarray):
            return ["ndarray", x.dtype.str, normal(x.tolist())]
        if isinstance(x, (list, tuple)):
            return [normal(v) for v in x]
        if isinstance(x, float):
            return "nan" if math.isnan(x) else x
        if isinstance(x, Token):
            return x.v
        if isinstance(x, (str, bytes, int, bool, type(None))):
            return x if not isinstance(x, str) else str(x)
        if type(x).__name__ == "_ThresholdIterator":
            return sorted(normal(list(x)), key=repr)
        if hasattr(x, "__buffer__") and not isinstance(x, np.ndarray) and hasattr(x, "a"):
            return normal(x.a)
        if type(x).__repr__ is object.__repr__:  # a prepared object: its address differs
            return type(x).__name__
        return repr(x)

    def outcome(call):
        try:
            return ("ok", normal(call()))
        except SystemError as e:  # a native error indicator out of step
            return ("system", repr(e))
        except Exception as e:
            return ("raised", type(e).__name__)

    faults, checked = [], {}
    kind = None

    def run(name, call, expect=None):
        """expect: ("same", outcome) when the call must end exactly as the
        plain call did, ("raise",) when it must raise, None when any result
        will do.  A call in which a hostile method raised must raise."""
        print(f"{module_name} {kind} {name}", flush=True)
        reached.clear()
        got = outcome(call)
        checked[kind] = checked.get(kind, 0) + 1
        if got[0] == "system":
            faults.append([kind, name, got[1]])
        elif got[0] == "ok" and reached:
            faults.append([kind, name, "an error raised during the call was lost"])
        elif expect == ("raise",) and got[0] == "ok":
            faults.append([kind, name, "accepted"])
        elif expect and expect[0] == "same" and got != expect[1]:
            faults.append([kind, name, f"{got[0]} where the plain call gave {expect[1][0]}"])

    def same_as(fn, args):
        return ("same", outcome(lambda: fn(**args)))

    for kind in kinds:
        for name in sorted(dir(mod)):
            fn = getattr(mod, name)
            if not callable(fn) or isinstance(fn, type) or name == "_register_scorer":
                continue
            if not (fn.__doc__ or "").startswith(name + "("):
                continue
            names, required, ints = parameters(fn)
            if "prepared" in names:
                continue
            base = plain_args(name, names)
            if not required <= set(base):
                continue
            seq_key = "queries" if "queries" in base else "targets" if "targets" in base else None
            one_to_many = "query" in base and "targets" in base
            dtw = name.startswith("dtw")
            matrix_mode = "matrix_buffer" in base

            if kind == "targets_len" and seq_key and not dtw:
                def call():
                    holder = []
                    if matrix_mode:
                        class SpoilingBytes(bytes):
                            def __len__(self):
                                spoil(holder)
                                return bytes.__len__(self)
                        holder.extend(SpoilingBytes(v) for v in base["targets"])
                    else:
                        spoiling_str_items(base[seq_key], holder)
                    args = dict(base, **{seq_key: holder})
                    if seq_key == "queries":
                        args["targets"] = spoiling_str_items(base["targets"], [])
                    return fn(**args)
                run(name, call, same_as(fn, base))
            elif kind == "query_len" and one_to_many and not dtw and not matrix_mode:
                def call():
                    holder = list(base["targets"])

                    class SpoilingQuery(str):
                        def __len__(self):
                            spoil(holder)
                            return str.__len__(self)
                    return fn(**dict(base, query=SpoilingQuery(base["query"]), targets=holder))
                run(name, call, same_as(fn, base))
            elif kind in ("targets_hash", "targets_eq") and seq_key and not dtw \
                    and not matrix_mode:
                cls = token_class("hash" if kind == "targets_hash" else "eq")
                # Token roads run target by target: a few targets show it.
                plain = dict(base, **{seq_key: [list(v) for v in base[seq_key][:9]]})
                if "query" in base:
                    plain["query"] = list(base["query"])

                def call():
                    holder = [[cls(c) for c in v] for v in base[seq_key][:9]]
                    cls.victim = holder
                    args = dict(plain, **{seq_key: holder})
                    if "query" in base:
                        args["query"] = [Token(c) for c in base["query"]]
                    try:
                        return fn(**args)
                    finally:
                        cls.victim = None
                run(name, call, same_as(fn, plain))
            elif kind == "pair_hash" and "query" in base and "target" in base and not dtw:
                cls = token_class("hash")
                plain = dict(base, query=list(base["query"]), target=list(base["target"]))

                def call():
                    q = [cls(c) for c in base["query"]]
                    cls.victim = q
                    try:
                        return fn(**dict(base, query=q,
                                         target=[Token(c) for c in base["target"]]))
                    finally:
                        cls.victim = None
                run(name, call, same_as(fn, plain))
            elif kind == "self_hash" and seq_key and not dtw and not matrix_mode:
                def by_position(result, seq):
                    # Top-k lists hold the caller's targets, emptied here by
                    # their own items: compare them by position.
                    if isinstance(result, list) and all(isinstance(e, tuple) for e in result):
                        return [tuple(next((f"#{i}" for i, t in enumerate(seq) if t is x), x)
                                      for x in e) for e in result]
                    return result

                def call(hostile, cut, scorer):
                    seq = [(self_clearing if hostile else list)(v) for v in base[seq_key][:9]]
                    args = dict(base, **{seq_key: seq})
                    if "query" in base:
                        args["query"] = (self_clearing if hostile else list)(base["query"][:cut])
                    if scorer is not None:
                        args["scorer"] = scorer
                    return by_position(fn(**args), seq)
                # A query as long as the targets, and one shorter; scorers
                # that read a pair twice (Jaro-Winkler: the value, then the
                # prefix) as well as once.
                for scorer in ((1, 7) if "scorer" in base else (None,)):
                    for cut in (None, 2):
                        run(f"{name}:{cut}:{scorer}", lambda: call(True, cut, scorer),
                            ("same", outcome(lambda: call(False, cut, scorer))))
            elif kind == "targets_buffer" and one_to_many and not matrix_mode:
                arrays = [as_array(v, name) for v in plain_targets()]
                plain = dict(base, query=as_array(QUERY, name), targets=arrays)
                run(name, lambda: fn(**dict(plain, targets=spoiling_buffer_items(arrays, []))),
                    same_as(fn, plain))
            elif kind == "targets_iter_raises" and seq_key:
                run(name, lambda: fn(**dict(base, **{seq_key: raising_iter(base[seq_key])})))
            elif kind == "query_iter_raises" and ("query" in base or "target" in base):
                key = "query" if "query" in base else "target"
                run(name, lambda: fn(**dict(base, **{key: raising_iter(list(QUERY))})))
            elif kind == "index_raises":
                for p in sorted(ints & set(names)):
                    run(f"{name}:{p}", lambda: fn(**dict(base, **{p: Raising()})))
            elif kind == "huge_counts":
                for p, v in (("k", 2**64 - 1), ("k", 2**62), ("k", 2**31 - 1),
                             ("prefix_cap", 2**64 - 1), ("stride", 2**64 - 1)):
                    if p not in names:
                        continue
                    expect = None
                    if p == "k" and "targets" in base:
                        # A k beyond the candidates is every candidate: the
                        # result of k = their number.
                        enough = len(base["targets"]) * len(base.get("queries", [None]))
                        expect = same_as(fn, dict(base, k=enough))
                    run(f"{name}:{p}:{v}", lambda: fn(**dict(base, **{p: v})), expect)
                if "cpu_count" in names:
                    # Any number of workers gives the same result (the scores of
                    # a top-k list; which of equal pairs survive may differ).
                    def scores(**extra):
                        r = fn(**dict(base, **extra))
                        return sorted(e[0] for e in r) if name == "cdist_top_k" else r
                    run(f"{name}:cpu_count", lambda: scores(cpu_count=10**6),
                        ("same", outcome(scores)))
            elif kind == "negative_counts":
                # Counts are unsigned: -1 is refused, never wrapped around.
                for p in ("k", "cpu_count", "prefix_cap", "stride"):
                    if p in names:
                        run(f"{name}:{p}", lambda: fn(**dict(base, **{p: -1})), ("raise",))
    print(json.dumps({"checked": checked, "faults": faults}), flush=True)


if __name__ == "__main__":
    _child(sys.argv[1], sys.argv[2:])
    sys.exit(0)

# The child process stops above, before pytest is imported.
import pytest  # noqa: E402

KINDS = [
    "targets_len",      # target items whose __len__ overwrites the targets list
    "query_len",        # a query whose __len__ overwrites the targets list
    "targets_hash",     # token items whose __hash__ overwrites the targets list
    "targets_eq",       # token items whose __eq__ overwrites the targets list
    "pair_hash",        # a query's token items whose __hash__ overwrites that query
    "self_hash",        # token items whose __hash__ empties their own query or target
    "targets_buffer",   # target arrays whose __buffer__ overwrites the targets list
    "targets_iter_raises",
    "query_iter_raises",
    "index_raises",     # every integer argument's __index__ raises
    "huge_counts",      # k, cpu_count and prefix_cap at the top of their range
    "negative_counts",
]


@pytest.mark.parametrize("module", ["_varnel", "_generic"])
def test_hostile_inputs(module):
    proc = subprocess.run([sys.executable, __file__, module, *KINDS], capture_output=True,
                          text=True, timeout=120, env=dict(os.environ))
    lines = proc.stdout.splitlines()
    assert proc.returncode == 0, (
        f"child ended with {proc.returncode} in {lines[-1] if lines else '?'}\n"
        f"{proc.stderr[-2000:]}")
    report = json.loads(lines[-1])
    assert sorted(report["checked"]) == sorted(KINDS)
    assert report["faults"] == []
