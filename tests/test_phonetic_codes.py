"""Phonetic codes of known names, rule by rule, and plain Python references
for Soundex and Caverphone run over random names."""
import random
import re

import pytest

from conftest import require

SOUNDEX = [
    ("Robert", "R163"), ("Rupert", "R163"), ("Rubin", "R150"), ("Jackson", "J250"),
    ("Honeyman", "H555"), ("Lloyd", "L300"), ("Ashcraft", "A261"), ("Ashcroft", "A261"),
    ("Tymczak", "T522"), ("Pfister", "P236"), ("a", "A000"), ("Wh", "W000"), ("hw", "H000"),
    ("B-B", "B000"), ("B1B", "B000"), ("12robert", "R163"), ("", ""), ("...", ""),
    ("Washington", "W252"), ("Lee", "L000"), ("Gutierrez", "G362"), ("Bbbbbbbbbbbbbbbbb", "B000"),
]


@pytest.mark.parametrize("name,code", SOUNDEX)
def test_soundex(mod, name, code):
    require(mod, "soundex")
    assert mod.soundex(name) == code
    assert mod.soundex(name.encode()) == code


# (name, standard family, second family)
METAPHONE = [
    ("Thompson", "0MPSN", None), ("Matthew", "M0", None),
    ("Schmidt", "SKMTT", "SXMTT"), ("School", "SKL", "SXL"),
    ("Laugh", "L", "LKH"), ("Tough", "T", "TKH"), ("Hugh", "H", "HKH"), ("Bough", "B", "BKH"),
    ("Knight", "NT", None), ("Wright", "RT", None), ("Gnome", "NM", None),
    ("Aeneas", "ENS", None), ("Aero", "ER", None),
    ("Whitney", "WTN", None), ("WH", "W", None), ("WHE", "W", None),
    ("Xavier", "SFR", None), ("XA", "S", None), ("X", "KS", None), ("XH", "SH", None),
    ("W", "", None), ("Y", "", None), ("E", "E", None), ("o", "O", None),
    ("Edward", "ETWRT", None), ("Edge", "EJ", None), ("Yves", "FS", None),
    ("Accept", "AKSPT", None), ("Mississippi", "MSSP", None),
    ("Thumb", "0M", None), ("Dumb", "TM", None), ("Science", "SNS", None),
    ("Judge", "JJ", None), ("Dodge", "TJ", None), ("Dodgy", "TJ", None),
    ("Sign", "S", None), ("Signed", "SNT", None), ("Wagner", "WKNR", None),
    ("Ghost", "KHST", None), ("Ghana", "KHN", None),
    ("Nation", "NXN", None), ("Sciatica", "SXTK", None), ("Special", "SPXL", None),
    ("Church", "XRX", None), ("Tchaikovsky", "XKFSK", None),
    ("Cynthia", "SN0", None), ("Zhao", "SH", None), ("Gaelic", "KLK", None),
    ("Ciao", "X", None), ("Gnagy", "NJ", None),
    # a following C is never collapsed; K after C is silent
    ("Bacci", "BKS", None), ("Buckle", "BKL", None), ("Pneumonia", "NMN", None),
]


@pytest.mark.parametrize("name,standard,second", METAPHONE)
def test_metaphone(mod, name, standard, second):
    require(mod, "metaphone")
    second = standard if second is None else second
    assert mod.metaphone(name) == standard
    for v in (0, 2, -1, 7):
        assert mod.metaphone(name, variant=v) == standard
    assert mod.metaphone(name, variant=1) == second


