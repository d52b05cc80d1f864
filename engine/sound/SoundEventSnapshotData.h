#pragma once

#include "foundation/memory/Ptr.h"
#include "foundation/text/Symbol.h"
#include "reflection/MetaForward.h"
#include "resource/HandleBase.h"
#include "resource/HandleObjectInfo.h"

// A snapshot of the sound runtime, known by its GUID symbol; made like SoundEventData (by Load or by
// GetOrCreateHandleInCache, one object per GUID, never unloaded, never read from a stream). In a chore it
// stops as soon as the chore's time leaves its block. Its length is a constant. Main thread.
class SoundEventSnapshotData {
public:
    static constexpr char kMetaTypeName[] = "SoundEventSnapshotData";
    static constexpr float kLength = 0.5f;

    SoundEventSnapshotData() = default;
    SoundEventSnapshotData(const Symbol& guid, const Symbol& displayName)
        : mEventGuid(guid), mDisplayName(displayName) {}

    static Handle<SoundEventSnapshotData> GetOrCreateHandleInCache(const Symbol& guid);
    void SetData(const Symbol& guid);
    const Symbol& GetDisplayName() const { return mDisplayName; }
    float GetLength() const { return kLength; }

    Symbol mEventGuid;
    Symbol mDisplayName;
    // Kept beside the event's for the same layout; never used.
    float mCachedLength = 0.0f;
    Ptr<HandleObjectInfo> mpObjectInfo;

    static void InternalGetMetaClassDescription(MetaClassDescription* description);
    META_DECLARE_OPERATION(Load);
    META_DECLARE_OPERATION(GetLength);
    META_DECLARE_OPERATION(AddToCache);
    META_DECLARE_OPERATION(AddToChore);
    META_DECLARE_OPERATION(AddToChoreInst);
    META_DECLARE_OPERATION(GetDefaultFadeTime);
};
