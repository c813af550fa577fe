// One-dimensional NumPy result arrays that take over a native vector's buffer
// (no copy); a capsule owns the buffer and frees it with the last view.
#pragma once

#include <nanobind/ndarray.h>

#include <cstdint>
#include <vector>

namespace kelvro {

namespace nb = nanobind;

using Int64Array = nb::ndarray<nb::numpy, std::int64_t, nb::shape<-1>>;
using Float64Array = nb::ndarray<nb::numpy, double, nb::shape<-1>>;

Int64Array to_int64_ndarray(std::vector<std::int64_t>&& values);
Float64Array to_float64_ndarray(std::vector<double>&& values);

}  // namespace kelvro
