// The audio thread's context in stepped mode on a test clock over an offline runtime: start-up, the heartbeat
// watchdog, the reverb blend, the channel state machine through a test kind, the message handlers, the sound
// cache and the temporary shutdown; and the real thread, started and stopped while a game thread sends.

#include "audio/AmbienceChannel.h"
#include "audio/AudioThreadBus.h"
#include "audio/AudioThreadContext.h"
#include "audio/EventChannel.h"
#include "audio/SoundSystemSharedData.h"
#include "audio/SoundFileIO.h"
#include "audio/runtime/Bank.h"
#include "foundation/Metrics.h"
#include "foundation/threads/Thread.h"
#include "resource/ResourceConcreteLocation.h"
#include "resource/ResourceFinder.h"
#include "stream/DataStreamContainer.h"

#include "AudioTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace AudioThreadTest {

using namespace SoundSystemInternal;
using namespace SoundSystemInternal::Messages;
using AudioThread::Channel;
using AudioThread::Context;
using AudioRuntime::BankData;
using AudioRuntime::BankWriter;
using AudioRuntime::Guid;

class ManualClock : public TimeSource {
public:
    uint64_t GetTicks() override { return mTicks; }
    Timebase GetTimebase() override { return {1, 1}; }
    void SleepMilliseconds(int milliseconds) override { mTicks += uint64_t(milliseconds) * 1000000u; }
    int64_t GetCalendarSeconds() override { return 0; }
    void Advance(double seconds) { mTicks += static_cast<uint64_t>(seconds * 1e9 + 0.5); }
    uint64_t mTicks = 1000;
};

// A kind that plays nothing and records what it is asked.
class TestChannel : public Channel {
public:
    TestChannel(Context& context, AudioThreadChannelId id, const ChannelData& data, ChannelType type = eLowLevel)
        : Channel(context, id, type, data, Symbol("test")) {}
    float GetAudibility() override { return 1.0f; }
    Ptr<Channel> Clone() override { return nullptr; }
    bool LoadFailed() override { return mbLoadFailed; }
    bool IsLooped() override { return mData.mbLooping; }
    float GetLengthSeconds() override { return mLength; }
    float GetTimelinePosition() override { return mPosition; }
    bool StartPlayback(float start) override {
        mStarts.push_back(start);
        mbPlaying = true;
        return true;
    }
    bool DoIsPlaying() override { return mbPlaying; }
    void DoSetVolume(float volume) override { mVolumes.push_back(volume); }
    void DoSetPaused(bool paused) override { mbPausedOut = paused; }
    void DoSet3dPosition(const AudioRuntime::Vector& position) override { mPlaced = position; }
    void Stop(bool) override {
        ++mStops;
        mbPlaying = false;
    }
    bool SupportsSeeking() override { return true; }
    float StoredTime() const { return GetStoredTime(); }
    float Volume() const { return mData.mVolume; }

    bool mbLoadFailed = false, mbPlaying = false, mbPausedOut = false;
    float mLength = 10.0f, mPosition = 0.0f;
    int mStops = 0;
    std::vector<float> mStarts, mVolumes;
    AudioRuntime::Vector mPlaced;
};

// A test kind that takes the low-level operations.
class TestLowLevelChannel : public TestChannel, public AudioThread::LowLevelControls {
public:
    using TestChannel::TestChannel;
    void SetLooped(bool) override {}
    void SetSurroundPannerEnabled(bool) override {}
    void SetLowPassFilterEnabled(bool) override {}
    void SetHighPassFilterEnabled(bool) override {}
    void SetLegacyParameter(int32_t kind, float value) override { mLegacy[kind] = value; }
    void AssignToBus(const Symbol&) override {}
    bool SetSnapshot(SoundBusSnapshot::Snapshot*, float) override { return false; }
    std::map<int32_t, float> mLegacy;
};

// A bus that records what the handlers ask of it.
class TestBus : public AudioThread::Bus {
public:
    void SetUserControlVolumePercent(float percent) override { mVolume = percent; }
    void SetOverrideMute(bool mute) override { mbOverrideMute = mute; }
    void SetSystemMute(bool mute) override { mbSystemMute = mute; }
    void DoSetMute() override { ++mMuteCalls; }
    void SetPause(bool pause) override { mbPaused = pause; }
    float mVolume = -1.0f;
    bool mbOverrideMute = false, mbSystemMute = false, mbPaused = false;
    int mMuteCalls = 0;
};

const Symbol kLocation("audio thread test location");

std::string FileName(const Symbol& name, const Symbol& location) {
    char text[SoundFileIO2::kAddressTextSize];
    SoundFileIO2::ResourceAddressToString(text, name, location);
    return text;
}

// The test clock, installed before the context reads its first time.
struct ClockInstaller {
    ClockInstaller() { TimeStamp::SetTimeSource(&clock); }
    ~ClockInstaller() { TimeStamp::SetTimeSource(nullptr); }
    ManualClock clock;
};

// The context in stepped mode: files served from memory (opens counted), messages sent as the game thread
// would, reports read back.
class Rig : public ClockInstaller {
public:
    explicit Rig(bool refuseStart = false) : mbRefuse(refuseStart) {
        context.SetOutboundTransport(&outbound);
        AudioRuntime::InitSettings settings;
        settings.output = AudioRuntime::kOutputOffline;
        context.SetRuntimeSettings(settings);
        context.SetRuntimeHook(&Rig::Hook, this);
        context.SetWakeInterval(0);
    }
    ~Rig() {
        context.StopRuntime();
        Channel::msGlobalPause = false;
    }

    bool Start(bool withBanks = false) {
        return withBanks ? context.StartRuntime(kLocation, kLocation) : context.StartRuntime(Symbol(), Symbol());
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
            Take();
        }
    }
    // The reports sent since the last call, by id, payload bytes kept.
    std::vector<std::pair<Symbol, std::vector<uint8_t>>> Reports() {
        Take();
        return std::exchange(mReports, {});
    }
    void Take() {
        const MessageQueue* queue = outbound.Receive();
        if (queue == nullptr) return;
        Symbol id;
        const void* cursor = nullptr;
        while (queue->PopMessage(id, &cursor)) {
            const auto* bytes = static_cast<const uint8_t*>(cursor);
            mReports.emplace_back(id, std::vector<uint8_t>(bytes, bytes + MessageQueue::PayloadLength(cursor)));
        }
    }
    std::vector<std::pair<Symbol, std::vector<uint8_t>>> mReports;
    TestChannel* AddChannel(MainThreadChannelId mainId, bool looping = false, float time = 0.0f) {
        ChannelData data;
        data.mMainThreadChannelId = mainId;
        data.mbLooping = looping;
        data.mTime = time;
        auto* channel = new TestChannel(context, context.GetNextChannelId(), data);
        context.AddChannelToChannelMaps(Ptr<Channel>(channel), channel->GetChannelId(), mainId);
        return channel;
    }

    static AudioRuntime::Result Open(const char* name, unsigned int* size, void** handle, void* user) {
        auto* rig = static_cast<Rig*>(user);
        auto it = rig->files.find(name);
        ++rig->opens[name];
        if (it == rig->files.end()) return AudioRuntime::ErrFileNotFound;
        return AudioTest::OpenBytes(it->second, size, handle);
    }
    static bool Hook(AudioRuntime::System* system, void* user) {
        auto* rig = static_cast<Rig*>(user);
        system->setFileSystem(&Rig::Open, &AudioTest::CloseBytes, &AudioTest::ReadBytes, &AudioTest::SeekBytes, rig);
        return !rig->mbRefuse;
    }

    MessageTransport outbound{65536};
    std::map<std::string, AudioTest::Bytes> files;
    std::map<std::string, int> opens;
    bool mbRefuse;
    Context context;
};

template <class T>
T PayloadOf(const std::vector<uint8_t>& bytes) {
    return ReadPayload<T>(bytes.data());
}

const Guid kMasterBus = Guid::FromPath("bus:/");
const Guid kMusicBus = Guid::FromPath("bus:/Music");

// The two master banks: buses, a plain event, a localized event and a snapshot; the strings bank names them.
void AddMasterBanks(Rig& rig) {
    BankWriter master;
    master.AddBus(kMasterBus, Guid{}, "bus:/");
    master.AddBus(kMusicBus, kMasterBus, "bus:/Music");
    const uint32_t sample = master.AddSample(AudioTest::FloatWav(48000, 1, AudioTest::Constant(4800, 0.1f)));
    for (const char* path : {"event:/Door", "event:/Langs/en/Line"}) {
        BankData::Event e;
        e.id = Guid::FromPath(path);
        e.bus = kMasterBus;
        e.sample = static_cast<int32_t>(sample);
        e.lengthMs = 100;
        master.AddEvent(e);
    }
    BankData::Event duck;
    duck.id = Guid::FromPath("snapshot:/Duck");
    duck.flags = AudioRuntime::kBankEventSnapshot;
    master.AddEvent(duck);
    BankWriter strings;
    for (const char* path : {"bus:/", "bus:/Music", "event:/Door", "event:/Langs/en/Line", "snapshot:/Duck"})
        strings.AddPath(Guid::FromPath(path), path);
    rig.files[FileName(Symbol(Context::kMasterBankName), kLocation)] = master.Write();
    rig.files[FileName(Symbol(Context::kMasterStringsBankName), kLocation)] = strings.Write();
}

TEST(AudioThreadStartUp, InitCompleteTellsWhetherTheRuntimeAndTheEventSystemStarted) {
    struct Case {
        const char* name;
        bool refuse, banks;
        bool started, failed, eventSystem;
    };
    for (const Case& c : {Case{"no master banks", false, false, true, false, false},
                          Case{"runtime refused", true, false, false, true, false},
                          Case{"master banks", false, true, true, false, true}}) {
        SCOPED_TRACE(c.name);
        Rig rig(c.refuse);
        if (c.banks) AddMasterBanks(rig);
        EXPECT_EQ(rig.Start(c.banks), c.started);
        auto reports = rig.Reports();
        // The buses are reported first, then the start: the five low-level buses of a runtime without an event
        // master bank, or the bank's two event-system buses.
        const size_t buses = !c.started ? 0u : c.banks ? 2u : 5u;
        ASSERT_EQ(reports.size(), buses + 1);
        for (size_t i = 0; i < buses; ++i) EXPECT_EQ(reports[i].first, AudioToMain::CreateBus::kMessageId);
        ASSERT_EQ(reports.back().first, AudioToMain::InitComplete::kMessageId);
        const auto init = PayloadOf<AudioToMain::InitComplete>(reports.back().second);
        EXPECT_EQ(init.mbFailed, c.failed);
        EXPECT_FALSE(init.mbHasMasterBusData);
        EXPECT_EQ(init.mbEventSystemActive, c.eventSystem);
        EXPECT_EQ(rig.context.IsEventSystemActive(), c.eventSystem);
        if (c.refuse) {
            // What was made is released already.
            EXPECT_EQ(rig.context.GetLowLevelSystem(), nullptr);
            EXPECT_EQ(rig.context.GetStudioSystem(), nullptr);
        }
    }
}

