#include "script/ScriptManager.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include "core/GameEngine.h"
#include "foundation/Metrics.h"
#include "reflection/Console.h"
#include "reflection/properties/PropertySet.h"
#include "resource/address/ResourceAddress.h"
#include "resource/HandleObjectInfo.h"
#include "resource/ObjCacheMgr.h"
#include "script/LuaFunctionRegistration.h"
#include "script/LuaHeap.h"
#include "ScriptTestSupport.h"

namespace {

using ScriptManagerTest = ScriptStateTest;

TEST_F(ScriptManagerTest, PrintIsSilentAndErrorMarksTheLineAndContinues) {
    ConsoleBase console;
    ConsoleBase* previous = ConsoleBase::pgCon;
    ConsoleBase::pgCon = &console;
    console.mLevel = 3;

    testing::internal::CaptureStdout();
    EXPECT_EQ(Run("results = select('#', print('hello')); error('x'); after = true"), "");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(Global("results"), "0");
    EXPECT_EQ(Global("after"), "true");
    EXPECT_EQ(console.mLevel, 0);
    ASSERT_NE(console.mpCategory, nullptr);
    EXPECT_STREQ(console.mpCategory, "ScriptError");
    ConsoleBase::pgCon = previous;
}

TEST_F(ScriptManagerTest, ReplacedAndAddedGlobals) {
    const char* checks[] = {
        "return string.gfind == string.gmatch",
        "return math.mod == math.fmod",
        "return unpack == table.unpack",
        "return loadstring == load",
        "return debug.traceback('anything') == ''",
        "return math.log10(1000) == 3",
        "return #package.searchers == 2",
        "return loaded == false and sceneOpenedFromTool == false",
        "return _vhbCollectGlobals == true",
        "return type(vhSetErrorOnGlobalCreation) == 'function' and type(vhDoSystemFile) == 'function'",
        "return type(vhAgttemptToWriteReadOnlyTable) == 'function'",
        "return load('return 1 + 1')() == 2",
        // compiled chunks do not load through Lua's own load, whatever mode is asked for
        "return load(string.dump(function() return 1 end), 'x', 'b') == nil",
    };
    for (const char* check : checks) {
        SCOPED_TRACE(check);
        ASSERT_EQ(luaL_loadstring(L, check), LUA_OK);
        ASSERT_EQ(lua_pcall(L, 0, 1, 0), LUA_OK) << lua_tostring(L, -1);
        EXPECT_TRUE(lua_toboolean(L, -1));
        lua_settop(L, 0);
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, ScriptManager::GetRefY());
    EXPECT_STREQ(lua_tostring(L, -1), "y");
    lua_settop(L, 0);
}

TEST_F(ScriptManagerTest, MathRandomFollowsTheEngineGenerator) {
    EXPECT_EQ(Run("math.randomseed(0); a, b, c = math.random(1000), math.random(1000), math.random(1000)"), "");
    EXPECT_EQ(Global("a"), "787");
    EXPECT_EQ(Global("b"), "111");
    EXPECT_EQ(Global("c"), "619");
    EXPECT_EQ(Run("math.randomseed(0); local x = math.random(1000); math.randomseed(0); same = math.random(1000) == x"), "");
    EXPECT_EQ(Global("same"), "true");

    struct Case {
        const char* call;
        const char* error;
    };
    const Case cases[] = {
        {"math.random(5, 4)", "bad argument #2 to 'random' (interval is empty)"},
        {"math.random(0)", "bad argument #1 to 'random' (interval is empty)"},
        {"math.random(1, 2, 3)", "wrong number of arguments"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        EXPECT_NE(Run(c.call).find(c.error), std::string::npos) << Run(c.call);
    }

    EXPECT_EQ(Run("for i = 1, 200 do\n"
                  "  local v = math.random(-2^31, 2^31 - 1)\n"
                  "  assert(v >= -2^31 and v <= 2^31 - 1 and v == math.floor(v))\n"
                  "  local f = math.random()\n"
                  "  assert(f >= 0 and f < 1)\n"
                  "  local w = math.random(0, 2^40)\n"
                  "  assert(w >= 0 and w < 2^32)\n"
                  "end"),
              "");
}

int luaTestAnswer(lua_State* L) {
    lua_pushinteger(L, 42);
    return 1;
}
int luaTestOther(lua_State* L) {
    lua_pushinteger(L, 7);
    return 1;
}
LuaFunctionCollection gLuaCollectionTestGlobals;
LuaFunctionRegObject luaTestAnswerRegObject(gLuaCollectionTestGlobals, luaTestAnswer, "TestAnswer");
LuaFunctionRegObject luaTestOtherRegObject(gLuaCollectionTestGlobals, luaTestOther, "TestOther");
LuaFunctionCollection gLuaCollectionstring("string");
LuaFunctionRegObject luaTestStringRegObject(gLuaCollectionstring, luaTestAnswer, "testanswer");
LuaFunctionCollection gLuaCollectionEmpty;

TEST_F(ScriptManagerTest, CollectionsAreEnteredIntoEveryNewState) {
    // Records sit in reverse construction order.
    ASSERT_EQ(gLuaCollectionTestGlobals.mpFirst, &luaTestOtherRegObject);
    EXPECT_EQ(luaTestOtherRegObject.mpNext, &luaTestAnswerRegObject);
    EXPECT_EQ(luaTestAnswerRegObject.mpNext, nullptr);

    ASSERT_TRUE(ScriptManager::AddExtraCollection(&gLuaCollectionTestGlobals));
    ASSERT_TRUE(ScriptManager::AddExtraCollection(&gLuaCollectionstring));
    ASSERT_TRUE(ScriptManager::AddExtraCollection(&gLuaCollectionEmpty));
    for (int build = 0; build < 2; ++build) {
        ScriptManager::Initialize(false, false);
        L = ScriptManager::GetState();
        EXPECT_EQ(Run("assert(TestAnswer() == 42 and TestOther() == 7)\n"
                      "assert(string.testanswer() == 42 and string.upper('a') == 'A')"),
                  "");
    }
    ScriptManager::RemoveExtraCollection(&gLuaCollectionTestGlobals);
    ScriptManager::RemoveExtraCollection(&gLuaCollectionstring);
    ScriptManager::RemoveExtraCollection(&gLuaCollectionEmpty);
    ScriptManager::Initialize(false, false);
    L = ScriptManager::GetState();
    EXPECT_EQ(Global("TestAnswer"), "nil");
}

TEST_F(ScriptManagerTest, ALoadRebuildsTheStateAndOnlyTheLastRequestRuns) {
    Ship("first.lua", "first = true");
    Ship("second.lua", "second = true");
    EXPECT_EQ(Run("old = 1"), "");
    ScriptManager::Load("first.lua", false);
    ScriptManager::Load("second.lua", true);
    ScriptManager::Update(0.0f);
    L = ScriptManager::GetState();
    EXPECT_EQ(Global("old"), "nil");
    EXPECT_EQ(Global("first"), "nil");
    EXPECT_EQ(Global("second"), "true");
    EXPECT_EQ(Global("loaded"), "true");  // the load came from a saved game
    EXPECT_EQ(ScriptManager::sMostRecentFile, String("second.lua"));
    EXPECT_TRUE(ScriptManager::smLoadFile.empty());
}

class SteppedClock : public TimeSource {
public:
    uint64_t GetTicks() override { return mTicks; }
    Timebase GetTimebase() override { return Timebase{1, 1}; }
    void SleepMilliseconds(int) override {}
    int64_t GetCalendarSeconds() override { return 0; }
    void AdvanceSeconds(double seconds) { mTicks += static_cast<uint64_t>(seconds * 1e9); }
    uint64_t mTicks = 1'000'000'000'000ull;
};

TEST_F(ScriptManagerTest, PressureCollectionRunsAtMostEveryThirdOfASecond) {
    SteppedClock clock;
    TimeStamp::SetTimeSource(&clock);
    const int before = ScriptManager::smPressureCollections;

    ScriptManager::GarbageCollect(1);  // a full collection records the time on this clock
    clock.AdvanceSeconds(1.0);
    ScriptManager::GarbageCollect(0);  // no pressure: nothing
    EXPECT_EQ(ScriptManager::smPressureCollections, before);

    ScriptManager::sLuaInMainHeap += static_cast<int64_t>(LuaHeap::kBlockSize);
    clock.AdvanceSeconds(1.0);
    ScriptManager::GarbageCollect(0);
    ScriptManager::GarbageCollect(0);
    EXPECT_EQ(ScriptManager::smPressureCollections, before + 1);
    clock.AdvanceSeconds(0.2);
    ScriptManager::GarbageCollect(0);
    EXPECT_EQ(ScriptManager::smPressureCollections, before + 1);
    clock.AdvanceSeconds(0.2);
    ScriptManager::GarbageCollect(0);
    EXPECT_EQ(ScriptManager::smPressureCollections, before + 2);

    ScriptManager::sLuaInMainHeap -= static_cast<int64_t>(LuaHeap::kBlockSize);
    TimeStamp::SetTimeSource(nullptr);
}

}  // namespace


namespace {

// The object cache's memory management collects the state through its hook while the state lives.
TEST_F(ScriptManagerTest, TheObjectCacheCollectsTheStateWhileItLives) {
    ASSERT_EQ(ObjCacheMgr::spScriptGarbageCollect, &ScriptManager::GarbageCollect);
    lua_gc(L, LUA_GCSTOP, 0);
    ASSERT_EQ(Run("local t = {} for i = 1, 20000 do t[i] = {i} end"), "");
    const int withGarbage = lua_gc(L, LUA_GCCOUNT, 0);
    ObjCacheMgr::spScriptGarbageCollect(1);
    EXPECT_LT(lua_gc(L, LUA_GCCOUNT, 0), withGarbage - 500);  // KB: the 20000 tables went
    lua_gc(L, LUA_GCRESTART, 0);

    ScriptManager::Shutdown();
    EXPECT_EQ(ObjCacheMgr::spScriptGarbageCollect, nullptr);
}

TEST_F(ScriptManagerTest, PreferenceNamedScriptsRunOnlyFromShippedData) {
    Ship("engine.lua", "engineRan = (engineRan or 0) + 1");
    Ship("system.lua", "systemRan = _vhbCollectGlobals");
    Ship("project.lua", "projectRan = true");
    auto* user = new ScriptFileLocation("<UserFiles>");
    mOthers.push_back(user);
    user->Put("usersystem.lua", EncipheredSource("userRan = true"));
    ResourceFinder::GetMasterLocator()->AddSet(Symbol("<User>"), 10000, Ptr<ResourceLogicalLocation>(user));

    PropertySet prefs;
    // The master preference set, as the engine's start-up would hold it.
    HandleObjectInfo* prefsInfo = HandleObjectInfo::Alloc(
        ResourceAddress(Symbol("prefs.prop")), MetaClassDescription_Typed<PropertySet>::GetMetaClassDescription(), &prefs);
    GameEngine::GetPreferencesHandle() = Handle<PropertySet>(prefsInfo);
    prefs.SetKeyValue(Symbol("Engine Script"), String("engine.lua"));
    prefs.SetKeyValue(Symbol("LUA System File"), String("system.lua"));
    ScriptManager::Initialize(true, true);
    L = ScriptManager::GetState();
    EXPECT_EQ(Global("engineRan"), "1");
    EXPECT_EQ(Global("systemRan"), "true");

    prefs.SetKeyValue(Symbol("LUA System File"), String("usersystem.lua"));
    ScriptManager::Initialize(true, false);
    L = ScriptManager::GetState();
    EXPECT_EQ(Global("engineRan"), "nil");
    EXPECT_EQ(Global("userRan"), "nil");

    ScriptManager::SetProjectScript();  // no "Project Script" key: nothing
    EXPECT_EQ(ScriptManager::GetState(), L);
    prefs.SetKeyValue(Symbol("Project Script"), String("project.lua"));
    ScriptManager::SetProjectScript();
    L = ScriptManager::GetState();
    EXPECT_EQ(Global("projectRan"), "true");
    EXPECT_EQ(Global("engineRan"), "1");
    prefsInfo->mpObject.store(nullptr);
    GameEngine::GetPreferencesHandle().Clear();
}

}  // namespace
