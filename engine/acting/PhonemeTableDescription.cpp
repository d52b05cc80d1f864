#include "acting/PhonemeTable.h"
#include "animation/CompressedKeys.h"
#include "animation/KeyframedValue.h"
#include "animation/SingleValue.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaStartupRegistration.h"
#include "resource/HandleRegistration.h"

void PhonemeTable::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<PhonemeTable>(d, {.mpExtension = "ptable"});
}

VH_DEFINE_HANDLE_REGISTRATION(PhonemeTable)

// The value tracks of phoneme table handles that the start-up lists name.
VH_DEFINE_STARTUP_REGISTRATION(KeyframedValue<Handle<PhonemeTable>>)
VH_DEFINE_STARTUP_REGISTRATION(CompressedKeys<Handle<PhonemeTable>>)
VH_DEFINE_STARTUP_REGISTRATION(SingleValue<Handle<PhonemeTable>>)
