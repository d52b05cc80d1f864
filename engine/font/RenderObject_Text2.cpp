#include "font/RenderObject_Text2.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "animation/PlaybackController.h"
#include "core/GameWindow.h"
#include "dialog/Dlg.h"
#include "font/AgentTextObject.h"
#include "foundation/EngineConstants.h"
#include "foundation/Metrics.h"
#include "foundation/math/BoundingBox.h"
#include "foundation/math/Matrix4.h"
#include "foundation/math/Node.h"
#include "foundation/math/Transform.h"
#include "reflection/Callbacks.h"
#include "reflection/MetaClassDescription_Typed.h"
#include "reflection/MetaDescribe.h"
#include "reflection/ObjData.h"
#include "reflection/properties/PropertySet.h"
#include "render/RenderDevice.h"
#include "render/RenderFrame.h"
#include "render/RenderFrameUpdateList.h"
#include "render/RenderThread.h"
#include "render/ZqRenderStateBlock.h"
#include "scene/Agent.h"
#include "scene/AgentModules.h"
#include "scene/Camera.h"
#include "scene/Scene.h"
#include "scene/Selectable.h"
#include "subtitle/Subtitle.h"

int32_t RenderObject_Text2::msForceCreateTextFrame = -1;
bool RenderObject_Text2::msbRenderEmptyChars = false;

namespace {

template <class Arg>
void T2Bind(PropertySet* props, RenderObject_Text2* text, const char* key, void (RenderObject_Text2::*setter)(Arg)) {
    props->AddCallbackBase(Symbol(key), new MethodOptimizedImpl<RenderObject_Text2, void(Arg)>(text, setter), true);
}

template <class Arg>
void T2BindBase(PropertySet* props, RenderObject_Text2* text, const Symbol& key, void (RenderObjectInterface::*setter)(Arg)) {
    props->AddCallbackBase(key, new MethodOptimizedImpl<RenderObject_Text2, void(Arg)>(
                                    text, static_cast<void (RenderObject_Text2::*)(Arg)>(setter)),
                           true);
}

bool T2Same(const Color& a, const Color& b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }

// The update list of the frame being built; none before the render thread started.
RenderFrameUpdateList* T2CurrentList() {
    return RenderThread::IsInitialized() ? RenderThread::GetCurrentResourceUpdateList() : nullptr;
}

float T2Clamp01(float v) {
    if (!(v > 0.0f)) return 0.0f;  // NaN too
    return v > 1.0f ? 1.0f : v;
}

}  // namespace

void RenderObject_Text2::ForceRebuildGeometryCallback::Do() {
    if (mpOwner != nullptr) mpOwner->mbRebuildGeometry = true;
}

RenderObject_Text2::RenderObject_Text2(Ptr<Scene> scene)
    : RenderObjectBase_PerView(std::move(scene), eRenderObjectCategory_Text), mpDocument(new TextDocument()) {}

RenderObject_Text2::~RenderObject_Text2() {
    if (mpAgent) {
        if (PropertySet* props = mpAgent->GetAgentProps()) props->RemoveAllCallbacks(this, Symbol());
    }
    delete mpDocument;
    mpDocument = nullptr;
    delete mpGeometryGroup;
    mpGeometryGroup = nullptr;
    mpPlaybackController = nullptr;
    mpAgent = nullptr;
}

