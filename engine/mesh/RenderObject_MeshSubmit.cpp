// Triangle-set submission of the mesh object: the level of detail of each drawn mesh record, its skinning
// and local-transform palettes, and per batch the cached batch state and the render instances pushed into
// the passes of the views that see it. docs/mesh-rendering.md ("Submission") lists the pushes.
#include <algorithm>
#include <cstring>

#include "effects/ZqMaterialData.h"
#include "effects/ZqMaterialInstance.h"
#include "foundation/memory/LinearHeap.h"
#include "foundation/memory/TempBuffer.h"
#include "mesh/LightGroup.h"
#include "mesh/RenderObject_Mesh.h"
#include "mesh/ZqMeshCPUVertexProcess.h"
#include "reflection/Console.h"
#include "render/RenderFrame.h"
#include "render/RenderFrameUpdateList.h"
#include "render/RenderJobManager.h"
#include "render/RenderTexture.h"
#include "render/ZqEffectBufferContents.h"
#include "render/ZqEffectParameterBuffer.h"
#include "render/ZqMeshBuffer.h"
#include "render/ZqMeshVertexFormat.h"
#include "render/ZqRenderInst.h"
#include "render/ZqTexture.h"
#include "scene/Camera.h"
#include "skeleton/SkeletonInstance.h"

namespace {

constexpr uint32_t kDirtyBatchParameters = 0x2;
constexpr uint32_t kDirtyTextures = 0x4;
constexpr uint32_t kDirtyRenderState = 0x10;

// Values of "Render Mask Write" and "Render Mask Test".
constexpr int32_t kMaskNone = 1;
constexpr int32_t kMaskSet = 2;
// Stencil bit of the render mask; the low six bits hold the shadow layer.
constexpr uint32_t kStencilMaskBit = 0x40;
constexpr uint32_t kStencilShadowBits = 0x3f;

// Compare functions and the stencil "replace" operation.
constexpr uint32_t kCompareEqual = 2;
constexpr uint32_t kCompareLessEqual = 3;
constexpr uint32_t kCompareAlways = 7;
constexpr uint32_t kStencilReplace = 2;

constexpr uint32_t kFeaturePalette = 0x2;  // ZqMeshUtil::UpdateBatchFeatures: the batch is deformed

// Material instance and compiled-material flags read here.
constexpr uint32_t kMaterialCompiledGlow = 0x20;

// The device never makes the forced linear-depth pass unnecessary: a view that holds pass 12 gets the push.
constexpr bool kDeviceWritesAlphaLinearDepth = false;

// Which mesh record reported a batch whose palette cannot be found in the current call.
const MeshInstance* sPaletteReported = nullptr;

// Blend modes outside 1-14 (the default -1 among them) draw as Normal, as the render state does.
ZqBlendMode EffectiveBlend(int32_t blend) {
    return blend >= eBlendMode_Alpha && blend < eBlendMode_Count ? ZqBlendMode(blend) : eBlendMode_Normal;
}

bool IsAlphaTestBlend(ZqBlendMode blend) {
    return blend == eBlendMode_AlphaAlphaTest || blend == eBlendMode_AlphaTest ||
           blend == eBlendMode_InverseAlphaTest || (blend >= eBlendMode_AlphaInverseAlphaTest && blend < eBlendMode_Count);
}

// The first argument of the sort keys for a batch that is not rendered as alpha.
int TransparencyModeOf(ZqBlendMode blend) {
    if (blend == eBlendMode_Alpha) return 2;
    if (IsAlphaTestBlend(blend)) return 1;
    if (blend >= eBlendMode_Add && blend <= eBlendMode_AlphaSubtract) return 2;
    return 0;
}

// A default-constructed object on the heap (never destroyed: frame memory), or null.
template <class T>
T* HeapNew(LinearHeap& heap) {
    void* memory = heap.InternalAllocate(uint32_t(sizeof(T)), 16);
    return memory != nullptr ? new (memory) T() : nullptr;
}

void SetState(ZqRenderInst& inst, uint32_t state, uint32_t value) { inst.mRenderState.InternalSetRenderState(state, value); }

// Transform (scale x, scale y, offset x, offset y) of a light or static-shadow map; false without a texture.
ZqTexture* MapTexture(DCArray<TextureInstance>& textures, const MeshInstance& instance, int32_t meshTexture) {
    if (meshTexture < 0 || meshTexture >= instance.mTextureInstanceIndices.GetSize()) return nullptr;
    const int index = instance.mTextureInstanceIndices[meshTexture];
    if (index < 0 || index >= textures.GetSize()) return nullptr;
    return textures[index].GetTexturePtr();
}

void PutMapTransform(float* out, const ZqTexture& texture) {
    out[0] *= texture.mUVScale.x;
    out[1] *= texture.mUVScale.y;
    out[2] = texture.mUVOffset.x;
    out[3] = texture.mUVOffset.y;
}

}  // namespace

