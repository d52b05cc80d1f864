#include "font/TextElementSpan.h"

#include "font/Font.h"
#include "font/InlineBox.h"
#include "render/ZqTexture.h"

void PtrModifyRefCount(IElementSpan* span, int delta) {
    if (ChangeRefCountToZero(*span, delta)) delete span;
}

float TextElement::GetAdvance(const TextStyleSet& style) const {
    const Font* font = style.mhFont.GetObject();
    if (font == nullptr) return 0.0f;
    return style.mGlyphScale * font->GetGlyphInfo(static_cast<unsigned int>(mCodePoint)).mXAdvance * style.mKerning;
}

void TextElement::Output(InlineBoxBuilder& builder, const TextStyleSet& style) const {
    // Dereferencing loads the style's font when it has been unloaded since the text was converted.
    style.mhFont.GetObject();
    builder.AddCodePoint(mCodePoint, style);
}

float ImageElement::GetAdvance(const TextStyleSet& style) const {
    const ZqTexture* texture = mhImage.GetObject();
    if (texture == nullptr) return 0.0f;
    return static_cast<float>(texture->mWidth) * style.mImageScale;
}

void ImageElement::Output(InlineBoxBuilder& builder, const TextStyleSet& style) const {
    builder.AddImage(mhImage, mOffset, style);
}

TextElementSpan::TextElementSpan(const std::vector<int>& codePoints, const TextStyleSet& style)
    : mStyle(style), mElements(codePoints.begin(), codePoints.end()) {}

ImageElementSpan::ImageElementSpan(const Handle<ZqTexture>& image, float offset, const TextStyleSet& style)
    : mStyle(style) {
    mElements.emplace_back(image, offset);
}
