// The event layer: banks written in memory by BankWriter, loaded through the file callbacks, played offline.
#include "AudioTestSupport.h"

#include "audio/runtime/Bank.h"
#include "audio/runtime/Events.h"

#include <map>
#include <string>
#include <thread>

// A namespace of its own: its using-directives stay out of the other sources of its unity batch.
namespace AudioEventsTests {

using namespace AudioTest;
using namespace AudioRuntime::Events;
using AudioRuntime::Guid;
using AudioRuntime::BankData;
using AudioRuntime::BankReader;
using AudioRuntime::BankWriter;

const Guid kMaster = Guid::FromPath("bus:/");
const Guid kMusic = Guid::FromPath("bus:/Music");

// An offline core with an event system over it and files served from memory by name.
struct Rig {
    Offline offline;
    AudioRuntime::Events::System* events = nullptr;
    std::map<std::string, Bytes> files;

    Rig() {
        EXPECT_EQ(AudioRuntime::Events::System::create(offline.system, &events), Ok);
        offline.system->setFileSystem(&Rig::Open, &Rig::Close, &Rig::Read, &Rig::Seek, this);
    }
    ~Rig() { events->release(); }

    struct OpenFile {
        const Bytes* bytes;
        size_t pos;
    };
    static Result Open(const char* name, unsigned int* size, void** handle, void* user) {
        auto* rig = static_cast<Rig*>(user);
        auto it = rig->files.find(name);
        if (it == rig->files.end()) return ErrFileNotFound;
        *size = static_cast<unsigned int>(it->second.size());
        *handle = new OpenFile{&it->second, 0};
        return Ok;
    }
    static Result Close(void* handle, void*) {
        delete static_cast<OpenFile*>(handle);
        return Ok;
    }
    static Result Read(void* handle, void* buffer, unsigned int size, unsigned int* read, void*) {
        auto* f = static_cast<OpenFile*>(handle);
        const size_t n = std::min<size_t>(size, f->bytes->size() - f->pos);
        std::memcpy(buffer, f->bytes->data() + f->pos, n);
        f->pos += n;
        *read = static_cast<unsigned int>(n);
        return n < size ? ErrFileEof : Ok;
    }
    static Result Seek(void* handle, unsigned int position, void*) {
        static_cast<OpenFile*>(handle)->pos = position;
        return Ok;
    }

    Bank* Load(const Bytes& bytes) {
        Bank* bank = nullptr;
        EXPECT_EQ(events->loadBankMemory(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()), 0,
                                         &bank),
                  Ok)
            << events->lastError();
        return bank;
    }
    EventInstance* Instance(const Guid& id) {
        EventDescription* d = nullptr;
        EventInstance* i = nullptr;
        EXPECT_EQ(events->getEventByID(&id, &d), Ok);
        if (d) {
            EXPECT_EQ(d->createInstance(&i), Ok);
        }
        return i;
    }
    // Mixes `frames` in pieces of `step`, updating the event system after each; the mix is returned.
    std::vector<float> Run(int frames, int step = 480) {
        std::vector<float> all;
        for (int done = 0; done < frames; done += step) {
            const std::vector<float> piece = offline.Mix(std::min(step, frames - done));
            all.insert(all.end(), piece.begin(), piece.end());
            events->update();
        }
        return all;
    }
    PlaybackState State(EventInstance* i) {
        PlaybackState s = kStopped;
        EXPECT_EQ(i->getPlaybackState(&s), Ok);
        return s;
    }
};

double Mean(const std::vector<float>& mix, size_t from, size_t to) {
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += mix[i * 2];
    return sum / double(to - from);
}

// The master bank: "bus:/" and "bus:/Music" with their paths.
Bytes MasterBank() {
    BankWriter w;
    w.AddBus(kMaster, Guid{}, "bus:/");
    w.AddBus(kMusic, kMaster, "bus:/Music");
    return w.Write();
}

BankData::Event Event(const std::string& path, uint32_t flags, int32_t sample, uint32_t lengthMs, uint32_t fadeOutMs = 0,
                      const Guid& bus = kMaster) {
    BankData::Event e;
    e.id = Guid::FromPath(path);
    e.bus = bus;
    e.flags = flags;
    e.sample = sample;
    e.lengthMs = lengthMs;
    e.fadeOutMs = fadeOutMs;
    return e;
}

