/*
 * Turns Python strings and bytes into plain byte strings, reduces those to upper-case letters, and
 * edits the results in place for the encoders. Conversion may let bytes of 128 and above through
 * from one-byte strings, and the letter filter then drops them along with digits, spaces and
 * punctuation.
 */
#include "phonetic/phonetic_text.hpp"

#include "core/byte_view.hpp"
#include "core/errors.hpp"

namespace kelvro::phonetic {

std::string phonetic_input(nb::handle object) {
    PyObject* o = object.ptr();
    if (PyBytes_Check(o)) {
        ByteView v = byte_view(o, ByteSource::bytes);
        return std::string(reinterpret_cast<const char*>(v.data), v.length);
    }
    if (PyUnicode_Check(o)) {
        const int kind = PyUnicode_KIND(o);
        if (kind == PyUnicode_1BYTE_KIND) {
            ByteView v = byte_view(o, ByteSource::latin1_str);
            return std::string(reinterpret_cast<const char*>(v.data), v.length);
        }
        const void* data = PyUnicode_DATA(o);
        const Py_ssize_t length = PyUnicode_GET_LENGTH(o);
        std::string out;
        for (Py_ssize_t i = 0; i < length; ++i) {
            const Py_UCS4 cp = PyUnicode_READ(kind, data, i);
            if (cp < 128) out.push_back(static_cast<char>(cp));
        }
        return out;
    }
    raise_type_error(kPhoneticInputMessage);
}

std::string upper_letters(std::string_view input) {
    std::string w;
    w.reserve(input.size());
    for (char byte : input)
        if (char c = upper_letter(byte)) w.push_back(c);
    return w;
}

void replace_all(std::string& w, std::string_view pattern, std::string_view replacement) {
    const std::size_t k = pattern.size();
    // A one-byte pattern needs no search, but replacement must then hold at least one byte.
    if (k == 1) {
        for (char& c : w)
            if (c == pattern[0]) c = replacement[0];
        return;
    }
    std::size_t p = w.find(pattern);
    while (p != std::string::npos) {
        w.replace(p, k, replacement);
        // Resuming at p + k skips the text just written, so a replacement that contains the
        // pattern is not rewritten again. This relies on both having the same length.
        p = w.find(pattern, p + k);
    }
}

void collapse_runs(std::string& w, char c) {
    std::size_t out = 0;
    for (std::size_t i = 0; i < w.size(); ++i) {
        // The comparison is with the last byte kept, so AABA collapsed on A gives ABA.
        if (w[i] == c && out > 0 && w[out - 1] == c) continue;
        w[out++] = w[i];
    }
    w.resize(out);
}

}  // namespace kelvro::phonetic
