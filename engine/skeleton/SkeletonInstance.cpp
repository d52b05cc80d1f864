#include "skeleton/SkeletonInstance.h"

#include <algorithm>

#include "animation/AnimatedValueInterface.h"
#include "animation/ControllerCallback.h"
#include "animation/PlaybackController.h"
#include "reflection/ObjData.h"
#include "resource/HandleObjectInfo.h"

namespace {

Transform Inverse(const Transform& t) {
    const Quaternion r = t.mRot.Conjugate();
    return Transform(r, (t.mTrans * r) * -1.0f);
}

Matrix4 ToMatrix(const Transform& t) {
    Matrix4 m;
    MatrixTransformation(m, t.mRot, t.mTrans);
    return m;
}

Transform Blend(const Transform& from, const Transform& to, float u) {
    Transform out;
    out.mTrans = from.mTrans + (to.mTrans - from.mTrans) * u;
    const Quaternion p = from.mRot.Dot(to.mRot) >= 0.0f ? from.mRot : -from.mRot;
    out.mRot = (p + (to.mRot - p) * u).Normalized();
    return out;
}

using InstanceCallback = ControllerCallback<SkeletonInstance>;

}  // namespace

// SklNodeData ------------------------------------------------------------------------------------------------

SklNodeData::SklNodeData() { mNode.mRefCount = 1; }

SklNodeData::SklNodeData(const SklNodeData&) : SklNodeData() {}

SklNodeData& SklNodeData::operator=(const SklNodeData& other) {
    if (this == &other) return *this;
    mLocalRot = other.mLocalRot;
    mLocalTrans = other.mLocalTrans;
    mScale = other.mScale;
    mScaleRot = other.mScaleRot;
    mFlags = other.mFlags;
    mpParent = other.mpParent;
    mEntryIndex = other.mEntryIndex;
    mResourceGroupMembership = other.mResourceGroupMembership;
    return *this;
}

SklNodeData::~SklNodeData() = default;

void SklNodeData::SetHomogeneous(const Vector3& scale, const Quaternion& scaleRotation) {
    mScale = scale;
    mScaleRot = scaleRotation;
}

// SkeletonInstance -------------------------------------------------------------------------------------------

SkeletonInstance::SkeletonInstance(const SkeletonInstance& other)
    : mpAgent(other.mpAgent), mhSkeleton(other.mhSkeleton), mNodes(other.mNodes), mpAgentNode(other.mpAgentNode) {
    // The copied node records are default ones: the next update builds them again.
}

SkeletonInstance::~SkeletonInstance() {
    std::vector<SkeletonIKObject*> ik;
    ik.swap(mIK);
    for (SkeletonIKObject* object : ik) {
        if (PlaybackController* controller = object->GetController())
            InstanceCallback::RemoveCompleted(controller, this, &SkeletonInstance::RemoveInverseKinematics);
        object->RemoveFromSkeleton();
    }
    delete mpIKSkeleton;
    ReleaseMixer();
    mNodes.Clear(0);
    mAdditionalNodes.clear();
}

void SkeletonInstance::ReleaseMixer() {
    delete mpPoseMixer;
    mpPoseMixer = nullptr;
}

