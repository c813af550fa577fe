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
