// The game-thread sound context against a scripted audio side: the batches it sends, the reports it
// handles, the bank requests, the schedulers, channels and buses.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "animation/AnimatedValueInterface.h"
#include "animation/PlaybackController.h"
#include "animation/SingleValue.h"
#include "audio/AudioEngineValues.h"
#include "audio/AudioMainThread.h"
#include "audio/AudioMainThreadLegacy.h"
#include "audio/AudioMainThreadSceneSound.h"
#include "chore/Chore.h"
#include "chore/ChoreInst.h"
#include "chore/ChoreResource.h"
#include "foundation/memory/AsyncHeap.h"
#include "foundation/Metrics.h"
#include "reflection/Callbacks.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaIntrinsicOperations.h"
#include "reflection/ObjData.h"
#include "resource/HandleBase.h"
#include "resource/HandleObjectInfoCache.h"
#include "scene/Camera.h"
#include "scene/Scene.h"
#include "sound/SoundData.h"
#include "sound/SoundEventBankDummy.h"

#include "../scene/SceneTestSupport.h"
#include "../support/ObjectCacheSupport.h"
#include "../support/ManualClock.h"

using namespace SoundSystemInternal;
using namespace SoundSystemInternal::Messages;
using MainThread::Context;
using MainThread::PlaybackScheduler;

namespace {

struct Received {
    Symbol id;
    std::vector<uint8_t> bytes;
    template <class T>
    T As() const {
        return ReadPayload<T>(bytes.data());
    }
};

// The audio side: takes whatever batch is in flight on a transport.
std::vector<Received> Take(MessageTransport& transport) {
    std::vector<Received> out;
    const MessageQueue* queue = transport.Receive();
    if (queue == nullptr) return out;
    Symbol id;
    const void* cursor = nullptr;
    while (queue->PopMessage(id, &cursor)) {
        const auto* p = static_cast<const uint8_t*>(cursor);
        out.push_back({id, std::vector<uint8_t>(p, p + MessageQueue::PayloadLength(cursor))});
    }
    return out;
}

std::vector<Symbol> Ids(const std::vector<Received>& messages) {
    std::vector<Symbol> ids;
    for (const Received& m : messages) ids.push_back(m.id);
    return ids;
}

std::set<Symbol>& MissingBanks() {
    static std::set<Symbol> missing;
    return missing;
}

bool LocateInTest(const Symbol& bank, Symbol* location) {
    if (MissingBanks().count(bank)) return false;
    *location = Symbol("sound");
    return true;
}

std::vector<SoundEventBankMap>& TestBankMaps() {
    static std::vector<SoundEventBankMap> maps;
    return maps;
}

void ListTestBankMaps(std::set<String>* names) {
    for (size_t i = 0; i < TestBankMaps().size(); ++i) names->insert(String(("map" + std::to_string(i) + ".soundeventbankmap").c_str()));
}

const SoundEventBankMap* LoadTestBankMap(const Symbol& name) {
    for (size_t i = 0; i < TestBankMaps().size(); ++i)
        if (Symbol(("map" + std::to_string(i) + ".soundeventbankmap").c_str()) == name) return &TestBankMaps()[i];
    return nullptr;
}

constexpr Symbol kHeartbeat = MainToAudio::Heartbeat::kMessageId;
constexpr Symbol kPlayEvent = MainToAudio::PlaySoundEventData::kMessageId;
constexpr Symbol kEventParameter = MainToAudio::ChangeChannelEventParameter::kMessageId;
constexpr Symbol kLoadBank = MainToAudio::LoadEventBank::kMessageId;
constexpr Symbol kUnloadBank = MainToAudio::UnloadEventBank::kMessageId;

class SoundMainThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (float& c : kDefaultContribution) c = 1.0f;
        mContext.mpOutboundTransport = &mAudio;
        mContext.mpOutboundControlTransport = &mControl;
        mContext.mBankResources = {LocateInTest, ListTestBankMaps, LoadTestBankMap};
    }
    void TearDown() override {
        mContext.mPlaybackSchedulers.clear();
        mContext.mChannels.clear();
        mControllers.clear();
        PlaybackController::GarbageCollect();
        MissingBanks().clear();
        TestBankMaps().clear();
    }

    // A playing root controller with a long timeline.
    Ptr<PlaybackController> Controller() {
        Ptr<PlaybackController> c(new PlaybackController());
        c->SetLength(100.0f);
        c->Play();
        mControllers.push_back(c);
        return c;
    }
    static PlaybackParameters EventParameters(const Ptr<PlaybackController>& controller, float volume = 1.0f) {
        PlaybackParameters p;
        p.mHandle = PlayableHandle(SoundEventNameBase(Symbol("{event-guid}"), SoundEventNameBase::eSoundEvent));
        p.mpController = controller;
        p.mVolume = volume;
        return p;
    }
    // A track scheduler with blocks [0, 1] and [2, 3], triggered by the controller's own time.
    PlaybackScheduler* Track(const Ptr<PlaybackController>& controller) {
        SoundPlaybackSchedulerData data(EventParameters(controller));
        data.mbPlayImmediately = false;
        data.mTriggers = {{0.0f, 1.0f}, {2.0f, 3.0f}};
        return mContext.PlaySoundHandle(data);
    }
    template <class T>
    void Report(const T& message) {
        ASSERT_TRUE(mContext.GetInboundTransport().GetThisThreadQueue()->Push(message));
    }
    void DeliverReports() { ASSERT_TRUE(mContext.GetInboundTransport().Send()); }
    // One frame with an audio side that takes both batches.
    std::vector<Received> Frame(std::vector<Received>* control = nullptr) {
        mContext.Update();
        std::vector<Received> c = Take(mControl);
        if (control != nullptr) *control = c;
        return Take(mAudio);
    }

    std::vector<Ptr<PlaybackController>> mControllers;  // outlive the context, as in the engine
    MessageTransport mAudio{65536};
    MessageTransport mControl{1024};
    Context mContext;
};

TEST_F(SoundMainThreadTest, AFailedStartSilencesTheContext) {
    mContext.mbInitFailed = true;
    Report(AudioToMain::ChannelStopped{3, false});
    DeliverReports();
    mContext.LoadEventBank(Symbol("a.bank"), Symbol("scene"));
    mContext.Update();
    EXPECT_TRUE(mContext.GetInboundTransport().Receive() != nullptr);  // the reports were never taken
    EXPECT_TRUE(mAudio.IsEmpty());
    EXPECT_TRUE(mControl.IsEmpty());
    EXPECT_TRUE(mAudio.Receive() == nullptr);
}

TEST_F(SoundMainThreadTest, ABusyTransportQueuesOnlyTheHeartbeatAndBanks) {
    ASSERT_TRUE(mAudio.GetThisThreadQueue()->Push(MainToAudio::Heartbeat{}));
    ASSERT_TRUE(mAudio.Send());  // a batch the audio side has not taken
    const Ptr<PlaybackController> c = Controller();
    PlaybackScheduler* s = mContext.PlaySoundHandle(EventParameters(c));
    const MainThreadChannelId channel = s->mPlayingChannels.at(0);
    mContext.LoadEventBank(Symbol("a.bank"), Symbol("scene"));

    mContext.Update();
    std::vector<Received> control = Take(mControl);
    ASSERT_EQ(Ids(control), std::vector<Symbol>{kLoadBank});
    EXPECT_EQ(mAudio.GetThisThreadQueue()->GetUsed(), MessageQueue::kHeaderSize);  // the heartbeat alone
    EXPECT_NE(mContext.GetChannel(channel)->mChannelData.mDirtyFlags & ChannelData::eDirty_Play, 0u);

    EXPECT_EQ(Ids(Take(mAudio)), std::vector<Symbol>{kHeartbeat});  // the old batch
    EXPECT_EQ(Ids(Frame()), (std::vector<Symbol>{kHeartbeat, kHeartbeat, kPlayEvent}));
    EXPECT_EQ(mContext.GetChannel(channel)->mChannelData.mDirtyFlags, 0u);
}

TEST_F(SoundMainThreadTest, PlayedAndStoppedInOneFrameSendsNothing) {
    const Ptr<PlaybackController> c = Controller();
    const MainThreadChannelId channel = mContext.PlaySoundHandle(EventParameters(c))->mPlayingChannels.at(0);
    mContext.StopChannel(channel);
    EXPECT_EQ(Ids(Frame()), std::vector<Symbol>{kHeartbeat});
    EXPECT_FALSE(mContext.IsValidChannel(channel));
}

