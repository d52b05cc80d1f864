// The geometry build of the legacy text object: one quad per visible glyph of the shown page, grouped by font
// texture page, and the chamfered background around the bounds.
#include <algorithm>

#include "font/RenderObject_Text.h"
#include "font/TextBreakRules.h"
#include "foundation/Metrics.h"
#include "reflection/Console.h"
#include "render/RenderGeometry.h"
#include "render/RenderUtility.h"
#include "render/ZqMeshBuffer.h"
#include "scene/Agent.h"

using TextBreakRules::IsBreakOpportunity;
using TextBreakRules::IsLineEnd;
using TextBreakRules::IsWhitespace;

namespace {

// The texture pages a build walks and a draw uses.
constexpr int kDrawnTexturePages = 4;

}  // namespace

void RenderObject_Text::BuildGeometry(float* glyphs, float* background, const String& text, int pageStart,
                                      int pageCount, Font& font) {
    const float fh = font.mHeight;
    float J = 0.0f, I = 0.0f, K = 0.0f, L = 0.0f;
    const Iterator end = End(text);
    const bool wrap = HasFlag(eWrap);
    const bool centred = HasFlag(eCentered);
    const int texturePages = std::min(font.mTexturePages.GetSize(), kDrawnTexturePages);
    int idx = 0;
    for (int k = 0; k < texturePages; ++k) {
        Iterator it = Begin(text);
        Advance(it, end, pageStart);
        float H = GetXOffset(text, it);
        float w = GetYOffset(text);
        int m = 0;
        for (int l = 0; l < pageCount && it < end; ++l) {
            const uint32_t f = Next(it, end);
            if (IsLineEnd(f)) {
                H = GetXOffset(text, it);
                w -= mLeading * fh;
            } else {
                const Font::GlyphInfo& g = font.GetGlyphInfo(f);
                if (g.mWidth > 0.0f || msbRenderEmptyChars) {
                    if (f != 32 && g.mTexturePage == k) {
                        if (glyphs != nullptr) {
                            const float xo = g.mXOffset;
                            const float top = w + fh - g.mYOffset;
                            const float bottom = top - g.mHeight;
                            float* v = glyphs + (idx / 6) * 20;
                            const float left = g.mGlyph.left, right = g.mGlyph.right;
                            const float uvTop = g.mGlyph.top, uvBottom = g.mGlyph.bottom;
                            const float q[20] = {H + mSkew + xo,         top,    0.0f, left,  uvTop,
                                                 H - mSkew + xo,         bottom, 0.0f, left,  uvBottom,
                                                 H + g.mWidth - mSkew + xo, bottom, 0.0f, right, uvBottom,
                                                 H + g.mWidth + mSkew + xo, top,    0.0f, right, uvTop};
                            std::copy(q, q + 20, v);
                        }
                        mCharTexturePages[l] = k;
                        idx += 6;
                    }
                    J = std::min(J, H);
                    H += mKerning * g.mXAdvance;
                    I = std::max(I, H);
                    K = std::min(K, w);
                    L = std::max(L, w + g.mHeight);
                }
            }
            if (!wrap) continue;
            float lim = WrapLimit(font);
            const float v = centred ? 2.0f * H : H;
            if (HasFlag(eRight)) lim = 0.0f;
            bool newLine = false;
            if (it < end && IsBreakOpportunity(f, Peek(it, end))) {
                float W = GetNextWordWidth(text, it);
                if (centred) W *= 2.0f;
                if (v + W > lim) {
                    while (l + 1 < pageCount && it < end && IsWhitespace(Peek(it, end))) {
                        Next(it, end);
                        ++l;
                    }
                    if (m + 1 == mMaxLinesToDisplay) break;
                    newLine = true;
                }
            } else if (v > lim) {
                if (m >= mMaxLinesToDisplay - 1) break;
                while (it < end && IsWhitespace(Peek(it, end))) {
                    Next(it, end);
                    ++l;
                }
                newLine = true;
            }
            if (newLine) {
                H = GetXOffset(text, it);
                ++m;
                w -= mLeading * fh;
            }
        }
        mPageIndexCounts[k] = idx;
    }

    float u = 0.0f, t = 0.0f;
    if (HasFlag(eBackground)) {
        if (I - J < mMinWidth) {
            if (HasFlag(eLeft)) {
                I = mMinWidth;
            } else if (centred) {
                J = -0.5f * mMinWidth;
                I = 0.5f * mMinWidth;
            } else {
                J = I - mMinWidth;
            }
        }
        if (L - K < mMinHeight) {
            if (HasFlag(eTop)) {
                K = L - mMinHeight;
            } else if (HasFlag(eBottom)) {
                L = mMinHeight;
            } else {
                const float missing = 0.5f * (mMinHeight - (L - K));
                K -= missing;
                L += missing;
            }
        }
        u = mExtrudeX;
        t = mExtrudeY;
        if (background != nullptr) {
            const float b[24] = {J - u, L, J - u, K, J, L + t, J, L, J, K, J, K - t,
                                 I,     L + t, I, L, I, K,     I, K - t, I + u, L, I + u, K};
            std::copy(b, b + 24, background);
        }
    }
    mLocalMinX = J - u;
    mLocalMinY = K - t;
    mLocalMaxX = I + u;
    mLocalMaxY = L + t;
}

