#include "font/RenderObject_Text.h"

#include <utf8.h>

#include <cmath>

#include "animation/PlaybackController.h"
#include "dialog/Dlg.h"
#include "dialog/DlgNodeCriteria.h"
#include "dialog/DlgNodePlaying.h"
#include "dialog/DlgUtils.h"
#include "dialog/runtime/DlgContext.h"
#include "dialog/runtime/DlgManager.h"
#include "font/AgentTextObject.h"
#include "font/TextBreakRules.h"
#include "foundation/EngineConstants.h"
#include "foundation/math/Node.h"
#include "reflection/Callbacks.h"
#include "reflection/MetaClassDescription_Typed.h"
#include "reflection/MetaDescribe.h"
#include "reflection/ObjData.h"
#include "reflection/properties/PropertySet.h"
#include "render/ZqMeshBuffer.h"
#include "resource/HandleObjectInfo.h"
#include "scene/Agent.h"
#include "scene/AgentModules.h"
#include "scene/Scene.h"
#include "subtitle/Subtitle.h"

int32_t RenderObject_Text::msForceCreateTextFrame = -1;
bool RenderObject_Text::msbRenderEmptyChars = false;

using TextBreakRules::IsBreakOpportunity;
using TextBreakRules::IsLineEnd;
using TextBreakRules::IsWhitespace;

namespace {

template <class Arg>
void TxBind(PropertySet* props, RenderObject_Text* text, const char* key, void (RenderObject_Text::*setter)(Arg)) {
    props->AddCallbackBase(Symbol(key), new MethodOptimizedImpl<RenderObject_Text, void(Arg)>(text, setter), true);
}

bool TxSame(const Color& a, const Color& b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }

// A float product made an int without undefined behaviour: NaN gives 0, out-of-range values the nearest
// limit (truncation toward zero otherwise).
int TxTruncate(float value) {
    if (!(value == value)) return 0;
    if (value >= 2147483520.0f) return 2147483647;
    if (value <= -2147483520.0f) return -2147483647;
    return static_cast<int>(value);
}

}  // namespace

// --- Construction and binding ---

RenderObject_Text::RenderObject_Text(Ptr<Scene> scene)
    : RenderObjectInterface(std::move(scene), eRenderObjectCategory_Text, eRenderObjectPriority_Default) {}

RenderObject_Text::~RenderObject_Text() {
    if (mpAgent) {
        if (PropertySet* props = mpAgent->GetAgentProps()) props->RemoveAllCallbacks(this, Symbol());
    }
}