bool SkeletonInstance::Initialize(Agent* agent, Node* agentNode, const Handle<Skeleton>& skeletonHandle) {
    mpAgent = agent;
    mpAgentNode = agentNode;
    mhSkeleton.SetObject(skeletonHandle.GetHandleObjectInfo());
    Skeleton* skeleton = mhSkeleton.GetObject();
    mNodes.Clear(0);
    mpBuiltFor = nullptr;
    if (skeleton == nullptr || !skeleton->Validate().empty()) return false;
    const int count = skeleton->mEntries.mSize;
    if (!mNodes.SetSize(count)) return false;
    mpBuiltFor = skeleton;

    // Parents before children.
    mOrder.clear();
    std::vector<uint8_t> placed(static_cast<size_t>(count), 0);
    while (static_cast<int>(mOrder.size()) < count) {
        for (int i = 0; i < count; ++i) {
            const int parent = skeleton->mEntries[i].mParentIndex;
            if (placed[static_cast<size_t>(i)] || (parent >= 0 && !placed[static_cast<size_t>(parent)])) continue;
            placed[static_cast<size_t>(i)] = 1;
            mOrder.push_back(i);
        }
    }

    mRestGlobal.assign(static_cast<size_t>(count), Transform());
    mGlobal.assign(static_cast<size_t>(count), Transform());
    mInverseRest.assign(static_cast<size_t>(count), Matrix4());
    mSkinningMatrices.assign(static_cast<size_t>(count), Matrix4());
    for (int i : mOrder) {
        const Skeleton::Entry& entry = skeleton->mEntries[i];
        SklNodeData& record = mNodes[i];
        record.mEntryIndex = i;
        record.mFlags = 0;
        record.mpParent = entry.mParentIndex >= 0 ? &mNodes[entry.mParentIndex] : nullptr;
        record.mLocalRot = entry.mLocalQuat;
        record.mLocalTrans = entry.mLocalPos;
        record.SetHomogeneous(entry.mLocalTranslationScale, Quaternion());
        record.mResourceGroupMembership = entry.mResourceGroupMembership;
        record.mNode.mName = entry.mJointName;
        record.mNode.SetAgent(agent);
        record.mNode.mLocalXform = Transform(record.mLocalRot, record.mLocalTrans * record.mScale);
        Node* parentNode = record.mpParent != nullptr ? &record.mpParent->mNode : agentNode;
        if (parentNode != nullptr) record.mNode.AttachTo(parentNode, false);
        const Transform local = record.mNode.mLocalXform;
        mRestGlobal[static_cast<size_t>(i)] =
            entry.mParentIndex >= 0 ? mRestGlobal[static_cast<size_t>(entry.mParentIndex)] * local : local;
        mGlobal[static_cast<size_t>(i)] = mRestGlobal[static_cast<size_t>(i)];
        mInverseRest[static_cast<size_t>(i)] = ToMatrix(Inverse(mRestGlobal[static_cast<size_t>(i)]));
    }
    mPose.Allocate(skeleton);
    mLastFrame = -1;
    mLastWasFull = false;
    return true;
}

SklNodeData* SkeletonInstance::GetNode(const Symbol& name) {
    for (int i = 0; i < mNodes.mSize; ++i)
        if (mNodes[i].mNode.mName == name) return &mNodes[i];
    return nullptr;
}

int SkeletonInstance::GetNodeIndex(const Symbol& name) const {
    for (int i = 0; i < mNodes.mSize; ++i)
        if (mNodes[i].mNode.mName == name) return i;
    return -1;
}

SklNodeAdditionalData* SkeletonInstance::GetAddAdditionalNode(const Symbol& name, bool create) {
    for (const auto& node : mAdditionalNodes)
        if (node->mNode.mName == name) return node.get();
    if (!create) return nullptr;
    auto node = std::make_unique<SklNodeAdditionalData>();
    node->mNode.mName = name;
    node->mNode.SetAgent(mpAgent);
    if (mpAgentNode != nullptr) node->mNode.AttachTo(mpAgentNode, false);
    mAdditionalNodes.push_back(std::move(node));
    return mAdditionalNodes.back().get();
}

SklNodeData* SkeletonInstance::GetNodeOrAddAdditionalNode(const Symbol& name) {
    if (SklNodeData* bone = GetNode(name)) return bone;
    return GetAddAdditionalNode(name, false);
}

void SkeletonInstance::SortAdditionalNodes() {
    auto depth = [](const Node* node) {
        int d = 0;
        for (const Node* at = node->mpParent; at != nullptr; at = at->mpParent) ++d;
        return d;
    };
    std::stable_sort(mAdditionalNodes.begin(), mAdditionalNodes.end(),
                     [&](const auto& a, const auto& b) { return depth(&a->mNode) < depth(&b->mNode); });
}

