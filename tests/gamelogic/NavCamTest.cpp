#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "../scene/SceneTestSupport.h"
#include "animation/Animation.h"
#include "animation/ComputedValue.h"
#include "animation/AnimationMixer.h"
#include "animation/PlaybackController.h"
#include "foundation/Metrics.h"
#include "gamelogic/NavCam.h"
#include "render/RenderDevice.h"
#include "scene/AnimationManager.h"
#include "scene/Camera.h"
#include "scene/Mover.h"

namespace navcam_test {

PropertySet* gNavCamDefaultsTarget = nullptr;
void NavCamCopyDefaults(const Ptr<ResourceConcreteLocation>&, const String&, const PropertySet& defaults) {
    if (gNavCamDefaultsTarget != nullptr) *gNavCamDefaultsTarget = defaults;
}

// A track whose camera slides along +X at one unit per second, looking along +Z (rotation mRot).
class SlideTrack : public AnimationValueInterfaceBase {
public:
    Quaternion mRot = Quaternion::kIdentity;
    MetaClassDescription* GetValueClassDescription() override {
        return MetaClassDescription_Typed<Transform>::GetMetaClassDescription();
    }
    void ComputeValue(void* out, PlaybackController*, float time, const float*) override {
        auto& result = *static_cast<ComputedValue<Transform>*>(out);
        result.mValue = Transform(mRot, Vector3(time, 0, 0));
        result.mContribution = 1.0f;
    }
};

// A track that places the camera by the controller's time rather than the time it is asked for, and logs
// both for every evaluation.
class ControllerTimeTrack : public AnimationValueInterfaceBase {
public:
    std::vector<std::pair<float, float>> mAsked;  // (time asked, controller time)
    MetaClassDescription* GetValueClassDescription() override {
        return MetaClassDescription_Typed<Transform>::GetMetaClassDescription();
    }
    void ComputeValue(void* out, PlaybackController* controller, float time, const float*) override {
        mAsked.emplace_back(time, controller->mTime);
        auto& result = *static_cast<ComputedValue<Transform>*>(out);
        result.mValue = Transform(Quaternion::kIdentity, Vector3(controller->mTime, 0, 0));
        result.mContribution = 1.0f;
    }
};

class NavCamTest : public SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        for (float& c : kDefaultContribution) c = 1.0f;
        Meta::MetaCreateAnimMixer_InitializeIntrinsics();
        // The mixers file computed values through these records; register them here rather than rely on
        // another test of this binary having done so first (test order differs between builds).
        Meta::MetaCreateComputedValue_InitializeIntrinsics();
        mSavedScale = Metrics::mScale;
        Metrics::mScale = 1.0f;
        RenderDevice::mGameWidth = RenderDevice::mDeviceWidth = 640;
        RenderDevice::mGameHeight = RenderDevice::mDeviceHeight = 480;
        mCameraModule = ModuleSet(kCameraPropName);
        mNavModule = ModuleSet(kNavCamPropName);
        AgentModules::GeneratePropsFunction saved = AgentModules::spGenerateProps;
        AgentModules::spGenerateProps = &NavCamCopyDefaults;
        gNavCamDefaultsTarget = SetOf(mCameraModule);
        Camera::CreateModuleProps(nullptr);
        gNavCamDefaultsTarget = SetOf(mNavModule);
        NavCam::CreateModuleProps(nullptr);
        gNavCamDefaultsTarget = nullptr;
        AgentModules::spGenerateProps = saved;
        InitializeAgentModules();
        mRoom = MakeScene("Room");
        mRoom->CreateCameraLayer("Room", 0);
        mSavedFrameTime = Metrics::mFrameTime;
        mTrack.mLength = 10.0f;
        mSlide.mName = Animation::kAbsoluteNode;
        mSlide.mFlags |= AnimationValueInterfaceBase::eShared;
        mTrack.mValues.Push_Back(Ptr<AnimationValueInterfaceBase>(&mSlide));
    }
    void TearDown() override {
        Metrics::mFrameTime = mSavedFrameTime;
        Metrics::mScale = mSavedScale;
        mTrack.mValues.Clear(0);
        Scene::ShutdownAll();
        PlaybackController::GarbageCollect();
        SceneFixture::TearDown();
        RenderDevice::mGameWidth = RenderDevice::mDeviceWidth = 0;
        RenderDevice::mGameHeight = RenderDevice::mDeviceHeight = 0;
    }

    // A camera agent of both module sets (pushed: its scene's view camera).
    Ptr<Agent> MakeCameraAgent(const char* name, bool push = true, bool camera = true, bool nav = true) {
        Handle<PropertySet> kind = Cached((std::string(name) + "_kind.prop").c_str());
        if (camera) SetOf(kind)->AddParent(mCameraModule);
        if (nav) SetOf(kind)->AddParent(mNavModule);
        if (push) SetOf(kind)->SetKeyValue<bool>(Symbol("Camera Push"), true);
        return mRoom->CreateAgent(name, kind);
    }
    Ptr<Agent> MakeAgent(const char* name, const Vector3& at) {
        Ptr<Agent> agent = mRoom->CreateAgent(name, Handle<PropertySet>());
        Place(agent, at);
        return agent;
    }
    static void Place(const Ptr<Agent>& agent, const Vector3& at) {
        agent->GetNode()->mLocalXform.mTrans = at;
        agent->GetNode()->Invalidate();
    }
    static Camera* CameraOf(const Ptr<Agent>& agent) { return agent->GetNode()->GetObjData<Camera>(Symbol(), false); }
    template <class T>
    static void SetKey(const Ptr<Agent>& agent, const Symbol& key, const T& value) {
        agent->GetAgentProps()->SetKeyValue<T>(key, value);
        PropertySet::UpdatePropertyChanges();
    }
    static void SetMode(const Ptr<Agent>& agent, int mode) {
        NavCam::EnumMode m;
        m.mVal = mode;
        SetKey(agent, NavCam::kNavModeKeyName, m);
    }
    // Gives the camera the test track and a 60-degree lens.
    void UseTrack(NavCam* cam, const Ptr<Agent>& agent) {
        Camera* camera = CameraOf(agent);
        camera->SetHFOV(60.0f);
        camera->SetNearClip(0.1f);
        camera->SetFarClip(1000.0f);
        camera->SetAspectRatio(4.0f / 3.0f);
        cam->mpTrackAnimation = Ptr<Animation>(&mTrack);
        cam->mpTrackTransformValue = &mSlide;
        cam->mpController->SetLength(mTrack.mLength);
    }

    Handle<PropertySet> mCameraModule, mNavModule;
    Scene* mRoom = nullptr;
    Animation mTrack;
    SlideTrack mSlide;
    float mSavedFrameTime = 0.0f;
    float mSavedScale = 1.0f;
};

