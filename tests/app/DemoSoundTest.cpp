// The demo game's first ten seconds, heard: the shipped shell plays the story with its sound mixed offline on the
// game thread (one audio round per engine frame, then as much output as the game's clock moved on), and the
// mix is taken apart into the sources the story plays: the music loop and the keeper's greeting (each placed
// where it plays and its gain found by least squares). The music plays at its file's level, the greeting at its
// file's level, and under the greeting the music is ducked by the "Dialog" snapshot's 9 dB; the keeper's jaw
// opens no earlier than a frame before his voice is heard.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "../support/MissingNeed.h"
#include "../support/FreshProcess.h"
#include "ShellSound.h"
#include "ShellTestSupport.h"
#include "audio/runtime/AudioRuntime.h"
#include "core/GameEngineEntry.h"
#include "foundation/Metrics.h"
#include "reflection/ObjData.h"
#include "render/RenderDevice.h"
#include "scene/Agent.h"
#include "skeleton/SkeletonInstance.h"
#include "sound/system/SoundSystem.h"

namespace {

using shelltest::Eval;

constexpr double kSoundSeconds = 10.0;
// A fixed clock of 20 frames a second: the ten seconds in 200 engine frames.
constexpr float kSoundStep = 1.0f / 20.0f;

// Mixes the output the frame just stepped accounts for (its runtime, rate, time, count of frames mixed and a
// scratch slice are the run's), once the runtime's rate is known.
template <class Run>
void MixTheFrame(Run& run) {
    if (run.runtime != nullptr && run.rate == 0) run.runtime->getSoftwareFormat(&run.rate, nullptr);
    if (run.rate > 0) {
        run.seconds += Metrics::mFrameTime;
        const int frames = static_cast<int>(int64_t(run.seconds * run.rate) - run.mixed);
        if (frames > 0) {
            run.slice.resize(static_cast<size_t>(frames) * 2);
            EXPECT_EQ(run.runtime->mixFrames(run.slice.data(), frames), AudioRuntime::Ok);
            run.mixed += frames;
        }
    }
}

// Runs the demo's story in this process, only heard: the sound stepped with the frames and captured by the
// runtime `keep` records, the fixed sound step, the frames not drawn. Answers the shell's status.
int RunStoryHeard(bool (*keep)(AudioRuntime::System*, void*), int (*loop)()) {
    const SoundSystemStartUp saved = SoundSystem::smStartUp;
    SoundSystem::smStartUp.mMode = SoundSystemStartUp::eStepped;
    SoundSystem::smStartUp.mRuntimeOutput = AudioRuntime::kOutputCapture;
    SoundSystem::smStartUp.mpRuntimeHook = keep;
    const float savedStep = Metrics::mFixedTimeStep;
    Metrics::mFixedTimeStep = kSoundStep;
    RenderDevice::mbEnableRendering = false;
    const int status = shelltest::RunShell(loop);
    RenderDevice::mbEnableRendering = true;
    Metrics::mFixedTimeStep = savedStep;
    SoundSystem::smStartUp = saved;
    return status;
}

struct StorySoundRun {
    AudioRuntime::System* runtime = nullptr;
    int rate = 0;
    int frame = 0;
    int64_t mixed = 0;
    double seconds = 0.0;
    std::vector<float> slice;
    // Output frames mixed when the music was asked for, when the greeting's subtitle appeared and went.
    int64_t musicAt = -1, lineAt = -1, lineEndAt = -1;
    // Output frames mixed when the keeper's jaw first stood open during the greeting (beyond 2 degrees).
    int64_t jawOpenAt = -1;
    std::string capturePath;
    bool written = false;
};
StorySoundRun* gStorySound = nullptr;

bool KeepStoryRuntime(AudioRuntime::System* system, void*) {
    gStorySound->runtime = system;
    return true;
}

int LoopThenMixStory() {
    const int result = Application_SDL::RealEngine().loop();
    StorySoundRun& run = *gStorySound;
    ++run.frame;
    // The story's own state, seen after the frame's update and before its sound is mixed.
    if (run.musicAt < 0 && Eval("return tostring(gStory ~= nil and gStory.music ~= nil)") == "true")
        run.musicAt = run.mixed;
    const bool subtitle = Eval("return tostring(gStory ~= nil and gStory.subtitle ~= '')") == "true";
    if (run.lineAt < 0 && subtitle) run.lineAt = run.mixed;
    if (run.lineAt >= 0 && run.lineEndAt < 0 && !subtitle) run.lineEndAt = run.mixed;
    // Bones are posed as a frame is drawn; this run draws none, so the keeper's skeleton is posed here, as his
    // mesh would pose it.
    if (run.lineAt >= 0 && run.jawOpenAt < 0) {
        Ptr<Agent> keeper = Agent::FindAgent(Symbol("Keeper"));
        SkeletonInstance* skeleton = keeper && keeper->GetNode()
                                         ? keeper->GetNode()->GetObjData<SkeletonInstance>(Symbol(), false)
                                         : nullptr;
        if (skeleton != nullptr) skeleton->UpdateAnimation(false, false);
        const std::string jaw =
            Eval("local r = AgentGetRot(AgentFind('Keeper'), 'jaw') return tostring(r and r.x or 0)");
        if (std::atof(jaw.c_str()) > 2.0) run.jawOpenAt = run.mixed;
    }
    MixTheFrame(run);
    const bool done = run.rate > 0 && run.mixed >= int64_t(kSoundSeconds * run.rate);
    if ((done || run.frame > 2000) && !run.written) {
        // Written while the runtime is up: the engine's shutdown releases it.
        run.written = run.runtime != nullptr && run.runtime->writeCapture(run.capturePath.c_str()) == AudioRuntime::Ok;
        GameEngine_RequestQuit();
    }
    return result;
}

double Decibels(double gain) { return 20.0 * std::log10(std::max(std::fabs(gain), 1e-9)); }

class DemoSoundTest : public shelltest::ShellBootTest {};

// Run in a fresh process by DemoSound.TheFirstTenSeconds... below: a story played in this process leaves the
// dialog and language state the later shell tests' start-up and teardown tables would see.
TEST_F(DemoSoundTest, DISABLED_TheFirstTenSecondsHoldTheMusicAndTheGreetingAndTheMusicDucksUnderIt) {
    ASSERT_EQ(chdir(VH_DEMO_STORY_DIR), 0);
    Apple_SetBundleResourceDirectory(VH_DEMO_STORY_DIR);
    StorySoundRun run;
    run.capturePath = mScratch + "/story.wav";
    gStorySound = &run;
    const int status = RunStoryHeard(&KeepStoryRuntime, &LoopThenMixStory);
    gStorySound = nullptr;
    ASSERT_EQ(status, 0);
    ASSERT_TRUE(run.written) << run.frame << " frames";
    ASSERT_GE(run.musicAt, 0) << "the story never started its music";
    ASSERT_GE(run.lineAt, 0) << "the keeper never greeted";
    ASSERT_GT(run.lineEndAt, run.lineAt) << "the greeting did not end within the ten seconds";

    int rate = 0, channels = 0;
    const std::vector<float> mix = shelltest::ReadDemoWav(run.capturePath, &rate, &channels);
    ASSERT_EQ(channels, 2);
    ASSERT_EQ(rate, run.rate);
    shelltest::PlacedSource music, voice;
    int sourceChannels = 0;
    music.samples = shelltest::ReadDemoWav(VH_DEMO_SOURCES_DIR "/music_loop.wav", &music.rate, &sourceChannels);
    ASSERT_EQ(sourceChannels, 1);
    music.loop = true;
    voice.samples = shelltest::ReadDemoWav(VH_DEMO_STORY_DIR "/keeper_greet_english.wav", &voice.rate, &sourceChannels);
    ASSERT_EQ(sourceChannels, 1);

    // The music starts within a frame of the engine frame that asked for it (a frame's mix is made after its
    // update); each source is placed where it lines up best with the mix, over the music's own stretch after
    // the line and the line's first second.
    const long frameSpan = long(kSoundStep * float(rate)) + 64;
    const size_t lineEnd = size_t(run.lineEndAt);
    const size_t musicFrom = lineEnd + size_t(rate);  // the snapshot has let go (0.5 s fade)
    const size_t end = mix.size() / 2;
    ASSERT_LT(musicFrom + size_t(rate), end) << "less than a second of music after the greeting";
    // The music loops: its last second is heard as well as its first after the greeting.
    EXPECT_GT(shelltest::DemoRms(mix, 2, 0, end - size_t(rate), end),
              shelltest::DemoRms(mix, 2, 0, musicFrom, musicFrom + size_t(rate)) * 0.25)
        << "the music stopped before the ten seconds were over";
    music.start = long(run.musicAt);
    shelltest::AlignSource(mix, rate, music, frameSpan, 4, musicFrom, musicFrom + size_t(rate) / 4);
    shelltest::AlignSource(mix, rate, music, 4, 1, musicFrom, musicFrom + size_t(rate) / 4);
    // A line's voice file is opened when the line starts (nothing preloads it), so it is heard after the frame
    // that hands the play over and the one or two audio updates its load takes: up to four frames late.
    voice.start = long(run.lineAt) + 2 * long(kSoundStep * float(rate));
    const size_t voiceFrom = size_t(run.lineAt) + size_t(frameSpan);
    shelltest::AlignSource(mix, rate, voice, 2 * frameSpan, 4, voiceFrom, voiceFrom + size_t(rate) / 2);
    shelltest::AlignSource(mix, rate, voice, 4, 1, voiceFrom, voiceFrom + size_t(rate) / 2);

    // The keeper's mouth opens with his voice: not before the frame in which the voice's first sound (its
    // first sample beyond 0.02) is heard.
    ASSERT_GE(run.jawOpenAt, run.lineAt) << "the keeper's jaw never opened during the greeting";
    size_t firstSound = 0;
    while (firstSound < voice.samples.size() && std::fabs(voice.samples[firstSound]) <= 0.02f) ++firstSound;
    const long voiceOnset = voice.start + long(firstSound * size_t(rate) / size_t(voice.rate));
    EXPECT_GE(long(run.jawOpenAt), voiceOnset - long(kSoundStep * float(rate)))
        << "the jaw opened at " << run.jawOpenAt << ", the voice is first heard at " << voiceOnset
        << " (line at " << run.lineAt << ", " << rate << " a second)";

    // The voice's own length bounds the line's stretch, as far as the story let it play.
    const size_t voiceEnd = std::min(lineEnd, size_t(voice.start) + voice.samples.size() * size_t(rate) / size_t(voice.rate));
    const size_t lineFrom = size_t(voice.start) + size_t(rate) / 10;
    ASSERT_LT(lineFrom + size_t(rate) / 2, voiceEnd) << "the greeting was cut short";
    // Where the sources were found and the mix's level every quarter second, for a failure's message.
    std::string levels = "music from " + std::to_string(music.start) + ", greeting from " + std::to_string(voice.start) +
                         " to " + std::to_string(voiceEnd) + " (of " + std::to_string(rate) + " a second); dB:";
    for (size_t i = 0; i + size_t(rate) / 4 <= end; i += size_t(rate) / 4)
        levels += " " + std::to_string(int(Decibels(shelltest::DemoRms(mix, 2, 0, i, i + size_t(rate) / 4))));
    for (int side = 0; side < 2; ++side) {
        double musicAlone = 0.0, unused = 0.0, musicUnder = 0.0, greeting = 0.0;
        shelltest::SourceGains(mix, side, rate, music, nullptr, musicFrom, end, musicAlone, unused);
        shelltest::SourceGains(mix, side, rate, music, &voice, lineFrom, voiceEnd, musicUnder, greeting);
        // The music at its file's level and the greeting at its file's, within 1.5 dB; the music under the
        // greeting 9 dB below its level alone, within 1.5 dB.
        EXPECT_NEAR(Decibels(musicAlone), 0.0, 1.5) << "side " << side << "; " << levels;
        EXPECT_NEAR(Decibels(greeting), 0.0, 1.5) << "side " << side << "; " << levels;
        EXPECT_NEAR(Decibels(musicUnder) - Decibels(musicAlone), -9.0, 1.5) << "side " << side << "; " << levels;
        // What the two sources leave unexplained is small: the mix is the music and the voice.
        double residual = 0.0, total = 0.0;
        for (size_t i = lineFrom; i < voiceEnd; ++i) {
            const double m = mix[i * 2 + size_t(side)];
            const double e = m - musicUnder * music.At(long(i), rate) - greeting * voice.At(long(i), rate);
            residual += e * e;
            total += m * m;
        }
        EXPECT_LT(residual, total * 0.05) << "side " << side << "; " << levels;
    }
}

// The story's later sounds: the key taken (its chime, then the hero's remark), the door opened (its creak and
// thud, then the keeper's farewell), then a save in the hall loaded again (the music starts anew). The
// story is driven through its own functions, as a click would call them; the frames are heard, not drawn.
struct LaterSoundRun {
    AudioRuntime::System* runtime = nullptr;
    int rate = 0;
    int frame = 0;
    int64_t mixed = 0;
    double seconds = 0.0;
    std::vector<float> slice;
    int phase = 0;
    int phaseFrame = 0;
    // Output frames mixed when the key was taken, when its remark appeared, when the door began to open (its
    // sound asked for), when the keeper's farewell appeared, when the loaded game's story began.
    int64_t keyAt = -1, remarkAt = -1, doorAt = -1, farewellAt = -1, loadAt = -1;
    int linesBefore = 0;
    std::string failure;
    std::string capturePath;
    bool written = false;
};
LaterSoundRun* gLaterSound = nullptr;
// Where the door's chore plays its sound (its block's start, demo/content/door_open.chore.json).
constexpr float kDoorSoundAt = 0.1f;

bool KeepLaterRuntime(AudioRuntime::System* system, void*) {
    gLaterSound->runtime = system;
    return true;
}

int LoopThenMixLaterSounds() {
    const int result = Application_SDL::RealEngine().loop();
    LaterSoundRun& run = *gLaterSound;
    ++run.frame;
    const bool story = Eval("return type(gStory)") == "table";
    const bool idle = story && Eval("return tostring(gStory.greeted and not gStory.busy)") == "true";
    const int lines = story ? std::atoi(Eval("return #gStory.lines").c_str()) : 0;
    const int inPhase = run.frame - run.phaseFrame;
    auto next = [&run] {
        ++run.phase;
        run.phaseFrame = run.frame;
    };
    switch (run.phase) {
        case 0:  // the greeting over: take the key
            if (idle && lines >= 1) {
                // The hero stands where she takes the key (the walk there is not what is listened to).
                run.linesBefore = lines;
                Eval("AgentSetPos(AgentFind('Hero'), Vector(-2.2, 0, -0.85)) DemoTakeKey()");
                next();
            }
            break;
        case 1:
            if (run.keyAt < 0 && Eval("return tostring(DemoHas('key'))") == "true") run.keyAt = run.mixed;
            if (run.remarkAt < 0 && lines > run.linesBefore) run.remarkAt = run.mixed;
            if (idle && run.remarkAt >= 0) {
                run.linesBefore = lines;
                Eval("AgentSetPos(AgentFind('Hero'), Vector(1.5, 0, -2.4)) DemoUseDoor()");
                next();
            }
            break;
        case 2:  // the hero's line at the door, then the door and the keeper's farewell
            if (run.doorAt < 0 && story && Eval("return gStory.door") != "closed") run.doorAt = run.mixed;
            if (run.farewellAt < 0 && lines >= run.linesBefore + 2) run.farewellAt = run.mixed;
            if (story && Eval("return gStory.scene") == "hall" && idle) {
                Eval("DemoSave()");
                next();
            }
            break;
        case 3:
            if (inPhase >= 2) {
                Eval("DemoLoad()");
                next();
            }
            break;
        case 4:
            if (run.loadAt < 0 && story && Eval("return tostring(gStory.loaded == true)") == "true") run.loadAt = run.mixed;
            break;
        default:
            break;
    }
    if (run.phase > 0 && inPhase > 1200 && run.phase < 4) run.failure = "phase " + std::to_string(run.phase) + " did not end";
    MixTheFrame(run);
    const bool done = run.loadAt >= 0 && run.rate > 0 && run.mixed >= run.loadAt + int64_t(2.0 * run.rate);
    if ((done || !run.failure.empty() || run.frame > 4000) && !run.written) {
        run.written = run.runtime != nullptr && run.runtime->writeCapture(run.capturePath.c_str()) == AudioRuntime::Ok;
        GameEngine_RequestQuit();
    }
    return result;
}

TEST_F(DemoSoundTest, DISABLED_TheChimeComesBeforeTheRemarkTheDoorIsWholeAndALoadPlaysTheMusicOnce) {
    ASSERT_EQ(chdir(VH_DEMO_STORY_DIR), 0);
    Apple_SetBundleResourceDirectory(VH_DEMO_STORY_DIR);
    LaterSoundRun run;
    run.capturePath = mScratch + "/later.wav";
    gLaterSound = &run;
    const int status = RunStoryHeard(&KeepLaterRuntime, &LoopThenMixLaterSounds);
    gLaterSound = nullptr;
    ASSERT_EQ(status, 0);
    ASSERT_EQ(run.failure, "") << run.frame << " frames";
    ASSERT_TRUE(run.written) << run.frame << " frames, phase " << run.phase;
    ASSERT_GE(run.keyAt, 0);
    ASSERT_GE(run.remarkAt, 0);
    ASSERT_GE(run.doorAt, 0);
    ASSERT_GE(run.farewellAt, 0);
    ASSERT_GE(run.loadAt, 0);

    int rate = 0, channels = 0;
    const std::vector<float> mix = shelltest::ReadDemoWav(run.capturePath, &rate, &channels);
    ASSERT_EQ(channels, 2);
    ASSERT_EQ(rate, run.rate);
    int sourceChannels = 0;
    shelltest::PlacedSource chime, remark, door, music;
    chime.samples = shelltest::ReadDemoWav(VH_DEMO_SOURCES_DIR "/pickup.wav", &chime.rate, &sourceChannels);
    remark.samples = shelltest::ReadDemoWav(VH_DEMO_STORY_DIR "/hero_take_key_english.wav", &remark.rate, &sourceChannels);
    door.samples = shelltest::ReadDemoWav(VH_DEMO_SOURCES_DIR "/door.wav", &door.rate, &sourceChannels);
    music.samples = shelltest::ReadDemoWav(VH_DEMO_SOURCES_DIR "/music_loop.wav", &music.rate, &sourceChannels);
    music.loop = true;
    ASSERT_FALSE(chime.samples.empty() || remark.samples.empty() || door.samples.empty() || music.samples.empty());
    const long frameSpan = long(kSoundStep * float(rate)) + 64;
    auto length = [rate](const shelltest::PlacedSource& source) {
        return long(source.samples.size() * size_t(rate) / size_t(source.rate));
    };

    // The chime, asked for when the key was taken, is over before the remark is heard.
    // Each source is found within four frames of where it was asked for (its file loads on first use), over
    // a stretch of its own first quarter second: first every 32 output frames, then every one.
    auto place = [&](shelltest::PlacedSource& source, long askedAt) {
        source.start = askedAt + 2 * frameSpan;
        shelltest::AlignSource(mix, rate, source, 2 * frameSpan, 32, size_t(askedAt), size_t(askedAt + 4 * frameSpan + rate / 4));
        shelltest::AlignSource(mix, rate, source, 32, 1, size_t(source.start), size_t(source.start + rate / 4));
    };
    place(chime, long(run.keyAt));
    place(remark, long(run.remarkAt));
    EXPECT_GT(shelltest::Correlation(mix, 0, rate, chime, size_t(chime.start), size_t(chime.start + length(chime) / 2)), 0.5)
        << "the chime is not heard where it was found (from " << chime.start << ")";
    EXPECT_LE(chime.start + length(chime), remark.start + rate / 50)
        << "the chime (from " << chime.start << ", " << length(chime) << " long) runs into the remark (from "
        << remark.start << ", " << rate << " a second)";

    // The door's chore, started as the hero's line at it ends, plays the door's sound from its frame (a tenth
    // of a second in, as the door starts to move): it is heard whole and its thud, over the ducked music,
    // leaves the mix at least 1 dB below full scale (a device's output would clip it otherwise); the keeper's
    // farewell waits for it.
    door.samples = shelltest::ReadDemoWav(VH_DEMO_STORY_DIR "/door_open.wav", &door.rate, &sourceChannels);
    ASSERT_FALSE(door.samples.empty());
    const long doorFrame = long(run.doorAt) - frameSpan + long(kDoorSoundAt * float(rate));
    place(door, doorFrame);
    // A sound file is heard a little after it is asked for (it is opened then, and started an update or two
    // later: about 0.15 s at 20 frames a second).
    EXPECT_GE(door.start, doorFrame - rate / 100) << "the door is heard before its frame (" << doorFrame << ")";
    EXPECT_LE(door.start, doorFrame + rate / 5) << "the door is heard late after its frame (" << doorFrame << ")";
    EXPECT_GE(run.farewellAt, door.start + length(door) - rate / 50) << "the farewell starts over the door";
    const size_t thud = size_t(door.start + rate), thudEnd = size_t(door.start + length(door));
    float peak = 0.0f;
    for (size_t i = size_t(door.start) * 2; i < thudEnd * 2 && i < mix.size(); ++i) peak = std::max(peak, std::fabs(mix[i]));
    EXPECT_LT(peak, 0.89f) << "the mix's peak under the door (from " << door.start << ")";
    for (int side = 0; side < 2; ++side) {
        double doorGain = 0.0, unused = 0.0;
        shelltest::SourceGains(mix, side, rate, door, nullptr, thud, thudEnd, doorGain, unused);
        EXPECT_NEAR(Decibels(doorGain), 0.0, 1.5) << "the thud, side " << side << " (door from " << door.start << ")";
    }

    // After the load the music plays once: one loop from the loaded story's start explains the mix.
    place(music, long(run.loadAt));
    const size_t heardFrom = size_t(music.start + rate / 10), heardTo = size_t(music.start + rate);
    for (int side = 0; side < 2; ++side) {
        double gain = 0.0, unused = 0.0;
        shelltest::SourceGains(mix, side, rate, music, nullptr, heardFrom, heardTo, gain, unused);
        double residual = 0.0, total = 0.0;
        for (size_t i = heardFrom; i < heardTo; ++i) {
            const double m = mix[i * 2 + size_t(side)];
            const double e = m - gain * music.At(long(i), rate);
            residual += e * e;
            total += m * m;
        }
        EXPECT_NEAR(Decibels(gain), 0.0, 1.5) << "side " << side << " (music from " << music.start << ", load at " << run.loadAt << ")";
        EXPECT_LT(residual, total * 0.05) << "side " << side << ": more than the one music after the load";
    }
}

TEST(DemoSound, TheChimeComesBeforeTheRemarkTheDoorIsWholeAndALoadPlaysTheMusicOnce) {
    if (std::getenv("DISPLAY") == nullptr || *std::getenv("DISPLAY") == 0)
        VH_MISSING_NEED() << "the shell needs an X server (scripts/run-tests starts Xvfb)";
    std::string output;
    EXPECT_TRUE(RunTestInFreshProcess(
        "DemoSoundTest.DISABLED_TheChimeComesBeforeTheRemarkTheDoorIsWholeAndALoadPlaysTheMusicOnce", nullptr, "",
        output))
        << output;
}

TEST(DemoSound, TheFirstTenSecondsHoldTheMusicAndTheGreetingAndTheMusicDucksUnderIt) {
    if (std::getenv("DISPLAY") == nullptr || *std::getenv("DISPLAY") == 0)
        VH_MISSING_NEED() << "the shell needs an X server (scripts/run-tests starts Xvfb)";
    std::string output;
    EXPECT_TRUE(RunTestInFreshProcess(
        "DemoSoundTest.DISABLED_TheFirstTenSecondsHoldTheMusicAndTheGreetingAndTheMusicDucksUnderIt", nullptr, "",
        output))
        << output;
}

}  // namespace
