// Calls the registered script functions of every built collection with argument lists the input chooses
// (how many, and of which kinds: nil, booleans, numbers, texts, tables, Symbols, resource tables and
// functions), through the engine's Lua state, now and then letting a frame carry out a pending save-game
// request. No call may crash, leave the stack unbalanced or trip a sanitizer; a Lua error is an allowed
// outcome of a call.
//
// Everything runs over a scratch folder that is the user's folder and the only location the resource
// finder knows, so saves, copies and deletions stay inside it. A second folder outside it, named by the
// input's addresses outright, through ".." and through a link in the user's folder, must hold after every
// input what it held before. Functions that would reach beyond the
// process's scratch state are not called: see kNotCalled.
#include <lua.hpp>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../../tests/script/SystemBindingsWorld.h"
#include "script/LuaFunctionRegistration.h"
#include "FuzzSupport.h"

namespace {

// Functions that end or reset the process, break into a debugger, open locations over arbitrary folders
// (after which file functions could reach them), run input text as script code, or reach other programs,
// the network or the desktop.
const char* const kNotCalled[] = {
    "EngineQuit", "ResetEngine", "ResetSystemHardware", "BreakIntoDebugger",
    "ResourceCreateConcreteDirectoryLocation", "ResourceCreateConcreteArchiveLocation",
    "ResourceLocationInjectIntoResourceSystem", "DoString", "Execute", "DoLoad", "LoadScript",
    "ToolComm_Connect", "GameComm_Send", "PlatformOpenURL", "PlatformOpenStore",
    "PlatformIsConnectedToInternet", "PlatformMountExternalUserSpace", "PlatformRequestSignIn",
    "ShowPasswordBox", "ShowGenericTextBox", "ShowSignInUI",
};

struct Callable {
    const char* mpName;
    lua_CFunction mpFunction;
};

std::vector<Callable> gCallables;

// The functions to call, in registration order (the same for every input).
bool CollectCallables() {
    for (const ScriptManager::RegisteredCollection& collection : ScriptManager::GetRegisteredCollections()) {
        for (const LuaFunctionRegObject* record = collection.mpCollection->mpFirst; record; record = record->mpNext) {
            bool called = true;
            for (const char* name : kNotCalled)
                if (std::strcmp(name, record->mpName) == 0) called = false;
            if (called) gCallables.push_back({record->mpName, record->mpFunction});
        }
    }
    Check(!gCallables.empty());
    return true;
}

// Each input starts from a fresh world, so that a finding replays alone: a saved game, a bundle and a
// property set whose tables calls may be given, and a function to hand over.
void StartWorld(SystemBindingsWorld& world) {
    Check(world.Start());
    lua_State* L = world.L;
    Check(luaL_dostring(L, "if SaveGame then SaveGame('fuzz') end "
                           "fuzzSet = SaveLoadGetRuntimeProperties and SaveLoadGetRuntimeProperties('fuzz') "
                           "function fuzzFunction(...) return ... end") == LUA_OK);
    lua_pushstring(L, "fuzz.bundle");
    Handle<ResourceBundle> bundle = ScriptManager::GetResourceHandle<ResourceBundle>(L, -1);
    lua_pop(L, 1);
    ScriptManager::PushHandle(L, bundle);
    LuaRawSetGlobal(L, "fuzzBundle");
}

// The input, read from the front; zeros once it is used up.
struct Reader {
    const uint8_t* mpData;
    size_t mSize;
    size_t mAt = 0;
    bool Done() const { return mAt >= mSize; }
    uint8_t Byte() { return mAt < mSize ? mpData[mAt++] : 0; }
    std::string Text(size_t length) {
        std::string text;
        while (length-- > 0 && !Done()) text.push_back(static_cast<char>(Byte()));
        return text;
    }
};

// The user's folder as its path (FileFindFirst takes it).
std::string gFolder;

// Texts the functions recognise: names of resources that exist, masks, extensions, the user's folder.
const char* const kWords[] = {
    "fuzz", "fuzz.bundle", "slot", "notes.prop", "default.save", "x.lua", "*.bundle", "*", "?", "prop",
    "PropertySet", "bundle", "lua", "OnFuzzSaved", "", ".", "..", "../x", "a/b!c.d", "<User>/", "\xff\xfe",
    "logical:<User>/made.prop", "logical:<User>/../made.prop", "vhcache:made.prop", "made.prop", "keep.prop",
    "http://127.0.0.1:9/keep.prop", "winexe:/x/keep.prop", "memory:keep.prop"};

// The folder outside the user's, made once per process, and the addresses that name it.
std::string gOutside;
std::vector<std::string> gOutsideAddresses;

void MakeOutsideFolder() {
    char folder[] = "/tmp/vh-outside-XXXXXX";
    Check(mkdtemp(folder) != nullptr);
    gOutside = folder;
    std::ofstream(gOutside + "/keep.prop") << "outside";
    std::ofstream(gOutside + "/notes.txt") << "outside notes";
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(gOutside, ignored);
    });
}