AudioThread::EventSystemBus* EventBus(Context& context, int32_t type) {
    return dynamic_cast<AudioThread::EventSystemBus*>(context.GetUserControlBus(type));
}

TEST(AudioThreadBuses, EventBusesServeUserControlsAndKeepTheirSettingsAcrossReloads) {
    Rig rig;
    AddMasterBanks(rig);
    ASSERT_TRUE(rig.Start(true));
    // One report per bus, in key order, with no name or parent; the user controls the paths name.
    std::map<Symbol, int32_t> reported;
    for (const auto& [id, bytes] : rig.Reports()) {
        if (id != AudioToMain::CreateBus::kMessageId) continue;
        const auto bus = PayloadOf<AudioToMain::CreateBus>(bytes);
        EXPECT_STREQ(bus.mName, "");
        EXPECT_EQ(bus.mParentKey, Symbol());
        reported[bus.mKey] = bus.mUserControlType;
    }
    const Symbol masterKey = Context::GetGuidKey(kMasterBus), musicKey = Context::GetGuidKey(kMusicBus);
    EXPECT_EQ(reported, (std::map<Symbol, int32_t>{{masterKey, eUserControl_Master}, {musicKey, eUserControl_Music}}));

    const auto checkSlots = [&](const char* when) {
        SCOPED_TRACE(when);
        ASSERT_NE(EventBus(rig.context, eUserControl_Master), nullptr);
        ASSERT_NE(EventBus(rig.context, eUserControl_Music), nullptr);
        EXPECT_NE(EventBus(rig.context, eUserControl_Master)->GetRuntimeBus(), nullptr);
        // Without "/SFX" the master bus stands in; voice and ambience have none.
        EXPECT_EQ(rig.context.GetUserControlBus(eUserControl_Sfx), rig.context.GetUserControlBus(eUserControl_Master));
        EXPECT_EQ(rig.context.GetUserControlBus(eUserControl_Voice), nullptr);
        EXPECT_EQ(rig.context.GetUserControlBus(eUserControl_Ambient), nullptr);
    };
    checkSlots("created");

    rig.Send(MainToAudio::AdjustUserControlVolume{eUserControl_Music, 0.25f});
    rig.Round();
    rig.Send(MainToAudio::OverrideMuteUserControlBus{eUserControl_Music, true});
    rig.Round();
    const auto checkMusic = [&](const char* when) {
        SCOPED_TRACE(when);
        AudioRuntime::Events::Bus* music = EventBus(rig.context, eUserControl_Music)->GetRuntimeBus();
        ASSERT_NE(music, nullptr);
        float level = 0;
        bool muted = false;
        music->getFaderLevel(&level);
        music->getMute(&muted);
        EXPECT_FLOAT_EQ(level, 0.25f);
        EXPECT_TRUE(muted);
    };
    checkMusic("set");

    // A bank with its own "/SFX" bus takes the control from the master, and gives it back when it goes.
    const Guid sfx = Guid::FromPath("bus:/SFX");
    BankWriter extra;
    extra.AddBus(sfx, kMasterBus, "bus:/SFX");
    rig.files[FileName(Symbol("sfx.bank"), kLocation)] = extra.Write();
    rig.SendControl(MainToAudio::LoadEventBank{{Symbol("sfx.bank"), kLocation}, Symbol("scene")});
    rig.Round(2);
    ASSERT_NE(EventBus(rig.context, eUserControl_Sfx), nullptr);
    EXPECT_NE(rig.context.GetUserControlBus(eUserControl_Sfx), rig.context.GetUserControlBus(eUserControl_Master));
    EXPECT_EQ(rig.context.GetBuses().count(Context::GetGuidKey(sfx)), 1u);
    checkMusic("after a bank load");
    rig.SendControl(MainToAudio::UnloadEventBank{Symbol("sfx.bank"), kLocation, Symbol("scene")});
    rig.Round(2);
    EXPECT_EQ(rig.context.GetBuses().count(Context::GetGuidKey(sfx)), 0u);
    checkSlots("after a bank unload");

    // A temporary shutdown drops the runtime buses; the restart fetches them again with the settings.
    auto* down = QueryReply<bool>::Create();
    down->AddRef();
    rig.SendControl(MainToAudio::Query::ShutdownTemporarily{down});
    rig.Round();
    down->Release();
    EXPECT_EQ(EventBus(rig.context, eUserControl_Music)->GetRuntimeBus(), nullptr);
    auto* up = QueryReply<bool>::Create();
    up->AddRef();
    rig.SendControl(MainToAudio::Query::RestartFromTemporaryShutdown{up});
    rig.Round(2);
    EXPECT_TRUE(up->GetResult());
    up->Release();
    checkSlots("after a restart");
    checkMusic("after a restart");
}

// ---- event channels ----

const Guid kSnapshot = Guid::FromPath("snapshot:/Duck");

// A bank of the events the channel tests play, over the master banks' buses: a held sound that a stop
// parameter releases, a music loop at 0.5, a door whose origin rule reads "yes", a dialog line whose sound
// comes from the event callback, and a snapshot that lowers "/Music" by 12 dB at full intensity.
std::vector<uint8_t> EventTestBank() {
    BankWriter w;
    const int32_t held = static_cast<int32_t>(w.AddSample(AudioTest::FloatWav(48000, 1, AudioTest::Constant(48000, 0.25f))));
    const int32_t loop = static_cast<int32_t>(w.AddSample(AudioTest::FloatWav(48000, 1, AudioTest::Constant(4800, 0.5f))));
    auto add = [&](const char* path, uint32_t flags, int32_t sample, const Guid& bus) {
        BankData::Event e;
        e.id = Guid::FromPath(path);
        e.bus = bus;
        e.flags = flags;
        e.sample = sample;
        e.lengthMs = 1000;
        return w.AddEvent(e, path);
    };
    const uint32_t h = add("event:/Held", AudioRuntime::kBankEventLoop, held, kMasterBus);
    w.AddParameter(h, "Stop Trigger", AudioRuntime::Events::kParameterGameControlled, 0, 1, 0,
                   AudioRuntime::kBankParameterStopRule, 1);
    w.AddParameter(h, "Speed", AudioRuntime::Events::kParameterGameControlled, 0, 1, 0);
    w.AddParameter(h, "Height", AudioRuntime::Events::kParameterDistance, 0, 1, 0);
    w.AddStringProperty(h, "IgnorePlayerOrigin", "TRUE");
    add("event:/Loop", AudioRuntime::kBankEventLoop, loop, kMusicBus);
    const uint32_t door = add("event:/Yes", 0, held, kMasterBus);
    w.AddStringProperty(door, "IgnorePlayerOrigin", "yes");
    add("event:/Line", AudioRuntime::kBankEventProgrammer, -1, kMasterBus);
    BankData::Event duck;
    duck.id = kSnapshot;
    duck.flags = AudioRuntime::kBankEventSnapshot;
    const uint32_t d = w.AddEvent(duck, "snapshot:/Duck");
    w.AddParameter(d, "Intensity", AudioRuntime::Events::kParameterGameControlled, 0, 100, 100);
    w.AddSnapshotEntry(d, kMusicBus, -12);
    return w.Write();
}

// The master banks and the event bank, loaded and started; events played by message.
struct EventRig : Rig {
    EventRig() {
        AddMasterBanks(*this);
        files[FileName(Symbol("events.bank"), kLocation)] = EventTestBank();
        context.SetSharedContext(&shared);
        started = Start(true);
        SendControl(MainToAudio::LoadEventBank{{Symbol("events.bank"), kLocation}, Symbol("scene")});
        Round(2);
        (void)Reports();
    }
    AudioThread::EventChannel* Play(MainThreadChannelId id, const char* path, int32_t kind = 0, float volume = 1.0f,
                                    bool paused = false) {
        MainToAudio::PlaySoundEventData play{};
        play.mChannelId = id;
        play.mEvent = Context::GetGuidKey(Guid::FromPath(path));
        play.mChannelData.mVolume = volume;
        play.mChannelData.mbPaused = paused;
        play.mChannelData.mMainThreadChannelId = id;
        play.mEventKind = kind;
        return Played(play);
    }
    AudioThread::EventChannel* Played(const MainToAudio::PlaySoundEventData& play) {
        Send(play);
        Round();
        return dynamic_cast<AudioThread::EventChannel*>(context.GetChannel(play.mChannelId));
    }
    // The mean of the left side over the second half of `frames` mixed frames.
    double Level(int frames = 4800) {
        std::vector<float> mix(size_t(frames) * 2);
        context.GetLowLevelSystem()->mixFrames(mix.data(), frames);
        double sum = 0;
        for (int i = frames / 2; i < frames; ++i) sum += mix[size_t(i) * 2];
        return sum / (frames - frames / 2);
    }
    Shared::Context shared;
    bool started = false;
};

float ParameterValue(AudioThread::EventChannel* channel, const char* name) {
    float value = -1;
    channel->GetEventInstance()->getParameterValue(name, &value);
    return value;
}

