#include <algorithm>

#include "metrics/damerau_unrestricted.hpp"
#include "metrics/pair_metric.hpp"
#include "metrics/symbol_masks.hpp"

namespace kelvro::damerau {

namespace {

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
std::uint64_t run(const Sym* a, std::uint64_t m, const Sym* b, std::uint64_t n,
                  std::uint64_t* last_row) {
    // Each row has one cell in front, so that the reads below at l - 1 and
    // j - 2 stay inside it when their case cannot hold.
    const std::uint64_t w = n + 2;
    std::vector<std::uint64_t> rows(metrics::checked_cells(4, w));
    std::uint64_t* two_back = rows.data() + 1;
    std::uint64_t* previous = two_back + w;
    std::uint64_t* current = previous + w;
    std::uint64_t* before = current + w;  // before[j] = D(k_j - 1, j - 2)
    for (std::uint64_t j = 0; j <= n; ++j) previous[j] = j;
    for (std::uint64_t i = 1; i <= m; ++i) {
        const Sym x = a[i - 1];
        current[0] = i;
        std::uint64_t left = i;  // current[j - 1]
        std::uint64_t l = 0;     // last column of this row whose symbol is x
        for (std::uint64_t j = 1; j <= n; ++j) {
            const Sym y = b[j - 1];
            const bool match = x == y;
            const std::uint64_t k = last_row[y];
            // Everything but the insertion term first: the row's carried
            // dependency is then one add and one min per cell.
            std::uint64_t v = std::min(previous[j] + 1, previous[j - 1] + (match ? 0 : 1));
            // On a match the diagonal term is never beaten; otherwise the
            // two cases that can win, each kept only when it holds.
            const std::uint64_t t1 = two_back[l - 1] + (j - l);  // k = i - 1
            const std::uint64_t t2 = before[j] + (i - k);        // l = j - 1
            if (k != 0 && k + 1 == i && l != 0 && t1 < v) v = t1;
            if (l + 1 == j && k != 0 && l != 0 && t2 < v) v = t2;
            v = std::min(v, left + 1);
            before[j] = match ? previous[j - 2] : before[j];
            l = match ? j : l;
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
