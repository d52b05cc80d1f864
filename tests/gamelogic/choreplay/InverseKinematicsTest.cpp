#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "../../chore/ChoreSupport.h"
#include "foundation/math/Node.h"
#include "gamelogic/choreplay/InverseKinematics.h"
#include "reflection/ObjData.h"
#include "skeleton/Skeleton.h"
#include "skeleton/SkeletonInstance.h"

namespace {

using chore_test::ChoreFixture;

std::vector<std::string> gIKBackEndLog;

// The name of a bone of the test skeleton (symbols keep only their hash).
std::string BoneName(const Symbol& bone) {
    for (const char* name : {"root", "spine", "arm", "hand", "pelvis"})
        if (bone == Symbol(name)) return name;
    return "?";
}

class FakeIKChain : public IKChain {
public:
    void SetTarget(const Transform& target) override {
        mTarget = target;
        gIKBackEndLog.push_back("target");
    }
    void Reset() override { gIKBackEndLog.push_back("reset"); }
    ~FakeIKChain() override { gIKBackEndLog.push_back("chain gone"); }
    Transform mTarget;
};

// A back end that records what it is asked and answers one bone's transform.
class FakeIKSkeleton : public IKSkeleton {
public:
    void Bind(SkeletonInstance*) override {}
    IKChain* CreateChain(const Symbol& endBone, int length, bool matchRotation) override {
        gIKBackEndLog.push_back("chain " + BoneName(endBone) + " " + std::to_string(length) +
                                (matchRotation ? " match" : ""));
        spLastChain = new FakeIKChain();
        return spLastChain;
    }
    void Update(SkeletonInstance*) override { gIKBackEndLog.push_back("solve"); }
    bool GetBoneTransform(const Symbol& bone, Transform& out) override {
        if (bone != Symbol("hand")) return false;
        out = Transform(Quaternion(Vector3(0, 1, 0), 0.5f), Vector3(2, 4, 6));
        return true;
    }
    static inline FakeIKChain* spLastChain = nullptr;
};
IKSkeleton* MakeFakeIKSkeleton() { return new FakeIKSkeleton(); }

class InverseKinematicsTest : public ChoreFixture {
protected:
    void SetUp() override {
        ChoreFixture::SetUp();
        gIKBackEndLog.clear();
        mSavedFactory = IKSkeleton::spFactory;
        IKSkeleton::spFactory = &MakeFakeIKSkeleton;
        const MetaClassDescription* type = MetaClassDescription_Typed<Skeleton>::GetMetaClassDescription();
        auto* skeleton = static_cast<Skeleton*>(type->New());
        const char* names[] = {"root", "spine", "arm", "hand"};
        for (int i = 0; i < 4; ++i) {
            Skeleton::Entry* entry = skeleton->mEntries.Push_Back();
            entry->mJointName = Symbol(names[i]);
            entry->mParentIndex = i - 1;
            entry->mLocalPos = Vector3(0, i == 0 ? 0.0f : 1.0f, 0);
        }
        mSkeleton = Handle<Skeleton>(
            HandleObjectInfoCache::smSingleton->AddCachedObject(ResourceAddress(Symbol("body.skl")), skeleton, type));
        mRoom = MakeScene("Room");
        mHero = MakeAgent(mRoom, "Hero");
        mInstance = new SkeletonInstance();
        mHero->GetNode()->AddObjData(mInstance, Symbol());
        ASSERT_TRUE(mInstance->Initialize(mHero, mHero->GetNode(), mSkeleton));
        mController = NewController();
        mAgentInst = std::make_unique<ChoreAgentInst>();
        mAgentInst->SetAgent(mHero);
    }
    void TearDown() override {
        IKSkeleton::spFactory = mSavedFactory;
        mAgentInst.reset();
        mController = nullptr;
        ChoreFixture::TearDown();
    }
    MetaOpResult AddToChoreInst(InverseKinematicsBase& ik) {
        Meta::AddToChoreInstInfo info;
        info.mpChoreAgentInst = mAgentInst.get();
        info.mpChoreResource = &mResource;
        info.mpController = mController.get();
        return InverseKinematicsBase::MetaOperation_AddToChoreInst(&ik, nullptr, nullptr, &info);
    }
    // An animation in the cache with one bone value for "arm".
    Handle<Animation> CachedTarget(float length) {
        const MetaClassDescription* type = MetaClassDescription_Typed<Animation>::GetMetaClassDescription();
        auto* animation = static_cast<Animation*>(type->New());
        animation->mLength = length;
        mArmValue = new FixedArm();
        animation->mValues.Push_Back(Ptr<AnimationValueInterfaceBase>(mArmValue));
        return Handle<Animation>(
            HandleObjectInfoCache::smSingleton->AddCachedObject(ResourceAddress(Symbol("reach.anm")), animation, type));
    }
    class FixedArm : public AnimatedValueInterface<Transform> {
    public:
        FixedArm() {
            mName = Symbol("arm");
            mFlags = eHomogenous;
            SetType(eTypeSkeletonBone);
        }
        void ComputeValue(void* out, PlaybackController*, float, const float*) override {
            auto* record = static_cast<ComputedValue<Transform>*>(out);
            record->mValue = Transform(Quaternion(Vector3(0, 0, 1), 1.5707963f), Vector3(0, 2, 0));
        }
    };

