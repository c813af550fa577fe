"""What the CIGAR functions read of their inputs: items whose Python methods
rewrite the caller's lists while a call converts them (run in a child
process, so that a crash fails the test)."""

import json
import subprocess
import sys
import textwrap

import pytest

from conftest import MODULE_NAMES


def run_child(source, *argv):
    """Runs `source` in a child interpreter with the test's environment; its
    last line of output is JSON."""
    proc = subprocess.run([sys.executable, "-c", textwrap.dedent(source), *argv],
                          capture_output=True, text=True, timeout=300)
    lines = proc.stdout.splitlines()
    assert proc.returncode == 0, (proc.returncode, proc.stderr[-2000:])
    return json.loads(lines[-1])


# Items equal to (and hashing like) their letter.  The first time one of
# their methods named by `rewrite` runs, it overwrites every item of the
# list `victim` ("query" or "target") with items of the letter "z": a call
# that reads that list again finds another sequence.
REWRITING_ITEMS = """
    import importlib, json, sys

    mod = importlib.import_module("kelvro." + sys.argv[1])
    rewrite, victim = sys.argv[2], sys.argv[3]

    class Item:
        armed = None

        def __init__(self, v):
            self.v = v

        def fire(self, method):
            if method == rewrite and Item.armed is not None:
                lst, Item.armed = Item.armed, None
                lst[:] = [Item("z") for _ in lst]

        def __hash__(self):
            self.fire("hash")
            return hash(self.v)

        def __eq__(self, other):
            self.fire("eq")
            return self.v == other.v

    def pair(q, t):
        q, t = [Item(c) for c in q], [Item(c) for c in t]
        Item.armed = q if victim == "query" else t
        return q, t
"""


@pytest.mark.parametrize("module", MODULE_NAMES)
@pytest.mark.parametrize("rewrite, victim", [("eq", "target"), ("eq", "query"),
                                             ("hash", "target")])
def test_prepared_record_keeps_the_pair_it_scored(module, rewrite, victim):
    # The writer scores the pair and keeps it in the record; the reader's
    # text is then the one the CIGAR function gives for the same arguments,
    # which own their items before any of their methods runs: the text of
    # the plain letters.
    got = run_child(REWRITING_ITEMS + """
    kw = dict(match_score=2, mismatch_score=-1, gap_open_score=-3, gap_extend_score=-1)
    out = {}
    for name in ("smith_waterman", "needleman_wunsch"):
        for q, t in (("a", "a"), ("GATTACA", "GATTACA"), ("GCATGCA", "GATTACA")):
            record = getattr(mod, f"_prepare_{name}_affine_cigar")(*pair(q, t), **kw)
            read = getattr(mod, f"_{name}_affine_cigar_prepared")(record)
            direct = getattr(mod, f"{name}_cigar")(*pair(q, t), **kw)
            plain = getattr(mod, f"{name}_cigar")(list(q), list(t), **kw)
            out[f"{name} {q} {t}"] = [read, direct, plain]
    print(json.dumps(out))
    """, module, rewrite, victim)
    for case, (read, direct, plain) in got.items():
        assert read == direct == plain, case
    assert got["smith_waterman a a"][2] == "1="
