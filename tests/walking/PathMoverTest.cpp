#include <array>
#include <memory>
#include <cmath>
#include <string>
#include <vector>

#include "../scene/SceneTestSupport.h"
#include "animation/Animation.h"
#include "animation/PlaybackController.h"
#include "animation/SingleValue.h"
#include "foundation/Metrics.h"
#include "reflection/MetaClassDescription.h"
#include "scene/AnimationManager.h"
#include "skeleton/WalkBoxes.h"
#include "skeleton/WalkPath.h"
#include "walking/PathMover.h"
#include "walking/WalkAnimator.h"

namespace path_mover_test {

PropertySet* gPathToDefaultsTarget = nullptr;
void PathToCopyDefaults(const Ptr<ResourceConcreteLocation>&, const String&, const PropertySet& defaults) {
    if (gPathToDefaultsTarget != nullptr) *gPathToDefaultsTarget = defaults;
}

class PathMoverTest : public SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        for (float& c : kDefaultContribution) c = 1.0f;
        mModule = ModuleSet(kPathToPropName);
        AgentModules::GeneratePropsFunction saved = AgentModules::spGenerateProps;
        AgentModules::spGenerateProps = &PathToCopyDefaults;
        gPathToDefaultsTarget = SetOf(mModule);
        PathTo::CreateModuleProps(nullptr);
        gPathToDefaultsTarget = nullptr;
        AgentModules::spGenerateProps = saved;
        InitializeAgentModules();
        mSavedFrameTime = Metrics::mFrameTime;
        Metrics::mFrameTime = 1.0f;

        // A 10 x 10 floor of two triangles.
        const MetaClassDescription* type = MetaClassDescription_Typed<WalkBoxes>::GetMetaClassDescription();
        auto* boxes = static_cast<WalkBoxes*>(type->New());
        for (const Vector3& v : {Vector3(0, 0, 0), Vector3(10, 0, 0), Vector3(10, 0, 10), Vector3(0, 0, 10)})
            boxes->mVerts.Push_Back()->mPos = v;
        for (const auto& t : {std::array<int, 3>{0, 2, 1}, std::array<int, 3>{0, 3, 2}}) {
            WalkBoxes::Tri* tri = boxes->mTris.Push_Back();
            for (int i = 0; i < 3; ++i) tri->mVerts[i] = t[static_cast<size_t>(i)];
        }
        ASSERT_TRUE(boxes->Rebuild());
        HandleObjectInfoCache::smSingleton->AddCachedObject(ResourceAddress(Symbol("floor.wbox")), boxes, type);
        mRoom = MakeScene("Room");
        Handle<WalkBoxes> floor;
        floor = ResourceAddress(Symbol("floor.wbox"));
        mRoom->SetWalkBoxes(floor);
        Handle<PropertySet> kind = Cached("walker_kind.prop");
        SetOf(kind)->AddParent(mModule);
        mAgent = mRoom->CreateAgent("Walker", kind);
        Place(Vector3(1, 0, 1));
        mMover = std::make_unique<PathMover>();
        mMover->SetAgent(mAgent);
    }
    void TearDown() override {
        mMover.reset();
        Metrics::mFrameTime = mSavedFrameTime;
        mAgent = nullptr;
        Scene::ShutdownAll();
        PlaybackController::GarbageCollect();
        SceneFixture::TearDown();
    }
    void Place(const Vector3& at) {
        mAgent->GetNode()->mLocalXform.mTrans = at;
        mAgent->GetNode()->Invalidate();
    }
    float Traveled() {
        float value = -1.0f;
        mAgent->GetAgentProps()->GetKeyValue<float>(PathTo::kDistanceTraveled, value);
        return value;
    }

    Handle<PropertySet> mModule;
    Scene* mRoom = nullptr;
    Ptr<Agent> mAgent;
    std::unique_ptr<PathMover> mMover;
    float mSavedFrameTime = 0.0f;
};

