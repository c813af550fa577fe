"""How each alignment entry point reads a `width=` it cannot use.

Two readings exist and both refuse every invalid request; they differ in the
exception a caller sees:

  * unsigned: a negative width fails the unsigned 32-bit cast (RuntimeError
    "std::bad_cast"); 2**31 and above is out of the signed request range and
    refused as an invalid width (ValueError);
  * signed: a negative width is refused as an invalid width (ValueError);
    2**31 and above fails the signed 32-bit cast (RuntimeError).

A float fails either cast.  The table pins which reading every function has
in each module, so that one binding per function keeps each module's rule.
"""

import numpy as np
import pytest

from conftest import MODULE_NAMES, load

BAD_WIDTH = "width must be None, 0, 8, 16, 32, or 64"
BAD_CAST = "std::bad_cast"

U, S = "unsigned", "signed"

# function -> (reading in _varnel, reading in _generic); None: not registered.
READINGS = {
    "smith_waterman_score": (U, S),
    "needleman_wunsch_score": (U, S),
    "smith_waterman_scores": (U, S),
    "needleman_wunsch_scores": (U, S),
    "smith_waterman_top_k": (U, S),
    "smith_waterman_path": (U, S),
    "smith_waterman_path_info": (U, S),
    "needleman_wunsch_path": (U, S),
    "needleman_wunsch_path_info": (U, S),
    "smith_waterman_farrar_score": (S, S),
    "smith_waterman_farrar_scores": (U, S),
    "_prepare_smith_waterman_farrar_score": (S, S),
    "_prepare_smith_waterman_affine_score": (S, None),
    "_prepare_smith_waterman_affine_farrar_score": (S, None),
    "_prepare_needleman_wunsch_affine_score": (S, None),
    "smith_waterman_cigar": (U, U),
    "needleman_wunsch_cigar": (U, U),
    "smith_waterman_trace_cigar": (U, U),
    "needleman_wunsch_trace_cigar": (U, U),
    "smith_waterman_trade_cigar": (U, U),
    "needleman_wunsch_trade_cigar": (U, U),
    "_smith_waterman_cigar_digest": (U, U),
    "_needleman_wunsch_cigar_digest": (U, U),
    "_smith_waterman_affine_checkpointed_cigar": (U, U),
    "_needleman_wunsch_affine_checkpointed_cigar": (U, U),
    "_prepare_smith_waterman_affine_cigar": (U, U),
    "_prepare_needleman_wunsch_affine_cigar": (U, U),
}

EXPECTED = {
    U: {-8: (RuntimeError, BAD_CAST), 2**31 + 8: (ValueError, BAD_WIDTH),
        8.0: (RuntimeError, BAD_CAST)},
    S: {-8: (ValueError, BAD_WIDTH), 2**31 + 8: (RuntimeError, BAD_CAST),
        8.0: (RuntimeError, BAD_CAST)},
}

CASES = [
    (module, name, width)
    for name, readings in READINGS.items()
    for module, reading in zip(MODULE_NAMES, readings)
    if reading is not None
    for width in (-8, 2**31 + 8, 8.0)
]


@pytest.mark.parametrize("module, name, width", CASES)
def test_invalid_width_error(module, name, width):
    fn = getattr(load(module), name)
    second = ["AG"] if name.endswith(("_scores", "_top_k")) else "AG"
    reading = READINGS[name][MODULE_NAMES.index(module)]
    exc, message = EXPECTED[reading][width]
    with pytest.raises(exc, match=message):
        fn("AC", second, width=width)


@pytest.mark.parametrize("module", MODULE_NAMES)
def test_table_covers_every_width_argument(module):
    """Every registered function with a `width=` argument has its row."""
    mod = load(module)
    with_width = {
        name for name in dir(mod)
        if "width: object" in str(getattr(getattr(mod, name), "__nb_signature__", ""))
    }
    column = MODULE_NAMES.index(module)
    assert with_width == {n for n, r in READINGS.items() if r[column] is not None}


# ---- a valid request against the width a pair needs -----------------------------

NARROW = "width cannot be narrower than the automatically selected kernel width"
ZERO = dict(match_score=0, mismatch_score=0, gap_score=0)
LINEAR = [dict(), dict(gap_score=-2), dict(gap_score=0), dict(gap_score=2)]
AFFINE = dict(gap_open_score=-3, gap_extend_score=-1)

# (query, target, the width the pair needs, scores): two str need the width
# of their code points, a pair read as objects (a str or bytes against a
# sequence, two sequences) the width of its dense ids 1 .. n, bytes and arrays
# only the width of their score bound (8 bits for these).  The two rows of
# zero scores (bound 0) have 255 and 256 distinct items.
PAIRS = [
    pytest.param(b"GATTACA", b"GCATGCA", 8, None, id="bytes"),
    pytest.param("GATTACA", "GCATGCA", 8, None, id="ascii str"),
    pytest.param("GATT\u0100CA", "GC\u0100TGCA", 16, None, id="two-byte str"),
    pytest.param("GAT\U0001F600", "GC\U0001F600T", 32, None, id="four-byte str"),
    pytest.param("AC\u0100", [1, 2], 8, None, id="str against list"),
    pytest.param([10**30, 5], "ab\u0101", 8, None, id="big ints against two-byte str"),
    pytest.param(b"GA", [71, 65], 8, None, id="bytes against list"),
    pytest.param(("G", "A"), ("A",), 8, None, id="tuples"),
    pytest.param(np.array([1, 2, 3], np.int32), np.array([2, 3], np.int32), 8, None,
                 id="int32 arrays"),
    pytest.param(list(range(254)), [0], 8, ZERO, id="255 ids"),
    pytest.param(list(range(255)), ["x"], 16, ZERO, id="256 ids"),
]


def outcome(f, *args, **kw):
    try:
        return f(*args, **kw)
    except (TypeError, ValueError) as exc:
        return type(exc).__name__, str(exc)


@pytest.mark.parametrize("q, t, needed, scores", PAIRS)
def test_width_request_against_every_pair_kind(mod, q, t, needed, scores):
    # One answer for every gap sign and in both modules: a request that is
    # no width is refused as such, a narrower one as narrower, and a wide
    # enough one scores what no request does.  (_generic's score functions
    # take no arrays.)
    models = [scores] if scores else LINEAR + [AFFINE]
    arrays = isinstance(q, np.ndarray)
    for name in ("smith_waterman_score", "needleman_wunsch_score"):
        f = getattr(mod, name)
        for gaps in models:
            if arrays and mod.__name__.endswith("_generic"):
                with pytest.raises(TypeError, match="ndarray"):
                    f(q, t, **gaps, width=8)
                continue
            for width in (7, 12, 24, True, 2**31 - 1):
                assert outcome(f, q, t, **gaps, width=width) == ("ValueError", BAD_WIDTH)
            want = f(q, t, **gaps)
            for width in (0, needed, 64):
                assert f(q, t, **gaps, width=width) == want, (name, gaps, width)
            if gaps is AFFINE:  # _varnel's affine scores check the bound only
                continue
            for width in (8, 16, 32):
                if width < needed:
                    assert outcome(f, q, t, **gaps, width=width) == ("ValueError", NARROW)