TEST_F(NavCamTest, CameraAgentsOfBothModuleSetsGetOneNavigationCameraWithTheModuleDefaults) {
    Ptr<Agent> agent = MakeCameraAgent("Cam");
    NavCam* cam = NavCam::Find(agent.get());
    ASSERT_NE(cam, nullptr);
    EXPECT_TRUE(NavCam::smNavCamList.Contains(cam));
    EXPECT_EQ(NavCam::smNavCamList.GetCount(), 1);
    Node* node = agent->GetNode();
    EXPECT_NE(node->GetObjData<Mover>(Symbol(), false), nullptr);
    EXPECT_NE(node->GetObjData<AnimationManager>(Symbol(), false), nullptr);
    ASSERT_TRUE(cam->mpController);
    EXPECT_EQ(cam->mpController->mName, Symbol("Cam - Internal NavCam controller"));
    EXPECT_EQ(cam->mpController->mPriority, -1000);
    EXPECT_EQ(cam->mpController->mLength, 1.0f);
    EXPECT_NE(cam->mpController->mFlags.mFlags & PlaybackController::eLoop, 0);
    EXPECT_EQ(cam->mpCamera, CameraOf(agent));
    // The agent's keys (here the module defaults) win over the constructor's values.
    EXPECT_EQ(cam->mHorizontalTriggerPercentage, 0.4f);
    EXPECT_EQ(cam->mVerticalTriggerPercentage, 0.4f);
    EXPECT_STREQ(cam->mTargetAgentNodeName.c_str(), "LookHere");
    ExpectNear(cam->mTargetOffset, 0, 0, 0.5f);
    EXPECT_STREQ(cam->mDynamicConversationReferenceAgent.c_str(), "cam_nav");
    EXPECT_EQ(cam->mDynamicConversationDistance, 2.0f);
    EXPECT_EQ(cam->mMode.mVal, NavCam::eLookAt);
    // Without a track field of view the module's value weighs nothing: the field of view that the agent's
    // animation manager files for the camera is the agent's own.
    SetKey(agent, Symbol("Field of View"), 50.0f);
    cam->mpController->Play();
    AnimationManager::UpdateAnimationManagers(-1);
    float fov = -1.0f;
    EXPECT_TRUE(agent->mAgentTransientProps.GetKeyValue<float>(Symbol("Field of View"), fov, PropertySet::eSearchOwn));
    EXPECT_EQ(fov, 50.0f);
    // ... and the camera follows it once the property changes are delivered.
    PropertySet::UpdatePropertyChanges();
    EXPECT_EQ(CameraOf(agent)->mHFOV, 50.0f);
    AnimationManager::UpdateAnimationManagers(-1);
    PropertySet::UpdatePropertyChanges();
    EXPECT_EQ(CameraOf(agent)->mHFOV, 50.0f);

    // Only one of the two module sets: nothing.
    EXPECT_EQ(NavCam::Find(MakeCameraAgent("OnlyNav", false, false, true).get()), nullptr);
    EXPECT_EQ(NavCam::Find(MakeCameraAgent("OnlyCamera", false, true, false).get()), nullptr);
    EXPECT_EQ(NavCam::smNavCamList.GetCount(), 1);
}

