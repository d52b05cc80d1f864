// Script loading: the enciphered-chunk reader, rich syntax errors, the resource-system searcher, dofile
// and loadfile, DoLoad, LoadFunction and the writer side of the chunk format.
#include <lua.hpp>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <set>
#include <string>

#include "foundation/memory/TempBuffer.h"
#include "jobs/JobCallbacks.h"
#include "reflection/Console.h"
#include "resource/ResourceShippedLocations.h"
#include "script/ScriptFinalizers.h"
#include "script/ScriptLimits.h"
#include "script/ScriptLuaEntries.h"
#include "script/ScriptManager.h"
#include "stream/Blowfish.h"
#include "stream/DataStream.h"

namespace {

constexpr char kCompiledMarker[4] = {'\x1b', 'L', 'E', 'n'};
constexpr char kAnyChunkMarker[4] = {'\x1b', 'L', 'E', 'o'};
constexpr char kLuaSignature[4] = {'\x1b', 'L', 'u', 'a'};
constexpr char kRichErrorMetatable[] = "__vhg_RichError";

// The reader handed to lua_load: the whole buffer at the first call, nothing after.
struct LoadInfo {
    const char* mpData;
    size_t mSize;
    size_t mHandedOut = 0;

    static const char* Load(lua_State*, void* data, size_t* size) {
        auto* info = static_cast<LoadInfo*>(data);
        if (info->mHandedOut >= info->mSize) {
            *size = 0;
            return nullptr;
        }
        *size = info->mSize - info->mHandedOut;
        info->mHandedOut = info->mSize;
        return info->mpData;
    }
};

uint32_t WholeBlocksAfterMarker(uint32_t n) {
    return n < 4 ? 0 : (n - 4) / 8 * 8;
}

// Compiled chunks are not verified by Lua (a crafted one writes through pointers it reads out of bounds),
// so only script text loads unless the player allowed compiled chunks.
bool sCompiledChunksAllowed = false;
// Scripts whose compiled chunk was refused and reported, per state; at most this many are named.
constexpr size_t kMaxReportedChunks = 64;

// Lua tells a compiled chunk from text by its first byte alone.
bool IsCompiledChunk(const char* chunk, size_t size) {
    return size > 0 && chunk[0] == kLuaSignature[0];
}

const char* LoadMode() {
    return sCompiledChunksAllowed ? "bt" : "t";
}

// One line for each script (by the text that names it) whose compiled chunk a state refused.
void ReportCompiledChunk(const std::string& what) {
    static std::set<std::string> reported;
    static uint64_t reportedState = 0;
    if (reportedState != ScriptManager::GetStateSerial()) {
        reported.clear();
        reportedState = ScriptManager::GetStateSerial();
    }
    if (reported.size() >= kMaxReportedChunks || !reported.insert(what).second) return;
    const std::string line =
        what + ": a compiled chunk, not loaded (" + ScriptManager::kCompiledChunksRefusal + ")";
    if (ConsoleBase::pgCon) {
        ConsoleBase::SetTags(0, "ScriptError");
        Console_Printf("%s\n", line.c_str());
    }
    std::fprintf(stderr, "%s\n", line.c_str());
}

enum class ReadFailure { kNone, kCannotRead, kUnencrypted, kCompiled };

// Reads, deciphers and compiles the named script; all engine objects are released before the caller
// touches the Lua stack again (an error there would skip their destructors).
// chunkName is "@" and the name exactly as given, already on the stack so that nothing here can raise.
// With `from`, the name is read from that shipped location alone.
int ReadAndCompile(lua_State* L, const char* name, const char* chunkName, ReadFailure& failure,
                   const Symbol* from) {
    failure = ReadFailure::kCannotRead;
    const ResourceAddress address = ResourceAddress::FromDataName(String(name));
    if (address.mKind == ResourceAddress::kEmpty) return LUA_ERRFILE;
    Ptr<ResourceConcreteLocation> location;
    // The file of that very name: a name sharing another script's symbol reads nothing.
    if (!from) {
        location = ResourceShippedLocations::Locate(String(name));
    } else if (ResourceShippedLocations::IsShipped(*from)) {
        location = ResourceConcreteLocation::Find(*from);
        if (location && !ResourceShippedLocations::HoldsAsNamed(*location, String(name))) location = nullptr;
    }
    if (!location) return LUA_ERRFILE;
    Ptr<DataStream> stream = location->Open(address.mName, eResourceAccess_Read, eResourceOpen_Existing);
    if (!stream) return LUA_ERRFILE;

    const uint64_t size = stream->GetSize();
    if (size > 0xFFFFFFFFull || size > 0x7FFFFFF0ull) return LUA_ERRFILE;
    const auto n = static_cast<uint32_t>(size);
    TempBuffer buffer;
    char* bytes = nullptr;
    if (n > 0) {
        bytes = static_cast<char*>(buffer.Allocate(static_cast<int>(n), 16));
        if (!bytes) return LUA_ERRFILE;
    }
    if (JobCallbacks* callbacks = JobCallbacks::Get()) callbacks->CallCallbacks(0);
    if (n > 0) {
        DataStreamOp op;
        op.mpBuffer = bytes;
        op.mSize = n;
        op.mPosition = 0;
        if (!stream->Read(op) || op.mProcessedBytes != n) return LUA_ERRFILE;
    }

    failure = ReadFailure::kUnencrypted;
    if (n < 4) return LUA_ERRFILE;
    const char* chunk = nullptr;
    size_t chunkSize = 0;
    if (std::memcmp(bytes, kCompiledMarker, 4) == 0) {
        Blowfish::Get()->Decrypt(bytes + 4, WholeBlocksAfterMarker(n));
        std::memcpy(bytes, kLuaSignature, 4);
        chunk = bytes;
        chunkSize = n;
    } else if (std::memcmp(bytes, kAnyChunkMarker, 4) == 0) {
        Blowfish::Get()->Decrypt(bytes + 4, WholeBlocksAfterMarker(n));
        chunk = bytes + 4;
        chunkSize = n - 4;
    } else {
        return LUA_ERRFILE;
    }
    if (IsCompiledChunk(chunk, chunkSize) && !sCompiledChunksAllowed) {
        failure = ReadFailure::kCompiled;
        ReportCompiledChunk(std::string("script ") + name);
        return LUA_ERRFILE;
    }
    failure = ReadFailure::kNone;

    // lua_load runs the parser in protected mode: it reports failures as a status and never unwinds.
    LoadInfo info{chunk, chunkSize};
    return lua_load(L, LoadInfo::Load, &info, chunkName, LoadMode());
}

// The chunk id Lua puts in front of a message about chunk `chunkName` ("@" + name).
size_t ChunkId(const char* chunkName, char* out, size_t room) {
    const size_t length = std::strlen(chunkName);
    if (length <= LUA_IDSIZE) return static_cast<size_t>(std::snprintf(out, room, "%s", chunkName + 1));
    return static_cast<size_t>(std::snprintf(out, room, "...%s", chunkName + length - (LUA_IDSIZE - 4)));
}

// Turns Lua's "<chunk id>:<line>: <text>" syntax message on top of L into a rich error.
void ConvertSyntaxError(lua_State* L, const char* name) {
    const char* message = lua_tostring(L, -1);
    if (!message) return;
    lua_pushfstring(L, "@%s", name);
    const char* chunkName = lua_tostring(L, -1);
    char id[LUA_IDSIZE + 8];
    const size_t idLength = ChunkId(chunkName, id, sizeof(id));
    if (std::strncmp(message, id, idLength) != 0 || message[idLength] != ':') {
        lua_pop(L, 1);
        return;
    }
    const char* rest = message + idLength + 1;
    const char* separator = std::strstr(rest, ": ");
    if (std::strlen(rest) < 2 || !separator) {
        lua_pop(L, 1);
        return;
    }
    int line = 0;
    for (const char* p = rest; *p >= '0' && *p <= '9' && line < 100000000; ++p) line = line * 10 + (*p - '0');
    // Stack: message, chunk name. Build the table, then drop both.
    lua_createtable(L, 0, 3);
    lua_pushstring(L, separator + 2);
    lua_setfield(L, -2, "message");
    lua_pushvalue(L, -2);
    lua_setfield(L, -2, "file");
    lua_pushinteger(L, line);
    lua_setfield(L, -2, "line");
    luaL_getmetatable(L, kRichErrorMetatable);
    ScriptFinalizers::SetMetatable(L, -2);
    lua_replace(L, -3);
    lua_pop(L, 1);
}

int RichErrorToString(lua_State* L) {
    luaL_checkany(L, 1);
    lua_getfield(L, 1, "file");
    lua_getfield(L, 1, "line");
    lua_getfield(L, 1, "message");
    const char* file = lua_tostring(L, -3);
    const char* message = lua_tostring(L, -1);
    lua_pushfstring(L, "%s:%d: %s", file ? file : "", static_cast<int>(lua_tointeger(L, -2)), message ? message : "");
    return 1;
}

void EnsureRichErrorMetatable(lua_State* L) {
    if (luaL_newmetatable(L, kRichErrorMetatable)) {
        lua_pushcfunction(L, &ScriptLimits::Entered<&RichErrorToString>);
        lua_setfield(L, -2, "__tostring");
    }
    lua_pop(L, 1);
}

// The legacy source rewriter: returns a function that takes script text and gives the rewritten text, or
// false when nothing needed rewriting.
const char kFixupChunk[] = R"lua(
local function vhFixupLua51Script(text)
  if string.find(text, "--FIXUP 5.1", 1, true) then return text, false end
  if not string.find(text, "%f[%w_]arg%f[%W_]") then return text, false end
  local addition = ' local arg={n=select("#",...),...}'
  local headers = {
    "%f[%w]function%s+[_%w.:]+%s*%([%s_%w,.]*%.%.%.%s*%)",
    "%f[%w]function%s*%([%s_%w,.]*%.%.%.%s*%)",
    "%f[%w]function%s+[_%w.:]+%s*%([%s_%w,.]*%.%.%.%s*%-%-%[%[[^]]*%]%]%s*%)",
  }
  local changed = false
  for _, header in ipairs(headers) do
    local count
    text, count = string.gsub(text, header, "%0" .. addition)
    if count > 0 then changed = true end
  end
  if changed then
    text = "--FIXUP 5.1; Please refactor code in this file not to use the arg parameter for var-arg functions\n" .. text
  end
  return text, changed
end
return function(text)
  local loops
  text, loops = string.gsub(text, "%f[%w]for ([ %w,_]+) in +([%w_.]+) +do%f[%W]", "for %1 in pairs( %2 ) do")
  local changed
  text, changed = vhFixupLua51Script(text)
  if loops > 0 or changed then return text end
  return false
end
)lua";

