// Agents, animation-or-chore references and script-described animated values in scripts: an agent's table
// (its property set as the "mProps" field, or the agent metatable), the handle an animation-or-chore
// reference pushes, and the table an animated value is bound to.
#include <gtest/gtest.h>
#include <lua.hpp>

#include <string>

#include "animation/AnimOrChore.h"
#include "animation/Animation.h"
#include "chore/Chore.h"
#include "reflection/properties/PropertySet.h"
#include "resource/HandleObjectInfo.h"
#include "resource/HandleObjectInfoCache.h"
#include "resource/ObjCacheMgr.h"
#include "scene/Agent.h"
#include "scene/Scene.h"
#include "scene/Selectable.h"
#include "reflection/ObjData.h"
#include "script/LuaAnimatedValue.h"
#include "script/ScriptObject.h"
#include "ScriptTestSupport.h"

namespace {

const MetaClassDescription* AgentTablesSetType() {
    return MetaClassDescription_Typed<PropertySet>::GetMetaClassDescription();
}

class ScriptAgentTablesTest : public ScriptConsoleTest {
protected:
    void SetUp() override {
        ScriptConsoleTest::SetUp();
        HandleObjectInfoCache::Create();
        HandleBase::Initialize();
        mpCache = new ObjCacheMgr();
        mpProps = static_cast<PropertySet*>(AgentTablesSetType()->New());
        mpPropsInfo = HandleObjectInfo::AddEmbeddedCachedObject(Symbol("hero.prop"), mpProps, AgentTablesSetType());
        ASSERT_NE(mpPropsInfo, nullptr);
        mpProps->SetKeyValue<int32_t>(Symbol("Health"), 10);
        mScene.mName = "Town";
        mHero = Agent::AllocateAgent("hero", &mScene);
        mHero->mhAgentProps.SetObject(mpPropsInfo);
    }
    void TearDown() override {
        ScriptManager::smbUseAgentMetatables = false;
        ScriptManager::DeleteAllScriptObjects();
        mHero->mhAgentProps.Clear();
        Agent::FreeAgent(mHero);
        mHero = nullptr;
        mpProps->ClearKeys(true);
        mpPropsInfo->ModifyHandleCount(-1);
        HandleObjectInfo::UncacheEmbeddedObject(Symbol("hero.prop"));
        AgentTablesSetType()->Delete(mpProps);
        delete mpCache;
        HandleBase::Shutdown();
        HandleObjectInfoCache::Destroy();
        ScriptConsoleTest::TearDown();
    }
    // Sets the global `name` to the agent's table.
    void BindHero(const char* name) {
        ScriptManager::RetrieveScriptObject(mHero.get(), MetaClassDescription_Typed<Agent>::GetMetaClassDescription())
            ->PushTable(L, false);
        lua_setglobal(L, name);
    }
    // The record bound to the table the chunk returns, or null.
    Ptr<ScriptObject> RecordOf(const char* code) {
        EXPECT_EQ(luaL_loadstring(L, code), LUA_OK);
        EXPECT_EQ(lua_pcall(L, 0, 1, 0), LUA_OK);
        Ptr<ScriptObject> record = lua_istable(L, -1) ? ScriptManager::GetScriptObject(L, -1, true) : nullptr;
        lua_settop(L, 0);
        return record;
    }

