#include "particles/ParticleProperties.h"
#include "reflection/MetaDescribe.h"
#include "resource/HandleRegistration.h"

void ParticleProperties::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<ParticleProperties>(d, {.mClassFlags = eClassFlagVideoMemory, .mpExtension = "particle"});
}

VH_DEFINE_HANDLE_REGISTRATION(ParticleProperties)