# (name, kwargs, primary, alternate)
DOUBLE_METAPHONE = [
    ("Smith", {}, "SM0", "XMT"), ("Schmidt", {}, "XMT", "SMT"), ("Thomas", {}, "TMS", ""),
    ("Jose", {}, "JS", "HS"), ("Arnow", {}, "ARN", "ARNF"), ("Arnow", {"max_length": 3}, "ARN", ""),
    ("Filipowicz", {}, "FLPTS", "FLPFX"), ("Filipowicz", {"max_length": 4}, "FLPT", "FLPF"),
    ("Wasserman", {}, "ASRMN", "FSRMN"), ("Womo", {}, "AM", "FM"), ("Uomo", {}, "AM", ""),
    ("Wr", {}, "R", ""), ("WH", {}, "A", ""), ("W", {}, "", ""), ("Wicz", {}, "AKS", "FKTS"),
    ("Raj", {}, "RJ", "R "), ("Bajador", {}, "PJTR", "PHTR"),
    ("Jankelowicz", {}, "JNKLTS", "ANKLFX"), ("Cabrillo", {}, "KPRL", "KPR"),
    ("Gallegos", {}, "KLKS", "KKS"), ("Rogier", {}, "RJ", "RJR"), ("Xavier", {}, "SF", "SFR"),
    ("Resnais", {}, "RSN", "RSNS"), ("Artois", {}, "ART", "ARTS"), ("Breaux", {}, "PR", ""),
    ("Zhao", {}, "J", ""), ("Zola", {}, "SL", ""), ("Dumb", {}, "TM", ""),
    ("Thumb", {}, "0M", "TM"), ("Dumber", {}, "TMR", ""), ("Dumbbell", {}, "TMPL", ""),
    ("Edgar", {}, "ATKR", ""), ("Edge", {}, "AJ", ""), ("Kalb", {}, "KLP", ""),
    ("Xavier", {"max_length": 0}, "", ""), ("Smith", {"max_length": 0}, "", ""),
    ("Smith", {"max_length": 1}, "S", "X"), ("A", {"max_length": 1}, "A", ""),
    ("", {}, "", ""), ("--", {}, "", ""),
    # C
    ("Caesar", {}, "SSR", ""), ("Chianti", {}, "KNT", ""), ("Michael", {}, "MKL", "MXL"),
    ("Chemistry", {}, "KMSTR", ""), ("Chorus", {}, "KRS", ""), ("Orchestra", {}, "ARKSTR", ""),
    ("Architect", {}, "ARKTKT", ""), ("Wachtler", {}, "AKTLR", "FKTLR"), ("McHugh", {}, "MK", ""),
    ("Czerny", {}, "SRN", "XRN"), ("Focaccia", {}, "FKX", ""), ("Accident", {}, "AKSTNT", ""),
    ("Succeed", {}, "SKST", ""), ("Bacchus", {}, "PKS", ""), ("Bellocchio", {}, "PLX", ""),
    ("Bertucci", {}, "PRTX", ""), ("Mac", {}, "MK", ""), ("Garcia", {}, "KRS", "KRX"),
    ("Cough", {}, "KF", ""),
    # G
    ("Ghislane", {}, "JLN", ""), ("Ghiradelli", {}, "JRTL", ""), ("Laugh", {}, "LF", ""),
    ("Tough", {}, "TF", ""), ("Hugh", {}, "H", ""), ("Hugh", {"variant": 1}, "HH", ""),
    ("Agha", {}, "AK", ""), ("Agha", {"variant": 1}, "AA", ""), ("Cagney", {}, "KKN", ""),
    ("Agnes", {}, "AKNS", "ANS"), ("Ignacio", {}, "AKNS", "ANX"), ("Tagliaro", {}, "TKLR", "TLR"),
    ("Gerald", {}, "KRLT", "JRLT"), ("Danger", {}, "TNJR", "TNKR"), ("Ranger", {}, "RNJR", "RNKR"),
    ("Biaggi", {}, "PJ", "PK"),
    # S
    ("Sugar", {}, "XKR", "SKR"), ("Island", {}, "ALNT", ""), ("Holmes", {}, "HLMS", ""),
    ("Schenker", {}, "XNKR", "SKNKR"), ("Schooner", {}, "SKNR", ""), ("School", {}, "SKL", ""),
    ("SCH", {}, "X", ""), ("SCHW", {}, "X", "XF"),
]


@pytest.mark.parametrize("name,kwargs,primary,alternate", DOUBLE_METAPHONE)
def test_double_metaphone(mod, name, kwargs, primary, alternate):
    require(mod, "double_metaphone")
    got = mod.double_metaphone(name, **kwargs)
    assert type(got) is tuple
    assert got == (primary, alternate)
    if "variant" not in kwargs:
        for v in (2, -1):
            assert mod.double_metaphone(name, variant=v, **kwargs) == got


def test_double_metaphone_variant_only_touches_gh_after_an_early_vowel(mod):
    require(mod, "double_metaphone")
    rng = random.Random(5)
    for _ in range(3000):
        name = "".join(rng.choice("AEIOUGHBDLRTSC") for _ in range(rng.randint(1, 8)))
        if not re.match(r"^.?[AEIOUY]GH", name):
            assert mod.double_metaphone(name, variant=1) == mod.double_metaphone(name), name