void RenderObject_Text2::SetAgent(Ptr<Agent> agent) {
    mpAgent = std::move(agent);
    if (!mpAgent) return;
    SetName(Symbol(mpAgent->GetName()));
    PropertySet* p = mpAgent->GetAgentProps();
    if (p == nullptr) return;
    using T = RenderObject_Text2;
    T2BindBase<bool>(p, this, Agent::kRuntimeVisibilityKeySymbol, &RenderObjectInterface::SetVisible);
    T2Bind<const String&>(p, this, "Text String", &T::SetText);
    T2Bind<Handle<Dlg>>(p, this, "Text Dialog 2.0 File", &T::SetDlgFile);
    T2Bind<const String&>(p, this, "Text Dialog 2.0 Node Name", &T::SetDlgNodeName);
    T2Bind<Handle<Font>>(p, this, "Text Font", &T::SetFont);
    T2Bind<float>(p, this, "Text Kerning", &T::SetKerning);
    T2Bind<float>(p, this, "Text Leading", &T::SetLeading);
    T2Bind<float>(p, this, "Text Skew", &T::SetSkew);
    T2Bind<float>(p, this, "Text Width", &T::SetWidth);
    T2Bind<int>(p, this, "Text Max Lines To Display", &T::SetMaxLinesToDisplay);
    T2Bind<const Color&>(p, this, "Text Color", &T::SetColor);
    T2Bind<const Color&>(p, this, "Text Image Color", &T::SetImageColor);
    T2Bind<const Color&>(p, this, "Text Shadow Color", &T::SetShadowColor);
    T2Bind<float>(p, this, "Text Shadow Height", &T::SetShadowHeight);
    T2Bind<EnumHTextAlignmentType>(p, this, "Text Alignment Horizontal", &T::SetHorizontalAlignment);
    T2Bind<EnumVTextAlignmentType>(p, this, "Text Alignment Vertical", &T::SetVerticalAlignment);
    T2Bind<float>(p, this, "Text Scale", &T::SetScale);
    T2Bind<float>(p, this, "Text Glyph Scale", &T::SetGlyphScale);
    T2Bind<float>(p, this, "Text Image Scale", &T::SetImageScale);
    T2Bind<const Vector3&>(p, this, "Text Scale Non-Proportional", &T::SetScaleNonProportional);
    T2Bind<EnumTextOrientationType>(p, this, "Text Orientation", &T::SetOrientationMode);
    T2Bind<bool>(p, this, "Text Background", &T::EnableBackground);
    T2Bind<const Color&>(p, this, "Text Background Color", &T::SetBackgroundColor);
    T2Bind<float>(p, this, "Text Min Width", &T::SetMinWidth);
    T2Bind<float>(p, this, "Text Min Height", &T::SetMinHeight);
    T2Bind<float>(p, this, "Text Extrude X", &T::SetExtrudeX);
    T2Bind<float>(p, this, "Text Extrude Y", &T::SetExtrudeY);
    T2Bind<Vector3&>(p, this, "Text Offset", &T::SetOffset);
    T2Bind<bool>(p, this, "Text Confine", &T::EnableConfine);
    T2Bind<Vector2>(p, this, "Text Reference Screen Size", &T::SetRefScreenSize);
    T2Bind<float>(p, this, "Text Playback Speed", &T::SetPlaybackSpeed);
    T2Bind<float>(p, this, "Text Percent To Display", &T::SetPercentToDisplay);
    T2BindBase<int>(p, this, Symbol("Text Render Layer"), &RenderObjectInterface::SetRenderLayer);
    T2Bind<float>(p, this, "Text Distance Field Smoothness", &T::SetRenderDistanceFieldSmoothness);
    T2Bind<float>(p, this, "Text Alpha Multiply", &T::SetTextAlphaScale);
    T2Bind<float>(p, this, "Text Background Alpha Multiply", &T::SetBackgroundAlphaScale);
    T2Bind<float>(p, this, "Text Pixels Per World Unit", &T::SetPixelsPerWorldUnit);
    T2Bind<bool>(p, this, "Text Depth Test", &T::SetDepthTest);
    T2Bind<bool>(p, this, "Text Double Sided", &T::SetDoubleSided);
    T2Bind<bool>(p, this, "Text Render After Post-Effects", &T::SetRenderAfterPostEffects);
    p->CallAllCallbacks(this);
}

// --- Setters ---

void RenderObject_Text2::SetFlag(uint32_t bit, bool on) {
    uint32_t f = static_cast<uint32_t>(mFlags.mFlags);
    f = on ? (f | bit) : (f & ~bit);
    mFlags.mFlags = static_cast<int32_t>(f);
}

#define T2_DOCUMENT_FIELD(field, value)  \
    do {                                 \
        if (mpDocument->field == (value)) return; \
        mpDocument->field = (value);     \
        mpDocument->Invalidate();        \
        mbRebuildGeometry = true;        \
    } while (0)

void RenderObject_Text2::SetText(const String& text) {
    if (!mpDocument->SetText(text)) return;
    mDisplayedPage = 0;
    mbRebuildGeometry = true;
}

void RenderObject_Text2::SetDlgFile(Handle<Dlg> dlg) {
    if (mpDocument->mhDlg.EqualTo(dlg)) return;
    mpDocument->mhDlg = dlg;
    mpDocument->mbDlgTextDirty = true;
    mpDocument->Invalidate();
    mbRebuildGeometry = true;
}

void RenderObject_Text2::SetDlgNodeName(const String& name) {
    if (mpDocument->SetDlgNodeName(name)) mbRebuildGeometry = true;
}

void RenderObject_Text2::SetFont(Handle<Font> font) {
    if (mpDocument->mhFont.EqualTo(font)) return;
    mpDocument->mhFont = font;
    mpDocument->Invalidate();
    mbRebuildGeometry = true;
}

void RenderObject_Text2::SetKerning(float kerning) { T2_DOCUMENT_FIELD(mKerning, kerning); }

void RenderObject_Text2::SetLeading(float leading) {
    if (mLeading != leading) {
        mLeading = leading;
        mbRebuildGeometry = true;
    }
    T2_DOCUMENT_FIELD(mLeading, leading);
}

void RenderObject_Text2::SetSkew(float skew) { T2_DOCUMENT_FIELD(mSkew, skew); }
void RenderObject_Text2::SetWidth(float width) { T2_DOCUMENT_FIELD(mWidth, width * 100.0f); }
void RenderObject_Text2::SetMaxLinesToDisplay(int lines) { T2_DOCUMENT_FIELD(mMaxLines, lines); }
void RenderObject_Text2::SetGlyphScale(float scale) { T2_DOCUMENT_FIELD(mGlyphScale, scale); }
void RenderObject_Text2::SetImageScale(float scale) { T2_DOCUMENT_FIELD(mImageScale, scale); }

