#include "input/InputManager_SDL.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input/InputMapper.h"
#include "InputTestSupport.h"

using inputtest::InputTest;
using inputtest::Text;

namespace {

std::vector<std::string>* gLog = nullptr;

void CaptureLog(void*, int, SDL_LogPriority, const char* message) {
    if (gLog != nullptr) gLog->push_back(message);
}

// SDL's joystick subsystem with virtual devices; the controller database is marked loaded so the polls
// do not ask the resource system.
class InputManagerSDLTest : public InputTest {
protected:
    void SetUp() override {
        InputTest::SetUp();
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
        SDL_LogGetOutputFunction(&mPreviousLog, &mPreviousLogData);
        SDL_LogSetOutputFunction(&CaptureLog, nullptr);
        gLog = &sdlLog;
        InputManager_SDL::sbMappingsLoaded = true;
    }
    void TearDown() override {
        for (SDL_Joystick* handle : mHandles) SDL_JoystickClose(handle);
        while (SDL_NumJoysticks() > 0) SDL_JoystickDetachVirtual(0);
        gLog = nullptr;
        SDL_LogSetOutputFunction(mPreviousLog, mPreviousLogData);
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER);
        InputManager_SDL::sbMappingsLoaded = false;
        InputTest::TearDown();
    }

    // Attaches a virtual game controller (6 axes, 15 buttons) and opens a handle to drive it.
    SDL_Joystick* AttachController() {
        const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0);
        EXPECT_GE(index, 0) << SDL_GetError();
        SDL_Joystick* handle = SDL_JoystickOpen(index);
        EXPECT_NE(handle, nullptr) << SDL_GetError();
        mHandles.push_back(handle);
        return handle;
    }

    std::vector<std::string> sdlLog;
    std::vector<SDL_Joystick*> mHandles;
    SDL_LogOutputFunction mPreviousLog = nullptr;
    void* mPreviousLogData = nullptr;
};

TEST(InputManagerSDLStick, DeadZoneAndRescaling) {
    struct Case {
        int raw;
        float expected;
    } cases[] = {{35, 0.0f}, {-35, 0.0f}, {36, 0.0090764f}, {127, 0.98923f}, {-128, -1.0f}, {0, 0.0f}};
    for (const Case& c : cases) EXPECT_NEAR(InputManager_SDL::StickValue(c.raw), c.expected, 2e-6f) << c.raw;
    EXPECT_EQ(InputManager_SDL::StickValue(-128), -1.0f);
}

TEST_F(InputManagerSDLTest, SticksTriggersAndButtonsOfAController) {
    SDL_Joystick* pad = AttachController();
    InputManager_SDL manager;
    manager.Initialize();
    EXPECT_TRUE(manager.HasJoystick());
    manager.Update();  // opens the slot; a resting controller queues nothing
    EXPECT_TRUE(Queued().empty());

    // Raw x 127 (top byte) and raw y -128: right and up.
    SDL_JoystickSetVirtualAxis(pad, 0, 127 << 8);
    SDL_JoystickSetVirtualAxis(pad, 1, -32768);
    manager.Update();
    ASSERT_EQ(InputMapper::smPendingEvents.GetSize(), 1);
    const InputMapper::RawEvent& stick = InputMapper::smPendingEvents[0];
    EXPECT_EQ(stick.mKey, 1024);
    EXPECT_NEAR(stick.mX, 0.98923f, 2e-6f);
    EXPECT_EQ(stick.mY, 1.0f);
    EXPECT_EQ(stick.mController, 0);
    InputMapper::smPendingEvents.Clear(0);

    // A change below the threshold queues nothing.
    SDL_JoystickSetVirtualAxis(pad, 0, (127 << 8) + 200);
    manager.Update();
    EXPECT_TRUE(Queued().empty());

    // Both triggers fully pressed cancel out: nothing changes from rest.
    SDL_JoystickSetVirtualAxis(pad, 4, 32767);
    SDL_JoystickSetVirtualAxis(pad, 5, 32767);
    manager.Update();
    EXPECT_TRUE(Queued().empty());
    SDL_JoystickSetVirtualAxis(pad, 4, -32768);
    manager.Update();
    ASSERT_EQ(InputMapper::smPendingEvents.GetSize(), 1);
    EXPECT_EQ(InputMapper::smPendingEvents[0].mKey, 1026);
    EXPECT_NEAR(InputMapper::smPendingEvents[0].mX, 1.0f, 1e-5f);
    InputMapper::smPendingEvents.Clear(0);

    // A: the platform table gives 512 and 768, pressed and then released, with controller 0.
    SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_A, 1);
    manager.Update();
    SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_A, 0);
    manager.Update();
    EXPECT_EQ(Queued(), (std::vector<std::string>{"512/0", "768/0", "512/1", "768/1"}));
    for (int i = 0; i < InputMapper::smPendingEvents.GetSize(); ++i)
        EXPECT_EQ(InputMapper::smPendingEvents[i].mController, 0);
}

