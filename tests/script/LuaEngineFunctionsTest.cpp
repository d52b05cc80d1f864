// The engine-facing script functions: platform and build queries, shared values, clocks, memory, the
// engine's reset and callbacks, script loading, Execute, the developer functions and the take-sheet
// converter.
#include <gtest/gtest.h>
#include <lua.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/GameEngine.h"
#include "core/GameEngineEntry.h"
#include "core/ScriptRuntime.h"
#include "foundation/Metrics.h"
#include "localization/LanguageDB.h"
#include "localization/LanguageRes.h"
#include "platform/linux/LinuxSystem.h"
#include "platform/VHPlatform.h"
#include "reflection/MetaClassDescription.h"
#include "reflection/MetaOperations.h"
#include "resource/ResourcePatchSet.h"
#include "script/ScriptEngineFunctions.h"
#include "script/ScriptLimits.h"
#include "script/ScriptManagerRuntime.h"
#include "ScriptTestSupport.h"

namespace {

namespace fs = std::filesystem;

// A folder of its own under the system's temporary folder, removed with everything in it.
class TempFolder {
public:
    TempFolder() {
        char name[] = "/tmp/vh_enginefns_XXXXXX";
        mPath = mkdtemp(name) ? name : "";
    }
    ~TempFolder() {
        std::error_code ignored;
        if (!mPath.empty()) fs::remove_all(mPath, ignored);
    }
    std::string File(const std::string& name) const { return mPath + "/" + name; }
    void Write(const std::string& name, const std::string& bytes) const {
        std::ofstream(File(name), std::ios::binary) << bytes;
    }
    std::string Read(const std::string& name) const {
        std::ifstream in(File(name), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    bool Exists(const std::string& name) const { return fs::exists(File(name)); }
    const std::string& Path() const { return mPath; }

private:
    std::string mPath;
};

class LuaEngineFunctionsTest : public ScriptStateTest {
protected:
    // Runs `text` as a chunk and returns the texts of its results joined by "|" (type-tagged: "n:", "s:",
    // "b:", "nil"), or "error: ..." when it fails.
    std::string Results(const char* text) {
        const int top = lua_gettop(L);
        if (luaL_loadstring(L, text) != LUA_OK || lua_pcall(L, 0, LUA_MULTRET, 0) != LUA_OK) {
            std::string message = std::string("error: ") + lua_tostring(L, -1);
            lua_settop(L, top);
            return message;
        }
        std::string joined;
        for (int i = top + 1; i <= lua_gettop(L); ++i) {
            if (!joined.empty()) joined += "|";
            switch (lua_type(L, i)) {
                case LUA_TNUMBER: joined += "n:" + std::string(luaL_tolstring(L, i, nullptr)); lua_pop(L, 1); break;
                case LUA_TSTRING: joined += "s:" + std::string(lua_tostring(L, i)); break;
                case LUA_TBOOLEAN: joined += lua_toboolean(L, i) ? "b:true" : "b:false"; break;
                case LUA_TNIL: joined += "nil"; break;
                default: joined += luaL_typename(L, i); break;
            }
        }
        lua_settop(L, top);
        return joined;
    }
};

// ---- Build, platform and shared values --------------------------------------------------------------------

TEST_F(LuaEngineFunctionsTest, PlatformAndToolQueries) {
    EXPECT_EQ(Results("return IsEngineMac(), IsEnginePC(), IsEngineWiiU(), IsShipping(), IsToolBuild()"),
              "b:true|b:false|b:false|b:true|b:false");
    EXPECT_EQ(Results("return ToolModeSet(1, 2)"), "n:1|n:2");
    EXPECT_EQ(Results("return GetInstallPath(), RegionGetGeo(), GetDateTimeWii(), RegistryKeyExists('k')"),
              "nil|nil|s:|b:false");
    // Functions without results give nothing, so a reader gets nil.
    EXPECT_EQ(Results("return CanActivateSystemHUD(1)"), "");
    EXPECT_EQ(Results("return SetSystemInterruptionDelayTimeToDefault(4), EngineQuit('q')"), "n:4|s:q");
    GameEngine::mbRequestedQuit = false;
}

// Data shared between games through the Linux shared-data file in a temporary folder.
class SharedDataPlatform : public VHPlatform {
public:
    bool SharedData_Set(const String& group, const String& key, const String& value) override {
        return Apple_GlobalData_Set(group.c_str(), key.c_str(), value.c_str());
    }
    bool SharedData_Get(const String& group, const String& key, String& value) override {
        char text[1024];
        if (!Apple_GlobalData_Get(group.c_str(), key.c_str(), text)) return false;
        value = String(text);
        return true;
    }
};

TEST_F(LuaEngineFunctionsTest, RegistryValuesAreTypedFromTheirText) {
    TempFolder folder;
    const char* previous = std::getenv("XDG_DATA_HOME");
    const std::string kept = previous ? previous : "";
    setenv("XDG_DATA_HOME", folder.Path().c_str(), 1);
    SharedDataPlatform platform;
    VHPlatform::SetInstance(&platform);

    struct Case {
        const char* mpStored;
        const char* mpRead;
    };
    const Case cases[] = {
        {"'42'", "n:42"},     {"'-7'", "n:-7"},         {"'2.5'", "n:2.5"},          {"'TRUE'", "s:TRUE"},
        {"'12a'", "s:12a"},   {"'\\195\\169t\\195\\169'", "s:\xc3\xa9t\xc3\xa9"}, {"true", "b:true"},
        {"false", "b:false"}, {"12", "n:12"},           {"{}", "n:0"},
        // Text written by another program past the int range reads clamped.
        {"'99999999999'", "n:2147483647"}, {"'-99999999999'", "n:-2147483648"},
    };
    for (const Case& c : cases) {
        const std::string chunk = std::string("RegistrySetValue('Group', 'Value', ") + c.mpStored +
                                  ") return RegistryGetValue('Group', 'Value')";
        EXPECT_EQ(Results(chunk.c_str()), c.mpRead) << c.mpStored;
    }
    EXPECT_EQ(Results("return RegistryGetValue('Group', 'NeverStored')"), "n:0");

    VHPlatform::SetInstance(nullptr);
    if (previous) {
        setenv("XDG_DATA_HOME", kept.c_str(), 1);
    } else {
        unsetenv("XDG_DATA_HOME");
    }
}

// The build-version list lives for the whole process (an engine reset keeps it) and takes a text once: the
// script's text is in it exactly once after the call, whether an earlier run of this test in the same
// process put it there or not, and the list grew by at most that one text.
TEST_F(LuaEngineFunctionsTest, BuildVersionTextsAndSubProjects) {
    int before = 0;
    GameEngine_GetBuildVersionInfo(&before);
    Run("GameEngine_AddBuildVersionInfo('ep episode_number not specified; again episode_number not specified!')");
    Run("GameEngine_AddBuildVersionInfo('ep episode_number not specified; again episode_number not specified!')");
    lua_getglobal(L, "GameEngine_GetBuildVersionInfo");
    lua_call(L, 0, 1);
    const int count = int(lua_rawlen(L, -1));
    EXPECT_TRUE(count == before || count == before + 1) << before << " then " << count;
    int found = 0;
    for (int i = 1; i <= count; ++i) {
        lua_rawgeti(L, -1, i);
        if (const char* text = lua_tostring(L, -1)) found += std::string(text) == "ep 101*; again 101*!" ? 1 : 0;
        lua_pop(L, 1);
    }
    EXPECT_EQ(found, 1);
    lua_settop(L, 0);

    ResourcePatchSet middle(Symbol("b"), 0);
    EXPECT_EQ(Results("return GetSubProjectExists('a/b/c'), GetSubProjectExists('b'), GetSubProjectExists('c')"),
              "b:true|b:true|b:false");
}

TEST_F(LuaEngineFunctionsTest, GameNameIsCutAtACharacterBoundary) {
    // 510 ASCII bytes and a two-byte character do not fit 511 bytes: the character is left out whole.
    Run("GameSetName(string.rep('a', 510) .. '\\195\\169')");
    EXPECT_EQ(std::string(GameEngine::GetGameName()), std::string(510, 'a'));
    Run("GameSetName('Rivers')");
    EXPECT_EQ(Results("return GameGetName()"), "s:Rivers");
    Run("GameSetName(nil)");
    EXPECT_EQ(Results("return GameGetName()"), "s:");
}

// ---- Clocks, time scale and memory ------------------------------------------------------------------------

class SteppedClock : public TimeSource {
public:
    uint64_t GetTicks() override { return mTicks; }
    Timebase GetTimebase() override { return {1, 1}; }
    void SleepMilliseconds(int) override {}
    int64_t GetCalendarSeconds() override { return 0; }
    uint64_t mTicks = 1000;
};

TEST_F(LuaEngineFunctionsTest, SetTimeScaleClampsAndRaisesReset) {
    const float keep = Metrics::mScale;
    const struct {
        const char* mpArgument;
        float mScale;
    } cases[] = {{"-1", 0.0f}, {"10", 10.0f}, {"25", 10.0f}, {"2.5", 2.5f}, {"0/0", 0.0f}};
    for (const auto& c : cases) {
        Metrics::mbReset = false;
        Run((std::string("SetTimeScale(") + c.mpArgument + ")").c_str());
        EXPECT_EQ(Metrics::mScale, c.mScale) << c.mpArgument;
        EXPECT_TRUE(Metrics::mbReset) << c.mpArgument;
    }
    Metrics::mScale = keep;
}

TEST_F(LuaEngineFunctionsTest, PerformanceMarkFollowsTheHostClock) {
    SteppedClock clock;
    TimeStamp::SetTimeSource(&clock);
    EXPECT_EQ(Results("return PerfReset(7)"), "n:7");
    clock.mTicks += 500000000;
    EXPECT_EQ(Results("return PerfElapsed('x')"), "s:x|n:0.5");
    clock.mTicks += 250000000;
    EXPECT_EQ(Results("return PerfElapsedAndReset()"), "n:0.75");
    EXPECT_EQ(Results("return PerfElapsed()"), "n:0");
    TimeStamp::SetTimeSource(nullptr);
}

TEST(ReclaimByteCount, SixtyFourBitProductClampedToThirtyTwoBits) {
    const struct {
        double mMegabytes;
        uint32_t mBytes;
    } cases[] = {{4, 4194304u}, {4.9, 4194304u}, {4095, 4293918720u}, {4096, 0xFFFFFFFFu},
                 {1e9, 0xFFFFFFFFu}, {-1, 0u}, {0, 0u}};
    for (const auto& c : cases) EXPECT_EQ(ScriptEngineFunctions::ReclaimByteCount(c.mMegabytes), c.mBytes) << c.mMegabytes;
}

std::vector<std::pair<char, uint32_t>> gReclaims;

// The script functions send the clamped byte count to the heap and the video-memory reclaim.
TEST_F(LuaEngineFunctionsTest, ReclaimFunctionsAskForTheirByteCounts) {
    gReclaims.clear();
    ScriptEngineFunctions::SetReclaimFunctions([](uint32_t bytes) { gReclaims.push_back({'h', bytes}); },
                                               [](uint32_t bytes) { gReclaims.push_back({'v', bytes}); });
    Run("MemoryReclaimHeap(4) MemoryReclaimHeap(4096) MemoryReclaimHeap(-1) MemoryReclaimVram(4)");
    ScriptEngineFunctions::SetReclaimFunctions(nullptr, nullptr);
    const std::vector<std::pair<char, uint32_t>> expected = {
        {'h', 4194304u}, {'h', 0xFFFFFFFFu}, {'h', 0u}, {'v', 4194304u}};
    EXPECT_EQ(gReclaims, expected);
}

// ---- Reset, callbacks and the agent set-up list ----------------------------------------------------------------

TEST_F(LuaEngineFunctionsTest, ResetKeepsUserBits) {
    const GameEngine::ResetCode keep = GameEngine::GetResetCode();
    GameEngine::SetResetCodeRaw(0x40);
    EXPECT_EQ(Results("return GetResetCode()"), "n:3");
    Run("SetResetUserBit(3, true) SetResetUserBit(9, true) ResetEngine()");
    EXPECT_EQ(GameEngine::GetResetCode(), 0x20u | (1u << 11));
    EXPECT_TRUE(GameEngine::GetReset());
    EXPECT_EQ(Results("return GetResetCode(), GetResetUserBit(3), GetResetUserBit(9), GetResetUserBit(-1)"),
              "n:2|b:true|b:false|b:false");
    GameEngine::SetResetCodeRaw(0);
    EXPECT_EQ(Results("return GetResetCode()"), "n:1");
    GameEngine::SetReset(false);
    GameEngine::SetResetCodeRaw(static_cast<int>(keep));
}

TEST_F(LuaEngineFunctionsTest, AgentSetupListAddsRemovesAndSkipsEmptyEntries) {
    ScriptManager::sOnAgentCreateFuncId.clear();
    Run("calls = 0 function f(agent) calls = calls + agent.n end "
        "EngineAddOnAgentSetupCallback(f) EngineAddOnAgentSetupCallback(f) EngineAddOnAgentSetupCallback(nil) "
        "EngineAddOnAgentSetupCallback()");
    ASSERT_EQ(ScriptManager::sOnAgentCreateFuncId.size(), 4u);
    EXPECT_EQ(ScriptManager::sOnAgentCreateFuncId[2], -1);
    EXPECT_EQ(ScriptManager::sOnAgentCreateFuncId[3], -1);

    lua_newtable(L);
    lua_pushinteger(L, 5);
    lua_setfield(L, -2, "n");
    EXPECT_EQ(ScriptEngineFunctions::CallOnAgentSetupFunctions(L, -1), 2);
    EXPECT_EQ(lua_gettop(L), 1);
    lua_settop(L, 0);
    EXPECT_EQ(Global("calls"), "10");

    EXPECT_EQ(Results("return EngineRemoveOnAgentSetupCallback(f)"), "b:true");
    EXPECT_EQ(ScriptManager::sOnAgentCreateFuncId.size(), 3u);
    EXPECT_EQ(Results("return EngineRemoveOnAgentSetupCallback(f), EngineRemoveOnAgentSetupCallback(f)"),
              "b:true|b:false");
    EXPECT_EQ(Results("return EngineRemoveOnAgentSetupCallback(f)"), "b:false");
    EXPECT_EQ(ScriptManager::sOnAgentCreateFuncId.size(), 2u);
    // No argument is nil: it matches only an entry added without a function, never the first entry.
    ScriptManager::sOnAgentCreateFuncId.clear();
    Run("EngineAddOnAgentSetupCallback(f)");
    EXPECT_EQ(Results("return EngineRemoveOnAgentSetupCallback()"), "b:false");
    EXPECT_EQ(ScriptManager::sOnAgentCreateFuncId.size(), 1u);
}

// A set-up function that removes a later one: the removed entry is not called, and its released
// registry slot is never called in its place.
TEST_F(LuaEngineFunctionsTest, AgentSetupSkipsEntriesRemovedDuringTheWalk) {
    ScriptManager::sOnAgentCreateFuncId.clear();
    Run("order = '' function second() order = order .. 'second' end "
        "function first() order = order .. 'first' EngineRemoveOnAgentSetupCallback(second) "
        "keep = {function() order = order .. 'stranger' end} end "
        "EngineAddOnAgentSetupCallback(first) EngineAddOnAgentSetupCallback(second)");
    lua_newtable(L);
    EXPECT_EQ(ScriptEngineFunctions::CallOnAgentSetupFunctions(L, -1), 1);
    lua_settop(L, 0);
    EXPECT_EQ(Global("order"), "first");
    ScriptManager::sOnAgentCreateFuncId.clear();
}

TEST_F(LuaEngineFunctionsTest, SuspendCallbackIsAFunctionOrTheNameOfOne) {
    ScriptManagerRuntime::Install();
    Run("told = '' function onSuspend(s) told = told .. tostring(s) end settings = {}");
    struct Case {
        const char* mpRegister;
        const char* mpTold;
    };
    const Case cases[] = {
        {"RegisterSuspendCallback('onSuspend')", "truefalse"},
        {"RegisterSuspendCallback(function(s) told = told .. (s and 'T' or 'F') end)", "TF"},
        {"RegisterSuspendCallback('settings')", ""},
        {"RegisterSuspendCallback(onSuspend) RegisterSuspendCallback(42)", ""},
    };
    for (const Case& c : cases) {
        Run((std::string(c.mpRegister) + " told = ''").c_str());
        GameEngine::SetSuspendGameLoop(true);
        GameEngine::SetSuspendGameLoop(false);
        EXPECT_EQ(Global("told"), c.mpTold) << c.mpRegister;
    }
    GameEngine::SetSuspendLuaCallback(String());
    ScriptRuntime::Install(nullptr);
}

// ---- Script loading and execution ----------------------------------------------------------------------

TEST_F(LuaEngineFunctionsTest, DoStringGivesTheTextsOfItsResults) {
    EXPECT_EQ(Results("return DoString(\"return 1, 'a'\")"), "s:1|s:a");
    EXPECT_EQ(Results("return DoString('return')"), "");
}

TEST_F(LuaEngineFunctionsTest, GetTextFileContentsTrimsLineEndsAndStopsAtZero) {
    ResourceFinder::GetMasterLocator()->AddSet(Symbol("shipped"), 0, Ptr<ResourceLogicalLocation>(mpShipped));
    mpShipped->Put("ends.txt", "x\r\n\n");
    mpShipped->Put("zero.txt", std::string("a\0b", 3));
    mpShipped->Put("empty.txt", "");
    const struct {
        const char* mpCall;
        const char* mpText;
    } cases[] = {
        {"GetTextFileContents('ends.txt')", "s:x"},
        {"GetTextFileContents('ends.txt', true)", "s:x\r\n\n"},
        {"GetTextFileContents('ends.txt', false)", "s:x"},
        {"GetTextFileContents('zero.txt', true)", "s:a"},
        {"GetTextFileContents('empty.txt')", "s:"},
        {"GetTextFileContents('missing.txt')", "s:"},
        {"GetTextFileContents()", "s:"},
    };
    for (const auto& c : cases) EXPECT_EQ(Results((std::string("return ") + c.mpCall).c_str()), c.mpText) << c.mpCall;
}

// A file is read once into the script's own memory, so it counts against the memory budget; one larger than
// what the budget leaves (after a full collection) is refused with a script error before it is read.
TEST_F(LuaEngineFunctionsTest, GetTextFileContentsKeepsWithinTheMemoryBudget) {
    constexpr int64_t kMB = 1024 * 1024;
    ResourceFinder::GetMasterLocator()->AddSet(Symbol("shipped"), 0, Ptr<ResourceLogicalLocation>(mpShipped));
    mpShipped->Put("big.txt", std::string(4 * kMB, 'b'));
    mpShipped->Put("small.txt", std::string(64 * 1024, 's') + "\n");
    lua_gc(L, LUA_GCCOLLECT, 0);
    const int64_t before = ScriptLimits::GetLuaBytes();
    const int64_t refusals = ScriptLimits::GetMemoryRefusals();
    // Room for a 4 MB file read into a block and made a string, once garbage is collected.
    ScriptLimits::SetMemoryBudget(before + 9 * kMB);
    {
        const ScriptLimits::Run run(L, false);
        EXPECT_EQ(Results("kept = GetTextFileContents('big.txt') return #kept"), "n:4194304");
        EXPECT_GE(ScriptLimits::GetLuaBytes() - before, 4 * kMB);
        // With the first kept, the second does not fit: refused, naming the file.
        EXPECT_EQ(Results("local ok, e = pcall(GetTextFileContents, 'big.txt') return ok, e"),
                  "b:false|s:not enough memory: big.txt has 4194304 bytes, more than the script memory budget leaves");
        EXPECT_EQ(Results("return #GetTextFileContents('small.txt')"), "n:65536");
        // Once the first is garbage, the collection makes room again.
        EXPECT_EQ(Results("kept = nil return #GetTextFileContents('big.txt')"), "n:4194304");
    }
    EXPECT_EQ(ScriptLimits::GetMemoryRefusals() - refusals, 1);
    ScriptLimits::SetMemoryBudget(ScriptLimits::kDefaultMemoryBudgetMB * kMB);
}

// The run-time description of "ScriptEnum:<name>", or null.
MetaClassDescription* FindScriptEnum(const char* name) {
    const std::string wanted = std::string("ScriptEnum:") + name;
    for (int i = 0; i < MetaClassDescription::GetDescriptionCount(); ++i) {
        MetaClassDescription* d = MetaClassDescription::GetDescriptionAt(i);
        if (d->mpTypeName && wanted == d->mpTypeName) return d;
    }
    return nullptr;
}

// The names of the enumeration's values in list order, each followed by ";" (flag 0x400) or "?".
std::string ScriptEnumValues(MetaClassDescription* d) {
    MetaMemberDescription* member = d->GetMemberDescription("mCurValue");
    if (!member) return "no member";
    std::string values;
    for (MetaEnumDescription* v = member->mpValues; v; v = v->mpNext) {
        values += v->mpName;
        values += v->mFlags == 0x400u ? ";" : "?";
    }
    return values;
}

TEST_F(LuaEngineFunctionsTest, ScriptEnumKeepsItsFirstValuesInOrder) {
    Run("ScriptEnumSetValues('Mood', 'calm', 'angry', 'sad') ScriptEnumSetValues('Mood', 'other')");
    MetaClassDescription* d = FindScriptEnum("Mood");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(MetaClassDescription::FindMetaClassDescription(d->mHash), d);
    EXPECT_EQ(d->mClassFlags.load() & 0x860cu, 0x860cu);
    EXPECT_EQ(d->GetMemberDescription("mCurValue")->mFlags, 0x480u);
    EXPECT_EQ(ScriptEnumValues(d), "calm;angry;sad;");
    EXPECT_NE(d->GetOperationSpecialization(eMetaOpToString), nullptr);

    // The reflection teardown frees the run-time description with its records; a later declaration is new.
    MetaClassDescription::Shutdown();
    Run("ScriptEnumSetValues('Mood', 'other')");
    d = FindScriptEnum("Mood");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(ScriptEnumValues(d), "other;");
    // A declared enumeration stays for the rest of the process: the teardown frees this one too, so that no
    // later test (or a second run of this one) finds "Mood" declared already.
    MetaClassDescription::Shutdown();
    EXPECT_EQ(FindScriptEnum("Mood"), nullptr);
}

TEST_F(LuaEngineFunctionsTest, CurrentScriptNameAndInertFunctions) {
    Run("ScriptManagerSetCurrentScriptName('boot.lua')");
    EXPECT_EQ(Results("return ScriptManagerGetCurrentScriptName(1)"), "n:1|s:boot.lua");
    ScriptManager::sMostRecentFile = String();
    // Each inert developer function as its stack convention says: clears, keeps, or false.
    EXPECT_EQ(Results("return select('#', Trace('f', true)) + select('#', Print('x')) + select('#', LuaSTFU(1)) + "
                      "select('#', ProfilerToggleDisplay(1)) + select('#', DisableStats(2)) + select('#', QMRSendTracking(3))"),
              "n:0");
    EXPECT_EQ(Results("return GameMode(1, 'a')"), "n:1|s:a");
    EXPECT_EQ(Results("return PlovFunc(3), PlovFunc3(4)"), "n:3|n:4");
    EXPECT_EQ(Results("return DeveloperKeyPressed(1), GameComm_Send('x')"), "b:false|b:false");
}

TEST_F(LuaEngineFunctionsTest, ExecuteStartsOnlyAllowListedProgramsWithoutAShell) {
    TempFolder folder;
    const std::string program = folder.File("record-args");
    folder.Write("record-args", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.out\"\nexit 3\n");
    ASSERT_EQ(chmod(program.c_str(), 0700), 0);

    ScriptEngineFunctions::SetExecuteAllowList({});
    EXPECT_EQ(Results(("return Execute('" + program + " a;b')").c_str()), "n:-1");
    EXPECT_FALSE(folder.Exists("record-args.out"));

    ScriptEngineFunctions::SetExecuteAllowList({String(program.c_str())});
    EXPECT_EQ(Results(("return Execute('" + program + "', 'a;b  $(x)\t`y`')").c_str()), "n:768");
    EXPECT_EQ(folder.Read("record-args.out"), "a;b\n$(x)\n`y`\n");
    // Another program, or the allowed one named differently, is refused.
    EXPECT_EQ(Results("return Execute('/bin/true')"), "n:-1");
    EXPECT_EQ(Results(("return Execute('" + folder.Path() + "/./record-args')").c_str()), "n:-1");
    EXPECT_EQ(Results("return Execute('')"), "n:-1");
    ScriptEngineFunctions::SetExecuteAllowList({String(folder.File("absent").c_str())});
    EXPECT_EQ(Results(("return Execute('" + folder.File("absent") + "')").c_str()), "n:-1");
    ScriptEngineFunctions::SetExecuteAllowList({});
}

// ---- The take-sheet converter ------------------------------------------------------------------------------

TEST(TakeSheetConverter, CommaRowsContinueTheExchangeNumbering) {
    ScriptEngineFunctions::TakeSheetConverter converter(true);
    const char* rows[] = {
        "intro.wav,EXA,11,12,\n",  // an exchange row with a file of its own
        ",,hi,,\n",                // dialog line of column 2 only
        "next.wav,,,yo,\n",        // numbering goes on: EXA_2
        "no separator\n",          // no fields: nothing
        ",,,,only trailing\n",     // the text after the last separator is not a field
        "late.wav,EXB,7,\n",       // a new exchange restarts at 1
    };
    for (const char* row : rows) converter.ConvertRow(row, std::strlen(row));
    EXPECT_EQ(converter.mRemapOut,
              "MorvetFile\tintro.wav\tEXA_1\nMorvetFile\tnext.wav\tEXA_2\nMorvetFile\tlate.wav\tEXB_1\n");
    EXPECT_EQ(converter.mDialogOut,
              "Exchange\tEXA_1\tLine ID\t11\t11\t\n"
              "Exchange\tEXA_1\tLine ID\t12\t12\t\n"
              "Exchange\tEXA_1\tLine ID\t11\thi\t\n"
              "Exchange\tEXA_2\tLine ID\t12\tyo\t\n"
              "Exchange\tEXB_1\tLine ID\t7\t7\t\n");
}

TEST(TakeSheetConverter, ColumnsTheExchangeRowLacksReadEmpty) {
    ScriptEngineFunctions::TakeSheetConverter converter(false);
    const char* rows[] = {"EX\tf.wav\t\n", "\tg.wav\ta\tb\tc\t\n"};
    for (const char* row : rows) converter.ConvertRow(row, std::strlen(row));
    EXPECT_EQ(converter.mRemapOut, "MorvetFile\tf.wav\tEX_1\nMorvetFile\tg.wav\tEX_2\n");
    EXPECT_EQ(converter.mDialogOut,
              "Exchange\tEX_2\tLine ID\t\ta\t\nExchange\tEX_2\tLine ID\t\tb\t\nExchange\tEX_2\tLine ID\t\tc\t\n");
}

TEST_F(LuaEngineFunctionsTest, PlovFunc2ConvertsTheSheetsOfItsFolder) {
    // A loaded language database holding one line, with a German and an English variant; the database
    // plays English.
    LanguageDB db;
    db.miUniqueID = 5;
    db.mProjectID = uint32_t(GameEngine::mProjectID);
    const uint32_t known = LanguageRes::ConstructID(db.mProjectID, 5, 1);
    const std::string knownText = std::to_string(known);
    const std::string unknownText = std::to_string(known + 1);
    LanguageRes& line = db.mLanguageResources[known];
    line.mID = known;
    LanguageResLocal german, english;
    german.mText = "Hallo";
    german.mLocalInfo.SetLanguage(LocalizeInfo::eLanguage_German);
    english.mText = "Hello";
    english.mLocalInfo.SetLanguage(LocalizeInfo::eLanguage_English);
    line.mLocalData.Push_Back(german);
    line.mLocalData.Push_Back(english);
    db.mActiveLocalizations.SetLanguage(LocalizeInfo::eLanguage_English);
    db.mbActiveLocalizationsValid = true;
    db.AddToGlobalList();

    TempFolder folder;
    folder.Write("script_corvane_B_takesheet.csv", "a.wav,EX," + knownText + "," + unknownText +
                                                       ",\n,,hello,bye,\nb.wav,,,\nrow without separator\n");
    folder.Write("script_corvane_G_takesheet.tsv", "GX\tg.wav\t\n");

    // Unset folder: nothing is converted.
    ScriptEngineFunctions::SetTakeSheetFolder(String());
    EXPECT_EQ(Results("return PlovFunc2(5)"), "n:5");
    EXPECT_FALSE(folder.Exists("MorvetRemapper_b.txt"));

    ScriptEngineFunctions::SetTakeSheetFolder(String(folder.Path().c_str()));
    EXPECT_EQ(Results("return PlovFunc2()"), "");
    EXPECT_EQ(folder.Read("MorvetRemapper_b.txt"), "MorvetFile\ta.wav\tEX_1\nMorvetFile\tb.wav\tEX_2\n");
    // The known line carries its English text; an id no database holds carries the empty text.
    const std::string knownLine = "Exchange\tEX_1\tLine ID\t" + knownText + "\t";
    const std::string unknownLine = "Exchange\tEX_1\tLine ID\t" + unknownText + "\t";
    EXPECT_EQ(folder.Read("DialogEditorData_b.txt"), knownLine + knownText + "\tHello\n" +
                                                         unknownLine + unknownText + "\t\n" +
                                                         knownLine + "hello\tHello\n" + unknownLine + "bye\t\n");
    EXPECT_EQ(folder.Read("MorvetRemapper_g.txt"), "MorvetFile\tg.wav\tGX_1\n");
    // Missing sheets are skipped without outputs.
    EXPECT_FALSE(folder.Exists("MorvetRemapper_c.txt"));
    EXPECT_FALSE(folder.Exists("DialogEditorData_i.txt"));
    ScriptEngineFunctions::SetTakeSheetFolder(String());
}

}  // namespace
