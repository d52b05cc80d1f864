#pragma once
// The constants of the sound system, the filters of event-parameter names and the text of a runtime result.

#include "foundation/memory/Ptr.h"
#include "foundation/text/String.h"
#include "foundation/text/Symbol.h"
#include "reflection/properties/PropertySet.h"
#include "resource/HandleBase.h"

#include "sound/SoundBusSystem.h"

namespace SoundSystemInternal {

// The low-level buses' names and their symbols.
extern const String kBusMasterString, kBusVoxString, kBusMusicString, kBusAmbientString, kBusSfxString;
inline constexpr Symbol kBusMaster{"master"}, kBusVox{"voice"}, kBusMusic{"music"}, kBusAmbient{"ambient"},
    kBusSfx{"sfx"};
// Name prefixes of the sound agent modules.
inline constexpr char kAudioLogicPrefix[] = "logic_";
inline constexpr char kAudioAgentPrefix[] = "agent_";
// The property keys main-thread channels read.
inline constexpr Symbol kAudioLogicProperties{"Audio Logic Properties"};
inline constexpr Symbol kAudioAgentProperties{"Audio Agent Properties"};
inline constexpr char kSoundDataPropName[] = "module_sound_data.prop";
inline constexpr char kMasterBusFileName[] = "master.audiobus";
// Loaded by the sound front end: the default sound-data properties and the master bus description.
extern Handle<PropertySet> hDefaultSoundDataProps;
extern Ptr<SoundBusSystem::BusHolder> sgpMasterBusData;
// The event parameters the engine drives itself.
inline constexpr Symbol sgpKnownParameters[] = {Symbol("Stop Trigger"), Symbol("LangRes Trigger")};

// The name is one of the parameters the engine drives itself.
bool IsKnownParameterName(const Symbol& name);

// What the parameter filter reads of an event parameter's description: its name and its type (0: set by
// the game). The event runtime's description passes through the template below.
struct ParameterDescriptionFields {
    const char* name;
    int type;
};
// A parameter the game may set: of type 0 and not one of the known names.
bool IsValidParameterDescription(const ParameterDescriptionFields& description);
template <class Description>
bool IsValidParameterDescription(const Description& description) {
    return IsValidParameterDescription(
        ParameterDescriptionFields{description.name, static_cast<int>(description.type)});
}

// "SOUND_ERR(0x%08X)" of a runtime result, for logs.
String GetResultText(int result);

}  // namespace SoundSystemInternal
