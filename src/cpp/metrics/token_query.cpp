#include "metrics/token_query.hpp"

#include <cstring>
#include <variant>

#include "core/token_pair.hpp"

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

void TokenQuery::build_exact_slots() {
    const std::size_t n = query_items_.size();
    if (n == 0) return;
    PyTypeObject* type = Py_TYPE(query_items_[0]);
    if (type != &PyUnicode_Type && type != &PyLong_Type) return;
    for (PyObject* item : query_items_)
        if (Py_TYPE(item) != type) return;
    std::size_t capacity = 8;
    while (capacity < 2 * n) capacity *= 2;
    exact_slots_.assign(capacity, ExactSlot{0, nullptr, 0});
    const std::uint64_t* ids = objects_->keys.data();
    for (std::size_t i = 0; i < n; ++i) {
        PyObject* item = query_items_[i];
        const Py_hash_t h = PyObject_Hash(item);  // str and int: no Python code
        if (h == -1) throw nb::python_error();
        std::size_t s = static_cast<std::size_t>(h) & (capacity - 1);
        // Equal items have one id: the first one's slot serves them all.
        while (exact_slots_[s].key && exact_slots_[s].id != ids[i]) s = (s + 1) & (capacity - 1);
        exact_slots_[s] = ExactSlot{h, item, ids[i]};
    }
    exact_type_ = type;
}

namespace {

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

}  // namespace

std::uint64_t TokenQuery::exact_id(PyObject* item) const {
    const Py_hash_t h = PyObject_Hash(item);
    if (h == -1) throw nb::python_error();
    const std::size_t mask = exact_slots_.size() - 1;
    for (std::size_t s = static_cast<std::size_t>(h) & mask; exact_slots_[s].key;
         s = (s + 1) & mask) {
        const ExactSlot& slot = exact_slots_[s];
        if (slot.hash != h) continue;
        if (slot.key == item) return slot.id;
        const int eq = PyObject_RichCompareBool(slot.key, item, Py_EQ);
        if (eq < 0) throw nb::python_error();
        if (eq) return slot.id;
    }
    return 0;
}

inline std::uint64_t TokenQuery::str_id(PyObject* item) const {
    // The hash a str keeps once it has been computed (-1 before).
    Py_hash_t h = reinterpret_cast<PyASCIIObject*>(item)->hash;
    if (h == -1) {
        h = PyObject_Hash(item);
        if (h == -1) throw nb::python_error();
    }
    const std::size_t mask = exact_slots_.size() - 1;
    for (std::size_t s = static_cast<std::size_t>(h) & mask; exact_slots_[s].key;
         s = (s + 1) & mask) {
        const ExactSlot& slot = exact_slots_[s];
        if (slot.hash == h && (slot.key == item || equal_exact_str(slot.key, item)))
            return slot.id;
    }
    return 0;
}

std::uint64_t TokenQuery::item_id(PyObject* item) const {
    if (Py_TYPE(item) == exact_type_)
        return exact_type_ == &PyUnicode_Type ? str_id(item) : exact_id(item);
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
    const bool str_items = exact_type_ == &PyUnicode_Type;
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* item = items[i];
        if (Py_TYPE(item) == exact_type_) {
            ids[i] = str_items ? str_id(item) : exact_id(item);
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
