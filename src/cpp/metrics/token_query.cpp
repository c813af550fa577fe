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
        build_exact_ids();
    }
    return *objects_;
}

namespace {

// The key of an exact int, with the item when the key is its hash.
inline std::uint64_t exact_int_key(PyObject* item, PyObject*& keyed) {
    std::uint64_t value;
    if (exact_int_value(item, value)) {
        keyed = nullptr;
        return value;
    }
    const Py_hash_t h = PyObject_Hash(item);  // an int: no Python code
    if (h == -1) throw nb::python_error();
    keyed = item;
    return static_cast<std::uint64_t>(h);
}

// The key of an exact str: its hash (which hashing a str cannot fail to
// give).
inline std::uint64_t exact_str_key(PyObject* item) {
    std::uint64_t h = 0;
    exact_str_hash(item, h);
    return h;
}

}  // namespace

void TokenQuery::build_exact_ids() {
    const std::size_t n = query_items_.size();
    if (n == 0) return;
    PyTypeObject* type = Py_TYPE(query_items_[0]);
    if (type != &PyUnicode_Type && type != &PyLong_Type) return;
    for (PyObject* item : query_items_)
        if (Py_TYPE(item) != type) return;
    exact_ids_.reset(n);
    const std::uint64_t* ids = objects_->keys.data();
    for (std::size_t i = 0; i < n; ++i) {
        PyObject* item = query_items_[i];
        std::uint64_t id;
        if (type == &PyUnicode_Type) {
            id = exact_ids_.add<HashedStr>(exact_str_key(item), item);
        } else {
            PyObject* keyed;
            const std::uint64_t key = exact_int_key(item, keyed);
            id = exact_ids_.add<IntValueOrHash>(key, keyed);
        }
        if (id != ids[i]) return;  // not expected: the dict alone then
    }
    exact_type_ = type;
}

inline std::uint64_t TokenQuery::exact_id(PyObject* item) const {
    if (exact_type_ == &PyUnicode_Type) return exact_ids_.find<HashedStr>(exact_str_key(item), item);
    PyObject* keyed;
    const std::uint64_t key = exact_int_key(item, keyed);
    return exact_ids_.find<IntValueOrHash>(key, keyed);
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
    // The leading run of items of the query's exact type, in a loop of its
    // own so that the lookup is inlined.
    Py_ssize_t i = 0;
    if (exact_type_ == &PyUnicode_Type) {
        for (; i < n && Py_TYPE(items[i]) == &PyUnicode_Type; ++i)
            ids[i] = exact_ids_.find<HashedStr>(exact_str_key(items[i]), items[i]);
    } else if (exact_type_ == &PyLong_Type) {
        for (; i < n && Py_TYPE(items[i]) == &PyLong_Type; ++i) {
            PyObject* keyed;
            const std::uint64_t key = exact_int_key(items[i], keyed);
            ids[i] = exact_ids_.find<IntValueOrHash>(key, keyed);
        }
    }
    for (; i < n; ++i) {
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
