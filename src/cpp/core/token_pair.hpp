// The tokenised pair: query and target as unsigned tokens as wide as the
// kernel lanes that will read them, for the metrics and the positive-gap
// alignment road.
#pragma once

#include <Python.h>

#include <cstdint>
#include <utility>
#include <variant>
#include <vector>

#include "core/channel_pair.hpp"
#include "core/errors.hpp"
#include "core/kernel_width.hpp"

namespace kelvro {

// 0 = both bytes, 1 = both str, 2 = sequences of hashable objects.
enum class InputKind : std::uint8_t { bytes = 0, str = 1, objects = 2 };

// Tag (index) 0..3 = 8, 16, 32, 64-bit elements.
using TokenVector = std::variant<std::vector<std::uint8_t>, std::vector<std::uint16_t>,
                                 std::vector<std::uint32_t>, std::vector<std::uint64_t>>;

struct TokenPair {
    InputKind kind = InputKind::bytes;
    KernelWidth width = 8;
    std::uint64_t alphabet_bound = 0;
    std::uint64_t score_bound = 0;
    TokenVector query;
    TokenVector target;
    ItemRefs query_items;
    ItemRefs target_items;
};

// Automatic width of the str and object roads: the first that holds both the
// score bound and the largest token; OverflowError from a bound of 2^63 on.
KernelWidth width_for_bound_and_alphabet(std::uint64_t bound, std::uint64_t alphabet);

TokenPair tokenise_pair(PyObject* query, PyObject* target, std::int64_t match_score,
                        std::int64_t mismatch_score, std::int64_t gap_open_score,
                        std::int64_t gap_extend_score, std::int32_t width);

// The ids of the items through the context's ItemIds (from 1), which the
// query and target share; the counter follows.
std::vector<std::uint64_t> tokenise_objects(ObjectTokenContext& context, const ItemRefs& items);
// The same over ids alone.
std::vector<std::uint64_t> number_items(ItemIds& ids, const ItemRefs& items);

struct CodePoints {
    TokenVector tokens;  // tag follows the storage kind (0, 1 or 2)
    std::uint64_t max_code_point = 0;
};
CodePoints unicode_code_points(PyObject* str);

TokenVector narrow_tokens(const TokenVector& tokens, KernelWidth width);

// The tokens of `v` as Tok elements; RuntimeError "unsupported kernel width"
// when they are held at another width.
template <class Tok>
const std::vector<Tok>& tokens_of(const TokenVector& v) {
    const auto* tokens = std::get_if<std::vector<Tok>>(&v);
    if (!tokens) raise_runtime_error("unsupported kernel width");
    return *tokens;
}

// fn(Cell{}, query tokens, target tokens) at the pair's width (the types of
// visit_kernel_width); on_other() for any other width.
template <class F, class Other>
decltype(auto) visit_pair_tokens(const TokenPair& pair, F&& fn, Other&& on_other) {
    return visit_kernel_width(
        pair.width,
        [&](auto cell, auto token) {
            using Tok = decltype(token);
            return fn(cell, tokens_of<Tok>(pair.query), tokens_of<Tok>(pair.target));
        },
        std::forward<Other>(on_other));
}

}  // namespace kelvro