void RenderObject_Text::SetAgent(Ptr<Agent> agent) {
    mpAgent = std::move(agent);
    if (!mpAgent) return;
    SetName(Symbol(mpAgent->GetName()));
    PropertySet* p = mpAgent->GetAgentProps();
    if (p == nullptr) return;
    p->AddCallbackBase(Agent::kRuntimeVisibilityKeySymbol,
                       new MethodOptimizedImpl<RenderObject_Text, void(bool)>(this, &RenderObject_Text::SetVisible),
                       true);
    TxBind<const Color&>(p, this, "Text Color", &RenderObject_Text::SetColor);
    TxBind<Handle<Font>>(p, this, "Text Font", &RenderObject_Text::SetFont);
    TxBind<float>(p, this, "Text Scale", &RenderObject_Text::SetScale);
    TxBind<Vector3&>(p, this, "Non-Proportional Text Scale", &RenderObject_Text::SetScaleNonProportional);
    TxBind<float>(p, this, "Text Kerning", &RenderObject_Text::SetKerning);
    TxBind<float>(p, this, "Text Leading", &RenderObject_Text::SetLeading);
    TxBind<float>(p, this, "Text Skew", &RenderObject_Text::SetSkew);
    TxBind<const String&>(p, this, "Text String", &RenderObject_Text::SetText);
    TxBind<EnumHTextAlignmentType>(p, this, "Text Alignment Horizontal", &RenderObject_Text::SetHorizontalAlignment);
    TxBind<EnumVTextAlignmentType>(p, this, "Text Alignment Vertical", &RenderObject_Text::SetVerticalAlignment);
    TxBind<bool>(p, this, "Text Background", &RenderObject_Text::EnableBackground);
    TxBind<const Color&>(p, this, "Text Background Color", &RenderObject_Text::SetBackgroundColor);
    TxBind<const Color&>(p, this, "Text Shadow Color", &RenderObject_Text::SetShadowColor);
    TxBind<float>(p, this, "Text Shadow Height", &RenderObject_Text::SetShadowHeight);
    TxBind<float>(p, this, "Text Width", &RenderObject_Text::SetWidth);
    TxBind<float>(p, this, "Text Min Width", &RenderObject_Text::SetMinWidth);
    TxBind<float>(p, this, "Text Min Height", &RenderObject_Text::SetMinHeight);
    TxBind<float>(p, this, "Text Extrude X", &RenderObject_Text::SetExtrudeX);
    TxBind<float>(p, this, "Text Extrude Y", &RenderObject_Text::SetExtrudeY);
    TxBind<Vector3&>(p, this, "Text Offset", &RenderObject_Text::SetOffset);
    TxBind<bool>(p, this, "Text Confine", &RenderObject_Text::EnableConfine);
    TxBind<const Vector2&>(p, this, "Text Reference Screen Size", &RenderObject_Text::SetRefScreenSize);
    TxBind<int>(p, this, "Text Max Lines To Display", &RenderObject_Text::SetMaxLinesToDisplay);
    TxBind<const float&>(p, this, "Text Playback Speed", &RenderObject_Text::SetPlaybackSpeed);
    TxBind<const float&>(p, this, "Text Percent To Display", &RenderObject_Text::SetPercentToDisplay);
    p->AddCallbackBase(Symbol("Text Render Layer"),
                       new MethodOptimizedImpl<RenderObject_Text, void(int)>(this, &RenderObject_Text::SetRenderLayer),
                       true);
    if (spDialogHooks != nullptr && spDialogHooks->mpBind != nullptr) spDialogHooks->mpBind(*p, this);
    TxBind<const String&>(p, this, "Text Dialog Text Resource", &RenderObject_Text::SetDialogTextResource);
    TxBind<Handle<Dlg>>(p, this, "Text Dialog 2.0 File", &RenderObject_Text::SetDlgFile);
    TxBind<const String&>(p, this, "Text Dialog 2.0 Node Name", &RenderObject_Text::SetDlgNodeName);
    TxBind<bool>(p, this, "Text World Space Z", &RenderObject_Text::SetWorldSpaceZ);
    TxBind<float>(p, this, "Text Alpha Multiply", &RenderObject_Text::SetTextAlphaScale);
    TxBind<float>(p, this, "Text Background Alpha Multiply", &RenderObject_Text::SetBackgroundAlphaScale);
    p->CallAllCallbacks(this);
}

// --- Setters ---

void RenderObject_Text::SetFlag(uint32_t bit, bool on) {
    uint32_t f = static_cast<uint32_t>(mFlags.mFlags);
    f = on ? (f | bit) : (f & ~bit);
    mFlags.mFlags = static_cast<int32_t>(f);
}

void RenderObject_Text::SetColor(const Color& color) {
    if (!TxSame(mColor, color)) mColor = color;
}

void RenderObject_Text::SetFont(Handle<Font> font) {
    if (mhFont.EqualTo(font)) return;
    mhFont = font;
    mbGeometryDirty = true;
}

void RenderObject_Text::SetScale(float scale) { mScale = scale; }
void RenderObject_Text::SetScaleNonProportional(Vector3& scale) { mScaleNonProportional = scale; }

void RenderObject_Text::SetKerning(float kerning) {
    if (mKerning == kerning) return;
    mKerning = kerning;
    mbGeometryDirty = true;
}

void RenderObject_Text::SetLeading(float leading) {
    if (mLeading == leading) return;
    mLeading = leading;
    mbGeometryDirty = true;
}

void RenderObject_Text::SetSkew(float skew) {
    if (mSkew == skew) return;
    mSkew = skew;
    mbGeometryDirty = true;
}

void RenderObject_Text::SetText(const String& text) {
    if (mTextValue == text) return;
    mTextValue = text;
    mCurDisplayPage = 0;
    mbGeometryDirty = true;
}

void RenderObject_Text::SetHorizontalAlignment(EnumHTextAlignmentType alignment) {
    const uint32_t bits = alignment.mVal == 1 ? eLeft : alignment.mVal == 2 ? eCentered : alignment.mVal == 3 ? eRight : 0u;
    const uint32_t old = static_cast<uint32_t>(mFlags.mFlags);
    const uint32_t f = (old & ~(eLeft | eCentered | eRight)) | bits;
    if (f == old) return;
    mFlags.mFlags = static_cast<int32_t>(f);
    mbGeometryDirty = true;
}

