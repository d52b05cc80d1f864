#include "render/ZqPostEffectUtil.h"

#include <algorithm>
#include <initializer_list>

#include "foundation/memory/LinearHeap.h"
#include "render/RenderDevice.h"
#include "render/RenderFrame.h"
#include "render/RenderFrameUpdateList.h"
#include "render/RenderUtility.h"
#include "render/ZqEffectCache.h"
#include "render/ZqEffectParameterGroup.h"
#include "render/ZqEffectParameterType.h"
#include "scene/Camera.h"
#include "scene/Scene.h"

namespace {

ZqPostEffectDesc PegPostEffectDesc[kPostEffectCount];

constexpr ZqRenderTargetID kPeNone = kRenderTargetID_None;

// The samplers "Sampler_sPostInput0" to "Sampler_sPostInput7".
constexpr ZqEffectParameterType kPePostInputSampler = ZqEffectParameterType(57);

// The sampler of a named render target (0..36) when it has one, else -1.
ZqEffectParameterType PeNamedTargetSampler(int target) {
    switch (target) {
        case eRenderTargetID_BackBuffer:
            return ZqEffectParameterType(24);  // Sampler_sRenderTargetMap
        case eRenderTargetID_BackBufferHDR:
            return ZqEffectParameterType(25);
        case eRenderTargetID_DepthBuffer:
            return ZqEffectParameterType(26);
        case eRenderTargetID_LinearDepth:
            return ZqEffectParameterType(27);
        case eRenderTargetID_AlphaMeshLinearDepth:
            return ZqEffectParameterType(28);
        case eRenderTargetID_GBuffer0:
            return ZqEffectParameterType(29);
        case eRenderTargetID_GBuffer1:
            return ZqEffectParameterType(30);
        case eRenderTargetID_Occlusion:
            return ZqEffectParameterType(31);
        case eRenderTargetID_DofBlur1x:
        case eRenderTargetID_DofBlur2x:
        case eRenderTargetID_DofBlur3x:
            return ZqEffectParameterType(32 + (target - eRenderTargetID_DofBlur1x));  // Sampler_sDofBlur1xMap..
        default:
            if (target >= eRenderTargetID_NewDepthOfField && target <= eRenderTargetID_NewDofFarV2x)
                return ZqEffectParameterType(35 + (target - eRenderTargetID_NewDepthOfField));
            return eEffectParameter_None;
    }
}

struct PeRow {
    ZqPostEffectType mType;
    ZqEffectType mEffect;
    std::initializer_list<ZqRenderTargetID> mInputs;
    std::initializer_list<ZqPostEffectType> mProducers;  // -1 where the derivation decides
    std::initializer_list<ZqRenderTargetID> mOutputs;
    ZqRenderTargetID mDepth;
};

void PeSetRow(const PeRow& row) {
    ZqPostEffectDesc& d = PegPostEffectDesc[row.mType];
    d.mEffectType = row.mEffect;
    int i = 0;
    for (ZqRenderTargetID id : row.mInputs) d.mInputs[i++] = id;
    d.mInputCount = i;
    i = 0;
    for (ZqPostEffectType p : row.mProducers) d.mProducers[i++] = p;
    i = 0;
    for (ZqRenderTargetID id : row.mOutputs) d.mOutputs[i++] = id;
    d.mOutputCount = i;
    d.mDepthTarget = row.mDepth;
}

void PeFillTable(RenderQualityType quality) {
    const ZqRenderTargetID M = quality == eRenderQuality_0 ? eRenderTargetID_BackBufferRGBM : eRenderTargetID_BackBufferHDR;
    const ZqRenderTargetID BB = eRenderTargetID_BackBuffer, DB = eRenderTargetID_DepthBuffer;
    using E = ZqEffectType;
    const PeRow rows[] = {
        {0, E::eEffectType_FX_PostColor, {M, eRenderTargetID_RadialBlur}, {}, {BB}, DB},
        {1, E::eEffectType_FX_Glow,
         {M, eRenderTargetID_GlowBlur1x, eRenderTargetID_GlowBlur2x, eRenderTargetID_GlowBlur3x,
          eRenderTargetID_GlowBlur4x},
         {},
         {M},
         DB},
        {2, E::eEffectType_FX_GlowPrepare, {M, eRenderTargetID_GBuffer0}, {}, {eRenderTargetID_GlowBlur1x}, kPeNone},
        {3, E::eEffectType_FX_GaussianBlur, {eRenderTargetID_GlowBlur1x}, {}, {eRenderTargetID_GlowBlur1x}, kPeNone},
        {4, E::eEffectType_FX_GaussianBlur, {eRenderTargetID_GlowBlur1x}, {}, {eRenderTargetID_GlowBlur2x}, kPeNone},
        {5, E::eEffectType_FX_GaussianBlur, {eRenderTargetID_GlowBlur2x}, {}, {eRenderTargetID_GlowBlur3x}, kPeNone},
        {6, E::eEffectType_FX_GaussianBlur, {eRenderTargetID_GlowBlur3x}, {}, {eRenderTargetID_GlowBlur4x}, kPeNone},
        {7, E::eEffectType_FX_DepthOfFieldPrepare, {M}, {}, {eRenderTargetID_DepthOfField}, kPeNone},
        {8, E::eEffectType_FX_DepthOfFieldPrepare, {M}, {}, {eRenderTargetID_DofBlur1x}, kPeNone},
        {9, E::eEffectType_FX_GaussianBlur, {eRenderTargetID_DepthOfField}, {7}, {eRenderTargetID_DofBlur1x}, kPeNone},
        {10, E::eEffectType_FX_GaussianBlur, {eRenderTargetID_DofBlur1x}, {8}, {eRenderTargetID_DofBlur1x}, kPeNone},
        {11, E::eEffectType_FX_GaussianBlur, {eRenderTargetID_DofBlur1x}, {9}, {eRenderTargetID_DofBlur2x}, kPeNone},
        {12, E::eEffectType_FX_GaussianBlur, {eRenderTargetID_DofBlur2x}, {}, {eRenderTargetID_DofBlur3x}, kPeNone},
        {13, E::eEffectType_FX_RadialBlur, {M}, {}, {eRenderTargetID_RadialBlur}, kPeNone},
        {14, E::eEffectType_FX_MotionBlur, {M, eRenderTargetID_Velocity}, {}, {M}, kPeNone},
        {15, E::eEffectType_FX_SMAA_EdgeDetect, {BB}, {}, {eRenderTargetID_SMAA_Edges}, DB},
        {16, E::eEffectType_FX_SMAA_BlendWeight, {eRenderTargetID_SMAA_Edges}, {}, {eRenderTargetID_SMAA_Blend}, DB},
        {17, E::eEffectType_FX_SMAA_Final, {BB, eRenderTargetID_SMAA_Blend}, {}, {BB}, kPeNone},
        {18, E::eEffectType_FX_FXAA, {BB}, {}, {BB}, kPeNone},
        {19, E::eEffectType_FX_Copy, {BB}, {}, {BB}, kPeNone},
        {20, E::eEffectType_FX_CreateLinearDepth, {DB}, {}, {eRenderTargetID_LinearDepth},
         quality == eRenderQuality_0 ? DB : kPeNone},
        {21, E::eEffectType_FX_CreateBufferRGBM, {eRenderTargetID_BackBufferHDR}, {}, {eRenderTargetID_BackBufferRGBM},
         DB},
        {22, E::eEffectType_FX_OcclusionFilter, {eRenderTargetID_Occlusion}, {}, {eRenderTargetID_Occlusion}, DB},
        {23, E::eEffectType_FX_CreateOutlineSrc, {}, {}, {eRenderTargetID_OutlineSrc}, DB},
        {24, E::eEffectType_FX_CreateOutlineSrcQuarter, {eRenderTargetID_OutlineSrc}, {},
         {eRenderTargetID_OutlineSrcQuarter}, kPeNone},
        {25, E::eEffectType_FX_CreateOutlineSrcQuarter, {M}, {}, {eRenderTargetID_OutlineSrcQuarter}, kPeNone},
        {26, E::eEffectType_FX_CreateOutline, {M, eRenderTargetID_OutlineSrcQuarter}, {-1, 24}, {eRenderTargetID_Outline},
         kPeNone},
        {27, E::eEffectType_FX_GaussianBlur_Outline, {eRenderTargetID_Outline}, {26}, {eRenderTargetID_OutlineBlur1x},
         kPeNone},
        {28, E::eEffectType_FX_GaussianBlur_Outline, {eRenderTargetID_OutlineBlur1x}, {27},
         {eRenderTargetID_OutlineBlur2x}, kPeNone},
        {29, E::eEffectType_FX_BlurUp, {eRenderTargetID_Outline, eRenderTargetID_OutlineBlur1x}, {-1, 30},
         {eRenderTargetID_Outline}, kPeNone},
        {30, E::eEffectType_FX_BlurUp, {eRenderTargetID_OutlineBlur1x, eRenderTargetID_OutlineBlur2x}, {27, 28},
         {eRenderTargetID_OutlineBlur1x}, kPeNone},
        {31, E::eEffectType_FX_BrushOutline, {eRenderTargetID_Outline}, {}, {eRenderTargetID_BrushOffset}, DB},
        {32, E::eEffectType_FX_BrushOutline_Simple, {eRenderTargetID_Outline, M}, {}, {M}, DB},
        {33, E::eEffectType_FX_BrushOffsetApply, {M, eRenderTargetID_BrushOffset}, {}, {M}, DB},
        {34, E::eEffectType_FX_BrushOutlineBlurPrepare, {M, eRenderTargetID_Outline, eRenderTargetID_LinearDepth}, {},
         {M}, DB},
        {35, E::eEffectType_FX_BrushOutlineBlur, {M, eRenderTargetID_Outline, eRenderTargetID_LinearDepth}, {}, {M}, DB},
        {36, E::eEffectType_FX_DownSampleDepth, {DB}, {}, {eRenderTargetID_DepthBufferQuarter}, kPeNone},
        {37, E::eEffectType_FX_LinearDownSampleDepth, {}, {}, {eRenderTargetID_LinearDepthQuarter}, kPeNone},
        {38, E::eEffectType_FX_CompositeQuarter, {M, eRenderTargetID_BackBufferQuarter}, {}, {M}, DB},
        {39, E::eEffectType_FX_NewDepthOfFieldPrepare, {M}, {}, {eRenderTargetID_NewDepthOfField}, kPeNone},
        {40, E::eEffectType_FX_NewDepthOfFieldPrepareAndMerge, {M, eRenderTargetID_AlphaMeshLinearDepth}, {},
         {eRenderTargetID_NewDepthOfField}, kPeNone},
        {41, E::eEffectType_FX_NewDepthOfFieldPrepareHalf, {eRenderTargetID_NewDepthOfField}, {},
         {eRenderTargetID_NewDepthOfFieldHalf}, kPeNone},
        {42, E::eEffectType_FX_DepthOfFieldBlurH1x, {eRenderTargetID_NewDepthOfFieldHalf}, {41},
         {eRenderTargetID_NewDofNearH, eRenderTargetID_NewDofFarH1x}, kPeNone},
        {43, E::eEffectType_FX_DepthOfFieldBlurV1x, {eRenderTargetID_NewDofNearH, eRenderTargetID_NewDofFarH1x}, {42, 42},
         {eRenderTargetID_NewDofNearV, eRenderTargetID_NewDofFarV1x}, kPeNone},
        {44, E::eEffectType_FX_DepthOfFieldBlurH2x2, {eRenderTargetID_NewDofFarV1x}, {43}, {eRenderTargetID_NewDofFarH2x},
         kPeNone},
        {45, E::eEffectType_FX_DepthOfFieldBlurV2x2, {eRenderTargetID_NewDofFarH2x}, {44}, {eRenderTargetID_NewDofFarV2x},
         kPeNone},
        {46, E::eEffectType_FX_DepthOfFieldBlurH2x4, {eRenderTargetID_NewDofFarV1x}, {43}, {eRenderTargetID_NewDofFarH2x},
         kPeNone},
        {47, E::eEffectType_FX_DepthOfFieldBlurV2x4, {eRenderTargetID_NewDofFarH2x}, {46}, {eRenderTargetID_NewDofFarV2x},
         kPeNone},
    };
    for (const PeRow& row : rows) PeSetRow(row);
    // The glow of mesh (GBuffer0) is written by the "Glow" scene pass; the glow prepare reads it.
    // Clears and fixed states.
    ZqPostEffectDesc& edges = PegPostEffectDesc[15];
    edges.mbClearColor = edges.mbClearDepth = edges.mbClearStencil = true;
    edges.mClearStencil = 0;
    PegPostEffectDesc[16].mbClearColor = true;
    PegPostEffectDesc[20].mbFirstPassFlag = false;
    ZqPostEffectDesc& prepare = PegPostEffectDesc[34];
    prepare.mbClearDepth = prepare.mbClearStencil = true;
    prepare.mClearStencil = 128;
    prepare.mPassMode = 1;
    prepare.mRenderState.InternalSetRenderState(eRenderState_StencilTest, 1);
    prepare.mRenderState.InternalSetRenderState(eRenderState_StencilFunc, eCompare_Always);
    prepare.mRenderState.InternalSetRenderState(eRenderState_StencilPass, 2);  // replace
    prepare.mRenderState.InternalSetRenderState(eRenderState_StencilRef, 0);
    prepare.mRenderState.InternalSetRenderState(eRenderState_StencilReadMask, 128);
    prepare.mRenderState.InternalSetRenderState(eRenderState_StencilWriteMask, 128);
    ZqPostEffectDesc& blur = PegPostEffectDesc[35];
    blur.mPassMode = 2;
    blur.mbFirstPassFlag = false;
    blur.mRenderState.InternalSetRenderState(eRenderState_StencilTest, 1);
    blur.mRenderState.InternalSetRenderState(eRenderState_StencilFunc, eCompare_NotEqual);
    blur.mRenderState.InternalSetRenderState(eRenderState_StencilPass, 0);  // keep
    blur.mRenderState.InternalSetRenderState(eRenderState_StencilRef, 0);
    blur.mRenderState.InternalSetRenderState(eRenderState_StencilReadMask, 128);
}

// Whether the descriptor writes the target (as an output or its depth target).
bool PeWrites(const ZqPostEffectDesc& d, ZqRenderTargetID id) {
    if (d.mDepthTarget == id) return true;
    for (int j = 0; j < d.mOutputCount; ++j)
        if (d.mOutputs[j] == id) return true;
    return false;
}

bool PeIsSceneTarget(ZqRenderTargetID id) {
    return id >= 0 && id < eRenderTargetID_ConstantCount &&
           ZqRenderTargetUtil::GetDesc(ZqRenderTargetConstantID(id)).mSceneFlag != 0;
}

void PeDeriveProducers() {
    for (int t = 0; t < kPostEffectCount; ++t) {
        ZqPostEffectDesc& d = PegPostEffectDesc[t];
        for (int i = 0; i < d.mInputCount; ++i) {
            if (d.mProducers[i] != kPostEffect_None || PeIsSceneTarget(d.mInputs[i])) continue;
            for (int other = 0; other < kPostEffectCount; ++other) {
                if (other != t && PeWrites(PegPostEffectDesc[other], d.mInputs[i])) {
                    d.mProducers[i] = other;
                    break;
                }
            }
        }
    }
}

bool PeCacheProgram(RenderSceneView& view, ZqEffectType type, const ZqEffectStaticFeatures& statics,
                  const ZqEffectDynamicFeatures& dynamics, ZqEffectCacheVariantRef& program,
                  ZqEffectCacheVariantDesc& desc) {
    if (view.mpScene == nullptr || view.mpScene->mpFrame == nullptr) return false;
    program = ZqEffectCache::GetVariantRef(view.mpScene->mpFrame->GetUpdateList(), view.mFrameIndex, type, statics,
                                           dynamics, eBlendMode_Default, eEffectQuality_None);
    return program && ZqEffectCache::GetDesc(desc, program);
}

ZqEffectParameterType PePostInput(int i) { return ZqEffectParameterType(kPePostInputSampler + i); }

// Binds the target to the sampler when the program reads it, with a reference of the pass.
void PeBindTarget(ZqEffectParameterTextures& textures, ZqEffectParameterTypes& bound, RenderViewPass& pass,
                ZqRenderTargetContext& context, const ZqEffectParameterTypes& reads, ZqEffectParameterType sampler,
                ZqRenderTargetID id) {
    if (sampler == eEffectParameter_None || id == kRenderTargetID_None || !reads.Test(sampler)) return;
    textures.SetRenderTarget(sampler, id);
    bound.Set(sampler);
    pass.AddRenderTargetReference(context, id);
}

bool PeDrawEffect(RenderSceneView& view, ZqRenderTargetContext& context, ZqPostEffectType type,
                const ZqPostEffectParams& params, uint32_t& missingProducers);

}  // namespace