void RenderObject_Text2::SetColor(const Color& color) {
    mColor = color;
    if (T2Same(mpDocument->mColor, color)) return;
    mpDocument->mColor = color;
    mpDocument->Invalidate();
    mbRebuildGeometry = true;
}

void RenderObject_Text2::SetImageColor(const Color& color) {
    if (T2Same(mpDocument->mImageColor, color)) return;
    mpDocument->mImageColor = color;
    mpDocument->Invalidate();
    mbRebuildGeometry = true;
}

void RenderObject_Text2::SetShadowColor(const Color& color) {
    if (T2Same(mpDocument->mShadowColor, color)) return;
    mpDocument->mShadowColor = color;
    mpDocument->Invalidate();
    mbRebuildGeometry = true;
}

void RenderObject_Text2::SetShadowHeight(float height) {
    const bool on = height >= 0.1f;
    SetFlag(eShadow, on);
    T2_DOCUMENT_FIELD(mShadowHeight, on ? height : 0.0f);
}

#undef T2_DOCUMENT_FIELD

void RenderObject_Text2::SetHorizontalAlignment(EnumHTextAlignmentType alignment) {
    uint32_t bit = 0;
    int32_t value = TextDocument::eNone;
    switch (alignment.mVal) {
        case 1: bit = eLeft; value = TextDocument::eLeft; break;
        case 2: bit = eCentered; value = TextDocument::eCentered; break;
        case 3: bit = eRight; value = TextDocument::eRight; break;
        default: break;
    }
    const uint32_t old = static_cast<uint32_t>(mFlags.mFlags);
    const uint32_t bits = old & (eLeft | eCentered | eRight);
    if (bit != 0 ? (old & bit) != 0 : bits == 0) return;
    mFlags.mFlags = static_cast<int32_t>((old & ~(eLeft | eCentered | eRight)) | bit);
    if (mpDocument->mHAlign != value) {
        mpDocument->mHAlign = value;
        mpDocument->Invalidate();
    }
    mbRebuildGeometry = true;
}

void RenderObject_Text2::SetVerticalAlignment(EnumVTextAlignmentType alignment) {
    const uint32_t bit = alignment.mVal == 1 ? eTop : alignment.mVal == 2 ? eMiddle : alignment.mVal == 3 ? eBottom : 0u;
    const uint32_t old = static_cast<uint32_t>(mFlags.mFlags);
    const uint32_t f = (old & ~(eTop | eMiddle | eBottom)) | bit;
    if (f == old) return;
    mFlags.mFlags = static_cast<int32_t>(f);
    mbRebuildGeometry = true;
}

void RenderObject_Text2::SetOrientationMode(EnumTextOrientationType orientation) {
    SetFlag(eScreen | eWorldZ | eWorldXYZ, false);
    SetFlag(orientation.mVal == 1 ? eWorldZ : orientation.mVal == 2 ? eWorldXYZ : eScreen, true);
}

void RenderObject_Text2::EnableBackground(bool on) {
    if (HasFlag(eBackground) == on) return;
    SetFlag(eBackground, on);
    mbRebuildGeometry = true;
}

void RenderObject_Text2::SetMinWidth(float width) {
    mMinWidth = width * 100.0f;
    mbRebuildGeometry = true;
}

void RenderObject_Text2::SetMinHeight(float height) {
    mMinHeight = height * 100.0f;
    mbRebuildGeometry = true;
}

void RenderObject_Text2::SetExtrudeX(float extrude) {
    const float v = std::max(0.0f, extrude);
    if (v == mExtrudeX) return;
    mExtrudeX = v;
    mbRebuildGeometry = true;
}

void RenderObject_Text2::SetExtrudeY(float extrude) {
    const float v = std::max(0.0f, extrude);
    if (v == mExtrudeY) return;
    mExtrudeY = v;
    mbRebuildGeometry = true;
}

void RenderObject_Text2::SetPlaybackController(Ptr<PlaybackController> controller) {
    mpPlaybackController = std::move(controller);
}

// --- Pages and reveal ---

void RenderObject_Text2::ForceRebuild() {
    mbRebuildGeometry = true;
    mpDocument->Invalidate();
}

float RenderObject_Text2::RevealFraction() const {
    if (mPercentToDisplay < 1.0f) {
        const float f = mPercentToDisplay + 0.000001f;
        return f > 0.0f ? f : 0.0f;  // NaN too
    }
    const PlaybackController* c = mpPlaybackController.get();
    if (c == nullptr || !(c->mLength > 0.75f)) return 1.0f;
    const float f = c->mCachedTime / (c->mLength - 0.75f);
    return f > 0.0f ? f : 0.0f;
}

float RenderObject_Text2::GetPercentToDisplay() const { return T2Clamp01(RevealFraction()); }

int RenderObject_Text2::GetDisplayedPageForPlaybackController() {
    if (!mpPlaybackController) return 0;
    return mpDocument->GetPageNumber(GetPercentToDisplay());
}

void RenderObject_Text2::SetDisplayedPage(int page) {
    if (page == mDisplayedPage) return;
    mpDocument->RegenerateIfNeeded();
    if (page < 0 || page >= int(mpDocument->mPages.size())) return;
    mDisplayedPage = page;
    mbRebuildGeometry = true;
}

