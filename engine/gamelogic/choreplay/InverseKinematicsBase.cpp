#include "gamelogic/choreplay/InverseKinematicsBase.h"

#include <cmath>
#include <new>

#include "animation/ComputedValue.h"
#include "chore/ChoreInst.h"
#include "chore/ChoreResource.h"
#include "foundation/math/Node.h"
#include "foundation/math/Transform.h"
#include "reflection/MetaClassDescription_Typed.h"
#include "reflection/ObjData.h"
#include "reflection/properties/PropertySet.h"
#include "scene/Agent.h"

// IKAnimatedValue ---------------------------------------------------------------------------------------------

MetaClassDescription* IKAnimatedValue::GetValueClassDescription() {
    return MetaClassDescription_Typed<Transform>::GetMetaClassDescription();
}

void IKAnimatedValue::ComputeValue(void* out, PlaybackController*, float, const float* contributions) {
    if ((mWeight == 0.0f || std::isnan(mWeight)) && mpOwner != nullptr && mpOwner->mpSkeletonInstance != nullptr)
        mpOwner->mpSkeletonInstance->mbIKRequested = true;
    if (out == nullptr) return;
    auto& record = *static_cast<ComputedValue<Transform>*>(out);
    record.mValue = Transform(mRotation, mTranslation);
    const float c = contributions != nullptr ? contributions[0] : 1.0f;
    record.mContribution = c * mWeight;
    record.mRotationContribution = c * mWeight;
    record.mAdditiveMix = 1.0f - mWeight;
}

// InverseKinematicsBase ---------------------------------------------------------------------------------------

// A copy shares nothing with its source. Copying the value animation would take the source's IK values (the
// animation's copy transfers them) while they still point at the source, and sharing the source's binding
// would let the copy's destructor take the source off its skeleton instance. The copy is bound and builds its
// own values and chain when it is next added to a chore instance.
InverseKinematicsBase::InverseKinematicsBase(const InverseKinematicsBase&) : SkeletonIKObject() {}

InverseKinematicsBase::~InverseKinematicsBase() {
    if (mpSkeletonInstance != nullptr) {
        // Takes every IK object of the controller off the instance, this one included (RemoveFromSkeleton).
        SkeletonInstance* instance = mpSkeletonInstance;
        instance->RemoveInverseKinematics(mpController.get());
        if (mpSkeletonInstance != nullptr) RemoveFromSkeleton();
    }
    ClearValuesAndChain();
}

void InverseKinematicsBase::ClearValuesAndChain() {
    mValueAnimation.Clear();
    mValueAnimation.mValues.Clear(0);
    delete mpChain;
    mpChain = nullptr;
}

IKAnimatedValue* InverseKinematicsBase::GetIKValue(int i) const {
    if (i < 0 || i >= mValueAnimation.mValues.mSize) return nullptr;
    return static_cast<IKAnimatedValue*>(mValueAnimation.mValues[i].get());
}

IKAnimatedValue* InverseKinematicsBase::AddIKValue(const Symbol& bone) {
    auto* value = new (std::nothrow) IKAnimatedValue();
    if (value == nullptr) return nullptr;
    value->mpOwner = this;
    value->SetType(AnimationValueInterfaceBase::eTypeSkeletonBone);
    value->mFlags |= AnimationValueInterfaceBase::eHomogenous;
    value->mName = bone;
    DCArray<Ptr<AnimationValueInterfaceBase>>& values = mValueAnimation.mValues;
    if (values.mSize == values.mCapacity) values.Resize(values.mCapacity < 10 ? 10 : values.mCapacity);
    *values.Push_Back() = Ptr<AnimationValueInterfaceBase>(value);
    return value;
}

void InverseKinematicsBase::MarkSkeletonNodes() {
    if (mpSkeletonInstance == nullptr) return;
    for (int i = 0; i < GetNumIKValues(); ++i)
        if (SklNodeData* node = mpSkeletonInstance->GetNode(GetIKValue(i)->mName)) node->mFlags |= SklNodeData::eIKDriven;
}

