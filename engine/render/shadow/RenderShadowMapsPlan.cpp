// Shadow planning: per switched-on shadow light of the main view's scene, its light cameras, shadow maps and
// grid jobs (docs/shadows.md, "Entry life" and "Job flow").
#include <algorithm>
#include <cmath>
#include <new>
#include <typeinfo>

#include "foundation/Metrics.h"
#include "foundation/memory/LinearHeap.h"
#include "foundation/memory/TempBuffer.h"
#include "jobs/JobContext.h"
#include "jobs/JobScheduler.h"
#include "mesh/Light.h"
#include "mesh/LightGroup.h"
#include "mesh/RenderObject_Mesh.h"
#include "render/GameRender.h"
#include "render/RenderConfiguration.h"
#include "render/RenderDevice.h"
#include "render/RenderFrame.h"
#include "render/ZqTexture.h"
#include "render/shadow/RenderShadowMaps.h"
#include "render/shadow/ShadowContext.h"
#include "render/shadow/ShadowGrid.h"
#include "render/shadow/ShadowMapCache.h"
#include "render/shadow/ShadowUtil.h"
#include "scene/Agent.h"
#include "scene/Camera.h"
#include "scene/RenderObjectInterface.h"
#include "scene/Scene.h"

std::atomic<int32_t> RenderShadowMaps::sShadowJobCount{0};