// A sound whose head, loop region and tail hold 0.1, 0.2 and 0.3; the loop is frames 1000-1999.
Bytes SustainWav() {
    std::vector<float> s(3000, 0.1f);
    std::fill(s.begin() + 1000, s.begin() + 2000, 0.2f);
    std::fill(s.begin() + 2000, s.end(), 0.3f);
    return Encode(SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 1, s, [](SNDFILE* f) {
        SF_INSTRUMENT instrument;
        std::memset(&instrument, 0, sizeof instrument);
        instrument.loop_count = 1;
        instrument.loops[0].mode = SF_LOOP_FORWARD;
        instrument.loops[0].start = 1000;
        instrument.loops[0].end = 2000;
        sf_command(f, SFC_SET_INSTRUMENT, &instrument, sizeof instrument);
    });
}

TEST(AudioBanks, RoundTripThroughTheFileCallbacks) {
    Rig rig;
    const Guid beep{0x01234567, 0x89ab, 0xcdef, {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef}};
    EXPECT_EQ(beep.Text(), "{01234567-89ab-cdef-0123-456789abcdef}");
    Guid parsed;
    ASSERT_TRUE(Guid::Parse("{01234567-89ab-cdef-0123-456789abcdef}", &parsed));
    EXPECT_EQ(parsed, beep);

    BankWriter w;
    w.AddBus(kMaster, Guid{}, "bus:/");
    w.AddBus(kMusic, kMaster, "bus:/Music");
    BankData::Event e = Event("x", 0, w.AddSample(FloatWav(48000, 1, Constant(480, 0.5f))), 10);
    e.id = beep;
    w.AddEvent(e, "event:/SFX/Beep");
    rig.files["1f2e/a0b1"] = w.Write();
    rig.offline.system->setFileSystem(&Rig::Open, &Rig::Close, &Rig::Read, &Rig::Seek, &rig);

    Bank* bank = nullptr;
    EXPECT_EQ(rig.events->loadBankFile("nothing/here", 0, &bank), ErrFileNotFound);
    ASSERT_EQ(rig.events->loadBankFile("1f2e/a0b1", 0, &bank), Ok) << rig.events->lastError();
    LoadingState loading = kLoadingError;
    int events = 0, buses = 0, banks = 0;
    EXPECT_EQ(bank->getLoadingState(&loading), Ok);
    EXPECT_EQ(loading, kLoadingLoaded);
    EXPECT_EQ(bank->getEventCount(&events), Ok);
    EXPECT_EQ(bank->getBusCount(&buses), Ok);
    EXPECT_EQ(rig.events->getBankCount(&banks), Ok);
    EXPECT_EQ(events, 1);
    EXPECT_EQ(buses, 2);
    EXPECT_EQ(banks, 1);

    char path[64];
    int length = 0;
    EXPECT_EQ(rig.events->lookupPath(&beep, nullptr, 0, &length), Ok);
    EXPECT_EQ(length, 16);  // "event:/SFX/Beep" and its NUL
    EXPECT_EQ(rig.events->lookupPath(&beep, path, sizeof path, &length), Ok);
    EXPECT_STREQ(path, "event:/SFX/Beep");
    EXPECT_EQ(rig.events->lookupPath(&kMusic, path, sizeof path, &length), Ok);
    EXPECT_STREQ(path, "bus:/Music");
    EXPECT_EQ(rig.events->lookupPath(&kMusic, path, 4, &length), ErrInvalidParam);
    EXPECT_STREQ(path, "bus");

    EventDescription* list[4] = {};
    ASSERT_EQ(bank->getEventList(list, 4, &events), Ok);
    Guid id;
    EXPECT_EQ(list[0]->getID(&id), Ok);
    EXPECT_EQ(id, beep);
    Bus* busList[4] = {};
    ASSERT_EQ(bank->getBusList(busList, 4, &buses), Ok);
    EXPECT_EQ(busList[1]->getPath(path, sizeof path, &length), Ok);
    EXPECT_STREQ(path, "bus:/Music");

    EXPECT_EQ(bank->unload(), Ok);
    EXPECT_FALSE(bank->isValid());
    EXPECT_FALSE(list[0]->isValid());
    EXPECT_EQ(rig.events->lookupPath(&beep, path, sizeof path, &length), ErrFileNotFound);
}