bool RenderObject_Text2::AdvanceDisplayedPage() {
    if (!mpPlaybackController) return false;
    PlaybackController* controller = mpPlaybackController.get();
    const float interval = mpDocument->GetInterval(mDisplayedPage + 1);
    const float delta = controller->mLength * interval - controller->mCachedTime;
    Ptr<PlaybackController> top = controller->GetTopParent();
    if (!top) return false;
    top->SetTime(std::min(top->mLength, top->mCachedTime + delta));
    top->SetFlagBits(0x100000);
    controller->SetFlagBits(0x2000000);
    return true;
}

int RenderObject_Text2::GetNumPages() {
    mpDocument->RegenerateIfNeeded();
    return int(mpDocument->mPages.size());
}

int RenderObject_Text2::GetNumLines() {
    mpDocument->RegenerateIfNeeded();
    int n = 0;
    for (const TextDocument::PageDef& page : mpDocument->mPages) n += int(page.mLines.size());
    return n;
}

bool RenderObject_Text2::NeedsBuild() {
    return mbRebuildGeometry || GetDisplayedPageForPlaybackController() != mDisplayedPage;
}

void RenderObject_Text2::GetLocalRenderExtents(Vector2& min, Vector2& max) {
    if (NeedsBuild())
        if (RenderFrameUpdateList* list = T2CurrentList()) CreateTextGeometry(*list);
    float sx = mScaleNonProportional.x * mScale, sy = mScaleNonProportional.y * mScale;
    if (HasFlag(eWorldXYZ)) {
        sx /= mPixelsPerWorldUnit;
        sy /= mPixelsPerWorldUnit;
    }
    min = Vector2(mBoundsMin.x * sx, mBoundsMin.y * sy);
    max = Vector2(mBoundsMax.x * sx, mBoundsMax.y * sy);
}

void RenderObject_Text2::GetLocalRenderExtents(const String& text, Vector2& min, Vector2& max) {
    const TextDocument::TextBackup backup = mpDocument->TemporarySetText(text);
    mbRebuildGeometry = true;
    GetLocalRenderExtents(min, max);
    mpDocument->RestoreText(backup);
    mbRebuildGeometry = true;
}

void RenderObject_Text2::PrepareToRender(const PrepareToRenderParameters&) {
    if (NeedsBuild())
        if (RenderFrameUpdateList* list = T2CurrentList()) CreateTextGeometry(*list);
}

// --- Building ---

void RenderObject_Text2::CreateTextGeometry(RenderFrameUpdateList& list) {
    mbRebuildGeometry = false;
    mGeometryFrame = Metrics::mFrameNum;
    mpDocument->RegenerateIfNeeded();
    const std::vector<TextDocument::PageDef>& pages = mpDocument->mPages;
    if (pages.empty() && !HasFlag(eBackground)) return;
    const bool leadingFix = RenderDevice::mRenderPrefs.mbTextLeadingFix;
    delete mpGeometryGroup;
    mpGeometryGroup = new TextGeometryGroup(mpDocument->mTotalElements, mMinWidth, mMinHeight, mExtrudeX, mExtrudeY,
                                            mFlags, &mRebuildCallback);
    if (pages.empty()) {
        mpGeometryGroup->Finalize(list, 0.0f, 0.0f, 0.0f, 0.0f);
    } else {
        int shown = GetDisplayedPageForPlaybackController();
        if (shown < 0 || shown >= int(pages.size())) shown = 0;
        mDisplayedPage = shown;
        const TextDocument::PageDef& page = pages[size_t(shown)];
        float top = HasFlag(eMiddle) ? page.mHeight * 0.5f : HasFlag(eBottom) ? page.mHeight : 0.0f;
        // The chunks: lines are taken while their elements stay within the limit; a line above the limit
        // forms chunks of its own, cut every kMaxElementsPerGeometry elements.
        struct Chunk {
            int mStart;
            int mCount;
        };
        std::vector<Chunk> chunks;
        int pageElements = 0;
        for (const TextDocument::LineDef& line : page.mLines) {
            int n = 0;  // the elements the boxes hand out (the element index of the build)
            for (const Ptr<IInlineBox>& box : line.mBoxes) n += std::max(box->GetElementCount(), 0);
            if (n == 0) continue;
            if (!chunks.empty() && chunks.back().mCount + n <= kMaxElementsPerGeometry) {
                chunks.back().mCount += n;
            } else {
                for (int cut = 0; cut < n; cut += kMaxElementsPerGeometry)
                    chunks.push_back({pageElements + cut, std::min(kMaxElementsPerGeometry, n - cut)});
                // A line cut into pieces is closed: the next line starts a chunk of its own.
                if (n > kMaxElementsPerGeometry) chunks.push_back({pageElements + n, 0});
            }
            pageElements += n;
        }
        std::vector<TextGeometry*> geometries;
        std::vector<TextGeometryBuilder*> builders;
        std::vector<Chunk> used;
        for (const Chunk& c : chunks) {
            if (c.mCount <= 0) continue;
            auto* geometry = new TextGeometry(c.mCount, mMinWidth, mMinHeight, mExtrudeX, mExtrudeY, mFlags,
                                              &mRebuildCallback);
            geometries.push_back(geometry);
            builders.push_back(geometry->Begin(c.mCount));
            used.push_back(c);
        }
        // One pass over the lines; a box hands its elements to every chunk its range overlaps, with the index
        // relative to that chunk (elements outside a chunk's range are dropped by its builder).
        float minX = 0.0f, maxX = 0.0f, minY = 0.0f, maxY = 0.0f;
        int e = 0;
        size_t firstChunk = 0;
        for (const TextDocument::LineDef& line : page.mLines) {
            float x = HasFlag(eCentered) ? -0.5f * line.mWidth : HasFlag(eRight) ? -line.mWidth : 0.0f;
            const float bottom = top - line.mHeight;
            for (const Ptr<IInlineBox>& box : line.mBoxes) {
                const int count = box->GetElementCount();
                while (firstChunk < used.size() && used[firstChunk].mStart + used[firstChunk].mCount <= e) ++firstChunk;
                for (size_t k = firstChunk; k < used.size() && used[k].mStart < e + std::max(count, 1); ++k)
                    if (builders[k] != nullptr)
                        box->OutputElements(x, bottom + line.mDescent, line.mBaseLine, e - used[k].mStart, *builders[k]);
                e += count;
                minX = std::min(minX, x);
                x += box->GetWidth();
                maxX = std::max(maxX, x);
            }
            maxY = std::max(maxY, top);
            minY = std::min(minY, bottom);
            top = leadingFix ? bottom + (1.0f - mLeading) * line.mHeight : bottom;
        }
        for (TextGeometry* geometry : geometries) {
            geometry->Finalize(list);
            mpGeometryGroup->AddGeometry(geometry);
        }
        mpGeometryGroup->Finalize(list, minX, maxX, minY, maxY);
    }
    mBoundsMin = Vector2(mpGeometryGroup->mBoundsMinX, mpGeometryGroup->mBoundsMinY);
    mBoundsMax = Vector2(mpGeometryGroup->mBoundsMaxX, mpGeometryGroup->mBoundsMaxY);
}

