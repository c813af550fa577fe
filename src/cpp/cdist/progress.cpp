// The caller's progress object: made by factory(total=...), then update(n)
// per finished row and close() at the end.

#include <Python.h>
#include <nanobind/nanobind.h>

#include "cdist/progress.hpp"

namespace kelvro {

void ProgressBar::start(nb::handle factory, std::uint64_t total) {
    if (factory.is_none()) return;
    nb::object result = factory(nb::arg("total") = total);
    active = !result.is_none();
    bar = std::move(result);
}

void ProgressBar::update(std::uint64_t units) const {
    if (active && units != 0) bar.attr("update")(units);
}

void ProgressBar::close() const {
    if (active) bar.attr("close")();
}

}  // namespace kelvro
