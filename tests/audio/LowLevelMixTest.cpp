// The low-level mix of sound files: the bus tree the audio thread builds (fixed buses or the master bus
// data), its automation, and the low-level channel measured in the offline mix (pan, start position, loop
// tails, bus routing, reverb send, temporary unload).

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "AudioTestSupport.h"
#include "audio/AudioThreadContext.h"
#include "audio/LowLevelBus.h"
#include "audio/LowLevelChannel.h"
#include "audio/SoundFileIO.h"
#include "audio/SoundMemory.h"
#include "audio/SoundSystemUtil.h"
#include "audio/runtime/Bank.h"
#include "foundation/Metrics.h"
#include "../support/ManualClock.h"

namespace LowLevelMixTest {

using namespace SoundSystemInternal;
using namespace SoundSystemInternal::Messages;
using namespace SoundSystemInternal::Messages::MainToAudio;
using AudioThread::Channel;
using AudioThread::Context;
using AudioThread::LowLevelBus;
using AudioThread::LowLevelChannel;
using SoundBusSystem::BusDescription;
using SoundBusSystem::BusHolder;

const Symbol kLocation("low level mix test");

// The master bus data of one test; none when `holder` is null.
struct BusData {
    explicit BusData(BusHolder* holder) { sgpMasterBusData = Ptr<BusHolder>(holder); }
    ~BusData() { sgpMasterBusData = nullptr; }
};

struct ClockInstaller {
    ClockInstaller() { TimeStamp::SetTimeSource(&clock); }
    ~ClockInstaller() { TimeStamp::SetTimeSource(nullptr); }
    ManualClock clock;
};

// The audio context stepped over an offline runtime; sound files served from memory.
class Rig : public ClockInstaller {
public:
    // `masterBanks`, when given, adds the event master banks before the start.
    explicit Rig(void (*masterBanks)(Rig&) = nullptr) {
        context.SetOutboundTransport(&outbound);
        AudioRuntime::InitSettings settings;
        settings.output = AudioRuntime::kOutputOffline;
        context.SetRuntimeSettings(settings);
        context.SetRuntimeHook(&Rig::Hook, this);
        context.SetWakeInterval(0);
        context.SetHeartbeatPauseThreshold(1e9);
        if (masterBanks != nullptr) masterBanks(*this);
        const Symbol banks = masterBanks != nullptr ? kLocation : Symbol();
        EXPECT_TRUE(context.StartRuntime(banks, banks));
    }
    ~Rig() { context.StopRuntime(); }

    void AddFile(const char* name, const AudioTest::Bytes& bytes) {
        char text[SoundFileIO2::kAddressTextSize];
        SoundFileIO2::ResourceAddressToString(text, Symbol(name), kLocation);
        files[text] = bytes;
    }
    template <class T>
    void Send(const T& record) {
        ASSERT_TRUE(context.GetInboundTransport().GetThisThreadQueue()->Push(record));
        ASSERT_TRUE(context.GetInboundTransport().Send());
        context.GetWakeEvent().Signal();
    }
    template <class T>
    void SendControl(const T& record) {
        ASSERT_TRUE(context.GetInboundControlTransport().GetThisThreadQueue()->Push(record));
        ASSERT_TRUE(context.GetInboundControlTransport().Send());
        context.GetWakeEvent().Signal();
    }
    void Round(int rounds = 1) {
        for (int i = 0; i < rounds; ++i) {
            context.RunOneRound();
            if (outbound.Receive() != nullptr) {
            }
        }
    }
    // Plays `name` as main-thread channel `id` and runs rounds until it plays.
    LowLevelChannel* Play(MainThreadChannelId id, const char* name, const ChannelData& data = ChannelData()) {
        PlaySoundData m{};
        m.mChannelId = id;
        m.mSoundName = Symbol(name);
        m.mLocation = kLocation;
        m.mChannelData = data;
        m.mChannelData.mMainThreadChannelId = id;
        Send(m);
        for (int i = 0; i < 20; ++i) {
            Round();
            auto* channel = dynamic_cast<LowLevelChannel*>(context.GetChannel(id));
            if (channel != nullptr && channel->GetState() == Channel::ePlaying) return channel;
        }
        ADD_FAILURE() << name << " did not start";
        return nullptr;
    }
    std::vector<float> Mix(int frames) {
        std::vector<float> out(static_cast<size_t>(frames) * 2);
        EXPECT_EQ(context.GetLowLevelSystem()->mixFrames(out.data(), frames), AudioRuntime::Ok);
        return out;
    }
    LowLevelBus* GetBus(const char* name) const {
        auto it = context.GetBuses().find(Symbol(name));
        return it == context.GetBuses().end() ? nullptr : dynamic_cast<LowLevelBus*>(it->second.get());
    }

