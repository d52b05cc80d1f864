#include "walking/PathMover.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "animation/ComputedValue.h"
#include "animation/PlaybackController.h"
#include "foundation/Metrics.h"
#include "foundation/math/Node.h"
#include "reflection/Callbacks.h"
#include "reflection/Console.h"
#include "reflection/MetaDescribe.h"
#include "reflection/ObjData.h"
#include "reflection/PtrBaseDescription.h"
#include "scene/Agent.h"
#include "scene/AgentModules.h"
#include "scene/AnimationManager.h"
#include "scene/Scene.h"
#include "skeleton/WalkBoxes.h"
#include "skeleton/WalkPath.h"
#include "walking/WalkAnimator.h"

namespace {

template <class Arg>
void PathToBind(PropertySet* props, PathTo* module, const Symbol& key, void (PathTo::*setter)(Arg)) {
    props->AddCallbackBase(key, new MethodOptimizedImpl<PathTo, void(Arg)>(module, setter));
}

Node* PathMoverNodeOf(const Agent* agent) { return agent != nullptr ? agent->GetNode() : nullptr; }

}  // namespace

// --- PathTo ---

PathTo::PathTo(const PathTo& other)
    : mEnablePathing(other.mEnablePathing),
      mDistanceTraveled(other.mDistanceTraveled),
      mMaxPathLength(other.mMaxPathLength),
      mRadius(other.mRadius),
      mUseDir(other.mUseDir),
      mpAgent(other.mpAgent) {}

PathTo::~PathTo() {
    if (mbFollowsKeys && mpAgent) {
        if (PropertySet* props = mpAgent->GetAgentProps()) props->RemoveAllCallbacks(this, Symbol());
    }
    mpAgent = nullptr;
}

void PathTo::CreateModuleProps(const Ptr<ResourceConcreteLocation>& location) {
    PropertySet d;
    d.SetKeyValue<bool>(kEnablePathTo, true);
    d.SetKeyValue<bool>(kEnablePathing, true);
    d.SetKeyValue<float>(kDistanceTraveled, 0.0f);
    d.SetKeyValue<float>(kMaxPathLength, 1000.0f);
    d.SetKeyValue<float>(kWalkRadius, 0.5f);
    d.SetKeyValue<Vector3>(kUseDir, Vector3::Forward);
    AgentModules::GenerateProps(location, kPathToPropName, d);
}

void PathTo::OnSetupAgent(Ptr<Agent>& agent, Handle<PropertySet>& moduleProps) {
    Node* node = PathMoverNodeOf(agent.get());
    if (node == nullptr || !AgentModules::AgentWantsModule(agent.get(), moduleProps)) return;
    auto* module = new (std::nothrow) PathTo();
    if (module == nullptr) return;
    module->SetAgent(agent);
    node->AddObjData(module, Symbol());
}

void PathTo::SetAgent(Ptr<Agent> agent) {
    if (mbFollowsKeys && mpAgent) {
        if (PropertySet* props = mpAgent->GetAgentProps()) props->RemoveAllCallbacks(this, Symbol());
    }
    mbFollowsKeys = false;
    mpAgent = agent;
    PropertySet* props = agent ? agent->GetAgentProps() : nullptr;
    if (props == nullptr) return;
    mbFollowsKeys = true;
    PathToBind<bool>(props, this, kEnablePathing, &PathTo::SetEnablePathing);
    PathToBind<float>(props, this, kDistanceTraveled, &PathTo::SetDistanceTraveled);
    PathToBind<float>(props, this, kMaxPathLength, &PathTo::SetMaxPathLength);
    PathToBind<float>(props, this, kWalkRadius, &PathTo::SetRadius);
    PathToBind<const Vector3&>(props, this, kUseDir, &PathTo::SetUseDir);
    props->CallAllCallbacks(this);
}

PathTo* PathTo::Find(const Agent* agent) {
    Node* node = PathMoverNodeOf(agent);
    return node != nullptr ? node->GetObjData<PathTo>(Symbol(), false) : nullptr;
}

