// Mesh animation per frame.
// - Bone palettes of one skinned mesh, 4 palettes x 60 bones, built on a frame heap, beside copying the first
//   three columns of each bone's matrix into one preallocated buffer in a plain loop. Goal: >= 0.5x.
// - Texture animation of 100 objects x 2 textures x 3 components mixed and written to the agents' runtime
//   keys, beside setting the same floats on the runtime sets directly. Goal: >= 0.3x.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "animation/AnimationMixer.h"
#include "animation/ComputedValue.h"
#include "animation/PlaybackController.h"
#include "core/SaveLoadManager.h"
#include "foundation/memory/LinearHeap.h"
#include "mesh/RenderObject_Mesh.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaIntrinsicOperations.h"
#include "render/ZqEffectBufferContents.h"
#include "render/ZqEffectParameterType.h"
#include "resource/HandleObjectInfoCache.h"
#include "resource/address/ResourceAddress.h"
#include "scene/Agent.h"
#include "scene/Scene.h"
#include "skeleton/Skeleton.h"
#include "skeleton/SkeletonInstance.h"
#include "support/EngineStart.h"
#include "support/Ratio.h"

namespace VH_BENCH_UNIT {

constexpr int kPalettes = 4;
constexpr int kBones = 60;
constexpr int kObjects = 100;
constexpr int kTextures = 2;
constexpr int kComponents = 3;

void StartEngineParts() {
    static bool started = false;
    if (started) return;
    started = true;
    vhbench::StartHeapsAndStoredForms();
    vhbench::StartHandleCache();
    ZqEffectParameterUtil::Initialize();
    Meta::MetaCreateAnimMixer_InitializeIntrinsics();
    for (float& c : kDefaultContribution) c = 1.0f;
}

// ---- Bone palettes

struct SkinnedSetup {
    Handle<Skeleton> mSkeleton;
    SkeletonInstance mInstance;
    MeshInstance mRecord;
    SkinnedSetup() {
        StartEngineParts();
        const MetaClassDescription* type = MetaClassDescription_Typed<Skeleton>::GetMetaClassDescription();
        auto* skeleton = static_cast<Skeleton*>(type->New());
        for (int b = 0; b < kBones; ++b) {
            Skeleton::Entry* entry = skeleton->mEntries.Push_Back();
            entry->mJointName = Symbol(("bone_" + std::to_string(b)).c_str());
            entry->mParentIndex = b - 1;
            entry->mLocalPos = Vector3(0.0f, 0.1f, 0.0f);
        }
        mSkeleton = Handle<Skeleton>(HandleObjectInfoCache::smSingleton->AddCachedObject(
            ResourceAddress(Symbol("bench_palettes.skl"), ResourceAddress::kCache), skeleton, type));
        mInstance.Initialize(nullptr, nullptr, mSkeleton);
        mRecord.mBonePaletteInstances.SetSize(kPalettes);
        for (int p = 0; p < kPalettes; ++p)
            for (int b = 0; b < kBones; ++b) mRecord.mBonePaletteInstances[p].mSkeletonEntries.Push_Back((b * 7 + p) % kBones);
    }
};

void BM_MeshSkeletonParameters(benchmark::State& state) {
    SkinnedSetup setup;
    auto* object = new RenderObject_Mesh(nullptr);
    LinearHeap heap;
    RenderObject_Mesh::FrameInstanceContext context;
    for (auto _ : state) {
        heap.FreeAll();
        object->_UpdateSkeletonParameters(heap, setup.mRecord, context, &setup.mInstance);
        benchmark::DoNotOptimize(context.mpBonePalettes);
    }
    if (context.mBonePaletteCount != kPalettes) state.SkipWithError("no palettes");
    delete object;
    state.SetItemsProcessed(state.iterations() * kPalettes * kBones);
}
BENCHMARK(BM_MeshSkeletonParameters);

void BM_BaselineCopyBoneColumns(benchmark::State& state) {
    SkinnedSetup setup;
    std::vector<float> buffer(size_t(kPalettes * kBones * 12));
    const Matrix4* matrices = setup.mInstance.GetSkinningMatrices();
    for (auto _ : state) {
        float* out = buffer.data();
        for (int p = 0; p < kPalettes; ++p) {
            const DCArray<int>& entries = setup.mRecord.mBonePaletteInstances[p].mSkeletonEntries;
            for (int b = 0; b < kBones; ++b) {
                const Matrix4& m = matrices[entries[b]];
                for (int c = 0; c < 3; ++c)
                    for (int r = 0; r < 4; ++r) *out++ = m.m[r][c];
            }
        }
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPalettes * kBones);
}
BENCHMARK(BM_BaselineCopyBoneColumns);

// ---- Texture animation

float gFrameValue = 0.0f;

class FrameFloat : public AnimatedValueInterface<float> {
public:
    explicit FrameFloat(float offset) : mOffset(offset) {}
    void ComputeValue(void* out, PlaybackController*, float, const float* contributions) override {
        auto* record = static_cast<ComputedValue<float>*>(out);
        record->mValue = gFrameValue + mOffset;
        record->mContribution = contributions[0];
    }
    float mOffset;
};

struct AnimatedTextures {
    Scene mScene;
    std::vector<Ptr<Agent>> mAgents;
    std::vector<RenderObject_Mesh*> mObjects;
    std::vector<std::unique_ptr<FrameFloat>> mValues;
    Ptr<PlaybackController> mController;
    std::vector<Symbol> mKeys;  // per texture and component, as the object writes them

