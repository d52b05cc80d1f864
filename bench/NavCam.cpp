// The navigation camera's track-time search on 10 s and 100 s keyframed camera tracks, beside as many direct
// evaluations of the same track value as the search makes (its cost above the evaluations is the frustum
// test and the bookkeeping of the search); and one frame of eight cameras in the look-at and orbit modes.
#include "gamelogic/NavCam.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "animation/AnimationMixer.h"
#include "animation/ComputedValue.h"
#include "animation/KeyframedValue.h"
#include "animation/PlaybackController.h"
#include "foundation/Metrics.h"
#include "foundation/math/Node.h"
#include "reflection/ObjData.h"
#include "scene/Agent.h"
#include "scene/Camera.h"
#include "scene/Scene.h"
#include "support/EngineStart.h"
#include "support/Ratio.h"

namespace VH_BENCH_UNIT {

void StartNavCamParts() {
    static const bool started = [] {
        vhbench::StartHeapsAndStoredForms();
        vhbench::StartHandleCache();
        for (float& c : kDefaultContribution) c = 1.0f;
        Meta::MetaCreateAnimMixer_InitializeIntrinsics();
        Metrics::mFrameTime = 1.0f / 60.0f;
        Metrics::mScale = 1.0f;
        return true;
    }();
    (void)started;
}

// A camera track of `seconds` seconds: one key a second, sliding along +X and turning slowly about Y.
std::unique_ptr<KeyframedValue<Transform>> MakeTrack(int seconds) {
    auto track = std::make_unique<KeyframedValue<Transform>>();
    track->mName = Animation::kAbsoluteNode;
    track->mFlags |= AnimationValueInterfaceBase::eShared;
    for (int i = 0; i <= seconds; ++i) {
        KeyframedValue<Transform>::Sample* key = track->mSamples.Push_Back();
        key->mTime = float(i);
        key->mValue = Transform(Quaternion(Vector3::Up, 0.01f * float(i % 7)), Vector3(float(i), 0.0f, 0.0f));
        key->mTangentMode = eTangentKnot;
    }
    track->Update();
    return track;
}

// A scene with camera agents carrying a camera and a navigation camera each, and one target agent.
struct NavCamRoom {
    std::unique_ptr<Scene> mScene = std::make_unique<Scene>();
    Ptr<Agent> mTarget;
    std::vector<Ptr<Agent>> mAgents;
    std::vector<NavCam*> mCams;

    explicit NavCamRoom(int cameras) {
        StartNavCamParts();
        mScene->mName = "Bench";
        mScene->mbActive = true;
        Scene::msActiveSceneList.PushBack(mScene.get());
        mScene->SetPriority(0);
        mTarget = mScene->CreateAgent("Target", Handle<PropertySet>());
        for (int i = 0; i < cameras; ++i) {
            Ptr<Agent> agent = mScene->CreateAgent(String("Cam") + String(i), Handle<PropertySet>());
            Node* node = agent->GetNode();
            node->mLocalXform.mTrans = Vector3(float(i) - 4.0f, 1.5f, -6.0f);
            node->Invalidate();
            auto* camera = new Camera();
            camera->mpAgent = agent;
            camera->SetHFOV(60.0f);
            camera->SetAspectRatio(16.0f / 9.0f);
            camera->SetNearClip(0.1f);
            camera->SetFarClip(1000.0f);
            node->AddObjData(camera, Symbol());
            auto* cam = new NavCam();
            node->AddObjData<NavCam>(cam, Symbol());
            cam->SetAgent(agent);
            cam->mpTarget = mTarget.get();
            cam->mbAlwaysActive = true;
            cam->mbResetOnActivate = false;
            cam->mbResetPending = false;
            mAgents.push_back(agent);
            mCams.push_back(cam);
        }
    }
    ~NavCamRoom() {
        for (Ptr<Agent>& agent : mAgents) Agent::FreeAgent(agent);
        Agent::FreeAgent(mTarget);
        Scene::msActiveSceneList.RemoveIfLinked(mScene.get());
        mScene.reset();
        PlaybackController::GarbageCollect();
    }
};

struct TrackSetup {
    NavCamRoom mRoom{1};
    std::unique_ptr<KeyframedValue<Transform>> mTrack;
    Animation mAnimation;
    Vector3 mTarget;

