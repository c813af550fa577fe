// The aligned rows of a path: each operation writes one column, a token (or
// the caller's item) or the gap mark, in the form the inputs came in.
#include "core/aligned_rows.hpp"

#include <Python.h>

#include <string>
#include <vector>

#include "core/errors.hpp"
#include "core/kernel_width.hpp"
#include "core/token_pair.hpp"

namespace kelvro {

namespace {

// Bounds guard: the operations come from a traceback of this very pair, so a
// row never runs past its sequence; a broken caller gets an error, not a
// read out of bounds.
[[noreturn]] void row_overrun() {
    PyErr_SetString(PyExc_RuntimeError, "aligned row runs past its sequence");
    throw nb::python_error();
}

// The row of one sequence: tokens widened to 64 bits for str / bytes, the
// caller's items for objects.
template <class Tok>
nb::object render_row(const TokenPair& pair, const TokenVector& tokens, const ItemRefs& items,
                      std::size_t start, std::string_view operations, char gap) {
    if (pair.kind == InputKind::objects) return aligned_tuple(items, start, operations, gap);
    const std::vector<Tok>& source = tokens_of<Tok>(tokens);
    const std::vector<std::uint64_t> values(source.begin(), source.end());
    if (pair.kind == InputKind::str)
        return render_row_utf8(values.data(), values.size(), start, operations, gap);
    return render_row_bytes(values.data(), values.size(), start, operations, gap);
}

template <class Tok>
AlignmentResult render_width(const TokenPair& pair, const AlignmentPath& path) {
    AlignmentResult result;
    result.score = path.score;
    result.query_start = path.query_start;
    result.query_end = path.query_end;
    result.target_start = path.target_start;
    result.target_end = path.target_end;
    result.operations = path.operations;
    result.aligned_query = render_row<Tok>(pair, pair.query, pair.query_items, path.query_start,
                                           path.operations, 'I');
    result.aligned_target = render_row<Tok>(pair, pair.target, pair.target_items,
                                            path.target_start, path.operations, 'D');
    return result;
}

}  // namespace

nb::object render_row_bytes(const std::uint64_t* values, std::size_t count, std::size_t start,
                            std::string_view operations, char gap) {
    std::string out;
    out.reserve(operations.size());
    for (char op : operations) {
        if (op == gap) {
            out.push_back('-');
            continue;
        }
        if (start >= count) row_overrun();
        out.push_back(static_cast<char>(values[start++] & 0xFF));
    }
    PyObject* bytes = PyBytes_FromStringAndSize(out.data(), static_cast<Py_ssize_t>(out.size()));
    if (!bytes) throw nb::python_error();
    return nb::steal(bytes);
}

// The str row, built from the code points themselves (no UTF-8 text and no
// codec in between), so that a str holding lone surrogates renders like any
// other.
nb::object render_row_utf8(const std::uint64_t* values, std::size_t count, std::size_t start,
                           std::string_view operations, char gap) {
    std::vector<Py_UCS4> out;
    out.reserve(operations.size());
    for (char op : operations) {
        if (op == gap) {
            out.push_back('-');
            continue;
        }
        if (start >= count) row_overrun();
        out.push_back(static_cast<Py_UCS4>(values[start++]));
    }
    PyObject* text = PyUnicode_FromKindAndData(PyUnicode_4BYTE_KIND, out.data(),
                                               static_cast<Py_ssize_t>(out.size()));
    if (!text) throw nb::python_error();
    return nb::steal(text);
}

nb::object aligned_tuple(const ItemRefs& items, std::size_t start, std::string_view operations,
                         char gap) {
    PyObject* tuple = PyTuple_New(static_cast<Py_ssize_t>(operations.size()));
    if (!tuple) throw nb::python_error();
    nb::object owner = nb::steal(tuple);
    Py_ssize_t column = 0;
    for (char op : operations) {
        PyObject* entry;
        if (op == gap) {
            entry = Py_None;
        } else {
            if (start >= items.size()) row_overrun();
            entry = items[start++];
        }
        Py_INCREF(entry);
        PyTuple_SET_ITEM(tuple, column++, entry);
    }
    return owner;
}

AlignmentResult render_aligned_rows(const TokenPair& pair, const AlignmentPath& path) {
    return visit_kernel_width(
        pair.width, [&](auto, auto token) { return render_width<decltype(token)>(pair, path); },
        UnsupportedWidth{"unsupported kernel width"});
}

}  // namespace kelvro
