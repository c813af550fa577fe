#include "align/wide_token_profile.hpp"

#if defined(KELVRO_VARNEL)

namespace kelvro {

namespace {

// The calling thread's 16-bit token table, every entry unset between uses.
// Held only inside index_distinct_tokens, whose checkpoint may run signal
// handlers: a nested call they make finds the table held and takes one of
// its own; one that raises unwinds the map, which clears what it set.
struct ThreadTokenTable {
    std::vector<std::uint64_t> table;
    std::vector<std::uint16_t> touched;
    bool in_use = false;
};

thread_local ThreadTokenTable thread_token_table;

}  // namespace

TokenMap<std::uint16_t>::TokenMap(std::size_t) {
    ThreadTokenTable& shared = thread_token_table;
    owns_thread_table_ = !shared.in_use;
    if (owns_thread_table_) {
        if (shared.table.empty()) shared.table.assign(65536, kNoTokenRow);
        shared.in_use = true;
        table_ = shared.table.data();
        touched_ = &shared.touched;
    } else {
        // A nested call (from a signal handler) while the table is held.
        own_table_.assign(65536, kNoTokenRow);
        table_ = own_table_.data();
        touched_ = &own_touched_;
    }
}

TokenMap<std::uint16_t>::~TokenMap() {
    if (owns_thread_table_) {
        for (std::uint16_t t : *touched_) table_[t] = kNoTokenRow;
        touched_->clear();
        thread_token_table.in_use = false;
    }
}

}  // namespace kelvro

#endif  // KELVRO_VARNEL
