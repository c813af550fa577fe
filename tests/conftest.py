import importlib
import os

import pytest

# The shared references check what they are given with assert statements.
pytest.register_assert_rewrite("align_reference", "cigar_reference", "metric_helpers")

MODULE_NAMES = ("_varnel", "_generic")

# The modules import NumPy when they load, and NumPy's BLAS starts a pool of
# threads that spin for a while: the child processes that the suite starts
# side by side (exit and Ctrl-C tests) would time each other's spinning.
# No test here uses BLAS.
os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

# Set when the suite runs under AddressSanitizer (make sanitize): memory is
# slower there, and unevenly so, and a failing operator new ends the process.
UNDER_SANITIZER = "libasan" in os.environ.get("LD_PRELOAD", "")


def load(name):
    return importlib.import_module(f"kelvro.{name}")


@pytest.fixture(params=MODULE_NAMES)
def mod(request):
    """Each test that takes `mod` runs once against each module."""
    return load(request.param)


@pytest.fixture
def varnel():
    return load("_varnel")


@pytest.fixture
def generic():
    return load("_generic")


def require(module, *names):
    """Skip when a function has not been registered in this module."""
    for n in names:
        if not hasattr(module, n):
            pytest.skip(f"{module.__name__} has no {n}")
