#include "sound/SoundEventSnapshotData.h"
#include "reflection/MetaDescribe.h"
#include "resource/HandleRegistration.h"

void SoundEventSnapshotData::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<SoundEventSnapshotData>(d, {});
}

VH_DEFINE_HANDLE_REGISTRATION(SoundEventSnapshotData)
