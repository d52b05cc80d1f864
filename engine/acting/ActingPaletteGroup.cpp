#include "acting/ActingPaletteGroup.h"

#include "acting/Acting.h"
#include "reflection/MetaDescribe.h"
#include "reflection/properties/EngineProperties.h"
#include "reflection/properties/PropertySet.h"

ActingPaletteGroup::ActingPaletteGroup(const ActingPaletteGroup& other)
    : UID::Owner(other),
      mName(other.mName),
      mIdle(other.mIdle),
      mTalkingIdle(other.mTalkingIdle),
      mMumbleMouth(other.mMumbleMouth),
      mWeight(other.mWeight),
      mIdleTransitionTimeOverride(other.mIdleTransitionTimeOverride),
      mIdleTransitionKind(other.mIdleTransitionKind),
      mTransitions(other.mTransitions),
      mTransitionIn(other.mTransitionIn),
      mTransitionOut(other.mTransitionOut),
      mRandomAutoMin(other.mRandomAutoMin),
      mRandomAutoMax(other.mRandomAutoMax) {}

ActingPaletteGroup& ActingPaletteGroup::operator=(const ActingPaletteGroup& other) {
    if (this == &other) return *this;
    miUniqueID = other.miUniqueID;
    mName = other.mName;
    mIdle = other.mIdle;
    mTalkingIdle = other.mTalkingIdle;
    mMumbleMouth = other.mMumbleMouth;
    mIdleTransitionKind = other.mIdleTransitionKind;
    mWeight = other.mWeight;
    mIdleTransitionTimeOverride = other.mIdleTransitionTimeOverride;
    mTransitions = other.mTransitions;
    mTransitionIn = other.mTransitionIn;
    mTransitionOut = other.mTransitionOut;
    mRandomAutoMin = other.mRandomAutoMin;
    mRandomAutoMax = other.mRandomAutoMax;
    return *this;
}

MetaClassDescription* ActingPaletteGroup::GetMetaClassDescription() const {
    return MetaClassDescription_Typed<ActingPaletteGroup>::GetMetaClassDescription();
}

void ActingPaletteGroup::DuplicateSelf(ActingPaletteGroup& target, const MergeInGuideInfo*) const { target = *this; }

float ActingPaletteGroup::GetIdleTransitionTime(bool& usedDefault) const {
    const float v = mIdleTransitionTimeOverride;
    const bool unset = v >= kUnsetLow && v <= kUnsetHigh;
    if (!unset && v >= 0.0f) {
        usedDefault = false;
        return v;
    }
    usedDefault = true;
    float seconds = kDefaultIdleTransitionTime;
    if (PropertySet* prefs = EngineProperties::GetPreferences())
        prefs->GetKeyValue<float>(Acting::kStyleIdleTransitionTimeKey, seconds);
    return seconds;
}

void ActingPaletteGroup::ActingPaletteTransition::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<ActingPaletteTransition>(d, {}, META_MEMBER(ActingPaletteTransition, mTransition, 0),
                                          META_MEMBER(ActingPaletteTransition, mTransitionIn, 0),
                                          META_MEMBER(ActingPaletteTransition, mCenterOffset, 0),
                                          META_MEMBER(ActingPaletteTransition, mPreDelay, 0),
                                          META_MEMBER(ActingPaletteTransition, mPostDelay, 0),
                                          META_MEMBER(ActingPaletteTransition, mFadeTime, 0));
}

void ActingPaletteGroup::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<ActingPaletteGroup>(
        d, {.mpTypedOps = MetaClassDescription_Typed<ActingPaletteGroup>::GetVirtualVTable()},
        META_BASE_CLASS(ActingPaletteGroup, UID::Owner), META_MEMBER(ActingPaletteGroup, mName, 0x20),
        META_MEMBER(ActingPaletteGroup, mIdle, 0), META_MEMBER(ActingPaletteGroup, mTalkingIdle, 0),
        META_MEMBER(ActingPaletteGroup, mMumbleMouth, 0), META_MEMBER(ActingPaletteGroup, mWeight, 0x20),
        META_MEMBER(ActingPaletteGroup, mTransitionIn, 0), META_MEMBER(ActingPaletteGroup, mTransitionOut, 0),
        META_MEMBER(ActingPaletteGroup, mTransitions, 0),
        META_MEMBER(ActingPaletteGroup, mIdleTransitionTimeOverride, 0),
        META_MEMBER(ActingPaletteGroup, mIdleTransitionKind, 0), META_MEMBER(ActingPaletteGroup, mRandomAutoMin, 0),
        META_MEMBER(ActingPaletteGroup, mRandomAutoMax, 0));
}
