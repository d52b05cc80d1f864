#include "render/ZqOverlayData.h"
#include "reflection/MetaDescribe.h"

void ZqOverlayData::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<ZqOverlayData>(d, {.mpExtension = "overlay"});
}