void PathTo::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<PathTo>(d, {}, META_MEMBER(PathTo, mEnablePathing, 0), META_MEMBER(PathTo, mDistanceTraveled, 0),
                         META_MEMBER(PathTo, mMaxPathLength, 0), META_MEMBER(PathTo, mRadius, 0),
                         META_MEMBER(PathTo, mUseDir, 0));
}

// --- PathMover ---

PathMover::PathMover() {
    mpAbsoluteNode = new SingleValue<Transform>();
    mpAbsoluteNode->mName = Animation::kAbsoluteNode;
    mpAbsoluteNode->SetType(AnimationValueInterfaceBase::eTypeAbsoluteNode);
    mpAbsoluteNode->mFlags |= AnimationValueInterfaceBase::eShared | 0x80000;
    mpAbsoluteNode->mValue = Transform::kIdentity;
    mValues.Push_Back(Ptr<AnimationValueInterfaceBase>(mpAbsoluteNode));
}

// A copy keeps the settings and starts idle and unbound: no path, controllers, agent or walk animator of
// its own yet, and its own absolute-node value (the source keeps its path and values).
PathMover::PathMover(const PathMover& other) : PathMover() {
    mName = other.mName;
    mLength = other.mLength;
    mbRun = other.mbRun;
    mScale = other.mScale;
    mSpeed = other.mSpeed;
    mMaxDistanceToTravel = other.mMaxDistanceToTravel;
    mPathRotation = other.mPathRotation;
    mbKeepVertical = other.mbKeepVertical;
    mpAbsoluteNode->mValue = other.mpAbsoluteNode->mValue;
}

PathMover::~PathMover() {
    if (mpWalkAnimator != nullptr) mpWalkAnimator->mForwardAnimationCallbacks.RemoveCallbacks(this);
    mpWalkAnimator = nullptr;
    SetPath(nullptr);
    if (mpController) {
        Ptr<PlaybackController> ending = mpController;
        mpController = nullptr;
        ending->DoPlaybackEndAndComplete();
    }
    if (mpForwardController) {
        Ptr<PlaybackController> ending = mpForwardController;
        mpForwardController = nullptr;
        ending->DoPlaybackEndAndComplete();
    }
    mpForwardAnimation = nullptr;
    mpAgent = nullptr;
    mValues.Clear(0);
    delete mpAbsoluteNode;
    mpAbsoluteNode = nullptr;
}

MetaClassDescription* PathMover::GetMetaClassDescription() const {
    return MetaClassDescription_Typed<PathMover>::GetMetaClassDescription();
}

void PathMover::SetAgent(Ptr<Agent> agent) {
    if (agent.get() == mpAgent.get()) return;
    if (mpWalkAnimator != nullptr) mpWalkAnimator->mForwardAnimationCallbacks.RemoveCallbacks(this);
    mpWalkAnimator = nullptr;
    mpPathTo = nullptr;
    mpAgent = agent;
    Node* node = PathMoverNodeOf(agent.get());
    if (node == nullptr) return;
    AnimationManager* manager = node->GetObjData<AnimationManager>(Symbol(), false);
    if (manager == nullptr) {
        manager = new (std::nothrow) AnimationManager();
        if (manager != nullptr) node->AddObjData<AnimationManager>(manager, Symbol());
    }
    if (manager != nullptr) manager->mpAgent = agent;
    mpWalkAnimator = WalkAnimator::Find(agent.get());
    if (mpWalkAnimator != nullptr) {
        SetForwardAnimation(mpWalkAnimator->GetForwardAnimation());
        mpWalkAnimator->mForwardAnimationCallbacks.AddCallbackBase(
            new MethodOptimizedImpl<PathMover, void(const Ptr<Animation>&)>(this, &PathMover::OnForwardAnimation));
    }
    mpPathTo = PathTo::Find(agent.get());
}

