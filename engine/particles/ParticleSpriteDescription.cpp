#include "particles/ParticleSprite.h"
#include "reflection/MetaDescribe.h"
#include "resource/HandleRegistration.h"

void ParticleSprite::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<ParticleSprite>(d, {.mpExtension = "sprite"});
}

VH_DEFINE_HANDLE_REGISTRATION(ParticleSprite)
