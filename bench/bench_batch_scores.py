"""One query against many targets: smith_waterman_scores against a Python loop
of parasail's SSE4.1 striped local kernel over one reused query profile.

Run by hand:  PYTHONPATH=build/dev-NAME/pkg .venv/bin/python bench/bench_batch_scores.py
Same inputs for both sides, fixed seed, best of several repeats, one thread.
Prints our time, parasail's time and the ratio parasail_time / our_time
(above 1: we are faster).  With open == extend the peer's striped kernel
disagrees with a plain dynamic programme on some targets (ours agree with it
and with Bio.Align.PairwiseAligner); the count of such targets is printed.
"""

import random
import sys

from kelvro import _varnel as kv

try:
    import parasail  # noqa: F401
except ImportError:  # pragma: no cover
    sys.exit("parasail is needed for this benchmark")

from bench_farrar import best_of, matrix_create, profile_create, profile_free, result_free
from bench_farrar import result_score, sw_profile

DNA = "ACGT"
PROTEIN = "ACDEFGHIKLMNPQRSTVWY"


def bench(label, alpha, m, lo, hi, count, open_, extend):
    rng = random.Random(42)
    q = "".join(rng.choice(alpha) for _ in range(m))
    targets = ["".join(rng.choice(alpha) for _ in range(rng.randint(lo, hi)))
               for _ in range(count)]
    encoded = [t.encode() for t in targets]
    mat = matrix_create(alpha.encode(), 2, -1)
    prof = profile_create(16)(q.encode(), len(q), mat)
    kernel = sw_profile(16)

    def peer():
        out = []
        for tb in encoded:
            r = kernel(prof, tb, len(tb), -open_, -extend)
            out.append(result_score(r))
            result_free(r)
        return out

    def ours():
        return list(kv.smith_waterman_scores(q, targets, gap_open_score=open_,
                                             gap_extend_score=extend))

    t_ours, s_ours = best_of(ours, repeats=5)
    t_peer, s_peer = best_of(peer, repeats=5)
    differ = sum(a != b for a, b in zip(s_ours, s_peer))
    flag = f"  ({differ} scores differ from the peer)" if differ else ""
    print(f"{label:<46} ours {t_ours * 1e3:8.2f} ms   parasail {t_peer * 1e3:8.2f} ms   "
          f"ratio {t_peer / t_ours:5.2f}{flag}")
    profile_free(prof)


def main():
    bench("DNA q=100, 2000 targets 50..150, linear -1", DNA, 100, 50, 150, 2000, -1, -1)
    bench("DNA q=100, 2000 targets 50..150, affine -3/-1", DNA, 100, 50, 150, 2000, -3, -1)
    bench("protein q=300, 500 targets 200..400, linear -2", PROTEIN, 300, 200, 400, 500, -2, -2)
    bench("protein q=300, 500 targets 200..400, affine -5/-1", PROTEIN, 300, 200, 400, 500, -5,
          -1)
    bench("short q=20, 5000 targets 10..30, linear -1", DNA, 20, 10, 30, 5000, -1, -1)


if __name__ == "__main__":
    main()
