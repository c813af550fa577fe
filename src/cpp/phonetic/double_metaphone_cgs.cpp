// Double Metaphone rules of the letters C, G and S.  Each function tries its
// rows in order; the first that applies adds to the codes and gives the next
// position.

#include "phonetic/double_metaphone.hpp"

namespace kelvro::phonetic {

// Codes C, G and S by matching spellings around the current letter, using two small lambdas that
// accept positions outside the word, so patterns near either end need few bounds checks. The
// returned position says how many letters are used up, which can be fewer than the pattern
// matched; the rest then go through their own rules. Order matters because later tests are wider:
// CHIA precedes CH, and C and G end in a plain K. The only state changed is the pair of codes,
// which one G branch also reads back.
DmPos dm_handle_c(DoubleMetaphoneCodes& codes, std::string_view w, DmPos i) {
    auto L = [&](DmPos p) { return dm_letter_at(w, p); };
    auto at = [&](DmPos p, std::initializer_list<std::string_view> t) { return dm_string_at(w, p, t); };

    // Germanic -ACH- (but not BACHER/MACHER before E, nor before I).
    if (i > 1 && !dm_is_vowel(w, i - 2) && at(i - 1, {"ACH"}) && L(i + 2) != 'I' &&
        (L(i + 2) != 'E' || at(i - 2, {"BACHER", "MACHER"}))) {
        // In BACH the C is at 2, the B before the A is no vowel and nothing follows the H, so both
        // codes get K.
        dm_add_both(codes, "K");
        return i + 2;
    }
    if (i == 0 && dm_prefix_is(w, {"CAESAR"})) {
        dm_add_both(codes, "S");
        return i + 2;
    }
    // Tested before the general CH block, whose last branch would give a CHIA inside a word X and
    // K.
    if (at(i, {"CHIA"})) {
        dm_add_both(codes, "K");
        return i + 2;
    }
    if (at(i, {"CH"})) {
        if (i > 0 && at(i, {"CHAE"})) {
            // MICHAEL takes this branch and gets K with X as the alternate.
            dm_add(codes, "K", "X");
        } else if (i == 0 &&
                   (at(1, {"HARAC", "HARIS"}) || at(1, {"HOR", "HYM", "HIA", "HEM"})) &&
                   !dm_prefix_is(w, {"CHORE"})) {
            // CHORUS matches HOR and gets K; CHORE is excluded and falls through to the X for a
            // leading CH.
            dm_add_both(codes, "K");
        } else if (dm_prefix_is(w, {"SCH"}) || at(i - 2, {"ORCHES", "ARCHIT", "ORCHID"}) ||
                   letter_in(L(i + 2), "TS") ||
                   ((i == 0 || letter_in(L(i - 1), "AOUE")) && letter_in(L(i + 2), "LRNMBHFVW"))) {
            // The six-letter patterns start two letters before the C, so ORCHESTRA matches with
            // its C at 2.
            dm_add_both(codes, "K");
        } else if (i == 0) {
            dm_add_both(codes, "X");
        } else if (dm_prefix_is(w, {"MC"})) {
            dm_add_both(codes, "K");
        } else {
            dm_add(codes, "X", "K");
        }
        return i + 2;
    }
    if (at(i, {"CZ"}) && !at(i - 2, {"WICZ"})) {
        dm_add(codes, "S", "X");
        return i + 2;
    }
    if (at(i + 1, {"CIA"})) {
        dm_add_both(codes, "X");
        return i + 3;
    }
    // Keeps a leading MCC out of the CC rule. MCCOY falls to the last rule, which spends both Cs
    // on one K; in MCCEE that rule leaves the second C to be coded as soft.
    const bool leading_mc = i == 1 && L(0) == 'M';
    if (at(i, {"CC"}) && !leading_mc) {
        if (letter_in(L(i + 2), "IEH") && !at(i + 2, {"HU"})) {
            // ACCIDENT and SUCCEED get KS, other soft pairs X. BACCHUS has HU after its CC and
            // gets the K below.
            if ((i == 1 && L(0) == 'A') || at(i - 1, {"UCCEE", "UCCES"})) dm_add_both(codes, "KS");
            else dm_add_both(codes, "X");
            return i + 3;
        }
        dm_add_both(codes, "K");
        return i + 2;
    }
    if (at(i, {"CK", "CG", "CQ"})) {
        dm_add_both(codes, "K");
        return i + 2;
    }
    if (at(i, {"CI", "CE", "CY"})) {
        if (at(i, {"CIO", "CIE", "CIA"})) dm_add(codes, "S", "X");
        else dm_add_both(codes, "S");
        return i + 2;
    }
    dm_add_both(codes, "K");
    if (letter_in(L(i + 1), "CKQ") && !at(i + 1, {"CE", "CI"})) return i + 2;
    return i + 1;
}

DmPos dm_handle_g(DoubleMetaphoneCodes& codes, std::string_view w, DmPos i, bool slavo_germanic,
                  std::int32_t variant) {
    auto L = [&](DmPos p) { return dm_letter_at(w, p); };
    auto at = [&](DmPos p, std::initializer_list<std::string_view> t) { return dm_string_at(w, p, t); };

    if (L(i + 1) == 'H') {
        if (i > 0 && !dm_is_vowel(w, i - 1)) {
            dm_add_both(codes, "K");
        } else if (i == 0) {
            // GHOST starts with K, GHISLANE with J.
            dm_add_both(codes, L(2) == 'I' ? "J" : "K");
        } else if (variant == 1 && (i == 1 || i == 2)) {
            // The last character of each non-empty code once more.
            if (!codes.primary.empty()) codes.primary.push_back(codes.primary.back());
            // Each code repeats its own last character, so the two may grow by different letters.
            // Variant 1 turns the H of HUGH into HH, where the silent case below would leave it as
            // H.
            if (!codes.alternate.empty()) codes.alternate.push_back(codes.alternate.back());
        } else if ((i > 1 && letter_in(L(i - 2), "BHD")) || (i > 2 && letter_in(L(i - 3), "BHD")) ||
                   (i > 3 && letter_in(L(i - 4), "BH"))) {
            // silent, as in -UGH after B, H or D
        } else if (i > 2 && L(i - 1) == 'U' && letter_in(L(i - 3), "CGLRT")) {
            // LAUGH has U before the G and L three places back, so it gets F. BOUGH was already
            // caught as silent because of its B.
            dm_add_both(codes, "F");
        } else if (L(i - 1) != 'I') {
            dm_add_both(codes, "K");
        }
        return i + 2;
    }
    if (L(i + 1) == 'N') {
        // AGNES gets KN with N as alternate, while CAGNEY gets KN in both because of its EY.
        if (i == 1 && dm_is_vowel(w, 0) && !slavo_germanic) dm_add(codes, "KN", "N");
        else if (!at(i + 2, {"EY"}) && !slavo_germanic) dm_add(codes, "N", "KN");
        else dm_add_both(codes, "KN");
        return i + 2;
    }
    if (at(i + 1, {"LI"}) && !slavo_germanic) {
        dm_add(codes, "KL", "L");
        return i + 2;
    }
    if (i == 0 && (L(1) == 'Y' || at(1, {"ES", "EP", "EB", "EL", "EY", "IB", "IL", "IN", "IE", "EI", "ER"}))) {
        dm_add(codes, "K", "J");
        return i + 2;
    }
    if ((at(i + 1, {"ER"}) || L(i + 1) == 'Y') && !dm_prefix_is(w, {"DANGER", "RANGER", "MANGER"}) &&
        !letter_in(L(i - 1), "EI") && !at(i - 1, {"RGY", "OGY"})) {
        // BERGER gets K first and J as alternate. DANGER is excluded above and reaches the next
        // rule, which gives the reverse.
        dm_add(codes, "K", "J");
        return i + 2;
    }
    if (letter_in(L(i + 1), "EIY") || at(i - 1, {"AGGI", "OGGI"})) {
        if (dm_prefix_is(w, {"SCH"}) || at(i + 1, {"ET"})) dm_add_both(codes, "K");
        else if (at(i + 1, {"IER"})) dm_add_both(codes, "J");
        else dm_add(codes, "J", "K");
        return i + 2;
    }
    dm_add_both(codes, "K");
    return L(i + 1) == 'G' ? i + 2 : i + 1;
}

DmPos dm_handle_s(DoubleMetaphoneCodes& codes, std::string_view w, DmPos i, bool slavo_germanic) {
    auto L = [&](DmPos p) { return dm_letter_at(w, p); };
    auto at = [&](DmPos p, std::initializer_list<std::string_view> t) { return dm_string_at(w, p, t); };

    // The S of ISLAND adds nothing, and the L is left to its own rule.
    if (i > 0 && at(i - 1, {"ISL", "YSL"})) return i + 1;
    if (i == 0 && dm_prefix_is(w, {"SUGAR"})) {
        dm_add(codes, "X", "S");
        return i + 1;
    }
    if (at(i, {"SH"})) {
        // The tested text starts at the H, so an S before HEIM or HOLM stays S while SHAW gets X.
        dm_add_both(codes, at(i + 1, {"HEIM", "HOEK", "HOLM", "HOLZ"}) ? "S" : "X");
        return i + 2;
    }
    if (at(i, {"SIO", "SIA"}) || at(i, {"SIAN"})) {
        if (!slavo_germanic) dm_add(codes, "S", "X");
        else dm_add_both(codes, "S");
        return i + 3;
    }
    if (i == 0 && letter_in(L(1), "MNLW")) {
        // SMITH becomes SM0 and XMT. SCHMIDT becomes XMT and SMT through the SCH rule below, so
        // the two names share XMT.
        dm_add(codes, "S", "X");
        return i + 1;
    }
    if (L(i + 1) == 'Z') {
        dm_add(codes, "S", "X");
        return i + 2;
    }
    if (at(i, {"SC"})) {
        if (L(i + 2) == 'H') {
            if (at(i + 3, {"ER", "EN"})) {
                dm_add(codes, "X", "SK");
            } else if (at(i + 3, {"OO", "UY", "ED", "EM"})) {
                // SCHOOL gets SK in both codes, while SCHERMERHORN has ER after the SCH and gets X
                // with SK as the alternate.
                dm_add_both(codes, "SK");
            } else if (i == 0 && w.size() > 3 && !dm_is_vowel(w, 3) && L(3) != 'W') {
                dm_add(codes, "X", "S");
            } else {
                dm_add_both(codes, "X");
            }
        } else if (letter_in(L(i + 2), "IEY")) {
            dm_add_both(codes, "S");
        } else {
            dm_add_both(codes, "SK");
        }
        return i + 3;
    }
    // ARTOIS keeps its final S in the alternate only.
    if (i == static_cast<DmPos>(w.size()) - 1 && at(i - 2, {"AI", "OI"})) {
        dm_add(codes, "", "S");
        return i + 1;
    }
    dm_add_both(codes, "S");
    return letter_in(L(i + 1), "SZ") ? i + 2 : i + 1;
}

}  // namespace kelvro::phonetic
