#pragma once

#include "foundation/memory/Ptr.h"
#include "foundation/text/Symbol.h"
#include "reflection/MetaForward.h"
#include "resource/HandleBase.h"
#include "resource/HandleObjectInfo.h"

class PropertySet;

// One event of the sound runtime, known by its GUID symbol. A resource without a file: objects are made
// from their name by Load or by GetOrCreateHandleInCache, never read from a stream, and stay in the object
// cache for the rest of the run. Its description keeps handles to it out of the resource finder and out of
// the streaming loader (class flags 0x03000000). Main thread.
class SoundEventData {
public:
    static constexpr char kMetaTypeName[] = "SoundEventData";
    // Not located through the resource finder; not loaded through streams by the asynchronous loader.
    static constexpr uint32_t kClassFlags = 0x03000000u;
    // The voice speaker module's set, and its two dialog event keys (SoundEventName<2>).
    static constexpr char kVoiceSpeakerPropName[] = "module_voicespeaker.prop";
    static constexpr Symbol kDialogEventKey{"Voice Speaker - Dialog Event"};
    static constexpr Symbol k3dDialogEventKey{"Voice Speaker - 3D Dialog Event"};

    SoundEventData() = default;
    SoundEventData(const Symbol& eventGuid, const Symbol& displayName)
        : mEventGuid(eventGuid), mDisplayName(displayName) {}

    // The one object of the GUID: found in the object cache, or made there (GUID and display name set,
    // never unloaded). The empty handle for an empty GUID or without an object cache.
    static Handle<SoundEventData> GetOrCreateHandleInCache(const Symbol& guid);
    // Sets the GUID and the sound system's display name of it.
    void SetData(const Symbol& guid);
    const Symbol& GetDisplayName() const { return mDisplayName; }
    // The cached length when it is above 0 and `force` is false; otherwise the sound system's answer (0
    // when it has none), which is cached.
    float GetLength(bool force);

    // The animated values of a chore resource that are not event parameters: "time", "contribution",
    // "LangRes Volume", and the sound system's own "Stop Trigger" and "LangRes Trigger".
    static bool IsKnownParameterName(const Symbol& name);
    // The GUID of the dialog event that voices a line on an agent: empty unless the agent's properties
    // inherit the voice speaker set (parents of parents searched); then the agent's dialog event, replaced
    // by its 3D dialog event when the chore resource's properties set "Sound Data: Play in 3d On Chore
    // Agent" and that event is not empty. Either set may be null (read as having no keys).
    static Symbol GetDialogEventName(PropertySet* resourceProperties, PropertySet* agentProperties);

    Symbol mEventGuid;
    Symbol mDisplayName;
    // 0 or less until the length has been asked for.
    float mCachedLength = 0.0f;
    // The record that caches this object, once it is added to the cache.
    Ptr<HandleObjectInfo> mpObjectInfo;

    static void InternalGetMetaClassDescription(MetaClassDescription* description);
    META_DECLARE_OPERATION(Load);
    META_DECLARE_OPERATION(GetLength);
    META_DECLARE_OPERATION(AddToCache);
    META_DECLARE_OPERATION(AddToChore);
    META_DECLARE_OPERATION(AddToChoreInst);
    META_DECLARE_OPERATION(GetDefaultFadeTime);
};
