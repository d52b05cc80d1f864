#pragma once

#include "containers/DCArray.h"
#include "foundation/EngineConstants.h"
#include "foundation/memory/Ptr.h"
#include "foundation/text/String.h"
#include "reflection/properties/PropertySet.h"
#include "resource/ResourceConcreteLocation.h"

class Agent;
class DataStream;

// The scene sound interface that names the sound-event folders to preload: folders common to the game and
// folders of this scene. Either list changing, and the interface going, tell the sound system that the
// preload folders changed. Object data of its agent's node. Main thread only.
class SoundEventPreloadInterface {
public:
    VH_DECLARE_ENGINE_CONSTANTS(SoundEventPreloadInterface)
    static constexpr char kMetaTypeName[] = "SoundEventPreloadInterface";

    // Writes the module set, then "common_sound_event_preload.prop" (no keys, the module set as its only
    // parent) into the location when no such file is found; an existing one is left as it is.
    static void CreateModuleProps(const Ptr<ResourceConcreteLocation>& location);
    static void OnSetupAgent(Ptr<Agent>& agent, Handle<PropertySet>& moduleProps);
    // Where the common defaults file is written (tests put a failing writer in its place).
    using ResourceWriter = bool (*)(const Ptr<ResourceConcreteLocation>& location, const String& name,
                                    DataStream& source, uint64_t size);
    static inline ResourceWriter spWriteResource = &ResourceLocationUtil::WriteResource;
    // The interface's two keys.
    static bool IsKnownKey(const Symbol& key) { return key == kCommonFolders || key == kSceneFolders; }

    explicit SoundEventPreloadInterface(const Ptr<Agent>& agent);
    SoundEventPreloadInterface(const SoundEventPreloadInterface&) = delete;
    SoundEventPreloadInterface& operator=(const SoundEventPreloadInterface&) = delete;
    ~SoundEventPreloadInterface();

    void SetCommonFolders(const DCArray<String>& folders);
    void SetSceneFolders(const DCArray<String>& folders);

    const DCArray<String>& GetCommonFolders() const { return mCommonFolders; }
    const DCArray<String>& GetSceneFolders() const { return mSceneFolders; }

private:
    Ptr<Agent> mpAgent;
    DCArray<String> mCommonFolders;
    DCArray<String> mSceneFolders;
};
