#include "SceneTestSupport.h"

#include "animation/Animation.h"
#include "animation/AnimationMixer.h"
#include "animation/ComputedValue.h"
#include "animation/ControllerCallback.h"
#include "animation/KeyframedValue.h"
#include "animation/PlaybackController.h"
#include "scene/AnimationManager.h"
#include "scene/BlockingValue.h"

namespace animation_manager_test {

constexpr int32_t kPropertyCode = AnimationValueInterfaceBase::eTypeProperty << 24;

// A float value with a fixed result, driving the key it is named after.
class FixedFloat : public AnimatedValueInterface<float> {
public:
    FixedFloat(const Symbol& key, float value, int32_t flags = 0) : mValue(value) {
        mName = key;
        mFlags = kPropertyCode | flags;
    }
    void ComputeValue(void* out, PlaybackController*, float, const float* contributions) override {
        auto* record = static_cast<ComputedValue<float>*>(out);
        record->mValue = mValue;
        record->mContribution = contributions[0];
    }
    float mValue;
};

// A float value moving with its controller's time.
class TimedFloat : public AnimatedValueInterface<float> {
public:
    explicit TimedFloat(const Symbol& key) {
        mName = key;
        mFlags = kPropertyCode;
    }
    void ComputeValue(void* out, PlaybackController*, float time, const float* contributions) override {
        auto* record = static_cast<ComputedValue<float>*>(out);
        record->mValue = 10.0f + time;
        record->mContribution = contributions[0];
    }
};

class AnimationManagerTest : public SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        for (float& c : kDefaultContribution) c = 1.0f;
        Meta::MetaCreateAnimMixer_InitializeIntrinsics();
        Meta::MetaCreateComputedValue_InitializeIntrinsics();
        mRoom = MakeScene("Room");
        mAgent = mRoom->CreateAgent("Lamp", Handle<PropertySet>(), Vector3(), Quaternion::kIdentity, false, false, {});
        Runtime()->SetKeyValue<float>(Symbol("Glow"), 0.0f);
        mManager = new AnimationManager();
        mManager->mpAgent = mAgent;
    }
    void TearDown() override {
        delete mManager;
        mAnimations.clear();
        mControllers.clear();
        PlaybackController::GarbageCollect();
        SceneFixture::TearDown();
    }
    PropertySet* Runtime() { return mAgent->GetRuntimeProps(); }
    bool HasManagerCallback(PlaybackController* controller) const {
        ControllerCallback<AnimationManager> probe(mManager, &AnimationManager::RemoveAnimation);
        return controller->mCompletedCallbacks.HasCallback(&probe);
    }
    // An animation of the given values (it owns them).
    Ptr<Animation> MakeAnimation(std::initializer_list<AnimationValueInterfaceBase*> values) {
        mAnimations.push_back(std::make_unique<Animation>());
        for (AnimationValueInterfaceBase* v : values) mAnimations.back()->mValues.Push_Back(Ptr<AnimationValueInterfaceBase>(v));
        return Ptr<Animation>(mAnimations.back().get());
    }
    Ptr<PlaybackController> Play(Ptr<Animation> animation, const char* name = "") {
        Ptr<PlaybackController> controller(new PlaybackController());
        controller->SetName(Symbol(name));
        controller->_SetCachedContribution(1.0f, true);
        controller->Play();
        mManager->ApplyAnimation(controller, animation, AnimationManager::eModeAll);
        mControllers.push_back(controller);
        return controller;
    }
    float Glow(PropertySet* set) {
        float value = -1.0f;
        set->GetKeyValue<float>(Symbol("Glow"), value, PropertySet::eSearchOwn);
        return value;
    }

    Scene* mRoom = nullptr;
    Ptr<Agent> mAgent;
    AnimationManager* mManager = nullptr;
    std::vector<std::unique_ptr<Animation>> mAnimations;
    std::vector<Ptr<PlaybackController>> mControllers;
};

