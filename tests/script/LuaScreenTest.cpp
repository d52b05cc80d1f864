// The viewport, device and screen script functions: point conversions over a game image centred on the
// device, the sizes, and the full-screen switch.
#include <gtest/gtest.h>
#include <lua.hpp>

#include <optional>
#include <string>

#include "core/GameWindow.h"
#include "render/RenderDevice.h"
#include "ScriptTestSupport.h"

namespace {

struct ScreenPoint {
    float x, y, z;
};

class LuaScreenTest : public ScriptStateTest {
protected:
    void SetUp() override {
        ScriptStateTest::SetUp();
        mSaved = {RenderDevice::mDeviceWidth, RenderDevice::mDeviceHeight, RenderDevice::mGameWidth,
                  RenderDevice::mGameHeight,  RenderDevice::mbWindowed,    RenderDevice::mWindowSize,
                  RenderDevice::mbReInitializeDevice};
        // A 1280 x 720 game image on a 1920 x 1080 device: offset (320, 180).
        RenderDevice::mDeviceWidth = 1920;
        RenderDevice::mDeviceHeight = 1080;
        RenderDevice::mGameWidth = 1280;
        RenderDevice::mGameHeight = 720;
        RenderDevice::mbWindowed = true;
        RenderDevice::mWindowSize = Vector2(1920.0f, 1080.0f);
        RenderDevice::mbReInitializeDevice = false;
    }
    void TearDown() override {
        mWindow.reset();
        RenderDevice::mDeviceWidth = mSaved.mDeviceWidth;
        RenderDevice::mDeviceHeight = mSaved.mDeviceHeight;
        RenderDevice::mGameWidth = mSaved.mGameWidth;
        RenderDevice::mGameHeight = mSaved.mGameHeight;
        RenderDevice::mbWindowed = mSaved.mbWindowed;
        RenderDevice::mWindowSize = mSaved.mWindowSize;
        RenderDevice::mbReInitializeDevice = mSaved.mbReInit;
        ScriptStateTest::TearDown();
    }
    // A game window whose device rectangle is width x height.
    void OpenWindow(int width, int height) {
        mWindow.emplace();
        mWindow->mDeviceRect.right = width;
        mWindow->mDeviceRect.bottom = height;
    }
    // Calls the function with one point; nullopt when it gives nil.
    std::optional<ScreenPoint> Convert(const char* function, float x, float y) {
        const std::string code = std::string("local v = ") + function + "({x = " + std::to_string(x) +
                                 ", y = " + std::to_string(y) + "}) if v == nil then return nil end return v.x, v.y, v.z";
        EXPECT_EQ(luaL_loadstring(L, code.c_str()), LUA_OK);
        EXPECT_EQ(lua_pcall(L, 0, 3, 0), LUA_OK) << lua_tostring(L, -1);
        std::optional<ScreenPoint> point;
        if (!lua_isnil(L, 1))
            point = ScreenPoint{float(lua_tonumber(L, 1)), float(lua_tonumber(L, 2)), float(lua_tonumber(L, 3))};
        lua_settop(L, 0);
        return point;
    }

    struct Saved {
        int32_t mDeviceWidth, mDeviceHeight, mGameWidth, mGameHeight;
        bool mbWindowed;
        Vector2 mWindowSize;
        bool mbReInit;
    } mSaved{};
    std::optional<GameWindow> mWindow;
};

TEST_F(LuaScreenTest, ConversionsPlaceTheGameImageCentredOnTheDevice) {
    OpenWindow(1920, 1080);
    struct Case {
        const char* mFunction;
        float mX, mY;
        float mWantX, mWantY;
    };
    const Case cases[] = {
        {"ViewportToScreen", 0.5f, 0.5f, 0.5f, 0.5f},
        {"ViewportToScreen", 0.0f, 0.0f, 320.0f / 1920.0f, 180.0f / 1080.0f},
        {"ViewportToDevice", 0.0f, 0.0f, 320.0f / 1920.0f, 180.0f / 1080.0f},
        {"ViewportToDevice", 0.25f, 0.75f, (320.0f + 320.0f) / 1920.0f, (180.0f + 540.0f) / 1080.0f},
        {"ScreenToViewport", 0.5f, 0.5f, 0.5f, 0.5f},
        {"ScreenToViewport", 0.0f, 0.0f, -320.0f / 1280.0f, -180.0f / 720.0f},
        {"DeviceToViewport", 0.5f, 0.5f, 0.5f, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mFunction) + " " + std::to_string(c.mX) + "," + std::to_string(c.mY));
        const auto point = Convert(c.mFunction, c.mX, c.mY);
        ASSERT_TRUE(point.has_value());
        EXPECT_FLOAT_EQ(point->x, c.mWantX);
        EXPECT_FLOAT_EQ(point->y, c.mWantY);
        EXPECT_EQ(point->z, 0.0f);
    }
    // The device and the screen forms of a viewport point are the same.
    for (float t : {0.1f, 0.333f, 0.9f}) {
        const auto device = Convert("ViewportToDevice", t, 1.0f - t);
        const auto screen = Convert("ViewportToScreen", t, 1.0f - t);
        ASSERT_TRUE(device && screen);
        EXPECT_EQ(device->x, screen->x);
        EXPECT_EQ(device->y, screen->y);
    }
}

