// Script functions over the input mappers: activation, the mappings of a mapper, handler tables, queued
// events, input-code names and what input devices the platform has.
#include <lua.hpp>

#include <vector>

#include "input/InputMapper.h"
#include "input/InputServices.h"
#include "input/KeyCodes.h"
#include "input/PlatformInputMapper.h"
#include "platform/VHPlatform.h"
#include "script/LuaFunctionRegistration.h"
#include "script/ScriptManager.h"

LuaFunctionCollection gLuaCollectionLuaInput;

namespace {

// The number argument as an integer, truncated toward zero (0 for anything that is not a number).
int InputIntegerArgument(lua_State* L, int index) {
    return ScriptManager::NumberToInt32(lua_tonumber(L, index));
}

Handle<InputMapper> MapperArgument(lua_State* L, int index) {
    return ScriptManager::GetResourceHandle<InputMapper>(L, index);
}

// Cursor 0 as a fraction of the game window; (0, 0) without a cursor or a window.
Vector2 CursorZeroRelative() {
    InputSceneInterface* scene = InputSceneInterface::Get();
    InputWindowInterface* window = InputWindowInterface::Get();
    Vector2I position;
    if (scene == nullptr || window == nullptr || !scene->GetCursorPosition(0, position.x, position.y))
        return Vector2(0.0f, 0.0f);
    return window->ScreenAbsoluteToRelative(position);
}

int luaInputMapperActivate(lua_State* L) {
    const int count = lua_gettop(L);
    Handle<InputMapper> handle = MapperArgument(L, 1);
    const bool active = count >= 2 ? lua_toboolean(L, 2) != 0 : true;
    lua_settop(L, 0);
    if (InputMapper* mapper = handle.GetObject()) mapper->SetActive(active);
    return 0;
}

int luaInputMapperDeactivate(lua_State* L) {
    Handle<InputMapper> handle = MapperArgument(L, 1);
    lua_settop(L, 0);
    if (InputMapper* mapper = handle.GetObject()) mapper->SetActive(false);
    return 0;
}

// Mappers activated since the last input step are pending, not active, and keep their state. The stack
// is left as it was: arguments given come back as results.
int luaInputMapperDeactivateAll(lua_State* L) {
    while (InputMapper* mapper = InputMapper::smActiveInputMapperList.mpHead) mapper->SetActive(false);
    return lua_gettop(L);
}

int luaInputMapperIsActive(lua_State* L) {
    Handle<InputMapper> handle = MapperArgument(L, 1);
    lua_settop(L, 0);
    InputMapper* mapper = handle.GetObject();
    lua_pushboolean(L, mapper != nullptr && mapper->IsActive());
    return lua_gettop(L);
}

int luaInputMapperGetActiveMapperNames(lua_State* L) {
    lua_settop(L, 0);
    lua_createtable(L, InputMapper::smActiveInputMapperList.mCount, 0);
    int key = 0;
    for (InputMapper* mapper = InputMapper::smActiveInputMapperList.mpHead; mapper; mapper = mapper->mpNext) {
        lua_pushlstring(L, mapper->mName.c_str(), mapper->mName.size());
        lua_rawseti(L, -2, ++key);
    }
    return lua_gettop(L);
}

// Only a table becomes a handler. The mapper keeps the registry reference in its handler set and
// releases it when it leaves the set (removed, or the mapper deactivated); a reference that does not
// join a set is released at once.
int luaInputMapperAddHandler(lua_State* L) {
    Handle<InputMapper> handle = MapperArgument(L, 1);
    int reference = LUA_NOREF;
    if (lua_type(L, 2) == LUA_TTABLE) {
        lua_pushvalue(L, 2);
        reference = luaL_ref(L, LUA_REGISTRYINDEX);
    }
    lua_settop(L, 0);
    InputMapper* mapper = reference > 0 ? handle.GetObject() : nullptr;
    if (mapper == nullptr) {
        if (reference > 0) luaL_unref(L, LUA_REGISTRYINDEX, reference);
        ScriptManager::ReportScriptError();
        return 0;
    }
    mapper->AddHandlingTableRef(reference);
    return 0;
}

// Detaches the first attachment of the value (raw equality), lowest reference first.
int luaInputMapperRemoveHandler(lua_State* L) {
    lua_settop(L, 2);
    Handle<InputMapper> handle = MapperArgument(L, 1);
    InputMapper* mapper = handle.GetObject();
    int found = 0;
    if (mapper != nullptr && !lua_isnil(L, 2)) {
        // A copy: the set is not walked while anything can change it.
        const std::vector<int32_t> references(mapper->mHandlerTableRefs.begin(), mapper->mHandlerTableRefs.end());
        for (int32_t reference : references) {
            if (reference <= 0) continue;
            lua_rawgeti(L, LUA_REGISTRYINDEX, reference);
            const bool same = lua_rawequal(L, -1, 2) != 0;
            lua_pop(L, 1);
            if (same) {
                found = reference;
                break;
            }
        }
    }
    lua_settop(L, 0);
    if (found != 0) mapper->RemoveHandlingTableRef(found);
    return 0;
}

int luaInputMapperClear(lua_State* L) {
    Handle<InputMapper> handle = MapperArgument(L, 1);
    lua_settop(L, 0);
    // Destroying a mapping releases its resolved function.
    if (InputMapper* mapper = handle.GetObject()) mapper->mMappedEvents.Clear(0);
    return 0;
}

// The forms by argument count: (mapper, code), (…, type), (…, function name), (…, controller override);
// any other count appends a mapping of code 0, type 0, no function and no override.
int luaInputMapperAddEvent(lua_State* L) {
    const int count = lua_gettop(L);
    Handle<InputMapper> handle = MapperArgument(L, 1);
    int code = 0;
    int type = 0;
    String function;
    int controllerOverride = -1;
    if (count >= 2 && count <= 5) {
        code = InputIntegerArgument(L, 2);
        if (count >= 3) type = InputIntegerArgument(L, 3);
        if (count >= 4) function = ScriptManager::ArgumentText(L, 4);
        if (count >= 5) controllerOverride = InputIntegerArgument(L, 5);
    }
    lua_settop(L, 0);
    if (InputMapper* mapper = handle.GetObject())
        mapper->AddEvent(code, static_cast<InputMapper::EventType>(type), function, controllerOverride);
    return 0;
}

// Each of the mapping edits ignores an index outside the mapper's mappings.
int luaInputMapperDeleteEvent(lua_State* L) {
    Handle<InputMapper> handle = MapperArgument(L, 1);
    const int index = InputIntegerArgument(L, 2);
    lua_settop(L, 0);
    if (InputMapper* mapper = handle.GetObject()) mapper->DeleteEvent(index);
    return 0;
}

int luaInputMapperSetInput(lua_State* L) {
    Handle<InputMapper> handle = MapperArgument(L, 1);
    const int index = InputIntegerArgument(L, 2);
    const int code = InputIntegerArgument(L, 3);
    lua_settop(L, 0);
    if (InputMapper* mapper = handle.GetObject()) mapper->SetInputCode(index, code);
    return 0;
}

int luaInputMapperSetEvent(lua_State* L) {
    Handle<InputMapper> handle = MapperArgument(L, 1);
    const int index = InputIntegerArgument(L, 2);
    const int type = InputIntegerArgument(L, 3);
    lua_settop(L, 0);
    if (InputMapper* mapper = handle.GetObject()) mapper->SetEvent(index, static_cast<InputMapper::EventType>(type));
    return 0;
}

int luaInputMapperSetCallback(lua_State* L) {
    Handle<InputMapper> handle = MapperArgument(L, 1);
    const int index = InputIntegerArgument(L, 2);
    const String function = ScriptManager::ArgumentText(L, 3);
    lua_settop(L, 0);
    if (InputMapper* mapper = handle.GetObject()) mapper->SetCallback(index, function);
    return 0;
}

int luaInputMapperSetControllerOverride(lua_State* L) {
    Handle<InputMapper> handle = MapperArgument(L, 1);
    const int index = InputIntegerArgument(L, 2);
    int controller = InputIntegerArgument(L, 3);
    lua_settop(L, 0);
    if (controller < -1) controller = -1;
    if (InputMapper* mapper = handle.GetObject()) mapper->SetControllerOverride(index, controller);
    return 0;
}

// Queued for the next input step, addressed to every active mapper; codes outside 1..1026 are dropped.
int luaInputMapperQueueEvent(lua_State* L) {
    const int count = lua_gettop(L);
    const int code = InputIntegerArgument(L, 1);
    const int type = InputIntegerArgument(L, 2);
    Ptr<Agent> agent = count >= 3 ? ScriptManager::GetAgentObject(L, 3) : Ptr<Agent>();
    const int controller = count >= 4 ? InputIntegerArgument(L, 4) : 4;
    lua_settop(L, 0);
    if (code < 1 || code > 1026) return 0;
    const Vector2 position = CursorZeroRelative();
    InputMapper::QueueEvent(code, static_cast<InputMapper::EventType>(type), position.x, position.y, agent.get(),
                            controller);
    return 0;
}

int luaInputGetInputCodeName(lua_State* L) {
    const int code = InputIntegerArgument(L, 1);
    lua_settop(L, 0);
    const String name = GetInputCodeName(code);
    lua_pushlstring(L, name.c_str(), name.size());
    return lua_gettop(L);
}

bool PlatformHasJoystick() {
    VHPlatform* platform = VHPlatform::smInstance;
    return platform != nullptr && platform->HasJoystick();
}

bool PlatformSupportsEvent(int code) {
    Ptr<PlatformInputMapper> platform = PlatformInputMapper::GetActive();
    if (!platform) return false;
    bool mapped = false;
    if (code < 4096) {
        DArray<int> platformCodes;
        platform->GetMappingForInput(code, platformCodes);
        mapped = platformCodes.GetSize() > 0;
    }
    if (mapped) {
        if (code >= 512 && code <= 527) return PlatformHasJoystick();
        if (code >= 1280 && code <= 1305) return false;
        return true;
    }
    if (code >= 1024 && code <= 1026) return PlatformHasJoystick();
    return code == 784;
}

int luaInputPlatformSupportsEvent(lua_State* L) {
    const int code = InputIntegerArgument(L, 1);
    lua_settop(L, 0);
    lua_pushboolean(L, PlatformSupportsEvent(code));
    return lua_gettop(L);
}

int luaInputPCIsVKeyPressed(lua_State* L) {
    const int key = InputIntegerArgument(L, 1);
    lua_settop(L, 0);
    VHPlatform* platform = VHPlatform::smInstance;
    lua_pushboolean(L, platform != nullptr && platform->IsKeyPressed(WinVKeyToInputCode(key)));
    return lua_gettop(L);
}

int luaInputHasJoystick(lua_State* L) {
    lua_settop(L, 0);
    lua_pushboolean(L, PlatformHasJoystick());
    return lua_gettop(L);
}

// Devices this platform always or never has, and settings it does not have: a fixed answer, arguments
// ignored.
int InputFixedTrue(lua_State* L) {
    lua_settop(L, 0);
    lua_pushboolean(L, 1);
    return 1;
}

int InputFixedFalse(lua_State* L) {
    lua_settop(L, 0);
    lua_pushboolean(L, 0);
    return 1;
}

int InputFixedNothing(lua_State* L) {
    lua_settop(L, 0);
    return 0;
}

}  // namespace