TEST_F(AnimationManagerTest, AnimationsOnOneKeyShareAnEntryUntilTheLastLeaves) {
    Ptr<PlaybackController> a = Play(MakeAnimation({new FixedFloat(Symbol("Glow"), 3.0f)}), "a");
    Ptr<PlaybackController> b = Play(MakeAnimation({new FixedFloat(Symbol("Glow"), 3.0f)}), "b");
    EXPECT_EQ(mManager->mRuntimeEntries.Count(), 1);
    EXPECT_EQ(mManager->FindAnimation(Symbol("b")), b);
    EXPECT_FALSE(mManager->FindAnimation(Symbol("c")));

    AnimationManager::UpdateAnimationManagers(-2);
    EXPECT_EQ(Glow(Runtime()), 3.0f);

    a->DoPlaybackEndAndComplete();  // its completed callback removes it
    EXPECT_EQ(mManager->mRuntimeEntries.Count(), 1);
    EXPECT_FALSE(mManager->FindAnimation(Symbol("a")));
    mManager->RemoveAnimation(b.get());
    EXPECT_EQ(mManager->mRuntimeEntries.Count(), 0);
    EXPECT_EQ(Glow(Runtime()), 3.0f);  // a runtime key keeps its last value
    EXPECT_FALSE(HasManagerCallback(b.get()));  // (the agent's mover keeps its own)
}

TEST_F(AnimationManagerTest, EqualValuesAreWrittenOnlyWhenForced) {
    Play(MakeAnimation({new FixedFloat(Symbol("Glow"), 3.0f)}));
    AnimationManager::AnimatedPropertyValue* entry = mManager->mRuntimeEntries.First();
    ASSERT_NE(entry, nullptr);
    // The compare set already holds the mixed value; the target set (runtime) does not.
    PropertySet compare;
    compare.SetKeyValue<float>(Symbol("Glow"), 3.0f);
    entry->mpMixer->mFlags &= ~AnimationValueInterfaceBase::eForceWrite;
    mManager->UpdatePropertyValues(&compare, Runtime(), mManager->mRuntimeEntries);
    EXPECT_EQ(Glow(Runtime()), 0.0f);

    entry->mpMixer->mFlags |= AnimationValueInterfaceBase::eForceWrite;
    mManager->UpdatePropertyValues(&compare, Runtime(), mManager->mRuntimeEntries);
    EXPECT_EQ(Glow(Runtime()), 3.0f);
    EXPECT_EQ(entry->mpMixer->mFlags & AnimationValueInterfaceBase::eForceWrite, 0);

    // A mixer with nothing active contributes 0: the key keeps its own value.
    Runtime()->SetKeyValue<float>(Symbol("Glow"), 8.0f);
    mControllers[0]->_SetCachedContribution(0.0f, true);
    entry->mpMixer->mFlags |= AnimationValueInterfaceBase::eForceWrite;
    mManager->UpdateAnimation(-2);
    EXPECT_EQ(Glow(Runtime()), 8.0f);
}

// An update skips keys whose inputs did not move, but never misses a moved controller or a key written by
// someone else.
TEST_F(AnimationManagerTest, UnmovedKeysAreSkippedButNeverMissed) {
    Ptr<PlaybackController> c = Play(MakeAnimation({new TimedFloat(Symbol("Glow"))}));
    mManager->UpdateAnimation(-2);
    EXPECT_EQ(Glow(Runtime()), 10.0f);
    mManager->UpdateAnimation(-2);
    EXPECT_EQ(Glow(Runtime()), 10.0f);
    Runtime()->SetKeyValue<float>(Symbol("Glow"), 99.0f);
    mManager->UpdateAnimation(-2);
    EXPECT_EQ(Glow(Runtime()), 10.0f);
    c->_SetCachedTime(2.0f);
    mManager->UpdateAnimation(-2);
    EXPECT_EQ(Glow(Runtime()), 12.0f);
    c->_SetCachedContribution(0.0f, true);  // nothing applies: the key keeps what it holds
    Runtime()->SetKeyValue<float>(Symbol("Glow"), 5.0f);
    mManager->UpdateAnimation(-2);
    EXPECT_EQ(Glow(Runtime()), 5.0f);
}

