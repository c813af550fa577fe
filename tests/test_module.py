"""Start-up, the registration order, signatures and the baseline build."""
import re
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

import registry_table as table
from conftest import MODULE_NAMES, load

DOCS = {"_varnel": "x86 SSE4.1 alignment backend.", "_generic": "Generic alignment backend."}


def run_python(code):
    return subprocess.run([sys.executable, "-W", "error", "-c", code],
                          capture_output=True, text=True, timeout=120)


@pytest.mark.parametrize("name", MODULE_NAMES)
def test_module_docstring(name):
    assert load(name).__doc__ == DOCS[name]


def test_both_modules_import_side_by_side_without_warnings():
    r = run_python(
        "import kelvro._varnel as v, kelvro._generic as g\n"
        "assert v.AlignmentResult is not g.AlignmentResult\n"
        "assert v.AlignmentPath.__module__ == 'kelvro._varnel'\n"
        "assert g.AlignmentPath.__module__ == 'kelvro._generic'\n"
        "print(repr(v.AlignmentResult()), repr(g.AlignmentResult()))\n")
    assert r.returncode == 0, r.stderr
    assert r.stderr == ""
    assert "leaked" not in r.stdout + r.stderr


def test_no_leak_report_at_exit_after_use():
    r = run_python(
        "from kelvro import _varnel as v, _generic as g\n"
        "keep = [m.AlignmentResult(1, 2, 3, 4, 5, object(), [1], 'ID') for m in (v, g)]\n"
        "import gc; gc.collect()\n")
    assert r.returncode == 0, r.stderr
    assert "leak" not in r.stderr


@pytest.mark.parametrize("name", MODULE_NAMES)
def test_subinterpreter_import_refused(name):
    if sys.version_info >= (3, 13):
        import _interpreters as interp
    else:
        import _xxsubinterpreters as interp
    iid = interp.create()
    try:
        if sys.version_info >= (3, 13):
            err = interp.run_string(iid, f"import kelvro.{name}")
            assert err is not None
            assert err.type.__name__ == "ImportError"
            assert "subinterpreters" in err.msg
        else:
            with pytest.raises(interp.RunFailedError, match="ImportError"):
                interp.run_string(iid, f"import kelvro.{name}")
    finally:
        interp.destroy(iid)


def _registered(module):
    """Names of registry functions and private classes, in registration order."""
    known = {row[0] for row in table.ROWS} | set(table.CLASSES)
    return [n for n in vars(module) if n in known]


def _doc_parts(fn):
    sig, _, rest = fn.__doc__.partition("\n")
    doc = rest.strip().splitlines()[0] if rest.strip() else None
    return sig, doc


@pytest.mark.parametrize("name", MODULE_NAMES)
def test_registry_order_signatures_and_docstrings(name):
    module = load(name)
    expected = table.expected_rows(name)
    order = []
    for fname, _, _ in expected:
        for cls, (before, mods) in table.CLASSES.items():
            if before == fname and name in mods:
                order.append(cls)
        order.append(fname)

    registered = _registered(module)
    assert registered == order, "the registered rows differ from the table"

    by_name = {row[0]: row for row in expected}
    for n in registered:
        if n in table.CLASSES:
            assert isinstance(getattr(module, n), type)
            continue
        _, sig, doc = by_name[n]
        got_sig, got_doc = _doc_parts(getattr(module, n))
        assert got_sig == sig
        assert got_doc == doc

    # Every registered public-looking callable is accounted for.
    extra = [n for n, v in vars(module).items()
             if not n.startswith("__") and callable(v) and n not in order
             and n not in ("AlignmentResult", "AlignmentPath")]
    assert extra == []


def test_registry_table_counts():
    assert len(table.expected_rows("_varnel")) == 101
    assert len(table.expected_rows("_generic")) == 95


@pytest.mark.parametrize("name", MODULE_NAMES)
def test_private_classes_have_no_constructor(name):
    module = load(name)
    for cls in table.CLASSES:
        if hasattr(module, cls):
            with pytest.raises(TypeError, match="no constructor defined"):
                getattr(module, cls)()


# SSE4.1-only mnemonics; none may appear in the baseline build.
SSE41_ONLY = re.compile(
    r"\s(pblendvb|blendvpd|blendvps|blendpd|blendps|pblendw|pmaxsb|pmaxsd|pmaxud|pmaxuw|"
    r"pminsb|pminsd|pminud|pminuw|pcmpeqq|pextrb|pextrd|pextrq|pinsrb|pinsrd|pinsrq|ptest|"
    r"pmovsx\w+|pmovzx\w+|pmulld|pmuldq|packusdw|roundps|roundpd|roundss|roundsd|dpps|dppd|"
    r"mpsadbw|phminposuw|insertps|extractps|movntdqa)\s")


def _disassemble(name):
    if shutil.which("objdump") is None:
        pytest.skip("objdump not available")
    path = Path(load(name).__file__)
    out = subprocess.run(["objdump", "-d", "--no-show-raw-insn", str(path)],
                         capture_output=True, text=True, check=True).stdout
    return out


def test_generic_holds_no_sse41_instruction():
    hits = SSE41_ONLY.findall(_disassemble("_generic"))
    assert hits == []


def test_varnel_uses_sse41_once_kernels_exist():
    module = load("_varnel")
    if not hasattr(module, "_smith_waterman_farrar_score_prepared") and \
            not hasattr(module, "levenshtein_scores"):
        pytest.skip("no vector kernels registered yet")
    assert SSE41_ONLY.search(_disassemble("_varnel"))