NYSIIS = [
    ("A", ""), ("S", ""), ("SS", ""), ("AS", ""), ("K", "C"), ("KN", "N"), ("MAC", "MC"),
    ("EE", "Y"), ("Macintosh", "MCANT"), ("Mackenzie", "MCANSY"), ("Knight", "NAGT"),
    ("Kuhn", "CAN"), ("Phillipson", "FALAPSAN"), ("Pfister", "FASTAR"), ("Schmidt", "SNAD"),
    ("School", "SAL"), ("Katie", "CATY"), ("Ritchie", "RATCY"), ("Sidney", "SADNY"),
    ("Quincy", "QANCY"), ("Wendt", "WAND"), ("Grant", "GRAD"), ("Bart", "BAD"),
    ("Lowe", "LAO"), ("Howe", "HAO"), ("Brown", "BRAON"), ("Andrew", "ANDRAE"),
    ("Dewayne", "DAEAYN"), ("Brian", "BRAN"), ("Heidi", "HAD"), ("Evans", "EVAN"),
    ("Stevens", "STAFAN"), ("Queen", "QAN"), ("Mike", "MAC"), ("Aaron", "ARAN"),
    ("Hayes", "HAY"), ("Bay", "BY"), ("Ahmed", "ANAD"), ("Ashley", "ASLY"),
    ("Fischer", "FASAR"), ("BHA", "B"), ("AHB", "AB"), ("AHA", "AH"),
    ("Johnstone", "JANSTAN"), ("Zimmermann", "ZANARNAN"), ("B", "B"), ("", ""),
]


@pytest.mark.parametrize("name,code", NYSIIS)
def test_nysiis(mod, name, code):
    require(mod, "nysiis")
    assert mod.nysiis(name) == code
    assert mod.nysiis(name.lower().encode()) == code


MRA_CODEX = [
    ("Byrne", "BYRN"), ("Boern", "BRN"), ("Catherine", "CTHRN"), ("Kathryn", "KTHRYN"),
    ("Smith", "SMTH"), ("Smyth", "SMYTH"), ("Lloyd", "LYD"), ("Loyd", "LYD"), ("Anna", "AN"),
    ("Aaron", "ARN"), ("Aeiou", "A"), ("Eyes", "EYS"), ("Yvonne", "YVN"), ("Mississippi", "MSP"),
    ("Christopher", "CHRPHR"), ("Bartholomew", "BRTLMW"), ("BBC", "BC"), ("", ""), ("42", ""),
]


@pytest.mark.parametrize("name,codex", MRA_CODEX)
def test_match_rating_codex(mod, name, codex):
    require(mod, "match_rating_codex")
    assert mod.match_rating_codex(name) == codex


MRA_COMPARE = [
    ("Byrne", "Boern", True), ("Smith", "Smyth", True), ("Catherine", "Kathryn", True),
    ("Michael", "Michelle", True), ("Aaron", "Erin", True), ("Robert", "Rupert", True),
    ("Bartholomew", "Bartolome", True), ("A", "A", True), ("Ab", "Ba", True),
    ("Christopher", "Kristofer", False), ("Tim", "Timothy", False), ("", "", False),
    ("", "A", False), ("A", "!", False), ("Al", "Christopher", False),
]


@pytest.mark.parametrize("a,b,expected", MRA_COMPARE)
def test_match_rating_compare(mod, a, b, expected):
    require(mod, "match_rating_compare")
    assert mod.match_rating_compare(a, b) is expected
    assert mod.match_rating_compare(b, a) is expected


def mra_compare_reference(ca, cb):
    """The comparison rule over two codices."""
    if not ca or not cb or abs(len(ca) - len(cb)) > 3:
        return False
    total = len(ca) + len(cb)
    threshold = 5 if total <= 4 else 4 if total <= 7 else 3 if total <= 11 else 2
    a, b = list(ca), list(cb)
    for _ in range(2):
        m = min(len(a), len(b))
        keep = [j for j in range(m) if a[j] != b[j]]
        a = [a[j] for j in keep] + a[m:]
        b = [b[j] for j in keep] + b[m:]
        a.reverse()
        b.reverse()
    return 6 - max(len(a), len(b)) >= threshold


def test_match_rating_compare_against_reference(mod):
    require(mod, "match_rating_compare", "match_rating_codex")
    rng = random.Random(3)
    for _ in range(3000):
        a, b = ("".join(rng.choice("ABCDEKLMRSTY") for _ in range(rng.randint(0, 9)))
                for _ in range(2))
        ca, cb = mod.match_rating_codex(a), mod.match_rating_codex(b)
        assert mod.match_rating_compare(a, b) == mra_compare_reference(ca, cb), (a, b)