TEST_F(SoundMainThreadTest, APlaySendsTheBlockThenEveryParameterInKeyOrder) {
    const Ptr<PlaybackController> c = Controller();
    const MainThreadChannelId id = mContext.PlaySoundHandle(EventParameters(c, 0.5f))->mPlayingChannels.at(0);
    MainThread::Channel* channel = mContext.GetChannel(id);
    channel->mEventParameters.SetParameter(Symbol("zeta"), 2.0f);
    channel->mEventParameters.SetParameter(Symbol("alpha"), 1.0f);
    channel->mChannelData.SetPaused(true);

    const std::vector<Received> sent = Frame();
    ASSERT_EQ(Ids(sent), (std::vector<Symbol>{kHeartbeat, kPlayEvent, kEventParameter, kEventParameter}));
    const auto play = sent[1].As<MainToAudio::PlaySoundEventData>();
    EXPECT_EQ(play.mChannelId, id);
    EXPECT_EQ(play.mEvent, Symbol("{event-guid}"));
    EXPECT_EQ(play.mEventKind, 0);
    EXPECT_EQ(play.mChannelData.mVolume, 0.5f);
    std::set<Symbol> names{Symbol("zeta"), Symbol("alpha")};
    EXPECT_EQ(sent[2].As<MainToAudio::ChangeChannelEventParameter>().mName, *names.begin());
    EXPECT_EQ(sent[3].As<MainToAudio::ChangeChannelEventParameter>().mName, *names.rbegin());

    // A changed name without a value sends nothing; a channel that played is left alone by the report.
    channel->mEventParameters.mChangedParameters.push_back(Symbol("ghost"));
    mContext.ChannelPlayed(id, true);
    EXPECT_EQ(Ids(Frame()), std::vector<Symbol>{kHeartbeat});
    EXPECT_TRUE(mContext.IsValidChannel(id));
}

TEST_F(SoundMainThreadTest, DialogLinesPlayFromALooseFileOrNotAtAll) {
    MissingBanks().insert(Symbol("gone.wav"));
    struct DialogCase {
        const char* file;
        uint32_t languageId;
        bool played;
        const char* sentFile;
    };
    const DialogCase cases[] = {
        {"", 0, false, ""},                // a dialog event without a line
        {"line.wav", 0, true, "line.wav"},  // the voice file by name
        {"", 42, true, "42.wav"},           // the language resource's id
        {"gone.wav", 0, false, ""},         // no location holds the file
    };
    for (const DialogCase& d : cases) {
        const Ptr<PlaybackController> c = Controller();
        PlaybackParameters p = EventParameters(c);
        p.mHandle = PlayableHandle(SoundEventNameBase(Symbol("{line}"), SoundEventNameBase::eDialogEvent));
        p.mDialogFileName = *d.file != 0 ? Symbol(d.file) : Symbol();
        p.mLanguageResourceId = d.languageId;
        const MainThreadChannelId id = mContext.PlaySoundHandle(p)->mPlayingChannels.at(0);
        const std::vector<Received> sent = Frame();
        ASSERT_EQ(sent.size(), d.played ? 2u : 1u) << d.file << d.languageId;
        EXPECT_EQ(mContext.IsValidChannel(id), d.played);
        if (!d.played) continue;
        const auto play = sent[1].As<MainToAudio::PlaySoundEventData>();
        EXPECT_EQ(play.mEventKind, 2);
        EXPECT_EQ(play.mDialogFile.mName, Symbol(d.sentFile));
        EXPECT_EQ(play.mDialogFile.mLocation, Symbol("sound"));
        EXPECT_EQ(play.mDialogBank, Symbol());
    }
}

TEST_F(SoundMainThreadTest, AChannelWhoseMessagesDoNotFitKeepsItsChanges) {
    const Ptr<PlaybackController> c = Controller();
    const MainThreadChannelId id = mContext.PlaySoundHandle(EventParameters(c))->mPlayingChannels.at(0);
    MessageQueue* q = mAudio.GetThisThreadQueue();
    const uint32_t filler = q->GetCapacity() - q->GetUsed() - 2 * MessageQueue::kHeaderSize - 8;
    std::vector<uint8_t> bytes(filler);
    ASSERT_TRUE(q->PushMessage(Symbol("Filler"), bytes.data(), filler));
    mContext.Update();
    EXPECT_NE(mContext.GetChannel(id)->mChannelData.mDirtyFlags & ChannelData::eDirty_Play, 0u);
    Take(mAudio);
    EXPECT_EQ(Ids(Frame()), (std::vector<Symbol>{kHeartbeat, kPlayEvent}));
}

TEST_F(SoundMainThreadTest, Handlers) {
    Report(AudioToMain::InitComplete{false, true, true});
    const std::string longName(40, 'b');
    struct BusCase {
        const char* key;
        std::string name;
        int32_t type;
    };
    const BusCase buses[] = {{"bus-long", longName, 2}, {"bus-none", "none", -1}, {"bus-five", "five", 5},
                             {"bus-zero", "zero", 0},   {"bus-four", "four", 4}};
    for (const BusCase& b : buses) {
        AudioToMain::CreateBus m{};
        m.SetName(b.name.c_str());
        m.mKey = Symbol(b.key);
        m.mUserControlType = static_cast<UserControlVolumeType>(b.type);
        Report(m);
    }
    DeliverReports();
    mContext.Update();
    EXPECT_TRUE(mContext.mbInitComplete);
    EXPECT_FALSE(mContext.mbInitFailed);
    EXPECT_TRUE(mContext.mbHasMasterBusData);
    EXPECT_TRUE(mContext.mbEventSystemActive);

    ASSERT_EQ(mContext.mBuses.count(Symbol("bus-long")), 1u);
    const MainThread::Bus& bus = mContext.mBuses.at(Symbol("bus-long"));
    EXPECT_EQ(std::string(bus.mName.c_str()), longName.substr(0, 31));
    EXPECT_EQ(bus.mfVolume, 1.0f);
    EXPECT_EQ(bus.mDirtyFlags, 0u);
    EXPECT_EQ(mContext.mUserControlBuses[2], &bus);
    EXPECT_EQ(mContext.mUserControlBuses[0], &mContext.mBuses.at(Symbol("bus-zero")));
    EXPECT_EQ(mContext.mUserControlBuses[4], &mContext.mBuses.at(Symbol("bus-four")));
    EXPECT_EQ(mContext.mUserControlBuses[1], nullptr);
    EXPECT_EQ(mContext.mUserControlBuses[3], nullptr);

    const Ptr<PlaybackController> c = Controller();
    const MainThreadChannelId id = mContext.PlaySoundHandle(EventParameters(c))->mPlayingChannels.at(0);
    Frame();
    Report(AudioToMain::ChannelStopped{id, false});
    DeliverReports();
    Frame();
    EXPECT_FALSE(mContext.IsValidChannel(id));
}

// ---------------------------------------------------------------------------------------------------------
// Banks

TEST_F(SoundMainThreadTest, BankRequestsShrinkToTheFewestMessages) {
    const Symbol b("b.bank"), c("c.bank"), k1("k1"), k2("k2");
    std::vector<Received> control;
    mContext.LoadEventBank(b, k1);
    mContext.LoadEventBank(b, k2);
    Frame(&control);
    ASSERT_EQ(Ids(control), (std::vector<Symbol>{kLoadBank, kLoadBank}));
    EXPECT_TRUE(mContext.mbBankRequestsFlushed);

    mContext.UnloadEventBank(b, k1);
    Frame(&control);
    ASSERT_EQ(Ids(control), std::vector<Symbol>{kUnloadBank});
    EXPECT_EQ(control[0].As<MainToAudio::UnloadEventBank>().mCategory, k1);
    EXPECT_EQ(mContext.mLoadedEventBanks.at(k2).count(b), 1u);

    // Load and unload in one frame cancel out; a second load of a loaded bank sends nothing.
    mContext.LoadEventBank(c, k2);
    mContext.UnloadEventBank(c, k2);
    mContext.LoadEventBank(b, k2);
    Frame(&control);
    EXPECT_TRUE(control.empty());
    EXPECT_EQ(mContext.mLoadedEventBanks.at(k2), std::set<Symbol>{b});

    // Unloading all of a category is one message without bank and location.
    mContext.LoadEventBank(c, k2);
    Frame(&control);
    mContext.UnloadEventBank(k2);
    Frame(&control);
    ASSERT_EQ(Ids(control), std::vector<Symbol>{kUnloadBank});
    const auto all = control[0].As<MainToAudio::UnloadEventBank>();
    EXPECT_EQ(all.mBankName, Symbol());
    EXPECT_EQ(all.mLocation, Symbol());
    EXPECT_EQ(all.mCategory, k2);
}

