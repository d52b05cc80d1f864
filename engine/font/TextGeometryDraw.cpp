// Drawing text geometry: the group's background octagon, then per geometry the shadow and main quads, one
// record per texture page holding revealed elements. docs/text-rendering.md.
#include <algorithm>

#include "font/TextGeometry.h"
#include "foundation/math/Matrix4.h"
#include "render/RenderDevice.h"
#include "render/RenderFrame.h"
#include "render/RenderFrameUpdateList.h"
#include "render/RenderGeometry.h"
#include "render/RenderUtility.h"
#include "render/ZqEffectBufferContents.h"
#include "render/ZqEffectCache.h"
#include "render/ZqEffectParameterGroup.h"
#include "render/ZqGFXResource.h"
#include "render/ZqRenderInst.h"
#include "render/ZqRenderResource.h"
#include "render/ZqTexture.h"
#include "resource/HandleObjectInfo.h"
#include "scene/Camera.h"

namespace {

template <class Buffer>
Buffer* TgBuffer(ZqEffectParameterGroup* group, ZqEffectParameterType type) {
    return static_cast<Buffer*>(group->GetParameterBufferData(type));
}

RenderFrame* TgFrame(const RenderSceneView& view) { return view.mpScene != nullptr ? view.mpScene->mpFrame : nullptr; }

// The per-draw group: object buffer from the world matrix, simple buffer, the texture in the diffuse slot.
void TgFillGroup(ZqEffectParameterGroup* group, const TextDrawParameters& params, const ZqEffectSimpleParams& simple,
                 ZqTexture* texture, uint32_t frame) {
    if (group == nullptr) return;
    if (auto* object = TgBuffer<ZqEffectParameter_BufferObject>(group, eEffectParameter_BufferObject)) {
        Matrix4 world;
        MatrixTransformation(world, params.mScale, params.mRotation, params.mPosition);
        ZqEffectObjectUtil::SetParameters(*object, world, ZqEffectObjectParams());
    }
    if (auto* buffer = TgBuffer<ZqEffectParameter_BufferSimple>(group, eEffectParameter_BufferSimple))
        ZqEffectSimpleUtil::SetParameters(*buffer, simple);
    if (texture != nullptr) {
        group->SetTexture(eEffectParameter_SamplerDiffuseMap, texture);
        ZqRenderResource::SetUsedOnFrame(texture, frame);
    }
}

}  // namespace

// --- The group ---

TextGeometryGroup::TextGeometryGroup(int, float minWidth, float minHeight, float extrudeX, float extrudeY, Flags flags,
                                     TextGeometry::IDeletedCallback*)
    : mMinWidth(minWidth), mMinHeight(minHeight), mExtrudeX(extrudeX), mExtrudeY(extrudeY), mFlags(flags) {}

TextGeometryGroup::~TextGeometryGroup() {
    for (auto it = mGeometries.rbegin(); it != mGeometries.rend(); ++it) delete *it;
    mGeometries.clear();
    mpBackgroundVertexState = nullptr;
}

void TextGeometryGroup::AddGeometry(TextGeometry* geometry) {
    if (geometry != nullptr) mGeometries.push_back(geometry);
}

void TextGeometryGroup::Finalize(RenderFrameUpdateList& list, float minX, float maxX, float minY, float maxY) {
    mBoundsMinX = minX;
    mBoundsMinY = minY;
    mBoundsMaxX = maxX;
    mBoundsMaxY = maxY;
    const uint32_t flags = uint32_t(mFlags.mFlags);
    if ((flags & 0x80u) == 0) return;
    if (maxX - minX < mMinWidth) {
        if (flags & 0x1u) {
            maxX = mMinWidth;
        } else if (flags & 0x2u) {
            minX = -0.5f * mMinWidth;
            maxX = 0.5f * mMinWidth;
        } else {
            minX = maxX - mMinWidth;
        }
    }
    const float height = maxY - minY;
    if (height < mMinHeight) {
        if (flags & 0x8u) {
            minY = maxY - mMinHeight;
        } else if (flags & 0x20u) {
            maxY = mMinHeight;
        } else {
            minY -= (mMinHeight - height) * 0.5f;
            maxY += (mMinHeight - height) * 0.5f;
        }
    }
    RenderGeometryServices& s = RenderGeometryServices::sServices;
    if (!mpBackgroundVertexState) {
        if (ZqMeshVertexState* made = s.mpCreateVertexState()) {
            mpBackgroundVertexState = made;
            s.mpReleaseVertexState(made);
            s.mpSetIndexBuffer(*mpBackgroundVertexState, RenderUtility::GetTextBoxIndices());
        }
    }
    const float ex = mExtrudeX, ey = mExtrudeY;
    if (mpBackgroundVertexState) {
        if (auto* v = static_cast<float*>(
                RenderGeometry::UpdateStaticVertices(*mpBackgroundVertexState, list, eRenderVertex_Position2, 12))) {
            const float xy[24] = {minX - ex, maxY,      minX - ex, minY,      minX,      maxY + ey, minX,      maxY,
                                  minX,      minY,      minX,      minY - ey, maxX,      maxY + ey, maxX,      maxY,
                                  maxX,      minY,      maxX,      minY - ey, maxX + ex, maxY,      maxX + ex, minY};
            std::copy(xy, xy + 24, v);
        }
    }
    mBoundsMinX = minX - ex;
    mBoundsMinY = minY - ey;
    mBoundsMaxX = maxX + ex;
    mBoundsMaxY = maxY + ey;
}