CAVERPHONE = [
    ("", "1111111111"), ("Thompson", "TMPSN11111"), ("Stevenson", "STFNSN1111"),
    ("Peter", "PTA1111111"), ("Whitehead", "WTT1111111"), ("Lee", "A111111111"),
    ("Kelly", "KA11111111"), ("Bowyer", "PA11111111"), ("Lamb", "M111111111"),
    ("Gnome", "NMA1111111"), ("Hugh", "AA11111111"), ("Ayla", "AA11111111"),
    ("y", "A111111111"), ("Tough", "TF11111111"), ("Maclaverty", "MKFTA11111"),
    ("Mclaverty", "MKFTA11111"), ("baghughe", "PKA1111111"), ("belele", "PLA1111111"),
    ("belelele", "PLLA111111"), ("ENOUGH", "ANF1111111"), ("trough", "TRF1111111"),
    ("Worthington", "WTNKTN1111"),
]


@pytest.mark.parametrize("name,code", CAVERPHONE)
def test_caverphone(mod, name, code):
    require(mod, "caverphone")
    assert mod.caverphone(name) == code
    assert mod.caverphone(name.upper()) == code
    assert mod.caverphone(" " + name.lower() + "-42") == code


def soundex_reference(name):
    digits = dict(zip("ABCDEFGHIJKLMNOPQRSTUVWXYZ", "01230120022455012623010202"))
    letters = [c.upper() for c in name if c.isascii() and c.isalpha()]
    if not letters:
        return ""
    code, last = letters[0], digits[letters[0]]
    for c in letters[1:]:
        if c in "HW":
            continue
        if digits[c] == "0":
            last = "0"
        elif digits[c] != last:
            code += digits[c]
            last = digits[c]
    return (code + "000")[:4]


def caverphone_reference(name):
    w = "".join(c.lower() for c in name if c.isascii() and c.isalpha())
    if not w:
        return "1" * 10
    for old, new in (("cough", "cou2f"), ("rough", "rou2f"), ("tough", "tou2f"),
                     ("enough", "enou2f"), ("trough", "trou2f")):
        if w.startswith(old):
            w = new + w[len(old):]
            break
    if w.startswith("gn"):
        w = "2n" + w[2:]
    if w.endswith("mb"):
        w = w[:-2] + "m2"
    for old, new in (("cq", "2q"), ("ci", "si"), ("ce", "se"), ("cy", "sy"), ("tch", "2ch"),
                     ("c", "k"), ("q", "k"), ("x", "k"), ("v", "f"), ("dg", "2g"),
                     ("tio", "sio"), ("tia", "sia"), ("d", "t"), ("ph", "fh"), ("b", "p"),
                     ("sh", "s2"), ("z", "s")):
        w = w.replace(old, new)
    if w[0] in "aeiou":
        w = "A" + w[1:]
    w = re.sub("[aeiou]", "3", w)
    w = w.replace("3gh3", "3kh3").replace("gh", "22").replace("g", "k")
    w = re.sub(r"([stpkfmn])\1+", r"\1", w)
    w = w.replace("w3", "W3").replace("wh3", "Wh3")
    w = re.sub(r"w\Z", "3", w).replace("w", "2")
    w = re.sub(r"\Ah", "A", w).replace("h", "2")
    w = w.replace("r3", "R3")
    w = re.sub(r"r\Z", "3", w).replace("r", "2")
    w = w.replace("3l3", "3L3")
    w = re.sub(r"l\Z", "3", w).replace("l", "2")
    w = w.replace("j", "y")
    w = re.sub(r"\Ay3", "Y3", w)
    w = re.sub(r"\Ay", "A", w).replace("y", "3")
    w = w.replace("2", "")
    w = re.sub(r"3\Z", "A", w).replace("3", "")
    return (w + "1" * 10)[:10].upper()


def _random_names(seed, count, alphabet):
    rng = random.Random(seed)
    return ["".join(rng.choice(alphabet) for _ in range(rng.randint(0, 14)))
            for _ in range(count)]


def test_soundex_against_reference(mod):
    require(mod, "soundex")
    for name in _random_names(1, 4000, "abcdefghijklmnopqrstuvwxyzHW -1\xe9\u20ac"):
        assert mod.soundex(name) == soundex_reference(name), name


def test_caverphone_against_reference(mod):
    require(mod, "caverphone")
    names = _random_names(2, 4000, "aeiouyghwhrlmbcqtdszxjkpfnv")
    names += _random_names(3, 2000, "cgshwj3ltrouey")
    for name in names:
        assert mod.caverphone(name) == caverphone_reference(name), name