int dofilecont_VHG(lua_State* L) {
    return lua_gettop(L) - 1;
}

}  // namespace

int ScriptManager::LoadResource(lua_State* L, const char* name) {
    return LoadResourceFrom(L, name, nullptr);
}

int ScriptManager::LoadResource(lua_State* L, const char* name, const Symbol& location) {
    return LoadResourceFrom(L, name, &location);
}

int ScriptManager::LoadResourceFrom(lua_State* L, const char* name, const Symbol* location) {
    EnsureRichErrorMetatable(L);
    ReadFailure failure = ReadFailure::kNone;
    lua_pushfstring(L, "@%s", name);
    const int status = ReadAndCompile(L, name, lua_tostring(L, -1), failure, location);
    if (failure == ReadFailure::kNone) {
        lua_remove(L, -2);
    } else {
        lua_pop(L, 1);
    }
    switch (failure) {
        case ReadFailure::kCannotRead:
            lua_pushfstring(L, "Couldn't read file: %s", name);
            return LUA_ERRFILE;
        case ReadFailure::kUnencrypted:
            lua_pushfstring(L, "Unencrypted: %s", name);
            return LUA_ERRFILE;
        case ReadFailure::kCompiled:
            lua_pushfstring(L, "Compiled chunk refused: %s", name);
            return LUA_ERRFILE;
        case ReadFailure::kNone:
            break;
    }
    if (status == LUA_ERRSYNTAX) ConvertSyntaxError(L, name);
    return status;
}