std::string OutsideContents() {
    std::string listing;
    for (const std::filesystem::directory_entry& entry : std::filesystem::recursive_directory_iterator(gOutside)) {
        std::ifstream in(entry.path(), std::ios::binary);
        listing += entry.path().string() + "=" +
                   std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()) + "\n";
    }
    return listing;
}

void PushArgument(lua_State* L, Reader& in) {
    switch (in.Byte() % 12) {
        case 0: lua_pushnil(L); break;
        case 1: lua_pushboolean(L, in.Byte() & 1); break;
        case 2: {
            uint32_t bits = 0;
            for (int i = 0; i < 4; ++i) bits = (bits << 8) | in.Byte();
            float value;
            std::memcpy(&value, &bits, sizeof value);
            lua_pushnumber(L, value);
            break;
        }
        case 3: lua_pushinteger(L, static_cast<int8_t>(in.Byte())); break;
        case 4: {
            const std::string text = in.Text(in.Byte() % 24);
            lua_pushlstring(L, text.data(), text.size());
            break;
        }
        case 5: lua_pushstring(L, kWords[in.Byte() % (sizeof kWords / sizeof kWords[0])]); break;
        case 6: {
            // The user's folder, or an address of the folder outside it.
            const uint8_t pick = in.Byte();
            const std::string& text = (pick & 1) ? gOutsideAddresses[(pick >> 1) % gOutsideAddresses.size()] : gFolder;
            lua_pushlstring(L, text.data(), text.size());
            break;
        }
        case 7: {
            // A table of a few words and numbers, under number and text keys.
            lua_newtable(L);
            const int count = in.Byte() % 4;
            for (int i = 1; i <= count; ++i) {
                lua_pushstring(L, kWords[in.Byte() % (sizeof kWords / sizeof kWords[0])]);
                if (in.Byte() & 1)
                    lua_rawseti(L, -2, i);
                else
                    lua_setfield(L, -2, (i & 1) ? "k" : "v");
            }
            break;
        }
        case 8: ScriptManager::PushSymbol(L, Symbol(kWords[in.Byte() % (sizeof kWords / sizeof kWords[0])])); break;
        case 9: LuaRawGetGlobal(L, (in.Byte() & 1) ? "fuzzSet" : "fuzzBundle"); break;
        case 10: LuaRawGetGlobal(L, "fuzzFunction"); break;
        default: ScriptManager::PushVector3(L, Vector3(1, 2, 3)); break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = CollectCallables();
    (void)ready;
    static const std::string outsideBefore = (MakeOutsideFolder(), OutsideContents());
    SystemBindingsWorld world;
    StartWorld(world);
    gFolder = world.FolderText();
    // The user's folder's link to the outside folder, and the addresses of that folder.
    std::filesystem::create_directory_symlink(gOutside, world.mRoot + "/link");
    const std::string name = std::filesystem::path(gOutside).filename().string();
    gOutsideAddresses = {"file:" + gOutside + "/keep.prop", "file:" + gOutside + "/made.prop",
                         "file:" + gOutside + "/notes.txt", "file:" + gFolder + "../" + name + "/keep.prop",
                         "file:" + gFolder + "link/keep.prop", "file:" + gFolder + "link/made.prop"};
    lua_State* L = world.L;
    Reader in{data, size};
    for (int call = 0; call < 24 && !in.Done(); ++call) {
        const uint8_t choice = in.Byte();
        if (choice == 0xff) {
            // A frame: a pending load or new game is carried out (the script it names is only recorded).
            SaveLoadManager::Update();
            continue;
        }
        const Callable& callable = gCallables[(choice << 8 | in.Byte()) % gCallables.size()];
        const int base = lua_gettop(L);
        lua_pushcfunction(L, callable.mpFunction);
        const int count = in.Byte() % 6;
        for (int i = 0; i < count; ++i) PushArgument(L, in);
        lua_pcall(L, count, LUA_MULTRET, 0);
        lua_settop(L, base);
        Check(lua_gettop(L) == base);
    }
    world.Stop();
    Check(OutsideContents() == outsideBefore);
    return 0;
}