TEST(AudioThreadEvents, StopRulesParametersOriginRulesAndSnapshots) {
    EventRig rig;
    ASSERT_TRUE(rig.started);
    ASSERT_TRUE(rig.context.IsEventSystemActive());

    // A parameter set before the instance exists applies at the start; one of an automatic type does not.
    MainToAudio::PlaySoundEventData play{};
    play.mChannelId = 1;
    play.mEvent = Context::GetGuidKey(Guid::FromPath("event:/Held"));
    play.mChannelData.mMainThreadChannelId = 1;
    // In one batch with the play, as the game thread sends a new channel's parameters.
    auto* queue = rig.context.GetInboundTransport().GetThisThreadQueue();
    ASSERT_TRUE(queue->Push(play));
    ASSERT_TRUE(queue->Push(MainToAudio::ChangeChannelEventParameter{1, Symbol("Speed"), 0.75f}));
    ASSERT_TRUE(queue->Push(MainToAudio::ChangeChannelEventParameter{1, Symbol("Height"), 0.5f}));
    ASSERT_TRUE(rig.context.GetInboundTransport().Send());
    rig.context.GetWakeEvent().Signal();
    rig.Round();
    AudioThread::EventChannel* held = dynamic_cast<AudioThread::EventChannel*>(rig.context.GetChannel(1));
    ASSERT_NE(held, nullptr);
    rig.Round(2);
    ASSERT_NE(held->GetEventInstance(), nullptr);
    EXPECT_FLOAT_EQ(ParameterValue(held, "Speed"), 0.75f);
    EXPECT_FLOAT_EQ(ParameterValue(held, "Height"), 0.0f);
    EXPECT_TRUE(held->IsLooped());

    // The origin rule: "TRUE" counts as true, "yes" as false, none as false.
    AudioThread::EventChannel* yes = rig.Play(2, "event:/Yes");
    AudioThread::EventChannel* loop = rig.Play(3, "event:/Loop");
    ASSERT_NE(yes, nullptr);
    ASSERT_NE(loop, nullptr);
    EXPECT_TRUE(held->IgnorePlayerOrigin());
    EXPECT_FALSE(yes->IgnorePlayerOrigin());
    EXPECT_FALSE(loop->IgnorePlayerOrigin());

    // Playing and unpaused, "Stop Trigger" ends it: the parameter is set, the instance is not stopped.
    rig.Send(MainToAudio::StopChannel{1});
    rig.Round();
    EXPECT_FLOAT_EQ(ParameterValue(held, "Stop Trigger"), 1.0f);
    // Paused, the stop is immediate.
    AudioThread::EventChannel* paused = rig.Play(4, "event:/Held", 0, 1.0f, true);
    rig.Round();
    ASSERT_NE(paused, nullptr);
    AudioRuntime::Events::EventInstance* instance = paused->GetEventInstance();
    rig.Send(MainToAudio::StopChannel{4});
    rig.Round();
    EXPECT_FLOAT_EQ(ParameterValue(paused, "Stop Trigger"), 0.0f);
    AudioRuntime::Events::PlaybackState state = AudioRuntime::Events::kPlaying;
    if (instance->isValid()) instance->getPlaybackState(&state);
    EXPECT_EQ(state, AudioRuntime::Events::kStopped);
    rig.Round(4);
    EXPECT_EQ(rig.context.GetChannel(4), nullptr);

    // A snapshot at volume 0.5 over 0..100 starts at 50; -12 dB there is half of -12 dB on the music.
    rig.Send(MainToAudio::StopChannel{2});
    rig.Round(4);
    const double full = rig.Level();
    EXPECT_NEAR(full, 0.5, 0.01);
    AudioThread::EventChannel* duck = rig.Play(5, "snapshot:/Duck", 1, 0.5f);
    ASSERT_NE(duck, nullptr);
    EXPECT_EQ(duck->GetChannelType(), Channel::eEventSnapshot);
    rig.Round(3);
    EXPECT_FLOAT_EQ(ParameterValue(duck, "Intensity"), 50.0f);
    EXPECT_NEAR(rig.Level() / full, 0.501, 0.005);
    rig.Send(MainToAudio::StopChannel{5});
    rig.Round(4);

    // A fader of 0.5 on "/Music" halves the music.
    rig.context.GetUserControlBus(eUserControl_Music)->SetUserControlVolumePercent(0.5f);
    rig.Round();
    EXPECT_NEAR(rig.Level() / full, 0.5, 0.005);

    // An event the banks do not know fails to load and is reported stopped.
    (void)rig.Reports();
    (void)rig.Play(6, "event:/Nothing");
    rig.Round(2);
    bool stopped = false;
    for (const auto& [id, bytes] : rig.Reports())
        if (id == AudioToMain::ChannelStopped::kMessageId && PayloadOf<AudioToMain::ChannelStopped>(bytes).mChannelId == 6)
            stopped = true;
    EXPECT_TRUE(stopped);
}

TEST(AudioThreadEvents, MusicKeepsItsBankAndAnUnloadedBankIsReported) {
    EventRig rig;
    ASSERT_TRUE(rig.started);
    MainToAudio::PlaySoundEventData play{};
    play.mChannelId = 1;
    play.mEvent = Context::GetGuidKey(Guid::FromPath("event:/Loop"));
    play.mChannelData.mMainThreadChannelId = 1;
    play.mChannelData.mbMusic = true;
    AudioThread::EventChannel* music = rig.Played(play);
    ASSERT_NE(music, nullptr);
    rig.Round();
    AudioThread::EventChannel* door = rig.Play(2, "event:/Yes");
    ASSERT_NE(door, nullptr);
    const Ptr<Channel> keepDoor(door);

    // A partial unload keeps the bank a music event plays from; the whole one does not.
    SoundCache& cache = rig.context.GetSoundCache();
    ASSERT_EQ(cache.GetEventEntries().size(), 1u);
    const auto bank = [&] { return cache.GetEventEntries().begin()->second.mpBank; };
    ASSERT_NE(bank(), nullptr);
    EXPECT_TRUE(music->IsFromBank(bank()));
    cache.UnloadEventBanksTemporarily(false);
    EXPECT_NE(bank(), nullptr);
    music->ForceSetState(Channel::eStopped);
    rig.Round();
    cache.UnloadEventBanksTemporarily(false);
    EXPECT_EQ(bank(), nullptr);
    cache.ReloadTemporarilyUnloadedEventBanks();
    ASSERT_NE(bank(), nullptr);

    // The bank's own unload marks its channels: their stop says so.
    (void)rig.Reports();
    rig.SendControl(MainToAudio::UnloadEventBank{Symbol("events.bank"), kLocation, Symbol("scene")});
    rig.Round(3);
    EXPECT_TRUE(door->BankIsUnloaded());
    bool reported = false;
    for (const auto& [id, bytes] : rig.Reports()) {
        if (id != AudioToMain::ChannelStopped::kMessageId) continue;
        const auto stopped = PayloadOf<AudioToMain::ChannelStopped>(bytes);
        if (stopped.mChannelId == 2) reported = stopped.mbBankUnloaded;
    }
    EXPECT_TRUE(reported);
}

TEST(AudioThreadEvents, DialogLinesPlayFromTheBankTableOrFailUnheard) {
    EventRig rig;
    ASSERT_TRUE(rig.started);
    // A dialog bank whose audio table holds the line; its wave map names the entry.
    BankWriter dialog;
    dialog.AddAudioEntry("line_002", dialog.AddSample(AudioTest::FloatWav(48000, 1, AudioTest::Constant(24000, 0.125f))));
    rig.files[FileName(Symbol("dialog.bank"), kLocation)] = dialog.Write();
    rig.SendControl(MainToAudio::LoadDialogSoundBank{{Symbol("dialog.bank"), kLocation}});
    rig.Round(2);
    Ptr<SoundBankWaveMap> map(new SoundBankWaveMap);
    SoundBankWaveMapEntry entry;
    entry.fLengthSeconds = 0.5f;
    entry.strFileName = String("line_002");
    map->mWaveMap[Symbol("line_002.wav")] = entry;
    rig.shared.mLoadedSoundBankWaveMaps[Symbol("dialog.bank")].insert({map, Symbol("dialog.bank")});

    MainToAudio::PlaySoundEventData play{};
    play.mChannelId = 1;
    play.mEvent = Context::GetGuidKey(Guid::FromPath("event:/Line"));
    play.mChannelData.mMainThreadChannelId = 1;
    play.mEventKind = 2;
    play.mDialogBank = Symbol("dialog.bank");
    play.mWaveBankMapKey = Symbol("line_002.wav");
    play.mWaveLengthSeconds = 0.5f;
    auto* line = dynamic_cast<AudioThread::EventDialogChannel*>(rig.Played(play));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->GetAudioTableKey(), String("line_002"));
    rig.Round(3);
    EXPECT_EQ(line->GetState(), Channel::ePlaying);
    EXPECT_NEAR(rig.Level(4800), 0.125, 0.005);
    // The position is the tagged sound's own.
    EXPECT_NEAR(line->GetTimelinePosition(), 0.1f, 0.03f);
    EXPECT_FLOAT_EQ(line->GetLengthSeconds(), 0.5f);

    // Neither an entry nor a usable file: the line fails and stops unheard (heard once the first has ended).
    (void)rig.Reports();
    (void)rig.Level(24000);
    play.mChannelId = 2;
    play.mChannelData.mMainThreadChannelId = 2;
    play.mWaveBankMapKey = Symbol("line_404.wav");
    rig.Send(play);
    rig.Round(3);
    EXPECT_EQ(rig.context.GetChannel(2), nullptr);
    EXPECT_NEAR(rig.Level(4800), 0.0, 1e-6);
    bool stopped = false;
    for (const auto& [id, bytes] : rig.Reports())
        if (id == AudioToMain::ChannelStopped::kMessageId && PayloadOf<AudioToMain::ChannelStopped>(bytes).mChannelId == 2)
            stopped = true;
    EXPECT_TRUE(stopped);
}

// Plays a dialog line of a dialog bank's audio table (0.125 for 0.5 s) on `rig` and gives its level.
double PlayDialogLine(EventRig& rig) {
    BankWriter dialog;
    dialog.AddAudioEntry("line_002", dialog.AddSample(AudioTest::FloatWav(48000, 1, AudioTest::Constant(24000, 0.125f))));
    rig.files[FileName(Symbol("dialog.bank"), kLocation)] = dialog.Write();
    rig.SendControl(MainToAudio::LoadDialogSoundBank{{Symbol("dialog.bank"), kLocation}});
    rig.Round(2);
    Ptr<SoundBankWaveMap> map(new SoundBankWaveMap);
    SoundBankWaveMapEntry entry;
    entry.fLengthSeconds = 0.5f;
    entry.strFileName = String("line_002");
    map->mWaveMap[Symbol("line_002.wav")] = entry;
    rig.shared.mLoadedSoundBankWaveMaps[Symbol("dialog.bank")].insert({map, Symbol("dialog.bank")});
    MainToAudio::PlaySoundEventData play{};
    play.mChannelId = 1;
    play.mEvent = Context::GetGuidKey(Guid::FromPath("event:/Line"));
    play.mChannelData.mMainThreadChannelId = 1;
    play.mEventKind = 2;
    play.mDialogBank = Symbol("dialog.bank");
    play.mWaveBankMapKey = Symbol("line_002.wav");
    play.mWaveLengthSeconds = 0.5f;
    rig.Played(play);
    rig.Round(3);
    return rig.Level(4800);
}

// Each context keeps its own table of the event channels its callbacks reach: one that stops leaves another
// context's dialog lines their sounds.
TEST(AudioThreadEvents, ADialogLineIsHeardAfterAnotherContextStopped) {
    EventRig first;
    EventRig second;
    ASSERT_TRUE(first.started);
    ASSERT_TRUE(second.started);
    first.context.StopRuntime();
    EXPECT_NEAR(PlayDialogLine(second), 0.125, 0.005);
}

// ---- ambiences ------------------------------------------------------------------------------------------