TEST_F(SoundMainThreadTest, GlobalBankMapsFollowTheMapResources) {
    SoundEventBankMap map;
    map.mbLoadAllBanksGlobally = true;
    DCArray<String> banks;
    for (const char* name : {"Master Bank", "Master Bank.strings", "music", "voices"}) banks.Push_Back(String(name));
    map.mBankMap[String("all")] = banks;
    TestBankMaps().push_back(map);
    mContext.RequestEventBankMapScan();
    std::vector<Received> control;
    Frame(&control);  // the scan asks; the next frame's banks step sends
    Frame(&control);
    std::set<Symbol> loaded;
    for (const Received& m : control) loaded.insert(m.As<MainToAudio::LoadEventBank>().mBank.mName);
    EXPECT_EQ(loaded, (std::set<Symbol>{Symbol("music.bank"), Symbol("voices.bank")}));

    DCArray<String> fewer;
    fewer.Push_Back(String("music"));
    TestBankMaps()[0].mBankMap[String("all")] = fewer;
    mContext.RequestEventBankMapScan();
    Frame(&control);
    Frame(&control);
    ASSERT_EQ(Ids(control), std::vector<Symbol>{kUnloadBank});
    EXPECT_EQ(control[0].As<MainToAudio::UnloadEventBank>().mBankName, Symbol("voices.bank"));
}

TEST_F(SoundMainThreadTest, ManyBanksReachTheAudioSideOverSeveralFrames) {
    std::set<Symbol> asked, received;
    for (int i = 0; i < 40; ++i) {
        const Symbol bank(("bank" + std::to_string(i) + ".bank").c_str());
        asked.insert(bank);
        mContext.LoadEventBank(bank, Symbol("scene"));
    }
    int frames = 0;
    for (; frames < 10 && received.size() < asked.size(); ++frames) {
        std::vector<Received> control;
        Frame(&control);
        for (const Received& m : control) received.insert(m.As<MainToAudio::LoadEventBank>().mBank.mName);
    }
    EXPECT_EQ(received, asked);
    EXPECT_GT(frames, 1);
    EXPECT_TRUE(mContext.mbBankRequestsFlushed);
}

// ---------------------------------------------------------------------------------------------------------
// Schedulers

TEST_F(SoundMainThreadTest, TrackBlocksStartAndStopChannels) {
    const Ptr<PlaybackController> c = Controller();
    c->SetTime(0.5f);
    PlaybackScheduler* s = Track(c);
    ASSERT_EQ(s->mPlayingChannels.size(), 1u);
    const MainThreadChannelId first = s->mPlayingChannels.at(0);
    c->SetTime(2.5f);
    Frame();
    ASSERT_EQ(s->mPlayingChannels.count(1), 1u);
    const MainThreadChannelId second = s->mPlayingChannels.at(1);
    EXPECT_TRUE(mContext.IsValidChannel(first));  // passed without a stop at the block's end: plays out

    c->SetTime(0.5f);  // back before the second block
    std::vector<Received> sent = Frame();
    EXPECT_EQ(s->mPlayingChannels.count(1), 0u);
    bool stopped = false;
    for (const Received& m : sent)
        stopped = stopped || (m.id == MainToAudio::StopChannel::kMessageId &&
                              m.As<MainToAudio::StopChannel>().mChannelId == second);
    EXPECT_TRUE(stopped);
    EXPECT_EQ(s->mPlayingChannels.at(0), first);
}

TEST_F(SoundMainThreadTest, APausedSceneOrNoContributionStartsNothing) {
    {
        Scene scene;
        const Ptr<PlaybackController> c = Controller();
        c->SetScene(&scene);
        scene.mTimeScale = 0.01f;
        c->SetTime(0.5f);
        EXPECT_TRUE(Track(c)->mPlayingChannels.empty());
        c->SetScene(nullptr);
    }
    const Ptr<PlaybackController> c = Controller();
    c->SetTime(0.5f);
    c->_SetCachedContribution(0.0f, true);
    PlaybackScheduler* s = Track(c);
    EXPECT_TRUE(s->mPlayingChannels.empty());
    c->_SetCachedContribution(1.0f, true);
    Frame();
    ASSERT_EQ(s->mPlayingChannels.size(), 1u);
    const MainThreadChannelId id = s->mPlayingChannels.at(0);
    c->_SetCachedContribution(0.0f, true);
    Frame();
    EXPECT_EQ(s->mPlayingChannels.count(0), 1u);
    EXPECT_FALSE(mContext.GetChannel(id)->mChannelData.mbStopped);
}

TEST_F(SoundMainThreadTest, ASoundThatEndedInItsBlockWaitsForTheNextEntry) {
    const Ptr<PlaybackController> c = Controller();
    c->SetTime(0.5f);
    PlaybackScheduler* s = Track(c);
    const MainThreadChannelId first = s->mPlayingChannels.at(0);
    Frame();
    Report(AudioToMain::ChannelStopped{first, false});
    DeliverReports();
    Frame();
    EXPECT_EQ(s->mPlayingChannels.at(0), first);
    EXPECT_EQ(mContext.mChannels.size(), 0u);
    c->SetTime(1.5f);
    Frame();
    EXPECT_TRUE(s->mPlayingChannels.empty());
    c->SetTime(0.5f);
    Frame();
    ASSERT_EQ(s->mPlayingChannels.size(), 1u);
    EXPECT_NE(s->mPlayingChannels.at(0), first);
}

// A sound in a chore played inside another chore: the volume curves of both chores' own tracks multiply,
// the inner chore's sfx or language curve by the kind of line.
TEST_F(SoundMainThreadTest, ASoundInAChoreInAChoreFollowsBothChoreVolumes) {
    struct Curve {
        Symbol key;
        float value;
    };
    // Each chore's own track (the resource named like its agent, which is named like the chore).
    auto build = [](Chore& chore, const char* name, std::initializer_list<Curve> curves) {
        chore.mName = String(name) + ".chore";
        chore.AddAgent(String(name));
        ChoreResource* track = chore.GetResource(chore.AddResource(Symbol(name), nullptr, 0));
        for (const Curve& curve : curves) {
            auto* value = new SingleValue<float>();
            value->mName = curve.key;
            value->mValue = curve.value;
            track->GetControlAnimation()->mValues.Push_Back(Ptr<AnimationValueInterfaceBase>(value));
        }
    };
    Chore outer, inner;
    build(outer, "outer", {{ChoreResource::kValueChoreVolume, 0.5f}});
    build(inner, "inner",
          {{ChoreResource::kValueChoreSfxVolume, 0.4f}, {ChoreResource::kValueChoreLanguageVolume, 0.25f}});
    const Ptr<PlaybackController> outerController = Controller(), innerController = Controller();
    innerController->SetParent(outerController);
    for (auto [controller, chore] : {std::pair{outerController, &outer}, std::pair{innerController, &inner}}) {
        auto* inst = new ChoreInst();
        inst->mpChore = chore;
        controller->AddObjData<ChoreInst>(inst, Symbol());
    }

    struct LineCase {
        bool language;
        float volume;
    };
    for (const LineCase& line : {LineCase{false, 0.5f * 0.4f}, LineCase{true, 0.5f * 0.25f}}) {
        const Ptr<PlaybackController> sound = Controller();
        sound->SetParent(innerController);
        PlaybackParameters p = EventParameters(sound);
        p.mbLanguageLine = line.language;
        PlaybackScheduler* s = mContext.PlaySoundHandle(p);
        EXPECT_EQ(s->mpContents->mValueSets[MainThread::ChannelContents::eSet_Volume].mChoreAnimations.size(), 2u);
        ASSERT_EQ(s->mPlayingChannels.size(), 1u);
        EXPECT_FLOAT_EQ(mContext.GetChannel(s->mPlayingChannels.at(0))->mChannelData.mVolume, line.volume)
            << line.language;
    }

    mContext.mPlaybackSchedulers.clear();
    mContext.mChannels.clear();
    for (const Ptr<PlaybackController>& controller : {outerController, innerController})
        delete static_cast<ChoreInst*>(controller->RemoveObjDataBlind(
            Symbol(), MetaClassDescription_Typed<ChoreInst>::GetMetaClassDescription()));
    outerController->DoPlaybackEndAndComplete();  // the children hold each other with their parents until then
}

