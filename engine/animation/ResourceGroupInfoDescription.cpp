#include "animation/ResourceGroupInfo.h"
#include "reflection/MetaDescribe.h"
#include "resource/HandleRegistration.h"

void ResourceGroupInfo::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<ResourceGroupInfo>(d, {});
}

VH_DEFINE_HANDLE_REGISTRATION(ResourceGroupInfo)
