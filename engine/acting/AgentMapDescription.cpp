#include "acting/AgentMap.h"
#include "reflection/MetaDescribe.h"

void AgentMap::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<AgentMap>(d, {.mpExtension = "amap"});
}
