#include <gtest/gtest.h>
#include <lua.hpp>

#include "foundation/math/Polar.h"
#include "reflection/Console.h"
#include "reflection/properties/PropertySet.h"
#include "resource/HandleBase.h"
#include "scene/Agent.h"
#include "scene/Scene.h"
#include "script/ScriptObject.h"
#include "ScriptTestSupport.h"

namespace {

class SceneAndAgentArgumentsTest : public ScriptConsoleTest {};

// Until scenes are described and agents kept, no argument names a scene or an agent. Only the agent
// reader reports, and only an argument of a type no form accepts.
TEST_F(SceneAndAgentArgumentsTest, NoArgumentNamesASceneOrAnAgentYet) {
    // Another test of this program may have described scenes already (by making one).
    const bool scenesDescribed = MetaClassDescription_Typed<Scene>::GetDescriptionAddress()->IsInitialized();
    Polar value{1, 2, 3};
    ScriptManager::RetrieveScriptObject(&value, MetaClassDescription_Typed<Polar>::GetMetaClassDescription())
        ->PushTable(L, false);
    lua_setglobal(L, "object");
    Handle<PropertySet> set;
    set = Symbol("module.prop");
    ScriptManager::PushHandle(L, set);
    lua_setglobal(L, "handle");
    ScriptManager::PushSymbol(L, Symbol("town.scene"));
    lua_setglobal(L, "sym");

    struct Case {
        const char* mpExpression;
        bool mAgentReported;
    };
    const Case cases[] = {
        {"nil", false},
        {"true", true},
        {"12", false},
        {"'town'", false},
        {"'Hero'", false},
        {"sym", false},
        {"object", false},  // a value's script object
        {"handle", false},  // a resource handle's script object
        {"{}", true},       // a table without a script object
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpExpression);
        ASSERT_EQ(luaL_loadstring(L, (std::string("return ") + c.mpExpression).c_str()), LUA_OK);
        ASSERT_EQ(lua_pcall(L, 0, 1, 0), LUA_OK);
        const int top = lua_gettop(L);
        Reported();

        EXPECT_EQ(ScriptManager::TryToGetHandleToScene(L, top).GetHandleObjectInfo(), nullptr);
        EXPECT_FALSE(Reported());
        EXPECT_EQ(ScriptManager::GetSceneObject(L, top).get(), nullptr);
        EXPECT_FALSE(Reported());
        EXPECT_EQ(ScriptManager::GetAgentObject(L, top).get(), nullptr);
        EXPECT_EQ(Reported(), c.mAgentReported);

        EXPECT_EQ(lua_gettop(L), top);
        lua_settop(L, 0);
    }
    // Reading a scene name must not register a bare description for scenes.
    EXPECT_EQ(MetaClassDescription_Typed<Scene>::GetDescriptionAddress()->IsInitialized(), scenesDescribed);
    ScriptManager::DeleteAllScriptObjects();
}

// Agents are found by name whatever the case of A-Z, and an agent's script object leads to its scene.
TEST_F(SceneAndAgentArgumentsTest, AgentsAreFoundByNameAndLeadToTheirScene) {
    Scene scene;
    scene.mName = "Town";
    Ptr<Agent> hero = Agent::AllocateAgent("hero", &scene);
    ScriptManager::RetrieveScriptObject(hero.get(), MetaClassDescription_Typed<Agent>::GetMetaClassDescription())
        ->PushTable(L, false);
    lua_setglobal(L, "heroTable");
    for (const char* expression : {"'HERO'", "heroTable"}) {
        SCOPED_TRACE(expression);
        ASSERT_EQ(luaL_loadstring(L, (std::string("return ") + expression).c_str()), LUA_OK);
        ASSERT_EQ(lua_pcall(L, 0, 1, 0), LUA_OK);
        EXPECT_EQ(ScriptManager::GetAgentObject(L, -1).get(), hero.get());
        lua_settop(L, 0);
    }
    lua_getglobal(L, "heroTable");
    EXPECT_EQ(ScriptManager::GetSceneObject(L, -1).get(), &scene);
    lua_settop(L, 0);
    lua_pushstring(L, "nobody");
    EXPECT_EQ(ScriptManager::GetAgentObject(L, -1).get(), nullptr);
    lua_settop(L, 0);
    ScriptManager::DeleteAllScriptObjects();
    Agent::FreeAgent(hero);
}

// The scene's naming function for duplicates: called with the source's name, its one result as text; a
// failing call says so, and the stack is left as it was either way.
TEST_F(SceneAndAgentArgumentsTest, TheNamingFunctionOfDuplicatesIsCalledWithTheSourceName) {
    ASSERT_NE(Scene::spCallNameFunction, nullptr);
    struct Case {
        const char* mpFunction;
        bool mCalled;
        const char* mpName;
    };
    const Case cases[] = {
        {"return function(n) return 'Copy_' .. n end", true, "Copy_Chair"},
        {"return function(n) return #n end", true, "5"},
        {"return function(n) local t = nil; return t.x end", false, ""},
        {"return 12", false, ""},
        {"return function(n) return {n} end", false, ""},
        {"return function(n) end", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpFunction);
        ASSERT_EQ(luaL_loadstring(L, c.mpFunction), LUA_OK);
        ASSERT_EQ(lua_pcall(L, 0, 1, 0), LUA_OK);
        lua_pushinteger(L, 99);  // the function is not on top
        const int top = lua_gettop(L);
        String name;
        EXPECT_EQ(Scene::spCallNameFunction(L, -2, "Chair", name), c.mCalled);
        EXPECT_EQ(name, String(c.mpName));
        EXPECT_EQ(lua_gettop(L), top);
        lua_settop(L, top - 2);
    }
}

// A scene's camera-change function: the global of that name gets the camera's agent name; a missing or
// failing function changes nothing, and the stack is left as it was.
TEST_F(SceneAndAgentArgumentsTest, CameraChangeFunctionsAreCalledByNameWithTheAgentName) {
    ASSERT_NE(Scene::spCallCameraChangeFunction, nullptr);
    ASSERT_EQ(luaL_dostring(L, "seen = '' function OnCamera(name) seen = seen .. name .. ';' end "
                               "function Broken(name) error('no') end"),
              LUA_OK);
    lua_settop(L, 0);
    lua_pushinteger(L, 7);
    for (const char* function : {"OnCamera", "Missing", "Broken", "OnCamera"})
        Scene::spCallCameraChangeFunction(function, "Cam");
    EXPECT_EQ(lua_gettop(L), 1);
    lua_getglobal(L, "seen");
    EXPECT_STREQ(lua_tostring(L, -1), "Cam;Cam;");
    lua_settop(L, 0);
}

}  // namespace
