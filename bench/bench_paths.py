"""Alignment paths (score, spans, operations and CIGAR) against parasail's
striped traceback and Biopython's PairwiseAligner.

Run by hand:  PYTHONPATH=build/dev-NAME/pkg .venv/bin/python bench/bench_paths.py [_varnel|_generic]
Same inputs for both sides, fixed seed, best of several repeats, one thread.
Prints our time, the peer's time and the ratio peer_time / our_time.
parasail takes positive penalties (open = -gap_open_score, extend =
-gap_extend_score); its CIGAR swaps our 'I' and 'D'.
"""

import random
import sys

from bench_util import best, module_from_argv, report

mod, name = module_from_argv()
MATCH, MISMATCH = 2, -1

try:
    import parasail
except ImportError:  # pragma: no cover
    parasail = None
try:
    from Bio.Align import PairwiseAligner
except ImportError:  # pragma: no cover
    PairwiseAligner = None


def dna(rng, n):
    return "".join(rng.choice("ACGT") for _ in range(n))


def related(rng, s, rate=0.15):
    out = []
    for c in s:
        r = rng.random()
        if r < rate / 3:
            continue
        if r < 2 * rate / 3:
            out.append(rng.choice("ACGT"))
        elif r < rate:
            out.extend([c, rng.choice("ACGT")])
        else:
            out.append(c)
    return "".join(out)


def main():
    rng = random.Random(2024)
    print(f"kelvro.{name}: paths with CIGAR, match {MATCH}, mismatch {MISMATCH}")
    for length, count in ((100, 200), (500, 20), (2000, 2)):
        pairs = []
        for _ in range(count):
            q = dna(rng, length)
            pairs.append((q, related(rng, q)))
        for local in (True, False):
            for open_, extend in ((-2, -2), (-5, -1)):
                fn = mod.smith_waterman_path_info if local else mod.needleman_wunsch_path_info
                kw = dict(match_score=MATCH, mismatch_score=MISMATCH, gap_open_score=open_,
                          gap_extend_score=extend)
                ours = best(lambda: [fn(q, t, **kw).cigar for q, t in pairs])
                label = (f"{'local' if local else 'global'} gap {open_}/{extend} "
                         f"{count} x {length}")
                if parasail is not None:
                    matrix = parasail.matrix_create("ACGT", MATCH, MISMATCH)
                    pfn = getattr(parasail, f"{'sw' if local else 'nw'}_trace_striped_16")
                    for q, t in pairs[:5]:
                        assert pfn(q, t, -open_, -extend, matrix).score == fn(q, t, **kw).score
                    peer = best(lambda: [pfn(q, t, -open_, -extend, matrix).cigar.decode
                                         for q, t in pairs])
                    report(label + " vs parasail", ours, peer)
                if PairwiseAligner is not None and open_ <= extend <= 0:
                    al = PairwiseAligner(mode="local" if local else "global",
                                         match_score=MATCH, mismatch_score=MISMATCH,
                                         open_gap_score=open_, extend_gap_score=extend)
                    for q, t in pairs[:5]:
                        assert al.score(q, t) == fn(q, t, **kw).score
                    peer = best(lambda: [next(iter(al.align(q, t))).aligned for q, t in pairs])
                    report(label + " vs Biopython", ours, peer)


if __name__ == "__main__":
    sys.path.insert(0, __file__.rsplit("/", 1)[0])
    main()