TEST(AudioEvents, LifeCycleOfOneshotsAndLoops) {
    Rig rig;
    rig.Load(MasterBank());
    BankWriter w;
    const int32_t sample = static_cast<int32_t>(w.AddSample(FloatWav(48000, 1, Constant(4800, 0.5f))));
    const BankData::Event oneshot = Event("event:/Shot", 0, sample, 100);
    const BankData::Event loop = Event("event:/Loop", AudioRuntime::kBankEventLoop, sample, 100, 1000);
    w.AddEvent(oneshot);
    w.AddEvent(loop);
    rig.Load(w.Write());

    struct Case {
        const BankData::Event* event;
        bool oneshot;
    } cases[] = {{&oneshot, true}, {&loop, false}};
    for (const Case& c : cases) {
        EventDescription* d = nullptr;
        ASSERT_EQ(rig.events->getEventByID(&c.event->id, &d), Ok);
        bool isOneshot = !c.oneshot;
        EXPECT_EQ(d->isOneshot(&isOneshot), Ok);
        EXPECT_EQ(isOneshot, c.oneshot);
    }

    // Sample data: decoded on request (or at the first start), freed by the last unload.
    EventDescription* shotDescription = nullptr;
    ASSERT_EQ(rig.events->getEventByID(&oneshot.id, &shotDescription), Ok);
    LoadingState loading = kLoadingError;
    EXPECT_EQ(shotDescription->getSampleLoadingState(&loading), Ok);
    EXPECT_EQ(loading, kLoadingUnloaded);
    EXPECT_EQ(shotDescription->loadSampleData(), Ok);
    EXPECT_EQ(shotDescription->getSampleLoadingState(&loading), Ok);
    EXPECT_EQ(loading, kLoadingLoaded);
    EXPECT_EQ(shotDescription->unloadSampleData(), Ok);
    EXPECT_EQ(shotDescription->getSampleLoadingState(&loading), Ok);
    EXPECT_EQ(loading, kLoadingUnloaded);
    EXPECT_EQ(shotDescription->unloadSampleData(), ErrInvalidParam);

    // A oneshot: starting, playing, stopped at its end; the timeline counts 1 ms per 48 frames.
    EventInstance* shot = rig.Instance(oneshot.id);
    EXPECT_EQ(rig.State(shot), kStopped);
    ASSERT_EQ(shot->start(), Ok);
    EXPECT_EQ(rig.State(shot), kStarting);
    rig.events->update();
    EXPECT_EQ(rig.State(shot), kPlaying);
    const std::vector<float> played = rig.offline.Mix(960);
    int timeline = 0;
    EXPECT_EQ(shot->getTimelinePosition(&timeline), Ok);
    EXPECT_EQ(timeline, 20);
    EXPECT_NEAR(Mean(played, 480, 960), 0.5, 1e-4);
    rig.Run(4800);
    EXPECT_EQ(rig.State(shot), kStopped);
    EXPECT_EQ(shot->release(), Ok);
    rig.events->update();
    EXPECT_FALSE(shot->isValid());

    // A loop stopped with its fade-out: stopping, half the level halfway, then stopped.
    EventInstance* looping = rig.Instance(loop.id);
    looping->start();
    rig.events->update();
    rig.Run(9600);
    EXPECT_EQ(rig.State(looping), kPlaying);
    ASSERT_EQ(looping->stop(kStopAllowFadeOut), Ok);
    EXPECT_EQ(rig.State(looping), kStopping);
    rig.events->update();
    const std::vector<float> fade = rig.Run(48000 + 960);
    EXPECT_NEAR(Mean(fade, 24000 - 240, 24000 + 240) / 0.5, 0.5, 0.02);
    EXPECT_NEAR(Mean(fade, 48000 + 480, 48000 + 960), 0.0, 1e-4);
    EXPECT_EQ(rig.State(looping), kStopped);

    // A start taken back before the update never plays.
    looping->start();
    looping->stop(kStopAllowFadeOut);
    EXPECT_EQ(rig.State(looping), kStopped);
    EXPECT_NEAR(Mean(rig.Run(960), 0, 960), 0.0, 1e-4);

    // An immediate stop ends the sound in the next update.
    looping->start();
    rig.Run(960);
    EXPECT_EQ(looping->stop(kStopImmediate), Ok);
    rig.events->update();
    EXPECT_EQ(rig.State(looping), kStopped);
    EXPECT_NEAR(Mean(rig.Run(960), 480, 960), 0.0, 1e-4);
}

