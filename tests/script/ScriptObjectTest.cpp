#include "script/ScriptObject.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include "foundation/math/Polar.h"
#include "foundation/memory/GPool.h"
#include "reflection/Console.h"
#include "ScriptTestSupport.h"

namespace {

const MetaClassDescription* PolarType() { return MetaClassDescription_Typed<Polar>::GetMetaClassDescription(); }

class ScriptObjectTest : public ScriptConsoleTest {
protected:
    void TearDown() override {
        ScriptConsoleTest::TearDown();
        EXPECT_EQ(ScriptObject::msObjectList.mCount, 0);
        EXPECT_EQ(ScriptObject::msGarbageCollectedObjectList.mCount, 0);
        EXPECT_TRUE(ScriptObject::ObjectMap().empty());
    }
    // Pushes the object's table and stores it in the global.
    ScriptObject* PushAs(void* object, const char* global) {
        Ptr<ScriptObject> record = ScriptManager::RetrieveScriptObject(object, PolarType());
        record->PushTable(L, false);
        lua_setglobal(L, global);
        return record.get();
    }
    void Collect() { lua_gc(L, LUA_GCCOLLECT, 0); }

    Polar mFirst{1, 2, 3};
    Polar mSecond{4, 5, 6};
};

TEST_F(ScriptObjectTest, OneTablePerObjectUntilReleased) {
    ScriptObject* record = PushAs(&mFirst, "a");
    EXPECT_EQ(PushAs(&mFirst, "b"), record);
    EXPECT_EQ(Run("assert(rawequal(a, b))"), "");
    EXPECT_EQ(ScriptManager::GetScriptObject(L, (lua_getglobal(L, "a"), -1), false).get(), record);
    lua_settop(L, 0);

    ScriptManager::ReleaseScriptObject(record);
    EXPECT_EQ(ScriptObject::msGarbageCollectedObjectList.mCount, 1);
    ScriptObject* again = PushAs(&mFirst, "c");
    EXPECT_NE(again, record);
    EXPECT_EQ(Run("assert(not rawequal(a, c)); assert(type(a) == 'table')"), "");

    // The released record lives while a script holds its table, and goes when Lua collects it.
    Collect();
    EXPECT_EQ(ScriptObject::msGarbageCollectedObjectList.mCount, 1);
    EXPECT_EQ(Run("a = nil; b = nil"), "");
    Collect();
    EXPECT_EQ(ScriptObject::msGarbageCollectedObjectList.mCount, 0);
    EXPECT_EQ(ScriptObject::msObjectList.mCount, 1);
}

TEST_F(ScriptObjectTest, ReleasingTwiceCountsOnceAndATablelessRecordGoesAtOnce) {
    ScriptObject* record = PushAs(&mFirst, "a");
    ScriptManager::ReleaseScriptObject(record);
    ScriptManager::ReleaseScriptObject(record);
    EXPECT_EQ(ScriptObject::msGarbageCollectedObjectList.mCount, 1);
    EXPECT_EQ(ScriptObject::msObjectList.mCount, 0);

    // Counting references keep nothing alive: no Ptr is held across the release.
    ScriptObject* tableless = ScriptManager::RetrieveScriptObject(&mSecond, PolarType()).get();
    EXPECT_EQ(ScriptObject::msObjectList.mCount, 1);
    ScriptManager::ReleaseScriptObject(tableless);
    EXPECT_EQ(ScriptObject::msObjectList.mCount, 0);
    EXPECT_EQ(ScriptManager::FindScriptObject(&mSecond).get(), nullptr);
}

TEST_F(ScriptObjectTest, ArgumentsThatAreNotScriptObjects) {
    PushAs(&mFirst, "live");
    SetForeignUserdata("foreignUserdata");
    ASSERT_EQ(Run("plain = {}\n"
                  "foreign = { __ScriptObject = foreignUserdata }\n"
                  "number = { __ScriptObject = 12 }\n"
                  "moved = { __ScriptObject = rawget(live, '__ScriptObject') }\n"
                  "hidden = getmetatable(rawget(live, '__ScriptObject'))"),
              "");
    struct Case {
        const char* mpCode;
        bool mQuiet;
        bool mResolves;
        bool mReported;
    };
    const Case cases[] = {
        {"return nil", false, false, false},
        {"return plain", true, false, false},
        {"return plain", false, false, true},
        {"return 12", true, false, true},
        {"return foreign", true, false, true},
        {"return number", true, false, true},
        {"return moved", false, true, false},  // the engine's own userdata, whichever table holds it
        {"return live", false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpCode);
        Reported();
        ASSERT_EQ(luaL_loadstring(L, c.mpCode), LUA_OK);
        ASSERT_EQ(lua_pcall(L, 0, 1, 0), LUA_OK);
        EXPECT_EQ(ScriptManager::GetScriptObject(L, -1, c.mQuiet).get() != nullptr, c.mResolves);
        EXPECT_EQ(Reported(), c.mReported);
        lua_settop(L, 0);
    }
    EXPECT_EQ(Global("hidden"), "false");
}

TEST_F(ScriptObjectTest, AUserdataKeptPastItsRecordLeadsNowhere) {
    ScriptObject* record = PushAs(&mFirst, "live");
    ASSERT_EQ(Run("kept = { __ScriptObject = rawget(live, '__ScriptObject') }"), "");
    ScriptManager::DestroyScriptObject(record);
    EXPECT_EQ(Run("assert(type(live) == 'table')"), "");
    lua_getglobal(L, "kept");
    EXPECT_EQ(ScriptManager::GetScriptObject(L, -1, true).get(), nullptr);
    lua_settop(L, 0);
    EXPECT_EQ(Run("assert(rawget(live, '__ScriptObject') == nil)"), "");
}

TEST_F(ScriptObjectTest, PoolCountsFollowTheRecordsInUse) {
    GPool* pool = ScriptObject::GetPool();
    ASSERT_NE(pool, nullptr);
    const auto inUse = [] {
        return ScriptManager::LuaGetTotalPoolObjects() - ScriptManager::LuaGetRemainingPoolObjects();
    };
    const int before = inUse();
    const int remainingBefore = ScriptManager::LuaGetRemainingPoolObjects();
    const int totalBefore = ScriptManager::LuaGetTotalPoolObjects();

    constexpr int kCount = 16;
    Polar values[kCount];
    ScriptObject* records[kCount];
    for (int i = 0; i < kCount; ++i)
        records[i] = ScriptManager::CreateScriptObject(&values[i], PolarType()).get();
    // Each record takes one block; counting in 40-byte units may round one unit off either count.
    const int taken = kCount * pool->GetBlockSize() / 40;
    EXPECT_GE(inUse() - before, taken - 1);
    EXPECT_GE(ScriptManager::LuaGetTotalPoolObjects(), ScriptObject::msObjectList.mCount);
    // Unless the pool grew meanwhile, the blocks taken leave the remaining count.
    if (ScriptManager::LuaGetTotalPoolObjects() == totalBefore) {
        EXPECT_LE(ScriptManager::LuaGetRemainingPoolObjects(), remainingBefore - taken + 1);
    }

    for (ScriptObject* record : records) ScriptManager::ReleaseScriptObject(record);
    EXPECT_LE(inUse() - before, 1);
}

TEST_F(ScriptObjectTest, ShutdownWithUncollectedReleasedRecords) {
    for (Polar* p : {&mFirst, &mSecond}) {
        ScriptObject* record = PushAs(p, p == &mFirst ? "a" : "b");
        ScriptManager::ReleaseScriptObject(record);
    }
    PushAs(&mFirst, "c");  // a live one too
    EXPECT_EQ(ScriptObject::msGarbageCollectedObjectList.mCount, 2);
    ScriptManager::Shutdown();
    EXPECT_EQ(ScriptObject::msGarbageCollectedObjectList.mCount, 0);
    EXPECT_EQ(ScriptObject::msObjectList.mCount, 0);
    ScriptManager::Initialize(false, false);
    L = ScriptManager::GetState();
}

}  // namespace
