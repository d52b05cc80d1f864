// Script functions over an agent's property sets and appearance: its five sets (own, transient, runtime,
// scene, class), single keys (get, has, set), whole groups of keys copied in or removed, hiding with the
// agents attached below, the skeleton's rest information, the lighting group of its textures, and the
// playback controllers of its animation manager. Plain globals of the agent slot.
//
// A missing agent (nil, an unknown name, a freed agent's table) gives each function's neutral result; a
// property set that does not load counts as absent. Only the argument readers report wrong kinds, and the
// group functions report a key set that is not the source's own or parent, and a source that is the
// agent's own set.
//
// The skeleton reset rebinds the agent's mesh render object (an empty mesh and back), and the alpha-blend
// test asks that object and its mesh's materials.
#include <lua.hpp>

#include <cstdint>

#include "animation/PlaybackController.h"
#include "bindings/BindingArguments.h"
#include "containers/Map.h"
#include "containers/Set.h"
#include "effects/ZqMaterialData.h"
#include "foundation/EngineConstants.h"
#include "foundation/math/Node.h"
#include "mesh/D3DMesh.h"
#include "mesh/RenderObject_Mesh.h"
#include "reflection/ObjData.h"
#include "reflection/properties/PropertySet.h"
#include "scene/Agent.h"
#include "scene/AnimationManager.h"
#include "scene/SkeletonAgent.h"
#include "script/LuaFunctionRegistration.h"
#include "script/ScriptManager.h"
#include "script/ScriptStoredValues.h"
#include "skeleton/Skeleton.h"
#include "skeleton/SkeletonInstance.h"

LuaFunctionCollection gLuaCollectionLuaAgentProperties;

