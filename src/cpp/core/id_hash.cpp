#include "core/id_hash.hpp"

#include <sys/random.h>

#include <chrono>
#include <memory>
#include <new>

namespace kelvro {

namespace {

std::uint64_t draw_seed() {
    std::uint64_t seed = 0;
    if (getrandom(&seed, sizeof seed, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof seed))
        return seed;
    // No entropy yet (very early boot): the clock and where this process
    // was loaded, which a caller cannot read either.
    const auto now = static_cast<std::uint64_t>(
        std::chrono::steady_clock::now().time_since_epoch().count());
    return id_hash<true>(now, reinterpret_cast<std::uintptr_t>(&seed) ^
                            reinterpret_cast<std::uintptr_t>(&draw_seed));
}

}  // namespace

const std::uint64_t id_hash_seed = draw_seed();

// Whether an int's digits are read where it keeps them (30-bit digits in
// the layout of 3.12 and 3.13); else its bytes through the C API.
#if PY_VERSION_HEX < 0x030E0000 && PyLong_SHIFT == 30 && !defined(KELVRO_INT_BYTES)
#define KELVRO_INT_DIGITS 1
#else
#define KELVRO_INT_DIGITS 0
#endif

#if !KELVRO_INT_DIGITS
namespace {

// Writes the value of v in `bytes` bytes (a multiple of 8) at out, two's
// complement, little-endian, sign-extended; the bytes its value needs (a
// function of the value alone), which may be more than `bytes`, in which
// case out holds nothing usable.
std::size_t int_bytes(PyObject* v, std::uint64_t* out, std::size_t bytes) {
#if PY_VERSION_HEX >= 0x030D0000
    const Py_ssize_t need = PyLong_AsNativeBytes(v, out, static_cast<Py_ssize_t>(bytes),
                                                 Py_ASNATIVEBYTES_LITTLE_ENDIAN);
    if (need < 0) {
        PyErr_Clear();  // an exact int: not reached
        throw std::bad_alloc();
    }
    return static_cast<std::size_t>(need);
#else
    // The magnitude's bits and one for the sign.
    const std::size_t need = _PyLong_NumBits(v) / 8 + 1;
    if (need <= bytes &&
        _PyLong_AsByteArray(reinterpret_cast<PyLongObject*>(v),
                            reinterpret_cast<unsigned char*>(out), bytes, 1, 1) != 0) {
        PyErr_Clear();  // fits: not reached
        throw std::bad_alloc();
    }
    return need;
#endif
}

}  // namespace
#endif

std::uint64_t id_hash_int(PyObject* exact_int, std::uint64_t seed) {
#if KELVRO_INT_DIGITS
    // Read where the int keeps its value: the magnitude's 30-bit digits
    // (the most significant one not zero), two to a word, after the count
    // and the sign.
    const _PyLongValue& lv = reinterpret_cast<PyLongObject*>(exact_int)->long_value;
    const std::size_t digits = lv.lv_tag >> _PyLong_NON_SIZE_BITS;
    const std::uint64_t negative = (lv.lv_tag & _PyLong_SIGN_MASK) == 2;
    const digit* d = lv.ob_digit;
    std::uint64_t h = id_hash<true>(std::uint64_t(digits) << 1 | negative, seed);
    std::size_t i = 0;
    for (; i + 2 <= digits; i += 2) {
        const std::uint64_t w = std::uint64_t(d[i]) | std::uint64_t(d[i + 1]) << 32;
        h = id_hash<true>(h ^ w, seed) + w;
    }
    if (i < digits) h = id_hash<true>(h ^ d[i], seed) + d[i];
    return id_hash<true>(h, seed);
#else
    // Up to 511 bits on the stack.
    std::uint64_t local[8];
    const std::size_t need = int_bytes(exact_int, local, sizeof local);
    const std::size_t words = (need + 7) / 8;
    if (need <= sizeof local) return id_hash_words(local, words, seed);
    std::unique_ptr<std::uint64_t[]> heap(new std::uint64_t[words]);
    if (int_bytes(exact_int, heap.get(), words * 8) > words * 8) throw std::bad_alloc();
    return id_hash_words(heap.get(), words, seed);
#endif
}

}  // namespace kelvro
