#include "sound/SoundEventSnapshotData.h"
#include "reflection/MetaDescribe.h"
#include "resource/HandleRegistration.h"

void SoundEventSnapshotData::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<SoundEventSnapshotData>(d, {.mClassFlags = eClassFlagNotLocated | eClassFlagNoAsyncLoad});
}

VH_DEFINE_HANDLE_REGISTRATION(SoundEventSnapshotData)
