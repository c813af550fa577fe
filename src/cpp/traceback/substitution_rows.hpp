// Rows of substitution scores, the one form in which the scalar dynamic
// programmes read a pair: row_scores(i) gives, for query position i, a
// callable sub(j) -> Cell scoring it against target position j.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kelvro {

// Match/mismatch rows over tokens: equal tokens score `match`.
template <class Cell, class Tok>
auto token_rows(const Tok* query, const Tok* target, Cell match, Cell mismatch) {
    return [=](std::size_t i) {
        const Tok q = query[i];
        return [q, target, match, mismatch](std::size_t j) {
            return q == target[j] ? match : mismatch;
        };
    };
}

// token_rows with the match or mismatch score taken on a branch of the
// comparison, never a select: faster where the same pair is scored again
// and again (a branch the predictor learns), slower over varied pairs.
template <class Cell, class Tok>
auto branch_token_rows(const Tok* query, const Tok* target, Cell match, Cell mismatch) {
    return [=](std::size_t i) {
        const Tok q = query[i];
        return [q, target, match, mismatch](std::size_t j) {
            Cell s = mismatch;
            if (q == target[j]) {
                s = match;
                asm volatile("" : "+r"(s));  // no select of the two scores
            }
            return s;
        };
    };
}

// Rows of a stride x stride substitution matrix of signed bytes: query index
// q against target index t scores matrix[q * stride + t].  Every index must
// be below `stride` (the entry points check it).
template <class Cell>
auto matrix_rows(const std::uint8_t* query, const std::uint8_t* target,
                 const std::int8_t* matrix, std::size_t stride) {
    return [=](std::size_t i) {
        const std::int8_t* scores = matrix + std::size_t(query[i]) * stride;
        return [scores, target](std::size_t j) { return static_cast<Cell>(scores[target[j]]); };
    };
}

}  // namespace kelvro
