// The per-frame drawing of the legacy text object: anchor projection, the overlay projection, culling and
// the draws of the background and of each font texture page in a shadow and a text pass.
#include <algorithm>

#include "core/GameWindow.h"
#include "font/RenderObject_Text.h"
#include "foundation/math/Matrix4.h"
#include "foundation/math/Quaternion.h"
#include "render/RenderDevice.h"
#include "render/RenderFrame.h"
#include "render/RenderFrameUpdateList.h"
#include "render/RenderJobManager.h"
#include "render/RenderUtility.h"
#include "render/ZqEffectBufferContents.h"
#include "render/ZqGFXResource.h"
#include "render/ZqMeshBuffer.h"
#include "render/ZqRenderInst.h"
#include "render/ZqRenderResource.h"
#include "resource/HandleObjectInfo.h"
#include "scene/Agent.h"
#include "scene/Camera.h"
#include "scene/Selectable.h"

namespace {

constexpr ZqRenderPass kTextScenePass = eRenderPass_Main_Alpha;

template <class Buffer>
Buffer* TxBufferOf(ZqEffectParameterGroup* group, ZqEffectParameterType type) {
    return static_cast<Buffer*>(group->GetParameterBufferData(type));
}

struct TxDraw {
    RenderViewPass* mpPass;
    RenderFrame* mpFrame;
    ZqRenderStateBlock mState;
    Matrix4 mProjection;
    Vector3 mScale;
    int mLayer;
};

// One record: program, state, camera, object and simple parameters and the texture.
ZqRenderInst* TxPush(const TxDraw& d, const ZqEffectCacheVariantRef& variant, ZqMeshVertexState* state,
                     const Vector3& translation, const Color& color, ZqTexture* texture, int subLayer) {
    ZqRenderInst* inst = d.mpPass->PushRenderInst();
    if (inst == nullptr) return nullptr;
    inst->SetRenderLayer(eTransparencyMode_Overlay, d.mLayer, subLayer);
    inst->mRenderState = d.mState;
    inst->mEffectRef = variant;
    inst->mpVertexState = state;
    ZqEffectParameterTypes types;
    types.Set(eEffectParameter_BufferCamera);
    types.Set(eEffectParameter_BufferObject);
    types.Set(eEffectParameter_BufferSimple);
    if (texture != nullptr) types.Set(eEffectParameter_SamplerDiffuseMap);
    ZqEffectParameterGroup* group = inst->mParameters.AllocateParametersWithBuffer(*d.mpPass->mpHeap, types);
    if (group == nullptr) return inst;
    if (auto* camera = TxBufferOf<ZqEffectParameter_BufferCamera>(group, eEffectParameter_BufferCamera)) {
        ZqEffectCameraParams params;
        params.mViewportX = d.mpPass->mViewport.mX;
        params.mViewportY = d.mpPass->mViewport.mY;
        params.mViewportWidth = d.mpPass->mViewport.mWidth;
        params.mViewportHeight = d.mpPass->mViewport.mHeight;
        params.mTargetWidth = d.mpPass->mWidth;
        params.mTargetHeight = d.mpPass->mHeight;
        params.mProjectionMatrix = d.mProjection;
        ZqEffectCameraUtil::SetParameters(*camera, params);
    }
    if (auto* object = TxBufferOf<ZqEffectParameter_BufferObject>(group, eEffectParameter_BufferObject)) {
        Matrix4 world;
        MatrixTransformation(world, d.mScale, translation);
        ZqEffectObjectUtil::SetParameters(*object, world, ZqEffectObjectParams());
    }
    if (auto* simple = TxBufferOf<ZqEffectParameter_BufferSimple>(group, eEffectParameter_BufferSimple)) {
        ZqEffectSimpleParams params;
        params.mColor = color;
        params.mClipPlane = Plane{Vector3(0, 0, 0), 0.0f};
        ZqEffectSimpleUtil::SetParameters(*simple, params);
    }
    if (texture != nullptr) {
        group->SetTexture(eEffectParameter_SamplerDiffuseMap, texture);
        ZqRenderResource::SetUsedOnFrame(texture, d.mpFrame->mFrameIndex);
    }
    return inst;
}

Color TxDrawColor(const Color& color) {
    Color c = color;
    if (RenderDevice::mRenderPrefs.mbGammaCorrect) c.GammaToLinear();
    return c;
}

}  // namespace

float RenderObject_Text::GetOverlayWidth(int gameWidth, int gameHeight, const Vector2& reference) {
    const float refW = reference.x, refH = reference.y;
    if (gameHeight <= 0 || refH == 0.0f || refW == 0.0f) return refW;
    return float(gameWidth) / (float(gameHeight) * (refW / refH)) * refW;
}

