// The end cell of a local alignment as striped sweeps find it, visiting
// cells in no query-major order.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kelvro {

// Best local cell: greatest positive value, then smallest query end, then
// smallest target end, whatever order the sweeps visit cells in.
struct BestLocalCell {
    std::int64_t score = 0;
    std::size_t i = 0;
    std::size_t j = 0;
    void test(std::int64_t h, std::size_t qi, std::size_t tj) {
        if (h > score || (h == score && h > 0 && (qi < i || (qi == i && tj < j)))) {
            score = h;
            i = qi;
            j = tj;
        }
    }
};

}  // namespace kelvro