// Points into the viewport come from the window rectangle, points out of it go to the device resolution.
TEST_F(LuaScreenTest, DeviceConversionsAreNotInverseWhenTheWindowDiffersFromTheDevice) {
    OpenWindow(960, 540);
    const auto device = Convert("ViewportToDevice", 0.5f, 0.5f);
    ASSERT_TRUE(device.has_value());
    EXPECT_FLOAT_EQ(device->x, 0.5f);
    const auto back = Convert("DeviceToViewport", device->x, device->y);
    ASSERT_TRUE(back.has_value());
    // 0.5 of the 960-wide window is pixel 480, not the device's 960 that the point came from.
    EXPECT_FLOAT_EQ(back->x, (480.0f - 320.0f) / 1280.0f);
    EXPECT_FLOAT_EQ(back->y, (270.0f - 180.0f) / 720.0f);
}

TEST_F(LuaScreenTest, WithoutAGameWindowTheConversionsGiveNil) {
    for (const char* function : {"DeviceToViewport", "ScreenToViewport", "ViewportToDevice", "ViewportToScreen"}) {
        SCOPED_TRACE(function);
        EXPECT_FALSE(Convert(function, 0.5f, 0.5f).has_value());
    }
    // The sizes need no window.
    EXPECT_EQ(FirstResult("local v = GetViewportDimensions() return v.x .. ',' .. v.y .. ',' .. v.z"), "1280,720,0");
    EXPECT_EQ(FirstResult("local v = GetDeviceDimensions() return v.x .. ',' .. v.y .. ',' .. v.z"), "1280,720,0");
    EXPECT_EQ(FirstResult("local v = GetDevicePhysicalSize() return v.x .. ',' .. v.y .. ',' .. v.z"), "28,15.75,0");
}

TEST_F(LuaScreenTest, FullScreenSwitchesOnlyWhenTheModeDiffers) {
    struct Case {
        bool mWindowed;
        const char* mCall;
        bool mWantWindowed;
    };
    const Case cases[] = {
        {true, "FullScreen(false)", true},   {true, "FullScreen(true)", false}, {true, "FullScreen()", false},
        {false, "FullScreen(true)", false},  {false, "FullScreen(false)", true}, {false, "FullScreen()", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mCall) + (c.mWindowed ? " while windowed" : " while full screen"));
        RenderDevice::mbWindowed = c.mWindowed;
        RenderDevice::mbReInitializeDevice = false;
        ASSERT_EQ(Run(c.mCall), "");
        EXPECT_EQ(RenderDevice::mbWindowed, c.mWantWindowed);
        // A switch has the device re-initialized; no switch leaves it alone.
        EXPECT_EQ(RenderDevice::mbReInitializeDevice, c.mWindowed != c.mWantWindowed);
        EXPECT_EQ(FirstResult("return IsFullScreen()"), c.mWantWindowed ? "false" : "true");
    }
    EXPECT_EQ(FirstResult("return select('#', PointerEnable(true, 3))"), "0");
    EXPECT_EQ(FirstResult("return select('#', ScreenBurnInProtectionEnable(true))"), "0");
}

}  // namespace