void RenderObject_Text::Render(const PagedList<RenderSceneView*, 4>& views, const RenderParameters&) {
    if (!mbDraw || ResolveFont() == nullptr) return;
    if (GameWindow::smpGameWin == nullptr) return;
    if (!(mTextAlphaScale * mColor.a >= 0.000001f) && !HasFlag(eBackground)) return;
    views.ForEach([this](RenderSceneView* view) {
        if (view != nullptr) RenderView(*view);
    });
    ClearRenderDirty();
}

void RenderObject_Text::RenderView(RenderSceneView& view) {
    RenderFrame* frame = view.mpScene != nullptr ? view.mpScene->mpFrame : nullptr;
    RenderViewPass* pass = view.GetScenePass(kTextScenePass);
    if (frame == nullptr || pass == nullptr || GameWindow::smpGameWin == nullptr) return;
    RenderFrameUpdateList& list = frame->GetUpdateList();
    const String& text = GetDisplayText();
    const int page = ComputeCurPage(text);
    if (mbGeometryDirty || page != mCurDisplayPage || mGeometryFrame < msForceCreateTextFrame) CreateText(list, text);
    if (text.empty() && !(HasFlag(eBackground) && (mMinWidth >= 0.000001f || mMinHeight >= 0.000001f))) return;
    Font* font = ResolveFont();
    Camera* camera = view.GetCamera();
    if (font == nullptr || camera == nullptr) return;

    // Anchor in the agent's space.
    Vector3 anchor = mOffset;
    if (Node* node = mpAgent ? mpAgent->GetNode() : nullptr) {
        if (Selectable* selectable = node->GetObjData<Selectable>(Symbol(), false)) {
            const Vector3 lo = selectable->mBoundingBox.mMin, hi = selectable->mBoundingBox.mMax;
            if (HasFlag(eTop | eMiddle | eBottom)) {
                anchor.y = (hi.y + lo.y) * 0.5f + mOffset.y;
                if (HasFlag(eTop)) anchor.y += (hi.y - lo.y) * 0.5f;
                if (HasFlag(eBottom)) anchor.y += (lo.y - hi.y) * 0.5f;
            }
            if (HasFlag(eConfine)) {
                anchor.x = (hi.x + lo.x) * 0.5f + mOffset.x;
                anchor.z = (hi.z + lo.z) * 0.5f + mOffset.z;
                if (HasFlag(eLeft)) anchor.x += (lo.x - hi.x) * 0.5f;
                if (HasFlag(eRight)) anchor.x += (hi.x - lo.x) * 0.5f;
            }
        }
    }
    const Transform world = mpAgent ? mpAgent->GetWorldTransform() : Transform();
    const Vector3 worldPos = world.mTrans + anchor * world.mRot;
    Vector3 s = camera->WorldPosToLogicalScreenPos(worldPos);
    s.y = 1.0f - s.y;

    if (HasFlag(eConfine)) {
        const float W = GetTextXDimInternal(text, Begin(text));
        const float Y = GetTextYDimInternal(text);
        if (HasFlag(eLeft))
            s.x = std::min(std::max(s.x, 0.025f), 0.975f - 0.001f * W);
        else if (HasFlag(eCentered))
            s.x = std::min(std::max(s.x, 0.0005f * W + 0.025f), 0.975f - 0.0005f * W);
        else
            s.x = std::min(std::max(s.x, 0.001f * W + 0.025f), 0.975f);
        s.y = std::min(std::max(s.y, 0.0005f * Y + 0.025f), 0.975f - 0.0005f * Y);
    }

    TxDraw d{pass, frame, ZqRenderStateBlock(), Matrix4(), Vector3(), GetRenderLayer()};
    int gameWidth = 0, gameHeight = 0;
    RenderDevice::GetGameResolution(gameWidth, gameHeight);
    const float refH = mRefScreenSize.y;
    const float overlayWidth = GetOverlayWidth(gameWidth, gameHeight, mRefScreenSize);
    float zn = 0.0f, zf = 100.0f, depth = 0.0f;
    if (mbWorldSpaceZ) {
        zn = camera->mNearClip;
        zf = camera->mFarClip;
        const Matrix4 viewProj = camera->GetViewMatrix() * camera->GetProjectionMatrix();
        const Vector3 p = TransformPoint(worldPos, viewProj);
        const float w = worldPos.x * viewProj(0, 3) + worldPos.y * viewProj(1, 3) + worldPos.z * viewProj(2, 3) +
                        viewProj(3, 3);
        depth = w != 0.0f ? p.z / w : 0.0f;
    }
    MatrixOrthographicOffCenterLH(d.mProjection, 0.0f, overlayWidth, 0.0f, refH, zn, zf);

    // The font is in use this frame.
    if (HandleObjectInfo* info = mhFont.GetHandleObjectInfo()) {
        info->mLastUsedFrame = HandleObjectInfo::smCurrentFrame.load();
        info->mLockFrame = HandleObjectInfo::smCurrentLockFrame.load();
    }
    const float fontScale = font->mFontScale;
    d.mScale = Vector3(mScale * mScaleNonProportional.x * fontScale, mScale * mScaleNonProportional.y * fontScale,
                       mbWorldSpaceZ ? 1.0f : mScale * mScaleNonProportional.z * fontScale);
    const Vector3 position(s.x * overlayWidth, s.y * refH, mbWorldSpaceZ ? depth : 0.0f);

    const float shadow = HasFlag(eShadow) ? mShadowHeight : 0.0f;
    if (!(position.x + mLocalMaxX * d.mScale.x + shadow >= 0.0f && position.x + mLocalMinX * d.mScale.x < overlayWidth &&
          position.y + mLocalMaxY * d.mScale.y >= 0.0f && position.y + mLocalMinY * d.mScale.y - shadow < refH))
        return;

    d.mState.SetBlendMode(eBlendMode_Alpha, false);
    d.mState.InternalSetRenderState(eRenderState_DepthFunc, RenderDevice::smGPUVendor == 6 ? 1 : 3);
    d.mState.InternalSetRenderState(eRenderState_CullMode, 0);
    d.mState.InternalSetRenderState(eRenderState_DepthWrite, 0);
    d.mState.InternalSetRenderState(eRenderState_ColorWriteMask, 7);
    d.mState.InternalSetRenderState(eRenderState_DepthTest, 1);
    ZqEffectDynamicFeatures dynamic;
    ZqBlendMode_SetEffectFeatures(eBlendMode_Alpha, dynamic);
    const ZqEffectStaticFeatures statics;
    const ZqEffectCacheVariantRef glyphProgram = ZqEffectCache::GetVariantRef(
        list, frame->mFrameIndex, eEffectType_SceneSimple_Texture, statics, dynamic, eBlendMode_Alpha, eEffectQuality_None);
    const ZqEffectCacheVariantRef backgroundProgram = ZqEffectCache::GetVariantRef(
        list, frame->mFrameIndex, eEffectType_SceneSimple, statics, dynamic, eBlendMode_Alpha, eEffectQuality_None);
    if (!glyphProgram || !backgroundProgram) return;

    if (mpGlyphVertexState) ZqGFXResourceUtil::SetUsedOnFrame(*mpGlyphVertexState, frame->mFrameIndex);
    if (mpBackgroundVertexState) ZqGFXResourceUtil::SetUsedOnFrame(*mpBackgroundVertexState, frame->mFrameIndex);
    const int pages = std::min(font->mTexturePages.GetSize(), 4);
    for (int i = 0; i < pages; ++i) ZqRenderResource::SetGFXBusyOnFrame(&font->mTexturePages[i], list);
    const Color color = TxDrawColor(mColor);
    const Color shadowColor = TxDrawColor(mShadowColor);
    const Color backgroundColor = TxDrawColor(mBackgroundColor);

    int subLayer = 0;
    if (HasFlag(eBackground) && mpBackgroundVertexState) {
        Color c = backgroundColor;
        c.a *= mBackgroundAlphaScale;
        if (ZqRenderInst* inst = TxPush(d, backgroundProgram, mpBackgroundVertexState.get(), position, c,
                                        RenderUtility::GetWhiteTx(frame->mFrameIndex), 0)) {
            inst->SetIndexRange(0, 11);
            inst->DrawPrimitive(eGFXPlatformPrimitive_Triangles, 0, 14, 1);
        }
        subLayer = 1;
    }
    if (text.empty() || !mpGlyphVertexState) return;
    const int passes = HasFlag(eShadow) ? 2 : 1;
    for (int p = 0; p < passes; ++p) {
        const bool shadowPass = passes == 2 && p == 0;
        Color c = shadowPass ? shadowColor : color;
        if (shadowPass) c.a = shadowColor.a * color.a;
        c.a *= mTextAlphaScale;
        const Vector3 at = shadowPass ? position + Vector3(mShadowHeight, -mShadowHeight, 0.0f) : position;
        int previous = 0;
        for (int i = 0; i < pages; ++i) {
            if (mPageIndexCounts[i] > previous) {
                const int n = GetNumCharactersToDrawForPage(text, i);
                if (n > 0) {
                    if (ZqRenderInst* inst = TxPush(d, glyphProgram, mpGlyphVertexState.get(), at, c,
                                                    &font->mTexturePages[i], subLayer++)) {
                        inst->SetIndexRange(0, static_cast<uint32_t>(mGlyphVertexCount - 1));
                        inst->DrawPrimitive(eGFXPlatformPrimitive_Triangles, static_cast<uint32_t>(previous),
                                            static_cast<uint32_t>(2 * n), 1);
                    }
                }
                previous = mPageIndexCounts[i];
            }
        }
    }
}
