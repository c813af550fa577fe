"""OSA, unrestricted Damerau-Levenshtein, Hamming and Indel timings against
rapidfuzz (run by hand, single-threaded): Indel pairs of 65 to 300
characters and one 300-character text against 2,000 (ours and the peer's
runs taken in turns), pairs up to 5,000 characters, one
query against many targets by bytes and on the token road (wide str, lists;
Hamming also its normalised and top-k forms, pairs and batches of UCS-2
str and lists of ints up to 20,000 symbols, with the load beside them, and
one unrelated pair of UCS-2 and of UCS-4 str of 20,000),
and the time and peak memory of one 10,000 x 10,000 unrestricted call; then
one text against 20,000 texts of 10-40 characters in each str storage kind
(Levenshtein, OSA, Indel, Jaro, Jaro-Winkler), lists of 40,000
distinct ints against 3 and against 40,000 items (with peak memory), and
the pair functions of Levenshtein, OSA and Indel on the token roads: pairs
of wide str (each wider kind, and ASCII against UCS-2) of 8 to 1,000
characters and lists of ints and of str of 8 to 5,000 items (interleaved).

    PYTHONPATH=build/dev-NAME/pkg .venv/bin/python bench/bench_edit_distances.py [_varnel|_generic]

Prints our time, the peer's time and the ratio peer_time / our_time (above 1
means we are faster).  Same inputs for both, fixed seed, best of several runs.
"""

import os
import random
import subprocess
import sys

import numpy as np
from rapidfuzz import process
from rapidfuzz.distance import (OSA, DamerauLevenshtein, Hamming, Indel, Jaro, JaroWinkler,
                                Levenshtein)

from bench_util import (PAIR_ALPHABETS, best, best_interleaved, module_from_argv, pair_rows,
                        pair_set, pairwise, report, words)


def interleaved(label, ours, peer, repeats=9):
    """Best of `repeats` runs of ours() and peer(), taken in turns so that a
    change of machine load falls on both."""
    t_ours = t_peer = float("inf")
    for _ in range(repeats):
        t_ours = min(t_ours, best(ours, 1))
        t_peer = min(t_peer, best(peer, 1))
    report(label, t_ours, t_peer)


def indel_rows(mod, rng):
    """indel_score over 2,000 pairs of 65, 100, 200 and 300 ASCII characters,
    and indel_scores of one 300-character text against 2,000 others."""
    for n in (65, 100, 200, 300):
        texts = words(rng, 4000, n, n)
        pairs = list(zip(texts[::2], texts[1::2]))
        assert all(mod.indel_score(a, b) == Indel.distance(a, b) for a, b in pairs[:200])
        interleaved(f"indel_score, {n} chars (2,000 pairs), interleaved",
                    lambda: [mod.indel_score(a, b) for a, b in pairs],
                    lambda: [Indel.distance(a, b) for a, b in pairs])
    query, targets = words(rng, 1, 300, 300)[0], words(rng, 2000, 300, 300)

    def peer():
        return process.cdist([query], targets, scorer=Indel.distance, dtype=np.int64, workers=1)

    assert mod.indel_scores(query, targets).tolist() == peer()[0].tolist()
    interleaved("indel_scores, 300 chars x 2,000 targets, interleaved",
                lambda: mod.indel_scores(query, targets), peer)


def one_to_many(label, f, g, query, targets):
    expected = process.cdist([query], targets, scorer=g, dtype=np.int64, workers=1)[0]
    assert f(query, targets).tolist() == expected.tolist()
    report(label, best(lambda: f(query, targets)),
           best(lambda: process.cdist([query], targets, scorer=g, dtype=np.int64, workers=1)))


PEAK_MEMORY = """
import random, sys, time, importlib
which, n = sys.argv[1], int(sys.argv[2])
rng = random.Random(9)
a = "".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(n))
b = "".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(n))
if which == "peer":
    from rapidfuzz.distance import DamerauLevenshtein
    f = DamerauLevenshtein.distance
else:
    f = importlib.import_module("kelvro." + which).true_damerau_levenshtein_score
t0 = time.perf_counter()
d = f(a, b)
t1 = time.perf_counter()
# VmHWM belongs to this process's address space (ru_maxrss would carry the
# parent's size over the exec).
peak = next(int(line.split()[1]) for line in open("/proc/self/status")
            if line.startswith("VmHWM:"))
print(d, t1 - t0, peak / 1024)
"""


