#pragma once
// Inline boxes: the units of horizontal layout of the text document. The builder groups consecutive code
// points of one style into a text box and adds an image box per inline image and a line-break box per line
// end; the document measures the boxes to place lines and each box emits its quads into a text geometry.
// docs/text-rendering.md.
#include <vector>

#include "font/TextPool.h"
#include "font/TextStyleSet.h"
#include "foundation/memory/Ptr.h"
#include "foundation/text/String.h"
#include "resource/HandleBase.h"

class Font;
class TextGeometryBuilder;
class ZqTexture;

// Held through Ptr<IInlineBox>; the count moves atomically and the last release deletes the box. `d` below is
// the line's reference base line, handed to every box of the line.
class IInlineBox : public RefCountObj_DebugPtr {
public:
    VH_TEXT_POOL_ALLOCATED
    virtual ~IInlineBox() = default;
    // True for a TextInlineBox: the document reads its metrics without a call through the table.
    bool mbText = false;
    // Removes trailing tabs and spaces; answers the width removed.
    virtual float RemoveTrailingSpace() = 0;
    // Distance from the bottom of the box to its baseline; -1 for images (they take no part in a line's
    // base line).
    virtual float GetBaseLine() const = 0;
    virtual float GetWidth() const = 0;
    virtual float GetHeight() const = 0;
    virtual float GetTop(float d) const = 0;
    virtual float GetBottom(float d) const = 0;
    // Emits the box's instances with element indices from `first`, the box's left end at x on the line y.
    virtual void OutputElements(float x, float y, float d, int first, TextGeometryBuilder& builder) const = 0;
    virtual int GetElementCount() const = 0;
    virtual String AsString() const = 0;
    virtual bool IsLineBreak() const = 0;
};
void PtrModifyRefCount(IInlineBox* box, int delta);

// A run of code points in one style. Its style's font is resolved (and loaded) on every use; a style whose
// font cannot be had makes an empty box: no width, no height, no output.
class TextInlineBox final : public IInlineBox {
public:
    TextInlineBox(const std::vector<int>& codePoints, const TextStyleSet& style);
    // The same box when the width of the code points in the style is known (the sum of their advances in
    // order, as the other constructor adds them up).
    TextInlineBox(const std::vector<int>& codePoints, const TextStyleSet& style, float width);
    float RemoveTrailingSpace() override;
    float GetBaseLine() const override;
    float GetWidth() const override { return mWidth; }
    float GetHeight() const override { return mHeight; }
    float GetTop(float d) const override { return TopAt(GetBaseLine(), d); }
    float GetBottom(float d) const override { return BottomAt(GetBaseLine(), d); }
    // GetTop and GetBottom from the base line GetBaseLine answered (the font resolved once for both).
    float TopAt(float baseLine, float d) const { return mHeight - BelowReference(baseLine, d); }
    static float BottomAt(float baseLine, float d) { return -BelowReference(baseLine, d); }
    // max(0, baseline - d); 0 when either is NaN.
    static float BelowReference(float baseline, float d) { return baseline > d ? baseline - d : 0.0f; }
    void OutputElements(float x, float y, float d, int first, TextGeometryBuilder& builder) const override;
    int GetElementCount() const override { return int(mCodePoints.size()); }
    String AsString() const override;
    bool IsLineBreak() const override { return false; }

    // kerning x the glyph's advance x glyph scale; 0 without a font.
    static float Advance(const Font* font, int codePoint, const TextStyleSet& style);

    float mWidth = 0.0f;
    float mHeight = 0.0f;
    TextStyleSet mStyle;
    TextPoolVector<int> mCodePoints;
};

