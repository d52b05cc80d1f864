#include "gamelogic/NavCam.h"

#include <algorithm>
#include <cmath>

#include "animation/ComputedValue.h"
#include "animation/PlaybackController.h"
#include "foundation/Metrics.h"
#include "foundation/math/Node.h"
#include "foundation/memory/MemoryPools.h"
#include "foundation/memory/StaticOrder.h"
#include "reflection/Callbacks.h"
#include "reflection/Console.h"
#include "reflection/EnumWrapper.h"
#include "reflection/MetaDescribe.h"
#include "reflection/ObjData.h"
#include "reflection/PtrBaseDescription.h"
#include "scene/Agent.h"
#include "scene/AgentModules.h"
#include "scene/AnimationManager.h"
#include "scene/Camera.h"
#include "scene/LocationInfo.h"
#include "scene/Mover.h"
#include "scene/Scene.h"

VH_STATIC_GROUP(20) constinit LinkedList<NavCam, 0> NavCam::smNavCamList;
GPool* const NavCam::smMyGPool = &MemoryPools::GetClassPool(MemoryPools::eNavCam);
static_assert(sizeof(NavCam) <= MemoryPools::kNavCamBlockSize, "a navigation camera fits its pool's block");

namespace {

template <class Arg>
void NavCamBind(PropertySet* props, NavCam* cam, const Symbol& key, void (NavCam::*setter)(Arg)) {
    props->AddCallbackBase(key, new MethodOptimizedImpl<NavCam, void(Arg)>(cam, setter));
}

float NavCamClampf(float v, float lo, float hi) { return std::min(std::max(v, lo), hi); }

// A normalized rotation about an axis; a degenerate one is the identity.
Quaternion NavCamAxisRotation(const Vector3& axis, float angle) {
    Quaternion q(axis, angle);
    if (q.LengthSquared() < 1e-20f) return Quaternion::kIdentity;
    return q.Normalized();
}

Node* NavCamNodeOf(const Agent* agent) { return agent != nullptr ? agent->GetNode() : nullptr; }

float NavCamSceneTimeScale(const Agent* agent) {
    Scene* scene = agent != nullptr ? agent->GetScene() : nullptr;
    return scene != nullptr ? scene->mTimeScale : 1.0f;
}

// Whether the camera is the view camera of its own agent's scene.
bool NavCamIsViewCamera(Camera* camera) {
    Agent* own = camera != nullptr ? camera->mpAgent.get() : nullptr;
    Scene* scene = own != nullptr ? own->GetScene() : nullptr;
    return scene != nullptr && scene->GetViewCamera().get() == camera;
}

}  // namespace

// --- Construction ---

NavCam::NavCam() {
    mMode.mVal = eLookAt;
    mpTransformValue = new SingleValue<Transform>();
    mpTransformValue->mName = Animation::kAbsoluteNode;
    mpTransformValue->SetType(AnimationValueInterfaceBase::eTypeAbsoluteNode);
    mpTransformValue->mFlags |= AnimationValueInterfaceBase::eShared;
    mpTransformValue->mValue = Transform::kIdentity;
    mpFOVValue = new SingleContributionValue<float>();
    mpFOVValue->mName = Symbol("Field of View");
    mpFOVValue->SetType(AnimationValueInterfaceBase::eTypeProperty);
    mpFOVValue->mFlags |= AnimationValueInterfaceBase::eShared | AnimationValueInterfaceBase::eTransientProperty;
    mValues.Push_Back(Ptr<AnimationValueInterfaceBase>(mpTransformValue));
    mValues.Push_Back(Ptr<AnimationValueInterfaceBase>(mpFOVValue));
    smNavCamList.PushBack(this);
}

NavCam::~NavCam() {
    SetAnimation(AnimOrChore());
    SetAgent(Ptr<Agent>());
    smNavCamList.RemoveIfLinked(this);
    FreeOwnedObjects();
    mValues.Clear(0);
    delete mpTransformValue;
    delete mpFOVValue;
    mpTransformValue = nullptr;
    mpFOVValue = nullptr;
}

void* NavCam::operator new(size_t size) noexcept {
    if (size > static_cast<size_t>(smMyGPool->GetBlockSize())) return nullptr;
    return smMyGPool->Alloc(static_cast<unsigned long>(size), "NavCam");
}

void NavCam::operator delete(void* block) noexcept {
    if (block) smMyGPool->Free(block);
}

MetaClassDescription* NavCam::GetMetaClassDescription() const {
    return MetaClassDescription_Typed<NavCam>::GetMetaClassDescription();
}