void RenderObject_Text::SetVerticalAlignment(EnumVTextAlignmentType alignment) {
    const uint32_t bits = alignment.mVal == 1 ? eTop : alignment.mVal == 2 ? eMiddle : alignment.mVal == 3 ? eBottom : 0u;
    const uint32_t old = static_cast<uint32_t>(mFlags.mFlags);
    const uint32_t f = (old & ~(eTop | eMiddle | eBottom)) | bits;
    if (f == old) return;
    mFlags.mFlags = static_cast<int32_t>(f);
    mbGeometryDirty = true;
}

void RenderObject_Text::EnableBackground(bool on) {
    if (HasFlag(eBackground) == on) return;
    SetFlag(eBackground, on);
    mbGeometryDirty = true;
}

void RenderObject_Text::SetBackgroundColor(const Color& color) {
    if (!TxSame(mBackgroundColor, color)) mBackgroundColor = color;
}

void RenderObject_Text::SetShadowColor(const Color& color) {
    if (!TxSame(mShadowColor, color)) mShadowColor = color;
}

void RenderObject_Text::SetShadowHeight(float height) {
    mShadowHeight = height;
    SetFlag(eShadow, height >= 0.1f);
}

void RenderObject_Text::SetWidth(float width) {
    const float stored = width * 100.0f;
    mWidth = stored;
    SetFlag(eWrap, stored > 10.0f);
    mbGeometryDirty = true;
}

void RenderObject_Text::SetMinWidth(float width) {
    mMinWidth = width * 100.0f;
    mbGeometryDirty = true;
}

void RenderObject_Text::SetMinHeight(float height) {
    mMinHeight = height * 100.0f;
    mbGeometryDirty = true;
}

void RenderObject_Text::SetExtrudeX(float extrude) {
    if (extrude < 0.0f) extrude = 0.0f;
    if (mExtrudeX == extrude) return;
    mExtrudeX = extrude;
    mbGeometryDirty = true;
}

void RenderObject_Text::SetExtrudeY(float extrude) {
    if (extrude < 0.0f) extrude = 0.0f;
    if (mExtrudeY == extrude) return;
    mExtrudeY = extrude;
    mbGeometryDirty = true;
}

void RenderObject_Text::SetOffset(Vector3& offset) { mOffset = offset; }
void RenderObject_Text::EnableConfine(bool on) { SetFlag(eConfine, on); }
void RenderObject_Text::SetRefScreenSize(const Vector2& size) { mRefScreenSize = size; }

void RenderObject_Text::SetMaxLinesToDisplay(int lines) {
    mMaxLinesToDisplay = lines;
    mbGeometryDirty = true;
}

void RenderObject_Text::SetPlaybackSpeed(const float& speed) { mPlaybackSpeed = speed; }
void RenderObject_Text::SetPercentToDisplay(const float& percent) { mPercentToDisplay = percent; }

void RenderObject_Text::SetDialogFile(const HandleBase& file) {
    if (mhDialogFile.EqualTo(file)) return;
    mhDialogFile = file;
    mbTextSourceDirty = true;
    mbGeometryDirty = true;
}

void RenderObject_Text::SetDialogTextResource(const String& name) {
    if (mDialogTextResource == name) return;
    mDialogTextResource = name;
    mbTextSourceDirty = true;
    mbGeometryDirty = true;
}

void RenderObject_Text::SetDlgFile(Handle<Dlg> dlg) {
    if (mhDlgFile.EqualTo(dlg)) return;
    mhDlgFile = dlg;
    mbTextSourceDirty = true;
    mbGeometryDirty = true;
}

void RenderObject_Text::SetDlgNodeName(const String& name) {
    if (mDlgNodeName == name) return;
    mDlgNodeName = name;
    mbTextSourceDirty = true;
    mbGeometryDirty = true;
}

void RenderObject_Text::SetWorldSpaceZ(bool on) { mbWorldSpaceZ = on; }
void RenderObject_Text::SetTextAlphaScale(float scale) { mTextAlphaScale = scale; }
void RenderObject_Text::SetBackgroundAlphaScale(float scale) { mBackgroundAlphaScale = scale; }

void RenderObject_Text::SetPlaybackController(Ptr<PlaybackController> controller) {
    mpPlaybackController = std::move(controller);
}

// --- Text sources ---

