// A byte-like query prepared once (its bytes and pattern-match table) and
// scored against one byte-like target per call.

#include <nanobind/nanobind.h>

#include "core/signature.hpp"
#include "metrics/levenshtein_kernels.hpp"
#include "metrics/levenshtein_small_band.hpp"
#include "metrics/pair_metric.hpp"

namespace kelvro {

namespace levenshtein {

// Holds a byte query with its match words, so that many targets can be scored without rebuilding
// them. prepare() copies the query and picks one of two table layouts by its length;
// score_prepared() must read the layout that was filled, and single_word records which. The Python
// entry points wrap these two and return None for an argument that is not byte-like. Scoring only
// reads the object.
struct PreparedLevenshteinScoreU8 {
    std::vector<std::uint8_t> query;
    std::uint64_t query_size = 0;
    std::uint64_t blocks = 0;
    bool single_word = false;
    std::vector<std::uint64_t> pattern;
    std::uint64_t last_bit = 0;

    PreparedLevenshteinScoreU8() = default;
    PreparedLevenshteinScoreU8(const PreparedLevenshteinScoreU8&) = default;
    PreparedLevenshteinScoreU8& operator=(const PreparedLevenshteinScoreU8&) = default;
    // Declaring a move constructor suppresses the implicit copies, hence the defaulted ones above.
    // No move assignment is declared, so assigning from a temporary copies both vectors.
    PreparedLevenshteinScoreU8(PreparedLevenshteinScoreU8&& o) noexcept
        : query(std::move(o.query)), query_size(o.query_size), blocks(o.blocks),
          single_word(o.single_word), pattern(std::move(o.pattern)), last_bit(o.last_bit) {}
};

static PreparedLevenshteinScoreU8 prepare(const ByteView& view) {
    PreparedLevenshteinScoreU8 p;
    // The bytes are copied, so scoring does not depend on the caller's buffer outliving this call.
    p.query.assign(view.data, view.data + view.length);
    p.query_size = view.length;
    // An empty query keeps blocks at 0 and no table; score_prepared returns before it would read
    // either.
    if (view.length == 0) return p;
    if (view.length <= 64) {
        p.single_word = true;
        p.blocks = 1;
        // One word per byte value, indexed directly by the target's byte.
        p.pattern.resize(256);
        metrics::fill_byte_match_table(p.pattern.data(), p.query.data(), view.length);
        return p;
    }
    p.blocks = block_count(view.length);
    p.pattern.assign(metrics::symbol_major_words(p.blocks), 0);
    metrics::fill_symbol_major_table(p.pattern.data(), p.blocks, p.query.data(), view.length);
    p.last_bit = std::uint64_t(1) << ((view.length - 1) % 64);
    return p;
}

// An empty side gives the other side's length whatever the cut-off.
static std::uint64_t score_prepared(const PreparedLevenshteinScoreU8& p, const std::uint8_t* t,
                                    std::uint64_t n, std::int64_t cutoff) {
    const std::uint64_t m = p.query_size;
    if (m == 0) return n;
    if (n == 0) return m;
    cutoff = effective_cutoff(cutoff, m, n);
    const std::uint64_t* pm = p.pattern.data();
    if (p.single_word) return single_word_with_table(pm, m, t, n, cutoff);
    // The bounds that need no table before the state is allocated.
    std::uint64_t d;
    // The query has more than 64 bytes here, so any cut-off up to kSmallBandLimit is decided
    // without the table, from the kept bytes. With 100 bytes against 90 and an effective cut-off
    // of 5, the gap of 10 gives 6 at once.
    if (cutoff >= 0 &&
        bounded_distance(p.query.data(), m, t, n, static_cast<std::uint64_t>(cutoff), d))
        return d;
    const std::uint64_t blocks = p.blocks;
    std::vector<std::uint64_t> state(metrics::checked_cells(2, blocks));
    // Rows are symbol-major, as prepare() filled them: with 2 blocks, the words of byte 65 start
    // at index 130.
    return blocks_distance([pm, blocks](std::uint8_t c) { return pm + c * blocks; }, m, blocks,
                           t, n, cutoff, state.data());
}

}  // namespace levenshtein

using levenshtein::PreparedLevenshteinScoreU8;

static nb::object prepare_levenshtein_score_impl(nb::handle query) {
    if (!is_byte_compatible(query.ptr())) return nb::none();
    // The move policy hands the vectors to the Python object without copying them.
    return nb::cast(levenshtein::prepare(metrics::view_of(query.ptr())),
                    nb::rv_policy::move);
}

static nb::object levenshtein_score_prepared_impl(const PreparedLevenshteinScoreU8& prepared,
                                                  nb::handle target, nb::handle score_cutoff) {
    // Tested before the cut-off is converted, so an unsupported target gives None whatever
    // score_cutoff holds.
    if (!is_byte_compatible(target.ptr())) return nb::none();
    const ByteView t = metrics::view_of(target.ptr());
    const std::int64_t cutoff = metrics::convert_cutoff(score_cutoff);
    const std::uint64_t d = levenshtein::score_prepared(prepared, t.data, t.length, cutoff);
    return nb::steal(PyLong_FromLongLong(static_cast<long long>(d)));
}

void bind_class_prepared_levenshtein_score(nb::module_& m) {
    // No constructor is bound: Python gets instances from _prepare_levenshtein_score, whose cast
    // needs this class registered by then.
    nb::class_<PreparedLevenshteinScoreU8>(m, "_PreparedLevenshteinScore")
        .def_prop_ro("query_size",
                     [](const PreparedLevenshteinScoreU8& p) { return p.query_size; })
        .def_prop_ro("single_word",
                     [](const PreparedLevenshteinScoreU8& p) { return p.single_word; });
}

void bind__prepare_levenshtein_score(nb::module_& m) {
    reg::define(m, "_prepare_levenshtein_score", &prepare_levenshtein_score_impl,
                reg::render_signature("_prepare_levenshtein_score", {{"query", "object"}},
                                      reg::kNoKwOnly, "object"),
                nullptr, nb::arg("query").none());
}

void bind__levenshtein_score_prepared(nb::module_& m) {
    // `prepared` lacks none(), so None is refused before the body takes its reference, while a
    // None target reaches the body's own test.
    reg::define(m, "_levenshtein_score_prepared", &levenshtein_score_prepared_impl,
                reg::render_signature("_levenshtein_score_prepared",
                                      {{"prepared", "_PreparedLevenshteinScore"},
                                       {"target", "object"},
                                       {"score_cutoff", "object", "None"}},
                                      reg::kNoKwOnly, "object"),
                nullptr, nb::arg("prepared"), nb::arg("target").none(),
                nb::arg("score_cutoff") = nb::none());
}

}  // namespace kelvro