void ZqPostEffectUtil::Initialize(RenderQualityType quality) {
    ZqRenderTargetUtil::Initialize(quality);
    for (ZqPostEffectDesc& d : PegPostEffectDesc) {
        d = ZqPostEffectDesc();
        d.mRenderState.InternalSetRenderState(eRenderState_CullMode, 0);
    }
    PeFillTable(quality);
    PeDeriveProducers();
}

const ZqPostEffectDesc* ZqPostEffectUtil::GetDesc(ZqPostEffectType type) {
    return type >= 0 && type < kPostEffectCount ? &PegPostEffectDesc[type] : nullptr;
}

bool ZqPostEffectUtil::HasProgram(ZqPostEffectType type) {
    const ZqPostEffectDesc* desc = GetDesc(type);
    if (desc == nullptr || desc->mEffectType < 0 || desc->mEffectType >= eEffectType_Count) return false;
    if (spProgramSource != nullptr) return true;
    return bool(ZqEffectCache::GetRef(desc->mEffectType, ZqEffectStaticFeatures(), 0, eEffectQuality_None));
}

bool ZqPostEffectUtil::Draw(RenderSceneView& view, ZqRenderTargetContext& context, ZqPostEffectType type,
                            const ZqPostEffectParams& params) {
    return PeDrawEffect(view, context, type, params, smMissingProducers);
}