void PathMover::SetForwardAnimation(Ptr<Animation> animation) {
    if (animation.get() == mpForwardAnimation.get()) return;
    if (mpForwardController) {
        Ptr<PlaybackController> ending = mpForwardController;
        mpForwardController = nullptr;
        ending->DoPlaybackEndAndComplete();
    }
    mpRelativeNode = nullptr;
    mpForwardAnimation = animation;
    if (!animation) return;
    mpForwardController = Ptr<PlaybackController>(new (std::nothrow) PlaybackController());
    if (!mpForwardController) return;
    const String name = mpAgent ? mpAgent->GetAgentName() : String();
    mpForwardController->SetName(Symbol(name + " - Path mover forward velocity controller"));
    mpForwardController->SetFlagBits(PlaybackController::eLoop);
    mpForwardController->SetLength(animation->mLength);
    mpForwardController->Play();
    mpForwardController->SetScene(Ptr<Scene>(mpAgent ? mpAgent->GetScene() : nullptr));
    mpRelativeNode = animation
                         ->FindAnimatedValue(Animation::kRealtiveNode,
                                             MetaClassDescription_Typed<Transform>::GetMetaClassDescription(), 0, 0)
                         .get();
}

Ptr<PlaybackController> PathMover::PathToPos(const Vector3& target) {
    const bool wasPathing = mpPath != nullptr;
    SetPath(nullptr);
    Agent* agent = mpAgent.get();
    if (agent == nullptr || agent->GetNode() == nullptr) return Ptr<PlaybackController>();

    Handle<WalkBoxes> boxes;
    if (PropertySet* props = agent->GetAgentProps())
        if (const Handle<WalkBoxes>* own = props->GetKeyValuePtr<Handle<WalkBoxes>>(WalkAnimator::kWalkBoxesName))
            boxes = *own;
    if (boxes.GetObject() == nullptr && agent->GetScene() != nullptr) boxes = agent->GetScene()->GetWalkBoxes();
    WalkBoxes* walkBoxes = boxes.GetObject();
    if (walkBoxes == nullptr) return Ptr<PlaybackController>();

    auto* path = new (std::nothrow) WalkPath();
    if (path == nullptr) return Ptr<PlaybackController>();
    path->SetBoxes(boxes);
    if (mpPathTo != nullptr) {
        mMaxDistanceToTravel = mpPathTo->mMaxPathLength;
        if (!mpPathTo->mEnablePathing) {
            delete path;
            return Ptr<PlaybackController>();
        }
    }
    const Vector3 from = agent->GetWorldPosition();
    if (!walkBoxes->FindPath(from, target, 0.0f, *path, WalkBoxes::PathRules()) || !(path->GetLength() > 0.0f)) {
        Console_Printf("PathToPos: no path for %s to (%g, %g, %g)\n", agent->GetAgentName().c_str(),
                       static_cast<double>(target.x), static_cast<double>(target.y), static_cast<double>(target.z));
        delete path;
        return Ptr<PlaybackController>();
    }

    mpController = Ptr<PlaybackController>(new (std::nothrow) PlaybackController());
    if (!mpController) {
        delete path;
        return Ptr<PlaybackController>();
    }
    mpController->SetName(Symbol(agent->GetAgentName() + " - Path mover controller"));
    mpController->SetScene(Ptr<Scene>(agent->GetScene()));
    mpController->SetFlagBits(PlaybackController::eDrift);  // 0x40000
    mpController->SetPriority(WalkAnimator::kForwardPriority);
    if (AnimationManager* manager = agent->GetNode()->GetObjData<AnimationManager>(Symbol(), false))
        manager->ApplyAnimation(mpController, Ptr<Animation>(this), AnimationManager::eModeAll);
    SetPath(path);
    ComputeCurrentPosAndQuat();
    mpController->SetLength(1.0f);
    mpController->SetFlagBits(PlaybackController::eLoop);
    mpController->Play();
    Ptr<PlaybackController> started = mpController;
    if (wasPathing) PeriodicCall();
    return started;
}

void PathMover::SetPath(WalkPath* path) {
    if (mpPath != nullptr) {
        if (mpPathTo != nullptr && mDistanceAlongPath > 0.0f && mpAgent) {
            const float traveled = mDistanceAlongPath + mpPathTo->mDistanceTraveled;
            if (PropertySet* props = mpAgent->GetAgentProps()) props->SetKeyValue<float>(PathTo::kDistanceTraveled, traveled);
            // The key's callback would bring the module up to date at the next delivery; a second path
            // that ends before then adds to this total, not to the old one.
            mpPathTo->SetDistanceTraveled(traveled);
        }
        delete mpPath;
        mpPath = nullptr;
        if (mpController) mpController->Stop();
    }
    mpPath = path;
    if (path != nullptr) {
        mDistanceAlongPath = 0.0f;
        return;
    }
    if (mpController) {
        Ptr<PlaybackController> ending = mpController;
        mpController = nullptr;
        ending->DoPlaybackEndAndComplete();
    }
}

