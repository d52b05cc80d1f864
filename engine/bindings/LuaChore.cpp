// Script functions of chores: playing a chore on a new controller (and waiting for it), the default agent
// remap, the agents, length and flags of a loaded chore, its base chore and master cut, posing a chore at a
// time and ending it, one random sound of a chore agent, forcing a look-at constraint on a playing chore,
// the keys of an agent's property and blocking resources; and the edits of a chore agent's attachment, its
// location track and a resource's animated values. Edits change the loaded chore for every later use.
//
// A chore argument is a name (the chore extension added when it has none), a Symbol or a resource handle's
// table; a chore that does not load, or a handle of another resource type, gives the neutral result.
#include <cmath>
#include <cstdint>
#include <lua.hpp>
#include <utility>
#include <vector>

#include "animation/Animation.h"
#include "animation/AnimationMixerBase.h"
#include "animation/KeyframedEditing.h"
#include "animation/KeyframedValue.h"
#include "animation/PlaybackController.h"
#include "bindings/BindingArguments.h"
#include "chore/Chore.h"
#include "chore/ChoreInst.h"
#include "chore/ChoreResource.h"
#include "containers/DCArray.h"
#include "containers/Map.h"
#include "foundation/math/Node.h"
#include "foundation/math/Transform.h"
#include "foundation/math/Vector.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaOperations.h"
#include "reflection/ObjData.h"
#include "scene/Agent.h"
#include "scene/AnimationManager.h"
#include "scene/LocationInfo.h"
#include "scene/LocationInfoAnimation.h"
#include "scene/ProceduralLookAt.h"
#include "scene/Scene.h"
#include "script/ControllerWaits.h"
#include "script/LuaFunctionRegistration.h"
#include "script/ScriptManager.h"
#include "sound/SoundData.h"

LuaFunctionCollection gLuaCollectionLuaChore;