TEST(AudioEvents, ParametersStopRulesAndTheSustainCue) {
    Rig rig;
    rig.Load(MasterBank());
    BankWriter w;
    const int32_t sample = static_cast<int32_t>(w.AddSample(SustainWav()));
    const BankData::Event held = Event("event:/Held", AudioRuntime::kBankEventSustain, sample, 63, 200);
    const uint32_t index = w.AddEvent(held);
    w.AddParameter(index, "Intensity", kParameterGameControlled, 0, 100, 100);
    w.AddParameter(index, "Distance", kParameterDistance, 0, 50, 0);
    w.AddParameter(index, "Stop Trigger", kParameterGameControlled, 0, 1, 0, AudioRuntime::kBankParameterStopRule, 1);
    w.AddProperty(index, "Count", kPropertyInteger, 7);
    w.AddStringProperty(index, "IgnorePlayerOrigin", "TRUE");
    rig.Load(w.Write());

    EventDescription* d = nullptr;
    ASSERT_EQ(rig.events->getEventByID(&held.id, &d), Ok);
    int count = 0;
    EXPECT_EQ(d->getParameterCount(&count), Ok);
    EXPECT_EQ(count, 3);
    ParameterDescription p;
    ASSERT_EQ(d->getParameterByIndex(0, &p), Ok);
    EXPECT_STREQ(p.name, "Intensity");
    EXPECT_EQ(p.minimum, 0.0f);
    EXPECT_EQ(p.maximum, 100.0f);
    EXPECT_EQ(p.type, kParameterGameControlled);
    ASSERT_EQ(d->getParameterByIndex(1, &p), Ok);
    EXPECT_NE(p.type, kParameterGameControlled);
    UserProperty property;
    ASSERT_EQ(d->getUserProperty("IgnorePlayerOrigin", &property), Ok);
    EXPECT_EQ(property.type, kPropertyString);
    EXPECT_STREQ(property.stringValue, "TRUE");
    ASSERT_EQ(d->getUserPropertyByIndex(0, &property), Ok);
    EXPECT_EQ(property.intValue, 7);
    EXPECT_EQ(d->getUserProperty("Missing", &property), ErrFileNotFound);

    // The sustain holds the loop region; the cue lets the tail follow; then the event ends.
    EventInstance* i = rig.Instance(held.id);
    EXPECT_EQ(i->setParameterValue("Distance", 3), ErrInvalidParam);  // automatic
    EXPECT_EQ(i->setParameterValue("Intensity", 250), Ok);
    float value = 0;
    EXPECT_EQ(i->getParameterValue("Intensity", &value), Ok);
    EXPECT_EQ(value, 100.0f);
    i->start();
    rig.events->update();
    std::vector<float> mix = rig.Run(9600);
    EXPECT_NEAR(Mean(mix, 8000, 9600), 0.2, 1e-4);
    EXPECT_EQ(rig.State(i), kSustaining);
    CueInstance* cue = nullptr;
    ASSERT_EQ(i->getCueByIndex(0, &cue), Ok);
    EXPECT_EQ(i->getCueByIndex(1, &cue), ErrInvalidParam);
    ASSERT_EQ(cue->trigger(), Ok);
    mix = rig.Run(2400);
    // Within one pass of the loop the tail starts: 1000 frames of 0.3, then silence.
    size_t tail = 0;
    while (tail < 2400 && std::fabs(mix[tail * 2] - 0.3f) > 1e-4) ++tail;
    ASSERT_LT(tail, 1000u);
    EXPECT_NEAR(Mean(mix, tail, tail + 1000), 0.3, 1e-4);
    EXPECT_NEAR(Mean(mix, tail + 1000, 2400), 0.0, 1e-4);
    EXPECT_EQ(rig.State(i), kStopped);

    // "Stop Trigger" reaching 1 moves a playing instance to stopping, then its fade ends it.
    i->start();
    rig.Run(960);
    EXPECT_EQ(i->setParameterValue("Stop Trigger", 1), Ok);
    EXPECT_EQ(rig.State(i), kStopping);
    rig.Run(48000 / 5 + 960);
    EXPECT_EQ(rig.State(i), kStopped);
}

