#pragma once

#include <cstdint>

#include "foundation/memory/Ptr.h"
#include "resource/HandleBase.h"
#include "resource/HandleObjectInfo.h"
#include "sound/SoundEventName.h"

// What a play request names: a resource whose type says how it plays, or an event by name.
class PlayableHandle {
public:
    enum Kind : int32_t {
        eNothing = 0,
        eSoundData = 1,
        eSoundEventData = 2,
        eSoundEventSnapshotData = 3,
        eEventName = 4,
        eAmbienceDefinition = 5,
    };

    PlayableHandle() = default;
    // The record's object, its kind taken from the record's type; a record of any other type (or none)
    // gives kind 0 and the empty handle.
    explicit PlayableHandle(const Ptr<HandleObjectInfo>& info) { *this = info; }
    explicit PlayableHandle(const HandleBase& handle) {
        *this = Ptr<HandleObjectInfo>(handle.GetHandleObjectInfo());
    }
    // An event by name (kind 4): GUID, display name and name kind copied.
    explicit PlayableHandle(const SoundEventNameBase& name) : mEventName(name), mHandleType(eEventName) {}

    // Points at the record and takes the kind from it again; the event name stays.
    PlayableHandle& operator=(const Ptr<HandleObjectInfo>& info);
    void AssignHandleTypeFromHandleObjectInfo(const Ptr<HandleObjectInfo>& info);

    // Same kind and, for kind 4, the same GUID; for the other kinds, equal handles (HandleBase::EqualTo).
    bool operator==(const PlayableHandle& other) const;
    bool operator!=(const PlayableHandle& other) const { return !(*this == other); }

    // The handle's object is present or loads now (the record is stamped with the frame).
    bool HasHandleValue() const { return mHandle.GetHandleObjectPointer() != nullptr; }
    bool HasSoundData() const { return HasKindValue(eSoundData); }
    bool HasSoundEventData() const { return HasKindValue(eSoundEventData); }
    bool HasSoundEventSnapshotData() const { return HasKindValue(eSoundEventSnapshotData); }
    bool HasAmbienceDefinition() const { return HasKindValue(eAmbienceDefinition); }
    bool HasEventName() const { return mHandleType == eEventName && mEventName.HasGuid(); }

    HandleBase mHandle;
    SoundEventNameBase mEventName;
    int32_t mHandleType = eNothing;

private:
    bool HasKindValue(Kind kind) const { return mHandleType == kind && HasHandleValue(); }
};