namespace {

using RSM = RenderShadowMaps;

// --- The default object services: mesh objects and the light's texture handle ---

// The mesh object of a visible render object, or null. The exact type is checked first: a plain mesh
// object needs no walk of the type hierarchy (CastToMesh's dynamic_cast answers every other case).
RenderObject_Mesh* VisibleMesh(RenderObjectInterface* object) {
    if ((object->GetRenderCategory() & eRenderObjectCategory_Visible) == 0) return nullptr;
    if (typeid(*object) == typeid(RenderObject_Mesh)) return static_cast<RenderObject_Mesh*>(object);
    return object->CastToMesh();
}

bool MeshIsCaster(RenderObjectInterface* object, LightInstance* light) {
    RenderObject_Mesh* mesh = VisibleMesh(object);
    return mesh != nullptr && mesh->mbCastShadows && mesh->CastShadowsFromLight(light);
}

bool MeshIsReceiver(RenderObjectInterface* object, LightInstance* light) {
    RenderObject_Mesh* mesh = VisibleMesh(object);
    return mesh != nullptr && mesh->mbReceiveShadowsNew && mesh->ReceiveShadowsFromLight(light);
}

void MeshBoxCorners(RenderObjectInterface* object, Vector3& center, Vector3* corners) {
    object->CastToMesh()->GetWorldBoundingBoxCorners(center, corners);
}

Sphere MeshSphere(RenderObjectInterface* object) { return object->CastToMesh()->GetWorldBoundingSphere(); }

// The dereference touches the handle for the frame and loads what can be loaded.
ZqTexture* SpotTexture(LightInstance* light) { return light->mhSpotTexture.GetObject(); }

const char* LightName(LightInstance* light) {
    return light->mpAgent ? light->mpAgent->GetName().c_str() : "";
}

Transform LightWorldTransform(LightInstance* light) {
    light->GetWorldPosition();  // refreshes the cached transform from the node when it is stale
    return light->mCachedWorldTransform;
}

bool HasCap(uint32_t cap) { return (RenderDevice::mRenderCaps & cap) != 0; }

// What one PrepareShadowmapsForScene call carries from light to light.
struct PlanState {
    RenderSceneContext* mpSceneContext;
    RenderSceneView* mpMainView;
    ZqRenderTargetContext* mpTargets;
    RenderShadowContext* mpShadows;
    LinearHeap* mpHeap;
    Scene* mpScene;
    Camera* mpCamera;
    JobBatch* mpBatch;
    int mSize;
    bool mbQuality0;
    ZqEffectCacheRef mShadowMapEffect;
};

void Append(RenderShadowContext& shadows, DeferredLightPass list, ShadowmapEntry* entry) {
    RenderShadowContext::EntryList& l = shadows.mLists[list];
    entry->mLightPass = list;
    entry->mpPrev = l.mpLast;
    entry->mpNext = nullptr;
    if (l.mpLast != nullptr)
        l.mpLast->mpNext = entry;
    else
        l.mpFirst = entry;
    l.mpLast = entry;
    ++l.mCount;
}

// Stencil bit 7 set (the light's mark), no stencil writes, no culling, depth test at or behind the quad.
ZqRenderStateBlock EntryStates() {
    ZqRenderStateBlock block;
    block.InternalSetRenderState(eRenderState_StencilTest, 1);
    block.InternalSetRenderState(eRenderState_StencilFunc, eCompare_NotEqual);
    block.InternalSetRenderState(eRenderState_StencilRef, 0);
    block.InternalSetRenderState(eRenderState_StencilReadMask, 128);
    block.InternalSetRenderState(eRenderState_StencilWriteMask, 0);
    block.InternalSetRenderState(eRenderState_CullMode, 0);
    block.InternalSetRenderState(eRenderState_DepthTest, 1);
    block.InternalSetRenderState(eRenderState_DepthFunc, eCompare_LessEqual);
    return block;
}

ShadowmapEntry* NewEntry(PlanState& s) { return s.mpHeap->NewNoDestruct<ShadowmapEntry>(); }

// A grid of the light's receivers, on the frame's view grid.
ShadowGrid* BuildReceiverGrid(PlanState& s, LightInstance* light) {
    ShadowGrid* grid = s.mpHeap->NewNoDestruct<ShadowGrid>();
    if (grid == nullptr) return nullptr;
    grid->Initialize(*s.mpShadows->mpShadowContext);
    grid->BeginReceivers();
    const LinkedList<RenderObjectInterface, 0>& objects = s.mpScene->GetRenderObjects();
    for (RenderObjectInterface* object = objects.GetHead(); object != nullptr;
         object = LinkedList<RenderObjectInterface, 0>::Next(object)) {
        if (RenderShadowMaps::sObjectServices.mpIsReceiver(object, light))
            grid->AddReceiver(RenderShadowMaps::sObjectServices.mpGetWorldBoundingSphere(object));
    }
    grid->EndReceivers();
    return grid;
}

ShadowGridResult* NewResult(PlanState& s, ShadowGrid& grid, const Vector3& direction) {
    ShadowGridResult* result = s.mpHeap->New<ShadowGridResult>();
    if (result != nullptr) result->Initialize(grid, direction);
    return result;
}

// Counts the job, then queues it behind the batch's trigger (runs it here when no scheduler runs).
void QueueJob(PlanState& s, JobScheduler::Function function, void* data) {
    RenderShadowMaps::sShadowJobCount.fetch_add(1, std::memory_order_acq_rel);
    s.mpShadows->mJobContext.Submit();
    JobScheduler* scheduler = JobScheduler::Get();
    if (scheduler == nullptr) {
        function(data, nullptr);
        return;
    }
    JobPriorityKey key;
    key.mPriority = 1;
    key.mTime = Metrics::mTotalTime;
    JobHandleBase handle = scheduler->AsyncExecuteAfterSuccess(s.mpBatch->mHandle, function, data,
                                                               JobScheduler::eJobType_Processing, key, 0);
    (void)handle;  // released at once
}

void QueueCasterJob(PlanState& s, ShadowGridResult* result, const Vector3& center, const Vector3* corners) {
    if (result == nullptr) return;
    ShadowCasterJobData* data = s.mpHeap->NewNoDestruct<ShadowCasterJobData>();
    if (data == nullptr) return;
    data->mCenter = center;
    for (int i = 0; i < 8; ++i) data->mCorners[i] = corners[i];
    data->mpResult = result;
    data->mpJobContext = &s.mpShadows->mJobContext;
    QueueJob(s, &RenderShadowMaps::_ShadowGridJob_Caster, data);
}

// The indices of the scene context's casters of the light, -1 terminated, in the thread's temporary buffer.
int CollectCasters(PlanState& s, LightInstance* light, TempBuffer& buffer, int*& out) {
    const RenderSceneContext& context = *s.mpSceneContext;
    out = static_cast<int*>(buffer.Allocate(int(sizeof(int)) * (context.mCount + 1), 16));
    return out != nullptr ? RenderShadowMaps::_CollectCasters(context, light, out) : 0;
}

// "Directional shadows" and "Point shadows": one map per caster, drawn only by that caster.
void PlanPerObject(PlanState& s, LightInstance* light, bool point) {
    TempBuffer buffer;
    int* casters = nullptr;
    if (CollectCasters(s, light, buffer, casters) == 0) return;
    ShadowGrid* grid = BuildReceiverGrid(s, light);
    if (grid == nullptr) return;
    const Vector3 lightDirection = light->GetDirection();
    const Vector3 lightPosition = point ? light->GetWorldPosition() : Vector3();
    for (int k = 0; casters[k] >= 0; ++k) {
        RenderSceneContext::Entry& caster = s.mpSceneContext->mpEntries[casters[k]];
        Vector3 center;
        Vector3 corners[8];
        RenderShadowMaps::sObjectServices.mpGetWorldBoundingBoxCorners(caster.mpObject, center, corners);
        const Vector3 d = point ? ShadowMath::SafeNormalize(center - lightPosition) : lightDirection;
        ShadowGridResult* result = NewResult(s, *grid, d);
        QueueCasterJob(s, result, center, corners);

        ShadowmapEntry* entry = NewEntry(s);
        Camera* camera = s.mpHeap->New<Camera>();
        if (entry == nullptr || camera == nullptr || result == nullptr) continue;
        entry->mpLight = light;
        entry->mEffect = s.mShadowMapEffect;
        entry->mMapSize = s.mSize;
        RenderShadowMaps::_CreateDirectionLightCamera(camera, s.mSize, d, center, corners);
        RenderShadowMaps::_SetLightCamera(entry, light, camera, s.mSize);
        RenderShadowMaps::_AllocateShadowMapView(entry, *s.mpShadows, *s.mpSceneContext->mpFrameScene, *s.mpTargets,
                                                 camera, s.mSize, 0.0f, 0.0f, LightName(light), false, s.mbQuality0);
        if (entry->mpShadowView != nullptr) caster.mViews.Add(*s.mpHeap, entry->mpShadowView);
        entry->mStateBlock = EntryStates();
        entry->mDepthNear = s.mpCamera->mNearClip;
        entry->mDepthFar = s.mpCamera->mFarClip;
        entry->mpGridResult = result;
        Append(*s.mpShadows, eDeferredLightPass_Shadow, entry);
    }
}

// The transparency mode mesh drawing gives a blend mode.
ZqTransparencyMode TransparencyOf(int mode) {
    if (mode == 1 || (mode >= 5 && mode <= 9)) return eTransparencyMode_Overlay;
    if ((mode >= 2 && mode <= 4) || (mode >= 10 && mode <= 14)) return eTransparencyMode_Alpha;
    return eTransparencyMode_Opaque;
}

// "Gobo Shadows" and "Gobo Color": a projected texture and one cone job, whatever casts.
void PlanGobo(PlanState& s, LightInstance* light, bool color) {
    ZqTexture* texture = RenderShadowMaps::sObjectServices.mpGetSpotTexture(light);
    if (texture == nullptr) return;
    const Vector3 d = light->GetDirection();
    const float coneAngle = light->mSpotOuterRadius * 0.017453292f;
    ShadowGrid* grid = BuildReceiverGrid(s, light);
    if (grid == nullptr) return;
    const Transform world = LightWorldTransform(light);
    ShadowGridResult* result = NewResult(s, *grid, d);
    ShadowConeJobData* data = s.mpHeap->NewNoDestruct<ShadowConeJobData>();
    if (result == nullptr || data == nullptr) return;
    data->mTransform = world;
    data->mConeAngle = coneAngle;
    data->mpResult = result;
    data->mpJobContext = &s.mpShadows->mJobContext;
    QueueJob(s, &RenderShadowMaps::_ShadowGridJob_Cone, data);

    ShadowmapEntry* entry = NewEntry(s);
    if (entry == nullptr) return;
    entry->mpLight = light;
    const ZqEffectType type = color ? eEffectType_ProjectedTextureColor : eEffectType_ProjectedTextureShadow;
    entry->mEffect = ZqEffectCache::GetRef(type, ZqEffectStaticFeatures(), 0, eEffectQuality_None);
    entry->mpTexture = texture;
    entry->mMapSize = int32_t(texture->mWidth);
    entry->mLightDirection = d;
    const Quaternion inverse = world.mRot.Conjugate();
    Matrix4 toLight, projection;
    MatrixTransformation(toLight, inverse, -(world.mTrans * inverse));
    MatrixPerspectiveFovRH(projection, coneAngle, 1.0f, 1.0f, 300.0f);
    entry->mShadowMatrix = toLight * projection;
    entry->mStateBlock = EntryStates();
    entry->mDepthNear = s.mpCamera->mNearClip;
    entry->mDepthFar = s.mpCamera->mFarClip;
    entry->mpGridResult = result;
    if (!color) {
        Append(*s.mpShadows, eDeferredLightPass_Shadow, entry);
        return;
    }
    const int mode = light->mSpotBlendMode.mVal;
    entry->mStateBlock.SetBlendMode(ZqBlendMode(mode), false);
    entry->mStateBlock.InternalSetRenderState(eRenderState_ColorWriteMask, (mode == 0 || mode == 3) ? 15u : 7u);
    entry->mGutterColor = (mode == 6 || mode == 13 || mode == 14) ? 1.0f : 0.0f;
    // Colour entries share the main view's alpha pass: each gets a key of its own, four apart, so that the
    // two keys below it hold its own light's marks (ApplyShadowmaps).
    const uint64_t index = uint64_t(s.mpShadows->mLists[eDeferredLightPass_Color].mCount);
    entry->mSortKey = ZqRenderInst::GetAlphaSortKey(TransparencyOf(mode), light->mRenderLayer, 0) + 4u * index;
    Append(*s.mpShadows, eDeferredLightPass_Color, entry);
}

// "Directional scene shadows": cascades over the view, farthest first, all fed by one result.
void PlanCascades(PlanState& s, LightInstance* light) {
    TempBuffer buffer;
    int* casters = nullptr;
    if (CollectCasters(s, light, buffer, casters) == 0) return;
    const int n = std::clamp(int(light->mShadowCascadeCount), 1, 10);
    const float maxDistance = light->mShadowMaxDistance;
    const Vector3 d = light->GetDirection();
    ShadowGrid* grid = BuildReceiverGrid(s, light);
    if (grid == nullptr) return;
    Camera* view = s.mpCamera;
    const float maxDepth = view->ProjectDepth(maxDistance);

    ShadowGridResult* result = NewResult(s, *grid, d);
    Vector3 boxMin(3.4028235e38f, 3.4028235e38f, 3.4028235e38f);
    Vector3 boxMax(-3.4028235e38f, -3.4028235e38f, -3.4028235e38f);
    for (int k = 0; casters[k] >= 0; ++k) {
        RenderSceneContext::Entry& caster = s.mpSceneContext->mpEntries[casters[k]];
        Vector3 center;
        Vector3 corners[8];
        RenderShadowMaps::sObjectServices.mpGetWorldBoundingBoxCorners(caster.mpObject, center, corners);
        for (const Vector3& c : corners) {
            boxMin = Vector3(std::min(boxMin.x, c.x), std::min(boxMin.y, c.y), std::min(boxMin.z, c.z));
            boxMax = Vector3(std::max(boxMax.x, c.x), std::max(boxMax.y, c.y), std::max(boxMax.z, c.z));
        }
        QueueCasterJob(s, result, center, corners);
    }
    if (result == nullptr) return;
    const Vector3 center = (boxMin + boxMax) * 0.5f;
    const Vector3 extent = boxMax - boxMin;
    const Vector3 eye = center - d * (0.7f * std::sqrt(extent.LengthSquared()));

    const float nearClip = view->mNearClip;
    const float end = std::min(view->mFarClip, maxDistance);
    float splits[11];
    RenderShadowMaps::_ComputeCascadeSplits(nearClip, end, n, splits);
    const bool depthBounds = HasCap(RSM::kCapDepthBounds);

    for (int i = n - 1; i >= 0; --i) {
        const float from = splits[i];
        const float to = i < n - 1 ? 1.005f * splits[i + 1] : end;
        Camera* camera = s.mpHeap->New<Camera>();
        if (camera == nullptr) return;
        camera->LookAt(eye, center);
        const Matrix4& lightView = camera->GetViewMatrix();

        Vector3 frustum[8];
        view->GetWorldFrustumCorners(frustum, from, to);
        Vector3 orthoMin(3.4028235e38f, 3.4028235e38f, 3.4028235e38f);
        Vector3 orthoMax(-3.4028235e38f, -3.4028235e38f, -3.4028235e38f);
        for (Vector3& c : frustum) {
            c = TransformPoint(c, lightView);
            orthoMin = Vector3(std::min(orthoMin.x, c.x), std::min(orthoMin.y, c.y), std::min(orthoMin.z, c.z));
            orthoMax = Vector3(std::max(orthoMax.x, c.x), std::max(orthoMax.y, c.y), std::max(orthoMax.z, c.z));
        }
        ShadowUtil::MapShadowProjectionToPixels(orthoMin, orthoMax, frustum, s.mSize - 2);

        Vector3 box[8];
        for (int b = 0; b < 8; ++b) {
            const Vector3 corner((b & 4) ? boxMax.x : boxMin.x, (b & 2) ? boxMax.y : boxMin.y,
                                 (b & 1) ? boxMax.z : boxMin.z);
            box[b] = TransformPoint(corner, lightView);
        }
        float nearPlane = 0.0f, farPlane = 0.0f;
        if (!ShadowUtil::ComputeNearAndFar(nearPlane, farPlane, orthoMin, orthoMax, box)) continue;
        camera->SetOrthoParameters(orthoMin.x, orthoMax.x, orthoMax.y, orthoMin.y, nearPlane, farPlane);
        camera->SetNearClip(nearPlane);
        camera->SetFarClip(farPlane);

        ShadowmapEntry* entry = NewEntry(s);
        if (entry == nullptr) return;
        entry->mpLight = light;
        entry->mEffect = s.mShadowMapEffect;
        entry->mMaxDistanceDepth = maxDepth;
        entry->mMapSize = s.mSize;
        RenderShadowMaps::_SetLightCamera(entry, light, camera, s.mSize);
        entry->mStateBlock = EntryStates();
        float boundsMin = 0.0f, boundsMax = 1.0f;
        if (depthBounds) {
            entry->mStateBlock.InternalSetRenderState(eRenderState_ShadowDepthBias, 1);
            boundsMin = 0.5f * view->ProjectDepth(from) + 0.5f;
            boundsMax = i == n - 1 ? 1.0f : 0.5f * view->ProjectDepth(to) + 0.5f;
        }
        RenderShadowMaps::_AllocateShadowMapView(entry, *s.mpShadows, *s.mpSceneContext->mpFrameScene, *s.mpTargets,
                                                 camera, s.mSize, boundsMin, boundsMax, LightName(light), true,
                                                 s.mbQuality0);
        if (entry->mpShadowView != nullptr)
            for (int k = 0; casters[k] >= 0; ++k)
                s.mpSceneContext->mpEntries[casters[k]].mViews.Add(*s.mpHeap, entry->mpShadowView);
        entry->mDepthNear = from;
        entry->mDepthFar = to;
        entry->mpGridResult = result;
        entry->mbMarkCovered = i != 0 && !depthBounds;
        Append(*s.mpShadows, eDeferredLightPass_Shadow, entry);
    }
}

}  // namespace

