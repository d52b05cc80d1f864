#include "acting/AgentMap.h"
#include "reflection/MetaDescribe.h"
#include "reflection/ZeroedTypedOps.h"
#include "resource/HandleRegistration.h"

void AgentMap::InternalGetMetaClassDescription(MetaClassDescription* d) {
    // The entry type is described with the map, so that stored data can name it from start-up on.
    MetaClassDescription_Typed<AgentMapEntry>::GetMetaClassDescription();
    MetaDescribe<AgentMap>(d, {.mpExtension = "amap"}, META_MEMBER(AgentMap, maAgents, 0));
}

void AgentMap::AgentMapEntry::InternalGetMetaClassDescription(MetaClassDescription* d) {
    using E = AgentMap::AgentMapEntry;
    MetaDescribe<E>(d, {.mpTypedOps = &ZeroedTypedOps<E>::kTable}, META_MEMBER(E, mzName, 0),
                    META_MEMBER(E, mzActor, 0), META_MEMBER(E, mazModels, 0), META_MEMBER(E, mazGuides, 0),
                    META_MEMBER(E, mazStyleIdles, 0));
}

VH_DEFINE_HANDLE_REGISTRATION(AgentMap)
