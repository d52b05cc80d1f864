#include "sound/AudioData.h"
#include "reflection/MetaDescribe.h"
#include "resource/HandleRegistration.h"

void AudioData::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<AudioData>(d, {});
}

VH_DEFINE_HANDLE_REGISTRATION(AudioData)