Font* RenderObject_Text::ResolveFont() const { return mhFont.IsEmpty() ? nullptr : mhFont.GetObject(); }

float RenderObject_Text::GetWidth() {
    const Font* font = ResolveFont();
    return font == nullptr ? 0.0f : mWidth / font->mFontScale;
}

void RenderObject_Text::ResolveDialogSource() {
    mDisplayText.clear();
    if (!mhDialogFile.IsEmpty() && spDialogHooks != nullptr && spDialogHooks->mpGetText != nullptr) {
        String text;
        if (spDialogHooks->mpGetText(mhDialogFile, mDialogTextResource, text)) {
            mDisplayText = text;
            return;
        }
    }
    if (mhDlgFile.IsEmpty() || mDlgNodeName.empty()) return;
    // Without the dialog runtime (the node-graph dialog system is off) this source yields nothing.
    DlgManager* manager = DlgManager::GetManager();
    if (manager == nullptr) return;
    if (mhDlgFile.GetObject() == nullptr) return;
    HandleObjectInfo* info = mhDlgFile.GetHandleObjectInfo();
    info->ModifyLockCount(1);
    Ptr<DlgContext> context(new DlgContext(mhDlgFile, static_cast<DlgContext::Mode>(3), nullptr, nullptr));
    DlgNodeCriteria criteria;
    criteria.AddClassID(DlgConstants::eNodeText);
    DlgStructs::NodeAndDlg found = manager->EvaluateDlg(context, Handle<Dlg>(), criteria, Symbol(mDlgNodeName), true);
    if (found.mpNode && found.mpNode->GetClassID() == DlgConstants::eNodeText) {
        mDisplayText = static_cast<DlgNodeText*>(found.mpNode.get())->mLangResProxy.GetText(true, false);
        DlgUtils::RemoveAllComments(mDisplayText);
    }
    info->ModifyLockCount(-1);
}

const String& RenderObject_Text::GetDisplayText() {
    if (mbTextSourceDirty) {
        mbTextSourceDirty = false;
        ResolveDialogSource();
    }
    return mDisplayText.empty() ? mTextValue : mDisplayText;
}

// --- Character walks ---

RenderObject_Text::Iterator RenderObject_Text::End(const String& text) {
    (void)ResolveFont();
    return text.data() + text.size();
}

uint32_t RenderObject_Text::Next(Iterator& it, Iterator end) {
    if (it >= end) return 0;
    const Font* font = ResolveFont();
    if (font == nullptr || !font->mbUnicode) return static_cast<unsigned char>(*it++);
    Iterator probe = it;
    uint32_t code = 0;
    if (utf8::internal::validate_next(probe, end, code) == utf8::internal::UTF8_OK) {
        it = probe;
        return code;
    }
    ++it;
    return 0;
}

uint32_t RenderObject_Text::Peek(Iterator it, Iterator end) { return Next(it, end); }

void RenderObject_Text::Advance(Iterator& it, Iterator end, int count) {
    for (int i = 0; i < count && it < end; ++i) Next(it, end);
}

int RenderObject_Text::Distance(Iterator from, Iterator to) {
    const Font* font = ResolveFont();
    if (font == nullptr || !font->mbUnicode) return static_cast<int>(to - from);
    int n = 0;
    while (from < to) {
        Next(from, to);
        ++n;
    }
    return n;
}

int RenderObject_Text::Length(const String& text) { return Distance(Begin(text), End(text)); }

float RenderObject_Text::Advance(const Font& font, uint32_t c) const {
    return mKerning * font.GetGlyphInfo(c).mXAdvance;
}

float RenderObject_Text::WrapLimit(const Font& font) const { return mWidth / font.mFontScale; }

// --- Layout ---

float RenderObject_Text::GetNextWordWidth(const String& text, Iterator it) {
    const Font* font = ResolveFont();
    if (font == nullptr) return 0.0f;
    const Iterator end = End(text);
    uint32_t prev = 0;
    bool seen = false;
    float sum = 0.0f;
    while (it < end) {
        const uint32_t c = Peek(it, end);
        if (c != 32) seen = true;
        if (prev != 0 && seen) {
            if (IsWhitespace(c)) break;
            if ((c >= 256 || prev >= 256) && !TextBreakRules::IsNoBreakBefore(c) && !TextBreakRules::IsNoBreakAfter(prev))
                break;
        }
        Next(it, end);
        sum += Advance(*font, c);
        prev = c;
    }
    return sum;
}