TEST_F(AnimationManagerTest, MissingKeysAreDroppedAndForeignTypesNeverWritten) {
    // "Count" is an int key driven by a float value.
    Runtime()->SetKeyValue<int>(Symbol("Count"), 7);
    Play(MakeAnimation({new FixedFloat(Symbol("Nowhere"), 1.0f), new FixedFloat(Symbol("Glow"), 2.0f),
                        new FixedFloat(Symbol("Count"), 4.0f)}));
    EXPECT_EQ(mManager->mRuntimeEntries.Count(), 2);
    EXPECT_FALSE(Runtime()->ExistKey(Symbol("Nowhere"), true));
    mManager->UpdateAnimation(-2);
    mManager->UpdateAnimation(-2);
    EXPECT_EQ(Glow(Runtime()), 2.0f);
    int count = 0;
    EXPECT_TRUE(Runtime()->GetKeyValue<int>(Symbol("Count"), count));
    EXPECT_EQ(count, 7);
}

TEST_F(AnimationManagerTest, TransientKeysLeaveWithTheirLastController) {
    mAgent->GetNode()->mLocalXform.mTrans = Vector3(4, 5, 6);
    constexpr int32_t kTransient = AnimationValueInterfaceBase::eTransientProperty;
    Ptr<PlaybackController> c = Play(MakeAnimation(
        {new FixedFloat(Symbol("Glow"), 6.0f, kTransient), new FixedFloat(Scene::kSceneLocationInfo, 0.0f, kTransient)}));
    // A location value records the node's transform in the runtime set first.
    LocationInfo info;
    ASSERT_TRUE(Runtime()->GetKeyValue<LocationInfo>(Scene::kSceneLocationInfo, info));
    ExpectNear(info.mInitialLocalTransform.mTrans, 4, 5, 6);

    mManager->UpdateAnimation(-2);
    EXPECT_EQ(Glow(&mAgent->mAgentTransientProps), 6.0f);
    EXPECT_EQ(Glow(Runtime()), 0.0f);
    c->DoPlaybackEndAndComplete();
    EXPECT_EQ(mManager->mTransientEntries.Count(), 0);
    EXPECT_FALSE(mAgent->mAgentTransientProps.ExistKey(Symbol("Glow"), false));
}

TEST_F(AnimationManagerTest, StuckControllersKeepNoCallbackIntoAFreedManager) {
    Play(MakeAnimation({new FixedFloat(Symbol("Glow"), 1.0f)}));
    Play(MakeAnimation({new FixedFloat(Symbol("Glow"), 2.0f)}));
    // The first controller in the set no longer completes into the manager, so it never leaves.
    PlaybackController* stuck = mManager->mpControllers.begin()->get();
    stuck->mCompletedCallbacks.RemoveCallbacks(mManager);
    PlaybackController* other = mControllers[0].get() == stuck ? mControllers[1].get() : mControllers[0].get();
    ASSERT_TRUE(HasManagerCallback(other));

    mManager->RemoveAll();
    EXPECT_EQ(mManager->mpControllers.size(), 2u);  // gave up
    EXPECT_FALSE(HasManagerCallback(other));
    delete mManager;
    mManager = nullptr;
    other->DoPlaybackEndAndComplete();  // under the address sanitizer a call into the manager would fail here
}

// Blocking values ---------------------------------------------------------------------------------------------

class FixedTransform : public AnimatedValueInterface<Transform> {
public:
    FixedTransform(const Transform& value, bool additive) : mValue(value) {
        if (additive) mFlags |= eAdditive;
        mFlags |= AnimationValueInterfaceBase::eTypeAbsoluteNode << 24;
    }
    void ComputeValue(void* out, PlaybackController*, float, const float* c) override {
        auto* record = static_cast<ComputedValue<Transform>*>(out);
        if (mFlags & eAdditive) {
            record->mAdditiveValue = mValue;
        } else {
            record->mValue = mValue;
            record->mContribution = record->mRotationContribution = c[0];
        }
    }
    Transform mValue;
};

