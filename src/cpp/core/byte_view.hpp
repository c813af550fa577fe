// Borrowed views of bytes / one-byte str storage, and buffer-protocol probes.
#pragma once

#include <Python.h>
#include <nanobind/nanobind.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kelvro {

namespace nb = nanobind;

enum class ByteSource : std::uint8_t { bytes = 1, latin1_str = 2 };

// Pointer and length over the 8-bit content of a bytes object or a str of
// one-byte storage kind.  Valid while the object is alive.
struct ByteView {
    const std::uint8_t* data = nullptr;
    std::uint64_t length = 0;
};

// Element type of a held buffer probe.
enum class DtypeCode : std::uint8_t {
    none = 0,
    int8 = 1, uint8 = 2, int16 = 3, uint16 = 4, int32 = 5, uint32 = 6,
    int64 = 7, uint64 = 8, float16 = 9, float32 = 10, float64 = 11,
};

// Size in bytes of one element of a code (0 for none).
std::size_t dtype_element_size(DtypeCode code);

// Why a probe was rejected: its element type (an unsupported, missing or
// structured format, or an export that failed outright), or the layout of
// elements of a supported type (non-native byte order, not C-contiguous).
enum class ProbeRefusal : std::uint8_t { none = 0, dtype, byte_order, not_contiguous };

// A buffer-protocol view with its element type.  States: all zero (not an
// array), held (owns the buffer, dtype != none) or rejected.  Move-only; a
// held probe releases its buffer when destroyed.
class BufferProbe {
public:
    BufferProbe() = default;
    BufferProbe(const BufferProbe&) = delete;
    BufferProbe& operator=(const BufferProbe&) = delete;
    BufferProbe(BufferProbe&& other) noexcept;
    BufferProbe& operator=(BufferProbe&& other) noexcept;
    ~BufferProbe() { release(); }

    void release() noexcept;

    bool held() const { return held_; }
    bool rejected() const { return rejected_; }
    ProbeRefusal refusal() const { return refusal_; }
    // The supported element type of an export refused for its layout.
    DtypeCode refused_dtype() const { return refused_dtype_; }
    DtypeCode dtype() const { return dtype_; }
    const void* data() const { return view_.buf; }
    std::uint64_t byte_length() const { return held_ ? static_cast<std::uint64_t>(view_.len) : 0; }
    // Number of elements: byte length / element size of the code.
    std::uint64_t element_count() const;

    friend BufferProbe probe_buffer(PyObject* object) noexcept;

private:
    Py_buffer view_{};
    bool held_ = false;
    bool rejected_ = false;
    DtypeCode dtype_ = DtypeCode::none;
    ProbeRefusal refusal_ = ProbeRefusal::none;
    DtypeCode refused_dtype_ = DtypeCode::none;
};

// Whether an object is bytes (or subclass) / a str (or subclass) of
// one-byte storage kind.
inline bool is_bytes(PyObject* o) { return PyBytes_Check(o); }
inline bool is_str(PyObject* o) { return PyUnicode_Check(o); }
inline bool is_latin1_str(PyObject* o) {
    return PyUnicode_Check(o) && PyUnicode_KIND(o) == PyUnicode_1BYTE_KIND;
}
inline bool is_byte_compatible(PyObject* o) { return is_bytes(o) || is_latin1_str(o); }

ByteView byte_view(PyObject* object, ByteSource source);
BufferProbe probe_buffer(PyObject* object) noexcept;

// The TypeError text for a rejected probe: what is wrong with the layout
// when its elements are of a type the caller reads ("<subject> has
// non-native byte order; ..." or "<subject> is not C-contiguous; ..."), else
// `dtype_message`, the caller's refusal of the element type.  `reads`
// picks the caller's element types (null: all of them).
std::string refused_array_message(const BufferProbe& probe, const char* subject,
                                  const char* dtype_message,
                                  bool (*reads)(DtypeCode) = nullptr);

// An argument that exports a buffer (other than bytes and str), read once: a
// memoryview over one export of it, so that every later probe sees the same
// memory, element type and length however the object's own __buffer__
// answers the next time it is asked.  Any other object, and an exporter that
// refuses, comes back as it is.
nb::object pin_buffer(nb::handle object);

ByteView byte_view_or_raise(PyObject* object, const char* message);

struct TargetByteViews {
    std::vector<std::vector<std::uint8_t>> targets;
    std::uint64_t longest = 0;
};
TargetByteViews target_byte_views(PyObject* targets, const char* message);

}  // namespace kelvro
