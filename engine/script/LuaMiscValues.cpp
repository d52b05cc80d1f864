// Script functions that make colours and random numbers, convert between texts, symbols and their
// numeric forms, compute the keyed hash of a text and name the type of a script value.
#include <lua.hpp>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "foundation/math/Color.h"
#include "foundation/text/Base64.h"
#include "foundation/text/HMAC.h"
#include "foundation/text/StringUtils.h"
#include "script/LuaFunctionRegistration.h"
#include "script/ScriptHashKey.h"
#include "script/ScriptManager.h"
#include "script/ScriptObject.h"

LuaFunctionCollection gLuaCollectionLuaMisc;

namespace {

constexpr char kDefaultHashKey[] = "5b1e8c07d94a36f2e0c7a1b4d8f63e295c0a7d14b3e9f6820d5c1a7e4b9f3062";
static_assert(sizeof(kDefaultHashKey) == 65);
char sHashKey[64];
bool sHashKeySet = false;

// The text of an argument that Lua can convert (a string or a number), else null.
const char* TextOrNull(lua_State* L, int index, size_t& length) {
    length = 0;
    const int type = lua_type(L, index);
    if (type != LUA_TSTRING && type != LUA_TNUMBER) return nullptr;
    return lua_tolstring(L, index, &length);
}

const char* TextOrEmpty(lua_State* L, int index, size_t& length) {
    const char* text = TextOrNull(L, index, length);
    return text ? text : "";
}

int luaColor(lua_State* L) {
    const int count = lua_gettop(L);
    const Color color(static_cast<float>(lua_tonumber(L, 1)), static_cast<float>(lua_tonumber(L, 2)),
                      static_cast<float>(lua_tonumber(L, 3)), count < 4 ? 1.0f : static_cast<float>(lua_tonumber(L, 4)));
    lua_settop(L, 0);
    return ScriptManager::PushColor(L, color);
}

int luaRandomSeed(lua_State* L) {
    uint32_t seed = static_cast<uint32_t>(ScriptManager::NumberToInt32(lua_tonumber(L, 1)));
    if (seed == 0) seed = static_cast<uint32_t>(std::time(nullptr));
    ScriptManager::sRand.SetSeeds(seed, 0, 0, 0);
    std::srand(seed);
    lua_settop(L, 0);
    return 0;
}

int luaRandomInt(lua_State* L) {
    const int64_t a = ScriptManager::NumberToInt32(lua_tonumber(L, 1));
    const int64_t b = ScriptManager::NumberToInt32(lua_tonumber(L, 2));
    const int64_t lo = a < b ? a : b;
    const int64_t hi = a < b ? b : a;
    // The width in 64 bits: the full 32-bit range (2^32) takes the output as it stands.
    const uint64_t width = static_cast<uint64_t>(hi - lo) + 1;
    const uint64_t r = ScriptManager::sRand.Xor128();
    const int64_t result = lo + static_cast<int64_t>(width > 0xFFFFFFFFull ? r : r % width);
    lua_settop(L, 0);
    lua_pushinteger(L, static_cast<lua_Integer>(result));
    return 1;
}

int luaRandomFloat(lua_State* L) {
    const float low = static_cast<float>(lua_tonumber(L, 1));
    const float high = static_cast<float>(lua_tonumber(L, 2));
    const float r = static_cast<float>(ScriptManager::sRand.Xor128());
    const float result = (high - low) * 2.3283064365386963e-10f * r + low;
    lua_settop(L, 0);
    lua_pushnumber(L, result);
    return 1;
}

int luaStringToSymbol(lua_State* L) {
    size_t length;
    const char* text = TextOrNull(L, 1, length);
    // Without a text the symbol is the empty one.
    const Symbol symbol = text ? Symbol(text) : Symbol();
    lua_settop(L, 0);
    ScriptManager::PushSymbol(L, symbol);
    return 1;
}

int luaSymbolToString(lua_State* L) {
    ScriptManager::PopSymbol(L, 1);
    lua_settop(L, 0);
    lua_pushstring(L, "");
    return 1;
}

int luaCRCToSymbol(lua_State* L) {
    size_t length;
    const char* text = TextOrEmpty(L, 1, length);
    const Symbol symbol(static_cast<unsigned long long>(StringUtils::Parse_uint64(text, 10)));
    lua_settop(L, 0);
    ScriptManager::PushSymbol(L, symbol);
    return 1;
}

int luaSymbolToCRC(lua_State* L) {
    char digits[24];
    std::snprintf(digits, sizeof(digits), "%llu",
                  static_cast<unsigned long long>(ScriptManager::PopSymbol(L, 1).GetCRC()));
    lua_settop(L, 0);
    lua_pushstring(L, digits);
    return 1;
}

int luaBase64ToSymbol(lua_State* L) {
    bool found = false;
    uint64_t crc = 0;
    {
        size_t length;
        const char* text = TextOrEmpty(L, 1, length);
        uint32_t size = 0;
        uint8_t* bytes = length > 0 && length < 0xFFFFFFFFu ? Base64::Decode(text, static_cast<uint32_t>(length), size)
                                                            : nullptr;
        if (bytes && size == 8) {
            for (uint32_t i = 0; i < 8; ++i) crc = (crc << 8) | bytes[i];
            found = true;
        }
        delete[] bytes;
    }
    lua_settop(L, 0);
    if (found) {
        ScriptManager::PushSymbol(L, Symbol(static_cast<unsigned long long>(crc)));
    } else {
        lua_pushnil(L);
    }
    return 1;
}

int luaHex64ToDec(lua_State* L) {
    size_t length;
    const char* text = TextOrNull(L, 1, length);
    // Without a text the value is 0.
    const unsigned long long value = text ? std::strtoull(text, nullptr, 16) : 0;
    char digits[24];
    std::snprintf(digits, sizeof(digits), "%llu", value);
    lua_settop(L, 0);
    lua_pushstring(L, digits);
    return 1;
}

int luaPennantHashString(lua_State* L) {
    char hex[65];
    {
        size_t length;
        const char* text = TextOrEmpty(L, 1, length);
        uint8_t mac[32];
        hmac_sha256(reinterpret_cast<const uint8_t*>(ScriptHashKey::Get()), 64, reinterpret_cast<const uint8_t*>(text),
                    static_cast<uint32_t>(length), mac, sizeof(mac));
        for (int i = 0; i < 32; ++i) std::snprintf(hex + 2 * i, 3, "%02x", mac[i]);
    }
    lua_settop(L, 0);
    lua_pushlstring(L, hex, 64);
    return 1;
}

const char* PlainTypeName(lua_State* L) {
    switch (lua_type(L, 1)) {
        case LUA_TNIL: return "nil";
        case LUA_TBOOLEAN: return "boolean";
        case LUA_TLIGHTUSERDATA: return "lightuserdata";
        case LUA_TNUMBER: return "number";
        case LUA_TSTRING: return "string";
        case LUA_TFUNCTION: return "function";
        case LUA_TUSERDATA: return "userdata";
        case LUA_TTHREAD: return "thread";
        case LUA_TTABLE: return ScriptManager::IsScriptObject(L, 1) ? nullptr : "table";
        default: return nullptr;
    }
}

int luaTypeName(lua_State* L) {
    const char* name = PlainTypeName(L);
    if (name) {
        lua_settop(L, 0);
        lua_pushstring(L, name);
        return 1;
    }
    String label;
    if (lua_type(L, 1) == LUA_TTABLE) {
        Ptr<ScriptObject> object = ScriptManager::GetScriptObject(L, 1, true);
        if (object) label = object->GetObjectLabel();
    }
    lua_settop(L, 0);
    lua_pushlstring(L, label.c_str(), label.size());
    return 1;
}

int luaIsScriptObject(lua_State* L) {
    const bool is = ScriptManager::IsScriptObject(L, 1);
    lua_settop(L, 0);
    lua_pushboolean(L, is);
    return 1;
}

int luaValidateZqObject(lua_State* L) {
    bool valid = false;
    if (lua_type(L, 1) == LUA_TTABLE) valid = ScriptManager::GetScriptObject(L, 1, true) != nullptr;
    lua_settop(L, 0);
    lua_pushboolean(L, valid);
    return 1;
}

}  // namespace

