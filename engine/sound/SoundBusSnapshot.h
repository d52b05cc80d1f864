#pragma once

#include "reflection/MetaForward.h"

// A bus snapshot (".bussnapshot") of the sound runtime; a suite of bus snapshots (".snapshotsuite"). Only the
// descriptions exist so far, so that handles to them can be named, stored and converted; the sound front end
// fills the classes in and keeps the nested stored names.
class SoundBusSnapshot {
public:
    class Snapshot {
    public:
        static constexpr char kMetaTypeName[] = "SoundBusSnapshot::Snapshot";
        static void InternalGetMetaClassDescription(MetaClassDescription* description);
    };
    class SnapshotSuite {
    public:
        static constexpr char kMetaTypeName[] = "SoundBusSnapshot::SnapshotSuite";
        static void InternalGetMetaClassDescription(MetaClassDescription* description);
    };
};
