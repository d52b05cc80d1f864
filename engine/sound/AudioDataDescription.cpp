#include "reflection/MetaDescribe.h"
#include "resource/HandleRegistration.h"
#include "sound/AudioData.h"

void AudioData::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<AudioData>(d, {}, META_MEMBER(AudioData, mFilename, 0), META_MEMBER(AudioData, mLength, 0));
}

VH_DEFINE_HANDLE_REGISTRATION(AudioData)
