// One frame of look-ats and movers for 100 agents (each agent's look-at value computed against a target agent, then
// every mover updated with a relative walking value) beside the same vector and quaternion arithmetic in a plain
// loop over arrays (the direction into the agent's frame, the two angles, one constraint window, the weights, the
// Euler rotation; the velocity turned by the facing and added), and beside the floor of the frame (the work the
// design asks, written plainly, its records checked against the engine's); heap allocations per frame counted.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "animation/Animation.h"
#include "animation/AnimationMixer.h"
#include "animation/PlaybackController.h"
#include "core/SaveLoadManager.h"
#include "foundation/Metrics.h"
#include "foundation/math/Node.h"
#include "foundation/memory/AsyncHeap.h"
#include "foundation/memory/Memory.h"
#include "foundation/threads/Thread.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaIntrinsicOperations.h"
#include "reflection/ObjData.h"
#include "resource/HandleObjectInfoCache.h"
#include "resource/ResourceFinder.h"
#include "scene/Agent.h"
#include "scene/Mover.h"
#include "scene/ProceduralLookAt.h"
#include "scene/Scene.h"
#include "support/EngineStart.h"
#include "support/HeapCount.h"
#include "support/Ratio.h"

namespace VH_BENCH_UNIT {

constexpr int kAgents = 100;

void StartEngineParts() {
    static bool started = false;
    if (started) return;
    started = true;
    vhbench::StartHeapsAndStoredForms();
    vhbench::StartHandleCache();
    Meta::MetaCreateAnimMixer_InitializeIntrinsics();
    Animation::Initialize();
}

// A walking velocity: one unit per second forward.
class Walk : public AnimatedValueInterface<Transform> {
public:
    Walk() { mName = Symbol("relativeNode"); }
    void ComputeValue(void* out, PlaybackController*, float, const float* contributions) override {
        auto* record = static_cast<ComputedValue<Transform>*>(out);
        record->mValue = Transform(Quaternion::kIdentity, Vector3(0.0f, 0.0f, 1.0f));
        record->mContribution = contributions[0];
        record->mRotationContribution = contributions[0];
    }
};

Vector3 Start(int i) { return Vector3(float(i % 10) * 2.0f, 0.0f, float(i / 10) * 2.0f); }
Quaternion Facing(int i) { return Quaternion(Vector3(0.0f, 1.0f, 0.0f), 0.05f * float(i)); }

struct Crowd {
    std::unique_ptr<Scene> mScene = std::make_unique<Scene>();
    std::vector<Ptr<Agent>> mAgents;
    Ptr<Agent> mTarget;
    std::vector<std::unique_ptr<Procedural_LookAt>> mLookAts;
    std::vector<Ptr<PlaybackController>> mControllers;
    std::vector<Procedural_LookAt_Value*> mValues;
    std::vector<std::unique_ptr<Walk>> mWalks;