// A bank of ambience events: a held hum at 0.5 with one game-controlled parameter besides the stop trigger
// and a distance parameter, a drip of 0.1 s at 0.25 and a held rain at 0.125.
std::vector<uint8_t> AmbienceTestBank() {
    BankWriter w;
    auto add = [&](const char* path, uint32_t flags, const AudioTest::Bytes& wav, int lengthMs) {
        BankData::Event e;
        e.id = Guid::FromPath(path);
        e.bus = kMasterBus;
        e.flags = flags;
        e.sample = static_cast<int32_t>(w.AddSample(wav));
        e.lengthMs = lengthMs;
        return w.AddEvent(e, path);
    };
    const uint32_t hum = add("event:/Hum", AudioRuntime::kBankEventLoop, AudioTest::FloatWav(48000, 1, AudioTest::Constant(4800, 0.5f)), 100);
    w.AddParameter(hum, "Wind", AudioRuntime::Events::kParameterGameControlled, 2, 10, 2);
    w.AddParameter(hum, "Stop Trigger", AudioRuntime::Events::kParameterGameControlled, 0, 1, 0,
                   AudioRuntime::kBankParameterStopRule, 1);
    w.AddParameter(hum, "Height", AudioRuntime::Events::kParameterDistance, 0, 1, 0);
    add("event:/Drip", 0, AudioTest::FloatWav(48000, 1, AudioTest::Constant(4800, 0.25f)), 100);
    add("event:/Rain", AudioRuntime::kBankEventLoop, AudioTest::FloatWav(48000, 1, AudioTest::Constant(4800, 0.125f)), 100);
    return w.Write();
}

SoundAmbience::EventContext AmbienceEvent(const char* path, float chance, TRange<float> silence, TRange<float> play,
                                          TRange<float> dB = {0, 0}, TRange<float> fade = {0, 0}) {
    SoundAmbience::EventContext e;
    e.mEventname = SoundEventName<0>(Context::GetGuidKey(Guid::FromPath(path)));
    e.mPlayChance = chance;
    e.mSilentTimeRange = silence;
    e.mPlayTimeRange = play;
    e.mVolumeRangedB = dB;
    e.mVolumeFadeTimeRange = fade;
    return e;
}

// The event rig with the ambience bank, a fixed seed and frames of 0.05 s, each followed by its mix.
struct AmbienceRig : EventRig {
    static constexpr int kFrame = 2400;
    AmbienceRig() {
        files[FileName(Symbol("ambience.bank"), kLocation)] = AmbienceTestBank();
        SendControl(MainToAudio::LoadEventBank{{Symbol("ambience.bank"), kLocation}, Symbol("scene")});
        Round(2);
        context.GetRandom().SetSeeds(11, 22, 33, 44);
        context.SetHeartbeatPauseThreshold(1e9);  // no game thread beats here
    }
    AudioThread::AmbienceChannel* Play(MainThreadChannelId id, std::vector<SoundAmbience::EventContext> events) {
        auto* definition = new SoundAmbience::AmbienceDefinition;
        for (const auto& e : events) definition->mEvents.Push_Back(e);
        PtrModifyRefCount(definition, 1);  // the message's count
        MainToAudio::PlayAmbience play{id, ChannelData{}, definition, Symbol("ambience")};
        play.mChannelData.mMainThreadChannelId = id;
        Send(play);
        Round();
        return dynamic_cast<AudioThread::AmbienceChannel*>(context.GetChannel(id));
    }
    // One frame: the clock moves 0.05 s, a round runs and the frame's share is mixed (left side).
    std::vector<float> Frame() {
        clock.Advance(0.05);
        Round();
        std::vector<float> mix(size_t(kFrame) * 2), left(kFrame);
        context.GetLowLevelSystem()->mixFrames(mix.data(), kFrame);
        for (int i = 0; i < kFrame; ++i) left[size_t(i)] = mix[size_t(i) * 2];
        return left;
    }
    static float Peak(const std::vector<float>& left) {
        float peak = 0.0f;
        for (float v : left) peak = std::max(peak, std::fabs(v));
        return peak;
    }
    Channel* Child(AudioThread::AmbienceChannel* ambience, size_t player = 0) {
        const AudioThreadChannelId id = ambience->GetPlayers().at(player).mPlayingChannelId;
        return id < 0 ? nullptr : context.GetChannelByAudioThreadId(id);
    }
};

TEST(AudioThreadAmbience, ChanceDecidesPlaysKeepTheirChildAndLevelsStayInTheirRange) {
    AmbienceRig rig;
    ASSERT_TRUE(rig.started);
    // Chance 100, a decision every 0.1 s, -12..-6 dB with fades up to 0.2 s: one child all along, heard
    // between 0.5 x 10^(-12/20) and 0.5 x 10^(-6/20) once it has risen (1e-4 tolerance).
    AudioThread::AmbienceChannel* ambience =
        rig.Play(1, {AmbienceEvent("event:/Hum", 100, {0.1f, 0.1f}, {0.1f, 0.1f}, {-12, -6}, {0, 0.2f})});
    ASSERT_NE(ambience, nullptr);
    EXPECT_EQ(ambience->GetChannelType(), Channel::eAmbience);
    ASSERT_EQ(ambience->GetPlayers().size(), 1u);
    (void)rig.Frame();  // the first decision starts the child
    Channel* child = rig.Child(ambience);
    ASSERT_NE(child, nullptr);
    const AudioThreadChannelId first = child->GetChannelId();
    EXPECT_EQ(child->GetMainThreadChannelId(), -1);
    EXPECT_TRUE(child->GetData().mbLooping);
    // Random parameters: only the game-controlled one that is not a known trigger, within its range.
    const auto& parameters = static_cast<AudioThread::EventChannel*>(child)->GetEventParameters().mParameterValues;
    ASSERT_EQ(parameters.size(), 1u);
    EXPECT_EQ(parameters.begin()->first, Symbol("Wind"));
    EXPECT_GE(parameters.begin()->second, 2.0f);
    EXPECT_LE(parameters.begin()->second, 10.0f);
    const float low = 0.5f * std::pow(10.0f, -12.0f / 20.0f), high = 0.5f * std::pow(10.0f, -6.0f / 20.0f);
    std::set<float> drawn;
    for (int frame = 0; frame < 40; ++frame) {
        const std::vector<float> left = rig.Frame();
        for (size_t i = frame < 2 ? 200 : 0; i < left.size(); ++i) {
            ASSERT_LE(left[i], high + 1e-4f) << frame << " " << i;
            ASSERT_GE(left[i], low - 1e-4f) << frame << " " << i;
        }
        EXPECT_EQ(ambience->GetPlayers()[0].mPlayingChannelId, first) << frame;
        drawn.insert(ambience->GetPlayers()[0].mfVolumedB);
    }
    EXPECT_GT(drawn.size(), 10u);  // re-levelled, never restarted
    EXPECT_EQ(child->GetFaders().size(), 1u);

    // Stopped: the child ends, then the ambience reports its stop.
    (void)rig.Reports();
    rig.Send(MainToAudio::StopChannel{1});
    bool stopped = false;
    for (int frame = 0; frame < 10 && !stopped; ++frame) {
        (void)rig.Frame();
        for (const auto& [id, bytes] : rig.Reports())
            stopped = stopped || (id == AudioToMain::ChannelStopped::kMessageId &&
                                  PayloadOf<AudioToMain::ChannelStopped>(bytes).mChannelId == 1);
    }
    EXPECT_TRUE(stopped);
    EXPECT_EQ(rig.context.GetChannelByAudioThreadId(first), nullptr);
    EXPECT_NEAR(AmbienceRig::Peak(rig.Frame()), 0.0, 1e-6);
}

TEST(AudioThreadAmbience, ChanceZeroPlaysOnlyOnARollOfZero) {
    AmbienceRig rig;
    ASSERT_TRUE(rig.started);
    AudioThread::AmbienceChannel* ambience = rig.Play(1, {AmbienceEvent("event:/Hum", 0, {0.1f, 0.1f}, {1, 1})});
    ASSERT_NE(ambience, nullptr);
    for (int frame = 0; frame < 20; ++frame) {
        (void)rig.Frame();
        ASSERT_EQ(ambience->GetPlayers()[0].mPlayingChannelId, -1) << frame;
    }
    // A generator whose next word is 0 rolls 0 at the next decision.
    // (Between decisions nothing is drawn.)
    rig.context.GetRandom().SetState({0, 1, 1, 0});
    for (int frame = 0; frame < 4 && rig.Child(ambience) == nullptr; ++frame) (void)rig.Frame();
    EXPECT_NE(rig.Child(ambience), nullptr);
}

TEST(AudioThreadAmbience, PausedRunsNoTimersAVanishedChildIsReplacedAndNoContextsPlaySilence) {
    AmbienceRig rig;
    ASSERT_TRUE(rig.started);
    // The drip lasts 0.1 s and is decided on every 0.3 s: each decision finds it gone and starts a new one.
    AudioThread::AmbienceChannel* ambience = rig.Play(1, {AmbienceEvent("event:/Drip", 100, {1, 1}, {0.3f, 0.3f})});
    ASSERT_NE(ambience, nullptr);
    (void)rig.Frame();
    const AudioThreadChannelId first = ambience->GetPlayers()[0].mPlayingChannelId;
    ASSERT_GE(first, 0);
    for (int frame = 0; frame < 8; ++frame) (void)rig.Frame();
    EXPECT_EQ(rig.context.GetChannelByAudioThreadId(first), nullptr);
    const AudioThreadChannelId second = ambience->GetPlayers()[0].mPlayingChannelId;
    EXPECT_GE(second, 0);
    EXPECT_NE(second, first);

    // Paused: the timer stands and no child starts or stops.
    rig.Send(MainToAudio::PauseChannel{1, true});
    const float timer = ambience->GetPlayers()[0].mfTimer;
    for (int frame = 0; frame < 12; ++frame) (void)rig.Frame();
    EXPECT_EQ(ambience->GetPlayers()[0].mfTimer, timer);
    EXPECT_EQ(ambience->GetPlayers()[0].mPlayingChannelId, second);
    rig.Send(MainToAudio::PauseChannel{1, false});
    for (int frame = 0; frame < 8; ++frame) (void)rig.Frame();
    EXPECT_NE(ambience->GetPlayers()[0].mPlayingChannelId, second);

    // Without event contexts: silence until stopped.
    AudioThread::AmbienceChannel* empty = rig.Play(2, {});
    ASSERT_NE(empty, nullptr);
    rig.Send(MainToAudio::StopChannel{1});
    for (int frame = 0; frame < 8; ++frame) (void)rig.Frame();
    for (int frame = 0; frame < 4; ++frame) EXPECT_NEAR(AmbienceRig::Peak(rig.Frame()), 0.0, 1e-6);
    EXPECT_EQ(empty->GetState(), Channel::ePlaying);
    EXPECT_TRUE(empty->GetPlayers().empty());
    rig.Send(MainToAudio::StopChannel{2});
    (void)rig.Frame();
    (void)rig.Frame();
    EXPECT_EQ(rig.context.GetChannel(2), nullptr);
}

