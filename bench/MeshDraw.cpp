// Mesh drawing per frame.
// - View culling of 1,000 mesh objects against 4 cameras as a frame does it (MeshCullingFrame: each object's
//   world sphere and box reach gathered once into the frame's arrays and the object tied to its entry, then
//   per view the sphere tests over every object and the exact box test where the box centre cannot decide,
//   the verdicts kept as view masks), beside a plain loop of the same sphere tests on world-space spheres
//   kept in an array. The object's frame start (done for every object before the gathering, which reads
//   the culling matrix it left on the frame heap) and, for the views that see it, the planes moved for its
//   batches belong to its drawing and are not counted (as before). Goal: >= 0.5x.
// - Triangle-set submission: 200 objects x 4 batches into 2 views with the G-buffer and main passes (an
//   opaque batch pushes twice per view), clean dirty bits, per pushed render instance, beside copying the same
//   number of render instances with their three-group stacks into a LinearHeap. Goal: >= 0.1x. The same
//   with every dirty bit raised is reported.
#include <benchmark/benchmark.h>

#include <cmath>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "../tools/shaderpack/GameEffects.h"
#include "../tools/shaderpack/ShaderPackWriter.h"
#include "effects/ZqMaterialInstance.h"
#include "foundation/memory/LinearHeap.h"
#include "mesh/MeshCulling.h"
#include "mesh/RenderObject_Mesh.h"
#include "reflection/MetaDefaultOperations.h"
#include "render/RenderFrame.h"
#include "render/RenderFrameUpdateList.h"
#include "render/RenderJobManager.h"
#include "render/ZqEffectCacheInternal.h"
#include "render/ZqEffectParameterBuffer.h"
#include "render/ZqGFXResource.h"
#include "render/ZqRenderInst.h"
#include "render/ZqRenderStateBlock.h"
#include "scene/Camera.h"
#include "stream/DataStreamFactory.h"
#include "support/EngineStart.h"
#include "support/Ratio.h"

namespace VH_BENCH_UNIT {

constexpr int kCullObjects = 1000;
constexpr int kCullViews = 4;

struct CullingRoom {
    std::vector<RenderObject_Mesh*> mObjects;
    std::vector<Sphere> mWorldSpheres;  // what the plain loop tests
    // What each object's frame start leaves on the frame heap for the culling (its culling matrix first).
    std::vector<MeshCullingFrame::FrameStart> mStarts;
    Camera mCameras[kCullViews];