const RenderShadowMaps::ObjectServices RenderShadowMaps::kDefaultObjectServices = {
    &MeshIsCaster, &MeshIsReceiver, &MeshBoxCorners, &MeshSphere, &SpotTexture};
RenderShadowMaps::ObjectServices RenderShadowMaps::sObjectServices = RenderShadowMaps::kDefaultObjectServices;

// ---- The job batch ----

JobBatch::JobBatch() {
    mpTrigger = new (std::nothrow) JobTrigger<void*>::MyJob();
    if (mpTrigger != nullptr) mHandle = JobHandleBase::Adopt(mpTrigger);
}

JobBatch::~JobBatch() {
    if (mpTrigger == nullptr) return;
    // Never submitted: the trigger finishes as not run, and every job queued behind it with it.
    if (JobScheduler* scheduler = JobScheduler::Get()) {
        scheduler->_DiscardJob(mpTrigger);
    } else {
        mpTrigger->mResult.store(eJobResult_NotRun, std::memory_order_release);
        mpTrigger->_MarkFinished(eJobResult_NotRun);
        mpTrigger->_ReleaseSchedulerHold();
    }
    mpTrigger = nullptr;
}

void JobBatch::Submit() {
    if (mpTrigger == nullptr) return;
    mpTrigger->mOutput = nullptr;
    mpTrigger->mResult.store(eJobResult_Success, std::memory_order_release);
    if (JobScheduler* scheduler = JobScheduler::Get()) {
        scheduler->_Signal(mpTrigger, nullptr, false);
    } else {
        mpTrigger->_MarkFinished(eJobResult_Success);
        mpTrigger->_ReleaseSchedulerHold();
    }
    mpTrigger = nullptr;
    mHandle = JobHandleBase::_GetStaticHandle(eJobResult_Success);
}

