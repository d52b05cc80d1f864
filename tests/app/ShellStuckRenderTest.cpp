// The shipped shell with its render thread stuck in a frame (a driver that never returns): once the deadline
// has passed the render thread is reported late, the loop goes on reading the window's events and running the
// game's script without building frames, and the window's close (a quit event) ends the game. The test holds
// the render thread in the frame's execute until the shell has taken the quit event off its queue.
#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "ShellTestSupport.h"
#include "core/GameEngine.h"
#include "core/GameEngineEntry.h"
#include "platform/sdl/Application_SDL.h"
#include "render/RenderThread.h"

namespace stuckrendertest {

std::atomic<bool> gHold{false};
std::atomic<bool> gQuitPushed{false};
std::atomic<int> gHeldExecutes{0};

bool QueueHas(Uint32 type) {
    return SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, type, type) > 0;
}

// The frame's execute, held while the test asks; a pushed quit that the shell has read lets it go, so that
// the shutdown that follows finds the render thread again.
bool HeldExecute(RenderFrame* frame, RenderFrame* second) {
    if (gHold.load()) {
        ++gHeldExecutes;
        while (gHold.load()) {
            if (gQuitPushed.load() && !QueueHas(SDL_QUIT)) gHold = false;
            std::this_thread::yield();
        }
    }
    return RenderThreadServices::kDefaults.mpExecute(frame, second);
}

struct StuckRun {
    int frame = 0;
    // 0: running; 1: held, until reported late; 2: late, a key pushed; 3: the key read, the quit pushed
    int phase = 0;
    int lateSteps = 0;  // loop steps taken while late
    std::string scriptWhileLate;
    bool keyRead = false;
};
StuckRun* gStuckRun = nullptr;

void PushKey(SDL_Keycode key) {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.windowID = SDL_GetWindowID(Application_SDL::GetWindow());
    event.key.keysym.sym = key;
    SDL_PushEvent(&event);
}

int LoopWhileStuck() {
    const int result = Application_SDL::RealEngine().loop();
    StuckRun& run = *gStuckRun;
    ++run.frame;
    switch (run.phase) {
        case 0:
            if (run.frame == 20) {
                gHold = true;
                run.phase = 1;
            }
            break;
        case 1:
            if (RenderThread::IsLate()) {
                PushKey(SDLK_x);
                run.phase = 2;
            }
            break;
        case 2:
            ++run.lateSteps;
            if (!QueueHas(SDL_KEYDOWN)) {
                run.keyRead = true;
                run.scriptWhileLate = shelltest::Eval("return tostring(6 * 7)");
                // The window's close, as the window system sends it.
                SDL_Event quit{};
                quit.type = SDL_QUIT;
                SDL_PushEvent(&quit);
                gQuitPushed = true;
                run.phase = 3;
            }
            break;
        default:
            ++run.lateSteps;
            break;
    }
    // A run that never gets late ends by itself.
    if (run.phase < 2 && run.frame > 3000) GameEngine_RequestQuit();
    return result;
}

class ShellStuckRenderTest : public shelltest::ShellBootTest {};

TEST_F(ShellStuckRenderTest, AStuckRenderThreadIsReportedAndInputAndTheWindowsCloseStillWork) {
    gHold = false;
    gQuitPushed = false;
    gHeldExecutes = 0;
    RenderThreadServices::sServices.mpExecute = &HeldExecute;
    StuckRun run;
    gStuckRun = &run;
    const int status = shelltest::RunShell(&LoopWhileStuck);
    RenderThreadServices::sServices = RenderThreadServices::kDefaults;
    gStuckRun = nullptr;
    gHold = false;

    EXPECT_EQ(status, 0);
    ASSERT_EQ(run.phase, 3) << "the render thread was never reported late (" << run.frame << " frames)";
    EXPECT_GT(gHeldExecutes.load(), 0);
    // While late the loop went on: it read the key and ran the script, then took the quit.
    EXPECT_GT(run.lateSteps, 0);
    EXPECT_TRUE(run.keyRead);
    EXPECT_EQ(run.scriptWhileLate, "42");
}

}  // namespace stuckrendertest
