// Shared pieces of the wide-token converters (pairs and batches): code
// points of a str at its storage kind, dense 16-bit ids of code points, and
// the raw elements of a held buffer.  SSE4.1 module only.
#pragma once

#include "core/backend.hpp"

#if defined(KELVRO_VARNEL)

#include <Python.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/byte_view.hpp"
#include "core/errors.hpp"
#include "core/symbol_id_table.hpp"

namespace kelvro {

inline constexpr const char* kWideUnicodeLimitMessage =
    "wide unicode tokeniser supports at most 65 535 distinct codepoints; consider chunking the "
    "input or extending the Farrar kernel to uint32 tokens";

// Calls fn(code_point) for every code point of a str, read at its storage
// kind; stops early when fn returns false.  Returns false when it stopped.
template <class F>
inline bool each_code_point(PyObject* str, F&& fn) {
    const void* data = PyUnicode_DATA(str);
    const Py_ssize_t n = PyUnicode_GET_LENGTH(str);
    switch (PyUnicode_KIND(str)) {
        case PyUnicode_1BYTE_KIND: {
            auto p = static_cast<const Py_UCS1*>(data);
            for (Py_ssize_t i = 0; i < n; ++i)
                if (!fn(std::uint32_t(p[i]))) return false;
            return true;
        }
        case PyUnicode_2BYTE_KIND: {
            auto p = static_cast<const Py_UCS2*>(data);
            for (Py_ssize_t i = 0; i < n; ++i)
                if (!fn(std::uint32_t(p[i]))) return false;
            return true;
        }
        default: {
            auto p = static_cast<const Py_UCS4*>(data);
            for (Py_ssize_t i = 0; i < n; ++i)
                if (!fn(std::uint32_t(p[i]))) return false;
            return true;
        }
    }
}

// The elements of a held probe as tokens of their own size.  A probe of
// another element size would be read past its end: refused.
template <class T>
inline std::vector<T> probe_tokens(const BufferProbe& probe) {
    if (dtype_element_size(probe.dtype()) != sizeof(T))
        raise_runtime_error("wide-token converter: array element size differs from the token size");
    const std::uint64_t n = probe.element_count();
    std::vector<T> out(static_cast<std::size_t>(n));
    if (n) std::memcpy(out.data(), probe.data(), static_cast<std::size_t>(n) * sizeof(T));
    return out;
}

// Dense ids: code point -> id, 0xFFFF marking an absent basic-plane entry
// (ids stop at 65,534).
class DenseIds {
public:
    DenseIds() : bmp_(65536, kAbsent) {}
    std::uint16_t id_of(std::uint32_t c) {
        if (c < 65536) {
            std::uint16_t& slot = bmp_[c];
            if (slot == kAbsent) slot = next_id();
            return slot;
        }
        const std::uint32_t a = astral_.add(c);
        if (a <= astral_ids_.size()) return astral_ids_[a - 1];
        const std::uint16_t id = next_id();
        astral_ids_.push_back(id);
        return id;
    }
    std::uint64_t size() const { return count_; }

private:
    static constexpr std::uint16_t kAbsent = 0xFFFF;
    std::uint16_t next_id() {
        if (count_ >= 65535) raise_value_error(kWideUnicodeLimitMessage);
        return static_cast<std::uint16_t>(count_++);
    }
    std::vector<std::uint16_t> bmp_;
    SymbolIdTable astral_;                 // astral code point -> 1, 2, ...
    std::vector<std::uint16_t> astral_ids_;  // their ids, by astral number - 1
    std::uint64_t count_ = 0;
};

inline std::vector<std::uint16_t> dense_ids(DenseIds& ids, PyObject* str) {
    std::vector<std::uint16_t> out;
    out.reserve(static_cast<std::size_t>(PyUnicode_GET_LENGTH(str)));
    each_code_point(str, [&](std::uint32_t c) {
        out.push_back(ids.id_of(c));
        return true;
    });
    return out;
}

}  // namespace kelvro

#endif  // KELVRO_VARNEL