// ---- The jobs ----

void RenderShadowMaps::_ShadowGridJob_Caster(void* data, JobThread*) {
    auto* job = static_cast<ShadowCasterJobData*>(data);
    job->mpResult->AddCaster(job->mCenter, job->mCorners);
    sShadowJobCount.fetch_sub(1, std::memory_order_acq_rel);
    job->mpJobContext->Consume(true);
}

void RenderShadowMaps::_ShadowGridJob_Cone(void* data, JobThread*) {
    auto* job = static_cast<ShadowConeJobData*>(data);
    job->mpResult->AddCone(job->mTransform, job->mConeAngle);
    sShadowJobCount.fetch_sub(1, std::memory_order_acq_rel);
    job->mpJobContext->Consume(true);
}

// ---- The planner's steps ----

int RenderShadowMaps::_CollectCasters(const RenderSceneContext& context, LightInstance* light, int* out) {
    int count = 0;
    if (sObjectServices.mpIsCaster != &MeshIsCaster) {
        for (int i = 0; i < context.mCount; ++i)
            if (sObjectServices.mpIsCaster(context.mpEntries[i].mpObject, light)) out[count++] = i;
        out[count] = -1;
        return count;
    }
    // MeshIsCaster in line, with the answer of each shadow-casting light group remembered for the scan: the
    // objects of a scene share a few groups, whose light lists would otherwise be walked once per object.
    constexpr int kGroups = 4;
    const LightGroup* groups[kGroups] = {};
    bool holds[kGroups] = {};
    int groupCount = 0;
    for (int i = 0; i < context.mCount; ++i) {
        RenderObject_Mesh* mesh = VisibleMesh(context.mpEntries[i].mpObject);
        if (mesh == nullptr || !mesh->mbCastShadows) continue;
        if (!mesh->mbPreparedToDraw) mesh->PrepareToDraw();  // binds the light groups again after a change
        const LightGroup* group = mesh->mpShadowCastLightGroup.get();
        bool caster = false;
        if (group == nullptr) {
            caster = mesh->CastShadowsFromLight(light);
        } else {
            int k = 0;
            while (k < groupCount && groups[k] != group) ++k;
            if (k < groupCount) {
                caster = holds[k];
            } else {
                caster = group->ContainsLight(light);
                if (groupCount < kGroups) {
                    groups[groupCount] = group;
                    holds[groupCount++] = caster;
                }
            }
        }
        if (caster) out[count++] = i;
    }
    out[count] = -1;
    return count;
}

