// Shadow passes and application: the planned maps' views and apply passes in the frame, then per light the
// stencil marks of its layers and per entry the shadow drawn over the grid cells where casters meet
// receivers (docs/shadows.md, "Stencil bits").
#include <algorithm>
#include <cstring>

#include "foundation/memory/LinearHeap.h"
#include "mesh/Light.h"
#include "render/RenderConfiguration.h"
#include "render/RenderDevice.h"
#include "render/RenderFrame.h"
#include "render/RenderFrameUpdateList.h"
#include "render/RenderGeometry.h"
#include "render/RenderUtility.h"
#include "render/TextureMatrix.h"
#include "render/ZqEffectPostUtil.h"
#include "render/ZqTexture.h"
#include "render/shadow/RenderShadowMaps.h"
#include "render/shadow/ShadowGrid.h"
#include "scene/Agent.h"
#include "scene/Camera.h"
#include "scene/Scene.h"
#include "scene/SceneRenderRegistry.h"

namespace {

constexpr uint32_t kMarkBit = 128;
// "Sampler_sProjectedMap", the sampler after the shadow map's.
constexpr ZqEffectParameterType kProjectedMap = ZqEffectParameterType(eEffectParameter_SamplerShadowMap + 1);
// The samplers of the depth buffer and of the linear-depth target, which the apply effects read.
constexpr ZqEffectParameterType kDepthBufferMap = ZqEffectParameterType(eEffectParameter_FirstSampler + 10);
constexpr ZqEffectParameterType kLinearDepthMap = ZqEffectParameterType(eEffectParameter_FirstSampler + 11);

bool IsGobo(const LightInstance* light) {
    const int32_t type = light->mLightType.mLightType;
    return type == RenderShadowMaps::kGoboShadows || type == RenderShadowMaps::kGoboColor;
}

const char* LightNameOf(LightInstance* light) {
    return light != nullptr && light->mpAgent ? light->mpAgent->GetName().c_str() : "";
}

// The parameters of the apply passes of list 0 (deferred: into the occlusion target; simple: into the HDR
// back buffer without clearing).
RenderPassParams ApplyPassParams(Scene* scene, bool deferred) {
    RenderPassParams params;
    params.mRenderTargets.SetDepthTarget(ZqRenderTargetID(eRenderTargetID_DepthBuffer));
    if (deferred) {
        params.mRenderTargets.SetRenderTarget(ZqRenderTargetID(eRenderTargetID_Occlusion), 0, 0);
        params.mbClearOnTargetChange = true;
        return params;
    }
    params.mRenderTargets.SetRenderTarget(ZqRenderTargetID(eRenderTargetID_BackBufferHDR), 0, 0);
    if (RenderScene_GetBrushPostEffectEnabled(scene))
        params.mRenderTargets.SetRenderTarget(ZqRenderTargetID(eRenderTargetID_GBuffer1), 1, 0);
    params.mbClearOnTargetChange = false;
    params.mbResolveDepthFirst = !RenderConfiguration::TestFeature(eRenderFeature_ShadowLinearDepth);
    return params;
}

// What one ApplyShadowmaps call shares between its entries.
struct ApplyState {
    RenderFrame* mpFrame;
    uint32_t mFrameNumber;  // every variant request names it
    RenderSceneView* mpMainView;
    Camera* mpCamera;
    Scene* mpScene;
    ZqRenderTargetContext* mpTargets;
    ZqEffectCacheVariantRef mNull;
    ZqEffectParameterGroupStack mBase;  // the random texture, once an apply effect samples it
    bool mbRandomBound = false;
    ZqEffectDynamicFeatures mFeatures;
    LightInstance* mpMarkedLight = nullptr;  // the light marked last, starting with none
    bool mbLightMarked = false;              // whether some layer holds it
    bool mbDeferred;
    bool mbResolveTaken = false;
    // The pass that resolves the depth target and the grid cells the drawn entries read (simple mode); a
    // full-screen entry reads everywhere.
    RenderViewPass* mpResolvePass = nullptr;
    bool mbResolveAll = false;
    uint8_t mResolveCells[RenderShadowMaps::kGridColumns * RenderShadowMaps::kGridRows] = {};
};

// FX_Null places its quads at z x scale + offset (the post buffer's screen-space depth values).
void PushDepthPlacement(ZqEffectParameterGroupStack& stack, LinearHeap& heap, float scale, float offset) {
    ZqEffectParameterTypes types;
    types.Set(eEffectParameter_BufferPost);
    ZqEffectParameterGroup* group = stack.AllocateParametersWithBuffer(heap, types);
    auto* post = group != nullptr ? static_cast<ZqEffectParameter_BufferPost*>(
                                        group->GetParameterBufferData(eEffectParameter_BufferPost))
                                  : nullptr;
    if (post == nullptr) return;
    *post = ZqEffectParameter_BufferPost::Default();
    post->sScreenSpaceDepthScale = scale;
    post->sScreenSpaceDepthOffset = offset;
}

// The full-screen FX_Null draws that leave stencil bit 7 set exactly on the pixels of the layers holding the
// light. Their keys sit right below the entry's own apply key (the first at key - 2, the others at key - 1).
// False when no layer holds the light: nothing is marked, and the light's entries draw nothing.
bool MarkLight(ApplyState& a, const ShadowmapEntry& entry, RenderViewPass& pass) {
    const std::vector<ShadowLayer>& layers = a.mpScene->GetShadowLayers();
    const int n = int(layers.size());
    const int b = std::min(a.mpScene->GetNumSingleBitShadowLayers(), 6);
    LightInstance* light = entry.mpLight;
    auto holds = [&](int i) { return layers[size_t(i)].mLights.count(light) != 0; };

    ZqRenderStateBlock base;
    base.InternalSetRenderState(eRenderState_ColorWriteMask, 0);
    base.InternalSetRenderState(eRenderState_DepthWrite, 0);
    base.InternalSetRenderState(eRenderState_StencilTest, 1);
    base.InternalSetRenderState(eRenderState_StencilPass, 2);  // replace
    base.InternalSetRenderState(eRenderState_StencilWriteMask, kMarkBit);
    float depthScale = 1.0f, depthOffset = 0.0f;
    if (entry.mMaxDistanceDepth > 0.0f) {
        // The quad lies at the light's shadow max distance: only nearer pixels pass.
        base.InternalSetRenderState(eRenderState_DepthTest, 1);
        base.InternalSetRenderState(eRenderState_DepthFunc, eCompare_GreaterEqual);
        depthScale = 0.0f;
        depthOffset = entry.mMaxDistanceDepth;
    }
    ZqEffectParameterGroupStack parameters = a.mBase;
    PushDepthPlacement(parameters, *pass.mpHeap, depthScale, depthOffset);

    int draws = 0;
    auto draw = [&](const ZqRenderStateBlock& states) {
        const int before = pass.mRenderInsts.GetCount();
        RenderUtility::DrawFullScreenEffect(pass, a.mNull, parameters, states, 3);
        if (pass.mRenderInsts.GetCount() > before)
            pass.mRenderInsts.GetHead()->SetSortKey(entry.mSortKey - (draws == 0 ? 2u : 1u));
        ++draws;
    };

    uint32_t mask = 0;
    for (int i = 0; i < std::min(n, b); ++i)
        if (holds(i)) mask |= 1u << i;
    if (mask != 0) {
        ZqRenderStateBlock states = base;
        states.InternalSetRenderState(eRenderState_StencilFunc, eCompare_NotEqual);
        states.InternalSetRenderState(eRenderState_StencilRef, kMarkBit);
        states.InternalSetRenderState(eRenderState_StencilReadMask, mask);
        states.InternalSetRenderState(eRenderState_StencilFail, 1);
        states.InternalSetRenderState(eRenderState_StencilDepthFail, 1);
        draw(states);
    }
    for (int i = b; i < n; ++i) {
        if (!holds(i)) continue;
        ZqRenderStateBlock states = base;
        states.InternalSetRenderState(eRenderState_StencilFunc, eCompare_Equal);
        states.InternalSetRenderState(eRenderState_StencilRef, ((uint32_t(i - b + 1) << b) | kMarkBit) & 0xFFu);
        states.InternalSetRenderState(eRenderState_StencilReadMask, (63u << b) & 63u);
        if (draws == 0) {
            states.InternalSetRenderState(eRenderState_StencilFail, 1);
            states.InternalSetRenderState(eRenderState_StencilDepthFail, 1);
        }
        draw(states);
    }
    return draws > 0;
}

// The frame's random texture, in the group under the parameters of every apply draw that follows. It is
// asked for only once an apply effect samples it: no effect of the project's does and no game of it ships
// the texture, and asking for it regardless made a load that failed.
void BindRandomTexture(ApplyState& a) {
    a.mbRandomBound = true;
    ZqEffectParameterTypes types;
    types.Set(eEffectParameter_SamplerRandomLookup);
    if (ZqEffectParameterGroup* group = a.mBase.AllocateParameters(*a.mpMainView->mpHeap, types))
        group->SetTexture(eEffectParameter_SamplerRandomLookup, RenderUtility::GetRandomTexture(a.mpFrame->mFrameIndex));
}

// The shadow parameters and textures of one entry, on top of the frame-wide group.
ZqEffectParameterGroupStack EntryParameters(ApplyState& a, const ShadowmapEntry& entry, RenderViewPass& pass) {
    ZqEffectParameterGroupStack stack = a.mBase;
    ZqEffectParameterTypes types;
    types.Set(eEffectParameter_BufferShadow);
    // The pixel's depth: the linear-depth target when the variant fetches it, else the (resolved) depth buffer.
    const bool linearDepth = a.mFeatures.Test(eEffectFeature_VAR_LINEAR_DEPTH_FETCH);
    const ZqEffectParameterType depthSampler = linearDepth ? kLinearDepthMap : kDepthBufferMap;
    types.Set(depthSampler);
    if (entry.mShadowMap.mTarget != kRenderTargetID_None) types.Set(eEffectParameter_SamplerShadowMap);
    if (entry.mpTexture != nullptr) types.Set(kProjectedMap);
    ZqEffectParameterGroup* group = stack.AllocateParametersWithBuffer(*pass.mpHeap, types);
    if (group == nullptr) return stack;

    LightInstance* light = entry.mpLight;
    ZqEffectShadowParams params;
    params.mpCamera = a.mpCamera;
    params.mShadowMatrix = entry.mShadowMatrix;
    TextureMatrix uv;
    if (IsGobo(light)) {
        TextureMatrixParams p;
        p.mOffset = light->mSpotTextureTranslate;
        p.mScale = light->mSpotTextureScale;
        p.mScalePivot = Vector2(0.0f, 0.0f);
        p.mShear = light->mSpotTextureShear;
        p.mShearPivot = light->mSpotTextureShearOrigin;
        p.mRotationDegrees = light->mSpotTextureRotate;
        p.mRotationPivot = light->mSpotTextureRotateOrigin;
        p.mPostScale = Vector2(0.5f, 0.5f);
        p.mPostOffset = Vector2(0.5f, 0.5f);
        TextureMatrixUtil::Build(uv, p);
    }
    params.mTextureMatrixRow0[0] = uv.mA;
    params.mTextureMatrixRow0[1] = uv.mB;
    params.mTextureMatrixRow0[2] = uv.mC;
    params.mTextureMatrixRow0[3] = uv.mD;
    params.mTextureMatrixRow1[0] = uv.mE;
    params.mTextureMatrixRow1[1] = uv.mF;
    params.mLightDirection = entry.mLightDirection;
    params.mShadowMapOffset[0] = entry.mShadowMap.mU;
    params.mShadowMapOffset[1] = entry.mShadowMap.mV;
    params.mShadowMapSize[0] = entry.mShadowMap.mWidth;
    params.mShadowMapSize[1] = entry.mShadowMap.mHeight;
    params.mLightColor = Color(light->mFinalColor.r, light->mFinalColor.g, light->mFinalColor.b, light->mSpotAlpha);
    params.mGutterColor = Color(entry.mGutterColor, entry.mGutterColor, entry.mGutterColor, entry.mGutterAlpha);
    params.mLightIntensity = light->mIntensity * (!a.mbDeferred && !IsGobo(light) ? 0.5f : 1.0f);
    if (auto* buffer = static_cast<ZqEffectParameter_BufferShadow*>(
            group->GetParameterBufferData(eEffectParameter_BufferShadow)))
        ZqEffectShadowUtil::SetParameters(*buffer, params);

    group->SetRenderTarget(depthSampler, ZqRenderTargetID(linearDepth ? eRenderTargetID_LinearDepth
                                                                     : eRenderTargetID_DepthBuffer));
    if (entry.mShadowMap.mTarget != kRenderTargetID_None)
        group->SetRenderTarget(eEffectParameter_SamplerShadowMap, entry.mShadowMap.mTarget);
    if (entry.mpTexture != nullptr) {
        group->SetTexture(kProjectedMap, entry.mpTexture);
        a.mpFrame->GetUpdateList().UpdateTextureStreaming(entry.mpTexture, eTextureStreaming_Full, 0.0f);
    }
    return stack;
}

// Quads over the cells of the entry's grid result that meet its depth range; false when there is none or
// the vertices cannot be had.
bool CellGeometry(ApplyState& a, const ShadowmapEntry& entry, ZqRenderInst& inst, int& quads) {
    const ShadowGridResult& result = *entry.mpGridResult;
    quads = result.GetFilledCountRange(entry.mDepthNear, entry.mDepthFar);
    if (quads <= 0) return false;
    RenderDynamicDrawResult reserved;
    if (!RenderGeometry::PrepareDynamicDraw(a.mpFrame->mDynamicGeometry, a.mpFrame->GetUpdateList(), reserved,
                                            eRenderVertex_Position3Texture2, 4u * uint32_t(quads),
                                            eRenderIndex_Quads) ||
        reserved.mpVertexData == nullptr)
        return false;
    inst.mpVertexState = reserved.mpVertexState;
    RenderShadowMaps::_FillCellQuads(entry, *a.mpCamera, static_cast<float*>(reserved.mpVertexData), quads);
    inst.DrawPrimitive(eGFXPlatformPrimitive_Triangles, 0, 2u * uint32_t(quads), 1);
    inst.SetIndexRange(0, 4u * uint32_t(quads) - 1);
    return true;
}

// The depth the entry's draw reads: its cells, or everywhere.
void NoteResolveCells(ApplyState& a, const ShadowmapEntry& entry) {
    const ShadowGridResult* result = entry.mpGridResult;
    if (result == nullptr || result->mCellCountX != RenderShadowMaps::kGridColumns ||
        result->mCellCountY != RenderShadowMaps::kGridRows) {
        a.mbResolveAll = true;
        return;
    }
    for (int r = 0; r < result->mCellCountY; ++r)
        for (int c = 0; c < result->mCellCountX; ++c) {
            const ShadowGridResultCell& cell = result->GetCell(c, r);
            if (cell.mMaxZ >= entry.mDepthNear && cell.mMinZ <= entry.mDepthFar)
                a.mResolveCells[c + r * result->mCellCountX] = 1;
        }
}

// The resolving pass copies only the cells the frame's entries read.
void LimitResolve(ApplyState& a) {
    RenderViewPass* pass = a.mpResolvePass;
    if (pass == nullptr || a.mbResolveAll || pass->mpHeap == nullptr) return;
    constexpr int kColumns = RenderShadowMaps::kGridColumns, kRows = RenderShadowMaps::kGridRows;
    float* rects = pass->mpHeap->NewNoDestruct<float>(4 * kRows * (kColumns / 2 + 1));
    if (rects == nullptr) return;
    const int count = RenderShadowMaps::_MergeCells(a.mResolveCells, kColumns, kRows, rects);
    if (count <= 0) return;
    pass->mParams.mpResolveRects = rects;
    pass->mParams.mResolveRectCount = count;
}

void DisableShadowView(ShadowmapEntry& entry) {
    if (entry.mpShadowView != nullptr) entry.mpShadowView->mParams.mbEnabled = false;
}

// One entry: false when it draws nothing (its shadow view is then disabled).
bool ApplyEntry(ApplyState& a, ShadowmapEntry& entry) {
    RenderViewPass* pass = entry.mpApplyPass;
    if (pass == nullptr || entry.mpLight == nullptr) return false;
    bool casterDrawn = false;
    if (entry.mpShadowView != nullptr)
        if (RenderViewPass* casters = entry.mpShadowView->GetScenePass(eRenderPass_ShadowCasters))
            casterDrawn = casters->mRenderInsts.GetCount() > 0;
    if (!casterDrawn && entry.mpTexture == nullptr) return false;
    if (entry.mpGridResult != nullptr &&
        entry.mpGridResult->GetFilledCountRange(entry.mDepthNear, entry.mDepthFar) <= 0)
        return false;

    // A light is marked once for all its consecutive entries (its cascades).
    if (entry.mpLight != a.mpMarkedLight) {
        a.mpMarkedLight = entry.mpLight;
        a.mbLightMarked = MarkLight(a, entry, *pass);
    }
    if (!a.mbLightMarked) return false;

    ZqEffectCacheVariantRef effect;
    if (entry.mEffect)
        effect = ZqEffectCache::GetVariantRef(a.mpFrame->GetUpdateList(), a.mFrameNumber, entry.mEffect, a.mFeatures,
                                              eBlendMode_Default);
    if (!a.mbRandomBound && ZqEffectCache::GetParameters(effect).Test(eEffectParameter_SamplerRandomLookup))
        BindRandomTexture(a);
    const ZqEffectParameterGroupStack parameters = EntryParameters(a, entry, *pass);
    ZqRenderInst* inst = pass->PushRenderInst(parameters);
    if (inst == nullptr) return false;
    inst->mRenderState = entry.mStateBlock;
    inst->SetSortKey(entry.mSortKey);
    inst->mEffectRef = effect;
    if (entry.mpGridResult != nullptr) {
        int quads = 0;
        if (!CellGeometry(a, entry, *inst, quads)) {
            inst->mPrimitiveType = eGFXPlatformPrimitive_None;  // recorded, never drawn
            return false;
        }
    } else {
        RenderUtility::DrawFullScreenQuad(*pass->mpHeap, *inst, a.mpFrame->mFrameIndex);
    }

    if (!a.mbDeferred && !a.mbResolveTaken) {
        a.mbResolveTaken = true;  // the first drawn entry resolves the depth target before it runs
        a.mpResolvePass = pass;
    } else {
        pass->mParams.mbResolveDepthFirst = false;
    }
    if (!a.mbDeferred) NoteResolveCells(a, entry);
    pass->AddRenderTargetReference(*a.mpTargets, ZqRenderTargetID(eRenderTargetID_LinearDepth));
    pass->AddRenderTargetReference(*a.mpTargets, ZqRenderTargetID(eRenderTargetID_GBuffer0));
    if (entry.mShadowMap.mTarget != kRenderTargetID_None)
        pass->AddRenderTargetReference(*a.mpTargets, entry.mShadowMap.mTarget);

    if (entry.mbMarkCovered) {
        // Takes the pixels just shaded out of the mark, so that the nearer cascades leave them alone.
        ZqEffectParameterGroupStack coverParameters = parameters;
        PushDepthPlacement(coverParameters, *pass->mpHeap, 1.0f, 0.0f);
        ZqRenderInst* cover = pass->PushRenderInst(coverParameters);
        if (cover != nullptr) {
            cover->mpVertexState = inst->mpVertexState;
            cover->mPrimitiveType = inst->mPrimitiveType;
            cover->mStartIndex = inst->mStartIndex;
            cover->mPrimitiveCount = inst->mPrimitiveCount;
            cover->mInstanceCount = inst->mInstanceCount;
            cover->mMinIndex = inst->mMinIndex;
            cover->mMaxIndex = inst->mMaxIndex;
            cover->mRenderState = entry.mStateBlock;
            cover->SetSortKey(entry.mSortKey + 1);
            cover->mEffectRef = a.mNull;
            cover->mRenderState.InternalSetRenderState(eRenderState_ColorWriteMask, 0);
            cover->mRenderState.InternalSetRenderState(eRenderState_StencilWriteMask, kMarkBit);
            cover->mRenderState.InternalSetRenderState(eRenderState_StencilPass, 1);
            cover->mRenderState.InternalSetRenderState(eRenderState_DepthTest, 1);
            cover->mRenderState.InternalSetRenderState(eRenderState_DepthFunc, eCompare_LessEqual);
        }
    }
    return true;
}

}  // namespace

