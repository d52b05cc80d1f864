#pragma once

class MetaClassDescription;

// An axis-aligned rectangle by its four edges, stored in the order left, right, top, bottom. Nothing orders
// the edges: a rectangle whose right edge is left of its left edge has a negative width. All edges start
// at 0.
template <class T>
struct TRect {
    T left = T();
    T right = T();
    T top = T();
    T bottom = T();

    T Width() const { return right - left; }

    // Registered for float only, by the font that stores it (font/Font.h names it "TRect<float>"): four
    // members in stored order, class flag 0x2.
    static void InternalGetMetaClassDescription(MetaClassDescription* description);
};

template <>
void TRect<float>::InternalGetMetaClassDescription(MetaClassDescription* description);
