// The positions of a one-to-many call's query grouped by symbol once per
// call, for the flag-array kernel (jaro_grouped) with the roles swapped: the
// target is scanned, and each of its symbols takes the lowest free equal
// query position inside its window.  That is the matching of the table
// kernels (jaro_table_kernels.hpp), and Jaro gives the same bits with its
// arguments swapped (the same matched positions, the same transpositions,
// and m / |a| + m / |b| is one sum either way), so every target gets what
// the pair function gives.  A target costs O(|query| + |target|) here,
// where the table kernels' cost grows with the words of the window.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "metrics/jaro_kernels.hpp"

namespace kelvro::jaro {

class QueryGroups {
public:
    // ids[0..m): the query's symbols as ids 0..top.
    template <class Id>
    QueryGroups(const Id* ids, std::uint64_t m, std::uint64_t top)
        : positions_(m), start_(top + 2, 0), cursor_(top + 1), stamp_(top + 1, 0) {
        for (std::uint64_t i = 0; i < m; ++i) ++start_[ids[i] + std::uint64_t(1)];
        for (std::uint64_t c = 0; c <= top; ++c) start_[c + 1] += start_[c];
        std::vector<std::uint64_t> next(start_.begin(), start_.end() - 1);
        for (std::uint64_t i = 0; i < m; ++i) positions_[next[ids[i]]++] = i;
    }

    // The next target: every cursor back at the start of its group (a
    // cursor is reset when its group is first looked up again).
    void restart() {
        if (++generation_ == 0) {
            std::fill(stamp_.begin(), stamp_.end(), 0);
            generation_ = 1;
        }
    }

    // Query positions grouped by id, increasing within a group.
    const std::uint64_t* positions() const { return positions_.data(); }

    // The cursor (next candidate index into positions()) and end of id's
    // group; an id above top has none.
    bool find_id(std::uint64_t id, std::uint64_t*& cursor, std::uint64_t& end) {
        if (id >= stamp_.size()) return false;
        if (stamp_[id] != generation_) {
            stamp_[id] = generation_;
            cursor_[id] = start_[id];
        }
        cursor = &cursor_[id];
        end = start_[id + 1];
        return true;
    }

private:
    std::vector<std::uint64_t> positions_;
    std::vector<std::uint64_t> start_;   // group of id c: start_[c] .. start_[c + 1] - 1
    std::vector<std::uint64_t> cursor_;
    std::vector<std::uint32_t> stamp_;   // generation in which cursor_[c] was set
    std::uint32_t generation_ = 0;
};

// The groups as jaro_grouped looks them up, by a target's symbols: id_of
// gives the query's id of a symbol (one no query symbol has for a symbol
// the query lacks).
template <class IdOf>
struct TargetLookup {
    QueryGroups& groups;
    IdOf id_of;

    template <class T>
    bool find(T symbol, std::uint64_t*& cursor, std::uint64_t& end) {
        return groups.find_id(id_of(symbol), cursor, end);
    }
};

// Jaro of the query q[0..m) whose groups these are against t[0..n);
// scratch as jaro_grouped's.
template <class A, class B, class IdOf>
double jaro_scanning_target(QueryGroups& groups, IdOf id_of, const A* q, std::uint64_t m,
                            const B* t, std::uint64_t n, std::vector<std::uint64_t>& scratch) {
    if (m == 0) return n == 0 ? 1.0 : 0.0;
    if (n == 0) return 0.0;
    groups.restart();
    TargetLookup<IdOf> lookup{groups, id_of};
    return jaro_grouped(t, n, q, m, lookup, groups.positions(), scratch);
}

}  // namespace kelvro::jaro