namespace {

using BindingArguments::Count;
using BindingArguments::Text;
using PC = PlaybackController;
using NamePairs = std::vector<std::pair<String, String>>;

constexpr int kChorePlayPriority = 100;
constexpr int kPoseAndKillPriority = 9999999;
constexpr float kChoreDegreesToRadians = 0.017453292f;

// The loaded chore of a handle; null when the handle is empty, of another type or does not load. A chore
// that does not know its own handle yet (one made in memory) learns it here.
Chore* LoadedChore(const Handle<Chore>& handle) {
    Chore* chore = handle.GetObject();
    if (chore != nullptr && chore->GetHandle().IsEmpty()) chore->SetHandle(handle);
    return chore;
}

// The chore agent named by a text; null when the chore has none.
Ptr<ChoreAgent> NamedChoreAgent(Chore* chore, const String& name) {
    if (chore == nullptr) return Ptr<ChoreAgent>();
    return chore->GetAgent(chore->FindAgent(Symbol(name)));
}

Map<String, String> ChoreRemapOf(const NamePairs& pairs) {
    Map<String, String> remap;
    for (const auto& pair : pairs) remap[pair.first] = pair.second;
    return remap;
}

// Plays the chore's master cut on a new controller: the priority, the remap (none when empty), playing,
// not looping. Null when no controller can be had.
Ptr<PC> StartChore(Chore* chore, int priority, const NamePairs& pairs) {
    Ptr<PC> controller(new PC());
    if (!controller) return controller;
    const Map<String, String> remap = ChoreRemapOf(pairs);
    chore->CreateInstance(priority, remap.empty() ? nullptr : &remap, controller.get(), nullptr, false,
                          false);
    controller->Play();
    controller->ClearFlagBits(PC::eLoop);
    return controller;
}

// The arguments of ChorePlay and ChorePlayAndWait.
struct ChorePlayArguments {
    Handle<Chore> mChore;
    int mPriority;
    NamePairs mPairs;
};
ChorePlayArguments ReadChorePlay(lua_State* L) {
    const int count = Count(L);
    ChorePlayArguments read{ScriptManager::GetResourceHandle<Chore>(L, 1),
                            count < 2 ? kChorePlayPriority : BindingArguments::Int32(L, 2),
                            BindingArguments::RemapPairsFrom(L, 3)};
    lua_settop(L, 0);
    return read;
}

int luaChorePlay(lua_State* L) {
    ChorePlayArguments read = ReadChorePlay(L);
    Chore* chore = LoadedChore(read.mChore);
    if (chore == nullptr) {
        lua_pushnil(L);
        return 1;
    }
    Ptr<PC> controller = StartChore(chore, read.mPriority, read.mPairs);
    return BindingArguments::PushControllerTable(L, controller.get());
}

int luaChorePlayAndWait(lua_State* L) {
    PC* waitOn = nullptr;
    {
        ChorePlayArguments read = ReadChorePlay(L);
        Chore* chore = LoadedChore(read.mChore);
        if (chore == nullptr) return 0;
        // The chore instance holds the controller; the wait takes its own reference.
        waitOn = StartChore(chore, read.mPriority, read.mPairs).get();
    }
    if (waitOn == nullptr) return 0;
    return ControllerWaits::Wait(L, waitOn);
}

int luaChoreSetAgentRemap(lua_State* L) {
    const Map<String, String> remap = ChoreRemapOf(BindingArguments::RemapPairsOfEvenCount(L));
    lua_settop(L, 0);
    Chore::SetAgentRemap(&remap);
    return 0;
}

// Reads a chore at position 1 and clears the stack.
Handle<Chore> TakeChore(lua_State* L) {
    Handle<Chore> handle = ScriptManager::GetResourceHandle<Chore>(L, 1);
    lua_settop(L, 0);
    return handle;
}

int luaChoreGetAgents(lua_State* L) {
    Handle<Chore> handle = TakeChore(L);
    Chore* chore = LoadedChore(handle);
    if (chore == nullptr) {
        lua_pushnil(L);
        return 1;
    }
    DCArray<String> names;
    chore->GetAgentNames(names);
    lua_createtable(L, 0, names.GetSize());
    // Keys from 0, in the chore's agent order.
    for (int i = 0; i < names.GetSize(); ++i) {
        lua_pushlstring(L, names[i].c_str(), names[i].size());
        lua_rawseti(L, -2, i);
    }
    return 1;
}

int luaChoreGetLength(lua_State* L) {
    Handle<Chore> handle = TakeChore(L);
    Chore* chore = LoadedChore(handle);
    lua_pushnumber(L, chore != nullptr ? chore->mLength : 0.0f);
    return 1;
}

int luaChoreSetLength(lua_State* L) {
    Handle<Chore> handle = ScriptManager::GetResourceHandle<Chore>(L, 1);
    const float length = BindingArguments::Float(L, 2);
    lua_settop(L, 0);
    Chore* chore = LoadedChore(handle);
    if (chore != nullptr) chore->SetLength(length);
    lua_pushboolean(L, chore != nullptr);
    return 1;
}

int luaChoreRemoveAgent(lua_State* L) {
    Handle<Chore> handle = ScriptManager::GetResourceHandle<Chore>(L, 1);
    const String name = Text(L, 2);
    lua_settop(L, 0);
    Chore* chore = LoadedChore(handle);
    const int index = chore != nullptr ? chore->FindAgent(Symbol(name)) : -1;
    if (index >= 0) chore->RemoveAgent(index);
    lua_pushboolean(L, index >= 0);
    return 1;
}

int PushChoreFlag(lua_State* L, int32_t bit) {
    Handle<Chore> handle = TakeChore(L);
    Chore* chore = LoadedChore(handle);
    lua_pushboolean(L, chore != nullptr && (chore->mFlags.mFlags & bit) != 0);
    return 1;
}

int luaChoreGetResetNavCamsOnExit(lua_State* L) {
    return PushChoreFlag(L, Chore::eResetNavCams);
}
int luaChoreGetBackgroundFade(lua_State* L) {
    return PushChoreFlag(L, Chore::eBackgroundFade);
}
int luaChoreGetBackgroundLoop(lua_State* L) {
    return PushChoreFlag(L, Chore::eBackgroundLoop);
}
int luaChoreGetEndPause(lua_State* L) {
    return PushChoreFlag(L, Chore::eEndPause);
}

// The handle of `wanted`, a chore reached from `from` (itself, its base chore, a linked chore, or the same
// of its base): its own handle when it knows it, else the handle it was reached through.
Handle<Chore> ChoreHandleFrom(Chore* wanted, Chore* from, const Handle<Chore>& fromHandle, int depth = 0) {
    if (wanted == nullptr || from == nullptr) return Handle<Chore>();
    if (!wanted->GetHandle().IsEmpty()) return wanted->GetHandle();
    if (wanted == from) return fromHandle;
    if (from->mhBaseChore.GetObject() == wanted) return from->mhBaseChore;
    for (int i = 0; i < from->mSubChores.GetSize(); ++i)
        if (from->mSubChores[i].GetObject() == wanted) return from->mSubChores[i];
    if (depth < 8 && from->mhBaseChore.GetObject() != nullptr && from->mhBaseChore.GetObject() != from)
        return ChoreHandleFrom(wanted, from->mhBaseChore.GetObject(), from->mhBaseChore, depth + 1);
    return Handle<Chore>();
}

int PushRelatedChore(lua_State* L, Chore* (Chore::*relation)()) {
    Handle<Chore> handle = TakeChore(L);
    Chore* chore = LoadedChore(handle);
    Handle<Chore> related;
    if (chore != nullptr) related = ChoreHandleFrom((chore->*relation)(), chore, handle);
    if (related.GetObject() == nullptr || ScriptManager::PushHandle<Chore>(L, related) == 0) {
        lua_pushnil(L);
        return 1;
    }
    return 1;
}

int luaChoreGetBaseChore(lua_State* L) {
    return PushRelatedChore(L, &Chore::GetBaseChore);
}
int luaChoreGetMasterCut(lua_State* L) {
    return PushRelatedChore(L, &Chore::GetMasterCut);
}

int luaChoreGoToPauseAndKill(lua_State* L) {
    const int count = Count(L);
    Handle<Chore> handle = ScriptManager::GetResourceHandle<Chore>(L, 1);
    const float time = BindingArguments::Float(L, 2);
    const Map<String, String> remap =
        ChoreRemapOf(count < 3 ? NamePairs() : BindingArguments::RemapPairsFrom(L, 3));
    lua_settop(L, 0);
    Chore* chore = LoadedChore(handle);
    if (chore == nullptr) return 0;
    Ptr<PC> controller(new PC());
    if (!controller) return 0;
    if (!chore->CreateInstance(kPoseAndKillPriority, remap.empty() ? nullptr : &remap, controller.get(),
                               nullptr, false, false))
        return 0;
    // Posed at the time for one pass of the controller update, ended and completed at the next.
    controller->Activated(true);
    controller->SetTime(time);
    controller->Play();
    controller->SetFlagBits(PC::eEndPending);
    return 0;
}

int luaChoreAgentEnableRandomSFX(lua_State* L) {
    Handle<Chore> handle = ScriptManager::GetResourceHandle<Chore>(L, 1);
    Ptr<Agent> agent = BindingArguments::AgentArgument(L, 2);
    lua_settop(L, 0);
    Chore* chore = LoadedChore(handle);
    if (chore == nullptr || !agent) return 0;
    Ptr<ChoreAgent> choreAgent = chore->GetAgent(chore->FindAgent(Symbol(agent->GetName())));
    if (!choreAgent) return 0;
    const MetaClassDescription* soundType = MetaClassDescription_Typed<SoundData>::GetMetaClassDescription();
    std::vector<ChoreResource*> sounds;
    for (int i = 0; i < choreAgent->GetNumResources(); ++i) {
        ChoreResource* resource = chore->GetResource(choreAgent->GetResourceID(i));
        if (resource != nullptr && resource->mhObject.GetHandleMetaClassDescription() == soundType)
            sounds.push_back(resource);
    }
    const uint32_t draw = Random::Global::gtRand.Xor128();
    if (sounds.empty()) return 0;
    const size_t chosen = draw % static_cast<uint32_t>(sounds.size());
    for (size_t i = 0; i < sounds.size(); ++i) sounds[i]->SetEnabled(i == chosen);
    return 0;
}

// The agent's animation manager, made (and bound to the agent) when it has none.
AnimationManager* ChoreAgentManager(const Ptr<Agent>& agent) {
    Node* node = agent ? agent->GetNode() : nullptr;
    if (node == nullptr) return nullptr;
    if (auto* manager = node->GetObjData<AnimationManager>(Symbol(), false)) return manager;
    auto* manager = new (std::nothrow) AnimationManager();
    if (manager == nullptr) return nullptr;
    manager->mpAgent = agent;
    node->AddObjData<AnimationManager>(manager, Symbol());
    return manager;
}

void ForceLookAtEntries(AnimationMixerValueInfo* entry, int32_t index) {
    for (; entry != nullptr; entry = entry->mpNext)
        if (auto* value = dynamic_cast<Procedural_LookAt_Value*>(entry->mpValue))
            if (value->mpLookAt != nullptr) value->mpLookAt->mForcedConstraintIndex = index;
}

int luaChoreForceLookAtConstraint(lua_State* L) {
    Ptr<Agent> agent = BindingArguments::AgentArgument(L, 1);
    const String choreName = Text(L, 2);
    const String valueName = Text(L, 3);
    const int32_t index = BindingArguments::Int32(L, 4);
    lua_settop(L, 0);
    AnimationManager* manager = ChoreAgentManager(agent);
    if (manager == nullptr) return 0;
    Ptr<PC> controller = manager->FindAnimation(Symbol(choreName));
    ChoreInst* inst = controller ? controller->GetObjData<ChoreInst>(Symbol(), false) : nullptr;
    Ptr<ChoreAgentInst> agentInst = inst != nullptr ? inst->GetChoreAgentInst(agent) : Ptr<ChoreAgentInst>();
    if (!agentInst) return 0;
    Ptr<AnimationValueInterfaceBase> value =
        agentInst->mAnimation.FindAnimatedValue(Symbol(valueName), nullptr, 0, 0);
    AnimationMixerBase* mixer = value ? value->CastToMixer() : nullptr;
    if (mixer == nullptr) return 0;
    ForceLookAtEntries(mixer->mpActiveFirst, index);
    ForceLookAtEntries(mixer->mpInactiveFirst, index);
    return 0;
}

// The keyframed value of the control animation's values for which `accept` is true (first match).
template <class Accept>
KeyframedValueInterface* FindKeys(Animation* animation, Accept accept) {
    if (animation == nullptr) return nullptr;
    for (int i = 0; i < animation->mValues.GetSize(); ++i) {
        AnimationValueInterfaceBase* value = animation->mValues[i].get();
        if (value == nullptr || !accept(value)) continue;
        if (auto* keys = dynamic_cast<KeyframedValueInterface*>(value)) return keys;
        return nullptr;
    }
    return nullptr;
}

int luaChoreGetPropertyKeysAsStrings(lua_State* L) {
    Handle<Chore> handle = ScriptManager::GetResourceHandle<Chore>(L, 1);
    const String agentName = Text(L, 2);
    const Symbol property(Text(L, 3));
    lua_settop(L, 0);
    Ptr<ChoreAgent> choreAgent = NamedChoreAgent(LoadedChore(handle), agentName);
    ChoreResource* resource = choreAgent ? choreAgent->GetAgentPropertiesResource() : nullptr;
    KeyframedValueInterface* keys =
        FindKeys(resource != nullptr ? resource->GetControlAnimation() : nullptr,
                 [&](AnimationValueInterfaceBase* value) { return value->mName == property; });
    const int count = keys != nullptr ? keys->GetNumSamples() : 0;
    if (count <= 0) {
        lua_pushnil(L);
        return 1;
    }
    lua_createtable(L, count * 3, 0);
    int key = 1;
    for (int j = 0; j < count; ++j) {
        String text;
        if (PerformMetaOperation(keys->GetSampleValue(j), keys->GetSampleValueMetaClassDescription(), nullptr,
                                 eMetaOpToString, &Meta::MetaOperation_ToString,
                                 &text) == eMetaOpResultFailure)
            continue;
        lua_pushnumber(L, keys->GetSampleTime(j));
        lua_rawseti(L, -2, key);
        lua_pushinteger(L, keys->GetTangentMode(j));
        lua_rawseti(L, -2, key + 1);
        lua_pushlstring(L, text.c_str(), text.size());
        lua_rawseti(L, -2, key + 2);
        key += 3;
    }
    if (key == 1) {
        lua_pop(L, 1);
        lua_pushnil(L);
    }
    return 1;
}

int luaChoreGetBlockingKeysTable(lua_State* L) {
    Handle<Chore> handle = ScriptManager::GetResourceHandle<Chore>(L, 1);
    const String agentName = Text(L, 2);
    lua_settop(L, 0);
    Ptr<ChoreAgent> choreAgent = NamedChoreAgent(LoadedChore(handle), agentName);
    // Made (empty) when the agent has none.
    ChoreResource* resource = choreAgent ? choreAgent->GetAgentBlockingResource(true) : nullptr;
    Animation* animation = resource != nullptr ? resource->GetControlAnimation() : nullptr;
    const MetaClassDescription* transformType =
        MetaClassDescription_Typed<Transform>::GetMetaClassDescription();
    // One table per blocking value, each numbered from 1.
    int results = 0;
    for (int i = 0; animation != nullptr && i < animation->mValues.GetSize(); ++i) {
        AnimationValueInterfaceBase* value = animation->mValues[i].get();
        if (value == nullptr || value->GetType() != AnimationValueInterfaceBase::eTypeAbsoluteNode) continue;
        auto* keys = dynamic_cast<KeyframedValueInterface*>(value);
        if (keys == nullptr || keys->GetNumSamples() <= 0 ||
            keys->GetSampleValueMetaClassDescription() != transformType)
            continue;
        if (!lua_checkstack(L, 4)) break;
        lua_createtable(L, keys->GetNumSamples() * 9, 0);
        int key = 1;
        for (int j = 0; j < keys->GetNumSamples(); ++j) {
            const auto* placement = static_cast<const Transform*>(keys->GetSampleValue(j));
            const float numbers[9] = {keys->GetSampleTime(j), static_cast<float>(keys->GetTangentMode(j)),
                                      placement->mTrans.x,    placement->mTrans.y,
                                      placement->mTrans.z,    placement->mRot.x,
                                      placement->mRot.y,      placement->mRot.z,
                                      placement->mRot.w};
            for (float number : numbers) {
                lua_pushnumber(L, number);
                lua_rawseti(L, -2, key++);
            }
        }
        ++results;
    }
    if (results == 0) lua_pushnil(L);
    return results == 0 ? 1 : results;
}

// ---- Attachment and editing.

// The chore (1) and chore agent (2) of an editing function; the stack is left as it is.
struct EditedChoreAgent {
    Handle<Chore> mChore;
    Ptr<ChoreAgent> mAgent;
};
EditedChoreAgent ReadEditedChoreAgent(lua_State* L) {
    EditedChoreAgent read{ScriptManager::GetResourceHandle<Chore>(L, 1), Ptr<ChoreAgent>()};
    read.mAgent = NamedChoreAgent(LoadedChore(read.mChore), Text(L, 2));
    return read;
}

int luaChoreGetAgentAttachment(lua_State* L) {
    EditedChoreAgent read = ReadEditedChoreAgent(L);
    lua_settop(L, 0);
    if (!read.mAgent || !read.mAgent->mAttachment.mbDoAttach || read.mAgent->mAttachment.mAttachTo.empty()) {
        lua_pushnil(L);
        return 1;
    }
    const ChoreAgent::Attachment& attachment = read.mAgent->mAttachment;
    lua_createtable(L, 2, 0);
    lua_pushlstring(L, attachment.mAttachTo.c_str(), attachment.mAttachTo.size());
    lua_rawseti(L, -2, 1);
    lua_pushlstring(L, attachment.mAttachToNode.c_str(), attachment.mAttachToNode.size());
    lua_rawseti(L, -2, 2);
    return 1;
}

int luaChoreSetAttachmentAgent(lua_State* L) {
    EditedChoreAgent read = ReadEditedChoreAgent(L);
    const String target = Text(L, 3);
    const String node = Text(L, 4);
    lua_settop(L, 0);
    if (!read.mAgent) return 0;
    read.mAgent->mAttachment.mbDoAttach = !target.empty();
    read.mAgent->mAttachment.mAttachTo = target;
    read.mAgent->mAttachment.mAttachToNode = node;
    return 0;
}

Vector3 ReadChoreVector(lua_State* L, int first) {
    return Vector3(BindingArguments::Float(L, first), BindingArguments::Float(L, first + 1),
                   BindingArguments::Float(L, first + 2));
}

int luaChoreSetAttachmentPosition(lua_State* L) {
    EditedChoreAgent read = ReadEditedChoreAgent(L);
    const Vector3 position = ReadChoreVector(L, 3);
    lua_settop(L, 0);
    if (read.mAgent) read.mAgent->mAttachment.mAttachPos = position;
    return 0;
}

int luaChoreSetAttachmentRotation(lua_State* L) {
    EditedChoreAgent read = ReadEditedChoreAgent(L);
    const Vector3 degrees = ReadChoreVector(L, 3);
    lua_settop(L, 0);
    if (!read.mAgent) return 0;
    Quaternion rotation;
    rotation.SetEuler(degrees.x * kChoreDegreesToRadians, degrees.y * kChoreDegreesToRadians,
                      degrees.z * kChoreDegreesToRadians);
    read.mAgent->mAttachment.mAttachQuat = rotation;
    return 0;
}

int luaChoreSetAttachmentQuaternion(lua_State* L) {
    EditedChoreAgent read = ReadEditedChoreAgent(L);
    const Vector3 xyz = ReadChoreVector(L, 3);
    const float w = BindingArguments::Float(L, 6);
    lua_settop(L, 0);
    if (!read.mAgent) return 0;
    const float sum = xyz.x * xyz.x + xyz.y * xyz.y + xyz.z * xyz.z + w * w;
    Quaternion rotation = Quaternion::kIdentity;
    if (sum >= 1e-20f) {
        const float scale = 1.0f / std::sqrt(sum);
        rotation = Quaternion(xyz.x * scale, xyz.y * scale, xyz.z * scale, w * scale);
    }
    read.mAgent->mAttachment.mAttachQuat = rotation;
    return 0;
}

int luaChoreSetAttachmentPreserveWorldPos(lua_State* L) {
    EditedChoreAgent read = ReadEditedChoreAgent(L);
    const bool on = BindingArguments::Truth(L, 3);
    lua_settop(L, 0);
    if (read.mAgent) read.mAgent->mAttachment.mbAttachPreserveWorldPos = on;
    return 0;
}

int luaChoreSetAttachmentLeaveAttached(lua_State* L) {
    EditedChoreAgent read = ReadEditedChoreAgent(L);
    const bool on = BindingArguments::Truth(L, 3);
    lua_settop(L, 0);
    if (read.mAgent) read.mAgent->mAttachment.mbLeaveAttachedWhenComplete = on;
    return 0;
}

// The chore agent's location track, made when `create` and it has none (type code 5, the chore track bit and
// the property bit the switch chooses).
KeyframedValue<LocationInfo>* ChoreLocationTrack(Animation* animation, bool transientSwitch) {
    Ptr<AnimationValueInterfaceBase> found =
        animation->FindAnimatedValue(Scene::kSceneLocationInfo, nullptr, 0, 0);
    if (found) return dynamic_cast<KeyframedValue<LocationInfo>*>(found.get());
    auto* track = new (std::nothrow) KeyframedValue<LocationInfo>();
    if (track == nullptr) return nullptr;
    track->mName = Scene::kSceneLocationInfo;
    track->SetType(AnimationValueInterfaceBase::eTypeProperty);
    track->mFlags |= AnimationValueInterfaceBase::eRemappedAgents |
                     (transientSwitch ? AnimationValueInterfaceBase::eTransientProperty
                                      : AnimationValueInterfaceBase::eRuntimeProperty);
    DCArray<Ptr<AnimationValueInterfaceBase>>& values = animation->mValues;
    if (values.mSize == values.mCapacity) values.Resize(4);
    if (!values.Push_Back(Ptr<AnimationValueInterfaceBase>(track))) {
        delete track;
        return nullptr;
    }
    return track;
}

int luaChoreAddAttachmentKey(lua_State* L) {
    const int count = Count(L);
    EditedChoreAgent read = ReadEditedChoreAgent(L);
    const float time = BindingArguments::Float(L, 3);
    const String target = Text(L, 4);
    const Symbol targetNode(Text(L, 5));
    const int mode = count >= 6 ? ScriptManager::PopKeyMode(L, 6) : static_cast<int>(eTangentStepped);
    const bool transientSwitch = count >= 7 && BindingArguments::Truth(L, 7);
    const bool placed = count >= 9;
    Transform world = Transform::kIdentity;
    if (placed) {
        ScriptManager::PopVector3(L, 8, world.mTrans);
        ScriptManager::PopQuaternion(L, 9, world.mRot);
    }
    lua_settop(L, 0);
    if (!read.mAgent) return 0;
    ChoreResource* resource = read.mAgent->GetAgentPropertiesResource();
    if (resource == nullptr) return 0;
    KeyframedValue<LocationInfo>* track =
        ChoreLocationTrack(resource->GetControlAnimation(), transientSwitch);
    if (track == nullptr) return 0;

    if (!placed)
        if (Ptr<Agent> live = Agent::FindAgent(Symbol(read.mAgent->mAgentName)))
            world = live->GetWorldTransform();
    LocationInfo key;
    if (target.empty()) {
        key.mInitialLocalTransform = world;
    } else {
        key.mAttachmentAgent = target;
        key.mAttachmentNode = targetNode;
        key.mInitialLocalTransform = Transform::kIdentity;
        if (Node* node = key.GetAttachNode()) {
            // The placement under the node that keeps the key's world placement.
            const Transform parent = node->GetWorldTransform();
            const Quaternion inverse = parent.mRot.Conjugate();
            key.mInitialLocalTransform.mRot = inverse * world.mRot;
            key.mInitialLocalTransform.mTrans = (world.mTrans - parent.mTrans) * inverse;
        }
    }
    KeyframedSetValue(*track, time, key, mode);
    return 0;
}

int luaChoreResourceRemoveAnimatedValue(lua_State* L) {
    Handle<Chore> handle = ScriptManager::GetResourceHandle<Chore>(L, 1);
    const int32_t index = BindingArguments::Int32(L, 2);
    const Symbol name(Text(L, 3));
    lua_settop(L, 0);
    Chore* chore = LoadedChore(handle);
    ChoreResource* resource = chore != nullptr ? chore->GetResource(index) : nullptr;
    if (resource == nullptr) return 0;
    Animation* animation = resource->GetControlAnimation();
    Ptr<AnimationValueInterfaceBase> value = animation->FindAnimatedValue(name, nullptr, 0, 0);
    if (value) animation->RemoveAnimatedValue(value);
    return 0;
}

}  // namespace