// --- Module protocol ---

void NavCam::CreateModuleProps(const Ptr<ResourceConcreteLocation>& location) {
    PropertySet d;
    EnumMode mode;
    mode.mVal = eLookAt;
    d.SetKeyValue<EnumMode>(kNavModeKeyName, mode);
    d.SetKeyValue<Vector3>(kHomePos, Vector3());
    d.SetKeyValue<float>(kTriggerHorizontal, 0.4f);
    d.SetKeyValue<float>(kTriggerVertical, 0.4f);
    d.SetKeyValue<String>(kTargetAgentName, String());
    d.SetKeyValue<String>(kTargetAgentNodeName, String("LookHere"));
    d.SetKeyValue<Vector3>(kTargetAgentOffset, Vector3::Forward * 0.5f);
    d.SetKeyValue<Polar>(kOrbitOffset, Polar(1.0f, 0.0f, 0.0f));
    d.SetKeyValue<Polar>(kOrbitMin, Polar(0.0001f, -99999.0f, -99999.0f));
    d.SetKeyValue<Polar>(kOrbitMax, Polar(9999.0f, 99999.0f, 99999.0f));
    d.SetKeyValue<AnimOrChore>(kAnimationName, AnimOrChore());
    d.SetKeyValue<float>(kAnimationTime, 0.0f);
    d.SetKeyValue<float>(kAnimationMinTime, 0.0f);
    d.SetKeyValue<float>(kAnimationMaxTime, 1000.0f);
    d.SetKeyValue<float>(kDampen, 5.0f);
    d.SetKeyValue<bool>(kLocked, false);
    d.SetKeyValue<DCArray<String>>(kInteresetingAgents, DCArray<String>());
    d.SetKeyValue<bool>(kResetOnActivate, true);
    d.SetKeyValue<bool>(kOrbitRelative, false);
    d.SetKeyValue<String>(kDynamicConversationReferenceAgent, String("cam_nav"));
    d.SetKeyValue<float>(kDynamicConversationDistance, 2.0f);
    d.SetKeyValue<bool>(kAlwaysActive, false);
    AgentModules::GenerateProps(location, kNavCamPropName, d);
}

void NavCam::OnSetupAgent(Ptr<Agent>& agent, Handle<PropertySet>& moduleProps) {
    Node* node = NavCamNodeOf(agent.get());
    if (node == nullptr || !AgentModules::AgentWantsModule(agent.get(), moduleProps)) return;
    // Only an agent that wants the module names the camera set: most agents of a scene do not.
    Handle<PropertySet> cameraProps;
    cameraProps = ResourceAddress(Symbol(kCameraPropName));
    if (!AgentModules::AgentWantsModule(agent.get(), cameraProps)) return;
    Mover::GetOrCreate(agent.get());
    if (node->GetObjData<AnimationManager>(Symbol(), false) == nullptr) {
        auto* manager = new (std::nothrow) AnimationManager();
        if (manager == nullptr) return;
        manager->mpAgent = agent;
        node->AddObjData<AnimationManager>(manager, Symbol());
    }
    auto* cam = new NavCam();
    if (cam == nullptr) return;
    node->AddObjData<NavCam>(cam, Symbol());
    cam->SetAgent(agent);
}

NavCam* NavCam::Find(const Agent* agent) {
    Node* node = NavCamNodeOf(agent);
    return node != nullptr ? node->GetObjData<NavCam>(Symbol(), false) : nullptr;
}

