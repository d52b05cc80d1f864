#include "sound/PlayableHandle.h"

#include "reflection/MetaClassDescription_Typed.h"
#include "sound/SoundAmbience.h"
#include "sound/SoundData.h"
#include "sound/SoundEventData.h"
#include "sound/SoundEventSnapshotData.h"

PlayableHandle& PlayableHandle::operator=(const Ptr<HandleObjectInfo>& info) {
    mHandle.SetObject(info.get());
    AssignHandleTypeFromHandleObjectInfo(info);
    return *this;
}

void PlayableHandle::AssignHandleTypeFromHandleObjectInfo(const Ptr<HandleObjectInfo>& info) {
    const MetaClassDescription* type = info ? info->mpClassDescription : nullptr;
    if (type == nullptr) {
        mHandleType = eNothing;
    } else if (type == MetaClassDescription_Typed<SoundData>::GetMetaClassDescription()) {
        mHandleType = eSoundData;
    } else if (type == MetaClassDescription_Typed<SoundEventData>::GetMetaClassDescription()) {
        mHandleType = eSoundEventData;
    } else if (type == MetaClassDescription_Typed<SoundEventSnapshotData>::GetMetaClassDescription()) {
        mHandleType = eSoundEventSnapshotData;
    } else if (type ==
               MetaClassDescription_Typed<SoundAmbience::AmbienceDefinition>::GetMetaClassDescription()) {
        mHandleType = eAmbienceDefinition;
    } else {
        mHandleType = eNothing;
    }
    if (mHandleType == eNothing) mHandle = HandleBase::kEmptyHandle;
}

bool PlayableHandle::operator==(const PlayableHandle& other) const {
    if (mHandleType != other.mHandleType) return false;
    if (mHandleType == eEventName) return mEventName.Equivalent(other.mEventName);
    return mHandle.EqualTo(other.mHandle);
}