void TextGeometryGroup::Draw(RenderSceneView& view, Camera& camera, const TextDrawParameters& params) {
    RenderViewPass* pass = view.GetScenePass(params.mPass);
    RenderFrame* frame = TgFrame(view);
    if (pass == nullptr || frame == nullptr) return;
    ZqEffectDynamicFeatures dynamic;
    ZqBlendMode_SetEffectFeatures(eBlendMode_Alpha, dynamic);
    const ZqEffectCacheRef bucket = ZqEffectCache::GetRef(eEffectType_SceneSimple, ZqEffectStaticFeatures(), 0,
                                                          ZqEffectUtil::GetCurrentEffectQuality());
    if (!bucket) return;
    Color background = params.mBackgroundColor;
    if (RenderDevice::mRenderPrefs.mbGammaCorrect) background.GammaToLinear();

    // The camera block shared by every record of the object.
    ZqEffectParameterGroupStack cameraStack;
    ZqEffectParameterTypes cameraTypes;
    cameraTypes.Set(eEffectParameter_BufferCamera);
    if (ZqEffectParameterGroup* group = cameraStack.AllocateParametersWithBuffer(*pass->mpHeap, cameraTypes)) {
        if (auto* buffer = TgBuffer<ZqEffectParameter_BufferCamera>(group, eEffectParameter_BufferCamera)) {
            ZqEffectCameraParams cp;
            ZqEffectCameraUtil::GetParametersForCamera(cp, &camera);
            cp.mViewportX = pass->mViewport.mX;
            cp.mViewportY = pass->mViewport.mY;
            cp.mViewportWidth = pass->mViewport.mWidth;
            cp.mViewportHeight = pass->mViewport.mHeight;
            cp.mTargetWidth = pass->mWidth;
            cp.mTargetHeight = pass->mHeight;
            ZqEffectCameraUtil::SetParameters(*buffer, cp);
        }
    }
    ZqEffectParameterTypes types;
    types.Set(eEffectParameter_BufferObject);
    types.Set(eEffectParameter_BufferSimple);
    types.Set(eEffectParameter_SamplerDiffuseMap);

    int subLayer = 0;
    if ((uint32_t(mFlags.mFlags) & 0x80u) != 0 && mpBackgroundVertexState) {
        ZqGFXResourceUtil::SetUsedOnFrame(*mpBackgroundVertexState, frame->mFrameIndex);
        if (ZqRenderInst* inst = pass->PushRenderInst(cameraStack)) {
            inst->mRenderState = params.mRenderStates;
            ZqEffectSimpleParams simple;
            simple.mColor = background;
            simple.mColor.a = background.a * params.mBackgroundAlpha;
            simple.mClipPlane = Plane{Vector3(0, 0, 0), 0.0f};
            TgFillGroup(inst->mParameters.AllocateParametersWithBuffer(*pass->mpHeap, types), params, simple,
                        RenderUtility::GetWhiteTx(frame->mFrameIndex), frame->mFrameIndex);
            inst->SetRenderLayer(eTransparencyMode_Overlay, params.mRenderLayer, 0);
            inst->mEffectRef = ZqEffectCache::GetVariantRef(frame->GetUpdateList(), frame->mFrameIndex, bucket, dynamic,
                                                            ZqBlendMode(-1));
            inst->mpVertexState = mpBackgroundVertexState.get();
            inst->SetIndexRange(0, 11);
            inst->DrawPrimitive(eGFXPlatformPrimitive_Triangles, 0, 14, 1);
        }
        subLayer = 1;
    }
    int remaining = params.mEndElement - params.mFirstElement;
    for (TextGeometry* geometry : mGeometries) {
        TextDrawParameters copy = params;
        copy.mFirstElement = 0;
        copy.mEndElement = std::min(geometry->mElementCount, std::max(remaining, 0));
        geometry->Draw(view, copy, types, subLayer, cameraStack);
        remaining -= geometry->mElementCount;
    }
}