int RenderShadowMaps::_FillCellQuads(const ShadowmapEntry& entry, Camera& camera, float* vertices, int quads) {
    const ShadowGridResult& result = *entry.mpGridResult;
    const float nc = float(result.mCellCountX), nr = float(result.mCellCountY);
    int written = 0;
    for (int r = 0; r < result.mCellCountY && written < quads; ++r) {
        for (int c = 0; c < result.mCellCountX && written < quads; ++c) {
            const ShadowGridResultCell& cell = result.GetCell(c, r);
            if (!(cell.mMaxZ >= entry.mDepthNear && cell.mMinZ <= entry.mDepthFar)) continue;
            const float x0 = (float(c) + cell.mRectMin.x) / nc, x1 = (float(c) + cell.mRectMax.x) / nc;
            const float y0 = (float(r) + cell.mRectMin.y) / nr, y1 = (float(r) + cell.mRectMax.y) / nr;
            const float z = camera.ProjectDepth(std::max(cell.mMinZ, entry.mDepthNear));
            const float quad[20] = {2.0f * x0 - 1.0f, 2.0f * y0 - 1.0f, z, x0, y0,  //
                                    2.0f * x0 - 1.0f, 2.0f * y1 - 1.0f, z, x0, y1,  //
                                    2.0f * x1 - 1.0f, 2.0f * y1 - 1.0f, z, x1, y1,  //
                                    2.0f * x1 - 1.0f, 2.0f * y0 - 1.0f, z, x1, y0};
            std::memcpy(vertices + 20 * written, quad, sizeof quad);
            ++written;
        }
    }
    return written;
}

