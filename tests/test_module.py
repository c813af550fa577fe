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
    # The extension is loaded alone from its file: importing it through the
    # package would load the other one first and fail on that one.
    if sys.version_info >= (3, 13):
        import _interpreters as interp
    else:
        import _xxsubinterpreters as interp
    path = load(name).__file__
    code = ("import importlib.util\n"
            f"spec = importlib.util.spec_from_file_location({name!r}, {path!r})\n"
            "importlib.util.module_from_spec(spec)\n")
    iid = interp.create()
    try:
        if sys.version_info >= (3, 13):
            err = interp.run_string(iid, code)
            assert err is not None
            assert err.type.__name__ == "ImportError"
            assert err.msg == f"module {name} does not support loading in subinterpreters"
        else:
            with pytest.raises(interp.RunFailedError,
                               match=f"ImportError.*module {name} does not support"):
                interp.run_string(iid, code)
    finally:
        interp.destroy(iid)


def test_extension_loads_alone_from_its_file():
    # The loading road of the refusal test works in the main interpreter.
    r = run_python(
        "import importlib.util, kelvro._varnel as v\n"
        "spec = importlib.util.spec_from_file_location('_varnel', v.__file__)\n"
        "m = importlib.util.module_from_spec(spec)\n"
        "spec.loader.exec_module(m)\n"
        "assert m.__doc__ == 'x86 SSE4.1 alignment backend.', m.__doc__\n")
    assert r.returncode == 0, r.stderr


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


# Mnemonics beyond baseline x86-64 (SSE2), by the level that brings them.
SSE3_SSSE3 = {
    "addsubpd", "addsubps", "haddpd", "haddps", "hsubpd", "hsubps", "lddqu", "movddup",
    "movshdup", "movsldup", "monitor", "mwait",
    "pabsb", "pabsw", "pabsd", "palignr", "phaddw", "phaddd", "phaddsw", "phsubw", "phsubd",
    "phsubsw", "pmaddubsw", "pmulhrsw", "pshufb", "psignb", "psignw", "psignd",
}
SSE41_ONLY = {
    "pblendvb", "blendvpd", "blendvps", "blendpd", "blendps", "pblendw", "pmaxsb", "pmaxsd",
    "pmaxud", "pmaxuw", "pminsb", "pminsd", "pminud", "pminuw", "pcmpeqq", "pextrb", "pextrd",
    "pextrq", "pinsrb", "pinsrd", "pinsrq", "ptest", "pmulld", "pmuldq", "packusdw", "roundps",
    "roundpd", "roundss", "roundsd", "dpps", "dppd", "mpsadbw", "phminposuw", "insertps",
    "extractps", "movntdqa",
}
# SSE4.2, POPCNT / LZCNT, BMI1 / BMI2, MOVBE, the 16-byte compare-exchange.
AFTER_SSE41 = {
    "pcmpestri", "pcmpestrm", "pcmpistri", "pcmpistrm", "pcmpgtq",
    "popcnt", "lzcnt",
    "andn", "bextr", "blsi", "blsmsk", "blsr", "bzhi", "mulx", "pdep", "pext", "rorx", "sarx",
    "shlx", "shrx",
    "movbe", "cmpxchg16b",
}
# Families told by a prefix: the SSE3 x87 truncating store (fisttp, fisttpl,
# ...) and the SSE4.1 sign and zero extensions (pmovsxbw, ...); crc32 of
# SSE4.2 (crc32b, ...), every VEX / EVEX instruction of AVX and later (v...)
# and the AVX-512 mask registers (k...).
UP_TO_SSE41_PREFIX = re.compile(r"fisttp\w*|pmov[sz]x\w+")
AFTER_SSE41_PREFIX = re.compile(
    r"crc32\w*|v(?!err|erw)\w+|k(?:mov|and|or|xor|not|shift|test|add|unpck)\w*")
# tzcnt shares its encoding with rep bsf, which GCC emits for baseline tuning
# (a processor without BMI1 runs it as bsf); it is not refused.
PREFIXES = {"rep", "repz", "repnz", "repe", "repne", "lock", "cs", "ds", "es", "fs", "gs", "ss",
            "data16", "addr32", "notrack", "bnd", "rex", "rex.w", "rex.b", "rex.x", "rex.r"}


def _mnemonics(listing):
    """The instruction mnemonic of every line of an objdump listing."""
    for line in listing.splitlines():
        fields = line.split("\t")
        if len(fields) < 2 or not fields[0].strip().endswith(":"):
            continue
        words = [w for w in fields[-1].split() if w.lower() not in PREFIXES]
        if words:
            yield words[0]


def _after_sse41(mnemonics):
    return sorted({m for m in mnemonics
                   if m in AFTER_SSE41 or AFTER_SSE41_PREFIX.fullmatch(m)})


def _beyond_baseline(mnemonics):
    mnemonics = set(mnemonics)
    return sorted(_after_sse41(mnemonics) + [
        m for m in mnemonics
        if m in SSE3_SSSE3 or m in SSE41_ONLY or UP_TO_SSE41_PREFIX.fullmatch(m)])


def test_mnemonic_reader_sees_what_it_must_refuse():
    listing = ("   10:\tpshufb %xmm1,%xmm0\n"
               "   14:\tlock cmpxchg16b (%rdi)\n"
               "   18:\tvpaddd %xmm2,%xmm1,%xmm0\n"
               "   1c:\tfisttpl (%rsp)\n"
               "   20:\tcrc32q %rax,%rbx\n"
               "   24:\tshlx %rax,%rbx,%rcx\n"
               "   28:\trep stos %eax,%es:(%rdi)\n"
               "   2c:\ttzcnt %rbx,%rax\n"
               "   30:\tpmaxub %xmm1,%xmm0\n"
               "   34:\tverw (%rax)\n"
               "0000000000001000 <f>:\n")
    assert _beyond_baseline(_mnemonics(listing)) == [
        "cmpxchg16b", "crc32q", "fisttpl", "pshufb", "shlx", "vpaddd"]
    assert _after_sse41(_mnemonics(listing)) == ["cmpxchg16b", "crc32q", "shlx", "vpaddd"]


def _disassemble(name):
    if shutil.which("objdump") is None:
        pytest.skip("objdump not available")
    path = Path(load(name).__file__)
    out = subprocess.run(["objdump", "-d", "--no-show-raw-insn", str(path)],
                         capture_output=True, text=True, check=True).stdout
    return out


def test_generic_holds_nothing_beyond_baseline():
    assert _beyond_baseline(_mnemonics(_disassemble("_generic"))) == []


def test_varnel_uses_sse41_once_kernels_exist():
    module = load("_varnel")
    if not hasattr(module, "_smith_waterman_farrar_score_prepared") and \
            not hasattr(module, "levenshtein_scores"):
        pytest.skip("no vector kernels registered yet")
    mnemonics = set(_mnemonics(_disassemble("_varnel")))
    assert mnemonics & SSE41_ONLY
    assert _after_sse41(mnemonics) == []  # SSE4.1 and nothing later
