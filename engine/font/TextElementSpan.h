#pragma once

#include <vector>

#include "foundation/memory/Ptr.h"
#include "font/TextPool.h"
#include "font/TextStyleSet.h"
#include "resource/HandleBase.h"

class InlineBoxBuilder;
class ZqTexture;

// One laid-out unit of a span: a code point or an inline image. The document measures elements while it
// breaks lines and lets each output itself into the inline box builder, always with its span's style.
class IElement {
public:
    virtual ~IElement() = default;
    // Code point 10 or 13.
    virtual bool IsLineFeed() const = 0;
    // Code point 9 or 32.
    virtual bool IsWhiteSpace() const = 0;
    // The horizontal advance in the style: 0 when the style's font or the image cannot be had.
    virtual float GetAdvance(const TextStyleSet& style) const = 0;
    // Hands the element to the builder in the style.
    virtual void Output(InlineBoxBuilder& builder, const TextStyleSet& style) const = 0;
};

// A character: advance = glyph scale x the glyph's mXAdvance x kerning (the missing-glyph record's -1
// included).
class TextElement final : public IElement {
public:
    explicit TextElement(int codePoint) : mCodePoint(codePoint) {}
    bool IsLineFeed() const override { return mCodePoint == 13 || mCodePoint == 10; }
    bool IsWhiteSpace() const override { return mCodePoint == 9 || mCodePoint == 32; }
    float GetAdvance(const TextStyleSet& style) const override;
    // Loads the style's font if needed, then InlineBoxBuilder::AddCodePoint.
    void Output(InlineBoxBuilder& builder, const TextStyleSet& style) const override;

    int mCodePoint = 0;
};

// An inline image: advance = the texture's width in pixels x image scale (the texture loaded if needed).
class ImageElement final : public IElement {
public:
    ImageElement(const Handle<ZqTexture>& image, float offset) : mhImage(image), mOffset(offset) {}
    bool IsLineFeed() const override { return false; }
    bool IsWhiteSpace() const override { return false; }
    float GetAdvance(const TextStyleSet& style) const override;
    // InlineBoxBuilder::AddImage with the image, the vertical offset and the style.
    void Output(InlineBoxBuilder& builder, const TextStyleSet& style) const override;

    Handle<ZqTexture> mhImage;
    // Vertical offset in image pixels (the box multiplies it by the image scale).
    float mOffset = 0.0f;
};

// A run of elements sharing one style, made by TextSpanFactory::CreateTextSpans and held through
// Ptr<IElementSpan>; the count moves atomically and the last release deletes the span.
class IElementSpan : public RefCountObj_DebugPtr {
public:
    VH_TEXT_POOL_ALLOCATED
    virtual ~IElementSpan() = default;
    // The span's own style set.
    virtual const TextStyleSet* GetStyleSet() const = 0;
    // The element at index (not checked: 0 <= index < GetElementCount()).
    virtual const IElement* GetElement(int index) const = 0;
    virtual int GetElementCount() const = 0;
};
void PtrModifyRefCount(IElementSpan* span, int delta);

// One element per code point of a run of text, in order.
class TextElementSpan final : public IElementSpan {
public:
    TextElementSpan(const std::vector<int>& codePoints, const TextStyleSet& style);
    const TextStyleSet* GetStyleSet() const override { return &mStyle; }
    const IElement* GetElement(int index) const override { return &mElements[static_cast<size_t>(index)]; }
    int GetElementCount() const override { return static_cast<int>(mElements.size()); }

    TextStyleSet mStyle;
    TextPoolVector<TextElement> mElements;
};

// Exactly one image element.
class ImageElementSpan final : public IElementSpan {
public:
    ImageElementSpan(const Handle<ZqTexture>& image, float offset, const TextStyleSet& style);
    const TextStyleSet* GetStyleSet() const override { return &mStyle; }
    const IElement* GetElement(int index) const override { return &mElements[static_cast<size_t>(index)]; }
    int GetElementCount() const override { return static_cast<int>(mElements.size()); }

    TextStyleSet mStyle;
    std::vector<ImageElement> mElements;
};
