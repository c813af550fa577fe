// Dynamic time warping between numeric arrays (float32, float64, int16).
#pragma once

#include <Python.h>

#include <cstdint>
#include <vector>

#include "core/checkpoint.hpp"

namespace kelvro::dtw {

// Local cost of one cell.
enum class DtwDistance : std::uint8_t { l1 = 0, l2_squared = 1 };

// Sakoe-Chiba band radius; has_radius false = unconstrained.
struct DtwWindow {
    std::uint64_t radius = 0;
    bool has_radius = false;
};

// Kernels: +inf when either length is 0 or the corner lies outside the band.
// A long pair reaches the checkpoint (when given) within the pair.
double dtw_float32(const float* x, std::uint64_t nx, const float* y, std::uint64_t ny,
                   DtwDistance distance, std::uint64_t radius, bool has_radius,
                   Checkpoint* checkpoint = nullptr);
double dtw_float64(const double* x, std::uint64_t nx, const double* y, std::uint64_t ny,
                   DtwDistance distance, std::uint64_t radius, bool has_radius,
                   Checkpoint* checkpoint = nullptr);
double dtw_int16(const std::int16_t* x, std::uint64_t nx, const std::int16_t* y,
                 std::uint64_t ny, DtwDistance distance, std::uint64_t radius, bool has_radius,
                 Checkpoint* checkpoint = nullptr);

DtwWindow parse_window(PyObject* window, std::uint64_t query_length,
                       std::uint64_t target_length);

double dtw_impl(PyObject* query, PyObject* target, PyObject* window, PyObject* distance);
std::vector<double> dtw_distances_impl(PyObject* query, PyObject* targets, PyObject* window,
                                       PyObject* distance);

}  // namespace kelvro::dtw
