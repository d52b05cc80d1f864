// A skeleton instance's animation update at 64 and 128 bones blending three pose values (three controllers
// of different priorities, each covering part of the one below), beside a plain loop that blends the same
// three transforms per bone, composes them down the bone chain and builds the skinning matrices, and beside
// a bare copy of the pose. Reported per bone; heap allocations per update counted.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "animation/Animation.h"
#include "animation/PlaybackController.h"
#include "foundation/math/Matrix4.h"
#include "foundation/math/Node.h"
#include "foundation/memory/AsyncHeap.h"
#include "foundation/memory/Memory.h"
#include "foundation/threads/Thread.h"
#include "reflection/MetaClassDescription.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaIntrinsicOperations.h"
#include "resource/HandleBase.h"
#include "resource/HandleObjectInfoCache.h"
#include "resource/ResourceFinder.h"
#include "resource/address/ResourceAddress.h"
#include "skeleton/SkeletonInstance.h"
#include "skeleton/SkeletonPoseValue.h"
#include "support/EngineStart.h"
#include "support/HeapCount.h"
#include "support/PoseCopy.h"
#include "support/Ratio.h"

namespace VH_BENCH_UNIT {

void StartEngineParts() {
    static bool started = false;
    if (started) return;
    started = true;
    vhbench::StartHeapsAndStoredForms();
    vhbench::StartHandleCache();
    Animation::Initialize();
}

constexpr int kValues = 3;

Transform BoneTransform(int value, int bone) {
    const Quaternion q =
        Quaternion(0.05f * float((bone + value) % 5), 0.1f * float(value), -0.03f * float(bone % 3), 1.0f).Normalized();
    return Transform(q, Vector3(0.0f, 0.5f + 0.01f * float(value), 0.1f * float(bone % 4)));
}

// A chain of `bones` bones, each half a unit above its parent, every fourth one starting a new branch at the root.
Skeleton* MakeSkeleton(int bones) {
    const MetaClassDescription* type = MetaClassDescription_Typed<Skeleton>::GetMetaClassDescription();
    auto* skeleton = static_cast<Skeleton*>(type->New());
    for (int i = 0; i < bones; ++i) {
        Skeleton::Entry* entry = skeleton->mEntries.Push_Back();
        entry->mJointName = Symbol(String("bone") + String(i));
        entry->mParentIndex = i == 0 ? -1 : (i % 4 == 0 ? 0 : i - 1);
        entry->mLocalPos = Vector3(0.0f, 0.5f, 0.0f);
    }
    return skeleton;
}

// A pose value holding one key: transform BoneTransform(value, bone) for every bone.
std::unique_ptr<SkeletonPoseValue> MakePoseValue(const Skeleton& skeleton, int value) {
    auto pose = std::make_unique<SkeletonPoseValue>();
    pose->SetType(AnimationValueInterfaceBase::eTypeSkeletonPose);
    SkeletonPoseValue::Sample* sample = pose->mSamples.Push_Back();
    for (int i = 0; i < skeleton.mEntries.mSize; ++i) {
        pose->mBones.Push_Back()->mName = skeleton.mEntries[i].mJointName;
        sample->mValues.Push_Back(BoneTransform(value, i));
    }
    return pose;
}

struct Setup {
    Ptr<Node> mAgentNode = Node::Allocate();
    Handle<Skeleton> mHandle;
    std::unique_ptr<SkeletonInstance> mInstance = std::make_unique<SkeletonInstance>();
    std::vector<Ptr<PlaybackController>> mControllers;
    std::vector<std::unique_ptr<SkeletonPoseValue>> mValues;