namespace {

bool PeDrawEffect(RenderSceneView& view, ZqRenderTargetContext& context, ZqPostEffectType type,
                const ZqPostEffectParams& params, uint32_t& missingProducers) {
    const ZqPostEffectDesc* desc = ZqPostEffectUtil::GetDesc(type);
    if (desc == nullptr || desc->mEffectType < 0 || desc->mEffectType >= eEffectType_Count) return false;

    // 1. The program.
    ZqEffectDynamicFeatures dynamics;
    Scene* scene = view.GetScene();
    if (scene != nullptr && scene->mbFXSharpShadowsActive) dynamics.Set(eEffectFeature_VAR_SHARP_SHADOWS);
    ZqEffectCacheVariantRef program;
    ZqEffectCacheVariantDesc programDesc;
    const ZqPostEffectUtil::ProgramSource source =
        ZqPostEffectUtil::spProgramSource != nullptr ? ZqPostEffectUtil::spProgramSource : &PeCacheProgram;
    if (!source(view, desc->mEffectType, params.mStaticFeatures, dynamics, program, programDesc)) return false;
    const char* name = ZqEffectUtil::GetEffectName(desc->mEffectType);
    if (name == nullptr) name = "";

    // 2. A view of its own.
    RenderSceneView* target = &view;
    if (params.mbOwnViewA || params.mbOwnViewB) {
        if (view.mpScene == nullptr) return false;
        target = view.mpScene->AllocateView(view.mParams);
        if (target == nullptr) return false;
        target->SetName("Post Effect \"%s\"", name);
        RenderSubViewParams sub;
        sub.mbSwapTargets = !params.mbOwnViewA;
        view.PushSubView(sub, target);
    }

    // 3. The producers of inputs nothing has written yet.
    for (int i = 0; i < desc->mInputCount; ++i) {
        if (ZqRenderTargetUtil::HasReferences(context, desc->mInputs[i])) continue;
        if (!programDesc.mParameters.Test(PePostInput(i))) continue;
        if (desc->mProducers[i] == kPostEffect_None) {
            ++missingProducers;
            return false;
        }
        ZqPostEffectParams producer;
        producer.mStaticFeatures = params.mStaticFeatures;
        producer.mPassValue = params.mPassValue;
        producer.mbOwnViewA = params.mbOwnViewA;
        producer.mbFirstPassOption = params.mbFirstPassOption;
        if (!PeDrawEffect(*target, context, desc->mProducers[i], producer, missingProducers)) return false;
    }

    // 4. One full-screen pass per program pass.
    LinearHeap* heap = target->mpHeap;
    for (uint32_t k = 0; k < programDesc.mPassCount; ++k) {
        RenderPassParams pass;
        pass.mRequiredPasses.mWords[0] = params.mPassValue;
        pass.mbResolveDepthFirst = k == 0 && params.mbFirstPassOption;
        pass.mHiStencilMode = desc->mPassMode;
        pass.mbSwapReadWrittenTargets = k == 0 ? desc->mbFirstPassFlag : desc->mbLaterPassFlag;
        pass.mbUseOwnClear = true;
        const bool last = k + 1 == programDesc.mPassCount;
        if (last && params.mbToBackBuffer) {
            pass.mbRenderToDevice = true;
            pass.mbUseOwnViewport = true;
            RenderDevice::GetGameRelativeViewport(pass.mViewport);
            const Color clear = RenderDevice::GetClearColor();
            pass.mClear.mColor[0] = clear.r;
            pass.mClear.mColor[1] = clear.g;
            pass.mClear.mColor[2] = clear.b;
            pass.mClear.mColor[3] = clear.a;
            pass.mClear.mDepth = 1.0f;
            pass.mClear.mStencil = 0;
            pass.mClear.mbClearColor = pass.mClear.mbClearDepth = pass.mClear.mbClearStencil = true;
        } else {
            for (int j = 0; j < desc->mOutputCount; ++j) pass.mRenderTargets.SetRenderTarget(desc->mOutputs[j], j, 0);
            pass.mRenderTargets.SetDepthTarget(desc->mDepthTarget);
            for (int c = 0; c < 4; ++c) pass.mClear.mColor[c] = desc->mClearColor[c];
            pass.mClear.mDepth = desc->mClearDepth;
            pass.mClear.mStencil = desc->mClearStencil;
            pass.mClear.mbClearColor = desc->mbClearColor;
            pass.mClear.mbClearDepth = desc->mbClearDepth;
            pass.mClear.mbClearStencil = desc->mbClearStencil;
            pass.mbClearOnTargetChange = desc->mbClearColor || desc->mbClearDepth || desc->mbClearStencil;
        }
        RenderViewPass* viewPass = target->PushPass(pass, context);
        if (viewPass == nullptr) return false;
        viewPass->SetName("Post Effect \"%s\", pass %d", name, int(k));

        ZqRenderInst* inst = viewPass->PushRenderInst();
        if (inst == nullptr) return false;
        inst->mRenderState = desc->mRenderState;
        RenderUtility::DrawFullScreenQuad(*heap, *inst, target->mFrameIndex);
        inst->mEffectRef = program;
        inst->mEffectPass = k;

        ZqEffectParameterTextures textures;
        ZqEffectParameterTypes bound;
        RenderUtility::SetDefaultTextureParameters(textures, programDesc.mParameters, target->mFrameIndex);
        textures.SetParameters(bound);
        const ZqEffectParameterTypes& reads = programDesc.mParameters;
        int next = 0;
        if (k > 0) {
            for (int j = 0; j < desc->mOutputCount; ++j)
                PeBindTarget(textures, bound, *viewPass, context, reads, PePostInput(j), desc->mOutputs[j]);
            next = desc->mOutputCount;
        }
        for (int j = next; j < desc->mInputCount; ++j)
            PeBindTarget(textures, bound, *viewPass, context, reads, PePostInput(j), desc->mInputs[j]);
        for (int id = 0; id <= eRenderTargetID_NewDofFarV2x; ++id)
            PeBindTarget(textures, bound, *viewPass, context, reads, PeNamedTargetSampler(id), id);

        if (!bound.IsEmpty()) {
            ZqEffectParameterGroup* group = inst->mParameters.AllocateParametersWithBuffer(*heap, bound);
            if (group == nullptr) return false;
            group->SetTextures(textures);
        }
    }
    return true;
}

}  // namespace