namespace ScriptHashKey {

bool Set(const char* key) {
    if (!key || std::strlen(key) != 64) return false;
    for (int i = 0; i < 64; ++i) {
        if (!std::isxdigit(static_cast<unsigned char>(key[i]))) return false;
    }
    std::memcpy(sHashKey, key, 64);
    sHashKeySet = true;
    return true;
}

void Reset() { sHashKeySet = false; }

const char* Get() { return sHashKeySet ? sHashKey : kDefaultHashKey; }

}  // namespace ScriptHashKey

LuaFunctionRegObject luaColorRegObject(gLuaCollectionLuaMisc, luaColor, "Color");
LuaFunctionRegObject luaRandomSeedRegObject(gLuaCollectionLuaMisc, luaRandomSeed, "RandomSeed");
LuaFunctionRegObject luaRandomIntRegObject(gLuaCollectionLuaMisc, luaRandomInt, "RandomInt");
LuaFunctionRegObject luaRandomFloatRegObject(gLuaCollectionLuaMisc, luaRandomFloat, "RandomFloat");
LuaFunctionRegObject luaStringToSymbolRegObject(gLuaCollectionLuaMisc, luaStringToSymbol, "StringToSymbol");
LuaFunctionRegObject luaSymbolToStringRegObject(gLuaCollectionLuaMisc, luaSymbolToString, "SymbolToString");
LuaFunctionRegObject luaCRCToSymbolRegObject(gLuaCollectionLuaMisc, luaCRCToSymbol, "CRCToSymbol");
LuaFunctionRegObject luaSymbolToCRCRegObject(gLuaCollectionLuaMisc, luaSymbolToCRC, "SymbolToCRC");
LuaFunctionRegObject luaBase64ToSymbolRegObject(gLuaCollectionLuaMisc, luaBase64ToSymbol, "Base64ToSymbol");
LuaFunctionRegObject luaHex64ToDecRegObject(gLuaCollectionLuaMisc, luaHex64ToDec, "Hex64ToDec");
LuaFunctionRegObject luaPennantHashStringRegObject(gLuaCollectionLuaMisc, luaPennantHashString, "PennantHashString");
LuaFunctionRegObject luaTypeNameRegObject(gLuaCollectionLuaMisc, luaTypeName, "TypeName");
LuaFunctionRegObject luaIsScriptObjectRegObject(gLuaCollectionLuaMisc, luaIsScriptObject, "IsScriptObject");
LuaFunctionRegObject luaValidateZqObjectRegObject(gLuaCollectionLuaMisc, luaValidateZqObject, "ValidateZqObject");
