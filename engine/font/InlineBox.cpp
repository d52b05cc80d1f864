#include "font/InlineBox.h"

#include "font/Font.h"
#include "font/RenderObject_Text2.h"
#include "font/TextGeometry.h"
#include "font/TextUTF8Utilities.h"
#include "render/ZqTexture.h"

namespace {

const Font* StyleFont(const TextStyleSet& style) { return style.mhFont.GetObject(); }

float FontBaseLine(const TextStyleSet& style) {
    const Font* font = StyleFont(style);
    return font != nullptr ? (font->mHeight - font->mBase) * style.mGlyphScale : 0.0f;
}

float LineHeight(const TextStyleSet& style) {
    const Font* font = StyleFont(style);
    return font != nullptr ? style.mGlyphScale * font->mHeight : 0.0f;
}


// Appends a new box to the list, its pointer handed over rather than copied (a layout appends a box per word);
// no other thread knows the box yet, so its first count is written plainly.
void AppendInlineBox(std::vector<Ptr<IInlineBox>>& boxes, IInlineBox* box) {
    box->mRefCount = 1;
    Ptr<IInlineBox> owned(box, Ptr<IInlineBox>::AdoptCount());
    AppendHandedOver(boxes, owned);
}

}  // namespace

void PtrModifyRefCount(IInlineBox* box, int delta) {
    if (ChangeRefCountToZero(*box, delta)) delete box;
}

// --- TextInlineBox ------------------------------------------------------------------------------------------

float TextInlineBox::Advance(const Font* font, int codePoint, const TextStyleSet& style) {
    if (font == nullptr) return 0.0f;
    return style.mKerning * font->GetGlyphInfo(unsigned(codePoint)).mXAdvance * style.mGlyphScale;
}

TextInlineBox::TextInlineBox(const std::vector<int>& codePoints, const TextStyleSet& style)
    : mStyle(style), mCodePoints(codePoints.begin(), codePoints.end()) {
    mbText = true;
    const Font* font = StyleFont(mStyle);
    if (font == nullptr) return;  // an empty box
    for (int c : mCodePoints) mWidth += Advance(font, c, mStyle);
    mHeight = mStyle.mGlyphScale * font->mHeight;
}

TextInlineBox::TextInlineBox(const std::vector<int>& codePoints, const TextStyleSet& style, float width)
    : mStyle(style), mCodePoints(codePoints.begin(), codePoints.end()) {
    mbText = true;
    const Font* font = StyleFont(mStyle);
    if (font == nullptr) return;  // an empty box
    mWidth = width;
    mHeight = mStyle.mGlyphScale * font->mHeight;
}

float TextInlineBox::RemoveTrailingSpace() {
    const Font* font = StyleFont(mStyle);
    float removed = 0.0f;
    while (!mCodePoints.empty() && (mCodePoints.back() == 9 || mCodePoints.back() == 32)) {
        removed += Advance(font, mCodePoints.back(), mStyle);
        mCodePoints.pop_back();
    }
    mWidth -= removed;
    return removed;
}

float TextInlineBox::GetBaseLine() const { return FontBaseLine(mStyle); }


void TextInlineBox::OutputElements(float x, float y, float d, int first, TextGeometryBuilder& builder) const {
    const Font* font = StyleFont(mStyle);
    if (font == nullptr) return;
    const float b = BottomAt(GetBaseLine(), d);
    int element = first;
    for (int c : mCodePoints) {
        const int index = element++;
        const Font::GlyphInfo& glyph = font->GetGlyphInfo(unsigned(c));
        if (!(glyph.mWidth > 0.0f) && !RenderObject_Text2::msbRenderEmptyChars) continue;
        if (c != 9 && c != 32) {
            ZqTexture* page = nullptr;
            if (glyph.mTexturePage >= 0 && glyph.mTexturePage < font->mTexturePages.GetSize())
                page = const_cast<ZqTexture*>(&font->mTexturePages[glyph.mTexturePage]);
            builder.AddGlpyhInstance(index, page, glyph, mStyle.mhFont, x, y + b, mStyle.mSkew, mStyle.mColor,
                                     mStyle.mShadowHeight, mStyle.mShadowColor, mStyle.mGlyphScale);
        }
        x += Advance(font, c, mStyle);
    }
}