struct ProgrammerLog {
    std::vector<uint32_t> types;
    std::vector<std::thread::id> threads;
    Sound* give = nullptr;
    Sound* returned = nullptr;
};

Result ProgrammerCallback(uint32_t type, EventInstance* instance, void* parameters) {
    void* user = nullptr;
    instance->getUserData(&user);
    auto* log = static_cast<ProgrammerLog*>(user);
    auto* props = static_cast<ProgrammerSoundProperties*>(parameters);
    log->types.push_back(type);
    log->threads.push_back(std::this_thread::get_id());
    if (type == kCallbackCreateProgrammerSound) {
        props->sound = log->give;
        props->subsoundIndex = -1;
    } else {
        log->returned = props->sound;
    }
    return Ok;
}

TEST(AudioEvents, ProgrammerSoundIsHandedOverInUpdate) {
    Rig rig;
    rig.Load(MasterBank());
    BankWriter w;
    const BankData::Event line = Event("event:/Line", AudioRuntime::kBankEventProgrammer, -1, 0);
    w.AddEvent(line);
    rig.Load(w.Write());

    ProgrammerLog log;
    const Bytes voice = FloatWav(48000, 1, Constant(48000, 0.25f));
    log.give = rig.offline.Load(voice);
    EventInstance* i = rig.Instance(line.id);
    i->setUserData(&log);
    i->setCallback(ProgrammerCallback, kCallbackCreateProgrammerSound | kCallbackDestroyProgrammerSound);
    i->start();
    EXPECT_TRUE(log.types.empty());  // callbacks wait for the update
    rig.events->update();
    ASSERT_EQ(log.types, std::vector<uint32_t>{kCallbackCreateProgrammerSound});
    EXPECT_NEAR(Mean(rig.Run(960), 480, 960), 0.25, 1e-4);  // the handed sound is what plays
    i->stop(kStopImmediate);
    i->release();
    EXPECT_EQ(log.types.size(), 1u);
    rig.events->update();
    ASSERT_EQ(log.types, (std::vector<uint32_t>{kCallbackCreateProgrammerSound, kCallbackDestroyProgrammerSound}));
    EXPECT_EQ(log.returned, log.give);
    for (const auto& t : log.threads) EXPECT_EQ(t, std::this_thread::get_id());
    EXPECT_FALSE(i->isValid());
}

TEST(AudioEvents, BusFadersSnapshotsMuteAndLocks) {
    Rig rig;
    rig.Load(MasterBank());
    BankWriter w;
    const int32_t sample = static_cast<int32_t>(w.AddSample(FloatWav(48000, 1, Constant(4800, 0.5f))));
    const BankData::Event music = Event("event:/Music", AudioRuntime::kBankEventLoop, sample, 100, 0, kMusic);
    w.AddEvent(music);
    const BankData::Event duck = Event("snapshot:/Duck", AudioRuntime::kBankEventSnapshot, -1, 0, 0, Guid{});
    const BankData::Event duck2 = Event("snapshot:/Duck2", AudioRuntime::kBankEventSnapshot, -1, 0, 0, Guid{});
    for (const auto* s : {&duck, &duck2}) {
        const uint32_t index = w.AddEvent(*s);
        w.AddParameter(index, "Intensity", kParameterGameControlled, 0, 100, 100);
        w.AddSnapshotEntry(index, kMusic, -12);
    }
    rig.Load(w.Write());

    Bus* bus = nullptr;
    ASSERT_EQ(rig.events->getBusByID(&kMusic, &bus), Ok);
    ChannelGroup* group = nullptr;
    EXPECT_EQ(bus->getChannelGroup(&group), ErrNotReady);
    EXPECT_EQ(bus->lockChannelGroup(), Ok);
    EXPECT_EQ(bus->getChannelGroup(&group), Ok);
    EXPECT_NE(group, nullptr);
    EXPECT_EQ(bus->unlockChannelGroup(), Ok);
    EXPECT_EQ(bus->getChannelGroup(&group), ErrNotReady);

    EventInstance* i = rig.Instance(music.id);
    i->start();
    rig.events->update();
    auto level = [&] { return Mean(rig.Run(960), 480, 960) / 0.5; };
    EXPECT_NEAR(level(), 1.0, 1e-4);
    ChannelGroup* own = nullptr;
    ASSERT_EQ(i->getChannelGroup(&own), Ok);
    ChannelGroup* parent = nullptr;
    ASSERT_EQ(own->getParentGroup(&parent), Ok);
    ASSERT_EQ(bus->getChannelGroup(&group), Ok);  // an instance plays through it
    EXPECT_EQ(parent, group);

    bus->setFaderLevel(0.5f);
    rig.events->update();
    EXPECT_NEAR(level(), 0.5, 1e-4);
    bus->setFaderLevel(1);

    EventInstance* snapshot = rig.Instance(duck.id);
    snapshot->setParameterValue("Intensity", 50);
    snapshot->start();
    rig.events->update();
    EXPECT_NEAR(level(), 0.501, 0.005);
    EventInstance* second = rig.Instance(duck2.id);
    second->setParameterValue("Intensity", 50);
    second->start();
    rig.events->update();
    EXPECT_NEAR(level(), 0.251, 0.003);  // offsets add: -6 dB twice
    second->stop(kStopImmediate);
    snapshot->stop(kStopImmediate);
    rig.events->update();
    EXPECT_NEAR(level(), 1.0, 1e-4);

    bus->setMute(true);
    EXPECT_NEAR(level(), 0.0, 1e-4);
    bus->setMute(false);
    EXPECT_NEAR(level(), 1.0, 1e-4);
}