// --- Drawing ---

void RenderObject_Text2::GetRevealRange(int& first, int& end) const {
    first = end = 0;
    const TextDocument& d = *mpDocument;
    const int p = mDisplayedPage;
    if (p < 0 || p >= int(d.mPages.size()) || p + 1 >= d.mPageStarts.GetSize()) return;
    const int c = d.mPages[size_t(p)].mElementCount;
    const int s = d.mPageStarts[p], s1 = d.mPageStarts[p + 1];
    const int total = d.mTotalElements;
    int n = c;
    const float f = RevealFraction();
    if (f < 1.0f) {
        // A page without elements or a document without any reveals nothing, and no division by zero.
        if (total <= 0 || s1 <= s) {
            n = 0;
        } else {
            const double share = (double(f) - double(s) / double(total)) * double(total) / double(s1 - s);
            const double v = double(c) * share * double(mPlaybackSpeed);
            n = !(v > 0.0) ? 0 : v >= double(c) ? c : int(v);
        }
    }
    first = s;
    end = s + n;
}

bool RenderObject_Text2::CalculatePositionAndRotation(RenderSceneView& view, Vector3& position, Quaternion& rotation,
                                                      Vector3& scale, Camera** cameraOut) {
    Camera* world = nullptr;
    TextOverlayProjection projection;
    if (!Place(view, position, rotation, scale, &world, projection)) return false;
    if (world != nullptr) {
        *cameraOut = world;
        return true;
    }
    LinearHeap* heap = view.mpHeap;
    Camera* overlay = heap != nullptr ? heap->New<Camera>() : nullptr;
    if (overlay == nullptr) return false;
    Matrix4 matrix;
    projection.Make(matrix);
    overlay->SetProjectionMatrix(matrix);
    *cameraOut = overlay;
    return true;
}