void SkeletonInstance::ResetHomogenousInfo(const Handle<Skeleton>& skeletonHandle) {
    Skeleton* skeleton = skeletonHandle.GetObject();
    if (skeleton == nullptr) return;
    for (int i = 0; i < skeleton->mEntries.mSize; ++i) {
        const Skeleton::Entry& entry = skeleton->mEntries[i];
        SklNodeData* record = GetNode(entry.mJointName);
        if (record == nullptr) continue;
        record->mLocalRot = entry.mLocalQuat;
        record->mLocalTrans = entry.mLocalPos;
        record->SetHomogeneous(entry.mLocalTranslationScale, Quaternion());
    }
}

void SkeletonInstance::AddAnimatedValue(PlaybackController* controller, AnimationValueInterfaceBase* value) {
    if (controller == nullptr || value == nullptr) return;
    const int type = value->GetType();
    if (type != AnimationValueInterfaceBase::eTypeSkeletonBone && type != AnimationValueInterfaceBase::eTypeSkeletonPose &&
        type != AnimationValueInterfaceBase::eTypeRootBoneCopy)
        return;
    if (mpPoseMixer == nullptr) mpPoseMixer = new AnimationMixer<SkeletonPose>();
    if (mpPoseMixer == nullptr) return;
    mpPoseMixer->AddValue(controller, Ptr<AnimationValueInterfaceBase>(value), Handle<TransitionMap>(), nullptr, 0);
}

void SkeletonInstance::RemoveAnimation(PlaybackController* controller) {
    if (mpPoseMixer != nullptr && controller != nullptr) mpPoseMixer->RemoveValue(controller);
}

void SkeletonInstance::ComputePose(bool rootOnly) {
    if (mPose.EntryCount() == 0) return;
    std::fill_n(mPose.mpInputBoneWeights, mPose.mBoneCount, rootOnly ? 0.0f : 1.0f);
    if (rootOnly) mPose.mpInputBoneWeights[0] = 1.0f;
    if (mpPoseMixer != nullptr)
        mpPoseMixer->ComputeValue(&mPose, nullptr, 0.0f, nullptr);
    else
        mPose.Reset();
}

void SkeletonInstance::ApplyPose(bool rootOnly) {
    Skeleton* skeleton = mpBuiltFor;
    const SkeletonPose pose = mPose.Pose();
    const SkeletonPose additive = mPose.AdditivePose();
    for (int i : mOrder) {
        if (rootOnly && i != 0) continue;
        SklNodeData& record = mNodes[i];
        const Skeleton::Entry& entry = skeleton->mEntries[i];
        Transform local(entry.mLocalQuat, entry.mLocalPos);
        const float c = mPose.mpOutputBoneContributions[i];
        if (c > 1e-5f) {
            Transform posed;
            pose.GetTransform(posed, i);
            local = c >= 0.99999f ? posed : Blend(local, posed, c);
        }
        if (mPose.mpAdditiveBoneContributions[i] > 1e-5f) {
            Transform a;
            additive.GetTransform(a, i);
            local.mRot = (local.mRot * a.mRot).Normalized();
            local.mTrans = local.mTrans + a.mTrans;
        }
        record.mLocalRot = local.mRot;
        record.mLocalTrans = local.mTrans;
        record.mNode.mLocalXform = Transform(local.mRot, local.mTrans * record.mScale);
        record.mNode.Invalidate();
        const size_t at = static_cast<size_t>(i);
        mGlobal[at] = entry.mParentIndex >= 0 ? mGlobal[static_cast<size_t>(entry.mParentIndex)] * record.mNode.mLocalXform
                                              : record.mNode.mLocalXform;
        mSkinningMatrices[at] = mInverseRest[at] * ToMatrix(mGlobal[at]);
    }
}