    CullingRoom() {
        vhbench::StartHeapsAndStoredForms();
        // Four cameras at the origin, a quarter turn apart, 90 degrees wide: each sees about a quarter of
        // the objects scattered around it.
        const Vector3 directions[kCullViews] = {{0, 0, 1}, {1, 0, 0}, {0, 0, -1}, {-1, 0, 0}};
        for (int v = 0; v < kCullViews; ++v) {
            Camera& camera = mCameras[v];
            camera.SetHFOV(90.0f);
            camera.SetAspectRatio(16.0f / 9.0f);
            camera.SetNearClip(0.1f);
            camera.SetFarClip(60.0f);
            camera.LookAt(Vector3(0, 0, 0), directions[v]);
            camera.GetFrustum();
        }
        uint32_t seed = 12345u;
        auto next = [&seed] {
            seed = seed * 1664525u + 1013904223u;
            return float(seed >> 8) / float(1u << 24);
        };
        for (int i = 0; i < kCullObjects; ++i) {
            auto* object = new RenderObject_Mesh(nullptr);
            object->mBoundingSphere = Sphere(Vector3(0, 0.5f, 0), 1.0f);
            object->mBoundingBox = BoundingBox(Vector3(-0.5f, 0, -0.5f), Vector3(0.5f, 1, 0.5f));
            const Vector3 position((next() - 0.5f) * 100.0f, (next() - 0.5f) * 10.0f, (next() - 0.5f) * 100.0f);
            Quaternion rotation;
            rotation.SetEuler(0.0f, next() * 6.28f, 0.0f);
            MatrixTransformation(object->mWorldMatrix, rotation, position);
            mWorldSpheres.push_back(Sphere(TransformPoint(object->mBoundingSphere.mCenter, object->mWorldMatrix),
                                           object->mBoundingSphere.mRadius));
            mObjects.push_back(object);
            mStarts.push_back({object->mWorldMatrix, object->mWorldTransform, nullptr});
        }
    }
    ~CullingRoom() {
        for (RenderObject_Mesh* object : mObjects) delete object;
    }
};

void BM_MeshCullViews(benchmark::State& state) {
    CullingRoom room;
    LinearHeap heap(1 << 20);
    uint32_t frameIndex = 0;
    int visible = 0;
    for (auto _ : state) {
        heap.PushContext();
        MeshCullingFrame frame(heap, kCullObjects, ++frameIndex);
        for (Camera& camera : room.mCameras) frame.AddView(&camera, &camera, true);
        frame.AddAll(room.mObjects.data(), room.mStarts.data(), kCullObjects);
        frame.Cull();
        visible = 0;
        for (int i = 0; i < frame.GetCount(); ++i)
            for (int v = 0; v < kCullViews; ++v) visible += int(frame.GetVisibleMask(i) >> v & 1u);
        benchmark::DoNotOptimize(visible);
        heap.PopContext();
    }
    state.counters["visible"] = visible;
    state.SetItemsProcessed(state.iterations() * kCullObjects * kCullViews);
}
BENCHMARK(BM_MeshCullViews);

void BM_BaselineSphereTests(benchmark::State& state) {
    CullingRoom room;
    FrustumBase<6> frusta[kCullViews];
    for (int v = 0; v < kCullViews; ++v) frusta[v] = room.mCameras[v].GetFrustum();
    int visible = 0;
    for (auto _ : state) {
        visible = 0;
        for (const Sphere& sphere : room.mWorldSpheres)
            for (const FrustumBase<6>& frustum : frusta) visible += frustum.Visible(sphere);
        benchmark::DoNotOptimize(visible);
    }
    state.counters["visible"] = visible;
    state.SetItemsProcessed(state.iterations() * kCullObjects * kCullViews);
}
BENCHMARK(BM_BaselineSphereTests);

VH_BENCH_RATIO("BM_MeshCullViews", "BM_BaselineSphereTests", 0.5);

// ---- Submission

constexpr int kSubmitObjects = 200;
constexpr int kSubmitBatches = 4;
constexpr int kSubmitViews = 2;
constexpr int kSubmitPushes = kSubmitObjects * kSubmitBatches * kSubmitViews * 2;

// Objects with one mesh record of one LOD of four batches and one opaque material, their effects taken from
// the game's package (programs marked built: nothing draws), and a mesh in the object cache.
struct SubmitRoom {
    std::vector<uint8_t> mPackage;
    Handle<D3DMesh> mhMesh;
    std::vector<RenderObject_Mesh*> mObjects;
    Camera mCamera;
    LinearHeap mHeap{8 << 20};