    ObjCacheMgr* mpCache = nullptr;
    PropertySet* mpProps = nullptr;
    HandleObjectInfo* mpPropsInfo = nullptr;
    Scene mScene;
    Ptr<Agent> mHero;
};

TEST_F(ScriptAgentTablesTest, WithoutAgentMetatablesTheTableHoldsItsPropertySet) {
    BindHero("hero");
    EXPECT_EQ(FirstResult("return getmetatable(hero)"), "nil");
    EXPECT_EQ(FirstResult("return rawget(hero, 'mProps') ~= nil"), "true");
    Ptr<ScriptObject> props = RecordOf("return hero.mProps");
    ASSERT_TRUE(props);
    EXPECT_EQ(props->mpObject, mpPropsInfo);
    EXPECT_EQ(FirstResult("return PropertyGet(hero.mProps, 'Health')"), "10");
    // Unbinding the agent drops the field.
    ScriptManager::RetrieveScriptObject(mHero.get(), MetaClassDescription_Typed<Agent>::GetMetaClassDescription())
        ->SetObjectPtr(nullptr, nullptr);
    EXPECT_EQ(FirstResult("return rawget(hero, 'mProps')"), "nil");
}

TEST_F(ScriptAgentTablesTest, AgentMetatableReadsAndWritesTheAgentsProperties) {
    ScriptManager::smbUseAgentMetatables = true;
    BindHero("hero");
    EXPECT_EQ(FirstResult("return rawget(hero, 'mProps')"), "nil");
    // Reading mProps stores the handle in the table.
    Ptr<ScriptObject> props = RecordOf("return hero.mProps");
    ASSERT_TRUE(props);
    EXPECT_EQ(props->mpObject, mpPropsInfo);
    EXPECT_EQ(FirstResult("return rawget(hero, 'mProps') == hero.mProps"), "true");

    struct Case {
        const char* mCode;
        const char* mWant;
    };
    const Case cases[] = {
        {"return hero.Health", "10"},
        {"return hero.Missing", "nil"},
        // A key the properties have is written to them, not to the table.
        {"hero.Health = 4 return rawget(hero, 'Health')", "nil"},
        {"return hero.Health", "4"},
        // Any other key is a plain field of the table.
        {"hero.note = 'plain' return rawget(hero, 'note')", "plain"},
        {"return hero.note", "plain"},
    };
    for (const Case& c : cases) EXPECT_EQ(FirstResult(c.mCode), c.mWant) << c.mCode;
    int32_t health = 0;
    EXPECT_TRUE(mpProps->GetKeyValue<int32_t>(Symbol("Health"), health));
    EXPECT_EQ(health, 4);
    EXPECT_FALSE(mpProps->ExistKey(Symbol("note"), true));

    // A table whose agent has gone answers nil and keeps writes out of the engine.
    ScriptManager::RetrieveScriptObject(mHero.get(), MetaClassDescription_Typed<Agent>::GetMetaClassDescription())
        ->SetObjectPtr(nullptr, nullptr);
    EXPECT_EQ(FirstResult("return hero.Health"), "nil");
    EXPECT_EQ(FirstResult("hero.Health = 9 return rawget(hero, 'Health')"), "nil");
    EXPECT_TRUE(mpProps->GetKeyValue<int32_t>(Symbol("Health"), health));
    EXPECT_EQ(health, 4);
}

// Both handles set: the chore's; the animation alone: its own; a chore that does not load: the animation.
TEST_F(ScriptAgentTablesTest, AnAnimOrChorePushesTheChoreFirst) {
    const MetaClassDescription* animationType = MetaClassDescription_Typed<Animation>::GetMetaClassDescription();
    const MetaClassDescription* choreType = MetaClassDescription_Typed<Chore>::GetMetaClassDescription();
    HandleObjectInfoCache::smSingleton->AddCachedObject(ResourceAddress(Symbol("walk.anm")), animationType->New(),
                                                        animationType);
    HandleObjectInfoCache::smSingleton->AddCachedObject(ResourceAddress(Symbol("greet.chore")), choreType->New(),
                                                        choreType);
    Handle<Animation> animation;
    animation = ResourceAddress(Symbol("walk.anm"));
    Handle<Chore> chore;
    chore = ResourceAddress(Symbol("greet.chore"));
    Handle<Chore> missing;
    missing = ResourceAddress(Symbol("missing.chore"));

    const MetaClassDescription* type = MetaClassDescription_Typed<AnimOrChore>::GetMetaClassDescription();
    struct Case {
        Handle<Animation> mAnim;
        Handle<Chore> mChore;
        HandleObjectInfo* mWant;
    };
    const Case cases[] = {
        {animation, chore, chore.GetHandleObjectInfo()},
        {animation, Handle<Chore>(), animation.GetHandleObjectInfo()},
        {Handle<Animation>(), chore, chore.GetHandleObjectInfo()},
        {animation, missing, animation.GetHandleObjectInfo()},
        {Handle<Animation>(), Handle<Chore>(), nullptr},
    };
    for (const Case& c : cases) {
        AnimOrChore reference;
        reference.mhAnim = c.mAnim;
        reference.mhChore = c.mChore;
        Ptr<ScriptObject> record = ScriptManager::PushObject(L, &reference, type);
        ASSERT_EQ(lua_gettop(L), 1);
        if (c.mWant == nullptr) {
            EXPECT_TRUE(lua_isnil(L, 1));
            EXPECT_FALSE(record);
        } else {
            ASSERT_TRUE(record);
            EXPECT_EQ(record->mpObject, c.mWant);
            // And back: the handle's resource type picks the half it fills.
            AnimOrChore back;
            EXPECT_TRUE(ScriptManager::ToMetaDescribedObject(L, 1, &back, type));
            EXPECT_EQ(back.mhChore.GetHandleObjectInfo(), c.mWant == chore.GetHandleObjectInfo() ? c.mWant : nullptr);
            EXPECT_EQ(back.mhAnim.GetHandleObjectInfo(), c.mWant == animation.GetHandleObjectInfo() ? c.mWant : nullptr);
        }
        lua_settop(L, 0);
    }
    // A handle of another resource type fills neither half.
    lua_pushstring(L, "hero.prop");
    Handle<PropertySet> props = ScriptManager::GetResourceHandle<PropertySet>(L, 1);
    lua_settop(L, 0);
    ScriptManager::PushHandle(L, props);
    AnimOrChore untouched;
    EXPECT_FALSE(ScriptManager::ToMetaDescribedObject(L, 1, &untouched, type));
    lua_settop(L, 0);
    ScriptManager::DeleteAllScriptObjects();
}

TEST_F(ScriptAgentTablesTest, AnimatedValuesReadTheirDescribingTable) {
    struct Case {
        const char* mTable;
        const char* mName;
        bool mHasType;
        int mTypeCode;
        int32_t mFlags;
    };
    const Case cases[] = {
        {"{name = 'Glow', data_type = 'float', type = 5, behaviour = 2}", "Glow", true, 5, 0x100000},
        {"{name = 'Glow', data_type = 'float', behaviour = 1}", "Glow", true, 0, 0x80000},
        {"{name = 'Glow', behaviour = 3}", "Glow", false, 0, 0},
        {"{data_type = 'no such type', type = 300}", "", false, 300 & 0xFF, 0},
    };
    // Run on its own, nothing else has described float yet; the lookup by name finds only described types.
    MetaClassDescription_Typed<float>::GetMetaClassDescription();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mTable);
        ASSERT_EQ(luaL_dostring(L, (std::string("return ") + c.mTable).c_str()), LUA_OK);
        LuaAnimatedValueBase value;
        value.BindLuaTable(L, -1);
        EXPECT_EQ(lua_gettop(L), 1);
        lua_settop(L, 0);
        EXPECT_EQ(value.mName, Symbol(c.mName));
        EXPECT_EQ(value.GetValueClassDescription(),
                  c.mHasType ? MetaClassDescription_Typed<float>::GetMetaClassDescription() : nullptr);
        EXPECT_EQ(value.GetType(), c.mTypeCode);
        EXPECT_EQ(value.mFlags & 0xFFFFFF, c.mFlags);
    }
}

