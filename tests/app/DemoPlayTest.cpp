// The demo game played through headless: the shipped shell's engine start-up on the demo's built folder,
// the player's clicks and keys injected as SDL events, frames stepped on a fixed clock. The first run (a
// process of its own) watches the keeper's jaw follow his greeting on a fine clock, plays the room (a walk,
// the keeper's three answers, each click offering those not asked yet, then nothing), chooses German, hears
// the key and the door in German, climbs the hall's stairs to the end, saves there and quits from the menu;
// the second run starts again, hears the greeting in German, loads the save and finds the hall, the hero's
// place, the key, the rule and the end again, then starts a new game from the menu and plays it to its other
// end (no help offered: the keeper's note). What the story knows is read from its own table, `gStory`.
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "../support/MissingNeed.h"
#include "../support/FreshProcess.h"
#include "ShellTestSupport.h"
#include "acting/ActingPaletteClass.h"
#include "acting/ActingPaletteGroup.h"
#include "acting/PaletteClassStatus.h"
#include "acting/PhonemeKeyAnimation.h"
#include "animation/Animation.h"
#include "core/GameEngine.h"
#include "core/GameEngineEntry.h"
#include "core/SaveLoadManager.h"
#include "foundation/EngineConstants.h"
#include "foundation/Metrics.h"
#include "net/NetworkResourceMgr.h"
#include "platform/sdl/Application_SDL.h"
#include "render/RenderDevice.h"
#include "resource/HandleBase.h"
#include "resource/ResourceConcreteLocation.h"
#include "resource/ResourceDirectory.h"

using shelltest::Eval;