void NavCam::SetAgent(Ptr<Agent> agent) {
    mOrbitLimitFlags = 0;
    if (mpController) {
        Ptr<PlaybackController> ending = mpController;
        mpController = nullptr;
        ending->DoPlaybackEndAndComplete();
    }
    if (mbFollowsKeys && mpAgent) {
        if (PropertySet* props = mpAgent->GetAgentProps()) props->RemoveAllCallbacks(this, Symbol());
    }
    mbFollowsKeys = false;
    mpAgent = agent;
    mpCamera = nullptr;
    Node* node = NavCamNodeOf(agent.get());
    if (node == nullptr) return;
    mpCamera = node->GetObjData<Camera>(Symbol(), false);

    mpController = Ptr<PlaybackController>(new (std::nothrow) PlaybackController());
    if (mpController) {
        mpController->SetName(Symbol(agent->GetAgentName() + " - Internal NavCam controller"));
        mpController->SetPriority(kControllerPriority);
        mpController->SetLength(1.0f);
        mpController->SetFlagBits(PlaybackController::eLoop);
        mpController->SetScene(Ptr<Scene>(agent->GetScene()));
    }
    const Transform world = node->GetWorldTransform();
    mpTransformValue->mValue = world;
    if (mpTrackFOVValue != nullptr && mpCamera != nullptr) mpFOVValue->mValue = mpCamera->mHFOV * mpCamera->mHFOVScale;

    if (PropertySet* props = agent->GetAgentProps()) {
        mbFollowsKeys = true;
        NavCamBind<EnumMode>(props, this, kNavModeKeyName, &NavCam::SetMode);
        NavCamBind<const Vector3&>(props, this, kHomePos, &NavCam::SetHomePosition);
        NavCamBind<float>(props, this, kTriggerHorizontal, &NavCam::SetHorizontalTriggerPercentage);
        NavCamBind<float>(props, this, kTriggerVertical, &NavCam::SetVerticalTriggerPercentage);
        NavCamBind<const String&>(props, this, kTargetAgentName, &NavCam::SetTargetAgent);
        NavCamBind<const String&>(props, this, kTargetAgentNodeName, &NavCam::SetTargetAgentNode);
        NavCamBind<const Vector3&>(props, this, kTargetAgentOffset, &NavCam::SetTargetOffset);
        NavCamBind<AnimOrChore>(props, this, kAnimationName, &NavCam::SetAnimation);
        NavCamBind<float>(props, this, kAnimationTime, &NavCam::SetAnimationTime);
        NavCamBind<float>(props, this, kAnimationMinTime, &NavCam::SetAnimationMinTime);
        NavCamBind<float>(props, this, kAnimationMaxTime, &NavCam::SetAnimationMaxTime);
        NavCamBind<float>(props, this, kDampen, &NavCam::SetDampenValue);
        NavCamBind<bool>(props, this, kLocked, &NavCam::SetLocked);
        NavCamBind<const DCArray<String>&>(props, this, kInteresetingAgents, &NavCam::SetInterestingAgents);
        NavCamBind<bool>(props, this, kResetOnActivate, &NavCam::SetResetOnActivate);
        NavCamBind<bool>(props, this, kOrbitRelative, &NavCam::SetOrbitRelative);
        NavCamBind<String>(props, this, kDynamicConversationReferenceAgent,
                           &NavCam::SetDynamicConversationReferenceAgent);
        NavCamBind<float>(props, this, kDynamicConversationDistance, &NavCam::SetDynamicConversationDistance);
        NavCamBind<const bool&>(props, this, kAlwaysActive, &NavCam::SetAlwaysActive);
        NavCamBind<const Polar&>(props, this, kOrbitOffset, &NavCam::SetOrbitOffset);
        NavCamBind<const Polar&>(props, this, kOrbitMin, &NavCam::SetOrbitMin);
        NavCamBind<const Polar&>(props, this, kOrbitMax, &NavCam::SetOrbitMax);
        props->CallAllCallbacks(this);
    }

    AnimationManager* manager = node->GetObjData<AnimationManager>(Symbol(), false);
    if (manager == nullptr) {
        manager = new (std::nothrow) AnimationManager();
        if (manager == nullptr) return;
        node->AddObjData<AnimationManager>(manager, Symbol());
    }
    manager->mpAgent = agent;
    if (mpController) manager->ApplyAnimation(mpController, Ptr<Animation>(this), AnimationManager::eModeAll);
}

// --- Setters ---

void NavCam::SetTargetAgent(const String& name) {
    mTargetAgentName = name;
    mbTargetResolved = false;
}

void NavCam::SetTargetAgentNode(const String& name) {
    mTargetAgentNodeName = name;
    mbTargetResolved = false;
}

void NavCam::SetAnimationTime(float time) {
    const float length = mpController ? mpController->mLength : 0.0f;
    mAnimationTime = std::min(std::max(time, 0.0f), length);
    if (mpController) mpController->SetTime(mAnimationTime);
}

Polar NavCam::ClampOrbit(const Polar& p) const {
    // Raised to the minimum, then lowered to the maximum: the maximum wins when they cross.
    return Polar(std::min(std::max(p.mR, mOrbitMin.mR), mOrbitMax.mR),
                 std::min(std::max(p.mTheta, mOrbitMin.mTheta), mOrbitMax.mTheta),
                 std::min(std::max(p.mPhi, mOrbitMin.mPhi), mOrbitMax.mPhi));
}