namespace {

// The glyph count of the shown page, limited to what 16-bit indices reach; one warning naming the object.
int TxDrawableCount(const RenderObject_Text& text, int count) {
    if (count <= RenderObject_Text::kMaxPageCharacters) return count;
    Console_Printf("Text object %s: a page of %d characters draws only its first %d\n",
                   text.mpAgent ? text.mpAgent->GetName().c_str() : text.GetName().CRCAsCstr(), count, RenderObject_Text::kMaxPageCharacters);
    return RenderObject_Text::kMaxPageCharacters;
}

}  // namespace

void RenderObject_Text::CreateTextInto(float* glyphs, float* background, const String& text) {
    mbGeometryDirty = false;
    mGeometryFrame = Metrics::mFrameNum;
    Font* font = ResolveFont();
    if (font == nullptr) return;
    ComputePages(text);
    if (text.empty() && !HasFlag(eBackground)) return;
    mCurDisplayPage = ComputeCurPage(text);
    mCharTexturePages.Clear(0);
    int start = 0, count = 0;
    if (Length(text) >= 1) {
        start = mPageStarts[mCurDisplayPage];
        count = TxDrawableCount(*this, mPageStarts[mCurDisplayPage + 1] - start);
        mGlyphVertexCount = 4 * count;
        for (int& c : mPageIndexCounts) c = 0;
        mCharTexturePages.SetSize(count);
        for (int i = 0; i < count; ++i) mCharTexturePages[i] = -1;
    }
    BuildGeometry(count > 0 ? glyphs : nullptr, background, text, start, count, *font);
}

void RenderObject_Text::CreateText(RenderFrameUpdateList& list, const String& text) {
    mbGeometryDirty = false;
    mGeometryFrame = Metrics::mFrameNum;
    Font* font = ResolveFont();
    if (font == nullptr) return;
    ComputePages(text);
    if (text.empty() && !HasFlag(eBackground)) return;
    mCurDisplayPage = ComputeCurPage(text);
    mCharTexturePages.Clear(0);
    int start = 0, count = 0;
    float* glyphs = nullptr;
    if (Length(text) >= 1) {
        start = mPageStarts[mCurDisplayPage];
        count = TxDrawableCount(*this, mPageStarts[mCurDisplayPage + 1] - start);
        if (!mpGlyphVertexState) {
            mpGlyphVertexState = new ZqMeshVertexState();
            mpGlyphVertexState->mpIndexBuffer = RenderUtility::GetQuadIndices();
        }
        mGlyphVertexCount = 4 * count;
        if (count > 0)
            glyphs = static_cast<float*>(RenderGeometry::UpdateStaticVertices(
                *mpGlyphVertexState, list, eRenderVertex_Position3Texture2, 4 * count));
        for (int& c : mPageIndexCounts) c = 0;
        mCharTexturePages.SetSize(count);
        for (int i = 0; i < count; ++i) mCharTexturePages[i] = -1;
    }
    float* background = nullptr;
    if (HasFlag(eBackground)) {
        if (!mpBackgroundVertexState) {
            mpBackgroundVertexState = new ZqMeshVertexState();
            mpBackgroundVertexState->mpIndexBuffer = RenderUtility::GetTextBoxIndices();
        }
        background = static_cast<float*>(
            RenderGeometry::UpdateStaticVertices(*mpBackgroundVertexState, list, eRenderVertex_Position2, 12));
    }
    BuildGeometry(glyphs, background, text, start, count, *font);
}
