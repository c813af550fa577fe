// Striped query profiles over wide (16-, 32- or 64-bit) tokens, and the
// distinct-token index that numbers their rows.
//
// A kernel reads the segment i of target position j's row at
// profile + column_offsets[j] + i * L, the row holding, for query position
// p = k * segments + i in lane k of segment i, the match score when the query
// token at p equals the target token and the mismatch score otherwise.  A
// row holds scores, not tokens, so its lane type is free of the token type:
// the caller picks the lanes the score bound needs.
//
// Rows: one per distinct target token, in first-seen order along the target,
// except that all target tokens absent from the query share one row of
// mismatch scores.  Layouts of the profile array (column = segments * L):
// - plain: row r at r * column;
// - windowed, when more than 2 * L rows belong to tokens found exactly once
//   in the query: such a row has a single match lane, at lane k of segment i,
//   so it is read as a window of one of L shared regions of 2 * column
//   values (region k holds its only match at lane k of segment segments - 1;
//   the window starts (segments - 1 - i) segments earlier), and only the
//   rows of tokens found several times in the query are stored after the
//   regions.  The shared mismatch row is the second half of region 0.
// Windows start on whole segments, so every vector load stays aligned.  The
// profile of two sequences of distinct values thus costs 2 * L columns, not
// one column per distinct value.
// - streamed, when the stored rows would take more than kWideProfileCapBytes:
//   the profile is one column, rewritten for each target position from the
//   query positions of its row (StreamedColumns), and the column offsets are
//   row numbers.  Memory then grows with the lengths, not with their product.
//
// The rows may be numbered over several targets at once (a batch): one
// profile then serves every target, whose positions' rows follow each other
// in target order; a target's column offsets are the row starts of its rows.
#pragma once

#include "core/backend.hpp"

#if defined(KELVRO_VARNEL)

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/checkpoint.hpp"
#include "core/symbol_id_table.hpp"
#include "farrar/farrar_states.hpp"
#include "farrar/striped_profile.hpp"

namespace kelvro {

inline constexpr std::uint64_t kNoTokenRow = ~std::uint64_t(0);

// Token -> value map: the tokens numbered by a SymbolIdTable and their
// values by id, or for 16-bit tokens a flat table of 65,536 entries kept per
// thread and reset entry by entry after each use.  Absent tokens read as
// kNoTokenRow, which no stored value equals.
template <class Tok>
class TokenMap {
public:
    explicit TokenMap(std::size_t) : values_(1, kNoTokenRow) {}
    std::uint64_t find(Tok t) const { return values_[ids_.find(key(t))]; }
    void set(Tok t, std::uint64_t v) {
        const std::uint32_t id = ids_.add(key(t));
        if (id == values_.size()) values_.push_back(v);
        else values_[id] = v;
    }

private:
    static std::uint64_t key(Tok t) { return static_cast<std::uint64_t>(t); }

