#include "reflection/MetaDescribe.h"
#include "reflection/MetaOperations.h"
#include "resource/HandleRegistration.h"
#include "sound/SoundBusSnapshot.h"

void PtrModifyRefCount(SoundBusSnapshot::Snapshot* snapshot, int delta) {
    snapshot->mRefCount += delta;
    if (snapshot->mRefCount == 0) delete snapshot;
}

MetaOpResult SoundBusSnapshot::Snapshot::MetaOperation_SetObjectName(void*, const MetaClassDescription*,
                                                                     const MetaMemberDescription*, void*) {
    return eMetaOpResultSuccess;
}

MetaOpResult SoundBusSnapshot::SnapshotSuite::MetaOperation_SetObjectName(void*, const MetaClassDescription*,
                                                                          const MetaMemberDescription*,
                                                                          void*) {
    return eMetaOpResultSuccess;
}

void SoundBusSnapshot::Snapshot::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<SoundBusSnapshot::Snapshot>(d, {.mpExtension = "bussnapshot"},
                                             META_MEMBER(SoundBusSnapshot::Snapshot, mfFadeTime, 0),
                                             META_MEMBER(SoundBusSnapshot::Snapshot, mBusVolumes, 0),
                                             MetaOp{eMetaOpSetObjectName, &MetaOperation_SetObjectName});
}

VH_DEFINE_HANDLE_REGISTRATION(SoundBusSnapshot::Snapshot)

void SoundBusSnapshot::SnapshotSuite::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<SoundBusSnapshot::SnapshotSuite>(
        d, {.mpExtension = "snapshotsuite"}, META_MEMBER(SoundBusSnapshot::SnapshotSuite, mSnapshotMap, 0),
        MetaOp{eMetaOpSetObjectName, &MetaOperation_SetObjectName});
}

VH_DEFINE_HANDLE_REGISTRATION(SoundBusSnapshot::SnapshotSuite)
