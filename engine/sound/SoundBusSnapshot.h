#pragma once

#include "containers/Map.h"
#include "foundation/memory/Ptr.h"
#include "foundation/text/Symbol.h"
#include "reflection/MetaForward.h"
#include "resource/HandleBase.h"

// Bus snapshots: a volume per bus of the mix with the time to fade to them (".bussnapshot"), and suites
// that key snapshots by symbol (".snapshotsuite").
class SoundBusSnapshot {
public:
    class Snapshot : public RefCountObj_DebugPtr {
    public:
        static constexpr char kMetaTypeName[] = "SoundBusSnapshot::Snapshot";

        // Volume per bus, keyed by the bus name's symbol.
        Map<Symbol, float> mBusVolumes;
        // Seconds to move the buses to these volumes (stored before the volumes).
        float mfFadeTime = 1.0f;

        static void InternalGetMetaClassDescription(MetaClassDescription* description);
        META_DECLARE_OPERATION(SetObjectName);
    };
    class SnapshotSuite {
    public:
        static constexpr char kMetaTypeName[] = "SoundBusSnapshot::SnapshotSuite";

        Map<Symbol, Handle<Snapshot>> mSnapshotMap;

        static void InternalGetMetaClassDescription(MetaClassDescription* description);
        META_DECLARE_OPERATION(SetObjectName);
    };
};

// Counted: the last release deletes the snapshot.
void PtrModifyRefCount(SoundBusSnapshot::Snapshot* snapshot, int delta);