TEST_F(PathMoverTest, ThePathToModuleFollowsItsKeysAndCanRefusePathing) {
    PathTo* module = PathTo::Find(mAgent.get());
    ASSERT_NE(module, nullptr);
    EXPECT_TRUE(module->mEnablePathing);
    EXPECT_EQ(module->mMaxPathLength, 1000.0f);
    EXPECT_EQ(module->mRadius, 0.5f);
    ExpectNear(module->mUseDir, 0, 0, 1);
    EXPECT_EQ(mMover->GetDistanceRemainging(), 0.0f);  // no path

    mAgent->GetAgentProps()->SetKeyValue<bool>(PathTo::kEnablePathing, false);
    PropertySet::UpdatePropertyChanges();
    EXPECT_FALSE(module->mEnablePathing);
    EXPECT_FALSE(mMover->PathToPos(Vector3(6, 0, 1)));
    EXPECT_FALSE(mMover->IsPathing());
    EXPECT_EQ(mMover->GetPath(), nullptr);
    ExpectNear(mAgent->GetWorldPosition(), 1, 0, 1);

    // Without walk boxes there is no path either.
    mAgent->GetAgentProps()->SetKeyValue<bool>(PathTo::kEnablePathing, true);
    PropertySet::UpdatePropertyChanges();
    mRoom->SetWalkBoxes(HandleBase());
    EXPECT_FALSE(mMover->PathToPos(Vector3(6, 0, 1)));
}

TEST_F(PathMoverTest, WithoutAWalkAnimatorTheMoverWalksOneUnitPerSecondToTheEnd) {
    Ptr<PlaybackController> controller = mMover->PathToPos(Vector3(6, 0, 1));
    ASSERT_TRUE(controller);
    EXPECT_EQ(controller->mName, Symbol("Walker - Path mover controller"));
    EXPECT_EQ(controller->mPriority, WalkAnimator::kForwardPriority);
    EXPECT_NE(controller->mFlags.mFlags & 0x40000, 0);
    EXPECT_TRUE(mMover->IsPathing());
    EXPECT_NEAR(mMover->GetDistanceRemainging(), 5.0f, 1e-4f);
    mMover->mScale = 2.0f;
    for (float expected : {2.0f, 4.0f}) {
        mMover->PeriodicCall();
        ExpectNear(mMover->GetAbsoluteNode().mTrans, 1 + expected, 0, 1);
    }
    // Past the end: placed on the end point, still moving; the next step ends the move.
    mMover->PeriodicCall();
    ExpectNear(mMover->GetAbsoluteNode().mTrans, 6, 0, 1);
    EXPECT_TRUE(mMover->IsPathing());
    mMover->PeriodicCall();
    EXPECT_FALSE(mMover->IsPathing());
    EXPECT_FALSE(controller->IsActive());
    EXPECT_EQ(mMover->GetPath(), nullptr);
    EXPECT_NEAR(Traveled(), 6.0f, 1e-4f);  // the distance covered, past the end included
}

TEST_F(PathMoverTest, TheDescriptionListsItsMembersInOrderAndACopyStartsIdle) {
    const MetaClassDescription* type = MetaClassDescription_Typed<PathMover>::GetMetaClassDescription();
    std::vector<std::string> names;
    for (const MetaMemberDescription* m = type->mpFirstMember; m != nullptr; m = m->mpNextMember)
        names.push_back(m->mpName);
    EXPECT_EQ(names, (std::vector<std::string>{"Baseclass_Animation", "mpAgent", "mpPath", "mpController", "mbRun",
                                               "mScale", "mSpeed", "mDistanceAlongPath", "mMaxDistanceToTravel"}));

    // A copy of a walking mover, made through the description, has the settings and nothing of the walk.
    mMover->mScale = 2.0f;
    Ptr<PlaybackController> controller = mMover->PathToPos(Vector3(6, 0, 1));
    ASSERT_TRUE(controller);
    mMover->PeriodicCall();
    alignas(PathMover) unsigned char place[sizeof(PathMover)];
    type->CopyConstruct(place, mMover.get());
    auto* copy = reinterpret_cast<PathMover*>(place);
    EXPECT_EQ(copy->mScale, 2.0f);
    EXPECT_EQ(copy->GetPath(), nullptr);
    EXPECT_FALSE(copy->mpController);
    EXPECT_FALSE(copy->mpAgent);
    EXPECT_FALSE(copy->IsPathing());
    EXPECT_EQ(copy->mValues.GetSize(), 1);
    EXPECT_NE(copy->mValues[0].get(), mMover->mValues[0].get());
    copy->PeriodicCall();  // an idle copy steps without touching the walk
    copy->~PathMover();
    // The source walks on and still owns its path.
    ASSERT_NE(mMover->GetPath(), nullptr);
    mMover->PeriodicCall();
    ExpectNear(mMover->GetAbsoluteNode().mTrans, 5, 0, 1);
    EXPECT_TRUE(controller->IsActive());
}

