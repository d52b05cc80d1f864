// Script functions of animations: playing one animation resource on an agent outside any chore (through
// the agent's animation manager, made on first use, under a new controller whose table they return),
// optionally waiting for it, looping or mirroring it; and reading, clearing or extending a loaded animation.
// An animation argument is a name (the animation extension added when it has none), a Symbol or a resource
// handle's table.
#include <cstdint>
#include <lua.hpp>
#include <new>

#include "animation/Animation.h"
#include "animation/PlaybackController.h"
#include "bindings/BindingArguments.h"
#include "foundation/math/Node.h"
#include "reflection/ObjData.h"
#include "scene/Agent.h"
#include "scene/AnimationManager.h"
#include "script/ControllerWaits.h"
#include "script/LuaAnimatedValue.h"
#include "script/LuaFunctionRegistration.h"
#include "script/ScriptManager.h"

LuaFunctionCollection gLuaCollectionLuaAnimation;

namespace {

using PC = PlaybackController;

// Hands its arguments back with false after them: scripts cannot make animations.
int luaAnimationCreate(lua_State* L) {
    lua_pushboolean(L, 0);
    return lua_gettop(L);
}

// Reads an animation at position 1, clears the stack and loads it; null when it does not load.
Animation* TakeAnimation(lua_State* L, Handle<Animation>& handle) {
    handle = ScriptManager::GetResourceHandle<Animation>(L, 1);
    lua_settop(L, 0);
    return handle.GetObject();
}

int luaAnimationGetName(lua_State* L) {
    Handle<Animation> handle;
    Animation* animation = TakeAnimation(L, handle);
    if (animation == nullptr) {
        lua_pushnil(L);
        return 1;
    }
    ScriptManager::PushSymbol(L, animation->mName);
    return 1;
}

int luaAnimationGetLength(lua_State* L) {
    Handle<Animation> handle;
    Animation* animation = TakeAnimation(L, handle);
    lua_pushnumber(L, animation != nullptr ? animation->mLength : 0.0f);
    return 1;
}

int luaAnimationClear(lua_State* L) {
    Handle<Animation> handle;
    Animation* animation = TakeAnimation(L, handle);
    if (animation != nullptr) animation->Clear();
    lua_pushboolean(L, animation != nullptr);
    return 1;
}

// The agent's animation manager, made when it has none; bound to the agent either way.
AnimationManager* PlayingAnimationManager(const Ptr<Agent>& agent) {
    Node* node = agent ? agent->GetNode() : nullptr;
    if (node == nullptr) return nullptr;
    AnimationManager* manager = node->GetObjData<AnimationManager>(Symbol(), false);
    if (manager == nullptr) {
        manager = new (std::nothrow) AnimationManager();
        if (manager == nullptr) return nullptr;
        node->AddObjData<AnimationManager>(manager, Symbol());
    }
    manager->mpAgent = agent;
    return manager;
}

// The flags a play function gives the controller before it plays (0x40 and 0x8000000 as the mask chooses).
struct AnimationFlags {
    int32_t mMask = 0;
    int32_t mValues = 0;
    void Set(int32_t bit, bool on) {
        mMask |= bit;
        if (on) mValues |= bit;
    }
};

// The animation applied to the agent under a new controller of its length and name, played. Null when the
// agent has no node or no controller can be had.
Ptr<PC> PlayAnimationOn(const Ptr<Agent>& agent, Animation* animation, int priority, AnimationFlags flags) {
    AnimationManager* manager = PlayingAnimationManager(agent);
    if (manager == nullptr) return Ptr<PC>();
    Ptr<PC> controller(new PC());
    if (!controller) return controller;
    controller->SetLength(animation->mLength);
    controller->SetPriority(priority);
    controller->AssignFlags((controller->mFlags.mFlags & ~flags.mMask) | flags.mValues);
    manager->ApplyAnimation(controller, Ptr<Animation>(animation), AnimationManager::eModeAll);
    controller->SetName(animation->mName);
    controller->Play();
    return controller;
}

// The agent (1) and the animation (2) of a play function.
struct AnimationPlayArguments {
    Ptr<Agent> mAgent;
    Handle<Animation> mAnimation;
};
AnimationPlayArguments ReadAnimationPlay(lua_State* L) {
    return AnimationPlayArguments{BindingArguments::AgentArgument(L, 1),
                                  ScriptManager::GetResourceHandle<Animation>(L, 2)};
}

int luaPlayAnimation(lua_State* L) {
    const int count = BindingArguments::Count(L);
    AnimationPlayArguments read = ReadAnimationPlay(L);
    const int priority = count >= 3 ? BindingArguments::Int32(L, 3) : 0;
    AnimationFlags flags;
    flags.Set(PC::eLoop, count >= 4 && BindingArguments::Truth(L, 4));
    flags.Set(PC::eMirrored, count >= 5 && BindingArguments::Truth(L, 5));
    lua_settop(L, 0);
    Animation* animation = read.mAnimation.GetObject();
    if (!read.mAgent || animation == nullptr) {
        lua_pushnil(L);
        return 1;
    }
    Ptr<PC> controller = PlayAnimationOn(read.mAgent, animation, priority, flags);
    return BindingArguments::PushControllerTable(L, controller.get());
}

int luaPlayAnimationAndWait(lua_State* L) {
    PC* waitOn = nullptr;
    {
        // The priority only with exactly three arguments.
        const int count = BindingArguments::Count(L);
        AnimationPlayArguments read = ReadAnimationPlay(L);
        const int priority = count == 3 ? BindingArguments::Int32(L, 3) : 0;
        lua_settop(L, 0);
        Animation* animation = read.mAnimation.GetObject();
        if (!read.mAgent || animation == nullptr) {
            lua_pushnil(L);
            return 1;
        }
        // The manager holds the controller; the wait takes its own reference.
        waitOn = PlayAnimationOn(read.mAgent, animation, priority, AnimationFlags()).get();
    }
    if (waitOn == nullptr) return 0;
    return ControllerWaits::Wait(L, waitOn);
}

// Plays the read animation on the read agent at priority 0 and pushes the controller's table (nil when
// either does not load); `loopAfter` sets looping once it plays, although it started without.
int PlayReadAnimationAndPush(lua_State* L, const AnimationPlayArguments& read, const AnimationFlags& flags,
                             bool loopAfter) {
    Animation* animation = read.mAnimation.GetObject();
    if (!read.mAgent || animation == nullptr) {
        lua_pushnil(L);
        return 1;
    }
    Ptr<PC> controller = PlayAnimationOn(read.mAgent, animation, 0, flags);
    if (controller && loopAfter) controller->SetFlagBits(PC::eLoop);
    return BindingArguments::PushControllerTable(L, controller.get());
}

int luaPlayAnimationLooping(lua_State* L) {
    const int count = BindingArguments::Count(L);
    AnimationPlayArguments read = ReadAnimationPlay(L);
    AnimationFlags flags;
    flags.Set(PC::eMirrored, count >= 3 && BindingArguments::Truth(L, 3));
    lua_settop(L, 0);
    return PlayReadAnimationAndPush(L, read, flags, true);
}

int luaPlayAnimationMirrored(lua_State* L) {
    const int count = BindingArguments::Count(L);
    AnimationPlayArguments read = ReadAnimationPlay(L);
    AnimationFlags flags;
    flags.Set(PC::eMirrored, true);
    flags.Set(PC::eLoop, count >= 3 && BindingArguments::Truth(L, 3));
    lua_settop(L, 0);
    return PlayReadAnimationAndPush(L, read, flags, false);
}

// Appends a value described by the table at 2. A second argument that is no table, or a table whose
// "data_type" names no registered type, is reported and appends nothing.
int luaAnimationAddLuaEntry(lua_State* L) {
    Handle<Animation> handle = ScriptManager::GetResourceHandle<Animation>(L, 1);
    if (!lua_istable(L, 2)) {
        lua_settop(L, 0);
        BindingArguments::ReportScriptError();
        lua_pushboolean(L, 0);
        return 1;
    }
    auto* value = new (std::nothrow) LuaAnimatedValueBase();
    if (value != nullptr) value->BindLuaTable(L, 2);
    lua_settop(L, 0);
    bool appended = false;
    if (value != nullptr && value->GetValueClassDescription() == nullptr) {
        BindingArguments::ReportScriptError();
    } else if (Animation* animation = value != nullptr ? handle.GetObject() : nullptr) {
        DCArray<Ptr<AnimationValueInterfaceBase>>& values = animation->mValues;
        if (values.mSize == values.mCapacity) values.Resize(4);
        appended = values.Push_Back(Ptr<AnimationValueInterfaceBase>(value));
    }
    if (!appended) delete value;
    lua_pushboolean(L, appended);
    return 1;
}

}  // namespace

#define VH_ANIMATION(name) \
    LuaFunctionRegObject lua##name##RegObject(gLuaCollectionLuaAnimation, lua##name, #name)
VH_ANIMATION(AnimationCreate);
VH_ANIMATION(AnimationGetName);
VH_ANIMATION(AnimationGetLength);
VH_ANIMATION(AnimationClear);
VH_ANIMATION(PlayAnimation);
VH_ANIMATION(PlayAnimationAndWait);
VH_ANIMATION(PlayAnimationLooping);
VH_ANIMATION(PlayAnimationMirrored);
VH_ANIMATION(AnimationAddLuaEntry);
