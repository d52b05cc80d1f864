#pragma once

#include <gtest/gtest.h>
#include <lua.hpp>

#include <map>
#include <string>
#include <vector>

#include "reflection/Console.h"
#include "resource/HandleObjectInfo.h"
#include "resource/HandleObjectInfoCache.h"
#include "resource/ResourceConcreteLocation.h"
#include "resource/ResourceFinder.h"
#include "resource/ResourceShippedLocations.h"
#include "script/ScriptManager.h"
#include "stream/Blowfish.h"
#include "stream/DataStreamFactory.h"

// A concrete location over files held in memory, whose address is the folder root "/mem/<name>/".
class ScriptFileLocation : public ResourceConcreteLocation {
public:
    explicit ScriptFileLocation(const char* name)
        : ResourceConcreteLocation(Symbol(name), eResourceLocationList_Main), mAddress(String("/mem/") + name + "/") {}

    void Put(const char* name, std::string bytes) { mFiles[Symbol(name)] = {name, std::move(bytes)}; }
    const std::string& Bytes(const char* name) { return mFiles[Symbol(name)].second; }

    using ResourceConcreteLocation::GetResources;
    bool GetResources(Set<Symbol>& names, const StringMask*) override {
        for (const auto& entry : mFiles) names.insert(entry.first);
        return true;
    }
    ResourceAddress GetResourceAddress() const override { return mAddress; }
    bool HasResource(const Symbol& name) override { return mFiles.count(name) != 0; }
    ResourceAccessType GetAccess(const Symbol& name) override {
        return HasResource(name) ? eResourceAccess_Read : eResourceAccess_None;
    }
    bool SetAccess(const Symbol&, ResourceAccessType) override { return false; }
    bool Lock(const Symbol&) override { return false; }
    bool Unlock(const Symbol&) override { return false; }
    bool GetResourceInfo(const Symbol& name, ResourceInfo& info) override {
        if (!HasResource(name)) return false;
        info.mSize = mFiles[name].second.size();
        return true;
    }
    String GetResourceName(const Symbol& name) override {
        auto at = mFiles.find(name);
        return at == mFiles.end() ? String() : String(at->second.first.c_str());
    }
    Ptr<DataStream> Open(const Symbol& name, ResourceAccessType, ResourceOpenType) override {
        auto at = mFiles.find(name);
        if (at == mFiles.end()) return nullptr;
        return DataStreamFactory::CreateMemoryStream(name, at->second.second.data(), at->second.second.size());
    }
    bool Delete(const Symbol&) override { return false; }
    Ptr<DataStream> InternalCreate(const String&, ResourceAccessType) override { return nullptr; }

private:
    ResourceAddress mAddress;
    std::map<Symbol, std::pair<std::string, std::string>> mFiles;
};

// Source text as a shipped script file: four zero bytes in front, then enciphered with the engine cipher.
// A visit of the handle cache that unloads and removes every record, locked or not (test teardown).
inline int DropRecord(HandleObjectInfo* info, void*) {
    info->mLockCount = 0;
    info->LockAsNotUnloadable(false);
    info->mLockFrame = HandleObjectInfo::smCurrentLockFrame - 1;
    info->Unload();
    return HandleObjectInfoCache::eVisitRemoveContinue;
}

inline std::string EncipheredSource(const std::string& text) {
    std::string bytes(4, '\0');
    bytes += text;
    ScriptManager::EncryptInternal(bytes.data(), static_cast<unsigned>(bytes.size()), *Blowfish::Get());
    return bytes;
}

// A Lua state from ScriptManager::Initialize with a shipped location "shipped" (priority 0) that tests
// fill; everything is torn down afterwards.
class ScriptStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        Blowfish::Initialize();
        ResourceFinder::Initialize();
        mpShipped = new ScriptFileLocation("shipped");
        ResourceShippedLocations::Add(Symbol("shipped"), 0);
        ScriptManager::Initialize(false, false);
        L = ScriptManager::GetState();
        ASSERT_NE(L, nullptr);
    }
    void TearDown() override {
        ScriptManager::Shutdown();
        ScriptManager::smLoadFile = String();
        ResourceShippedLocations::Clear();
        ResourceFinder::GetMasterLocator()->ClearSets();
        for (ScriptFileLocation* location : mOthers) delete location;
        delete mpShipped;
    }

    void Ship(const char* name, const std::string& source) { mpShipped->Put(name, EncipheredSource(source)); }

    // Runs source text in the global state: "" on success, else the error text.
    std::string Run(const char* text) {
        if (luaL_loadstring(L, text) != LUA_OK || lua_pcall(L, 0, 0, 0) != LUA_OK) {
            std::string message = lua_tostring(L, -1) ? lua_tostring(L, -1) : "(no message)";
            lua_pop(L, 1);
            return message;
        }
        return "";
    }
    // Runs a chunk in the global state and gives its first result as text ("nil" for nil, "error: ..."
    // when it raises). The stack is left empty.
    std::string FirstResult(const std::string& code) {
        if (luaL_loadstring(L, code.c_str()) != LUA_OK || lua_pcall(L, 0, 1, 0) != LUA_OK) {
            std::string message = std::string("error: ") + (lua_tostring(L, -1) ? lua_tostring(L, -1) : "");
            lua_settop(L, 0);
            return message;
        }
        std::string text = lua_isnil(L, -1) ? "nil" : luaL_tolstring(L, -1, nullptr);
        lua_settop(L, 0);
        return text;
    }
    // Sets the global to a userdata the engine did not make (a library's, say), with a metatable of its
    // own; scripts get no such value from the standard libraries they are given.
    void SetForeignUserdata(const char* name) {
        *static_cast<double*>(lua_newuserdata(L, sizeof(double))) = 1.0;
        luaL_newmetatable(L, "ScriptTestForeignUserdata");
        lua_setmetatable(L, -2);
        lua_setglobal(L, name);
    }
    // The global's text form ("nil" for nil).
    std::string Global(const char* name) {
        lua_getglobal(L, name);
        std::string text = lua_isnil(L, -1) ? "nil" : luaL_tolstring(L, -1, nullptr);
        lua_settop(L, 0);
        return text;
    }

    lua_State* L = nullptr;
    ScriptFileLocation* mpShipped = nullptr;
    std::vector<ScriptFileLocation*> mOthers;
};

// A ScriptStateTest whose console, while the test runs, is one of its own, so that the test sees what the
// engine reports.
class ScriptConsoleTest : public ScriptStateTest {
protected:
    void SetUp() override {
        ScriptStateTest::SetUp();
        mPrevious = ConsoleBase::pgCon;
        ConsoleBase::pgCon = &mConsole;
    }
    void TearDown() override {
        ConsoleBase::pgCon = mPrevious;
        ScriptStateTest::TearDown();
    }
    // Whether a script error was reported since the last call.
    bool Reported() {
        const bool reported = mConsole.mpCategory != nullptr;
        mConsole.mpCategory = nullptr;
        return reported;
    }

    ConsoleBase mConsole;
    ConsoleBase* mPrevious = nullptr;
};
