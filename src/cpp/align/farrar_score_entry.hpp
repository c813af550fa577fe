// Prepared Farrar score entry points and the one-shot striped local score.
#pragma once

#include <nanobind/nanobind.h>

namespace kelvro {

// ValueError: prepared Farrar scoring takes linear gaps only.  Both builds.
[[noreturn]] void require_linear_gaps();

}  // namespace kelvro