TEST_F(PathMoverTest, TheLongestPathEndsTheMoveEarlyAndAddsToTheDistanceTraveled) {
    mAgent->GetAgentProps()->SetKeyValue<float>(PathTo::kMaxPathLength, 3.0f);
    mAgent->GetAgentProps()->SetKeyValue<float>(PathTo::kDistanceTraveled, 10.0f);
    PropertySet::UpdatePropertyChanges();
    ASSERT_TRUE(mMover->PathToPos(Vector3(9, 0, 1)));
    for (int i = 0; i < 3; ++i) mMover->PeriodicCall();
    ExpectNear(mMover->GetAbsoluteNode().mTrans, 4, 0, 1);
    EXPECT_TRUE(mMover->IsPathing());
    mMover->PeriodicCall();
    EXPECT_FALSE(mMover->IsPathing());
    EXPECT_NEAR(Traveled(), 13.0f, 1e-4f);

    // Two paths in a row, the first interrupted after moving: each adds its distance.
    mAgent->GetAgentProps()->SetKeyValue<float>(PathTo::kMaxPathLength, 1000.0f);
    PropertySet::UpdatePropertyChanges();
    ASSERT_TRUE(mMover->PathToPos(Vector3(9, 0, 1)));
    mMover->PeriodicCall();
    ASSERT_TRUE(mMover->PathToPos(Vector3(1, 0, 5)));  // replaces the path and steps once at once
    EXPECT_NEAR(mMover->mDistanceAlongPath, 1.0f, 1e-5f);
    mMover->SetPath(nullptr);
    EXPECT_NEAR(Traveled(), 15.0f, 1e-4f);
}

TEST_F(PathMoverTest, ANegativeScaleWalksBackToTheStartAndWaitsThere) {
    ASSERT_TRUE(mMover->PathToPos(Vector3(9, 0, 1)));
    mMover->PeriodicCall();
    mMover->PeriodicCall();
    mMover->mScale = -1.5f;
    for (float expected : {0.5f, 0.0f, 0.0f}) {
        mMover->PeriodicCall();
        EXPECT_NEAR(mMover->mDistanceAlongPath, expected, 1e-5f);
    }
    ExpectNear(mMover->GetAbsoluteNode().mTrans, 1, 0, 1);
    EXPECT_TRUE(mMover->IsPathing());
}

TEST_F(PathMoverTest, TheWalkAnimationsRootMotionSetsTheSpeed) {
    // A walk animator whose forward walk moves z units per second.
    auto* walker = new WalkAnimator();
    mAgent->GetNode()->AddObjData(walker, Symbol());
    walker->SetAgent(mAgent);
    Animation walk;
    walk.mLength = 1.0f;
    SingleValue<Transform> root;
    root.mName = Animation::kRealtiveNode;
    root.mFlags |= AnimationValueInterfaceBase::eShared;
    root.mValue = Transform(Quaternion::kIdentity, Vector3(0, 0, 0));
    walk.mValues.Push_Back(Ptr<AnimationValueInterfaceBase>(&root));
    walker->SetForwardAnimation(Ptr<Animation>(&walk));
    mMover->SetAgent(Ptr<Agent>());
    mMover->SetAgent(mAgent);
    ASSERT_NE(mMover->GetForwardController(), nullptr);

    ASSERT_TRUE(mMover->PathToPos(Vector3(9, 0, 1)));
    mMover->PeriodicCall();
    mMover->PeriodicCall();
    EXPECT_EQ(mMover->mSpeed, 0.0f);  // a walk in place holds the agent ...
    EXPECT_EQ(mMover->mDistanceAlongPath, 0.0f);
    EXPECT_TRUE(mMover->IsPathing());  // ... without ending the move

    root.mValue.mTrans = Vector3(0, 0, 2);
    mMover->PeriodicCall();
    EXPECT_NEAR(mMover->mSpeed, 2.0f, 1e-5f);
    EXPECT_NEAR(mMover->mDistanceAlongPath, 2.0f, 1e-5f);

    // A new walk animation reaches the mover through the walk animator.
    Animation run;
    run.mLength = 0.5f;
    walker->SetForwardAnimation(Ptr<Animation>(&run));
    EXPECT_EQ(mMover->GetForwardController()->mLength, 0.5f);
    mMover->PeriodicCall();
    EXPECT_EQ(mMover->mSpeed, 1.0f);  // no root motion in it: one unit per second
    mMover->SetPath(nullptr);
    walker->SetForwardAnimation(Ptr<Animation>());
    walk.mValues.Clear(0);
}

}  // namespace path_mover_test