// An event parameter the sound's track animates is scaled by the enclosing chore's "<name> - Chore" value
// and by its "<name> - Chore Sfx" or "<name> - Chore Language" value.
TEST_F(SoundMainThreadTest, AChoreScalesTheEventParametersItsSoundAnimates) {
    const auto add = [](ChoreResource* track, const char* key, float v) {
        auto* value = new SingleValue<float>();
        value->mName = Symbol(key);
        value->mValue = v;
        track->GetControlAnimation()->mValues.Push_Back(Ptr<AnimationValueInterfaceBase>(value));
    };
    Chore chore;
    chore.mName = String("scene.chore");
    chore.AddAgent(String("scene"));
    ChoreResource* own = chore.GetResource(chore.AddResource(Symbol("scene"), nullptr, 0));
    add(own, "Intensity - Chore", 0.5f);
    add(own, "Intensity - Chore Sfx", 0.8f);
    add(own, "Intensity - Chore Language", 0.25f);
    ChoreResource* sound = chore.GetResource(chore.AddResource(Symbol("door.wav"), nullptr, 0));
    add(sound, "Intensity", 0.6f);
    const Ptr<PlaybackController> choreController = Controller();
    auto* inst = new ChoreInst();
    inst->mpChore = &chore;
    choreController->AddObjData<ChoreInst>(inst, Symbol());

    for (const auto& [language, expected] : {std::pair{false, 0.6f * 0.5f * 0.8f}, std::pair{true, 0.6f * 0.5f * 0.25f}}) {
        const Ptr<PlaybackController> c = Controller();
        c->SetParent(choreController);
        PlaybackParameters p = EventParameters(c);
        p.mpChoreResource = sound;
        p.mbLanguageLine = language;
        PlaybackScheduler* s = mContext.PlaySoundHandle(p);
        ASSERT_EQ(s->mPlayingChannels.size(), 1u);
        const auto& values = mContext.GetChannel(s->mPlayingChannels.at(0))->mEventParameters.mParameterValues;
        auto it = values.find(Symbol("Intensity"));
        ASSERT_NE(it, values.end()) << language;
        EXPECT_FLOAT_EQ(it->second, expected) << language;
    }

    mContext.mPlaybackSchedulers.clear();
    mContext.mChannels.clear();
    delete static_cast<ChoreInst*>(choreController->RemoveObjDataBlind(
        Symbol(), MetaClassDescription_Typed<ChoreInst>::GetMetaClassDescription()));
    choreController->DoPlaybackEndAndComplete();
}

// A length the audio thread measured for a sound file reaches the controllers that wait for it, in the
// frame that receives it; an answer the sound data does not take changes nothing.
TEST_F(SoundMainThreadTest, AMeasuredLengthReachesTheControllersWaitingForIt) {
    Meta::MetaSerialize_InitializeIntrinsicsAsync();
    Meta::MetaEquivalence_InitializeIntrinsics();
    if (!AsyncHeap::IsInitialized()) AsyncHeap::Initialize();
    HandleObjectInfoCache::Create();
    HandleBase::Initialize();
    const MainThread::ContextStepHooks saved = Context::smHooks;
    static std::map<Symbol, float> lengths;
    lengths.clear();
    // The sound data's side: only "new.wav" is loaded, and a played file is kept playing.
    Context::smHooks.mpSetCachedLength = [](const Symbol& name, float length) {
        if (name != Symbol("new.wav")) return false;
        lengths[name] = length;
        return true;
    };
    Context::smHooks.mpGetCachedLength = [](const PlayableHandle& handle) {
        auto it = lengths.find(handle.mHandle.GetObjectName());
        return it == lengths.end() ? -1.0f : it->second;
    };
    Context::smHooks.mpUpdateDirtyChannelPlaySoundData = [](Context&, Context::UpdateContext&, MainThreadChannelId,
                                                            MainThread::Channel&) { return true; };
    {
        const MetaClassDescription* type = MetaClassDescription_Typed<::SoundData>::GetMetaClassDescription();
        const HandleBase file = HandleObjectInfoCache::smSingleton->AddCachedObject(
            ResourceAddress(Symbol("new.wav"), ResourceAddress::kCache), type->New(), type);
        const Ptr<PlaybackController> c = Controller();
        c->SetLength(1000.0f);
        PlaybackParameters p;
        p.mHandle = PlayableHandle(file);
        p.mpController = c;
        p.mbLengthPending = true;
        PlaybackScheduler* s = mContext.PlaySoundHandle(p);
        ASSERT_TRUE(p.mHandle.HasSoundData());

        struct Answer {
            const char* sound;
            float length;
            bool taken;
        };
        for (const Answer& a : {Answer{"other.wav", 2.0f, false}, Answer{"new.wav", 3.0f, true}}) {
            Report(AudioToMain::AsyncSoundDataLengthResult{Symbol(a.sound), a.length});
            DeliverReports();
            Frame();
            EXPECT_EQ(c->mLength, a.taken ? 3.0f : 1000.0f) << a.sound;
            EXPECT_EQ(s->mpContents->mParams.mbLengthPending, !a.taken) << a.sound;
        }
        mContext.mPlaybackSchedulers.clear();
        mContext.mChannels.clear();
    }
    Context::smHooks = saved;
    lengths.clear();
    HandleBase::Shutdown();
    testsupport::EmptyAndDestroyObjectCache();
}

TEST_F(SoundMainThreadTest, StopAndCompletion) {
    const Ptr<PlaybackController> c = Controller();
    PlaybackScheduler* s = mContext.PlaySoundHandle(EventParameters(c));
    EXPECT_EQ(c->mCompletedCallbacks.GetNumCallbacks(), 1);
    // The controller completes: the scheduler takes itself off the list that is calling it.
    c->DoPlaybackCompleted();
    EXPECT_EQ(c->mCompletedCallbacks.GetNumCallbacks(), 0);
    EXPECT_EQ(s->mpContents.get(), nullptr);
    s->Stop();  // released contents: nothing
    EXPECT_EQ(s->mpStoppedController.get(), nullptr);
    Frame();
    EXPECT_TRUE(mContext.mPlaybackSchedulers.empty());
}

TEST_F(SoundMainThreadTest, TheContextLetsGoOfControllersThatOutliveIt) {
    const Ptr<PlaybackController> c = Controller();
    {
        MessageTransport audio(65536);
        Context context;
        context.mpOutboundTransport = &audio;
        context.PlaySoundHandle(EventParameters(c));
        EXPECT_EQ(c->mCompletedCallbacks.GetNumCallbacks(), 1);
    }
    EXPECT_EQ(c->mCompletedCallbacks.GetNumCallbacks(), 0);
    c->DoPlaybackCompleted();
}

// ---------------------------------------------------------------------------------------------------------
// Channels and buses

TEST_F(SoundMainThreadTest, ChannelVolumeSyncWindowAndStartTime) {
    struct VolumeCase {
        float volume, sent;
    };
    for (const VolumeCase& v : {VolumeCase{0.009f, 0.0f}, VolumeCase{0.01f, 0.01f}}) {
        const Ptr<PlaybackController> c = Controller();
        const MainThreadChannelId id = mContext.PlaySoundHandle(EventParameters(c, v.volume))->mPlayingChannels.at(0);
        EXPECT_EQ(mContext.GetChannel(id)->mChannelData.mVolume, v.sent) << v.volume;
    }
    struct WindowCase {
        float scale, window;
    };
    for (const WindowCase& w : {WindowCase{0.95f, 0.6578947f}, WindowCase{0.89f, 0.5f}, WindowCase{1.0f, 0.5f}}) {
        Scene scene;
        scene.mTimeScale = w.scale;
        const Ptr<PlaybackController> c = Controller();
        c->SetScene(&scene);
        const MainThreadChannelId id = mContext.PlaySoundHandle(EventParameters(c))->mPlayingChannels.at(0);
        EXPECT_FLOAT_EQ(mContext.GetChannel(id)->mChannelData.mSyncWindow, w.window) << w.scale;
        c->SetScene(nullptr);
    }

    const Ptr<PlaybackController> c = Controller();
    c->SetTime(7.0f);
    PlaybackScheduler* s = mContext.PlaySoundHandle(EventParameters(c));
    MainThread::Channel* channel = mContext.GetChannel(s->mPlayingChannels.at(0));
    Frame();
    s->mpContents->mStartTime = 2.5f;
    channel->Update(mContext, false);
    EXPECT_EQ(channel->mChannelData.mTime, 2.5f);
    EXPECT_NE(channel->mChannelData.mDirtyFlags & ChannelData::eDirty_Time, 0u);
    EXPECT_EQ(s->mpContents->mStartTime, -1.0f);
}

