// The demo's hall, with its fog, depth of field, anti-aliasing and vignette, drawn by the shipped shell at odd
// window sizes (the window a 1024 x 768 screen gets, a size with odd halves and quarters, a single pixel) and
// at two display sizes, on an X server of the test's own: every size keeps presenting frames, the vignette
// darkens the bottom of the picture, and a caption there keeps its white, the same with the vignette or without.
// With VH_HALL_SHOTS=FOLDER the screens are kept there (PPM) for a look.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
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

namespace demohalltest {

using shelltest::Eval;

struct HallSize {
    int width, height;
};
constexpr HallSize kHallSizes[] = {{819, 460}, {641, 361}, {1, 1}, {1280, 720}, {1920, 1080}};

// A caption of blocks low in the picture, where the vignette darkens what lies under it; at three times the
// caption's scale its stems are several pixels wide, white (255) inside.
constexpr const char* kShowBlocks =
    "local c = AgentFind('caption_hall') gHallScale = AgentGetProperty(c, 'Text Scale')"
    " AgentSetProperty(c, 'Text Scale', 3 * gHallScale) DemoShowCaption('IIIIIIII')";
constexpr const char* kHideBlocks = "DemoShowCaption('') AgentSetProperty(AgentFind('caption_hall'), 'Text Scale', gHallScale)";
constexpr const char* kVignetteOff = "AgentSetProperty(AgentFind('hall'), 'FX Vignette Tint Enabled', false)";
constexpr const char* kVignetteOn = "AgentSetProperty(AgentFind('hall'), 'FX Vignette Tint Enabled', true)";
// A pixel belongs to the caption when a channel differs from the picture without it by more than this.
constexpr int kChangedChannel = 40;
// The caption's whitest pixel keeps its colour within this (drawn under the vignette it was 97-210), and the
// pixels inside its glyphs differ by at most kSameCaption with the vignette and without.
constexpr int kCaptionWhite = 245;
constexpr int kSameCaption = 8;
// With the vignette the band at the bottom of the picture is darker than without by this share at least.
constexpr double kVignetteShare = 0.9;
// Below this many pixels high the picture is too small for the caption and area checks: only its frames count.
constexpr int kSmallestChecked = 64;

// The four pictures taken at each size, in order, and what is done after each.
enum HallPicture { kPlain, kCaption, kPlainNoVignette, kCaptionNoVignette, kHallPictures };
constexpr const char* kHallPictureNames[kHallPictures] = {"plain", "caption", "plain_novignette", "caption_novignette"};
std::string AfterHallPicture(int picture) {
    switch (picture) {
        case kPlain:
        case kPlainNoVignette:
            return kShowBlocks;
        case kCaption:
            return std::string(kHideBlocks) + " " + kVignetteOff;
        default:
            return std::string(kHideBlocks) + " " + kVignetteOn;
    }
}

struct HallShot {
    HallSize size;
    int gameWidth = 0, gameHeight = 0;
    double bottom = 0.0, bottomNoVignette = 0.0;  // the bottom band's mean channel beside the caption
    int captionPixels = 0;
    int captionWhitest = 0;     // the largest of the caption pixels' smallest channel
    int captionDifference = 0;  // the largest channel difference of a caption pixel with and without the vignette
};

struct HallRun {
    int frame = 0;
    // 0: the story opens; 1: the hall opens; 2: the window takes its size; 3: the pictures; 4: done
    int phase = 0;
    size_t size = 0;
    int picture = 0;
    int phaseFrame = 0;
    int phasePresents = 0;
    int sizedFrames = 0;
    std::string failure;
    shelltest::ScreenShot shots[kHallPictures];
    std::vector<HallShot> results;
};
HallRun* gHallRun = nullptr;

void NextHallPhase(HallRun& run, int phase) {
    run.phase = phase;
    run.phaseFrame = run.frame;
    run.phasePresents = shelltest::gPresents.load(std::memory_order_acquire);
}

bool HallSettled(const HallRun& run, int frames) {
    return run.frame - run.phaseFrame >= frames &&
           shelltest::gPresents.load(std::memory_order_acquire) - run.phasePresents >= frames;
}

double MeanChannel(const shelltest::ScreenShot& shot, int x0, int y0, int w, int h) {
    double sum = 0.0;
    int n = 0;
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x)
            if (const uint8_t* p = shot.GamePixel(x, y)) {
                sum += p[0] + p[1] + p[2];
                n += 3;
            }
    return n > 0 ? sum / n : 0.0;
}