    SubmitRoom() {
        vhbench::StartHeapsAndStoredForms();
        static const bool started = [] {
            vhbench::StartHandleCache();
            ZqRenderStateBlock::Initialize();
            ZqEffectUtil::Initialize();
            ZqMeshUtil::Initialize();
            ZqGFXResourceUtil::Initialize();
            ZqEffectParameterCache::Initialize();  // batch parameters go through it (the all-dirty row)
            return true;
        }();
        (void)started;
        ZqEffectCache::Initialize();
        mPackage = ShaderPack::Container(ShaderPack::Content(ShaderPack::BuildGamePackage()));
        ZqEffectCacheContext& cache = *ZqEffectCacheInternal::GetContext();
        ZqEffectCacheInternal::LoadPackage(
            cache, DataStreamFactory::CreateMemoryStream(Symbol("GameShaders.zqfxpack"), mPackage.data(), mPackage.size()),
            "GameShaders.zqfxpack");
        while (ZqEffectCacheProgram* p = cache.mPrograms[eProgramStatus_NotBuilt].mpHead)
            ZqEffectCacheInternal::SetProgramStatus(cache, *p, eProgramStatus_Built);

        const MetaClassDescription* type = MetaClassDescription_Typed<D3DMesh>::GetMetaClassDescription();
        auto* mesh = static_cast<D3DMesh*>(type->New());
        ZqMeshLOD* lod = mesh->mMeshData.mLODs.Push_Back();
        for (int b = 0; b < kSubmitBatches; ++b) {
            ZqMeshBatch* batch = lod->mBatches.Push_Back();
            batch->mMaterialIndex = 0;
            batch->mNumPrimitives = 12;
            batch->mMaxVertIndex = 23;
            batch->mBoundingSphere = Sphere(Vector3(float(b), 0, 0), 1.0f);
        }
        mhMesh = Handle<D3DMesh>(HandleObjectInfoCache::smSingleton->AddCachedObject(
            ResourceAddress(Symbol("bench_submit.d3dmesh"), ResourceAddress::kCache), mesh, type));

        for (int o = 0; o < kSubmitObjects; ++o) {
            auto* object = new RenderObject_Mesh(nullptr);
            MeshInstance* record = object->mMeshInstanceList.Push_Back();
            record->mhD3DMesh = mhMesh;
            record->mMaterialInstanceIndices.Push_Back(0);
            MeshLODInstance* lodRecord = record->mLODs.Push_Back();
            for (int b = 0; b < kSubmitBatches; ++b) {
                TriangleSetInstance* set = lodRecord->mTriangleSets.Push_Back();
                for (int slot = 0; slot < TriangleSetInstance::kEffectCount; ++slot) {
                    const int effect = ZqMaterialUtil::GetPassDesc(ZqMaterialPassType(slot)).mEffectType;
                    set->mEffects[slot] = ZqEffectCache::GetRef(ZqEffectType(effect), {}, 0, eEffectQuality_Low);
                }
            }
            ZqMaterialInstance& material = object->mMaterialInstances.emplace_back();
            material.mFlags = ZqMaterialInstance::eFlag_Visible;
            material.mEffectiveBlendMode = eBlendMode_Normal;
            object->mbRenderToonOutline = false;
            mObjects.push_back(object);
        }
    }
    ~SubmitRoom() {
        for (RenderObject_Mesh* object : mObjects) {
            DCArray<TriangleSetInstance>& sets = object->mMeshInstanceList[0].mLODs[0].mTriangleSets;
            for (int b = 0; b < sets.GetSize(); ++b) ZqEffectParameterCache::Get()->ReleaseBatchReference(sets[b].mParameterCacheRef);
            object->mMeshInstanceList.Clear(0);
            object->mMaterialInstances.clear();
            delete object;
        }
        // The mesh leaves the object cache with the room.
        HandleObjectInfo* info = mhMesh.GetHandleObjectInfo();
        mhMesh = Handle<D3DMesh>();
        HandleObjectInfoCache::smSingleton->VisitCachedObjects(
            [](HandleObjectInfo* entry, void* only) {
                if (entry != only) return int(HandleObjectInfoCache::eVisitContinue);
                entry->mLockCount = 0;
                entry->LockAsNotUnloadable(false);
                entry->mLockFrame = HandleObjectInfo::smCurrentLockFrame - 1;
                entry->Unload();
                return int(HandleObjectInfoCache::eVisitRemoveContinue);
            },
            info);
        ZqEffectCache::Shutdown();
    }

