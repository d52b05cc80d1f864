// The render side of particle buckets: creation of a bucket of the layout its record selects, the effect
// choice, the per-frame render path (culling, one dynamic draw and one render job per visible view, the
// update job), the finalizers that set the draws' primitive ranges, and the local-space affector copies.
#include <cstring>

#include "foundation/Metrics.h"
#include "foundation/memory/LinearHeap.h"
#include "foundation/memory/Memory.h"
#include "jobs/JobContext.h"
#include "jobs/JobScheduler.h"
#include "mesh/LightGroup.h"
#include "mesh/LightGroupInstance.h"
#include "particles/runtime/ParticleBucketImpl.h"
#include "particles/runtime/ParticleManager.h"
#include "render/RenderConfiguration.h"
#include "render/RenderDevice.h"
#include "render/RenderFrame.h"
#include "render/RenderFrameUpdateList.h"
#include "render/RenderGeometry.h"
#include "render/RenderJobManager.h"
#include "render/RenderUtility.h"
#include "render/ZqEffectBufferContents.h"
#include "render/ZqEffectLightsUtil.h"
#include "render/ZqEffectTypes.h"
#include "render/ZqMeshBuffer.h"
#include "render/ZqRenderInst.h"
#include "render/ZqRenderResource.h"
#include "render/ZqTexture.h"
#include "scene/Agent.h"
#include "scene/Camera.h"
#include "scene/Scene.h"

uint32_t ParticleBucket_HashVertexFormat(const ZqMeshBufferFormatEntry* entries, uint32_t count) {
    return ZqMeshUtil::HashVertexFormat(entries, count);
}

void ParticleBucket_StartJob(JobContext& context, ParticleBucket::JobFunction function, void* data) {
    context.Submit();
    JobScheduler* scheduler = JobScheduler::Get();
    if (scheduler == nullptr) {
        function(data, nullptr);  // no workers: the job runs here
        return;
    }
    const JobPriorityKey key{0, Metrics::mTotalTime, 0};
    JobHandleBase handle = scheduler->AsyncExecute(function, data, JobScheduler::eJobType_Processing, key, 0);
    (void)handle;  // released here; the context counts the job
}

float ParticleBucket_FrameTime() { return Metrics::mFrameTime; }

template class ParticleBucketImpl<0u>;
template class ParticleBucketImpl<1u>;
template class ParticleBucketImpl<2u>;
template class ParticleBucketImpl<3u>;
template class ParticleBucketImpl<4u>;
template class ParticleBucketImpl<5u>;
template class ParticleBucketImpl<6u>;
template class ParticleBucketImpl<7u>;

namespace {

constexpr uint32_t kCapInstancing = 1u << 12;
constexpr uint32_t kCapVertexTexture = 1u << 13;
constexpr uint32_t kCapQuads = 1u << 15;
constexpr uint32_t kCapFramebufferFetch = 1u << 16;
constexpr uint32_t kCapLinearDepth = 1u << 17;
constexpr uint32_t kDirtyLights = 0x8;
constexpr uint32_t kDirtyEffect = 0x20;

// 0 opaque, 1 or 2 transparent, by blend mode 1 to 14; anything else is opaque.
int TransparencyClass(int blend) {
    static constexpr int kClasses[14] = {2, 1, 1, 1, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1};
    return blend >= 1 && blend <= 14 ? kClasses[blend - 1] : 0;
}

ZqBlendMode RenderBlendMode(int blend) {
    return blend >= 0 && blend < int(eBlendMode_Count) ? ZqBlendMode(blend) : eBlendMode_Normal;
}

void SetPlaneByMatrix(Vector3& normal, float& d, const Matrix4& M) {
    const float a = normal.x, b = normal.y, c = normal.z, e = d;
    normal = Vector3(M.m[0][0] * a + M.m[0][1] * b + M.m[0][2] * c + M.m[0][3] * e,
                     M.m[1][0] * a + M.m[1][1] * b + M.m[1][2] * c + M.m[1][3] * e,
                     M.m[2][0] * a + M.m[2][1] * b + M.m[2][2] * c + M.m[2][3] * e);
    d = M.m[3][0] * a + M.m[3][1] * b + M.m[3][2] * c + M.m[3][3] * e;
}

// Stamps the handle's record used on this frame and locked for the current lock frame, so the cache does not
// unload the object while the frame's jobs read it.
void StampUsedAndLocked(const HandleBase& handle) {
    HandleObjectInfo* info = handle.GetHandleObjectInfo();
    if (info == nullptr) return;
    info->mLastUsedFrame.store(HandleObjectInfo::smCurrentFrame.load(std::memory_order_relaxed),
                               std::memory_order_relaxed);
    info->mLockFrame = HandleObjectInfo::smCurrentLockFrame.load(std::memory_order_relaxed);
}

template <unsigned N>
ParticleBucket* MakeLayout(Ptr<Scene> scene, uint32_t caps) {
    return new ParticleBucketImpl<N>(std::move(scene), caps);
}

// Uninitialised room for `count` records on the frame heap, or null.
template <class T>
T* HeapRoom(LinearHeap& heap, uint32_t count) {
    return count > 0 ? static_cast<T*>(heap.InternalAllocate(uint32_t(sizeof(T)) * count, 16)) : nullptr;
}

template <class T>
T* HeapArray(LinearHeap& heap, uint32_t count) {
    void* memory = heap.InternalAllocate(uint32_t(sizeof(T)) * count, 16);
    if (memory == nullptr) return nullptr;
    T* items = static_cast<T*>(memory);
    for (uint32_t i = 0; i < count; ++i) new (&items[i]) T();
    return items;
}

}  // namespace

