// What the in-process shell tests share: a scratch user folder for the run, the focus filter, the boot
// through the shipped shell's services with the test's own loop step, and reading a script's answer.
#pragma once

#include <SDL.h>
#include <ftw.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "../support/MissingNeed.h"
#include "core/GameEngine.h"
#include "platform/sdl/Application_SDL.h"
#include "platform/sdl/ShellHelpers.h"
#include "script/ScriptManager.h"
#include "../support/RemoveEntry.h"

namespace shelltest {

// The first value a chunk of Lua returns, as text ("nil" for none).
inline std::string Eval(const char* chunk) {
    const std::vector<String> results = ScriptManager::Execute(String(chunk));
    return results.empty() ? std::string("nil") : std::string(results.front().c_str());
}

// A window without a window manager (the test's X server) may lose and regain its focus at any time,
// which suspends and resumes the game loop (a resumed frame has no time): the test plays a player who
// keeps the window focused, so focus and minimizing events never reach the shell.
inline int KeepFocus(void*, SDL_Event* event) {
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

// Boots the engine as the shipped shell does, with `loop` as the engine's loop step, and runs it until
// it quits; the shell's own loop step is put back afterwards. Answers what the shell's run answers.
inline int RunShell(int (*loop)()) {
    // A run as in a fresh process, even after an earlier run in this one: no quit request pending and
    // the boot time still to be taken.
    GameEngine::mbRequestedQuit = false;
    GameEngine::mApplicationBootTimeStamp = 0;
    Shell_InstallEngineServices();
    Application_SDL::sEngine = Application_SDL::RealEngine();
    Application_SDL::sEngine.loop = loop;
    SDL_SetEventFilter(&KeepFocus, nullptr);
    const int result = Application_SDL::Run();
    SDL_SetEventFilter(nullptr, nullptr);
    Application_SDL::sEngine = Application_SDL::RealEngine();
    return result;
}

// Fails without an X server (skips with VH_SKIP_WINDOW_TESTS=1, MissingNeed.h); otherwise everything the run
// writes for the user stays in a scratch folder, removed afterwards, and the shell runs from its game folder.
class ShellBootTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr || *std::getenv("DISPLAY") == 0)
            VH_MISSING_NEED() << "the shell needs an X server (scripts/run-tests starts Xvfb)";
        char folder[] = "/tmp/vh_shell_XXXXXX";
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

}  // namespace shelltest