void InverseKinematicsBase::RemoveFromSkeleton() {
    InternalRemoveFromSkeleton();
    if (mpProperties != nullptr) mpProperties->RemoveAllCallbacks(this, Symbol());
    mpProperties = nullptr;
    mpSkeletonInstance = nullptr;
    mpController = nullptr;
}

void InverseKinematicsBase::BeginUpdate() {
    const float time = mpController ? mpController->mCachedTime : 0.0f;
    if (mpChain != nullptr) {
        InternalBeginUpdate();
        // Not at or after the last time: the chore went back, or this is the first update.
        if (!(time >= mLastTime)) mpChain->Reset();
    }
    mLastTime = time;
}

void InverseKinematicsBase::UpdateValues() {
    if (mpSkeletonInstance == nullptr || GetNumIKValues() == 0) return;
    IKSkeleton* backEnd = mpSkeletonInstance->GetIKSkeleton();
    if (backEnd == nullptr) return;
    for (int i = 0; i < GetNumIKValues(); ++i) {
        IKAnimatedValue* value = GetIKValue(i);
        Transform solved(value->mRotation, value->mTranslation);
        if (!backEnd->GetBoneTransform(value->mName, solved)) continue;
        value->mWeight = 1.0f;
        value->mRotation = solved.mRot;
        Vector3 translation = solved.mTrans;
        if (SklNodeData* node = mpSkeletonInstance->GetNode(value->mName)) {
            translation = Vector3(translation.x / node->mScale.x, translation.y / node->mScale.y,
                                  translation.z / node->mScale.z);
            translation = translation * node->mScaleRot.Conjugate();
        }
        value->mTranslation = translation;
    }
}

void InverseKinematicsBase::EndUpdate() {
    for (int i = 0; i < GetNumIKValues(); ++i) GetIKValue(i)->mWeight = 0.0f;
}

MetaOpResult InverseKinematicsBase::MetaOperation_AddToChoreInst(void* obj, const MetaClassDescription*,
                                                                 const MetaMemberDescription*, void* userData) {
    auto* ik = static_cast<InverseKinematicsBase*>(obj);
    auto* info = static_cast<Meta::AddToChoreInstInfo*>(userData);
    if (ik == nullptr || info == nullptr) return eMetaOpResultSuccess;
    Ptr<PlaybackController> hold(info->mpController);
    // A rebuild: the old values and chain go. An object still bound elsewhere leaves that binding first.
    if (ik->mpSkeletonInstance != nullptr) ik->mpSkeletonInstance->RemoveInverseKinematics(ik->mpController.get());
    if (ik->mpSkeletonInstance != nullptr) ik->RemoveFromSkeleton();
    ik->ClearValuesAndChain();

    ChoreAgentInst* agentInst = info->mpChoreAgentInst;
    Agent* agent = agentInst != nullptr ? agentInst->GetAgent() : nullptr;
    if (agent == nullptr || agent->GetNode() == nullptr) return eMetaOpResultSuccess;
    auto* instance = agent->GetNode()->GetObjData<SkeletonInstance>(Symbol(), false);
    if (instance == nullptr) return eMetaOpResultSuccess;

    ik->mpSkeletonInstance = instance;
    ik->mpController = hold;
    ik->mpProperties = info->mpChoreResource != nullptr ? &info->mpChoreResource->mResourceProperties : nullptr;
    if (ik->mpProperties != nullptr) ik->mpProperties->RemoveAllCallbacks(ik, Symbol());
    ik->InternalAddToChoreInst(agentInst);
    // The values join the chore instance under the resource's controller, as an animation's would.
    for (int i = 0; i < ik->GetNumIKValues(); ++i) agentInst->AddValueToChore(*info, ik->mValueAnimation.mValues[i]);
    instance->AddInverseKinematics(ik);
    return eMetaOpResultSuccess;
}
