// The demo game's reference pictures: the shipped shell plays the game on a fixed clock and the game area is
// taken at fixed frames of the story, reduced and compared with the committed references in
// tests/app/data/demo_pictures (docs/demo.md: tolerance, regenerating). A light moved by the game's own script
// before a shot must change the picture beyond what the comparison accepts. The engine's cursor is held in one
// place for the pictures; between them it is checked on the screen: the hourglass while the story is busy, the
// arrow over the floor, the ring and the keeper's name over the keeper, each image's hot spot at the cursor.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "../support/MissingNeed.h"
#include "../support/FreshProcess.h"
#include "DemoPictures.h"
#include "ShellFrames.h"
#include "ShellTestSupport.h"
#include "core/GameEngineEntry.h"
#include "foundation/Metrics.h"
#include "render/RenderDevice.h"
#include "render/RenderThread.h"

namespace {

using shelltest::Eval;

// What a cursor step expects `frames` frames after it placed the cursor: the story's cursor image and hover
// name, and the colour on the screen at the cursor's position plus (dx, dy) (a texel of that image).
struct CursorProbe {
    const char* image;
    const char* hover;
    bool atKeeper;  // the cursor is put where the keeper's middle is drawn (else it stays where it is)
    int dx, dy;
    uint8_t rgb[3];
};

// One step of the story: once `ready` (a Lua expression) is true, `act` (a Lua chunk, may be empty) runs; when
// the step has a name, its picture is taken `frames` engine frames (and at least as many presents) later, or,
// for a step with a probe, the cursor is checked then.
struct PictureShot {
    const char* name;
    const char* ready;
    const char* act;
    int frames;
    const CursorProbe* probe = nullptr;
};

// The cursor stays where the test puts it, whatever the X server's pointer does (another test on the same
// server may move it): low on the right, over the floor in both scenes, away from the shadow's areas.
constexpr const char* kPinCursor = "CursorEnable(false) CursorSetPos(Vector(0.85, 0.85, 0))";
// The cursor's images (the demo's generator): the hourglass's fill 8 pixels above its hot spot, the arrow's
// fill 3 right of and 10 below its tip, the ring's gold dot at its centre.
constexpr CursorProbe kWaitProbe = {"wait", "", false, 0, -8, {199, 224, 255}};
constexpr CursorProbe kArrowProbe = {"normal", "", false, 3, 10, {255, 255, 255}};
constexpr CursorProbe kRingProbe = {"select", "Orrin", true, 0, 0, {255, 204, 46}};
constexpr int kProbeTolerance = 24;
constexpr int kProbeRetryFrames = 30;

// The deliberate change after the first picture: the room's lamp moved 3 m across and 2 m back, then put back.
constexpr const char* kMoveLight =
    "gPictureLamp = AgentGetPos(AgentFind('Lamp')) "
    "AgentSetPos(AgentFind('Lamp'), Vector(gPictureLamp.x + 3, gPictureLamp.y, gPictureLamp.z - 2))";
constexpr const char* kPutLightBack = "AgentSetPos(AgentFind('Lamp'), gPictureLamp)";

// The key hidden for a picture of the room without it, then shown again; and where its pick box lies in the
// picture: the box's corners (the agent's "Extents Min" and "Extents Max" around its place) seen by the room's
// camera, as fractions of the game area: "LEFT TOP RIGHT BOTTOM".
constexpr const char* kHideKey = "AgentHide(AgentFind('Key'), true)";
constexpr const char* kShowKey = "AgentHide(AgentFind('Key'), false)";
constexpr const char* kKeyPickBox =
    "local key = AgentFind('Key') local at = AgentGetPos(key) local camera = AgentFind('cam_room')"
    " local low, high = AgentGetProperty(key, 'Extents Min'), AgentGetProperty(key, 'Extents Max')"
    " local l, t, r, b = 1e9, 1e9, -1e9, -1e9"
    " for _, x in ipairs({low.x, high.x}) do for _, y in ipairs({low.y, high.y}) do for _, z in ipairs({low.z, high.z}) do"
    "  local p = CameraGetScreenPosFromWorldPos(camera, Vector(at.x + x, at.y + y, at.z + z))"
    "  l, t, r, b = math.min(l, p.x), math.min(t, p.y), math.max(r, p.x), math.max(b, p.y)"
    " end end end"
    " return string.format('%.5f %.5f %.5f %.5f', l, t, r, b)";

// Both particle emitters of the room (the lamp's flame, the dust) switched off, their particles gone, then on
// again; and where the flame burns in the picture: a box 8 cm wide from the wick to 14 cm above it, seen by the
// room's camera, as fractions of the game area: "LEFT TOP RIGHT BOTTOM".
constexpr const char* kParticlesOff =
    "for _, name in ipairs({'Lamp Flame', 'Dust'}) do local emitter = AgentFind(name)"
    " AgentSetProperty(emitter, 'Emitter - Kill Particles on disable', true)"
    " AgentSetProperty(emitter, 'Emitter - Enabled', false) end";
constexpr const char* kParticlesOn =
    "for _, name in ipairs({'Lamp Flame', 'Dust'}) do local emitter = AgentFind(name)"
    " AgentSetProperty(emitter, 'Emitter - Enabled', true)"
    " AgentSetProperty(emitter, 'Emitter - Kill Particles on disable', false) end";
constexpr const char* kFlameBox =
    "local at = AgentGetPos(AgentFind('Lamp Flame')) local camera = AgentFind('cam_room')"
    " local low = CameraGetScreenPosFromWorldPos(camera, Vector(at.x - 0.04, at.y, at.z))"
    " local high = CameraGetScreenPosFromWorldPos(camera, Vector(at.x + 0.04, at.y + 0.14, at.z))"
    " return string.format('%.5f %.5f %.5f %.5f', math.min(low.x, high.x), math.min(low.y, high.y),"
    " math.max(low.x, high.x), math.max(low.y, high.y))";

// The keeper's mouth while he speaks his greeting (the story's first line): a box around his mouth and chin,
// from under his chin to below his eyes and 8 cm to either side of his middle, seen by the room's camera, as
// fractions of the game area: "LEFT TOP RIGHT BOTTOM". In it the mouth's dark inside shows as it opens.
constexpr const char* kGreetingSpoken =
    "return tostring(gStory.scene == 'room' and #gStory.lines == 1 and string.sub(gStory.subtitle, 1, 6) == 'Orrin:')";
constexpr const char* kKeeperMouthBox =
    "local at = AgentGetPos(AgentFind('Keeper')) local camera = AgentFind('cam_room')"
    " local low = CameraGetScreenPosFromWorldPos(camera, Vector(at.x - 0.08, 1.36, at.z + 0.1))"
    " local high = CameraGetScreenPosFromWorldPos(camera, Vector(at.x + 0.08, 1.5, at.z + 0.1))"
    " return string.format('%.5f %.5f %.5f %.5f', math.min(low.x, high.x), math.min(low.y, high.y),"
    " math.max(low.x, high.x), math.max(low.y, high.y))";
// The mouth's inside is dark red: red above a floor and well above green and blue (the skin's red is at most
// about 1.4 times its green).
bool MouthColoured(const uint8_t* rgb) {
    return rgb[0] > 25 && rgb[0] * 5 > rgb[1] * 9 && rgb[0] * 5 > rgb[2] * 9;
}
// Over the line the mouth's pixels must differ by at least this many between its most open and most shut
// frames (at 1280 x 720).
constexpr int kMouthOpening = 20;

// The room once the keeper's greeting is over; the keeper's choices asked for and the first one taken, the
// hero's question in the subtitle; the door half open in its chore (1 s of its 1.2 s swing, turned 85 degrees
// towards the camera, its leaf still covering half the doorway); the hall,
// opened by the script as the door does (the keeper's note by the stairs); the hall at the story's end.
// Between them the cursor: the hourglass while the hero walks in, the arrow over the floor, the ring and the
// keeper's name over him.
const PictureShot kPictureShots[] = {
    {nullptr, "type(gStory) == 'table'", kPinCursor, 0},
    {"the hourglass while the story is busy", "gStory.scene == 'room' and gStory.busy", "", 2, &kWaitProbe},
    {"demo_room", "gStory.scene == 'room' and gStory.greeted and not gStory.busy", "", 6},
    {"the arrow over the floor", "true", "", 1, &kArrowProbe},
    {"the ring over the keeper", "true", "", 2, &kRingProbe},
    {nullptr, "not gStory.busy", "CursorSetPos(Vector(0.85, 0.85, 0)) DemoTalk()", 0},
    {"demo_dialog", "gStory.dialog", "DemoChoose(1)", 5},
    {"demo_door", "not gStory.busy", "DemoSwingDoor()", 10},
    {nullptr, "not gStory.busy", "SceneOpen('hall.scene')", 0},
    {"demo_hall", "gStory.scene == 'hall'", "", 6},
    // The ending after the offer of help: the keeper waiting at the stairs, the end caption.
    {nullptr, "true", "PropertySet(GameLogicGet(), 'Demo Helped', true) gStory.helped = true gStory.ended = true"
                      " gStory.scene = '' SceneOpen('hall.scene')", 0},
    {"demo_end", "gStory.scene == 'hall'", "", 6},
};

constexpr size_t kPictureCount = 5;

// The room's sun casts the hero's shadow onto the floor behind him to the left. Two floor areas of the room
// picture (320 x 256 on the test server; x, y, width, height), each wide enough to average the floor's
// chequers: one inside that shadow, one lit beside him on the same rows. The shadowed one must be darker than
// 70 % of the lit one (without the shadow it is about 86 %, with it about 46 %).
struct PictureArea {
    int x, y, width, height;
};
constexpr PictureArea kHeroShadowArea = {84, 176, 14, 10};
constexpr PictureArea kLitFloorArea = {130, 176, 14, 10};
constexpr double kMaxShadowShare = 0.7;
// The flame brightens its area by more than this (the mean of its channels, 0..255).
constexpr double kFlameLight = 8.0;

// The room at render quality 0 (the deferred path: G-buffer, occlusion target, the main colour in RGBM): once the
// room without its particles is taken, that room at quality 1 is taken again, the quality set to 0 (script level
// 9) and the room taken again after as many frames, then the quality set back and the particles on for the rest
// of the story. Its geometry is there: at least 80 % of the pixels keep their quality-1 colour within twice the
// pictures' tolerance (the shadows are deeper at 0; a main colour read without its decode showed one flat colour
// over the game area), and the picture holds at least 100 colours. It rides on this run: a story run of its own
// to the greeting's end was a third of the pictures' entry.
constexpr int kQualityFrames = 8;

// The mean of the area's channels.
double MeanOf(const demopictures::Picture& picture, const PictureArea& area) {
    double sum = 0.0;
    for (int y = area.y; y < area.y + area.height; ++y)
        for (int x = area.x; x < area.x + area.width; ++x)
            for (int c = 0; c < 3; ++c) sum += picture.rgb[size_t((y * picture.width + x) * 3 + c)];
    return sum / (3.0 * area.width * area.height);
}

struct PictureRun {
    int frame = 0;
    size_t shot = 0;        // the next shot of kPictureShots
    int readyFrame = -1;    // when the next shot became ready
    int readyPresents = 0;
    bool moving = false;    // the deliberate change is on screen next
    bool keyHidden = false; // the room without its key is on screen next
    // After the room without its key: 1 the room without its particles is on screen next, 2 that room at render
    // quality 1, 3 at quality 0.
    int roomStage = 0;
    shelltest::WindowFit fit;
    std::vector<std::pair<const char*, demopictures::Picture>> pictures;
    demopictures::Picture moved;
    demopictures::Picture withoutKey;
    demopictures::Picture withoutParticles;
    demopictures::Picture qualityOne;   // the room just before the quality is set to 0
    demopictures::Picture qualityZero;  // the room at quality 0
    std::string qualityLevel;           // the script's level before, set again after
    std::string keyPickBox;
    std::string flameBox;
    std::vector<std::string> probeFailures;
    int probes = 0;
    // The keeper's mouth over his greeting: frames taken, and the fewest and most mouth-coloured pixels.
    int mouthFrames = 0, mouthLeast = 1 << 30, mouthMost = -1, mouthAreaWidth = 0;
};
PictureRun* gPictureRun = nullptr;

demopictures::Picture TakeGameArea() {
    shelltest::ScreenShot shot;
    if (!shot.Take("/dev/null")) return {};  // only the reduced picture is kept, by the check
    return demopictures::Reduce(shot.screen, shot.width, shot.height, shot.windowX + shot.gameX,
                                shot.windowY + shot.gameY, shot.gameWidth, shot.gameHeight);
}

// Puts the cursor over the window pixel where the current scene's camera sees the world point.
void PutCursorOver(float x, float y, float z) {
    char chunk[256];
    std::snprintf(chunk, sizeof chunk,
                  "local p = CameraGetScreenPosFromWorldPos(AgentFind('cam_' .. gStory.scene), Vector(%g, %g, %g))"
                  " return p and string.format('%%.5f %%.5f', p.x, p.y) or ''",
                  x, y, z);
    float sx = 0.0f, sy = 0.0f;
    std::sscanf(Eval(chunk).c_str(), "%f %f", &sx, &sy);
    int gx = 0, gy = 0, gw = 0, gh = 0, dw = 0, dh = 0;
    RenderDevice::GetGameViewportOffset(gx, gy);
    RenderDevice::GetGameResolution(gw, gh);
    RenderDevice::GetDeviceResolution(dw, dh);
    if (dw <= 0 || dh <= 0) return;
    std::snprintf(chunk, sizeof chunk, "CursorSetPos(Vector(%.5f, %.5f, 0))", (float(gx) + sx * float(gw)) / float(dw),
                  (float(gy) + sy * float(gh)) / float(dh));
    Eval(chunk);
}

// What differs from the probe's expectation ("" when nothing).
std::string CheckCursor(const char* name, const CursorProbe& probe) {
    std::string failure;
    const std::string image = Eval("return gStory.cursor"), hover = Eval("return gStory.hover");
    if (image != probe.image) failure += " image '" + image + "', want '" + probe.image + "';";
    if (hover != probe.hover) failure += " hover '" + hover + "', want '" + probe.hover + "';";
    int x = 0, y = 0;
    std::sscanf(Eval("local p = CursorGetDevicePos() return string.format('%d %d', p.x, p.y)").c_str(), "%d %d", &x, &y);
    shelltest::ScreenShot shot;
    if (!shot.Take("/dev/null")) return std::string(name) + ": the screen could not be read";
    const int sx = shot.windowX + x + probe.dx, sy = shot.windowY + y + probe.dy;
    if (sx < 0 || sy < 0 || sx >= shot.width || sy >= shot.height) return std::string(name) + ": off the screen";
    const uint8_t* at = &shot.screen[(size_t(sy) * size_t(shot.width) + size_t(sx)) * 3];
    for (int c = 0; c < 3; ++c)
        if (std::abs(int(at[c]) - int(probe.rgb[c])) > kProbeTolerance) {
            failure += " pixel (" + std::to_string(x + probe.dx) + ", " + std::to_string(y + probe.dy) + ") is " +
                       std::to_string(at[0]) + " " + std::to_string(at[1]) + " " + std::to_string(at[2]) + ", want " +
                       std::to_string(probe.rgb[0]) + " " + std::to_string(probe.rgb[1]) + " " +
                       std::to_string(probe.rgb[2]) + ";";
            break;
        }
    return failure.empty() ? failure : std::string(name) + ":" + failure;
}

// While the keeper speaks his greeting, the mouth-coloured pixels in his mouth's box, on the screen at full size.
void WatchTheMouth(PictureRun& run) {
    if (Eval(kGreetingSpoken) != "true") return;
    float left = 0, top = 0, right = 0, bottom = 0;
    if (std::sscanf(Eval(kKeeperMouthBox).c_str(), "%f %f %f %f", &left, &top, &right, &bottom) != 4) return;
    shelltest::ScreenShot shot;
    if (!shot.Take("/dev/null")) return;
    const int x0 = int(std::floor(left * float(shot.gameWidth))), x1 = int(std::ceil(right * float(shot.gameWidth)));
    const int y0 = int(std::floor(top * float(shot.gameHeight))), y1 = int(std::ceil(bottom * float(shot.gameHeight)));
    int count = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (const uint8_t* pixel = shot.GamePixel(x, y); pixel != nullptr && MouthColoured(pixel)) ++count;
    ++run.mouthFrames;
    run.mouthLeast = std::min(run.mouthLeast, count);
    run.mouthMost = std::max(run.mouthMost, count);
    run.mouthAreaWidth = shot.gameWidth;
}

int LoopForPictures() {
    const int result = Application_SDL::RealEngine().loop();
    PictureRun& run = *gPictureRun;
    ++run.frame;
    const bool sized = run.fit.Step(run.frame);
    if (sized) WatchTheMouth(run);
    const int presents = shelltest::gPresents.load(std::memory_order_acquire);
    if (run.shot < std::size(kPictureShots) && sized) {
        const PictureShot& shot = kPictureShots[run.shot];
        if (run.readyFrame < 0 && Eval((std::string("return tostring(") + shot.ready + ")").c_str()) == "true") {
            run.readyFrame = run.frame;
            run.readyPresents = presents;
            if (*shot.act != 0) Eval(shot.act);
            if (shot.probe != nullptr && shot.probe->atKeeper) PutCursorOver(0.2f, 1.0f, -1.3f);
        }
        if (run.readyFrame >= 0 && shot.name == nullptr) {
            ++run.shot;
            run.readyFrame = -1;
        } else if (run.readyFrame >= 0 && shot.probe != nullptr) {
            // An image's first use streams its texture in over a few frames: the check is taken again each frame
            // until it holds, for a while.
            if (run.frame - run.readyFrame >= shot.frames && presents - run.readyPresents >= shot.frames) {
                const std::string failure = CheckCursor(shot.name, *shot.probe);
                if (!failure.empty() && run.frame - run.readyFrame < shot.frames + kProbeRetryFrames) return result;
                if (!failure.empty()) run.probeFailures.push_back(failure);
                ++run.probes;
                ++run.shot;
                run.readyFrame = -1;
            }
        } else if (const int frames = run.roomStage == 2 || run.roomStage == 3 ? kQualityFrames : shot.frames;
                   run.readyFrame >= 0 && run.frame - run.readyFrame >= frames && presents - run.readyPresents >= frames) {
            if (!run.moving) {
                run.pictures.push_back({shot.name, TakeGameArea()});
                if (run.pictures.size() == 1) {
                    // The deliberate change, shown after as many frames again, then undone.
                    Eval(kMoveLight);
                    run.moving = true;
                    run.readyFrame = run.frame;
                    run.readyPresents = presents;
                } else {
                    ++run.shot;
                    run.readyFrame = -1;
                }
            } else if (!run.keyHidden) {
                run.moved = TakeGameArea();
                Eval(kPutLightBack);
                // The room again without its key, after as many frames.
                run.keyPickBox = Eval(kKeyPickBox);
                Eval(kHideKey);
                run.keyHidden = true;
                run.readyFrame = run.frame;
                run.readyPresents = presents;
            } else if (run.roomStage == 0) {
                run.withoutKey = TakeGameArea();
                Eval(kShowKey);
                // The room again without its particles, after as many frames.
                run.flameBox = Eval(kFlameBox);
                Eval(kParticlesOff);
                run.roomStage = 1;
                run.readyFrame = run.frame;
                run.readyPresents = presents;
            } else if (run.roomStage == 1) {
                run.withoutParticles = TakeGameArea();
                // That room at quality 1 once more, then at quality 0, each after kQualityFrames, with the
                // particles still off: the particles emitted meanwhile would not be those of the later pictures.
                run.roomStage = 2;
                run.readyFrame = run.frame;
                run.readyPresents = presents;
            } else if (run.roomStage == 2) {
                run.qualityOne = TakeGameArea();
                run.qualityLevel = Eval("return RenderGetCurQualityLevel()");
                Eval("RenderSetCurQualityLevel(9)");
                run.roomStage = 3;
                run.readyFrame = run.frame;
                run.readyPresents = presents;
            } else {
                run.qualityZero = TakeGameArea();
                // The story goes on at the quality it had: the pictures after are compared with theirs.
                Eval(("RenderSetCurQualityLevel(" + run.qualityLevel + ")").c_str());
                Eval(kParticlesOn);
                run.moving = false;
                run.keyHidden = false;
                run.roomStage = 0;
                ++run.shot;
                run.readyFrame = -1;
            }
        }
    }
    if (run.shot == std::size(kPictureShots) || run.frame > 3000) GameEngine_RequestQuit();
    return result;
}

class DemoPictureTest : public shelltest::ShellBootTest {};

TEST_F(DemoPictureTest, DISABLED_TheStorysFramesMatchTheirReferencesAndAMovedLightDoesNot) {
    PictureRun run;
    gPictureRun = &run;
    const int status = shelltest::RunDemoStory(&LoopForPictures);
    gPictureRun = nullptr;

    EXPECT_EQ(status, 0);
    ASSERT_EQ(run.pictures.size(), kPictureCount)
        << "the story stopped before picture " << run.pictures.size() << " (" << run.frame << " frames, step "
        << run.shot << ")";
    for (const auto& [name, picture] : run.pictures) {
        ASSERT_GT(picture.width, 0) << name << ": the screen could not be read";
        EXPECT_EQ(demopictures::CheckReference(VH_DEMO_PICTURES_DIR, name, picture, VH_DEMO_PICTURE_KEEP), "");
    }
    // The keeper's mouth follows his line's lip-sync keys: over the greeting it opens far enough to be seen.
    std::printf("the keeper's mouth over his greeting: %d to %d dark pixels in %d frames\n", run.mouthLeast,
                run.mouthMost, run.mouthFrames);
    EXPECT_EQ(run.mouthAreaWidth, 1280);
    EXPECT_GE(run.mouthFrames, 10) << "the greeting was watched in too few frames";
    EXPECT_GE(run.mouthMost - run.mouthLeast, kMouthOpening)
        << "the mouth's dark pixels range from " << run.mouthLeast << " to " << run.mouthMost << " over "
        << run.mouthFrames << " frames";
    // The cursor's three images, each at its hot spot, and the name over the keeper.
    EXPECT_EQ(run.probes, 3);
    for (const std::string& failure : run.probeFailures) ADD_FAILURE() << failure;
    // The sun's shadow darkens the floor it falls on.
    const demopictures::Picture& room = run.pictures[0].second;
    ASSERT_EQ(room.width, 320);
    ASSERT_EQ(room.height, 256);
    const double shadowed = MeanOf(room, kHeroShadowArea), lit = MeanOf(room, kLitFloorArea);
    EXPECT_LT(shadowed, kMaxShadowShare * lit) << "floor in the hero's shadow " << shadowed << ", lit " << lit;
    // The light moved: beyond the comparison's limits against the picture just taken.
    const demopictures::Difference moved = demopictures::Compare(run.moved, run.pictures[0].second);
    EXPECT_TRUE(moved.sameSize);
    EXPECT_FALSE(demopictures::Matches(moved)) << moved.differing << " pixels differ";

    // The key is seen: near its pick box, the room without it differs from the room with it in a patch of
    // pixels that lies inside the box (a pixel's slack on every side) and fills most of its height and width.
    // The idle characters move between the two shots, so only the box's surroundings are compared.
    ASSERT_EQ(run.withoutKey.width, room.width);
    ASSERT_EQ(run.withoutKey.height, room.height);
    float left = 0, top = 0, right = 0, bottom = 0;
    ASSERT_EQ(std::sscanf(run.keyPickBox.c_str(), "%f %f %f %f", &left, &top, &right, &bottom), 4) << run.keyPickBox;
    const int boxLeft = int(std::floor(left * float(room.width))), boxRight = int(std::ceil(right * float(room.width)));
    const int boxTop = int(std::floor(top * float(room.height))), boxBottom = int(std::ceil(bottom * float(room.height)));
    constexpr int kAround = 8;
    int seen = 0, outside = 0, seenLeft = room.width, seenRight = -1, seenTop = room.height, seenBottom = -1;
    for (int y = std::max(0, boxTop - kAround); y < std::min(room.height, boxBottom + kAround); ++y) {
        for (int x = std::max(0, boxLeft - kAround); x < std::min(room.width, boxRight + kAround); ++x) {
            int worst = 0;
            for (int c = 0; c < 3; ++c) {
                const size_t i = size_t((y * room.width + x) * 3 + c);
                worst = std::max(worst, std::abs(int(room.rgb[i]) - int(run.withoutKey.rgb[i])));
            }
            if (worst <= demopictures::kPixelTolerance) continue;
            ++seen;
            seenLeft = std::min(seenLeft, x), seenRight = std::max(seenRight, x);
            seenTop = std::min(seenTop, y), seenBottom = std::max(seenBottom, y);
            if (x < boxLeft - 1 || x > boxRight + 1 || y < boxTop - 1 || y > boxBottom + 1) ++outside;
        }
    }
    const std::string where = "pick box x " + std::to_string(boxLeft) + ".." + std::to_string(boxRight) + ", y " +
                              std::to_string(boxTop) + ".." + std::to_string(boxBottom) + "; the key drawn over x " +
                              std::to_string(seenLeft) + ".." + std::to_string(seenRight) + ", y " +
                              std::to_string(seenTop) + ".." + std::to_string(seenBottom);
    EXPECT_GE(seen, 12) << "the key is hardly seen: " << seen << " pixels; " << where;
    EXPECT_EQ(outside, 0) << "the key is drawn outside its pick box; " << where;
    EXPECT_GE(seenRight - seenLeft + 1, (boxRight - boxLeft) / 2) << "the pick box is wider than the key; " << where;
    EXPECT_GE(seenBottom - seenTop + 1, (boxBottom - boxTop) / 2) << "the pick box is taller than the key; " << where;

    // The particles are seen: with both emitters off the flame's area above the lamp's wick is darker (the
    // flame adds its light to the wall behind it). The characters idle between the shots, so only that area
    // is compared.
    ASSERT_EQ(run.withoutParticles.width, room.width);
    ASSERT_EQ(run.withoutParticles.height, room.height);
    ASSERT_EQ(std::sscanf(run.flameBox.c_str(), "%f %f %f %f", &left, &top, &right, &bottom), 4) << run.flameBox;
    const PictureArea flame = {int(std::floor(left * float(room.width))), int(std::floor(top * float(room.height))),
                               std::max(1, int(std::ceil((right - left) * float(room.width)))),
                               std::max(1, int(std::ceil((bottom - top) * float(room.height))))};
    ASSERT_TRUE(flame.x >= 0 && flame.y >= 0 && flame.x + flame.width <= room.width &&
                flame.y + flame.height <= room.height)
        << run.flameBox;
    const double burning = MeanOf(room, flame), out = MeanOf(run.withoutParticles, flame);
    EXPECT_LT(out + kFlameLight, burning) << "the flame's area " << burning << " with the flame, " << out
                                          << " without (x " << flame.x << ", y " << flame.y << ", " << flame.width
                                          << " x " << flame.height << ")";

    // The room at quality 0 keeps its geometry and its colours.
    ASSERT_GT(run.qualityOne.width, 0);
    ASSERT_EQ(run.qualityZero.width, run.qualityOne.width);
    ASSERT_EQ(run.qualityZero.height, run.qualityOne.height);
    const size_t pixels = size_t(run.qualityZero.width) * size_t(run.qualityZero.height);
    size_t kept = 0;
    std::set<uint32_t> colours;
    for (size_t p = 0; p < pixels; ++p) {
        int worst = 0;
        for (size_t c = 0; c < 3; ++c)
            worst = std::max(worst, std::abs(int(run.qualityZero.rgb[p * 3 + c]) - int(run.qualityOne.rgb[p * 3 + c])));
        if (worst <= 2 * demopictures::kPixelTolerance) ++kept;
        colours.insert(uint32_t(run.qualityZero.rgb[p * 3]) << 16 | uint32_t(run.qualityZero.rgb[p * 3 + 1]) << 8 |
                       run.qualityZero.rgb[p * 3 + 2]);
    }
    EXPECT_GE(kept * 10, pixels * 8) << "at quality 0 " << kept << " of " << pixels << " pixels keep their colour";
    EXPECT_GE(colours.size(), 100u) << "colours at quality 0";
    std::string error;
    if (kept * 10 < pixels * 8 || colours.size() < 100u)
        demopictures::WritePng(std::string(VH_DEMO_PICTURE_KEEP) + "/demo_room_quality0.actual.png", run.qualityZero,
                               error);
}

TEST(DemoPictures, TheStorysFramesMatchTheirReferencesAndAMovedLightDoesNot) {
    if (std::getenv("DISPLAY") == nullptr || *std::getenv("DISPLAY") == 0)
        VH_MISSING_NEED() << "the shell needs an X server (scripts/run-tests starts Xvfb)";
    std::string output;
    EXPECT_TRUE(RunTestInFreshProcess("DemoPictureTest.DISABLED_TheStorysFramesMatchTheirReferencesAndAMovedLightDoesNot",
                                      nullptr, "", output))
        << output;
}

// The comparison itself: a pixel differs beyond the tolerance in any one channel; a picture matches up to the
// maximum count of differing pixels; pictures of different sizes never match.
TEST(DemoPictures, TheComparisonCountsPixelsBeyondTheToleranceInAnyChannel) {
    demopictures::Picture reference{4, 2, std::vector<uint8_t>(24, 100)};
    demopictures::Picture picture = reference;
    picture.rgb[0] = 100 + demopictures::kPixelTolerance;      // at the tolerance: the same
    picture.rgb[4] = 100 - demopictures::kPixelTolerance - 1;  // one beyond, in green
    picture.rgb[23] = 255;                                      // the last pixel's blue
    const demopictures::Difference d = demopictures::Compare(picture, reference);
    EXPECT_TRUE(d.sameSize);
    EXPECT_EQ(d.differing, 2);
    EXPECT_EQ(d.worst, 155);
    EXPECT_TRUE(demopictures::Matches(d, 2));
    EXPECT_FALSE(demopictures::Matches(d, 1));
    const demopictures::Picture narrower{2, 4, reference.rgb};
    EXPECT_FALSE(demopictures::Matches(demopictures::Compare(narrower, reference)));

    // Reduced by a whole factor to the picture width: a 640-wide area becomes 320 wide, each pixel the mean.
    std::vector<uint8_t> screen(size_t(644) * 4 * 3, 0);
    for (size_t i = 0; i < screen.size(); i += 6) screen[i] = 200;  // every other pixel's red
    const demopictures::Picture reduced = demopictures::Reduce(screen, 644, 4, 2, 0, 640, 4);
    EXPECT_EQ(reduced.width, 320);
    EXPECT_EQ(reduced.height, 2);
    EXPECT_EQ(reduced.rgb[0], 100);
    EXPECT_EQ(reduced.rgb[1], 0);
}

}  // namespace