void NavCam::SetOrbitMin(const Polar& limit) {
    mOrbitMin = limit;
    mOrbitLimitFlags |= eOrbitMinSet;
}

void NavCam::SetOrbitMax(const Polar& limit) {
    mOrbitMax = limit;
    mOrbitLimitFlags |= eOrbitMaxSet;
}

void NavCam::SetOrbitOffset(const Polar& offset) {
    if ((mOrbitLimitFlags & (eOrbitMinSet | eOrbitMaxSet)) == (eOrbitMinSet | eOrbitMaxSet)) {
        mOrbitPos = ClampOrbit(offset);
        mOrbitLimitFlags |= eOrbitPendingApplied;
        return;
    }
    mPendingOrbitOffset = offset;
}

// --- Track ---

void NavCam::SetAnimation(AnimOrChore track) {
    mpTrackAnimation = nullptr;
    mpTrackTransformValue = nullptr;
    mpTrackFOVValue = nullptr;
    if (mpChoreTrackInstance != nullptr) {
        void* instance = mpChoreTrackInstance;
        mpChoreTrackInstance = nullptr;
        if (spReleaseChoreTrack != nullptr) spReleaseChoreTrack(instance);
    }
    mpFOVValue->mOwnContribution = 0.0f;
    if (static_cast<bool>(mhNavCamAnim)) mhNavCamAnim.Clear();
    mhNavCamAnim = track;
    if (!mhNavCamAnim) return;
    mhNavCamAnim.Lock();
    Animation* animation = mhNavCamAnim.mhAnim.GetHandleObjectInfo() != nullptr ? mhNavCamAnim.mhAnim.GetObject() : nullptr;
    if (animation == nullptr && mhNavCamAnim.mhChore.GetHandleObjectInfo() != nullptr && spMakeChoreTrack != nullptr)
        animation = spMakeChoreTrack(mhNavCamAnim.mhChore, mpAgent, mpController, mpChoreTrackInstance);
    if (animation != nullptr) {
        mpTrackAnimation = Ptr<Animation>(animation);
        if (mpController) mpController->SetLength(animation->mLength);
        mpTrackTransformValue = animation
                                    ->FindAnimatedValue(Animation::kAbsoluteNode,
                                                        MetaClassDescription_Typed<Transform>::GetMetaClassDescription(),
                                                        0, 0)
                                    .get();
        mpTrackFOVValue =
            animation
                ->FindAnimatedValue(Symbol("Field of View"), MetaClassDescription_Typed<float>::GetMetaClassDescription(),
                                    0, 0)
                .get();
        if (mpTrackTransformValue == nullptr)
            Console_Printf("NavCam track %s has no absoluteNode transform\n", mhNavCamAnim.GetName().CRCAsCstr());
        if (mpTrackFOVValue != nullptr) {
            mpFOVValue->mValue = BaseFOV();
            mpFOVValue->mOwnContribution = 1.0f;
        }
    }
    mbMoving = true;
}

Camera* NavCam::GetCamera() const {
    if (Node* node = NavCamNodeOf(mpAgent.get()))
        if (Camera* own = node->GetObjData<Camera>(Symbol(), false)) return own;
    Agent* target = mpTarget.get();
    Scene* scene = target != nullptr ? target->GetScene() : nullptr;
    return scene != nullptr ? scene->GetViewCamera().get() : nullptr;
}

float NavCam::BaseFOV() const {
    const Camera* camera = mpCamera != nullptr ? mpCamera : GetCamera();
    return camera != nullptr ? camera->mHFOV * camera->mHFOVScale : 0.0f;
}

