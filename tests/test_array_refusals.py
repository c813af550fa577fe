"""Arrays refused for their layout say what is wrong with it.

An array of a supported element type is refused when it is not C-contiguous
or has non-native byte order; the refusal names that fault instead of
calling its element type unsupported.  Arrays of an unsupported element type
keep the element-type refusal, whatever their layout.
"""

import numpy as np
import pytest

from conftest import load

OK = np.arange(4, dtype=np.int32)
BIG_ENDIAN = OK.astype(">i4")
STRIDED = np.arange(8, dtype=np.int32)[::2]
BYTE_ORDER = "has non-native byte order; elements are read in native byte order"
STRIDES = "is not C-contiguous; elements are read as one contiguous block"
DTYPE = "dtype is not supported for alignment"
BOTH = ("_varnel", "_generic")

CASES = [
    # function, modules, arguments, keywords, the start of the message
    ("smith_waterman_score", ("_varnel",), (BIG_ENDIAN, OK), {}, "ndarray " + BYTE_ORDER),
    ("smith_waterman_score", ("_varnel",), (OK, STRIDED), {}, "ndarray " + STRIDES),
    ("needleman_wunsch_score", ("_varnel",), (OK, BIG_ENDIAN), {"gap_score": 1},
     "ndarray " + BYTE_ORDER),
    ("smith_waterman_score", ("_varnel",), (BIG_ENDIAN.astype(">f2"), OK.astype(np.float16)),
     {"gap_open_score": -3, "gap_extend_score": -1}, "ndarray " + BYTE_ORDER),
    ("smith_waterman_farrar_score", BOTH, (BIG_ENDIAN, OK), {}, "ndarray " + BYTE_ORDER),
    ("_prepare_smith_waterman_farrar_score", BOTH, (np.arange(8, dtype=np.int8)[::2],
                                                    OK.astype(np.int8)), {},
     "ndarray " + STRIDES),
    ("smith_waterman_scores", ("_varnel",), (BIG_ENDIAN, [OK]), {}, "ndarray query " + BYTE_ORDER),
    ("needleman_wunsch_scores", ("_varnel",), (STRIDED, [OK]), {}, "ndarray query " + STRIDES),
    ("smith_waterman_top_k", ("_varnel",), (OK, [OK, STRIDED]), {}, "ndarray target " + STRIDES),
    ("smith_waterman_farrar_scores", ("_varnel",), (OK.astype(np.int8), [BIG_ENDIAN.astype(">i8")]),
     {}, "ndarray target " + BYTE_ORDER),
    ("smith_waterman_farrar_scores", ("_generic",), (BIG_ENDIAN, [OK]), {}, "ndarray " + BYTE_ORDER),
    # Unsupported element types: the element-type refusal, whatever the layout.
    ("smith_waterman_score", ("_varnel",), (np.array([True, False])[::2], OK), {}, "ndarray " + DTYPE),
    ("smith_waterman_farrar_score", BOTH, (OK.astype(">c8"), OK.astype(">c8")), {}, "ndarray " + DTYPE),
    ("smith_waterman_scores", ("_varnel",), (OK.astype(">c16")[::2], [OK]), {},
     "ndarray query " + DTYPE),
    ("smith_waterman_scores", ("_varnel",), (OK, [OK.astype(">c8")]), {}, "ndarray target " + DTYPE),
]


# _generic refuses arrays on most alignment entry points before reading them:
# each case runs in the modules that read the array.
PARAMS = [pytest.param(module, fn, args, kw, message, id=f"{module}-{fn}-{i}")
          for i, (fn, modules, args, kw, message) in enumerate(CASES) for module in modules]


@pytest.mark.parametrize("module, fn, args, kw, message", PARAMS)
def test_layout_refusals_name_the_fault(module, fn, args, kw, message):
    with pytest.raises(TypeError) as info:
        getattr(load(module), fn)(*args, **kw)
    assert str(info.value).startswith(message)