namespace {

// One step of a play-through: what the player does, and what must hold before the next step starts.
struct PlayStep {
    std::string mName;
    std::function<void()> mAct;
    std::function<bool()> mDone;
    int mMaxFrames = 300;
};

struct PlayRun {
    std::vector<PlayStep> mSteps;
    size_t mStep = 0;
    bool mStarted = false;
    int mFrame = 0;
    int mStepFrame = 0;
    std::string mFailure;
    std::vector<std::string> mSubtitles;  // every caption text shown, in order, repeats folded
    std::function<void()> mEachFrame;     // called after every frame, when set
};
PlayRun* gPlay = nullptr;

constexpr float kStep = 0.25f;  // the fixed clock: every frame is a quarter of a second of game time

// The caption's text as the scene shows it (the subtitle line, the choices or the menu).
std::string PlayCaption() {
    return Eval("local c = AgentFind('caption_' .. gStory.scene); return c and AgentGetProperty(c, 'Text String') or ''");
}

// What the story shows of itself, for a failure's message.
std::string PlayState() {
    return Eval("if type(gStory) ~= 'table' then return 'no story' end"
                " local a = AgentAtCursorPos() local p = DemoHeroPos()"
                " return 'scene ' .. gStory.scene .. ', busy ' .. tostring(gStory.busy) .. ', dialog ' .."
                " tostring(gStory.dialog) .. ', menu ' .. tostring(gStory.menu) .. ', under the pointer ' .."
                " tostring(a and AgentGetName(a)) .. ', hero at ' .. (p and string.format('%.2f %.2f', p.x, p.z) or '?') .."
                " ', saved scene ' .. tostring(GameLogicGet()) .. '=' .. tostring(PropertyGet(GameLogicGet(), 'Demo Scene')) .. ', last input ' .. tostring(gStory.lastInput) .. ', lines ' .. table.concat(gStory.lines, ' | ')") +
           " (pointer " + std::to_string(Application_SDL::mMouseX) + "," + std::to_string(Application_SDL::mMouseY) + ")";
}

int PlayLoop() {
    const int result = Application_SDL::RealEngine().loop();
    PlayRun& run = *gPlay;
    ++run.mFrame;
    if (Eval("return type(gStory)") == "table") {
        const std::string caption = PlayCaption();
        if (!caption.empty() && caption != " " && (run.mSubtitles.empty() || run.mSubtitles.back() != caption))
            run.mSubtitles.push_back(caption);
    }
    if (run.mEachFrame) run.mEachFrame();
    if (run.mStep < run.mSteps.size()) {
        PlayStep& step = run.mSteps[run.mStep];
        if (!run.mStarted) {
            run.mStarted = true;
            run.mStepFrame = run.mFrame;
            if (step.mAct) step.mAct();
        } else if (!step.mDone || step.mDone()) {
            ++run.mStep;
            run.mStarted = false;
        } else if (run.mFrame - run.mStepFrame > step.mMaxFrames) {
            run.mFailure = "step '" + step.mName + "' did not finish in " + std::to_string(step.mMaxFrames) +
                           " frames; the story: " + PlayState();
            run.mStep = run.mSteps.size();
            GameEngine_RequestQuit();
        }
    }
    if (run.mFrame > 6000) {
        run.mFailure = "the run did not end";
        GameEngine_RequestQuit();
    }
    return result;
}

// The window pixel where the view camera of the current scene sees the world point.
void PlayWindowPointOf(float x, float y, float z, int& px, int& py) {
    char chunk[256];
    std::snprintf(chunk, sizeof chunk,
                  "local p = CameraGetScreenPosFromWorldPos(AgentFind('cam_' .. gStory.scene), Vector(%g, %g, %g))"
                  " return p and string.format('%%.5f %%.5f', p.x, p.y) or ''",
                  x, y, z);
    float sx = 0.0f, sy = 0.0f;
    std::sscanf(Eval(chunk).c_str(), "%f %f", &sx, &sy);
    int gx = 0, gy = 0, gw = 0, gh = 0;
    RenderDevice::GetGameViewportOffset(gx, gy);
    RenderDevice::GetGameResolution(gw, gh);
    px = gx + static_cast<int>(std::lround(sx * gw));
    py = gy + static_cast<int>(std::lround(sy * gh));
}

void PlayMouseTo(int px, int py) {
    SDL_Event event{};
    event.type = SDL_MOUSEMOTION;
    event.motion.xrel = px - Application_SDL::mMouseX;
    event.motion.yrel = py - Application_SDL::mMouseY;
    SDL_PushEvent(&event);
}

void PlayClick() {
    for (const Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
        SDL_Event event{};
        event.type = type;
        event.button.button = SDL_BUTTON_LEFT;
        event.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        SDL_PushEvent(&event);
    }
}

void PlayKey(SDL_Keycode key) {
    for (const Uint32 type : {SDL_KEYDOWN, SDL_KEYUP}) {
        SDL_Event event{};
        event.type = type;
        event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        event.key.keysym.sym = key;
        SDL_PushEvent(&event);
    }
}

bool PlayIs(const char* chunk, const char* expected) { return Eval(chunk) == expected; }

// Where the hero is, whether she walks and where she was last sent.
std::string PlayHeroAndTarget() {
    return Eval("local p = DemoHeroPos() local t = gStory.walkTarget return string.format('%.3f %.3f %s (target %s)',"
                " p.x, p.z, tostring(PathAgentIsPathing(AgentFind('Hero'))), t and string.format('%.3f %.3f', t.x, t.z) or 'none')");
}

// Whether the caption showed `text` at some frame.
bool PlayShowed(const PlayRun& run, const std::string& text) {
    for (const std::string& shown : run.mSubtitles)
        if (shown == text) return true;
    return false;
}
bool PlayIdle() { return PlayIs("return tostring(not gStory.busy)", "true"); }

// A click on the world point: the pointer moves there in one frame, the button goes down and up in the next.
void PlayAddClick(PlayRun& run, const std::string& name, float x, float y, float z, std::function<bool()> done,
              int maxFrames = 300) {
    run.mSteps.push_back({name + ": point", [=] {
                              int px = 0, py = 0;
                              PlayWindowPointOf(x, y, z, px, py);
                              PlayMouseTo(px, py);
                          },
                          nullptr, 2});
    run.mSteps.push_back({name, [] { PlayClick(); }, std::move(done), maxFrames});
}

void PlayAddKey(PlayRun& run, const std::string& name, SDL_Keycode key, std::function<bool()> done, int maxFrames = 300) {
    run.mSteps.push_back({name, [key] { PlayKey(key); }, std::move(done), maxFrames});
}

// Plays the run's steps in the demo's folder, the frames `firstStep` long until a step sets another; the
// shell's status. The frames are drawn only when `drawn` says so, until a step turns drawing off: what these
// runs check is the story's own state (picking, walks, lines, saves and the acting palettes do not need the
// picture), and drawing took most of their time; the drawn frames are the pictures' and the real-event
// runs' (DemoPictures, DemoRealPlay). The skeletons are posed only for a drawn frame, so the jaw's watch
// draws.
int PlayDemo(PlayRun& run, float firstStep = kStep, bool drawn = false) {
    gPlay = &run;
    const float savedStep = Metrics::mFixedTimeStep;
    Metrics::mFixedTimeStep = firstStep;
    RenderDevice::mbEnableRendering = drawn;
    const int status = shelltest::RunShell(&PlayLoop);
    RenderDevice::mbEnableRendering = true;
    Metrics::mFixedTimeStep = savedStep;
    gPlay = nullptr;
    return status;
}

std::string PlayUserFolder() {
    Ptr<ResourceConcreteLocation> user = ResourceConcreteLocation::Find(Symbol("<User>/"));
    ResourceDirectory* folder = user ? ResourceConcreteLocation_Directory::FolderOf(user.get()) : nullptr;
    return folder ? std::string(folder->GetPath().c_str()) : std::string();
}

// Each run is a process of its own, as a player's starts are; the runs share the user's folder that the
// driver names in VH_DEMO_PLAY_FOLDER (the save, the preferences and what the first run leaves for the second).
class DemoPlayTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* folder = std::getenv("VH_DEMO_PLAY_FOLDER");
        if (folder == nullptr || *folder == 0) GTEST_SKIP() << "run by DemoPlayFreshTest";
        mFolder = folder;
        setenv("HOME", (mFolder + "/home").c_str(), 1);
        setenv("XDG_DATA_HOME", (mFolder + "/data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (mFolder + "/config").c_str(), 1);
        setenv("XDG_CACHE_HOME", (mFolder + "/cache").c_str(), 1);
        ASSERT_EQ(chdir(VH_DEMO_STORY_DIR), 0);
        Apple_SetBundleResourceDirectory(VH_DEMO_STORY_DIR);
    }
    std::string mFolder;
};

// The greeting, then the rest of the story's lines as the first run speaks them: the dialog in English,
// then, after the language was switched from the menu, the key and the door in German.
const std::vector<std::string> kFirstRunLines = {
    "Orrin: Oh, a visitor! Come in, and mind the loose board.",
    "Tamsin: Who are you?",
    "Orrin: Orrin. I keep the lamp in the tower above us.",
    "Tamsin: Where does that door lead?",
    "Orrin: To the hall. The key lies on the table, if you want it.",
    "Tamsin: Can I help you light the lamp tonight?",
    "Orrin: You would? Then it will be a bright night.",
    "Tamsin: Ein Messingschl\xC3\xBCssel. Schwerer, als er aussieht.",
    "Tamsin: Der Schl\xC3\xBCssel passt.",
    "Orrin: Danke, mein Freund. Wir treffen uns unten an der Treppe.",
    "Orrin: Da bist du ja. Vorsicht, die Stufen sind steil.",
    "Tamsin: Geh voran. Wir z\xC3\xBCnden sie zusammen an.",
};
// The German end caption.
const char kEndCaption[] = "Ende. Escape \xC3\xB6""ffnet das Men\xC3\xBC; 5 beginnt von vorn.";

// Runs the play's disabled tests in order, each in a fresh process, over one scratch user folder; a run after a
// failed one is not started.
void PlayInFreshProcesses(std::initializer_list<const char*> tests) {
    if (std::getenv("DISPLAY") == nullptr || *std::getenv("DISPLAY") == 0)
        VH_MISSING_NEED() << "the shell needs an X server (scripts/run-tests starts Xvfb)";
    char folder[] = "/tmp/vh_demo_play_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    std::string output;
    for (const char* test : tests) {
        EXPECT_TRUE(RunTestInFreshProcess(test, "VH_DEMO_PLAY_FOLDER", folder, output)) << output;
        if (::testing::Test::HasFailure()) break;
    }
    nftw(folder, RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

TEST(DemoPlayFreshTest, TheDemoPlaysThroughSavesAndLoadsInBothLanguages) {
    PlayInFreshProcesses({"DemoPlayTest.DISABLED_FirstRunPlaysTheRoomAndSavesInTheHall",
                          "DemoPlayTest.DISABLED_SecondRunStartsInGermanAndLoadsTheSave"});
}

TEST(DemoPlayFreshTest, ASaveAfterALoadIsWhatTheNextLoadBringsBack) {
    PlayInFreshProcesses({"DemoPlayTest.DISABLED_ASaveAfterALoadIsWhatTheNextLoadBringsBack"});
}

// The keeper's jaw, frame by frame, while the hero walks in and he greets her: its opening about the jaw's
// axis (degrees), whether his line is spoken (its subtitle shows), and the game time at the frame's end.
struct JawSample {
    float mTime = 0.0f;
    float mDegrees = 0.0f;
    bool mSpeaking = false;
};

// How the keeper acts in this frame, as the style module plays his style guide's class "Orrin" on idle slot
// 1: 'T' the group "Talking" playing his talk animation, 'I' the default group playing his idle, each fully in;
// '-' no active status of that class (one is on its way in); '?' anything else. Into `speaking`: 'S' while
// he speaks, 's' while he is silent; a space (and a space answered) when he is not there (no story yet, or
// hidden).
char PlayKeeperActing(char& speakingNow) {
    const std::string speaking = Eval(
        "local k = type(gStory) == 'table' and AgentFind('Keeper') or nil"
        " if k == nil or AgentIsHidden(k) then return '' end"
        " return string.sub(gStory.subtitle or '', 1, 7) == 'Orrin: ' and 'S' or 's'");
    speakingNow = speaking.empty() ? ' ' : speaking[0];
    if (speaking.empty()) return ' ';
    ActingPaletteClass::PaletteClassStatus* status = nullptr;
    ActingPaletteClass::GetAgentActivePaletteClassStatus(1, String("Keeper"), &status);
    char acting = '-';
    if (status != nullptr && status->mState == ActingPaletteClass::PaletteClassStatus::eStateActive &&
        status->mpPaletteClass != nullptr && status->mpPaletteClass->mName == "Orrin") {
        const ActingPaletteGroup* group = status->GetGroup();
        const Symbol playing = status->mpController ? status->mpController->mName : Symbol();
        const bool full = status->mpController && status->mpController->mCachedContribution > 0.999f;
        acting = '?';
        if (full && group != nullptr && group->mName == "Talking" && playing == Symbol("keeper_talk.anm")) acting = 'T';
        if (full && group != nullptr && group->mName == "Default" && playing == Symbol("keeper_idle.anm")) acting = 'I';
    }
    return acting;
}

// The stretches of a line's mouth animation where no phoneme key plays (from the end of one key's fade-out
// to the start of the next), at least `shortest` seconds long; the animation's length into `length`.
std::vector<std::pair<float, float>> PlayMouthPauses(const char* animationName, float shortest,
                                                     float& length) {
    Handle<Animation> handle;
    handle = ResourceAddress(Symbol(animationName));
    Animation* animation = handle.GetObject();
    std::vector<std::pair<float, float>> pauses;
    length = 0.0f;
    if (animation == nullptr) return pauses;
    length = animation->mLength;
    for (int i = 0; i < animation->mValues.GetSize(); ++i) {
        auto* track = dynamic_cast<KeyframedValue<PhonemeKey>*>(animation->mValues[i].get());
        if (track == nullptr || track->mName != kPropKeyPhoneme) continue;
        float end = 0.0f;
        for (int k = 0; k < track->mSamples.GetSize(); ++k) {
            const auto& key = track->mSamples[k];
            if (key.mTime - end >= shortest) pauses.emplace_back(end, key.mTime);
            end = std::max(
                end, key.mTime + key.mValue.mFadeInTime + key.mValue.mHoldTime + key.mValue.mFadeOutTime);
        }
    }
    return pauses;
}

// Saves and loads into the one save file, as a player makes them: a save, the hero moved, a load (she is back
// where she was saved), moved again, a save, a load: she must be where the second save kept her.
TEST_F(DemoPlayTest, DISABLED_ASaveAfterALoadIsWhatTheNextLoadBringsBack) {
    PlayRun run;
    std::string placed[3];
    const auto saveAt = [&](const char* x, const char* z) {
        return [=] {
            Eval((std::string("AgentSetPos(AgentFind('Hero'), Vector(") + x + ", 0, " + z + ")) DemoSave()").c_str());
        };
    };
    const auto loaded = [&](std::string& into) {
        return [&into] {
            if (!PlayIs("return tostring(gBeforeLoad == nil and gStory.scene == 'room')", "true") || !PlayIdle()) return false;
            into = Eval("local p = DemoHeroPos() return string.format('%.2f %.2f', p.x, p.z)");
            return true;
        };
    };
    // While the hero walks in (frames of a sixteenth of a second: her walk is a second long), the menu's Save
    // and then its Load: the save waits until the keeper has greeted her and the load comes after it, so the
    // loaded story counts the greeting as given (a save hurried by the load once counted it from the walk's
    // start, and the loaded game never greeted her).
    std::string greetedBeforeLoad, greetedAfterLoad;
    run.mSteps.push_back({"the room opens and she walks in", nullptr, [] {
                              return PlayIs("return tostring(gStory.scene == 'room' and gStory.busy and #gStory.lines == 0)", "true");
                          }, 600});
    PlayAddKey(run, "menu during the walk-in", SDLK_ESCAPE, [] { return PlayIs("return tostring(gStory.menu)", "true"); }, 5);
    PlayAddKey(run, "save during the walk-in", SDLK_1, [] { return PlayIs("return tostring(gStory.pending)", "1"); }, 5);
    PlayAddKey(run, "menu again during the walk-in", SDLK_ESCAPE, [] { return PlayIs("return tostring(gStory.menu)", "true"); }, 5);
    run.mSteps.push_back({"load during the walk-in", [] {
                              Eval("gBeforeLoad = true");
                              PlayKey(SDLK_2);
                          }, [&] {
                              if (PlayIs("return tostring(gBeforeLoad)", "true")) {
                                  greetedBeforeLoad = Eval("return table.concat(gStory.lines, ' | ')");
                                  return false;
                              }
                              if (!PlayIs("return gStory.scene", "room") || !PlayIdle()) return false;
                              greetedAfterLoad = Eval("return tostring(gStory.greeted) .. ' ' .. #gStory.lines");
                              Metrics::mFixedTimeStep = kStep;
                              return true;
                          }, 600});
    run.mSteps.push_back({"save", saveAt("0.3", "1.0"), [] { return PlayIs("return tostring(gStory.saved)", "demo.bundle"); }, 20});
    run.mSteps.push_back({"load", [] { Eval("AgentSetPos(AgentFind('Hero'), Vector(-0.5, 0, 0.6)) gBeforeLoad = true DemoLoad()"); },
                          loaded(placed[0]), 200});
    run.mSteps.push_back({"save after the load", saveAt("-1.2", "0.9"),
                          [] { return PlayIs("return tostring(gStory.saved)", "demo.bundle"); }, 20});
    run.mSteps.push_back({"load again", [] { Eval("AgentSetPos(AgentFind('Hero'), Vector(0.6, 0, 0.4)) gBeforeLoad = true DemoLoad()"); },
                          loaded(placed[1]), 200});
    run.mSteps.push_back({"save again", saveAt("0.9", "1.1"), [] { return PlayIs("return tostring(gStory.saved)", "demo.bundle"); }, 20});
    run.mSteps.push_back({"load a third time", [] { Eval("gBeforeLoad = true DemoLoad()"); }, loaded(placed[2]), 200});

    // The key and a save with it; then the door, and the menu's Load taken during the keeper's farewell:
    // the load comes when his line is over, in the room (she neither walks on nor sees the hall first).
    // She is put where she takes the key and where she opens the door (the walks there are the first run's).
    run.mSteps.push_back({"by the table", [] { Eval("AgentSetPos(AgentFind('Hero'), Vector(-2.2, 0, -0.85))"); }, nullptr, 1});
    PlayAddClick(run, "take the key", -2.15f, 0.9f, -1.5f,
                 [] { return PlayIdle() && PlayIs("return tostring(DemoHas('key'))", "true"); }, 900);
    run.mSteps.push_back({"save with the key", [] {
                              Eval("DemoSave() gBeforeLoad = true AgentSetPos(AgentFind('Hero'), Vector(1.5, 0, -2.4))");
                          }, nullptr, 1});
    PlayAddClick(run, "the door", 1.6f, 1.2f, -3.0f, [] {
        return PlayIs("return tostring(gStory.door == 'open' and string.sub(gStory.subtitle, 1, 7) == 'Orrin: ')", "true");
    }, 900);
    // Each frame of the old story from here: whether it opened the hall, where the hero stands, the line shown.
    bool watchFarewell = false, hallBeforeLoad = false;
    std::string farewell, farewellPlace, lastPlace, lastSubtitle, loadedWith;
    run.mEachFrame = [&] {
        if (!watchFarewell || !PlayIs("return tostring(gBeforeLoad)", "true")) return;
        hallBeforeLoad = hallBeforeLoad || PlayIs("return gStory.scene", "hall");
        lastPlace = Eval("local p = DemoHeroPos() return p and string.format('%.2f %.2f', p.x, p.z) or ''");
        lastSubtitle = Eval("return gStory.subtitle");
    };
    run.mSteps.push_back({"the farewell", [&] {
                              watchFarewell = true;
                              farewell = Eval("return gStory.subtitle");
                              farewellPlace = Eval("local p = DemoHeroPos() return string.format('%.2f %.2f', p.x, p.z)");
                          }, nullptr, 1});
    PlayAddKey(run, "menu during the farewell", SDLK_ESCAPE, [] { return PlayIs("return tostring(gStory.menu)", "true"); }, 5);
    PlayAddKey(run, "load during the farewell", SDLK_2, [&] {
        if (!PlayIs("return tostring(gBeforeLoad == nil and gStory.scene == 'room')", "true") || !PlayIdle()) return false;
        watchFarewell = false;
        loadedWith = Eval("return table.concat(gStory.inventory, ',') .. ' ' .. tostring(AgentIsHidden(AgentFind('Key')))");
        return true;
    }, 200);

    // The offer of help, and during the keeper's reply the menu's Save, then its Quit: the menu says the
    // save is still to come, and the game ends once his line is over and the save made (with the rule the
    // reply led to).
    std::string savesAtQuit;
    PlayAddClick(run, "talk", 0.2f, 1.0f, -1.3f, [] { return PlayIs("return tostring(gStory.dialog)", "true"); }, 40);
    PlayAddKey(run, "offer help", SDLK_3, [] {
        return PlayIs("return string.sub(gStory.subtitle, 1, 7)", "Orrin: ");
    }, 200);
    // From here frames of a sixteenth of a second: the menu's entries, the quit taken back and taken again
    // all fall within his reply.
    run.mSteps.push_back({"watch the saves", [&] {
                              Metrics::mFixedTimeStep = 1.0f / 16.0f;
                              Eval("local save = SaveGame gSaves = {}"
                                   " function SaveGame(name) gSaves[#gSaves + 1] = tostring(PropertyGet(GameLogicGet(), 'Demo Helped'))"
                                   " .. ' ' .. tostring(gStory.busy) return save(name) end");
                              run.mEachFrame = [&] {
                                  if (PlayIs("return type(gSaves)", "table"))
                                      savesAtQuit = Eval("return table.concat(gSaves, ',') .. ' ' .. tostring(gStory.quitting)");
                              };
                          }, nullptr, 1});
    PlayAddKey(run, "menu during the reply", SDLK_ESCAPE, [] { return PlayIs("return tostring(gStory.menu)", "true"); }, 5);
    PlayAddKey(run, "save during the reply", SDLK_1, [] {
        return PlayIs("return tostring(gStory.pending == 1 and string.sub(gStory.subtitle, 1, 7) == 'Orrin: ')", "true");
    }, 5);
    PlayAddKey(run, "menu again", SDLK_ESCAPE, [] { return PlayIs("return tostring(gStory.menu)", "true"); }, 5);
    std::string quitShown, quitTakenBack;
    PlayAddKey(run, "quit during the reply", SDLK_4, [&] {
        quitShown = PlayCaption() + " " + Eval("return tostring(gStory.pending) .. ' ' .. tostring(gStory.quitting)");
        return true;
    }, 1);
    // Escape takes the quit back (the save still waits, his line comes back), and a second Quit stays on
    // screen, over the rest of his line, until the game ends.
    PlayAddKey(run, "take the quit back", SDLK_ESCAPE, [&] {
        quitTakenBack = PlayCaption() + " " + Eval("return tostring(gStory.pending) .. ' ' .. tostring(gStory.quitting) .."
                                                   " ' ' .. tostring(gStory.menu)");
        return true;
    }, 1);
    PlayAddKey(run, "menu for the quit", SDLK_ESCAPE, [] { return PlayIs("return tostring(gStory.menu)", "true"); }, 5);
    std::vector<std::string> shownWhileQuitting;
    PlayAddKey(run, "quit again", SDLK_4, [&] {
        const auto watchSaves = run.mEachFrame;
        run.mEachFrame = [&, watchSaves] {
            watchSaves();
            const std::string caption = Eval("return type(gStory)") == "table" ? PlayCaption() : std::string();
            if (!caption.empty() && (shownWhileQuitting.empty() || shownWhileQuitting.back() != caption))
                shownWhileQuitting.push_back(caption);
        };
        return true;
    }, 1);
    ASSERT_EQ(PlayDemo(run, 1.0f / 16.0f), 0);
    ASSERT_EQ(run.mFailure, "") << "after " << run.mFrame << " frames";
    EXPECT_EQ(greetedBeforeLoad, "Orrin: Oh, a visitor! Come in, and mind the loose board.")
        << "the save and load taken during the walk-in did not wait for the greeting";
    EXPECT_EQ(greetedAfterLoad, "true 0") << "the loaded story does not count the greeting as given";
    EXPECT_EQ(placed[0], "0.30 1.00");
    EXPECT_EQ(placed[1], "-1.20 0.90");
    EXPECT_EQ(placed[2], "0.90 1.10");

    EXPECT_EQ(farewell, "Orrin: Off you go, then. The lamp and I will manage.") << "the farewell was not seen";
    EXPECT_FALSE(hallBeforeLoad) << "the hall opened before the load taken during the farewell";
    EXPECT_EQ(lastPlace, farewellPlace) << "the hero walked on before the load";
    EXPECT_NE(lastSubtitle, farewell) << "the load came before the farewell was over";
    EXPECT_EQ(loadedWith, "key true") << "the load brings back the save with the key";

    EXPECT_EQ(quitShown, "Saving, then quitting 2 true") << "the Quit with a save to come";
    EXPECT_EQ(quitTakenBack, "Orrin: You would? Then it will be a bright night. 1 nil false") << "Escape takes the quit back";
    EXPECT_EQ(shownWhileQuitting, std::vector<std::string>{"Saving, then quitting"})
        << "the coming quit left the screen before the game ended";
    EXPECT_EQ(savesAtQuit, "true false true") << "one save, after the reply, with the rule it set, then the quit";
}

TEST_F(DemoPlayTest, DISABLED_FirstRunPlaysTheRoomAndSavesInTheHall) {
    // ---- First run: the room, the dialog, the key, the door, the stairs, a save at the end, quit from the menu.
    PlayRun first;
    std::string music, ducked, language, choicesAfterSwitch, walked, afterChoice[3], inventory, keyHidden, hallScene,
        savedName, savedPos;
    bool saveWritten = false;
    bool sessionLogWritten = false;
    bool sessionLogQueued = true;
    // The greeting is watched on a fine clock (1/16 s frames): the keeper's jaw follows the line's phonemes.
    constexpr float kFineStep = 1.0f / 16.0f;
    std::vector<JawSample> jaw;
    float clock = 0.0f;
    bool watchJaw = true;
    std::string acting, keeperSpeaks;  // PlayKeeperActing of every frame
    first.mEachFrame = [&] {
        clock += Metrics::mFrameTime;
        char speaks = ' ';
        acting += PlayKeeperActing(speaks);
        keeperSpeaks += speaks;
        if (!watchJaw || Eval("return type(gStory)") != "table") return;
        JawSample sample;
        sample.mTime = clock;
        const std::string seen = Eval(
            "local k = AgentFind('Keeper') local r = k and AgentGetRot(k, 'jaw')"
            " return string.format('%.4f %s', r and r.x or -999, tostring(gStory.subtitle ~= ''))");
        char speaking[8] = {};
        if (std::sscanf(seen.c_str(), "%f %7s", &sample.mDegrees, speaking) != 2) return;
        sample.mSpeaking = std::string(speaking) == "true";
        jaw.push_back(sample);
    };
    first.mSteps.push_back({"the room opens and the keeper greets", nullptr,
                            [] { return PlayIs("return gStory.scene", "room") && PlayIs("return #gStory.lines", "1") && PlayIdle(); },
                            600});
    // Half a second after the greeting, still on the fine clock; then the quarter-second frames of the rest.
    std::vector<std::pair<float, float>> pauses;
    float mouthLength = 0.0f;
    int afterFrames = 0;
    first.mSteps.push_back({"after the greeting",
                            [&] { pauses = PlayMouthPauses("keeper_greet_english.anm", 0.3f, mouthLength); },
                            [&] {
                                if (++afterFrames < 8) return false;
                                watchJaw = false;
                                Metrics::mFixedTimeStep = kStep;
                                RenderDevice::mbEnableRendering = false;
                                return true;
                            },
                            20});
    PlayAddClick(first, "walk", 1.0f, 0.0f, 0.8f, [] {
        return PlayIs("return tostring(gStory.walkTarget ~= nil and not PathAgentIsPathing(AgentFind('Hero')))", "true");
    }, 80);
    first.mSteps.push_back({"walked", [&] {
                                walked = Eval("local p = DemoHeroPos() local t = gStory.walkTarget return string.format('%.3f %.3f (target %.3f %.3f)', p.x, p.z, t.x, t.z)");
                            },
                            nullptr, 1});
    // A click on the back wall meets no floor: the hero stays where she is.
    std::string beforeMiss, afterMiss;
    first.mSteps.push_back({"before the wall", [&] { beforeMiss = PlayHeroAndTarget(); }, nullptr, 1});
    int missFrames = 0;
    PlayAddClick(first, "click the wall", -1.0f, 2.2f, -3.0f, [&] {
        if (++missFrames < 8) return false;
        afterMiss = PlayHeroAndTarget();
        return true;
    });
    // The keeper's answers: each click offers those not asked yet, in the dialog's order; the first offered is
    // taken each time, so they are asked in turn.
    std::string offered[3];
    for (int choice = 0; choice < 3; ++choice) {
        PlayAddClick(first, "talk " + std::to_string(choice + 1), 0.2f, 1.0f, -1.3f, [&, choice] {
            if (!PlayIs("return tostring(gStory.dialog)", "true")) return false;
            offered[choice] = PlayCaption();
            return true;
        });
        PlayAddKey(first, "answer " + std::to_string(choice + 1), SDLK_1, [&, choice] {
            if (!PlayIdle() || PlayIs("return tostring(gStory.dialog)", "true")) return false;
            afterChoice[choice] = Eval("return tostring(gStory.helped)");
            return true;
        }, 900);
    }
    // With everything asked, a click on the keeper offers nothing and leaves no dialog running.
    int nothingFrames = 0;
    std::string nothingLeft;
    PlayAddClick(first, "talk once more", 0.2f, 1.0f, -1.3f, [&] {
        if (++nothingFrames < 8) return false;
        nothingLeft = Eval("return tostring(gStory.dialog) .. ' ' .. tostring(gStory.busy) .. ' ' .. #gStory.lines .."
                           " ' ' .. tostring(gStory.run) .. ' ' .. DemoAnswersLeft()");
        return true;
    }, 20);
    // The language changes at once: the lines from here on are spoken in German.
    PlayAddKey(first, "menu", SDLK_ESCAPE, [] { return PlayIs("return tostring(gStory.menu)", "true"); }, 5);
    PlayAddKey(first, "German", SDLK_3, [&] {
        language = Eval("return gStory.language");
        if (language == "english") return false;
        // The keeper's choices read by id at once, before any line of the new language has played.
        choicesAfterSwitch = Eval("return DemoLineText('hero_ask_who') .. ' | ' .. DemoLineText('hero_ask_door') .."
                                  " ' | ' .. DemoLineText('hero_offer_help')");
        return true;
    }, 10);
    PlayAddClick(first, "take the key", -2.15f, 0.9f, -1.5f, [&] {
        if (!PlayIdle() || !PlayIs("return tostring(DemoHas('key'))", "true")) return false;
        inventory = Eval("return table.concat(gStory.inventory, ',')");
        keyHidden = Eval("return tostring(AgentIsHidden(AgentFind('Key')))");
        return true;
    }, 900);
    PlayAddClick(first, "the door", 1.6f, 1.2f, -3.0f, [&] {
        if (!PlayIs("return gStory.scene", "hall") || !PlayIdle()) return false;
        hallScene = Eval("return table.concat(SceneGetActiveSceneNames(), ',')");
        return true;
    }, 1200);
    // In the hall the keeper waits at the stairs and greets her; a click on the stairs ends the story.
    std::string hallShown, ended;
    PlayAddClick(first, "the stairs", -1.2f, 0.5f, -2.8f, [&] {
        if (!PlayIs("return tostring(gStory.ended)", "true") || !PlayIdle()) return false;
        hallShown = Eval("return tostring(AgentIsHidden(AgentFind('Keeper'))) .. ' ' .. tostring(AgentIsHidden(AgentFind('Note')))");
        ended = PlayCaption();
        return true;
    }, 400);
    first.mSteps.push_back({"the sound", [&] {
                                music = Eval("return tostring(gStory.music ~= nil)");
                                ducked = Eval("return gStory.ducked .. ' of ' .. #gStory.lines");
                            },
                            nullptr, 1});
    PlayAddKey(first, "menu for the save", SDLK_ESCAPE, [] { return PlayIs("return tostring(gStory.menu)", "true"); }, 5);
    PlayAddKey(first, "save", SDLK_1, [&] {
        if (SaveLoadManager::sSaveBookEndCount != 0 || !PlayIs("return tostring(gStory.saved ~= nil)", "true")) return false;
        savedName = Eval("return gStory.saved");
        savedPos = Eval("local p = DemoHeroPos() return string.format('%.3f %.3f', p.x, p.z)");
        saveWritten = std::ifstream(PlayUserFolder() + "/" + savedName).good();
        // The session's log is written; under the loopback guard nothing of it is queued for upload.
        const std::string session =
            "session_" + std::to_string(static_cast<unsigned long long>(GameEngine::mApplicationBootTimeStamp));
        sessionLogWritten = std::ifstream(PlayUserFolder() + "/" + session + ".estore").good();
        sessionLogQueued = NetworkResourceMgr::Get() == nullptr ||
                           NetworkResourceMgr::Get()->ExistsResource(String(("elog_" + session + ".estore").c_str()), true);
        return true;
    }, 300);
    PlayAddKey(first, "menu again", SDLK_ESCAPE, [] { return PlayIs("return tostring(gStory.menu)", "true"); }, 5);
    PlayAddKey(first, "quit", SDLK_4, nullptr, 1);
    ASSERT_EQ(PlayDemo(first, kFineStep, true), 0);
    ASSERT_EQ(first.mFailure, "") << "after " << first.mFrame << " frames";

    // The jaw over the greeting (from its subtitle's first frame for as long as its mouth animation): open
    // well beyond its rest in a fifth of the line's frames or more; shut (below 1 degree) while the hero
    // walks in, in the line's pauses (a frame and the fade away from their ends), after its voice and once
    // its subtitle has gone.
    std::string seen;
    float lineStart = -1.0f, subtitleEnd = -1.0f;
    for (const JawSample& sample : jaw) {
        char text[48];
        std::snprintf(text, sizeof text, " %.3f:%.1f%s", double(sample.mTime), double(sample.mDegrees),
                      sample.mSpeaking ? "*" : "");
        seen += text;
        if (sample.mSpeaking && lineStart < 0.0f) lineStart = sample.mTime;
        if (!sample.mSpeaking && lineStart >= 0.0f && subtitleEnd < 0.0f) subtitleEnd = sample.mTime;
    }
    ASSERT_GE(lineStart, 0.0f) << "the greeting was not seen:" << seen;
    ASSERT_GT(mouthLength, 1.0f) << "the greeting's mouth animation did not load";
    const float lineEnd = lineStart + mouthLength;
    ASSERT_GT(subtitleEnd, lineEnd) << "the greeting did not end while watched:" << seen;
    ASSERT_FALSE(pauses.empty()) << "the greeting's mouth animation has no pause";
    const float margin = kFineStep + 0.05f;
    int lineFrames = 0, openFrames = 0;
    for (const JawSample& sample : jaw) {
        const float t = sample.mTime - lineStart;
        if (sample.mDegrees == -999.0f) continue;  // the scene not open yet
        if (sample.mTime < lineStart) {
            EXPECT_LT(std::fabs(sample.mDegrees), 1.0f)
                << "before the greeting, at " << sample.mTime << ":" << seen;
        } else if (sample.mTime < lineEnd) {
            ++lineFrames;
            openFrames += sample.mDegrees > 6.0f ? 1 : 0;
            for (const auto& [from, to] : pauses) {
                if (t > from + margin && t < to - margin) {
                    EXPECT_LT(std::fabs(sample.mDegrees), 1.0f)
                        << "in the pause " << from << "-" << to << " s, at " << t << ":" << seen;
                }
            }
        } else if (sample.mTime > lineEnd + 2 * kFineStep) {
            EXPECT_LT(std::fabs(sample.mDegrees), 1.0f)
                << "after the greeting, at " << sample.mTime << ":" << seen;
        }
    }
    EXPECT_GE(openFrames * 5, lineFrames) << openFrames << " of " << lineFrames << " frames open:" << seen;

    // The keeper's acting comes from his style guide: while he speaks the class's group "Talking" plays his
    // talk animation, while he is silent its default group his idle. In the frame he starts or stops
    // speaking and the next the new group is on its way in.
    int talking = 0, silent = 0;
    for (size_t i = 2; i < acting.size(); ++i) {
        const char now = keeperSpeaks[i];
        if (now == ' ' || keeperSpeaks[i - 1] != now || keeperSpeaks[i - 2] != now) continue;
        EXPECT_EQ(acting[i], now == 'S' ? 'T' : 'I') << "frame " << i << " of the keeper's acting:\n"
                                                    << acting << "\n" << keeperSpeaks;
        talking += acting[i] == 'T';
        silent += acting[i] == 'I';
    }
    EXPECT_GT(talking, 20) << acting;
    EXPECT_GT(silent, 20) << acting;

    float wx = 0, wz = 0;
    ASSERT_EQ(std::sscanf(walked.c_str(), "%f %f", &wx, &wz), 2) << walked;
    EXPECT_NEAR(wx, 1.0f, 0.1f) << walked;
    EXPECT_NEAR(wz, 0.8f, 0.1f) << walked;
    EXPECT_EQ(afterMiss, beforeMiss) << "a click on the wall moved the hero";
    EXPECT_EQ(afterChoice[0], "false");
    EXPECT_EQ(afterChoice[1], "false");
    EXPECT_EQ(afterChoice[2], "true") << "the third answer sets the rule";
    EXPECT_EQ(offered[0], "1: Who are you?\n2: Where does that door lead?\n3: Can I help you light the lamp tonight?");
    EXPECT_EQ(offered[1], "1: Where does that door lead?\n2: Can I help you light the lamp tonight?")
        << "an asked answer drops out";
    EXPECT_EQ(offered[2], "1: Can I help you light the lamp tonight?");
    EXPECT_EQ(nothingLeft, "false false 7 nil 0") << "dialog, busy, lines, run, answers left";
    EXPECT_EQ(inventory, "key");
    EXPECT_EQ(keyHidden, "true");
    EXPECT_EQ(hallScene, "hall");
    EXPECT_EQ(hallShown, "false true") << "the keeper waits (the offer of help was made) and no note lies there";
    EXPECT_EQ(ended, kEndCaption);
    EXPECT_EQ(music, "true") << "the music event never started";
    EXPECT_EQ(ducked, "12 of 12") << "lines spoken under the Dialog snapshot";
    EXPECT_EQ(language, "german");
    EXPECT_EQ(choicesAfterSwitch, "Wer bist du? | Wohin f\xC3\xBChrt diese T\xC3\xBCr? | "
                                  "Kann ich dir heute Abend helfen, die Lampe anzuz\xC3\xBCnden?");
    EXPECT_EQ(savedName, "demo.bundle");
    EXPECT_TRUE(saveWritten);
    EXPECT_TRUE(sessionLogWritten);
    EXPECT_FALSE(sessionLogQueued);
    EXPECT_TRUE(PlayShowed(first, "Gespeichert")) << "the save was not shown (in German, the language of the run)";
    // Every line as its subtitle showed it, in order; the choices and the menu show in between.
    std::vector<std::string> spoken;
    for (const std::string& text : first.mSubtitles)
        if (text.find(": ") != std::string::npos && text.find('\n') == std::string::npos && text.rfind("1: ", 0) != 0)
            spoken.push_back(text);
    EXPECT_EQ(spoken, kFirstRunLines);

    std::ofstream(mFolder + "/saved_position.txt") << savedPos;
}

TEST_F(DemoPlayTest, DISABLED_SecondRunStartsInGermanAndLoadsTheSave) {
    std::string savedPos;
    std::getline(std::ifstream(mFolder + "/saved_position.txt"), savedPos);
    ASSERT_FALSE(savedPos.empty()) << "the first run left no saved position";
    // ---- Second run: the game starts in German, the language chosen before the save; then the save is
    // loaded from the menu.
    PlayRun second;
    std::string greeting, loadedScene, loadedPos, loadedInventory, loadedRule, loadedEnd;
    second.mSteps.push_back({"the room opens again, in German", nullptr, [&] {
                                 if (!PlayIs("return gStory.scene", "room") || !PlayIs("return #gStory.lines", "1") || !PlayIdle())
                                     return false;
                                 greeting = Eval("return gStory.lines[1]");
                                 return true;
                             },
                             600});
    PlayAddKey(second, "menu", SDLK_ESCAPE, [] { return PlayIs("return tostring(gStory.menu)", "true"); }, 5);
    PlayAddKey(second, "load", SDLK_2, [&] {
        if (Eval("return type(gStory)") != "table" || !PlayIs("return tostring(gStory.loaded)", "true") ||
            !PlayIs("return gStory.scene", "hall"))
            return false;
        loadedScene = Eval("return table.concat(SceneGetActiveSceneNames(), ',')");
        loadedPos = Eval("local p = DemoHeroPos() return string.format('%.3f %.3f', p.x, p.z)");
        loadedInventory = Eval("return table.concat(gStory.inventory, ',')");
        loadedRule = Eval("return tostring(gStory.helped)");
        loadedEnd = Eval("return tostring(gStory.ended) .. ' ' .. tostring(AgentIsHidden(AgentFind('Keeper')))");
        return true;
    }, 300);
    // The loaded end's caption comes back once the notice has gone.
    second.mSteps.push_back({"the end caption", nullptr, [&] { return PlayCaption() == kEndCaption; }, 20});
    // The loaded hall's keeper idles through his style guide, as does the new game's keeper below.
    auto keeperIdles = [] {
        char speaks = ' ';
        return PlayKeeperActing(speaks) == 'I' && speaks == 's';
    };
    second.mSteps.push_back({"the keeper idles after the load", nullptr, keeperIdles, 4});
    // The menu after the load: Escape opens it and it stays open; Escape again closes it.
    PlayAddKey(second, "menu after the load", SDLK_ESCAPE, [] { return PlayIs("return tostring(gStory.menu)", "true"); }, 5);
    int menuFrames = 0;
    std::string menuAfterLoad, menuClosed;
    second.mSteps.push_back({"the menu stays", nullptr, [&] {
                                 if (++menuFrames < 4) return false;
                                 menuAfterLoad = Eval("return tostring(gStory.menu)");
                                 return true;
                             }, 10});
    PlayAddKey(second, "menu closed", SDLK_ESCAPE, [&] {
        menuClosed = Eval("return tostring(gStory.menu)");
        return menuClosed == "false";
    }, 5);
    // The menu's fifth entry starts again: the room, the greeting, nothing taken, asked or ended.
    std::string endMenu, restarted;
    PlayAddKey(second, "menu at the end", SDLK_ESCAPE, [&] {
        endMenu = PlayCaption();
        return PlayIs("return tostring(gStory.menu)", "true");
    }, 5);
    size_t linesBefore = 0;
    PlayAddKey(second, "start again", SDLK_5, [&] {
        if (!PlayIs("return gStory.scene", "room") || !PlayIdle() || !PlayIs("return tostring(gStory.greeted)", "true"))
            return false;
        linesBefore = size_t(std::atoi(Eval("return #gStory.lines").c_str()));
        restarted = Eval("return table.concat(gStory.inventory, ',') .. '|' .. tostring(gStory.helped) .. '|' .."
                         " tostring(gStory.ended) .. '|' .. DemoAnswersLeft() .. '|' .. gStory.lines[#gStory.lines]");
        return true;
    }, 600);
    second.mSteps.push_back({"the keeper idles in the new game", nullptr, keeperIdles, 4});
    // The other branch: no offer of help. The key, the door, the keeper's note in the hall, the stairs.
    PlayAddClick(second, "take the key", -2.15f, 0.9f, -1.5f, [] { return PlayIdle() && PlayIs("return tostring(DemoHas('key'))", "true"); }, 900);
    PlayAddClick(second, "the door", 1.6f, 1.2f, -3.0f, [] { return PlayIs("return gStory.scene", "hall") && PlayIdle(); }, 1200);
    std::string noteShown;
    second.mSteps.push_back({"the hall alone", [&] {
                                 noteShown = Eval("return tostring(AgentIsHidden(AgentFind('Keeper'))) .. ' ' .."
                                                  " tostring(AgentIsHidden(AgentFind('Note')))");
                             }, nullptr, 1});
    PlayAddClick(second, "the note", -0.9f, 0.0f, -1.4f, [] { return PlayIdle() && PlayIs("return tostring(gStory.noteRead)", "true"); }, 600);
    PlayAddClick(second, "the stairs", -1.2f, 0.5f, -2.8f, [] { return PlayIdle() && PlayIs("return tostring(gStory.ended)", "true"); }, 600);
    std::vector<std::string> alone;
    second.mSteps.push_back({"quit", [&] {
                                 const int lines = std::atoi(Eval("return #gStory.lines").c_str());
                                 for (int i = int(linesBefore) + 1; i <= lines; ++i)
                                     alone.push_back(Eval(("return gStory.lines[" + std::to_string(i) + "]").c_str()));
                                 Eval("EngineQuit()");
                             }, nullptr, 1});
    ASSERT_EQ(PlayDemo(second), 0);
    ASSERT_EQ(second.mFailure, "") << "after " << second.mFrame << " frames";

    EXPECT_EQ(greeting, "Orrin: Oh, Besuch! Komm herein, und pass auf das lose Brett auf.");
    EXPECT_EQ(loadedScene, "hall");
    EXPECT_EQ(loadedPos, savedPos);
    EXPECT_EQ(loadedInventory, "key");
    EXPECT_EQ(loadedRule, "true");
    EXPECT_TRUE(PlayShowed(second, "Geladen")) << "the load was not shown";
    EXPECT_EQ(menuAfterLoad, "true")
        << "one Escape after the load must open the menu once";
    EXPECT_EQ(menuClosed, "false");
    EXPECT_EQ(loadedEnd, "true false") << "the loaded end, the keeper waiting";
    EXPECT_NE(endMenu.find("5:\xC2\xA0Von\xC2\xA0vorn"), std::string::npos) << endMenu;
    EXPECT_EQ(restarted, "|false|false|3|Orrin: Oh, Besuch! Komm herein, und pass auf das lose Brett auf.");
    EXPECT_EQ(noteShown, "true false") << "alone, the keeper is gone and his note lies there";
    EXPECT_EQ(alone, (std::vector<std::string>{
                         "Tamsin: Ein Messingschl\xC3\xBCssel. Schwerer, als er aussieht.",
                         "Tamsin: Der Schl\xC3\xBCssel passt.",
                         "Orrin: Dann geh nur. Die Lampe und ich kommen schon zurecht.",
                         "Tamsin: Eine Nachricht von Orrin: Er ist oben und z\xC3\xBCndet die Lampe an.",
                         "Tamsin: Dann finde ich den Weg nach oben allein.",
                     }));
}

}  // namespace
