// The fixed-capacity selection heap of the top-k engines.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace kelvro {

// A min-heap on the score of at most k entries: an entry enters while there
// is room, then replaces the root only with a strictly greater score (pop /
// push, which fixes the array order the results expose).
template <class Entry>
struct ScoreHeap {
    static bool above(const Entry& a, const Entry& b) { return a.score > b.score; }

    // Returns whether the entry was kept.
    static bool offer(std::vector<Entry>& heap, std::uint64_t k, const Entry& e) {
        if (heap.size() < k) {
            heap.push_back(e);
            std::push_heap(heap.begin(), heap.end(), above);
            return true;
        }
        if (k == 0 || !(e.score > heap.front().score)) return false;
        std::pop_heap(heap.begin(), heap.end(), above);
        heap.back() = e;
        std::push_heap(heap.begin(), heap.end(), above);
        return true;
    }
};

}  // namespace kelvro