String TextInlineBox::AsString() const {
    String text;
    for (int c : mCodePoints) UTF8Utilities::Append(text, c);
    return text;
}

// --- ImageInlineBox -----------------------------------------------------------------------------------------

ImageInlineBox::ImageInlineBox(const Handle<ZqTexture>& image, float offset, const TextStyleSet& style)
    : mStyle(style), mOffset(offset * style.mImageScale), mhImage(image) {
    const ZqTexture* texture = mhImage.GetObject();
    if (texture == nullptr) return;  // zero-sized
    mWidth = float(texture->mWidth) * mStyle.mImageScale;
    mHeight = float(texture->mHeight) * mStyle.mImageScale;
}

void ImageInlineBox::OutputElements(float x, float y, float d, int first, TextGeometryBuilder& builder) const {
    ZqTexture* texture = mhImage.GetObject();
    if (texture == nullptr) return;
    builder.AddImageInstance(first, texture, x, y + d + mOffset, float(texture->mWidth), float(texture->mHeight),
                             mStyle.mImageColor, mStyle.mShadowHeight, mStyle.mShadowColor, mStyle.mImageScale);
}

// --- LineBreakInlineBox -------------------------------------------------------------------------------------

LineBreakInlineBox::LineBreakInlineBox(const TextStyleSet& style) : mHeight(LineHeight(style)), mStyle(style) {}

float LineBreakInlineBox::GetBaseLine() const { return FontBaseLine(mStyle); }

float LineBreakInlineBox::GetTop(float d) const {
    return mHeight - TextInlineBox::BelowReference(GetBaseLine(), d);
}

float LineBreakInlineBox::GetBottom(float d) const { return TextInlineBox::BottomAt(GetBaseLine(), d); }

// --- InlineBoxBuilder ---------------------------------------------------------------------------------------

void InlineBoxBuilder::AddCodePoint(int codePoint, const TextStyleSet& style) {
    if (mpCurrentStyle != &style && (mpCurrentStyle == nullptr || !(*mpCurrentStyle == style))) {
        CloseTextInlineBox();
        mpCurrentStyle = &style;
        mpEqualStyle = nullptr;
    }
    mPending.push_back(codePoint);
    mbPendingMeasured = false;
}

void InlineBoxBuilder::TakeMeasuredStyle(const TextStyleSet& style) {
    if (mpCurrentStyle == nullptr || !(*mpCurrentStyle == style)) {
        CloseTextInlineBox();
        mpCurrentStyle = &style;
        mpEqualStyle = nullptr;
    } else {
        mpEqualStyle = &style;
    }
}

void InlineBoxBuilder::AddImage(const Handle<ZqTexture>& image, float offset, const TextStyleSet& style) {
    CloseTextInlineBox();
    if (mpCurrentStyle == nullptr || !(*mpCurrentStyle == style)) {
        mpCurrentStyle = &style;
        mpEqualStyle = nullptr;
    }
    AppendInlineBox(mBoxes, new ImageInlineBox(image, offset, *mpCurrentStyle));
}

void InlineBoxBuilder::AddLineBreak() {
    CloseTextInlineBox();
    static const TextStyleSet kEmptyStyle;
    const TextStyleSet* style = mpCurrentStyle != nullptr ? mpCurrentStyle
                                : mpDefaultStyle != nullptr ? mpDefaultStyle
                                                            : &kEmptyStyle;
    AppendInlineBox(mBoxes, new LineBreakInlineBox(*style));
}

void InlineBoxBuilder::SetStyles(const TextStyleSet& style) {
    if (mpCurrentStyle != nullptr && *mpCurrentStyle == style) return;
    CloseTextInlineBox();
    mpCurrentStyle = &style;
    mpEqualStyle = nullptr;
}

void InlineBoxBuilder::CloseTextInlineBox() {
    if (mPending.empty()) return;
    static const TextStyleSet kEmptyStyle;
    const TextStyleSet& style = mpCurrentStyle ? *mpCurrentStyle : kEmptyStyle;
    IInlineBox* box = nullptr;
    if (mbPendingMeasured)
        box = new TextInlineBox(mPending, style, mPendingWidth);
    else
        box = new TextInlineBox(mPending, style);
    AppendInlineBox(mBoxes, box);
    mPending.clear();
    mPendingWidth = 0.0f;
    mbPendingMeasured = true;
}