ParticleBucket::~ParticleBucket() {
    delete mpLightGroupInstance;
    mpLightGroupInstance = nullptr;
}

unsigned ParticleBucket::GetLayoutNumber(const ParticleBucketParams& params, uint32_t caps) {
    unsigned n = 0;
    if ((caps & kCapVertexTexture) == 0) n |= 1u;
    if (params.mGeometryType == 3 || params.mbFaceDirection) n |= 2u;
    if (params.mGeometryType == 2) n |= 4u;
    return n;
}

ParticleBucket* ParticleBucket::CreateBucket(const ParticleBucketParams& params, ParticleManager* manager) {
    if (manager == nullptr) return nullptr;
    const uint32_t caps = RenderDevice::mRenderCaps;
    Ptr<Scene> scene = manager->GetScene();
    using Maker = ParticleBucket* (*)(Ptr<Scene>, uint32_t);
    static constexpr Maker kMakers[8] = {&MakeLayout<0>, &MakeLayout<1>, &MakeLayout<2>, &MakeLayout<3>,
                                         &MakeLayout<4>, &MakeLayout<5>, &MakeLayout<6>, &MakeLayout<7>};
    ParticleBucket* bucket = kMakers[GetLayoutNumber(params, caps) & 7u](scene, caps);
    bucket->mParams = params;

    int blend = params.mBlendMode;
    ParticleSprite* sprite = bucket->mParams.mhParticleSprite.GetObject();
    if (sprite != nullptr) {
        bucket->mSpriteSize = sprite->mSpriteSize;
        if (blend == -1) blend = sprite->mBlendMode.mVal;
    }
    bucket->mBlendMode = blend;
    const int transparency = TransparencyClass(blend);

    // Lights, or a constant white light.
    bucket->mLightParameters = ZqEffectParameter_BufferLights();
    if (params.mLightGroup != Symbol()) {
        auto* instance = new LightGroupInstance();
        instance->mGroupName = params.mLightGroup;
        if (scene) instance->SetLightGroup(dynamic_cast<LightGroup*>(scene->GetLightGroup(params.mLightGroup, true)));
        instance->mBoundingBoxMin = Vector3(-100000.0f, -100000.0f, -100000.0f);
        instance->mBoundingBoxMax = Vector3(100000.0f, 100000.0f, 100000.0f);
        instance->mBoundingSphere = Sphere(Vector3(0.0f, 0.0f, 0.0f), 100000.0f);
        instance->mbSurfaceNormals = false;
        instance->mbToonLighting = false;
        bucket->mpLightGroupInstance = instance;
    } else {
        ZqEffectLightsUtil::SetConstantColor(bucket->mLightParameters, Color(1.0f, 1.0f, 1.0f, 0.0f));
    }

    // Batch: six (1, 1, 0, 0) transforms, then 0, then the alpha reference.
    ZqEffectBatchParams batch;
    for (int i = 0; i < 4; ++i) {
        bucket->mBatchParameters = ZqEffectParameter_BufferBatch();
        batch.mTexCoordTransform[i][0] = batch.mTexCoordTransform[i][1] = 1.0f;
    }
    batch.mLightmapTransform[0] = batch.mLightmapTransform[1] = 1.0f;
    batch.mShadowmapTransform[0] = batch.mShadowmapTransform[1] = 1.0f;
    batch.mLightmapIntensity = 0.0f;
    batch.mAlphaRef = params.mAlphaRef;
    ZqEffectBatchUtil::SetParameters(bucket->mBatchParameters, batch);

    ZqEffectParticleParams particle;
    particle.mTextureSheetParams[0] = sprite != nullptr ? float(sprite->mTextureX) : 0.0f;
    particle.mTextureSheetParams[1] = sprite != nullptr ? float(sprite->mTextureY) : 0.0f;
    particle.mPivotParams[0] = params.mPivot.x;
    particle.mPivotParams[1] = params.mPivot.y;
    ZqEffectParticleUtil::SetParameters(bucket->mParticleParameters, particle);

    if (params.mParticleGroup != Symbol()) bucket->mpGroup = manager->GetOrCreateGroup(params.mParticleGroup, true);

    ZqRenderStateBlock& states = bucket->mRenderStates;
    states = ZqRenderStateBlock::kDefault;
    states.SetBlendMode(RenderBlendMode(blend), false);
    states.InternalSetRenderState(eRenderState_CullMode, 0);
    ZqBlendMode_SetEffectFeatures(RenderBlendMode(blend), bucket->mEffectFeatures);
    if (transparency == 0) {
        states.InternalSetRenderState(eRenderState_DepthWrite, 1);
        states.InternalSetRenderState(eRenderState_DepthTest, params.mbRenderDepthTest ? 1 : 0);
        states.InternalSetRenderState(eRenderState_ColorWriteMask, 15);
        bucket->mRenderPass = eRenderPass_Main_PostShadows;
    } else if (params.mbLowResolution) {
        states.InternalSetRenderState(eRenderState_DepthWrite, 0);
        states.InternalSetRenderState(eRenderState_DepthTest, 0);
        states.InternalSetRenderState(eRenderState_ColorWriteMask, 15);
        states.InternalSetRenderState(eRenderState_SeparateAlphaBlend, 1);
        states.InternalSetRenderState(eRenderState_AlphaSrcBlend, 0);
        states.InternalSetRenderState(eRenderState_AlphaDestBlend, 5);
        bucket->mRenderPass = eRenderPass_Downsampled;
    } else {
        states.InternalSetRenderState(eRenderState_DepthWrite, 0);
        states.InternalSetRenderState(eRenderState_ColorWriteMask, 7);
        states.InternalSetRenderState(eRenderState_DepthTest, params.mbRenderDepthTest ? 1 : 0);
        bucket->mRenderPass = eRenderPass_Main_Alpha;
    }

    const bool soft = params.mbSoftDepthTest && !params.mbLowResolution;
    if (soft && (caps & kCapFramebufferFetch) != 0) bucket->mEffectFeatures.Set(eEffectFeature_VAR_FRAMEBUFFER_FETCH);
    bucket->SetRenderFeatureEnabled(eRenderObjectFeature_Particle, soft);
    return bucket;
}

