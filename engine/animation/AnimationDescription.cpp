#include "animation/Animation.h"
#include "reflection/MetaDescribe.h"
#include "resource/HandleRegistration.h"
#include "resource/HandleLockDescription.h"

void Animation::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<Animation>(d, {.mpExtension = "anm"});
}

template class HandleLock<Animation>;

VH_DEFINE_HANDLE_REGISTRATION(Animation)