TEST(AudioEvents, AStartWithEveryVoiceBusyStealsOnlyWhenLouder) {
    Rig rig;
    rig.Load(MasterBank());
    BankWriter w;
    const int32_t quiet = static_cast<int32_t>(w.AddSample(FloatWav(48000, 1, Constant(4800, 0.001f))));
    const int32_t other = static_cast<int32_t>(w.AddSample(FloatWav(48000, 1, Constant(4800, 0.002f))));
    const BankData::Event hum = Event("event:/Hum", AudioRuntime::kBankEventLoop, quiet, 100);
    const BankData::Event buzz = Event("event:/Buzz", AudioRuntime::kBankEventLoop, other, 100);
    w.AddEvent(hum);
    w.AddEvent(buzz);
    rig.Load(w.Write());
    std::vector<EventInstance*> hums;
    for (int k = 0; k < kMaxVoices; ++k) {
        hums.push_back(rig.Instance(hum.id));
        hums.back()->start();
    }
    rig.events->update();
    auto level = [&] { return Mean(rig.Run(960), 480, 960); };
    EXPECT_NEAR(level(), 0.128, 1e-4);

    // As loud as every playing voice: it plays without a voice, and nothing is cut.
    EventInstance* late = rig.Instance(buzz.id);
    late->start();
    rig.events->update();
    EXPECT_EQ(rig.State(late), kPlaying);
    EXPECT_NEAR(level(), 0.128, 1e-4);

    // Louder than the quietest voice: that one goes.
    hums[0]->setVolume(0.5f);
    EventInstance* loud = rig.Instance(buzz.id);
    loud->start();
    rig.events->update();
    EXPECT_NEAR(level(), 0.127 + 0.002, 1e-4);
    EXPECT_EQ(rig.State(hums[0]), kStopped);

    // A voice that comes free goes to the loop that played without one.
    hums[1]->stop(kStopImmediate);
    rig.events->update();
    rig.events->update();
    EXPECT_NEAR(level(), 0.126 + 0.004, 1e-4);
}