HallShot Measure(const HallSize& size, const shelltest::ScreenShot (&shots)[kHallPictures]) {
    HallShot out;
    out.size = size;
    const shelltest::ScreenShot& plain = shots[kPlain];
    out.gameWidth = plain.gameWidth;
    out.gameHeight = plain.gameHeight;
    // The floor on the caption's rows, left of it (the vignette reaches from 0.6 to 1.3 of the way to the edge).
    const int w = plain.gameWidth, h = plain.gameHeight;
    out.bottom = MeanChannel(plain, w / 20, h * 4 / 5, w / 5, h / 7);
    out.bottomNoVignette = MeanChannel(shots[kPlainNoVignette], w / 20, h * 4 / 5, w / 5, h / 7);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t* a = plain.GamePixel(x, y);
            const uint8_t* b = shots[kCaption].GamePixel(x, y);
            const uint8_t* c = shots[kCaptionNoVignette].GamePixel(x, y);
            if (a == nullptr || b == nullptr || c == nullptr) continue;
            bool changed = false;
            for (int k = 0; k < 3; ++k) changed = changed || std::abs(int(a[k]) - int(b[k])) > kChangedChannel;
            if (!changed) continue;
            ++out.captionPixels;
            out.captionWhitest = std::max(out.captionWhitest, int(std::min({b[0], b[1], b[2]})));
            // Inside the glyphs (their edges mix in what lies under them, which the vignette changes).
            if (std::min({c[0], c[1], c[2]}) < kCaptionWhite) continue;
            for (int k = 0; k < 3; ++k) out.captionDifference = std::max(out.captionDifference, std::abs(int(b[k]) - int(c[k])));
        }
    return out;
}

std::string HallShotPath(const HallRun& run) {
    const char* keep = std::getenv("VH_HALL_SHOTS");
    if (keep == nullptr) return "/dev/null";
    const HallSize& size = kHallSizes[run.size];
    return std::string(keep) + "/hall_" + std::to_string(size.width) + "x" + std::to_string(size.height) + "_" +
           kHallPictureNames[run.picture] + ".ppm";
}

void HallResize(HallRun& run) {
    const HallSize& size = kHallSizes[run.size];
    RenderDevice::SetWindowSize(Vector2(float(size.width), float(size.height)));
    run.sizedFrames = 0;
    NextHallPhase(run, 2);
}