TEST_F(ScriptAgentTablesTest, AnimatedValuesComputeNothingAndAskTheirTableOnRequest) {
    MetaClassDescription_Typed<float>::GetMetaClassDescription();
    ASSERT_EQ(luaL_dostring(L, "glow = {data_type = 'float'} "
                               "function glow:ComputeValue(controller, time) return time * 2, 7 end "
                               "return glow"),
              LUA_OK);
    // Bound from a script thread, as the animation bindings do.
    lua_State* thread = lua_newthread(L);
    lua_pushvalue(L, -2);
    lua_xmove(L, thread, 1);
    auto* value = new LuaAnimatedValueBase();
    value->BindLuaTable(thread, -1);
    lua_settop(L, 0);
    const int ref = value->GetTableRef();

    float out[2] = {-1.0f, -1.0f};
    value->ComputeValue(out, nullptr, 1.0f, nullptr);
    EXPECT_EQ(out[0], -1.0f);
    EXPECT_EQ(out[1], -1.0f);
    // On request: 0.5 first, then the call's last result in the value type.
    value->LuaComputeValue(out, nullptr, 1.5f);
    EXPECT_EQ(out[0], 7.0f);

    // The reference goes with the value while its state runs.
    delete value;
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    EXPECT_FALSE(lua_istable(L, -1));
    lua_settop(L, 0);

    // A value bound in an earlier state leaves the new state's registry alone.
    ASSERT_EQ(luaL_dostring(L, "return {}"), LUA_OK);
    auto* stale = new LuaAnimatedValueBase();
    stale->BindLuaTable(L, -1);
    const int staleRef = stale->GetTableRef();
    lua_settop(L, 0);
    ScriptManager::Initialize(false, false);
    L = ScriptManager::GetState();
    // The new state hands out the same slot number for a table of its own.
    int fresh = LUA_NOREF;
    for (int i = 0; i < 10000 && fresh < staleRef; ++i) {
        lua_newtable(L);
        fresh = luaL_ref(L, LUA_REGISTRYINDEX);
    }
    ASSERT_EQ(fresh, staleRef);
    stale->LuaComputeValue(out, nullptr, 0.0f);
    EXPECT_EQ(out[0], 0.5f);
    delete stale;
    lua_rawgeti(L, LUA_REGISTRYINDEX, fresh);
    EXPECT_TRUE(lua_istable(L, -1));
    lua_settop(L, 0);
}

}  // namespace