bool ZqPostEffectUtil::DrawGlow(RenderSceneView& view, ZqRenderTargetContext& context, bool) {
    RenderSceneView* glow = view.PushSubView(RenderSubViewParams());
    if (glow == nullptr) return false;
    glow->SetName("Glow");
    const ZqPostEffectParams none;
    if (!Draw(*glow, context, kPostEffect_GlowBlur4x, none)) return false;
    return Draw(view, context, kPostEffect_Glow, none);
}

bool ZqPostEffectUtil::DrawColorMain(RenderSceneView& view, ZqRenderTargetContext& context, bool toBackBuffer) {
    ZqPostEffectParams post;
    post.mbToBackBuffer = toBackBuffer;
    ZqEffectStaticFeatures& f = post.mStaticFeatures;
    Scene* scene = view.GetScene();
    Camera* camera = view.GetCamera();
    if (scene != nullptr) {
        if (scene->mbFXTonemapActive) {
            f.Set(eEffectFeature_POST_TONEMAP);
            if (scene->mFXTonemapType.mVal == EnumTonemapType::eTonemapType_Filmic) {
                f.Set(eEffectFeature_POST_TONEMAP_FILMIC);
                if (scene->mbFXTonemapDOFEnable) f.Set(eEffectFeature_POST_TONEMAP_DOF);
            } else if (scene->mFXTonemapIntensity > 0.01f) {
                f.Set(eEffectFeature_POST_TONEMAP_INTENSITY);
            }
        }
        if (scene->mbFXTonemapFilmicRGBActive) {
            f.Set(eEffectFeature_POST_TONEMAP_RGB);
            if (scene->mbFXTonemapFilmicRGBDOFEnable) f.Set(eEffectFeature_POST_TONEMAP_DOF);
        }
        if (scene->mbFXLevelsActive &&
            (scene->mFXLevelsWhite != 1.0f || scene->mFXLevelsBlack != 0.0f || scene->mFXLevelsIntensity != 1.0f))
            f.Set(eEffectFeature_POST_LEVELS);
        if (scene->mbFXVignetteTintEnabled) f.Set(eEffectFeature_POST_VIGNETTE_TINT);
    }
    if (camera != nullptr && camera->mFXRadialBlurActive) f.Set(eEffectFeature_POST_RADIAL_BLUR);

    if (RenderConfiguration::TestFeature(eRenderFeature_DOF)) {
        const bool legacy = RenderDevice::mRenderPrefs.mbUseLegacyDOF;
        bool wanted = false;
        float farMax = 0.0f;
        if (camera != nullptr && camera->mbDOFEnabled) {
            farMax = camera->GetDOFFarMax();
            wanted = legacy || camera->GetDOFNearMax() + farMax > 0.000001f;
        } else if (scene != nullptr && scene->mbFXDOFEnabled) {
            farMax = scene->mFXDOFFarMax;
            wanted = legacy || scene->mFXDOFNearMax + farMax > 0.000001f;
        }
        RenderSceneView* dof = view.PushSubView(RenderSubViewParams());
        if (dof != nullptr) {
            dof->SetName("Depth-of-Field");
            const ZqPostEffectParams none;
            if (wanted && legacy) {
                const float l = scene != nullptr ? std::max(scene->mFXDOFNearMax, scene->mFXDOFFarMax) : 0.0f;
                const ZqPostEffectType effect = l < 0.33f ? 10 : l < 0.66f ? 11 : 12;
                const ZqEffectFeature feature = l < 0.33f   ? eEffectFeature_POST_DEPTH_OF_FIELD_1X
                                                : l < 0.66f ? eEffectFeature_POST_DEPTH_OF_FIELD_2X
                                                            : eEffectFeature_POST_DEPTH_OF_FIELD_3X;
                if (Draw(*dof, context, effect, none)) f.Set(feature);
            } else if (wanted && (RenderDevice::mRenderCaps & (1u << 17)) != 0) {
                ZqPostEffectType chain[6] = {(RenderDevice::mRenderCaps & (1u << 16)) != 0 ? 39 : 40, 41, 42, 43,
                                             -1, -1};
                int count = 4;
                if (farMax > 0.5f) {
                    const bool high = RenderConfiguration::GetQuality() == eRenderQuality_0;
                    chain[count++] = high ? 46 : 44;
                    chain[count++] = high ? 47 : 45;
                }
                bool ok = true;
                for (int i = 0; i < count && ok; ++i) ok = Draw(*dof, context, chain[i], none);
                if (ok) f.Set(eEffectFeature_POST_NEW_DEPTH_OF_FIELD);
            }
        }
    }
    return Draw(view, context, kPostEffect_PostColor, post);
}
