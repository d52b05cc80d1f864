// Script functions over sound, in four collections: the legacy audio functions, the sound-file functions, the
// event-system functions and the sound-system functions. Each reads its arguments, clears the stack, acts
// through the sound system and pushes its results. Nothing raises a script error: a sound, event, controller
// or property that gives nothing makes a function return nil or nothing, and without a sound system every
// play gives nil. The "AndWait" forms yield their script thread until the sound's controller is done.
#include <lua.hpp>

#include "animation/PlaybackController.h"
#include "reflection/properties/PropertySet.h"
#include "resource/HandleBase.h"
#include "scene/Agent.h"
#include "scene/Scene.h"
#include "script/ControllerWaits.h"
#include "script/LuaFunctionRegistration.h"
#include "script/ScriptManager.h"
#include "script/ScriptObject.h"
#include "sound/SoundData.h"
#include "sound/SoundEventData.h"
#include "sound/SoundEventName.h"
#include "sound/system/SoundSystem.h"

LuaFunctionCollection gLuaCollectionLuaAudio;
LuaFunctionCollection gLuaCollectionLuaSound;
LuaFunctionCollection gLuaCollectionLuaSoundEventSystem;
LuaFunctionCollection gLuaCollectionLuaSoundSystem;

namespace {

// The owner of the event banks scripts load.
constexpr Symbol kLuaSoundScriptOwner("Script");
// The controller flag of a voice sound.
constexpr uint32_t kLuaSoundVoiceFlag = 0x2000;

Handle<SoundData> LuaSoundHandle(lua_State* L, int index) {
    return Handle<SoundData>(ScriptManager::GetResourceHandle(
        L, index, MetaClassDescription_Typed<SoundData>::GetMetaClassDescription()));
}

// A number argument, `fallback` when it is not one (numeric strings count as numbers).
float LuaSoundNumber(lua_State* L, int index, float fallback) {
    return lua_isnumber(L, index) ? static_cast<float>(lua_tonumber(L, index)) : fallback;
}

// The controller a script object holds; null otherwise.
PlaybackController* LuaSoundController(lua_State* L, int index) {
    if (!lua_istable(L, index)) return nullptr;
    Ptr<ScriptObject> record = ScriptManager::GetScriptObject(L, index, true);
    return record ? record->GetObjectPtr<PlaybackController>() : nullptr;
}

// The scene of an argument, or the bottom scene without one.
Ptr<Scene> LuaSoundScene(lua_State* L, int index) {
    Ptr<Scene> scene = ScriptManager::GetSceneObject(L, index);
    return scene ? scene : Scene::GetBottomScene();
}

SoundSystem::PlayResult LuaSoundPlay(const HandleBase& handle,
                                     const SoundSystem::PlayParameters& parameters) {
    SoundSystem* sound = SoundSystem::Get();
    if (sound == nullptr) return {};
    return sound->PlaySoundHandle(PlayableHandle(handle), parameters);
}

int LuaSoundPushController(lua_State* L, const Ptr<PlaybackController>& controller) {
    if (!controller) {
        lua_pushnil(L);
        return 1;
    }
    ScriptManager::PushObject<PlaybackController>(L, controller.get());
    return 1;
}

// The controller of a play, no longer counted here: a wait yields by a long jump that skips the destructors
// of the function's locals, so nothing counted may live in its frame. The sound's scheduler holds it while
// it plays, and the wait holds it from then on.
PlaybackController* LuaSoundUncounted(Ptr<PlaybackController>&& controller) {
    PlaybackController* raw = controller.get();
    controller = nullptr;
    return raw;
}

// Pushes the controller and waits on it; the controller is the result once the wait is over. Nothing
// without one.
int LuaSoundPushAndWait(lua_State* L, PlaybackController* controller) {
    if (controller == nullptr) return 0;
    { ScriptManager::PushObject<PlaybackController>(L, controller); }
    return ControllerWaits::Wait(L, controller, 1);
}

// ---- Legacy audio functions

// "AudioPlay" and "VoicePlay": sound, volume (Lua's conversion), then fade-in seconds or the voice flag.
Ptr<PlaybackController> LuaSoundLegacyPlay(lua_State* L, bool voice, bool* loaded) {
    const int count = lua_gettop(L);
    Handle<SoundData> sound = LuaSoundHandle(L, 1);
    SoundSystem::PlayParameters parameters;
    if (count >= 2) parameters.mfContribution = static_cast<float>(lua_tonumber(L, 2));
    if (count >= 3) {
        if (voice) {
            if (lua_toboolean(L, 3)) parameters.mControllerFlags = kLuaSoundVoiceFlag;
        } else {
            parameters.mfFadeInTime = static_cast<float>(lua_tonumber(L, 3));
        }
    }
    lua_settop(L, 0);
    *loaded = sound.GetObject() != nullptr;
    if (!*loaded) return nullptr;
    return LuaSoundPlay(sound, parameters).mpController;
}

int luaAudioPlay(lua_State* L) {
    bool loaded = false;
    return LuaSoundPushController(L, LuaSoundLegacyPlay(L, false, &loaded));
}

int luaAudioPlayAndWait(lua_State* L) {
    bool loaded = false;
    PlaybackController* controller = LuaSoundUncounted(LuaSoundLegacyPlay(L, false, &loaded));
    if (!loaded) return 0;
    return ControllerWaits::Wait(L, controller);
}

int luaVoicePlay(lua_State* L) {
    bool loaded = false;
    return LuaSoundPushController(L, LuaSoundLegacyPlay(L, true, &loaded));
}

int luaVoicePlayAndWait(lua_State* L) {
    bool loaded = false;
    PlaybackController* controller = LuaSoundUncounted(LuaSoundLegacyPlay(L, true, &loaded));
    if (!loaded) return 0;
    return ControllerWaits::Wait(L, controller);
}

int luaGetVoiceLength(lua_State* L) {
    lua_settop(L, 0);
    lua_pushnumber(L, 0.0);
    return 1;
}

// ---- Sound-file functions

// Sound, volume, fade-in, scene, stream flag, bus name; the stream flag is set on the file every time.
Ptr<PlaybackController> LuaSoundFilePlay(lua_State* L) {
    Handle<SoundData> sound = LuaSoundHandle(L, 1);
    SoundSystem::PlayParameters parameters;
    parameters.mfContribution = LuaSoundNumber(L, 2, 1.0f);
    parameters.mfFadeInTime = LuaSoundNumber(L, 3, 0.0f);
    Ptr<Scene> scene = ScriptManager::GetSceneObject(L, 4);
    const bool stream = lua_toboolean(L, 5) != 0;
    const char* bus = lua_isstring(L, 6) ? lua_tostring(L, 6) : nullptr;
    if (bus != nullptr) parameters.mBus = Symbol(bus);
    lua_settop(L, 0);
    SoundData* data = sound.GetObject();
    if (data == nullptr) return nullptr;
    parameters.mpScene = scene ? scene : Scene::GetBottomScene();
    data->SetLoadAsStream(stream);
    return LuaSoundPlay(sound, parameters).mpController;
}

int luaSoundPlay(lua_State* L) {
    return LuaSoundPushController(L, LuaSoundFilePlay(L));
}

int luaSoundPlayNoReturn(lua_State* L) {
    (void)LuaSoundFilePlay(L);
    return 0;
}

int luaSoundPlayAndWait(lua_State* L) {
    PlaybackController* controller = LuaSoundUncounted(LuaSoundFilePlay(L));
    return LuaSoundPushAndWait(L, controller);
}

// The channel of the controller argument; -1 without a controller, a holder or a sound system.
SoundSystem::ChannelId LuaSoundChannel(lua_State* L, int index) {
    PlaybackController* controller = LuaSoundController(L, index);
    if (controller == nullptr || SoundSystem::Get() == nullptr) return SoundSystem::kNoChannel;
    return SoundSystem::GetChannelIdFromController(controller);
}

int luaSoundSetPitch(lua_State* L) {
    const SoundSystem::ChannelId id = LuaSoundChannel(L, 1);
    const float pitch = static_cast<float>(lua_tonumber(L, 2));
    lua_settop(L, 0);
    if (id >= 0) SoundSystem::Get()->SetChannelExtraPitch(id, pitch);
    return 0;
}

int luaSoundStopWithCoda(lua_State* L) {
    const SoundSystem::ChannelId id = LuaSoundChannel(L, 1);
    lua_settop(L, 0);
    if (id >= 0) SoundSystem::Get()->StopChannel(id);
    return 0;
}

int luaSoundGetRawTime(lua_State* L) {
    const SoundSystem::ChannelId id = LuaSoundChannel(L, 1);
    lua_settop(L, 0);
    lua_pushnumber(L, id >= 0 ? SoundSystem::Get()->GetChannelTimelinePosition(id) : 0.0);
    return 1;
}

int luaSoundRawSetTime(lua_State* L) {
    const SoundSystem::ChannelId id = LuaSoundChannel(L, 1);
    const float seconds = static_cast<float>(lua_tonumber(L, 2));
    lua_settop(L, 0);
    if (id >= 0) SoundSystem::Get()->SetChannelTimelinePosition(id, seconds);
    return 0;
}

int luaSoundRawAdjustTime(lua_State* L) {
    const SoundSystem::ChannelId id = LuaSoundChannel(L, 1);
    const float seconds = static_cast<float>(lua_tonumber(L, 2));
    lua_settop(L, 0);
    if (id < 0) return 0;
    SoundSystem* sound = SoundSystem::Get();
    sound->SetChannelTimelinePosition(id, seconds + sound->GetChannelTimelinePosition(id));
    return 0;
}

// ---- Event-system functions

int luaSoundDebugDumpMessageQueueStatistics(lua_State* L) {
    lua_settop(L, 0);
    return 0;
}

int luaSoundLoadEventBank(lua_State* L) {
    const char* bank = lua_isstring(L, 1) ? lua_tostring(L, 1) : nullptr;
    const Symbol name = bank != nullptr ? Symbol(bank) : Symbol();
    lua_settop(L, 0);
    if (SoundSystem* sound = SoundSystem::Get(); sound != nullptr && bank != nullptr)
        sound->LoadEventBank(name, kLuaSoundScriptOwner);
    return 0;
}

int luaSoundUnloadEventBank(lua_State* L) {
    const char* bank = lua_isstring(L, 1) ? lua_tostring(L, 1) : nullptr;
    const Symbol name = bank != nullptr ? Symbol(bank) : Symbol();
    lua_settop(L, 0);
    if (SoundSystem* sound = SoundSystem::Get(); sound != nullptr && bank != nullptr)
        sound->UnloadEventBank(name, kLuaSoundScriptOwner);
    return 0;
}

// Volume, fade-in and scene of arguments 2 to 4, then the event of `guid` played; null when nothing played.
Ptr<PlaybackController> LuaSoundEventPlay(lua_State* L, const Symbol& guid) {
    SoundSystem::PlayParameters parameters;
    parameters.mfContribution = LuaSoundNumber(L, 2, 1.0f);
    parameters.mfFadeInTime = LuaSoundNumber(L, 3, 0.0f);
    parameters.mpScene = LuaSoundScene(L, 4);
    lua_settop(L, 0);
    if (guid.mCrc64 == 0 || SoundSystem::Get() == nullptr) return nullptr;
    Handle<SoundEventData> event = SoundEventData::GetOrCreateHandleInCache(guid);
    if (event.GetObject() == nullptr) return nullptr;
    return LuaSoundPlay(event, parameters).mpController;
}

// A GUID argument (a symbol, or text); the empty symbol for anything else, which names no event.
Symbol LuaSoundGuidArgument(lua_State* L, int index) {
    if (!lua_isstring(L, index) && !ScriptManager::IsSymbol(L, index)) return Symbol();
    return ScriptManager::PopSymbol(L, index);
}

// The GUID of the display name in argument 1; empty without a sound system or an event of that name.
Symbol LuaSoundGuidByName(lua_State* L) {
    SoundSystem* sound = SoundSystem::Get();
    const char* name = lua_isstring(L, 1) ? lua_tostring(L, 1) : nullptr;
    if (sound == nullptr || name == nullptr) return Symbol();
    return sound->GetGuidSymbolForEventByDisplayName(Symbol(name));
}

int luaSoundPlayEventByGuid(lua_State* L) {
    const Symbol guid = LuaSoundGuidArgument(L, 1);
    return LuaSoundPushController(L, LuaSoundEventPlay(L, guid));
}

int luaSoundPlayEventByGuidAndWait(lua_State* L) {
    PlaybackController* controller = nullptr;
    {
        const Symbol guid = LuaSoundGuidArgument(L, 1);
        controller = LuaSoundUncounted(LuaSoundEventPlay(L, guid));
    }
    return LuaSoundPushAndWait(L, controller);
}

int luaSoundPlayEventByName(lua_State* L) {
    return LuaSoundPushController(L, LuaSoundEventPlay(L, LuaSoundGuidByName(L)));
}

// An empty GUID plays nothing and waits for nothing, as in "SoundPlayEventByName".
int luaSoundPlayEventByNameAndWait(lua_State* L) {
    PlaybackController* controller = nullptr;
    {
        const Symbol guid = LuaSoundGuidByName(L);
        controller = LuaSoundUncounted(LuaSoundEventPlay(L, guid));
    }
    return LuaSoundPushAndWait(L, controller);
}

int luaSoundStartMusicDriftForSceneChange(lua_State* L) {
    Ptr<Scene> scene = ScriptManager::GetSceneObject(L, 1);
    lua_settop(L, 0);
    if (SoundSystem* sound = SoundSystem::Get()) sound->MusicDriftForScene(scene);
    return 0;
}

int luaSoundGetGuidFromProperty(lua_State* L) {
    Handle<PropertySet> set(ScriptManager::GetResourceHandle(
        L, 1, MetaClassDescription_Typed<PropertySet>::GetMetaClassDescription()));
    const char* keyText = lua_isstring(L, 2) ? lua_tostring(L, 2) : nullptr;
    lua_settop(L, 0);
    Symbol guid;
    PropertySet* props = set.GetObject();
    if (props != nullptr && keyText != nullptr) {
        PropertySet::KeyInfo* key = nullptr;
        PropertySet* holder = nullptr;
        props->GetKeyInfo(Symbol(keyText), key, holder, PropertySet::eKeySearchParents);
        const MetaClassDescription* type = key != nullptr ? key->mValue.GetType() : nullptr;
        if (type != nullptr &&
            type->IsDerivedFrom(MetaClassDescription_Typed<SoundEventNameBase>::GetMetaClassDescription()))
            guid = static_cast<const SoundEventNameBase*>(key->mValue.GetDataPtr())->mEventGuid;
    }
    if (guid.mCrc64 == 0) {
        lua_pushnil(L);
    } else {
        ScriptManager::PushSymbol(L, guid);
    }
    return 1;
}

// ---- Sound-system functions

int luaSoundSystemSetAudioThreadPauseThreshold(lua_State* L) {
    const float seconds = static_cast<float>(lua_tonumber(L, 1));
    lua_settop(L, 0);
    if (SoundSystem* sound = SoundSystem::Get()) sound->SetAudioThreadPauseThreshold(seconds);
    return 0;
}

// Publishes the buses' controls on the agent as runtime properties (SoundSystem::AddBusRuntimeProps).
int luaSoundSystemCreateBuses(lua_State* L) {
    Ptr<Agent> agent = ScriptManager::GetAgentObject(L, 1);
    lua_settop(L, 0);
    if (SoundSystem* sound = SoundSystem::Get(); sound != nullptr && agent) sound->AddBusRuntimeProps(agent);
    return 0;
}

int luaSoundSystemActivateAdvancedFeatures(lua_State* L) {
    lua_settop(L, 0);
    return 0;
}

// Records join the front of their collection: each group is listed last function first.
const LuaFunctionRegObject kLuaAudioFunctions[] = {
    {gLuaCollectionLuaAudio, &luaGetVoiceLength, "GetVoiceLength"},
    {gLuaCollectionLuaAudio, &luaVoicePlayAndWait, "VoicePlayAndWait"},
    {gLuaCollectionLuaAudio, &luaVoicePlay, "VoicePlay"},
    {gLuaCollectionLuaAudio, &luaAudioPlayAndWait, "AudioPlayAndWait"},
    {gLuaCollectionLuaAudio, &luaAudioPlay, "AudioPlay"},
};
const LuaFunctionRegObject kLuaSoundFunctions[] = {
    {gLuaCollectionLuaSound, &luaSoundRawAdjustTime, "SoundRawAdjustTime"},
    {gLuaCollectionLuaSound, &luaSoundRawSetTime, "SoundRawSetTime"},
    {gLuaCollectionLuaSound, &luaSoundGetRawTime, "SoundGetRawTime"},
    {gLuaCollectionLuaSound, &luaSoundStopWithCoda, "SoundStopWithCoda"},
    {gLuaCollectionLuaSound, &luaSoundSetPitch, "SoundSetPitch"},
    {gLuaCollectionLuaSound, &luaSoundPlayAndWait, "SoundPlayAndWait"},
    {gLuaCollectionLuaSound, &luaSoundPlayNoReturn, "SoundPlayNoReturn"},
    {gLuaCollectionLuaSound, &luaSoundPlay, "SoundPlay"},
};
const LuaFunctionRegObject kLuaSoundEventSystemFunctions[] = {
    {gLuaCollectionLuaSoundEventSystem, &luaSoundGetGuidFromProperty, "SoundGetGuidFromProperty"},
    {gLuaCollectionLuaSoundEventSystem, &luaSoundStartMusicDriftForSceneChange,
     "SoundStartMusicDriftForSceneChange"},
    {gLuaCollectionLuaSoundEventSystem, &luaSoundPlayEventByNameAndWait, "SoundPlayEventByNameAndWait"},
    {gLuaCollectionLuaSoundEventSystem, &luaSoundPlayEventByName, "SoundPlayEventByName"},
    {gLuaCollectionLuaSoundEventSystem, &luaSoundPlayEventByGuidAndWait, "SoundPlayEventByGuidAndWait"},
    {gLuaCollectionLuaSoundEventSystem, &luaSoundPlayEventByGuid, "SoundPlayEventByGuid"},
    {gLuaCollectionLuaSoundEventSystem, &luaSoundUnloadEventBank, "SoundUnloadEventBank"},
    {gLuaCollectionLuaSoundEventSystem, &luaSoundLoadEventBank, "SoundLoadEventBank"},
    {gLuaCollectionLuaSoundEventSystem, &luaSoundDebugDumpMessageQueueStatistics,
     "SoundDebugDumpMessageQueueStatistics"},
};
const LuaFunctionRegObject kLuaSoundSystemFunctions[] = {
    {gLuaCollectionLuaSoundSystem, &luaSoundSystemActivateAdvancedFeatures,
     "SoundSystemActivateAdvancedFeatures"},
    {gLuaCollectionLuaSoundSystem, &luaSoundSystemCreateBuses, "SoundSystemCreateBuses"},
    {gLuaCollectionLuaSoundSystem, &luaSoundSystemSetAudioThreadPauseThreshold,
     "SoundSystemSetAudioThreadPauseThreshold"},
};

}  // namespace
