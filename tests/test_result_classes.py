import gc
import subprocess
import sys
import weakref

import pytest


def test_alignment_result_defaults(mod):
    r = mod.AlignmentResult()
    assert repr(r) == "AlignmentResult(score=0, query=[0, 0), target=[0, 0), operations='')"
    assert r.aligned_query is None and r.aligned_target is None
    assert (r.score, r.query_start, r.query_end, r.target_start, r.target_end) == (0, 0, 0, 0, 0)
    assert r.operations == ""


def test_alignment_result_positional_and_keyword(mod):
    r = mod.AlignmentResult(-5, 1, 4, 2, 6, "ab", "cd", "=X")
    assert repr(r) == "AlignmentResult(score=-5, query=[1, 4), target=[2, 6), operations='=X')"
    k = mod.AlignmentResult(operations="=X", target_end=6, target_start=2, query_end=4,
                            query_start=1, score=-5, aligned_target="cd", aligned_query="ab")
    assert repr(k) == repr(r)
    assert (k.aligned_query, k.aligned_target) == ("ab", "cd")


class Row(list):
    """A row object that can be weakly referenced."""


def test_alignment_result_keeps_the_row_objects(mod):
    row, other = Row([1, 2, 3]), Row()
    alive = [weakref.ref(row), weakref.ref(other)]
    r = mod.AlignmentResult(aligned_query=row, aligned_target=other)
    assert r.aligned_query is row and r.aligned_target is other
    del row, other
    gc.collect()
    # The record holds its rows...
    assert [w() for w in alive] == [r.aligned_query, r.aligned_target]
    assert r.aligned_query == [1, 2, 3]
    # ...and lets them go with it.
    del r
    assert [w() for w in alive] == [None, None]


def test_alignment_result_cycles_are_collected(mod):
    # A row that refers back to its record: only the cycle collector frees it.
    r = mod.AlignmentResult(aligned_query=Row())
    assert gc.is_tracked(r)
    r.aligned_query.append(r)
    alive = weakref.ref(r.aligned_query)
    del r
    gc.collect()
    assert alive() is None


def test_no_leak_report_for_a_cycle_at_exit():
    code = ("import kelvro._varnel as v, kelvro._generic as g\n"
            "for m in (v, g):\n"
            "    r = m.AlignmentResult(aligned_query=[])\n"
            "    r.aligned_query.append(r)\n")
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                         timeout=120)
    assert out.returncode == 0, out.stderr
    assert "leak" not in out.stderr


@pytest.mark.parametrize("ops", ["it's", "=XÄ€😀", "D" * 1000])
def test_alignment_result_operations_unescaped(mod, ops):
    r = mod.AlignmentResult(operations=ops)
    assert r.operations == ops
    assert repr(r).endswith(f"operations='{ops}')")


def test_alignment_result_large_unsigned_spans(mod):
    big = 2**64 - 1
    r = mod.AlignmentResult(3, big, big, 0, big)
    assert r.query_start == big
    assert repr(r) == (f"AlignmentResult(score=3, query=[{big}, {big}), "
                       f"target=[0, {big}), operations='')")
    r = mod.AlignmentResult(-(2**63), 0, 0, 0, 0)
    assert r.score == -(2**63)


@pytest.mark.parametrize("kwargs", [
    {"query_start": -1},
    {"score": 1.5},
    {"score": 2**63},
    {"target_end": 2**64},
    {"query_end": "3"},
    {"operations": b"=X"},
    {"operations": 5},
])
def test_alignment_result_bad_arguments(mod, kwargs):
    with pytest.raises(TypeError, match="incompatible function arguments"):
        mod.AlignmentResult(**kwargs)


def test_alignment_result_accepts_bool_and_index(mod):
    class Idx:
        def __index__(self):
            return 7

    r = mod.AlignmentResult(score=True, query_end=Idx())
    assert r.score == 1 and r.query_end == 7


def test_alignment_result_is_read_only(mod):
    r = mod.AlignmentResult(1)
    for field in ("score", "query_start", "aligned_query", "operations"):
        with pytest.raises(AttributeError):
            setattr(r, field, 2)
    with pytest.raises(AttributeError):
        r.extra = 1
    assert r.score == 1


def test_alignment_result_too_many_arguments(mod):
    with pytest.raises(TypeError):
        mod.AlignmentResult(1, 2, 3, 4, 5, None, None, "", "extra")


def test_alignment_path_has_no_constructor(mod):
    with pytest.raises(TypeError, match="AlignmentPath: no constructor defined!"):
        mod.AlignmentPath()
    with pytest.raises(TypeError, match="no constructor defined"):
        mod.AlignmentPath(1, 2)


def test_alignment_path_properties_read_only(mod):
    props = ["score", "query_start", "query_end", "target_start", "target_end", "operations",
             "cigar", "matches", "mismatches", "insertions", "deletions", "aligned_length"]
    for p in props:
        assert isinstance(getattr(mod.AlignmentPath, p), property)
        assert getattr(mod.AlignmentPath, p).fset is None


def test_result_classes_compare_by_identity(mod):
    a = mod.AlignmentResult(1)
    b = mod.AlignmentResult(1)
    assert a != b and a == a
    assert hash(a) != hash(b)
