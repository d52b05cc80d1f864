// Script functions that steer playback controllers: play, pause, stop, kill and wait; fades; time, length,
// time scale, contribution, volumes, priority, name and scene; the flag switches; finding a controller by
// name and reaching its chore and parent. Every function but ControllerFind takes a controller table first;
// without a live controller it changes nothing and gives its neutral result (nothing, nil, false or 0).
#include <cstdint>
#include <lua.hpp>

#include "animation/PlaybackController.h"
#include "bindings/BindingArguments.h"
#include "chore/Chore.h"
#include "chore/ChoreInst.h"
#include "reflection/ObjData.h"
#include "scene/Scene.h"
#include "script/ControllerWaits.h"
#include "script/LuaFunctionRegistration.h"
#include "script/ScriptManager.h"

LuaFunctionCollection gLuaCollectionLuaPlaybackController;

namespace {

using BindingArguments::ControllerArgument;
using PC = PlaybackController;

// The controller of argument 1; the stack is cleared.
Ptr<PC> TakeController(lua_State* L) {
    Ptr<PC> controller = ControllerArgument(L, 1);
    lua_settop(L, 0);
    return controller;
}

// Reads (controller, flag) and sets or clears the bit.
int SwitchControllerFlag(lua_State* L, int32_t bit) {
    Ptr<PC> controller = ControllerArgument(L, 1);
    const bool on = BindingArguments::Truth(L, 2);
    lua_settop(L, 0);
    if (!controller) return 0;
    if (on)
        controller->SetFlagBits(bit);
    else
        controller->ClearFlagBits(bit);
    return 0;
}

// Reads (controller, number) for a setter.
struct ControllerAndNumber {
    Ptr<PC> mController;
    float mValue;
};
ControllerAndNumber TakeControllerAndNumber(lua_State* L) {
    ControllerAndNumber read{ControllerArgument(L, 1), BindingArguments::Float(L, 2)};
    lua_settop(L, 0);
    return read;
}

int luaControllerPlay(lua_State* L) {
    if (Ptr<PC> controller = TakeController(L)) controller->Play();
    return 0;
}

int luaControllerPause(lua_State* L) {
    if (Ptr<PC> controller = TakeController(L)) controller->Pause();
    return 0;
}

int luaControllerStop(lua_State* L) {
    if (Ptr<PC> controller = TakeController(L)) controller->Stop();
    return 0;
}

int luaControllerKill(lua_State* L) {
    if (Ptr<PC> controller = TakeController(L)) controller->DoPlaybackEndAndComplete();
    return 0;
}

int luaControllerWait(lua_State* L) {
    PC* waitOn = nullptr;
    {
        Ptr<PC> controller = TakeController(L);
        // A controller that has not started, or has ended, is not waited for.
        if (controller && (controller->mFlags.mFlags & (PC::eActive | PC::eJustStarted)) != 0)
            waitOn = controller.get();
    }
    if (waitOn == nullptr) return 0;
    // The wait holds the controller from here on.
    return ControllerWaits::Wait(L, waitOn);
}

PC::FadeStyleT FadeStyleArgument(lua_State* L, int index) {
    return BindingArguments::FlagOr(L, index, false) ? PC::eFadeEased : PC::eFadeLinear;
}

int luaControllerFadeIn(lua_State* L) {
    Ptr<PC> controller = ControllerArgument(L, 1);
    const float time = BindingArguments::Float(L, 2);
    const PC::FadeStyleT style = FadeStyleArgument(L, 3);
    lua_settop(L, 0);
    if (controller) controller->FadeIn(time, style);
    return 0;
}

int luaControllerFadeOut(lua_State* L) {
    Ptr<PC> controller = ControllerArgument(L, 1);
    const float time = BindingArguments::Float(L, 2);
    const PC::FadeStyleT style = FadeStyleArgument(L, 3);
    lua_settop(L, 0);
    if (controller) controller->FadeOut(time, style);
    return 0;
}

int luaControllerFadeTo(lua_State* L) {
    Ptr<PC> controller = ControllerArgument(L, 1);
    const float time = BindingArguments::Float(L, 2);
    const float target = BindingArguments::Float(L, 3);
    const bool pauseAtEnd = BindingArguments::FlagOr(L, 4, false);
    lua_settop(L, 0);
    if (controller)
        controller->FadeTo(time, controller->mCachedContribution, target, pauseAtEnd, PC::eFadeLinear);
    return 0;
}

int luaControllerSetTimeScale(lua_State* L) {
    ControllerAndNumber read = TakeControllerAndNumber(L);
    if (read.mController) read.mController->SetTimeScale(read.mValue);
    return 0;
}

int luaControllerGetLength(lua_State* L) {
    Ptr<PC> controller = TakeController(L);
    if (!controller) {
        lua_pushnil(L);
        return 1;
    }
    lua_pushnumber(L, controller->mLength);
    return 1;
}

int luaControllerSetLength(lua_State* L) {
    ControllerAndNumber read = TakeControllerAndNumber(L);
    if (read.mController) read.mController->SetLength(read.mValue);
    return 0;
}

int luaControllerIsPlaying(lua_State* L) {
    Ptr<PC> controller = TakeController(L);
    lua_pushboolean(L, controller && (controller->mFlags.mFlags & (PC::eActive | PC::eJustStarted)) != 0);
    return 1;
}

int luaControllerIsPaused(lua_State* L) {
    Ptr<PC> controller = TakeController(L);
    bool paused = false;
    if (controller) paused = (controller->GetTopParent()->mFlags.mFlags & PC::ePaused) != 0;
    lua_pushboolean(L, paused);
    return 1;
}

int luaControllerSetContribution(lua_State* L) {
    ControllerAndNumber read = TakeControllerAndNumber(L);
    if (read.mController) read.mController->SetContribution(read.mValue);
    return 0;
}

// The same as ControllerSetContribution: the sound volume is ControllerSetSoundVolume's.
int luaControllerSetVolume(lua_State* L) {
    return luaControllerSetContribution(L);
}

int luaControllerSetSoundVolume(lua_State* L) {
    ControllerAndNumber read = TakeControllerAndNumber(L);
    if (read.mController) read.mController->SetSoundVolume(read.mValue);
    return 0;
}

int luaControllerSetLooping(lua_State* L) {
    return SwitchControllerFlag(L, PC::eLoop);
}

int luaControllerSetMirrored(lua_State* L) {
    return SwitchControllerFlag(L, PC::eMirrored);
}

int luaControllerSetEndPause(lua_State* L) {
    return SwitchControllerFlag(L, PC::eEndPause);
}

int luaControllerGetTime(lua_State* L) {
    Ptr<PC> controller = TakeController(L);
    lua_pushnumber(L, controller ? controller->mCachedTime : 0.0f);
    return 1;
}

int luaControllerSetTime(lua_State* L) {
    ControllerAndNumber read = TakeControllerAndNumber(L);
    if (!read.mController) return 0;
    read.mController->SetTime(read.mValue);
    read.mController->SetFlagBits(PC::eTimeJumped);
    return 0;
}

int luaControllerSetTimePercent(lua_State* L) {
    ControllerAndNumber read = TakeControllerAndNumber(L);
    if (read.mController) read.mController->SetTimePercent(read.mValue);
    return 0;
}

int luaControllerGetContribution(lua_State* L) {
    Ptr<PC> controller = TakeController(L);
    lua_pushnumber(L, controller ? controller->mCachedContribution : 0.0f);
    return 1;
}

int luaControllerDisableTimeSync(lua_State* L) {
    return SwitchControllerFlag(L, PC::eNoTimeSync);
}

int luaControllerSetVoice(lua_State* L) {
    return SwitchControllerFlag(L, PC::eVoice);
}

int luaControllerSetMusic(lua_State* L) {
    return SwitchControllerFlag(L, PC::eMusic);
}

int luaControllerSetAmbient(lua_State* L) {
    return SwitchControllerFlag(L, PC::eAmbient);
}

// The voice flag under another name.
int luaControllerSetLanguage(lua_State* L) {
    return SwitchControllerFlag(L, PC::eVoice);
}

int luaControllerSetName(lua_State* L) {
    Ptr<PC> controller = ControllerArgument(L, 1);
    const String name = BindingArguments::Text(L, 2);
    lua_settop(L, 0);
    if (controller) controller->SetName(Symbol(name));
    return 0;
}

int luaControllerFind(lua_State* L) {
    const Symbol name(BindingArguments::Text(L, 1));
    lua_settop(L, 0);
    // The newest of that name: the list runs oldest first.
    PC* found = nullptr;
    for (PC* controller = PC::msPlaybackControllerList.mpHead; controller != nullptr;
         controller = controller->mpNextInList)
        if (controller->mName == name) found = controller;
    return BindingArguments::PushControllerTable(L, found);
}

int luaControllerDrift(lua_State* L) {
    return SwitchControllerFlag(L, PC::eDrift);
}

int luaControllerSetPriority(lua_State* L) {
    Ptr<PC> controller = ControllerArgument(L, 1);
    const int32_t priority = BindingArguments::Int32(L, 2);
    lua_settop(L, 0);
    if (controller) controller->SetPriority(priority);
    return 0;
}

int luaControllerGetPriority(lua_State* L) {
    Ptr<PC> controller = TakeController(L);
    if (!controller) {
        lua_pushnil(L);
        return 1;
    }
    lua_pushinteger(L, controller->mPriority);
    return 1;
}

int luaControllerSetScene(lua_State* L) {
    Ptr<PC> controller = ControllerArgument(L, 1);
    Ptr<Scene> scene = ScriptManager::GetSceneObject(L, 2);
    lua_settop(L, 0);
    if (controller && scene) controller->SetScene(scene);
    return 0;
}

int luaControllerGetChore(lua_State* L) {
    Ptr<PC> controller = TakeController(L);
    ChoreInst* inst = controller ? controller->GetObjData<ChoreInst>(Symbol(), false) : nullptr;
    if (inst == nullptr) {
        lua_pushnil(L);
        return 1;
    }
    Handle<Chore> chore(inst->mhChore);
    return ScriptManager::PushHandle<Chore>(L, chore);
}

int luaControllerGetParent(lua_State* L) {
    Ptr<PC> controller = ControllerArgument(L, 1);
    const bool topMost = BindingArguments::FlagOr(L, 2, true);
    lua_settop(L, 0);
    if (!controller) {
        lua_pushnil(L);
        return 1;
    }
    Ptr<PC> parent = topMost ? controller->GetTopParent() : controller->mpParent;
    return BindingArguments::PushControllerTable(L, parent.get());
}

}  // namespace

