import importlib
import os

import pytest

# The shared references check what they are given with assert statements.
pytest.register_assert_rewrite("align_reference", "cigar_reference", "metric_helpers")

MODULE_NAMES = ("_varnel", "_generic")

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