bool RenderObject_Mesh::GetZWriteAlpha() const {
    const float alpha = mAlphaMultiply * mAlphaStreamValue;
    if (mbConstantAlpha && mbZ3DAlpha && mbZWrite && (alpha == 0.0f || alpha == 1.0f)) return true;
    return mbForceAsAlpha ? mbZWrite : mbZWriteAlpha;
}

bool RenderObject_Mesh::GetForceAsAlphaPass() const { return mbConstantAlpha || mbForceAsAlpha; }

ZqEffectCacheVariantRef RenderObject_Mesh::_GetEffect(const TriangleSetInstance& triangleSet, RenderFrameUpdateList& list,
                                                      unsigned frame, ZqMaterialPassType pass,
                                                      const ZqEffectDynamicFeatures& features, ZqBlendMode blend, bool) {
    if (int(pass) < 0 || int(pass) >= TriangleSetInstance::kEffectCount) return ZqEffectCacheVariantRef();
    return ZqEffectCache::GetVariantRef(list, frame, triangleSet.mEffects[pass], features, blend);
}

void RenderObject_Mesh::_DrawPrimitives(LinearHeap&, ZqRenderInst& inst, MeshInstance& instance, MeshLODInstance& lod,
                                        const ZqMeshData&, const ZqMeshBatch& batch, ZqBlendMode) {
    const int state = int(lod.mVertexStateIndex);
    inst.mpVertexState =
        state >= 0 && state < instance.mVertexStates.GetSize() ? instance.mVertexStates[state].mpVertexState.get() : nullptr;
    inst.SetIndexRange(batch.mMinVertIndex, batch.mMaxVertIndex);
    if (batch.mNumPrimitives != 0) inst.DrawPrimitive(eGFXPlatformPrimitive_Triangles, batch.mStartIndex, batch.mNumPrimitives, 1);
}

void RenderObject_Mesh::_RenderMeshInstance(const RenderParameters& params, const char* name, MeshInstance& instance,
                                            const FrameContext& frame, const SceneViewContext* views, int viewCount,
                                            SkeletonInstance* skeleton, const ZqMeshPixelSizeParams& pixelSize) {
    if (!instance.mbVisible || params.mpFrame == nullptr) return;
    D3DMesh* mesh = instance.mhD3DMesh.GetObject();  // stamps the handle; loads a named mesh that is absent
    if (mesh == nullptr) return;
    ZqMeshData& data = mesh->mMeshData;
    if (data.mLODs.GetSize() == 0) return;
    viewCount = std::min(viewCount, kMaxViews);

    const float pixels = ZqMeshUtil::GetPixelSize(data.mBoundingSphere.mRadius, pixelSize);
    const int lodIndex = ZqMeshUtil::GetLODIndex(data, mLODScale * pixels);
    if (lodIndex < 0 || lodIndex >= instance.mLODs.GetSize() || lodIndex >= data.mLODs.GetSize()) return;
    MeshLODInstance& lod = instance.mLODs[lodIndex];
    ZqMeshLOD& meshLOD = data.mLODs[lodIndex];
    const int stateIndex = int(lod.mVertexStateIndex);
    ZqMeshVertexState* state = stateIndex >= 0 && stateIndex < instance.mVertexStates.GetSize()
                                   ? instance.mVertexStates[stateIndex].mpVertexState.get()
                                   : nullptr;
    RenderFrameUpdateList& list = params.mpFrame->GetUpdateList();
    if (state != nullptr) ZqMeshUtil::SetUsedOnFrame(*state, list);

    TempBuffer scratch;
    SceneViewInstanceContext* viewInstances = nullptr;
    if (viewCount > 0) {
        const int bytes = int(sizeof(SceneViewInstanceContext)) * viewCount;
        viewInstances = static_cast<SceneViewInstanceContext*>(scratch.Allocate(bytes, 16));
        if (viewInstances == nullptr) return;
        for (int v = 0; v < viewCount; ++v) new (&viewInstances[v]) SceneViewInstanceContext();
    }

    FrameInstanceContext frameInstance;
    LinearHeap& heap = params.mpFrame->GetHeap();
    if ((data.mFlags & ZqMeshData::kFlagDeformable) != 0) {
        if (skeleton != nullptr && data.mpCPUSkinningData && state != nullptr)
            ZqMeshUtil::SubmitCPUVertexJobs(params.mpJobManager, list, instance.mCPUSkinning, *state, skeleton,
                                            *data.mpCPUSkinningData);
        else
            _UpdateSkeletonParameters(heap, instance, frameInstance, skeleton);
        _BuildLocalTransformPalette(data, heap, viewInstances, views, viewCount);
    }

    sPaletteReported = nullptr;
    const int count = std::min(lod.mTriangleSets.GetSize(), meshLOD.mBatches.GetSize());
    for (int i = 0; i < count; ++i)
        _RenderTriangleSetInstance(params, name, instance, lod, meshLOD.mBatches[i], lod.mTriangleSets[i], frame,
                                   frameInstance, viewInstances, views, viewCount, skeleton, i + 2);
    scratch.Free();
}

