"""CIGAR passes in cells narrower than the pair's width.

Without `width=`, _varnel runs the affine CIGAR passes, and both modules the
local linear CIGAR passes, in the narrowest cells that hold every value of
the matrix, which is often narrower than the width the score bound gives the
pair (a long pair whose scores stay far from that bound).  Its text must be
the text of the pair's own width: checked against a given width (which is
honoured), against _generic's scalar engine and by re-scoring, on pairs whose
values come within a few steps of the 16-bit floor and ceiling."""

import random

import pytest

pytest.register_assert_rewrite("cigar_reference")

import cigar_reference as ref  # noqa: E402

FUNCTIONS = [("smith_waterman", True), ("needleman_wunsch", False)]


def dna(rng, n):
    return "".join(rng.choice("ACGT") for _ in range(n))


def texts(mod, name, q, t, scores, width=None):
    """The CIGAR of the function and of its prepared reader."""
    a, b, o, e = scores
    kw = dict(match_score=a, mismatch_score=b, gap_open_score=o, gap_extend_score=e,
              width=width)
    direct = getattr(mod, f"{name}_cigar")(q, t, **kw)
    record = getattr(mod, f"_prepare_{name}_affine_cigar")(q, t, **kw)
    return direct, getattr(mod, f"_{name}_affine_cigar_prepared")(record)


def check_pair(varnel, generic, q, t, scores):
    a, b, o, e = scores
    for name, local in FUNCTIONS:
        auto = texts(varnel, name, q, t, scores)
        wide = texts(varnel, name, q, t, scores, width=64)
        scalar = texts(generic, name, q, t, scores)
        assert auto == wide == scalar, (name, len(q), len(t), scores)
        score = getattr(varnel, f"{name}_score")(q, t, match_score=a, mismatch_score=b,
                                                  gap_open_score=o, gap_extend_score=e)
        if local:
            assert ref.ops_score(auto[0], a, b, o, e) == max(score, 0)
        else:
            got, qe, te = ref.rescore(auto[0], q, t, 0, 0, a, b, o, e, global_=True)
            assert (got, qe, te) == (score, len(q), len(t))


# A global pass of a long query against a short target reaches its lowest
# values in column 0 and along it: open + (m - 1) x extend, within 70 of
# -32768 up to 32720 symbols, and below it from 32767 on (which 16-bit cells
# must not be asked to hold), while the pair's bound (2 x (m + n)) asks for
# 32-bit cells throughout.
@pytest.mark.parametrize("m", [32600, 32700, 32720, 32770, 32800])
@pytest.mark.parametrize("n", [8, 20, 33])
def test_values_near_the_16_bit_floor(varnel, generic, m, n):
    rng = random.Random(m + n)
    q, t = dna(rng, m), dna(rng, n)
    for scores in [(1, -1, -2, -1), (1, 1, -2, -1), (0, -1, -1, -2)]:
        check_pair(varnel, generic, q, t, scores)
        check_pair(varnel, generic, t, q, scores)