TEST_F(NavCamTest, TheOrbitOffsetIsClampedToItsLimitsWhateverOrderTheyArriveIn) {
    Ptr<Agent> agent = MakeCameraAgent("Cam");
    NavCam* cam = NavCam::Find(agent.get());
    ASSERT_NE(cam, nullptr);
    std::array<int, 3> order{0, 1, 2};  // 0: offset, 1: max, 2: min
    int orders = 0;
    do {
        SCOPED_TRACE(std::to_string(order[0]) + std::to_string(order[1]) + std::to_string(order[2]));
        cam->mOrbitLimitFlags = 0;
        cam->mOrbitPos = Polar(1, 0, 0);
        for (int which : order) {
            if (which == 0) cam->SetOrbitOffset(Polar(5, 0, 0));
            if (which == 1) cam->SetOrbitMax(Polar(3, 1, 1));
            if (which == 2) cam->SetOrbitMin(Polar(2, -1, -1));
        }
        NavCam::UpdateNavCams();
        EXPECT_EQ(cam->mOrbitPos.mR, 3.0f);
        EXPECT_EQ(cam->mOrbitPos.mTheta, 0.0f);
        EXPECT_EQ(cam->mOrbitPos.mPhi, 0.0f);
        ++orders;
    } while (std::next_permutation(order.begin(), order.end()));
    EXPECT_EQ(orders, 6);

    // The animation time stays within the internal controller's length.
    SetKey(agent, NavCam::kAnimationTime, -3.0f);
    EXPECT_EQ(cam->mAnimationTime, 0.0f);
    SetKey(agent, NavCam::kAnimationTime, 7.0f);
    EXPECT_EQ(cam->mAnimationTime, 1.0f);
    EXPECT_EQ(cam->mpController->mTime, 1.0f);
}

