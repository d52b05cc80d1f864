// The demo's captions fit the game area: the shipped shell plays the demo in a window of 640 x 480 and then of
// 1920 x 1080 on an X server of the test's own (as large as the larger window), the story shows a long speech,
// the keeper's choices and the Escape menu in German, and every pixel a caption changes lies inside the game
// area, a margin away from each edge, the speech and the choices wrapped over more than one line. With
// VH_CAPTION_SHOTS=FOLDER the screens with the captions are kept there (PPM) for a look.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../support/MissingNeed.h"
#include "../support/FreshProcess.h"
#include "PrivateXServer.h"
#include "ShellFrames.h"
#include "ShellTestSupport.h"
#include "core/GameEngineEntry.h"
#include "foundation/Metrics.h"
#include "render/RenderDevice.h"
#include "render/RenderThread.h"

namespace {

using shelltest::Eval;

struct CaptionSize {
    int width, height;
};
constexpr CaptionSize kCaptionSizes[] = {{640, 480}, {1920, 1080}};

// What the story shows, in German: a long speech (its two longest lines as one), the keeper's choices and the
// Escape menu, each shown and put away as the story does (a Lua chunk each); the speech and the choices take
// more than one line at both sizes.
struct CaptionText {
    const char* show;
    const char* hide;
    bool manyLines;
};
constexpr CaptionText kCaptionTexts[] = {
    {"DemoShowCaption('Orrin: ' .. DemoLineText('keeper_answer_door') .. ' ' .. DemoLineText('keeper_greet'))",
     "DemoShowCaption('')", true},
    {"DemoTalk()", "DemoEndTalk() DemoShowCaption('')", true},
    {"DemoToggleMenu()", "DemoToggleMenu()", false},
};

// A pixel belongs to the caption when a channel differs from the picture without it by more than this.
constexpr int kChangedChannel = 40;
// How far from each edge of the game area the caption must stay, as a share of the area's height (the story
// keeps 5 %; glyphs may reach a little past their advances and the shadow a pixel further).
constexpr double kMinMargin = 0.025;
// A caption taller than this share of the game area's height has more than one line (one line is about 5.5 %).
constexpr double kMoreThanOneLine = 0.08;

// Where the caption changed the picture, in game-area pixels; empty when nothing changed.
struct CaptionBox {
    int left = 0, top = 0, right = -1, bottom = -1;  // inclusive
    int changed = 0;
    bool Empty() const { return changed == 0; }
};

struct CaptionShot {
    CaptionSize size;
    size_t text;
    int gameWidth = 0, gameHeight = 0;
    CaptionBox box;
};

// The shots in order: each text at each size, then the speech shown at the larger size while the window
// shrinks to the smaller one (the story wraps it again for the new shape).
struct CaptionStep {
    size_t size, text;
    bool resizedWhileShown;
};
constexpr CaptionStep kCaptionSteps[] = {{0, 0, false}, {0, 1, false}, {0, 2, false}, {1, 0, false},
                                         {1, 1, false}, {1, 2, false}, {0, 0, true}};

struct CaptionRun {
    int frame = 0;
    // 0: the story opens; 1: the window takes its size; 2: without the caption; 3: with it; 4: done; 5: the
    // caption shows before the window changes its size
    int phase = 0;
    size_t step = 0;  // of kCaptionSteps
    int phaseFrame = 0;
    int phasePresents = 0;
    int sizedFrames = 0;
    std::string failure;
    shelltest::ScreenShot plain[std::size(kCaptionSizes)];  // the last screen without a caption at each size
    std::vector<CaptionShot> shots;
};
CaptionRun* gCaptionRun = nullptr;

CaptionBox ChangedBox(const shelltest::ScreenShot& plain, const shelltest::ScreenShot& shown) {
    CaptionBox box;
    box.left = shown.gameWidth;
    box.top = shown.gameHeight;
    for (int y = 0; y < shown.gameHeight; ++y)
        for (int x = 0; x < shown.gameWidth; ++x) {
            const uint8_t* a = plain.GamePixel(x, y);
            const uint8_t* b = shown.GamePixel(x, y);
            if (a == nullptr || b == nullptr) continue;
            bool changed = false;
            for (int c = 0; c < 3; ++c) changed = changed || std::abs(int(a[c]) - int(b[c])) > kChangedChannel;
            if (!changed) continue;
            ++box.changed;
            box.left = std::min(box.left, x);
            box.right = std::max(box.right, x);
            box.top = std::min(box.top, y);
            box.bottom = std::max(box.bottom, y);
        }
    return box;
}

void NextPhase(CaptionRun& run, int phase) {
    run.phase = phase;
    run.phaseFrame = run.frame;
    run.phasePresents = shelltest::gPresents.load(std::memory_order_acquire);
}

// Frames and presents since the phase began.
bool Settled(const CaptionRun& run, int frames) {
    return run.frame - run.phaseFrame >= frames &&
           shelltest::gPresents.load(std::memory_order_acquire) - run.phasePresents >= frames;
}

void ResizeTo(CaptionRun& run, size_t size) {
    RenderDevice::SetWindowSize(Vector2(float(kCaptionSizes[size].width), float(kCaptionSizes[size].height)));
    run.sizedFrames = 0;
    NextPhase(run, 1);
}

int LoopForCaptions() {
    const int result = Application_SDL::RealEngine().loop();
    CaptionRun& run = *gCaptionRun;
    ++run.frame;
    const CaptionStep& step = kCaptionSteps[std::min(run.step, std::size(kCaptionSteps) - 1)];
    const CaptionSize& size = kCaptionSizes[step.size];
    switch (run.phase) {
        case 0:
            if (Eval("return tostring(gStory ~= nil and gStory.scene == 'room' and gStory.greeted and not gStory.busy)") ==
                "true") {
                // Nothing moves behind the caption: the characters are hidden, and the story speaks German.
                Eval("AgentHide(AgentFind('Hero'), true) AgentHide(AgentFind('Keeper'), true) DemoSetLanguage('german')");
                RenderDevice::SetWindowed(true);
                ResizeTo(run, step.size);
            }
            break;
        case 1: {
            const std::string mismatch = shelltest::GameAreaMismatch(size.width, size.height);
            run.sizedFrames = mismatch.empty() ? run.sizedFrames + 1 : 0;
            if (run.sizedFrames >= 3) {
                NextPhase(run, step.resizedWhileShown ? 3 : 2);
            } else if (run.frame - run.phaseFrame > 200) {
                run.failure = "the game area did not become " + std::to_string(size.width) + " x " +
                              std::to_string(size.height) + " (" + mismatch + ")";
            }
            break;
        }
        case 2:
            if (Settled(run, 4)) {
                if (!run.plain[step.size].Take("/dev/null")) run.failure = "the screen could not be read";
                Eval(kCaptionTexts[step.text].show);
                NextPhase(run, 3);
            }
            break;
        case 3:
            // A caption shown before the window changed is wrapped again within a quarter of a second (3 frames).
            if (Settled(run, step.resizedWhileShown ? 8 : 4)) {
                shelltest::ScreenShot shown;
                const char* keep = std::getenv("VH_CAPTION_SHOTS");
                const std::string path = keep != nullptr ? std::string(keep) + "/caption_" + std::to_string(run.step) + ".ppm"
                                                         : std::string("/dev/null");
                if (!shown.Take(path)) {
                    run.failure = "the screen could not be read";
                    break;
                }
                run.shots.push_back(
                    {size, step.text, shown.gameWidth, shown.gameHeight, ChangedBox(run.plain[step.size], shown)});
                Eval(kCaptionTexts[step.text].hide);
                if (++run.step == std::size(kCaptionSteps)) {
                    NextPhase(run, 4);
                    break;
                }
                const CaptionStep& next = kCaptionSteps[run.step];
                if (next.resizedWhileShown) {
                    Eval(kCaptionTexts[next.text].show);
                    NextPhase(run, 5);
                } else if (next.size != step.size) {
                    ResizeTo(run, next.size);
                } else {
                    NextPhase(run, 2);
                }
            }
            break;
        case 5:
            if (Settled(run, 4)) ResizeTo(run, step.size);
            break;
        default:
            break;
    }
    if (run.phase == 4 || !run.failure.empty() || run.frame > 3000) GameEngine_RequestQuit();
    return result;
}

class DemoCaptionTest : public shelltest::ShellBootTest {};

TEST_F(DemoCaptionTest, DISABLED_CaptionsStayInsideTheGameAreaAtBothSizes) {
    CaptionRun run;
    gCaptionRun = &run;
    const int status = shelltest::RunDemoStory(&LoopForCaptions);
    gCaptionRun = nullptr;

    EXPECT_EQ(status, 0);
    ASSERT_EQ(run.failure, "");
    ASSERT_EQ(run.shots.size(), std::size(kCaptionSteps))
        << "the run stopped after " << run.frame << " frames in phase " << run.phase;
    for (const CaptionShot& shot : run.shots) {
        std::ostringstream where;
        where << shot.size.width << " x " << shot.size.height << ", text " << shot.text << ", shot "
              << (&shot - run.shots.data()) << ": changed "
              << shot.box.changed << " pixels from (" << shot.box.left << ", " << shot.box.top << ") to ("
              << shot.box.right << ", " << shot.box.bottom << ")";
        ASSERT_EQ(shot.gameWidth, shot.size.width) << where.str();
        ASSERT_EQ(shot.gameHeight, shot.size.height) << where.str();
        ASSERT_FALSE(shot.box.Empty()) << where.str();
        const int margin = int(kMinMargin * shot.gameHeight);
        EXPECT_GE(shot.box.left, margin) << where.str();
        EXPECT_GE(shot.box.top, margin) << where.str();
        EXPECT_LT(shot.box.right, shot.gameWidth - margin) << where.str();
        EXPECT_LT(shot.box.bottom, shot.gameHeight - margin) << where.str();
        // Wrapped, not shrunk or cut: the speech and the choices take more than one line.
        if (kCaptionTexts[shot.text].manyLines) {
            EXPECT_GT(shot.box.bottom - shot.box.top, int(kMoreThanOneLine * shot.gameHeight)) << where.str();
        }
    }
}

// An X server of the test's own, as large as the larger window: the test server's screen is smaller.
TEST(DemoCaptions, CaptionsStayInsideTheGameAreaAtBothSizes) {
    if (std::getenv("DISPLAY") == nullptr || *std::getenv("DISPLAY") == 0)
        VH_MISSING_NEED() << "the shell tests run with an X server (scripts/run-tests starts Xvfb)";
    shelltest::PrivateXServer server;
    ASSERT_TRUE(server.Start(1920, 1080)) << "Xvfb could not be started";
    std::string output;
    EXPECT_TRUE(RunTestInFreshProcess("DemoCaptionTest.DISABLED_CaptionsStayInsideTheGameAreaAtBothSizes", "DISPLAY",
                                      server.Display(), output))
        << output;
}

}  // namespace
