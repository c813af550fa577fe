"""Jaro, Jaro-Winkler and DTW timings against peers (run by hand,
single-threaded): pairs, one query against many byte strings, one query
against many on the token road (wide str, lists, tuples), pairs on the
token roads (wide str of 8 to 1,000 characters, lists of ints and of str of
8 to 5,000 items; interleaved), and one query against a few long targets
and short wide batches (interleaved, with the load average).

    PYTHONPATH=build/dev-NAME/pkg .venv/bin/python bench/bench_jaro_dtw.py [_varnel|_generic]

Peers: rapidfuzz (Jaro, JaroWinkler), dtaidistance and dtw-python.  Prints our
time, the peer's time and the ratio peer_time / our_time (above 1 means we
are faster).  Same inputs for both, fixed seed, best of several runs.
"""

import math
import random

import numpy as np

from bench_util import best, best_interleaved, module_from_argv, pair_rows, report, words


def bench_jaro(mod, rng):
    try:
        from rapidfuzz import process
        from rapidfuzz.distance import Jaro, JaroWinkler
    except ImportError:
        print("rapidfuzz missing: Jaro benchmarks skipped")
        return

    w = words(rng, 40000, 5, 20)
    pairs = list(zip(w[::2], w[1::2]))
    assert all(math.isclose(mod.jaro_similarity(a, b), Jaro.similarity(a, b), abs_tol=1e-12)
               for a, b in pairs[:500])

    def loop(f):
        return lambda: [f(a, b) for a, b in pairs]

    report("jaro_similarity, 5-20 char words (20k pairs, loop)",
           best(loop(mod.jaro_similarity)), best(loop(Jaro.similarity)))
    report("jaro_winkler_similarity, 5-20 char words (20k pairs, loop)",
           best(loop(mod.jaro_winkler_similarity)), best(loop(JaroWinkler.similarity)))
    w = words(rng, 400, 500, 500, "abcdefgh")
    long_pairs = list(zip(w[::2], w[1::2]))
    report("jaro_similarity, 500 char (200 pairs, loop)",
           best(lambda: [mod.jaro_similarity(a, b) for a, b in long_pairs]),
           best(lambda: [Jaro.similarity(a, b) for a, b in long_pairs]))

    def batch(label, q, targets, ours_fn, scorer):
        peer = lambda: process.cdist([q], targets, scorer=scorer, dtype=np.float64, workers=1)
        assert np.allclose(ours_fn(), peer()[0], atol=1e-12)
        report(label, best(ours_fn), best(peer))

    for qlen, lo, hi, count in ((12, 5, 20, 200000), (50, 30, 64, 100000),
                                (120, 80, 128, 50000), (250, 200, 256, 20000)):
        q = "".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(qlen)).encode()
        targets = [t.encode() for t in words(rng, count, lo, hi)]
        batch(f"jaro_similarities {qlen}-byte query, {count // 1000}k targets {lo}-{hi}",
              q, targets, lambda: mod.jaro_similarities(q, targets), Jaro.similarity)
    q = b"jaro winkler"
    targets = [t.encode() for t in words(rng, 200000, 5, 20)]
    batch("jaro_winkler_similarities 12-byte query, 200k targets 5-20", q, targets,
          lambda: mod.jaro_winkler_similarities(q, targets), JaroWinkler.similarity)
    report("jaro_winkler_top_k(q, 200k targets, k=5)",
           best(lambda: mod.jaro_winkler_top_k(q, targets, k=5)),
           best(lambda: process.extract(q, targets, scorer=JaroWinkler.similarity, limit=5)))