#define VH_CONTROLLER(name) \
    LuaFunctionRegObject lua##name##RegObject(gLuaCollectionLuaPlaybackController, lua##name, #name)
VH_CONTROLLER(ControllerPlay);
VH_CONTROLLER(ControllerPause);
VH_CONTROLLER(ControllerStop);
VH_CONTROLLER(ControllerKill);
VH_CONTROLLER(ControllerWait);
VH_CONTROLLER(ControllerFadeIn);
VH_CONTROLLER(ControllerFadeOut);
VH_CONTROLLER(ControllerFadeTo);
VH_CONTROLLER(ControllerSetTimeScale);
VH_CONTROLLER(ControllerGetLength);
VH_CONTROLLER(ControllerSetLength);
VH_CONTROLLER(ControllerIsPlaying);
VH_CONTROLLER(ControllerIsPaused);
VH_CONTROLLER(ControllerSetVolume);
VH_CONTROLLER(ControllerSetSoundVolume);
VH_CONTROLLER(ControllerSetLooping);
VH_CONTROLLER(ControllerSetMirrored);
VH_CONTROLLER(ControllerSetEndPause);
VH_CONTROLLER(ControllerGetTime);
VH_CONTROLLER(ControllerSetTime);
VH_CONTROLLER(ControllerSetTimePercent);
VH_CONTROLLER(ControllerGetContribution);
VH_CONTROLLER(ControllerSetContribution);
VH_CONTROLLER(ControllerDisableTimeSync);
VH_CONTROLLER(ControllerSetVoice);
VH_CONTROLLER(ControllerSetMusic);
VH_CONTROLLER(ControllerSetAmbient);
VH_CONTROLLER(ControllerSetLanguage);
VH_CONTROLLER(ControllerSetName);
VH_CONTROLLER(ControllerFind);
VH_CONTROLLER(ControllerDrift);
VH_CONTROLLER(ControllerSetPriority);
VH_CONTROLLER(ControllerGetPriority);
VH_CONTROLLER(ControllerSetScene);
VH_CONTROLLER(ControllerGetChore);
VH_CONTROLLER(ControllerGetParent);