void RenderObject_Text::ComputePages(const String& text) {
    mPageStarts.Clear(0);
    mPageStarts.Push_Back(0);
    const Font* font = ResolveFont();
    Iterator it = Begin(text);
    const Iterator end = End(text);
    int i = 0, k = 0, lines = 0;
    float s = 0.0f;
    const bool wrap = HasFlag(eWrap);
    const float lim = font != nullptr ? WrapLimit(*font) : 0.0f;
    for (; it < end; ++i) {
        const uint32_t c = Next(it, end);
        ++k;
        if (font == nullptr) continue;
        s += Advance(*font, c);
        if (!wrap || it >= end) continue;
        const uint32_t n = Peek(it, end);
        if (!IsBreakOpportunity(c, n)) continue;
        float w = GetNextWordWidth(text, it);
        if (HasFlag(eCentered)) w *= 2.0f;
        if (!(s + w > lim) && !IsLineEnd(n)) continue;
        while (it < end && IsWhitespace(Peek(it, end))) {
            Next(it, end);
            ++i;
            ++k;
        }
        if (++lines == mMaxLinesToDisplay) {
            mPageStarts.Push_Back(i + 1);
            lines = 0;
        }
        s = 0.0f;
    }
    mPageStarts.Push_Back(k);
}

int RenderObject_Text::GetNumPages() {
    if (mPageStarts.GetSize() == 0 || mbGeometryDirty) ComputePages(GetDisplayText());
    return mPageStarts.GetSize() - 1;
}

int RenderObject_Text::GetNumPages(const String& text) {
    if (mPageStarts.GetSize() == 0 || mbGeometryDirty) ComputePages(text);
    return mPageStarts.GetSize() - 1;
}

float RenderObject_Text::GetPercentToDisplay() const {
    float r = 1.0f;
    if (mPercentToDisplay < 1.0f) {
        r = mPercentToDisplay + 0.000001f;
    } else if (mpPlaybackController && mpPlaybackController->mLength > 0.75f) {
        r = mpPlaybackController->mCachedTime / (mpPlaybackController->mLength - 0.75f);
    }
    if (!(r > 0.0f)) r = 0.0f;  // NaN too
    return r > 1.0f ? 1.0f : r;
}

int RenderObject_Text::ComputeCurPage(const String& text) {
    if (!mpPlaybackController) return 0;
    if (mPageStarts.GetSize() == 0) ComputePages(text);
    const float r = GetPercentToDisplay();
    const int count = mPageStarts.GetSize();
    const int length = Length(text);
    if (length == 0) return 0;  // every fraction would be NaN: the last (only) page
    int i = 0;
    while (i < count && !(r < static_cast<float>(mPageStarts[i]) / static_cast<float>(length))) ++i;
    int page = i - 1;
    if (page < 0) page = 0;
    if (page > count - 2) page = count - 2;
    return page < 0 ? 0 : page;
}

int RenderObject_Text::ComputeCurPage() { return ComputeCurPage(GetDisplayText()); }

int RenderObject_Text::GetNumCharactersToDrawForPage(const String& text, int texturePage) {
    const int p = mCurDisplayPage;
    if (p < 0 || p + 1 >= mPageStarts.GetSize()) return 0;
    const int first = mPageStarts[p];
    const int pageLength = mPageStarts[p + 1] - first;
    int n = pageLength;
    const int length = Length(text);
    bool whole = false;
    float x = 0.0f;
    if (mPercentToDisplay < 1.0f) {
        x = mPercentToDisplay + 0.000001f;
    } else if (mpPlaybackController && mpPlaybackController->mLength > 0.75f) {
        x = mpPlaybackController->mCachedTime / (mpPlaybackController->mLength - 0.75f);
    } else {
        whole = true;
    }
    if (!whole) {
        if (!(x > 0.0f)) x = 0.0f;
        if (x < 1.0f) {
            if (pageLength <= 0 || length <= 0) {
                n = 0;  // an empty page reveals nothing
            } else {
                const float f = (x * static_cast<float>(length) - static_cast<float>(first)) /
                                static_cast<float>(pageLength);
                const int revealed = TxTruncate(static_cast<float>(n) * f * mPlaybackSpeed);
                if (revealed < n) n = revealed;
            }
        }
    }
    if (n <= 0) return 0;
    if (n > mCharTexturePages.GetSize()) n = mCharTexturePages.GetSize();
    int count = 0;
    for (int i = 0; i < n; ++i) {
        if (mCharTexturePages[i] == texturePage) ++count;
    }
    return count;
}

