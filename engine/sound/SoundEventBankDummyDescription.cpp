#include "sound/SoundEventBankDummy.h"
#include "reflection/MetaDescribe.h"
#include "resource/HandleRegistration.h"

void SoundEventBankDummy::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<SoundEventBankDummy>(d, {.mpExtension = "bank"});
}

VH_DEFINE_HANDLE_REGISTRATION(SoundEventBankDummy)
