"""CIGAR text of optimal alignments against parasail's striped traceback
(CIGAR decoded) and, for unit costs, edlib's global path.

Run by hand:  PYTHONPATH=build/dev-NAME/pkg .venv/bin/python bench/bench_cigar.py [_varnel|_generic]
Same inputs for both sides, fixed seed, best of several repeats, one thread.
Prints our time, the peer's time and the ratio peer_time / our_time.
"""

import random
import sys

sys.path.insert(0, __file__.rsplit("/", 1)[0])

from bench_paths import dna, related  # noqa: E402
from bench_util import best, module_from_argv, report  # noqa: E402

mod, name = module_from_argv()
MATCH, MISMATCH = 2, -1

try:
    import parasail
except ImportError:  # pragma: no cover
    parasail = None
try:
    import edlib
except ImportError:  # pragma: no cover
    edlib = None


def main():
    rng = random.Random(2024)
    print(f"kelvro.{name}: CIGAR text, match {MATCH}, mismatch {MISMATCH}")
    for length, count in ((100, 200), (500, 20), (2000, 2)):
        pairs = []
        for _ in range(count):
            q = dna(rng, length)
            pairs.append((q, related(rng, q)))
        for local in (True, False):
            fn = mod.smith_waterman_cigar if local else mod.needleman_wunsch_cigar
            for open_, extend in ((-2, -2), (-5, -1)):
                kw = dict(match_score=MATCH, mismatch_score=MISMATCH, gap_open_score=open_,
                          gap_extend_score=extend)
                ours = best(lambda: [fn(q, t, **kw) for q, t in pairs])
                label = f"{'local' if local else 'global'} gap {open_}/{extend} {count} x {length}"
                if parasail is not None:
                    matrix = parasail.matrix_create("ACGT", MATCH, MISMATCH)
                    pfn = getattr(parasail, f"{'sw' if local else 'nw'}_trace_striped_16")
                    peer = best(lambda: [pfn(q, t, -open_, -extend, matrix).cigar.decode
                                         for q, t in pairs])
                    report(label + " vs parasail", ours, peer)
        if edlib is not None:
            kw = dict(match_score=0, mismatch_score=-1, gap_score=-1)
            ours = best(lambda: [mod.needleman_wunsch_cigar(q, t, **kw) for q, t in pairs])
            peer = best(lambda: [edlib.align(q, t, task="path")["cigar"] for q, t in pairs])
            report(f"global unit costs {count} x {length} vs edlib", ours, peer)
    q = dna(rng, 4200)
    t = related(rng, q)
    ours = best(lambda: mod.needleman_wunsch_cigar(q, t), repeats=3)
    print(f"global split road {len(q)} x {len(t)}: ours {ours * 1e3:.1f} ms")


if __name__ == "__main__":
    main()