float NavCam::GetTrackTime(const Vector3& target) {
    if (!mpTarget || !mpTrackAnimation) return 0.0f;
    Camera* camera = GetCamera();
    const float length = mpTrackAnimation->mLength;
    Node* camNode = camera != nullptr ? NavCamNodeOf(camera->mpAgent.get()) : nullptr;
    Node* parent = camNode != nullptr ? camNode->mpParent : nullptr;

    float h = 0.0f, v = 0.0f;
    float nearClip = 0.0f, farClip = 0.0f;
    if (camera != nullptr) {
        camera->GetAdjustedFOV(h, v);
        nearClip = camera->mNearClip;
        farClip = camera->mFarClip;
    }
    const Vector3 normals[4] = {
        Vector3::Right * NavCamAxisRotation(Vector3::Up, h * 0.5f),
        Vector3::Left * NavCamAxisRotation(Vector3::Up, -h * 0.5f),
        Vector3::Down * NavCamAxisRotation(Vector3::Right, v * 0.5f),
        Vector3::Up * NavCamAxisRotation(Vector3::Right, -v * 0.5f),
    };
    const Vector3& F = Vector3::Forward;

    float bestVisible = kTrackSearchNone, bestVisibleTime = kTrackSearchNone;
    float smallest = kTrackSearchNone, smallestTime = kTrackSearchNone;
    float step = std::max(kTrackSearchStep, length / static_cast<float>(kTrackSearchMostSamples));
    float lo = 0.0f, hi = length;
    float result = kTrackSearchNone;
    if (length > 0.0f && std::isfinite(length) && mpTrackTransformValue != nullptr && mpController) {
        const Transform parentWorld = parent != nullptr ? parent->GetWorldTransform() : Transform::kIdentity;
        float times[kTrackSearchRun];
        ComputedValue<Transform> samples[kTrackSearchRun];
        for (;;) {
            // Integer sample counts: t = lo + i·s never stalls, however far past 0 the window lies.
            const int64_t bound = static_cast<int64_t>(std::ceil((hi - lo) / step)) + 1;
            const float contribution = mpController->mContribution;
            // A pass evaluates its samples in runs and then scores each run: the evaluations (which may read
            // the controller's time) follow one another as in a plain loop, and the scoring, which touches
            // neither the track nor the controller, keeps the frustum and the bests in registers.
            int64_t i = 0;
            bool passLeft = true;
            while (passLeft) {
                int run = 0;
                for (; run < kTrackSearchRun; ++run, ++i) {
                    const float t = lo + static_cast<float>(i) * step;
                    if (i > bound || !(t < hi)) {
                        passLeft = false;
                        break;
                    }
                    mpController->SetTime(t);
                    samples[run] = ComputedValue<Transform>();
                    mpTrackTransformValue->ComputeValue(&samples[run], mpController.get(), t, &contribution);
                    ++mTrackEvaluations;
                    times[run] = t;
                }
                for (int k = 0; k < run; ++k) {
                    const float t = times[k];
                    Quaternion q = samples[k].mValue.mRot;
                    Vector3 p = samples[k].mValue.mTrans;
                    if (parent != nullptr) {
                        p = parentWorld.mTrans + p * parentWorld.mRot;
                        q = parentWorld.mRot * q;
                    }
                    const Vector3 d = (target - p) * q.Conjugate();
                    const float lateral = d.x * d.x + d.y * d.y;
                    const float distance = d.z > 0.0f ? std::sqrt(lateral) : std::sqrt(lateral + 1e12f);
                    // The frustum test only for a sample that could become the best visible one.
                    if (distance < bestVisible) {
                        bool inside = true;
                        for (const Vector3& n : normals) inside = inside && d.Dot(n) >= 0.0f;
                        inside = inside && d.Dot(F) >= nearClip * F.z && d.Dot(F) <= farClip * F.z;
                        if (inside) {
                            bestVisible = distance;
                            bestVisibleTime = t;
                        }
                    }
                    if (distance < smallest) {
                        smallest = distance;
                        smallestTime = t;
                    }
                }
            }
            if (bestVisibleTime >= kTrackSearchNone) {
                result = smallestTime;
                break;
            }
            lo = std::max(bestVisibleTime - step, 0.0f);
            hi = std::min(bestVisibleTime + step, length);
            const float next = step * 0.1f;
            if (!(next > kTrackSearchFinest)) {
                result = bestVisibleTime;
                break;
            }
            step = next;
        }
    }
    result = std::max(result, mAnimationMinTime);
    return std::min(result, mAnimationMaxTime);
}

// --- The frame step ---

void NavCam::UpdateNavCams() {
    for (NavCam* cam = smNavCamList.GetHead(); cam != nullptr;) {
        NavCam* next = LinkedList<NavCam, 0>::Next(cam);
        cam->PeriodicCall();
        cam = next;
    }
}

void NavCam::ResetNavCams() {
    for (NavCam* cam = smNavCamList.GetHead(); cam != nullptr; cam = LinkedList<NavCam, 0>::Next(cam))
        cam->mbResetPending = true;
    // The render delay becomes at least one frame.
    if (Scene::spDelayNextRender != nullptr) Scene::spDelayNextRender();
}

void NavCam::Settle(bool settle) {
    mbResetPending = settle;
    if (settle) Update();
}

