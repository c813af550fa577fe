"""Phonetic codes against peer libraries on the names where their rules
agree with ours, with the known differences spelled out."""
import random
import re

import pytest

from conftest import require

SYLLABLES = ["ch", "sh", "th", "gh", "ph", "wh", "kn", "gn", "sch", "tch", "ck", "dg", "ce",
             "ci", "ough", "mb", "ll", "ss", "ee", "ie", "mac", "cz", "wicz", "sio", "gli",
             "a", "e", "i", "o", "u", "y", "b", "c", "d", "f", "g", "h", "j", "k", "l", "m",
             "n", "p", "q", "r", "s", "t", "v", "w", "x", "z"]


def synthetic_names(seed, count):
    rng = random.Random(seed)
    return sorted({"".join(rng.choice(SYLLABLES) for _ in range(rng.randint(1, 5))).capitalize()
                   for _ in range(count)})


NAMES = synthetic_names(20240, 6000)


def test_soundex_matches_jellyfish(mod):
    jf = pytest.importorskip("jellyfish")
    require(mod, "soundex")
    for name in NAMES + ["Robert", "Tymczak", "Pfister", "Ashcraft"]:
        assert mod.soundex(name) == jf.soundex(name), name


def metaphone_rules_agree(name):
    """Names outside the known differences with jellyfish's Metaphone: we
    drop a repeated letter (but not C) before coding, code SCH as SK in the
    standard family and a C between S and E/I/Y as nothing, keep a Y after
    C or G before a vowel, and give an initial X its own rules."""
    u = name.upper()
    return not (re.search(r"([ABD-Z])\1", u) or re.search("SC[HIEY]|[CG]Y", u)
                or u.startswith("X"))


# (name, ours, jellyfish's) for each known difference.
METAPHONE_DIFFERENCES = [
    ("Aaron", "ARN", "RN"),
    ("Acickkb", "ASKB", "ASKKB"),
    ("Schmidt", "SKMTT", "SXMTT"),
    ("Science", "SNS", "SSNS"),
    ("Cyan", "SYN", "SN"),
    ("X", "KS", "S"),
]


def test_metaphone_matches_jellyfish_where_rules_agree(mod):
    jf = pytest.importorskip("jellyfish")
    require(mod, "metaphone")
    names = [n for n in NAMES if metaphone_rules_agree(n)]
    assert len(names) > len(NAMES) // 2
    for name in names:
        assert mod.metaphone(name) == jf.metaphone(name), name


@pytest.mark.parametrize("name,ours,theirs", METAPHONE_DIFFERENCES)
def test_metaphone_known_differences(mod, name, ours, theirs):
    jf = pytest.importorskip("jellyfish")
    require(mod, "metaphone")
    assert mod.metaphone(name) == ours
    assert jf.metaphone(name) == theirs


def nysiis_rules_agree(name, code):
    """Outside the known differences: H and W, EV after a vowel, SCH and KN
    and doubled letters are handled differently, and we drop a one-letter
    code A or S."""
    u = name.upper()
    return code != "" and not re.search(r"[HW]|EV|SCH|KN|(.)\1", u)


NYSIIS_DIFFERENCES = [
    ("A", "", "A"),
    ("S", "", "S"),
    ("Ehr", "ER", "EAR"),
    ("Ciiev", "CAF", "CAAF"),
    ("Knd", "ND", "D"),
]


def test_nysiis_matches_jellyfish_where_rules_agree(mod):
    jf = pytest.importorskip("jellyfish")
    require(mod, "nysiis")
    checked = 0
    for name in NAMES:
        code = mod.nysiis(name)
        if nysiis_rules_agree(name, code):
            checked += 1
            assert code == jf.nysiis(name), name
    assert checked > 500


@pytest.mark.parametrize("name,ours,theirs", NYSIIS_DIFFERENCES)
def test_nysiis_known_differences(mod, name, ours, theirs):
    jf = pytest.importorskip("jellyfish")
    require(mod, "nysiis")
    assert mod.nysiis(name) == ours
    assert jf.nysiis(name) == theirs


