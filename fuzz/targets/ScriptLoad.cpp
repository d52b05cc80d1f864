// Reads arbitrary bytes as a shipped script file through the engine's script loader: the marker test,
// deciphering in whole blocks with a plain tail, and compiling, with syntax errors turned into rich
// errors. Inputs whose deciphered payload is a compiled chunk are skipped: the Lua library does not
// check compiled chunks, which is why they load only from the game's own shipped data. Every input
// must leave exactly one value on the stack and never crash or hang.
#include <lua.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/memory/Memory.h"
#include "foundation/threads/Thread.h"
#include "resource/ResourceConcreteLocation.h"
#include "resource/ResourceShippedLocations.h"
#include "script/ScriptManager.h"
#include "stream/Blowfish.h"
#include "stream/DataStreamFactory.h"

namespace {

// One file held in memory, as a read-only shipped location.
class FuzzScriptLocation : public ResourceConcreteLocation {
public:
    FuzzScriptLocation() : ResourceConcreteLocation(Symbol("fuzz scripts"), eResourceLocationList_Main) {}

    std::string mBytes;

    using ResourceConcreteLocation::GetResources;
    bool GetResources(Set<Symbol>& names, const StringMask*) override {
        names.insert(Symbol("fuzz.lua"));
        return true;
    }
    ResourceAddress GetResourceAddress() const override { return ResourceAddress(String("/mem/fuzz/")); }
    bool HasResource(const Symbol& name) override { return name == Symbol("fuzz.lua"); }
    ResourceAccessType GetAccess(const Symbol& name) override {
        return HasResource(name) ? eResourceAccess_Read : eResourceAccess_None;
    }
    bool SetAccess(const Symbol&, ResourceAccessType) override { return false; }
    bool Lock(const Symbol&) override { return false; }
    bool Unlock(const Symbol&) override { return false; }
    bool GetResourceInfo(const Symbol&, ResourceInfo&) override { return false; }
    String GetResourceName(const Symbol& name) override { return HasResource(name) ? String("fuzz.lua") : String(); }
    Ptr<DataStream> Open(const Symbol& name, ResourceAccessType, ResourceOpenType) override {
        if (!HasResource(name)) return nullptr;
        return DataStreamFactory::CreateMemoryStream(name, mBytes.data(), mBytes.size());
    }
    bool Delete(const Symbol&) override { return false; }
    Ptr<DataStream> InternalCreate(const String&, ResourceAccessType) override { return nullptr; }
};

FuzzScriptLocation* SetupScriptLoad() {
    Thread::Initialize();
    Memory::Initialize();
    Blowfish::Initialize();
    auto* location = new FuzzScriptLocation();  // lives to the end of the process
    ResourceShippedLocations::Add(Symbol("fuzz scripts"), 0);
    ScriptManager::Initialize(false, false);
    std::atexit([] { ScriptManager::Shutdown(); });
    return location;
}

// Whether the loader would hand Lua a compiled chunk.
bool DecodesToCompiledChunk(const uint8_t* data, size_t size) {
    if (size < 4) return false;
    const std::string marker(reinterpret_cast<const char*>(data), 4);
    if (marker == std::string("\x1bLEn", 4)) return true;
    if (marker != std::string("\x1bLEo", 4) || size == 4) return false;
    std::string copy(reinterpret_cast<const char*>(data), size);
    ScriptManager::DecryptPreserveHeader(copy.data(), static_cast<unsigned>(copy.size()), *Blowfish::Get());
    return copy[4] == '\x1b';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzScriptLocation* location = SetupScriptLoad();
    if (size > (1u << 20) || DecodesToCompiledChunk(data, size)) return 0;
    location->mBytes.assign(reinterpret_cast<const char*>(data), size);
    lua_State* L = ScriptManager::GetState();
    const int top = lua_gettop(L);
    ScriptManager::LoadResource(L, "fuzz.lua");
    if (lua_gettop(L) != top + 1) std::abort();
    lua_settop(L, top);
    return 0;
}
