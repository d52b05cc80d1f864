#pragma once

#include "foundation/math/Color.h"
#include "resource/HandleBase.h"

class Font;

// The visual attributes a run of text or an inline image is laid out and drawn with: a font, three colours
// and six factors. A plain value: spans, elements and inline boxes each keep their own copy (and with it a
// count on the font's handle record). The member defaults are the document's base values; the document sets
// the font.
struct TextStyleSet {
    Handle<Font> mhFont;
    Color mColor{1.0f, 1.0f, 1.0f, 1.0f};
    Color mImageColor{1.0f, 1.0f, 1.0f, 1.0f};
    Color mShadowColor{0.0f, 0.0f, 0.0f, 1.0f};
    // Factor on every glyph's horizontal advance.
    float mKerning = 1.0f;
    // Line-spacing factor of the document layout.
    float mLeading = 1.0f;
    // Horizontal shear of glyph quads.
    float mSkew = 0.0f;
    // Offset of the drop shadow; no shadow at 0 or less.
    float mShadowHeight = 0.0f;
    // Scale of glyph quads, advances and line metrics.
    float mGlyphScale = 1.0f;
    // Scale of inline images and of their vertical offset.
    float mImageScale = 1.0f;

    // The same object, or fonts equal by HandleBase::EqualTo and the eighteen floats equal one by one in
    // field order; a pair of floats where either is NaN counts as equal.
    bool operator==(const TextStyleSet& other) const;
    bool operator!=(const TextStyleSet& other) const { return !(*this == other); }
};