TEST_F(SoundMainThreadTest, BusAutomationAndDisplayName) {
    MainThread::Bus bus;
    bus.mName = String("music");
    EXPECT_EQ(std::string(bus.GetDisplayName("Volume").c_str()), "Audio Bus: music Volume");
    bus.VolumeAutomationCallback(1.0f + 1e-7f);
    EXPECT_EQ(bus.mfVolume, 1.0f);
    EXPECT_EQ(bus.mDirtyFlags, 0u);
    bus.LowPassCutoffAutomationCallback(0.5f);
    EXPECT_EQ(bus.mfLowPassCutoff, 0.5f);
    EXPECT_EQ(bus.mDirtyFlags, static_cast<uint32_t>(MainThread::Bus::eDirty_LowPass));
}


// ---------------------------------------------------------------------------------------------------------
// Idle frames: while nothing the frame reads has changed it sends its heartbeat and skips the rest; every
// kind of write ends that.

bool Sends(const std::vector<Received>& sent, const Symbol& id, int32_t parameterKind = -1) {
    for (const Received& m : sent) {
        if (m.id != id) continue;
        if (parameterKind < 0 || m.As<MainToAudio::ChangeChannelParameter>().mKind == parameterKind) return true;
    }
    return false;
}

// The volume a frame sent, or -1.
float SentVolume(const std::vector<Received>& sent) {
    float volume = -1.0f;
    for (const Received& m : sent)
        if (m.id == MainToAudio::ChangeChannelParameter::kMessageId &&
            m.As<MainToAudio::ChangeChannelParameter>().mKind == eChannelParameter_Volume)
            volume = m.As<MainToAudio::ChangeChannelParameter>().mValue;
    return volume;
}

// Every kind of write is seen after a stretch of idle frames, and after a stretch of frames in which only
// contents volumes were written (those frames recompute only volumes).
TEST_F(SoundMainThreadTest, EveryKindOfWriteEndsAnIdleOrVolumeOnlyStretch) {
    struct Case {
        const char* name;
        void (*write)(Context&, PlaybackScheduler&, PlaybackController&, Scene&);
        Symbol expected;
        int32_t parameterKind;
        float volumeFactor = 0.0f;  // when set, what the contents volume is scaled by after the write
    };
    constexpr Symbol kParameter = MainToAudio::ChangeChannelParameter::kMessageId;
    const Case cases[] = {
        {"pause", [](Context&, PlaybackScheduler&, PlaybackController& c, Scene&) { c.Pause(); },
         MainToAudio::PauseChannel::kMessageId, -1},
        {"time", [](Context&, PlaybackScheduler&, PlaybackController& c, Scene&) { c.SetTime(7.0f); }, kParameter,
         eChannelParameter_Time},
        {"contribution", [](Context&, PlaybackScheduler&, PlaybackController& c, Scene&) { c.SetContribution(0.5f); },
         kParameter, eChannelParameter_Volume, 0.5f},
        {"sound volume", [](Context&, PlaybackScheduler&, PlaybackController& c, Scene&) { c.SetSoundVolume(0.25f); },
         kParameter, eChannelParameter_Volume, 0.25f},
        {"paused parent",
         [](Context&, PlaybackScheduler&, PlaybackController& c, Scene&) {
             Ptr<PlaybackController> parent(new PlaybackController());
             parent->Play();
             parent->Pause();
             c.SetParent(parent);
         },
         MainToAudio::PauseChannel::kMessageId, -1},
        {"flag bits",
         [](Context&, PlaybackScheduler&, PlaybackController& c, Scene&) {
             c.ClearFlagBits(PlaybackController::eActive);
         },
         MainToAudio::StopChannel::kMessageId, -1},
        {"scene time scale", [](Context&, PlaybackScheduler&, PlaybackController&, Scene& s) { s.SetTimeScale(0.005f); },
         MainToAudio::PauseChannel::kMessageId, -1},
        {"contents", [](Context&, PlaybackScheduler& s, PlaybackController&, Scene&) { s.mpContents->SetVolume(0.5f); },
         kParameter, eChannelParameter_Volume},
        {"stop request",
         [](Context& x, PlaybackScheduler& s, PlaybackController&, Scene&) { x.StopChannel(s.mPlayingChannels.at(0)); },
         MainToAudio::StopChannel::kMessageId, -1},
        {"channel handed out",
         [](Context& x, PlaybackScheduler& s, PlaybackController&, Scene&) {
             x.GetChannel(s.mPlayingChannels.at(0))->mpContents->mParams.mVolume = 0.5f;
         },
         kParameter, eChannelParameter_Volume},
        {"new sound",
         [](Context& x, PlaybackScheduler&, PlaybackController& c, Scene&) {
             x.PlaySoundHandle(EventParameters(Ptr<PlaybackController>(&c)));
         },
         kPlayEvent, -1},
    };
    for (const bool volumes : {false, true})
        for (const Case& test : cases) {
            SCOPED_TRACE(std::string(test.name) + (volumes ? " after volume writes" : " after idle frames"));
            Scene scene;
            const Ptr<PlaybackController> c = Controller();
            c->SetScene(&scene);
            PlaybackScheduler* s = mContext.PlaySoundHandle(EventParameters(c));
            ASSERT_TRUE(Sends(Frame(), kPlayEvent));
            if (volumes) {
                // Each frame sends the new volume and nothing else.
                for (const float v : {0.5f, 0.75f, 0.5f}) {
                    s->mpContents->SetVolume(v);
                    const std::vector<Received> sent = Frame();
                    EXPECT_EQ(Ids(sent), (std::vector<Symbol>{kHeartbeat, kParameter}));
                    EXPECT_EQ(SentVolume(sent), v);
                }
                test.write(mContext, *s, *c, scene);
                s->mpContents->SetVolume(0.75f);
                const std::vector<Received> sent = Frame();
                EXPECT_TRUE(Sends(sent, test.expected, test.parameterKind));
                if (test.volumeFactor > 0.0f) {
                    EXPECT_EQ(SentVolume(sent), test.volumeFactor * 0.75f);
                }
            } else {
                for (int i = 0; i < 3; ++i) EXPECT_EQ(Ids(Frame()), std::vector<Symbol>{kHeartbeat});
                // Settled: a write past the signal goes unseen, which shows the frames are being skipped.
                s->mpContents->mParams.mVolume = 0.25f;
                EXPECT_EQ(Ids(Frame()), std::vector<Symbol>{kHeartbeat});
                s->mpContents->mParams.mVolume = 1.0f;
                test.write(mContext, *s, *c, scene);
                EXPECT_TRUE(Sends(Frame(), test.expected, test.parameterKind));
            }
            s->Stop();
            Frame();
            c->SetScene(nullptr);
            mContext.mPlaybackSchedulers.clear();
            mContext.mChannels.clear();
        }
}