    SymbolIdTable ids_;
    std::vector<std::uint64_t> values_;  // by id; entry 0: absent tokens
};

template <>
class TokenMap<std::uint16_t> {
public:
    explicit TokenMap(std::size_t);
    ~TokenMap();
    TokenMap(const TokenMap&) = delete;
    TokenMap& operator=(const TokenMap&) = delete;
    std::uint64_t find(std::uint16_t t) const { return table_[t]; }
    void set(std::uint16_t t, std::uint64_t v) {
        std::uint64_t& slot = table_[t];
        if (slot == kNoTokenRow) touched_->push_back(t);
        slot = v;
    }

private:
    std::uint64_t* table_;
    std::vector<std::uint16_t>* touched_;
    bool owns_thread_table_;
    std::vector<std::uint64_t> own_table_;  // only when the thread's table is busy
    std::vector<std::uint16_t> own_touched_;
};

// Row numbers of a query and its target (or targets) of wide tokens.
struct TokenRows {
    std::uint64_t row_count = 0;
    std::uint64_t absent_row = kNoTokenRow;   // the shared row of tokens absent from the query
    std::vector<std::uint64_t> target_rows;   // one per target position, targets in order
    std::vector<std::uint64_t> query_rows;    // one per query position; kNoTokenRow: no row
    std::vector<std::uint64_t> single_position;  // per row: the query position of a token
                                                 // found once in the query, else kNoTokenRow
};

template <class Tok>
struct TokenSpan {
    const Tok* data;
    std::size_t size;
};

// Numbers the rows as described above, over the targets in order; the
// checkpoint (when given) is reached between targets, as a batch's targets
// can hold millions of tokens (a token looked up: about a word step of work).
template <class Tok>
TokenRows index_distinct_tokens(const Tok* query, std::size_t m, const TokenSpan<Tok>* targets,
                                std::size_t target_count, Checkpoint* checkpoint = nullptr) {
    // Map values: a query position (token seen once in the query), kSeveral
    // (seen more often), or kRowFlag | row once a target has met the token.
    constexpr std::uint64_t kRowFlag = std::uint64_t(1) << 63;
    constexpr std::uint64_t kSeveral = kNoTokenRow - 1;
    std::size_t n = 0;
    for (std::size_t k = 0; k < target_count; ++k) n += targets[k].size;
    TokenRows rows;
    TokenMap<Tok> index(m < n ? n : m);
    for (std::size_t p = 0; p < m; ++p)
        index.set(query[p], index.find(query[p]) == kNoTokenRow ? p : kSeveral);
    rows.target_rows.reserve(n);
    for (std::size_t k = 0; k < target_count; ++k) {
        if (checkpoint) checkpoint->reached(targets[k].size);
        for (std::size_t j = 0; j < targets[k].size; ++j) {
            const Tok t = targets[k].data[j];
            const std::uint64_t v = index.find(t);
            std::uint64_t r;
            if (v == kNoTokenRow) {
                if (rows.absent_row == kNoTokenRow) {
                    rows.absent_row = rows.row_count++;
                    rows.single_position.push_back(kNoTokenRow);
                }
                r = rows.absent_row;
                index.set(t, kRowFlag | r);
            } else if (v & kRowFlag && v != kNoTokenRow && v != kSeveral) {
                r = v & ~kRowFlag;
            } else {
                r = rows.row_count++;
                rows.single_position.push_back(v == kSeveral ? kNoTokenRow : v);
                index.set(t, kRowFlag | r);
            }
            rows.target_rows.push_back(r);
        }
    }
    rows.query_rows.reserve(m);
    for (std::size_t p = 0; p < m; ++p) {
        const std::uint64_t v = index.find(query[p]);
        const bool has_row = (v & kRowFlag) && v != kNoTokenRow && v != kSeveral;
        rows.query_rows.push_back(has_row ? (v & ~kRowFlag) : kNoTokenRow);
    }
    return rows;
}

template <class Tok>
TokenRows index_distinct_tokens(const Tok* query, std::size_t m, const Tok* target,
                                std::size_t n) {
    const TokenSpan<Tok> span{target, n};
    return index_distinct_tokens(query, m, &span, 1);
}

// Above this many bytes of stored rows the profile is streamed.
inline constexpr std::size_t kWideProfileCapBytes = std::size_t(32) << 20;

template <class Lane>
struct WideProfile {
    StripedProfile<Lane> profile;
    std::vector<std::uint64_t> row_start;  // per row, in lane values (none when streamed)
    StreamedColumns<Lane> streamed;
};

// The streamed layout: one all-mismatch column, and per row the striped
// lanes of its query positions (a counting sort of the query by row).
template <class Lane>
void stream_wide_profile(WideProfile<Lane>& out, const TokenRows& rows, Lane match,
                         Lane mismatch, std::size_t segments, std::size_t column) {
    constexpr std::size_t L = kLanes<Lane>;
    out.profile.assign(column, mismatch);
    StreamedColumns<Lane>& s = out.streamed;
    s.match = match;
    s.mismatch = mismatch;
    s.current = StreamedColumns<Lane>::kNone;
    s.starts.assign(rows.row_count + 1, 0);
    for (std::uint64_t r : rows.query_rows)
        if (r != kNoTokenRow) ++s.starts[r + 1];
    for (std::size_t r = 0; r < rows.row_count; ++r) s.starts[r + 1] += s.starts[r];
    s.lanes.resize(s.starts[rows.row_count]);
    std::vector<std::uint64_t> next(s.starts.begin(), s.starts.end() - 1);
    const std::size_t m = rows.query_rows.size();
    for (std::size_t p = 0; p < m; ++p) {
        const std::uint64_t r = rows.query_rows[p];
        if (r != kNoTokenRow) s.lanes[next[r]++] = (p % segments) * L + p / segments;
    }
}

// The profile and row starts of the rows, in the layout chosen as
// described above.  Sizes are overflow-checked before anything is allocated.
template <class Lane>
WideProfile<Lane> wide_token_profile(const TokenRows& rows, Lane match, Lane mismatch,
                                     std::size_t segments) {
    constexpr std::size_t L = kLanes<Lane>;
    const std::size_t column = checked_product(segments, L);
    const std::size_t row_count = rows.row_count;
    std::size_t singles = 0;
    for (std::uint64_t p : rows.single_position) singles += p != kNoTokenRow;
    const bool windowed = singles > 2 * L;
    const std::size_t regions = windowed ? 2 * L : 0;
    // Rows stored on their own in the windowed layout: neither a single's
    // window nor the shared absent row (the second half of region 0).
    const std::size_t own_rows = row_count - singles - (rows.absent_row != kNoTokenRow);
    const std::size_t total_rows = windowed ? regions + own_rows : row_count;

    WideProfile<Lane> out;
    const std::size_t total_values = checked_product(total_rows, column);
    if (checked_product(total_values, sizeof(Lane)) > kWideProfileCapBytes) {
        stream_wide_profile(out, rows, match, mismatch, segments, column);
        return out;
    }

    // Where each row starts, and where rows of their own are stored.
    std::vector<std::uint64_t>& row_start = out.row_start;
    row_start.resize(row_count);
    std::size_t stored = 0;  // rows stored on their own (windowed layout)
    for (std::size_t r = 0; r < row_count; ++r) {
        const std::uint64_t p = rows.single_position[r];
        if (!windowed) {
            row_start[r] = r * column;
        } else if (p != kNoTokenRow) {
            const std::size_t i = p % segments, k = p / segments;
            row_start[r] = k * 2 * column + (segments - 1 - i) * L;
        } else if (r == rows.absent_row) {
            row_start[r] = column;
        } else {
            row_start[r] = (regions + stored++) * column;
        }
    }

    out.profile.assign(total_values, mismatch);
    if (windowed)
        for (std::size_t k = 0; k < L; ++k)
            out.profile[k * 2 * column + (segments - 1) * L + k] = match;
    const std::size_t m = rows.query_rows.size();
    for (std::size_t p = 0; p < m; ++p) {
        const std::uint64_t r = rows.query_rows[p];
        if (r == kNoTokenRow || (windowed && rows.single_position[r] != kNoTokenRow)) continue;
        out.profile[row_start[r] + (p % segments) * L + p / segments] = match;
    }
    return out;
}

}  // namespace kelvro

#endif  // KELVRO_VARNEL
