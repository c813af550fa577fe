#include "core/item_ids.hpp"

#include <nanobind/nanobind.h>

#include <cmath>

#include "core/errors.hpp"
#include "metrics/exact_items.hpp"

namespace kelvro {

namespace nb = nanobind;

namespace {

// Keys of the table: an exact int within 64 bits is its value (no item);
// an exact int beyond, the digest of its value, and an exact str, its hash
// (with the item, compared by value or content).  No Python code runs.
struct ExactValue {
    static constexpr bool kItems = true;
    static bool equal(PyObject* a, PyObject* b) {
        if (!a || !b || Py_TYPE(a) != Py_TYPE(b)) return false;
        if (Py_TYPE(a) == &PyUnicode_Type) return metrics::equal_exact_str(a, b);
        return PyObject_RichCompareBool(a, b, Py_EQ) == 1;
    }
};

// The key of an exact int or str (keyed: the item where it takes part);
// false for any other item.
inline bool exact_key(PyObject* item, std::uint64_t& key, PyObject*& keyed) {
    if (PyLong_CheckExact(item)) {
        key = metrics::exact_int_key(item, keyed);
        return true;
    }
    keyed = item;
    return metrics::exact_str_hash(item, key);
}

// A bool or an exact float, as the key of the int it equals (keyed: the
// int, held in `held`, where it takes part): Number::value; Number::none for
// a float that no int equals (not integral, or not finite); Number::other
// for any other item.
enum class Number { other, none, value };
Number number_key(PyObject* item, std::uint64_t& key, PyObject*& keyed, nb::object& held) {
    if (PyBool_Check(item)) {
        key = item == Py_True;
        keyed = nullptr;
        return Number::value;
    }
    if (!PyFloat_CheckExact(item)) return Number::other;
    const double d = PyFloat_AS_DOUBLE(item);
    if (!std::isfinite(d) || d != std::floor(d)) return Number::none;
    held = nb::steal(PyLong_FromDouble(d));
    if (!held.is_valid()) throw nb::python_error();
    key = metrics::exact_int_key(held.ptr(), keyed);
    return Number::value;
}

}  // namespace

void ItemIds::clear() noexcept {
    for (const Rep& r : exact_) Py_DECREF(r.item);
    for (const Rep& r : others_) Py_DECREF(r.item);
    exact_.clear();
    others_.clear();
    chains_.reset();
}

std::uint64_t ItemIds::new_id() {
    if (count_ == ~std::uint64_t(0))
        raise_overflow_error("too many unique objects to serialize into 64-bit tokens");
    return ++count_;
}

std::uint64_t ItemIds::lookup(PyObject* item, bool add) {
    std::uint64_t key;
    PyObject* keyed;
    if (exact_key(item, key, keyed)) return exact_lookup(item, key, keyed, add);
    return other_lookup(item, add);
}

std::uint64_t ItemIds::exact_lookup(PyObject* item, std::uint64_t key, PyObject* keyed,
                                    bool add) {
    // Room for one more first, so that nothing fails between the table and
    // the list.
    if (add && exact_.size() == exact_.capacity()) exact_.reserve(2 * exact_.size() + 16);
    if (others_.empty()) {
        if (!add) {
            const std::uint32_t t = values_.find<ExactValue>(key, keyed);
            return t ? exact_[t - 1].id : 0;
        }
        const std::uint32_t t = values_.add<ExactValue>(key, keyed);
        if (t <= exact_.size()) return exact_[t - 1].id;
    } else {
        if (const std::uint32_t t = values_.find<ExactValue>(key, keyed)) return exact_[t - 1].id;
        // An other item equal to it, numbered first?
        const Py_hash_t h = PyObject_Hash(item);  // an exact int or str: no Python code
        if (h == -1) throw nb::python_error();
        if (const std::uint32_t b = hash_id(h, false))
            if (const std::uint64_t id = walk(item, chains_->other_first[b - 1], kEnd, false))
                return id;
        if (!add) return 0;
        values_.add<ExactValue>(key, keyed);
    }
    // A new representative, the table's last.
    const std::uint64_t id = new_id();
    Py_INCREF(item);
    exact_.push_back({item, id});
    return id;
}

std::uint64_t ItemIds::other_lookup(PyObject* item, bool add) {
    const Py_hash_t h = PyObject_Hash(item);
    if (h == -1) throw nb::python_error();
    Chains& c = chains();
    std::uint32_t b = hash_id(h, false);
    if (b != 0) {
        // The exact representatives: the one of the item's value for a
        // number that only its value makes equal to an int, else the chain.
        std::uint32_t e = c.exact_first[b - 1];
        bool walk_exact = true;
        std::uint64_t key;
        PyObject* keyed;
        nb::object held;
        const Number number = number_key(item, key, keyed, held);
        if (number != Number::other) {
            const std::uint32_t t =
                number == Number::value ? values_.find<ExactValue>(key, keyed) : 0;
            e = t ? t - 1 : kEnd;
            walk_exact = false;
        }
        if (const std::uint64_t id = walk(item, c.other_first[b - 1], e, walk_exact)) return id;
    }
    if (!add) return 0;
    // A new representative, last in the chain of its hash.
    if (others_.size() == others_.capacity()) {
        others_.reserve(2 * others_.size() + 16);
        c.other_next.reserve(others_.capacity());
    }
    if (b == 0) b = hash_id(h, true);
    const std::uint64_t id = new_id();
    const auto o = static_cast<std::uint32_t>(others_.size());
    Py_INCREF(item);
    others_.push_back({item, id});
    c.other_next.push_back(kEnd);
    if (c.other_first[b - 1] == kEnd)
        c.other_first[b - 1] = o;
    else
        c.other_next[c.other_last[b - 1]] = o;
    c.other_last[b - 1] = o;
    return id;
}

std::uint64_t ItemIds::walk(PyObject* item, std::uint32_t o, std::uint32_t e, bool walk_exact) {
    const Chains& c = *chains_;
    while (o != kEnd || e != kEnd) {
        const bool exact = o == kEnd || (e != kEnd && exact_[e].id < others_[o].id);
        const Rep rep = exact ? exact_[e] : others_[o];
        // As a dict compares: the item kept, then the one looked up.
        const int equal = PyObject_RichCompareBool(rep.item, item, Py_EQ);
        if (equal < 0) throw nb::python_error();
        if (equal) return rep.id;
        if (exact)
            e = walk_exact ? c.exact_next[e] : kEnd;
        else
            o = c.other_next[o];
    }
    return 0;
}

std::uint32_t ItemIds::hash_id(Py_hash_t h, bool add) {
    Chains& c = *chains_;
    if (!add) return c.hashes.find(static_cast<std::uint64_t>(h));
    const std::uint32_t b = c.hashes.add(static_cast<std::uint64_t>(h));
    if (b > c.exact_first.size()) {
        c.exact_first.push_back(kEnd);
        c.exact_last.push_back(kEnd);
        c.other_first.push_back(kEnd);
        c.other_last.push_back(kEnd);
    }
    return b;
}

ItemIds::Chains& ItemIds::chains() {
    if (!chains_) chains_ = std::make_unique<Chains>();
    Chains& c = *chains_;
    // The exact representatives added since, in order.
    for (; c.exact_indexed < exact_.size(); ++c.exact_indexed) {
        const Py_hash_t h = PyObject_Hash(exact_[c.exact_indexed].item);  // no Python code
        if (h == -1) throw nb::python_error();
        const std::uint32_t b = hash_id(h, true);
        const auto e = static_cast<std::uint32_t>(c.exact_indexed);
        c.exact_next.push_back(kEnd);
        if (c.exact_first[b - 1] == kEnd)
            c.exact_first[b - 1] = e;
        else
            c.exact_next[c.exact_last[b - 1]] = e;
        c.exact_last[b - 1] = e;
    }
    return c;
}

}  // namespace kelvro
