// The unrestricted Damerau-Levenshtein distance: the whole matrix for pairs
// of at most 2^16 cells (one transposition read per cell), otherwise rows
// over the query that check a transposition only on the columns where one
// can win; symbols are bytes or dense ids of wider tokens.
#include <algorithm>

#include "metrics/damerau_unrestricted.hpp"
#include "metrics/pair_metric.hpp"
#include "metrics/symbol_masks.hpp"

namespace kelvro::damerau {

namespace {

// Pairs of at most this many cells (512 KB of them) keep the whole matrix
// of the recurrence: its transposition term is then one read per cell,
// which short pairs run faster than the row form's cases; longer pairs take
// the rows, whose memory is linear in the target.
inline constexpr std::uint64_t kMatrixCells = std::uint64_t(1) << 16;

// The whole (m + 2) x (n + 2) matrix H: row r + 1 / column c + 1 stand for
// the prefixes of r query and c target symbols; row and column 0 are
// sentinels of value INF, so a transposition through them never wins.
template <class Sym>
std::uint64_t run_matrix(const Sym* a, std::uint64_t m, const Sym* b, std::uint64_t n,
                         std::uint64_t* last_row) {
    const std::uint64_t inf = m + n;
    const std::uint64_t w = n + 2;
    std::vector<std::uint64_t> h(metrics::checked_cells(m + 2, w), 0);
    h[0] = inf;
    for (std::uint64_t r = 0; r <= m; ++r) {
        h[(r + 1) * w] = inf;
        h[(r + 1) * w + 1] = r;
    }
    for (std::uint64_t c = 0; c <= n; ++c) {
        h[c + 1] = inf;
        h[w + c + 1] = c;
    }
    for (std::uint64_t i = 1; i <= m; ++i) {
        const Sym x = a[i - 1];
        const std::uint64_t* above = h.data() + i * w;
        std::uint64_t* row = h.data() + (i + 1) * w;
        std::uint64_t db = 0;
        for (std::uint64_t j = 1; j <= n; ++j) {
            const Sym y = b[j - 1];
            const std::uint64_t k = last_row[y];
            const std::uint64_t l = db;
            std::uint64_t cost = 1;
            if (x == y) {
                cost = 0;
                db = j;
            }
            std::uint64_t v = std::min(above[j] + cost, row[j] + 1);
            v = std::min(v, above[j + 1] + 1);
            v = std::min(v, h[k * w + l] + (i - k - 1) + 1 + (j - l - 1));
            row[j + 1] = v;
        }
        last_row[x] = i;
    }
    return h[(m + 1) * w + n + 1];
}

// The Lowrance-Wagner recurrence in rows over the query, m, n >= 1, for
// symbols that index `last_row` directly (bytes, or token ids made dense).
// D(i, j) is the distance between the first i query and the first j target
// symbols; the transposition term of (i, j) is
//     D(k - 1, l - 1) + (i - k - 1) + 1 + (j - l - 1)
// with k the last query row before i holding b[j] and l the last target
// column before j holding a[i] (none when either is 0).  When both gaps
// i - k - 1 and j - l - 1 are at least 1, plain edits from D(k - 1, l - 1)
// reach (i, j) for at most max(i - k + 1, j - l + 1), which is no more than
// the transposition's (i - k + 1) + (j - l + 1) - 3, so one of the other
// three terms is already as small; and on a match the diagonal term is.
// What is left needs only:
//   k = i - 1: D(i - 2, l - 1), from the row two back;
//   l = j - 1: D(k - 1, j - 2), kept per column j in `before` and renewed
//              each time a query row matches b[j].
// Memory: four rows of n + 1 cells plus last_row.
template <class Sym>
std::uint64_t run_rows(const Sym* a, std::uint64_t m, const Sym* b, std::uint64_t n,
                       std::uint64_t* last_row) {
    const std::uint64_t w = n + 1;
    std::vector<std::uint64_t> rows(metrics::checked_cells(4, w));
    std::uint64_t* two_back = rows.data();
    std::uint64_t* previous = two_back + w;
    std::uint64_t* current = previous + w;
    std::uint64_t* before = current + w;  // before[j] = D(k_j - 1, j - 2)
    for (std::uint64_t j = 0; j <= n; ++j) previous[j] = j;
    for (std::uint64_t i = 1; i <= m; ++i) {
        const Sym x = a[i - 1];
        // k = i - 1 exactly when the target symbol is the previous query
        // symbol (row 1 has none).
        const bool has_above = i >= 2;
        const Sym above = has_above ? a[i - 2] : x;
        current[0] = i;
        std::uint64_t left = i;  // current[j - 1]
        std::uint64_t l = 0;     // last column of this row whose symbol is x
        for (std::uint64_t j = 1; j <= n; ++j) {
            const Sym y = b[j - 1];
            // Everything but the insertion term first: the row's carried
            // dependency is then one add and one min per cell.
            std::uint64_t v = std::min(previous[j] + 1, previous[j - 1] + (x == y ? 0 : 1));
            // The transposition cases hold only under a previous query
            // symbol equal to y or after a match in the previous column, and
            // on a match the diagonal term is never beaten by them.
            if ((has_above && y == above) || (l != 0 && l + 1 == j)) [[unlikely]] {
                const std::uint64_t k = last_row[y];
                if (k != 0 && l != 0 && x != y) {
                    if (k + 1 == i)
                        v = std::min(v, two_back[l - 1] + (j - l));
                    else if (l + 1 == j)
                        v = std::min(v, before[j] + (i - k));
                }
            }
            v = std::min(v, left + 1);
            if (x == y) [[unlikely]] {
                if (j >= 2) before[j] = previous[j - 2];
                l = j;
            }
            current[j] = v;
            left = v;
        }
        last_row[x] = i;
        std::uint64_t* reused = two_back;
        two_back = previous;
        previous = current;
        current = reused;
    }
    return previous[n];
}

// The recurrence over symbols that index `last_row` directly (bytes, or
// token ids made dense); m, n >= 1.
template <class Sym>
std::uint64_t run(const Sym* a, std::uint64_t m, const Sym* b, std::uint64_t n,
                  std::uint64_t* last_row) {
    std::uint64_t cells;
    if (!__builtin_mul_overflow(m + 2, n + 2, &cells) && cells <= kMatrixCells)
        return run_matrix(a, m, b, n, last_row);
    return run_rows(a, m, b, n, last_row);
}

// Wide tokens: the query's symbols get dense ids 1..symbols, every target
// symbol the id of the equal query symbol or 0 (which matches nothing).
template <class T>
std::uint64_t wide_distance(const std::vector<T>& query, const std::vector<T>& target) {
    const std::uint64_t m = query.size(), n = target.size();
    if (m == 0) return n;
    if (n == 0) return m;
    const SymbolMasks masks(query.data(), m);
    std::vector<std::uint32_t> a(query.size()), b(target.size());
    for (std::size_t i = 0; i < a.size(); ++i) a[i] = masks.id(query[i]);
    for (std::size_t j = 0; j < b.size(); ++j) b[j] = masks.id(target[j]);
    return true_damerau_levenshtein_ids(a.data(), m, b.data(), n, masks.symbols());
}

}  // namespace

std::uint64_t true_damerau_levenshtein_ids(const std::uint32_t* query, std::uint64_t m,
                                           const std::uint32_t* target, std::uint64_t n,
                                           std::uint64_t symbols) {
    if (m == 0) return n;
    if (n == 0) return m;
    std::vector<std::uint64_t> last_row(metrics::checked_cells(symbols + 1, 1), 0);
    return run(query, m, target, n, last_row.data());
}

std::uint64_t true_damerau_levenshtein_bytes(const std::uint8_t* query, std::uint64_t m,
                                             const std::uint8_t* target, std::uint64_t n) {
    if (m == 0) return n;
    if (n == 0) return m;
    std::uint64_t last_row[256] = {};
    return run(query, m, target, n, last_row);
}

std::uint64_t true_damerau_levenshtein_distance_u8(const std::vector<std::uint8_t>& query,
                                                   const std::vector<std::uint8_t>& target) {
    return true_damerau_levenshtein_bytes(query.data(), query.size(), target.data(),
                                          target.size());
}
std::uint64_t true_damerau_levenshtein_distance_u16(const std::vector<std::uint16_t>& query,
                                                    const std::vector<std::uint16_t>& target) {
    return wide_distance(query, target);
}
std::uint64_t true_damerau_levenshtein_distance_u32(const std::vector<std::uint32_t>& query,
                                                    const std::vector<std::uint32_t>& target) {
    return wide_distance(query, target);
}
std::uint64_t true_damerau_levenshtein_distance_u64(const std::vector<std::uint64_t>& query,
                                                    const std::vector<std::uint64_t>& target) {
    return wide_distance(query, target);
}

}  // namespace kelvro::damerau
