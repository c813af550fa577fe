"""Levenshtein timings against rapidfuzz (run by hand, single-threaded):
pairs, long pairs with and without a cut-off (small cut-offs on 20,000
symbols as ASCII, UCS-2 and bytes, related and unrelated, in turns with the
peer and with the load beside them), the prepared query, one query against
many targets (byte queries up to and beyond 256 bytes, wide str and list
queries) and top-k.

    PYTHONPATH=build/dev-NAME/pkg .venv/bin/python bench/bench_levenshtein.py [_varnel|_generic]

Prints our time, the peer's time and the ratio peer_time / our_time (above 1
means we are faster).  Same inputs for both, fixed seed, best of several runs.
"""

import os
import random
import time

import numpy as np
from rapidfuzz import process
from rapidfuzz.distance import Levenshtein

from bench_util import best, best_interleaved, module_from_argv, pairwise, report, words


def levenshtein_pairs(mod, label, pairs):
    pairwise(label, mod.levenshtein_score, Levenshtein.distance, pairs)


def cutoff_pairs(mod, rng, n, cutoff):
    """levenshtein_score(a, b, cutoff) on n-character pairs: b a few edits
    away from a (the distance stays under the cut-off), and b unrelated to a
    (the call can stop early)."""
    a = "".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(n))
    near = list(a)
    for _ in range(cutoff // 3):
        near[rng.randrange(n)] = rng.choice("abcdefghijklmnopqrstuvwxyz")
    near = "".join(near)
    far = "".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(n))
    for label, b in (("related", near), ("unrelated", far)):
        d = Levenshtein.distance(a, b, score_cutoff=cutoff)
        assert mod.levenshtein_score(a, b, cutoff) == d
        report(f"levenshtein_score(score_cutoff={cutoff}), {n} chars, {label}",
               best(lambda: mod.levenshtein_score(a, b, cutoff)),
               best(lambda: Levenshtein.distance(a, b, score_cutoff=cutoff)))


def small_cutoff_rows(mod, rng, n=20000, cutoffs=(0, 10, 62), repeats=15):
    """levenshtein_score(a, b, c) on n-symbol pairs with small cut-offs, as
    ASCII str, UCS-2 str and bytes: a copy with 40 substitutions, one with
    40 mixed edits (its length moves a little), an unrelated text of the
    same length and one 37 symbols longer; per call, each loop of calls
    timed in turns with the peer's, with the load beside the row."""
    alphabet = "abcdefghijklmnopqrstuvwxyz"
    ucs2 = {c: chr(0x0430 + i) for i, c in enumerate(alphabet)}
    a = "".join(rng.choice(alphabet) for _ in range(n))
    subst = list(a)
    for _ in range(40):
        subst[rng.randrange(n)] = rng.choice(alphabet)
    mixed = list(a)
    for _ in range(40):
        i, op = rng.randrange(len(mixed)), rng.randrange(3)
        if op == 0:
            mixed[i] = rng.choice(alphabet)
        elif op == 1:
            mixed.insert(i, rng.choice(alphabet))
        else:
            del mixed[i]
    targets = [("related, 40 substitutions", "".join(subst)),
               (f"related, 40 edits ({len(mixed)} symbols)", "".join(mixed)),
               ("unrelated", "".join(rng.choice(alphabet) for _ in range(n))),
               ("unrelated, 37 longer", "".join(rng.choice(alphabet) for _ in range(n + 37)))]
    kinds = [("ASCII", lambda s: s), ("UCS-2", lambda s: "".join(ucs2[c] for c in s)),
             ("bytes", str.encode)]
    for c in cutoffs:
        for kind, enc in kinds:
            for label, t in targets:
                x, y = enc(a), enc(t)
                want = Levenshtein.distance(x, y, score_cutoff=c)
                assert mod.levenshtein_score(x, y, c) == want
                # Loops of calls long enough to time (the peer's call sets it).
                t0 = time.perf_counter()
                Levenshtein.distance(x, y, score_cutoff=c)
                calls = max(1, min(2000, int(2e-4 / max(time.perf_counter() - t0, 1e-7))))
                ours, peer = best_interleaved(
                    lambda: [mod.levenshtein_score(x, y, c) for _ in range(calls)],
                    lambda: [Levenshtein.distance(x, y, score_cutoff=c) for _ in range(calls)],
                    repeats)
                ours, peer = ours / calls, peer / calls
                print(f"{f'levenshtein_score(c={c}) {n} {kind}, {label} (d={want})':<68} "
                      f"ours {ours * 1e6:8.3f} us   peer {peer * 1e6:8.3f} us   "
                      f"ratio {peer / ours:6.2f}   load {os.getloadavg()[0]:.1f}")


def interleaved(ours, peer, rounds=9):
    """Best times of ours() and peer(), the two run in turn, so that a busy
    spell of the machine falls on both."""
    a, b = [], []
    for _ in range(rounds):
        a.append(best(ours, 1))
        b.append(best(peer, 1))
    return min(a), min(b)


