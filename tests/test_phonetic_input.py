"""Phonetic encoders: argument conversion, option checking, the equality
rule of the *_equal functions, and properties over random input."""
import random
import re
import time

import pytest

from conftest import UNDER_SANITIZER, require

ONE_NAME = ["soundex", "metaphone", "double_metaphone", "nysiis", "match_rating_codex",
            "caverphone"]
TWO_NAMES = ["soundex_equal", "metaphone_equal", "nysiis_equal", "match_rating_compare"]
INPUT_MESSAGE = "phonetic encoder requires a str or bytes-like input"


def _not_names():
    objs = {"bytearray": bytearray(b"Robert"), "memoryview": memoryview(b"Robert"),
            "None": None, "int": 5, "float": 1.5, "list": ["Robert"], "tuple": ("R", "o")}
    try:
        import numpy as np
        objs["ndarray"] = np.frombuffer(b"Robert", dtype=np.uint8)
    except ImportError:
        pass
    return objs


NOT_NAMES = _not_names()


@pytest.mark.parametrize("bad", sorted(NOT_NAMES))
@pytest.mark.parametrize("fname", ONE_NAME + TWO_NAMES)
def test_non_name_arguments_raise_type_error(mod, fname, bad):
    require(mod, fname)
    fn = getattr(mod, fname)
    obj = NOT_NAMES[bad]
    with pytest.raises(TypeError, match=f"^{INPUT_MESSAGE}$"):
        fn(obj) if fname in ONE_NAME else fn(obj, "Robert")
    if fname in TWO_NAMES:
        # The second name is converted before anything is encoded, so a bad
        # second name fails even when the first has no letter at all.
        for first in ("Robert", "123 !?", b""):
            with pytest.raises(TypeError, match=f"^{INPUT_MESSAGE}$"):
                fn(first, obj)


class MyStr(str):
    pass


class MyBytes(bytes):
    pass


# (name as one-byte str, as bytes, as a two-byte str, as a four-byte str)
SPELLINGS = [
    ("Ünal", b"\xdcnal", "Ünal\u20ac", "\U0001F600Ünal"),
    ("Schwarzenegger", b"Schwarzenegger", "Schwarzen\u2013egger", "Schwarzenegger\U0001F600"),
    ("o'Brien-Smith", b"o'Brien-Smith", "o'Brien\u2013Smith", "o'Brien-Smith\U00010000"),
    ("Çaglar Müller", b"\xc7aglar M\xfcller", "\u0106aglar M\u00fcller", "\U0001D400aglar Mller"),
]


@pytest.mark.parametrize("spellings", SPELLINGS, ids=[s[0] for s in SPELLINGS])
@pytest.mark.parametrize("fname", ONE_NAME)
def test_storage_kinds_and_subclasses_give_one_code(mod, fname, spellings):
    require(mod, fname)
    fn = getattr(mod, fname)
    latin1, raw, wide2, wide4 = spellings
    expected = fn(latin1)
    assert fn(raw) == expected
    assert fn(wide2) == expected
    assert fn(wide4) == expected
    assert fn(MyStr(latin1)) == expected
    assert fn(MyBytes(raw)) == expected


def test_unal_soundex_in_every_form(mod):
    require(mod, "soundex")
    for name in ("Ünal", b"\xdcnal", "Ünal\u20ac"):
        assert mod.soundex(name) == "N400"


@pytest.mark.parametrize("name", [b"", "", "12 34 -- !?", "\u00e9\u00e8", "\u20ac\u20ac"])
def test_names_without_ascii_letters(mod, name):
    require(mod, *ONE_NAME, *TWO_NAMES)
    assert mod.soundex(name) == ""
    assert mod.metaphone(name) == ""
    assert mod.double_metaphone(name) == ("", "")
    assert mod.nysiis(name) == ""
    assert mod.match_rating_codex(name) == ""
    assert mod.caverphone(name) == "1111111111"
    for eq in TWO_NAMES:
        assert getattr(mod, eq)(name, name) is False
        assert getattr(mod, eq)(name, "Robert") is False


OPTION_CALLS = [
    ("metaphone", {"variant": 1.5}),
    ("metaphone", {"variant": 2**31}),
    ("metaphone", {"variant": -2**31 - 1}),
    ("metaphone", {"variant": "1"}),
    ("metaphone_equal", {"variant": 1.5}),
    ("metaphone_equal", {"variant": 2**31}),
    ("double_metaphone", {"max_length": -1}),
    ("double_metaphone", {"max_length": 2**64}),
    ("double_metaphone", {"max_length": 4.0}),
    ("double_metaphone", {"variant": 2**31}),
    ("double_metaphone", {"variant": None}),
]


@pytest.mark.parametrize("fname,kwargs", OPTION_CALLS)
def test_bad_options_fail_in_the_binding_before_the_name(mod, fname, kwargs):
    require(mod, fname)
    fn = getattr(mod, fname)
    names = ("Robert",) if fname in ONE_NAME else ("Robert", "Rupert")
    for args in (names, (None,) * len(names)):
        with pytest.raises(TypeError, match="incompatible function arguments"):
            fn(*args, **kwargs)