void SkeletonInstance::UpdateAnimation(bool rootOnly, bool force) {
    const int32_t frame = HandleObjectInfo::smCurrentFrame.load(std::memory_order_relaxed);
    const bool sameFrame = frame == mLastFrame;
    if (!force && sameFrame && (mLastWasFull || rootOnly)) return;
    Skeleton* skeleton = mhSkeleton.GetObject();
    if (skeleton == nullptr) return;
    if (skeleton != mpBuiltFor || mNodes.mSize != skeleton->mEntries.mSize) {
        if (!Initialize(mpAgent, mpAgentNode, mhSkeleton)) return;
    }
    ComputePose(rootOnly);
    ApplyPose(rootOnly);
    if (!mIK.empty() && GetIKSkeleton() != nullptr) {
        const bool requested = mbIKRequested;
        if (requested) {
            for (SkeletonIKObject* ik : mIK) ik->BeginUpdate();
            mpIKSkeleton->Update(this);
            for (SkeletonIKObject* ik : mIK) ik->UpdateValues();
        }
        ComputePose(rootOnly);
        ApplyPose(rootOnly);
        if (requested)
            for (SkeletonIKObject* ik : mIK) ik->EndUpdate();
        mbIKRequested = false;
    }
    mLastWasFull = (sameFrame && mLastWasFull) || !rootOnly;
    mLastFrame = frame;
}

void SkeletonInstance::AddInverseKinematics(SkeletonIKObject* ik) {
    if (ik == nullptr) return;
    mIK.push_back(ik);
    ik->MarkSkeletonNodes();
    if (PlaybackController* controller = ik->GetController()) {
        InstanceCallback probe(this, &SkeletonInstance::RemoveInverseKinematics);
        if (!controller->mCompletedCallbacks.HasCallback(&probe))
            InstanceCallback::AddCompleted(controller, this, &SkeletonInstance::RemoveInverseKinematics);
    }
}

void SkeletonInstance::RemoveInverseKinematics(PlaybackController* controller) {
    bool removed = false;
    for (size_t i = 0; i < mIK.size();) {
        SkeletonIKObject* ik = mIK[i];
        if (ik->GetController() != controller) {
            ++i;
            continue;
        }
        if (!removed && controller != nullptr)
            InstanceCallback::RemoveCompleted(controller, this, &SkeletonInstance::RemoveInverseKinematics);
        mIK.erase(mIK.begin() + static_cast<std::ptrdiff_t>(i));
        ik->RemoveFromSkeleton();
        removed = true;
    }
    if (!removed) return;
    for (int i = 0; i < mNodes.mSize; ++i) mNodes[i].mFlags &= ~SklNodeData::eIKDriven;
    if (mIK.empty()) {
        delete mpIKSkeleton;
        mpIKSkeleton = nullptr;
    } else {
        for (SkeletonIKObject* ik : mIK) ik->MarkSkeletonNodes();
    }
}

IKSkeleton* SkeletonInstance::GetIKSkeleton() {
    if (mpIKSkeleton == nullptr) {
        mpIKSkeleton = IKSkeleton::Create();
        if (mpIKSkeleton != nullptr) mpIKSkeleton->Bind(this);
    }
    return mpIKSkeleton;
}

// Skeleton::OnSetupAgent -------------------------------------------------------------------------------------

void Skeleton::OnSetupAgent(Agent* agent, Node* agentNode, const Handle<Skeleton>& skeleton) {
    if (agentNode == nullptr || skeleton.GetHandleObjectInfo() == nullptr) return;
    if (agentNode->GetObjData<SkeletonInstance>(Symbol(), false) != nullptr) return;
    if (skeleton.GetObject() == nullptr) return;
    auto* instance = new SkeletonInstance();
    if (!instance->Initialize(agent, agentNode, skeleton)) {
        delete instance;
        return;
    }
    agentNode->AddObjData(instance, Symbol());
}