TEST(AudioThreadAmbience, ASwitchKeepsASharedEventsChildAndStopsWhatTheNewDefinitionDropped) {
    AmbienceRig rig;
    ASSERT_TRUE(rig.started);
    AudioThread::AmbienceChannel* ambience = rig.Play(
        1, {AmbienceEvent("event:/Rain", 100, {1, 1}, {5, 5}), AmbienceEvent("event:/Hum", 100, {1, 1}, {5, 5})});
    ASSERT_NE(ambience, nullptr);
    (void)rig.Frame();  // both children made; they start in the next round
    Channel* rain = rig.Child(ambience, 0);
    Channel* hum = rig.Child(ambience, 1);
    ASSERT_NE(rain, nullptr);
    ASSERT_NE(hum, nullptr);
    const AudioThreadChannelId rainId = rain->GetChannelId(), humId = hum->GetChannelId();

    // The hum stays with new ranges, the rain goes at once (even though it has not started yet).
    auto* next = new SoundAmbience::AmbienceDefinition;
    next->mEvents.Push_Back(AmbienceEvent("event:/Hum", 100, {1, 1}, {0.2f, 0.2f}, {-6, -6}));
    ambience->UpdateAmbienceDefinition(next);
    ASSERT_EQ(ambience->GetPlayers().size(), 1u);
    EXPECT_EQ(ambience->GetPlayers()[0].mPlayingChannelId, humId);
    EXPECT_EQ(ambience->GetPlayers()[0].mpEventContext, &next->mEvents[0]);
    EXPECT_EQ(ambience->GetPlayers()[0].mfTimer, 0.0f);
    EXPECT_EQ(ambience->GetDefinition().get(), next);
    // The next decision re-levels the same hum by the new range (0.5 at -6 dB); no rain is heard.
    for (int frame = 0; frame < 3; ++frame) (void)rig.Frame();
    EXPECT_EQ(ambience->GetPlayers()[0].mPlayingChannelId, humId);
    EXPECT_EQ(rig.context.GetChannelByAudioThreadId(rainId), nullptr);
    const std::vector<float> left = rig.Frame();
    EXPECT_NEAR(left.front(), 0.5f * std::pow(10.0f, -6.0f / 20.0f), 1e-4f);
    EXPECT_NEAR(left.back(), 0.5f * std::pow(10.0f, -6.0f / 20.0f), 1e-4f);
}

TEST(AudioThreadStartUp, GuidMapsFindEventsSnapshotsLocalizedEventsAndBuses) {
    Rig rig;
    AddMasterBanks(rig);
    ASSERT_TRUE(rig.Start(true));
    const Symbol door = Context::GetGuidKey(Guid::FromPath("event:/Door"));
    const Symbol line = Context::GetGuidKey(Guid::FromPath("event:/Langs/en/Line"));
    const Symbol duck = Context::GetGuidKey(Guid::FromPath("snapshot:/Duck"));
    const Symbol music = Context::GetGuidKey(Guid::FromPath("bus:/Music"));
    EXPECT_EQ(Context::GetGuidKey(Guid{0x01234567, 0x89ab, 0xcdef, {1, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef}}),
              Symbol("{01234567-89ab-cdef-0123-456789abcdef}"));
    ASSERT_NE(rig.context.GetGuid(door), nullptr);
    EXPECT_TRUE(*rig.context.GetGuid(door) == Guid::FromPath("event:/Door"));
    EXPECT_NE(rig.context.GetGuid(duck), nullptr);
    // The localized event sits in its own map, found after the plain ones.
    EXPECT_EQ(rig.context.GetEventGuids().count(line), 0u);
    EXPECT_EQ(rig.context.GetLocalizedEventGuids().count(line), 1u);
    EXPECT_NE(rig.context.GetGuid(line), nullptr);
    // Buses are mixer GUIDs only.
    EXPECT_EQ(rig.context.GetGuid(music), nullptr);
    EXPECT_NE(rig.context.GetMixerGuid(music), nullptr);
    EXPECT_EQ(rig.context.GetGuidSymbolFromDisplayName(Symbol("/Music")), music);
    EXPECT_EQ(rig.context.GetGuidSymbolFromDisplayName(Symbol("/Door")), door);
    EXPECT_EQ(rig.context.GetMixerGuidSymbolFromDisplayName(Symbol("/Door")), Symbol());

    // The event length query reads the event; an unknown key answers 0.
    for (const auto& [event, seconds] : {std::pair{door, 0.1f}, std::pair{Symbol("nothing"), 0.0f}}) {
        auto* reply = QueryReply<float>::Create();
        reply->AddRef();
        rig.SendControl(MainToAudio::Query::SoundEventLength{reply, event});
        rig.Round();
        ASSERT_TRUE(reply->IsAnswered());
        EXPECT_NEAR(reply->GetResult(), seconds, 1e-6f);
        reply->Release();
    }
}

// A location holding named resources, to find the master banks by.
class BankLocation : public ResourceConcreteLocation {
public:
    explicit BankLocation(const char* name) : ResourceConcreteLocation(Symbol(name), eResourceLocationList_Main) {}
    using ResourceConcreteLocation::GetResources;
    bool GetResources(Set<Symbol>& names, const StringMask*) override {
        for (const Symbol& name : mNames) names.insert(name);
        return true;
    }
    ResourceAddress GetResourceAddress() const override { return ResourceAddress(String("/banktest/")); }
    bool HasResource(const Symbol& name) override { return mNames.count(name) != 0; }
    ResourceAccessType GetAccess(const Symbol& name) override {
        return HasResource(name) ? eResourceAccess_Read : eResourceAccess_None;
    }
    bool SetAccess(const Symbol&, ResourceAccessType) override { return false; }
    bool Lock(const Symbol&) override { return false; }
    bool Unlock(const Symbol&) override { return false; }
    bool GetResourceInfo(const Symbol&, ResourceInfo&) override { return false; }
    String GetResourceName(const Symbol&) override { return String(); }
    Ptr<DataStream> Open(const Symbol&, ResourceAccessType, ResourceOpenType) override { return nullptr; }
    bool Delete(const Symbol&) override { return false; }
    Ptr<DataStream> InternalCreate(const String&, ResourceAccessType) override { return nullptr; }
    std::set<Symbol> mNames;
};

TEST(AudioThreadStartUp, MasterBankLocationsAreFoundOnlyInOrder) {
    const bool hadFinder = static_cast<bool>(ResourceFinder::GetMasterLocator());
    if (!hadFinder) ResourceFinder::Initialize();
    {
        Ptr<BankLocation> location(new BankLocation("bank location"));
        const Ptr<ResourceLogicalLocation> set(location.get());
        ResourceFinder::GetMasterLocator()->AddSet(Symbol("bank test"), 0, set);
        EXPECT_EQ(Context::GetMasterBankLocation(), (std::pair<Symbol, Symbol>{}));
        location->mNames.insert(Symbol(Context::kMasterStringsBankName));
        // The strings bank is looked for only once the master bank is found.
        EXPECT_EQ(Context::GetMasterBankLocation(), (std::pair<Symbol, Symbol>{}));
        location->mNames.insert(Symbol(Context::kMasterBankName));
        EXPECT_EQ(Context::GetMasterBankLocation(),
                  (std::pair<Symbol, Symbol>{Symbol("bank location"), Symbol("bank location")}));
        location->mNames.erase(Symbol(Context::kMasterStringsBankName));
        EXPECT_EQ(Context::GetMasterBankLocation(), (std::pair<Symbol, Symbol>{Symbol("bank location"), Symbol()}));
        ResourceFinder::GetMasterLocator()->RemoveSet(Symbol("bank test"), set);
    }
    if (!hadFinder) ResourceFinder::Shutdown();
    DataStreamContainer::ShutdownCache();
}

TEST(AudioThreadRound, HeartbeatSilencePausesChannelsThatDoNotLoop) {
    Rig rig;
    ASSERT_TRUE(rig.Start());
    TestChannel* once = rig.AddChannel(1);
    TestChannel* looped = rig.AddChannel(2, true);
    rig.Round();
    rig.clock.Advance(0.9);
    rig.Round();
    EXPECT_FALSE(Channel::msGlobalPause);
    rig.clock.Advance(0.2);
    rig.Round();
    EXPECT_TRUE(Channel::msGlobalPause);
    EXPECT_TRUE(once->mbPausedOut);
    EXPECT_TRUE(once->IsPaused());
    EXPECT_FALSE(looped->mbPausedOut);
    // While paused the stored time of the non-looped channel does not advance.
    const float stored = once->StoredTime();
    rig.clock.Advance(0.5);
    rig.Round();
    EXPECT_FLOAT_EQ(once->StoredTime(), stored);
    rig.Send(MainToAudio::Heartbeat{});
    rig.Round();
    EXPECT_FALSE(Channel::msGlobalPause);
    EXPECT_FALSE(once->mbPausedOut);
}

TEST(AudioThreadRound, EachPlayingChannelCountsTheTimeSinceItsOwnLastPass) {
    // Channels updated in every pass share the round's step; one that missed passes (it joined later, or
    // the pass stood still while the system was paused) counts its whole gap.
    Rig rig;
    ASSERT_TRUE(rig.Start());
    TestChannel* early = rig.AddChannel(1);
    rig.Round();
    rig.clock.Advance(0.25);
    rig.Round();
    TestChannel* late = rig.AddChannel(2);
    rig.Round();
    rig.clock.Advance(0.125);
    rig.Round();
    EXPECT_NEAR(early->StoredTime(), 0.375f, 1e-5f);
    EXPECT_NEAR(late->StoredTime(), 0.125f, 1e-5f);
    rig.Send(MainToAudio::Heartbeat{});
    rig.SendControl(MainToAudio::PauseSystem{true});
    rig.Round();
    rig.clock.Advance(0.25);
    rig.Round();
    rig.SendControl(MainToAudio::PauseSystem{false});
    rig.Round();
    EXPECT_NEAR(early->StoredTime(), 0.625f, 1e-5f);
    EXPECT_NEAR(late->StoredTime(), 0.375f, 1e-5f);
    rig.clock.Advance(0.0625);
    rig.Round();
    EXPECT_NEAR(early->StoredTime(), 0.6875f, 1e-5f);
}

TEST(AudioThreadRound, TheStoredTimeCountsOnlyUpdatesThatSawTheSoundPlayUnpaused) {
    // Each case: 0.25 s of play, then what happens, then 0.5 s and two more rounds.
    enum Event { kEnds, kStopRequested, kPausedThenResumed, kLooped, kTimeSet };
    struct Case {
        Event event;
        float storedAfter;
        Channel::State state;
    } cases[] = {
        {kEnds, 0.25f, Channel::eStopped},             // the round that finds it ended adds nothing
        {kStopRequested, 0.375f, Channel::eStopping},  // the round that takes the request still counts
        {kPausedThenResumed, 0.375f, Channel::ePlaying},
        {kLooped, 2.0f, Channel::ePlaying},  // a looped sound keeps its stored time
        {kTimeSet, 5.625f, Channel::ePlaying},  // a time set while playing grows from the last round on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.event));
        Rig rig;
        ASSERT_TRUE(rig.Start());
        TestChannel* channel = rig.AddChannel(1, c.event == kLooped, c.event == kLooped ? 2.0f : 0.0f);
        Ptr<Channel> held(channel);  // past its removal
        rig.Round();
        rig.clock.Advance(0.25);
        rig.Round();
        if (c.event != kLooped) {
            EXPECT_NEAR(channel->StoredTime(), 0.25f, 1e-5f);
        }
        rig.clock.Advance(0.125);
        if (c.event == kEnds) channel->mbPlaying = false;
        if (c.event == kStopRequested) channel->RequestStop();
        if (c.event == kPausedThenResumed) rig.Send(MainToAudio::PauseChannel{1, true});
        if (c.event == kTimeSet) rig.Send(MainToAudio::ChangeChannelParameter{1, eChannelParameter_Time, 5.0f});
        rig.Round();
        rig.clock.Advance(0.5);
        if (c.event == kPausedThenResumed) {
            rig.Round();
            EXPECT_NEAR(channel->StoredTime(), 0.25f, 1e-5f);
            rig.Send(MainToAudio::PauseChannel{1, false});
            rig.Round();
            rig.clock.Advance(0.125);
        }
        rig.Round();
        EXPECT_NEAR(channel->StoredTime(), c.storedAfter, 1e-5f);
        EXPECT_EQ(channel->GetState(), c.state);
    }
}

