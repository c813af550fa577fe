#include "metrics/token_query.hpp"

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
    Py_ssize_t n = PySequence_Fast_GET_SIZE(target);
    ids_.reserve(static_cast<std::size_t>(n));
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* item = items[i];
        if (Py_TYPE(item) != exact_type_ && !rest.is_valid() && PyList_CheckExact(target)) {
            rest = nb::steal(PyList_GetSlice(target, i, n));
            if (!rest.is_valid()) throw nb::python_error();
            items = PySequence_Fast_ITEMS(rest.ptr()) - i;
            item = items[i];
        }
        ids_.push_back(item_id(item));
    }
}

}  // namespace kelvro::metrics
