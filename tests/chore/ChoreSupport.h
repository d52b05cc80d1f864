#pragma once

#include <memory>
#include <string>
#include <vector>

#include "../scene/SceneTestSupport.h"
#include "animation/Animation.h"
#include "animation/AnimationMixer.h"
#include "animation/ComputedValue.h"
#include "animation/KeyframedValue.h"
#include "animation/PlaybackController.h"
#include "animation/AnimOrChore.h"
#include "chore/Chore.h"
#include "chore/ChoreInst.h"
#include "chore/ChoreResource.h"
#include "chore/TransitionMap.h"
#include "reflection/MetaDescribe.h"
#include "scene/AnimationManager.h"
#include "stream/DataStreamFactory.h"
#include "stream/MetaStream.h"

namespace chore_test {

constexpr int32_t kPropertyCode = AnimationValueInterfaceBase::eTypeProperty << 24;

// A float value that computes its controller's time, driving the key it is named after.
class TimeFloat : public AnimatedValueInterface<float> {
public:
    explicit TimeFloat(const Symbol& key, int32_t flags = kPropertyCode) {
        mName = key;
        mFlags = flags;
    }
    void ComputeValue(void* out, PlaybackController*, float time, const float* contributions) override {
        auto* record = static_cast<ComputedValue<float>*>(out);
        record->mValue = time;
        record->mContribution = contributions[0];
    }
};

// The chores of these tests play animations: their operation 3 hands the values to the chore agent instance.
inline const MetaClassDescription* ClipType() { return MetaClassDescription_Typed<Animation>::GetMetaClassDescription(); }
inline const MetaClassDescription* ChoreType() { return MetaClassDescription_Typed<Chore>::GetMetaClassDescription(); }

// Writes the object through its operations 74 and 75 into memory; the file's bytes.
inline std::string WriteObject(void* object, const MetaClassDescription* type) {
    MetaStream out;
    if (!out.AttachToTempStream(ResourceAddress(), MetaStreamParams())) return std::string();
    PerformMetaOperation(object, type, nullptr, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &out);
    PerformMetaOperation(object, type, nullptr, eMetaOpSerializeMain, &Meta::MetaOperation_SerializeMain, &out);
    Ptr<DataStream> file = out.CloseAndDetachStream();
    if (!file) return std::string();
    std::string bytes(static_cast<size_t>(file->GetSize()), '\0');
    DataStreamOp op;
    op.mpBuffer = bytes.data();
    op.mSize = static_cast<uint32_t>(bytes.size());
    file->Read(op);
    return bytes;
}

// Reads the bytes into the object through operations 74 and 75; the result of the first that failed.
inline MetaOpResult ReadObject(std::string& bytes, void* object, const MetaClassDescription* type) {
    Ptr<DataStream> input = DataStreamFactory::CreateMemoryStream(Symbol("read.chore"), bytes.data(), bytes.size());
    MetaStream in;
    if (!input || !in.Attach(input, eMetaStream_Read, MetaStreamParams())) return eMetaOpResultFailure;
    MetaOpResult result =
        PerformMetaOperation(object, type, nullptr, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &in);
    if (result == eMetaOpResultSuccess)
        result = PerformMetaOperation(object, type, nullptr, eMetaOpSerializeMain, &Meta::MetaOperation_SerializeMain, &in);
    in.Close();
    return result;
}

// A keyframed float with the keys given as (time, value) pairs.
inline void AddKeys(KeyframedValue<float>& curve, std::initializer_list<std::pair<float, float>> keys) {
    for (const auto& [time, value] : keys) {
        auto* sample = curve.mSamples.Push_Back();
        sample->mTime = time;
        sample->mValue = value;
        sample->mTangentMode = eTangentKnot;
    }
    curve.Update();
}

// Scenes, agents and controllers for chores: clips and chores live in the object cache under their names.
class ChoreFixture : public SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        for (float& c : kDefaultContribution) c = 1.0f;
        Meta::MetaCreateAnimMixer_InitializeIntrinsics();
        Meta::MetaCreateComputedValue_InitializeIntrinsics();
        mSavedRemap = Chore::spAgentNameRemap;
        Chore::spAgentNameRemap.clear();
        mSavedResetNavCams = ChoreInst::spResetNavCams;
    }
    void TearDown() override {
        // A chore's controller and its resource controllers hold each other until the chore completes.
        for (Ptr<PlaybackController>& controller : mControllers) {
            if ((controller->mFlags.mFlags & PlaybackController::eCompleted) == 0) controller->DoPlaybackEndAndComplete();
            controller->DestroyChoreInstObjData();
        }
        mControllers.clear();
        PlaybackController::GarbageCollect();
        Chore::spAgentNameRemap = mSavedRemap;
        ChoreInst::spResetNavCams = mSavedResetNavCams;
        SceneFixture::TearDown();
    }
    // An animation of values under a cache name; the cache owns it (and the animation its values).
    Animation* CachedClip(const char* name, std::initializer_list<AnimationValueInterfaceBase*> values, float length = 2.0f) {
        auto* clip = static_cast<Animation*>(ClipType()->New());
        clip->mName = Symbol(name);
        clip->mLength = length;
        for (AnimationValueInterfaceBase* v : values) clip->mValues.Push_Back(Ptr<AnimationValueInterfaceBase>(v));
        HandleObjectInfoCache::smSingleton->AddCachedObject(ResourceAddress(Symbol(name)), clip, ClipType());
        return clip;
    }
    // A chore under a cache name (it keeps its own handle); the cache owns it.
    Chore* CachedChore(const char* name) {
        auto* chore = static_cast<Chore*>(ChoreType()->New());
        chore->mName = name;
        HandleBase handle =
            HandleObjectInfoCache::smSingleton->AddCachedObject(ResourceAddress(Symbol(name)), chore, ChoreType());
        chore->SetHandle(Handle<Chore>(handle));
        return chore;
    }
    Ptr<PlaybackController> NewController() {
        Ptr<PlaybackController> controller(new PlaybackController());
        mControllers.push_back(controller);
        return controller;
    }
    Agent* MakeAgent(Scene* scene, const char* name) {
        Ptr<Agent> agent = scene->CreateAgent(name, Handle<PropertySet>(), Vector3(), Quaternion::kIdentity, false, false, {});
        return agent.get();
    }
    static AnimationManager* ManagerOf(Agent* agent) {
        return agent->GetNode() != nullptr ? agent->GetNode()->GetObjData<AnimationManager>(Symbol(), false) : nullptr;
    }

    std::vector<Ptr<PlaybackController>> mControllers;
    Map<String, String> mSavedRemap;
    ChoreInst::ResetStep mSavedResetNavCams = nullptr;
};

}  // namespace chore_test