bool RenderObject_Mesh::_RenderTriangleSetInstance(const RenderParameters& params, const char*, MeshInstance& instance,
                                                   MeshLODInstance& lod, ZqMeshBatch& batch,
                                                   TriangleSetInstance& triangleSet, const FrameContext& frame,
                                                   const FrameInstanceContext& frameInstance,
                                                   const SceneViewInstanceContext* viewInstances,
                                                   const SceneViewContext* views, int viewCount, SkeletonInstance*,
                                                   int subLayer) {
    // ---- Set-up.
    if (params.mpFrame == nullptr || views == nullptr || viewCount <= 0 || views[0].mpView == nullptr) return false;
    viewCount = std::min(viewCount, kMaxViews);
    RenderFrameUpdateList& list = params.mpFrame->GetUpdateList();
    const uint32_t frameNumber = params.mFrameIndex;
    D3DMesh* mesh = instance.mhD3DMesh.GetObject();
    if (mesh == nullptr) return false;
    const ZqMeshData& data = mesh->mMeshData;

    const int slot = batch.mMaterialIndex;
    const int materialIndex =
        slot >= 0 && slot < instance.mMaterialInstanceIndices.GetSize() ? instance.mMaterialInstanceIndices[slot] : -1;
    if (materialIndex < 0 || size_t(materialIndex) >= mMaterialInstances.size()) return false;
    ZqMaterialInstance& material = mMaterialInstances[size_t(materialIndex)];
    if ((material.mFlags & ZqMaterialInstance::eFlag_Visible) == 0) return false;
    LinearHeap& batchHeap = *views[0].mpView->mpHeap;

    const ZqBlendMode blend = EffectiveBlend(material.mEffectiveBlendMode);
    const bool deformable = (data.mFlags & ZqMeshData::kFlagDeformable) != 0;
    const bool toonOutline = mbRenderToonOutline && bool(triangleSet.mEffects[eMaterialPass_Outline]);
    const bool castsShadow = mbCastShadows && (material.mFlags & ZqMaterialInstance::eFlag_CastShadows) != 0 &&
                             bool(triangleSet.mEffects[eMaterialPass_ShadowMap]);
    const bool writesAlphaDepth = GetZWriteAlpha();
    // A deformed batch (usage 0x1, feature 0x2) draws with its bone palette or local transform; usage 0x2
    // only refines 0x1 and alone draws rigid.
    const bool palette = (batch.mBatchFeatures & kFeaturePalette) != 0;
    const bool renderAsAlpha =
        blend == eBlendMode_Normal || blend == eBlendMode_AlphaTest ? GetForceAsAlphaPass() : true;
    const bool linearDepth = mbForceLinearDepthWrite && renderAsAlpha &&
                             bool(triangleSet.mEffects[eMaterialPass_LinearDepth]) && !kDeviceWritesAlphaLinearDepth;
    bool glow = (material.mFlags & ZqMaterialInstance::eFlag_Glow) != 0;
    if (glow) {
        const ZqMaterialData* materialData = material.mpMaterialData;
        const int q = int(material.mQuality);
        glow = materialData != nullptr && q >= 0 && q < eEffectQuality_Count &&
               (materialData->mCompiledData[q].mFlags.mFlags & kMaterialCompiledGlow) != 0;
    }
    const bool alphaPrePass = mbZ3DAlpha && renderAsAlpha && !writesAlphaDepth;
    const float alphaRef = material.mAlphaRef < 0.0f ? mSortedAlphaRef : material.mAlphaRef;

    // A palette batch needs its palette: a bone palette of the record, else the local-transform palette of
    // every view. Without either the batch would draw through a missing array, so it is skipped.
    const bool bonePalette = palette && batch.mBonePaletteIndex >= 0 &&
                             batch.mBonePaletteIndex < instance.mBonePaletteInstances.GetSize() &&
                             batch.mBonePaletteIndex < frameInstance.mBonePaletteCount &&
                             frameInstance.mpBonePalettes != nullptr;
    if (palette && !bonePalette && batch.mLocalTransformIndex >= 0) {
        bool present = viewInstances != nullptr;
        for (int v = 0; present && v < viewCount; ++v)
            present = viewInstances[v].mpLocalTransformPalettes != nullptr &&
                      batch.mLocalTransformIndex < viewInstances[v].mLocalTransformPaletteCount;
        if (!present) {
            if (sPaletteReported != &instance) {
                sPaletteReported = &instance;
                Console_Printf("Mesh %s: a batch names palette %d, which the mesh does not hold; it is not drawn\n",
                               instance.mhD3DMesh.GetObjectName().CRCAsCstr(), int(batch.mBonePaletteIndex));
            }
            return false;
        }
    }

    // Batch culling: rigid meshes only, in the views where the object itself was tested.
    uint32_t culled = 0;
    if (!deformable && mbCulling) {
        Sphere sphere = batch.mBoundingSphere;
        sphere.mCenter = sphere.mCenter * mMaxCombinedScale;
        sphere.mRadius *= mMaxCombinedScale;
        for (int v = 0; v < viewCount; ++v)
            if (views[v].mbFrustumTested && !views[v].mFrustum.Visible(sphere)) culled |= 1u << v;
        const uint32_t all = viewCount >= 32 ? 0xffffffffu : (1u << viewCount) - 1u;
        if ((culled & all) == all) return false;
    }

    ZqEffectDynamicFeatures lightFeatures;
    int shadowLayer = 0;
    if (material.mOwnerIndex >= 0 && material.mOwnerIndex < mLightGroupInstances.GetSize()) {
        const LightGroupInstance& group = mLightGroupInstances[material.mOwnerIndex];
        lightFeatures = batch.mTextureIndices.mIndex[0] >= 0 ? group.mLightmappedLightsFeatures : group.mLightsFeatures;
        if (!mbRenderAfterPostEffects && (material.mFlags & ZqMaterialInstance::eFlag_ReceiveShadows) != 0 &&
            (mbRecieveShadowsDecal || mbReceiveShadowsNew)) {
            shadowLayer = frame.mShadowReceiveLayer;
            if (shadowLayer < 0) shadowLayer = group.mpLightGroup != nullptr ? int(group.mpLightGroup->mShadowLayerMask) : 0;
        }
    }

    // ---- Cached state, by the set's dirty bits.
    if ((triangleSet.mDirtyFlags & kDirtyBatchParameters) != 0) {
        ZqEffectBatchParams batchParams;
        for (float* t : {batchParams.mLightmapTransform, batchParams.mShadowmapTransform}) {
            t[0] = t[1] = 1.0f;
            t[2] = t[3] = 0.0f;
        }
        if (ZqTexture* lightMap = MapTexture(mTextureInstances, instance, batch.mTextureIndices.mIndex[0])) {
            PutMapTransform(batchParams.mLightmapTransform, *lightMap);
            batchParams.mLightmapIntensity = lightMap->mHDRLightmapScale;
        }
        if (ZqTexture* shadowMap = MapTexture(mTextureInstances, instance, batch.mTextureIndices.mIndex[1]))
            PutMapTransform(batchParams.mShadowmapTransform, *shadowMap);
        for (int t = 0; t < ZqMeshData::kTexCoordTransforms; ++t) {
            const ZqMeshTexCoordTransform& source = data.mTexCoordTransforms[t];
            batchParams.mTexCoordTransform[t][0] = source.mScale.x;
            batchParams.mTexCoordTransform[t][1] = source.mScale.y;
            batchParams.mTexCoordTransform[t][2] = source.mOffset.x;
            batchParams.mTexCoordTransform[t][3] = source.mOffset.y;
        }
        batchParams.mAlphaRef = alphaRef;
        if (ZqEffectParameterCache* cache = ZqEffectParameterCache::Get())
            cache->SetBatchParameters(triangleSet.mParameterCacheRef, triangleSet.mParameterGroup, list, batchParams);
        // Bit 0x2 stays set: the batch parameters are sent every frame.
    }
    if ((triangleSet.mDirtyFlags & kDirtyTextures) != 0) {
        ZqEffectParameterTextures textures;
        if (ZqTexture* lightMap = MapTexture(mTextureInstances, instance, batch.mTextureIndices.mIndex[0]))
            textures.SetTexture(ZqEffectParameterType(eEffectParameter_SamplerDiffuseMap + 1), lightMap);
        if (ZqTexture* shadowMap = MapTexture(mTextureInstances, instance, batch.mTextureIndices.mIndex[1]))
            textures.SetTexture(ZqEffectParameterType(eEffectParameter_SamplerDiffuseMap + 2), shadowMap);
        triangleSet.mParameterGroup.SetTextures(textures);
        triangleSet.mDirtyFlags &= ~kDirtyTextures;
    }
    if ((triangleSet.mDirtyFlags & kDirtyRenderState) != 0) {
        ZqRenderStateBlock& state = triangleSet.mRenderState;
        state = ZqRenderStateBlock::kDefault;
        triangleSet.mEffectFeatures = ZqEffectDynamicFeatures();
        ZqBlendMode_SetEffectFeatures(blend, triangleSet.mEffectFeatures);
        state.InternalSetRenderState(eRenderState_DepthTest, mbZTest ? 1 : 0);
        state.InternalSetRenderState(eRenderState_DepthFunc, uint32_t(mZFunc.mZTestType - 1));
        const bool doubleSided = (material.mFlags & ZqMaterialInstance::eFlag_DoubleSided) != 0;
        state.InternalSetRenderState(eRenderState_CullMode, doubleSided && !toonOutline ? 0 : 1);
        state.SetBlendMode(blend, false);
        state.InternalSetRenderState(eRenderState_ColorWriteMask,
                                     triangleSet.mEffectFeatures.Test(eEffectFeature_VAR_ALPHA) ? 7 : 15);
        if (IsAlphaTestBlend(blend))
            state.InternalSetRenderState(eRenderState_AlphaRef,
                                         alphaRef >= 1.0f ? 255u : uint32_t(std::max(alphaRef, 0.0f) * 255.0f));
        if (mMaskWrite == kMaskNone && mMaskTest != kMaskNone) {
            state.InternalSetRenderState(eRenderState_StencilTest, 1);
            state.InternalSetRenderState(eRenderState_StencilFunc, kCompareEqual);
            state.InternalSetRenderState(eRenderState_StencilReadMask, kStencilMaskBit);
            state.InternalSetRenderState(eRenderState_StencilRef, mMaskTest == kMaskSet ? kStencilMaskBit : 0);
        } else {
            state.InternalSetRenderState(eRenderState_StencilTest, 0);
            state.InternalSetRenderState(eRenderState_StencilFunc, kCompareAlways);
        }
        triangleSet.mDirtyFlags &= ~kDirtyRenderState;
    }

    ZqEffectDynamicFeatures batchFeatures = lightFeatures | triangleSet.mEffectFeatures;
    batchFeatures &= material.mAllowedDynamicFeatures;
    triangleSet.mParameterGroup.SetUsedOnFrame(frameNumber);

    ZqRenderInst base;
    base.mRenderState = triangleSet.mRenderState;
    _DrawPrimitives(batchHeap, base, instance, lod, data, batch, blend);

    ZqEffectParameterGroup* batchGroup = HeapNew<ZqEffectParameterGroup>(batchHeap);
    ZqEffectParameterGroup* materialGroup = HeapNew<ZqEffectParameterGroup>(batchHeap);
    if (batchGroup == nullptr || materialGroup == nullptr) return false;
    batchGroup->Initialize(batchHeap, triangleSet.mParameterGroup);
    materialGroup->Initialize(batchHeap, material.mParameterGroup);
    const int mode = renderAsAlpha ? 2 : TransparencyModeOf(blend);
    const ZqTransparencyMode keyMode = ZqTransparencyMode(mode);
    const int layer = mRenderLayer;
    const int32_t maskValue = mMaskWrite != kMaskNone ? mMaskWrite : mMaskTest;

    // ---- Per view.
    for (int v = 0; v < viewCount; ++v) {
        if ((culled >> v) & 1u) continue;
        const SceneViewContext& context = views[v];
        RenderSceneView* view = context.mpView;
        if (view == nullptr || view->mpHeap == nullptr) continue;
        LinearHeap& heap = *view->mpHeap;
        const bool sceneView = view->mSceneViewKind == 0;
        const ZqRenderPassMask passes = view->mPasses;
        const float depth = context.mDepth;

        const bool deferred = passes.Test(eRenderPass_GBuffer) && !mbRenderAfterPostEffects && !renderAsAlpha &&
                              mbZWrite && !mbRecieveShadowsDecal;
        const bool mainDepth = (!deferred && !renderAsAlpha && mbZWrite) || (renderAsAlpha && writesAlphaDepth);
        ZqEffectDynamicFeatures features = context.mFeatures | batchFeatures;
        const bool receives = shadowLayer > 0 && sceneView && (deferred || mainDepth || mbRecieveShadowsDecal);
        ZqRenderPass mainPass;
        if (receives) {
            features.Set(eEffectFeature_VAR_SHADOW);
            mainPass = mbRenderAfterPostEffects ? eRenderPass_Main_AfterPostEffects : eRenderPass_Main_Shadows;
        } else {
            mainPass = mbRenderAfterPostEffects ? eRenderPass_Main_AfterPostEffects
                       : renderAsAlpha          ? eRenderPass_Main_Alpha
                                                : eRenderPass_Main_PostShadows;
        }
        const bool hasMain = passes.Test(mainPass);

        ZqEffectParameterGroupStack stack = context.mParameterStack;
        stack.PushParameters(heap, *materialGroup);
        stack.PushParameters(heap, *batchGroup);
        if (sceneView && material.mpRenderTexture != nullptr) {
            const ZqRenderTargetID target = material.mpRenderTexture->PrepareRenderTarget();
            if (target != kRenderTargetID_None) {
                // The material names no slot of its own: its render texture is material input 0.
                const ZqEffectParameterType type = eEffectParameter_SamplerMaterialInput0;
                ZqEffectParameterTypes types;
                types.Set(type);
                if (ZqEffectParameterGroup* group = stack.AllocateParameters(heap, types)) {
                    group->SetRenderTarget(type, target);
                    if (params.mpTargetContext != nullptr) view->AddRenderTargetReference(*params.mpTargetContext, target);
                }
            }
        }
        if (palette) {
            if (bonePalette)
                stack.PushParameters(heap, frameInstance.mpBonePalettes[batch.mBonePaletteIndex]);
            else if (batch.mLocalTransformIndex >= 0 && viewInstances != nullptr &&
                     viewInstances[v].mpLocalTransformPalettes != nullptr &&
                     batch.mLocalTransformIndex < viewInstances[v].mLocalTransformPaletteCount)
                stack.PushParameters(heap, viewInstances[v].mpLocalTransformPalettes[batch.mLocalTransformIndex]);
        }
        base.mParameters = stack;

        const uint64_t alphaKey = ZqRenderInst::GetAlphaSortKey(keyMode, layer, subLayer, depth);
        const uint64_t depthKey = ZqRenderInst::GetDepthSortKey(depth);
        auto push = [&](ZqRenderPass pass, ZqMaterialPassType effectSlot, const ZqEffectDynamicFeatures& f) {
            ZqRenderInst* inst = view->PushRenderInst(pass, base);
            if (inst != nullptr) inst->mEffectRef = _GetEffect(triangleSet, list, frameNumber, effectSlot, f, blend, false);
            return inst;
        };

        // 1. Alpha pre-pass, or 2. the G-buffer draw of a deferred batch.
        if (alphaPrePass && hasMain) {
            if (ZqRenderInst* inst = push(mainPass, eMaterialPass_PreZ, features)) {
                SetState(*inst, eRenderState_DepthWrite, 1);
                inst->SetSortKey(ZqRenderInst::GetAlphaSortKey(keyMode, layer, 0, depth));
            }
        } else if (deferred) {
            const bool prez = !frame.mbBrushPostEffect && !receives && frame.mbLinearDepthFeature;
            auto gbuffer = [&](ZqMaterialPassType effectSlot) {
                ZqRenderInst* inst = push(eRenderPass_GBuffer, effectSlot, features);
                if (inst == nullptr) return;
                SetState(*inst, eRenderState_StencilTest, 1);
                SetState(*inst, eRenderState_StencilPass, kStencilReplace);
                SetState(*inst, eRenderState_StencilRef,
                         (uint32_t(shadowLayer) & 0xff) | (maskValue == kMaskSet ? kStencilMaskBit : 0));
                SetState(*inst, eRenderState_StencilWriteMask,
                         mMaskWrite != kMaskNone ? (kStencilShadowBits | kStencilMaskBit) : kStencilShadowBits);
                SetState(*inst, eRenderState_DepthWrite, 1);
                inst->SetSortKey(
                    ZqRenderInst::GetGBufferSortyKey(false, layer, mMaskWrite != kMaskNone, depth, inst->mEffectRef));
            };
            gbuffer(prez ? eMaterialPass_PreZ : eMaterialPass_GBuffer);
            if (receives && toonOutline && triangleSet.mEffects[eMaterialPass_GBufferOutline])
                gbuffer(eMaterialPass_GBufferOutline);
        }

        // 3. Stencil mark of "Render Mask Write" for a forward batch.
        if (!deferred && mMaskWrite != kMaskNone &&
            (passes.Test(eRenderPass_GBuffer) || passes.Test(eRenderPass_GBuffer_Simple))) {
            const ZqRenderPass pass = passes.Test(eRenderPass_GBuffer) ? eRenderPass_GBuffer : eRenderPass_GBuffer_Simple;
            if (ZqRenderInst* inst = push(pass, eMaterialPass_PreZ, features)) {
                SetState(*inst, eRenderState_DepthWrite, 0);
                SetState(*inst, eRenderState_StencilTest, 1);
                SetState(*inst, eRenderState_StencilFunc, kCompareAlways);
                SetState(*inst, eRenderState_StencilPass, kStencilReplace);
                SetState(*inst, eRenderState_StencilRef, mMaskWrite == kMaskSet ? kStencilMaskBit : 0);
                SetState(*inst, eRenderState_StencilWriteMask, kStencilMaskBit);
                inst->SetSortKey(depthKey);
            }
        }

        // 4. Main draw.
        if (hasMain && (mainDepth || mbColorWrite)) {
            ZqEffectDynamicFeatures mainFeatures = features;
            if (deferred) mainFeatures.Clear(eEffectFeature_ALPHA_TEST);
            if (ZqRenderInst* inst = push(mainPass, eMaterialPass_Main, mainFeatures)) {
                if (renderAsAlpha) {
                    inst->SetSortKey(alphaKey);
                } else {
                    inst->SetSortKey(ZqRenderInst::GetOpaqueSortKey(keyMode, layer, inst->mEffectRef, base.mpVertexState));
                    if (mainDepth && mRenderQuality != 0) {
                        // The shadow layer goes to the low bits; a mask test keeps comparing its mask bit.
                        uint32_t reference = uint32_t(shadowLayer) & 0xff;
                        if (mMaskWrite == kMaskNone && mMaskTest != kMaskNone)
                            reference = (reference & kStencilShadowBits) | (mMaskTest == kMaskSet ? kStencilMaskBit : 0);
                        SetState(*inst, eRenderState_StencilTest, 1);
                        SetState(*inst, eRenderState_StencilPass, kStencilReplace);
                        SetState(*inst, eRenderState_StencilRef, reference);
                        SetState(*inst, eRenderState_StencilWriteMask, kStencilShadowBits);
                    }
                }
                SetState(*inst, eRenderState_DepthWrite, mainDepth ? 1 : 0);
                if (deferred) {
                    SetState(*inst, eRenderState_DepthFunc, kCompareEqual);
                    SetState(*inst, eRenderState_AlphaTest, 0);
                }
                if (!mbColorWrite) SetState(*inst, eRenderState_ColorWriteMask, 0);
            }
        }

        // 5. Shadow map.
        if (passes.Test(eRenderPass_ShadowCasters) && castsShadow) {
            if (ZqRenderInst* inst = push(eRenderPass_ShadowCasters, eMaterialPass_ShadowMap, features)) {
                SetState(*inst, eRenderState_CullFlip, 0);
                SetState(*inst, eRenderState_DepthWrite, 1);  // the map is the casters' depth
                SetState(*inst, eRenderState_DepthTest, 1);
                inst->SetSortKey(depthKey);
            }
        }

        // 6. Forced linear depth.
        if (passes.Test(eRenderPass_ForceLinearDepth) && linearDepth) {
            if (ZqRenderInst* inst = push(eRenderPass_ForceLinearDepth, eMaterialPass_LinearDepth, features)) {
                SetState(*inst, eRenderState_DepthWrite, 0);
                SetState(*inst, eRenderState_DepthTest, 1);
                SetState(*inst, eRenderState_DepthFunc, kCompareLessEqual);
                SetState(*inst, eRenderState_Blend, 0);
                inst->SetSortKey(depthKey);
            }
        }

        // 7. Outline, glow and velocity draw colour only.
        if (!mbColorWrite) continue;
        if (hasMain && toonOutline) {
            if (ZqRenderInst* inst = push(mainPass, eMaterialPass_Outline, features)) {
                if (renderAsAlpha) {
                    SetState(*inst, eRenderState_DepthWrite, 0);
                    inst->SetSortKey(ZqRenderInst::GetAlphaSortKey(keyMode, layer, 1, depth));
                } else {
                    SetState(*inst, eRenderState_DepthWrite, mbZWrite ? 1 : 0);
                    inst->SetSortKey(ZqRenderInst::GetOpaqueSortKey(eTransparencyMode_Opaque, -32768, inst->mEffectRef,
                                                                    base.mpVertexState));
                }
            }
        }
        if (glow && passes.Test(eRenderPass_Glow))
            if (ZqRenderInst* inst = push(eRenderPass_Glow, eMaterialPass_Glow, features)) inst->SetSortKey(depthKey);
        if (frame.mbMotionBlur && sceneView && passes.Test(eRenderPass_Velocity) &&
            triangleSet.mEffects[eMaterialPass_Velocity])
            if (ZqRenderInst* inst = push(eRenderPass_Velocity, eMaterialPass_Velocity, features)) inst->SetSortKey(depthKey);
    }
    return true;
}