void NavCam::PeriodicCall() {
    Camera* camera = GetCamera();
    if (camera == nullptr) return;
    if (!mbAlwaysActive && !NavCamIsViewCamera(camera)) {
        if (mpController) mpController->Stop();
        if (mbResetOnActivate) mbResetPending = true;
        return;
    }
    if ((mOrbitLimitFlags & (eOrbitMinSet | eOrbitMaxSet)) == (eOrbitMinSet | eOrbitMaxSet) &&
        (mOrbitLimitFlags & eOrbitPendingApplied) == 0) {
        mOrbitPos = ClampOrbit(mPendingOrbitOffset);
        mOrbitLimitFlags |= eOrbitPendingApplied;
    }
    Update();
    mbResetPending = false;
}

Node* NavCam::GetLookNode() const {
    Agent* target = mpTarget.get();
    if (target == nullptr) return nullptr;
    if (!mTargetAgentNodeName.empty())
        if (Ptr<Node> child = target->GetChildNode(Symbol(mTargetAgentNodeName))) return child.get();
    return target->GetNode();
}

Vector3 NavCam::ComputeTargetPoint(Node* lookNode) const {
    if (lookNode == nullptr) return Vector3();
    const Transform& world = lookNode->GetWorldTransform();
    return world.mTrans + mTargetOffset * world.mRot;
}

Transform NavCam::EvaluateTrackTransform() const {
    ComputedValue<Transform> sample;
    const float time = mpController ? mpController->mTime : 0.0f;
    mpTrackTransformValue->ComputeValue(&sample, mpController.get(), time, kDefaultContribution);
    const Quaternion& qv = sample.mValue.mRot;
    return Transform(qv * sample.mAdditiveValue.mRot, sample.mValue.mTrans + sample.mAdditiveValue.mTrans * qv);
}

Vector3 NavCam::OrbitGoal(Agent* target) const {
    const Transform world = target->GetWorldTransform();
    const Vector3 orbit = static_cast<Vector3>(mOrbitPos);
    if (!mbOrbitRelative) return world.mTrans + orbit;
    return world.mTrans + (orbit + mTargetOffset) * world.mRot;
}

Quaternion NavCam::AimRotation(const Vector3& position, const Vector3& target) const {
    Node* node = NavCamNodeOf(mpAgent.get());
    if (node == nullptr) return Quaternion::kIdentity;
    const Transform saved = node->GetWorldTransform();
    Node* parent = node->mpParent;
    auto place = [&](const Vector3& worldPos) {
        node->mLocalXform.mTrans =
            parent != nullptr ? parent->GetWorldTransform().InverseTransformPoint(worldPos) : worldPos;
        node->Invalidate();
    };
    place(position);
    node->LookAt(target);
    const Quaternion aim = node->GetWorldTransform().mRot;
    node->mLocalXform.mRot =
        parent != nullptr ? parent->GetWorldTransform().mRot.Conjugate() * saved.mRot : saved.mRot;
    place(saved.mTrans);
    return aim;
}

void NavCam::WriteAnimationTimeKey() {
    if (PropertySet* props = mpAgent ? mpAgent->GetAgentProps() : nullptr)
        props->SetKeyValue<float>(kAnimationTime, mAnimationTime);
}