bool ParticleBucket::_WantsLinearDepth(const Scene* scene, const Camera* camera) const {
    if (!mParams.mbForceLinearDepthWrite || (mDeviceCaps & kCapLinearDepth) == 0) return false;
    return (scene != nullptr && scene->mbFXDOFEnabled) || (camera != nullptr && camera->mbDOFEnabled);
}

void ParticleBucket::_UpdateEffect(ParticleProperties* properties) {
    ZqEffectStaticFeatures main, depth;
    if (mParams.mbSmoothAnimation) {
        main.Set(eEffectFeature_PARTICLE_SMOOTH_ANIMATION);
        depth.Set(eEffectFeature_PARTICLE_SMOOTH_ANIMATION);
    }
    if (mParams.mbSoftDepthTest || mParams.mbLowResolution) main.Set(eEffectFeature_SOFT_DEPTH_TEST);
    if (mParams.mGeometryType == 2) {
        main.Set(eEffectFeature_PARTICLE_ROTATION_3D);
        depth.Set(eEffectFeature_PARTICLE_ROTATION_3D);
        if (properties != nullptr && properties->GetTexture(eParticlePropertiesTexture_3) != nullptr) {
            main.Set(eEffectFeature_PARTICLE_ROTATION_3D_TEXTURE);
            depth.Set(eEffectFeature_PARTICLE_ROTATION_3D_TEXTURE);
        }
    } else if (mParams.mGeometryType == 3) {
        for (ZqEffectStaticFeatures* set : {&main, &depth}) {
            set->Set(eEffectFeature_PARTICLE_FACING);
            set->Set(eEffectFeature_PARTICLE_FACING_3D);
        }
    } else if (mParams.mbFaceDirection) {
        main.Set(eEffectFeature_PARTICLE_FACING);
        depth.Set(eEffectFeature_PARTICLE_FACING);
    }
    if ((mDeviceCaps & kCapVertexTexture) != 0) {
        main.Set(eEffectFeature_PARTICLE_VERTEX_TEXTURE);
        depth.Set(eEffectFeature_PARTICLE_VERTEX_TEXTURE);
    }
    const ZqEffectQuality quality = ZqEffectUtil::GetCurrentEffectQuality();
    mMainEffect = ZqEffectCache::GetRef(eEffectType_Particle, main, 0, quality);
    mDepthEffect = ZqEffectCache::GetRef(eEffectType_Particle_LinearDepth, depth, 0, quality);
    ClearRenderDirty(kDirtyEffect);
}

