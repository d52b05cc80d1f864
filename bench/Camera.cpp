// Box visibility of 10,000 placed boxes against a camera whose frustum planes stay cached, beside the same
// tests with the frustum marked stale before every test (so each one rebuilds the six planes first).
#include "scene/Camera.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "support/Ratio.h"

namespace VH_BENCH_UNIT {

constexpr int kBoxes = 10000;

struct Placed {
    BoundingBox mBox;
    Transform mTransform;
    Vector3 mScale;
};

// Boxes scattered around a camera at the origin looking along +Z: about half in view.
const std::vector<Placed>& Boxes() {
    static const std::vector<Placed> boxes = [] {
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> spread(-60.0f, 60.0f), size(0.2f, 3.0f), angle(0.0f, 6.28f);
        std::vector<Placed> out;
        out.reserve(kBoxes);
        for (int i = 0; i < kBoxes; ++i) {
            const float s = size(rng);
            out.push_back({BoundingBox(Vector3(-s, -s, -s), Vector3(s, s, s)),
                           Transform(Quaternion(Vector3::Up, angle(rng)),
                                     Vector3(spread(rng), spread(rng) * 0.3f, spread(rng))),
                           Vector3(1.0f, 1.0f, 1.0f)});
        }
        return out;
    }();
    return boxes;
}

void Place(Camera& camera) {
    camera.SetHFOV(60.0f);
    camera.SetAspectRatio(16.0f / 9.0f);
    camera.SetNearClip(0.1f);
    camera.SetFarClip(100.0f);
    camera.SetCullObjects(true);
    camera.LookAt(Vector3(0.0f, 1.5f, -2.0f), Vector3(0.0f, 1.0f, 10.0f));
}

void BM_CameraVisibleCachedPlanes(benchmark::State& state) {
    Camera camera;
    Place(camera);
    const std::vector<Placed>& boxes = Boxes();
    for (auto _ : state) {
        int visible = 0;
        for (const Placed& p : boxes) visible += camera.Visible(p.mBox, p.mTransform, p.mScale) ? 1 : 0;
        benchmark::DoNotOptimize(visible);
    }
    state.SetItemsProcessed(state.iterations() * kBoxes);
}
BENCHMARK(BM_CameraVisibleCachedPlanes);

void BM_BaselineCameraVisibleFrustumDirtied(benchmark::State& state) {
    Camera camera;
    Place(camera);
    const std::vector<Placed>& boxes = Boxes();
    for (auto _ : state) {
        int visible = 0;
        for (const Placed& p : boxes) {
            camera.mbFrustumDirty = true;
            visible += camera.Visible(p.mBox, p.mTransform, p.mScale) ? 1 : 0;
        }
        benchmark::DoNotOptimize(visible);
    }
    state.SetItemsProcessed(state.iterations() * kBoxes);
}
BENCHMARK(BM_BaselineCameraVisibleFrustumDirtied);

// Goal: with cached planes, at least three times as fast as rebuilding the frustum for every box.
VH_BENCH_RATIO("BM_CameraVisibleCachedPlanes", "BM_BaselineCameraVisibleFrustumDirtied", 3.0);

}  // namespace
