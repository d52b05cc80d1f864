#include "acting/AgentMap.h"
#include "reflection/Console.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaDescribe.h"
#include "stream/MetaStream.h"
#include "reflection/ZeroedTypedOps.h"
#include "resource/HandleRegistration.h"

MetaOpResult AgentMap::MetaOperation_SerializeAsync(void* obj, const MetaClassDescription* type,
                                                    const MetaMemberDescription* member, void* userData) {
    const MetaOpResult result = Meta::MetaOperation_SerializeAsync(obj, type, member, userData);
    auto* stream = static_cast<MetaStream*>(userData);
    if (result != eMetaOpResultSuccess || stream == nullptr || !stream->IsRead()) return result;
    auto* map = static_cast<AgentMap*>(obj);
    if (map->HasConsistentEntries()) return eMetaOpResultSuccess;
    Console_Printf("AgentMap: two entries name one agent, or an entry is stored under another agent's name\n");
    map->maAgents.clear();
    return eMetaOpResultFailure;
}

void AgentMap::InternalGetMetaClassDescription(MetaClassDescription* d) {
    // The entry type is described with the map, so that stored data can name it from start-up on.
    MetaClassDescription_Typed<AgentMapEntry>::GetMetaClassDescription();
    MetaDescribe<AgentMap>(d, {.mpExtension = "amap"}, META_MEMBER(AgentMap, maAgents, 0),
                           MetaOp{eMetaOpSerializeAsync, &MetaOperation_SerializeAsync});
}

void AgentMap::AgentMapEntry::InternalGetMetaClassDescription(MetaClassDescription* d) {
    using E = AgentMap::AgentMapEntry;
    MetaDescribe<E>(d, {.mpTypedOps = &ZeroedTypedOps<E>::kTable}, META_MEMBER(E, mzName, 0),
                    META_MEMBER(E, mzActor, 0), META_MEMBER(E, mazModels, 0), META_MEMBER(E, mazGuides, 0),
                    META_MEMBER(E, mazStyleIdles, 0));
}

VH_DEFINE_HANDLE_REGISTRATION(AgentMap)
