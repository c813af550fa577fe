// dtw and dtw_distances: argument checks, window and distance parsing.

#include "metrics/dtw.hpp"

#include <cmath>
#include <limits>

#include "core/byte_view.hpp"
#include "core/calling_thread.hpp"
#include "core/errors.hpp"
#include "core/result_arrays.hpp"
#include "core/signature.hpp"
#include "metrics/one_to_many.hpp"
#include "metrics/top_k.hpp"

namespace kelvro {

namespace dtw {

namespace {

// The three dtypes admitted here are the ones run_kernel has a case for; a dtype added here alone
// would pass the argument checks and then raise in the switch's default. Its address is also
// handed to refused_array_message when an array is turned down.
bool supported_dtype(DtypeCode code) {
    return code == DtypeCode::float32 || code == DtypeCode::float64 || code == DtypeCode::int16;
}

// The default depends on the dtype: None gives l1 for int16 and l2_squared for every other code,
// so callers check the dtype first. Names match exactly: "L1" raises ValueError, while a
// non-string such as 1 raises TypeError.
DtwDistance parse_distance(PyObject* distance, DtypeCode dtype) {
    if (distance == Py_None)
        return dtype == DtypeCode::int16 ? DtwDistance::l1 : DtwDistance::l2_squared;
    if (!PyUnicode_Check(distance))
        raise_type_error("distance= must be \"l1\", \"l2_squared\", or None");
    if (PyUnicode_CompareWithASCIIString(distance, "l1") == 0) return DtwDistance::l1;
    if (PyUnicode_CompareWithASCIIString(distance, "l2_squared") == 0)
        return DtwDistance::l2_squared;
    raise_value_error("distance= must be \"l1\" or \"l2_squared\"");
}

// The kernel of the arrays' dtype; a long pair reaches the checkpoint within
// the pair.
double run_kernel(const BufferProbe& x, const BufferProbe& y, DtwDistance distance,
                  DtwWindow window, Checkpoint& checkpoint) {
    const std::uint64_t nx = x.element_count(), ny = y.element_count();
    // Only x's dtype selects the kernel, and y's memory is cast to the same element type, so
    // callers must have compared the two dtypes before coming here.
    switch (x.dtype()) {
        case DtypeCode::float32:
            return dtw_float32(static_cast<const float*>(x.data()), nx,
                               static_cast<const float*>(y.data()), ny, distance,
                               window.radius, window.has_radius, &checkpoint);
        case DtypeCode::float64:
            return dtw_float64(static_cast<const double*>(x.data()), nx,
                               static_cast<const double*>(y.data()), ny, distance,
                               window.radius, window.has_radius, &checkpoint);
        case DtypeCode::int16:
            return dtw_int16(static_cast<const std::int16_t*>(x.data()), nx,
                             static_cast<const std::int16_t*>(y.data()), ny, distance,
                             window.radius, window.has_radius, &checkpoint);
        default:
            raise_type_error("dtw requires float32, float64, or int16 ndarray dtype");
    }
}

}  // namespace

// The lengths matter only for a float window; an int is taken as it stands. None returns a
// default-constructed DtwWindow, and both other forms set has_radius, so a radius of 0 still
// counts as a given window. Python's bool is a subclass of int, so True is read as radius 1.
DtwWindow parse_window(PyObject* window, std::uint64_t query_length,
                       std::uint64_t target_length) {
    DtwWindow out;
    if (window == Py_None) return out;
    if (PyLong_Check(window)) {
        // The value is read as signed so that a negative int is still negative at the check;
        // converted to unsigned first, -1 would become a huge radius.
        const std::int64_t radius = nb::cast<std::int64_t>(nb::handle(window));
        if (radius < 0) raise_value_error("window= must be non-negative");
        out.radius = static_cast<std::uint64_t>(radius);
        out.has_radius = true;
        return out;
    }
    if (PyFloat_Check(window)) {
        const double x = PyFloat_AS_DOUBLE(window);
        // Written as a negated range so that NaN, for which both comparisons are false, is refused
        // too.
        if (!(x > 0.0 && x <= 1.0)) raise_value_error("window= as float must be in (0, 1]");
        const std::uint64_t longest = query_length > target_length ? query_length : target_length;
        // Rounding up keeps the radius at 1 or more for non-empty inputs: with lengths 10 and 8,
        // 0.25 gives ceil(2.5) = 3 and 0.01 gives ceil(0.1) = 1.
        out.radius = static_cast<std::uint64_t>(std::ceil(static_cast<double>(longest) * x));
        out.has_radius = true;
        return out;
    }
    raise_type_error("window= must be None, int (samples), or float in (0, 1] (fraction)");
}

// Checks run from the arrays to the options, so a bad array is reported before a bad window, and a
// bad window before a bad distance. Both probes stay alive until the kernel returns, as it reads
// through their data pointers.
double dtw_impl(PyObject* query, PyObject* target, PyObject* window, PyObject* distance) {
    const BufferProbe x = probe_buffer(query);
    const BufferProbe y = probe_buffer(target);
    // When both inputs are refused, the message is about the query.
    if (x.rejected() || y.rejected())
        raise_type_error(refused_array_message(
                             x.rejected() ? x : y, "dtw input",
                             "dtw inputs must be ndarrays with float32, float64, or int16 dtype",
                             &supported_dtype)
                             .c_str());
    if (!x.held() || !y.held())
        raise_type_error("dtw requires ndarray inputs (sequences / bytes / str not supported)");
    // Equality comes first, so the support check on x alone then covers y as well.
    if (x.dtype() != y.dtype()) raise_type_error("dtw query and target must share dtype");
    if (!supported_dtype(x.dtype()))
        raise_type_error("dtw requires float32, float64, or int16 ndarray dtype");
    const std::uint64_t nx = x.element_count(), ny = y.element_count();
    // Must precede parse_window, whose fraction of the longer length would otherwise give radius 0
    // for two empty inputs.
    if (nx == 0 || ny == 0) raise_value_error("dtw inputs must be non-empty");
    const DtwWindow w = parse_window(window, nx, ny);
    const DtwDistance d = parse_distance(distance, x.dtype());
    // Signal handlers run within a long pair when due (the lock is held):
    // Ctrl-C raises there.
    SignalPoll poll;
    SignalCheckpoint checkpoint(poll);
    return run_kernel(x, y, d, w, checkpoint);
}

// Returns one distance per target, in order. The query and distance are checked once; each target
// is checked just before it is scored, so a bad one raises after the earlier ones were computed
// and their results are dropped.
std::vector<double> dtw_distances_impl(PyObject* query, PyObject* targets, PyObject* window,
                                       PyObject* distance) {
    // Our own tuple: a target's __buffer__ may change a caller's list.
    const nb::object owner =
        owned_tuple(targets, "targets must be a sequence of target ndarrays");
    PyObject* seq = owner.ptr();
    const BufferProbe x = probe_buffer(query);
    if (x.rejected() || !x.held())
        raise_type_error(refused_array_message(
                             x, "dtw_distances query",
                             "dtw_distances query must be an ndarray with float32, float64, or "
                             "int16 dtype",
                             &supported_dtype)
                             .c_str());
    if (!supported_dtype(x.dtype()))
        raise_type_error("dtw_distances requires float32, float64, or int16 ndarray dtype");
    const std::uint64_t nx = x.element_count();
    if (nx == 0) raise_value_error("dtw_distances query must be non-empty");
    const DtwDistance d = parse_distance(distance, x.dtype());

    // The unchecked tuple macros here and in the loop rely on owned_tuple's result; the items they
    // return are borrowed and kept alive by owner.
    const std::size_t n = static_cast<std::size_t>(PyTuple_GET_SIZE(seq));
    std::vector<double> out;
    out.reserve(n);
    // Signal handlers run between targets, and within a long pair, when due:
    // Ctrl-C raises there.
    SignalPoll poll;
    SignalCheckpoint checkpoint(poll);
    for (std::size_t i = 0; i < n; ++i) {
        // The probe belongs to one iteration, so it is destroyed before the next target is probed.
        const BufferProbe y = probe_buffer(PyTuple_GET_ITEM(seq, i));
        if (y.rejected() || !y.held())
            raise_type_error(refused_array_message(
                                 y, "dtw_distances target",
                                 "dtw_distances targets must all be ndarrays with the same dtype "
                                 "as query",
                                 &supported_dtype)
                                 .c_str());
        // The query's dtype is already known to be supported, so equality is enough for the
        // target.
        if (y.dtype() != x.dtype())
            raise_type_error("dtw_distances: target dtype must match query dtype");
        const std::uint64_t ny = y.element_count();
        if (ny == 0) raise_value_error("dtw_distances: every target must be non-empty");
        // Parsed per target because a fraction follows the longer side of each pair: for a query
        // of 10 and window 0.25, a target of 8 gives radius 3 and one of 40 gives 10.
        const DtwWindow w = parse_window(window, nx, ny);
        out.push_back(run_kernel(x, y, d, w, checkpoint));
        // Reports the finished pair's work, so that a batch of short targets also reaches the
        // checkpoint between pairs.
        checkpoint.reached(pair_work(nx, ny));
    }
    return out;
}

}  // namespace dtw

static double dtw_binding(nb::handle query, nb::handle target, nb::handle window,
                          nb::handle distance) {
    return dtw::dtw_impl(query.ptr(), target.ptr(), window.ptr(), distance.ptr());
}

static nb::object dtw_distances_binding(nb::handle query, nb::handle targets,
                                        nb::handle window, nb::handle distance) {
    return to_float64_ndarray(
        dtw::dtw_distances_impl(query.ptr(), targets.ptr(), window.ptr(), distance.ptr()));
}

namespace {

// The rendered signature and the nanobind arguments state the same names, order and defaults
// separately, so a change to one needs the other. The parameter second names the argument after
// query, which is all that differs between the two argument lists.
template <class F>
void def_dtw(nb::module_& m, const char* name, F&& fn, const char* second, const char* ret,
             const char* doc) {
    const auto sig = reg::render_signature(name,
                                           {{"query", "object"},
                                            {second, "object"},
                                            {"window", "object", "None"},
                                            {"distance", "object", "None"}},
                                           2, ret);
    // The none() marks let None through nanobind to the implementation's own checks, and kw_only
    // makes window and distance keyword-only.
    reg::define(m, name, std::forward<F>(fn), sig, doc, nb::arg("query").none(),
                nb::arg(second).none(), nb::kw_only(), nb::arg("window").none() = nb::none(),
                nb::arg("distance").none() = nb::none());
}

}  // namespace

void bind_dtw(nb::module_& m) {
    def_dtw(m, "dtw", &dtw_binding, "target", "float",
            "Dynamic Time Warping distance between two numeric ndarrays.\n\n"
            "``query`` and ``target`` are NumPy arrays of one shared dtype: float32,\n"
            "float64 or int16.\n\n"
            "``window`` is the Sakoe-Chiba band radius: None for no constraint, an int\n"
            "for an absolute radius in samples, or a float in (0, 1] for a fraction of\n"
            "max(len(query), len(target)).\n\n"
            "``distance`` is \"l1\" for |x - y| (the int16 default) or \"l2_squared\" for\n"
            "(x - y)^2 (the float32 and float64 default); None picks the per-dtype\n"
            "default.\n\n"
            "Empty inputs raise ValueError.");
}

void bind_dtw_distances(nb::module_& m) {
    def_dtw(m, "dtw_distances", &dtw_distances_binding, "targets", reg::kFloat64Array, nullptr);
}

}  // namespace kelvro