void NavCam::Update() {
    if (mbLocked) return;
    const int mode = mMode.mVal;
    if (mode == eNone) {
        if (mpController) mpController->Stop();
        return;
    }
    if (!mbTargetResolved) {
        mpTarget.reset();
        if (!mTargetAgentName.empty()) {
            Ptr<Agent> found = Agent::FindAgent(Symbol(mTargetAgentName));
            if (found)
                mpTarget = found.get();
            else
                Console_Printf("NavCam: no target agent %s\n", mTargetAgentName.c_str());
        }
        mbTargetResolved = true;
        if (mbResetOnActivate) mbResetPending = true;
    }
    if (!mpAgent || NavCamSceneTimeScale(mpAgent.get()) <= 0.0f) return;
    Camera* camera = GetCamera();
    if (camera == nullptr) return;
    if (!mbAlwaysActive && !NavCamIsViewCamera(camera)) return;
    Node* camNode = NavCamNodeOf(mpAgent.get());
    if (camNode == nullptr) return;

    Node* lookNode = GetLookNode();
    const bool smooth = !(mbResetOnActivate && mbResetPending);
    Agent* target = mpTarget.get();
    Vector3 T;
    if (target != nullptr) {
        if (Node* targetNode = target->GetNode()) {
            if (auto* manager = targetNode->GetObjData<AnimationManager>(Symbol(), false)) manager->UpdateAnimation(1);
            if (auto* mover = targetNode->GetObjData<Mover>(Symbol(), false)) mover->Update(0.0f);
        }
        T = ComputeTargetPoint(lookNode);
    }
    const Vector3 S = camera->WorldPosToLogicalScreenPos(T);
    const float h = mHorizontalTriggerPercentage, v = mVerticalTriggerPercentage;
    // Written so that a coordinate that is not a number counts as outside.
    const bool inside = S.x >= h && S.x <= 1.0f - h && S.y >= v && S.y <= 1.0f - v;
    const bool need = inside ? mbResetPending : true;

    bool forceMove = false;
    switch (mode) {
        case eLookAt:
        case eOrbit:
        case eScenePosition:
        case eDynamicConversationCamera:
            if (mpController) mpController->Play();
            break;
        case eAnimation_Track:
        case eAnimation_Pos_ProceduralLookAt:
            if (mpController) mpController->Play();
            mAnimationTime = GetTrackTime(T);
            WriteAnimationTimeKey();
            if (mpController) mpController->SetTime(mAnimationTime);
            break;
        case eAnimation_Time:
            if (!mpTrackAnimation) return;
            mAnimationTime = std::min(std::max(mAnimationTime, mAnimationMinTime), mAnimationMaxTime);
            if (mpController) {
                mpController->Play();
                mpController->SetTime(mAnimationTime);
            }
            WriteAnimationTimeKey();
            forceMove = true;
            break;
        default:
            break;
    }
    if (!forceMove && !need && !mbMoving) return;

    float f = BaseFOV();
    if (mpTrackFOVValue != nullptr && mpController && mpController->IsActive()) {
        ComputedValue<float> fov;
        mpTrackFOVValue->ComputeValue(&fov, mpController.get(), mpController->mTime, kDefaultContribution);
        f = f + (fov.mValue - f) * (mpController->mCachedContribution * fov.mContribution) + fov.mAdditiveValue;
    }
    const Vector3 home = mHomePos.LengthSquared() > 0.0001f ? mHomePos : camNode->GetWorldTransform().mTrans;

    const bool hasTrackTransform = mpTrackAnimation && mpTrackTransformValue != nullptr;
    Vector3 P = home;
    Quaternion Qd = Quaternion::kIdentity;
    switch (mode) {
        case eLookAt:
            P = camNode->mLocalXform.mTrans;
            break;
        case eOrbit:
            P = target != nullptr ? OrbitGoal(target) : home;
            break;
        case eAnimation_Track:
        case eAnimation_Pos_ProceduralLookAt:
            if (hasTrackTransform && target != nullptr) {
                const Transform track = EvaluateTrackTransform();
                P = track.mTrans;
                Qd = track.mRot;
            }
            break;
        case eAnimation_Time:
            if (hasTrackTransform) {
                const Transform track = EvaluateTrackTransform();
                P = track.mTrans;
                Qd = track.mRot;
            }
            break;
        case eScenePosition: {
            P = Vector3();
            Handle<PropertySet> sceneProps = mpAgent->GetSceneProperties();
            PropertySet* props = sceneProps.GetObject();
            const LocationInfo* info = props != nullptr ? props->GetKeyValuePtr<LocationInfo>(Scene::kSceneLocationInfo) : nullptr;
            if (info != nullptr) P = info->mInitialLocalTransform.mTrans;
            break;
        }
        case eDynamicConversationCamera: {
            Ptr<Agent> reference = Agent::FindAgent(Symbol(mDynamicConversationReferenceAgent));
            if (reference) {
                const Vector3 D = reference->GetWorldPosition() - T;
                const float n = D.LengthSquared() >= 1e-20f ? D.Length() : 1.0f;
                P = T + D * (mDynamicConversationDistance / n);
            }
            break;
        }
        default:
            break;
    }

    const float k = NavCamSceneTimeScale(mpAgent.get()) * Metrics::mFrameTime * mDampenValue;
    const float a = std::min(k, 1.0f);
    const bool damp = smooth && k > 0.0f;
    bool posSettled = true;
    if (damp) {
        const Vector3 c = camNode->mLocalXform.mTrans;
        const Vector3 moved = c + (P - c) * a;
        posSettled = (moved - P).Length() < mMinMoveAmount;
        P = moved;
    }

    Quaternion Q = Quaternion::kIdentity;
    switch (mode) {
        case eLookAt:
        case eDynamicConversationCamera:
            Q = AimRotation(P, T);
            break;
        case eOrbit:
            if (target != nullptr) {
                P = OrbitGoal(target);
                Q = AimRotation(P, T);
            }
            break;
        case eAnimation_Track:
            Q = mpTrackAnimation ? Qd : Quaternion::kIdentity;
            break;
        case eAnimation_Time:
            Q = hasTrackTransform ? Qd : Quaternion::kIdentity;
            break;
        case eScenePosition: {
            Handle<PropertySet> sceneProps = mpAgent->GetSceneProperties();
            PropertySet* props = sceneProps.GetObject();
            const LocationInfo* info = props != nullptr ? props->GetKeyValuePtr<LocationInfo>(Scene::kSceneLocationInfo) : nullptr;
            if (info != nullptr) Q = info->mInitialLocalTransform.mRot;
            break;
        }
        default:
            break;
    }

    bool rotSettled = true;
    if (damp) {
        Quaternion Qn;
        camNode->mLocalXform.mRot.AnimationBlend(Q, a, Qn);
        // Clamped: rounding can put the dot of two equal rotations past 1, where acos gives no number.
        const float dot = NavCamClampf(Qn.Dot(Q), -1.0f, 1.0f);
        const float angle = std::acos(dot) * 114.59156f;
        rotSettled = angle < mMinRotateAmount || angle > 360.0f - mMinRotateAmount;
        Q = Qn;
        if (mpTrackFOVValue != nullptr) {
            mpFOVValue->mValue = f;
            const float c = BaseFOV();
            f = c + (f - c) * a;
            mpFOVValue->mValue = f;
        }
    }
    mpTransformValue->mValue.mRot = Q;
    mpTransformValue->mValue.mTrans = P;

    bool fovSettled = true;
    if (mpTrackFOVValue != nullptr && damp) {
        const float c = BaseFOV();
        mpFOVValue->mValue = c + 0.9f * (f - c);
        fovSettled = std::fabs(0.9f * (f - c)) < 0.6f;
    } else {
        mpFOVValue->mValue = f;
    }
    mbMoving = !(posSettled && rotSettled && fovSettled);

    if (mbResetPending) {
        if (auto* manager = camNode->GetObjData<AnimationManager>(Symbol(), false)) manager->UpdateAnimation(-1);
        if (auto* mover = camNode->GetObjData<Mover>(Symbol(), false)) mover->Update(0.0f);
    }
}