TEST_F(NavCamTest, TheTrackTimeSearchRefinesTheBestVisibleTime) {
    Ptr<Agent> agent = MakeCameraAgent("Cam");
    NavCam* cam = NavCam::Find(agent.get());
    ASSERT_NE(cam, nullptr);
    UseTrack(cam, agent);
    // No target: 0.
    EXPECT_EQ(cam->GetTrackTime(Vector3(3, 0, 10)), 0.0f);

    Ptr<Agent> target = MakeAgent("Target", Vector3());
    cam->mpTarget = target.get();
    // Visible ahead: the time at which the camera stands right in front of it, to 0.0001.
    int64_t before = cam->mTrackEvaluations;
    EXPECT_NEAR(cam->GetTrackTime(Vector3(3.14159f, 0, 10)), 3.14159f, 2e-4f);
    const int64_t evaluations = cam->mTrackEvaluations - before;
    EXPECT_GE(evaluations, 100 + 3 * 19);
    EXPECT_LE(evaluations, 100 + 3 * 21);

    // Never visible (far above the view): the multiple of 0.1 nearest sideways, then clamped.
    before = cam->mTrackEvaluations;
    EXPECT_NEAR(cam->GetTrackTime(Vector3(3.14159f, 50, 10)), 3.1f, 1e-5f);
    EXPECT_EQ(cam->mTrackEvaluations - before, 100);  // one pass
    cam->mAnimationMaxTime = 2.0f;
    EXPECT_EQ(cam->GetTrackTime(Vector3(3.14159f, 50, 10)), 2.0f);
    cam->mAnimationMinTime = 2.5f;
    EXPECT_EQ(cam->GetTrackTime(Vector3(3.14159f, 50, 10)), 2.0f);  // the maximum wins
    cam->mAnimationMinTime = 0.0f;
    cam->mAnimationMaxTime = 1000.0f;

    // A track without length: the maximum time.
    mTrack.mLength = 0.0f;
    EXPECT_EQ(cam->GetTrackTime(Vector3(3, 0, 10)), 1000.0f);

    // A long track, where t + 0.0001 == t: the search still ends.
    mTrack.mLength = 3000.0f;
    cam->mpController->SetLength(3000.0f);
    cam->mAnimationMaxTime = 5000.0f;
    before = cam->mTrackEvaluations;
    EXPECT_NEAR(cam->GetTrackTime(Vector3(2999.5f, 0, 10)), 2999.5f, 1e-3f);
    EXPECT_LT(cam->mTrackEvaluations - before, 30000 + 100);
}

TEST_F(NavCamTest, EveryTrackSampleIsEvaluatedWithTheControllerAtItsTime) {
    Ptr<Agent> agent = MakeCameraAgent("Cam");
    NavCam* cam = NavCam::Find(agent.get());
    ASSERT_NE(cam, nullptr);
    UseTrack(cam, agent);
    ControllerTimeTrack track;
    cam->mpTrackTransformValue = &track;
    Ptr<Agent> target = MakeAgent("Target", Vector3());
    cam->mpTarget = target.get();
    // Targets whose best first-pass samples lie on either side of a run of evaluations and at the ends of the
    // track; each search must find what the same search over the slide track finds.
    for (const float x : {3.14159f, 3.21f, 6.37f, 0.02f, 9.97f}) {
        track.mAsked.clear();
        const int64_t before = cam->mTrackEvaluations;
        const float found = cam->GetTrackTime(Vector3(x, 0, 10));
        ASSERT_EQ(int64_t(track.mAsked.size()), cam->mTrackEvaluations - before);
        for (const auto& [asked, seen] : track.mAsked) EXPECT_EQ(seen, asked) << x;
        // The controller stays at the last sampled time.
        EXPECT_EQ(cam->mpController->mTime, track.mAsked.back().first);
        cam->mpTrackTransformValue = &mSlide;
        EXPECT_EQ(cam->GetTrackTime(Vector3(x, 0, 10)), found) << x;
        EXPECT_NEAR(found, x, 2e-4f);
        cam->mpTrackTransformValue = &track;
    }
    cam->mpTrackTransformValue = &mSlide;
}