bool RenderObject_Text2::Place(RenderSceneView& view, Vector3& position, Quaternion& rotation, Vector3& scale,
                               Camera** worldCamera, TextOverlayProjection& overlayProjection) {
    *worldCamera = nullptr;
    Camera* cam = view.GetCamera();
    if (cam == nullptr) return false;
    Vector3 off = mOffset;
    Node* node = mpAgent ? mpAgent->GetNode() : nullptr;
    if (node != nullptr && HasFlag(eTop | eMiddle | eBottom)) {
        if (Selectable* selectable = node->GetObjData<Selectable>(Symbol(), false)) {
            const Vector3 lo = selectable->mBoundingBox.mMin, hi = selectable->mBoundingBox.mMax;
            off.y += (hi.y + lo.y) * 0.5f;
            if (HasFlag(eTop)) off.y += (hi.y - lo.y) * 0.5f;
            if (HasFlag(eBottom)) off.y -= (hi.y - lo.y) * 0.5f;
        }
    }
    const Transform agentWorld = mpAgent ? mpAgent->GetWorldTransform() : Transform();
    const Vector3 world = agentWorld.mTrans + off * agentWorld.mRot;
    scale = Vector3(mScaleNonProportional.x * mScale, mScaleNonProportional.y * mScale, mScaleNonProportional.z * mScale);
    if (HasFlag(eWorldXYZ)) {
        scale = Vector3(scale.x / mPixelsPerWorldUnit, scale.y / mPixelsPerWorldUnit, scale.z / mPixelsPerWorldUnit);
        BoundingBox box;
        box.mMin = Vector3(mBoundsMin.x, mBoundsMin.y, 0.0f);
        box.mMax = Vector3(mBoundsMax.x, mBoundsMax.y, 0.0f);
        Transform placed;
        placed.mRot = agentWorld.mRot;
        placed.mTrans = world;
        if (!cam->Visible(box, placed, scale)) return false;
        position = world;
        rotation = agentWorld.mRot;
        *worldCamera = cam;
        return true;
    }
    // The render metrics, the game resolution and the view camera's screen mapping, read once per view (none of
    // them changes while a view is filled), and the overlay width last made from them.
    struct ViewMetrics {
        uint64_t mViewSerial = 0;  // 0: none
        const Camera* mpCamera = nullptr;
        Camera::ScreenMapping mMapping;
        Camera::RenderMetrics mMetrics;
        int mWidth = 0;
        int mHeight = 0;
        float mRefWidth = 0.0f;
        float mRefHeight = 0.0f;
        float mOverlayWidth = 0.0f;
        bool mbOverlayWidth = false;
    };
    thread_local ViewMetrics vm;
    if (view.mSerial == 0 || vm.mViewSerial != view.mSerial) {
        vm.mViewSerial = view.mSerial;
        vm.mMetrics = Camera::RenderMetrics();
        if (Camera::spGetRenderMetrics != nullptr) Camera::spGetRenderMetrics(vm.mMetrics);
        RenderDevice::GetGameResolution(vm.mWidth, vm.mHeight);
        vm.mbOverlayWidth = false;
        vm.mpCamera = nullptr;
    }
    if (view.mSerial == 0 || vm.mpCamera != cam) {
        vm.mpCamera = cam;
        vm.mMapping = cam->GetScreenMapping();
    }
    Vector3 s = vm.mMapping.ToLogicalScreenPos(world, vm.mMetrics);
    float sx = s.x, sy = 1.0f - s.y;
    const int w = vm.mWidth, h = vm.mHeight;
    if (HasFlag(eConfine)) {
        const float tw = (mBoundsMax.x - mBoundsMin.x) * scale.x;
        const float a = h != 0 ? float(w) / float(h) : 1.0f;
        const float u = 0.0005f * scale.y * (mBoundsMax.y - mBoundsMin.y);
        if (HasFlag(eLeft))
            sx = std::min(std::max(sx, 0.025f), 0.975f - 0.001f * tw);
        else if (HasFlag(eCentered))
            sx = std::min(std::max(sx, 0.025f + 0.0005f * tw), 0.975f - 0.0005f * tw);
        else
            sx = std::min(std::max(sx, 0.025f + 0.001f * tw), 0.975f);
        sy = std::min(std::max(sy, (u + 0.025f) * a), 1.0f - 0.025f * a - u * a);
    }
    const float rw = mRefScreenSize.x, rh = mRefScreenSize.y;
    if (!vm.mbOverlayWidth || std::memcmp(&vm.mRefWidth, &rw, sizeof rw) != 0 ||
        std::memcmp(&vm.mRefHeight, &rh, sizeof rh) != 0) {
        vm.mOverlayWidth = (h > 0 && rh != 0.0f && rw != 0.0f) ? float(w) / (float(h) * rw / rh) * rw : rw;
        vm.mRefWidth = rw;
        vm.mRefHeight = rh;
        vm.mbOverlayWidth = true;
    }
    const float W = vm.mOverlayWidth;
    const bool worldZ = HasFlag(eWorldZ);
    const float zn = worldZ ? cam->mNearClip : 0.0f, zf = worldZ ? cam->mFarClip : 100.0f;
    if (view.mpHeap == nullptr) return false;  // no frame memory for the overlay camera
    overlayProjection.mWidth = W;
    overlayProjection.mHeight = rh;
    overlayProjection.mNear = zn;
    overlayProjection.mFar = zf;
    overlayProjection.mbWorldZ = worldZ ? 1 : 0;
    float depth = 0.0f;
    if (worldZ) {
        scale.z = 1.0f;
        const Matrix4 vp = cam->GetViewMatrix() * cam->GetProjectionMatrix();
        const float z = world.x * vp(0, 2) + world.y * vp(1, 2) + world.z * vp(2, 2) + vp(3, 2);
        const float ww = world.x * vp(0, 3) + world.y * vp(1, 3) + world.z * vp(2, 3) + vp(3, 3);
        depth = ww != 0.0f ? z / ww : 0.0f;
    }
    const float X = sx * W, Y = sy * rh;
    if (mBoundsMin.x * scale.x + X >= W || mBoundsMax.x * scale.x + X < 0.0f || mBoundsMax.y * scale.y + Y < 0.0f ||
        mBoundsMin.y * scale.y + Y >= rh)
        return false;
    position = Vector3(X, Y, depth);
    rotation = Quaternion();
    return true;
}