TEST(AudioThreadRound, TheMainThreadIndexFollowsItsChannels) {
    Rig rig;
    ASSERT_TRUE(rig.Start());
    TestChannel* first = rig.AddChannel(7);
    Ptr<Channel> held(first);  // another holder keeps it past its round
    TestChannel* second = rig.AddChannel(3);  // ids out of order
    ASSERT_EQ(rig.context.GetChannel(7), first);
    ASSERT_EQ(rig.context.GetChannel(3), second);
    TestChannel* replacement = rig.AddChannel(7);
    EXPECT_EQ(rig.context.GetChannel(7), replacement);
    rig.Round();
    for (TestChannel* channel : {first, second}) {
        channel->RequestStop();
        channel->Stop(true);
    }
    rig.Round(3);
    EXPECT_EQ(rig.context.GetChannel(3), nullptr);  // destroyed with its round
    EXPECT_EQ(rig.context.GetMainThreadMapSize(), 1u);
    held = nullptr;  // the replaced channel goes now: the entry of its successor stays
    EXPECT_EQ(rig.context.GetChannel(7), replacement);
    replacement->RequestStop();
    replacement->Stop(true);
    rig.Round(3);
    EXPECT_EQ(rig.context.GetChannel(7), nullptr);
    EXPECT_EQ(rig.context.GetMainThreadMapSize(), 0u);
}

TEST(AudioThreadRound, StoppedChannelsLeaveInIdOrderAndTheOthersStayFound) {
    Rig rig;
    ASSERT_TRUE(rig.Start());
    std::vector<TestChannel*> channels;
    for (int i = 0; i < 6; ++i) channels.push_back(rig.AddChannel(10 + i));
    // A channel under an audio-thread id below all the others goes to the front of the list.
    ChannelData data;
    data.mMainThreadChannelId = 30;
    auto* low = new TestChannel(rig.context, -5, data);
    rig.context.AddChannelToChannelMaps(Ptr<Channel>(low), -5, 30);
    rig.Round();
    rig.Reports();
    for (TestChannel* channel : {channels[4], channels[1], low, channels[3]}) {
        channel->RequestStop();
        channel->Stop(true);
    }
    rig.Round(3);
    std::vector<int> stopped;
    for (const auto& [id, bytes] : rig.Reports())
        if (id == AudioToMain::ChannelStopped::kMessageId)
            stopped.push_back(PayloadOf<AudioToMain::ChannelStopped>(bytes).mChannelId);
    EXPECT_EQ(stopped, (std::vector<int>{30, 11, 13, 14}));
    ASSERT_EQ(rig.context.GetChannels().size(), 3u);
    for (int i : {0, 2, 5}) {
        EXPECT_EQ(rig.context.GetChannelByAudioThreadId(channels[i]->GetChannelId()), channels[i]);
        EXPECT_EQ(rig.context.GetChannel(10 + i), channels[i]);
        EXPECT_EQ(channels[i]->GetState(), Channel::ePlaying);
    }
    EXPECT_EQ(rig.context.GetChannelByAudioThreadId(-5), nullptr);
    // The survivors keep counting their time: the sweep skipped none of them.
    rig.clock.Advance(0.25);
    rig.Round();
    for (int i : {0, 2, 5}) EXPECT_NEAR(channels[i]->StoredTime(), 0.25f, 1e-5f);
}

TEST(AudioThreadRound, ReverbBlendsFromWhatIsHeardInStepsOfTheRoundGap) {
    Rig rig;
    ASSERT_TRUE(rig.Start());
    MainToAudio::ChangeReverb change{SoundReverbDefinition(3)};
    rig.Send(change);
    rig.clock.Advance(0.2);
    rig.Round();  // a long gap: one step of 0.1
    EXPECT_NEAR(rig.context.GetReverbBlend(), 0.1f, 1e-5f);
    rig.clock.Advance(0.03);
    rig.Round();
    EXPECT_NEAR(rig.context.GetReverbBlend(), 0.16f, 1e-5f);
    rig.clock.Advance(0.07);
    rig.Round();
    EXPECT_NEAR(rig.context.GetReverbBlend(), 0.26f, 1e-5f);
    // A new change starts from the blend heard now, not from the first definition.
    const SoundReverbDefinition heard = rig.context.GetReverbCurrent();
    change.mReverb = SoundReverbDefinition(5);
    rig.Send(change);
    rig.Round();  // no time passed: nothing moves
    EXPECT_TRUE(rig.context.GetReverbCurrent() == heard);
    rig.clock.Advance(0.03);
    rig.Round();
    EXPECT_TRUE(rig.context.GetReverbCurrent() ==
                SoundReverbDefinition::Lerp(heard, SoundReverbDefinition(5), rig.context.GetReverbBlend()));
}

TEST(AudioThreadChannel, StateMachineStartsStopsAndRefusesTransitions) {
    Rig rig;
    ASSERT_TRUE(rig.Start());
    struct Case {
        const char* name;
        float time, window, length;
        float start, storedAfter;
        Channel::State state;
    };
    for (const Case& c : {Case{"within 0.1 s starts from 0", 0.1f, 0.5f, 10.0f, 0.0f, 0.0f, Channel::ePlaying},
                          Case{"within the window: no seek", 0.3f, 0.5f, 10.0f, -1.0f, 0.3f, Channel::ePlaying},
                          Case{"past the window: seeks", 2.0f, 0.5f, 10.0f, 2.0f, 2.0f, Channel::ePlaying},
                          Case{"short sound starts from 0", 0.3f, 0.5f, 0.4f, 0.0f, 0.0f, Channel::ePlaying},
                          Case{"past the length", 12.0f, 0.5f, 10.0f, -2.0f, 12.0f, Channel::eStopping}}) {
        SCOPED_TRACE(c.name);
        TestChannel* channel = rig.AddChannel(-1, false, c.time);
        channel->SetSyncWindow(c.window);
        channel->mLength = c.length;
        channel->Update();
        EXPECT_EQ(channel->GetState(), c.state);
        if (c.start > -2.0f) {
            ASSERT_EQ(channel->mStarts.size(), 1u);
            EXPECT_FLOAT_EQ(channel->mStarts[0], c.start);
            EXPECT_FLOAT_EQ(channel->StoredTime(), c.storedAfter);
        } else {
            EXPECT_TRUE(channel->mStarts.empty());
        }
    }

    // Requests the rules refuse change nothing.
    TestChannel* created = rig.AddChannel(-1);
    created->SetState(Channel::ePlaying);
    EXPECT_EQ(created->GetState(), Channel::eCreated);
    created->ForceSetState(Channel::eStopping);
    created->SetState(Channel::eStarting);
    EXPECT_EQ(created->GetState(), Channel::eStopping);

    // A fade of time 0 reaches its target after 0.001 s; two faders move in one update.
    TestChannel* faded = rig.AddChannel(-1);
    faded->Update();
    ASSERT_EQ(faded->GetState(), Channel::ePlaying);
    const int32_t a = faded->StartFade(-1, -20.0f, 0.0f);
    const int32_t b = faded->StartFade(-1, -6.0f, 1.0f);
    EXPECT_NE(a, b);
    rig.clock.Advance(0.5);
    faded->Update();
    EXPECT_FLOAT_EQ(faded->GetFaders().at(a).GetCurrentValue(), -20.0f);
    EXPECT_FLOAT_EQ(faded->GetFaders().at(b).GetCurrentValue(), -3.0f);
    ASSERT_FALSE(faded->mVolumes.empty());
    EXPECT_NEAR(faded->mVolumes.back(), std::pow(10.0f, -23.0f * 0.05f), 1e-6f);
    // Re-targeting a fader starts from its present value.
    faded->StartFade(b, 0.0f, 1.0f);
    EXPECT_FLOAT_EQ(faded->GetFaders().at(b).mfStartVolumedB, -3.0f);

    // A stop request in eVirtual gives eStopping at the next update.
    TestChannel* virtualChannel = rig.AddChannel(-1);
    virtualChannel->ForceSetState(Channel::eVirtual);
    virtualChannel->RequestStop();
    virtualChannel->Update();
    EXPECT_EQ(virtualChannel->GetState(), Channel::eStopping);

    // A load failure stops the channel; a music channel says it did not play.
    rig.Reports();
    ChannelData music;
    music.mMainThreadChannelId = 44;
    music.mbMusic = true;
    auto* failing = new TestChannel(rig.context, rig.context.GetNextChannelId(), music);
    failing->mbLoadFailed = true;
    rig.context.AddChannelToChannelMaps(Ptr<Channel>(failing), failing->GetChannelId(), 44);
    rig.Round(3);
    bool played = true, stopped = false;
    for (const auto& [id, bytes] : rig.Reports()) {
        if (id == AudioToMain::ChannelPlayed::kMessageId) played = PayloadOf<AudioToMain::ChannelPlayed>(bytes).mbPlayed;
        if (id == AudioToMain::ChannelStopped::kMessageId)
            stopped = PayloadOf<AudioToMain::ChannelStopped>(bytes).mChannelId == 44;
    }
    EXPECT_FALSE(played);
    EXPECT_TRUE(stopped);
    EXPECT_EQ(rig.context.GetChannel(44), nullptr);
}

TEST(AudioThreadHandlers, ChannelMessagesFollowTheirRules) {
    Rig rig;
    ASSERT_TRUE(rig.Start());
    struct Case {
        const char* name;
        bool paused;
        float value;  // volume for kind 2
        int stops;
        float volume;
    };
    // A non-looped channel with 0.2 s left and a 0.5 s window.
    for (const Case& c : {Case{"stop, unpaused near the end: left to finish", false, -1.0f, 0, 1.0f},
                          Case{"stop, paused near the end: stopped", true, -1.0f, 1, 1.0f},
                          Case{"volume 0 near the end: ignored", false, 0.0f, 0, 1.0f},
                          Case{"volume 0.5 near the end: applied", false, 0.5f, 0, 0.5f}}) {
        SCOPED_TRACE(c.name);
        TestChannel* channel = rig.AddChannel(7);
        channel->Update();
        ASSERT_EQ(channel->GetState(), Channel::ePlaying);
        channel->mLength = 1.0f;
        channel->mPosition = 0.8f;
        if (c.paused) channel->SetPaused(true);
        if (c.value < 0.0f)
            rig.Send(MainToAudio::StopChannel{7});
        else
            rig.Send(MainToAudio::ChangeChannelParameter{7, eChannelParameter_Volume, c.value});
        rig.Round();
        EXPECT_EQ(channel->mStops, c.stops);
        EXPECT_FLOAT_EQ(channel->Volume(), c.volume);
        EXPECT_EQ(channel->IsStopRequested(), c.value < 0.0f);
        channel->ForceSetState(Channel::eStopped);
        rig.Round();
    }
}