void ParticleBucket::_FinalizeRenderParticles(void* data) {
    const auto* draw = static_cast<const RenderParticlesDraw*>(data);
    const uint32_t total = draw->mpTotal != nullptr ? *draw->mpTotal : draw->mCount;
    const uint32_t n = total > draw->mFirst ? std::min(total - draw->mFirst, draw->mCapacity) : 0;
    if (n == 0) return;
    const bool instancing = (draw->mDeviceCaps & kCapInstancing) != 0;
    const bool quads = (draw->mDeviceCaps & kCapQuads) != 0;
    for (ZqRenderInst* inst : {draw->mpMain, draw->mpLinearDepth}) {
        if (inst == nullptr) continue;
        if (instancing && quads) {
            inst->DrawPrimitive(eGFXPlatformPrimitive_Quads, 0, 1, n);
        } else if (instancing) {
            inst->SetIndexRange(0, 3);
            inst->DrawPrimitive(eGFXPlatformPrimitive_Triangles, 0, 2, n);
        } else if (quads) {
            inst->DrawPrimitive(eGFXPlatformPrimitive_Quads, 0, n, 1);
        } else {
            inst->SetIndexRange(0, 4 * n - 1);
            inst->DrawPrimitive(eGFXPlatformPrimitive_Triangles, 0, 2 * n, 1);
        }
    }
}

bool ParticleBucket::_TransformAffectorList(ParticleAffectorParamsList& list, const ParticleEmitterState* state) {
    if (state == nullptr) return true;
    const Matrix4& W = state->mWorldMatrix;
    const Matrix4& I = state->mInverseWorldMatrix;
    const uint32_t attractors = list.mpAttractors != nullptr ? uint32_t(list.mAttractorCount) : 0;
    const uint32_t kills = list.mpKillPlanes != nullptr ? uint32_t(list.mKillPlaneCount) : 0;
    const uint32_t collisions = list.mpCollisionPlanes != nullptr ? uint32_t(list.mCollisionPlaneCount) : 0;
    const int marker = Memory::GetTempBufferMarker();
    auto* a = attractors > 0 ? static_cast<ParticleAttractorParams*>(
                                   Memory::AllocTempBuffer(uint32_t(sizeof(ParticleAttractorParams)) * attractors, 16))
                             : nullptr;
    auto* k = kills > 0 ? static_cast<ParticleKillPlaneParams*>(
                              Memory::AllocTempBuffer(uint32_t(sizeof(ParticleKillPlaneParams)) * kills, 16))
                        : nullptr;
    auto* c = collisions > 0 ? static_cast<ParticleCollisionPlaneParams*>(Memory::AllocTempBuffer(
                                   uint32_t(sizeof(ParticleCollisionPlaneParams)) * collisions, 16))
                             : nullptr;
    if ((attractors > 0 && a == nullptr) || (kills > 0 && k == nullptr) || (collisions > 0 && c == nullptr)) {
        Memory::SetTempBufferMarker(marker);
        return false;
    }
    const Vector3 f = list.mForce;
    list.mForce = Vector3(f.x * I.m[0][0] + f.y * I.m[1][0] + f.z * I.m[2][0],
                          f.x * I.m[0][1] + f.y * I.m[1][1] + f.z * I.m[2][1],
                          f.x * I.m[0][2] + f.y * I.m[1][2] + f.z * I.m[2][2]);
    for (uint32_t i = 0; i < attractors; ++i) {
        a[i] = list.mpAttractors[i];
        const Vector3 p = a[i].mPosition;
        a[i].mPosition = Vector3(p.x * I.m[0][0] + p.y * I.m[1][0] + p.z * I.m[2][0] + I.m[3][0],
                                 p.x * I.m[0][1] + p.y * I.m[1][1] + p.z * I.m[2][1] + I.m[3][1],
                                 p.x * I.m[0][2] + p.y * I.m[1][2] + p.z * I.m[2][2] + I.m[3][2]);
    }
    for (uint32_t i = 0; i < kills; ++i) {
        k[i] = list.mpKillPlanes[i];
        SetPlaneByMatrix(k[i].mNormal, k[i].mDistance, W);
    }
    for (uint32_t i = 0; i < collisions; ++i) {
        c[i] = list.mpCollisionPlanes[i];
        SetPlaneByMatrix(c[i].mNormal, c[i].mDistance, W);
    }
    if (a != nullptr) list.mpAttractors = a;
    if (k != nullptr) list.mpKillPlanes = k;
    if (c != nullptr) list.mpCollisionPlanes = c;
    return true;
}

