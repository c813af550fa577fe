/*
 * Prints alignments as count-then-letter text through one shared digit writer, reading a run
 * vector from its back and an operations string from its front.
 */
#include "core/cigar_text.hpp"

namespace kelvro {

namespace {

// Decimal digits of `value`, two at a time, appended to `out`.
void append_decimal(std::string& out, std::uint64_t value) {
    static constexpr char pairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    // 20 bytes hold the longest 64-bit value, 18446744073709551615.
    char buffer[20];
    char* end = buffer + sizeof(buffer);
    char* p = end;
    // Digits fill the buffer from its end: 1234 writes 34 here and leaves 12 for the step below.
    while (value >= 100) {
        const unsigned index = static_cast<unsigned>(value % 100) * 2;
        value /= 100;
        *--p = pairs[index + 1];
        *--p = pairs[index];
    }
    // A value below 10 takes one digit, so 7 gives no leading zero and 0 still prints.
    if (value >= 10) {
        const unsigned index = static_cast<unsigned>(value) * 2;
        *--p = pairs[index + 1];
        *--p = pairs[index];
    } else {
        *--p = static_cast<char>('0' + value);
    }
    out.append(p, end);
}

}  // namespace

CigarRuns make_cigar_runs() {
    CigarRuns runs;
    runs.reserve(64);
    return runs;
}

std::string cigar_from_runs(const CigarRuns& runs) {
    std::string out;
    if (runs.empty()) return out;
    out.reserve(runs.size() * 4);
    // The test precedes the decrement, so the body sees size - 1 down to 0 and never a wrapped k.
    for (std::size_t k = runs.size(); k-- > 0;) {
        append_decimal(out, runs[k].count);
        out.push_back(runs[k].op);
    }
    return out;
}

std::string cigar_from_ops(const char* ops, std::size_t length) {
    std::string out;
    if (length == 0) return out;
    // A starting size, not a limit: =X becomes 1=1X, twice as long.
    out.reserve(length);
    std::size_t start = 0;
    while (start < length) {
        std::size_t end = start + 1;
        while (end < length && ops[end] == ops[start]) ++end;
        append_decimal(out, end - start);
        out.push_back(ops[start]);
        start = end;
    }
    return out;
}

}  // namespace kelvro