int LoopForHall() {
    const int result = Application_SDL::RealEngine().loop();
    HallRun& run = *gHallRun;
    ++run.frame;
    const HallSize& size = kHallSizes[std::min(run.size, std::size(kHallSizes) - 1)];
    switch (run.phase) {
        case 0:
            if (Eval("return tostring(gStory ~= nil and gStory.scene == 'room' and gStory.greeted and not gStory.busy)") ==
                "true") {
                Eval("SceneOpen('hall.scene')");
                NextHallPhase(run, 1);
            }
            break;
        case 1:
            if (Eval("return tostring(gStory.scene == 'hall')") == "true") {
                // Nothing moves in the picture: the characters are hidden, the cursor is off.
                Eval("AgentHide(AgentFind('Hero'), true) AgentHide(AgentFind('Keeper'), true)"
                     " CursorEnable(false) CursorSetPos(Vector(0.5, 0.3, 0))");
                RenderDevice::SetWindowed(true);
                HallResize(run);
            } else if (run.frame - run.phaseFrame > 600) {
                run.failure = "the hall did not open";
            }
            break;
        case 2: {
            const std::string mismatch = shelltest::GameAreaMismatch(size.width, size.height);
            run.sizedFrames = mismatch.empty() ? run.sizedFrames + 1 : 0;
            if (run.sizedFrames >= 3) {
                run.picture = 0;
                NextHallPhase(run, 3);
            } else if (run.frame - run.phaseFrame > 200) {
                run.failure = "the game area did not become " + std::to_string(size.width) + " x " +
                              std::to_string(size.height) + " (" + mismatch + ")";
            }
            break;
        }
        case 3:
            if (HallSettled(run, 5)) {
                if (!run.shots[run.picture].Take(HallShotPath(run))) {
                    run.failure = "the screen could not be read";
                    break;
                }
                Eval(AfterHallPicture(run.picture).c_str());
                if (++run.picture < kHallPictures) {
                    NextHallPhase(run, 3);
                    break;
                }
                run.results.push_back(Measure(size, run.shots));
                if (++run.size == std::size(kHallSizes)) {
                    NextHallPhase(run, 4);
                } else {
                    HallResize(run);
                }
            }
            break;
        default:
            break;
    }
    if (run.phase == 4 || !run.failure.empty() || run.frame > 4000) GameEngine_RequestQuit();
    return result;
}

class DemoHallTest : public shelltest::ShellBootTest {};

TEST_F(DemoHallTest, DISABLED_TheHallDrawsAtOddSizesAndItsVignetteLeavesCaptionsWhite) {
    HallRun run;
    gHallRun = &run;
    const int status = shelltest::RunDemoStory(&LoopForHall);
    gHallRun = nullptr;

    EXPECT_EQ(status, 0);
    ASSERT_EQ(run.failure, "");
    ASSERT_EQ(run.results.size(), std::size(kHallSizes))
        << "the run stopped after " << run.frame << " frames in phase " << run.phase;
    for (const HallShot& shot : run.results) {
        std::ostringstream where;
        where << shot.size.width << " x " << shot.size.height << ": bottom " << shot.bottom << " (without the vignette "
              << shot.bottomNoVignette << "), caption " << shot.captionPixels << " pixels, whitest "
              << shot.captionWhitest << ", differing by " << shot.captionDifference;
        SCOPED_TRACE(where.str());
        ASSERT_EQ(shot.gameWidth, shot.size.width);
        ASSERT_EQ(shot.gameHeight, shot.size.height);
        if (shot.size.height < kSmallestChecked) continue;
        // The vignette is drawn at this size: the floor above the caption is darker with it.
        EXPECT_LT(shot.bottom, kVignetteShare * shot.bottomNoVignette);
        // The caption is drawn after the post effects: its glyphs keep their white, vignette or not.
        EXPECT_GT(shot.captionPixels, 0);
        EXPECT_GE(shot.captionWhitest, kCaptionWhite);
        EXPECT_LE(shot.captionDifference, kSameCaption);
    }
}

TEST(DemoHall, TheHallDrawsAtOddSizesAndItsVignetteLeavesCaptionsWhite) {
    if (std::getenv("DISPLAY") == nullptr || *std::getenv("DISPLAY") == 0)
        VH_MISSING_NEED() << "the shell tests run with an X server (scripts/run-tests starts Xvfb)";
    shelltest::PrivateXServer server;
    ASSERT_TRUE(server.Start(1920, 1080)) << "Xvfb could not be started";
    std::string output;
    EXPECT_TRUE(RunTestInFreshProcess("DemoHallTest.DISABLED_TheHallDrawsAtOddSizesAndItsVignetteLeavesCaptionsWhite",
                                      "DISPLAY", server.Display(), output))
        << output;
}

}  // namespace demohalltest
