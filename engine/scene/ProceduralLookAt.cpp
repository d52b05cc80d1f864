#include "scene/ProceduralLookAt.h"

#include <cmath>

#include "animation/PlaybackController.h"
#include "foundation/Metrics.h"
#include "foundation/math/Node.h"
#include "reflection/Callbacks.h"
#include "reflection/EnumWrapper.h"
#include "reflection/MetaDescribe.h"
#include "reflection/ObjData.h"
#include "reflection/PtrBaseDescription.h"
#include "reflection/properties/EngineProperties.h"
#include "reflection/properties/PropertySet.h"
#include "scene/Agent.h"
#include "scene/AgentModules.h"
#include "scene/Camera.h"
#include "scene/Scene.h"

namespace {

constexpr float kDegrees = 57.29578f;
constexpr float kRadians = 0.017453292f;
// The longest bone chain a prediction walks (a cycle in broken node data ends there).
constexpr int kMaxChain = 512;

PlacementSkeletonHooks* SkeletonHooksOf(Agent* agent) {
    PlacementSkeletonHooks* hooks = PlacementHooks::spSkeleton;
    return hooks != nullptr && agent != nullptr && hooks->HasSkeletonInstance(agent) ? hooks : nullptr;
}

// acos and asin of a clamped argument; a NaN argument gives 0.
float SafeAcos(float c) {
    if (std::isnan(c)) return 0.0f;
    return std::acos(c < -1.0f ? -1.0f : (c > 1.0f ? 1.0f : c));
}
float SafeAsin(float s) {
    if (std::isnan(s)) return 0.0f;
    return std::asin(s < -1.0f ? -1.0f : (s > 1.0f ? 1.0f : s));
}

// The point in frame `w`. A frame without rotation (the host's own frame when it has no parent) only moves it.
Vector3 InFrame(const Vector3& target, const Transform& w) {
    const Vector3 offset = target - w.mTrans;
    return w.mRot == Quaternion::kIdentity ? offset : offset * w.mRot.Conjugate();
}

// The world transform the node would have with an identity local rotation: its parent's frame at its position.
// Computed aside, so the node and its children keep their cached world transforms.
Transform WithoutOwnRotation(const Node* node) {
    const Transform local(Quaternion::kIdentity, node->mLocalXform.mTrans);
    return node->mpParent != nullptr ? node->mpParent->GetWorldTransform() * local : local;
}

constexpr Symbol kAnimatedLookatsActiveKey("Animated Lookats Active");

// The weight of an angle within its window: a / max above 0, (min - a) / min - 1 below.
float Weight(float a, float max, float min) {
    if (a >= 0.0f) return max == 0.0f ? 1.0f : a / max;
    return min == 0.0f ? 0.0f : (min - a) / min - 1.0f;
}

bool AnimatedLookatsActive() {
    PropertySet* prefs = EngineProperties::GetPreferences();
    bool active = false;
    return prefs != nullptr && prefs->GetKeyValue<bool>(kAnimatedLookatsActiveKey, active) &&
           active;
}

// The scratch of the chain predictions; grows on demand, never shrinks.
DCArray<Transform>& WorkingTransforms() {
    static DCArray<Transform> sWorkingTransforms;
    return sWorkingTransforms;
}
void GrowWorkingTransforms(int n) {
    DCArray<Transform>& w = WorkingTransforms();
    while (w.mSize < n) *w.Push_Back() = Transform::kIdentity;
}

template <class Class, class Arg>
void Follow(PropertySet* props, const char* key, Class* object, void (Class::*method)(Arg)) {
    props->AddCallbackBase(Symbol(key), new MethodOptimizedImpl<Class, void(Arg)>(object, method), true);
}

}  // namespace

// Instance data -----------------------------------------------------------------------------------------------

Procedural_LookAt_InstanceData::Procedural_LookAt_InstanceData(const Procedural_LookAt_InstanceData& o)
    : mpChoreInst(o.mpChoreInst),
      mpChoreResource(o.mpChoreResource),
      mpHostAgent(o.mpHostAgent),
      mpAnimatedValue(o.mpAnimatedValue),
      mpController(o.mpController),
      mHostBoneChain(o.mHostBoneChain),
      mFadeTimer(o.mFadeTimer),
      mBufferAngle(o.mBufferAngle),
      mFadeTime(o.mFadeTime),
      mbLookAtsActive(o.mbLookAtsActive) {}

