/*
 * Numbers the distinct byte tokens of target sequences in first-seen order, so that a profile
 * needs a row only for symbols that occur. Table and alphabet are inverses:
 * symbol_rows[alphabet[r]] is r. Tokens 7, 3, 7 give the alphabet {7, 3}, with row 0 for 7 and row
 * 1 for 3.
 */
#include "farrar/striped_profile.hpp"

#include <algorithm>

namespace kelvro {

std::vector<std::uint8_t> index_distinct_tokens_u8(const std::uint8_t* sequence,
                                                   std::size_t length, SymbolRows& symbol_rows) {
    symbol_rows.fill(kNoRow);
    std::vector<std::uint8_t> alphabet;
    alphabet.reserve(std::min<std::size_t>(length, 256));
    for (std::size_t j = 0; j < length; ++j) {
        const std::uint8_t t = sequence[j];
        if (symbol_rows[t] == kNoRow) {
            // The size before the push is the new symbol's row, so this must precede push_back.
            symbol_rows[t] = static_cast<std::uint16_t>(alphabet.size());
            alphabet.push_back(t);
        }
    }
    return alphabet;
}

std::size_t index_distinct_tokens_u8_into(const std::uint8_t* sequence, std::size_t length,
                                          SymbolRows& symbol_rows,
                                          std::array<std::uint8_t, 256>& alphabet) {
    symbol_rows.fill(kNoRow);
    std::size_t count = 0;
    for (std::size_t j = 0; j < length; ++j) {
        const std::uint8_t t = sequence[j];
        if (symbol_rows[t] == kNoRow) {
            symbol_rows[t] = static_cast<std::uint16_t>(count);
            // A byte has 256 values, so count cannot pass the array's end; entries from count on
            // keep their old contents.
            alphabet[count++] = t;
        }
    }
    return count;
}

std::vector<std::uint8_t> index_distinct_tokens_batch_u8(
    const std::vector<std::vector<std::uint8_t>>& targets, SymbolRows& symbol_rows) {
    // Reset once for the whole batch, so a symbol shared by several targets keeps one row.
    symbol_rows.fill(kNoRow);
    std::vector<std::uint8_t> alphabet;
    alphabet.reserve(256);
    for (const auto& target : targets)
        for (std::uint8_t t : target)
            if (symbol_rows[t] == kNoRow) {
                symbol_rows[t] = static_cast<std::uint16_t>(alphabet.size());
                alphabet.push_back(t);
            }
    return alphabet;
}

}  // namespace kelvro
