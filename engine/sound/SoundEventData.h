#pragma once

#include "foundation/memory/Ptr.h"
#include "foundation/text/Symbol.h"
#include "reflection/MetaForward.h"
#include "resource/HandleObjectInfo.h"

// One event of the sound runtime, known by its GUID symbol. A resource without a file: objects are made
// from their name by Load, never read from a stream. Its description keeps handles to it out of the
// resource finder and out of the streaming loader (class flags 0x03000000).
class SoundEventData {
public:
    static constexpr char kMetaTypeName[] = "SoundEventData";
    // Not located through the resource finder; not loaded through streams by the asynchronous loader.
    static constexpr uint32_t kClassFlags = 0x03000000u;

    SoundEventData() = default;
    SoundEventData(const Symbol& eventGuid, const Symbol& displayName) : mEventGuid(eventGuid), mDisplayName(displayName) {}

    Symbol mEventGuid;
    Symbol mDisplayName;
    // 0 until the length has been asked for.
    float mCachedLength = 0.0f;
    // The record that caches this object, once it is added to the cache (never counted: Ptr of a record
    // does not keep it alive).
    Ptr<HandleObjectInfo> mpObjectInfo;

    static void InternalGetMetaClassDescription(MetaClassDescription* description);
    META_DECLARE_OPERATION(Load);
    META_DECLARE_OPERATION(GetLength);
    META_DECLARE_OPERATION(AddToCache);
    META_DECLARE_OPERATION(AddToChore);
    META_DECLARE_OPERATION(AddToChoreInst);
    META_DECLARE_OPERATION(GetDefaultFadeTime);
};