void RenderShadowMaps::_ComputeCascadeSplits(float nearClip, float end, int count, float* splits) {
    splits[0] = nearClip;
    for (int i = 1; i < count; ++i) {
        const float t = float(i) / float(count);
        splits[i] = 0.6f * (nearClip + (end - nearClip) * t) + 0.4f * nearClip * std::pow(end / nearClip, t);
    }
}

void RenderShadowMaps::_CreateDirectionLightCamera(Camera* camera, int size, const Vector3& direction,
                                                   const Vector3& center, const Vector3* corners) {
    const float h = 0.7f * std::sqrt((corners[0] - corners[7]).LengthSquared());
    camera->LookAt(center - direction * h, center);
    const Matrix4& view = camera->GetViewMatrix();
    Vector3 lo(3.4028235e38f, 3.4028235e38f, 3.4028235e38f);
    Vector3 hi(-3.4028235e38f, -3.4028235e38f, -3.4028235e38f);
    Vector3 moved[8];
    for (int i = 0; i < 8; ++i) {
        moved[i] = TransformPoint(corners[i], view);
        lo = Vector3(std::min(lo.x, moved[i].x), std::min(lo.y, moved[i].y), std::min(lo.z, moved[i].z));
        hi = Vector3(std::max(hi.x, moved[i].x), std::max(hi.y, moved[i].y), std::max(hi.z, moved[i].z));
    }
    ShadowUtil::MapShadowProjectionToPixels(lo, hi, moved, size - 2);
    const float nearPlane = -hi.z;
    // Without hardware depth comparison the depth span is kept at 5 units or more.
    const float farPlane = HasCap(RSM::kCapDepthCompare) ? -lo.z : std::max(5.0f, hi.z - lo.z) - hi.z;
    camera->SetOrthoParameters(lo.x, hi.x, hi.y, lo.y, nearPlane, farPlane);
    camera->SetNearClip(nearPlane);
    camera->SetFarClip(farPlane);
}

