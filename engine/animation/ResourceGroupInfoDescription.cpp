#include "animation/ResourceGroupInfo.h"
#include "reflection/MetaDescribe.h"

void ResourceGroupInfo::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<ResourceGroupInfo>(d, {});
}
