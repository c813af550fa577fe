// One-dimensional NumPy result arrays that take over a native vector's buffer
// (no copy); a capsule owns the buffer and frees it with the last view.
#pragma once

#include <nanobind/nanobind.h>

#include <cstdint>
#include <vector>

namespace kelvro {

namespace nb = nanobind;

// Binds NumPy's array interface; called once when a module loads, before
// any result array is made.  Raises what the import raised.
void prepare_result_arrays();

// The arrays are made directly through NumPy's array interface: the binding
// layer's own export goes through the buffer protocol and a memoryview,
// which cost more than a one-to-many call of a few targets.
nb::object to_int64_ndarray(std::vector<std::int64_t>&& values);
nb::object to_float64_ndarray(std::vector<double>&& values);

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
