// The engine booted in-process as the shipped shell boots it, with a game script that builds an input
// mapping through the input script functions and reads what a key pressed in the window brings it.
#include <SDL.h>
#include <ftw.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/GameEngineEntry.h"
#include "input/InputMapper.h"
#include "platform/sdl/Application_SDL.h"
#include "platform/sdl/ShellHelpers.h"
#include "resource/ObjCacheMgr.h"
#include "script/ScriptManager.h"
#include "../support/RemoveEntry.h"

namespace {

std::string ScriptValue(const char* chunk) {
    const std::vector<String> results = ScriptManager::Execute(String(chunk));
    return results.empty() ? std::string("nil") : std::string(results.front().c_str());
}

struct InputRun {
    int frame = 0;
    int pressFrame = 0;
    int releaseFrame = 0;
    bool loaded = false;
    std::string active;
    std::string code, type, controller, name, held, mappers;
    std::string heldAfterRelease;
};
InputRun* gInputRun = nullptr;

void PushSpace(Uint32 type) {
    SDL_Event event{};
    event.type = type;
    event.key.type = type;
    event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.sym = SDLK_SPACE;
    EXPECT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
}

// See ShellRunTest: focus changes from a window without a window manager never reach the shell.
int KeepInputWindowFocus(void*, SDL_Event* event) {
    if (event->type != SDL_WINDOWEVENT) return 1;
    switch (event->window.event) {
        case SDL_WINDOWEVENT_FOCUS_LOST:
        case SDL_WINDOWEVENT_FOCUS_GAINED:
        case SDL_WINDOWEVENT_MINIMIZED:
        case SDL_WINDOWEVENT_RESTORED:
            return 0;
        default:
            return 1;
    }
}

// The engine's own step, then the test's action: hand the game its input map and run its script, press
// space, read what the script saw while the key was down, release it, quit.
int LoopThenPlay() {
    const int result = Application_SDL::RealEngine().loop();
    InputRun& run = *gInputRun;
    ++run.frame;
    if (run.frame == 1) {
        // The game's input map, loaded as a resource is: the script names it "shellinput".
        const MetaClassDescription* type = MetaClassDescription_Typed<InputMapper>::GetMetaClassDescription();
        auto* mapper = static_cast<InputMapper*>(type->New());
        mapper->mName = "shellinput.imap";
        ObjCacheMgr::spGlobalObjCache->AddCachedObject(ResourceAddress(Symbol("shellinput.imap")), mapper, type);
        run.loaded = ScriptManager::DoLoad(String("ShellInput.lua"));
        ScriptValue("ShellInputSetUp('shellinput')");
        run.active = ScriptValue("return tostring(shellInput.active)");
        PushSpace(SDL_KEYDOWN);
        run.pressFrame = run.frame;
    } else if (run.releaseFrame == 0 && ScriptValue("return tostring(shellInput.code)") != "nil") {
        run.code = ScriptValue("return shellInput.code");
        run.type = ScriptValue("return shellInput.type");
        run.controller = ScriptValue("return shellInput.controller");
        run.name = ScriptValue("return shellInput.name");
        run.held = ScriptValue("return tostring(shellInput.held)");
        run.mappers = ScriptValue("return shellInput.mappers");
        PushSpace(SDL_KEYUP);
        run.releaseFrame = run.frame;
    } else if (run.releaseFrame != 0 && run.frame > run.releaseFrame + 1) {
        run.heldAfterRelease = ScriptValue("return tostring(InputPCIsVKeyPressed(32))");
        GameEngine_RequestQuit();
    }
    if (run.frame > 600) GameEngine_RequestQuit();  // a broken run ends rather than hangs
    return result;
}

class ShellInputScriptTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr || *std::getenv("DISPLAY") == 0)
            GTEST_SKIP() << "the shell needs an X server (scripts/run-tests starts Xvfb)";
        char folder[] = "/tmp/vh_shellinput_XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        mScratch = folder;
        setenv("HOME", (mScratch + "/home").c_str(), 1);
        setenv("XDG_DATA_HOME", (mScratch + "/data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (mScratch + "/config").c_str(), 1);
        setenv("XDG_CACHE_HOME", (mScratch + "/cache").c_str(), 1);
        ASSERT_EQ(chdir(VH_SHELL_GAME_DIR), 0);
        Apple_SetBundleResourceDirectory(VH_SHELL_GAME_DIR);
    }
    void TearDown() override {
        if (!mScratch.empty()) nftw(mScratch.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    }
    std::string mScratch;
};

TEST_F(ShellInputScriptTest, AGameScriptBuildsAMappingAndReadsTheKeyPressedInTheWindow) {
    InputRun run;
    gInputRun = &run;
    Shell_InstallEngineServices();
    Application_SDL::sEngine = Application_SDL::RealEngine();
    Application_SDL::sEngine.loop = &LoopThenPlay;
    SDL_SetEventFilter(&KeepInputWindowFocus, nullptr);
    ASSERT_EQ(Application_SDL::Run(), 0);
    SDL_SetEventFilter(nullptr, nullptr);
    Application_SDL::sEngine = Application_SDL::RealEngine();
    gInputRun = nullptr;

    ASSERT_TRUE(run.loaded);
    EXPECT_EQ(run.active, "true");
    ASSERT_NE(run.releaseFrame, 0) << "the key never reached the script";
    // The space bar as the mapping the script built sees it: a key press, from the keyboard (no
    // controller), named by the code table, held down while the script ran, from the one active map.
    EXPECT_EQ(run.code, "32");
    EXPECT_EQ(run.type, "0");
    EXPECT_EQ(run.controller, "-1");
    EXPECT_EQ(run.name, "Space Bar");
    EXPECT_EQ(run.held, "true");
    EXPECT_EQ(run.mappers, "shellinput.imap");
    EXPECT_EQ(run.heldAfterRelease, "false");
}

}  // namespace