void RenderObject_Text::SetCurDisplayPage(int page) {
    if (page == mCurDisplayPage || page < 0 || page > mPageStarts.GetSize() - 2) return;
    mCurDisplayPage = page;
    mbGeometryDirty = true;
}

bool RenderObject_Text::AdvanceDisplayPage() {
    if (!mpPlaybackController) return false;
    const String& text = GetDisplayText();
    if (mPageStarts.GetSize() == 0 || mbGeometryDirty) ComputePages(text);
    const int p = mCurDisplayPage;
    const int length = Length(text);
    float e = 1.0f;
    if (p < mPageStarts.GetSize() - 1 && p >= 0 && length > 0)
        e = static_cast<float>(mPageStarts[p + 1]) / static_cast<float>(length);
    PlaybackController* controller = mpPlaybackController.get();
    const float delta = e * controller->mLength - controller->mCachedTime;
    Ptr<PlaybackController> top = controller->GetTopParent();
    float time = top->mCachedTime + delta;
    if (time > top->mLength) time = top->mLength;
    top->SetTime(time);
    top->SetFlagBits(0x100000);
    controller->SetFlagBits(0x2000000);
    return true;
}

float RenderObject_Text::GetTextXDimInternal(const String& text, Iterator it) {
    const Font* font = ResolveFont();
    if (font == nullptr) return 0.0f;
    const Iterator end = End(text);
    const bool wrap = HasFlag(eWrap);
    const float lim = WrapLimit(*font);
    float s = 0.0f;
    while (it < end) {
        const uint32_t c = Next(it, end);
        if (wrap) {
            if (it >= end) {
                if (s > lim) return s;
            } else {
                const uint32_t n = Peek(it, end);
                if (IsBreakOpportunity(c, n)) {
                    if (s + GetNextWordWidth(text, it) > lim) return s;
                } else if (s > lim) {
                    return s;
                }
            }
        }
        if (IsLineEnd(c)) return s;
        s += Advance(*font, c);
    }
    return s;
}

float RenderObject_Text::GetTextXDim(const String& text) { return GetTextXDimInternal(text, Begin(text)); }

float RenderObject_Text::GetTextXDim() {
    const String& text = GetDisplayText();
    return GetTextXDimInternal(text, Begin(text));
}

float RenderObject_Text::GetXOffset(const String& text, Iterator it) {
    if (HasFlag(eLeft)) return 0.0f;
    const float width = GetTextXDimInternal(text, it);
    return HasFlag(eCentered) ? -(0.5f * width) : -width;
}

float RenderObject_Text::GetTextYDimInternal(const String& text) {
    const Font* font = ResolveFont();
    if (font == nullptr) return 0.0f;
    const Iterator end = End(text);
    const bool wrap = HasFlag(eWrap);
    const float lim = WrapLimit(*font);
    Iterator it = Begin(text);
    int i = 0;
    for (;;) {
        float s = 0.0f;
        bool ended = false;
        while (it < end && !ended) {
            const uint32_t b = Next(it, end);
            if (wrap) {
                s += Advance(*font, b);
                if (it < end && IsBreakOpportunity(b, Peek(it, end)) && GetNextWordWidth(text, it) + s > lim) {
                    ended = true;
                    break;
                }
            }
            if (IsLineEnd(b)) ended = true;
        }
        if (!ended) break;
        if (mMaxLinesToDisplay == i + 1) break;
        ++i;
    }
    return static_cast<float>(i - 1) * font->mHeight;
}

float RenderObject_Text::GetTextYDim() { return GetTextYDimInternal(GetDisplayText()); }

float RenderObject_Text::GetYOffset(const String& text) {
    const Font* font = ResolveFont();
    const float height = font != nullptr ? font->mHeight : 0.0f;
    if (HasFlag(eTop)) return -height;
    if (HasFlag(eBottom)) return GetTextYDimInternal(text) + height;
    return 0.5f * GetTextYDimInternal(text);
}

float RenderObject_Text::GetLineHeight() {
    const Font* font = ResolveFont();
    return font == nullptr ? 0.0f : mLeading * font->mHeight;
}

