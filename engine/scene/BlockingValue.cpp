#include "scene/BlockingValue.h"

#include "animation/ComputedValue.h"
#include "animation/ControllerCallback.h"
#include "animation/PlaybackController.h"
#include "foundation/math/Node.h"
#include "reflection/MetaDescribe.h"
#include "scene/Agent.h"

namespace {

using BlockingCallback = ControllerCallback<BlockingValue>;

// Squared translations below this count as no translation.
constexpr float kIdentityTranslationSq = 1e-8f;

bool IsIdentityLocal(const Node& node) {
    const Quaternion& q = node.mLocalXform.mRot;
    if (q.x != 0.0f || q.y != 0.0f || q.z != 0.0f || q.w != 1.0f) return false;
    const Vector3& t = node.mLocalXform.mTrans;
    return t.x * t.x + t.y * t.y + t.z * t.z < kIdentityTranslationSq;
}

}  // namespace

BlockingValue::BlockingValue(const BlockingValue& other)
    : AnimationValueInterfaceBase(other),
      mpBaseValue(other.mpBaseValue),
      mpBlockingValue(other.mpBlockingValue),
      mpTargetedSpaceValue(other.mpTargetedSpaceValue),
      mpParentController(other.mpParentController),
      mpAgent(other.mpAgent) {}

BlockingValue::~BlockingValue() {
    if (mpCallbackController) BlockingCallback::RemoveCompleted(mpCallbackController.get(), this, &BlockingValue::PlaybackComplete);
}

void BlockingValue::Initialize(const String& agentName, AnimationValueInterfaceBase* baseValue,
                               AnimationValueInterfaceBase* blockingValue,
                               AnimationValueInterfaceBase* targetedSpaceValue, AnimationValueInterfaceBase*,
                               ChoreAgentInst*, ChoreAgentInst*, Ptr<PlaybackController> controller) {
    mpBaseValue = baseValue;
    mpBlockingValue = blockingValue;
    mpTargetedSpaceValue = targetedSpaceValue;
    mpAgent = Agent::FindAgent(Symbol(agentName)).get();
    if (controller) {
        mpParentController = controller->mpParent;
        if (!mpCallbackController &&
            BlockingCallback::AddCompleted(controller.get(), this, &BlockingValue::PlaybackComplete)) {
            mpCallbackController = controller;
        }
    }
    if (baseValue != nullptr) {
        mName = baseValue->mName;
        mFlags |= baseValue->mFlags & ~(eOwnedByEntry | eMixerDirty);
    }
}

void BlockingValue::PlaybackComplete(PlaybackController* controller) {
    mpBaseValue = nullptr;
    mpBlockingValue = nullptr;
    mpParentController = nullptr;
    if (controller != nullptr) {
        BlockingCallback::RemoveCompleted(controller, this, &BlockingValue::PlaybackComplete);
        if (mpCallbackController.get() == controller) mpCallbackController = nullptr;
    }
}

MetaClassDescription* BlockingValue::GetValueClassDescription() {
    return MetaClassDescription_Typed<Transform>::GetMetaClassDescription();
}

void BlockingValue::ComputeBaseValue(void* out, PlaybackController* controller, float time,
                                     const float* contributions) {
    if (mpBaseValue != nullptr) mpBaseValue->ComputeValue(out, controller, time, contributions);
}

void BlockingValue::ComputeValue(void* out, PlaybackController* controller, float time, const float* contributions) {
    ComputeBaseValue(out, controller, time, contributions);
    AnimationValueInterfaceBase* offset = mpBlockingValue;
    if (offset == nullptr || (offset->mFlags & eInactive) != 0 || offset->IsEmptyValue()) return;

    PlaybackController* parent = mpParentController.get();
    const float parentTime = parent != nullptr ? parent->mCachedTime : 0.0f;
    ComputedValue<Transform> record;
    record.mAdditiveValue = Transform::kIdentity;
    offset->ComputeValue(&record, parent, parentTime, kDefaultContribution);
    const Transform& a = record.mAdditiveValue;

    if (Agent* agent = mpAgent.get()) {
        Node* node = agent->GetNode();
        const uint64_t standing = GenerateSpaceGuidFromParentNode(Ptr<Node>(node != nullptr ? node->mpParent : nullptr));
        uint64_t targeted = standing;
        // The track must compute 64-bit identifiers; anything else is not read as one.
        if (mpTargetedSpaceValue != nullptr &&
            mpTargetedSpaceValue->GetValueClassDescription() ==
                MetaClassDescription_Typed<unsigned long long>::GetMetaClassDescription()) {
            ComputedValue<unsigned long long> space;
            mpTargetedSpaceValue->ComputeValue(&space, nullptr, parentTime, kDefaultContribution);
            targeted = space.mValue;
        }
        if (targeted != standing) return;
    }

    auto& result = *static_cast<ComputedValue<Transform>*>(out);
    result.mValue.mRot = a.mRot * result.mValue.mRot;
    result.mValue.mTrans = result.mValue.mTrans * a.mRot + a.mTrans;
}

uint64_t BlockingValue::GenerateSpaceGuidFromParentNode(Ptr<Node> parent) {
    const Node* given = parent.get();
    for (const Node* n = given; n != nullptr; n = n->mpParent) {
        if (IsIdentityLocal(*n)) continue;
        const char* agentName = given->mpAgent != nullptr ? given->mpAgent->GetName().c_str() : "";
        return given->mName.AsConcat(agentName).mCrc64;
    }
    return 0;
}

MetaClassDescription* BlockingValue::GetMetaClassDescription() const {
    return MetaClassDescription_Typed<BlockingValue>::GetMetaClassDescription();
}

void BlockingValue::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<BlockingValue>(d, {.mpTypedOps = MetaClassDescription_Typed<BlockingValue>::GetVirtualVTable()},
                                META_BASE_CLASS(BlockingValue, AnimationValueInterfaceBase));
}