// Under the sound-data path frames still go idle: its bus step sends only changes that raise the playback
// state signal, and with bus data its reverb step reads only the bottom scene. A bus change ends the stretch.
TEST_F(SoundMainThreadTest, TheSoundDataPathLetsFramesGoIdle) {
    struct Installed {
        Installed() { MainThread::InstallLegacySoundDataPath(); }
        ~Installed() { MainThread::UninstallLegacySoundDataPath(); }
    } installed;
    mContext.mbHasMasterBusData = true;
    MainThread::Bus& bus = mContext.mBuses[Symbol("music")];
    bus.mName = String("music");
    PlaybackScheduler* s = mContext.PlaySoundHandle(EventParameters(Controller()));
    ASSERT_TRUE(Sends(Frame(), kPlayEvent));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Ids(Frame()), std::vector<Symbol>{kHeartbeat});
    // Settled: a write past the signal goes unseen, which shows the frames are being skipped.
    s->mpContents->mParams.mVolume = 0.25f;
    EXPECT_EQ(Ids(Frame()), std::vector<Symbol>{kHeartbeat});
    s->mpContents->mParams.mVolume = 1.0f;
    bus.VolumeAutomationCallback(0.5f);
    EXPECT_TRUE(Sends(Frame(), MainToAudio::ChangeBusParameter::kMessageId));
    mContext.mPlaybackSchedulers.clear();
    mContext.mChannels.clear();
}

// Frames with volume writes only, over many channels: a channel the audio side reports ended, one that
// ends by its controller and one started meanwhile leave every other channel's volume exact.
TEST_F(SoundMainThreadTest, VolumeOnlyFramesFollowChannelsComingAndGoing) {
    std::vector<PlaybackScheduler*> schedulers;
    std::vector<Ptr<PlaybackController>> controllers;
    for (int i = 0; i < 6; ++i) {
        controllers.push_back(Controller());
        if (i == 2) controllers.back()->SetContribution(0.5f);
        schedulers.push_back(mContext.PlaySoundHandle(EventParameters(controllers.back())));
    }
    Frame();
    const auto volumes = [&](float v) {
        for (PlaybackScheduler* s : schedulers)
            if (s->mpContents) s->mpContents->SetVolume(v);
        std::map<MainThreadChannelId, float> sent;
        for (const Received& m : Frame())
            if (m.id == MainToAudio::ChangeChannelParameter::kMessageId)
                sent[m.As<MainToAudio::ChangeChannelParameter>().mChannelId] = m.As<MainToAudio::ChangeChannelParameter>().mValue;
        return sent;
    };
    const auto channel = [&](int i) { return schedulers[i]->mPlayingChannels.at(0); };
    std::map<MainThreadChannelId, float> expected;
    for (int i = 0; i < 6; ++i) expected[channel(i)] = i == 2 ? 0.25f : 0.5f;
    EXPECT_EQ(volumes(0.5f), expected);

    Report(AudioToMain::ChannelStopped{channel(1), false});  // ended on the audio side
    DeliverReports();
    expected.erase(channel(1));
    for (auto& [id, v] : expected) v = id == channel(2) ? 0.5f * 0.75f : 0.75f;
    EXPECT_EQ(volumes(0.75f), expected);

    controllers[4]->ClearFlagBits(PlaybackController::eActive);  // ends by its controller
    PlaybackScheduler* late = mContext.PlaySoundHandle(EventParameters(Controller()));
    std::vector<Received> sent = Frame();
    EXPECT_TRUE(Sends(sent, MainToAudio::StopChannel::kMessageId));
    EXPECT_TRUE(Sends(sent, kPlayEvent));
    schedulers.push_back(late);
    Report(AudioToMain::ChannelStopped{channel(4), false});  // the audio side confirms the stop
    DeliverReports();
    expected.erase(channel(4));
    expected[late->mPlayingChannels.at(0)] = 0.5f;
    for (auto& [id, v] : expected) v = id == channel(2) ? 0.25f : 0.5f;
    EXPECT_EQ(volumes(0.5f), expected);
    for (auto& [id, v] : expected) v = id == channel(2) ? 0.5f * 0.75f : 0.75f;
    EXPECT_EQ(volumes(0.75f), expected);
}

// The volumes of channels that frames with volume writes only recompute go out beside those of channels
// updated in full, in key order; what does not fit in the queue goes the next frame, with nothing lost.
TEST_F(SoundMainThreadTest, VolumeOnlyFramesSendInKeyOrderAndKeepWhatDoesNotFit) {
    std::vector<MainThreadChannelId> ids;
    std::vector<PlaybackScheduler*> schedulers;
    for (int i = 0; i < 6; ++i) {
        PlaybackParameters p = EventParameters(Controller());
        p.mbDirect = i == 2 || i == 4;  // follows no controller: updated in full every frame
        schedulers.push_back(mContext.PlaySoundHandle(p));
        ids.push_back(schedulers.back()->mPlayingChannels.at(0));
    }
    Frame();
    const auto write = [&](float base) {
        for (int i = 0; i < 6; ++i) schedulers[i]->mpContents->SetVolume(base + 0.1f * static_cast<float>(i));
    };
    const auto volumes = [](const std::vector<Received>& sent) {
        std::vector<std::pair<MainThreadChannelId, float>> out;
        for (const Received& m : sent)
            if (m.id == MainToAudio::ChangeChannelParameter::kMessageId) {
                const auto p = m.As<MainToAudio::ChangeChannelParameter>();
                EXPECT_EQ(p.mKind, eChannelParameter_Volume);
                out.emplace_back(p.mChannelId, p.mValue);
            }
        return out;
    };
    const auto expected = [&](float base, std::initializer_list<int> channels) {
        std::vector<std::pair<MainThreadChannelId, float>> out;
        for (int i : channels) out.emplace_back(ids[i], base + 0.1f * static_cast<float>(i));
        return out;
    };
    write(0.2f);
    EXPECT_EQ(volumes(Frame()), expected(0.2f, {0, 1, 2, 3, 4, 5}));
    for (int i : {0, 1, 3, 5}) EXPECT_TRUE(mContext.mChannels.at(ids[i]).mbVolumeOnly) << i;

    // A changed bus sends the direct channel down the general path between the others.
    schedulers[2]->mpContents->mParams.mBus = Symbol("music");
    write(0.3f);
    EXPECT_EQ(volumes(Frame()), expected(0.3f, {0, 1, 2, 3, 4, 5}));

    // Room for the heartbeat and two volumes.
    MessageQueue* q = mAudio.GetThisThreadQueue();
    const uint32_t volumeSize = MessageQueue::MessageSize<MainToAudio::ChangeChannelParameter>();
    const uint32_t filler = q->GetCapacity() - q->GetUsed() - 2 * MessageQueue::kHeaderSize - 2 * volumeSize;
    std::vector<uint8_t> bytes(filler);
    ASSERT_TRUE(q->PushMessage(Symbol("Filler"), bytes.data(), filler));
    write(0.25f);
    EXPECT_EQ(volumes(Frame()), expected(0.25f, {0, 1}));
    EXPECT_EQ(volumes(Frame()), expected(0.25f, {2, 3, 4, 5}));
    EXPECT_EQ(Ids(Frame()), std::vector<Symbol>{kHeartbeat});
    write(0.2f);
    EXPECT_EQ(volumes(Frame()), expected(0.2f, {0, 1, 2, 3, 4, 5}));
}

// A step after the channel pass that erases channels (here the listener step) leaves none of them to be sent
// or kept, whether the pass staged their volumes or listed them dirty, with the queue full or not.
TEST_F(SoundMainThreadTest, ChannelsErasedAfterThePassAreNeitherSentNorKept) {
    static std::vector<MainThreadChannelId> erase;
    struct Hook {
        Hook() : saved(Context::smHooks.mpUpdateListener) {
            Context::smHooks.mpUpdateListener = [](Context& c, Context::UpdateContext&) {
                for (MainThreadChannelId id : erase) c.mChannels.erase(id);
                if (!erase.empty()) c.NoteChannelsChanged();
                erase.clear();
            };
        }
        ~Hook() { Context::smHooks.mpUpdateListener = saved; }
        void (*saved)(Context&, Context::UpdateContext&);
    } hook;
    for (const bool full : {false, true}) {
        SCOPED_TRACE(full ? "full queue" : "room");
        std::vector<PlaybackScheduler*> schedulers;
        std::vector<MainThreadChannelId> ids;
        for (int i = 0; i < 4; ++i) {
            PlaybackParameters p = EventParameters(Controller());
            p.mbDirect = i == 1;  // updated in full every frame: listed dirty, not staged
            schedulers.push_back(mContext.PlaySoundHandle(p));
            ids.push_back(schedulers.back()->mPlayingChannels.at(0));
        }
        Frame();
        for (PlaybackScheduler* s : schedulers) s->mpContents->SetVolume(0.5f);
        Frame();  // volume-only candidates from here on
        for (PlaybackScheduler* s : schedulers) s->mpContents->SetVolume(0.25f);
        erase = {ids[0], ids[1]};
        if (full) {
            MessageQueue* q = mAudio.GetThisThreadQueue();
            const uint32_t filler = q->GetCapacity() - q->GetUsed() - 2 * MessageQueue::kHeaderSize - 8;
            std::vector<uint8_t> bytes(filler);
            ASSERT_TRUE(q->PushMessage(Symbol("Filler"), bytes.data(), filler));
        }
        std::set<MainThreadChannelId> sent;
        for (int frame = 0; frame < 2; ++frame)
            for (const Received& m : Frame())
                if (m.id == MainToAudio::ChangeChannelParameter::kMessageId)
                    sent.insert(m.As<MainToAudio::ChangeChannelParameter>().mChannelId);
        EXPECT_EQ(sent, (std::set<MainThreadChannelId>{ids[2], ids[3]}));
        EXPECT_FALSE(mContext.IsValidChannel(ids[0]));
        EXPECT_FALSE(mContext.IsValidChannel(ids[1]));
        mContext.mPlaybackSchedulers.clear();
        mContext.mChannels.clear();
        mContext.NoteChannelsChanged();
    }
}