bool ParticleBucket::_InternalRender(const PagedList<RenderSceneView*, 4>& views, const RenderParameters& parameters,
                                     unsigned particleCount, JobFunction updateJob, JobFunction renderJob) {
    if (int(RenderConfiguration::GetQuality()) != mParams.mQuality) return false;
    if (parameters.mpFrame == nullptr || parameters.mpJobManager == nullptr) return false;
    // A hidden scene's particles stand still: its manager does not update and its buckets do not simulate.
    if (GetScene() != nullptr && GetScene()->mbHidden) return true;
    RenderFrame& frame = *parameters.mpFrame;
    LinearHeap& heap = frame.GetHeap();
    RenderFrameUpdateList& list = frame.GetUpdateList();
    const ParticleEmitterState* local = mParams.mpLocalState.get();

    // The views that draw the bucket's pass and see its bounds.
    const int listed = views.GetCount();
    RenderSceneView** visible = listed > 0 ? HeapArray<RenderSceneView*>(heap, uint32_t(listed)) : nullptr;
    int visibleCount = 0;
    views.ForEach([&](RenderSceneView* view) {
        if (view == nullptr || visible == nullptr || !view->mPasses.Test(ZqRenderPass(mRenderPass))) return;
        Camera* camera = view->GetCamera();
        if (camera != nullptr && view->mbFrustumCulling) {
            FrustumBase<6> frustum = camera->GetFrustum();
            if (local != nullptr) frustum.InvTransformBy(local->mWorldMatrix);
            if (!frustum.Visible(mBounds)) return;
        }
        visible[visibleCount++] = view;
    });

    auto* update = HeapArray<UpdateParticlesJob>(heap, 1);
    if (update == nullptr) return true;  // no frame memory: nothing simulates or draws this frame
    JobContext& context = parameters.mpJobManager->GetJobContext();
    update->mpBucket = this;
    update->mpJobContext = &context;
    Scene* scene = GetScene();
    update->mTimeStep = (scene != nullptr ? scene->mTimeScale : 1.0f) * Metrics::mFrameTime;
    update->mpRenderJob = renderJob;
    update->mViewCount = 0;

    if (visibleCount > 0) {
        ParticleSprite* sprite = mParams.mhParticleSprite.GetObject();
        ParticleProperties* properties = mParams.mhParticleProperties.GetObject();
        StampUsedAndLocked(mParams.mhParticleSprite);
        StampUsedAndLocked(mParams.mhParticleProperties);
        if ((GetRenderDirty() & kDirtyEffect) != 0) _UpdateEffect(properties);
        ZqEffectDynamicFeatures frameFeatures = mEffectFeatures;
        for (int w = 0; w < ZqEffectDynamicFeatures::kWordCount; ++w) frameFeatures.mWords[w] |= mLightFeatures.mWords[w];
        if (RenderConfiguration::TestFeature(eRenderFeature_ParticleLinearDepth) || mParams.mbLowResolution)
            frameFeatures.Set(eEffectFeature_VAR_LINEAR_DEPTH_FETCH);
        if (sprite == nullptr) return false;

        if (mpLightGroupInstance != nullptr && (mpLightGroupInstance->mbDirty || (GetRenderDirty() & kDirtyLights) != 0)) {
            LightGroupInstance& instance = *mpLightGroupInstance;
            if (instance.mpLightGroup == nullptr && scene != nullptr)
                instance.SetLightGroup(dynamic_cast<LightGroup*>(scene->GetLightGroup(instance.mGroupName, false)));
            if (instance.mpLightGroup != nullptr) instance.FindLights(instance.mpLightGroup, Transform(), 1.0f);
            mLightFeatures.ClearAll();
            ZqEffectLightsUtil::SetLights(mLightParameters, mLightFeatures, instance, ZqEffectLightParams());
            instance.mbDirty = false;
        }

        // The bucket's parameters, copied into the frame: batch, lights, particle, and the textures.
        ZqEffectParameterTypes types;
        types.Set(eEffectParameter_BufferBatch);
        types.Set(eEffectParameter_BufferLights);
        types.Set(eEffectParameter_BufferParticle);
        ZqTexture* spriteTexture = sprite->mhTexture[0].GetObject();
        if (spriteTexture != nullptr && spriteTexture->IsEmpty()) spriteTexture = nullptr;
        StampUsedAndLocked(sprite->mhTexture[0]);
        if (spriteTexture != nullptr) types.Set(eEffectParameter_SamplerDiffuseMap);
        ZqTexture* propertyTextures[eParticlePropertiesTexture_Count] = {};
        for (int t = 0; t < eParticlePropertiesTexture_Count && properties != nullptr; ++t) {
            propertyTextures[t] = properties->GetTexture(ParticlePropertiesTexture(t));
            if (propertyTextures[t] != nullptr && propertyTextures[t]->IsEmpty()) propertyTextures[t] = nullptr;
            if (propertyTextures[t] != nullptr)
                types.Set(ZqEffectParameterType(eEffectParameter_FirstSampler + 49 + t));
        }
        // The scene depth and linear depth that soft particles fade against: the full-size targets, or the
        // quarter-size ones for a low-resolution bucket.
        const ZqEffectParameterType depthSlot = ZqEffectParameterType(eEffectParameter_FirstSampler + 10);
        const ZqEffectParameterType linearDepthSlot = ZqEffectParameterType(eEffectParameter_FirstSampler + 11);
        types.Set(depthSlot);
        types.Set(linearDepthSlot);
        ZqEffectParameterGroupStack shared;
        ZqEffectParameterGroup* group = shared.AllocateParametersWithBuffer(heap, types);
        if (group != nullptr) {
            if (auto* b = static_cast<ZqEffectParameter_BufferBatch*>(group->GetParameterBufferData(eEffectParameter_BufferBatch)))
                *b = mBatchParameters;
            if (auto* b = static_cast<ZqEffectParameter_BufferLights*>(group->GetParameterBufferData(eEffectParameter_BufferLights)))
                *b = mLightParameters;
            if (auto* b =
                    static_cast<ZqEffectParameter_BufferParticle*>(group->GetParameterBufferData(eEffectParameter_BufferParticle)))
                *b = mParticleParameters;
            group->SetRenderTarget(depthSlot, mParams.mbLowResolution ? eRenderTargetID_DepthBufferQuarter
                                                                      : eRenderTargetID_DepthBuffer);
            group->SetRenderTarget(linearDepthSlot, mParams.mbLowResolution ? eRenderTargetID_LinearDepthQuarter
                                                                            : eRenderTargetID_LinearDepth);
            if (spriteTexture != nullptr) {
                group->SetTexture(eEffectParameter_SamplerDiffuseMap, spriteTexture);
                ZqRenderResource::SetUsedOnFrame(spriteTexture, parameters.mFrameIndex);
                list.UpdateTextureStreaming(spriteTexture, eTextureStreaming_Full, 0.0f);
            }
            for (int t = 0; t < eParticlePropertiesTexture_Count; ++t) {
                if (propertyTextures[t] == nullptr) continue;
                group->SetTexture(ZqEffectParameterType(eEffectParameter_FirstSampler + 49 + t), propertyTextures[t]);
                ZqRenderResource::SetUsedOnFrame(propertyTextures[t], parameters.mFrameIndex);
                list.UpdateTextureStreaming(propertyTextures[t], eTextureStreaming_Full, 0.0f);
            }
        }

        update->mViewCount = visibleCount;
        update->mppViews = HeapArray<RenderParticlesJob*>(heap, uint32_t(visibleCount));
        if (update->mppViews == nullptr) update->mViewCount = 0;

        // One block sized for every particle the emitters expect or the bucket holds, within the budget.
        const uint64_t expected = uint64_t(std::max<int64_t>(mEstimatedParticleCount, 0));
        const uint64_t particles = std::min<uint64_t>(std::max<uint64_t>(expected, particleCount), uint64_t(kMaxParticles));
        const bool instancing = (mDeviceCaps & kCapInstancing) != 0;
        Camera* sceneCamera = scene != nullptr ? scene->GetViewCamera().get() : nullptr;
        Vector3 cameraPosition;
        if (sceneCamera != nullptr && sceneCamera->mpAgent) cameraPosition = sceneCamera->mpAgent->GetWorldPosition();

        // Without instancing and quad primitives the shared quad index list bounds one draw: larger views are
        // drawn in blocks of its size.
        const bool blocks = !instancing && (mDeviceCaps & kCapQuads) == 0;
        const uint32_t perDraw = blocks ? uint32_t(RenderUtility::kQuadCount) : uint32_t(std::max<uint64_t>(particles, 1));
        const uint32_t drawCount = particles == 0 ? 0 : uint32_t((particles + perDraw - 1) / perDraw);
        const uint32_t verticesPerParticle = instancing ? 1u : 4u;

        for (int i = 0; i < update->mViewCount; ++i) {
            RenderSceneView* view = visible[i];
            Camera* camera = view->GetCamera();
            if (parameters.mpTargetContext != nullptr) {
                view->AddRenderTargetReference(*parameters.mpTargetContext,
                                               ZqRenderTargetID(mParams.mbLowResolution ? eRenderTargetID_DepthBufferQuarter
                                                                                        : eRenderTargetID_DepthBuffer));
                view->AddRenderTargetReference(*parameters.mpTargetContext,
                                               ZqRenderTargetID(mParams.mbLowResolution ? eRenderTargetID_LinearDepthQuarter
                                                                                        : eRenderTargetID_LinearDepth));
            }
            const bool linearDepth = _WantsLinearDepth(scene, camera);
            Matrix4 viewMatrix = camera != nullptr ? camera->GetViewMatrix() : Matrix4();
            if (local != nullptr) viewMatrix = local->mWorldMatrix * viewMatrix;
            ZqEffectDynamicFeatures features = frameFeatures;
            features.mWords[0] |= view->mFlags;  // the view's word of dynamic features
            ZqEffectDynamicFeatures mainFeatures = features;
            if (linearDepth && (mDeviceCaps & kCapFramebufferFetch) != 0)
                mainFeatures.Set(eEffectFeature_VAR_LINEAR_DEPTHFETCH_BLEND);

            auto* draws = HeapArray<RenderParticlesDraw>(heap, std::max(drawCount, 1u));
            auto* job = HeapArray<RenderParticlesJob>(heap, 1);
            void** blockVertices = blocks && drawCount > 0 ? HeapArray<void*>(heap, drawCount) : nullptr;
            if (draws == nullptr || job == nullptr || (blocks && drawCount > 0 && blockVertices == nullptr)) continue;
            bool any = false;
            void* firstVertices = nullptr;
            for (uint32_t d = 0; d < drawCount; ++d) {
                const uint64_t first = uint64_t(d) * perDraw;
                const uint32_t inDraw = uint32_t(std::min<uint64_t>(perDraw, particles - first));
                RenderDynamicDrawParams request;
                request.mpFormat = mVertexFormat;
                request.mFormatCount = mVertexFormatCount;
                request.mFormatHash = mVertexFormatHash;
                request.mVertexCount = uint32_t(uint64_t(inDraw) * verticesPerParticle);
                request.mFrequency = instancing ? eGFXPlatformVertexFrequency_Instance : eGFXPlatformVertexFrequency_Vertex;
                request.mIndexType = (mDeviceCaps & kCapQuads) != 0 ? eRenderIndex_None : eRenderIndex_Quads;
                RenderDynamicDrawResult result;
                if (!RenderGeometry::PrepareDynamicDraw(frame.mDynamicGeometry, list, result, request)) continue;
                if (blockVertices != nullptr) blockVertices[d] = result.mpVertexData;
                if (d == 0) firstVertices = result.mpVertexData;
                any = true;

                ZqRenderInst base;
                base.SetSortKey(ZqRenderInst::GetAlphaSortKey(eTransparencyMode_Overlay, mParams.mRenderLayer, 0));
                base.mRenderState = mRenderStates;
                base.mpVertexState = result.mpVertexState;
                base.mParameters = shared;
                ZqRenderInst* main = view->PushRenderInst(ZqRenderPass(mRenderPass), base);
                if (main != nullptr)
                    main->mEffectRef = ZqEffectCache::GetVariantRef(list, parameters.mFrameIndex, mMainEffect,
                                                                    mainFeatures, RenderBlendMode(mBlendMode));
                ZqRenderInst* depth = nullptr;
                if (linearDepth && (mDeviceCaps & kCapFramebufferFetch) == 0 &&
                    view->mPasses.Test(eRenderPass_ForceLinearDepth)) {
                    ZqRenderInst depthBase = base;
                    depthBase.mRenderState.InternalSetRenderState(eRenderState_DepthWrite, 0);
                    depthBase.mRenderState.InternalSetRenderState(eRenderState_DepthTest, mParams.mbRenderDepthTest ? 1 : 0);
                    depthBase.mRenderState.InternalSetRenderState(eRenderState_DepthFunc, 3);
                    depthBase.mRenderState.InternalSetRenderState(eRenderState_Blend, 0);
                    depth = view->PushRenderInst(eRenderPass_ForceLinearDepth, depthBase);
                    if (depth != nullptr) {
                        ZqEffectDynamicFeatures depthFeatures = features;
                        depthFeatures.Set(eEffectFeature_VAR_LINEAR_DEPTHFETCH_BLEND);
                        depth->mEffectRef = ZqEffectCache::GetVariantRef(list, parameters.mFrameIndex, mDepthEffect,
                                                                         depthFeatures, RenderBlendMode(mBlendMode));
                    }
                }
                // The object parameters of each draw: the local state's world matrix, or identity.
                for (ZqRenderInst* inst : {main, depth}) {
                    if (inst == nullptr) continue;
                    ZqEffectParameterTypes objectTypes;
                    objectTypes.Set(eEffectParameter_BufferObject);
                    if (ZqEffectParameterGroup* object = inst->mParameters.AllocateParametersWithBuffer(heap, objectTypes))
                        if (auto* b = static_cast<ZqEffectParameter_BufferObject*>(
                                object->GetParameterBufferData(eEffectParameter_BufferObject)))
                            ZqEffectObjectUtil::SetParameters(*b, local != nullptr ? local->mWorldMatrix : Matrix4(),
                                                              ZqEffectObjectParams());
                }
                RenderParticlesDraw& draw = draws[d];
                draw.mpHeap = &heap;
                draw.mpMain = main;
                draw.mpLinearDepth = depth;
                draw.mDeviceCaps = mDeviceCaps;
                draw.mpTotal = &draws[0].mCount;
                draw.mFirst = uint32_t(first);
                draw.mCapacity = inDraw;
                parameters.mpJobManager->AddFinalizer(&_FinalizeRenderParticles, &draw);
            }
            if (!any) continue;  // no memory for any draw: the view gets no job

            job->mViewMatrix = viewMatrix;
            job->mCameraPosition = cameraPosition;
            job->mpJobContext = &context;
            job->mpProperties = properties;
            job->mpSprite = sprite;
            job->mpBucket = this;
            job->mpVertices = blocks ? nullptr : firstVertices;
            job->mppChunkVertices = blockVertices;
            job->mChunkCount = blockVertices != nullptr ? drawCount : 0;
            job->mChunkParticles = perDraw;
            job->mpCount = &draws[0].mCount;
            // Room for the sort records beside the worker's temporary buffer, so that no view draws nothing.
            job->mpSortRoom = HeapRoom<SortedParticleEntry>(heap, particleCount);
            job->mSortRoomCount = job->mpSortRoom != nullptr ? particleCount : 0;
            update->mppViews[i] = job;
        }
        ClearRenderDirty();
    }

    ParticleBucket_StartJob(context, updateJob, update);
    return true;
}

namespace {

[[maybe_unused]] const bool PbBucketMakerInstalled = (ParticleManager::spMakeBucket = &ParticleBucket::CreateBucket, true);

}  // namespace
