#include "sound/SoundAmbience.h"
#include "reflection/MetaDescribe.h"
#include "resource/HandleRegistration.h"

void SoundAmbience::AmbienceDefinition::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<SoundAmbience::AmbienceDefinition>(d, {.mpExtension = "ambience"});
}

VH_DEFINE_HANDLE_REGISTRATION(SoundAmbience::AmbienceDefinition)
