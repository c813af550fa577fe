// The one-to-many query on the token road: its code points or item ids with
// their match masks built once, and each target's items turned into the
// query's ids through a hashed table of the query's exact str or int items
// (the query's ItemIds for any other item).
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
    }
    return *code_points_;
}

void TokenQuery::number_items() {
    if (items_numbered_) return;
    query_items_ = sequence_items(query_, "query");
    std::uint64_t symbols;
    if (exact_ids(item_keys_)) {
        symbols = exact_ids_.size();
    } else {
        item_keys_ = kelvro::number_items(object_ids_.emplace(), query_items_);
        symbols = object_ids_->size();
    }
    items_numbered_ = true;
    if (symbols <= 255 && !is_byte_compatible(query_)) {
        query_bytes_.assign(item_keys_.begin(), item_keys_.end());
        id_bytes_.emplace(ByteView{query_bytes_.data(), query_bytes_.size()});
    }
}

const QueryTokens& TokenQuery::objects() {
    number_items();
    if (!objects_) objects_.emplace(item_keys_);
    return *objects_;
}

ItemIds& TokenQuery::object_ids() {
    if (!object_ids_) kelvro::number_items(object_ids_.emplace(), query_items_);
    return *object_ids_;
}

namespace {

// The key of an exact str: its hash (which hashing a str cannot fail to
// give).
inline std::uint64_t exact_str_key(PyObject* item) {
    std::uint64_t h = 0;
    exact_str_hash(item, h);
    return h;
}

}  // namespace

bool TokenQuery::exact_ids(std::vector<std::uint64_t>& ids) {
    const std::size_t n = query_items_.size();
    if (n == 0) return false;
    PyTypeObject* type = Py_TYPE(query_items_[0]);
    if (type != &PyUnicode_Type && type != &PyLong_Type) return false;
    for (PyObject* item : query_items_)
        if (Py_TYPE(item) != type) return false;
    exact_ids_.reset(n);
    ids.resize(n);
    if (type == &PyUnicode_Type) {
        for (std::size_t i = 0; i < n; ++i)
            ids[i] = exact_ids_.add<HashedStr>(exact_str_key(query_items_[i]), query_items_[i]);
    } else {
        // By value while every int fits 64 bits; from the first that does
        // not, again from the start with the digests of such ints.
        plain_ints_ = true;
        std::uint64_t top = 0;
        for (std::size_t i = 0; i < n; ++i) {
            std::uint64_t value;
            if (!exact_int_value(query_items_[i], value)) {
                plain_ints_ = false;
                break;
            }
            ids[i] = exact_ids_.add<PlainKeys>(value);
            top = value > top ? value : top;
        }
        if (plain_ints_ && top < SymbolMasks::direct_key_limit(n)) {
            small_ids_.assign(static_cast<std::size_t>(top) + 1, 0);
            for (std::size_t i = 0; i < n; ++i) {
                std::uint64_t value;
                exact_int_value(query_items_[i], value);
                small_ids_[static_cast<std::size_t>(value)] = static_cast<std::uint32_t>(ids[i]);
            }
        }
        if (!plain_ints_) {
            exact_ids_.reset(n);
            for (std::size_t i = 0; i < n; ++i) {
                PyObject* keyed;
                const std::uint64_t key = exact_int_key(query_items_[i], keyed);
                ids[i] = exact_ids_.add<IntValueOrDigest>(key, keyed);
            }
        }
    }
    exact_type_ = type;
    return true;
}

inline std::uint64_t TokenQuery::exact_id(PyObject* item) const {
    if (exact_type_ == &PyUnicode_Type) return exact_ids_.find<HashedStr>(exact_str_key(item), item);
    if (plain_ints_) {
        std::uint64_t value;
        return exact_int_value(item, value) ? exact_ids_.find<PlainKeys>(value) : 0;
    }
    PyObject* keyed;
    const std::uint64_t key = exact_int_key(item, keyed);
    return exact_ids_.find<IntValueOrDigest>(key, keyed);
}

std::uint64_t TokenQuery::item_id(PyObject* item) {
    if (Py_TYPE(item) == exact_type_) return exact_id(item);
    return object_ids().find(item);  // 0: no query item is equal to it
}

template <class Id>
void TokenQuery::target_ids(PyObject* target, std::vector<Id>& out) {
    out.clear();
    if (!PyList_CheckExact(target) && !PyTuple_CheckExact(target)) {
        const ItemRefs items = sequence_items(target, "target");
        out.reserve(items.size());
        for (PyObject* item : items) out.push_back(static_cast<Id>(item_id(item)));
        return;
    }
    // The items are read where the list or tuple keeps them while looking
    // them up runs no Python code (exact str or int items); before the
    // first lookup that may, the rest of a list is copied, so that nothing
    // Python code does to the list can free an item being read.
    nb::object rest;
    PyObject* const* items = PySequence_Fast_ITEMS(target);
    const Py_ssize_t n = PySequence_Fast_GET_SIZE(target);
    out.resize(static_cast<std::size_t>(n));
    Id* ids = out.data();
    // The leading run of items of the query's exact type, in a loop of its
    // own so that the lookup is inlined.
    Py_ssize_t i = 0;
    if (exact_type_ == &PyUnicode_Type) {
        exact_ids_.finding<HashedStr>([&](auto find) {
            for (; i < n && Py_TYPE(items[i]) == &PyUnicode_Type; ++i)
                ids[i] = static_cast<Id>(find(exact_str_key(items[i]), items[i]));
        });
    } else if (exact_type_ == &PyLong_Type && !small_ids_.empty()) {
        const std::uint32_t* small = small_ids_.data();
        const std::uint64_t size = small_ids_.size();
        for (; i < n && Py_TYPE(items[i]) == &PyLong_Type; ++i) {
            std::uint64_t value;
            ids[i] = exact_int_value(items[i], value) && value < size ? static_cast<Id>(small[value])
                                                                      : Id(0);
        }
    } else if (exact_type_ == &PyLong_Type && plain_ints_) {
        exact_ids_.finding<PlainKeys>([&](auto find) {
            for (; i < n && Py_TYPE(items[i]) == &PyLong_Type; ++i) {
                std::uint64_t value;
                ids[i] = exact_int_value(items[i], value) ? static_cast<Id>(find(value)) : Id(0);
            }
        });
    } else if (exact_type_ == &PyLong_Type) {
        for (; i < n && Py_TYPE(items[i]) == &PyLong_Type; ++i) {
            PyObject* keyed;
            const std::uint64_t key = exact_int_key(items[i], keyed);
            ids[i] = static_cast<Id>(exact_ids_.find<IntValueOrDigest>(key, keyed));
        }
    }
    for (; i < n; ++i) {
        PyObject* item = items[i];
        if (Py_TYPE(item) == exact_type_) {
            ids[i] = static_cast<Id>(exact_id(item));
            continue;
        }
        if (!rest.is_valid() && PyList_CheckExact(target)) {
            rest = nb::steal(PyList_GetSlice(target, i, n));
            if (!rest.is_valid()) throw nb::python_error();
            items = PySequence_Fast_ITEMS(rest.ptr()) - i;
            item = items[i];
        }
        ids[i] = static_cast<Id>(item_id(item));
    }
}

template void TokenQuery::target_ids(PyObject*, std::vector<std::uint8_t>&);
template void TokenQuery::target_ids(PyObject*, std::vector<std::uint64_t>&);

}  // namespace kelvro::metrics
