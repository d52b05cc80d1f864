// Script functions over an agent's particle emitter: its live particles and its spawn counter. Plain
// globals of the particle slot. The emitter is the first object of the emitter type on the agent's node,
// whatever its name; a missing agent or an agent without an emitter gives 0.
#include <lua.hpp>

#include "bindings/BindingArguments.h"
#include "particles/runtime/ParticleEmitter.h"
#include "reflection/ObjData.h"
#include "scene/Agent.h"
#include "script/LuaFunctionRegistration.h"

LuaFunctionCollection gLuaCollectionLuaParticle;

namespace {

// The oldest node object whose type is the emitter's; null when there is none or its object is absent.
ParticleEmitter* ParticleEmitterOf(const Ptr<Agent>& agent) {
    Node* node = agent ? agent->GetNode() : nullptr;
    if (node == nullptr) return nullptr;
    const MetaClassDescription* type = MetaClassDescription_Typed<ParticleEmitter>::GetMetaClassDescription();
    for (const ObjOwner::ObjDataEntry* entry = node->mpOldest; entry != nullptr; entry = entry->mpNewer)
        if (entry->mpType == type) return static_cast<ParticleEmitter*>(entry->mpObject);
    return nullptr;
}

int luaParticleEmitterGetCount(lua_State* L) {
    Ptr<Agent> agent = BindingArguments::AgentArgument(L, 1);
    lua_settop(L, 0);
    const ParticleEmitter* emitter = ParticleEmitterOf(agent);
    lua_pushinteger(L, emitter != nullptr ? emitter->GetNumActiveParticles() : 0);
    return 1;
}

// The particles spawned since the previous read; the counter starts again from 0.
int luaParticleEmitterGetAndResetSpawnCounter(lua_State* L) {
    Ptr<Agent> agent = BindingArguments::AgentArgument(L, 1);
    lua_settop(L, 0);
    ParticleEmitter* emitter = ParticleEmitterOf(agent);
    lua_pushinteger(L, emitter != nullptr ? emitter->GetAndResetSpawnCounter() : 0);
    return 1;
}

}  // namespace

#define VH_PARTICLE(name) \
    LuaFunctionRegObject lua##name##RegObject(gLuaCollectionLuaParticle, lua##name, #name)
VH_PARTICLE(ParticleEmitterGetCount);
VH_PARTICLE(ParticleEmitterGetAndResetSpawnCounter);