TEST_F(InputManagerSDLTest, UnplugAndReplugAreLogged) {
    AttachController();
    InputManager_SDL manager;
    manager.Initialize();
    manager.Update();
    ASSERT_EQ(sdlLog.size(), 1u);
    EXPECT_EQ(sdlLog[0].rfind("Found GameController ", 0), 0u) << sdlLog[0];

    SDL_JoystickClose(mHandles.back());
    mHandles.pop_back();
    ASSERT_EQ(SDL_JoystickDetachVirtual(0), 0);
    manager.Update();
    ASSERT_EQ(sdlLog.size(), 2u);
    EXPECT_EQ(sdlLog[1].rfind("Removed Joystick ", 0), 0u) << sdlLog[1];
    EXPECT_FALSE(manager.HasJoystick());

    AttachController();
    manager.Update();
    ASSERT_EQ(sdlLog.size(), 3u);
    EXPECT_EQ(sdlLog[2].rfind("Found GameController ", 0), 0u) << sdlLog[2];
    EXPECT_TRUE(manager.HasJoystick());
}

TEST_F(InputManagerSDLTest, APlainJoysticksHatAboveItsButtonsIsNeverReported) {
    const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_UNKNOWN, 6, 10, 1);
    ASSERT_GE(index, 0) << SDL_GetError();
    SDL_Joystick* stick = SDL_JoystickOpen(index);
    ASSERT_NE(stick, nullptr);
    mHandles.push_back(stick);
    // A plain joystick's triggers rest at -32768, which is level 0.
    SDL_JoystickSetVirtualAxis(stick, 4, -32768);
    SDL_JoystickSetVirtualAxis(stick, 5, -32768);
    InputManager_SDL manager;
    manager.Initialize();
    manager.Update();
    ASSERT_EQ(sdlLog.size(), 1u);
    if (sdlLog[0].rfind("Found Joystick ", 0) != 0) GTEST_SKIP() << "SDL maps this virtual device: " << sdlLog[0];
    InputMapper::smPendingEvents.Clear(0);

    SDL_JoystickSetVirtualHat(stick, 0, SDL_HAT_UP);
    manager.Update();
    EXPECT_TRUE(Queued().empty());
    SDL_JoystickSetVirtualButton(stick, 1, 1);  // B
    manager.Update();
    EXPECT_EQ(Queued(), (std::vector<std::string>{"513/0", "769/0"}));
}

TEST_F(InputManagerSDLTest, BeforeTheFirstPollTheDeviceCountIsSDLs) {
    for (int i = 0; i < 5; ++i) ASSERT_GE(SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0), 0);
    InputManager_SDL manager;
    EXPECT_FALSE(manager.HasJoystick());
    manager.Initialize();
    EXPECT_TRUE(manager.HasJoystick());
    manager.Update();
    EXPECT_TRUE(manager.HasJoystick());
}

TEST(InputManagerSDLMappings, OnlyTheGivenBytesReachSDL) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0);
    const int before = SDL_GameControllerNumMappings();
    const std::string text =
        "\n03000000aaaa00000111000000000000,Test Pad One,a:b0,b:b1,\n\n"
        "03000000aaaa00000222000000000000,Test Pad Two,a:b0,b:b1,\n";
    // The second line lies beyond the byte count: it must not be added.
    InputManager_SDL::AddMappings(text.data(), static_cast<uint32_t>(text.find("03000000aaaa00000222")));
    EXPECT_EQ(SDL_GameControllerNumMappings(), before + 1);
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

}  // namespace