    static AudioRuntime::Result Open(const char* name, unsigned int* size, void** handle, void* user) {
        auto* rig = static_cast<Rig*>(user);
        auto it = rig->files.find(name);
        if (it == rig->files.end()) return AudioRuntime::ErrFileNotFound;
        return AudioTest::OpenBytes(it->second, size, handle);
    }
    static bool Hook(AudioRuntime::System* system, void* user) {
        system->setFileSystem(&Rig::Open, &AudioTest::CloseBytes, &AudioTest::ReadBytes, &AudioTest::SeekBytes, user);
        return true;
    }

    MessageTransport outbound{65536};
    std::map<std::string, AudioTest::Bytes> files;
    Context context;
};

AudioRuntime::ChannelGroup* ParentOf(AudioRuntime::ChannelGroup* group) {
    AudioRuntime::ChannelGroup* parent = nullptr;
    group->getParentGroup(&parent);
    return parent;
}

// ---- buses ---------------------------------------------------------------------------------------------

TEST(LowLevelBuses, WithoutDataFiveBusesUnderTheMasterEachWithAUserGroup) {
    BusData none(nullptr);
    Rig rig;
    ASSERT_EQ(rig.context.GetBuses().size(), 5u);
    EXPECT_FALSE(rig.context.HasMasterBusData());
    LowLevelBus* master = rig.GetBus("master");
    ASSERT_NE(master, nullptr);
    EXPECT_EQ(master->GetParent(), nullptr);
    const std::pair<const char*, UserControlVolumeType> slots[] = {{"master", eUserControl_Master},
                                                                   {"music", eUserControl_Music},
                                                                   {"voice", eUserControl_Voice},
                                                                   {"ambient", eUserControl_Ambient},
                                                                   {"sfx", eUserControl_Sfx}};
    for (const auto& [name, type] : slots) {
        LowLevelBus* bus = rig.GetBus(name);
        ASSERT_NE(bus, nullptr) << name;
        EXPECT_EQ(rig.context.GetUserControlBus(type), bus) << name;
        ASSERT_NE(bus->GetUserChannelGroup(), nullptr) << name;
        EXPECT_EQ(bus->GetEndPoint(), bus->GetUserChannelGroup()) << name;
        EXPECT_EQ(ParentOf(bus->GetUserChannelGroup()), bus->GetChannelGroup()) << name;
        if (bus != master) {
            EXPECT_EQ(bus->GetParent(), master) << name;
            EXPECT_EQ(ParentOf(bus->GetChannelGroup()), master->GetEndPoint()) << name;
        }
    }
}

TEST(LowLevelBuses, MusicDeepInTheDataIsTheMusicBusAndMissingBusesAreAdded) {
    auto* holder = new BusHolder();
    BusDescription& group = holder->masterBus.children[String("Scores")];
    group.children[String("Music")].fVolumedB = -6.0f;
    holder->masterBus.children[String("sfx")];
    BusData data(holder);
    Rig rig;
    EXPECT_TRUE(rig.context.HasMasterBusData());
    LowLevelBus* music = rig.GetBus("Music");
    ASSERT_NE(music, nullptr);
    EXPECT_EQ(rig.context.GetUserControlBus(eUserControl_Music), music);
    EXPECT_NE(music->GetUserChannelGroup(), nullptr);
    EXPECT_EQ(music->GetParent(), rig.GetBus("Scores"));
    EXPECT_EQ(rig.GetBus("Scores")->GetUserChannelGroup(), nullptr);
    float volume = 0.0f;
    music->GetChannelGroup()->getVolume(&volume);
    EXPECT_NEAR(volume, std::pow(10.0f, -0.3f), 1e-5f);
    // From the data: no user group; added because missing: under the master, with one.
    EXPECT_EQ(rig.GetBus("sfx")->GetUserChannelGroup(), nullptr);
    EXPECT_EQ(rig.context.GetUserControlBus(eUserControl_Sfx), rig.GetBus("sfx"));
    ASSERT_NE(rig.GetBus("voice"), nullptr);
    EXPECT_EQ(rig.GetBus("voice")->GetParent(), rig.GetBus("master"));
    EXPECT_NE(rig.GetBus("voice")->GetUserChannelGroup(), nullptr);
}

TEST(LowLevelBuses, ANameRepeatedInTheDataKeepsItsFirstBus) {
    auto* holder = new BusHolder();
    holder->masterBus.children[String("a")].children[String("music")].fVolumedB = -6.0f;
    holder->masterBus.children[String("music")].children[String("below")];
    BusData data(holder);
    Rig rig;
    LowLevelBus* music = rig.GetBus("music");
    ASSERT_NE(music, nullptr);
    EXPECT_EQ(music->GetParent(), rig.GetBus("a"));  // "a" comes first in key order
    EXPECT_EQ(rig.GetBus("below"), nullptr);          // the repeat's sub-tree is left out
    rig.GetBus("master")->ReverbWetLevelAutomationCallback(0.5f);  // walks every child pointer
    EXPECT_FLOAT_EQ(music->GetAccumulatedReverbWetLevelAutomation(), 0.5f);
}

TEST(LowLevelBuses, FiltersSitOnTheGroupAndFollowTheirAutomation) {
    auto* holder = new BusHolder();
    BusDescription& filtered = holder->masterBus.children[String("sfx")];
    filtered.bEnableLowPass = filtered.bEnableHighPass = true;
    filtered.fLowPassFrequencyCutoff = 5000.0f;
    filtered.fHighPassFrequencyCutoff = 100.0f;
    BusData data(holder);
    Rig rig;
    LowLevelBus* bus = rig.GetBus("sfx");
    ASSERT_NE(bus, nullptr);
    AudioRuntime::Dsp *head = nullptr, *second = nullptr;
    bus->GetChannelGroup()->getDSP(0, &head);
    bus->GetChannelGroup()->getDSP(1, &second);
    EXPECT_EQ(head, bus->GetHighPassDsp());
    EXPECT_EQ(second, bus->GetLowPassDsp());
    float cutoff = -1.0f;
    bus->GetLowPassDsp()->getParameterFloat(0, &cutoff);
    EXPECT_EQ(cutoff, 5000.0f);
    bus->GetHighPassDsp()->getParameterFloat(0, &cutoff);
    EXPECT_EQ(cutoff, 100.0f);
    bus->LowPassCutoffAutomationCallback(0.0f);
    bus->HighPassCutoffAutomationCallback(0.0f);
    bus->GetLowPassDsp()->getParameterFloat(0, &cutoff);
    EXPECT_EQ(cutoff, 0.0f);
    bus->GetHighPassDsp()->getParameterFloat(0, &cutoff);
    EXPECT_EQ(cutoff, 22000.0f);
    EXPECT_EQ(rig.GetBus("music")->GetLowPassDsp(), nullptr);
}

TEST(LowLevelBuses, ReverbAutomationAccumulatesDownTheTree) {
    auto* holder = new BusHolder();
    BusDescription& a = holder->masterBus.children[String("a")];
    a.fReverbWetLeveldB = -6.0f;
    a.children[String("b")];
    BusData data(holder);
    Rig rig;
    LowLevelBus *master = rig.GetBus("master"), *busA = rig.GetBus("a"), *busB = rig.GetBus("b");
    ASSERT_TRUE(master && busA && busB);
    EXPECT_NEAR(busA->GetReverbWetLevel(), 0.5011872f, 1e-6f);
    EXPECT_NEAR(busB->GetReverbWetLevel(), 0.5011872f, 1e-6f);

    master->ReverbWetLevelAutomationCallback(0.5f);
    for (LowLevelBus* bus : {master, busA, busB})
        EXPECT_FLOAT_EQ(bus->GetAccumulatedReverbWetLevelAutomation(), 0.5f);
    busA->ReverbWetLevelAutomationCallback(0.0f);
    EXPECT_FLOAT_EQ(master->GetAccumulatedReverbWetLevelAutomation(), 0.5f);
    EXPECT_EQ(busA->GetAccumulatedReverbWetLevelAutomation(), 0.0f);
    EXPECT_EQ(busB->GetAccumulatedReverbWetLevelAutomation(), 0.0f);
    busB->ReverbWetLevelAutomationCallback(0.5f);  // own factor kept while an ancestor is silent
    EXPECT_EQ(busB->GetAccumulatedReverbWetLevelAutomation(), 0.0f);
    busA->ReverbWetLevelAutomationCallback(1.0f);  // recomputed from each chain
    EXPECT_FLOAT_EQ(busA->GetAccumulatedReverbWetLevelAutomation(), 0.5f);
    EXPECT_FLOAT_EQ(busB->GetAccumulatedReverbWetLevelAutomation(), 0.25f);
}

TEST(LowLevelBuses, LegacySnapshotFadesTheBusVolume) {
    BusData none(nullptr);
    Rig rig;
    LowLevelBus* music = rig.GetBus("music");
    Ptr<SoundBusSnapshot::Snapshot> quiet(new SoundBusSnapshot::Snapshot());
    quiet->mBusVolumes[Symbol("music")] = -12.0f;
    quiet->mfFadeTime = 1.0f;
    // Idle rounds first: the bus's fade counts from the round that starts it, not from the bus's last step.
    rig.Round();
    rig.clock.mTicks += 3000000000;
    rig.Round();
    const int id = rig.context.CreateLegacySnapshot(quiet, 0.5f);
    rig.Round();
    EXPECT_EQ(music->mLegacySnapshotId, id);
    EXPECT_EQ(music->mSnapshotFader.mfTargetVolumedB, -6.0f);
    rig.clock.mTicks += 500000000;  // half the fade
    rig.Round();
    float volume = 0.0f;
    music->GetChannelGroup()->getVolume(&volume);
    EXPECT_NEAR(volume, std::pow(10.0f, -3.0f * 0.05f), 1e-4f);
    rig.context.DestroyLegacySnapshot(id);
    rig.Round();
    EXPECT_EQ(music->mLegacySnapshotId, -1);
    EXPECT_EQ(music->mSnapshotFader.mfTargetVolumedB, 0.0f);
    rig.clock.mTicks += 2000000000;
    rig.Round();
    music->GetChannelGroup()->getVolume(&volume);
    EXPECT_NEAR(volume, 1.0f, 1e-5f);
}

// ---- channel -------------------------------------------------------------------------------------------

// The mean of one side of the mix over frames [from, to).
double Mean(const std::vector<float>& mix, int side, size_t from, size_t to) {
    double sum = 0.0;
    for (size_t i = from; i < to; ++i) sum += mix[i * 2 + side];
    return sum / double(to - from);
}

AudioTest::Bytes Dc(float value, size_t frames) {
    return AudioTest::FloatWav(48000, 1, AudioTest::Constant(frames, value));
}

// No reverb send: only the direct signal is measured.
ChannelData Dry() {
    ChannelData data;
    data.mWetMix = 0.0f;
    return data;
}

TEST(LowLevelChannelMix, PanWithThePannerOffAndTheDirectionWithItOn) {
    struct Case {
        const char* name;
        bool panner;
        float direction;
        double left, right;
    };
    // With the panner on the channel's own pan (0.5) is not used: the direction decides.
    for (const Case& c : {Case{"pan", false, 0.0f, 0.25, 0.5}, Case{"panner right", true, 90.0f, 0.0, 0.5},
                          Case{"panner ahead", true, 0.0f, 0.5, 0.5}}) {
        SCOPED_TRACE(c.name);
        BusData none(nullptr);
        Rig rig;
        rig.AddFile("dc.wav", Dc(0.5f, 4800));
        ChannelData data = Dry();
        data.mPan = 0.5f;
        data.mbSurroundPannerEnabled = c.panner;
        data.mSurroundDirection = c.direction;
        ASSERT_NE(rig.Play(1, "dc.wav", data), nullptr);
        const std::vector<float> mix = rig.Mix(512);
        EXPECT_NEAR(Mean(mix, 0, 128, 512), c.left, 1e-4);
        EXPECT_NEAR(Mean(mix, 1, 128, 512), c.right, 1e-4);
    }
}

TEST(LowLevelChannelMix, StartTimeSeeksIntoTheSound) {
    BusData none(nullptr);
    Rig rig;
    std::vector<float> ramp(3 * 48000);
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = float(i) / 262144.0f;
    rig.AddFile("ramp.wav", AudioTest::FloatWav(48000, 1, ramp));
    ChannelData data = Dry();
    data.mTime = 2.5f;
    ASSERT_NE(rig.Play(1, "ramp.wav", data), nullptr);
    const std::vector<float> mix = rig.Mix(256);
    EXPECT_NEAR(mix[200 * 2], (120000.0f + 200.0f) / 262144.0f, 1e-5f);
}

// Mixes `frames` in blocks of 256 with a round after each, as the audio thread would.
std::vector<float> MixInRounds(Rig& rig, int frames) {
    std::vector<float> all;
    for (int done = 0; done < frames; done += 256) {
        const std::vector<float> block = rig.Mix(256);
        all.insert(all.end(), block.begin(), block.end());
        rig.Round();
    }
    return all;
}

TEST(LowLevelChannelMix, GentleStopLeavesAnInnerLoopAtTheNextSyncPointAndPlaysTheTail) {
    BusData none(nullptr);
    Rig rig;
    // 0.1 before the loop, 0.2 in the loop [1000, 2000) with a sync point at 1500, 0.3 in the tail.
    std::vector<float> samples(3000, 0.1f);
    std::fill(samples.begin() + 1000, samples.begin() + 2000, 0.2f);
    std::fill(samples.begin() + 2000, samples.end(), 0.3f);
    rig.AddFile("loop.wav", AudioTest::Encode(SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 1, samples, [](SNDFILE* f) {
        SF_INSTRUMENT instrument;
        std::memset(&instrument, 0, sizeof instrument);
        instrument.loop_count = 1;
        instrument.loops[0].mode = SF_LOOP_FORWARD;
        instrument.loops[0].start = 1000;
        instrument.loops[0].end = 2000;
        sf_command(f, SFC_SET_INSTRUMENT, &instrument, sizeof instrument);
        AudioTest::WriteDataCue(f, 1500);
    }));
    rig.AddFile("whole.wav", Dc(0.1f, 3000));
    ChannelData data = Dry();
    data.mbLooping = true;
    LowLevelChannel* channel = rig.Play(1, "loop.wav", data);
    ASSERT_NE(channel, nullptr);
    EXPECT_TRUE(channel->HasLoopSyncPoints());
    MixInRounds(rig, 3072);  // inside the loop after its first pass: at 1000 + 2072 % 1000 = 1072
    rig.Send(StopChannel{1});
    rig.Round();
    EXPECT_NE(rig.context.GetChannel(1), nullptr);  // still sounding
    std::vector<float> mix = MixInRounds(rig, 3072);
    size_t tail = 0;
    while (tail < 3072 && std::fabs(mix[tail * 2] - 0.3f) > 1e-3f) ++tail;
    ASSERT_LT(tail, 3072u) << "the tail never played";
    EXPECT_NEAR(Mean(mix, 0, 0, 400), 0.2, 1e-3);  // the loop up to its sync point
    EXPECT_LE(tail, 700u);                         // left at the sync point (428 frames on), one block late at most
    EXPECT_NEAR(Mean(mix, 0, tail + 10, tail + 900), 0.3, 1e-3);
    EXPECT_NEAR(Mean(mix, 0, tail + 1100, 3072), 0.0, 1e-6);
    EXPECT_EQ(rig.context.GetChannel(1), nullptr);  // ended

    LowLevelChannel* whole = rig.Play(2, "whole.wav", data);
    ASSERT_NE(whole, nullptr);
    EXPECT_FALSE(whole->HasLoopSyncPoints());
    MixInRounds(rig, 1024);
    rig.Send(StopChannel{2});
    rig.Round();
    mix = rig.Mix(256);
    EXPECT_NEAR(Mean(mix, 0, 64, 256), 0.0, 1e-6);  // stopped at once
}

TEST(LowLevelChannelMix, BusRoutingByNameAssetMapAndSoundEffectsFallback) {
    // "voice" is not in the data: it is added under the master with its user group.
    auto* holder = new BusHolder();
    holder->masterBus.children[String("sfx")];
    holder->assetMap[Symbol("line.wav")] = Symbol("voice");
    BusData data(holder);
    Rig rig;
    rig.AddFile("line.wav", Dc(0.5f, 4800));
    rig.AddFile("door.wav", Dc(0.5f, 4800));
    LowLevelChannel* door = rig.Play(1, "door.wav", Dry());
    LowLevelChannel* line = rig.Play(2, "line.wav", Dry());
    ASSERT_TRUE(door && line);
    EXPECT_EQ(door->GetAssignedBus(), Symbol("sfx"));
    EXPECT_EQ(line->GetAssignedBus(), Symbol("voice"));
    LowLevelBus* voice = rig.GetBus("voice");
    ASSERT_NE(voice->GetUserChannelGroup(), nullptr);
    AudioRuntime::ChannelGroup* group = nullptr;
    line->GetRuntimeChannel()->getChannelGroup(&group);
    EXPECT_EQ(group, voice->GetUserChannelGroup());
    std::vector<float> mix = rig.Mix(512);
    EXPECT_NEAR(Mean(mix, 0, 128, 512), 1.0, 1e-4);
    voice->GetUserChannelGroup()->setMute(true);
    mix = rig.Mix(512);
    EXPECT_NEAR(Mean(mix, 0, 128, 512), 0.5, 1e-4);  // the door alone
}

// The event master banks: buses "/" and "/Music" and nothing else.
void EventMasterBanks(Rig& rig) {
    const AudioRuntime::Guid master = AudioRuntime::Guid::FromPath("bus:/");
    const AudioRuntime::Guid music = AudioRuntime::Guid::FromPath("bus:/Music");
    AudioRuntime::BankWriter bank;
    bank.AddBus(master, AudioRuntime::Guid{}, "bus:/");
    bank.AddBus(music, master, "bus:/Music");
    AudioRuntime::BankWriter strings;
    strings.AddPath(master, "bus:/");
    strings.AddPath(music, "bus:/Music");
    rig.AddFile(Context::kMasterBankName, bank.Write());
    rig.AddFile(Context::kMasterStringsBankName, strings.Write());
}

// With the master bank loaded, sound files play under the event system's buses: one on "/Music" (left) and
// one without a bus (right; the master stands in for the missing "/SFX") hear the master and music
// volumes, the music mute and the system mute.
TEST(LowLevelChannelMix, WithTheMasterBankSoundFilesPlayUnderTheEventBuses) {
    BusData none(nullptr);
    Rig rig(&EventMasterBanks);
    ASSERT_TRUE(rig.context.IsEventSystemActive());
    rig.AddFile("dc.wav", Dc(0.5f, 48000 * 4));
    ChannelData music = Dry();
    music.mBus = Symbol("/Music");
    music.mPan = -1.0f;
    ChannelData effect = Dry();
    effect.mPan = 1.0f;
    ASSERT_NE(rig.Play(1, "dc.wav", music), nullptr);
    ASSERT_NE(rig.Play(2, "dc.wav", effect), nullptr);
    struct Step {
        const char* name;
        void (*act)(Rig&);
        double left, right;
    };
    const Step steps[] = {
        {"as played", [](Rig&) {}, 0.5, 0.5},
        {"music at a quarter",
         [](Rig& r) { r.Send(AdjustUserControlVolume{eUserControl_Music, 0.25f}); }, 0.125, 0.5},
        {"master at a half",
         [](Rig& r) { r.Send(AdjustUserControlVolume{eUserControl_Master, 0.5f}); }, 0.0625, 0.25},
        {"music muted", [](Rig& r) { r.Send(OverrideMuteUserControlBus{eUserControl_Music, true}); }, 0.0, 0.25},
        {"system muted", [](Rig& r) { r.SendControl(MuteSystem{true}); }, 0.0, 0.0},
        {"unmuted",
         [](Rig& r) {
             r.SendControl(MuteSystem{false});
             r.Send(OverrideMuteUserControlBus{eUserControl_Music, false});
         },
         0.0625, 0.25},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.act(rig);
        rig.Round();
        const std::vector<float> mix = rig.Mix(1024);
        EXPECT_NEAR(Mean(mix, 0, 512, 1024), step.left, 1e-3);
        EXPECT_NEAR(Mean(mix, 1, 512, 1024), step.right, 1e-3);
    }
}

TEST(LowLevelChannelMix, WithoutAnyBusTheChannelStaysOnTheMasterGroup) {
    BusData none(nullptr);
    Rig rig;
    rig.context.CleanupBuses();
    rig.AddFile("dc.wav", Dc(0.5f, 4800));
    ChannelData dry = Dry();
    dry.mBus = Symbol("music");
    LowLevelChannel* channel = rig.Play(1, "dc.wav", dry);
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(channel->GetAssignedBus(), Symbol());
    EXPECT_FALSE(channel->IsAssignedToBus());
    const std::vector<float> mix = rig.Mix(512);
    EXPECT_NEAR(Mean(mix, 0, 128, 512), 0.5, 1e-4);
}

TEST(LowLevelChannelMix, BusVolumeInDecibelsAndItsAutomationScaleTheMix) {
    auto* holder = new BusHolder();
    holder->masterBus.children[String("music")].fVolumedB = -6.0f;
    BusData data(holder);
    Rig rig;
    rig.AddFile("dc.wav", Dc(0.5f, 48000));
    ChannelData dry = Dry();
    dry.mBus = Symbol("music");
    LowLevelChannel* channel = rig.Play(1, "dc.wav", dry);
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(channel->GetAssignedBus(), Symbol("music"));
    std::vector<float> mix = rig.Mix(512);
    EXPECT_NEAR(Mean(mix, 0, 128, 512), 0.5 * 0.5011872, 1e-4);
    rig.Send(ChangeBusParameter{Symbol("music"), 1, 0.5f});
    rig.Round();
    mix = rig.Mix(512);
    EXPECT_NEAR(Mean(mix, 0, 128, 512), 0.25 * 0.5011872, 1e-4);
}

TEST(LowLevelChannelMix, NewReverbLevelReachesTheSendInTheSameRound) {
    BusData none(nullptr);
    Rig rig;
    rig.AddFile("dc.wav", Dc(0.5f, 48000));
    ChannelData data;
    data.mWetMix = 0.8f;
    LowLevelChannel* channel = rig.Play(1, "dc.wav", data);
    ASSERT_NE(channel, nullptr);
    float send = 0.0f;
    channel->GetRuntimeChannel()->getReverbProperties(0, &send);
    EXPECT_FLOAT_EQ(send, 0.8f);
    rig.Send(ChangeBusParameter{Symbol("sfx"), 2, 0.5f});
    rig.Round();
    channel->GetRuntimeChannel()->getReverbProperties(0, &send);
    EXPECT_FLOAT_EQ(send, 0.4f);
}

// The restarted play is heard from its start and through its bus again (here at -6 dB).
TEST(LowLevelChannelMix, RestartsFromTheBeginningAfterATemporaryUnload) {
    auto* holder = new BusHolder();
    holder->masterBus.children[String("music")].fVolumedB = -6.0f;
    BusData data6dB(holder);
    Rig rig;
    std::vector<float> ramp(48000);
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = float(i) / 65536.0f;
    rig.AddFile("ramp.wav", AudioTest::FloatWav(48000, 1, ramp));
    ChannelData data = Dry();
    data.mBus = Symbol("music");
    data.mbLooping = true;  // waits while unloaded instead of stopping
    ASSERT_NE(rig.Play(1, "ramp.wav", data), nullptr);
    rig.Mix(24000);
    rig.context.UnloadTemporarily();
    rig.Round();
    rig.context.ResetFromTemporaryUnload();
    for (int i = 0; i < 20; ++i) {
        rig.Round();
        if (rig.context.GetChannel(1)->GetState() == Channel::ePlaying) break;
    }
    ASSERT_EQ(rig.context.GetChannel(1)->GetState(), Channel::ePlaying);
    const std::vector<float> mix = rig.Mix(256);
    EXPECT_NEAR(mix[200 * 2], 200.0f / 65536.0f * 0.5011872f, 1e-5f);
}

// ---- preloads -----------------------------------------------------------------------------------------

// The preload clock and batch of one test.
float gPreloadClock = 0.0f;
int gPreloadBatch = 0;
struct PreloadClock {
    PreloadClock() {
        gPreloadClock = 0.0f;
        gPreloadBatch = 0;
        SoundCache::smpPreloadClock = [] { return gPreloadClock; };
        SoundCache::smpPreloadBatch = [] { return gPreloadBatch; };
    }
    ~PreloadClock() {
        SoundCache::smpPreloadClock = nullptr;
        SoundCache::smpPreloadBatch = nullptr;
    }
};

SoundCache::Key KeyOf(const char* name) {
    return SoundCache::Key{Symbol(name), kLocation, false};
}

TEST(SoundPreloads, TenEntriesPerUpdateEarliestNeededFirst) {
    BusData none(nullptr);
    PreloadClock clock;
    Rig rig;
    SoundCache& cache = rig.context.GetSoundCache();
    std::vector<std::string> names;
    for (int i = 0; i < 25; ++i) {
        names.push_back("p" + std::to_string(i) + ".wav");
        rig.AddFile(names.back().c_str(), Dc(0.1f, 480));
        // Needed in the reverse order of queueing.
        cache.QueueSoundDataForPreload(0, Symbol(names.back().c_str()), kLocation, 100.0f - float(i), -1.0f);
    }
    // Open the probe, find its playable part, hand the key on: three updates for the first ten.
    for (int round = 0; round < 3; ++round) rig.Round();
    EXPECT_EQ(cache.GetPreloadQueue().size(), 15u);
    ASSERT_EQ(cache.GetPreloadHolds().size(), 10u);
    for (int i = 15; i < 25; ++i) EXPECT_EQ(cache.GetPreloadHolds().count(KeyOf(names[i].c_str())), 1u) << names[i];
    EXPECT_FALSE(cache.WaitForPreloadsDone());
    for (int round = 0; round < 6 && !cache.WaitForPreloadsDone(); ++round) rig.Round();
    EXPECT_TRUE(cache.WaitForPreloadsDone());
    EXPECT_EQ(cache.GetPreloadHolds().size(), 25u);
}

TEST(SoundPreloads, LongSoundsPreloadAsStreams) {
    BusData none(nullptr);
    PreloadClock clock;
    Rig rig;
    SoundCache& cache = rig.context.GetSoundCache();
    // 8 kHz: 80000 frames last 10,000 ms, 79992 frames 9,999 ms.
    rig.AddFile("long.wav", AudioTest::FloatWav(8000, 1, AudioTest::Constant(80000, 0.0f)));
    rig.AddFile("short.wav", AudioTest::FloatWav(8000, 1, AudioTest::Constant(79992, 0.0f)));
    cache.QueueSoundDataForPreload(0, Symbol("long.wav"), kLocation, 0.0f, -1.0f);
    cache.QueueSoundDataForPreload(0, Symbol("short.wav"), kLocation, 0.0f, -1.0f);
    for (int round = 0; round < 4; ++round) rig.Round();
    ASSERT_TRUE(cache.WaitForPreloadsDone());
    ASSERT_NE(cache.FindEntry(KeyOf("long.wav")), nullptr);
    ASSERT_NE(cache.FindEntry(KeyOf("short.wav")), nullptr);
    EXPECT_TRUE(cache.FindEntry(KeyOf("long.wav"))->mbStream);
    EXPECT_FALSE(cache.FindEntry(KeyOf("short.wav"))->mbStream);
}

TEST(SoundPreloads, HoldsExpireByBatchAndTimeAndUntimedOnesGoUnderMemoryPressure) {
    BusData none(nullptr);
    PreloadClock clock;
    Rig rig;
    SoundCache& cache = rig.context.GetSoundCache();
    for (const char* name : {"a.wav", "b.wav", "c.wav", "d.wav", "e.wav"}) rig.AddFile(name, Dc(0.1f, 480));
    gPreloadBatch = 3;
    cache.LoadSound(KeyOf("a.wav"), SoundCache::ePreloadSample, false, 0.0f, -1.0f, 3);    // two batches old
    cache.LoadSound(KeyOf("b.wav"), SoundCache::ePreloadSample, false, 0.0f, -1.0f, 4);    // one batch old
    cache.LoadSound(KeyOf("c.wav"), SoundCache::ePreloadSample, false, 0.0f, -1.0f, 5);    // current
    cache.LoadSound(KeyOf("d.wav"), SoundCache::ePreloadSample, false, 0.0f, 9.0f, 5);     // time passed
    cache.LoadSound(KeyOf("e.wav"), SoundCache::ePreloadSample, false, 0.0f, 20.0f, 5);    // timed, running
    ASSERT_EQ(cache.GetPreloadHolds().size(), 5u);
    gPreloadBatch = 5;
    gPreloadClock = 10.0f;
    rig.Round(2);
    std::set<Symbol> kept;
    for (const auto& [key, hold] : cache.GetPreloadHolds()) kept.insert(key.mResourceName);
    EXPECT_EQ(kept, (std::set<Symbol>{Symbol("b.wav"), Symbol("c.wav"), Symbol("e.wav")}));
    EXPECT_EQ(cache.FindEntry(KeyOf("a.wav")), nullptr);  // released with its hold

    // A second preload of a held key refreshes the hold: the later time wins, no second reference.
    const int references = cache.FindEntry(KeyOf("e.wav"))->mRefCount;
    cache.LoadSound(KeyOf("e.wav"), SoundCache::ePreloadSample, false, 1.0f, 15.0f, 5);
    EXPECT_EQ(cache.GetPreloadHolds().at(KeyOf("e.wav")).mHoldUntilTime, 20.0f);
    EXPECT_EQ(cache.FindEntry(KeyOf("e.wav"))->mRefCount, references);

    SoundMemory::SetOutOfMemory();
    rig.Round();
    kept.clear();
    for (const auto& [key, hold] : cache.GetPreloadHolds()) kept.insert(key.mResourceName);
    EXPECT_EQ(kept, std::set<Symbol>{Symbol("e.wav")});
    EXPECT_FALSE(SoundMemory::IsOutOfMemory());
}

TEST(SoundPreloads, WaitForPreloadsAnswersDoneOnlyWhenBothQueuesAreEmpty) {
    BusData none(nullptr);
    PreloadClock clock;
    Rig rig;
    rig.AddFile("w.wav", Dc(0.1f, 480));
    // Asks once; answered true when done, and left unanswered (no report at all) while anything is busy.
    auto ask = [&rig] {
        auto* reply = QueryReply<bool>::Create();
        reply->AddRef();
        EXPECT_TRUE(rig.context.GetInboundControlTransport().GetThisThreadQueue()->Push(WaitForPreloads{reply}));
        EXPECT_TRUE(rig.context.GetInboundControlTransport().Send());
        rig.context.GetWakeEvent().Signal();
        rig.Round();
        const bool answered = reply->IsAnswered();
        if (answered) {
            EXPECT_TRUE(reply->GetResult());
        }
        reply->Release();
        return answered;
    };
    rig.context.GetSoundCache().QueueSoundDataForPreload(0, Symbol("w.wav"), kLocation, 0.0f, -1.0f);
    EXPECT_FALSE(ask());  // the probe is opening: no answer
    ASSERT_FALSE(rig.context.GetSoundCache().WaitForPreloadsDone());
    rig.context.GetSoundCache().QueueSoundEventDataForPreload(0, Symbol("{unknown}"), 0.0f, -1.0f);
    bool done = false;
    for (int round = 0; round < 6 && !done; ++round) done = ask();
    EXPECT_TRUE(done);
    EXPECT_TRUE(rig.context.GetSoundCache().GetEventPreloadQueue().empty());  // an unknown event is dropped
}

}  // namespace LowLevelMixTest
