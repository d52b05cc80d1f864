// Script functions over the life of agents: creating them in a scene, copying them (with the agents hung
// below them), finding and testing them by name, renaming, restoring their initial place and visibility,
// reordering their scene records, destroying them at the next scene update, preloading what their modules
// need, switching their mover, and the scene and view camera they belong to. Plain globals of the agent
// slot.
//
// A missing agent (nil, an unknown name, a freed agent's table) gives each function's neutral result;
// creating, copying, finding, renaming, the mover switch and the destroy callback report it.
#include <lua.hpp>

#include "bindings/BindingArguments.h"
#include "foundation/math/Node.h"
#include "foundation/math/Quaternion.h"
#include "foundation/math/Vector.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaOperations.h"
#include "reflection/ObjData.h"
#include "reflection/properties/PropertySet.h"
#include "scene/Agent.h"
#include "scene/Camera.h"
#include "scene/Mover.h"
#include "scene/Scene.h"
#include "script/LuaFunctionRegistration.h"
#include "script/ScriptManager.h"

LuaFunctionCollection gLuaCollectionLuaAgent;

namespace {

using BindingArguments::AgentArgument;
using BindingArguments::PushAgentTable;
using BindingArguments::ReportScriptError;

// Degrees to radians, as every angle of the scripts is turned.
constexpr float kLifeDegreesToRadians = 0.017453292f;

// Pushes nil and returns 1: the neutral result of most functions here.
int LifePushNil(lua_State* L) {
    lua_pushnil(L);
    return 1;
}

// A new agent's or a copy's table; a report and nil when there is none.
int LifePushMadeAgent(lua_State* L, const Ptr<Agent>& agent) {
    if (!agent) {
        ReportScriptError();
        return LifePushNil(L);
    }
    if (PushAgentTable(L, agent.get()) == 0) lua_pushnil(L);
    return 1;
}

// AgentCreate(name, properties [, position [, rotation [, scene [, startHidden [, transient]]]]]): only the
// counts 3 to 7 read the optional arguments; position and rotation only as vector values (the rotation as
// Euler degrees).
int luaAgentCreate(lua_State* L) {
    const int count = BindingArguments::Count(L);
    const String name = BindingArguments::Text(L, 1);
    Handle<PropertySet> properties = ScriptManager::GetResourceHandle<PropertySet>(L, 2);
    Vector3 position = Vector3::Zero;
    Quaternion rotation = Quaternion::kIdentity;
    Ptr<Scene> scene;
    bool startHidden = false;
    bool transient = true;
    switch (count) {
        case 7:
            transient = BindingArguments::Truth(L, 7);
            [[fallthrough]];
        case 6:
            startHidden = BindingArguments::Truth(L, 6);
            [[fallthrough]];
        case 5:
            scene = ScriptManager::GetSceneObject(L, 5);
            [[fallthrough]];
        case 4:
            if (ScriptManager::IsVector3(L, 4)) {
                const Vector3 degrees = *ScriptManager::GetVector3(L, 4);
                rotation.SetEuler(degrees.x * kLifeDegreesToRadians, degrees.y * kLifeDegreesToRadians,
                                  degrees.z * kLifeDegreesToRadians);
            }
            [[fallthrough]];
        case 3:
            if (ScriptManager::IsVector3(L, 3)) position = *ScriptManager::GetVector3(L, 3);
            break;
        default:
            break;
    }
    lua_settop(L, 0);

    Ptr<Agent> agent;
    {
        if (!scene) scene = Scene::GetBottomScene();
        // A handle that names a set it cannot load counts as none.
        if (!scene || properties.IsEmpty() || properties.GetObject() == nullptr) {
            ReportScriptError();
            return LifePushNil(L);
        }
        agent = scene->CreateAgent(name, properties, position, rotation, transient, startHidden,
                                   Map<String, String>());
    }
    return LifePushMadeAgent(L, agent);
}

// AgentDuplicate(name, source [, children [, attachToParent [, copySceneProps [, keepClassProps
// [, referencedProps [, scene [, namingFunction]]]]]]]): the name also prefixes the copied children's names.
// The naming function stays on the stack while the scene calls it.
int luaAgentDuplicate(lua_State* L) {
    const int count = BindingArguments::Count(L);
    const String name = BindingArguments::Text(L, 1);
    Ptr<Agent> source = AgentArgument(L, 2);
    const bool children = count >= 3 && BindingArguments::Truth(L, 3);
    const bool attachToParent = count >= 4 && BindingArguments::Truth(L, 4);
    const bool copySceneProps = count >= 5 && BindingArguments::Truth(L, 5);
    const bool keepClassProps = count >= 6 && BindingArguments::Truth(L, 6);
    const bool referencedProps = count >= 7 && BindingArguments::Truth(L, 7);
    Ptr<Scene> scene = count >= 8 ? ScriptManager::GetSceneObject(L, 8) : Ptr<Scene>();
    // Only a function names the copies; any other ninth argument leaves the prefix rule.
    const int naming = count > 8 && lua_isfunction(L, 9) ? 9 : 0;

    Ptr<Agent> copy;
    {
        if (!source) {
            lua_settop(L, 0);
            ReportScriptError();
            return LifePushNil(L);
        }
        if (!scene) scene = Ptr<Scene>(source->GetScene());
        if (!scene) {
            lua_settop(L, 0);
            ReportScriptError();
            return LifePushNil(L);
        }
        Ptr<Node> parent;
        if (attachToParent && scene.get() == source->GetScene() && source->GetNode() != nullptr)
            parent = Ptr<Node>(source->GetNode()->mpParent);
        copy = scene->DuplicateAgent(source, name, name, children, copySceneProps, keepClassProps, referencedProps,
                                     parent, L, naming);
    }
    lua_settop(L, 0);
    return LifePushMadeAgent(L, copy);
}

int luaAgentDestroy(lua_State* L) {
    Ptr<Agent> agent = AgentArgument(L, 1);
    lua_settop(L, 0);
    if (agent && agent->GetScene() != nullptr) agent->GetScene()->RequestDeleteAgent(agent);
    return 0;
}

// Every module on the agent's node preloads what it depends on, oldest first.
int luaAgentPreLoad(lua_State* L) {
    Ptr<Agent> agent = AgentArgument(L, 1);
    lua_settop(L, 0);
    if (!agent || agent->GetNode() == nullptr) return 0;
    float weight = 0.0f;
    for (ObjOwner::ObjDataEntry* entry = agent->GetNode()->mpOldest; entry != nullptr; entry = entry->mpNewer)
        PerformMetaOperation(entry->mpObject, entry->mpType, nullptr, eMetaOpPreloadDependantResources,
                             &Meta::MetaOperation_PreloadDependantResources, &weight);
    return 0;
}

int luaAgentFind(lua_State* L) {
    const Symbol name = ScriptManager::PopSymbol(L, 1);
    lua_settop(L, 0);
    Ptr<Agent> agent = name == Symbol() ? Ptr<Agent>() : Agent::FindAgent(name);
    if (!agent) {
        ReportScriptError();
        return LifePushNil(L);
    }
    // An agent without a script object gives no value at all, as every agent result does.
    return PushAgentTable(L, agent.get());
}

int luaAgentExists(lua_State* L) {
    const Symbol name = ScriptManager::PopSymbol(L, 1);
    lua_settop(L, 0);
    const bool exists = static_cast<bool>(Agent::FindAgent(name));
    lua_pushboolean(L, exists);
    return 1;
}

int luaAgentIsValid(lua_State* L) {
    Ptr<Agent> agent = AgentArgument(L, 1);
    lua_settop(L, 0);
    if (!agent) return LifePushNil(L);
    lua_pushboolean(L, 1);
    return 1;
}

int luaAgentIsReferenced(lua_State* L) {
    Ptr<Agent> agent = AgentArgument(L, 1);
    lua_settop(L, 0);
    if (!agent) return LifePushNil(L);
    lua_pushboolean(L, agent->mbReferenced);
    return 1;
}

// AgentInsert(a, b): a's scene record moves to stand directly before b's, in b's scene.
int luaAgentInsert(lua_State* L) {
    Ptr<Agent> moved = AgentArgument(L, 1);
    Ptr<Agent> before = AgentArgument(L, 2);
    lua_settop(L, 0);
    if (moved && before && before->GetScene() != nullptr)
        before->GetScene()->InsertAgentInfo(moved->GetName(), before->GetName());
    return 0;
}

// AgentRestore(agent [, n]): both parts without n; with n, 1 or less the location, 2 or more the visibility.
int luaAgentRestore(lua_State* L) {
    const int count = BindingArguments::Count(L);
    Ptr<Agent> agent = AgentArgument(L, 1);
    int mask = static_cast<int>(Scene::kInitialAll);
    if (count >= 2) {
        const int32_t n = BindingArguments::Int32(L, 2);
        mask = n <= 0 ? 1 : (n >= 3 ? 2 : n);
    }
    lua_settop(L, 0);
    if (agent && agent->GetScene() != nullptr) agent->GetScene()->RestoreAgentToInitial(agent, mask);
    return 0;
}

int luaAgentGetName(lua_State* L) {
    Ptr<Agent> agent = AgentArgument(L, 1);
    lua_settop(L, 0);
    if (!agent) {
        lua_pushstring(L, "");
        return 1;
    }
    const String& name = agent->GetName();
    lua_pushlstring(L, name.c_str(), name.size());
    return 1;
}

int luaAgentSetName(lua_State* L) {
    Ptr<Agent> agent = AgentArgument(L, 1);
    const String name = BindingArguments::Text(L, 2);
    lua_settop(L, 0);
    if (!agent) {
        ReportScriptError();
        return 0;
    }
    agent->SetName(name);
    return 0;
}

int luaAgentGetScene(lua_State* L) {
    Ptr<Agent> agent = AgentArgument(L, 1);
    lua_settop(L, 0);
    if (!agent || agent->GetScene() == nullptr) return LifePushNil(L);
    Handle<Scene> handle = agent->GetScene()->GetSceneHandle();
    ScriptManager::PushHandle(L, handle);
    // The handle's table, or nothing when its record has none (an empty handle leaves a nil).
    return lua_gettop(L);
}

int luaAgentGetCamera(lua_State* L) {
    Ptr<Agent> agent = AgentArgument(L, 1);
    lua_settop(L, 0);
    Agent* owner = nullptr;
    if (agent && agent->GetScene() != nullptr)
        if (Ptr<Camera> camera = agent->GetScene()->GetViewCamera()) owner = camera->mpAgent.get();
    if (owner == nullptr || PushAgentTable(L, owner) == 0) lua_pushnil(L);
    return 1;
}

// AgentEnableMover(agent, enable): makes the node's mover when it has none; a disabled mover skips its
// frame updates.
int luaAgentEnableMover(lua_State* L) {
    const bool enable = BindingArguments::Truth(L, 2);
    Ptr<Agent> agent = AgentArgument(L, 1);
    lua_settop(L, 0);
    if (!agent) {
        ReportScriptError();
        return 0;
    }
    Node* node = agent->GetNode();
    Mover* mover = node != nullptr ? node->GetObjData<Mover>(Symbol(), true) : nullptr;
    if (mover == nullptr) return 0;
    mover->SetAgent(agent);
    if (enable)
        mover->mMoverFlags &= ~static_cast<uint32_t>(Mover::eMoverDisabled);
    else
        mover->mMoverFlags |= Mover::eMoverDisabled;
    return 0;
}

// AgentAddOnDestroyCallback(agent, function): the function is called with the agent when it is freed.
int luaAgentAddOnDestroyCallback(lua_State* L) {
    if (!lua_isfunction(L, 2)) {
        lua_settop(L, 0);
        ReportScriptError();
        return 0;
    }
    Ptr<Agent> agent = AgentArgument(L, 1);
    if (agent) agent->mDestroyCallbacks.AddLuaCallback(L, 2);
    lua_settop(L, 0);
    return 0;
}

}  // namespace

#define VH_AGENT_LIFE(name) LuaFunctionRegObject lua##name##RegObject(gLuaCollectionLuaAgent, lua##name, #name)
VH_AGENT_LIFE(AgentCreate);
VH_AGENT_LIFE(AgentDuplicate);
VH_AGENT_LIFE(AgentDestroy);
VH_AGENT_LIFE(AgentPreLoad);
VH_AGENT_LIFE(AgentFind);
VH_AGENT_LIFE(AgentExists);
VH_AGENT_LIFE(AgentIsValid);
VH_AGENT_LIFE(AgentIsReferenced);
VH_AGENT_LIFE(AgentInsert);
VH_AGENT_LIFE(AgentRestore);
VH_AGENT_LIFE(AgentGetName);
VH_AGENT_LIFE(AgentSetName);
VH_AGENT_LIFE(AgentGetScene);
VH_AGENT_LIFE(AgentGetCamera);
VH_AGENT_LIFE(AgentEnableMover);
VH_AGENT_LIFE(AgentAddOnDestroyCallback);
