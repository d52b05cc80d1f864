#include "gamelogic/choreplay/InverseKinematics.h"

#include "animation/ComputedValue.h"
#include "chore/ChoreInst.h"
#include "foundation/math/Node.h"
#include "foundation/math/Transform.h"
#include "reflection/Callbacks.h"
#include "reflection/MetaClassDescription_Typed.h"
#include "reflection/properties/PropertySet.h"
#include "resource/HandleObjectInfo.h"
#include "scene/Agent.h"
#include "scene/AgentModules.h"
#include "skeleton/Skeleton.h"

constinit const Symbol InverseKinematics::kPropKeyTargetNode("Target Node");
constinit const Symbol InverseKinematics::kPropKeyChainLength("Chain Length");
constinit const Symbol InverseKinematics::kPropKeyMatchRotation("Match Rotation");
constinit const Symbol InverseKinematicsAttach::kPropKeyTargetNode("Target Node");
constinit const Symbol InverseKinematicsAttach::kPropKeyChainLength("Chain Length");
constinit const Symbol InverseKinematicsAttach::kPropKeyAttachAgent("Attach Agent");
constinit const Symbol InverseKinematicsAttach::kPropKeyAttachNode("Attach Node");
constinit const Symbol InverseKinematicsAttach::kSymbolDefault("default");

namespace {

template <class Class, class Arg>
void IKBindKey(PropertySet* props, Class* object, const Symbol& key, void (Class::*setter)(Arg)) {
    props->AddCallbackBase(key, new MethodOptimizedImpl<Class, void(Arg)>(object, setter));
}

// The parent bone of a bone; null at the root or when the parent is no bone of the instance.
SklNodeData* IKParentBone(SkeletonInstance* instance, SklNodeData* bone) {
    Node* parent = bone->mNode.mpParent;
    if (parent == nullptr) return nullptr;
    return instance->GetNode(parent->mName);
}

}  // namespace

// InverseKinematics -------------------------------------------------------------------------------------------

InverseKinematics::InverseKinematics(const InverseKinematics& other)
    : InverseKinematicsBase(other),
      mhTargetAnimation(other.mhTargetAnimation),
      mTargetNode(other.mTargetNode),
      mChainLength(other.mChainLength),
      mbMatchRotation(other.mbMatchRotation) {
    mEntries = other.mEntries;
}

InverseKinematics::~InverseKinematics() {
    // Leave the skeleton instance while the entries and this class's overrides still exist.
    if (mpSkeletonInstance != nullptr) {
        SkeletonInstance* instance = mpSkeletonInstance;
        instance->RemoveInverseKinematics(mpController.get());
        if (mpSkeletonInstance != nullptr) RemoveFromSkeleton();
    }
}

void InverseKinematics::SetTargetAnimation(const Handle<Animation>& animation) {
    mhTargetAnimation.SetObject(animation.GetHandleObjectInfo());
}

void InverseKinematics::InternalAddToChoreInst(ChoreAgentInst*) {
    if (mpProperties != nullptr) {
        IKBindKey(mpProperties, this, kPropKeyTargetNode, &InverseKinematics::SetTargetNode);
        IKBindKey(mpProperties, this, kPropKeyChainLength, &InverseKinematics::SetChainLength);
        IKBindKey(mpProperties, this, kPropKeyMatchRotation, &InverseKinematics::SetMatchRotation);
        mpProperties->CallAllCallbacks(this);
    }
    _CreateChain();
}

void InverseKinematics::_CreateChain() {
    mEntries.Clear();
    if (mhTargetAnimation.GetHandleObjectInfo() == nullptr) return;
    Animation* target = mhTargetAnimation.GetObject();
    if (target == nullptr || mpSkeletonInstance == nullptr) return;
    SklNodeData* bone = mpSkeletonInstance->GetNode(mTargetNode);
    Skeleton* skeleton = mpSkeletonInstance->mhSkeleton.GetObject();
    IKSkeleton* backEnd = mpSkeletonInstance->GetIKSkeleton();
    if (backEnd == nullptr) return;
    const MetaClassDescription* transformType = MetaClassDescription_Typed<Transform>::GetMetaClassDescription();
    for (int i = 0; bone != nullptr; ++i) {
        NodeEntry entry;
        entry.mpNode = bone;
        entry.mpTargetValue = target->FindAnimatedValue(bone->mNode.mName, transformType,
                                                        AnimationValueInterfaceBase::eTypeSkeletonBone, 0);
        const int index = skeleton != nullptr ? skeleton->FindEntryIndex(bone->mNode.mName) : -1;
        if (index >= 0) {
            entry.mLocalQuat = skeleton->mEntries[index].mLocalQuat;
            entry.mLocalPos = skeleton->mEntries[index].mLocalPos;
        }
        mEntries.Push_Back(entry);
        if (i < mChainLength) AddIKValue(bone->mNode.mName);
        bone = IKParentBone(mpSkeletonInstance, bone);
    }
    mpChain = backEnd->CreateChain(mTargetNode, mChainLength, mbMatchRotation);
}