TEST_F(NavCamTest, TheTrackTimeSearchOfAHugeTrackLengthIsBounded) {
    Ptr<Agent> agent = MakeCameraAgent("Cam");
    NavCam* cam = NavCam::Find(agent.get());
    ASSERT_NE(cam, nullptr);
    UseTrack(cam, agent);
    Ptr<Agent> target = MakeAgent("Target", Vector3());
    cam->mpTarget = target.get();
    cam->mAnimationMaxTime = 2e9f;
    // A stored length of 1e9 s: the first pass spreads its samples over the track, and a target in front of
    // the fifth of them is found and refined.
    mTrack.mLength = 1e9f;
    cam->mpController->SetLength(1e9f);
    const float fifth = 5.0f * (1e9f / NavCam::kTrackSearchMostSamples);
    int64_t before = cam->mTrackEvaluations;
    EXPECT_NEAR(cam->GetTrackTime(Vector3(fifth, 0, 10)), fifth, 0.1f);
    EXPECT_LT(cam->mTrackEvaluations - before, NavCam::kTrackSearchMostSamples + 10 * 22);
    // A length that is not finite gives no samples, as a length of 0: the "nothing found" mark, clamped.
    mTrack.mLength = std::numeric_limits<float>::infinity();
    before = cam->mTrackEvaluations;
    EXPECT_EQ(cam->GetTrackTime(Vector3(fifth, 0, 10)), NavCam::kTrackSearchNone);
    EXPECT_EQ(cam->mTrackEvaluations, before);
}

TEST_F(NavCamTest, DampingMovesAShareOfTheWayAndArrivalSettles) {
    Ptr<Agent> agent = MakeCameraAgent("Cam");
    NavCam* cam = NavCam::Find(agent.get());
    ASSERT_NE(cam, nullptr);
    SetKey(agent, NavCam::kResetOnActivate, false);
    SetMode(agent, NavCam::eOrbit);  // no target: the home position
    SetKey(agent, NavCam::kHomePos, Vector3(10, 0, 0));
    struct Case {
        float frameTime;
        float x;
        bool moving;
    } const kCases[] = {{0.1f, 5.0f, true}, {0.2f, 10.0f, false}, {0.5f, 10.0f, false}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.frameTime);
        Place(agent, Vector3());
        Metrics::mFrameTime = c.frameTime;  // k = frame time × 5
        cam->Settle(true);  // the target stays in the box: a settle asks for the (damped) step
        ExpectNear(cam->mpTransformValue->mValue.mTrans, c.x, 0, 0);
        EXPECT_EQ(cam->mbMoving, c.moving);
    }
}

TEST_F(NavCamTest, AConversationCameraStandsBetweenTargetAndReference) {
    Ptr<Agent> agent = MakeCameraAgent("Cam");
    NavCam* cam = NavCam::Find(agent.get());
    ASSERT_NE(cam, nullptr);
    Ptr<Agent> target = MakeAgent("Target", Vector3());
    Ptr<Agent> reference = MakeAgent("Ref", Vector3(4, 0, 0));
    SetKey(agent, NavCam::kTargetAgentOffset, Vector3());
    SetKey(agent, NavCam::kTargetAgentName, String("Target"));
    SetKey(agent, NavCam::kDynamicConversationReferenceAgent, String("Ref"));
    SetMode(agent, NavCam::eDynamicConversationCamera);
    Metrics::mFrameTime = 0.1f;
    cam->Settle(true);  // a pending reset jumps
    ExpectNear(cam->mpTransformValue->mValue.mTrans, 2, 0, 0);
    Place(reference, Vector3());
    cam->Settle(true);
    ExpectNear(cam->mpTransformValue->mValue.mTrans, 0, 0, 0);
    EXPECT_TRUE(std::isfinite(cam->mpTransformValue->mValue.mRot.w));
}