    // One frame: two views with the G-buffer and main passes, every batch of every object submitted.
    int Frame(unsigned frameIndex, uint32_t dirty) {
        mHeap.FreeAll();
        RenderFrameUpdateList list(mHeap, frameIndex);
        RenderFrame frame(mHeap, frameIndex, list);
        ZqRenderTargetContext targets(mHeap);
        RenderObject_Mesh::SceneViewContext views[kSubmitViews];
        for (int v = 0; v < kSubmitViews; ++v) {
            RenderViewParams params;
            params.mpCamera = &mCamera;
            RenderSceneView* view = frame.PushView(*frame.AllocateEmptyScene(), params);
            for (int pass : {eRenderPass_GBuffer, eRenderPass_Main_PostShadows}) {
                RenderPassParams p;
                p.mPass = ZqRenderPass(pass);
                p.mbRenderToDevice = true;
                view->PushPass(p, targets);
            }
            views[v].mpView = view;
            views[v].mDepth = 5.0f;
        }
        RenderParameters params;
        params.mpFrame = &frame;
        params.mFrameIndex = frameIndex;
        const RenderObject_Mesh::FrameContext context;
        const RenderObject_Mesh::FrameInstanceContext instanceContext;
        int submitted = 0;
        for (RenderObject_Mesh* object : mObjects) {
            MeshInstance& record = object->mMeshInstanceList[0];
            MeshLODInstance& lod = record.mLODs[0];
            ZqMeshLOD& meshLOD = mhMesh.GetObject()->mMeshData.mLODs[0];
            for (int b = 0; b < kSubmitBatches; ++b) {
                lod.mTriangleSets[b].mDirtyFlags = dirty;
                submitted += object->_RenderTriangleSetInstance(params, "", record, lod, meshLOD.mBatches[b],
                                                               lod.mTriangleSets[b], context, instanceContext, nullptr,
                                                               views, kSubmitViews, nullptr, b + 2);
            }
        }
        return submitted;
    }
};

void SubmitRows(benchmark::State& state, uint32_t dirty) {
    SubmitRoom room;
    unsigned frame = 2;
    int submitted = 0;
    for (auto _ : state) {
        submitted = room.Frame(++frame, dirty);
        benchmark::DoNotOptimize(submitted);
    }
    state.counters["batches"] = submitted;
    state.SetItemsProcessed(state.iterations() * kSubmitPushes);
}

void BM_MeshSubmitClean(benchmark::State& state) { SubmitRows(state, 0); }
BENCHMARK(BM_MeshSubmitClean);

void BM_MeshSubmitAllDirty(benchmark::State& state) { SubmitRows(state, TriangleSetInstance::kAllDirty); }
BENCHMARK(BM_MeshSubmitAllDirty);

// The same number of render instances copied with their stacks of three groups into a heap.
void BM_BaselineRenderInstCopies(benchmark::State& state) {
    LinearHeap heap(8 << 20);
    ZqEffectParameterGroup groups[3];
    ZqEffectParameterGroupStack base;
    for (ZqEffectParameterGroup& group : groups) base.PushParameters(heap, group);
    ZqRenderInst source;
    source.mParameters = base;
    source.DrawPrimitive(eGFXPlatformPrimitive_Triangles, 0, 12, 1);
    heap.PushContext();  // the source's stack stays below every reset
    int copied = 0;
    for (auto _ : state) {
        heap.PopContext();
        heap.PushContext();
        ZqRenderInst* last = nullptr;
        for (int i = 0; i < kSubmitPushes; ++i) {
            void* memory = heap.InternalAllocate(sizeof(ZqRenderInst), 16);
            auto* inst = new (memory) ZqRenderInst(source);
            inst->mParameters = ZqEffectParameterGroupStack();
            inst->mParameters.PushParameters(heap, source.mParameters);
            inst->mpNext = last;
            last = inst;
        }
        copied = last != nullptr ? kSubmitPushes : 0;
        benchmark::DoNotOptimize(last);
    }
    heap.PopContext();
    state.counters["copies"] = copied;
    state.SetItemsProcessed(state.iterations() * kSubmitPushes);
}
BENCHMARK(BM_BaselineRenderInstCopies);

VH_BENCH_RATIO("BM_MeshSubmitClean", "BM_BaselineRenderInstCopies", 0.1);

}  // namespace VH_BENCH_UNIT