void RenderObject_Text2::RenderView(RenderSceneView& view) {
    const bool background = HasFlag(eBackground);
    if (!(mTextAlphaScale * mColor.a >= 0.000001f) && !background) return;
    if (!view.mPasses.Test(eRenderPass_Main_Alpha) || GameWindow::smpGameWin == nullptr) return;
    RenderFrame* frame = view.mpScene != nullptr ? view.mpScene->mpFrame : nullptr;
    if (frame == nullptr) return;
    mpDocument->RegenerateIfNeeded();
    if (mpDocument->mPages.empty() && !(background && (mMinWidth >= 0.000001f || mMinHeight >= 0.000001f))) return;
    if (NeedsBuild() || mGeometryFrame < msForceCreateTextFrame) CreateTextGeometry(frame->GetUpdateList());
    if (mpGeometryGroup == nullptr) return;
    TextDrawParameters params;
    Camera* world = nullptr;
    TextOverlayProjection overlay;
    if (!Place(view, params.mPosition, params.mRotation, params.mScale, &world, overlay)) return;
    GetRevealRange(params.mFirstElement, params.mEndElement);
    params.mName = GetName();
    const int d = (mbDepthTest && HasFlag(eWorldXYZ)) ? 1 : 0;
    {
        // Made again only when the default block, the depth test or the sidedness changes.
        struct Kept {
            ZqRenderStateBlock mDefault;
            int mKey = -1;
            ZqRenderStateBlock mStates;
        };
        thread_local Kept kept;
        const int key = d | (mbDoubleSided ? 2 : 0);
        if (kept.mKey != key ||
            std::memcmp(&kept.mDefault, &ZqRenderStateBlock::kDefault, sizeof(ZqRenderStateBlock)) != 0) {
            ZqRenderStateBlock& states = kept.mStates;
            states = ZqRenderStateBlock::kDefault;
            states.SetBlendMode(eBlendMode_Alpha, false);
            states.InternalSetRenderState(3, 3);
            states.InternalSetRenderState(4, mbDoubleSided ? 0 : 1);
            states.InternalSetRenderState(2, 0);
            states.InternalSetRenderState(13, 7);
            states.InternalSetRenderState(1, d);
            states.InternalSetRenderState(28, d);
            kept.mDefault = ZqRenderStateBlock::kDefault;
            kept.mKey = key;
        }
        params.mRenderStates = kept.mStates;
    }
    params.mPass = mbRenderAfterPostEffects ? eRenderPass_Main_AfterAntialiasing : eRenderPass_Main_Alpha;
    params.mRenderLayer = GetRenderLayer();
    params.mTextColor = mColor;
    params.mBackgroundColor = mBackgroundColor;
    params.mTextAlpha = mTextAlphaScale;
    params.mBackgroundAlpha = mBackgroundAlphaScale;
    params.mSmoothness = mDistanceFieldSmoothness;
    // The overlay camera's block and the records' groups come from the draw cache, copied into the frame.
    TextDrawCamera camera;
    camera.mpCamera = world;
    camera.mpOverlay = world == nullptr ? &overlay : nullptr;
    mpGeometryGroup->Draw(view, camera, params, &mDrawCache);
}

// --- Reflection ---

void RenderObject_Text2::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<RenderObject_Text2>(
        d, {.mpTypedOps = MetaClassDescription_Typed<RenderObject_Text2>::GetVirtualVTable()},
        META_MEMBER(RenderObject_Text2, mFlags, 0), META_MEMBER(RenderObject_Text2, mpAgent, 0),
        META_MEMBER(RenderObject_Text2, mScale, 0), META_MEMBER(RenderObject_Text2, mColor, 0),
        META_MEMBER(RenderObject_Text2, mTextAlphaScale, 0), META_MEMBER(RenderObject_Text2, mBackgroundAlphaScale, 0));
}

MetaClassDescription* RenderObject_Text2::GetMetaClassDescription() const {
    return MetaClassDescription_Typed<RenderObject_Text2>::GetMetaClassDescription();
}

// --- The module ---

