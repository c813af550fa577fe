// The tokenised pair: bytes become their byte values, str its code points,
// other sequences dense ids of their items (first seen first, shared by
// query and target); the automatic width holds both the score bound and the
// largest token, `width=` may ask for a wider one, and the tokens are
// narrowed to that width.
#include "core/token_pair.hpp"

#include <algorithm>
#include <cstring>

#include "core/kernel_width.hpp"

namespace kelvro {

namespace {

constexpr const char* kBytesStrMessage =
    "bytes and str inputs cannot be aligned directly against each other";
constexpr const char* kArrayMessage =
    "ndarray inputs are only supported on the score-only path (smith_waterman_score / "
    "needleman_wunsch_score); traceback / path / cigar variants do not yet support ndarray "
    "inputs";

// Refuse anything that offers the buffer protocol, usable or not.
void refuse_buffer(PyObject* object) {
    // Bytes objects offer the buffer protocol themselves, so tokenise_pair calls this only for an
    // argument that is neither bytes nor str. An object that the probe neither holds nor rejects
    // passes through untouched.
    BufferProbe probe = probe_buffer(object);
    if (probe.held() || probe.rejected()) {
        // Released before the raise, because raise_type_error leaves by an exception and nothing
        // after it would run.
        probe.release();
        raise_type_error(kArrayMessage);
    }
}

template <class T>
std::uint64_t max_of(const std::vector<T>& v) {
    // An empty vector gives 0, since max_element would return end() there, which must not be
    // dereferenced. Two empty inputs therefore have an alphabet bound of 0.
    return v.empty() ? 0 : static_cast<std::uint64_t>(*std::max_element(v.begin(), v.end()));
}

template <class To, class From>
std::vector<To> convert_elements(const std::vector<From>& from) {
    // The cast drops high bits without any check, so the target width must already hold the
    // largest token: 300 cast to 8 bits would become 44 and could match an unrelated token.
    std::vector<To> out(from.size());
    std::transform(from.begin(), from.end(), out.begin(),
                   [](From v) { return static_cast<To>(v); });
    return out;
}

}  // namespace

KernelWidth width_for_bound_and_alphabet(std::uint64_t bound, std::uint64_t alphabet) {
    // Score limits are those of signed lanes, token limits those of unsigned ones, and the
    // narrowest width meeting both wins. A bound of 100 with a largest token of 200 gives 8; the
    // same bound with a largest token of 300 gives 16.
    if (bound <= 127 && alphabet <= 0xFFull) return 8;
    if (bound <= 32767 && alphabet <= 0xFFFFull) return 16;
    if (bound <= 2147483647ull && alphabet <= 0xFFFFFFFFull) return 32;
    // No alphabet test is needed here, as a 64-bit token holds every value of the parameter.
    if (bound <= 0x7fffffffffffffffull) return 64;
    raise_overflow_error(kBoundOverflowMessage);
}

CodePoints unicode_code_points(PyObject* str) {
    CodePoints out;
    const Py_ssize_t n = PyUnicode_GET_LENGTH(str);
    const void* data = PyUnicode_DATA(str);
    // The vector takes the element size of the string's own storage, so the copy needs no
    // conversion. The maximum is scanned from the characters rather than taken from the kind's
    // limit, and is read before the vector is moved away.
    switch (PyUnicode_KIND(str)) {
        case PyUnicode_1BYTE_KIND: {
            auto p = static_cast<const std::uint8_t*>(data);
            std::vector<std::uint8_t> v(p, p + n);
            out.max_code_point = max_of(v);
            out.tokens = std::move(v);
            break;
        }
        case PyUnicode_2BYTE_KIND: {
            auto p = static_cast<const std::uint16_t*>(data);
            std::vector<std::uint16_t> v(p, p + n);
            out.max_code_point = max_of(v);
            out.tokens = std::move(v);
            break;
        }
        case PyUnicode_4BYTE_KIND: {
            auto p = static_cast<const std::uint32_t*>(data);
            std::vector<std::uint32_t> v(p, p + n);
            out.max_code_point = max_of(v);
            out.tokens = std::move(v);
            break;
        }
        default:
            raise_type_error("unsupported Python Unicode storage kind");
    }
    return out;
}

TokenVector narrow_tokens(const TokenVector& tokens, KernelWidth width) {
    return std::visit(
        [width](const auto& v) {
            // Two dispatches meet here: std::visit fixes the element type held, visit_kernel_width
            // the one wanted. The token argument serves only for its type.
            return visit_kernel_width(
                width,
                [&](auto, auto token) -> TokenVector {
                    return convert_elements<decltype(token)>(v);
                },
                [] { raise_type_error("unsupported kernel bit width"); });
        },
        tokens);
}

// Same element type already: hand the vector over instead of copying it.
static TokenVector narrow_tokens_moving(TokenVector&& tokens, KernelWidth width) {
    // An unknown width answers false here, so it goes on to narrow_tokens, which raises the
    // TypeError.
    const bool same = visit_kernel_width(
        width,
        [&](auto, auto token) {
            return std::holds_alternative<std::vector<decltype(token)>>(tokens);
        },
        [] { return false; });
    if (same) return std::move(tokens);
    return narrow_tokens(tokens, width);
}

std::vector<std::uint64_t> tokenise_objects(ObjectTokenContext& context, const ItemRefs& items) {
    // Numbering continues from whatever the context already holds: a query a, b, a gives 1, 2, 1
    // and a counter of 2, then a target b, c gives 2, 3 and a counter of 3.
    std::vector<std::uint64_t> out = number_items(context.ids, items);
    *context.counter = context.ids.size();
    return out;
}

std::vector<std::uint64_t> number_items(ItemIds& ids, const ItemRefs& items) {
    std::vector<std::uint64_t> out(items.size());
    std::uint64_t* o = out.data();
    // Items are added in sequence order, which is what makes the ids follow first appearance.
    for (PyObject* item : items) *o++ = ids.add(item);
    return out;
}

TokenPair tokenise_pair(PyObject* query, PyObject* target, std::int64_t match_score,
                        std::int64_t mismatch_score, std::int64_t gap_open_score,
                        std::int64_t gap_extend_score, std::int32_t width) {
    const bool q_bytes = PyBytes_Check(query), q_str = PyUnicode_Check(query);
    const bool t_bytes = PyBytes_Check(target), t_str = PyUnicode_Check(target);
    if ((q_bytes && t_str) || (q_str && t_bytes)) raise_type_error(kBytesStrMessage);

    bool object_road = false;
    // A bytes or str paired with another kind of sequence is not refused: it is read as a sequence
    // of items on the object road. Only the arguments that are neither are probed for a buffer.
    if (!q_bytes && !q_str) {
        refuse_buffer(query);
        if (t_bytes || t_str) object_road = true;
    }
    if (!object_road && !t_bytes && !t_str) refuse_buffer(target);

    TokenPair pair;
    KernelWidth automatic;
    TokenVector q_tokens, t_tokens;
    if (!object_road && q_bytes && t_bytes) {
        pair.kind = InputKind::bytes;
        auto copy = [](PyObject* b) {
            char* data = nullptr;
            Py_ssize_t n = 0;
            // The Python error is already set by the failed call, so it is carried on as it is.
            if (PyBytes_AsStringAndSize(b, &data, &n) != 0) throw nb::python_error();
            auto p = reinterpret_cast<const std::uint8_t*>(data);
            return std::vector<std::uint8_t>(p, p + n);
        };
        std::vector<std::uint8_t> q = copy(query), t = copy(target);
        pair.alphabet_bound = std::max(max_of(q), max_of(t));
        // The sizes are read here, before the vectors are moved out below.
        pair.score_bound = score_bound(q.size(), t.size(), match_score, mismatch_score,
                                       gap_open_score, gap_extend_score);
        // The bound alone decides, since byte values fit even the narrowest lane.
        automatic = width_for_bound(pair.score_bound);
        q_tokens = std::move(q);
        t_tokens = std::move(t);
    } else if (!object_road && q_str && t_str) {
        pair.kind = InputKind::str;
        CodePoints q = unicode_code_points(query);
        CodePoints t = unicode_code_points(target);
        pair.alphabet_bound = std::max(q.max_code_point, t.max_code_point);
        pair.score_bound =
            score_bound(PyUnicode_GET_LENGTH(query), PyUnicode_GET_LENGTH(target), match_score,
                        mismatch_score, gap_open_score, gap_extend_score);
        automatic = width_for_bound_and_alphabet(pair.score_bound, pair.alphabet_bound);
        q_tokens = std::move(q.tokens);
        t_tokens = std::move(t.tokens);
    } else {
        pair.kind = InputKind::objects;
        pair.query_items = sequence_items(query, "query");
        pair.target_items = sequence_items(target, "target");
        std::uint64_t counter = 0;
        // The context writes through a pointer to the local counter, so it must not outlive this
        // block.
        ObjectTokenContext context(&counter);
        std::vector<std::uint64_t> q = tokenise_objects(context, pair.query_items);
        std::vector<std::uint64_t> t = tokenise_objects(context, pair.target_items);
        // Cleared only once both sides are numbered, because the target has to find the query's
        // ids.
        context.ids.clear();
        // Ids run from 1 without gaps, so the count of distinct items is also the largest token.
        pair.alphabet_bound = counter;
        pair.score_bound = score_bound(q.size(), t.size(), match_score, mismatch_score,
                                       gap_open_score, gap_extend_score);
        automatic = width_for_bound_and_alphabet(pair.score_bound, pair.alphabet_bound);
        q_tokens = std::move(q);
        t_tokens = std::move(t);
    }
    pair.width = resolve_width(automatic, width);
    // Both sides must end at pair.width: visit_pair_tokens picks one element type from it, and
    // tokens_of raises when either vector holds another.
    pair.query = narrow_tokens_moving(std::move(q_tokens), pair.width);
    pair.target = narrow_tokens_moving(std::move(t_tokens), pair.width);
    return pair;
}

}  // namespace kelvro
