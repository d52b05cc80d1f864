#include "reflection/MetaDescribe.h"
#include "resource/HandleRegistration.h"
#include "sound/SoundData.h"

void SoundData::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<SoundData>(d, {.mpExtension = "wav"});
}

VH_DEFINE_HANDLE_REGISTRATION(SoundData)