    AnimatedTextures() {
        StartEngineParts();
        mScene.mName = "BenchTextures";
        mScene.mbActive = true;
        Scene::msActiveSceneList.PushBack(&mScene);
        mController = new PlaybackController();
        mController->_SetCachedContribution(1.0f, true);
        mController->Play();
        const char* components[kComponents] = {"Move U", "Move V", "Scale U"};
        for (int t = 0; t < kTextures; ++t)
            for (const char* c : components)
                mKeys.push_back(Symbol(("tex_" + std::to_string(t) + " - " + c).c_str()));
        for (int a = 0; a < kObjects; ++a) {
            Ptr<Agent> agent = mScene.CreateAgent(("agent_" + std::to_string(a)).c_str(), Handle<PropertySet>(),
                                                  Vector3(), Quaternion::kIdentity, false, false, {});
            auto* object = new RenderObject_Mesh(nullptr);
            object->mpAgent = agent;
            object->mbPreparedToDraw = true;
            for (int t = 0; t < kTextures; ++t) {
                LegacyTextureAnimatedValues* record = object->mLegacyTextureAnimations.Push_Back();
                record->mTextureName = Symbol(("tex_" + std::to_string(t) + ".d3dtx").c_str());
                record->mTextureNameWithoutExtension = Symbol(("tex_" + std::to_string(t)).c_str());
                for (int c = 0; c < kComponents; ++c) {
                    auto* mixer = new AnimationMixer<float>();
                    mValues.push_back(std::make_unique<FrameFloat>(float(c)));
                    mixer->AddValue(mController.get(), Ptr<AnimationValueInterfaceBase>(mValues.back().get()),
                                    Handle<TransitionMap>(), kDefaultContribution, 1);
                    record->mTransformMixers[c] = mixer;
                }
            }
            for (const Symbol& key : mKeys) agent->GetRuntimeProps()->SetKeyValue<float>(key, 0.0f);
            mAgents.push_back(agent);
            mObjects.push_back(object);
        }
    }
    ~AnimatedTextures() {
        for (RenderObject_Mesh* object : mObjects) {
            object->mpAgent = nullptr;
            delete object;
        }
        for (Ptr<Agent>& agent : mAgents) Agent::FreeAgent(agent);
        mController = nullptr;
        PlaybackController::GarbageCollect();
        Scene::msActiveSceneList.RemoveIfLinked(&mScene);
        SaveLoadManager::ClearRuntimeProperties(true);
    }
};

void BM_MeshTextureAnimationUpdate(benchmark::State& state) {
    AnimatedTextures room;
    for (auto _ : state) {
        gFrameValue += 1.0f;
        for (RenderObject_Mesh* object : room.mObjects) object->UpdateAnimation();
    }
    float check = 0.0f;
    room.mAgents[0]->GetRuntimeProps()->GetKeyValue<float>(room.mKeys[0], check);
    if (check != gFrameValue) state.SkipWithError("the key was not written");
    state.SetItemsProcessed(state.iterations() * kObjects * kTextures * kComponents);
}
BENCHMARK(BM_MeshTextureAnimationUpdate);

void BM_BaselineSetRuntimeFloats(benchmark::State& state) {
    AnimatedTextures room;
    for (auto _ : state) {
        gFrameValue += 1.0f;
        for (Ptr<Agent>& agent : room.mAgents) {
            PropertySet* runtime = agent->GetRuntimeProps();
            for (int k = 0; k < kTextures * kComponents; ++k)
                runtime->SetKeyValue<float>(room.mKeys[size_t(k)], gFrameValue + float(k % kComponents));
        }
    }
    state.SetItemsProcessed(state.iterations() * kObjects * kTextures * kComponents);
}
BENCHMARK(BM_BaselineSetRuntimeFloats);

}  // namespace VH_BENCH_UNIT

VH_BENCH_RATIO("BM_MeshSkeletonParameters", "BM_BaselineCopyBoneColumns", 0.5);
VH_BENCH_RATIO("BM_MeshTextureAnimationUpdate", "BM_BaselineSetRuntimeFloats", 0.3);