void RenderShadowMaps::_SetLightCamera(ShadowmapEntry* entry, LightInstance* light, Camera* camera, int size) {
    const float span = camera->mFarClip - camera->mNearClip;
    const float b = std::max(0.0f, span != 0.0f ? light->mShadowBias / span : 0.0f);
    Matrix4 scale, translate, texel;
    if (RenderDevice::mDepthFlip) {
        MatrixScaling(scale, 0.5f, 0.5f, -0.5f);
        MatrixTranslation(translate, Vector3(0.5f, 0.5f, 0.5f + b));
    } else {
        MatrixScaling(scale, 0.5f, 0.5f, 0.5f);
        MatrixTranslation(translate, Vector3(0.5f, 0.5f, 0.5f - b));
    }
    const float inner = size > 0 ? float(size - 2) / float(size) : 1.0f;
    MatrixScaling(texel, inner, inner, 1.0f);
    camera->_UpdateCachedTransform();
    entry->mLightDirection = Vector3::Forward * camera->mWorldRotation;
    entry->mShadowMatrix = camera->GetViewMatrix() * camera->GetProjectionMatrix() * (scale * translate) * texel;
}

void RenderShadowMaps::_AllocateShadowMapView(ShadowmapEntry* entry, RenderShadowContext& shadows,
                                              RenderFrameScene& frameScene, ZqRenderTargetContext& targets,
                                              Camera* camera, int size, float minDepth, float maxDepth,
                                              const char* name, bool cascade, bool ownTarget) {
    (void)cascade;  // the views of cascades and of single maps are made alike
    if (ownTarget)
        entry->mShadowMap =
            ShadowMapCacheUtil::AllocateShadowMap(targets, size, size, eRenderTargetUsage_ShadowMap24, name);
    else if (shadows.mpShadowMapCache != nullptr)
        entry->mShadowMap = ShadowMapCacheUtil::AllocateShadowMapFromCache(*shadows.mpShadowMapCache, targets, size,
                                                                           size, eRenderTargetUsage_ShadowMap24);
    RenderViewParams params;
    params.mpCamera = camera;
    params.mViewport.mWidth = entry->mShadowMap.mWidth;
    params.mViewport.mHeight = entry->mShadowMap.mHeight;
    params.mViewport.mX = entry->mShadowMap.mU;
    params.mViewport.mY = entry->mShadowMap.mV;
    params.mViewport.mMinZ = 0.0f;
    params.mViewport.mMaxZ = 1.0f;
    RenderSceneView* view = frameScene.AllocateView(params);
    entry->mpShadowView = view;
    if (view == nullptr) return;
    view->mSceneViewKind = 1;  // render objects draw their shadow casters here, not their scene passes
    view->SetName("ShadowMap %s", name);
    RenderPassParams pass;
    pass.mPass = eRenderPass_ShadowCasters;
    pass.mRenderTargets.SetDepthTarget(entry->mShadowMap.mTarget);
    pass.mDepthBoundsMin = minDepth;
    pass.mDepthBoundsMax = maxDepth;
    view->PushPass(pass, targets);
}