namespace {

using BindingArguments::AgentArgument;

constexpr Symbol kPropsLightingGroupsKey = EngineKey("Renderable", "kPropKeyLightingGroups");
// The blend mode "Alpha".
constexpr int32_t kPropsAlphaBlendMode = 1;

// Pushes the set's script table and gives 1; nothing and 0 when there is no table. (The property-set
// push answers the stack height, not its count.)
int PropsPushTable(lua_State* L, Handle<PropertySet>& handle) {
    const int top = lua_gettop(L);
    ScriptManager::PushHandle(L, handle);
    return lua_gettop(L) - top;
}

// Pushes the set's script table, or nil when the handle names no set that loads.
int PropsPushSet(lua_State* L, Handle<PropertySet> handle) {
    if (handle.GetObject() == nullptr || PropsPushTable(L, handle) == 0) lua_pushnil(L);
    return 1;
}

// One of the agent's sets, chosen by the caller.
using PropsSetOf = Handle<PropertySet> (*)(const Agent& agent);

template <PropsSetOf kSet>
int PropsGetSet(lua_State* L) {
    Ptr<Agent> agent = AgentArgument(L, 1);
    lua_settop(L, 0);
    if (!agent) {
        lua_pushnil(L);
        return 1;
    }
    return PropsPushSet(L, kSet(*agent));
}

Handle<PropertySet> PropsOwnSet(const Agent& agent) {
    return agent.mhAgentProps;
}
Handle<PropertySet> PropsTransientSet(const Agent& agent) {
    return agent.mAgentTransientProps.GetHandle();
}
Handle<PropertySet> PropsRuntimeSet(const Agent& agent) {
    return agent.mhRuntimeProps;
}
Handle<PropertySet> PropsSceneSet(const Agent& agent) {
    return agent.GetSceneProperties();
}

int luaAgentGetProperties(lua_State* L) {
    return PropsGetSet<&PropsOwnSet>(L);
}
int luaAgentGetTransientProperties(lua_State* L) {
    return PropsGetSet<&PropsTransientSet>(L);
}
int luaAgentGetRuntimeProperties(lua_State* L) {
    return PropsGetSet<&PropsRuntimeSet>(L);
}
int luaAgentGetSceneProperties(lua_State* L) {
    return PropsGetSet<&PropsSceneSet>(L);
}

int luaAgentGetClassProperties(lua_State* L) {
    Ptr<Agent> agent = AgentArgument(L, 1);
    lua_settop(L, 0);
    if (!agent) {
        lua_pushnil(L);
        return 1;
    }
    Set<Handle<PropertySet>> classes = agent->GetClassProperties();
    if (!lua_checkstack(L, static_cast<int>(classes.size()) + 1)) return 0;
    // Several results, last to first in the set's order: decreasing symbol value.
    int pushed = 0;
    for (auto it = classes.rbegin(); it != classes.rend(); ++it) {
        Handle<PropertySet> handle = *it;
        pushed += PropsPushTable(L, handle);
    }
    return pushed;
}

int luaAgentIsParentProperty(lua_State* L) {
    Ptr<Agent> agent = AgentArgument(L, 1);
    Handle<PropertySet> candidate = ScriptManager::GetResourceHandle<PropertySet>(L, 2);
    lua_settop(L, 0);
    PropertySet* own = agent ? agent->GetAgentProps() : nullptr;
    lua_pushboolean(L,
                    own != nullptr && candidate.GetObject() != nullptr && own->IsMyParent(candidate, true));
    return 1;
}

int luaAgentGetProperty(lua_State* L) {
    const bool report = BindingArguments::FlagOr(L, 3, true);
    Ptr<Agent> agent = AgentArgument(L, 1);
    const Symbol key = ScriptManager::PopSymbol(L, 2);
    lua_settop(L, 0);
    if (!agent) {
        lua_pushnil(L);
        return 1;
    }
    ScriptManager::PushPropertyValue(L, agent->mhAgentProps, key, report);
    return 1;
}

int luaAgentHasProperty(lua_State* L) {
    Ptr<Agent> agent = AgentArgument(L, 1);
    const Symbol key = ScriptManager::PopSymbol(L, 2);
    lua_settop(L, 0);
    PropertySet* own = agent ? agent->GetAgentProps() : nullptr;
    lua_pushboolean(L, own != nullptr && own->ExistKey(key, true));
    return 1;
}

// The value is read from the stack by the set's writer, so the stack is cleared after it.
template <PropsSetOf kSet>
int PropsSetValue(lua_State* L) {
    {
        Ptr<Agent> agent = AgentArgument(L, 1);
        const Symbol key = ScriptManager::PopSymbol(L, 2);
        if (agent) ScriptManager::SetPropertyValue(L, kSet(*agent), key, 3);
    }
    lua_settop(L, 0);
    return ScriptStoredValues::RaiseIfRefused(L, 0);
}

int luaAgentSetProperty(lua_State* L) {
    return PropsSetValue<&PropsOwnSet>(L);
}
int luaAgentSetSceneProperty(lua_State* L) {
    return PropsSetValue<&PropsSceneSet>(L);
}

// Creates the key in the set itself and stores the value with its type (no change when equal), charged
// as the script's store; false when it does not fit (nothing stored).
bool PropsStoreOwnKey(PropertySet* target, const Symbol& key, const void* value,
                      const MetaClassDescription* type) {
    return ScriptStoredValues::StoreCopy(target, key, value, type);
}

// The set that holds the key as the agent's own: its own set, else the first set down its key-creation
// redirects (where the agent's writes create keys: its runtime set) that holds it; null when none does.
PropertySet* PropsOwnHolder(PropertySet* own, const Symbol& key) {
    PropertySet* set = own;
    for (int step = 0; set != nullptr && step < 8; ++step) {
        if (set->ExistKey(key, false)) return set;
        set = set->mhKeyCreationRedirect.IsEmpty() ? nullptr
                                                   : PropertySet::ResolveParent(set->mhKeyCreationRedirect);
        if (set == own) break;
    }
    return nullptr;
}

// The keys of K and of all its parents, in increasing symbol order.
Set<Symbol> PropsKeysOf(const PropertySet& keySet) {
    Set<Symbol> keys;
    keySet.GetKeys(keys, true);
    return keys;
}

// Removes from, or copies into, the agent's own set every key of K (with its parents' keys) that S gives
// a value for.
void PropsKeyGroup(lua_State* L, bool import) {
    Ptr<Agent> agent = AgentArgument(L, 1);
    Handle<PropertySet> source = ScriptManager::GetResourceHandle<PropertySet>(L, 2);
    Handle<PropertySet> keySet =
        BindingArguments::Count(L) == 3 ? ScriptManager::GetResourceHandle<PropertySet>(L, 3) : source;
    lua_settop(L, 0);
    PropertySet* own = agent ? agent->GetAgentProps() : nullptr;
    if (own == nullptr) return;
    PropertySet* from = source.GetObject();
    PropertySet* keys = keySet.GetObject();
    if (from == nullptr || keys == nullptr) return;
    if (!from->IsMyParent(keySet, true)) BindingArguments::ReportScriptError();
    const Set<Symbol> collected = PropsKeysOf(*keys);
    if (from == own) {
        BindingArguments::ReportScriptError();
        return;
    }
    for (const Symbol& key : collected) {
        const void* value = from->GetBlindKeyValue(key, true);
        if (value == nullptr) continue;
        if (!import) {
            if (PropertySet* holder = PropsOwnHolder(own, key)) holder->RemoveKey(key);
            continue;
        }
        if (const MetaClassDescription* type = from->GetKeyMetaClassDescription(key))
            if (!PropsStoreOwnKey(own, key, value, type)) return;
    }
}

int luaAgentRemovePropertyKeyValues(lua_State* L) {
    PropsKeyGroup(L, false);
    return 0;
}

int luaAgentImportPropertyKeyValues(lua_State* L) {
    PropsKeyGroup(L, true);
    return ScriptStoredValues::RaiseIfRefused(L, 0);
}

// Copies into the target's own set the value and type the source's set (or its parents) holds for every
// key of K and its parents. A key the source holds nowhere is skipped: nothing is made for it.
int luaAgentImportAgentPropertyKeyValues(lua_State* L) {
    {
        Ptr<Agent> target = AgentArgument(L, 1);
        Ptr<Agent> source = AgentArgument(L, 2);
        Handle<PropertySet> keySet;
        if (BindingArguments::Count(L) == 3)
            keySet = ScriptManager::GetResourceHandle<PropertySet>(L, 3);
        else if (source)
            keySet = source->mhAgentProps;
        lua_settop(L, 0);
        PropertySet* into = target ? target->GetAgentProps() : nullptr;
        PropertySet* from = source ? source->GetAgentProps() : nullptr;
        PropertySet* keys = keySet.GetObject();
        if (into != nullptr && from != nullptr && keys != nullptr) {
            for (const Symbol& key : PropsKeysOf(*keys)) {
                const void* value = from->GetBlindKeyValue(key, true);
                const MetaClassDescription* type =
                    value != nullptr ? from->GetKeyMetaClassDescription(key) : nullptr;
                if (type != nullptr && !PropsStoreOwnKey(into, key, value, type)) break;
            }
        }
    }
    lua_settop(L, 0);
    return ScriptStoredValues::RaiseIfRefused(L, 0);
}

int luaAgentHide(lua_State* L) {
    const bool hide = BindingArguments::Truth(L, 2);
    const bool children = BindingArguments::FlagOr(L, 3, false);
    Ptr<Agent> agent = AgentArgument(L, 1);
    lua_settop(L, 0);
    if (!agent) return 0;
    if (hide != agent->mbHidden) {
        agent->SetHidden(hide);
        if (PropertySet* runtime = agent->GetRuntimeProps())
            runtime->SetKeyValue<bool>(Agent::kRuntimeVisibilityKeySymbol, !hide);
    }
    // Attached agents follow even when the agent itself kept its state.
    if (children) agent->HideChildren(hide, nullptr);
    return 0;
}

int luaAgentIsHidden(lua_State* L) {
    Ptr<Agent> agent = AgentArgument(L, 1);
    lua_settop(L, 0);
    if (!agent) {
        lua_pushnil(L);
        return 1;
    }
    lua_pushboolean(L, agent->mbHidden);
    return 1;
}

// The agent's mesh render object (object data under the empty name, never created), or null.
RenderObject_Mesh* PropsMeshObject(const Ptr<Agent>& agent) {
    Node* node = agent ? agent->GetNode() : nullptr;
    return node != nullptr ? node->GetObjData<RenderObject_Mesh>(Symbol(), false) : nullptr;
}

int luaAgentResetSkeletonHomogenousInfo(lua_State* L) {
    Ptr<Agent> agent = AgentArgument(L, 1);
    Handle<Skeleton> skeleton = ScriptManager::GetResourceHandle<Skeleton>(L, 2);
    lua_settop(L, 0);
    if (!agent || skeleton.GetObject() == nullptr) return 0;
    if (SkeletonInstance* instance = SkeletonAgent::Find(agent.get()))
        instance->ResetHomogenousInfo(skeleton);
    // The mesh takes an empty mesh and its own back, so that it rebuilds its bindings.
    if (RenderObject_Mesh* mesh = PropsMeshObject(agent)) {
        Handle<D3DMesh> previous = mesh->mhMesh;
        Handle<D3DMesh> empty;
        mesh->SetMesh(empty);
        mesh->SetMesh(previous);
    }
    return 0;
}

int luaAgentSetLightingForAllTextures(lua_State* L) {
    const String group = BindingArguments::Text(L, 2);
    Ptr<Agent> agent = AgentArgument(L, 1);
    lua_settop(L, 0);
    PropertySet* own = agent ? agent->GetAgentProps() : nullptr;
    if (own == nullptr || !own->ExistKey(kPropsLightingGroupsKey, true)) return 0;
    Map<Symbol, Symbol> groups;
    if (!own->GetKeyValue(kPropsLightingGroupsKey, groups, PropertySet::eSearchParents)) return 0;
    const Symbol groupSymbol(group);
    for (auto& entry : groups) entry.second = groupSymbol;
    own->SetKeyValue(kPropsLightingGroupsKey, groups);
    return 0;
}

// Forced to draw as alpha, or a material of the mesh (loaded on demand) of the blend mode "Alpha".
int luaAgentHasAlphaBlendedTexture(lua_State* L) {
    Ptr<Agent> agent = AgentArgument(L, 1);
    lua_settop(L, 0);
    bool blended = false;
    if (RenderObject_Mesh* object = PropsMeshObject(agent)) {
        blended = object->mbForceAsAlpha;
        if (D3DMesh* mesh = blended ? nullptr : object->mhMesh.GetObject())
            for (int i = 0; i < mesh->mMeshData.mMaterials.GetSize() && !blended; ++i)
                blended = ZqMaterialUtil::GetBlendMode(mesh->mMeshData.mMaterials[i].mhMaterial) == kPropsAlphaBlendMode;
    }
    lua_pushboolean(L, blended);
    return 1;
}

// The agent's animation manager (object data under the empty name), or null.
AnimationManager* PropsAnimationManager(const Ptr<Agent>& agent) {
    Node* node = agent ? agent->GetNode() : nullptr;
    return node != nullptr ? node->GetObjData<AnimationManager>(Symbol(), false) : nullptr;
}

int luaAgentGetControllers(lua_State* L) {
    Ptr<Agent> agent = AgentArgument(L, 1);
    lua_settop(L, 0);
    AnimationManager* manager = PropsAnimationManager(agent);
    lua_createtable(L, manager != nullptr ? static_cast<int>(manager->mpControllers.size()) : 0, 0);
    if (manager == nullptr) return 1;
    int key = 0;
    for (const Ptr<PlaybackController>& controller : manager->mpControllers) {
        ScriptManager::PushObject<PlaybackController>(L, controller.get());
        lua_rawseti(L, -2, ++key);
    }
    return 1;
}

int luaAgentGetPriorityOfHighestPriorityContoller(lua_State* L) {
    Ptr<Agent> agent = AgentArgument(L, 1);
    lua_settop(L, 0);
    int32_t highest = INT32_MIN;
    if (AnimationManager* manager = PropsAnimationManager(agent))
        for (const Ptr<PlaybackController>& controller : manager->mpControllers)
            if (controller && controller->mPriority > highest) highest = controller->mPriority;
    lua_pushnumber(L, static_cast<lua_Number>(highest));
    return 1;
}

}  // namespace

