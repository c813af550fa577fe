#include <algorithm>
#include <unordered_map>

#include "metrics/damerau_unrestricted.hpp"
#include "metrics/pair_metric.hpp"

namespace kelvro::damerau {

namespace {

// The recurrence over symbols that index `last_row` directly (bytes, or
// token ids made dense); m, n >= 1.  Row r + 1 / column c + 1 of H stand
// for the prefixes of r query and c target symbols; row and column 0 are
// sentinels of value INF, so a transposition through them never wins.
template <class Sym>
std::uint64_t run(const Sym* a, std::uint64_t m, const Sym* b, std::uint64_t n,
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

// Wide tokens get dense ids (shared by both sides) first, so that the last
// row of a symbol is one array read.
template <class T>
std::uint64_t wide_distance(const std::vector<T>& query, const std::vector<T>& target) {
    const std::uint64_t m = query.size(), n = target.size();
    if (m == 0) return n;
    if (n == 0) return m;
    std::unordered_map<T, std::size_t> ids;
    ids.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(m + n, 1u << 20)));
    auto dense = [&ids](const std::vector<T>& in) {
        std::vector<std::size_t> out(in.size());
        for (std::size_t i = 0; i < in.size(); ++i) {
            auto it = ids.try_emplace(in[i], ids.size()).first;
            out[i] = it->second;
        }
        return out;
    };
    const std::vector<std::size_t> a = dense(query);
    const std::vector<std::size_t> b = dense(target);
    std::vector<std::uint64_t> last_row(ids.size(), 0);
    return run(a.data(), m, b.data(), n, last_row.data());
}

}  // namespace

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