void RenderObject_Mesh::_BuildLocalTransformPalette(ZqMeshData& data, LinearHeap& heap, SceneViewInstanceContext* viewInstances,
                                                    const SceneViewContext* views, int viewCount) {
    const int paletteCount = data.mLocalTransformPalettes.GetSize();
    if (paletteCount == 0 || viewInstances == nullptr || views == nullptr) return;
    Matrix4 scaling, translation, inverseScale;
    MatrixScaling(scaling, mObjectScale);
    MatrixTranslation(translation, mWorldTransform.mTrans);
    const Matrix4 L = scaling * translation;
    auto inverse = [](float s) { return s != 0.0f ? 1.0f / s : 0.0f; };
    MatrixScaling(inverseScale, inverse(mCombinedScale.x), inverse(mCombinedScale.y), inverse(mCombinedScale.z));
    const Matrix4 K = L * mInverseWorldMatrix * inverseScale;
    Matrix4 S;
    MatrixScaling(S, mAxisScale.x, mAxisScale.y, mAxisScale.z);

    for (int v = 0; v < std::min(viewCount, kMaxViews); ++v) {
        Matrix4 facing[4];
        if (RenderSceneView* view = views[v].mpView) {
            if (Camera* camera = view->GetCamera()) {
                if (camera->mbTransformDirty) camera->_UpdateCachedTransform();
                const Quaternion& rotation = camera->mWorldRotation;
                Matrix4 f;
                if ((data.mFlags & 0x2) != 0) facing[1] = S * MatrixCameraFacing(f, rotation);
                if ((data.mFlags & 0x4) != 0) facing[2] = S * MatrixCameraFacingY(f, rotation);
                if ((data.mFlags & 0x8) != 0) facing[3] = S * MatrixCameraFacingLocalY(f, rotation, mWorldTransform.mRot);
            }
        }
        void* block = heap.InternalAllocate(uint32_t(sizeof(ZqEffectParameterGroup) * size_t(paletteCount)), 16);
        if (block == nullptr) return;
        auto* groups = static_cast<ZqEffectParameterGroup*>(block);
        for (int p = 0; p < paletteCount; ++p) new (&groups[p]) ZqEffectParameterGroup();
        viewInstances[v].mpLocalTransformPalettes = groups;
        viewInstances[v].mLocalTransformPaletteCount = paletteCount;

        for (int p = 0; p < paletteCount; ++p) {
            const DCArray<ZqMeshLocalTransformEntry>& entries = data.mLocalTransformPalettes[p];
            const uint32_t scalars = ZqEffectSkinningUtil::GetBufferScalarSize(entries.GetSize());
            float* buffer = ZqEffectSkinningUtil::AllocateBuffer(heap, scalars);
            if (buffer == nullptr) continue;
            for (int e = 0; e < entries.GetSize(); ++e) {
                const ZqMeshLocalTransformEntry& entry = entries[e];
                Matrix4 bone;
                const int type = entry.mCameraFacingType;
                if (type >= 1 && type <= 3) {
                    const Vector3 p3 = entry.mTransform.mTrans * mWorldTransform.mRot;
                    Matrix4 t;
                    MatrixTranslation(t, p3);
                    bone = facing[type] * t * K;
                } else {
                    MatrixTransformation(bone, entry.mTransform.mRot, entry.mTransform.mTrans);
                }
                ZqEffectSkinningUtil::SetBoneMatrix(buffer, e, bone);
            }
            if (groups[p].InitializeForType(heap, eEffectParameter_BufferSkinning))
                groups[p].SetBufferData(eEffectParameter_BufferSkinning, buffer, scalars);
        }
    }
}