TEST(AudioThreadHandlers, LowLevelBusListenerPauseAndBankMessages) {
    Rig rig;
    AddMasterBanks(rig);
    ASSERT_TRUE(rig.Start(true));

    // Kind 3 reaches low-level channels only.
    for (const auto type : {Channel::eEvent, Channel::eLowLevel}) {
        ChannelData data;
        data.mMainThreadChannelId = 20 + type;
        auto* channel = new TestLowLevelChannel(rig.context, rig.context.GetNextChannelId(), data, type);
        rig.context.AddChannelToChannelMaps(Ptr<Channel>(channel), channel->GetChannelId(), 20 + type);
        rig.Send(MainToAudio::ChangeChannelParameter{20 + type, eChannelParameter_Pitch, 2.0f});
        rig.Round();
        EXPECT_EQ(channel->mLegacy.count(eChannelParameter_Pitch), type == Channel::eLowLevel ? 1u : 0u);
    }

    // With the event system on, the voice volume is the event system's; its mute still applies.
    Ptr<AudioThread::Bus> voice(new TestBus);
    rig.context.SetUserControlBus(eUserControl_Voice, voice);
    rig.Send(MainToAudio::AdjustUserControlVolume{eUserControl_Voice, 50.0f});
    rig.Round();
    rig.Send(MainToAudio::OverrideMuteUserControlBus{eUserControl_Voice, true});
    rig.Round();
    auto* bus = static_cast<TestBus*>(voice.get());
    EXPECT_FLOAT_EQ(bus->mVolume, -1.0f);
    EXPECT_TRUE(bus->mbOverrideMute);
    EXPECT_EQ(bus->mMuteCalls, 1);

    // Sounds are placed by their distance from the player origin, in the listener's direction.
    TestChannel* placed = rig.AddChannel(30);
    MainToAudio::UpdateListener listener{};
    listener.mOrientation = Quaternion();
    listener.mbPlaceFromPlayerOrigin = true;
    listener.mPlayerOrigin = Vector3{10, 0, 0};
    rig.Send(listener);
    rig.Round();
    rig.Send(MainToAudio::ChangeChannel3dPostion{30, 0, 0, 5});
    rig.Round();
    EXPECT_NEAR(placed->mPlaced.x, 0.0f, 1e-5f);
    EXPECT_NEAR(placed->mPlaced.y, 0.0f, 1e-5f);
    EXPECT_NEAR(placed->mPlaced.z, 11.18034f, 1e-4f);

    // PauseSystem stops the channel pass while messages are still handled.
    TestChannel* waiting = rig.AddChannel(31);
    rig.SendControl(MainToAudio::PauseSystem{true});
    rig.Round(2);
    EXPECT_EQ(waiting->GetState(), Channel::eCreated);
    rig.Send(MainToAudio::PauseChannel{31, true});
    rig.Round();
    EXPECT_TRUE(waiting->GetData().mbPaused);
    rig.SendControl(MainToAudio::PauseSystem{false});
    rig.Round();
    EXPECT_EQ(waiting->GetState(), Channel::ePlaying);

    // An empty bank name with a location unloads the whole category.
    SoundCache& cache = rig.context.GetSoundCache();
    const Symbol category("scene");
    for (const char* bank : {"a.bank", "b.bank"}) {
        rig.SendControl(MainToAudio::LoadEventBank{{Symbol(bank), kLocation}, category});
        rig.Round();
    }
    ASSERT_EQ(cache.GetEventEntries().size(), 2u);
    rig.SendControl(MainToAudio::UnloadEventBank{Symbol(), kLocation, category});
    rig.Round();
    EXPECT_TRUE(cache.GetEventEntries().empty());
}

TEST(AudioThreadHandlers, APlayWhoseChannelCannotBeMadeIsStoppedAtOnce) {
    Rig rig;
    ASSERT_TRUE(rig.Start());
    rig.Reports();
    MainToAudio::PlaySoundEventData play{};
    play.mChannelId = 5;
    play.mEventKind = 9;
    rig.Send(play);
    rig.Round();
    const auto reports = rig.Reports();
    ASSERT_EQ(reports.size(), 1u);
    ASSERT_EQ(reports[0].first, AudioToMain::ChannelStopped::kMessageId);
    EXPECT_EQ(PayloadOf<AudioToMain::ChannelStopped>(reports[0].second).mChannelId, 5);
    EXPECT_TRUE(rig.context.GetChannels().empty());
}

// The cache over the rig's files: a short wave, counted opens.
class CacheRig : public Rig {
public:
    CacheRig() {
        files[FileName(Symbol("beep.wav"), kLocation)] = AudioTest::FloatWav(48000, 1, AudioTest::Constant(24000, 0.1f));
        EXPECT_TRUE(Start());
    }
    SoundCache& Cache() { return context.GetSoundCache(); }
    int Opens() { return opens[FileName(Symbol("beep.wav"), kLocation)]; }
    // Runs rounds until the open completed (the offline runtime opens inside its update).
    void Settle() { Round(3); }
    const SoundCache::Key key{Symbol("beep.wav"), kLocation, false};
};

TEST(AudioThreadCache, LoadsShareOneCountedEntryAndUnusedSoundsStayCached) {
    CacheRig rig;
    SoundCache& cache = rig.Cache();
    cache.LoadSound(rig.key, SoundCache::eLoadSample, false, 0, -1, -1);
    cache.LoadSound(rig.key, SoundCache::eLoadSample, false, 0, -1, -1);
    ASSERT_NE(cache.FindEntry(rig.key), nullptr);
    EXPECT_EQ(cache.FindEntry(rig.key)->mRefCount, 2);
    rig.Settle();
    AudioRuntime::Sound* sound = cache.GetFmodSound(rig.key, false);
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(cache.GetEntries().size(), 1u);
    // A key differing only in its event flag is the same node.
    EXPECT_EQ(cache.FindEntry(SoundCache::Key{rig.key.mResourceName, rig.key.mLocationName, true}),
              cache.FindEntry(rig.key));

    cache.ReleaseSound(rig.key, false);
    cache.ReleaseSound(rig.key, false);
    rig.Settle();
    EXPECT_EQ(cache.FindEntry(rig.key)->mRefCount, 0);
    EXPECT_EQ(cache.FindEntry(rig.key)->mLoadState, SoundCache::eSoundLoaded);
    cache.LoadSound(rig.key, SoundCache::eLoadSample, false, 0, -1, -1);
    EXPECT_EQ(cache.GetFmodSound(rig.key, false), sound);
    EXPECT_EQ(rig.Opens(), 1);

    // A release with true down to 0 lets the sound go at the next update.
    cache.ReleaseSound(rig.key, true);
    rig.Round();
    EXPECT_EQ(cache.FindEntry(rig.key), nullptr);
}

TEST(AudioThreadCache, EntriesStayFoundWhileOthersAreErased) {
    CacheRig rig;
    SoundCache& cache = rig.Cache();
    std::vector<SoundCache::Key> keys;
    for (uint64_t i = 0; i < 300; ++i) keys.push_back(SoundCache::Key{Symbol(i * 7919 + 1), kLocation, false});
    for (const SoundCache::Key& key : keys) cache.LoadSound(key, SoundCache::eLoadSample, false, 0, -1, -1);
    rig.Settle();
    for (size_t i = 0; i < keys.size(); ++i)
        if (i % 3 != 1) cache.ReleaseSound(keys[i], true);
    rig.Settle();
    EXPECT_EQ(cache.GetEntries().size(), 100u);
    for (size_t i = 0; i < keys.size(); ++i) {
        const SoundCache::Entry* entry = cache.FindEntry(keys[i]);
        if (i % 3 != 1) {
            EXPECT_EQ(entry, nullptr) << i;
            continue;
        }
        ASSERT_NE(entry, nullptr) << i;
        EXPECT_EQ(entry->mKey.mResourceName, keys[i].mResourceName);
        EXPECT_EQ(entry->mRefCount, 1);
    }
}

TEST(AudioThreadCache, AReleaseWhileOpeningWaitsAndALoadCancelsIt) {
    CacheRig rig;
    SoundCache& cache = rig.Cache();
    cache.LoadSound(rig.key, SoundCache::eLoadSample, false, 0, -1, -1);
    ASSERT_EQ(cache.FindEntry(rig.key)->mLoadState, SoundCache::eSoundLoading);
    cache.ReleaseSound(rig.key, true);
    EXPECT_EQ(cache.FindEntry(rig.key)->mLoadState, SoundCache::eSoundReleasePending);
    ASSERT_EQ(cache.GetReleaseList().size(), 1u);
    // The release list tells keys apart by their event flag.
    cache.RemoveFromReleaseList(SoundCache::Key{rig.key.mResourceName, rig.key.mLocationName, true});
    EXPECT_EQ(cache.GetReleaseList().size(), 1u);
    cache.LoadSound(rig.key, SoundCache::eLoadSample, false, 0, -1, -1);
    EXPECT_TRUE(cache.GetReleaseList().empty());
    EXPECT_EQ(cache.FindEntry(rig.key)->mLoadState, SoundCache::eSoundLoading);
    rig.Settle();
    EXPECT_NE(cache.GetFmodSound(rig.key, false), nullptr);
    EXPECT_EQ(rig.Opens(), 1);

    // Once open, a release with true lets it go.
    cache.ReleaseSound(rig.key, true);
    rig.Settle();
    EXPECT_EQ(cache.FindEntry(rig.key), nullptr);
}

TEST(AudioThreadCache, AFailedOpenAnswersLengthZero) {
    CacheRig rig;
    SoundCache& cache = rig.Cache();
    struct Case {
        const char* name;
        const char* file;
        float seconds;
    };
    // An unknown file fails in the runtime's update; a length query answers once it did.
    for (const Case& c : {Case{"missing file", "missing.wav", 0.0f}, Case{"wave", "beep.wav", 0.5f}}) {
        SCOPED_TRACE(c.name);
        auto* reply = QueryReply<float>::Create();
        reply->AddRef();
        rig.SendControl(MainToAudio::Query::SoundLength{reply, {Symbol(c.file), kLocation}, false});
        rig.Round(4);
        ASSERT_TRUE(reply->IsAnswered());
        EXPECT_NEAR(reply->GetResult(), c.seconds, 1e-3f);
        reply->Release();
        EXPECT_EQ(rig.context.GetPendingLengthQueryCount(), 0u);
    }
    EXPECT_TRUE(cache.GetLoadFailed(SoundCache::Key{Symbol("missing.wav"), kLocation, false}));
}

