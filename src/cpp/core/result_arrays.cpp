#include "core/result_arrays.hpp"

// The array interface's function table is this file's alone.
#define NPY_NO_DEPRECATED_API NPY_1_7_API_VERSION
#include <numpy/arrayobject.h>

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

void prepare_result_arrays() {
    if (PyArray_ImportNumPyAPI() < 0) throw nb::python_error();
}

namespace {

template <class T>
nb::object vector_to_ndarray(std::vector<T>&& values, int type, void (*destroy)(void*) noexcept) {
    npy_intp shape[1] = {static_cast<npy_intp>(values.size())};
    if (values.empty()) {
        PyObject* array = PyArray_SimpleNew(1, shape, type);
        if (!array) throw nb::python_error();
        return nb::steal(array);
    }
    auto owner = std::make_unique<std::vector<T>>(std::move(values));
    T* data = owner->data();
    // The capsule owns the vector from here on (also if the array fails).
    nb::capsule capsule(owner.get(), destroy);
    owner.release();
    PyObject* array = PyArray_SimpleNewFromData(1, shape, type, data);
    if (!array) throw nb::python_error();
    nb::object result = nb::steal(array);
    // The array takes the capsule's reference, also when this fails.
    if (PyArray_SetBaseObject(reinterpret_cast<PyArrayObject*>(array),
                              capsule.release().ptr()) < 0)
        throw nb::python_error();
    return result;
}

}  // namespace

// The type of the 8-byte integers a buffer of format 'q' gives (int64 by
// size; NumPy prints it with its dtype), as the two-dimensional results
// and the arrays of earlier builds have.
static_assert(sizeof(long long) == sizeof(std::int64_t));

nb::object to_int64_ndarray(std::vector<std::int64_t>&& values) {
    return vector_to_ndarray(std::move(values), NPY_LONGLONG, &delete_int64_owner);
}

nb::object to_float64_ndarray(std::vector<double>&& values) {
    return vector_to_ndarray(std::move(values), NPY_FLOAT64, &delete_float64_owner);
}

}  // namespace kelvro
