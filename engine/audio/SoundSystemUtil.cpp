#include "audio/SoundSystemUtil.h"

#include <cstdio>

namespace SoundSystemInternal {

const String kBusMasterString("master");
const String kBusVoxString("voice");
const String kBusMusicString("music");
const String kBusAmbientString("ambient");
const String kBusSfxString("sfx");
Handle<PropertySet> hDefaultSoundDataProps;
Ptr<SoundBusSystem::BusHolder> sgpMasterBusData;

bool IsKnownParameterName(const Symbol& name) {
    for (const Symbol& known : sgpKnownParameters)
        if (name == known) return true;
    return false;
}

bool IsValidParameterDescription(const ParameterDescriptionFields& description) {
    return description.type == 0 && !IsKnownParameterName(Symbol(description.name));
}

String GetResultText(int result) {
    char text[32];
    std::snprintf(text, sizeof text, "SOUND_ERR(0x%08X)", static_cast<unsigned int>(result));
    return String(text);
}

}  // namespace SoundSystemInternal
