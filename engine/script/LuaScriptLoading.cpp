// Script functions that load and run more script code, start an allow-listed program, read a text resource
// whole, name the script being loaded, set the console's verbosity and declare string enumerations at run
// time. Plain globals of the miscellaneous collection.
#include <lua.hpp>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "reflection/Console.h"
#include "reflection/MetaClassDescription.h"
#include "reflection/MetaClassDescription_Typed.h"
#include "reflection/TypeNames.h"
#include "resource/address/ResourceAddress.h"
#include "resource/ResourceConcreteLocation.h"
#include "script/LuaFunctionRegistration.h"
#include "script/ScriptEngineFunctions.h"
#include "script/ScriptEnum.h"
#include "script/ScriptLimits.h"
#include "script/ScriptManager.h"
#include "stream/DataStream.h"

extern char** environ;
// Part of the miscellaneous collection (entered with it, see ScriptManager.cpp).
LuaFunctionCollection gLuaCollectionLuaScriptLoading;

namespace {

std::vector<String> sExecuteAllowList;
// The names of the values of run-time enumerations; the descriptions point into it for the rest of the run.
std::deque<std::string> sEnumValueNames;

int luaLoadScript(lua_State* L) {
    const String name = ScriptManager::ArgumentText(L, 1);
    lua_settop(L, 0);
    ScriptManager::Load(name, false);
    return 0;
}

int luaDoLoad(lua_State* L) {
    const String name = ScriptManager::ArgumentText(L, 1);
    lua_settop(L, 0);
    ScriptManager::DoLoad(name);
    return 0;
}

int luaDoString(lua_State* L) {
    const String text = ScriptManager::ArgumentText(L, 1);
    lua_settop(L, 0);
    const std::vector<String> results = ScriptManager::Execute(text);
    lua_settop(L, 0);
    if (!lua_checkstack(L, static_cast<int>(results.size()))) return 0;
    for (const String& result : results) lua_pushlstring(L, result.c_str(), result.size());
    return static_cast<int>(results.size());
}

int luaExecute(lua_State* L) {
    String line = ScriptManager::ArgumentText(L, 1);
    if (lua_type(L, 2) == LUA_TSTRING || lua_type(L, 2) == LUA_TNUMBER) {
        line += " ";
        line += ScriptManager::ArgumentText(L, 2);
    }
    lua_settop(L, 0);
    lua_pushinteger(L, ScriptEngineFunctions::RunCommandLine(line));
    return 1;
}

// A block of the size in argument 1 as a userdata: made in a protected call, so that a refusal of the
// memory is a status for the caller and never unwinds its frame.
int NewReadBlock(lua_State* L) {
    lua_newuserdata(L, static_cast<size_t>(lua_tointeger(L, 1)));
    return 1;
}

enum class TextRead { kNothing, kRead, kTooLarge };

// Reads the whole resource once, into a userdata block of the state left on top of L (so the bytes count
// against the script memory budget like any string), and gives the length of its text (up to the first
// zero byte). A resource whose bytes and the string made of them would not fit what the budget leaves is
// not read: kTooLarge, with its size. Nothing is pushed unless the answer is kRead. No Lua error unwinds
// this frame, which holds engine objects.
TextRead ReadTextResource(lua_State* L, const String& name, size_t& length, uint64_t& size) {
    const ResourceAddress address = ResourceAddress(name).CreateResolvedAddress();
    if (!address.IsUsable()) return TextRead::kNothing;
    // The credential store is never a script's to read.
    if (ResourceConcreteLocation::IsCredentialStoreSymbol(address.GetResource())) return TextRead::kNothing;
    const ResourceAddress* locationAddress = address.GetLocationAddress();
    if (!locationAddress || locationAddress->IsEmpty()) return TextRead::kNothing;
    Ptr<ResourceConcreteLocation> location = ResourceConcreteLocation::FindLocationByResourceAddress(*locationAddress);
    if (!location) return TextRead::kNothing;
    Ptr<DataStream> stream = location->Open(address.GetResource(), eResourceAccess_Read, eResourceOpen_Existing);
    if (!stream) return TextRead::kNothing;
    DataStreamInfo info;
    stream->GetInfo(info, eDataStreamInfo_Size);
    size = info.mSize;
    // A read request counts its bytes in 32 bits.
    if (size == 0 || size >= 0xFFFFFFFFull) return TextRead::kNothing;
    // The block and the string made from it live in the state together until the block is collected.
    if (static_cast<int64_t>(size) > ScriptLimits::GetMemoryLeft() / 2) return TextRead::kTooLarge;
    lua_pushcfunction(L, NewReadBlock);
    lua_pushinteger(L, static_cast<lua_Integer>(size));
    if (lua_pcall(L, 1, 1, 0) != LUA_OK) {
        lua_pop(L, 1);
        return TextRead::kTooLarge;
    }
    char* bytes = static_cast<char*>(lua_touserdata(L, -1));
    DataStreamOp op;
    op.mpBuffer = bytes;
    op.mSize = static_cast<uint32_t>(size);
    op.mPosition = 0;
    if (!stream->Read(op) || op.mProcessedBytes != size) {
        lua_pop(L, 1);
        return TextRead::kNothing;
    }
    const void* zero = std::memchr(bytes, '\0', static_cast<size_t>(size));
    length = zero ? static_cast<size_t>(static_cast<const char*>(zero) - bytes) : static_cast<size_t>(size);
    return TextRead::kRead;
}

// The resource's text up to its first zero byte; the empty string when it cannot be had. A resource larger
// than the script memory budget leaves, after a full collection, is refused with a script error before it
// is read.
int luaGetTextFileContents(lua_State* L) {
    const bool keepLineEnds = lua_toboolean(L, 2) != 0;
    size_t length = 0;
    uint64_t size = 0;
    TextRead read = TextRead::kNothing;
    char refusal[160] = "";
    for (int attempt = 0;; ++attempt) {
        {
            const String name = ScriptManager::ArgumentText(L, 1);
            read = ReadTextResource(L, name, length, size);
            if (read == TextRead::kTooLarge)
                std::snprintf(refusal, sizeof(refusal),
                              "not enough memory: %.80s has %llu bytes, more than the script memory "
                              "budget leaves",
                              name.c_str(), static_cast<unsigned long long>(size));
        }
        if (read != TextRead::kTooLarge || attempt == 1) break;
        lua_gc(L, LUA_GCCOLLECT, 0);
    }
    if (read == TextRead::kTooLarge) {
        ScriptLimits::RefuseMemory();
        return luaL_error(L, "%s", refusal);
    }
    if (read == TextRead::kNothing) {
        lua_pushliteral(L, "");
        return 1;
    }
    const char* bytes = static_cast<const char*>(lua_touserdata(L, -1));
    if (!keepLineEnds)
        while (length > 0 && (bytes[length - 1] == '\n' || bytes[length - 1] == '\r')) --length;
    lua_pushlstring(L, bytes, length);
    return 1;
}

int luaScriptManagerGetCurrentScriptName(lua_State* L) {
    lua_pushlstring(L, ScriptManager::sMostRecentFile.c_str(), ScriptManager::sMostRecentFile.size());
    return lua_gettop(L);
}

int luaScriptManagerSetCurrentScriptName(lua_State* L) {
    ScriptManager::sMostRecentFile = ScriptManager::ArgumentText(L, 1);
    lua_settop(L, 0);
    return 0;
}

// Declares the enumeration "ScriptEnum:<name>" with the given value names; an existing one keeps its values.
void DeclareScriptEnum(const String& enumName, const std::vector<String>& values) {
    String typeName("ScriptEnum:");
    typeName += enumName;
    MakeInternalTypeName(typeName);
    if (MetaClassDescription::FindMetaClassDescription(Symbol(typeName.c_str())) != nullptr) return;

    const MetaClassDescription* base = MetaClassDescription_Typed<ScriptEnum>::GetMetaClassDescription();
    auto* d = new MetaClassDescription();
    d->mpTypedOps = base->mpTypedOps;
    d->mClassFlags.store((base->mClassFlags.load() & ~static_cast<uint32_t>(eClassFlagInitialized)) | 0x860cu);
    d->mClassSize = sizeof(ScriptEnum);
    d->mpExtension = nullptr;
    char* name = new char[typeName.size() + 1];
    std::memcpy(name, typeName.c_str(), typeName.size() + 1);
    d->mpTypeName = name;
    Symbol hash;
    d->GetDescriptionSymbol(hash);
    d->mHash = hash.mCrc64;

    auto* member = new MetaMemberDescription();
    member->mpName = "mCurValue";
    member->mOffset = 0;
    member->mFlags = 0x480;
    member->mpMemberType = MetaClassDescription_Typed<String>::GetMetaClassDescription();
    // AddValue puts each entry at the head, so the values go in from the last to keep their order.
    for (auto it = values.rbegin(); it != values.rend(); ++it) {
        sEnumValueNames.emplace_back(it->c_str(), it->size());
        auto* entry = new MetaEnumDescription();
        entry->mpName = sEnumValueNames.back().c_str();
        entry->mFlags = MetaEnumDescription::kFlagHeapDescription;
        entry->mValue = static_cast<int32_t>(values.rend() - it) - 1;
        member->AddValue(entry);
    }
    d->AddMember(member);
    ScriptEnum::InitializeSpecilizations(d);
    d->Insert();
}

int luaScriptEnumSetValues(lua_State* L) {
    const String name = ScriptManager::ArgumentText(L, 1);
    std::vector<String> values;
    for (int i = 2; i <= lua_gettop(L); ++i) values.push_back(ScriptManager::ArgumentText(L, i));
    lua_settop(L, 0);
    DeclareScriptEnum(name, values);
    return 0;
}

int luaConsoleSetVerbosity(lua_State* L) {
    const int32_t level = ScriptManager::NumberToInt32(lua_tonumberx(L, 1, nullptr));
    if (ConsoleBase::pgCon) ConsoleBase::pgCon->mVerbosity = level;
    lua_settop(L, 0);
    return 0;
}

LuaFunctionRegObject luaLoadScriptRegObject(gLuaCollectionLuaScriptLoading, luaLoadScript, "LoadScript");
LuaFunctionRegObject luaDoLoadRegObject(gLuaCollectionLuaScriptLoading, luaDoLoad, "DoLoad");
LuaFunctionRegObject luaDoStringRegObject(gLuaCollectionLuaScriptLoading, luaDoString, "DoString");
LuaFunctionRegObject luaExecuteRegObject(gLuaCollectionLuaScriptLoading, luaExecute, "Execute");
LuaFunctionRegObject luaGetTextFileContentsRegObject(gLuaCollectionLuaScriptLoading, luaGetTextFileContents,
                                                     "GetTextFileContents");
LuaFunctionRegObject luaScriptManagerGetCurrentScriptNameRegObject(gLuaCollectionLuaScriptLoading,
                                                                   luaScriptManagerGetCurrentScriptName,
                                                                   "ScriptManagerGetCurrentScriptName");
LuaFunctionRegObject luaScriptManagerSetCurrentScriptNameRegObject(gLuaCollectionLuaScriptLoading,
                                                                   luaScriptManagerSetCurrentScriptName,
                                                                   "ScriptManagerSetCurrentScriptName");
LuaFunctionRegObject luaScriptEnumSetValuesRegObject(gLuaCollectionLuaScriptLoading, luaScriptEnumSetValues,
                                                     "ScriptEnumSetValues");
LuaFunctionRegObject luaConsoleSetVerbosityRegObject(gLuaCollectionLuaScriptLoading, luaConsoleSetVerbosity,
                                                     "ConsoleSetVerbosity");
LuaFunctionRegObject luaPrintRegObject(gLuaCollectionLuaScriptLoading, ScriptEngineFunctions::ClearStack, "Print");
LuaFunctionRegObject luaLuaSTFURegObject(gLuaCollectionLuaScriptLoading, ScriptEngineFunctions::ClearStack, "LuaSTFU");

}  // namespace

namespace ScriptEngineFunctions {

void SetExecuteAllowList(const std::vector<String>& programs) { sExecuteAllowList = programs; }

const std::vector<String>& GetExecuteAllowList() { return sExecuteAllowList; }

int RunCommandLine(const String& commandLine) {
    std::vector<std::string> words;
    const char* text = commandLine.c_str();
    for (size_t i = 0; text[i] != 0;) {
        while (text[i] == ' ' || text[i] == '\t') ++i;
        const size_t start = i;
        while (text[i] != 0 && text[i] != ' ' && text[i] != '\t') ++i;
        if (i > start) words.emplace_back(text + start, i - start);
    }
    if (words.empty()) return -1;
    bool allowed = false;
    for (const String& program : sExecuteAllowList)
        allowed = allowed || (program.size() == words[0].size() && words[0] == program.c_str());
    if (!allowed) return -1;

    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return status;
}

}  // namespace ScriptEngineFunctions