int RenderObject_Text::GetLines(DCArray<String>* lines, const String& text) {
    if (text.empty()) {
        if (lines != nullptr) lines->Push_Back(String());
        return 1;
    }
    const Font* font = ResolveFont();
    if (font == nullptr) {
        if (lines != nullptr) lines->Push_Back(text);
        return 1;
    }
    const Iterator end = End(text);
    const bool wrap = HasFlag(eWrap);
    const float width = WrapLimit(*font);
    String buffer;
    float pen = 0.0f;
    int count = 1;
    auto flush = [&] {
        if (lines != nullptr) lines->Push_Back(buffer);
        buffer.clear();
    };
    auto offsetAfterNext = [&](Iterator at) {
        Iterator next = at;
        if (next < end) Next(next, end);
        return GetXOffset(text, next);
    };
    Iterator it = Begin(text);
    while (it < end) {
        const Iterator start = it;
        const uint32_t c = Next(it, end);
        if (lines != nullptr) buffer.append(start, static_cast<String::size_type>(it - start));
        const Font::GlyphInfo& glyph = font->GetGlyphInfo(c);
        if (wrap) {
            bool overflowTest = true;
            if (it < end && IsBreakOpportunity(c, Peek(it, end))) {
                overflowTest = false;
                const float lim = HasFlag(eRight) ? 0.0f : width;
                const float v = HasFlag(eCentered) ? 2.0f * pen : pen;
                if (lim < v + GetNextWordWidth(text, it)) {
                    while (it < end && Peek(it, end) == 32) Next(it, end);
                    if (it >= end || count + 1 == mMaxLinesToDisplay) break;
                    flush();
                    pen = GetXOffset(text, it);
                    ++count;
                    continue;
                }
            }
            if (overflowTest && pen > width) {
                if (count + 1 == mMaxLinesToDisplay) break;
                flush();
                pen = offsetAfterNext(it);
                ++count;
            }
        }
        if (c == 9) {
            pen += 2.0f * font->GetGlyphInfo(32).mWidth;
        } else if (IsLineEnd(c)) {
            flush();
            pen = offsetAfterNext(it);
            ++count;
        } else if (glyph.mWidth > 0.0f || msbRenderEmptyChars) {
            pen += Advance(*font, c);
        }
    }
    flush();
    return count;
}

int RenderObject_Text::GetLines(DCArray<String>* lines) { return GetLines(lines, GetDisplayText()); }

// --- Reflection ---

void RenderObject_Text::InternalGetMetaClassDescription(MetaClassDescription* d) {
    // Never made through its description (no default constructor: New and Construct are empty); reached
    // through its base, so the table casts to the concrete object.
    MetaDescribe<RenderObject_Text>(
        d, {.mpTypedOps = MetaClassDescription_Typed<RenderObject_Text>::GetVirtualVTable()},
        META_MEMBER(RenderObject_Text, mFlags, 0), META_MEMBER(RenderObject_Text, mpAgent, 0),
        META_MEMBER(RenderObject_Text, mhFont, 0), META_MEMBER(RenderObject_Text, mbDraw, 0),
        META_MEMBER(RenderObject_Text, mTextValue, 0), META_MEMBER(RenderObject_Text, mScale, 0),
        META_MEMBER(RenderObject_Text, mScaleNonProportional, 0), META_MEMBER(RenderObject_Text, mColor, 0),
        META_MEMBER(RenderObject_Text, mShadowColor, 0), META_MEMBER(RenderObject_Text, mbWorldSpaceZ, 0),
        META_MEMBER(RenderObject_Text, mTextAlphaScale, 0), META_MEMBER(RenderObject_Text, mBackgroundAlphaScale, 0));
}

MetaClassDescription* RenderObject_Text::GetMetaClassDescription() const {
    return MetaClassDescription_Typed<RenderObject_Text>::GetMetaClassDescription();
}

// --- The module ---