// An inline image. A texture that cannot be had makes a zero-sized box that emits nothing (it still counts as
// one element).
class ImageInlineBox final : public IInlineBox {
public:
    ImageInlineBox(const Handle<ZqTexture>& image, float offset, const TextStyleSet& style);
    float RemoveTrailingSpace() override { return 0.0f; }
    float GetBaseLine() const override { return -1.0f; }
    float GetWidth() const override { return mWidth; }
    float GetHeight() const override { return mHeight; }
    float GetTop(float d) const override { return mOffset + d + mHeight; }
    float GetBottom(float d) const override { return mOffset + d; }
    void OutputElements(float x, float y, float d, int first, TextGeometryBuilder& builder) const override;
    int GetElementCount() const override { return 1; }
    String AsString() const override { return String(1, char(27)); }
    bool IsLineBreak() const override { return false; }

    float mWidth = 0.0f;
    float mHeight = 0.0f;
    TextStyleSet mStyle;
    float mOffset = 0.0f;  // already times the image scale
    Handle<ZqTexture> mhImage;
};

class LineBreakInlineBox final : public IInlineBox {
public:
    explicit LineBreakInlineBox(const TextStyleSet& style);
    float RemoveTrailingSpace() override { return 0.0f; }
    float GetBaseLine() const override;
    float GetWidth() const override { return 0.0f; }
    float GetHeight() const override { return mHeight; }
    float GetTop(float d) const override;
    float GetBottom(float d) const override;
    void OutputElements(float, float, float, int, TextGeometryBuilder&) const override {}
    int GetElementCount() const override { return 0; }
    String AsString() const override { return String(1, char(10)); }
    bool IsLineBreak() const override { return true; }

    float mHeight = 0.0f;
    TextStyleSet mStyle;
};

// Groups the elements of one layout pass into boxes appended to `boxes`. The styles given are the caller's
// and must outlive the builder; every box copies the style it is made with.
class InlineBoxBuilder {
public:
    // `defaultStyle` (may be null) is what a line break takes when no style was given yet.
    explicit InlineBoxBuilder(std::vector<Ptr<IInlineBox>>& boxes, const TextStyleSet* defaultStyle = nullptr)
        : mBoxes(boxes), mpDefaultStyle(defaultStyle) {}

    void AddCodePoint(int codePoint, const TextStyleSet& style);
    // The same, with the code point's advance in the style (TextInlineBox::Advance) already measured.
    void AddMeasuredCodePoint(int codePoint, const TextStyleSet& style, float advance) {
        // A style found equal to the current one stays so while the current one does (mpEqualStyle).
        if (mpCurrentStyle != &style && mpEqualStyle != &style) TakeMeasuredStyle(style);
        mPending.push_back(codePoint);
        mPendingWidth += advance;
    }
    // Room for `count` more code points of the style the last AddMeasuredCodePoint gave (by address) at the
    // end of the pending run, to be written in order, and the pending width their advances are to be added
    // to, one by one in the same order (a run of one style written at once).
    struct PendingRun {
        int* mpCodePoints;
        float* mpWidth;
    };
    PendingRun ExtendMeasuredRun(size_t count) {
        const size_t size = mPending.size();
        mPending.resize(size + count);
        return PendingRun{mPending.data() + size, &mPendingWidth};
    }
    void AddImage(const Handle<ZqTexture>& image, float offset, const TextStyleSet& style);
    // Without any style given yet, the break takes the default style (or an empty style set).
    void AddLineBreak();
    // A different style closes the pending run under its own style first.
    void SetStyles(const TextStyleSet& style);
    void CloseTextInlineBox();

    std::vector<Ptr<IInlineBox>>& mBoxes;
    std::vector<int> mPending;
    float mPendingWidth = 0.0f;      // the sum of the measured advances of the pending code points
    bool mbPendingMeasured = true;  // every pending code point came with its advance
    const TextStyleSet* mpCurrentStyle = nullptr;
    const TextStyleSet* mpEqualStyle = nullptr;  // last found equal to mpCurrentStyle (styles do not change)

    const TextStyleSet* mpDefaultStyle = nullptr;

private:
    // A style other than the current one (by address) for a measured code point: closes the run when it
    // differs by value.
    void TakeMeasuredStyle(const TextStyleSet& style);
};