Procedural_LookAt_InstanceData::~Procedural_LookAt_InstanceData() {
    if (PropertySet* props = mhCallbackProps.GetObject()) props->RemoveAllCallbacks(this, Symbol());
    Procedural_AnimatedLookAt_Value* value = mpAnimatedValue.get();
    mpAnimatedValue = nullptr;
    delete value;
}

void Procedural_LookAt_InstanceData::SetLookAtsActive(bool active) {
    if (active == mbLookAtsActive) return;
    mbLookAtsActive = active;
    mFadeTimer = mFadeTime;
}

void Procedural_LookAt_InstanceData::FollowAgent(Agent* agent) {
    if (PropertySet* old = mhCallbackProps.GetObject()) old->RemoveAllCallbacks(this, Symbol());
    mhCallbackProps = agent->mhAgentProps;
    PropertySet* props = mhCallbackProps.GetObject();
    if (props == nullptr) return;
    using Self = Procedural_LookAt_InstanceData;
    Follow(props, Procedural_LookAt::kLookatsActive, this, &Self::SetLookAtsActive);
    Follow(props, Procedural_LookAt::kLookatsBufferAngle, this, &Self::SetLookAtsBufferAngle);
    Follow(props, Procedural_LookAt::kLookatsFadeTime, this, &Self::SetLookAtsFadeTime);
    props->CallAllCallbacks(this);
}

bool Procedural_LookAt_InstanceData::ComputeFade(float& f) {
    if (mFadeTimer <= 0.0f) {
        if (!mbLookAtsActive) return false;
        f = 1.0f;
        return true;
    }
    float x = mbLookAtsActive ? (mFadeTime - mFadeTimer) / mFadeTime : mFadeTimer / mFadeTime;
    if (!(x >= 0.0f)) x = 0.0f;
    if (x - 1.0f >= 0.0f) x = 1.0f;
    f = x;
    Agent* host = mpHostAgent.get();
    const Scene* scene = host != nullptr ? host->GetScene() : nullptr;
    mFadeTimer -= (scene != nullptr ? scene->mTimeScale : 1.0f) * Metrics::mFrameTime;
    return true;
}

void Procedural_LookAt_InstanceData::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<Procedural_LookAt_InstanceData>(
        d, {}, MetaMemberSpec{"mpChoreInst", META_MEMBER_OFFSET(Procedural_LookAt_InstanceData, mpChoreInst), 0,
                              &PtrBase_GetMetaClassDescription},
        MetaMemberSpec{"mpHostAgent", META_MEMBER_OFFSET(Procedural_LookAt_InstanceData, mpHostAgent), 0,
                       &PtrBase_GetMetaClassDescription});
}

// The look-at ---------------------------------------------------------------------------------------------------

Procedural_LookAt::Procedural_LookAt(const Procedural_LookAt& o)
    : mpResourceProperties(o.mpResourceProperties),
      mHostNode(o.mHostNode),
      mHostNodeSymbol(o.mHostNodeSymbol),
      mValueName(o.mValueName),
      mTargetAgent(o.mTargetAgent),
      mTargetNode(o.mTargetNode),
      mbUsePrivateNode(o.mbUsePrivateNode),
      mTargetOffset(o.mTargetOffset),
      mConstraints(o.mConstraints),
      mhXAxisChore(o.mhXAxisChore),
      mhYAxisChore(o.mhYAxisChore),
      mbRotateHostNode(o.mbRotateHostNode),
      mLastLRAngle(o.mLastLRAngle),
      mLastUDAngle(o.mLastUDAngle),
      mLastLRWeight(o.mLastLRWeight),
      mLastUDWeight(o.mLastUDWeight),
      mLookAtComputeStage(o.mLookAtComputeStage),
      mpLookAtValue(o.mpLookAtValue),
      mForcedConstraintIndex(o.mForcedConstraintIndex) {}

Procedural_LookAt::~Procedural_LookAt() {
    if (mpResourceProperties != nullptr) mpResourceProperties->RemoveAllCallbacks(this, Symbol());
    mpResourceProperties = nullptr;
    Procedural_LookAt_Value* value = mpLookAtValue.get();
    mpLookAtValue = nullptr;
    delete value;
}

