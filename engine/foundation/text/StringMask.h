#pragma once

#include "foundation/text/String.h"

// A String whose text is a wildcard mask: '?' matches any one character except '.', '*' matches any run
// (also empty, also holding '.' or separators); letters compare without regard to ASCII case. == and !=
// mean a match against the whole text.
class StringMask : public String {
public:
    // How a mask is anchored: the whole text, anywhere in the text (as if it began and ended with '*'), or
    // the end of the text (as if it began with '*'). Any other value behaves as eMaskMode_Whole.
    enum MaskMode : int32_t {
        eMaskMode_Whole = 0,
        eMaskMode_Anywhere = 1,
        eMaskMode_End = 2,
    };

    using String::String;
    StringMask() = default;
    explicit StringMask(const String& mask) : String(mask) {}

    bool operator==(const String& text) const {
        return MaskCompare(c_str(), text.c_str(), nullptr, eMaskMode_Whole);
    }
    bool operator==(const char* text) const { return MaskCompare(c_str(), text, nullptr, eMaskMode_Whole); }
    bool operator!=(const String& text) const { return !(*this == text); }
    bool operator!=(const char* text) const { return !(*this == text); }

    // True when mask matches text. Both end at their NUL; maskEnd, when not null, points into the mask and
    // ends it there. Earlier stars are never revisited once a later segment has matched.
    static bool MaskCompare(const char* mask, const char* text, const char* maskEnd, MaskMode mode);
};
