// The scorer-id map: object identity -> Scorer id, filled at start-up with
// the module's own one-to-many functions and extended by _register_scorer.
// The map owns a reference to every object it keys, so that a freed object
// whose address is reused can never resolve to a stale id; the references
// are dropped when the interpreter shuts down.

#include <Python.h>
#include <nanobind/nanobind.h>

#include <cstdint>
#include <unordered_map>

#include "cdist/scorer_ids.hpp"
#include "core/errors.hpp"
#include "core/signature.hpp"

namespace kelvro {

namespace {

struct ScorerIdMap {
    // key -> id; the key itself is a strong reference held by the map.
    std::unordered_map<PyObject*, std::int32_t> ids;

    void store(PyObject* key, std::int32_t id) {
        auto it = ids.find(key);
        if (it != ids.end()) {
            it->second = id;
            return;
        }
        Py_INCREF(key);
        ids.emplace(key, id);
    }

    // Runs with the interpreter lock held, before finalisation.
    void release() {
        auto old = std::move(ids);
        ids.clear();
        for (auto& [key, id] : old) Py_DECREF(key);
    }
};

// Never destroyed by a static destructor (that would run after the
// interpreter is gone); release() empties it at interpreter exit instead.
ScorerIdMap& scorer_id_map() {
    static ScorerIdMap* map = new ScorerIdMap();
    return *map;
}

void install_release_hook() {
    static bool installed = false;
    if (installed) return;
    nb::object atexit = nb::module_::import_("atexit");
    atexit.attr("register")(nb::cpp_function([]() { scorer_id_map().release(); }));
    installed = true;
}

void register_known_scorer(nb::module_& m, const char* name, Scorer id) {
    nb::object fn = m.attr(name);
    scorer_id_map().store(fn.ptr(), static_cast<std::int32_t>(id));
}

void register_scorer_impl(nb::handle fn, std::int32_t scorer_id) {
    scorer_id_map().store(fn.ptr(), scorer_id);
}

}  // namespace

std::int32_t resolve_scorer(nb::handle scorer, const char* message) {
    PyObject* s = scorer.ptr();
    if (PyLong_Check(s)) {
        int overflow = 0;
        const long long v = PyLong_AsLongLongAndOverflow(s, &overflow);
        if (overflow != 0 || v < INT32_MIN || v > INT32_MAX) throw nb::cast_error();
        if (v == -1 && PyErr_Occurred()) {
            PyErr_Clear();
            throw nb::cast_error();
        }
        return static_cast<std::int32_t>(v);
    }
    const auto& ids = scorer_id_map().ids;
    auto it = ids.find(s);
    if (it == ids.end()) raise_value_error(message);
    return it->second;
}

void register_known_scorers(nb::module_& m) {
    install_release_hook();
    register_known_scorer(m, "levenshtein_scores", Scorer::levenshtein);
    register_known_scorer(m, "levenshtein_normalized_scores", Scorer::levenshtein_normalized);
    register_known_scorer(m, "damerau_levenshtein_scores", Scorer::damerau_levenshtein);
    register_known_scorer(m, "damerau_levenshtein_normalized_scores",
                          Scorer::damerau_levenshtein_normalized);
    register_known_scorer(m, "hamming_scores", Scorer::hamming);
    register_known_scorer(m, "hamming_normalized_scores", Scorer::hamming_normalized);
    register_known_scorer(m, "indel_scores", Scorer::indel);
    register_known_scorer(m, "indel_normalized_scores", Scorer::indel_normalized);
    register_known_scorer(m, "true_damerau_levenshtein_scores", Scorer::true_damerau_levenshtein);
    register_known_scorer(m, "true_damerau_levenshtein_normalized_scores",
                          Scorer::true_damerau_levenshtein_normalized);
    register_known_scorer(m, "jaro_similarities", Scorer::jaro);
    register_known_scorer(m, "jaro_winkler_similarities", Scorer::jaro_winkler);
}

void bind__register_scorer(nb::module_& m) {
    const auto sig = reg::render_signature(
        "_register_scorer", {{"fn", "object"}, {"scorer_id", "int"}}, reg::kNoKwOnly, "None");
    reg::define(m, "_register_scorer", &register_scorer_impl, sig, nullptr,
                nb::arg("fn").none(), nb::arg("scorer_id"));
}

}  // namespace kelvro