void Text2::FillModuleDefaults(PropertySet& d) {
    d.SetKeyValue<Color>(Symbol("Text Color"), Color::White);
    d.SetKeyValue<Color>(Symbol("Text Image Color"), Color::White);
    d.SetKeyValue<Handle<Font>>(Symbol("Text Font"), Handle<Font>());
    d.SetKeyValue<float>(Symbol("Text Glyph Scale"), 1.0f);
    d.SetKeyValue<float>(Symbol("Text Image Scale"), 1.0f);
    d.SetKeyValue<float>(Symbol("Text Scale"), 1.0f);
    d.SetKeyValue<Vector3>(Symbol("Text Scale Non-Proportional"), Vector3(1.0f, 1.0f, 1.0f));
    d.SetKeyValue<float>(Symbol("Text Kerning"), 1.0f);
    d.SetKeyValue<float>(Symbol("Text Leading"), 1.0f);
    d.SetKeyValue<float>(Symbol("Text Skew"), 0.0f);
    d.SetKeyValue<String>(Symbol("Text String"), String());
    d.SetKeyValue<bool>(Symbol("Text Background"), false);
    d.SetKeyValue<bool>(Symbol("Text Confine"), false);
    EnumHTextAlignmentType horizontal;
    horizontal.mVal = 1;
    d.SetKeyValue<EnumHTextAlignmentType>(Symbol("Text Alignment Horizontal"), horizontal);
    EnumVTextAlignmentType vertical;
    vertical.mVal = 2;
    d.SetKeyValue<EnumVTextAlignmentType>(Symbol("Text Alignment Vertical"), vertical);
    d.SetKeyValue<EnumTextOrientationType>(Symbol("Text Orientation"), EnumTextOrientationType());
    d.SetKeyValue<Color>(Symbol("Text Shadow Color"), Color::Black);
    d.SetKeyValue<float>(Symbol("Text Shadow Height"), 0.0f);
    d.SetKeyValue<Color>(Symbol("Text Background Color"), Color(0.27451f, 0.447059f, 0.843137f, 1.0f));
    d.SetKeyValue<float>(Symbol("Text Width"), 0.0f);
    d.SetKeyValue<float>(Symbol("Text Min Width"), 0.0f);
    d.SetKeyValue<float>(Symbol("Text Min Height"), 0.0f);
    d.SetKeyValue<float>(Symbol("Text Extrude X"), 2.0f);
    d.SetKeyValue<float>(Symbol("Text Extrude Y"), 2.0f);
    d.SetKeyValue<Vector3>(Symbol("Text Offset"), Vector3(0.0f, 0.0f, 0.0f));
    d.SetKeyValue<float>(Symbol("Text Playback Speed"), 1.0f);
    d.SetKeyValue<float>(Symbol("Text Percent To Display"), 1.0f);
    d.SetKeyValue<int32_t>(Symbol("Text Max Lines To Display"), 0);
    d.SetKeyValue<int32_t>(Symbol("Text Render Layer"), 0);
    d.SetKeyValue<Handle<Dlg>>(Symbol("Text Dialog 2.0 File"), Handle<Dlg>());
    d.SetKeyValue<String>(Symbol("Text Dialog 2.0 Node Name"), String());
    d.SetKeyValue<String>(Symbol("Text Key Agent Name"), String());
    d.SetKeyValue<String>(Symbol("Text Key Name"), String());
    d.SetKeyValue<String>(Symbol("Text Key Format String"), String());
    d.SetKeyValue<Vector2>(Symbol("Text Reference Screen Size"), Vector2(800.0f, 600.0f));
    d.SetKeyValue<float>(Symbol("Text Alpha Multiply"), 1.0f);
    d.SetKeyValue<float>(Symbol("Text Background Alpha Multiply"), 1.0f);
    d.SetKeyValue<float>(Symbol("Text Distance Field Smoothness"), 0.0f);
    d.SetKeyValue<float>(Symbol("Text Pixels Per World Unit"), 100.0f);
    d.SetKeyValue<bool>(Symbol("Text Depth Test"), false);
    d.SetKeyValue<bool>(Symbol("Text Double Sided"), true);
    d.SetKeyValue<bool>(Symbol("Text Render After Post-Effects"), false);
}

void Text2::CreateModuleProps(const Ptr<ResourceConcreteLocation>& location) {
    PropertySet defaults;
    FillModuleDefaults(defaults);
    AgentModules::GenerateProps(location, kText2PropName, defaults);
}

bool Text2::OnSetupAgent(Ptr<Agent>& agent, Handle<PropertySet>& moduleProps) {
    if (!agent || !AgentModules::AgentWantsModule(agent.get(), moduleProps)) return false;
    Node* node = agent->GetNode();
    if (node == nullptr) return false;
    if (node->GetObjData<RenderObject_Text2>(Symbol(), false) != nullptr) return false;
    auto* text = new RenderObject_Text2(Ptr<Scene>(agent->GetScene()));
    text->SetAgent(agent);
    node->AddObjData<RenderObject_Text2>(text, Symbol());
    return true;
}

namespace {

void T2ForceRebuild(Agent* agent) {
    Node* node = agent != nullptr ? agent->GetNode() : nullptr;
    if (node == nullptr) return;
    if (RenderObject_Text2* text = node->GetObjData<RenderObject_Text2>(Symbol(), false)) text->ForceRebuild();
}

[[maybe_unused]] const bool T2HooksFilled =
    (AgentModules::spText2Setup = +[](Ptr<Agent>& agent, Handle<PropertySet>& props) { Text2::OnSetupAgent(agent, props); },
     AgentModules::spText2PropsWriter = &Text2::CreateModuleProps, Scene::spForceText2Rebuild = &T2ForceRebuild,
     Subtitle::spSetDisplayTextController =
         +[](const Agent* agent, const Ptr<PlaybackController>& controller) {
             AgentTextObject::SetController(agent, controller);
         },
     true);

}  // namespace
