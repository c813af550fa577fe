// Linear-gap score dispatch.  Roads, first match wins: the wide-token roads
// (arrays of 2/4/8-byte elements, str pairs beyond 256 code points); a
// positive gap (closed forms, then the anti-diagonal kernels; other arrays
// as their raw bytes); sequences of objects beyond 256 distinct items on the
// wide-token road; the 8-bit channel pair into the striped kernels, through
// saturating narrow lanes first when no width is given.
#include "align/score_dispatch.hpp"

#if defined(KELVRO_VARNEL)

#include <algorithm>
#include <optional>
#include <variant>

#include "align/antidiagonal.hpp"
#include "align/object_token_road.hpp"
#include "align/wide_token_roads.hpp"
#include "core/errors.hpp"
#include "core/kernel_width.hpp"
#include "core/token_pair.hpp"
#include "farrar/closed_form.hpp"
#include "farrar/farrar_kernels.hpp"
#include "farrar_preprocess.hpp"

namespace kelvro {

namespace {

// The width request as the converters take it (values of 2^31 and more
// become negative there and are refused as invalid widths).
inline std::int32_t as_request(std::uint32_t width) { return static_cast<std::int32_t>(width); }

// A pair of two str on the channel road refuses a requested width narrower
// than the wider storage kind of the two (their code points are the
// symbols, as on the tokenised pair), once the request is a valid width at
// all.  A str against any other argument is read as the dense ids of its
// items, which no storage kind bounds; the converter checks its width.
void check_storage_kind_width(PyObject* query, PyObject* target, std::uint32_t width) {
    if (width == 0 || !PyUnicode_Check(query) || !PyUnicode_Check(target)) return;
    check_width_request(as_request(width));
    std::uint32_t widest = 1;
    for (PyObject* s : {target, query}) {
        const int kind = PyUnicode_KIND(s);
        if (kind != PyUnicode_1BYTE_KIND && kind != PyUnicode_2BYTE_KIND &&
            kind != PyUnicode_4BYTE_KIND)
            raise_type_error("unsupported Python Unicode storage kind");
        widest = std::max<std::uint32_t>(widest, static_cast<std::uint32_t>(kind));
    }
    if (width < 8 * widest)
        raise_value_error("width cannot be narrower than the automatically selected kernel width");
}

// Positive gap, local: the shortcut of the pair's width, else its kernel.
std::int64_t positive_gap_local(const TokenPair& pair, std::int64_t a, std::int64_t b,
                                std::int64_t g, Checkpoint* checkpoint) {
    return visit_pair_tokens(pair, [&](auto lane, const auto& q, const auto& t) {
        using Lane = decltype(lane);
        const ClosedFormScore closed =
            local_score_shortcut_tokens(q.data(), q.size(), t.data(), t.size(),
                                        static_cast<Lane>(a), static_cast<Lane>(b),
                                        static_cast<Lane>(g));
        if (closed.known) return closed.score;
        return antidiag_score<Lane, false>(q.data(), q.size(), t.data(), t.size(),
                                           static_cast<Lane>(a), static_cast<Lane>(b),
                                           static_cast<Lane>(g), checkpoint);
    }, UnsupportedWidth{"unsupported kernel width"});
}

// Positive gap, global: the closed form on the whole pair, else the kernel.
std::int64_t positive_gap_global(const TokenPair& pair, std::int64_t a, std::int64_t b,
                                 std::int64_t g, Checkpoint* checkpoint) {
    const ClosedFormScore closed = global_score_shortcut_tokens(pair, a, b, g);
    if (closed.known) return closed.score;
    return visit_pair_tokens(pair, [&](auto lane, const auto& q, const auto& t) {
        using Lane = decltype(lane);
        return antidiag_score<Lane, true>(q.data(), q.size(), t.data(), t.size(),
                                          static_cast<Lane>(a), static_cast<Lane>(b),
                                          static_cast<Lane>(g), checkpoint);
    }, UnsupportedWidth{"unsupported kernel width"});
}

// A buffer-protocol argument other than bytes and str.
bool exports_array(PyObject* o) {
    return !PyBytes_Check(o) && !PyUnicode_Check(o) && PyObject_CheckBuffer(o);
}

// Arrays that no wide road took (one-byte elements, or a pair the channel
// converter refuses with its own message) for the positive-gap kernels: the
// channel pair's raw bytes as tokens of its kernel width.
TokenPair array_token_pair(PyObject* query, PyObject* target, std::int64_t a, std::int64_t b,
                           std::int64_t g, std::uint32_t width) {
    ChannelPairU8 channels = preprocess_pair(query, target, a, b, g, g, as_request(width));
    TokenPair pair;
    pair.width = channels.width;
    pair.score_bound = channels.score_bound;
    pair.query = narrow_tokens(TokenVector(std::move(channels.query)), channels.width);
    pair.target = narrow_tokens(TokenVector(std::move(channels.target)), channels.width);
    return pair;
}

template <bool Global>
std::int64_t linear_score(PyObject* query, PyObject* target, std::int64_t a, std::int64_t b,
                          std::int64_t g, std::uint32_t width, Checkpoint* checkpoint) {
    if (!narrow_text_pair(query, target)) {
        const std::optional<std::int64_t> wide =
            Global ? global_linear_score_wide(query, target, a, b, g, width, checkpoint)
                   : local_linear_score_wide(query, target, a, b, g, width, checkpoint);
        if (wide) return *wide;
    }
    if (g > 0) {
        const TokenPair pair = exports_array(query) || exports_array(target)
                                   ? array_token_pair(query, target, a, b, g, width)
                                   : tokenise_pair(query, target, a, b, g, g, as_request(width));
        return Global ? positive_gap_global(pair, a, b, g, checkpoint)
                      : positive_gap_local(pair, a, b, g, checkpoint);
    }
    check_storage_kind_width(query, target, width);
    const auto road = channel_pair_or_wide_score(
        query, target, Global ? WideJob::global_linear : WideJob::local_linear, {a, b, g, g},
        width, checkpoint);
    if (const auto* score = std::get_if<std::int64_t>(&road)) return *score;
    const ChannelPairU8& pair = std::get<ChannelPairU8>(road);
    return Global ? farrar_global_score_saturating_first(pair, a, b, g, as_request(width),
                                                         checkpoint)
                  : farrar_local_score_saturating_first(pair, a, b, g, as_request(width),
                                                        checkpoint);
}

}  // namespace

std::int64_t local_linear_score(PyObject* query, PyObject* target, std::int64_t match,
                                std::int64_t mismatch, std::int64_t gap, std::uint32_t width,
                                Checkpoint* checkpoint) {
    return linear_score<false>(query, target, match, mismatch, gap, width, checkpoint);
}

std::int64_t global_linear_score(PyObject* query, PyObject* target, std::int64_t match,
                                 std::int64_t mismatch, std::int64_t gap, std::uint32_t width,
                                 Checkpoint* checkpoint) {
    return linear_score<true>(query, target, match, mismatch, gap, width, checkpoint);
}

}  // namespace kelvro

#endif  // KELVRO_VARNEL
