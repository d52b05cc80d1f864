#include "sound/SoundReverbDefinition.h"
#include "reflection/MetaDescribe.h"
#include "resource/HandleRegistration.h"

void SoundReverbDefinition::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<SoundReverbDefinition>(d, {.mpExtension = "reverb"});
}

VH_DEFINE_HANDLE_REGISTRATION(SoundReverbDefinition)