    explicit TrackSetup(int seconds) : mTrack(MakeTrack(seconds)), mTarget(float(seconds) * 0.37f, 0.0f, 10.0f) {
        mAnimation.mLength = float(seconds);
        mAnimation.mValues.Push_Back(Ptr<AnimationValueInterfaceBase>(mTrack.get()));
        NavCam* cam = mRoom.mCams[0];
        cam->mpTrackAnimation = Ptr<Animation>(&mAnimation);
        cam->mpTrackTransformValue = mTrack.get();
        cam->mpController->SetLength(mAnimation.mLength);
    }
    ~TrackSetup() {
        NavCam* cam = mRoom.mCams[0];
        cam->mpTrackAnimation = nullptr;
        cam->mpTrackTransformValue = nullptr;
        mAnimation.mValues.Clear(0);
    }
    // The evaluations one search makes.
    int64_t Evaluations() {
        NavCam* cam = mRoom.mCams[0];
        const int64_t before = cam->mTrackEvaluations;
        benchmark::DoNotOptimize(cam->GetTrackTime(mTarget));
        return cam->mTrackEvaluations - before;
    }
};

void BM_NavCamGetTrackTime(benchmark::State& state) {
    TrackSetup setup(int(state.range(0)));
    NavCam* cam = setup.mRoom.mCams[0];
    const int64_t evaluations = setup.Evaluations();
    for (auto _ : state) benchmark::DoNotOptimize(cam->GetTrackTime(setup.mTarget));
    state.counters["evaluations_per_call"] = double(evaluations);
    state.SetItemsProcessed(state.iterations() * evaluations);
}
BENCHMARK(BM_NavCamGetTrackTime)->Arg(10)->Arg(100);

// The same number of evaluations of the track value, at times spread over the track.
void BM_BaselineTrackValueComputeValue(benchmark::State& state) {
    TrackSetup setup(int(state.range(0)));
    const int64_t evaluations = setup.Evaluations();
    PlaybackController* controller = setup.mRoom.mCams[0]->mpController.get();
    std::vector<float> times(static_cast<size_t>(evaluations));
    for (size_t i = 0; i < times.size(); ++i) times[i] = setup.mAnimation.mLength * float(i) / float(times.size());
    const float contribution = 1.0f;
    for (auto _ : state) {
        ComputedValue<Transform> out;
        for (float t : times) {
            setup.mTrack->ComputeValue(&out, controller, t, &contribution);
            benchmark::DoNotOptimize(out);
        }
    }
    state.counters["evaluations_per_call"] = double(evaluations);
    state.SetItemsProcessed(state.iterations() * evaluations);
}
BENCHMARK(BM_BaselineTrackValueComputeValue)->Arg(10)->Arg(100);

// One frame of eight moving cameras aiming at (mode 2) or orbiting (mode 3) the target.
void BM_NavCamUpdateEight(benchmark::State& state) {
    NavCamRoom room(8);
    for (NavCam* cam : room.mCams) cam->mMode.mVal = int32_t(state.range(0));
    for (auto _ : state) {
        for (NavCam* cam : room.mCams) {
            cam->mbMoving = true;
            cam->Update();
        }
    }
    state.SetItemsProcessed(state.iterations() * 8);
}
BENCHMARK(BM_NavCamUpdateEight)->Arg(NavCam::eLookAt)->Arg(NavCam::eOrbit);

}  // namespace

// Goal: the search runs at least half as fast as the bare evaluations it makes.
VH_BENCH_RATIO("BM_NavCamGetTrackTime/10", "BM_BaselineTrackValueComputeValue/10", 0.5);
VH_BENCH_RATIO("BM_NavCamGetTrackTime/100", "BM_BaselineTrackValueComputeValue/100", 0.5);