// Under the sound-data path too, frames with volume writes only recompute volumes and send them alone, but
// for a channel with a legacy snapshot, whose intensity that path sends beside its volume.
TEST_F(SoundMainThreadTest, VolumeOnlyFramesUnderTheSoundDataPath) {
    struct Installed {
        Installed() { MainThread::InstallLegacySoundDataPath(); }
        ~Installed() { MainThread::UninstallLegacySoundDataPath(); }
    } installed;
    PlaybackScheduler* a = mContext.PlaySoundHandle(EventParameters(Controller()));
    PlaybackScheduler* b = mContext.PlaySoundHandle(EventParameters(Controller()));
    const MainThreadChannelId idA = a->mPlayingChannels.at(0), idB = b->mPlayingChannels.at(0);
    Frame();
    mContext.mChannels.at(idB).mChannelData.mLegacySnapshotName = Symbol("duck.bussnapshot");
    using Sent = std::vector<std::tuple<MainThreadChannelId, int32_t, float>>;
    for (const float v : {0.5f, 0.75f}) {
        a->mpContents->SetVolume(v);
        b->mpContents->SetVolume(v);
        Sent sent;
        for (const Received& m : Frame())
            if (m.id == MainToAudio::ChangeChannelParameter::kMessageId) {
                const auto p = m.As<MainToAudio::ChangeChannelParameter>();
                sent.emplace_back(p.mChannelId, p.mKind, p.mValue);
            }
        EXPECT_EQ(sent, (Sent{{idA, eChannelParameter_Volume, v},
                              {idB, eChannelParameter_Volume, v},
                              {idB, eChannelParameter_SnapshotIntensity, v}}));
        EXPECT_TRUE(mContext.mChannels.at(idA).mbVolumeOnly);
    }
}

TEST_F(SoundMainThreadTest, FadesAndMovingTimeAreNeverIdle) {
    const Ptr<PlaybackController> c = Controller();
    mContext.PlaySoundHandle(EventParameters(c));
    PlaybackController::UpdatePlaybackControllers(0.01f, 0.01f);  // the step that only ends the start
    for (int i = 0; i < 3; ++i) Frame();
    // Game time racing ahead of the host clock leaves the sync window every frame.
    for (int i = 0; i < 3; ++i) {
        PlaybackController::UpdatePlaybackControllers(1.0f, 1.0f);
        EXPECT_TRUE(Sends(Frame(), MainToAudio::ChangeChannelParameter::kMessageId, eChannelParameter_Time)) << i;
    }
    for (int i = 0; i < 3; ++i) Frame();
    c->FadeOut(1.0f, PlaybackController::eFadeLinear);
    float last = 2.0f;
    for (int i = 0; i < 4; ++i) {
        PlaybackController::UpdatePlaybackControllers(0.2f, 0.2f);
        float volume = -1.0f;
        for (const Received& m : Frame())
            if (m.id == MainToAudio::ChangeChannelParameter::kMessageId &&
                m.As<MainToAudio::ChangeChannelParameter>().mKind == eChannelParameter_Volume)
                volume = m.As<MainToAudio::ChangeChannelParameter>().mValue;
        EXPECT_GE(volume, 0.0f) << "step " << i;
        EXPECT_LT(volume, last) << "step " << i;
        last = volume;
    }
}

// A channel's time estimate moves with the host clock even while nothing else changes: skipped frames must
// leave it where frames run one by one would (reset when it leaves the window, reset by every paused frame).
TEST_F(SoundMainThreadTest, SkippedFramesKeepTheTimeEstimate) {
    StillClock clock;
    TimeStamp::SetTimeSource(&clock);
    for (const bool volumes : {false, true})
    for (const bool paused : {false, true}) {
        SCOPED_TRACE(std::string(paused ? "paused" : "playing") + (volumes ? ", volume writes" : ", idle"));
        const Ptr<PlaybackController> c = Controller();
        c->SetTime(10.0f);
        if (paused) c->Pause();
        PlaybackScheduler* s = mContext.PlaySoundHandle(EventParameters(c));
        for (int i = 0; i < 3; ++i) Frame();
        // 0.8 s of frames with a stalled controller (skipped as idle, or updating only volumes): one by one,
        // the estimate leaves its window about half-way and restarts from 10, so the time set next lies
        // inside it (a paused channel restarts it every frame); an estimate that ran on unreset would send
        // that time.
        for (int i = 0; i < 8; ++i) {
            clock.Advance(0.1);
            if (volumes) s->mpContents->SetVolume(i % 2 != 0 ? 0.5f : 0.75f);
            Frame();
        }
        clock.Advance(0.1);
        if (paused) c->Play();
        c->SetTime(paused ? 10.05f : 10.35f);
        EXPECT_FALSE(Sends(Frame(), MainToAudio::ChangeChannelParameter::kMessageId, eChannelParameter_Time));
        mContext.mPlaybackSchedulers.clear();
        mContext.mChannels.clear();
    }
    TimeStamp::SetTimeSource(nullptr);
}

// The scene-wide steps against a scene of the test: listener glides and user-control volumes.
class SoundSceneStepsTest : public SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        TimeStamp::SetTimeSource(&mClock);
        mpContext = std::make_unique<Context>();
        mpRoom = MakeScene("Room");
        mCtx.mpScene = Ptr<Scene>(mpRoom);
    }
    void TearDown() override {
        mCtx.mpScene = nullptr;
        mpContext.reset();
        TimeStamp::SetTimeSource(nullptr);
        SceneFixture::TearDown();
    }
    // One step of frame time: the step runs and what it sent is read back.
    template <class Step>
    std::vector<Received> Run(Step step, double seconds = 0.05) {
        mClock.mTicks += static_cast<uint64_t>(seconds * 1e9);
        mCtx.mpMessageQueue = mAudio.GetThisThreadQueue();
        step(*mpContext, mCtx);
        EXPECT_TRUE(mAudio.Send());
        return Take(mAudio);
    }
    static void Place(const Ptr<Agent>& agent, const Vector3& position) {
        agent->GetNode()->mLocalXform.mTrans = position;
        agent->GetNode()->Invalidate();
    }

    StillClock mClock;
    MessageTransport mAudio{65536};
    std::unique_ptr<Context> mpContext;
    MainThread::ContextUpdateContext mCtx;
    Scene* mpRoom = nullptr;
};