void Procedural_LookAt::SetHostNode(const String& name) {
    mHostNode = name;
    mHostNodeSymbol = Symbol(name);
    mValueName = mHostNodeSymbol.AsConcat(":procedural look");
    Procedural_LookAt_Value* value = mpLookAtValue.get();
    if (!mbRotateHostNode || value == nullptr) return;
    if (mbUsePrivateNode) {
        value->mName = mValueName;
        value->mBoneName = Symbol();
        value->SetType(AnimationValueInterfaceBase::eTypeSkeletonBone);
        value->mFlags &= ~AnimationValueInterfaceBase::eHomogenous;
    } else {
        value->mName = Symbol("SkeletonPose");
        value->mBoneName = mHostNodeSymbol;
        value->SetType(AnimationValueInterfaceBase::eTypeSkeletonPose);
        value->mFlags |= AnimationValueInterfaceBase::eHomogenous;
        value->mpCachedSkeleton = nullptr;
    }
}

void Procedural_LookAt::Bind(const PlacementLookAtBinding& binding) {
    PlaybackController* controller = binding.mpController;
    if (controller == nullptr) return;
    Ptr<PlaybackController> hold(controller);
    Agent* agent = binding.mpAgent;

    if (mpResourceProperties != binding.mpResourceProperties) {
        if (mpResourceProperties != nullptr) mpResourceProperties->RemoveAllCallbacks(this, Symbol());
        mpResourceProperties = binding.mpResourceProperties;
        if (PropertySet* p = mpResourceProperties) {
            using L = Procedural_LookAt;
            Follow(p, kUsePrivateNode, this, &L::SetUsePrivatNode);
            Follow(p, kTargetKey, this, &L::SetTargetAgent);
            Follow(p, kTargetNodeKey, this, &L::SetTargetNode);
            Follow(p, kTargetNodeOffKey, this, &L::SetTargetOffset);
            Follow(p, kRotateHostNode, this, &L::SetRotateHostNode);
            Follow(p, kXAxisChore, this, &L::SetXAxisChore);
            Follow(p, kYAxisChore, this, &L::SetYAxisChore);
            Follow(p, kHostNodeKey, this, &L::SetHostNode);
            Follow(p, kConstraints, this, &L::SetConstraints);
            Follow(p, kComputeStage, this, &L::SetComputeStage);
        }
    }

    auto* instance = controller->GetObjData<Procedural_LookAt_InstanceData>(Symbol(), true);
    if (instance == nullptr) return;
    instance->mpHostAgent = agent;
    instance->mpChoreInst = binding.mpChoreInst;
    instance->mpChoreResource = binding.mpChoreResource;
    instance->mpController = controller;
    if (agent != nullptr) instance->FollowAgent(agent);
    if (mpResourceProperties != nullptr) mpResourceProperties->CallAllCallbacks(this);

    if (mbRotateHostNode) {
        if (mbUsePrivateNode) SetupLookAtNode(instance);
        if (mpLookAtValue.get() == nullptr) {
            auto* value = new Procedural_LookAt_Value();
            mpLookAtValue = value;
            SetHostNode(mHostNode);
            value->mpLookAt = this;
            value->mFlags &= ~AnimationValueInterfaceBase::eOwnedByEntry;
        }
        if (binding.mpAddValue != nullptr) binding.mpAddValue(binding.mpAddValueContext, mpLookAtValue.get());
    }
    const bool hasAxis = !mhXAxisChore.mhAnim.IsEmpty() || !mhXAxisChore.mhChore.IsEmpty() ||
                         !mhYAxisChore.mhAnim.IsEmpty() || !mhYAxisChore.mhChore.IsEmpty();
    if (hasAxis) {
        Procedural_AnimatedLookAt_Value* mixer = instance->mpAnimatedValue.get();
        if (mixer == nullptr) {
            // No pool block: no mixer, and nothing to hand over.
            mixer = new Procedural_AnimatedLookAt_Value(this, instance);
            if (mixer != nullptr) {
                instance->mpAnimatedValue = mixer;
                mixer->mName = Symbol("SkeletonPose");
                mixer->SetType(AnimationValueInterfaceBase::eTypeSkeletonPose);
                mixer->mFlags = (mixer->mFlags & ~(AnimationValueInterfaceBase::eOwnedByEntry |
                                                   AnimationValueInterfaceBase::eHomogenous)) |
                                AnimationValueInterfaceBase::eHomogenous;
            }
        }
        if (mixer != nullptr && binding.mpAddValue != nullptr) binding.mpAddValue(binding.mpAddValueContext, mixer);
    }

    if (PlacementSkeletonHooks* skeleton = SkeletonHooksOf(agent)) {
        PlacementBone* bone = skeleton->GetNode(agent, mHostNodeSymbol);
        int entry = skeleton->FindEntryIndex(agent, mHostNodeSymbol);
        int appended = 0;
        while (bone != nullptr && entry != -1 && appended < kMaxChain) {
            *instance->mHostBoneChain.Push_Back() = entry;
            ++appended;
            entry = skeleton->FindParentEntryIndex(agent, entry);
            bone = skeleton->GetParentBone(bone);
        }
        GrowWorkingTransforms(appended + 1);
    }
}

