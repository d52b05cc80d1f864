// Script functions over the acting side: actor, agent and model names through the game's agent map (and the
// actor-agent mapper for actors), the process-wide style idle switches, and the idle of a style guide's mood
// group. Plain globals of the acting slot; reports have no channel.
#include <lua.hpp>

#include "acting/ActingPaletteClass.h"
#include "acting/ActingPaletteGroup.h"
#include "acting/ActorAgentMapper.h"
#include "acting/AgentMap.h"
#include "acting/Style.h"
#include "acting/StyleGuide.h"
#include "animation/AnimOrChore.h"
#include "bindings/BindingArguments.h"
#include "chore/Chore.h"
#include "containers/Set.h"
#include "core/GameEngine.h"
#include "reflection/properties/PropertySet.h"
#include "script/LuaFunctionRegistration.h"
#include "script/ScriptManager.h"

LuaFunctionCollection gLuaCollectionLuaActing;

namespace {

using BindingArguments::ReportChannel;

// The game's agent map when it loads; null otherwise (no report).
AgentMap* ActingLoadedAgentMap() {
    Handle<AgentMap> map = AgentMap::GetInstance();
    return map.IsEmpty() ? nullptr : map.GetObject();
}

// Pushes the answers of `next` (null for the first, then the previous answer) under 1, 2, 3 ... until one
// is empty.
template <class Next>
void ActingPushChain(lua_State* L, Next next) {
    lua_newtable(L);
    int index = 0;
    for (String answer = next(nullptr); !answer.empty(); answer = next(&answer)) {
        lua_pushstring(L, answer.c_str());
        lua_rawseti(L, -2, ++index);
    }
}

int luaActorToAgent(lua_State* L) {
    const String actor = BindingArguments::Text(L, 1);
    lua_settop(L, 0);
    const String agent = ActorAgentMapper::GameActorToAgent(actor);
    lua_pushstring(L, agent.c_str());
    return 1;
}

int luaAgentToActor(lua_State* L) {
    const String agent = BindingArguments::Text(L, 1);
    lua_settop(L, 0);
    String actor;
    if (AgentMap* map = ActingLoadedAgentMap()) actor = map->AgentToActor(agent);
    lua_pushstring(L, actor.c_str());
    return 1;
}

int luaAgentToModels(lua_State* L) {
    const String agent = BindingArguments::Text(L, 1);
    lua_settop(L, 0);
    AgentMap* map = ActingLoadedAgentMap();
    if (map == nullptr) return 0;
    ActingPushChain(L, [&](const String* after) { return map->AgentToModel(agent, after); });
    return 1;
}

int luaModelToAgents(lua_State* L) {
    const String model = BindingArguments::Text(L, 1);
    lua_settop(L, 0);
    AgentMap* map = ActingLoadedAgentMap();
    if (map == nullptr) return 0;
    ActingPushChain(L, [&](const String* after) { return map->ModelToAgent(model, after); });
    return 1;
}

int luaGetAgents(lua_State* L) {
    lua_settop(L, 0);
    AgentMap* map = ActingLoadedAgentMap();
    if (map == nullptr) return 0;
    Set<String> agents;
    map->GetAgents(agents);
    lua_newtable(L);
    int index = 0;
    for (const String& agent : agents) {
        lua_pushstring(L, agent.c_str());
        lua_rawseti(L, -2, ++index);
    }
    return 1;
}

int luaStyleIdleUsePersistentBehavior(lua_State* L) {
    lua_settop(L, 0);
    Style::SetUsePersistentBehavior(true, -1);
    return 0;
}

int luaStyleIdleSetPersistentBehavior(lua_State* L) {
    // Slots 1 to 5; 0 or below (a missing slot reads as 0) means all five, above 5 none.
    const int32_t slot = BindingArguments::Int32(L, 1);
    const bool on = BindingArguments::Truth(L, 2);
    lua_settop(L, 0);
    Style::SetUsePersistentBehavior(on, slot <= 0 ? -1 : slot - 1);
    return 0;
}

int luaStyleIdleSetManualControl(lua_State* L) {
    const bool on = BindingArguments::Truth(L, 1);
    lua_settop(L, 0);
    Style::SetUseManualOnOffControl(on);
    return 0;
}

bool ActingUseNewStyleIdles() {
    PropertySet* preferences = GameEngine::GetPreferences();
    bool on = false;
    if (preferences != nullptr && preferences->GetKeyValue<bool>(Chore::kUseNewStyleIdle, on)) return on;
    return false;
}

// The acting palette mode: the idle of the class's named group (its default group for an empty name).
bool ActingSetPaletteGroupIdle(const Handle<StyleGuide>& guideHandle, const String& className,
                               const String& groupName, const AnimOrChore& idle) {
    StyleGuide* guide = guideHandle.IsEmpty() ? nullptr : guideHandle.GetObject();
    ActingPaletteClass* paletteClass = guide != nullptr ? guide->FindPaletteClass(className) : nullptr;
    ActingPaletteGroup* group = nullptr;
    if (paletteClass != nullptr)
        group = groupName.empty() ? paletteClass->GetDefaultActingPaletteGroup()
                                  : paletteClass->FindActingPaletteGroup(groupName);
    if (group == nullptr || !idle) return false;
    group->mIdle = idle;  // both handles and the lock flag
    return true;
}

// The idle manager mode: the class's mood idle in the guide's style idle property set. The group name is not
// used. False (nothing stored) when the set or the idle does not load.
bool ActingSetStyleIdleMoodIdle(const String& guideName, const String& className, const AnimOrChore& idle) {
    String setName;
    Style::ConvertStyleGuideNameToStyleIdlePropsName(guideName, setName);
    Handle<PropertySet> idles;
    if (!setName.empty()) idles = ResourceAddress(setName);
    PropertySet* set = idles.IsEmpty() ? nullptr : idles.GetObject();
    if (set == nullptr || !idle) return false;
    const Symbol classKey(className.c_str());
    PropertySet mood;
    if (PropertySet* stored = set->GetKeyValuePtr<PropertySet>(classKey)) mood = *stored;
    mood.SetKeyValue<AnimOrChore>(Style::kStyleIdleMoodIdleKey, idle, true);
    set->SetKeyValue<PropertySet>(classKey, mood, true);
    return true;
}

int luaStyleGuideSetMoodGroupIdle(lua_State* L) {
    const String className = BindingArguments::Text(L, 2);
    const String groupName = BindingArguments::Text(L, 3);
    AnimOrChore idle;
    {
        const HandleBase resource = ScriptManager::GetResourceHandle(L, 4);
        if (!resource.IsEmpty())
            idle.SetFileName(resource.GetObjectAddress(), resource.GetHandleMetaClassDescription());
    }
    bool stored = false;
    if (ActingUseNewStyleIdles()) {
        const String guideName = BindingArguments::Text(L, 1);
        lua_settop(L, 0);
        stored = ActingSetStyleIdleMoodIdle(guideName, className, idle);
    } else {
        const Handle<StyleGuide> guide = ScriptManager::GetResourceHandle<StyleGuide>(L, 1);
        lua_settop(L, 0);
        stored = ActingSetPaletteGroupIdle(guide, className, groupName, idle);
    }
    if (!stored) BindingArguments::ReportScriptError(ReportChannel::eNone);
    lua_pushboolean(L, stored ? 1 : 0);
    return 1;
}

}  // namespace

#define VH_ACTING(name) LuaFunctionRegObject lua##name##RegObject(gLuaCollectionLuaActing, lua##name, #name)
VH_ACTING(ActorToAgent);
VH_ACTING(AgentToActor);
VH_ACTING(AgentToModels);
VH_ACTING(ModelToAgents);
VH_ACTING(GetAgents);
VH_ACTING(StyleIdleUsePersistentBehavior);
VH_ACTING(StyleIdleSetPersistentBehavior);
VH_ACTING(StyleIdleSetManualControl);
VH_ACTING(StyleGuideSetMoodGroupIdle);