bool ScriptManager::IsEncipheredScript(const void* bytes, size_t size) {
    return size >= 4 && bytes != nullptr &&
           (std::memcmp(bytes, kCompiledMarker, 4) == 0 || std::memcmp(bytes, kAnyChunkMarker, 4) == 0);
}

String ScriptManager::CheckEncipheredScript(const void* bytes, size_t size) {
    if (!IsEncipheredScript(bytes, size)) return String("not enciphered");
    if (size > 0x7FFFFFF0u) return String("damaged: too large");
    std::string text(static_cast<const char*>(bytes), size);
    const auto n = static_cast<uint32_t>(size);
    Blowfish::Initialize();
    Blowfish::Get()->Decrypt(text.data() + 4, WholeBlocksAfterMarker(n));
    const char* chunk = text.data() + 4;
    size_t chunkSize = size - 4;
    if (std::memcmp(text.data(), kCompiledMarker, 4) == 0) {
        std::memcpy(text.data(), kLuaSignature, 4);
        chunk = text.data();
        chunkSize = size;
    }
    if (IsCompiledChunk(chunk, chunkSize) && !sCompiledChunksAllowed) return String("compiled chunk");
    lua_State* L = luaL_newstate();
    if (L == nullptr) return String("damaged: no memory to compile it");
    LoadInfo info{chunk, chunkSize};
    String answer;
    if (lua_load(L, LoadInfo::Load, &info, "=script", LoadMode()) != LUA_OK) {
        const char* message = lua_tostring(L, -1);
        answer = String("damaged: ") + String(message != nullptr ? message : "does not compile");
    }
    lua_close(L);
    return answer;
}