int RenderShadowMaps::_MergeCells(const uint8_t* cells, int columns, int rows, float* rects) {
    int count = 0;
    for (int r = 0; r < rows; ++r) {
        const float bottom = float(r) / float(rows), top = float(r + 1) / float(rows);
        for (int c = 0; c < columns;) {
            if (!cells[c + r * columns]) {
                ++c;
                continue;
            }
            const int start = c;
            while (c < columns && cells[c + r * columns]) ++c;
            const float x0 = float(start) / float(columns), x1 = float(c) / float(columns);
            // The same run on the row below grows upward.
            float* rect = nullptr;
            for (int i = 0; i < count && rect == nullptr; ++i)
                if (rects[4 * i + 3] == bottom && rects[4 * i] == x0 && rects[4 * i + 2] == x1) rect = rects + 4 * i;
            if (rect == nullptr) {
                rect = rects + 4 * count++;
                rect[0] = x0;
                rect[1] = bottom;
                rect[2] = x1;
            }
            rect[3] = top;
        }
    }
    return count;
}

void RenderShadowMaps::AddShadowPasses(ZqRenderTargetContext& targets, RenderShadowContext& shadows,
                                       DeferredLightPass list, bool deferred) {
    RenderSceneView* main = shadows.mpMainView;
    if (main == nullptr || list < 0 || list >= eDeferredLightPass_Count) return;
    Scene* scene = main->GetScene();
    RenderFrame* frame = main->mpScene != nullptr ? main->mpScene->mpFrame : nullptr;

    RenderPassParams params;
    if (list == eDeferredLightPass_Shadow) {
        params = ApplyPassParams(scene, deferred);
        if (deferred && shadows.mpClearPass == nullptr) {
            RenderPassParams clear = params;
            clear.mClear.mbClearColor = true;  // with the target's own clear colour
            shadows.mpClearPass = main->PushPass(clear, targets);
            if (shadows.mpClearPass != nullptr) shadows.mpClearPass->SetName("Clear occlusion");
        }
    }

    for (ShadowmapEntry* entry = shadows.mLists[list].mpFirst; entry != nullptr; entry = entry->mpNext) {
        if (entry->mpShadowView != nullptr) {
            if (deferred)
                main->PushSubView(RenderSubViewParams(), entry->mpShadowView);
            else if (frame != nullptr)
                frame->PushFrontView(entry->mpShadowView);
        }
        if (list == eDeferredLightPass_Color) {
            entry->mpApplyPass = main->GetScenePass(eRenderPass_Main_Alpha);
            continue;
        }
        entry->mpApplyPass = main->PushPass(params, targets);
        if (entry->mpApplyPass != nullptr)
            entry->mpApplyPass->SetName("Apply Deferred Light %s", LightNameOf(entry->mpLight));
    }
}

