#include "render/LightProbeData.h"
#include "reflection/MetaDescribe.h"
#include "resource/HandleRegistration.h"

void LightProbeData::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<LightProbeData>(d, {.mpExtension = "probe"});
}

VH_DEFINE_HANDLE_REGISTRATION(LightProbeData)