TEST_F(SoundSceneStepsTest, ListenerJumpsGlideSmallMovesGoAtOnceAndTinyOnesNotAtAll) {
    Handle<PropertySet> listenerClass = Cached("listener_class.prop");
    SetOf(listenerClass)->SetKeyValue<float>(Symbol("Sound Listener - Max Move Distance Before Lerp"), 5.0f);
    Ptr<Agent> ear = mpRoom->CreateAgent("Ear", listenerClass);
    Ptr<Agent> player = mpRoom->CreateAgent("Player", Handle<PropertySet>());
    mpRoom->mAudioListenerAgentName = Symbol("Ear");
    mpRoom->SetAudioListenerAgent(String("Ear"));
    const auto x = [](const std::vector<Received>& sent) {
        std::vector<float> out;
        for (const Received& m : sent)
            if (m.id == MainToAudio::UpdateListener::kMessageId) out.push_back(m.As<MainToAudio::UpdateListener>().mPosition.x);
        return out;
    };
    const auto step = [](Context& c, MainThread::ContextUpdateContext& ctx) { MainThread::UpdateListener(c, ctx); };

    EXPECT_TRUE(x(Run(step)).empty());  // where it starts: nothing to say
    // A jump of 10 with at most 5 per frame glides over a quarter of a second.
    Place(ear, Vector3{10, 0, 0});
    std::vector<float> glide;
    for (int frame = 0; frame < 7; ++frame)
        for (float v : x(Run(step))) glide.push_back(v);
    ASSERT_EQ(glide.size(), 5u);
    for (size_t i = 0; i < glide.size(); ++i) EXPECT_NEAR(glide[i], 2.0f * float(i + 1), 1e-4f);
    // A long frame still counts at most 0.05 s of the glide.
    Place(ear, Vector3{0, 0, 0});
    EXPECT_NEAR(x(Run(step, 1.0))[0], 8.0f, 1e-4f);
    for (int frame = 0; frame < 4; ++frame) (void)Run(step);
    // A move of 3 goes at once; one under 0.01 not at all.
    Place(ear, Vector3{3, 0, 0});
    EXPECT_EQ(x(Run(step)), std::vector<float>{3.0f});
    Place(ear, Vector3{3.005f, 0, 0});
    EXPECT_TRUE(x(Run(step)).empty());
    // A max move of 0 never glides: a jump of 20 goes at once.
    SetOf(listenerClass)->SetKeyValue<float>(Symbol("Sound Listener - Max Move Distance Before Lerp"), 0.0f);
    Place(ear, Vector3{23, 0, 0});
    EXPECT_EQ(x(Run(step)), std::vector<float>{23.0f});
    EXPECT_TRUE(x(Run(step)).empty());

    // Losing the player origin sends one message with the flag cleared.
    mpRoom->SetAudioPlayerOriginAgent(String("Player"));
    std::vector<Received> sent = Run(step);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0].As<MainToAudio::UpdateListener>().mbPlaceFromPlayerOrigin);
    mpRoom->SetAudioPlayerOriginAgent(String());
    sent = Run(step);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_FALSE(sent[0].As<MainToAudio::UpdateListener>().mbPlaceFromPlayerOrigin);
    EXPECT_TRUE(Run(step).empty());
}

float gStepUserVolumes[5] = {1, 1, 1, 1, 1};
bool gStepVoiceMute = false;

TEST_F(SoundSceneStepsTest, UserVolumesAndTheVoiceMuteAreSentOnlyWhenTheyChange) {
    const AudioEngineValues values{[](int32_t group) { return gStepUserVolumes[group]; }, nullptr, nullptr, nullptr,
                                   nullptr, [] { return gStepVoiceMute; }};
    const AudioEngineValues* saved = AudioEngineValues::spValues;
    AudioEngineValues::spValues = &values;
    MainThread::Bus buses[5];
    for (int32_t t = 0; t < 5; ++t) {
        buses[t].miUserControlIndex = t;
        mpContext->mUserControlBuses[t] = &buses[t];
    }
    mpContext->mbEventSystemActive = true;
    const auto step = [](Context& c, MainThread::ContextUpdateContext& ctx) { MainThread::UpdateUserControlBuses(c, ctx); };

    EXPECT_TRUE(Run(step).empty());  // 1.0 when announced: nothing
    gStepUserVolumes[1] = 1.0f - 1e-6f;
    EXPECT_TRUE(Run(step).empty());
    gStepUserVolumes[1] = 0.5f;
    gStepUserVolumes[2] = 0.25f;  // the event system mixes voices itself
    gStepVoiceMute = true;
    std::vector<Received> sent = Run(step);
    ASSERT_EQ(sent.size(), 2u);
    const auto volume = sent[0].As<MainToAudio::AdjustUserControlVolume>();
    EXPECT_EQ(volume.mType, eUserControl_Music);
    EXPECT_FLOAT_EQ(volume.mVolumePercent, 0.5f);
    EXPECT_EQ(sent[1].id, MainToAudio::OverrideMuteUserControlBus::kMessageId);
    EXPECT_TRUE(sent[1].As<MainToAudio::OverrideMuteUserControlBus>().mbMute);
    EXPECT_TRUE(Run(step).empty());

    for (float& v : gStepUserVolumes) v = 1.0f;
    gStepVoiceMute = false;
    for (MainThread::Bus*& slot : mpContext->mUserControlBuses) slot = nullptr;
    AudioEngineValues::spValues = saved;
}


Camera* gStepViewCamera = nullptr;

TEST_F(SoundSceneStepsTest, TheReverbSnapshotFollowsTheBottomSceneAndOnlyItsVolumeTheIntensity) {
    Handle<PropertySet> verbClass = Cached("verb_class.prop");
    SetOf(verbClass)->SetKeyValue<float>(Symbol("Sound Reverb - Intensity"), 0.5f);
    Ptr<Agent> verb = mpRoom->CreateAgent("Verb", verbClass);
    Camera camera;
    camera.mpScene = Ptr<Scene>(mpRoom);
    Scene::spGetViewCamera = [](const Scene*) { return gStepViewCamera; };
    const auto step = [](Context& c, MainThread::ContextUpdateContext& ctx) { MainThread::UpdateReverbEventSystem(c, ctx); };
    const auto playing = [&]() -> PlaybackScheduler* {
        auto it = mpContext->mPlaybackSchedulers.find(mpContext->mSceneSound.mReverbSchedulerId);
        return it == mpContext->mPlaybackSchedulers.end() || !it->second.mpContents ? nullptr : &it->second;
    };

    // No reverb agent and no override: nothing plays.
    (void)Run(step);
    EXPECT_EQ(playing(), nullptr);
    EXPECT_TRUE(mpContext->mPlaybackSchedulers.empty());

    gStepViewCamera = &camera;
    camera.SetAudioReverbEventSnapshotOverride(Symbol("{snapshot-a}"));
    mpRoom->mAudioReverbAgentName = Symbol("Verb");
    (void)Run(step);
    PlaybackScheduler* first = playing();
    ASSERT_NE(first, nullptr);
    const MainThreadChannelId firstId = first->mId;
    EXPECT_EQ(first->mpContents->mParams.mHandle.mEventName.mEventGuid, Symbol("{snapshot-a}"));
    EXPECT_TRUE(first->mpContents->mParams.mbDirect);
    EXPECT_FLOAT_EQ(first->mpContents->mParams.mVolume, 0.5f);

    // The intensity alone changes the volume, not the snapshot; so does the same snapshot in the next scene.
    SetOf(verbClass)->SetKeyValue<float>(Symbol("Sound Reverb - Intensity"), 0.25f);
    (void)Run(step);
    ASSERT_NE(playing(), nullptr);
    EXPECT_EQ(playing()->mId, firstId);
    EXPECT_FLOAT_EQ(playing()->mpContents->mParams.mVolume, 0.25f);
    Scene* next = MakeScene("Next");
    camera.mpScene = Ptr<Scene>(next);
    mCtx.mpScene = Ptr<Scene>(next);
    (void)Run(step);
    ASSERT_NE(playing(), nullptr);
    EXPECT_EQ(playing()->mId, firstId);
    EXPECT_FLOAT_EQ(playing()->mpContents->mParams.mVolume, 1.0f);  // no reverb agent there

    // Another snapshot replaces it; no scene stops it.
    camera.SetAudioReverbEventSnapshotOverride(Symbol("{snapshot-b}"));
    (void)Run(step);
    ASSERT_NE(playing(), nullptr);
    EXPECT_NE(playing()->mId, firstId);
    EXPECT_FALSE(mpContext->mPlaybackSchedulers.at(firstId).mpContents);
    mCtx.mpScene = nullptr;
    (void)Run(step);
    EXPECT_EQ(playing(), nullptr);
    EXPECT_EQ(mpContext->mSceneSound.mReverbSchedulerId, -1);

    gStepViewCamera = nullptr;
    Scene::spGetViewCamera = nullptr;
    camera.mpScene = nullptr;
    mpContext->mPlaybackSchedulers.clear();
    mpContext->mChannels.clear();
}

}  // namespace