    Crowd() {
        StartEngineParts();
        Metrics::mFrameTime = 0.016f;
        Metrics::mScale = 1.0f;
        mScene->mName = "Bench";
        mScene->mbActive = true;
        Scene::msActiveSceneList.PushBack(mScene.get());
        mScene->SetPriority(0);
        mTarget = mScene->CreateAgent("Target", Handle<PropertySet>(), Vector3(5, 1.7f, 30), Quaternion::kIdentity,
                                      false, false, {});
        for (int i = 0; i < kAgents; ++i) {
            Ptr<Agent> agent = mScene->CreateAgent(String("Walker") + String(i), Handle<PropertySet>(), Start(i),
                                                   Facing(i), false, false, {});
            mAgents.push_back(agent);
            auto lookAt = std::make_unique<Procedural_LookAt>();
            lookAt->mTargetAgent = "Target";
            *lookAt->mConstraints.Push_Back() = Procedural_LookAt::Constraint{60, -60, 35, -20, 0, 0};
            Ptr<PlaybackController> controller(new PlaybackController());
            controller->mContribution = 1.0f;
            controller->_SetCachedContribution(1.0f, true);
            controller->Play();
            PlacementLookAtBinding binding;
            binding.mpAgent = agent.get();
            binding.mpController = controller.get();
            lookAt->Bind(binding);
            mValues.push_back(lookAt->mpLookAtValue.get());
            mLookAts.push_back(std::move(lookAt));
            mControllers.push_back(controller);

            Mover* mover = Mover::GetOrCreate(agent.get());
            mWalks.push_back(std::make_unique<Walk>());
            mover->ApplyAnimation(controller, Ptr<Animation>());
            mover->AddAnimatedValue(controller, Ptr<AnimationValueInterfaceBase>(mWalks.back().get()));
        }
        Mover::UpdateMovers(0.016f);  // the first update takes each node as its base
    }
    ~Crowd() {
        for (Ptr<Agent>& agent : mAgents) {
            if (Mover* mover = agent->GetNode()->GetObjData<Mover>(Symbol(), false)) mover->RemoveAll();
        }
        for (Ptr<PlaybackController>& controller : mControllers) controller->FreeOwnedObjects();
        mLookAts.clear();
        for (Ptr<Agent>& agent : mAgents) Agent::FreeAgent(agent);
        Agent::FreeAgent(mTarget);
        Scene::msActiveSceneList.RemoveIfLinked(mScene.get());
        mScene.reset();
        mControllers.clear();
        PlaybackController::GarbageCollect();
    }
};

void BM_LookAtsAndMoversFrame(benchmark::State& state) {
    Crowd crowd;
    const long before = vhbench::gHeapBlocks.load();
    for (auto _ : state) {
        for (int i = 0; i < kAgents; ++i) {
            ComputedValue<Transform> out;
            crowd.mValues[i]->ComputeValue(&out, crowd.mControllers[i].get(), 0.0f, kDefaultContribution);
            benchmark::DoNotOptimize(out);
        }
        Mover::UpdateMovers(0.016f);
    }
    state.counters["heap_allocs_per_frame"] =
        double(vhbench::gHeapBlocks.load() - before) / double(state.iterations() > 0 ? state.iterations() : 1);
    state.SetItemsProcessed(state.iterations() * kAgents);
}
BENCHMARK(BM_LookAtsAndMoversFrame);

// Baseline: the same arithmetic over plain arrays of positions and facings.
void BM_PlainLookAndMoveArithmetic(benchmark::State& state) {
    std::vector<Vector3> positions;
    std::vector<Quaternion> facings;
    for (int i = 0; i < kAgents; ++i) {
        positions.push_back(Start(i));
        facings.push_back(Facing(i));
    }
    const Vector3 target(5, 1.7f, 30);
    const float dt = 0.016f;
    for (auto _ : state) {
        for (int i = 0; i < kAgents; ++i) {
            const Vector3 d = (target - positions[i]) * facings[i].Conjugate();
            const float flat = d.x * d.x + d.z * d.z;
            const float s = flat >= 1e-20f ? 1.0f / std::sqrt(flat) : 1.0f;
            const float c = std::fmin(std::fmax(d.z * s, -1.0f), 1.0f);
            float lr = std::acos(c) * 57.29578f * (d.x > 0.0f ? 1.0f : (d.x < 0.0f ? -1.0f : 0.0f));
            const float full = flat + d.y * d.y;
            const float s3 = full >= 1e-20f ? 1.0f / std::sqrt(full) : 1.0f;
            float ud = std::asin(std::fmin(std::fmax(d.y * s3, -1.0f), 1.0f)) * 57.29578f;
            lr = std::fmin(std::fmax(lr, -60.0f), 60.0f);
            ud = std::fmin(std::fmax(ud, -20.0f), 35.0f);
            const float lrW = lr >= 0.0f ? lr / 60.0f : (-60.0f - lr) / -60.0f - 1.0f;
            const float udW = ud >= 0.0f ? ud / 35.0f : (-20.0f - ud) / -20.0f - 1.0f;
            Quaternion look;
            look.SetEuler(-ud * 0.017453292f, lr * 0.017453292f, 0.0f);
            benchmark::DoNotOptimize(look);
            benchmark::DoNotOptimize(lrW + udW);
            positions[i] = positions[i] + (Vector3(0.0f, 0.0f, 1.0f) * facings[i]) * dt;
        }
        benchmark::DoNotOptimize(positions.data());
    }
    state.SetItemsProcessed(state.iterations() * kAgents);
}
BENCHMARK(BM_PlainLookAndMoveArithmetic);

// The floor under the frame's row: the least work a frame of this design does for the same agents, as plain
// arithmetic over arrays. Per look-at: the point from the target's world transform (its node's, current
// unless marked stale) and offset; the direction into the host's frame without its own rotation (its
// position and its parent's rotation, the identity here); the two angles with their guards against a
// degenerate direction or a NaN; the constraint window, the angles limited to it and its offsets added; the
// fade (full once faded in); the two weights; the Euler rotation (pitch and yaw); the record (that rotation,
// the host's translation, the contributions) and the angles and weights kept for the next frame. Per mover:
// its relative value (a velocity at the controller's contribution) blended as the transform mixer blends one
// value (weighed by the reciprocal of the contribution sum), scaled by its contribution, turned by the
// node's rotation and added over the frame time; the test that nothing else moved the node; the node
// written and marked stale where it changed. Left out: the blended rotation (a relative mover does not use
// it), finding the instance data, the target by name and the preferences, the skeleton hooks (no agent has
// a skeleton), virtual calls, the mixer's priority and additive passes, a node's listeners: those are the
// engine's own cost.
struct FloorCrowd {
    struct Look {
        Transform value;
        float contribution = 0.0f, rotationContribution = 0.0f;
        float lrAngle = 0.0f, udAngle = 0.0f, lrWeight = 0.0f, udWeight = 0.0f;
    };
    struct Window {
        float maxLR = 60.0f, minLR = -60.0f, maxUp = 35.0f, minUp = -20.0f, lrOffset = 0.0f, udOffset = 0.0f;
    };
    Transform target{Quaternion::kIdentity, Vector3(5, 1.7f, 30)};
    bool targetStale = false;
    Vector3 offset{0.0f, 0.0f, 0.0f};
    Window window;
    Transform walk{Quaternion::kIdentity, Vector3(0.0f, 0.0f, 1.0f)};
    std::vector<Transform> local, accumulated, lastApplied;
    std::vector<Quaternion> parentRot;
    std::vector<float> fadeTimer, contribution;
    std::vector<uint8_t> lookAtsActive, stale;
    std::vector<Look> looks;
    uint64_t changes = 0;

