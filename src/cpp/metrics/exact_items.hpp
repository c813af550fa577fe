// Items whose equality runs no Python code: an exact int equals another
// exactly when their values are equal, an exact str another exactly when
// their contents are.  Reading them in place is safe while nothing else
// runs, as no call on them can reach Python code.
#pragma once

#include <Python.h>

#include <cstdint>
#include <cstring>

#include "core/id_hash.hpp"

namespace kelvro::metrics {

// The value of an exact int of 64 bits at most (two's complement); false
// for any other item and for a larger int.
inline bool exact_int_value(PyObject* item, std::uint64_t& value) {
    if (!PyLong_CheckExact(item)) return false;
    if (PyUnstable_Long_IsCompact(reinterpret_cast<PyLongObject*>(item))) [[likely]] {
        value = static_cast<std::uint64_t>(
            PyUnstable_Long_CompactValue(reinterpret_cast<PyLongObject*>(item)));
        return true;
    }
#if PyLong_SHIFT == 30
    // Two or three digits (past 30 bits, as 64-bit keys of any kind are):
    // read in place too.
    const _PyLongValue& lv = reinterpret_cast<PyLongObject*>(item)->long_value;
    const std::uintptr_t digits = lv.lv_tag >> _PyLong_NON_SIZE_BITS;
    if (digits <= 3) {
        std::uint64_t mag = std::uint64_t(lv.ob_digit[0]) | std::uint64_t(lv.ob_digit[1]) << 30;
        if (digits == 3) {
            if (lv.ob_digit[2] >= 16) return false;  // 2^64 or more
            mag |= std::uint64_t(lv.ob_digit[2]) << 60;
        }
        const bool negative = (lv.lv_tag & _PyLong_SIGN_MASK) == 2;
        if (mag > (std::uint64_t(1) << 63) - (negative ? 0 : 1)) return false;
        value = negative ? std::uint64_t(0) - mag : mag;
        return true;
    }
    return false;  // four digits or more: 2^90 or more
#else
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(item, &overflow);
    if (overflow) return false;
    if (v == -1 && PyErr_Occurred()) {
        PyErr_Clear();
        return false;
    }
    value = static_cast<std::uint64_t>(v);
    return true;
#endif
}

// Whether every one of n items is an exact int.  Four types are compared
// a step with one branch: the scan of a long list stays a short loop of
// loads, wherever the compiler places it.
inline bool all_exact_ints(PyObject* const* items, std::uint64_t n) {
    PyTypeObject* const type = &PyLong_Type;
    std::uint64_t j = 0;
    for (; j + 4 <= n; j += 4)
        if ((Py_TYPE(items[j]) != type) | (Py_TYPE(items[j + 1]) != type) |
            (Py_TYPE(items[j + 2]) != type) | (Py_TYPE(items[j + 3]) != type))
            return false;
    for (; j < n; ++j)
        if (Py_TYPE(items[j]) != type) return false;
    return true;
}

// The key of an exact int for a table that compares IntValueOrDigest: its
// value when it fits 64 bits (keyed null), else the digest of its value
// (keyed the item).  Runs no Python code.
inline std::uint64_t exact_int_key(PyObject* item, PyObject*& keyed) {
    std::uint64_t value;
    if (exact_int_value(item, value)) {
        keyed = nullptr;
        return value;
    }
    keyed = item;
    return id_hash_int(item, id_hash_seed);
}

// The hash of an exact str (str hashing runs no Python code and keeps the
// value once computed: read where the str keeps it, -1 before).  False for
// any other item.
inline bool exact_str_hash(PyObject* item, std::uint64_t& hash) {
    if (!PyUnicode_CheckExact(item)) return false;
    Py_hash_t h = reinterpret_cast<PyASCIIObject*>(item)->hash;
    if (h != -1) {
        hash = static_cast<std::uint64_t>(h);
        return true;
    }
    h = PyObject_Hash(item);
    if (h == -1) {
        PyErr_Clear();
        return false;
    }
    hash = static_cast<std::uint64_t>(h);
    return true;
}

// a == b for two exact str: one storage kind per content, so equal strings
// have equal lengths, kinds and code units.  One-character items (lists of
// characters) are compared without a call.
inline bool equal_exact_str(PyObject* a, PyObject* b) {
    const Py_ssize_t n = PyUnicode_GET_LENGTH(a);
    const unsigned kind = PyUnicode_KIND(a);
    if (n != PyUnicode_GET_LENGTH(b) || kind != PyUnicode_KIND(b)) return false;
    const void* x = PyUnicode_DATA(a);
    const void* y = PyUnicode_DATA(b);
    if (n == 1) return PyUnicode_READ(kind, x, 0) == PyUnicode_READ(kind, y, 0);
    return std::memcmp(x, y, static_cast<std::size_t>(n) * kind) == 0;
}

}  // namespace kelvro::metrics
