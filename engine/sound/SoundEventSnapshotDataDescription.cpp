#include "sound/SoundEventSnapshotData.h"
#include "reflection/MetaDescribe.h"

void SoundEventSnapshotData::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<SoundEventSnapshotData>(d, {});
}