// ---- Planning ----

bool RenderShadowMaps::PrepareShadowmapsForScene(RenderSceneContext& sceneContext, RenderSceneView& mainView,
                                                 ZqRenderTargetContext& targets, RenderShadowContext& shadows,
                                                 RenderJobManager*) {
    Scene* scene = sceneContext.mpScene != nullptr ? sceneContext.mpScene : mainView.GetScene();
    Camera* camera = scene != nullptr ? scene->GetViewCamera().get() : nullptr;
    LinearHeap* heap = GameRender::GetMainThreadHeap();
    if (camera == nullptr || heap == nullptr || sceneContext.mpFrameScene == nullptr) return false;

    PlanState s{};
    s.mpSceneContext = &sceneContext;
    s.mpMainView = &mainView;
    s.mpTargets = &targets;
    s.mpShadows = &shadows;
    s.mpHeap = heap;
    s.mpScene = scene;
    s.mpCamera = camera;
    s.mbQuality0 = RenderConfiguration::GetQuality() == eRenderQuality_0;
    s.mSize = s.mbQuality0 ? 1024 : 512;
    shadows.mFrameNumber = mainView.mFrameIndex;

    void* cacheMemory = heap->InternalAllocate(sizeof(ShadowMapCache), 16);
    shadows.mpShadowMapCache = cacheMemory != nullptr ? new (cacheMemory) ShadowMapCache(*heap) : nullptr;
    shadows.mpShadowContext = heap->NewNoDestruct<ShadowContext>();
    if (shadows.mpShadowMapCache == nullptr || shadows.mpShadowContext == nullptr) return false;
    shadows.mpShadowContext->Initialize(*heap, kGridColumns, kGridRows, camera);

    const ZqEffectType mapEffect = RenderConfiguration::TestFeature(eRenderFeature_ShadowsHQ)
                                       ? eEffectType_DirectionalLightShadow_High
                                       : eEffectType_DirectionalLightShadow;
    s.mShadowMapEffect = ZqEffectCache::GetRef(mapEffect, ZqEffectStaticFeatures(), 0, eEffectQuality_None);

    JobBatch batch;
    s.mpBatch = &batch;
    for (SceneLightInstance* base = scene->mLightList.GetHead(); base != nullptr;
         base = LinkedList<SceneLightInstance, 0>::Next(base)) {
        auto* light = dynamic_cast<LightInstance*>(base);
        if (light == nullptr || !light->mbOn) continue;
        switch (light->mLightType.mLightType) {
            case RSM::kDirectionalShadows: PlanPerObject(s, light, false); break;
            case RSM::kPointShadows: PlanPerObject(s, light, true); break;
            case RSM::kGoboShadows: PlanGobo(s, light, false); break;
            case RSM::kGoboColor: PlanGobo(s, light, true); break;
            case RSM::kDirectionalSceneShadows: PlanCascades(s, light); break;
            default: break;
        }
    }

    if (shadows.mLists[eDeferredLightPass_Shadow].mCount > 0 || shadows.mLists[eDeferredLightPass_Color].mCount > 0) {
        batch.Submit();
        shadows.mpMainView = &mainView;
        return true;
    }
    // Jobs queued for lights that planned no entry never run: they are dropped with the trigger, and the
    // context forgets them so that nothing waits for them.
    const int32_t dropped = sShadowJobCount.exchange(0, std::memory_order_acq_rel);
    for (int32_t i = 0; i < dropped; ++i) shadows.mJobContext.Consume(true);
    return false;
}
