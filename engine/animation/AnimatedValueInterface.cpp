#include "animation/AnimatedValueInterface.h"

#include <limits>

#include "animation/Animation.h"
#include "animation/AnimationMixerBase.h"
#include "animation/ComputedValue.h"
#include "animation/PlaybackController.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaOperations.h"

float kDefaultContribution[kDefaultContributionCount];

void Animation::Initialize() {
    for (float& contribution : kDefaultContribution) contribution = 1.0f;
}

// Reading scratch ------------------------------------------------------------------------------------------

void AnimationValueSerializeContext::BeginValue() {
    const int64_t raised = (static_cast<int64_t>(mUsed) + 31) & ~int64_t{31};
    mUsed = raised > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                          : static_cast<int32_t>(raised);
}

void* AnimationValueSerializeContext::Allocate(int bytes) {
    if (bytes < 0 || mpBuffer == nullptr || mUsed < 0) return nullptr;
    const int64_t rounded = (static_cast<int64_t>(bytes) + 3) & ~int64_t{3};
    if (static_cast<int64_t>(mUsed) + rounded > static_cast<int64_t>(mBufferSize)) return nullptr;
    void* block = mpBuffer + mUsed;
    mUsed = static_cast<int32_t>(mUsed + rounded);
    return block;
}

// Animated value base --------------------------------------------------------------------------------------

void AnimationValueInterfaceBase::SetType(int code) {
    const uint32_t low = static_cast<uint32_t>(mFlags) & 0x00FFFFFFu;
    mFlags = static_cast<int32_t>(low | ((static_cast<uint32_t>(code) & 0xFFu) << 24));
}

void AnimationValueInterfaceBase::_SortMixer() {
    if (AnimationMixerBase* mixer = CastToMixer()) mixer->SortValues();
}

void AnimationValueInterfaceBase::GetNonHomogenousNames(Set<Symbol>& names) {
    if ((mFlags & eHomogenous) == 0) names.insert(mName);
}

MetaOpResult AnimationValueInterfaceBase::SerializeIn(AnimationValueSerializeContext& context, int) {
    MetaClassDescription* type = GetMetaClassDescription();
    return PerformMetaOperation(const_cast<void*>(GetMetaClassObjPointer()), type, nullptr, eMetaOpSerializeAsync,
                                &Meta::MetaOperation_SerializeAsync, context.mpStream);
}

void AnimationValueInterfaceBase::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<AnimationValueInterfaceBase>(
        d, {.mpTypedOps = MetaClassDescription_Typed<AnimationValueInterfaceBase>::GetVirtualVTable()},
        META_MEMBER(AnimationValueInterfaceBase, mName, 0), META_MEMBER(AnimationValueInterfaceBase, mFlags, 0));
}

MetaClassDescription* AnimationValueInterfaceBase::GetMetaClassDescription() const {
    return MetaClassDescription_Typed<AnimationValueInterfaceBase>::GetMetaClassDescription();
}

void AnimationValueInterfaceBase::GetBlindValue(void* target, float time, float weight,
                                                Ptr<PlaybackController> controller) {
    if (!(weight > 1e-6f)) return;
    MetaClassDescription* type = GetValueClassDescription();
    if (type == nullptr) return;
    ComputedValueCreateInfo info;
    PerformMetaOperation(nullptr, type, nullptr, eMetaOpCreateComputedValue, nullptr, &info);
    ComputedValueBase* computed = info.mpOutput;
    if (computed == nullptr) return;
    ComputeValue(computed->GetComputedValue(), controller.get(), time, kDefaultContribution);
    computed->Interpolate(target, weight);
    delete computed;
}

void AnimationValueInterfaceBase::GetBlindValue(void* target, Ptr<PlaybackController> controller) {
    float time = 0.0f;
    float weight = 1.0f;
    if (controller) {
        time = controller->mCachedTime;
        weight = controller->mCachedMixerContribution;
    }
    if (!(weight > 1e-6f)) return;
    GetBlindValue(target, time, weight, controller);
}