    explicit Setup(int bones) {
        StartEngineParts();
        const MetaClassDescription* type = MetaClassDescription_Typed<Skeleton>::GetMetaClassDescription();
        const String name = String("bench") + String(bones) + String(".skl");
        mHandle = Handle<Skeleton>(HandleObjectInfoCache::smSingleton->AddCachedObject(
            ResourceAddress(Symbol(name), ResourceAddress::kCache), MakeSkeleton(bones), type));
        mInstance->Initialize(nullptr, mAgentNode.get(), mHandle);
        for (int v = 0; v < kValues; ++v) {
            Ptr<PlaybackController> controller(new PlaybackController());
            controller->mPriority = kValues - v;
            controller->mContribution = v == kValues - 1 ? 1.0f : 0.5f;
            controller->_SetCachedContribution(controller->mContribution, true);
            controller->Play();
            mValues.push_back(MakePoseValue(*mHandle.GetObject(), v));
            mInstance->AddAnimatedValue(controller.get(), mValues.back().get());
            mControllers.push_back(controller);
        }
    }
    ~Setup() {
        mInstance.reset();
        mControllers.clear();
        PlaybackController::GarbageCollect();
    }
};

void BM_SkeletonUpdateAnimation(benchmark::State& state) {
    const int bones = static_cast<int>(state.range(0));
    Setup setup(bones);
    setup.mInstance->UpdateAnimation(false, true);
    const long before = vhbench::gHeapBlocks.load();
    for (auto _ : state) {
        setup.mInstance->UpdateAnimation(false, true);
        benchmark::DoNotOptimize(setup.mInstance->GetSkinningMatrices());
    }
    state.counters["heap_allocs_per_update"] =
        double(vhbench::gHeapBlocks.load() - before) / double(state.iterations() > 0 ? state.iterations() : 1);
    state.counters["ns_per_bone"] =
        benchmark::Counter(double(bones), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(state.iterations() * bones);
}
BENCHMARK(BM_SkeletonUpdateAnimation)->ArgName("bones")->Arg(64)->Arg(128);

// Baseline: the same three transforms per bone blended by hand (the highest covering the others by its
// weight), composed down the parents and turned into skinning matrices against the rest pose.
void BM_PlainPoseBlendAndCompose(benchmark::State& state) {
    const int bones = static_cast<int>(state.range(0));
    std::unique_ptr<Skeleton> skeleton(MakeSkeleton(bones));
    std::vector<Transform> values(static_cast<size_t>(bones * kValues));
    for (int b = 0; b < bones; ++b)
        for (int v = 0; v < kValues; ++v) values[static_cast<size_t>(b * kValues + v)] = BoneTransform(v, b);
    const float weights[kValues] = {0.5f, 0.5f, 1.0f};
    std::vector<Transform> restGlobal(static_cast<size_t>(bones)), global(static_cast<size_t>(bones));
    std::vector<Matrix4> inverseRest(static_cast<size_t>(bones)), skin(static_cast<size_t>(bones));
    for (int b = 0; b < bones; ++b) {
        const Skeleton::Entry& e = skeleton->mEntries[b];
        const Transform local(e.mLocalQuat, e.mLocalPos);
        restGlobal[static_cast<size_t>(b)] = e.mParentIndex >= 0 ? restGlobal[static_cast<size_t>(e.mParentIndex)] * local : local;
        const Transform& r = restGlobal[static_cast<size_t>(b)];
        const Quaternion back = r.mRot.Conjugate();
        MatrixTransformation(inverseRest[static_cast<size_t>(b)], back, (r.mTrans * back) * -1.0f);
    }
    for (auto _ : state) {
        for (int b = 0; b < bones; ++b) {
            // Lowest priority first, each higher one over it by its weight.
            Transform blended = values[static_cast<size_t>(b * kValues + kValues - 1)];
            for (int v = kValues - 2; v >= 0; --v) {
                const Transform& t = values[static_cast<size_t>(b * kValues + v)];
                const float w = weights[v];
                blended.mTrans = blended.mTrans + (t.mTrans - blended.mTrans) * w;
                const Quaternion p = blended.mRot.Dot(t.mRot) >= 0.0f ? blended.mRot : -blended.mRot;
                blended.mRot = (p + (t.mRot - p) * w).Normalized();
            }
            const int parent = skeleton->mEntries[b].mParentIndex;
            global[static_cast<size_t>(b)] = parent >= 0 ? global[static_cast<size_t>(parent)] * blended : blended;
            Matrix4 current;
            MatrixTransformation(current, global[static_cast<size_t>(b)].mRot, global[static_cast<size_t>(b)].mTrans);
            skin[static_cast<size_t>(b)] = inverseRest[static_cast<size_t>(b)] * current;
        }
        benchmark::DoNotOptimize(skin.data());
        benchmark::ClobberMemory();
    }
    state.counters["ns_per_bone"] =
        benchmark::Counter(double(bones), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(state.iterations() * bones);
}
BENCHMARK(BM_PlainPoseBlendAndCompose)->ArgName("bones")->Arg(64)->Arg(128);

// For scale: copying a whole pose of that many bones.
void BM_PoseMemcpy(benchmark::State& state) { vhbench::CopyPoseWithMemcpy(state); }
BENCHMARK(BM_PoseMemcpy)->ArgName("bones")->Arg(64)->Arg(128);

VH_BENCH_RATIO("BM_SkeletonUpdateAnimation/bones:64", "BM_PlainPoseBlendAndCompose/bones:64", 0.33);
VH_BENCH_RATIO("BM_SkeletonUpdateAnimation/bones:128", "BM_PlainPoseBlendAndCompose/bones:128", 0.33);
VH_BENCH_LIMIT("BM_SkeletonUpdateAnimation", "heap_allocs_per_update", 0);

}  // namespace
