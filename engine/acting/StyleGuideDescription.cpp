#include "acting/StyleGuide.h"
#include "reflection/MetaDescribe.h"
#include "resource/HandleRegistration.h"

void StyleGuide::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<StyleGuide>(d, {.mpExtension = "style"});
}

VH_DEFINE_HANDLE_REGISTRATION(StyleGuide)

void StyleGuideRef::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<StyleGuideRef>(d, {});
}

VH_DEFINE_HANDLE_REGISTRATION(StyleGuideRef)
