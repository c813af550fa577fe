#include "metrics/pair_ids.hpp"

namespace kelvro::metrics {

namespace {

// The ids of a query's code points; false past kMaxIds distinct ones.
template <class T>
bool add_code_points(ByteIdTable& table, const T* s, std::uint64_t m, std::uint8_t* out) {
    for (std::uint64_t i = 0; i < m; ++i) {
        const std::uint8_t id = table.add(s[i]);
        if (id == 0) return false;
        out[i] = id;
    }
    return true;
}

template <class T>
void find_code_points(const ByteIdTable& table, const T* s, std::uint64_t n, std::uint8_t* out) {
    for (std::uint64_t j = 0; j < n; ++j) out[j] = table.find(s[j]);
}

// What the items of an exact list or tuple are: all exact ints of 64 bits
// at most, all exact str, none (empty), or anything else.
enum class Items { none, ints, strs, other };

Items first_items(PyObject* seq) {
    if (!PyList_CheckExact(seq) && !PyTuple_CheckExact(seq)) return Items::other;
    if (PySequence_Fast_GET_SIZE(seq) == 0) return Items::none;
    PyObject* first = PySequence_Fast_ITEMS(seq)[0];
    if (PyLong_CheckExact(first)) return Items::ints;
    if (PyUnicode_CheckExact(first)) return Items::strs;
    return Items::other;
}

}  // namespace

std::uint8_t* PairByteIds::reserve(std::uint64_t m, std::uint64_t n) {
    m_ = m;
    n_ = n;
    if (m + n <= kLocal) {
        ids_ = local_;
    } else {
        heap_.resize(checked_cells(m + n, 1, 1));
        ids_ = heap_.data();
    }
    table_.reset(m);
    return ids_;
}

bool PairByteIds::read_str(PyObject* query, PyObject* target) {
    std::uint8_t* out = reserve(static_cast<std::uint64_t>(PyUnicode_GET_LENGTH(query)),
                                static_cast<std::uint64_t>(PyUnicode_GET_LENGTH(target)));
    if (!visit_code_units(query, [&](const auto* s, std::uint64_t m) {
            return add_code_points(table_, s, m, out);
        }))
        return false;
    visit_code_units(target, [&](const auto* s, std::uint64_t n) {
        find_code_points(table_, s, n, out + m_);
    });
    return true;
}

bool PairByteIds::read_items(PyObject* query, PyObject* target) {
    const Items q_items = first_items(query), t_items = first_items(target);
    if (q_items == Items::other || t_items == Items::other) return false;
    const Items items = q_items == Items::none ? t_items : q_items;
    if (t_items != Items::none && t_items != items) return false;
    PyObject* const* q = PySequence_Fast_ITEMS(query);
    PyObject* const* t = PySequence_Fast_ITEMS(target);
    std::uint8_t* out = reserve(static_cast<std::uint64_t>(PySequence_Fast_GET_SIZE(query)),
                                static_cast<std::uint64_t>(PySequence_Fast_GET_SIZE(target)));
    std::uint8_t* target_out = out + m_;
    std::uint64_t key;
    if (items == Items::strs) {
        for (std::uint64_t i = 0; i < m_; ++i) {
            if (!exact_str_hash(q[i], key)) return false;
            if ((out[i] = table_.add_str(q[i], key)) == 0) return false;
        }
        for (std::uint64_t j = 0; j < n_; ++j) {
            if (!exact_str_hash(t[j], key)) return false;
            target_out[j] = table_.find_str(t[j], key);
        }
        return true;
    }
    for (std::uint64_t i = 0; i < m_; ++i) {
        if (!exact_int_value(q[i], key)) return false;
        if ((out[i] = table_.add(key)) == 0) return false;
    }
    for (std::uint64_t j = 0; j < n_; ++j) {
        if (!exact_int_value(t[j], key)) return false;
        target_out[j] = table_.find(key);
    }
    return true;
}

bool PairByteIds::read(PyObject* query, PyObject* target) {
    if (PyUnicode_Check(query)) return PyUnicode_Check(target) && read_str(query, target);
    return read_items(query, target);
}

}  // namespace kelvro::metrics