// --- One geometry ---

void TextGeometry::Draw(RenderSceneView& view, const TextDrawParameters& params, const ZqEffectParameterTypes& types,
                        int subLayer, const ZqEffectParameterGroupStack& camera) {
    RenderViewPass* pass = view.GetScenePass(params.mPass);
    RenderFrame* frame = TgFrame(view);
    if (pass == nullptr || frame == nullptr) return;
    ZqEffectDynamicFeatures dynamic;
    ZqBlendMode_SetEffectFeatures(eBlendMode_Alpha, dynamic);
    ZqEffectStaticFeatures statics;
    statics.Set(eEffectFeature_VERTEX_COLOR);
    const ZqEffectQuality quality = ZqEffectUtil::GetCurrentEffectQuality();
    const ZqEffectCacheRef textured = ZqEffectCache::GetRef(eEffectType_SceneSimple_Texture, statics, 0, quality);
    const ZqEffectCacheRef alphaOnly = ZqEffectCache::GetRef(eEffectType_SceneSimple_Texture_AlphaOnly, statics, 0, quality);
    const ZqEffectCacheRef distance = ZqEffectCache::GetRef(eEffectType_SceneText, statics, 0, quality);
    if (!textured || !alphaOnly || !distance) return;
    if (mpVertexState) ZqGFXResourceUtil::SetUsedOnFrame(*mpVertexState, frame->mFrameIndex);
    if (mVertexCount == 0 || !mpVertexState) return;
    RenderFrameUpdateList& list = frame->GetUpdateList();
    for (const Handle<Font>& handle : mFonts) {
        Font* font = handle.GetObject();
        if (font != nullptr)
            for (int i = 0; i < font->mTexturePages.GetSize(); ++i)
                ZqRenderResource::SetGFXBusyOnFrame(&font->mTexturePages[i], list);
        if (HandleObjectInfo* info = handle.GetHandleObjectInfo()) {
            info->mLastUsedFrame = HandleObjectInfo::smCurrentFrame.load();
            info->mLockFrame = HandleObjectInfo::smCurrentLockFrame.load();
        }
    }
    const int shown = params.mEndElement - params.mFirstElement;
    int start = 0;
    auto drawLayer = [&](const std::vector<TexturePageDraw>& pages, const std::vector<ZqTexture*>& perElement,
                         const ZqEffectCacheRef& bucket) {
        for (const TexturePageDraw& page : pages) {
            int count = 0;
            for (int i = 0; i < shown && i < int(perElement.size()); ++i)
                if (perElement[size_t(i)] == page.mpTexturePage) ++count;
            if (count >= 1) {
                if (ZqRenderInst* inst = pass->PushRenderInst(camera)) {
                    inst->mRenderState = params.mRenderStates;
                    inst->SetRenderLayer(eTransparencyMode_Overlay, params.mRenderLayer, subLayer++);
                    inst->mEffectRef = ZqEffectCache::GetVariantRef(list, frame->mFrameIndex,
                                                                    page.mbDistanceField ? distance : bucket, dynamic,
                                                                    ZqBlendMode(-1));
                    inst->mpVertexState = mpVertexState.get();
                    ZqEffectSimpleParams simple;
                    simple.mColor = Color(1.0f, 1.0f, 1.0f, params.mTextAlpha);
                    simple.mClipPlane = Plane{Vector3(0, 0, 0), 0.0f};
                    simple.mTextSmoothness = params.mSmoothness;
                    ZqTexture* texture =
                        page.mpTexturePage != nullptr ? page.mpTexturePage : RenderUtility::GetWhiteTx(frame->mFrameIndex);
                    TgFillGroup(inst->mParameters.AllocateParametersWithBuffer(*pass->mpHeap, types), params, simple,
                                texture, frame->mFrameIndex);
                    inst->SetIndexRange(0, uint32_t(std::max(mVertexCapacity - 1, 0)));
                    inst->DrawPrimitive(eGFXPlatformPrimitive_Triangles, uint32_t(start), uint32_t(2 * count), 1);
                }
            }
            start += page.mIndexCount;
        }
    };
    if (!mShadowPages.empty()) drawLayer(mShadowPages, mShadowTextures, alphaOnly);
    drawLayer(mMainPages, mMainTextures, textured);
}
