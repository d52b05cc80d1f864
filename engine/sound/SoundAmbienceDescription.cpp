#include "reflection/MetaDescribe.h"
#include "resource/HandleRegistration.h"
#include "sound/SoundAmbience.h"

namespace {

bool SameFloat(float a, float b) {
    return !(a < b) && !(a > b);
}
bool SameRange(const TRange<float>& a, const TRange<float>& b) {
    return SameFloat(a.min, b.min) && SameFloat(a.max, b.max);
}

}  // namespace

void PtrModifyRefCount(SoundAmbience::AmbienceDefinition* definition, int delta) {
    definition->mRefCount += delta;
    if (definition->mRefCount == 0) delete definition;
}

bool SoundAmbience::EventContext::operator==(const EventContext& other) const {
    return mEventname.Equivalent(other.mEventname) && SameFloat(mPlayChance, other.mPlayChance) &&
           SameRange(mSilentTimeRange, other.mSilentTimeRange) &&
           SameRange(mPlayTimeRange, other.mPlayTimeRange) &&
           SameRange(mVolumeRangedB, other.mVolumeRangedB) &&
           SameRange(mVolumeFadeTimeRange, other.mVolumeFadeTimeRange);
}

bool SoundAmbience::AmbienceDefinition::operator==(const AmbienceDefinition& other) const {
    if (mEvents.GetSize() != other.mEvents.GetSize()) return false;
    for (int i = 0; i < mEvents.GetSize(); ++i)
        if (!(mEvents[i] == other.mEvents[i])) return false;
    return true;
}

void SoundAmbience::EventContext::InternalGetMetaClassDescription(MetaClassDescription* d) {
    using C = SoundAmbience::EventContext;
    MetaDescribe<C>(d, {}, META_MEMBER(C, mEventname, 0), META_MEMBER(C, mPlayChance, 0),
                    META_MEMBER(C, mSilentTimeRange, 0), META_MEMBER(C, mPlayTimeRange, 0),
                    META_MEMBER(C, mVolumeRangedB, 0), META_MEMBER(C, mVolumeFadeTimeRange, 0));
}

void SoundAmbience::AmbienceDefinition::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<SoundAmbience::AmbienceDefinition>(
        d, {.mpExtension = "ambience"}, META_MEMBER(SoundAmbience::AmbienceDefinition, mEvents, 0));
}

VH_DEFINE_HANDLE_REGISTRATION(SoundAmbience::AmbienceDefinition)
