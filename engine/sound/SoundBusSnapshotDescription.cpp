#include "sound/SoundBusSnapshot.h"
#include "reflection/MetaDescribe.h"
#include "resource/HandleRegistration.h"

void SoundBusSnapshot::Snapshot::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<SoundBusSnapshot::Snapshot>(d, {.mpExtension = "bussnapshot"});
}

VH_DEFINE_HANDLE_REGISTRATION(SoundBusSnapshot::Snapshot)

void SoundBusSnapshot::SnapshotSuite::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<SoundBusSnapshot::SnapshotSuite>(d, {.mpExtension = "snapshotsuite"});
}

VH_DEFINE_HANDLE_REGISTRATION(SoundBusSnapshot::SnapshotSuite)
