#pragma once

#include "foundation/memory/Ptr.h"
#include "foundation/text/String.h"

class HandleObjectInfo;
class PropertySet;
class ResourceConcreteLocation;

// What the sound assets (SoundData, SoundEventData, SoundEventSnapshotData) ask of the floors above them
// besides SoundSystemInternalInterface. The sound system (sound/system/SoundAssetPlay.cpp) fills the chore
// play while the engine core starts (core/GameEnginePrefs.cpp); every hook left null answers as an engine
// without the service, as written beside it. Main thread.
struct SoundAssetHooks {
    enum AssetKind : int { eSoundData = 1, eSoundEventData = 2, eSoundEventSnapshotData = 3 };

    // Operation 3 (AddToChoreInst) of a sound asset: plays `object` (of `kind`, held by `objectInfo`) for
    // the chore instance described by `addToChoreInstInfo` (a Meta::AddToChoreInstInfo) under the chore
    // resource's controller. Nothing is played without it.
    void (*mpPlayForChoreInst)(AssetKind kind, void* object, HandleObjectInfo* objectInfo,
                               void* addToChoreInstInfo) = nullptr;
    // Writes a property file of defaults into a location, merging new keys into an existing file
    // (GameEngine::GenerateProps); nothing is written without it.
    void (*mpGenerateProps)(const Ptr<ResourceConcreteLocation>& location, const String& fileName,
                            const PropertySet& defaults) = nullptr;

    static SoundAssetHooks& Get() {
        static constinit SoundAssetHooks sHooks{};
        return sHooks;
    }
};
