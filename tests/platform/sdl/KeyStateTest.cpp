#include <SDL.h>
#include <gtest/gtest.h>

#include "platform/sdl/Application_SDL.h"

namespace {

class KeyStateTest : public ::testing::Test {
protected:
    void SetUp() override { Application_SDL::ClearKeyRecord(); }
    void TearDown() override {
        Application_SDL::ClearKeyRecord();
        Application_SDL::mbLeftMousePressed = false;
    }
};

TEST_F(KeyStateTest, KeysFollowTheirEvents) {
    struct Case {
        int code;
        int sdlKey;
    } const cases[] = {{65, SDLK_a}, {90, SDLK_z}, {48, SDLK_0}, {96, SDLK_KP_0}, {105, SDLK_KP_9},
                       {112, SDLK_F1}, {123, SDLK_F12}, {161, SDLK_RSHIFT}, {163, SDLK_RCTRL},
                       {256, SDLK_KP_ENTER}, {13, SDLK_RETURN}, {8, SDLK_BACKSPACE}};
    for (const Case& c : cases) {
        EXPECT_FALSE(Apple_IsKeyDown(c.code)) << c.code;
        Application_SDL::OnKeyEvent(InputMapper::eEventPress, c.sdlKey);
        EXPECT_TRUE(Apple_IsKeyDown(c.code)) << c.code;
        Application_SDL::OnKeyEvent(InputMapper::eEventRelease, c.sdlKey);
        EXPECT_FALSE(Apple_IsKeyDown(c.code)) << c.code;
    }
}

TEST_F(KeyStateTest, LeftShiftCodeAndUnknownCodesAreAlwaysFalse) {
    Application_SDL::OnKeyEvent(InputMapper::eEventPress, SDLK_LSHIFT);
    Application_SDL::OnKeyEvent(InputMapper::eEventPress, SDLK_RSHIFT);
    EXPECT_FALSE(Apple_IsKeyDown(160));
    EXPECT_FALSE(Apple_IsKeyDown(0));
    EXPECT_FALSE(Apple_IsKeyDown(-1));
    EXPECT_FALSE(Apple_IsKeyDown(1000));
    Application_SDL::OnKeyEvent(InputMapper::eEventRelease, SDLK_RSHIFT);
    EXPECT_FALSE(Apple_IsKeyDown(161));  // left Shift still down does not count
}

TEST_F(KeyStateTest, LeftButtonFollowsTheShell) {
    EXPECT_FALSE(Apple_IsKeyDown(4224));
    Application_SDL::OnMouseEvent(InputMapper::eEventPress, SDL_BUTTON_LEFT);
    EXPECT_TRUE(Apple_IsKeyDown(4224));
    EXPECT_FALSE(Apple_IsKeyDown(4225));
    Application_SDL::OnMouseEvent(InputMapper::eEventRelease, SDL_BUTTON_LEFT);
    EXPECT_FALSE(Apple_IsKeyDown(4224));
}

}  // namespace