# Equal sequences with a large match score: H climbs to match x length,
# within a few steps of 32767 at 327 symbols of 100.
@pytest.mark.parametrize("m", [320, 327, 330])
def test_values_near_the_16_bit_ceiling(varnel, generic, m):
    rng = random.Random(m)
    q = dna(rng, m)
    for t in (q, q[5:], q[: m // 2] + "A" + q[m // 2:]):
        for scores in [(100, -1, -2, -1), (100, -100, -100, -1), (99, 0, -30, -2)]:
            check_pair(varnel, generic, q, t, scores)


def test_random_pairs_whose_bound_asks_for_wider_cells(varnel, generic):
    rng = random.Random(29)
    for _ in range(60):
        m = rng.choice([40, 300, 900, 2500])
        n = max(1, int(m * rng.choice([0.2, 0.9, 1.0, 1.2])))
        q = dna(rng, m)
        t = q[:n] if rng.random() < 0.5 else dna(rng, n)
        scores = (rng.choice([2, 5, 11]), rng.choice([-3, -7, 1]),
                  rng.choice([-5, -11, -40]), rng.choice([-2, -1, 0]))
        check_pair(varnel, generic, q, t, scores)


# ---- prepared records read by either reader ---------------------------------
#
# A record is read by the reader of its own kind and by the other one; each
# pass chooses its own cells.  A local pass's narrow cells do not hold a
# global pass over the same pair: a short query against a long target with
# heavy gaps reaches open + n x extend far below -32768 in column n, where
# the local values stay near 0.

READERS = {"local": "smith_waterman", "global": "needleman_wunsch"}


def cross_cases(seed, count):
    rng = random.Random(seed)
    for _ in range(count):
        m = rng.choice([1, 5, 17, 40])
        n = rng.choice([60, 250, 379, 600])
        q = dna(rng, m)
        t = q + dna(rng, n - m) if rng.random() < 0.5 else dna(rng, n)
        if rng.random() < 0.5:
            q, t = t, q
        scores = (rng.randrange(1, 11), -rng.randrange(0, 11), -rng.randrange(10, 301),
                  -rng.randrange(1, 121))
        yield q, t, scores


def check_cross_reads(mod, q, t, scores):
    a, b, o, e = scores
    kw = dict(match_score=a, mismatch_score=b, gap_open_score=o, gap_extend_score=e)
    records = {kind: getattr(mod, f"_prepare_{name}_affine_cigar")(q, t, **kw)
               for kind, name in READERS.items()}
    for reader, name in READERS.items():
        want = getattr(mod, f"{name}_score")(q, t, **kw)
        read = getattr(mod, f"_{name}_affine_cigar_prepared")
        texts = {read(record) for record in records.values()}
        for got in texts:
            case = (reader, len(q), len(t), scores, got)
            if reader == "local":
                assert ref.ops_score(got, a, b, o, e) == max(want, 0), case
                assert not got or next(ref.each_placement(got, q, t), None), case
            else:
                assert ref.rescore(got, q, t, 0, 0, a, b, o, e, global_=True) == \
                    (want, len(q), len(t)), case


@pytest.mark.parametrize(
    "q, t, scores",
    [
        ("ACGTA", "ACGTA" + "T" * 374, (2, -1, -300, -90)),  # optimum 5=374I, -33,860
        ("ACGTA" + "T" * 374, "ACGTA", (2, -1, -300, -90)),
        ("A" * 40, "C" * 600, (1, -1, -200, -60)),
        ("ACGT" * 80, "ACGT" * 80, (100, -1, -2, -1)),
    ],
)
def test_cross_reads_of_examples(mod, q, t, scores):
    check_cross_reads(mod, q, t, scores)


@pytest.mark.parametrize("seed", range(4))
def test_cross_reads_of_random_records(mod, seed):
    for q, t, scores in cross_cases(seed, 50):
        check_cross_reads(mod, q, t, scores)


# ---- local linear CIGARs ---------------------------------------------------
#
# Without `width=`, local linear CIGARs run in the narrowest cells that hold
# max(a, 0) x min(m, n + 16) + |a| + |b| + |g| (a gap of 0 or less): a copy
# of k symbols reaches H = a x k.  Around the 8- and 16-bit limits of that
# rule (k = 45 / 46 for 2, -1, -1; k = 308 / 309 for 100, -100, -100), and
# past the cells' own limits (k = 64 and 328 reach 128 and 32,800), in pairs
# whose own bound asks for wider cells, the text is the pair width's.

@pytest.mark.parametrize("scores, ks", [((2, -1, -1), (44, 45, 46, 47, 64, 70, 200)),
                                        ((100, -100, -100), (307, 308, 309, 310, 328, 400)),
                                        ((3, 0, 0), (20, 30)),
                                        ((1, -1, -2), (100, 111, 112))])
def test_local_linear_cells_near_their_limits(mod, generic, scores, ks):
    a, b, g = scores
    rng = random.Random(a * 1000 + b)
    for k in ks:
        t = dna(rng, 700)
        start = rng.randrange(0, 700 - k)
        copies = [t[start:start + k], t[start:start + k // 2] + "A" + t[start + k // 2:start + k]]
        for q in copies:
            for x, y in ((q, t), (t, q), (q, t[start:start + k + 20])):
                kw = dict(match_score=a, mismatch_score=b, gap_score=g)
                got = mod.smith_waterman_cigar(x, y, **kw)
                assert got == mod.smith_waterman_cigar(x, y, width=64, **kw), (k, len(x), len(y))
                assert got == generic.smith_waterman_cigar(x, y, **kw)
                path = mod.smith_waterman_path_info(x, y, **kw)
                assert got == path.cigar
                assert ref.rescore(got, x, y, path.query_start, path.target_start, a, b, g, g) == (
                    mod.smith_waterman_score(x, y, **kw), path.query_end, path.target_end)
