// Match Rating Approach: a codex of at most six letters per name, and a
// similarity judgement that strips the letters two codices share position
// by position from both ends.

#include <algorithm>

#include "phonetic/phonetic_text.hpp"

namespace kelvro::phonetic {

namespace {

constexpr const char* kCodexDoc =
    "Match Rating Approach codex (G. B. Moore, Western Airlines, 1977).\n"
    "\n"
    "Compresses a name by dropping vowels (except the first letter),\n"
    "collapsing consecutive duplicate letters, and keeping at most\n"
    "three letters from each end if the result exceeds six.";

constexpr const char* kCompareDoc =
    "Match Rating Approach comparison (G. B. Moore, 1977).\n"
    "\n"
    "Returns True if the pair of names is similar enough per MRA's\n"
    "rating rules: length-difference gate + a position-stripping\n"
    "rating threshold that depends on combined codex length.";

// Minimum rating by the sum of the two codex lengths (2..12).
constexpr int mra_threshold(std::size_t combined_length) {
    if (combined_length <= 4) return 5;
    if (combined_length <= 7) return 4;
    if (combined_length <= 11) return 3;
    return 2;
}

// Drops from both codices every letter that equals the other codex's letter
// at the same position; the rest of both, in order, is kept.
void mra_strip_common(std::string& a, std::string& b) {
    const std::size_t shorter = std::min(a.size(), b.size());
    std::size_t ka = 0, kb = 0;
    for (std::size_t j = 0; j < std::max(a.size(), b.size()); ++j) {
        const bool same = j < shorter && a[j] == b[j];
        if (j < a.size() && !same) a[ka++] = a[j];
        if (j < b.size() && !same) b[kb++] = b[j];
    }
    a.resize(ka);
    b.resize(kb);
}

}  // namespace

std::string mra_codex(std::string_view input) {
    std::string codex;
    std::size_t i = 0;
    while (i < input.size() && !upper_letter(input[i])) ++i;
    if (i == input.size()) return codex;
    // First letter, then every later consonant; no letter equal to the one
    // before it.
    codex.push_back(upper_letter(input[i]));
    for (++i; i < input.size(); ++i) {
        const char c = upper_letter(input[i]);
        if (!c || letter_in(c, "AEIOU") || c == codex.back()) continue;
        codex.push_back(c);
    }
    if (codex.size() > 6) codex.erase(3, codex.size() - 6);
    return codex;
}

bool mra_compare(std::string_view input1, std::string_view input2) {
    std::string a = mra_codex(input1);
    std::string b = mra_codex(input2);
    if (a.empty() || b.empty()) return false;
    const std::size_t longer = std::max(a.size(), b.size());
    if (longer - std::min(a.size(), b.size()) > 3) return false;
    const int threshold = mra_threshold(a.size() + b.size());
    mra_strip_common(a, b);
    std::reverse(a.begin(), a.end());
    std::reverse(b.begin(), b.end());
    mra_strip_common(a, b);
    const int unmatched = static_cast<int>(std::max(a.size(), b.size()));
    return 6 - unmatched >= threshold;
}

}  // namespace kelvro::phonetic

namespace kelvro {

using namespace phonetic;

void bind_match_rating_codex(nb::module_& m) {
    def_phonetic_code(m, "match_rating_codex", kCodexDoc, mra_codex);
}

void bind_match_rating_compare(nb::module_& m) {
    reg::define(
        m, "match_rating_compare",
        [](nb::handle s1, nb::handle s2) {
            std::string a = phonetic_input(s1);
            std::string b = phonetic_input(s2);
            return mra_compare(a, b);
        },
        reg::render_signature("match_rating_compare", {{"s1", "object"}, {"s2", "object"}},
                              reg::kNoKwOnly, "bool"),
        kCompareDoc, nb::arg("s1").none(), nb::arg("s2").none());
}

}  // namespace kelvro