bool ScriptManager::DoLoad(const String& name) {
    return DoLoadFrom(name, nullptr);
}

bool ScriptManager::DoLoad(const String& name, const Symbol& location) {
    return DoLoadFrom(name, &location);
}

bool ScriptManager::DoLoadFrom(const String& name, const Symbol* location) {
    lua_State* L = GetState();
    if (!L) return false;
    const int top = lua_gettop(L);
    bool ok = LoadResourceFrom(L, name.c_str(), location) == LUA_OK;
    if (ok) {
        const ScriptLimits::Run run(L, false);
        ok = lua_pcall(L, 0, 0, 0) == LUA_OK;
    }
    if (!ok) {
        lua_pop(L, 1);
    } else {
        LuaRawGetGlobal(L, "OnSetupAgent");
        const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
        if (sOnAgentCreateFuncId.capacity() == 0) sOnAgentCreateFuncId.reserve(8);
        sOnAgentCreateFuncId.push_back(ref);
        sMostRecentFile = name;
    }
    LuaRawGetGlobal(L, "vhSetErrorOnGlobalCreation");
    VHPCall(L, 0, 0);
    lua_settop(L, top);
    return ok;
}

void ScriptManager::AllowCompiledChunks(bool allow) {
    sCompiledChunksAllowed = allow;
}

bool ScriptManager::CompiledChunksAllowed() {
    return sCompiledChunksAllowed;
}

bool ScriptManager::LoadFunction(lua_State* L, const char* text, unsigned long size, const char* origin) {
    if (IsCompiledChunk(text, size) && !sCompiledChunksAllowed) {
        ReportCompiledChunk(origin ? origin : "script text");
        return false;
    }
    LoadInfo info{text, size};
    // The text names its own chunk; a terminated copy serves as the name.
    lua_pushlstring(L, text, size);
    const int status = lua_load(L, LoadInfo::Load, &info, lua_tostring(L, -1), LoadMode());
    lua_remove(L, -2);
    if (status != LUA_OK) {
        lua_pop(L, 1);
        return false;
    }
    return true;
}

void ScriptManager::EncryptInternal(void* buffer, unsigned n, const Blowfish& cipher) {
    if (n < 4) return;
    auto* bytes = static_cast<char*>(buffer);
    static constexpr char kZero[4] = {0, 0, 0, 0};
    if (std::memcmp(bytes, kLuaSignature, 4) == 0) {
        std::memcpy(bytes, kCompiledMarker, 4);
    } else if (std::memcmp(bytes, kZero, 4) == 0) {
        std::memcpy(bytes, kAnyChunkMarker, 4);
    }
    cipher.Encrypt(bytes + 4, WholeBlocksAfterMarker(n));
}

void ScriptManager::DecryptPreserveHeader(void* buffer, unsigned n, const Blowfish& cipher) {
    if (n < 4) return;
    auto* bytes = static_cast<char*>(buffer);
    cipher.Decrypt(bytes + 4, WholeBlocksAfterMarker(n));
    if (std::memcmp(bytes, kCompiledMarker, 4) == 0) std::memcpy(bytes, kLuaSignature, 4);
}

