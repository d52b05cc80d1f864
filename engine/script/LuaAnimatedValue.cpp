#include "script/LuaAnimatedValue.h"

#include <lua.hpp>

#include <cstring>

#include "animation/PlaybackController.h"
#include "reflection/MetaClassDescription.h"
#include "script/ScriptManager.h"
#include "script/ScriptObject.h"

namespace {

// The text of a field of the table at `table` (raw: the engine reads script tables without metamethods
// outside protected calls); empty when absent or not text.
String AnimatedValueFieldText(lua_State* L, int table, const char* field) {
    lua_pushstring(L, field);
    lua_rawget(L, table);
    size_t length = 0;
    const char* text = lua_type(L, -1) == LUA_TSTRING ? lua_tolstring(L, -1, &length) : nullptr;
    String value = text != nullptr ? String(text, length) : String();
    lua_pop(L, 1);
    return value;
}

int32_t AnimatedValueFieldInt(lua_State* L, int table, const char* field) {
    lua_pushstring(L, field);
    lua_rawget(L, table);
    const int32_t value = ScriptManager::NumberToInt32(lua_tonumberx(L, -1, nullptr));
    lua_pop(L, 1);
    return value;
}

// In a protected call: the method of the table (metamethods allowed), as a script's `t.ComputeValue`.
int AnimatedValueGetMethod(lua_State* L) {
    lua_getfield(L, 1, "ComputeValue");
    return 1;
}

// Whether L is the engine's state or one of its script threads (their registry is the state's).
bool IsEngineState(lua_State* L) {
    lua_State* engine = ScriptManager::GetState();
    if (engine == nullptr || L == nullptr) return false;
    if (L == engine) return true;
    lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_MAINTHREAD);
    const bool same = lua_tothread(L, -1) == engine;
    lua_pop(L, 1);
    return same;
}

}  // namespace

LuaAnimatedValueBase::~LuaAnimatedValueBase() {
    ReleaseTable();
}

void LuaAnimatedValueBase::ReleaseTable() {
    lua_State* L = ScriptManager::GetState();
    if (mStateSerial != 0 && L != nullptr && mStateSerial == ScriptManager::GetStateSerial())
        luaL_unref(L, LUA_REGISTRYINDEX, mTableRef);
    mTableRef = LUA_NOREF;
    mStateSerial = 0;
}

void LuaAnimatedValueBase::ComputeValue(void*, PlaybackController*, float, const float*) {}

void LuaAnimatedValueBase::BindLuaTable(lua_State* L, int index) {
    const int table = lua_absindex(L, index);
    ReleaseTable();
    lua_pushvalue(L, table);
    mTableRef = luaL_ref(L, LUA_REGISTRYINDEX);
    mStateSerial = IsEngineState(L) ? ScriptManager::GetStateSerial() : 0;
    if (!lua_istable(L, table)) {
        mName = Symbol(String());
        mpValueType = nullptr;
        return;
    }
    mName = Symbol(AnimatedValueFieldText(L, table, "name"));
    const String typeName = AnimatedValueFieldText(L, table, "data_type");
    mpValueType = MetaClassDescription::FindMetaClassDescription(Symbol(typeName));
    SetType(AnimatedValueFieldInt(L, table, "type"));
    const int32_t behaviour = AnimatedValueFieldInt(L, table, "behaviour");
    if (behaviour == 2) {
        mFlags |= eTransientProperty;
    } else if (behaviour == 1) {
        mFlags |= eRuntimeProperty;
    }
}

void LuaAnimatedValueBase::LuaComputeValue(void* out, PlaybackController* controller, float time) {
    const float half = 0.5f;
    std::memcpy(out, &half, sizeof(half));
    lua_State* L = ScriptManager::GetState();
    if (L == nullptr || mStateSerial == 0 || mStateSerial != ScriptManager::GetStateSerial()) return;
    const int top = lua_gettop(L);
    lua_pushcfunction(L, &AnimatedValueGetMethod);
    lua_rawgeti(L, LUA_REGISTRYINDEX, mTableRef);
    if (!ScriptManager::VHPCall(L, 1, 1) || !lua_isfunction(L, -1)) {
        lua_settop(L, top);
        return;
    }
    const int function = lua_gettop(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, mTableRef);
    if (controller != nullptr) {
        ScriptManager::PushObject(L, controller);
    } else {
        lua_pushnil(L);
    }
    lua_pushnumber(L, time);
    if (ScriptManager::ExecuteNoThread(L, function) && lua_gettop(L) >= function && mpValueType != nullptr)
        ScriptManager::ToMetaDescribedObject(L, -1, out, mpValueType);
    lua_settop(L, top);
}