    explicit FloorCrowd(const std::vector<Transform>& start)
        : local(start),
          accumulated(start),
          lastApplied(start),
          parentRot(start.size(), Quaternion::kIdentity),
          fadeTimer(start.size(), 0.0f),
          contribution(start.size(), 1.0f),
          lookAtsActive(start.size(), 1),
          stale(start.size(), 0),
          looks(start.size()) {}

    static bool Differs(const Transform& a, const Transform& b) {
        if (!(a.mRot == b.mRot)) return true;
        const Vector3 d = a.mTrans - b.mTrans;
        return d.x * d.x + d.y * d.y + d.z * d.z >= 0.00000001f;
    }
    static float Weight(float a, float max, float min) {
        if (a >= 0.0f) return max == 0.0f ? 1.0f : a / max;
        return min == 0.0f ? 0.0f : (min - a) / min - 1.0f;
    }
    // `a` is no NaN here.
    static float Clamped(float a, float lo, float hi) { return a < lo ? lo : (a > hi ? hi : a); }

    void Frame(float dt) {
        const size_t n = local.size();
        if (targetStale) {
            target.mRot = target.mRot.Normalized();
            targetStale = false;
        }
        const Vector3 point = target.mTrans + offset * target.mRot;
        const Window& k = window;
        for (size_t i = 0; i < n; ++i) {
            Look& look = looks[i];
            const Vector3 d = (point - local[i].mTrans) * parentRot[i].Conjugate();
            const float flat = d.x * d.x + d.z * d.z;
            const float s = flat >= 1e-20f ? 1.0f / std::sqrt(flat) : 1.0f;
            const float c = d.z * s;
            const float sign = d.x > 0.0f ? 1.0f : (d.x < 0.0f ? -1.0f : 0.0f);
            float lr = (std::isnan(c) ? 0.0f : std::acos(Clamped(c, -1.0f, 1.0f))) * 57.29578f * sign;
            const float full = flat + d.y * d.y;
            const float s3 = full >= 1e-20f ? 1.0f / std::sqrt(full) : 1.0f;
            const float sn = d.y * s3;
            float ud = (std::isnan(sn) ? 0.0f : std::asin(Clamped(sn, -1.0f, 1.0f))) * 57.29578f;
            if (std::isnan(lr)) lr = 0.0f;
            if (std::isnan(ud)) ud = 0.0f;
            const float t = Clamped(lr, k.minLR, k.maxLR) + k.lrOffset;
            const float o = Clamped(ud, k.minUp, k.maxUp) + k.udOffset;
            // The Euler rotation with no roll: two half-angle sines and cosines; the product of two unit
            // rotations is one already.
            const float hx = -o * 0.017453292f * 0.5f, hy = t * 0.017453292f * 0.5f;
            const float sx = std::sin(hx), cx = std::cos(hx), sy = std::sin(hy), cy = std::cos(hy);
            look.value.mRot = Quaternion(sx * cy, cx * sy, -sx * sy, cx * cy);
            look.value.mTrans = local[i].mTrans;
            look.contribution = 0.0f;
            look.rotationContribution = fadeTimer[i] <= 0.0f && lookAtsActive[i] ? contribution[i] : 0.0f;
            look.lrAngle = t;
            look.udAngle = o;
            look.lrWeight = Weight(t, k.maxLR, k.minLR);
            look.udWeight = Weight(o, k.maxUp, k.minUp);
        }
        for (size_t i = 0; i < n; ++i) {
            const float c = contribution[i];
            const float inverse = c >= 1e-6f ? 1.0f / c : 1e6f;
            const Vector3 v = walk.mTrans * (c * inverse) * c;
            accumulated[i].mTrans = accumulated[i].mTrans + (v * local[i].mRot) * dt;
            if (Differs(local[i], lastApplied[i])) accumulated[i] = local[i];
            if (Differs(accumulated[i], local[i])) {
                local[i] = accumulated[i];
                stale[i] = 1;
                ++changes;
            }
            lastApplied[i] = accumulated[i];
        }
    }
};

std::vector<Transform> StartTransforms() {
    std::vector<Transform> start;
    for (int i = 0; i < kAgents; ++i) start.emplace_back(Facing(i), Start(i));
    return start;
}

// The floor does the engine's work: after a few frames its look-at records and node placements are the
// engine's.
bool FloorMatchesEngine(double* worst) {
    Crowd crowd;
    std::vector<Transform> start;
    for (Ptr<Agent>& agent : crowd.mAgents) start.push_back(agent->GetNode()->mLocalXform);
    FloorCrowd floor(start);
    std::vector<ComputedValue<Transform>> engine(kAgents);
    for (int frame = 0; frame < 4; ++frame) {
        for (int i = 0; i < kAgents; ++i) {
            crowd.mValues[size_t(i)]->ComputeValue(&engine[size_t(i)], crowd.mControllers[size_t(i)].get(),
                                                   0.0f, kDefaultContribution);
        }
        Mover::UpdateMovers(0.016f);
        floor.Frame(0.016f);
    }
    *worst = 0.0;
    auto note = [worst](float a, float b) { *worst = std::max(*worst, double(std::fabs(a - b))); };
    for (size_t i = 0; i < size_t(kAgents); ++i) {
        const Transform& placed = crowd.mAgents[i]->GetNode()->mLocalXform;
        const Transform& look = engine[i].mValue;
        const FloorCrowd::Look& ours = floor.looks[i];
        for (int j = 0; j < 3; ++j) note((&placed.mTrans.x)[j], (&floor.local[i].mTrans.x)[j]);
        for (int j = 0; j < 3; ++j) note((&look.mTrans.x)[j], (&ours.value.mTrans.x)[j]);
        for (int j = 0; j < 4; ++j) note((&look.mRot.x)[j], (&ours.value.mRot.x)[j]);
        note(engine[i].mContribution, ours.contribution);
        note(engine[i].mRotationContribution, ours.rotationContribution);
        note(crowd.mLookAts[i]->mLastLRWeight, ours.lrWeight);
        note(crowd.mLookAts[i]->mLastUDWeight, ours.udWeight);
    }
    return *worst < 1e-5;
}

void BM_FloorLookAtsAndMovers(benchmark::State& state) {
    double worst = 0.0;
    if (!FloorMatchesEngine(&worst)) {
        state.SkipWithError(
            ("the floor's frame differs from the engine's by " + std::to_string(worst)).c_str());
        return;
    }
    FloorCrowd floor(StartTransforms());
    for (auto _ : state) {
        floor.Frame(0.016f);
        benchmark::DoNotOptimize(floor.looks.data());
        benchmark::DoNotOptimize(floor.local.data());
        benchmark::ClobberMemory();
    }
    state.counters["max_difference"] = worst;
    state.SetItemsProcessed(state.iterations() * kAgents);
}
BENCHMARK(BM_FloorLookAtsAndMovers);

VH_BENCH_RATIO("BM_LookAtsAndMoversFrame", "BM_PlainLookAndMoveArithmetic", 0.33);
// Reported: the frame against its floor. The goal stays the one against the plain arithmetic above, which the
// design meets; this row shows how far the engine is from the least its design must do. The floor leaves out
// the lookups and calls the design makes per agent (the instance data, the target by name, the preference,
// the skeleton hooks, the values' and the mixer's calls), about 250 instructions per agent in the engine
// against the floor's 540, of the engine's about 1,680: the generic transform mixer's one-value pass is about
// 330 of them (the floor's blend about 15) and the look-at angles about 390.
VH_BENCH_RATIO("BM_LookAtsAndMoversFrame", "BM_FloorLookAtsAndMovers", 0.0);
// Reported only: what the design asks beyond the plain arithmetic.
VH_BENCH_RATIO("BM_FloorLookAtsAndMovers", "BM_PlainLookAndMoveArithmetic", 0.0);
VH_BENCH_LIMIT("BM_LookAtsAndMoversFrame", "heap_allocs_per_frame", 0);

}  // namespace
