"""Timing and printing helpers shared by the benchmark scripts (run by hand,
single-threaded): the module named on the command line, best-of-N timings,
one report line per case and random word lists."""

import importlib
import sys
import time

REPEATS = 5


def module_from_argv(default="_varnel"):
    """(module, name) of kelvro.<argv[1]>, by default kelvro._varnel."""
    name = sys.argv[1] if len(sys.argv) > 1 else default
    return importlib.import_module(f"kelvro.{name}"), name


def best(fn, repeats=REPEATS):
    """The shortest wall time of `repeats` calls of fn(), in seconds."""
    times = []
    for _ in range(repeats):
        t0 = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t0)
    return min(times)


def best_each(fns, repeats=REPEATS):
    """The shortest wall time of each of fns, in seconds, called in turn
    `repeats` times over (so that a change of load on a shared machine
    touches them alike)."""
    times = [[] for _ in fns]
    for _ in range(repeats):
        for fn, spent in zip(fns, times):
            t0 = time.perf_counter()
            fn()
            spent.append(time.perf_counter() - t0)
    return [min(spent) for spent in times]


def best_interleaved(ours, peer, repeats=7):
    """(best time of ours(), best time of peer()) over `repeats` rounds that
    run one call of each in turn, so that both see the same machine load."""
    return tuple(best_each([ours, peer], repeats))


def report(label, ours, peer):
    """Our time, the peer's time and peer / ours (above 1: we are faster)."""
    print(f"{label:<62} ours {ours * 1e3:9.2f} ms   peer {peer * 1e3:9.2f} ms   "
          f"ratio {peer / ours:5.2f}")


def words(rng, count, lo, hi, alphabet="abcdefghijklmnopqrstuvwxyz"):
    return ["".join(rng.choice(alphabet) for _ in range(rng.randint(lo, hi)))
            for _ in range(count)]


def pairwise(label, f, g, pairs):
    """f against g over the same pairs, after checking that they agree on
    the first 200."""
    def ours():
        for a, b in pairs:
            f(a, b)

    def peer():
        for a, b in pairs:
            g(a, b)

    assert all(f(a, b) == g(a, b) for a, b in pairs[:200])
    report(label, best(ours), best(peer))


def best_per_call(fn, number, repeats=REPEATS):
    """The shortest mean time per call of fn() over `repeats` runs of
    `number` calls, in seconds."""
    def run():
        for _ in range(number):
            fn()

    return best(run, repeats) / number


def report_named(label, ours, peer, peer_name, label_width=44, name_width=26):
    """Our time and a named peer's time per call in microseconds, and
    peer / ours (above 1: we are faster)."""
    print(f"{label:<{label_width}} ours {ours * 1e6:10.1f} us   "
          f"{peer_name:<{name_width}} {peer * 1e6:10.1f} us   ratio {peer / ours:6.2f}x")


def sequences(rng, alphabet, m, n):
    """A random pair of strings of lengths m and n over `alphabet`."""
    return ("".join(rng.choice(alphabet) for _ in range(m)),
            "".join(rng.choice(alphabet) for _ in range(n)))


def related(rng, alphabet, text, rate=0.1):
    """`text` with about `rate` of its positions substituted, deleted or
    given an inserted symbol of `alphabet`."""
    out = []
    for c in text:
        r = rng.random()
        if r < rate / 3:
            out.append(rng.choice(alphabet))
        elif r < 2 * rate / 3:
            continue
        elif r < rate:
            out.append(c + rng.choice(alphabet))
        else:
            out.append(c)
    return "".join(out)


# BLOSUM62 row order of the substitution-matrix benchmarks; the first 20 are
# the amino acids the random proteins are drawn from.
MATRIX_ALPHABET = "ARNDCQEGHILKMFPSTWYVBZX*"
MATRIX_PROTEIN = MATRIX_ALPHABET[:20]


def matrix_encode(s):
    """s as row indices of MATRIX_ALPHABET."""
    return bytes(MATRIX_ALPHABET.index(c) for c in s)


def matrix_protein(rng, n):
    """A random protein of length n over MATRIX_PROTEIN."""
    return "".join(rng.choice(MATRIX_PROTEIN) for _ in range(n))