Transform PathMover::BlendedForward() const {
    Transform result = Transform::kIdentity;
    PlaybackController* forward = mpForwardController.get();
    if (forward == nullptr || mpRelativeNode == nullptr || !forward->IsActive()) return result;
    ComputedValue<Transform> value;
    mpRelativeNode->ComputeValue(&value, forward, forward->mTime, kDefaultContribution);
    const float weight = forward->mCachedContribution * value.mContribution;
    result.mTrans = value.mValue.mTrans * weight;
    Quaternion::kIdentity.AnimationBlend(value.mValue.mRot, weight, result.mRot);
    result.mRot = value.mAdditiveValue.mRot * result.mRot;
    result.mTrans = result.mTrans + value.mAdditiveValue.mTrans * result.mRot;
    return result;
}

void PathMover::PeriodicCall() {
    const float s = mpAgent && mpAgent->GetScene() != nullptr ? mpAgent->GetScene()->mTimeScale : 1.0f;
    if (mpPath == nullptr) return;
    const float dt = s * Metrics::mFrameTime;
    if (mpPath->GetLength() > mDistanceAlongPath && mDistanceAlongPath < mMaxDistanceToTravel) {
        if (mpRelativeNode != nullptr && mpForwardController) {
            mpForwardController->SetTime(mpForwardController->mTime + dt);
            if (mpWalkAnimator != nullptr) mpWalkAnimator->EnableQueryWalkForward(true);
            const Transform forward = BlendedForward();
            mSpeed = forward.mTrans.z * (mpController ? mpController->mTimeScale : 1.0f);
            if (mpWalkAnimator != nullptr) mpWalkAnimator->EnableQueryWalkForward(false);
        } else {
            mSpeed = 1.0f;
        }
        mDistanceAlongPath += mSpeed * dt * mScale;
        mDistanceAlongPath = std::min(mDistanceAlongPath, mMaxDistanceToTravel);
        if (mDistanceAlongPath < 0.0f) mDistanceAlongPath = 0.0f;
        ComputeCurrentPosAndQuat();
        return;
    }
    SetPath(nullptr);
}

void PathMover::ComputeCurrentPosAndQuat() {
    if (mpPath == nullptr) return;
    const Vector3 p0 = mpPath->GetPositionAlongPath(mDistanceAlongPath);
    const Vector3 p1 = mpPath->GetPositionAlongPath(mDistanceAlongPath + 0.01f);
    Vector3 dir = p1 - p0;
    if (!mbKeepVertical) dir.y = 0.0f;
    if (dir.LengthSquared() >= 1e-20f) dir = dir * (1.0f / dir.Length());
    if (dir.Length() > 0.01f) mPathRotation.SetDirection(dir);
    const float rate = mpWalkAnimator != nullptr ? mpWalkAnimator->GetTurnDampen() : WalkAnimator::kDefaultTurnDampen;
    const float t = std::min(rate * Metrics::mFrameTime, 1.0f);
    const Quaternion current = mpAgent ? mpAgent->GetWorldQuaternion() : Quaternion::kIdentity;
    Quaternion turned;
    Quaternion_Slerp(turned, current, mPathRotation, t);
    mpAbsoluteNode->mValue.mRot = turned;
    mpAbsoluteNode->mValue.mTrans = p0;
}

bool PathMover::IsPathing() const { return mpController && mpController->IsActive(); }

float PathMover::GetDistanceRemainging() const {
    return mpPath != nullptr ? mpPath->GetLength() - mDistanceAlongPath : 0.0f;
}

namespace {

[[maybe_unused]] const bool sPathToHooksFilled =
    (AgentModules::spPathToSetup = &PathTo::OnSetupAgent,
     AgentModules::spPathToPropsWriter = &PathTo::CreateModuleProps, true);

}  // namespace