def test_options_are_keyword_only_and_accept_their_range(mod):
    require(mod, "metaphone", "metaphone_equal", "double_metaphone")
    with pytest.raises(TypeError):
        mod.metaphone("Smith", 1)
    with pytest.raises(TypeError):
        mod.double_metaphone("Smith", 4)
    for v in (-2**31, -1, 2, 2**31 - 1):
        assert mod.metaphone("Schmidt", variant=v) == "SKMTT"
        assert mod.double_metaphone("Hugh", variant=v) == ("H", "")
    assert mod.double_metaphone("Smith", max_length=2**64 - 1) == ("SM0", "XMT")
    assert mod.metaphone_equal("Smith", "Smyth", variant=1) is True


EQUAL_CASES = [
    ("soundex_equal", "Robert", "Rupert", True),
    ("soundex_equal", "Robert", "Rubin", False),
    ("soundex_equal", "!!", "Robert", False),
    ("soundex_equal", "", "", False),
    ("metaphone_equal", "Smith", "Smyth", True),
    ("metaphone_equal", "Thompson", "Tomson", False),
    ("metaphone_equal", "-", "-", False),
    ("nysiis_equal", "Brian", "Bryan", False),
    ("nysiis_equal", "Macintosh", b"MACINTOSH", True),
    ("nysiis_equal", "A", "A", False),
    ("nysiis_equal", "S", "Robert", False),
]


@pytest.mark.parametrize("fname,a,b,expected", EQUAL_CASES)
def test_equality_rule(mod, fname, a, b, expected):
    require(mod, fname)
    assert getattr(mod, fname)(a, b) is expected


def test_equal_functions_agree_with_their_encoders(mod):
    require(mod, *ONE_NAME, *TWO_NAMES)
    rng = random.Random(11)
    pool = ["Robert", "Rupert", "Smith", "Smyth", "Schmidt", "Catherine", "Kathryn", "Lee",
            "Leigh", "Brian", "Bryan", "", "x", "Aa", "Knight", "Night", "Thompson"]
    for _ in range(300):
        a, b = rng.choice(pool), rng.choice(pool)
        for eq, enc in (("soundex_equal", mod.soundex), ("nysiis_equal", mod.nysiis)):
            assert getattr(mod, eq)(a, b) == (enc(a) != "" and enc(a) == enc(b))
        for v in (0, 1):
            ca, cb = mod.metaphone(a, variant=v), mod.metaphone(b, variant=v)
            assert mod.metaphone_equal(a, b, variant=v) == (ca != "" and ca == cb)


# Codes may hold only these characters.
CODE_SHAPES = {
    "soundex": re.compile(r"(|[A-Z][0-6]{3})"),
    "metaphone": re.compile(r"[AEIOU]?[BFHJKLMNPRSTWXY0]*"),
    "nysiis": re.compile(r"[A-Z]*"),
    "match_rating_codex": re.compile(r"[A-Z]{0,6}"),
    "caverphone": re.compile(r"[A-Z1]{10}"),
}
DM_PRIMARY = re.compile(r"[A-Z0]*")
DM_ALTERNATE = re.compile(r"[A-Z0 ]*")


def _random_inputs(seed, count):
    rng = random.Random(seed)
    dense = "CGSHWJXZ" * 3 + "AEIOUYTLNRMKDPBF" + "cgshwjxz"
    out = []
    for i in range(count):
        n = rng.choice([0, 1, 2, 3, 5, 8, 13, 40])
        if i % 2:
            out.append(bytes(rng.randrange(256) for _ in range(n)))
        else:
            out.append("".join(rng.choice(dense) for _ in range(n)).encode())
    return out


def test_random_inputs_give_codes_of_the_right_shape(mod):
    require(mod, *ONE_NAME, "match_rating_compare")
    for raw in _random_inputs(7, 1500):
        wide = raw.decode("latin-1") + "\u20ac"
        for fname, shape in CODE_SHAPES.items():
            code = getattr(mod, fname)(raw)
            assert shape.fullmatch(code), (fname, raw, code)
            assert getattr(mod, fname)(wide) == code
        mra = mod.match_rating_codex(raw)
        if len(mra) < 6:  # joining the two ends of a long codex may pair letters
            assert not re.search(r"(.)\1", mra)
        for v in (0, 1):
            primary, alternate = mod.double_metaphone(raw, variant=v)
            assert DM_PRIMARY.fullmatch(primary) and DM_ALTERNATE.fullmatch(alternate)
            assert alternate != primary or alternate == ""
            assert mod.metaphone(raw, variant=v) == mod.metaphone(wide, variant=v)
            for k in (0, 1, 4):
                p, a = mod.double_metaphone(raw, max_length=k, variant=v)
                assert len(p) <= k and len(a) <= k
                assert p == primary[:k]
        assert isinstance(mod.match_rating_compare(raw, wide), bool)


LONG_UNIT = "Schwarzenegger cough-tchdg ghwh3 MacKnight cqcq Aeiou JoseZZY "


@pytest.mark.skipif(UNDER_SANITIZER, reason="timings under AddressSanitizer are its own")
@pytest.mark.parametrize("fname", ONE_NAME)
def test_a_ten_megabyte_name_encodes_in_linear_time(mod, fname):
    require(mod, fname)
    fn = getattr(mod, fname)
    kwargs = {"max_length": 2**64 - 1} if fname == "double_metaphone" else {}
    times = {}
    for size in (1_000_000, 10_000_000):
        name = (LONG_UNIT * (size // len(LONG_UNIT) + 1))[:size]
        # Processor time, which waiting for a processor on a busy machine
        # does not stretch.
        start = time.process_time()
        fn(name, **kwargs)
        times[size] = time.process_time() - start
    assert times[10_000_000] < 3.0
    assert times[10_000_000] < 30 * times[1_000_000] + 0.05