#define VH_INPUT(function, name) \
    LuaFunctionRegObject lua##name##RegObject(gLuaCollectionLuaInput, function, #name)

VH_INPUT(luaInputMapperActivate, InputMapperActivate);
VH_INPUT(luaInputMapperDeactivate, InputMapperDeactivate);
VH_INPUT(luaInputMapperDeactivateAll, InputMapperDeactivateAll);
VH_INPUT(luaInputMapperIsActive, InputMapperIsActive);
VH_INPUT(luaInputMapperGetActiveMapperNames, InputMapperGetActiveMapperNames);
VH_INPUT(luaInputMapperAddHandler, InputMapperAddHandler);
VH_INPUT(luaInputMapperRemoveHandler, InputMapperRemoveHandler);
VH_INPUT(luaInputMapperClear, InputMapperClear);
VH_INPUT(luaInputMapperAddEvent, InputMapperAddEvent);
VH_INPUT(luaInputMapperDeleteEvent, InputMapperDeleteEvent);
VH_INPUT(luaInputMapperSetInput, InputMapperSetInput);
VH_INPUT(luaInputMapperSetEvent, InputMapperSetEvent);
VH_INPUT(luaInputMapperSetCallback, InputMapperSetCallback);
VH_INPUT(luaInputMapperSetControllerOverride, InputMapperSetControllerOverride);
VH_INPUT(luaInputMapperQueueEvent, InputMapperQueueEvent);
VH_INPUT(luaInputGetInputCodeName, InputGetInputCodeName);
VH_INPUT(luaInputPlatformSupportsEvent, InputPlatformSupportsEvent);
VH_INPUT(luaInputPCIsVKeyPressed, InputPCIsVKeyPressed);
VH_INPUT(luaInputHasJoystick, InputHasJoystick);
VH_INPUT(InputFixedTrue, InputSupportsJoystick);
VH_INPUT(InputFixedTrue, InputHasKeyboard);
VH_INPUT(InputFixedTrue, InputSupportsKeyboard);
VH_INPUT(InputFixedTrue, InputHasMouse);
VH_INPUT(InputFixedTrue, InputSupportsMouse);
VH_INPUT(InputFixedFalse, InputHasTouch);
VH_INPUT(InputFixedFalse, InputSupportsTouch);
VH_INPUT(InputFixedFalse, IsJoystickXbox);
VH_INPUT(InputFixedFalse, InputPCMouseButtonsAreSwapped);
VH_INPUT(InputFixedFalse, AppleControllerIsConnected);
VH_INPUT(InputFixedNothing, InputEnableNunchuk);
VH_INPUT(InputFixedNothing, InputSetVibration);
VH_INPUT(InputFixedNothing, AppleGameControllerSetConnectedCallback);
VH_INPUT(InputFixedNothing, AppleGameControllerSetDisconnectedCallback);