void Procedural_LookAt::SetupLookAtNode(Procedural_LookAt_InstanceData* instance) {
    Agent* agent = instance != nullptr ? instance->mpHostAgent.get() : nullptr;
    PlacementSkeletonHooks* skeleton = SkeletonHooksOf(agent);
    if (skeleton == nullptr || mHostNodeSymbol == Symbol()) return;
    const int entry = skeleton->FindEntryIndex(agent, mHostNodeSymbol);
    if (entry < 0) return;
    PlacementBone* privateBone = skeleton->GetAddAdditionalNode(agent, mValueName, true);
    PlacementBone* hostBone = skeleton->GetNode(agent, mHostNodeSymbol);
    if (privateBone == nullptr || hostBone == nullptr) return;
    skeleton->ClearAdditionalFlag(privateBone);
    Node* privateNode = skeleton->GetSceneNode(privateBone);
    Node* hostNode = skeleton->GetSceneNode(hostBone);
    // Set up once: the host bone already hangs from the private node. (A skeleton instance hangs a new additional
    // node from the agent's node, so having a parent does not mean the node is in place.)
    if (privateNode == nullptr || hostNode == nullptr || hostNode->mpParent == privateNode) return;
    NodeAttachmentManager::AttachNode(privateNode, hostNode->mpParent, false);
    NodeAttachmentManager::AttachNode(hostNode, privateNode, false);
    skeleton->AdoptEntry(agent, privateBone, entry);
}

PlacementBone* Procedural_LookAt::GetHostSkeletonNode(Procedural_LookAt_InstanceData* instance) {
    Agent* agent = instance != nullptr ? instance->mpHostAgent.get() : nullptr;
    PlacementSkeletonHooks* skeleton = SkeletonHooksOf(agent);
    if (skeleton == nullptr) return nullptr;
    if (mbRotateHostNode && mbUsePrivateNode) {
        PlacementBone* bone = skeleton->GetAddAdditionalNode(agent, mValueName, true);
        Node* node = bone != nullptr ? skeleton->GetSceneNode(bone) : nullptr;
        if (node != nullptr && node->mpFirstChild == nullptr) SetupLookAtNode(instance);
        return bone;
    }
    return skeleton->GetNode(agent, mHostNodeSymbol);
}