def mra_rules_agree(name):
    """Outside the known difference: we drop vowels before collapsing
    repeated letters and cutting to six, so equal consonants around a vowel
    merge."""
    u = name.upper()
    kept = u[0] + re.sub("[AEIOU]", "", u[1:])
    return not re.search(r"(.)\1", kept)


def test_match_rating_codex_matches_jellyfish_where_rules_agree(mod):
    jf = pytest.importorskip("jellyfish")
    require(mod, "match_rating_codex")
    names = [n for n in NAMES if mra_rules_agree(n)]
    assert len(names) > len(NAMES) // 2
    for name in names:
        assert mod.match_rating_codex(name) == jf.match_rating_codex(name), name


def test_match_rating_compare_matches_jellyfish_where_rules_agree(mod):
    jf = pytest.importorskip("jellyfish")
    require(mod, "match_rating_compare", "match_rating_codex")
    names = [n for n in NAMES if mra_rules_agree(n)]
    rng = random.Random(9)
    checked = 0
    for _ in range(6000):
        a, b = rng.choice(names), rng.choice(names)
        # Our length gate refuses a difference above 3; jellyfish's from 3 on.
        if abs(len(mod.match_rating_codex(a)) - len(mod.match_rating_codex(b))) == 3:
            continue
        checked += 1
        assert mod.match_rating_compare(a, b) == bool(jf.match_rating_comparison(a, b)), (a, b)
    assert checked > 3000


@pytest.mark.parametrize("name,ours,theirs", [
    ("Acic", "AC", "ACC"), ("Bpkngough", "BPKNGH", "BPKGGH")])
def test_match_rating_codex_known_differences(mod, name, ours, theirs):
    jf = pytest.importorskip("jellyfish")
    require(mod, "match_rating_codex")
    assert mod.match_rating_codex(name) == ours
    assert jf.match_rating_codex(name) == theirs


def test_match_rating_length_gate_difference(mod):
    jf = pytest.importorskip("jellyfish")
    require(mod, "match_rating_compare")
    # Codices SCH and THNSCH differ in length by exactly 3: we rate them.
    assert mod.match_rating_compare("Schio", "Thnghsch") is True
    assert jf.match_rating_comparison("Schio", "Thnghsch") is None


def _peer_double_metaphone():
    mod = pytest.importorskip("doublemetaphone")
    fn = mod.doublemetaphone

    def peer(name):
        primary, alternate = fn(name)
        return primary, "" if alternate == primary else alternate

    return peer


def dm_rules_agree(name):
    """Outside the known differences: a final J gives a space in our
    alternate, a final CH (no letter after it) takes our X rows, and a W
    that starts a name is settled by its own rows even before ICZ or ITZ."""
    u = name.upper()
    return not (re.search("J$|CH$", u) or u.startswith(("WICZ", "WITZ")))


def test_double_metaphone_matches_peer_where_rules_agree(mod):
    peer = _peer_double_metaphone()
    require(mod, "double_metaphone")
    rng = random.Random(4)
    dense = "CGSHWJXZ" * 2 + "AEIOUYTRLNMBKDP"
    names = NAMES + ["".join(rng.choice(dense) for _ in range(rng.randint(1, 12)))
                     for _ in range(6000)]
    names = [n for n in names if dm_rules_agree(n)]
    for name in names:
        assert mod.double_metaphone(name) == peer(name), name


@pytest.mark.parametrize("name,ours,theirs", [
    ("Raj", ("RJ", "R "), ("RJ", "R")),
    ("Buch", ("PX", "PK"), ("PK", "")),
    ("Ch", ("X", ""), ("K", "")),
    ("Wicz", ("AKS", "FKTS"), ("ATS", "FFX")),
])
def test_double_metaphone_known_differences(mod, name, ours, theirs):
    peer = _peer_double_metaphone()
    require(mod, "double_metaphone")
    assert mod.double_metaphone(name) == ours
    assert peer(name) == theirs