namespace {

TEST_F(ScriptAgentTablesTest, InputEventsCarryTheirAgentsTable) {
    BindHero("hero");
    ASSERT_EQ(Run("function OnEvent(e) seen = e.agent == hero and e.agentName .. ':' .. e.code "
                  "or tostring(e.agent) .. ':' .. e.agentName .. ':' .. e.code end"),
              "");
    lua_getglobal(L, "OnEvent");
    const int function = luaL_ref(L, LUA_REGISTRYINDEX);
    ScriptManager::PushInputEvent(L, function, 17, 1, 0.0f, 0.0f, mHero.get(), 0);
    EXPECT_EQ(Global("seen"), "hero:17");
    ScriptManager::PushInputEvent(L, function, 18, 1, 0.0f, 0.0f, nullptr, 0);
    EXPECT_EQ(Global("seen"), "nil::18");
    luaL_unref(L, LUA_REGISTRYINDEX, function);
}

}  // namespace

namespace {

TEST_F(ScriptAgentTablesTest, RaysMeetTheAgentsSelectionBox) {
    EXPECT_EQ(FirstResult("return MathRayAgentIntersect(Vector(0.5, 0.5, 0.5), Vector(1, 0, 0), 'hero')"), "nil");
    Selectable* selectable = mHero->GetNode()->AddObjData<Selectable>(new Selectable(), Symbol());
    selectable->SetMinExtents(Vector3(0.0f, 0.0f, 0.0f));
    selectable->SetMaxExtents(Vector3(1.0f, 1.0f, 1.0f));
    struct Case {
        const char* mOrigin;
        const char* mDirection;
        const char* mWant;
    };
    const Case cases[] = {
        {"Vector(0.5, 0.5, 0.5)", "Vector(5, 0, 0)", "0"},      // the origin inside
        {"Vector(1, 1, 1)", "Vector(5, 0, 0)", "0"},            // on a face counts as inside
        {"Vector(-1, 0.5, 0.5)", "Vector(1.5, 0, 0)", "1"},     // only the end inside
        {"Vector(-2, 0.5, 0.5)", "Vector(4, 0, 0)", "0.5"},     // through the box: enters halfway
        {"Vector(0.5, -3, 0.5)", "Vector(0, 8, 0)", "0.375"},   // through the box from below
        {"Vector(-2, 0.5, 0.5)", "Vector(1, 0, 0)", "nil"},     // stops short, both beyond the same face
        {"Vector(-2, 5, 0.5)", "Vector(4, 0, 0)", "nil"},       // passes above
    };
    for (const Case& c : cases) {
        const std::string code = std::string("return MathRayAgentIntersect(") + c.mOrigin + ", " + c.mDirection + ", 'hero')";
        EXPECT_EQ(FirstResult(code), c.mWant) << code;
    }
    EXPECT_EQ(FirstResult("return MathRayAgentIntersect(Vector(0.5, 0.5, 0.5), Vector(1, 0, 0), 'nobody')"), "nil");
}

}  // namespace
