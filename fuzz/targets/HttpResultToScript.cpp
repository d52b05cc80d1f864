// Hands arbitrary answers of a finished script request to both ways a script receives one: the results of a
// waiting call pushed into the state, and the queued callback with (body, ok, status, error) run by the
// callback queue. Byte 0 picks the error text the transport would have left (none, an empty result, a
// refused status with the page, a transfer error), bytes 1-2 the status (0xFFFF: no answer), byte 3 the
// length of an item key (0: no item-key header; the key's bytes follow), the rest is the body. A waiting call
// gives one string or nil, a number and a string; the callback is called once with a string, a boolean, a
// number and a string; no Lua error escapes and the stack stays balanced.
#include <lua.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "bindings/LuaHttp.h"
#include "foundation/memory/Memory.h"
#include "foundation/threads/Thread.h"
#include "net/HttpRequest.h"
#include "script/LuaCallback.h"
#include "script/ScriptManager.h"
#include "stream/Blowfish.h"

namespace {

const char kHttpResultCheck[] =
    "fuzzCalls = 0 fuzzBad = false "
    "function fuzzResult(body, ok, status, err, ...) fuzzCalls = fuzzCalls + 1 "
    "if type(body) ~= 'string' or type(ok) ~= 'boolean' or type(status) ~= 'number' or type(err) ~= 'string' "
    "or select('#', ...) ~= 0 or (ok and err ~= '') then fuzzBad = true end end";

lua_State* SetupHttpResultToScript() {
    StartStoredForms();
    Blowfish::Initialize();
    ScriptManager::Initialize(false, false);
    std::atexit([] { ScriptManager::Shutdown(); });
    lua_State* L = ScriptManager::GetState();
    Check(L != nullptr && luaL_dostring(L, kHttpResultCheck) == LUA_OK);
    return L;
}

const char* HttpResultError(uint8_t pick) {
    switch (pick % 4) {
        case 1: return "FetchString Empty Result";
        case 2: return "page";
        case 3: return "FetchString Curl Error Code: 7";
    }
    return "";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static lua_State* L = SetupHttpResultToScript();
    if (size < 4 || size > (1u << 20)) return 0;
    const uint16_t statusBits = static_cast<uint16_t>((data[1] << 8) | data[2]);
    const size_t keyLength = data[3] % 32;
    if (size < 4 + keyLength) return 0;
    const String key(reinterpret_cast<const char*>(data + 4), String::size_type(keyLength));
    const String body(reinterpret_cast<const char*>(data + 4 + keyLength), String::size_type(size - 4 - keyLength));

    HttpRequest request(String(), Http::eMethod_Get, String(), 30, nullptr);
    Http::Response& response = request.mResponse;
    response.mResponseCode = statusBits == 0xFFFF ? -1 : statusBits;
    const std::string error = HttpResultError(data[0]);
    if (error == "page") {
        response.mError = ("Http Status: " + std::to_string(response.mResponseCode) + "; ").c_str();
        response.mError.append(body.c_str(), body.length());
    } else {
        response.mError = error.c_str();
        if (error.empty()) response.mContent = body;
    }
    if (keyLength != 0) response.mHeaders[String("X-VHG-itemKey")] = key;
    HttpRequest callbackCopy(String(), Http::eMethod_Get, String(), 30, nullptr);
    callbackCopy.mResponse = response;

    const int top = lua_gettop(L);
    const int count = LuaHttp::PushWaitResult(L, request);
    Check(lua_gettop(L) == top + count);
    if (count == 1) {
        Check(lua_type(L, top + 1) == LUA_TSTRING);
    } else {
        Check(count == 3 && lua_isnil(L, top + 1) && lua_type(L, top + 2) == LUA_TNUMBER &&
              lua_type(L, top + 3) == LUA_TSTRING);
    }
    lua_settop(L, top);

    LuaHttp::QueueCallback(callbackCopy, String("fuzzResult"));
    Check(luaL_dostring(L, "fuzzCalls = 0") == LUA_OK);
    LuaCallback::CallQueued(L);
    Check(lua_gettop(L) == top);
    lua_getglobal(L, "fuzzCalls");
    lua_getglobal(L, "fuzzBad");
    Check(lua_tonumber(L, -2) == 1 && !lua_toboolean(L, -1));
    lua_settop(L, top);
    return 0;
}
