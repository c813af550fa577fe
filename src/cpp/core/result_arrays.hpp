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

// Capsule destructors.  Each does nothing for a null pointer.
// The owner of an int64 / float64 result: a heap std::vector.
void delete_int64_owner(void* owner) noexcept;
void delete_float64_owner(void* owner) noexcept;
// cdist's two-dimensional result buffers: blocks from malloc / aligned_alloc.
void delete_cdist_int64_owner(void* owner) noexcept;
void delete_cdist_float64_owner(void* owner) noexcept;
// A plain heap array allocated with new double[n].
void delete_float64_array(void* array) noexcept;

}  // namespace kelvro
