// The one width switch of the generic score families: a tokenised pair's
// KernelWidth selects the token type and the signed cell type together.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <variant>
#include <vector>

#include "core/token_pair.hpp"

namespace kelvro::backend_generic {

inline constexpr const char* kKernelWidthMessage = "unsupported kernel width";

template <class Tok>
const std::vector<Tok>& tokens_of(const TokenVector& v) {
    const auto* p = std::get_if<std::vector<Tok>>(&v);
    if (!p) throw std::runtime_error(kKernelWidthMessage);
    return *p;
}

// fn(Cell{}, query tokens, target tokens) for the pair's width; any other
// width (or token vectors of another width) is a RuntimeError.
template <class F>
std::int64_t with_pair_width(const TokenPair& pair, F&& fn) {
    switch (pair.width) {
        case 8:
            return fn(std::int8_t{}, tokens_of<std::uint8_t>(pair.query),
                      tokens_of<std::uint8_t>(pair.target));
        case 16:
            return fn(std::int16_t{}, tokens_of<std::uint16_t>(pair.query),
                      tokens_of<std::uint16_t>(pair.target));
        case 32:
            return fn(std::int32_t{}, tokens_of<std::uint32_t>(pair.query),
                      tokens_of<std::uint32_t>(pair.target));
        case 64:
            return fn(std::int64_t{}, tokens_of<std::uint64_t>(pair.query),
                      tokens_of<std::uint64_t>(pair.target));
        default:
            throw std::runtime_error(kKernelWidthMessage);
    }
}

}  // namespace kelvro::backend_generic