def biopython_blosum_case(rng, count, m, n, open_, extend):
    """(aligner, matrix, stride, pairs, encoded pairs) for a Biopython
    PairwiseAligner with its own BLOSUM62 and affine gaps, or None (after
    saying so) when Biopython is not installed."""
    try:
        from Bio.Align import PairwiseAligner, substitution_matrices
    except ImportError:  # pragma: no cover
        print("biopython not installed: skipped")
        return None
    import numpy as np

    blosum = substitution_matrices.load("BLOSUM62")
    alphabet = "".join(blosum.alphabet)
    matrix = bytes(int(v) & 0xFF for v in np.asarray(blosum, dtype=np.int64).flatten())
    pairs = [(matrix_protein(rng, m), matrix_protein(rng, n)) for _ in range(count)]
    enc = [(bytes(alphabet.index(c) for c in q), bytes(alphabet.index(c) for c in t))
           for q, t in pairs]
    aligner = PairwiseAligner(substitution_matrix=blosum, open_gap_score=-open_,
                              extend_gap_score=-extend)
    return aligner, matrix, len(alphabet), pairs, enc


def parasail_blosum62():
    """(parasail, its BLOSUM62, that matrix as signed bytes, its row stride);
    exits with a message when parasail is not installed."""
    try:
        import parasail
    except ImportError:  # pragma: no cover
        sys.exit("parasail is needed for this benchmark")
    import numpy as np

    blosum = parasail.blosum62
    matrix = bytes(int(v) & 0xFF for v in np.array(blosum.matrix).flatten())
    return parasail, blosum, matrix, len(MATRIX_ALPHABET)


# The pair rows of the token roads: str of each wider storage kind, str of two
# kinds, and lists of ints and of str; pairs of n symbols, every other target
# a fifth of its symbols away from its query.
PAIR_ALPHABETS = {
    "ASCII": "abcdefghijklmnopqrstuvwxyz",
    "UCS-2": "".join(chr(0x430 + i) for i in range(32)),
    "UCS-4": "".join(chr(0x1F600 + i) for i in range(26)),
}


def _pair_symbols(rng, form, n):
    if form == "list of int":
        return [rng.randrange(26) for _ in range(n)]
    if form == "list of str":
        return [f"w{rng.randrange(26)}" for _ in range(n)]
    return [rng.choice(PAIR_ALPHABETS[form.split()[0]]) for _ in range(n)]


def pair_set(rng, form, n, count):
    """`count` pairs of n symbols in a form: "UCS-2", "UCS-4", "ASCII vs
    UCS-2" (an ASCII query, a UCS-2 target with a fifth of its letters
    Cyrillic), "UCS-2 vs ASCII" (the same pairs the other way round), "list
    of int" or "list of str"."""
    if form == "UCS-2 vs ASCII":
        return [(b, a) for a, b in pair_set(rng, "ASCII vs UCS-2", n, count)]
    pairs = []
    for i in range(count):
        a = _pair_symbols(rng, form, n)
        if i % 2:
            b = list(a)
            for _ in range(max(1, n // 5)):
                b[rng.randrange(n)] = _pair_symbols(rng, form, 1)[0]
        else:
            b = _pair_symbols(rng, form, n)
        if form == "ASCII vs UCS-2":
            # The target shares the query's letters but for a fifth of them
            # (one at least), Cyrillic instead.
            for _ in range(max(1, n // 5)):
                b[rng.randrange(n)] = rng.choice(PAIR_ALPHABETS["UCS-2"])
        if not form.startswith("list"):
            a, b = "".join(a), "".join(b)
        pairs.append((a, b))
    return pairs


def pair_rows(label, f, g, forms, lengths, rng, same=lambda x, y: x == y, repeats=7):
    """f against g over pair sets of each form and length (about 25,000
    symbols per set), the two loops run in turns, after checking that they
    agree on the first 200 pairs."""
    for form in forms:
        for n in lengths:
            pairs = pair_set(rng, form, n, max(3, 25000 // n))
            assert all(same(f(a, b), g(a, b)) for a, b in pairs[:200]), (label, form, n)

            def ours():
                for a, b in pairs:
                    f(a, b)

            def peer():
                for a, b in pairs:
                    g(a, b)

            report(f"{label}, {form} {n} ({len(pairs)} pairs)",
                   *best_interleaved(ours, peer, repeats))
