// Affine-gap paths of the generic backend: the scalar affine traceback at the
// token width of the pair.
#include "backend_generic/trace_paths.hpp"
#include "core/kernel_width.hpp"
#include "traceback/scalar_affine_traceback.hpp"

namespace kelvro::backend_generic {

namespace {

// Finds the best affine-gap path of a pair that is already tokenised. The two public functions
// differ only in the Local flag they fix; the shared dispatch visits the tokens at their stored
// type and hands them to the scalar traceback, whose TracePath is returned as it is. A width the
// visitor does not know ends in the error given here.
template <bool Local>
TracePath affine_dispatch(const TokenPair& pair, std::int64_t a, std::int64_t b, std::int64_t o,
                          std::int64_t e, Checkpoint* checkpoint) {
    // The cell argument is unnamed because the scores stay 64-bit; only the token type selects the
    // instance.
    return visit_pair_tokens(pair, [&](auto, const auto& q, const auto& t) {
        return scalar_affine_traceback<Local>(q.data(), q.size(), t.data(), t.size(), a, b, o,
                                              e, checkpoint);
    }, UnsupportedWidth{"unsupported kernel width"});
}

}  // namespace

TracePath sw_affine_trace_generic(const TokenPair& pair, std::int64_t match,
                                  std::int64_t mismatch, std::int64_t gap_open,
                                  std::int64_t gap_extend, Checkpoint* checkpoint) {
    return affine_dispatch<true>(pair, match, mismatch, gap_open, gap_extend, checkpoint);
}

TracePath nw_affine_trace_generic(const TokenPair& pair, std::int64_t match,
                                  std::int64_t mismatch, std::int64_t gap_open,
                                  std::int64_t gap_extend, Checkpoint* checkpoint) {
    return affine_dispatch<false>(pair, match, mismatch, gap_open, gap_extend, checkpoint);
}

}  // namespace kelvro::backend_generic