def unrestricted_peak_memory(name, n):
    """Time of one n x n unrestricted Damerau-Levenshtein call, ours and the
    peer's, and the peak resident size of the process that made it (the
    interpreter and the module included), each in a fresh process."""
    runs = {}
    for which in (name, "peer"):
        out = subprocess.run([sys.executable, "-c", PEAK_MEMORY, which, str(n)],
                             capture_output=True, text=True, check=True).stdout.split()
        runs[which] = (int(out[0]), float(out[1]), float(out[2]))
    assert runs[name][0] == runs["peer"][0]
    (_, ours, ours_mib), (_, peer, peer_mib) = runs[name], runs["peer"]
    report(f"true_damerau_levenshtein_score {n} x {n} (one call)", ours, peer)
    print(f"{'':<62} peak resident size: ours {ours_mib:6.1f} MiB   peer {peer_mib:6.1f} MiB")


def token_road(mod, rng, m, count):
    """*_scores with a wide str query and targets, and with lists of str
    items, against a 1 x N cdist over the same inputs."""
    alphabet = "\u4e00\u4e01\u4e02\u4e03\u4e04\u4e05\u4e06\u4e07abcdefgh"
    q = "".join(rng.choice(alphabet) for _ in range(m))
    targets = ["".join(rng.choice(alphabet) for _ in range(rng.randint(m - 5, m + 5)))
               for _ in range(count)]
    for label, f, g in [
        ("damerau_levenshtein_scores", mod.damerau_levenshtein_scores, OSA.distance),
        ("indel_scores", mod.indel_scores, Indel.distance),
        ("true_damerau_levenshtein_scores", mod.true_damerau_levenshtein_scores,
         DamerauLevenshtein.distance),
    ]:
        one_to_many(f"{label}, wide str {m} x {count}", f, g, q, targets)
        one_to_many(f"{label}, list {m} x {count}", f, g, list(q), [list(t) for t in targets])


def hamming_token_road(mod, rng, m, count):
    """hamming_scores, its normalised and top-k forms with a wide str query
    and targets of its length, and with lists of str and of int items,
    against a 1 x N cdist over the same inputs (no padding)."""
    alphabet = [chr(0x4E00 + i) for i in range(30)]
    q = "".join(rng.choice(alphabet) for _ in range(m))
    texts = ["".join(rng.choice(alphabet) for _ in range(m)) for _ in range(count)]
    label = f"{m} x {count // 1000}k"
    for form, conv in (("wide str", lambda s: s), ("list", list),
                       ("list of int", lambda s: [ord(c) for c in s])):
        qq, targets = conv(q), [conv(t) for t in texts]

        def peer(scorer, dtype):
            return lambda: process.cdist([qq], targets, scorer=scorer, dtype=dtype, workers=1,
                                         scorer_kwargs={"pad": False})

        assert mod.hamming_scores(qq, targets).tolist() == \
            peer(Hamming.distance, np.int64)()[0].tolist()
        report(f"hamming_scores, {form} {label}", best(lambda: mod.hamming_scores(qq, targets)),
               best(peer(Hamming.distance, np.int64)))
        report(f"hamming_normalized_scores, {form} {label}",
               best(lambda: mod.hamming_normalized_scores(qq, targets)),
               best(peer(Hamming.normalized_similarity, np.float64)))
        report(f"hamming_top_k(k=5), {form} {label}",
               best(lambda: mod.hamming_top_k(qq, targets, 5)),
               best(peer(Hamming.distance, np.int64)))


def timed_row(label, ours, peer):
    """Our time and the peer's in microseconds, peer / ours, and the
    machine's load over the last minute beside them."""
    print(f"{label:<58} ours {ours * 1e6:10.1f} us   peer {peer * 1e6:10.1f} us   "
          f"ratio {peer / ours:5.2f}   load {os.getloadavg()[0]:.1f}")