void InverseKinematics::InternalBeginUpdate() {
    if (mpChain == nullptr) return;
    Transform t(Quaternion(0.0f, 0.0f, 0.0f, 1.0f), Vector3(0.0f, 0.0f, 0.0f));
    const float time = mpController ? mpController->mCachedTime : 0.0f;
    for (int i = mEntries.GetSize() - 1; i >= 0; --i) {
        const NodeEntry& entry = mEntries[i];
        Quaternion r = entry.mLocalQuat;
        Vector3 p = entry.mLocalPos;
        if (entry.mpTargetValue) {
            ComputedValue<Transform> record;
            record.mValue = Transform(Quaternion(0.0f, 0.0f, 0.0f, 0.0f), Vector3(0.0f, 0.0f, 0.0f));
            record.mAdditiveValue = Transform(Quaternion(0.0f, 0.0f, 0.0f, 1.0f), Vector3(0.0f, 0.0f, 0.0f));
            record.mContribution = 0.0f;
            record.mRotationContribution = 0.0f;
            record.mAdditiveMix = 1.0f;
            entry.mpTargetValue->ComputeValue(&record, nullptr, time, kDefaultContribution);
            const Transform& v = record.mValue;
            const Transform& a = record.mAdditiveValue;
            r = v.mRot * a.mRot;
            p = v.mTrans + a.mTrans * v.mRot;
            if (entry.mpNode != nullptr) p = (p * entry.mpNode->mScale) * entry.mpNode->mScaleRot;
        }
        t.mTrans = t.mTrans + p * t.mRot;
        t.mRot = t.mRot * r;
    }
    mpChain->SetTarget(t);
}

void InverseKinematics::CreateModuleProps(const Ptr<ResourceConcreteLocation>& location) {
    PropertySet defaults;
    defaults.SetKeyValue<Symbol>(kPropKeyTargetNode, Symbol("root"));
    defaults.SetKeyValue<int32_t>(kPropKeyChainLength, 1);
    defaults.SetKeyValue<bool>(kPropKeyMatchRotation, false);
    AgentModules::GenerateProps(location, String(kIKPropName), defaults);
}

// InverseKinematicsAttach -------------------------------------------------------------------------------------

InverseKinematicsAttach::InverseKinematicsAttach(const InverseKinematicsAttach& other)
    : InverseKinematicsBase(other),
      mTargetNode(other.mTargetNode),
      mChainLength(other.mChainLength),
      mAttachAgent(other.mAttachAgent),
      mAttachNode(other.mAttachNode) {}

void InverseKinematicsAttach::InternalAddToChoreInst(ChoreAgentInst*) {
    if (mpProperties != nullptr) {
        IKBindKey(mpProperties, this, kPropKeyTargetNode, &InverseKinematicsAttach::SetTargetNode);
        IKBindKey(mpProperties, this, kPropKeyChainLength, &InverseKinematicsAttach::SetChainLength);
        IKBindKey(mpProperties, this, kPropKeyAttachAgent, &InverseKinematicsAttach::SetAttachAgent);
        IKBindKey(mpProperties, this, kPropKeyAttachNode, &InverseKinematicsAttach::SetAttachNode);
        mpProperties->CallAllCallbacks(this);
    }
    _CreateChain();
}

void InverseKinematicsAttach::_CreateChain() {
    if (mpSkeletonInstance == nullptr) return;
    IKSkeleton* backEnd = mpSkeletonInstance->GetIKSkeleton();
    if (backEnd == nullptr) return;
    SklNodeData* bone = mpSkeletonInstance->GetNode(mTargetNode);
    for (int i = 0; bone != nullptr && i < mChainLength; ++i) {
        AddIKValue(bone->mNode.mName);
        bone = IKParentBone(mpSkeletonInstance, bone);
    }
    mpChain = backEnd->CreateChain(mTargetNode, mChainLength, false);
}

Node* InverseKinematicsAttach::_GetAttachNode() {
    Ptr<Agent> agent;
    if (mAttachAgent == kSymbolDefault) {
        if (mpSkeletonInstance == nullptr) return nullptr;
        agent = Ptr<Agent>(mpSkeletonInstance->mpAgent);
    } else {
        agent = Agent::FindAgent(mAttachAgent);
    }
    if (!agent) return nullptr;
    if (mAttachNode == kSymbolDefault) return agent->GetNode();
    return agent->GetChildNode(mAttachNode).get();
}

void InverseKinematicsAttach::InternalBeginUpdate() {
    if (mpChain == nullptr || mpSkeletonInstance == nullptr) return;
    Node* attach = _GetAttachNode();
    Node* base = mpSkeletonInstance->GetAgentNode();
    if (attach == nullptr) return;
    const Transform a = attach->GetWorldTransform();
    const Transform s = base != nullptr ? base->GetWorldTransform() : Transform();
    const Quaternion inverse = s.mRot.Conjugate();
    mpChain->SetTarget(Transform(inverse * a.mRot, (a.mTrans - s.mTrans) * inverse));
}

void InverseKinematicsAttach::CreateModuleProps(const Ptr<ResourceConcreteLocation>& location) {
    PropertySet defaults;
    defaults.SetKeyValue<Symbol>(kPropKeyTargetNode, Symbol("root"));
    defaults.SetKeyValue<int32_t>(kPropKeyChainLength, 1);
    defaults.SetKeyValue<Symbol>(kPropKeyAttachAgent, kSymbolDefault);
    defaults.SetKeyValue<Symbol>(kPropKeyAttachNode, kSymbolDefault);
    AgentModules::GenerateProps(location, String(kIKAttachPropName), defaults);
}