    IKSkeleton::Factory mSavedFactory = nullptr;
    Handle<Skeleton> mSkeleton;
    Scene* mRoom = nullptr;
    Agent* mHero = nullptr;
    SkeletonInstance* mInstance = nullptr;
    Ptr<PlaybackController> mController;
    std::unique_ptr<ChoreAgentInst> mAgentInst;
    ChoreResource mResource;
    FixedArm* mArmValue = nullptr;
};

std::vector<std::string> ValueNames(const InverseKinematicsBase& ik) {
    std::vector<std::string> names;
    for (int i = 0; i < ik.GetNumIKValues(); ++i) names.push_back(BoneName(ik.GetIKValue(i)->mName));
    return names;
}

TEST_F(InverseKinematicsTest, WithoutABackEndTheObjectHasNoValuesAndNoChain) {
    IKSkeleton::spFactory = nullptr;
    InverseKinematicsAttach attach;
    mResource.mResourceProperties.SetKeyValue<Symbol>(InverseKinematicsAttach::kPropKeyTargetNode, Symbol("hand"));
    EXPECT_EQ(AddToChoreInst(attach), eMetaOpResultSuccess);
    EXPECT_EQ(attach.GetNumIKValues(), 0);
    EXPECT_EQ(attach.mpChain, nullptr);
    EXPECT_EQ(attach.mTargetNode, Symbol("hand"));
    EXPECT_EQ(attach.mChainLength, 1);  // no key: the module default
    // An agent without a skeleton instance leaves the object unbound.
    IKSkeleton::spFactory = &MakeFakeIKSkeleton;
    mAgentInst->SetAgent(MakeAgent(mRoom, "Plain"));
    InverseKinematicsAttach unbound;
    EXPECT_EQ(AddToChoreInst(unbound), eMetaOpResultSuccess);
    EXPECT_EQ(unbound.mpSkeletonInstance, nullptr);
    EXPECT_EQ(unbound.GetNumIKValues(), 0);
}

TEST_F(InverseKinematicsTest, ChainsFollowTheResourceProperties) {
    mResource.mResourceProperties.SetKeyValue<Symbol>(InverseKinematicsAttach::kPropKeyTargetNode, Symbol("hand"));
    mResource.mResourceProperties.SetKeyValue<int32_t>(InverseKinematicsAttach::kPropKeyChainLength, 2);
    InverseKinematicsAttach attach;
    EXPECT_EQ(AddToChoreInst(attach), eMetaOpResultSuccess);
    EXPECT_EQ(ValueNames(attach), (std::vector<std::string>{"hand", "arm"}));
    const IKAnimatedValue* hand = attach.GetIKValue(0);
    EXPECT_EQ(hand->GetType(), AnimationValueInterfaceBase::eTypeSkeletonBone);
    EXPECT_NE(hand->mFlags & AnimationValueInterfaceBase::eHomogenous, 0);
    ASSERT_NE(attach.mpChain, nullptr);
    EXPECT_EQ(gIKBackEndLog, (std::vector<std::string>{"chain hand 2"}));
    EXPECT_EQ(mInstance->GetNumInverseKinematics(), 1);
    EXPECT_NE(mInstance->GetNode(Symbol("arm"))->mFlags & SklNodeData::eIKDriven, 0u);
    EXPECT_EQ(mInstance->GetNode(Symbol("spine"))->mFlags & SklNodeData::eIKDriven, 0u);

    // The controller completing takes the object off the skeleton and its callbacks off the properties.
    mController->DoPlaybackEndAndComplete();
    EXPECT_EQ(mInstance->GetNumInverseKinematics(), 0);
    EXPECT_EQ(attach.mpSkeletonInstance, nullptr);
    EXPECT_EQ(attach.mpProperties, nullptr);
    EXPECT_FALSE(mResource.mResourceProperties.RemoveAllCallbacks(&attach, Symbol()));
    EXPECT_EQ(mInstance->GetNode(Symbol("arm"))->mFlags & SklNodeData::eIKDriven, 0u);
}

TEST_F(InverseKinematicsTest, EntriesRunToTheRootWhileValuesCoverTheChainLength) {
    struct Case {
        const char* target;
        int length;
        int entries;
        std::vector<std::string> values;
        bool chain;
    };
    const Case cases[] = {
        {"hand", 0, 4, {}, true},                       // entries, no values
        {"hand", 3, 4, {"hand", "arm", "spine"}, true},
        {"arm", 9, 3, {"arm", "spine", "root"}, true},  // longer than the way to the root
        {"pelvis", 2, 0, {}, true},                     // no such bone: nothing, the chain is still asked for
    };
    const Handle<Animation> target = CachedTarget(3.0f);
    for (const Case& c : cases) {
        mResource.mResourceProperties.SetKeyValue<Symbol>(InverseKinematics::kPropKeyTargetNode, Symbol(c.target));
        mResource.mResourceProperties.SetKeyValue<int32_t>(InverseKinematics::kPropKeyChainLength, c.length);
        InverseKinematics ik;
        ik.SetTargetAnimation(target);
        EXPECT_EQ(AddToChoreInst(ik), eMetaOpResultSuccess);
        EXPECT_EQ(ik.mEntries.GetSize(), c.entries) << c.target << " " << c.length;
        EXPECT_EQ(ValueNames(ik), c.values) << c.target << " " << c.length;
        EXPECT_EQ(ik.mpChain != nullptr, c.chain) << c.target;
        if (c.entries == 4) {
            EXPECT_EQ(ik.mEntries[0].mpNode, mInstance->GetNode(Symbol("hand")));
            EXPECT_EQ(ik.mEntries[1].mpTargetValue.get(), mArmValue);
            EXPECT_EQ(ik.mEntries[0].mpTargetValue.get(), nullptr);
        }
    }
    // Without a target animation nothing is built, not even a chain.
    gIKBackEndLog.clear();
    InverseKinematics none;
    EXPECT_EQ(AddToChoreInst(none), eMetaOpResultSuccess);
    EXPECT_EQ(none.mEntries.GetSize(), 0);
    EXPECT_EQ(none.mpChain, nullptr);
    EXPECT_TRUE(gIKBackEndLog.empty());
}

TEST_F(InverseKinematicsTest, TheTargetIsTheEndBoneInTheAnimationOverTheRestPose) {
    mResource.mResourceProperties.SetKeyValue<Symbol>(InverseKinematics::kPropKeyTargetNode, Symbol("hand"));
    InverseKinematics ik;
    ik.SetTargetAnimation(CachedTarget(3.0f));
    ASSERT_EQ(AddToChoreInst(ik), eMetaOpResultSuccess);
    ik.BeginUpdate();
    ASSERT_NE(FakeIKSkeleton::spLastChain, nullptr);
    // root (0,0,0), spine +1 y, arm from the animation: +2 y turned a quarter about z, hand +1 y along the
    // turned arm: (-1, 3, 0).
    const Transform& t = FakeIKSkeleton::spLastChain->mTarget;
    EXPECT_NEAR(t.mTrans.x, -1.0f, 1e-5f);
    EXPECT_NEAR(t.mTrans.y, 3.0f, 1e-5f);
    EXPECT_NEAR(t.mTrans.z, 0.0f, 1e-5f);
}

TEST_F(InverseKinematicsTest, AttachTargetsANodeInTheSkeletonAgentsSpace) {
    mHero->GetNode()->mLocalXform = Transform(Quaternion(Vector3(0, 1, 0), 1.5707963f), Vector3(3, 0, 0));
    mHero->GetNode()->Invalidate();
    InverseKinematicsAttach attach;
    mResource.mResourceProperties.SetKeyValue<Symbol>(InverseKinematicsAttach::kPropKeyTargetNode, Symbol("hand"));
    mResource.mResourceProperties.SetKeyValue<Symbol>(InverseKinematicsAttach::kPropKeyAttachAgent, Symbol("default"));
    mResource.mResourceProperties.SetKeyValue<Symbol>(InverseKinematicsAttach::kPropKeyAttachNode, Symbol("default"));
    ASSERT_EQ(AddToChoreInst(attach), eMetaOpResultSuccess);
    EXPECT_EQ(attach._GetAttachNode(), mHero->GetNode());
    attach.BeginUpdate();
    Transform t = FakeIKSkeleton::spLastChain->mTarget;
    EXPECT_NEAR(t.mTrans.Length(), 0.0f, 1e-5f);
    EXPECT_NEAR(std::fabs(t.mRot.w), 1.0f, 1e-5f);

    // Another agent's root, 2 ahead along the world's x: in the hero's turned space it lies along +z.
    Agent* other = MakeAgent(mRoom, "Other");
    other->GetNode()->mLocalXform = Transform(Quaternion::kIdentity, Vector3(5, 0, 0));
    other->GetNode()->Invalidate();
    attach.SetAttachAgent(Symbol("Other"));
    attach.BeginUpdate();
    t = FakeIKSkeleton::spLastChain->mTarget;
    EXPECT_NEAR(t.mTrans.x, 0.0f, 1e-5f);
    EXPECT_NEAR(t.mTrans.z, 2.0f, 1e-5f);
    // An agent that does not exist: no target is set.
    gIKBackEndLog.clear();
    attach.SetAttachAgent(Symbol("Nobody"));
    attach.BeginUpdate();
    EXPECT_TRUE(gIKBackEndLog.empty());
}

TEST_F(InverseKinematicsTest, ARewindResetsTheChainBetweenTargetAndSolve) {
    mResource.mResourceProperties.SetKeyValue<Symbol>(InverseKinematicsAttach::kPropKeyTargetNode, Symbol("hand"));
    mResource.mResourceProperties.SetKeyValue<Symbol>(InverseKinematicsAttach::kPropKeyAttachAgent, Symbol("default"));
    mResource.mResourceProperties.SetKeyValue<Symbol>(InverseKinematicsAttach::kPropKeyAttachNode, Symbol("default"));
    InverseKinematicsAttach attach;
    ASSERT_EQ(AddToChoreInst(attach), eMetaOpResultSuccess);
    gIKBackEndLog.clear();
    for (float time : {1.0f, 2.0f, 0.5f}) {
        mController->_SetCachedTime(time);
        mInstance->mbIKRequested = true;
        mInstance->UpdateAnimation(false, true);
    }
    // The first update compares with not-a-number and resets too.
    EXPECT_EQ(gIKBackEndLog, (std::vector<std::string>{"target", "reset", "solve", "target", "solve", "target",
                                                       "reset", "solve"}));
}

TEST_F(InverseKinematicsTest, ValuesTakeTheSolvedTransformsAndRequestPasses) {
    mResource.mResourceProperties.SetKeyValue<Symbol>(InverseKinematicsAttach::kPropKeyTargetNode, Symbol("hand"));
    mResource.mResourceProperties.SetKeyValue<int32_t>(InverseKinematicsAttach::kPropKeyChainLength, 2);
    InverseKinematicsAttach attach;
    ASSERT_EQ(AddToChoreInst(attach), eMetaOpResultSuccess);
    IKAnimatedValue* hand = attach.GetIKValue(0);
    IKAnimatedValue* arm = attach.GetIKValue(1);

    // Weight 0: asks for a pass and contributes nothing.
    mInstance->mbIKRequested = false;
    ComputedValue<Transform> record;
    const float contributions[1] = {0.8f};
    hand->ComputeValue(&record, nullptr, 0.0f, contributions);
    EXPECT_TRUE(mInstance->mbIKRequested);
    EXPECT_FLOAT_EQ(record.mContribution, 0.0f);
    EXPECT_FLOAT_EQ(record.mAdditiveMix, 1.0f);

    // The back end answers the hand: weight 1, translation out of the bone's homogeneous scale and rotation.
    mInstance->GetNode(Symbol("hand"))->SetHomogeneous(Vector3(2, 2, 2), Quaternion::kIdentity);
    attach.UpdateValues();
    EXPECT_FLOAT_EQ(hand->mWeight, 1.0f);
    EXPECT_NEAR(hand->mTranslation.y, 2.0f, 1e-6f);
    EXPECT_NEAR(hand->mTranslation.z, 3.0f, 1e-6f);
    EXPECT_FLOAT_EQ(arm->mWeight, 0.0f);  // not answered: as it was

    hand->mWeight = 0.25f;
    mInstance->mbIKRequested = false;
    hand->ComputeValue(&record, nullptr, 0.0f, contributions);
    EXPECT_FALSE(mInstance->mbIKRequested);
    EXPECT_FLOAT_EQ(record.mContribution, 0.2f);
    EXPECT_FLOAT_EQ(record.mRotationContribution, 0.2f);
    EXPECT_FLOAT_EQ(record.mAdditiveMix, 0.75f);
    EXPECT_NEAR(record.mValue.mTrans.z, 3.0f, 1e-6f);
    attach.EndUpdate();
    EXPECT_FLOAT_EQ(hand->mWeight, 0.0f);
    // A weight that is not a number asks for a pass too.
    hand->mWeight = std::nanf("");
    mInstance->mbIKRequested = false;
    hand->ComputeValue(&record, nullptr, 0.0f, contributions);
    EXPECT_TRUE(mInstance->mbIKRequested);
}

TEST_F(InverseKinematicsTest, LengthsDescriptionsAndCopies) {
    const MetaClassDescription* ikType = MetaClassDescription_Typed<InverseKinematics>::GetMetaClassDescription();
    const MetaClassDescription* attachType =
        MetaClassDescription_Typed<InverseKinematicsAttach>::GetMetaClassDescription();
    EXPECT_EQ(MetaClassDescription_Typed<InverseKinematicsBase>::GetMetaClassDescription()->New(), nullptr);
    InverseKinematics ik;
    float length = 0.0f;
    EXPECT_EQ(PerformMetaOperation(&ik, ikType, nullptr, eMetaOpGetLength, &Meta::MetaOperation_GetLength, &length),
              eMetaOpResultSuccess);
    EXPECT_FLOAT_EQ(length, 1.0f);
    const Handle<Animation> target = CachedTarget(3.0f);
    ik.SetTargetAnimation(target);
    PerformMetaOperation(&ik, ikType, nullptr, eMetaOpGetLength, &Meta::MetaOperation_GetLength, &length);
    EXPECT_FLOAT_EQ(length, 3.0f);
    InverseKinematicsAttach attach;
    PerformMetaOperation(&attach, attachType, nullptr, eMetaOpGetLength, &Meta::MetaOperation_GetLength, &length);
    EXPECT_FLOAT_EQ(length, 1.0f);

    // A copy locks the target once more and shares no chain or values with its source.
    mResource.mResourceProperties.SetKeyValue<Symbol>(InverseKinematics::kPropKeyTargetNode, Symbol("hand"));
    ASSERT_EQ(AddToChoreInst(ik), eMetaOpResultSuccess);
    const int locks = target.GetHandleObjectInfo()->mLockCount;
    {
        InverseKinematics copy(ik);
        EXPECT_EQ(target.GetHandleObjectInfo()->mLockCount, locks + 1);
        EXPECT_EQ(copy.mpChain, nullptr);
        EXPECT_EQ(copy.GetNumIKValues(), 0);
        EXPECT_EQ(copy.mEntries.GetSize(), ik.mEntries.GetSize());
    }
    EXPECT_EQ(target.GetHandleObjectInfo()->mLockCount, locks);
    EXPECT_NE(ik.mpChain, nullptr);
    EXPECT_EQ(ik.GetNumIKValues(), 1);
    EXPECT_EQ(mInstance->GetNumInverseKinematics(), 1);
}

}  // namespace
