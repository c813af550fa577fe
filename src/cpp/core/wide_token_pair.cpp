// The wide-token pair converters: arrays keep their raw elements at their own
// width, str pairs become 32-bit code points or dense 16-bit ids; each
// records the score bound and checks `width=`, and the alphabet tests tell
// the dispatchers which road a str pair takes.
#include "core/wide_token_pair.hpp"

#if defined(KELVRO_VARNEL)

#include <cstring>
#include <vector>

#include "core/kernel_width.hpp"
#include "core/symbol_id_table.hpp"
#include "core/wide_token_ids.hpp"

namespace kelvro {

namespace {

// Score bound of the pair, then the bound and `width` checks in the order
// overflow, invalid width, narrower than automatic.  The pair records the
// token width; the roads pick the kernel lanes from the bound themselves.
template <class T>
void finish_pair(ChannelPair<T>& pair, std::int64_t match_score, std::int64_t mismatch_score,
                 std::int64_t gap_open_score, std::int64_t gap_extend_score,
                 std::int32_t width) {
    pair.score_bound = score_bound(pair.query.size(), pair.target.size(), match_score,
                                   mismatch_score, gap_open_score, gap_extend_score);
    if (pair.score_bound > 0x7fffffffffffffffull) raise_overflow_error(kBoundOverflowMessage);
    resolve_width(width_for_bound(pair.score_bound), width);
    pair.width = static_cast<KernelWidth>(8 * sizeof(T));
}

template <class T>
ChannelPair<T> tokenise_ndarray_pair(const BufferProbe& query, const BufferProbe& target,
                                     std::int64_t match_score, std::int64_t mismatch_score,
                                     std::int64_t gap_open_score, std::int64_t gap_extend_score,
                                     std::int32_t width) {
    ChannelPair<T> pair;
    pair.query = probe_tokens<T>(query);
    pair.target = probe_tokens<T>(target);
    pair.symbol_count = pair.query.size() + pair.target.size();
    finish_pair(pair, match_score, mismatch_score, gap_open_score, gap_extend_score, width);
    return pair;
}

// Distinct code points seen so far: a bit per code point of the basic plane,
// an id table for the rest.
class CodePointSet {
public:
    CodePointSet() : bmp_(65536 / 64, 0) {}
    // True when the code point was new.
    bool insert(std::uint32_t c) {
        if (c < 65536) {
            std::uint64_t& word = bmp_[c >> 6];
            const std::uint64_t bit = std::uint64_t(1) << (c & 63);
            if (word & bit) return false;
            word |= bit;
            ++count_;
            return true;
        }
        const std::uint32_t before = astral_.size();
        if (astral_.add(c) <= before) return false;
        ++count_;
        return true;
    }
    std::uint64_t size() const { return count_; }

private:
    std::vector<std::uint64_t> bmp_;
    SymbolIdTable astral_;
    std::uint64_t count_ = 0;
};

bool distinct_at_most(PyObject* query, PyObject* target, std::uint64_t limit) {
    CodePointSet seen;
    auto visit = [&](std::uint32_t c) { return !(seen.insert(c) && seen.size() > limit); };
    return each_code_point(query, visit) && each_code_point(target, visit);
}

}  // namespace

ChannelPairU64 tokenise_ndarray_pair_u64(const BufferProbe& query, const BufferProbe& target,
                                         std::int64_t match_score, std::int64_t mismatch_score,
                                         std::int64_t gap_open_score,
                                         std::int64_t gap_extend_score, std::int32_t width) {
    return tokenise_ndarray_pair<std::uint64_t>(query, target, match_score, mismatch_score,
                                                gap_open_score, gap_extend_score, width);
}

ChannelPairU32 tokenise_ndarray_pair_u32(const BufferProbe& query, const BufferProbe& target,
                                         std::int64_t match_score, std::int64_t mismatch_score,
                                         std::int64_t gap_open_score,
                                         std::int64_t gap_extend_score, std::int32_t width) {
    return tokenise_ndarray_pair<std::uint32_t>(query, target, match_score, mismatch_score,
                                                gap_open_score, gap_extend_score, width);
}

ChannelPairU16 tokenise_ndarray_pair_u16(const BufferProbe& query, const BufferProbe& target,
                                         std::int64_t match_score, std::int64_t mismatch_score,
                                         std::int64_t gap_open_score,
                                         std::int64_t gap_extend_score, std::int32_t width) {
    return tokenise_ndarray_pair<std::uint16_t>(query, target, match_score, mismatch_score,
                                                gap_open_score, gap_extend_score, width);
}

ChannelPairU32 tokenise_str_pair_u32(PyObject* query, PyObject* target,
                                     std::int64_t match_score, std::int64_t mismatch_score,
                                     std::int64_t gap_open_score, std::int64_t gap_extend_score,
                                     std::int32_t width) {
    ChannelPairU32 pair;
    pair.query = unicode_to_u32(query);
    pair.target = unicode_to_u32(target);
    pair.symbol_count = pair.query.size() + pair.target.size();
    finish_pair(pair, match_score, mismatch_score, gap_open_score, gap_extend_score, width);
    return pair;
}

ChannelPairU16 wide_tokenise_pair(PyObject* query, PyObject* target, std::int64_t match_score,
                                  std::int64_t mismatch_score, std::int64_t gap_open_score,
                                  std::int64_t gap_extend_score, std::int32_t width) {
    ChannelPairU16 pair;
    {
        DenseIds ids;
        pair.query = dense_ids(ids, query);
        pair.target = dense_ids(ids, target);
        pair.symbol_count = ids.size();
    }
    finish_pair(pair, match_score, mismatch_score, gap_open_score, gap_extend_score, width);
    return pair;
}

bool fits_alphabet_pair(PyObject* query, PyObject* target, std::uint64_t limit) {
    return distinct_at_most(query, target, limit);
}

bool fits_u16_alphabet_pair(PyObject* query, PyObject* target) {
    return distinct_at_most(query, target, 65535);
}

}  // namespace kelvro

#endif  // KELVRO_VARNEL
