#include "sound/SoundEventBankDummy.h"
#include "reflection/MetaDescribe.h"

void SoundEventBankDummy::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<SoundEventBankDummy>(d, {.mpExtension = "bank"});
}