bool Procedural_LookAt::GetLookAtAngles(Procedural_LookAt_InstanceData* instance, float& lrAngle, float& udAngle,
                                        float& lrWeight, float& udWeight, PlacementBone** hostBone) {
    Agent* host = instance != nullptr ? instance->mpHostAgent.get() : nullptr;
    if (host == nullptr) return false;
    const Scene* hostScene = host->GetScene();
    const float dt = (hostScene != nullptr ? hostScene->mTimeScale : 1.0f) * Metrics::mFrameTime;
    const bool current = AnimatedLookatsActive();
    PlacementBone* bone = GetHostSkeletonNode(instance);
    if (hostBone != nullptr) *hostBone = bone;
    PlacementSkeletonHooks* skeleton = PlacementHooks::spSkeleton;
    Node* boneNode = bone != nullptr ? skeleton->GetSceneNode(bone) : nullptr;
    Node* p = boneNode != nullptr ? boneNode : host->GetNode();
    if (p == nullptr) return false;

    // The target agent and point.
    String remapped;
    const String* nameRef = &mTargetAgent;
    if (instance->mpChoreInst != nullptr && PlacementHooks::spChore != nullptr) {
        remapped = PlacementHooks::spChore->GetRemappedAgentName(instance->mpChoreInst, mTargetAgent);
        nameRef = &remapped;
    }
    const String& name = *nameRef;
    Agent* target = nullptr;
    if (name == "cam") {
        Ptr<Scene> bottom = Scene::GetBottomScene();
        Ptr<Camera> camera = bottom ? bottom->GetViewCamera() : Ptr<Camera>();
        target = camera ? camera->mpAgent.get() : nullptr;
    } else {
        if (!(name == mResolvedTargetName)) {
            mResolvedTargetName = name;
            mResolvedTargetSymbol = Symbol(name);
        }
        target = Agent::FindAgent(mResolvedTargetSymbol).get();
    }
    if (target == nullptr || target->GetNode() == nullptr) return false;
    Node* targetNode = target->GetNode();
    if (!mTargetNode.empty()) {
        if (PlacementSkeletonHooks* targetSkeleton = SkeletonHooksOf(target)) {
            const Symbol nodeName(mTargetNode);
            PlacementBone* found = targetSkeleton->GetAddAdditionalNode(target, nodeName, false);
            if (found == nullptr) found = targetSkeleton->GetNode(target, nodeName);
            if (Node* n = found != nullptr ? targetSkeleton->GetSceneNode(found) : nullptr) targetNode = n;
        }
    }
    const Transform& tw = targetNode->GetWorldTransform();
    const bool noOffset = mTargetOffset.x == 0.0f && mTargetOffset.y == 0.0f && mTargetOffset.z == 0.0f;
    const Vector3 point = noOffset ? tw.mTrans : tw.mTrans + mTargetOffset * tw.mRot;

    // The direction, in the reference frame.
    Vector3 d;
    if (mbRotateHostNode) {
        d = InFrame(point, WithoutOwnRotation(p));
    } else if (current) {
        if (!GetTargetNodeLocalTransform(bone, instance, point, nullptr, d)) d = InFrame(point, p->GetWorldTransform());
    } else {
        d = InFrame(point, p->GetWorldTransform());
    }

    // The angles.
    const float flat = d.x * d.x + d.z * d.z;
    const float s = flat >= 1e-20f ? 1.0f / std::sqrt(flat) : 1.0f;
    const float c = d.z * s;
    const float sign = d.x > 0.0f ? 1.0f : (d.x < 0.0f ? -1.0f : 0.0f);
    float lr = SafeAcos(c) * kDegrees * sign;
    const float full = d.x * d.x + d.y * d.y + d.z * d.z;
    const float s3 = full >= 1e-20f ? 1.0f / std::sqrt(full) : 1.0f;
    float ud = SafeAsin(d.y * s3) * kDegrees;
    if (std::isnan(lr)) lr = 0.0f;
    if (std::isnan(ud)) ud = 0.0f;
    if (current) {
        while (lr < -180.0f) lr += 360.0f;
        while (lr > 180.0f) lr -= 360.0f;
    }

    // The constraint: the last one that improved either axis.
    float t = 0.0f, o = 0.0f, bestLR = 99999.0f, bestUD = 99999.0f;
    int chosen = -1;
    for (int i = 0; i < mConstraints.mSize; ++i) {
        if (mForcedConstraintIndex >= 0 && i != mForcedConstraintIndex) continue;
        const Constraint& k = mConstraints[i];
        if (bestLR > 0.0f && k.mMaxLeftRight != k.mMinLeftRight) {
            if (k.mMinLeftRight <= lr && lr <= k.mMaxLeftRight) {
                t = lr, bestLR = 0.0f, chosen = i;
            } else {
                const float dist = lr >= k.mMinLeftRight ? lr - k.mMaxLeftRight : k.mMinLeftRight - lr;
                if (dist < bestLR) {
                    t = lr < k.mMinLeftRight ? k.mMinLeftRight : (lr > k.mMaxLeftRight ? k.mMaxLeftRight : lr);
                    bestLR = dist, chosen = i;
                }
            }
        }
        if (bestUD > 0.0f && k.mMaxUp != k.mMinUp) {
            if (k.mMinUp <= ud && ud <= k.mMaxUp) {
                o = ud, bestUD = 0.0f, chosen = i;
            } else {
                const float dist = ud >= k.mMinUp ? ud - k.mMaxUp : k.mMinUp - ud;
                if (dist < bestUD) {
                    o = ud < k.mMinUp ? k.mMinUp : (ud > k.mMaxUp ? k.mMaxUp : ud);
                    bestUD = dist, chosen = i;
                }
            }
        }
    }
    float maxLR = 90.0f, minLR = -90.0f, maxUp = 90.0f, minUp = -90.0f;
    if (chosen >= 0) {
        const Constraint& k = mConstraints[chosen];
        t += k.mLeftRightFixedOffsset;
        o += k.mUpDownFixedOffsset;
        maxLR = k.mMaxLeftRight, minLR = k.mMinLeftRight, maxUp = k.mMaxUp, minUp = k.mMinUp;
    }

    if (current && instance->mBufferAngle != 0.0f) {
        const float step = dt * instance->mBufferAngle;
        if (t > mLastLRAngle + step) t = mLastLRAngle + step;
        else if (t < mLastLRAngle - step) t = mLastLRAngle - step;
        if (o > mLastUDAngle + step) o = mLastUDAngle + step;
        else if (o < mLastUDAngle - step) o = mLastUDAngle - step;
    }

    float lrW = Weight(t, maxLR, minLR), udW = Weight(o, maxUp, minUp);
    if (current) {
        lrW = lrW < -1.0f ? -1.0f : (lrW > 1.0f ? 1.0f : lrW);
        udW = udW < -1.0f ? -1.0f : (udW > 1.0f ? 1.0f : udW);
    }
    lrAngle = mLastLRAngle = t;
    udAngle = mLastUDAngle = o;
    lrWeight = mLastLRWeight = lrW;
    udWeight = mLastUDWeight = udW;
    return true;
}