#define VH_AGENT_PROPERTIES(name) \
    LuaFunctionRegObject lua##name##RegObject(gLuaCollectionLuaAgentProperties, lua##name, #name)
VH_AGENT_PROPERTIES(AgentGetProperties);
VH_AGENT_PROPERTIES(AgentGetTransientProperties);
VH_AGENT_PROPERTIES(AgentGetRuntimeProperties);
VH_AGENT_PROPERTIES(AgentGetSceneProperties);
VH_AGENT_PROPERTIES(AgentGetClassProperties);
VH_AGENT_PROPERTIES(AgentIsParentProperty);
VH_AGENT_PROPERTIES(AgentGetProperty);
VH_AGENT_PROPERTIES(AgentHasProperty);
VH_AGENT_PROPERTIES(AgentSetProperty);
VH_AGENT_PROPERTIES(AgentSetSceneProperty);
VH_AGENT_PROPERTIES(AgentRemovePropertyKeyValues);
VH_AGENT_PROPERTIES(AgentImportPropertyKeyValues);
VH_AGENT_PROPERTIES(AgentImportAgentPropertyKeyValues);
VH_AGENT_PROPERTIES(AgentHide);
VH_AGENT_PROPERTIES(AgentIsHidden);
VH_AGENT_PROPERTIES(AgentResetSkeletonHomogenousInfo);
VH_AGENT_PROPERTIES(AgentSetLightingForAllTextures);
VH_AGENT_PROPERTIES(AgentHasAlphaBlendedTexture);
VH_AGENT_PROPERTIES(AgentGetControllers);
VH_AGENT_PROPERTIES(AgentGetPriorityOfHighestPriorityContoller);
