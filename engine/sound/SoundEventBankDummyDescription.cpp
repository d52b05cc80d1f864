#include "sound/SoundEventBankDummy.h"
#include "reflection/MetaDescribe.h"
#include "resource/HandleRegistration.h"

void SoundEventBankDummy::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<SoundEventBankDummy>(d, {.mClassFlags = 0x4000000 | eClassFlagNoAsyncLoad, .mpExtension = "bank"});
}

VH_DEFINE_HANDLE_REGISTRATION(SoundEventBankDummy)