void Text::FillModuleDefaults(PropertySet& d) {
    d.SetKeyValue<Color>(Symbol("Text Color"), Color::White);
    d.SetKeyValue<Handle<Font>>(Symbol("Text Font"), Handle<Font>());
    d.SetKeyValue<float>(Symbol("Text Scale"), 1.0f);
    d.SetKeyValue<Vector3>(Symbol("Non-Proportional Text Scale"), Vector3(1.0f, 1.0f, 1.0f));
    d.SetKeyValue<float>(Symbol("Text Kerning"), 1.0f);
    d.SetKeyValue<float>(Symbol("Text Leading"), 1.0f);
    d.SetKeyValue<float>(Symbol("Text Skew"), 0.0f);
    d.SetKeyValue<String>(Symbol("Text String"), String());
    d.SetKeyValue<bool>(Symbol("Text Background"), false);
    d.SetKeyValue<bool>(Symbol("Text Confine"), false);
    EnumHTextAlignmentType horizontal;
    horizontal.mVal = 2;
    d.SetKeyValue<EnumHTextAlignmentType>(Symbol("Text Alignment Horizontal"), horizontal);
    d.SetKeyValue<EnumVTextAlignmentType>(Symbol("Text Alignment Vertical"), EnumVTextAlignmentType());
    d.SetKeyValue<Color>(Symbol("Text Shadow Color"), Color::Black);
    d.SetKeyValue<float>(Symbol("Text Shadow Height"), 1.0f);
    d.SetKeyValue<Color>(Symbol("Text Background Color"), Color(0.27451f, 0.447059f, 0.843137f, 1.0f));
    d.SetKeyValue<float>(Symbol("Text Width"), 0.0f);
    d.SetKeyValue<float>(Symbol("Text Min Width"), 0.0f);
    d.SetKeyValue<float>(Symbol("Text Min Height"), 0.0f);
    d.SetKeyValue<float>(Symbol("Text Extrude X"), 2.0f);
    d.SetKeyValue<float>(Symbol("Text Extrude Y"), 2.0f);
    d.SetKeyValue<Vector3>(Symbol("Text Offset"), Vector3(0.0f, 0.0f, 0.0f));
    d.SetKeyValue<float>(Symbol("Text Playback Speed"), 5.0f);
    d.SetKeyValue<float>(Symbol("Text Percent To Display"), 1.0f);
    d.SetKeyValue<int32_t>(Symbol("Text Max Lines To Display"), 0);
    d.SetKeyValue<int32_t>(Symbol("Text Render Layer"), 0);
    // "Text Dialog File": its type belongs to the legacy dialog code, which adds the key when built.
    if (RenderObject_Text::spDialogHooks != nullptr && RenderObject_Text::spDialogHooks->mpAddDefault != nullptr)
        RenderObject_Text::spDialogHooks->mpAddDefault(d);
    d.SetKeyValue<String>(Symbol("Text Dialog Text Resource"), String());
    d.SetKeyValue<Handle<Dlg>>(Symbol("Text Dialog 2.0 File"), Handle<Dlg>());
    d.SetKeyValue<String>(Symbol("Text Dialog 2.0 Node Name"), String());
    d.SetKeyValue<String>(Symbol("Text Key Agent Name"), String());
    d.SetKeyValue<String>(Symbol("Text Key Name"), String());
    d.SetKeyValue<String>(Symbol("Text Key Format String"), String());
    d.SetKeyValue<Vector2>(Symbol("Text Reference Screen Size"), Vector2(800.0f, 600.0f));
    d.SetKeyValue<bool>(Symbol("Text World Space Z"), false);
    d.SetKeyValue<float>(Symbol("Text Alpha Multiply"), 1.0f);
    d.SetKeyValue<float>(Symbol("Text Background Alpha Multiply"), 1.0f);
}

void Text::CreateModuleProps(const Ptr<ResourceConcreteLocation>& location) {
    PropertySet defaults;
    FillModuleDefaults(defaults);
    AgentModules::GenerateProps(location, kTextPropName, defaults);
}

bool Text::OnSetupAgent(Ptr<Agent>& agent, Handle<PropertySet>& moduleProps) {
    if (!agent || !AgentModules::AgentWantsModule(agent.get(), moduleProps)) return false;
    Node* node = agent->GetNode();
    if (node == nullptr) return false;
    if (node->GetObjData<RenderObject_Text>(Symbol(), false) != nullptr) return false;
    auto* text = new RenderObject_Text(Ptr<Scene>(agent->GetScene()));
    text->SetAgent(agent);
    node->AddObjData<RenderObject_Text>(text, Symbol());
    return true;
}

namespace {

[[maybe_unused]] const bool TxTextHooksFilled =
    (AgentModules::spTextSetup = +[](Ptr<Agent>& agent, Handle<PropertySet>& props) { Text::OnSetupAgent(agent, props); },
     AgentModules::spTextPropsWriter = &Text::CreateModuleProps,
     Subtitle::spSetDisplayTextController =
         +[](const Agent* agent, const Ptr<PlaybackController>& controller) {
             AgentTextObject::SetController(agent, controller);
         },
     true);

}  // namespace
