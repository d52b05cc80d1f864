#include "chore/AnimOrChore.h"
#include "reflection/MetaDescribe.h"
#include "resource/HandleRegistration.h"

void AnimOrChore::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<AnimOrChore>(d, {});
}

VH_DEFINE_HANDLE_REGISTRATION(AnimOrChore)