TEST(AudioEvents, AudioTableEntriesLiveInsideTheLoadedBank) {
    Rig rig;
    BankWriter w;
    const Bytes line = FloatWav(48000, 1, Constant(960, 0.125f));
    w.AddAudioEntry("line_001", w.AddSample(FloatWav(48000, 1, Constant(10, 0.0f))));
    w.AddAudioEntry("line_002", w.AddSample(line));
    Bank* bank = rig.Load(w.Write());

    SoundInfo info;
    ASSERT_EQ(rig.events->getSoundInfo("line_002", &info), Ok);
    EXPECT_TRUE(info.mode & kModeOpenMemory);
    ASSERT_EQ(info.exInfo.length, line.size());
    EXPECT_EQ(std::memcmp(info.nameOrData, line.data(), line.size()), 0);
    EXPECT_EQ(rig.events->getSoundInfo("line_003", &info), ErrFileNotFound);

    Sound* block = nullptr;
    ASSERT_EQ(rig.offline.system->createSound(info.nameOrData, info.mode | kModeCreateCompressedSample, &info.exInfo,
                                              &block),
              Ok);
    Sound* sub = nullptr;
    ASSERT_EQ(block->getSubSound(info.subsoundIndex, &sub), Ok);
    rig.offline.Play(sub);
    EXPECT_NEAR(Mean(rig.offline.Mix(480), 100, 480), 0.125, 1e-4);
    block->release();

    bank->unload();
    EXPECT_EQ(rig.events->getSoundInfo("line_002", &info), ErrFileNotFound);
}

TEST(AudioEvents, RepeatedGuidsAnswerTheLastLoadedBank) {
    Rig rig;
    rig.Load(MasterBank());
    auto bankWithLength = [](uint32_t length) {
        BankWriter w;
        w.AddEvent(Event("event:/Same", 0, -1, length));
        return w.Write();
    };
    Bank* first = rig.Load(bankWithLength(10));
    Bank* second = rig.Load(bankWithLength(20));
    auto length = [&] {
        const Guid id = Guid::FromPath("event:/Same");
        EventDescription* d = nullptr;
        int ms = -1;
        if (rig.events->getEventByID(&id, &d) == Ok) d->getLength(&ms);
        return ms;
    };
    EXPECT_EQ(length(), 20);
    second->unload();
    EXPECT_EQ(length(), 10);
    first->unload();
    EXPECT_EQ(length(), -1);
}

TEST(AudioBanks, DamagedBanksFailWholeWithNothingRegistered) {
    Rig rig;
    rig.Load(MasterBank());
    BankWriter w;
    const uint32_t e = w.AddEvent(Event("event:/A", 0, static_cast<int32_t>(w.AddSample(FloatWav(48000, 1, Constant(8, 0.1f)))), 1),
                                  "event:/A");
    w.AddParameter(e, "Intensity", 0, 0, 100, 100);
    w.AddStringProperty(e, "Text", "value");
    w.AddAudioEntry("key", 0);
    const Bytes good = w.Write();
    BankData data;
    std::string error;
    ASSERT_TRUE(BankReader::Read(good.data(), good.size(), &data, &error)) << error;

    int banks = 0;
    for (size_t n = 0; n < good.size(); ++n) {
        Bank* bank = nullptr;
        EXPECT_NE(rig.events->loadBankMemory(reinterpret_cast<const char*>(good.data()), static_cast<int>(n), 0, &bank), Ok)
            << n;
    }
    rig.events->getBankCount(&banks);
    EXPECT_EQ(banks, 1);

    // Faults put into a good bank: each is named.
    auto damaged = [&](auto change) {
        BankWriter copy = w;
        change(copy);
        return copy.Write();
    };
    struct Case {
        const char* name;
        Bytes bytes;
        const char* message;
    } cases[] = {
        {"string index", damaged([](BankWriter& b) { b.data.parameters[0].name = 99; }), "string index out of range"},
        {"sample index", damaged([](BankWriter& b) { b.data.events[0].sample = 5; }), "sample index out of range"},
        {"event of a property", damaged([](BankWriter& b) { b.data.properties[0].event = 3; }), "event index"},
        {"count", [&] { Bytes b = good; b[23] = 0x7f; return b; }(), "count runs past"},  // STRS count
        {"blob offset", [&] {
             Bytes b = good;
             const size_t smpl = std::string(b.begin(), b.end()).find("SMPL");
             b[smpl + 15] = 0x7f;  // the first sample's offset
             return b;
         }(), "sample runs past"},
        {"chunk size", [&] { Bytes b = good; b[19] = 0x7f; return b; }(), "runs past the end"},
        {"bus not loaded", damaged([](BankWriter& b) { b.data.events[0].bus = Guid::FromPath("bus:/Nowhere"); }),
         "is not loaded"},
    };
    for (const Case& c : cases) {
        Bank* bank = nullptr;
        EXPECT_EQ(rig.events->loadBankMemory(reinterpret_cast<const char*>(c.bytes.data()), static_cast<int>(c.bytes.size()), 0,
                                             &bank),
                  ErrFileBad)
            << c.name;
        EXPECT_NE(std::string(rig.events->lastError()).find(c.message), std::string::npos)
            << c.name << ": " << rig.events->lastError();
    }
    rig.events->getBankCount(&banks);
    EXPECT_EQ(banks, 1);
    const Guid a = Guid::FromPath("event:/A");
    EventDescription* d = nullptr;
    EXPECT_EQ(rig.events->getEventByID(&a, &d), ErrFileNotFound);
}


