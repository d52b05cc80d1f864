#include "sound/SoundEventName.h"

#include "animation/AnimationMixerSelectionPass.h"
#include "animation/ComputedValue.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaOperations.h"
#include "reflection/MetaStartupRegistration.h"
#include "resource/SoundSystemInterface.h"

void SoundEventNameBase::FixupDisplayName() {
    if (!HasGuid()) {
        mEventDisplayName = sEmptySymbol;
        return;
    }
    if (mEventDisplayName.mCrc64 != 0 && mEventDisplayName != mEventGuid && mEventDisplayName != sEmptySymbol)
        return;
    SoundSystemInternal::SoundSystemInternalInterface* sound =
        SoundSystemInternal::SoundSystemInternalInterface::Get();
    mEventDisplayName = sound != nullptr ? sound->GetEventDisplayName(mEventGuid) : mEventGuid;
}

MetaOpResult SoundEventNameBase::MetaOperation_Equivalence(void* obj, const MetaClassDescription*,
                                                           const MetaMemberDescription*, void* userData) {
    auto* info = static_cast<Meta::EquivalenceInfo*>(userData);
    if (obj == nullptr || info == nullptr || info->mpOther == nullptr) return eMetaOpResultFailure;
    info->mbEqual = static_cast<const SoundEventNameBase*>(obj)->Equivalent(
        *static_cast<const SoundEventNameBase*>(info->mpOther));
    return eMetaOpResultSuccess;
}

void SoundEventNameBase::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<SoundEventNameBase>(d, {}, META_MEMBER(SoundEventNameBase, mEventGuid, 0),
                                     MetaOp{eMetaOpEquivalence, &MetaOperation_Equivalence});
}

template <int N>
void SoundEventName<N>::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<SoundEventName<N>>(
        d, {}, META_BASE_CLASS(SoundEventName<N>, SoundEventNameBase),
        MetaOp{eMetaOpEquivalence, &SoundEventNameBase::MetaOperation_Equivalence});
}

template class SoundEventName<0>;
template class SoundEventName<1>;
template class SoundEventName<2>;

// Names select like symbols.
template <>
void AnimationMixer_ComputeValue<SoundEventName<0>>(AnimationMixerBase* mixer,
                                                    ComputedValue<SoundEventName<0>>* out,
                                                    const float* contributions) {
    AnimationMixer_ComputeSelection<SoundEventName<0>>(mixer, out, contributions);
}
template <>
void AnimationMixer_ComputeValue<SoundEventName<1>>(AnimationMixerBase* mixer,
                                                    ComputedValue<SoundEventName<1>>* out,
                                                    const float* contributions) {
    AnimationMixer_ComputeSelection<SoundEventName<1>>(mixer, out, contributions);
}
template <>
void AnimationMixer_ComputeValue<SoundEventName<2>>(AnimationMixerBase* mixer,
                                                    ComputedValue<SoundEventName<2>>* out,
                                                    const float* contributions) {
    AnimationMixer_ComputeSelection<SoundEventName<2>>(mixer, out, contributions);
}

template class KeyframedValue<SoundEventName<0>>;
template class KeyframedValue<SoundEventName<1>>;
template class KeyframedValue<SoundEventName<2>>;
template class CompressedKeys<SoundEventName<0>>;
template class CompressedKeys<SoundEventName<1>>;
template class CompressedKeys<SoundEventName<2>>;
template class SingleValue<SoundEventName<0>>;
template class SingleValue<SoundEventName<1>>;
template class SingleValue<SoundEventName<2>>;

// The start-up list of value tracks registers these through their stored names.
VH_DEFINE_STARTUP_REGISTRATION(KeyframedValue<SoundEventName<0>>)
VH_DEFINE_STARTUP_REGISTRATION(CompressedKeys<SoundEventName<0>>)
VH_DEFINE_STARTUP_REGISTRATION(SingleValue<SoundEventName<0>>)
VH_DEFINE_STARTUP_REGISTRATION(KeyframedValue<SoundEventName<1>>)
VH_DEFINE_STARTUP_REGISTRATION(CompressedKeys<SoundEventName<1>>)
VH_DEFINE_STARTUP_REGISTRATION(SingleValue<SoundEventName<1>>)
VH_DEFINE_STARTUP_REGISTRATION(KeyframedValue<SoundEventName<2>>)
VH_DEFINE_STARTUP_REGISTRATION(CompressedKeys<SoundEventName<2>>)
VH_DEFINE_STARTUP_REGISTRATION(SingleValue<SoundEventName<2>>)
