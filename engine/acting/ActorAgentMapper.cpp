#include "acting/ActorAgentMapper.h"

#include <set>
#include <string>

#include "acting/ActingNames.h"
#include "acting/AgentMap.h"
#include "acting/StyleGuide.h"
#include "reflection/Console.h"
#include "reflection/properties/EngineProperties.h"

namespace {

std::set<std::string>& AamWarnedMapperTexts() {
    static std::set<std::string> texts;
    return texts;
}

// The agent map when it loads and holds entries; null otherwise (the mapper answers then).
const AgentMap* AamUsableAgentMap(Handle<AgentMap>& handle) {
    handle = AgentMap::GetInstance();
    if (handle.IsEmpty()) return nullptr;
    const AgentMap* map = handle.GetObject();
    return map != nullptr && map->HasData() ? map : nullptr;
}

// One console line per distinct text until the engine's shutdown, so that a run without a mapper (the
// classifier asks once per word) is told once.
void AamWarnOnce(const std::string& key, const char* fmt, const char* text) {
    if (AamWarnedMapperTexts().insert(key).second) Console_Printf(fmt, text);
}

// The game mapper when it loads; otherwise null, with one line for a mapper that is named but does not load
// or for missing preferences (GetGameAAMap has told of a missing or unusable preference).
const ActorAgentMapper* AamUsableMapper(Handle<ActorAgentMapper>& handle) {
    handle = ActorAgentMapper::GetGameAAMap();
    if (handle.IsEmpty()) {
        if (EngineProperties::GetPreferences() == nullptr)
            AamWarnOnce("\x01prefs", "%s: no preferences, so actors have no agents\n",
                        "Actor to agent mapper");
        return nullptr;
    }
    const ActorAgentMapper* mapper = handle.GetObject();
    if (mapper == nullptr) {
        const char* name = handle.GetObjectName().CRCAsCstr();
        AamWarnOnce(std::string("\x02") + name,
                    "Actor to agent mapper '%s' cannot be loaded: actors have no agents\n", name);
    }
    return mapper;
}

}  // namespace

ActorAgentMapper::ActorAgentMapper() {
    mActorAgentMap.mPropertyFlags.mFlags |= kMapSetFlag;
}

ActorAgentMapper::ActorAgentMapper(const ActorAgentMapper& other)
    : mActorAgentMap(other.mActorAgentMap), mActionActors(other.mActionActors) {}

String ActorAgentMapper::ActorToAgent(const String& actor) const {
    const String* agent = mActorAgentMap.FindKeyValue<String>(Symbol(actor), PropertySet::eSearchOwn);
    if (agent != nullptr) return *agent;
    Console_Printf("Actor '%s' has no agent in the actor to agent mapper\n", actor.c_str());
    return String();
}

bool ActorAgentMapper::ActorExists(const String& actor) const {
    return mActorAgentMap.ExistKey(Symbol(actor), false);
}

bool ActorAgentMapper::IsActionLineActor(const String& actor) const {
    for (const String& member : mActionActors)
        if (member.IsEquivalentTo(actor)) return true;
    return false;
}

void ActorAgentMapper::SetActorAgentMapping(const String& actor, const String& agent) {
    mActorAgentMap.SetKeyValue<String>(Symbol(actor), agent);
}

Handle<ActorAgentMapper> ActorAgentMapper::GetGameAAMap() {
    Handle<ActorAgentMapper> handle;
    PropertySet* prefs = EngineProperties::GetPreferences();
    if (prefs == nullptr) return handle;
    String name;
    if (!prefs->GetKeyValue<String>(Symbol(msActorAgentPropKey), name)) {
        AamWarnOnce(std::string(),
                    "The preference '%s' is missing or holds no text: no actor to agent mapper is used\n",
                    msActorAgentPropKey);
        return handle;
    }
    if (name.empty()) return handle;  // names no mapper
    if (!ActingNames::IsBareName(name)) {
        AamWarnOnce(std::string(name.c_str(), name.size()),
                    "Actor to agent mapper '%s' is not a bare resource name: no mapper is used\n",
                    name.c_str());
        return handle;
    }
    handle = ResourceAddress(name);
    return handle;
}

String ActorAgentMapper::GameActorToAgent(const String& actor) {
    Handle<AgentMap> mapHandle;
    if (const AgentMap* map = AamUsableAgentMap(mapHandle)) return map->ActorToAgent(actor);
    Handle<ActorAgentMapper> mapperHandle;
    const ActorAgentMapper* mapper = AamUsableMapper(mapperHandle);
    return mapper != nullptr ? mapper->ActorToAgent(actor) : String();
}

bool ActorAgentMapper::GameActorExists(const String& actor) {
    Handle<AgentMap> mapHandle;
    if (const AgentMap* map = AamUsableAgentMap(mapHandle)) return !map->ActorToAgent(actor).empty();
    Handle<ActorAgentMapper> mapperHandle;
    const ActorAgentMapper* mapper = AamUsableMapper(mapperHandle);
    return mapper != nullptr && mapper->ActorExists(actor);
}

bool ActorAgentMapper::GameIsActionLineActor(const String& actor) {
    Handle<AgentMap> mapHandle;
    if (AamUsableAgentMap(mapHandle) != nullptr) return false;
    Handle<ActorAgentMapper> mapperHandle;
    const ActorAgentMapper* mapper = AamUsableMapper(mapperHandle);
    return mapper != nullptr && mapper->IsActionLineActor(actor);
}

PropertySet* ActorAgentMapper::GameGetActorAgentMap() {
    Handle<ActorAgentMapper> handle = GetGameAAMap();
    ActorAgentMapper* mapper = handle.IsEmpty() ? nullptr : handle.GetObject();
    if (mapper != nullptr) return &mapper->mActorAgentMap;
    static PropertySet* empty = new PropertySet();  // kept for the run
    return empty;
}

void ActorAgentMapper::Shutdown() {
    AamWarnedMapperTexts().clear();
}

Handle<StyleGuide> ActorAgentBinding::GetActorStyleGuide(const String& part) const {
    if (mActorName.empty()) return Handle<StyleGuide>();
    Handle<AgentMap> handle = AgentMap::GetInstance();
    const AgentMap* map = handle.IsEmpty() ? nullptr : handle.GetObject();
    if (map == nullptr) return Handle<StyleGuide>();
    const String agent = map->ActorToAgent(mActorName);
    return part.empty() ? map->AgentToFaceOldStyleGuide(agent) : map->AgentToBodyOldStyleGuide(agent);
}
