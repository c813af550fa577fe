// The one-to-many query on the token road: its code points or item ids with
// their match masks built once, and each target's items turned into the
// query's ids through a hashed table of the query's exact str or int items
// (a dictionary lookup for any other item).
#include "metrics/token_query.hpp"

#include <cstring>
#include <variant>

#include "core/token_pair.hpp"
#include "metrics/exact_items.hpp"

namespace kelvro::metrics {

QueryTokens::QueryTokens(std::vector<std::uint64_t> symbols)
    : keys(std::move(symbols)),
      masks(keys.data(), keys.size()) {
    ids.reserve(keys.size());
    for (std::uint64_t k : keys) ids.push_back(masks.id(k));
}

const QueryTokens& TokenQuery::code_points() {
    if (!code_points_) {
        const CodePoints cp = unicode_code_points(query_);
        std::vector<std::uint64_t> keys;
        std::visit([&keys](const auto& v) { keys.assign(v.begin(), v.end()); }, cp.tokens);
        code_points_.emplace(std::move(keys));
        code_points_->text = PyUnicode_DATA(query_);
        code_points_->text_width = PyUnicode_KIND(query_);
    }
    return *code_points_;
}

const QueryTokens& TokenQuery::objects() {
    if (!objects_) {
        query_items_ = sequence_items(query_, "query");
        std::uint64_t counter = 0;
        ObjectTokenContext context{nb::dict(), &counter};
        std::vector<std::uint64_t> ids = tokenise_objects(context, query_items_);
        object_ids_ = context.ids;
        objects_.emplace(std::move(ids));
        build_exact_slots();
    }
    return *objects_;
}

inline Py_hash_t TokenQuery::exact_key(PyObject* item, bool& value) const {
    value = false;
    if (exact_type_ == &PyUnicode_Type) {
        // The hash a str keeps once it has been computed (-1 before).
        const Py_hash_t h = reinterpret_cast<PyASCIIObject*>(item)->hash;
        if (h != -1) return h;
    } else {
        int overflow = 0;
        const long long v = PyLong_AsLongLongAndOverflow(item, &overflow);
        if (!overflow) {
            if (v == -1 && PyErr_Occurred()) throw nb::python_error();
            value = true;
            return static_cast<Py_hash_t>(v);
        }
    }
    const Py_hash_t h = PyObject_Hash(item);  // str and int: no Python code
    if (h == -1) throw nb::python_error();
    return h;
}

inline std::size_t TokenQuery::exact_slot(Py_hash_t key) const {
    return static_cast<std::size_t>((static_cast<std::uint64_t>(key) * 0x9E3779B97F4A7C15ull) >>
                                    exact_shift_);
}

void TokenQuery::build_exact_slots() {
    const std::size_t n = query_items_.size();
    if (n == 0) return;
    PyTypeObject* type = Py_TYPE(query_items_[0]);
    if (type != &PyUnicode_Type && type != &PyLong_Type) return;
    for (PyObject* item : query_items_)
        if (Py_TYPE(item) != type) return;
    exact_type_ = type;
    std::size_t capacity = 8;
    while (capacity < 2 * n) capacity *= 2;
    exact_shift_ = 64 - static_cast<unsigned>(__builtin_ctzll(capacity));
    exact_slots_.assign(capacity, ExactSlot{0, nullptr, 0, false});
    const std::uint64_t* ids = objects_->keys.data();
    for (std::size_t i = 0; i < n; ++i) {
        PyObject* item = query_items_[i];
        bool value;
        const Py_hash_t key = exact_key(item, value);
        std::size_t s = exact_slot(key);
        // Equal items have one id: the first one's slot serves them all.
        while (exact_slots_[s].item && exact_slots_[s].id != ids[i]) s = (s + 1) & (capacity - 1);
        exact_slots_[s] = ExactSlot{key, item, ids[i], value};
    }
}

inline std::uint64_t TokenQuery::exact_id(PyObject* item) const {
    bool value;
    const Py_hash_t key = exact_key(item, value);
    const std::size_t mask = exact_slots_.size() - 1;
    for (std::size_t s = exact_slot(key); exact_slots_[s].item; s = (s + 1) & mask) {
        const ExactSlot& slot = exact_slots_[s];
        if (slot.key != key || slot.value != value) continue;
        // Two ints of one value are equal.
        if (slot.item == item || value) return slot.id;
        if (exact_type_ == &PyUnicode_Type) {
            if (equal_exact_str(slot.item, item)) return slot.id;
            continue;
        }
        const int eq = PyObject_RichCompareBool(slot.item, item, Py_EQ);
        if (eq < 0) throw nb::python_error();
        if (eq) return slot.id;
    }
    return 0;
}

std::uint64_t TokenQuery::item_id(PyObject* item) const {
    if (Py_TYPE(item) == exact_type_) return exact_id(item);
    PyObject* found = PyDict_GetItemWithError(object_ids_.ptr(), item);  // borrowed
    if (!found) {
        if (PyErr_Occurred()) throw nb::python_error();
        return 0;  // no query item is equal to it
    }
    const unsigned long long id = PyLong_AsUnsignedLongLong(found);
    if (id == static_cast<unsigned long long>(-1) && PyErr_Occurred()) throw nb::python_error();
    return id;
}

void TokenQuery::target_ids(PyObject* target) {
    ids_.clear();
    if (!PyList_CheckExact(target) && !PyTuple_CheckExact(target)) {
        const ItemRefs items = sequence_items(target, "target");
        ids_.reserve(items.size());
        for (PyObject* item : items) ids_.push_back(item_id(item));
        return;
    }
    // The items are read where the list or tuple keeps them while looking
    // them up runs no Python code (exact str or int items); before the
    // first lookup that may, the rest of a list is copied, so that nothing
    // Python code does to the list can free an item being read.
    nb::object rest;
    PyObject* const* items = PySequence_Fast_ITEMS(target);
    const Py_ssize_t n = PySequence_Fast_GET_SIZE(target);
    ids_.resize(static_cast<std::size_t>(n));
    std::uint64_t* ids = ids_.data();
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* item = items[i];
        if (Py_TYPE(item) == exact_type_) {
            ids[i] = exact_id(item);
            continue;
        }
        if (!rest.is_valid() && PyList_CheckExact(target)) {
            rest = nb::steal(PyList_GetSlice(target, i, n));
            if (!rest.is_valid()) throw nb::python_error();
            items = PySequence_Fast_ITEMS(rest.ptr()) - i;
            item = items[i];
        }
        ids[i] = item_id(item);
    }
}

}  // namespace kelvro::metrics
