#include "render/ZqOverlayData.h"
#include "reflection/MetaDescribe.h"
#include "resource/HandleRegistration.h"

void ZqOverlayData::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<ZqOverlayData>(d, {.mpExtension = "overlay"});
}

VH_DEFINE_HANDLE_REGISTRATION(ZqOverlayData)