// An update reached from inside an update (a load made by the preload pass runs one) leaves the work to the
// outer one: the released entry is still there while the outer update runs and is gone after it.
struct NestedUpdateProbe {
    static inline SoundCache* spCache = nullptr;
    static inline const SoundCache::Key* spKey = nullptr;
    static inline int sClockReads = 0;
    static inline bool sEntryKeptByNestedUpdate = false;
    static float Clock() {
        if (++sClockReads == 1) {
            spCache->Update();
            sEntryKeptByNestedUpdate = spCache->FindEntry(*spKey) != nullptr;
        }
        return 0.0f;
    }
};

TEST(AudioThreadCache, ANestedUpdateDoesNothing) {
    CacheRig rig;
    SoundCache& cache = rig.Cache();
    cache.LoadSound(rig.key, SoundCache::eLoadSample, false, 0, -1, -1);
    rig.Settle();
    ASSERT_NE(cache.GetFmodSound(rig.key, false), nullptr);
    cache.ReleaseSound(rig.key, true);
    ASSERT_NE(cache.FindEntry(rig.key), nullptr);
    NestedUpdateProbe::spCache = &cache;
    NestedUpdateProbe::spKey = &rig.key;
    NestedUpdateProbe::sClockReads = 0;
    NestedUpdateProbe::sEntryKeptByNestedUpdate = false;
    SoundCache::smpPreloadClock = &NestedUpdateProbe::Clock;
    cache.Update();
    SoundCache::smpPreloadClock = nullptr;
    EXPECT_EQ(NestedUpdateProbe::sClockReads, 1);
    EXPECT_TRUE(NestedUpdateProbe::sEntryKeptByNestedUpdate);
    EXPECT_EQ(cache.FindEntry(rig.key), nullptr);
}

TEST(AudioThreadCache, ShutdownStopsVoicesAndEmptiesEverything) {
    CacheRig rig;
    SoundCache& cache = rig.Cache();
    cache.LoadSound(rig.key, SoundCache::eLoadSample, false, 0, -1, -1);
    rig.Settle();
    AudioRuntime::Sound* sound = cache.GetFmodSound(rig.key, false);
    ASSERT_NE(sound, nullptr);
    AudioRuntime::Channel* voice = nullptr;
    ASSERT_EQ(rig.context.GetLowLevelSystem()->playSound(sound, nullptr, false, &voice), AudioRuntime::Ok);
    bool playing = false;
    ASSERT_EQ(voice->isPlaying(&playing), AudioRuntime::Ok);
    EXPECT_TRUE(playing);
    cache.LoadEventBank(SoundCache::Key{Symbol("x.bank"), kLocation, false}, Symbol("owner"));
    cache.Shutdown();
    EXPECT_TRUE(cache.GetEntries().empty());
    EXPECT_TRUE(cache.GetEventEntries().empty());
    EXPECT_TRUE(cache.GetReleaseList().empty());
    // The voice was stopped before its sound went.
    EXPECT_FALSE(voice->isPlaying(&playing) == AudioRuntime::Ok && playing);
}

TEST(AudioThreadTemporaryShutdown, RestartBringsBanksBackOrLeavesChannelsVirtual) {
    for (const bool restartRefused : {false, true}) {
        SCOPED_TRACE(restartRefused ? "restart refused" : "restart");
        Rig rig;
        AddMasterBanks(rig);
        ASSERT_TRUE(rig.Start(true));
        TestChannel* looped = rig.AddChannel(3, true);
        looped->mLength = 10.0f;
        rig.Round();
        ASSERT_EQ(looped->GetState(), Channel::ePlaying);
        looped->mPosition = 4.0f;

        auto* down = QueryReply<bool>::Create();
        down->AddRef();
        rig.SendControl(MainToAudio::Query::ShutdownTemporarily{down});
        rig.Round();
        ASSERT_TRUE(down->IsAnswered());
        EXPECT_TRUE(down->GetResult());
        down->Release();
        EXPECT_EQ(rig.context.GetLowLevelSystem(), nullptr);
        EXPECT_TRUE(rig.context.IsTemporarilyUnloaded());
        EXPECT_EQ(looped->GetState(), Channel::eVirtual);
        EXPECT_FLOAT_EQ(looped->StoredTime(), 4.0f);

        rig.mbRefuse = restartRefused;
        auto* up = QueryReply<bool>::Create();
        up->AddRef();
        rig.SendControl(MainToAudio::Query::RestartFromTemporaryShutdown{up});
        rig.Round(2);
        ASSERT_TRUE(up->IsAnswered());
        EXPECT_EQ(up->GetResult(), !restartRefused);
        up->Release();
        if (restartRefused) {
            // A length asked meanwhile fails at once and answers 0 instead of waiting for ever.
            auto* length = QueryReply<float>::Create();
            length->AddRef();
            rig.SendControl(MainToAudio::Query::SoundLength{length, {Symbol("beep.wav"), kLocation}, false});
            rig.Round();
            ASSERT_TRUE(length->IsAnswered());
            EXPECT_EQ(length->GetResult(), 0.0f);
            length->Release();
            EXPECT_TRUE(rig.context.IsTemporarilyUnloaded());
            EXPECT_EQ(looped->GetState(), Channel::eVirtual);
            EXPECT_EQ(rig.context.GetGuid(Context::GetGuidKey(Guid::FromPath("event:/Door"))), nullptr);
        } else {
            EXPECT_FALSE(rig.context.IsTemporarilyUnloaded());
            EXPECT_NE(rig.context.GetGuid(Context::GetGuidKey(Guid::FromPath("event:/Door"))), nullptr);
            EXPECT_EQ(looped->GetState(), Channel::ePlaying);
            ASSERT_EQ(looped->mStarts.size(), 2u);
            EXPECT_FLOAT_EQ(looped->mStarts[1], 4.0f);
        }
    }
}

// The real thread, over the offline runtime and over the device output (SDL's dummy driver, which mixes
// in real time on SDL's own thread), while a game thread sends heartbeats, queries and plays.
TEST(AudioThreadRealThread, StartsAnswersAndStopsCleanlyWhileTheGameThreadSends) {
    for (const AudioRuntime::OutputKind output : {AudioRuntime::kOutputOffline, AudioRuntime::kOutputDevice}) {
        SCOPED_TRACE(output == AudioRuntime::kOutputDevice ? "device" : "offline");
        AudioTest::ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
        MessageTransport outbound(65536);
        Context context;
        context.SetOutboundTransport(&outbound);
        AudioRuntime::InitSettings settings;
        settings.output = output;
        context.SetRuntimeSettings(settings);
        context.SetWakeInterval(1);
        context.Initialize();
        ASSERT_TRUE(context.IsThreadStarted());
        // Wait for InitComplete: the runtime started.
        bool initComplete = false, failed = true;
        for (int i = 0; i < 5000 && !initComplete; ++i) {
            if (const MessageQueue* queue = outbound.Receive()) {
                Symbol id;
                const void* cursor = nullptr;
                while (queue->PopMessage(id, &cursor)) {
                    if (id != AudioToMain::InitComplete::kMessageId) continue;
                    initComplete = true;
                    failed = ReadPayload<AudioToMain::InitComplete>(cursor).mbFailed;
                }
            }
            if (!initComplete) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (!initComplete) context.Shutdown();
        ASSERT_TRUE(initComplete);
        EXPECT_FALSE(failed);
        int answered = 0, stopped = 0;
        for (int i = 0; i < 200; ++i) {
            auto* reply = QueryReply<float>::Create();
            reply->AddRef();
            MessageQueue* control = context.GetInboundControlTransport().GetThisThreadQueue();
            ASSERT_TRUE(control->Push(MainToAudio::Query::ChannelTimelinePosition{reply, i}));
            ASSERT_TRUE(WaitWithBackOff([&] { return context.GetInboundControlTransport().Send(); }));
            MessageQueue* main = context.GetInboundTransport().GetThisThreadQueue();
            MainToAudio::PlaySoundData play{};
            play.mChannelId = i;
            if (main->Push(MainToAudio::Heartbeat{}) && main->Push(play)) context.GetInboundTransport().Send();
            context.GetWakeEvent().Signal();
            ASSERT_TRUE(WaitWithBackOff([&] { return reply->IsAnswered(); }));
            answered += reply->GetResult() == 0.0f;
            reply->Release();
            if (const MessageQueue* queue = outbound.Receive()) {
                Symbol id;
                const void* cursor = nullptr;
                while (queue->PopMessage(id, &cursor)) stopped += id == AudioToMain::ChannelStopped::kMessageId;
            }
        }
        // On the device the opens fail on the loader thread: their stops may come a little later.
        for (int i = 0; i < 2000 && stopped == 0; ++i) {
            if (const MessageQueue* queue = outbound.Receive()) {
                Symbol id;
                const void* cursor = nullptr;
                while (queue->PopMessage(id, &cursor)) stopped += id == AudioToMain::ChannelStopped::kMessageId;
            }
            if (stopped == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        context.Shutdown();
        Channel::msGlobalPause = false;
        EXPECT_EQ(answered, 200);
        EXPECT_FALSE(context.IsThreadStarted());
        EXPECT_GT(stopped, 0);
    }
}

// The table of event owners is read by event callbacks, which the runtime may call on a thread of its own,
// while the audio thread lists and drops its channels (ThreadSanitizer).
TEST(AudioThreadRealThread, TheEventOwnersTableServesCallbacksWhileChannelsComeAndGo) {
    AudioThread::EventCallbackOwners owners;
    // Keys and owners are only compared, never followed.
    const auto instance = [](int i) {
        return reinterpret_cast<const AudioRuntime::Events::EventInstance*>(uintptr_t(0x1000) + 16 * uintptr_t(i % 64));
    };
    const auto owner = [](int i) { return reinterpret_cast<AudioThread::EventChannel*>(uintptr_t(0x9000) + 16 * uintptr_t(i % 64)); };
    constexpr int kSteps = 20000;
    std::thread audio([&] {
        for (int i = 0; i < kSteps; ++i) {
            owners.Add(instance(i), owner(i));
            owners.Remove(instance(i + 32));
        }
    });
    int found = 0, wrong = 0;
    std::thread callbacks([&] {
        for (int i = 0; i < kSteps; ++i)
            owners.WithOwner(instance(i), [&](AudioThread::EventChannel* o) {
                found += o != nullptr ? 1 : 0;
                wrong += o != nullptr && o != owner(i) ? 1 : 0;
            });
    });
    audio.join();
    callbacks.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_LE(owners.GetCount(), 64u);
    for (int i = 0; i < 64; ++i) owners.Remove(instance(i));
    EXPECT_EQ(owners.GetCount(), 0u);
}

}  // namespace AudioThreadTest
