"""kelvro: approximate string matching and sequence alignment.

The native core ships as two extension modules with the same interface:

* ``kelvro._varnel``  -- SSE4.1 kernels and worker threads;
* ``kelvro._generic`` -- baseline x86-64 build with scalar kernels.
"""

from . import _generic, _varnel

__all__ = ["_generic", "_varnel"]
