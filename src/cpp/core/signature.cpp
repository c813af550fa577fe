/*
 * Builds the text of a Python def line, without the closing colon, from a parameter list.
 */
#include "core/signature.hpp"

namespace kelvro::reg {

std::string render_signature(const char* name, std::initializer_list<Param> params,
                             std::size_t kw_only_at, const char* ret) {
    std::string out = "def ";
    out += name;
    out += '(';
    std::size_t i = 0;
    for (const Param& p : params) {
        if (i != 0) out += ", ";
        // With kw_only_at 2, a third parameter renders as ", *, k: int = 5"; kNoKwOnly equals no
        // real index, so no marker appears.
        if (i == kw_only_at) out += "*, ";
        out += p.name;
        out += ": ";
        out += p.type;
        if (p.default_text) {
            out += " = ";
            out += p.default_text;
        }
        ++i;
    }
    out += ") -> ";
    out += ret;
    return out;
}

}  // namespace kelvro::reg
