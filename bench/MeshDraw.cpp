// Mesh drawing per frame.
// - View culling of 1,000 mesh objects against 4 cameras as a frame does it (the object's culling volume once,
//   then per view its sphere and, when the sphere is inside, its box against the planes moved into the
//   object's space), beside a plain loop of the same sphere tests on world-space spheres kept in an array.
//   Goal: >= 0.5x.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "mesh/RenderObject_Mesh.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaIntrinsicOperations.h"
#include "scene/Camera.h"
#include "support/EngineStart.h"
#include "support/Ratio.h"

namespace VH_BENCH_UNIT {

constexpr int kCullObjects = 1000;
constexpr int kCullViews = 4;

struct CullingRoom {
    std::vector<RenderObject_Mesh*> mObjects;
    std::vector<Sphere> mWorldSpheres;  // what the plain loop tests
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
        }
    }
    ~CullingRoom() {
        for (RenderObject_Mesh* object : mObjects) delete object;
    }
};

void BM_MeshCullViews(benchmark::State& state) {
    CullingRoom room;
    FrustumBase<6> planes;
    int visible = 0;
    for (auto _ : state) {
        visible = 0;
        for (RenderObject_Mesh* object : room.mObjects) {
            Sphere sphere;
            BoundingBox box;
            object->_GetCullingVolume(object->mWorldMatrix, sphere, box);
            for (Camera& camera : room.mCameras)
                visible += object->_CullView(camera, object->mWorldMatrix, sphere, box, planes);
        }
        benchmark::DoNotOptimize(visible);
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

}  // namespace VH_BENCH_UNIT
