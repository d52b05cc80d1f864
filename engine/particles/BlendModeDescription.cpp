#include "particles/BlendMode.h"
#include "reflection/MetaDescribe.h"
#include "resource/HandleRegistration.h"

void BlendMode::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<BlendMode>(d, {});
}

VH_DEFINE_HANDLE_REGISTRATION(BlendMode)
