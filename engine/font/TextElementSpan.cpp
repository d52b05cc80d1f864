#include "font/TextElementSpan.h"

#include <atomic>

#include "font/Font.h"
#include "font/InlineBox.h"
#include "render/ZqTexture.h"

void PtrModifyRefCount(IElementSpan* span, int delta) {
    std::atomic_ref<int32_t> count(span->mRefCount);
    // The last count released: no other pointer holds the span, so no other thread can change the count.
    if (delta == -1 && count.load(std::memory_order_acquire) == 1) {
        delete span;
        return;
    }
    if (count.fetch_add(delta, std::memory_order_acq_rel) + delta == 0) delete span;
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
