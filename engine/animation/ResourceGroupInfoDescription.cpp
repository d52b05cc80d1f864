#include "animation/ResourceGroupInfo.h"
#include "reflection/MetaDescribe.h"
#include "resource/HandleRegistration.h"

void ResourceGroupInfo::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<ResourceGroupInfo>(d, {}, META_MEMBER(ResourceGroupInfo, mColor, 0),
                                    META_MEMBER(ResourceGroupInfo, mPriority, 0));
}

VH_DEFINE_HANDLE_REGISTRATION(ResourceGroupInfo)
