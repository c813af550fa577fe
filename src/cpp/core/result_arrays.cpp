#include "core/result_arrays.hpp"

#include <cstdlib>
#include <memory>

namespace kelvro {

void delete_int64_owner(void* owner) noexcept {
    delete static_cast<std::vector<std::int64_t>*>(owner);
}

void delete_float64_owner(void* owner) noexcept {
    delete static_cast<std::vector<double>*>(owner);
}

void delete_cdist_int64_owner(void* owner) noexcept { std::free(owner); }

void delete_cdist_float64_owner(void* owner) noexcept { std::free(owner); }

void delete_float64_array(void* array) noexcept { delete[] static_cast<double*>(array); }

namespace {

template <class Array, class T>
Array vector_to_ndarray(std::vector<T>&& values, void (*destroy)(void*) noexcept) {
    auto owner = std::make_unique<std::vector<T>>(std::move(values));
    T* data = owner->data();
    const std::size_t n = owner->size();
    // The capsule owns the vector from here on (also if the array fails).
    nb::capsule capsule(owner.get(), destroy);
    owner.release();
    return Array(data, {n}, capsule);
}

}  // namespace

Int64Array to_int64_ndarray(std::vector<std::int64_t>&& values) {
    return vector_to_ndarray<Int64Array>(std::move(values), &delete_int64_owner);
}

Float64Array to_float64_ndarray(std::vector<double>&& values) {
    return vector_to_ndarray<Float64Array>(std::move(values), &delete_float64_owner);
}

}  // namespace kelvro