bool Procedural_LookAt::GetLookAtWeights(Procedural_LookAt_InstanceData* instance, float& lrWeight, float& udWeight) {
    float lr = 0.0f, ud = 0.0f;
    return GetLookAtAngles(instance, lr, ud, lrWeight, udWeight);
}

Transform Procedural_LookAt::GetLookAtTransform(Procedural_LookAt_InstanceData* instance) {
    float lr = 0.0f, ud = 0.0f, lrW = 0.0f, udW = 0.0f;
    PlacementBone* bone = nullptr;  // the angles find it (once: it may set the private node up)
    if (!GetLookAtAngles(instance, lr, ud, lrW, udW, &bone)) return Transform::kIdentity;
    Transform out;
    out.mRot.SetEuler(-ud * kRadians, lr * kRadians, 0.0f);
    if (bone != nullptr) {
        out.mTrans = PlacementHooks::spSkeleton->GetBoneData(bone).mLocalTrans;
    } else if (Agent* host = instance->mpHostAgent.get(); host != nullptr && host->GetNode() != nullptr) {
        out.mTrans = host->GetNode()->mLocalXform.mTrans;
    }
    return out;
}

bool Procedural_LookAt::GetTargetNodeLocalTransform(PlacementBone* node, Procedural_LookAt_InstanceData* instance,
                                                    const Vector3& target, Transform*, Vector3& direction) {
    if (node == nullptr) return false;
    Transform w;
    switch (mLookAtComputeStage.mVal) {
    case EnumLookAtComputeStage::eIdleLookAt:
        if (!ConstructIdleLookatNodeTransform(instance, w)) return false;
        break;
    case EnumLookAtComputeStage::eDialogChoreLookAt:
        if (!ConstructDialogLookatNodeTransform(instance, w)) return false;
        break;
    case EnumLookAtComputeStage::eFinalLookAt: {
        Node* n = PlacementHooks::spSkeleton->GetSceneNode(node);
        if (n == nullptr) return false;
        w = n->GetWorldTransform();
        break;
    }
    default: return false;
    }
    direction = InFrame(target, w);
    return true;
}

bool Procedural_LookAt::ConstructIdleLookatNodeTransform(Procedural_LookAt_InstanceData* instance, Transform& out) {
    return ConstructLookatNodeTransform(instance, false, out);
}

