// Byte views of bytes and one-byte str, and the buffer probe: a C-contiguous
// buffer with a one-letter native-order format whose item size matches
// becomes a typed element view; anything else is rejected without raising,
// with the reason kept for the caller's message.
#include "core/byte_view.hpp"

#include <cstring>

#include "core/errors.hpp"

namespace kelvro {

std::size_t dtype_element_size(DtypeCode code) {
    switch (code) {
        case DtypeCode::int8: case DtypeCode::uint8: return 1;
        case DtypeCode::int16: case DtypeCode::uint16: case DtypeCode::float16: return 2;
        case DtypeCode::int32: case DtypeCode::uint32: case DtypeCode::float32: return 4;
        case DtypeCode::int64: case DtypeCode::uint64: case DtypeCode::float64: return 8;
        default: return 0;
    }
}

BufferProbe::BufferProbe(BufferProbe&& other) noexcept
    : view_(other.view_), held_(other.held_), rejected_(other.rejected_), dtype_(other.dtype_),
      refusal_(other.refusal_), refused_dtype_(other.refused_dtype_) {
    other.view_ = Py_buffer{};
    other.held_ = false;
    other.rejected_ = false;
    other.dtype_ = DtypeCode::none;
    other.refusal_ = ProbeRefusal::none;
    other.refused_dtype_ = DtypeCode::none;
}

BufferProbe& BufferProbe::operator=(BufferProbe&& other) noexcept {
    if (this != &other) {
        release();
        view_ = other.view_;
        held_ = other.held_;
        rejected_ = other.rejected_;
        dtype_ = other.dtype_;
        refusal_ = other.refusal_;
        refused_dtype_ = other.refused_dtype_;
        other.view_ = Py_buffer{};
        other.held_ = false;
        other.rejected_ = false;
        other.dtype_ = DtypeCode::none;
        other.refusal_ = ProbeRefusal::none;
        other.refused_dtype_ = DtypeCode::none;
    }
    return *this;
}

void BufferProbe::release() noexcept {
    if (held_) {
        PyBuffer_Release(&view_);
        held_ = false;
    }
}

std::uint64_t BufferProbe::element_count() const {
    std::size_t size = dtype_element_size(dtype_);
    return (held_ && size) ? byte_length() / size : 0;
}

ByteView byte_view(PyObject* object, ByteSource source) {
    ByteView v;
    if (source == ByteSource::bytes) {
        char* data = nullptr;
        Py_ssize_t size = 0;
        if (PyBytes_AsStringAndSize(object, &data, &size) != 0) throw nb::python_error();
        v.data = reinterpret_cast<const std::uint8_t*>(data);
        v.length = static_cast<std::uint64_t>(size);
    } else {
        v.data = static_cast<const std::uint8_t*>(PyUnicode_DATA(object));
        v.length = static_cast<std::uint64_t>(PyUnicode_GET_LENGTH(object));
    }
    return v;
}

// Maps one buffer-protocol format character to its element type.
static DtypeCode dtype_for_format(char c) {
    switch (c) {
        case 'b': return DtypeCode::int8;
        case 'B': return DtypeCode::uint8;
        case 'h': return DtypeCode::int16;
        case 'H': return DtypeCode::uint16;
        case 'i': return DtypeCode::int32;
        case 'I': return DtypeCode::uint32;
        case 'l': case 'q': return DtypeCode::int64;
        case 'L': case 'Q': return DtypeCode::uint64;
        case 'e': return DtypeCode::float16;
        case 'f': return DtypeCode::float32;
        case 'd': return DtypeCode::float64;
        default: return DtypeCode::none;
    }
}

// The element type of an export: one supported format letter after any
// byte-order prefixes, with the item size the export declares.  `foreign`
// tells whether a prefix asked for big-endian (network) order, which the
// element readers, reading native x86-64 order, cannot honour.
static DtypeCode export_dtype(const Py_buffer& view, bool& foreign) {
    foreign = false;
    const char* fmt = view.format;
    if (!fmt) return DtypeCode::none;
    while (*fmt && std::strchr("@=<>!|", *fmt)) {
        if (*fmt == '>' || *fmt == '!') foreign = true;
        ++fmt;
    }
    if (fmt[0] == '\0' || fmt[1] != '\0') return DtypeCode::none;
    const DtypeCode code = dtype_for_format(fmt[0]);
    if (static_cast<std::size_t>(view.itemsize) != dtype_element_size(code)) return DtypeCode::none;
    return code;
}

// The element type of an export refused as C-contiguous, asked again with
// strides: a supported type means that the layout is what is wrong.  The
// second export only names the fault; nothing is read from it.
static DtypeCode strided_export_dtype(PyObject* object) {
    Py_buffer view{};
    if (PyObject_GetBuffer(object, &view, PyBUF_RECORDS_RO) != 0) {
        PyErr_Clear();
        return DtypeCode::none;
    }
    bool foreign = false;
    const DtypeCode code = export_dtype(view, foreign);
    PyBuffer_Release(&view);
    return code;
}

BufferProbe probe_buffer(PyObject* object) noexcept {
    BufferProbe p;
    if (!object || PyBytes_Check(object) || PyUnicode_Check(object) || !PyObject_CheckBuffer(object))
        return p;
    if (PyObject_GetBuffer(object, &p.view_, PyBUF_C_CONTIGUOUS | PyBUF_FORMAT) != 0) {
        PyErr_Clear();
        p.view_ = Py_buffer{};
        p.rejected_ = true;
        p.refused_dtype_ = strided_export_dtype(object);
        p.refusal_ = p.refused_dtype_ == DtypeCode::none ? ProbeRefusal::dtype
                                                         : ProbeRefusal::not_contiguous;
        return p;
    }
    p.held_ = true;
    // A big-endian or network-order buffer is refused rather than read with
    // the wrong byte order.
    bool foreign = false;
    const DtypeCode code = export_dtype(p.view_, foreign);
    if (code == DtypeCode::none || foreign) {
        p.release();
        p.view_ = Py_buffer{};
        p.rejected_ = true;
        p.refusal_ = code == DtypeCode::none ? ProbeRefusal::dtype : ProbeRefusal::byte_order;
        p.refused_dtype_ = code;
        return p;
    }
    p.dtype_ = code;
    return p;
}

std::string refused_array_message(const BufferProbe& probe, const char* subject,
                                  const char* dtype_message, bool (*reads)(DtypeCode)) {
    if (reads && !reads(probe.refused_dtype())) return dtype_message;
    switch (probe.refusal()) {
        case ProbeRefusal::byte_order:
            return std::string(subject) +
                   " has non-native byte order; elements are read in native byte order, so "
                   "convert it first (arr.astype(arr.dtype.newbyteorder('=')))";
        case ProbeRefusal::not_contiguous:
            return std::string(subject) +
                   " is not C-contiguous; elements are read as one contiguous block, so copy it "
                   "first (numpy.ascontiguousarray(arr))";
        default: return dtype_message;
    }
}

nb::object pin_buffer(nb::handle object) {
    PyObject* o = object.ptr();
    if (PyBytes_Check(o) || PyUnicode_Check(o) || !PyObject_CheckBuffer(o))
        return nb::borrow(object);
    PyObject* view = PyMemoryView_FromObject(o);
    if (!view) {
        PyErr_Clear();
        return nb::borrow(object);
    }
    return nb::steal(view);
}

ByteView byte_view_or_raise(PyObject* object, const char* message) {
    if (PyBytes_Check(object)) return byte_view(object, ByteSource::bytes);
    if (is_latin1_str(object)) return byte_view(object, ByteSource::latin1_str);
    raise_type_error(message);
}

TargetByteViews target_byte_views(PyObject* targets, const char* message) {
    PyObject* seq = PySequence_Fast(targets, kTargetsSequenceMessage);
    if (!seq) throw nb::python_error();
    nb::object owner = nb::steal(seq);
    TargetByteViews out;
    Py_ssize_t n = PySequence_Fast_GET_SIZE(seq);
    out.targets.reserve(static_cast<std::size_t>(n));
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* item = PySequence_Fast_GET_ITEM(seq, i);
        ByteView v = byte_view_or_raise(item, message);
        out.targets.emplace_back(v.data, v.data + v.length);
        if (v.length > out.longest) out.longest = v.length;
    }
    return out;
}

}  // namespace kelvro
