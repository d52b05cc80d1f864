#pragma once

#include <cstdint>

#include "foundation/text/String.h"
#include "foundation/memory/Ptr.h"
#include "foundation/text/Symbol.h"

class HandleBase;
class LanguageResource;
class MetaClassDescription;
class PlaybackController;
class PropertySet;
class ResourceConcreteLocation;

// What localization asks of the floors above it. The engine core fills these at start-up
// (core/GameEnginePrefs.cpp, during its static initialisation); every hook left null answers as an engine without that service would, as
// written beside it. Main thread.
struct LocalizationHooks {
    // The engine's current project id (GameEngine::mProjectID); 0 without.
    int32_t (*mpProjectID)() = nullptr;
    // Whether the dialog manager follows alias chains to their end; off without a dialog manager.
    bool (*mpAllowEndlessAliasChain)() = nullptr;
    // The length of a dialog line in the loaded sound banks, by voice name (empty when the line names
    // none) or line id; 0 when unknown or without a sound system.
    float (*mpBankLineLength)(const Symbol& voiceName, uint32_t id) = nullptr;
    // The length in seconds of a loaded voice object; 0 without.
    float (*mpVoiceLength)(void* soundData) = nullptr;
    // How many acting commands of one line the length of a silent line looks at, in text order: each is a
    // parse, and a line's text comes from a game file.
    static constexpr int kMaxSilentCommandsPerLine = 8;
    // Parses one acting command (the text between braces, trimmed) with the speaker prefix as context.
    // Returns true when it parses as a silent command, with `length` its "linelength" (0 when absent or not
    // a number); false otherwise. Without an acting system no command is accepted.
    bool (*mpParseSilentCommand)(const String& command, const String& prefix, float& length) = nullptr;
    // The descriptions of Handle<Animation> and Handle<SoundData>, which stored line records name; without
    // them the handles are described as plain handles.
    MetaClassDescription* (*mpAnimationHandleType)() = nullptr;
    MetaClassDescription* (*mpVoiceHandleType)() = nullptr;

    // Plays a voice through the sound system at a contribution, with extra controller flags, and gives its
    // playback controller; null without a sound system.
    PlaybackController* (*mpPlayVoice)(const HandleBase& voice, float contribution, int32_t controllerFlags) = nullptr;
    // The agent that plays a speaker prefix (the acting system's actor-to-agent map); the prefix itself
    // without it.
    String (*mpGameActorToAgent)(const String& actor) = nullptr;
    // Starts the legacy line's lip-sync animation on its speaker's agent under the controller (the legacy
    // timed text's preview); false when nothing was started, and without the legacy dialog runtime.
    bool (*mpPreviewLipSync)(LanguageResource* record, const String& agentName, PlaybackController* controller) = nullptr;

    // Writes a property file of defaults into a location (GameEngine::GenerateProps); nothing without.
    void (*mpGenerateProps)(const Ptr<ResourceConcreteLocation>& location, const String& fileName,
                            const PropertySet& defaults) = nullptr;

    static LocalizationHooks& Get() { return sHooks; }
    static void Install(const LocalizationHooks& hooks) { sHooks = hooks; }

private:
    static LocalizationHooks sHooks;
};