String ScriptManager::Prepare(const String&, const String&, bool, const Blowfish*, bool) { return String(); }

void ScriptManager::PushRichError(lua_State* L, const String& message, const String& file, int line) {
    luaL_checkstack(L, 3, nullptr);
    EnsureRichErrorMetatable(L);
    lua_createtable(L, 0, 3);
    lua_pushlstring(L, message.c_str(), message.size());
    lua_setfield(L, -2, "message");
    lua_pushlstring(L, file.c_str(), file.size());
    lua_setfield(L, -2, "file");
    lua_pushinteger(L, line);
    lua_setfield(L, -2, "line");
    luaL_getmetatable(L, kRichErrorMetatable);
    ScriptFinalizers::SetMetatable(L, -2);
}

bool ScriptManager::GetRichErrorInfo(lua_State* L, int index, String& message, String& file, int& line) {
    const int at = lua_absindex(L, index);
    if (!lua_getmetatable(L, at)) return false;
    luaL_getmetatable(L, kRichErrorMetatable);
    const bool rich = lua_rawequal(L, -1, -2) != 0;
    lua_pop(L, 2);
    if (!rich) return false;
    // Raw reads: the metatable is reachable from scripts, which could give it an __index that raises.
    for (const char* field : {"message", "file", "line"}) {
        lua_pushstring(L, field);
        lua_rawget(L, at);
    }
    const char* m = lua_tostring(L, -3);
    const char* f = lua_tostring(L, -2);
    message = m ? String(m) : String();
    file = f ? String(f) : String();
    line = static_cast<int>(lua_tointeger(L, -1));
    lua_pop(L, 3);
    return true;
}

bool ScriptManager::Fixup(lua_State* L, const char* text, unsigned len) {
    if (luaL_loadstring(L, kFixupChunk) != LUA_OK) {
        lua_pop(L, 1);
        return false;
    }
    if (!VHPCall(L, 0, 1)) return false;
    lua_pushlstring(L, text, len);
    if (!VHPCall(L, 1, 1)) return false;
    if (lua_type(L, -1) == LUA_TSTRING) return true;
    lua_pop(L, 1);
    return false;
}

int searcher_VHG(lua_State* L) {
    const char* name = luaL_checkstring(L, 1);
    if (ScriptManager::LoadResource(L, name) != LUA_OK) return lua_error(L);
    return 1;
}

int dofile_VHG(lua_State* L) {
    const char* name = luaL_checklstring(L, 1, nullptr);
    lua_settop(L, 1);
    if (ScriptManager::LoadResource(L, name) != LUA_OK) return lua_error(L);
    lua_callk(L, 0, LUA_MULTRET, 0, dofilecont_VHG);
    return dofilecont_VHG(L);
}

int loadfile_VHG(lua_State* L) {
    const char* name = luaL_checkstring(L, 1);
    const bool hasEnvironment = !lua_isnone(L, 2);
    if (ScriptManager::LoadResource(L, name) != LUA_OK) {
        lua_pushnil(L);
        lua_insert(L, -2);
        return 2;
    }
    if (hasEnvironment) {
        lua_pushvalue(L, 2);
        if (!lua_setupvalue(L, -2, 1)) lua_pop(L, 1);
    }
    return 1;
}

// Lua raises its errors with _longjmp. ThreadSanitizer's runtime intercepts longjmp and siglongjmp but not
// _longjmp, so each error raised inside an engine function called from a script left the frames it jumped
// over on the runtime's shadow stack of calls; after about 65,000 of them (test_script's long series of runs
// stopped at their budgets) that stack ran over into the thread's other state, the runtime crashed, and its
// crash report hung on a lock of the C library it already held. In that build the program's _longjmp stands
// in for the C library's (a definition in the program comes before the library's) and jumps through the
// intercepted longjmp, which unwinds the shadow stack to the matching _setjmp. Other builds keep the C
// library's.
#if defined(__SANITIZE_THREAD__)
#define VH_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VH_THREAD_SANITIZER 1
#endif
#endif

#ifdef VH_THREAD_SANITIZER
// Declared noreturn by the C library's header.
extern "C" void _longjmp(jmp_buf env, int value) {
    longjmp(env, value);
}
#endif
