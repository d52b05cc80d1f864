#include "acting/AgentMap.h"
#include "reflection/MetaDescribe.h"
#include "resource/HandleRegistration.h"

void AgentMap::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<AgentMap>(d, {.mpExtension = "amap"});
}

VH_DEFINE_HANDLE_REGISTRATION(AgentMap)