// --- Reflection ---

void NavCam::EnumMode::InternalGetMetaClassDescription(MetaClassDescription* d) {
    static constexpr MetaValue kValues[] = {
        {"eNone", 1},           {"eLookAt", 2},
        {"eOrbit", 3},          {"eAnimation_Track", 4},
        {"eAnimation_Time", 5}, {"eAnimation_Pos_ProceduralLookAt", 6},
        {"eScenePosition", 7},  {"eDynamicConversationCamera", 8},
    };
    RegisterEnumWrapper<EnumMode>(d, kValues);
}

// The target (a weak reference, resolved again from its name) is left out of the description.
void NavCam::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<NavCam>(
        d, {}, MetaMemberSpec{"mpAgent", META_MEMBER_OFFSET(NavCam, mpAgent), 0, &PtrBase_GetMetaClassDescription},
        META_MEMBER(NavCam, mMode, 0), META_MEMBER(NavCam, mHomePos, 0),
        META_MEMBER(NavCam, mTargetOffset, 0), META_MEMBER(NavCam, mbMoving, 0), META_MEMBER(NavCam, mhNavCamAnim, 0),
        META_MEMBER(NavCam, mAnimationTime, 0), META_MEMBER(NavCam, mHorizontalTriggerPercentage, 0),
        META_MEMBER(NavCam, mVerticalTriggerPercentage, 0), META_MEMBER(NavCam, mDampenValue, 0),
        META_MEMBER(NavCam, mOrbitPos, 0), META_MEMBER(NavCam, mOrbitMax, 0), META_MEMBER(NavCam, mOrbitMin, 0),
        META_MEMBER(NavCam, mMinMoveAmount, 0), META_MEMBER(NavCam, mMinRotateAmount, 0),
        META_MEMBER(NavCam, mbOrbitRelative, 0));
}

namespace {

[[maybe_unused]] const bool sNavCamHooksFilled =
    (AgentModules::spNavCamSetup = &NavCam::OnSetupAgent,
     AgentModules::spNavCamPropsWriter = &NavCam::CreateModuleProps, true);

}  // namespace
