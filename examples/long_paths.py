"""Linear-gap paths of long sequences: a read placed inside a 10,000-symbol
reference (local), and two 2,000-symbol relatives aligned end to end
(global), each with its spans, counts and the start of its CIGAR."""

import random

try:
    from kelvro import _varnel as k
except ImportError:  # a machine without SSE4.1
    from kelvro import _generic as k

rng = random.Random(7)
reference = "".join(rng.choice("ACGT") for _ in range(10000))
read = list(reference[6000:7000])
for pos in (100, 400, 700):  # three substitutions, then one symbol dropped
    read[pos] = "A" if read[pos] != "A" else "C"
del read[850]
read = "".join(read)

p = k.smith_waterman_path_info(read, reference, match_score=2, mismatch_score=-3, gap_score=-4)
print(f"local: score {p.score}, read [{p.query_start}, {p.query_end}) on reference "
      f"[{p.target_start}, {p.target_end}), {p.matches} matches, {p.mismatches} mismatches, "
      f"{p.insertions} insertions, {p.deletions} deletions")
print("  CIGAR", p.cigar)
print("  same CIGAR from smith_waterman_cigar:",
      k.smith_waterman_cigar(read, reference, match_score=2, mismatch_score=-3, gap_score=-4)
      == p.cigar)

a = reference[:2000]
b = a[:500] + "GATTACA" + a[500:1500] + a[1520:]
p = k.needleman_wunsch_path_info(a, b, match_score=1, mismatch_score=-1, gap_score=-2)
print(f"global: score {p.score}, aligned length {p.aligned_length}, CIGAR {p.cigar[:40]}...")
