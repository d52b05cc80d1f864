#include "script/LuaReference.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include "ScriptTestSupport.h"

namespace {

using LuaReferenceTest = ScriptStateTest;

TEST_F(LuaReferenceTest, NilMakesAnEmptyReference) {
    lua_pushnil(L);
    LuaReference reference(L, -1);
    lua_pop(L, 1);
    EXPECT_FALSE(reference.IsValid());
    EXPECT_TRUE(reference.IsNil(L));
    reference.Push(L);
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_settop(L, 0);
}

TEST_F(LuaReferenceTest, CopiesShareOneSlotUntilTheLastGoes) {
    lua_newtable(L);
    auto* first = new LuaReference(L, -1);
    lua_pop(L, 1);
    const int slot = first->GetIndex();
    auto* second = new LuaReference(*first);
    LuaReference third;
    third = *second;
    third = *first;  // same slot: no change
    EXPECT_EQ(LuaReference::GetSlotCount(slot), 3);

    delete first;
    delete second;
    EXPECT_EQ(LuaReference::GetSlotCount(slot), 1);
    EXPECT_FALSE(third.IsNil(L));
    LuaReference keep = third;
    third.Clear();
    keep.Clear();
    EXPECT_EQ(LuaReference::GetSlotCount(slot), 0);
    // The value was released from the slot table: a stale copy of the slot number reads nil.
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(LuaReferenceTest, FreedSlotsAreReusedLastFreedFirst) {
    std::vector<LuaReference*> references;
    for (int i = 0; i < 8; ++i) {
        lua_pushinteger(L, i);
        references.push_back(new LuaReference(L, -1));
        lua_pop(L, 1);
    }
    LuaReference*& atFive = references[4];
    LuaReference*& atSeven = references[6];
    const int five = atFive->GetIndex();
    const int seven = atSeven->GetIndex();
    delete atFive;
    atFive = nullptr;
    delete atSeven;
    atSeven = nullptr;
    lua_pushstring(L, "a");
    LuaReference a(L, -1);
    lua_pushstring(L, "b");
    LuaReference b(L, -1);
    lua_settop(L, 0);
    EXPECT_EQ(a.GetIndex(), seven);
    EXPECT_EQ(b.GetIndex(), five);
    a.Push(L);
    EXPECT_STREQ(lua_tostring(L, -1), "a");
    lua_settop(L, 0);
    for (LuaReference* reference : references) delete reference;
}

TEST_F(LuaReferenceTest, FunctionsByValueOrByGlobalName) {
    ASSERT_EQ(Run("function Named() end; SomeTable = {}; fn = function() end"), "");
    const char* cases[][2] = {{"Named", "function"}, {"SomeTable", "empty"}, {"Missing", "empty"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c[0]);
        lua_pushstring(L, c[0]);
        LuaReference reference = LuaReference::GetFunction(L, -1);
        lua_settop(L, 0);
        EXPECT_EQ(reference.IsValid() ? "function" : "empty", std::string(c[1]));
        if (reference.IsValid()) {
            EXPECT_EQ(LuaReference::GetSlotCount(reference.GetIndex()), 1);
        }
    }
    lua_getglobal(L, "fn");
    LuaReference byValue = LuaReference::GetFunction(L, -1);
    lua_settop(L, 0);
    EXPECT_FALSE(byValue.ClearIfNil(L));
    EXPECT_TRUE(byValue.IsValid());
}

TEST_F(LuaReferenceTest, ReferencesOutliveTheStateAndShutdown) {
    lua_pushstring(L, "kept");
    auto* reference = new LuaReference(L, -1);
    lua_settop(L, 0);
    const int slot = reference->GetIndex();

    ScriptManager::Initialize(false, false);  // a rebuilt state: the slot stays, its value is gone
    L = ScriptManager::GetState();
    EXPECT_EQ(LuaReference::GetSlotCount(slot), 1);
    EXPECT_TRUE(reference->ClearIfNil(L));
    EXPECT_EQ(LuaReference::GetSlotCount(slot), 0);

    lua_pushstring(L, "late");
    auto* late = new LuaReference(L, -1);
    lua_settop(L, 0);
    LuaReference::Shutdown();
    LuaReference copy = *late;  // after shutdown: counts nothing, frees nothing
    delete late;
    copy.Push(L);
    EXPECT_EQ(lua_gettop(L), 1);
    lua_settop(L, 0);
    delete reference;
    LuaReference::Initialize();
}

}  // namespace