TEST_F(AnimationManagerTest, SpaceIdentifiers) {
    Ptr<Agent> table = mRoom->CreateAgent("Table", Handle<PropertySet>(), Vector3(), Quaternion::kIdentity, false, false, {});
    Ptr<Node> hand = Node::Allocate();
    hand->mName = Symbol("Hand");
    hand->SetAgent(table.get());
    EXPECT_EQ(BlockingValue::GenerateSpaceGuidFromParentNode(Ptr<Node>()), 0u);
    EXPECT_EQ(BlockingValue::GenerateSpaceGuidFromParentNode(hand), 0u);  // identity, no parent
    hand->AttachTo(table->GetNode(), false);
    EXPECT_EQ(BlockingValue::GenerateSpaceGuidFromParentNode(hand), 0u);  // identity ancestors
    table->GetNode()->mLocalXform.mTrans = Vector3(0.0f, 0.0f, 0.0002f);   // squared: 4e-8
    EXPECT_EQ(BlockingValue::GenerateSpaceGuidFromParentNode(hand), 0xD2758A0AF7084DCFull);
    table->GetNode()->mLocalXform.mTrans = Vector3(0.0f, 0.0f, 0.00005f);  // squared: 2.5e-9
    EXPECT_EQ(BlockingValue::GenerateSpaceGuidFromParentNode(hand), 0u);
    hand->AttachTo(nullptr, false);
}

TEST_F(AnimationManagerTest, BlockingOffsetsApplyInTheTargetedSpaceOnly) {
    const Quaternion quarterY(0.0f, 0.70710678f, 0.0f, 0.70710678f);
    FixedTransform base(Transform(Quaternion::kIdentity, Vector3(0, 0, 2)), false);
    FixedTransform offset(Transform(Quaternion::kIdentity, Vector3(1, 0, 0)), true);
    FixedTransform turn(Transform(quarterY, Vector3(1, 0, 0)), true);
    FixedTransform plain(Transform(quarterY, Vector3(1, 0, 0)), false);  // not additive: changes nothing
    KeyframedValue<unsigned long long> space;
    space.mSamples.Push_Back()->mValue = 5;
    space.Update();

    struct Case {
        const char* mName;
        const char* mAgent;
        FixedTransform* mOffset;
        KeyframedValue<unsigned long long>* mSpace;
        Vector3 mExpected;
    };
    const Case cases[] = {
        {"no agent", "Nobody", &offset, &space, Vector3(1, 0, 2)},
        {"world space, no target", "Lamp", &offset, nullptr, Vector3(1, 0, 2)},
        {"other space", "Lamp", &offset, &space, Vector3(0, 0, 2)},
        {"turned", "Lamp", &turn, nullptr, Vector3(3, 0, 0)},
        {"not additive", "Lamp", &plain, nullptr, Vector3(0, 0, 2)},
    };
    Ptr<PlaybackController> parent(new PlaybackController());
    for (const Case& c : cases) {
        Ptr<PlaybackController> controller(new PlaybackController());
        controller->SetParent(parent);
        BlockingValue value;
        value.Initialize(c.mAgent, &base, c.mOffset, c.mSpace, nullptr, nullptr, nullptr, controller);
        EXPECT_EQ(value.mName, base.mName);
        EXPECT_EQ(value.GetType(), AnimationValueInterfaceBase::eTypeAbsoluteNode);
        ComputedValue<Transform> out;
        value.ComputeValue(&out, controller.get(), 0.0f, kDefaultContribution);
        ExpectNear(out.mValue.mTrans, c.mExpected.x, c.mExpected.y, c.mExpected.z);

        controller->DoPlaybackEndAndComplete();
        EXPECT_EQ(controller->mCompletedCallbacks.GetNumCallbacks(), 0) << c.mName;
        ComputedValue<Transform> untouched;
        untouched.mValue.mTrans = Vector3(9, 9, 9);
        value.ComputeValue(&untouched, controller.get(), 0.0f, kDefaultContribution);
        ExpectNear(untouched.mValue.mTrans, 9, 9, 9);
        controller->SetParent(Ptr<PlaybackController>());
    }

    // A value that goes before its controller completes leaves no callback behind; a dead agent skips the test.
    Ptr<Agent> doomed = mRoom->CreateAgent("Doomed", Handle<PropertySet>(), Vector3(), Quaternion::kIdentity, false, false, {});
    Ptr<PlaybackController> controller(new PlaybackController());
    {
        BlockingValue value;
        value.Initialize("Doomed", &base, &offset, &space, nullptr, nullptr, nullptr, controller);
        Agent::FreeAgent(doomed);
        ComputedValue<Transform> out;
        value.ComputeValue(&out, controller.get(), 0.0f, kDefaultContribution);
        ExpectNear(out.mValue.mTrans, 1, 0, 2);
    }
    EXPECT_EQ(controller->mCompletedCallbacks.GetNumCallbacks(), 0);
}

}  // namespace animation_manager_test