def long_pairs(mod, rng):
    """levenshtein_score on long pairs: unrelated texts without a cut-off,
    with a cut-off just above the distance (never slower than without), a
    close pair with a small cut-off and without one; at 20,000 also as
    UCS-2 str and as lists of ints."""
    alphabet = "abcdefghijklmnopqrstuvwxyz"
    ucs2 = {c: chr(0x0430 + i) for i, c in enumerate(alphabet)}
    for n in (2000, 5000, 20000):
        a = "".join(rng.choice(alphabet) for _ in range(n))
        far = "".join(rng.choice(alphabet) for _ in range(n))
        near = list(a)
        for _ in range(40):
            near[rng.randrange(n)] = rng.choice(alphabet)
        near = "".join(near)
        forms = [("", lambda s: s)]
        if n == 20000:
            forms += [(" UCS-2", lambda s: "".join(ucs2[c] for c in s)),
                      (" list of ints", lambda s: [ord(c) for c in s])]
        for form, enc in forms:
            x, y, z = enc(a), enc(far), enc(near)
            d = Levenshtein.distance(x, y)
            assert mod.levenshtein_score(x, y) == d
            reps = max(1, 20000 // n)

            def run(f, p, q, c=None):
                return lambda: [f(p, q, score_cutoff=c) for _ in range(reps)]

            cases = [(f"unrelated{form}, no cut-off", y, None),
                     (f"unrelated{form}, score_cutoff = d + 1 ({d + 1})", y, d + 1),
                     (f"close{form} (40 edits), no cut-off", z, None),
                     (f"close{form} (40 edits), score_cutoff = 50", z, 50)]
            if n != 20000:
                cases = cases[:1]
            for label, t, c in cases:
                assert mod.levenshtein_score(x, t, c) == Levenshtein.distance(x, t, score_cutoff=c)
                ours, peer = interleaved(run(mod.levenshtein_score, x, t, c),
                                         run(Levenshtein.distance, x, t, c))
                report(f"levenshtein_score {n}: {label}", ours / reps, peer / reps)


def batch(label, f, query, targets):
    """f(query, targets) against a 1 x N cdist over the same inputs."""
    def peer():
        return process.cdist([query], targets, scorer=Levenshtein.distance, dtype=np.int64,
                             workers=1)
    assert f(query, targets).tolist() == peer()[0].tolist()
    report(label, best(lambda: f(query, targets)), best(peer))


def main():
    mod, name = module_from_argv()
    print(f"module kelvro.{name}")
    rng = random.Random(1234)

    w = words(rng, 20000, 10, 30)
    levenshtein_pairs(mod, "levenshtein_score, 10-30 char words (20k pairs)",
             list(zip(w[::2], w[1::2])))
    w = words(rng, 20000, 64, 64)
    levenshtein_pairs(mod, "levenshtein_score, 64 char random (10k pairs)",
             list(zip(w[::2], w[1::2])))
    w = words(rng, 200, 2000, 2000)
    levenshtein_pairs(mod, "levenshtein_score, 2000 char random (100 pairs)",
             list(zip(w[::2], w[1::2])))

    for n in (5000, 20000):
        cutoff_pairs(mod, rng, n, 50)
    small_cutoff_rows(mod, random.Random(10))
    long_pairs(mod, random.Random(99))

    if hasattr(mod, "_prepare_levenshtein_score"):
        q = "levenshtein distance"
        targets = words(rng, 100000, 5, 40)
        p = mod._prepare_levenshtein_score(q)
        f = mod._levenshtein_score_prepared
        g = Levenshtein.distance

        def ours():
            for t in targets:
                f(p, t)

        def peer():
            for t in targets:
                g(q, t)

        report("prepared query over 100k targets (loop)", best(ours), best(peer))

    if hasattr(mod, "levenshtein_scores"):
        q = "".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(20)).encode()
        targets = [t.encode() for t in words(rng, 200000, 5, 40)]
        ours_res = mod.levenshtein_scores(q, targets)
        peer_res = process.cdist([q], targets, scorer=Levenshtein.distance, dtype=np.int64,
                                 workers=1)[0]
        assert (ours_res == peer_res).all()
        report("levenshtein_scores 20-byte query, 200k targets 5-40",
               best(lambda: mod.levenshtein_scores(q, targets)),
               best(lambda: process.cdist([q], targets, scorer=Levenshtein.distance,
                                          dtype=np.int64, workers=1)))
        q2 = "".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(200)).encode()
        targets2 = [t.encode() for t in words(rng, 5000, 150, 250)]
        assert (mod.levenshtein_scores(q2, targets2) ==
                process.cdist([q2], targets2, scorer=Levenshtein.distance, dtype=np.int64,
                              workers=1)[0]).all()
        report("levenshtein_scores 200-byte query, 5k targets 150-250",
               best(lambda: mod.levenshtein_scores(q2, targets2)),
               best(lambda: process.cdist([q2], targets2, scorer=Levenshtein.distance,
                                          dtype=np.int64, workers=1)))
        for m in (257, 500, 1000):
            q3 = "".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(m)).encode()
            targets3 = [t.encode() for t in words(rng, 1000, m - 50, m + 50)]
            batch(f"levenshtein_scores {m}-byte query, 1k targets", mod.levenshtein_scores, q3,
                  targets3)
        alphabet = "\u4e00\u4e01\u4e02\u4e03\u4e04\u4e05\u4e06\u4e07abcdefgh"
        for m in (10, 30, 100):
            q4 = "".join(rng.choice(alphabet) for _ in range(m))
            targets4 = words(rng, 2000, m - 5, m + 5, alphabet)
            batch(f"levenshtein_scores wide str {m} x 2000", mod.levenshtein_scores, q4,
                  targets4)
            batch(f"levenshtein_scores list {m} x 2000", mod.levenshtein_scores, list(q4),
                  [list(t) for t in targets4])
    if hasattr(mod, "levenshtein_top_k"):
        report("levenshtein_top_k(q, 200k targets, 5)",
               best(lambda: mod.levenshtein_top_k(q, targets, 5)),
               best(lambda: process.extract(q, targets, scorer=Levenshtein.distance,
                                            limit=5)))


if __name__ == "__main__":
    main()
