// The cursor functions that look through a scene's view camera: the world direction through a screen
// position, the camera's position and the point where the ray through cursor 0 enters an agent's box.
#include <gtest/gtest.h>
#include <lua.hpp>

#include <cmath>
#include <cstdio>
#include <string>

#include "../scene/SelectionTestSupport.h"
#include "script/ScriptManager.h"
#include "script/ScriptObject.h"
#include "stream/Blowfish.h"

namespace {

class LuaCursorSceneTest : public SelectionFixture {
protected:
    void SetUp() override {
        SelectionFixture::SetUp();
        Blowfish::Initialize();
        ScriptManager::Initialize(false, false);
        L = ScriptManager::GetState();
        ASSERT_NE(L, nullptr);
        Cursor::Initialize();
        // Cursor 0 at the centre of the 660 x 500 device.
        Cursor::GetCursor(0)->SetPositionNoNotify(Vector2I(330, 250));
    }
    void TearDown() override {
        ScriptManager::Shutdown();
        Cursor::Shutdown();
        SelectionFixture::TearDown();
    }
    // The vector the chunk returns as "x,y,z" rounded to 1e-4.
    std::string Vec(const std::string& expression) {
        const std::string code = "local v = " + expression + " return v.x, v.y, v.z";
        EXPECT_EQ(luaL_loadstring(L, code.c_str()), LUA_OK);
        if (lua_pcall(L, 0, 3, 0) != LUA_OK) {
            std::string message = lua_tostring(L, -1);
            lua_settop(L, 0);
            return "error: " + message;
        }
        std::string text;
        for (int i = 1; i <= 3; ++i) {
            const double rounded = std::round(lua_tonumber(L, i) * 10000.0) / 10000.0;
            char buffer[32];
            std::snprintf(buffer, sizeof(buffer), "%g", rounded == 0.0 ? 0.0 : rounded);
            if (i > 1) text.push_back(',');
            text.append(buffer);
        }
        lua_settop(L, 0);
        return text;
    }

    lua_State* L = nullptr;
};

TEST_F(LuaCursorSceneTest, TheViewCameraGivesDirectionsOriginsAndPointsOnBoxes) {
    Scene* room = MakeViewedScene("Room", 0, Vector3(0.0f, 0.0f, -10.0f));
    Ptr<Agent> crate = MakeBox(room, "Crate", Vector3(0.0f, 0.0f, 0.0f));
    // A scene argument may be one of its agents' tables.
    ScriptManager::RetrieveScriptObject(crate.get(), MetaClassDescription_Typed<Agent>::GetMetaClassDescription())
        ->PushTable(L, false);
    lua_setglobal(L, "crate");
    MakeBox(room, "Big", Vector3(0.0f, 0.0f, -10.0f), Vector3(-2.0f, -2.0f, -2.0f), Vector3(2.0f, 2.0f, 2.0f));
    MakeBox(room, "Aside", Vector3(5.0f, 0.0f, 0.0f));

    EXPECT_EQ(Vec("ScreenPosToWorldDir({x = 0.5, y = 0.5})"), "0,0,1");
    EXPECT_EQ(Vec("ScreenPosToWorldDir({x = 0.5, y = 0.5}, crate)"), "0,0,1");
    EXPECT_EQ(Vec("CursorGet3DOrigin()"), "0,0,-10");
    // The ray through the device's centre enters the crate's near face.
    EXPECT_EQ(Vec("CursorGetPointOnAgent('Crate')"), "0,0,-0.5");
    // A camera inside the box: the camera's own position.
    EXPECT_EQ(Vec("CursorGetPointOnAgent('Big')"), "0,0,-10");
    // A box the ray misses, and no agent: (0, 0, 0).
    EXPECT_EQ(Vec("CursorGetPointOnAgent('Aside')"), "0,0,0");
    EXPECT_EQ(Vec("CursorGetPointOnAgent('nobody')"), "0,0,0");
    EXPECT_EQ(Vec("CursorGet3DOrigin(crate)"), "0,0,-10");
    ScriptManager::DeleteAllScriptObjects();
}

}  // namespace