bool Procedural_LookAt::ConstructDialogLookatNodeTransform(Procedural_LookAt_InstanceData* instance, Transform& out) {
    Agent* agent = instance != nullptr ? instance->mpHostAgent.get() : nullptr;
    PlacementSkeletonHooks* skeleton = PlacementHooks::spSkeleton;
    if (skeleton == nullptr || agent == nullptr || !skeleton->HasWalkAnimator(agent)) return false;
    return ConstructLookatNodeTransform(instance, true, out);
}

bool Procedural_LookAt::ConstructLookatNodeTransform(Procedural_LookAt_InstanceData* instance, bool dialog,
                                                     Transform& out) {
    Agent* agent = instance != nullptr ? instance->mpHostAgent.get() : nullptr;
    PlacementSkeletonHooks* skeleton = SkeletonHooksOf(agent);
    if (skeleton == nullptr) return false;
    DCArray<Transform>& entries = WorkingTransforms();
    int n = 0;
    Node* root = nullptr;
    for (PlacementBone* bone = skeleton->GetNode(agent, mHostNodeSymbol); bone != nullptr && n < kMaxChain;
         bone = skeleton->GetParentBone(bone)) {
        const PlacementBoneData data = skeleton->GetBoneData(bone);
        Transform entry(data.mLocalRot, data.mLocalTrans);
        Transform pose;
        const bool posed = dialog && n < instance->mHostBoneChain.mSize &&
                           skeleton->GetIdleLookatTransform(agent, instance->mHostBoneChain[n], pose);
        if (posed) {
            entry.mRot = data.mLocalRot * pose.mRot;
            entry.mTrans = data.mLocalTrans + pose.mTrans * data.mLocalRot;
        }
        const Vector3 scaled(data.mScale.x * entry.mTrans.x, data.mScale.y * entry.mTrans.y,
                             data.mScale.z * entry.mTrans.z);
        entry.mTrans = scaled * data.mScaleRot;
        GrowWorkingTransforms(n + 1);
        entries[n++] = entry;
        root = skeleton->GetSceneNode(bone);
    }
    if (root != nullptr && root->mpParent != nullptr) {
        GrowWorkingTransforms(n + 1);
        entries[n++] = root->mpParent->GetWorldTransform();
    }
    Quaternion q = Quaternion::kIdentity;
    Vector3 x(0.0f, 0.0f, 0.0f);
    for (int k = n - 1; k >= 0; --k) {
        x = x + entries[k].mTrans * q;
        q = q * entries[k].mRot;
    }
    out = Transform(q, x);
    return true;
}

void Procedural_LookAt::FillModuleProps(PropertySet& props) {
    props.SetKeyValue<String>(Symbol(kTargetKey), String());
    props.SetKeyValue<String>(Symbol(kTargetNodeKey), String("LookHere"));
    props.SetKeyValue<Vector3>(Symbol(kTargetNodeOffKey), Vector3(0.0f, 0.0f, 0.0f));
    props.SetKeyValue<bool>(Symbol(kUsePrivateNode), true);
    props.SetKeyValue<bool>(Symbol(kRotateHostNode), true);
    props.SetKeyValue<float>(Symbol(kMaxAngleIncrement), 300.0f);
    props.SetKeyValue<AnimOrChore>(Symbol(kXAxisChore), AnimOrChore());
    props.SetKeyValue<AnimOrChore>(Symbol(kYAxisChore), AnimOrChore());
    EnumLookAtComputeStage stage;
    stage.mVal = EnumLookAtComputeStage::eDialogChoreLookAt;
    props.SetKeyValue<EnumLookAtComputeStage>(Symbol(kComputeStage), stage);
    DCArray<Constraint> constraints;
    constraints.Push_Back();  // one window of the default limits
    props.SetKeyValue<DCArray<Constraint>>(Symbol(kConstraints), constraints);
    String host;
    if (PropertySet* prefs = EngineProperties::GetPreferences()) prefs->GetKeyValue<String>(Symbol(kDefaultHostNodePref), host);
    props.SetKeyValue<String>(Symbol(kHostNodeKey), host);
}

void Procedural_LookAt::CreateModuleProps(const Ptr<ResourceConcreteLocation>& location) {
    PropertySet props;
    FillModuleProps(props);
    AgentModules::GenerateProps(location, String(kProceduralLookAtPropName), props);
}
