#include "sound/VoiceData.h"
#include "reflection/MetaDescribe.h"
#include "resource/HandleRegistration.h"

void VoiceData::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<VoiceData>(d, {});
}

VH_DEFINE_HANDLE_REGISTRATION(VoiceData)