void RenderShadowMaps::ApplyShadowmaps(ZqRenderTargetContext& targets, RenderShadowContext& shadows, bool deferred) {
    RenderSceneView* main = shadows.mpMainView;
    RenderFrame* frame = main != nullptr && main->mpScene != nullptr ? main->mpScene->mpFrame : nullptr;
    if (frame == nullptr) {
        shadows.mJobContext.Wait();
        return;
    }
    ApplyState a{};
    a.mpFrame = frame;
    a.mFrameNumber = shadows.mFrameNumber;
    a.mpMainView = main;
    a.mpCamera = main->GetCamera();
    a.mpScene = main->GetScene();
    a.mpTargets = &targets;
    a.mbDeferred = deferred;
    a.mNull = ZqEffectCache::GetVariantRef(frame->GetUpdateList(), shadows.mFrameNumber, eEffectType_FX_Null,
                                           ZqEffectStaticFeatures(), ZqEffectDynamicFeatures(), eBlendMode_Default,
                                           eEffectQuality_None);
    if ((RenderDevice::mRenderCaps & RenderShadowMaps::kCapDepthCompare) != 0) a.mFeatures.Set(eEffectFeature_VAR_PCF_SAMPLE);
    if (RenderConfiguration::TestFeature(eRenderFeature_ShadowLinearDepth) || deferred)
        a.mFeatures.Set(eEffectFeature_VAR_LINEAR_DEPTH_FETCH);
    if (a.mpScene != nullptr && a.mpScene->mbFXSharpShadowsActive) a.mFeatures.Set(eEffectFeature_VAR_SHARP_SHADOWS);

    // The grid results are complete only once every job of the frame has run.
    shadows.mJobContext.Wait();

    bool shadowDrawn = false;
    for (int list = 0; list < eDeferredLightPass_Count; ++list) {
        for (ShadowmapEntry* entry = shadows.mLists[list].mpFirst; entry != nullptr; entry = entry->mpNext) {
            if (a.mpScene != nullptr && ApplyEntry(a, *entry)) {
                if (list == eDeferredLightPass_Shadow) shadowDrawn = true;
            } else {
                DisableShadowView(*entry);
            }
        }
    }
    LimitResolve(a);
    // Otherwise the first drawn apply pass clears the occlusion target when it makes it current.
    if (deferred && shadows.mpClearPass != nullptr) shadows.mpClearPass->mParams.mbEnabled = !shadowDrawn;
}

void RenderShadowMaps::Install() {
    RenderShadow::sServices.mpPrepareShadowmapsForScene = &RenderShadowMaps::PrepareShadowmapsForScene;
    RenderShadow::sServices.mpAddShadowPasses = &RenderShadowMaps::AddShadowPasses;
    RenderShadow::sServices.mpApplyShadowmaps = &RenderShadowMaps::ApplyShadowmaps;
}

namespace {
// Filled while this file is statically initialised: every program that links the shadow code draws shadows.
const bool sbInstalled = (RenderShadowMaps::Install(), true);
}  // namespace