TEST_F(NavCamTest, AnimationTimeModeWithoutATrackDoesNothing) {
    Ptr<Agent> agent = MakeCameraAgent("Cam");
    NavCam* cam = NavCam::Find(agent.get());
    ASSERT_NE(cam, nullptr);
    SetMode(agent, NavCam::eAnimation_Time);
    SetKey(agent, NavCam::kHomePos, Vector3(10, 0, 0));
    const Transform before = cam->mpTransformValue->mValue;
    cam->mpController->Stop();
    cam->Settle(true);
    EXPECT_FALSE(cam->mpController->IsActive());
    ExpectNear(cam->mpTransformValue->mValue.mTrans, before.mTrans.x, before.mTrans.y, before.mTrans.z);
}

TEST_F(NavCamTest, RotationsThatHaveArrivedSettle) {
    Ptr<Agent> agent = MakeCameraAgent("Cam");
    NavCam* cam = NavCam::Find(agent.get());
    ASSERT_NE(cam, nullptr);
    UseTrack(cam, agent);
    SetKey(agent, NavCam::kResetOnActivate, false);
    SetMode(agent, NavCam::eAnimation_Time);
    Metrics::mFrameTime = 0.1f;
    // Equal rotations whose dot product rounds past 1, and a rotation and its negation (about 360 degrees).
    const float s = 0.70710683f;
    for (const Quaternion& node : {Quaternion(0, s, 0, s), Quaternion(0, -s, 0, -s)}) {
        mSlide.mRot = Quaternion(0, s, 0, s);
        agent->GetNode()->mLocalXform = Transform(node, Vector3(0.5f, 0, 0));
        agent->GetNode()->Invalidate();
        cam->mAnimationTime = 0.5f;
        cam->Settle(false);
        cam->Update();
        EXPECT_TRUE(std::isfinite(cam->mpTransformValue->mValue.mRot.w));
        EXPECT_FALSE(cam->mbMoving);
    }
}

TEST_F(NavCamTest, ResettingRaisesTheRenderDelayToOneFrame) {
    MakeCameraAgent("Cam");
    NavCam* cam = NavCam::smNavCamList.GetHead();
    ASSERT_NE(cam, nullptr);
    const int32_t saved = RenderDevice::mRenderDelayFrames;
    for (const auto& [start, expected] : {std::pair{0, 1}, std::pair{-2, 1}, std::pair{3, 3}}) {
        RenderDevice::mRenderDelayFrames = start;
        cam->mbResetPending = false;
        NavCam::ResetNavCams();
        EXPECT_EQ(RenderDevice::mRenderDelayFrames, expected);
        EXPECT_TRUE(cam->mbResetPending);
    }
    RenderDevice::mRenderDelayFrames = saved;
}

TEST_F(NavCamTest, ACameraThatBecomesTheViewCameraJumpsAndShowsItInTheSameFrame) {
    Ptr<Agent> agent = MakeCameraAgent("Cam", false);
    NavCam* cam = NavCam::Find(agent.get());
    ASSERT_NE(cam, nullptr);
    Ptr<Agent> other = MakeCameraAgent("Other", true);
    SetMode(agent, NavCam::eOrbit);
    SetKey(agent, NavCam::kHomePos, Vector3(6, 0, 0));
    Metrics::mFrameTime = 0.01f;
    cam->mpController->Play();
    NavCam::UpdateNavCams();  // not the view camera: stopped, a reset waits
    EXPECT_FALSE(cam->mpController->IsActive());
    EXPECT_TRUE(cam->mbResetPending);
    ExpectNear(agent->GetNode()->mLocalXform.mTrans, 0, 0, 0);

    mRoom->PushViewCamera(Ptr<Camera>(CameraOf(agent)));
    ASSERT_EQ(mRoom->GetViewCamera().get(), CameraOf(agent));
    NavCam::UpdateNavCams();
    ExpectNear(cam->mpTransformValue->mValue.mTrans, 6, 0, 0);  // no damping
    ExpectNear(agent->GetWorldPosition(), 6, 0, 0);
    EXPECT_FALSE(cam->mbResetPending);
}

}  // namespace navcam_test