def hamming_pair_rows(mod, rng, repeats=9):
    """hamming_score over pairs of UCS-2 str and of lists of ints of 8 to
    20,000 symbols (about 25,000 symbols a set; every other target a fifth
    of its symbols away, the others unrelated), ours and the peer's loops
    in turns."""
    def peer(a, b):
        return Hamming.distance(a, b, pad=False)

    for form in ("UCS-2", "list of int"):
        for n in (8, 20, 64, 300, 1000, 5000, 20000):
            pairs = pair_set(rng, form, n, max(3, 25000 // n))
            assert all(mod.hamming_score(a, b) == peer(a, b) for a, b in pairs)
            ours, theirs = best_interleaved(lambda: [mod.hamming_score(a, b) for a, b in pairs],
                                            lambda: [peer(a, b) for a, b in pairs], repeats)
            timed_row(f"hamming_score, {form} {n} ({len(pairs)} pairs)", ours, theirs)


def hamming_unrelated_pairs(mod, rng, repeats=9):
    """hamming_score of one pair of unrelated UCS-2 and UCS-4 str of 20,000
    characters (both sides past the first-level cache), ours and the peer's
    in turns."""
    for form in ("UCS-2", "UCS-4"):
        alphabet = PAIR_ALPHABETS[form]
        a, b = ("".join(rng.choice(alphabet) for _ in range(20000)) for _ in range(2))
        assert mod.hamming_score(a, b) == Hamming.distance(a, b, pad=False)
        ours, theirs = best_interleaved(lambda: [mod.hamming_score(a, b) for _ in range(200)],
                                        lambda: [Hamming.distance(a, b, pad=False)
                                                 for _ in range(200)], repeats)
        timed_row(f"hamming_score, {form} 20,000 unrelated (200 calls)", ours, theirs)


def hamming_long_batches(mod, rng, repeats=9):
    """hamming_scores and hamming_normalized_scores of one UCS-2 str or list
    of ints of 1,000 to 20,000 symbols against targets of its length (each
    a fifth of its symbols away), against a 1 x N cdist, in turns."""
    alphabet = [chr(0x430 + i) for i in range(32)]
    for form in ("UCS-2", "list of int"):
        for n, count in ((1000, 100), (5000, 20), (20000, 5)):
            q = [rng.choice(alphabet) for _ in range(n)]
            texts = []
            for _ in range(count):
                t = list(q)
                for _ in range(n // 5):
                    t[rng.randrange(n)] = rng.choice(alphabet)
                texts.append(t)
            if form == "UCS-2":
                qq, targets = "".join(q), ["".join(t) for t in texts]
            else:
                qq, targets = [ord(c) for c in q], [[ord(c) for c in t] for t in texts]
            for f, scorer, dtype in ((mod.hamming_scores, Hamming.distance, np.int64),
                                     (mod.hamming_normalized_scores,
                                      Hamming.normalized_similarity, np.float64)):
                def peer():
                    return process.cdist([qq], targets, scorer=scorer, dtype=dtype, workers=1,
                                         scorer_kwargs={"pad": False})

                assert np.allclose(f(qq, targets), peer()[0])
                ours, theirs = best_interleaved(lambda: f(qq, targets), peer, repeats)
                timed_row(f"{f.__name__}, {form} {n} x {count}", ours, theirs)


# One text against 20,000 texts of 10-40 characters: each str storage kind.
TEXT_ALPHABETS = {
    "UCS-2 (Cyrillic)": [chr(0x430 + i) for i in range(32)],
    "UCS-4 (emoji)": [chr(0x1F600 + i) for i in range(32)],
    "ASCII": list("abcdefghijklmnopqrstuvwxyz012345"),
}


def text_batches(mod, rng):
    """*_scores / *_similarities of one text against 20,000 texts, against a
    1 x N cdist over the same texts (interleaved, best of 7)."""
    for kind, alphabet in TEXT_ALPHABETS.items():
        texts = words(rng, 20000, 10, 40, alphabet)
        q = texts[0]
        for label, f, g, dtype in [
            ("levenshtein_scores", mod.levenshtein_scores, Levenshtein.distance, np.int64),
            ("indel_scores", mod.indel_scores, Indel.distance, np.int64),
            ("damerau_levenshtein_scores", mod.damerau_levenshtein_scores, OSA.distance,
             np.int64),
            ("jaro_similarities", mod.jaro_similarities, Jaro.similarity, np.float64),
            ("jaro_winkler_similarities", mod.jaro_winkler_similarities,
             JaroWinkler.similarity, np.float64),
        ]:
            def peer():
                return process.cdist([q], texts, scorer=g, dtype=dtype, workers=1)

            assert np.allclose(f(q, texts), peer()[0], rtol=0, atol=1e-12)
            report(f"{label}, {kind} 1 x 20k", *best_interleaved(lambda: f(q, texts), peer))


DISTINCT_MEMORY = """
import random, sys, importlib
which, name = sys.argv[1], sys.argv[2]
rng = random.Random(3)
a = list(range(40000)); rng.shuffle(a)
b = a[:20000] + list(range(40000, 60000)); rng.shuffle(b)
if which == "peer":
    from rapidfuzz.distance import Levenshtein, Indel, OSA
    f = {"levenshtein": Levenshtein, "indel": Indel, "osa": OSA}[name].distance
else:
    mod = importlib.import_module("kelvro." + which)
    f = getattr(mod, {"levenshtein": "levenshtein_score", "indel": "indel_score",
                      "osa": "damerau_levenshtein_score"}[name])
def peak():
    return next(int(l.split()[1]) for l in open("/proc/self/status")
                if l.startswith("VmHWM:")) / 1024
base = peak()
f(a, [a[5], a[7], a[11]]); f(a, b)
print(peak() - base)
"""


def distinct_ints(mod, name, rng):
    """Lists of 40,000 distinct ints (word ids) against 3 of them and
    against 40,000 items of which half are shared, and the growth of the
    peak resident size over those calls, ours and the peer's, each in a
    fresh process."""
    a = list(range(40000))
    rng.shuffle(a)
    b = a[:20000] + list(range(40000, 60000))
    rng.shuffle(b)
    small = [a[5], a[7], a[11]]
    for label, f, g, key in [
        ("levenshtein_score", mod.levenshtein_score, Levenshtein.distance, "levenshtein"),
        ("indel_score", mod.indel_score, Indel.distance, "indel"),
        ("damerau_levenshtein_score", mod.damerau_levenshtein_score, OSA.distance, "osa"),
    ]:
        for what, x, y in (("40k distinct ints vs 3", a, small),
                           ("40k distinct ints vs 40k (half shared)", a, b)):
            assert f(x, y) == g(x, y)
            report(f"{label}, {what}", *best_interleaved(lambda: f(x, y), lambda: g(x, y)))
        grown = {}
        for which in (name, "peer"):
            grown[which] = float(subprocess.run(
                [sys.executable, "-c", DISTINCT_MEMORY, which, key], capture_output=True,
                text=True, check=True).stdout)
        print(f"{'':<62} peak resident size grew: ours {grown[name]:6.1f} MiB   "
              f"peer {grown['peer']:6.1f} MiB")


def token_road_pairs(mod, rng):
    """Levenshtein, OSA and Indel pairs of wide str and of lists against the
    peer's pair functions, loops taken in turns."""
    for label, f, g in [
        ("levenshtein_score", mod.levenshtein_score, Levenshtein.distance),
        ("damerau_levenshtein_score", mod.damerau_levenshtein_score, OSA.distance),
        ("indel_score", mod.indel_score, Indel.distance),
    ]:
        pair_rows(label, f, g, ("UCS-2", "UCS-4", "ASCII vs UCS-2", "UCS-2 vs ASCII"),
                  (8, 20, 64, 100, 300, 1000),
                  rng)
        pair_rows(label, f, g, ("list of int", "list of str"), (8, 20, 64, 300, 1000, 5000), rng)


def edited(rng, a, edits, symbol):
    """a with `edits` random edits: a substitution, an adjacent swap, an
    insertion or a deletion each."""
    b = list(a)
    for _ in range(edits):
        p = rng.randrange(len(b))
        op = rng.randrange(4)
        if op == 0:
            b[p] = symbol()
        elif op == 1 and p + 1 < len(b):
            b[p], b[p + 1] = b[p + 1], b[p]
        elif op == 2:
            b.insert(p, symbol())
        elif len(b) > 1:
            del b[p]
    return b


def short_pair_rows(mod, rng):
    """Short pairs and one-to-many calls where per-call costs weigh most:
    unrestricted Damerau-Levenshtein over related pairs of 8 and 64 symbols
    (one edit per 16 symbols, one at least) as ASCII, UCS-2 and lists of
    ints, pairwise and one query against the others; Indel pairs of 100
    UCS-2 / UCS-4 code points, related and unrelated; OSA pairs of 8
    unrelated UCS-2 code points; Indel of one 20-int list against 5,000
    (half of them related).  Loops taken in turns, best of 7, the load
    printed at the end."""
    def symbols(form):
        if form == "list of int":
            return lambda: rng.randrange(26)
        alphabet = PAIR_ALPHABETS[form]
        return lambda: rng.choice(alphabet)

    def shaped(form, xs):
        return xs if form.startswith("list") else "".join(xs)

    def pair_loops(label, f, g, pairs):
        assert all(f(a, b) == g(a, b) for a, b in pairs[:300]), label
        report(label, *best_interleaved(lambda: [f(a, b) for a, b in pairs],
                                        lambda: [g(a, b) for a, b in pairs]))

    def batch(label, f, g, query, targets):
        def peer():
            return process.cdist([query], targets, scorer=g, dtype=np.int64, workers=1)

        assert f(query, targets).tolist() == peer()[0].tolist(), label
        report(label, *best_interleaved(lambda: f(query, targets), peer))

    for form in ("ASCII", "UCS-2", "list of int"):
        sym = symbols(form)
        for n in (8, 64):
            edits = max(1, n // 16)
            count = 25000 // n
            pairs = []
            for _ in range(count):
                a = [sym() for _ in range(n)]
                pairs.append((shaped(form, a), shaped(form, edited(rng, a, edits, sym))))
            pair_loops(f"true_damerau_levenshtein_score, related {form} {n} ({count} pairs)",
                       mod.true_damerau_levenshtein_score, DamerauLevenshtein.distance, pairs)
            a = [sym() for _ in range(n)]
            targets = [shaped(form, edited(rng, a, edits, sym)) for _ in range(4 * count)]
            batch(f"true_damerau_levenshtein_scores, related {form} {n} x {4 * count}",
                  mod.true_damerau_levenshtein_scores, DamerauLevenshtein.distance,
                  shaped(form, a), targets)
    for form in ("UCS-2", "UCS-4"):
        sym = symbols(form)
        for related in (True, False):
            pairs = []
            for _ in range(250):
                a = [sym() for _ in range(100)]
                b = edited(rng, a, 6, sym) if related else [sym() for _ in range(100)]
                pairs.append((shaped(form, a), shaped(form, b)))
            pair_loops(f"indel_score, {'related' if related else 'unrelated'} {form} 100 "
                       f"(250 pairs)", mod.indel_score, Indel.distance, pairs)
    sym = symbols("UCS-2")
    pairs = [(shaped("UCS-2", [sym() for _ in range(8)]), shaped("UCS-2", [sym() for _ in range(8)]))
             for _ in range(3000)]
    pair_loops("damerau_levenshtein_score, unrelated UCS-2 8 (3000 pairs)",
               mod.damerau_levenshtein_score, OSA.distance, pairs)
    sym = symbols("list of int")
    a = [sym() for _ in range(20)]
    targets = [edited(rng, a, 2, sym) if i % 2 else [sym() for _ in range(20)]
               for i in range(5000)]
    batch("indel_scores, list of 20 ints x 5,000", mod.indel_scores, Indel.distance, a, targets)
    print(f"{'':<62} load average: {open('/proc/loadavg').read().split()[0]}")


def main():
    mod, name = module_from_argv()
    print(f"module kelvro.{name}")
    rng = random.Random(4321)
    indel_rows(mod, random.Random(23))
    short_pair_rows(mod, random.Random(29))

    short = words(rng, 20000, 10, 30)
    short_pairs = list(zip(short[::2], short[1::2]))
    w64 = words(rng, 20000, 64, 64)
    pairs64 = list(zip(w64[::2], w64[1::2]))
    w300 = words(rng, 400, 300, 300)
    pairs300 = list(zip(w300[::2], w300[1::2]))
    w50 = words(rng, 400, 50, 50)
    pairs50 = list(zip(w50[::2], w50[1::2]))

    def hamming_peer(a, b):
        return Hamming.distance(a, b, pad=False)

    w1000 = words(rng, 40, 1000, 1000)
    pairs1000 = list(zip(w1000[::2], w1000[1::2]))
    w5000 = words(rng, 8, 5000, 5000)
    pairs5000 = list(zip(w5000[::2], w5000[1::2]))

    for label, f, g in [
        ("damerau_levenshtein_score (OSA)", mod.damerau_levenshtein_score, OSA.distance),
        ("indel_score", mod.indel_score, Indel.distance),
    ]:
        pairwise(f"{label}, 10-30 char words (10k pairs)", f, g, short_pairs)
        pairwise(f"{label}, 64 chars (10k pairs)", f, g, pairs64)
        pairwise(f"{label}, 300 chars (200 pairs)", f, g, pairs300)
        pairwise(f"{label}, 1,000 chars (20 pairs)", f, g, pairs1000)
        pairwise(f"{label}, 5,000 chars (4 pairs)", f, g, pairs5000)
    pairwise("true_damerau_levenshtein_score, 10-30 chars (10k pairs)",
             mod.true_damerau_levenshtein_score, DamerauLevenshtein.distance, short_pairs)
    pairwise("true_damerau_levenshtein_score, 50 chars (200 pairs)",
             mod.true_damerau_levenshtein_score, DamerauLevenshtein.distance, pairs50)
    eq = [(a, b[: len(a)]) for a, b in pairs64]
    pairwise("hamming_score, 64 chars (10k pairs)", mod.hamming_score, hamming_peer, eq)
    long_eq = [("".join(rng.choice("ab") for _ in range(100000)),) * 2 for _ in range(20)]
    pairwise("hamming_score, 100k chars (20 pairs)", mod.hamming_score, hamming_peer, long_eq)

    targets = [t.encode() for t in words(rng, 100000, 5, 40)]
    for m in (12, 64):
        query = "".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(m)).encode()
        one_to_many(f"damerau_levenshtein_scores, {m}-byte query, 100k targets",
                    mod.damerau_levenshtein_scores, OSA.distance, query, targets)
        one_to_many(f"indel_scores, {m}-byte query, 100k targets",
                    mod.indel_scores, Indel.distance, query, targets)
    query = "".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(100))
    around100 = words(rng, 1000, 80, 120)
    one_to_many("damerau_levenshtein_scores, 100-char query, 1,000 targets",
                mod.damerau_levenshtein_scores, OSA.distance, query, around100)
    one_to_many("indel_scores, 100-char query, 1,000 targets",
                mod.indel_scores, Indel.distance, query, around100)
    for m in (10, 30, 100):
        token_road(mod, rng, m, 2000)
    for m, count in ((10, 20000), (40, 20000), (100, 4000)):
        hamming_token_road(mod, rng, m, count)
    hamming_pair_rows(mod, random.Random(88))
    hamming_unrelated_pairs(mod, random.Random(90))
    hamming_long_batches(mod, random.Random(89))

    query = targets[0]
    same = [t for t in targets if len(t) == len(query)]
    one_to_many(f"hamming_scores, {len(query)}-byte query, {len(same)} targets",
                mod.hamming_scores, Hamming.distance, query, same)
    one_to_many("true_damerau_levenshtein_scores, 12-byte query, 20k targets",
                mod.true_damerau_levenshtein_scores, DamerauLevenshtein.distance,
                targets[1][:12], targets[:20000])
    unrestricted_peak_memory(name, 10000)
    text_batches(mod, rng)
    distinct_ints(mod, name, rng)
    token_road_pairs(mod, random.Random(77))


if __name__ == "__main__":
    main()
