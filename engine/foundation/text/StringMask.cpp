#include "foundation/text/StringMask.h"

namespace {

inline unsigned char FoldUpper(unsigned char c) {
    return (c >= 'a' && c <= 'z') ? c - 32 : c;
}

inline bool CharMatches(char m, char t) {
    if (m == '?') return t != '.';
    return FoldUpper(static_cast<unsigned char>(m)) == FoldUpper(static_cast<unsigned char>(t));
}

}  // namespace

bool StringMask::MaskCompare(const char* mask, const char* text, const char* maskEnd, MaskMode mode) {
    if (!mask) mask = "";
    if (!text) text = "";
    const auto ended = [maskEnd](const char* m) { return *m == 0 || m == maskEnd; };
    // When the text has ended: what is left of the mask must be stars only.
    const auto restIsStars = [&](const char* m) {
        while (!ended(m) && *m == '*') ++m;
        return ended(m);
    };

    const char* m = mask;
    const char* t = text;
    const bool anywhere = mode == eMaskMode_Anywhere;
    if (mode != eMaskMode_Anywhere && mode != eMaskMode_End) {
        // Anchored at the start: compare up to the first star.
        while (!ended(m) && *m != '*') {
            if (*t == 0) return false;
            if (!CharMatches(*m, *t)) return false;
            ++m;
            ++t;
        }
        if (ended(m)) return *t == 0;
    }

    for (;;) {
        while (!ended(m) && *m == '*') ++m;
        if (ended(m)) return true;
        if (*t == 0) return restIsStars(m);
        // Search for the segment up to the next star, moving its start through the text.
        bool committed = false;
        for (const char* start = t; !committed; ++start) {
            const char* mm = m;
            const char* tt = start;
            for (;;) {
                if (ended(mm)) {
                    // The segment is the end of the mask: the text must end here too, except in mode 1.
                    if (*tt == 0 || anywhere) return true;
                    break;
                }
                if (*mm == '*') {
                    m = mm;
                    t = tt;
                    committed = true;
                    break;
                }
                if (*tt == 0) return restIsStars(mm);
                if (!CharMatches(*mm, *tt)) break;
                ++mm;
                ++tt;
            }
            if (!committed && *start == 0) return false;
        }
    }
}