#ifdef VH_DEMO_SOUND_DIR
Result HostOpen(const char* name, unsigned int* size, void** handle, void*) {
    std::FILE* f = std::fopen((std::string(VH_DEMO_SOUND_DIR) + "/" + name).c_str(), "rb");
    if (!f) return ErrFileNotFound;
    std::fseek(f, 0, SEEK_END);
    *size = static_cast<unsigned int>(std::ftell(f));
    std::fseek(f, 0, SEEK_SET);
    *handle = f;
    return Ok;
}
Result HostClose(void* handle, void*) {
    std::fclose(static_cast<std::FILE*>(handle));
    return Ok;
}
Result HostRead(void* handle, void* buffer, unsigned int size, unsigned int* read, void*) {
    *read = static_cast<unsigned int>(std::fread(buffer, 1, size, static_cast<std::FILE*>(handle)));
    return *read < size ? ErrFileEof : Ok;
}
Result HostSeek(void* handle, unsigned int position, void*) {
    return std::fseek(static_cast<std::FILE*>(handle), position, SEEK_SET) == 0 ? Ok : ErrFileBad;
}

Result HandLineOver(uint32_t type, EventInstance* instance, void* parameters) {
    void* user = nullptr;
    instance->getUserData(&user);
    if (type == kCallbackCreateProgrammerSound) static_cast<ProgrammerSoundProperties*>(parameters)->sound = static_cast<Sound*>(user);
    return Ok;
}

TEST(AudioEvents, TheDemoBanksLoadAndEveryEventPlays) {
    Rig rig;
    rig.offline.system->setFileSystem(HostOpen, HostClose, HostRead, HostSeek);
    Bank* demo = nullptr;
    for (const char* name : {"Master Bank.bank", "Master Bank.strings.bank", "Demo.bank", "Dialog.bank"}) {
        Bank* bank = nullptr;
        ASSERT_EQ(rig.events->loadBankFile(name, 0, &bank), Ok) << rig.events->lastError();
        if (std::string(name) == "Demo.bank") demo = bank;
    }
    for (const char* path : {"bus:/", "bus:/Music", "bus:/Voice", "bus:/Ambience", "bus:/SFX"}) {
        Guid id;
        Bus* bus = nullptr;
        ASSERT_EQ(rig.events->lookupID(path, &id), Ok) << path;
        EXPECT_EQ(rig.events->getBusByID(&id, &bus), Ok) << path;
    }
    SoundInfo info;
    ASSERT_EQ(rig.events->getSoundInfo("line1", &info), Ok);
    Sound* block = nullptr;
    ASSERT_EQ(rig.offline.system->createSound(info.nameOrData, info.mode | kModeCreateCompressedSample, &info.exInfo, &block), Ok);
    Sound* line = nullptr;
    ASSERT_EQ(block->getSubSound(info.subsoundIndex, &line), Ok);

    int count = 0;
    EventDescription* list[8] = {};
    ASSERT_EQ(demo->getEventList(list, 8, &count), Ok);
    EXPECT_EQ(count, 4);
    for (int e = 0; e < count; ++e) {
        char path[128] = {};
        list[e]->getPath(path, sizeof path, nullptr);
        EventInstance* i = nullptr;
        ASSERT_EQ(list[e]->createInstance(&i), Ok);
        i->setUserData(line);
        i->setCallback(HandLineOver, kCallbackCreateProgrammerSound);
        i->start();
        rig.events->update();
        const std::vector<float> mix = rig.Run(4800);
        EXPECT_GT(Rms(mix, 0, 0, 4800) + Rms(mix, 1, 0, 4800), 0.01) << path;
        i->stop(kStopImmediate);
        i->release();
        rig.events->update();
    }
    block->release();
}
#endif

}  // namespace AudioEventsTests