def bench_jaro_token_road(mod, rng):
    """Jaro and Jaro-Winkler one query against many targets on the token
    road (wide str of two storage kinds, lists and tuples of str, lists of
    ints), and a byte query past the vector road's 256 bytes, against a
    1 x N cdist over the same inputs."""
    try:
        from rapidfuzz import process
        from rapidfuzz.distance import Jaro, JaroWinkler
    except ImportError:
        print("rapidfuzz missing: Jaro token-road benchmarks skipped")
        return

    wide = {"ucs2": [chr(0x4E00 + i) for i in range(30)],
            "ucs4": [chr(0x1F600 + i) for i in range(30)]}
    forms = {"wide str": lambda s: s, "list": list, "tuple": tuple,
             "list of int": lambda s: [ord(c) for c in s]}

    def cdist(q, targets, scorer):
        return process.cdist([q], targets, scorer=scorer, dtype=np.float64, workers=1)

    for m, count in ((10, 20000), (40, 20000), (100, 4000)):
        for kind, alphabet in wide.items():
            q = "".join(rng.choice(alphabet) for _ in range(m))
            texts = ["".join(rng.choice(alphabet) for _ in range(rng.randint(m - m // 4,
                                                                              m + m // 4)))
                     for _ in range(count)]
            for form, conv in forms.items():
                if kind == "ucs4" and form != "wide str":
                    continue  # the items' kind does not matter
                qq, targets = conv(q), [conv(t) for t in texts]
                assert np.allclose(mod.jaro_similarities(qq, targets),
                                   cdist(qq, targets, Jaro.similarity)[0], atol=1e-12)
                label = f"{form} ({kind}) {m} x {count // 1000}k"
                report(f"jaro_similarities, {label}",
                       best(lambda: mod.jaro_similarities(qq, targets)),
                       best(lambda: cdist(qq, targets, Jaro.similarity)))
                report(f"jaro_winkler_similarities, {label}",
                       best(lambda: mod.jaro_winkler_similarities(qq, targets)),
                       best(lambda: cdist(qq, targets, JaroWinkler.similarity)))
                if m == 40:
                    report(f"jaro_winkler_top_k(k=5), {label}",
                           best(lambda: mod.jaro_winkler_top_k(qq, targets, k=5)),
                           best(lambda: cdist(qq, targets, JaroWinkler.similarity)))
    q = "".join(rng.choice("abcdefgh") for _ in range(300)).encode()
    targets = [t.encode() for t in words(rng, 2000, 250, 350, "abcdefgh")]
    report("jaro_similarities, 300-byte query, 2k targets 250-350",
           best(lambda: mod.jaro_similarities(q, targets)),
           best(lambda: cdist(q, targets, Jaro.similarity)))


def bench_jaro_token_road_pairs(mod, rng):
    """jaro_similarity and jaro_winkler_similarity pairs of wide str and of
    lists against the peer's pair functions, loops taken in turns."""
    try:
        from rapidfuzz.distance import Jaro, JaroWinkler
    except ImportError:
        print("rapidfuzz missing: Jaro token-road pair benchmarks skipped")
        return

    def close(x, y):
        return math.isclose(x, y, abs_tol=1e-12)

    for label, f, g in [("jaro_similarity", mod.jaro_similarity, Jaro.similarity),
                        ("jaro_winkler_similarity", mod.jaro_winkler_similarity,
                         JaroWinkler.similarity)]:
        pair_rows(label, f, g, ("UCS-2", "UCS-4", "ASCII vs UCS-2", "UCS-2 vs ASCII"),
                  (8, 20, 64, 100, 300, 1000),
                  rng, same=close)
        pair_rows(label, f, g, ("list of int", "list of str"), (8, 20, 64, 300, 1000, 5000), rng,
                  same=close)


def load_average():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def bench_jaro_long_batches(mod, rng):
    """One query against 10 targets of 8 to 20,000 symbols (half of them
    a fifth of their symbols away from the query) as ASCII str, bytes and
    lists of ints, for the one-to-many, top-k and extract forms, against a
    1 x 10 cdist of the peer and against a loop over our pair function; and
    UCS-4 batches of about 64 symbols with target lengths on both sides of
    64.  Interleaved, best of 7."""
    try:
        from rapidfuzz import process
        from rapidfuzz.distance import Jaro, JaroWinkler
    except ImportError:
        print("rapidfuzz missing: long Jaro batches skipped")
        return

    def cdist(q, targets, scorer):
        return process.cdist([q], targets, scorer=scorer, dtype=np.float64, workers=1)

    def symbols(kind, n):
        text = "".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(n))
        return {"ASCII": text, "bytes": text.encode(), "list of int": [ord(c) for c in text]}[kind]

    def related(kind, q):
        s = list(q)
        for _ in range(len(s) // 5):
            s[rng.randrange(len(s))] = symbols(kind, 1)[0]
        return {"ASCII": "".join, "bytes": bytes, "list of int": list}[kind](s)

    print(f"load average {load_average()}")
    for kind in ("ASCII", "bytes", "list of int"):
        for n in (8, 64, 200, 1000, 5000, 20000):
            q = symbols(kind, n)
            targets = [related(kind, q) if i % 2 else symbols(kind, n) for i in range(10)]
            label = f"{kind} 1 x 10 of {n}"
            rows = [
                ("jaro_similarities", lambda: mod.jaro_similarities(q, targets), Jaro.similarity,
                 mod.jaro_similarity),
                ("jaro_winkler_similarities", lambda: mod.jaro_winkler_similarities(q, targets),
                 JaroWinkler.similarity, mod.jaro_winkler_similarity),
                ("jaro_top_k(k=5)", lambda: mod.jaro_top_k(q, targets, 5), Jaro.similarity,
                 mod.jaro_similarity),
                ("jaro_winkler_top_k(k=5)", lambda: mod.jaro_winkler_top_k(q, targets, k=5),
                 JaroWinkler.similarity, mod.jaro_winkler_similarity),
            ]
            if hasattr(mod, "extract"):
                rows += [
                    ("extract(scorer=6)", lambda: mod.extract(q, targets, scorer=6),
                     Jaro.similarity, mod.jaro_similarity),
                    ("extract(scorer=7)", lambda: mod.extract(q, targets, scorer=7),
                     JaroWinkler.similarity, mod.jaro_winkler_similarity),
                ]
            assert np.allclose(mod.jaro_similarities(q, targets),
                               cdist(q, targets, Jaro.similarity)[0], atol=1e-12)
            assert np.allclose(mod.jaro_winkler_similarities(q, targets),
                               cdist(q, targets, JaroWinkler.similarity)[0], atol=1e-12)
            for name, ours, scorer, pair in rows:
                report(f"{name}, {label}",
                       *best_interleaved(ours, lambda: cdist(q, targets, scorer)))
                report(f"{name}, {label} (peer: our pair loop)",
                       *best_interleaved(ours, lambda: [pair(q, t) for t in targets]))
    print(f"load average {load_average()}")
    ucs4 = "".join(chr(0x1F600 + i) for i in range(26))
    for m, lo, hi, count in ((64, 48, 80, 10000), (64, 8, 64, 10000), (60, 50, 70, 10000)):
        q = "".join(rng.choice(ucs4) for _ in range(m))
        targets = ["".join(rng.choice(ucs4) for _ in range(rng.randint(lo, hi)))
                   for _ in range(count)]
        assert np.allclose(mod.jaro_winkler_similarities(q, targets),
                           cdist(q, targets, JaroWinkler.similarity)[0], atol=1e-12)
        report(f"jaro_winkler_similarities, UCS-4 {m} x {count // 1000}k of {lo}-{hi}",
               *best_interleaved(lambda: mod.jaro_winkler_similarities(q, targets),
                                 lambda: cdist(q, targets, JaroWinkler.similarity)))
    print(f"load average {load_average()}")


def bench_dtw(mod, rng):
    nrng = np.random.default_rng(5)
    x = nrng.standard_normal(1000)
    y = nrng.standard_normal(1000)
    try:
        from dtaidistance import dtw as dd
    except ImportError:
        dd = None
    if dd is not None:
        assert math.isclose(math.sqrt(mod.dtw(x, y)), dd.distance_fast(x, y), rel_tol=1e-9)
        report("dtw float64 1000 x 1000, l2_squared (dtaidistance C)",
               best(lambda: mod.dtw(x, y)), best(lambda: dd.distance_fast(x, y)))
        report("dtw float64 1000 x 1000, window=50 (dtaidistance C)",
               best(lambda: mod.dtw(x, y, window=50)),
               best(lambda: dd.distance_fast(x, y, window=51)))
        targets = [nrng.standard_normal(200) for _ in range(200)]
        q = nrng.standard_normal(200)
        report("dtw_distances float64 200 x 200, 200 targets (dtaidistance loop)",
               best(lambda: mod.dtw_distances(q, targets)),
               best(lambda: [dd.distance_fast(q, t) for t in targets]))
    else:
        print("dtaidistance missing: skipped")
    try:
        import dtw as dtw_python
    except ImportError:
        print("dtw-python missing: skipped")
        return
    a, b = x[:500], y[:500]
    peer = lambda: dtw_python.dtw(a, b, step_pattern=dtw_python.symmetric1,
                                  distance_only=True).distance
    assert math.isclose(mod.dtw(a, b, distance="l1"), peer(), rel_tol=1e-12)
    report("dtw float64 500 x 500, l1 (dtw-python)",
           best(lambda: mod.dtw(a, b, distance="l1")), best(peer, 3))


def main():
    mod, name = module_from_argv()
    print(f"module kelvro.{name}")
    rng = random.Random(1234)
    bench_jaro(mod, rng)
    bench_jaro_token_road(mod, rng)
    bench_jaro_token_road_pairs(mod, random.Random(78))
    bench_jaro_long_batches(mod, random.Random(28))
    bench_dtw(mod, rng)


if __name__ == "__main__":
    main()
