// Reads arbitrary bytes as JSON text into a script value, then writes that value back and reads the
// written text again. A read either succeeds with exactly one new value or fails with the stack as it
// was; whatever was read writes as a document that reads back.
#include <lua.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "foundation/memory/Memory.h"
#include "foundation/threads/Thread.h"
#include "script/LuaJson.h"
#include "script/ScriptManager.h"
#include "stream/Blowfish.h"

namespace {

lua_State* Setup() {
    Thread::Initialize();
    Memory::Initialize();
    Blowfish::Initialize();
    ScriptManager::Initialize(false, false);
    std::atexit([] { ScriptManager::Shutdown(); });
    return ScriptManager::GetState();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static lua_State* L = Setup();
    if (size > (1u << 20)) return 0;
    const int top = lua_gettop(L);
    LuaJsonParser parser(L);
    if (!parser.Read(reinterpret_cast<const char*>(data), size)) {
        if (lua_gettop(L) != top) std::abort();
        return 0;
    }
    if (lua_gettop(L) != top + 1) std::abort();
    {
        LuaJsonGenerator generator;
        const String& text = generator.Generate(L, top + 1);
        if (lua_gettop(L) != top + 1) std::abort();
        if (!generator.Failed()) {
            LuaJsonParser again(L);
            if (!again.Read(text)) std::abort();
        }
    }
    lua_settop(L, top);
    return 0;
}
