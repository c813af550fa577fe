// Hirschberg's divide and conquer for global linear-gap alignment over
// borrowed token spans: the last-row pass and the traceback that appends the
// operations of an optimal global alignment.  Used by the global linear
// CIGAR and by the trade local CIGAR for its block.  Both take the call's
// signal checkpoint (or null) and reach it within their rows: a long pass
// between blocks of rows, a short one (a split runs many) by reporting its
// work when done.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cigar/cell_width.hpp"
#include "core/checkpoint.hpp"

namespace kelvro::linear_cigar {

// A borrowed view of part of a token sequence, read forward or backward:
// logical element k is tokens[begin + k], or tokens[end - 1 - k] reversed.
template <class Tok>
struct TokenSpan {
    const Tok* tokens;
    std::uint64_t begin;
    std::uint64_t end;
    bool reversed;

    std::uint64_t size() const { return end - begin; }
    Tok operator[](std::uint64_t k) const {
        return reversed ? tokens[end - 1 - k] : tokens[begin + k];
    }
    // The first h logical elements, and the ones after them.
    TokenSpan head(std::uint64_t h) const {
        return reversed ? TokenSpan{tokens, end - h, end, true}
                        : TokenSpan{tokens, begin, begin + h, false};
    }
    TokenSpan tail(std::uint64_t h) const {
        return reversed ? TokenSpan{tokens, begin, end - h, true}
                        : TokenSpan{tokens, begin + h, end, false};
    }
    TokenSpan flipped() const { return TokenSpan{tokens, begin, end, !reversed}; }
};

template <class Cell>
struct LinearScores {
    Cell match, mismatch, gap;
};

// H(r, 0) .. H(r, c) of the global alignment of the two logical sequences.
template <class Cell, class Tok>
void linear_last_row(const TokenSpan<Tok>& q, const TokenSpan<Tok>& t,
                     const LinearScores<Cell>& s, std::vector<Cell>& out,
                     Checkpoint* checkpoint);

// Appends the operations of an optimal global alignment of the two logical
// sequences to `ops`, first aligned position first.
template <class Cell, class Tok>
void hirschberg_traceback(const TokenSpan<Tok>& q, const TokenSpan<Tok>& t,
                          const LinearScores<Cell>& s, std::string& ops,
                          Checkpoint* checkpoint);

#define KELVRO_HIRSCHBERG_EXTERN(T, Tok)                                                       \
    extern template void linear_last_row<T, Tok>(const TokenSpan<Tok>&, const TokenSpan<Tok>&, \
                                                 const LinearScores<T>&, std::vector<T>&,      \
                                                 Checkpoint*);                                 \
    extern template void hirschberg_traceback<T, Tok>(const TokenSpan<Tok>&,                   \
                                                      const TokenSpan<Tok>&,                   \
                                                      const LinearScores<T>&, std::string&,    \
                                                      Checkpoint*);
KELVRO_FOR_CIGAR_CELLS_AND_TOKENS(KELVRO_HIRSCHBERG_EXTERN)
#undef KELVRO_HIRSCHBERG_EXTERN

}  // namespace kelvro::linear_cigar