#define VH_CHORE(name) LuaFunctionRegObject lua##name##RegObject(gLuaCollectionLuaChore, lua##name, #name)
VH_CHORE(ChorePlay);
VH_CHORE(ChorePlayAndWait);
VH_CHORE(ChoreSetAgentRemap);
VH_CHORE(ChoreGetAgents);
VH_CHORE(ChoreGetLength);
VH_CHORE(ChoreSetLength);
VH_CHORE(ChoreRemoveAgent);
VH_CHORE(ChoreGetResetNavCamsOnExit);
VH_CHORE(ChoreGetBackgroundFade);
VH_CHORE(ChoreGetBackgroundLoop);
VH_CHORE(ChoreGetEndPause);
VH_CHORE(ChoreGetBaseChore);
VH_CHORE(ChoreGetMasterCut);
VH_CHORE(ChoreGoToPauseAndKill);
VH_CHORE(ChoreAgentEnableRandomSFX);
VH_CHORE(ChoreForceLookAtConstraint);
VH_CHORE(ChoreGetPropertyKeysAsStrings);
VH_CHORE(ChoreGetBlockingKeysTable);
VH_CHORE(ChoreGetAgentAttachment);
VH_CHORE(ChoreSetAttachmentAgent);
VH_CHORE(ChoreSetAttachmentPosition);
VH_CHORE(ChoreSetAttachmentRotation);
VH_CHORE(ChoreSetAttachmentQuaternion);
VH_CHORE(ChoreSetAttachmentPreserveWorldPos);
VH_CHORE(ChoreSetAttachmentLeaveAttached);
VH_CHORE(ChoreAddAttachmentKey);
VH_CHORE(ChoreResourceRemoveAnimatedValue);
