// The sound system as the engine sees it: start-up (stepped audio context over an offline runtime, a refused
// runtime, a silent audio side), the call forms against a scripted audio thread, playing, channel ids and
// their holders, event and dialog banks, and plays that travel through the stepped audio context.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "animation/AnimatedValueInterface.h"
#include "animation/PlaybackController.h"
#include "audio/SoundSystemUtil.h"
#include "chore/ChoreInst.h"
#include "chore/ChoreResource.h"
#include "foundation/memory/AsyncHeap.h"
#include "foundation/threads/Thread.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaIntrinsicOperations.h"
#include "reflection/ObjData.h"
#include "resource/HandleBase.h"
#include "resource/HandleObjectInfoCache.h"
#include "scene/Agent.h"
#include "scene/Scene.h"
#include "sound/SoundData.h"
#include "sound/SoundEventData.h"
#include "sound/system/SoundSystem.h"
#include "sound/system/SoundSystemImplementation.h"
#include "../support/ObjectCacheSupport.h"

using namespace SoundSystemInternal;
using namespace SoundSystemInternal::Messages;

namespace {

struct Message {
    Symbol id;
    std::vector<uint8_t> bytes;
    template <class T>
    T As() const {
        return ReadPayload<T>(bytes.data());
    }
};

// The messages waiting in a queue (not taken).
std::vector<Message> Waiting(const MessageQueue& queue) {
    std::vector<Message> out;
    Symbol id;
    const void* cursor = nullptr;
    while (queue.PopMessage(id, &cursor)) {
        const auto* p = static_cast<const uint8_t*>(cursor);
        out.push_back({id, std::vector<uint8_t>(p, p + MessageQueue::PayloadLength(cursor))});
    }
    return out;
}

int Count(const std::vector<Message>& messages, const Symbol& id) {
    int n = 0;
    for (const Message& m : messages) n += m.id == id;
    return n;
}

// Runtime start-up: the test may refuse it.
bool gRefuseRuntime = false;
bool RuntimeHook(AudioRuntime::System*, void*) {
    return !gRefuseRuntime;
}

// Banks: every bank is found in "sound" except the missing ones; wave maps come from the test's table.
std::map<Symbol, std::map<Symbol, float>> gWaveMaps;
std::vector<Symbol> gWaveMapLoads;
bool LocateBank(const Symbol& bank, Symbol* location) {
    if (bank == Symbol("missing.bank")) return false;
    *location = Symbol("sound");
    return true;
}
Ptr<SoundBankWaveMap> LoadWaveMap(const Symbol& name) {
    gWaveMapLoads.push_back(name);
    auto it = gWaveMaps.find(name);
    if (it == gWaveMaps.end()) return {};
    Ptr<SoundBankWaveMap> map(new SoundBankWaveMap());
    for (const auto& [key, length] : it->second) map->mWaveMap[key].fLengthSeconds = length;
    return map;
}

// Cached sound-file lengths by name (absent: not cached).
std::map<Symbol, float> gCachedLengths;
float CachedLength(const HandleBase& handle) {
    auto it = gCachedLengths.find(handle.GetObjectName());
    return it == gCachedLengths.end() ? 0.0f : it->second;
}

// The start-up of a silent audio side answers InitComplete from the first poll.
void AnswerInitComplete(AudioThread::Context&, void*) {
    MainThread::Context& main = SoundSystem::Get()->GetImplementation().mMainContext;
    MessageTransport& toMain = main.GetInboundTransport();
    if (!main.mbInitComplete && toMain.GetThisThreadQueue()->IsEmpty() && toMain.IsReadyToSend()) {
        (void)toMain.GetThisThreadQueue()->Push(AudioToMain::InitComplete{false, false, false});
        toMain.Send();
    }
}

class SoundSystemTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Meta::MetaSerialize_InitializeIntrinsicsAsync();
        Meta::MetaEquivalence_InitializeIntrinsics();
        if (!AsyncHeap::IsInitialized()) AsyncHeap::Initialize();
        Thread::IsMainThread();
    }
    void SetUp() override {
        for (float& c : kDefaultContribution) c = 1.0f;
        HandleObjectInfoCache::Create();
        HandleBase::Initialize();
        mSavedStartUp = SoundSystem::smStartUp;
        mSavedSoundDataAccess = SoundSystem::smSoundDataAccess;
        SoundSystem::smStartUp.mMode = SoundSystem::StartUp::eStepped;
        SoundSystem::smStartUp.mRuntimeOutput = AudioRuntime::kOutputOffline;
        SoundSystem::smStartUp.mWaitBoundSeconds = 0.2;
        SoundSystem::smStartUp.mpRuntimeHook = &RuntimeHook;
        SoundSystem::smSoundDataAccess.mpGetCachedLength = &CachedLength;
        SoundSystem::Implementation::smLoadWaveMap = &LoadWaveMap;
    }
    void TearDown() override {
        mControllers.clear();
        mCached.clear();
        SoundSystem::Shutdown();
        PlaybackController::GarbageCollect();
        SoundSystem::smStartUp = mSavedStartUp;
        SoundSystem::smSoundDataAccess = mSavedSoundDataAccess;
        SoundSystem::Implementation::smLoadWaveMap = nullptr;
        SoundSystem::Implementation::mbUpdateSoundEventBankMaps = false;
        gRefuseRuntime = false;
        gWaveMaps.clear();
        gWaveMapLoads.clear();
        gCachedLengths.clear();
        HandleBase::Shutdown();
        testsupport::EmptyAndDestroyObjectCache();
    }

    SoundSystem& Start() {
        SoundSystem::Initialize();
        SoundSystem* system = SoundSystem::Get();
        EXPECT_NE(system, nullptr);
        system->GetImplementation().mMainContext.mBankResources.mpLocate = &LocateBank;
        return *system;
    }
    static SoundSystem::Implementation& Impl() { return SoundSystem::Get()->GetImplementation(); }
    // The frame batch waiting for the next update, and the command queue.
    static std::vector<Message> FrameBatch() {
        return Waiting(*Impl().mAudioContext.GetInboundTransport().GetThisThreadQueue());
    }

    // The cached object of that name (made on first use).
    template <class T>
    PlayableHandle Cached(const char* name) {
        auto found = mCached.find(name);
        if (found != mCached.end()) return PlayableHandle(found->second);
        const MetaClassDescription* type = MetaClassDescription_Typed<T>::GetMetaClassDescription();
        HandleBase handle = HandleObjectInfoCache::smSingleton->AddCachedObject(
            ResourceAddress(Symbol(name), ResourceAddress::kCache), type->New(), type);
        mCached.emplace(name, handle);
        return PlayableHandle(handle);
    }
    Ptr<PlaybackController> Controller(float length = 100.0f) {
        Ptr<PlaybackController> c(new PlaybackController());
        c->SetLength(length);
        mControllers.push_back(c);
        return c;
    }

    SoundSystem::StartUp mSavedStartUp;
    SoundSystem::SoundDataAccess mSavedSoundDataAccess;
    std::map<std::string, HandleBase> mCached;
    std::vector<Ptr<PlaybackController>> mControllers;
};

// ---------------------------------------------------------------------------------------------------------
// Start-up

TEST_F(SoundSystemTest, StartUpMakesOneInstanceKeepsAnEarlyBankMapRequestAndReadsTheMixer) {
    SoundSystem::UpdateSoundEventBankMaps();  // no instance yet: remembered
    SoundSystem& system = Start();
    EXPECT_FALSE(system.IsDisabled());
    EXPECT_TRUE(Impl().mMainContext.mbInitComplete);
    EXPECT_TRUE(Impl().mMainContext.mbEventBankMapsChanged);
    SoundSystem::Initialize();
    EXPECT_EQ(SoundSystem::Get(), &system);
    EXPECT_EQ(SoundSystemInternalInterface::Get(), &system.GetInternalInterface());

    EXPECT_EQ(system.GetInternalInterface().GetMixerSampleRate(), 48000);
    EXPECT_EQ(system.GetInternalInterface().GetMixerOutputChannelCount(), 2);
    EXPECT_EQ(system.GetInternalInterface().GetEventDisplayName(Symbol("{guid}")), Symbol("{guid}"));
    // The playback defaults of sound files are named, not loaded.
    EXPECT_EQ(SoundSystemInternal::hDefaultSoundDataProps.GetObjectName(), Symbol("module_sound_data.prop"));

    SoundSystem::Shutdown();
    EXPECT_EQ(SoundSystem::Get(), nullptr);
    EXPECT_EQ(SoundSystemInternalInterface::Get(), nullptr);
    EXPECT_EQ(SoundSystemInternal::hDefaultSoundDataProps.GetObjectName(), Symbol());
}

TEST_F(SoundSystemTest, ARefusedRuntimeDisablesEveryOperation) {
    gRefuseRuntime = true;
    SoundSystem& system = Start();
    ASSERT_TRUE(system.IsDisabled());
    SoundSystemInternalInterface& internal = system.GetInternalInterface();

    EXPECT_EQ(internal.GetSoundLength(Symbol("a.wav"), Symbol("sound"), false), 0.0f);
    float length = -1.0f;
    EXPECT_FALSE(internal.GetEventLength(Symbol("{guid}"), &length));
    const SoundSystem::PlayResult played = system.PlaySoundHandle(Cached<SoundData>("a.wav"), {});
    EXPECT_EQ(played.mpController, nullptr);
    EXPECT_EQ(played.mChannelId, -1);
    system.Mute(true);
    system.Pause(true);
    internal.QueueSoundDataForPreload(1, Symbol("a.wav"), Symbol("sound"), 0.0f, -1.0f);
    internal.UnloadSoundData(Symbol("a.wav"), Symbol("sound"));
    internal.WaitForPreloads();
    system.LoadDialogSoundBank(Symbol("Hero"), Symbol("x.bank"));
    EXPECT_EQ(system.GetGuidSymbolForEventByDisplayName(Symbol("event:/Door")), Symbol());
    system.Update();

    // Nothing was pushed on either transport.
    EXPECT_TRUE(Impl().mAudioContext.GetInboundTransport().GetThisThreadQueue()->IsEmpty());
    EXPECT_TRUE(Impl().mAudioContext.GetInboundControlTransport().GetThisThreadQueue()->IsEmpty());
    EXPECT_TRUE(Impl().mAudioContext.GetInboundControlTransport().IsReadyToSend());
    EXPECT_TRUE(gWaveMapLoads.empty());
}

// Without an audio thread (the stepped context runs on this thread) the work runs at once and no
// Synchronize is sent: nobody would answer it.
TEST_F(SoundSystemTest, WithoutTheAudioThreadASynchronizeRunsItsWorkDirectly) {
    SoundSystem& system = Start();
    ASSERT_FALSE(system.IsDisabled());
    MessageTransport& control = Impl().mAudioContext.GetInboundControlTransport();
    int runs = 0;
    EXPECT_TRUE(Impl().RunWhileAudioParked([&] { ++runs; }));
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(control.GetThisThreadQueue()->IsEmpty());
    EXPECT_TRUE(control.IsReadyToSend());
}

TEST_F(SoundSystemTest, AnAudioSideThatNeverAnswersDisablesSoundAfterTheBoundWithOneLine) {
    SoundSystem::smStartUp.mMode = SoundSystem::StartUp::eExternal;
    SoundSystem::smStartUp.mWaitBoundSeconds = 0.05;
    testing::internal::CaptureStderr();
    SoundSystem& system = Start();
    system.Mute(true);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(system.IsDisabled());
    EXPECT_NE(said.find("sound is off"), std::string::npos) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
}

TEST_F(SoundSystemTest, TheRealAudioThreadStartsAnswersEveryCallFormAndStops) {
    SoundSystem::smStartUp.mMode = SoundSystem::StartUp::eThread;
    SoundSystem::smStartUp.mWaitBoundSeconds = 5.0;
    SoundSystem& system = Start();
    ASSERT_FALSE(system.IsDisabled());
    for (int round = 0; round < 20; ++round) {
        system.Mute(round % 2 == 0);
        EXPECT_EQ(system.GetGuidSymbolForEventByDisplayName(Symbol("event:/Nowhere")), Symbol());
        system.SetAudioThreadPauseThreshold(1.0f);
        system.Update();
    }
    system.GetInternalInterface().WaitForPreloads();
    EXPECT_FALSE(system.IsDisabled());
}

TEST_F(SoundSystemTest, WaitForPreloadsReturnsWhenTheAudioSideIsDoneAndGivesUpAfterTheBound) {
    SoundSystem& stepped = Start();
    stepped.GetInternalInterface().WaitForPreloads();  // nothing queued: done at once
    SoundSystem::Shutdown();

    // An audio side that answers its start-up but never takes a command.
    SoundSystem::smStartUp.mMode = SoundSystem::StartUp::eExternal;
    SoundSystem::smStartUp.mpServeAudio = &AnswerInitComplete;
    SoundSystem::smStartUp.mWaitBoundSeconds = 0.05;
    SoundSystem& silent = Start();
    ASSERT_FALSE(silent.IsDisabled());
    testing::internal::CaptureStderr();
    silent.GetInternalInterface().WaitForPreloads();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("preloads did not finish"), std::string::npos) << said;
}

// ---------------------------------------------------------------------------------------------------------
// Call forms against a scripted audio thread

// The audio side on its own thread: answers SoundLength with mLength (or drops it unanswered), counts Mute,
// and parks in Synchronize.
class ScriptedAudioSide {
public:
    explicit ScriptedAudioSide(AudioThread::Context& audio) : mControl(audio.GetInboundControlTransport()) {
        mThread = std::thread([this] { Run(); });
    }
    ~ScriptedAudioSide() {
        mbQuit.store(true);
        mThread.join();
    }

    std::atomic<float> mLength{2.5f};
    std::atomic<bool> mbAnswer{true};
    std::atomic<bool> mbParked{false};
    std::atomic<int> mMutes{0};

private:
    void Run() {
        while (!mbQuit.load()) {
            const MessageQueue* queue = mControl.Receive();
            if (queue == nullptr) {
                std::this_thread::yield();
                continue;
            }
            Symbol id;
            const void* cursor = nullptr;
            while (queue->PopMessage(id, &cursor)) {
                if (id == MainToAudio::Query::SoundLength::kMessageId) {
                    const auto m = ReadPayload<MainToAudio::Query::SoundLength>(cursor);
                    if (mbAnswer.load())
                        AnswerQuery(m.mpReply, mLength.load());
                    else
                        m.mpReply->Release();  // dropped unanswered
                } else if (id == MainToAudio::MuteSystem::kMessageId) {
                    ++mMutes;
                } else if (id == Bidi::Synchronize::kMessageId) {
                    const auto m = ReadPayload<Bidi::Synchronize>(cursor);
                    mbParked.store(true);
                    AnswerQuery(m.mpReply, true);
                    EnterCriticalSection(m.mpLock);
                    mbParked.store(false);
                    LeaveCriticalSection(m.mpLock);
                    DeleteCriticalSection(m.mpLock);
                    delete m.mpLock;
                }
            }
        }
    }

    MessageTransport& mControl;
    std::atomic<bool> mbQuit{false};
    std::thread mThread;
};

TEST_F(SoundSystemTest, CallFormsAgainstAScriptedAudioThread) {
    SoundSystem::smStartUp.mMode = SoundSystem::StartUp::eExternal;
    SoundSystem::smStartUp.mpServeAudio = &AnswerInitComplete;
    SoundSystem& system = Start();
    ASSERT_FALSE(system.IsDisabled());
    SoundSystem::smStartUp.mpServeAudio = nullptr;  // from now on the scripted thread serves
    SoundSystem::smStartUp.mWaitBoundSeconds = 5.0;
    MessageTransport& control = Impl().mAudioContext.GetInboundControlTransport();
    ScriptedAudioSide side(Impl().mAudioContext);

    // Many rounds, so that the thread sanitizer sees the hand-overs interleave.
    for (int round = 0; round < 200; ++round) {
        side.mLength.store(0.5f * float(round));
        EXPECT_EQ(system.GetInternalInterface().GetSoundLength(Symbol("a.wav"), Symbol("sound"), false),
                  0.5f * float(round));

        system.Mute(round % 2 == 0);
        EXPECT_TRUE(control.IsReadyToSend());  // the batch was taken before the send returned

        bool parkedInside = false;
        EXPECT_TRUE(Impl().RunWhileAudioParked([&] { parkedInside = side.mbParked.load(); }));
        EXPECT_TRUE(parkedInside);
    }

    // Every mute arrived (the last one is handled just after its batch was taken).
    for (int wait = 0; wait < 5000 && side.mMutes.load() < 200; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(side.mMutes.load(), 200);

    // An unanswered query gives its neutral answer once the bound has passed.
    SoundSystem::smStartUp.mWaitBoundSeconds = 0.05;
    side.mbAnswer.store(false);
    EXPECT_EQ(system.GetInternalInterface().GetSoundLength(Symbol("a.wav"), Symbol("sound"), false), 0.0f);
    EXPECT_FALSE(system.IsDisabled());
}

// A full queue: an immediate send hands over what waits and pushes again; a frame message waits in the
// overflow list for the next frame. The audio side here takes batches on the waits' polls.
std::vector<Symbol> gTakenControl;
void TakeControlBatches(AudioThread::Context& audio, void*) {
    AnswerInitComplete(audio, nullptr);
    if (const MessageQueue* queue = audio.GetInboundControlTransport().Receive())
        for (const Message& m : Waiting(*queue)) gTakenControl.push_back(m.id);
}

TEST_F(SoundSystemTest, AFullQueueLosesNothing) {
    SoundSystem::smStartUp.mMode = SoundSystem::StartUp::eExternal;
    SoundSystem::smStartUp.mpServeAudio = &TakeControlBatches;
    SoundSystem& system = Start();
    ASSERT_FALSE(system.IsDisabled());
    gTakenControl.clear();

    MessageTransport& control = Impl().mAudioContext.GetInboundControlTransport();
    while (control.GetThisThreadQueue()->Push(MainToAudio::PauseSystem{false})) {
    }
    MessageTransport& frame = Impl().mAudioContext.GetInboundTransport();
    while (frame.GetThisThreadQueue()->Push(MainToAudio::Heartbeat{})) {
    }

    testing::internal::CaptureStderr();
    system.Mute(true);
    system.GetInternalInterface().UnloadSoundData(Symbol("a.wav"), Symbol("sound"));
    system.GetInternalInterface().UnloadSoundData(Symbol("b.wav"), Symbol("sound"));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 2) << said;  // once per queue

    ASSERT_FALSE(gTakenControl.empty());
    EXPECT_EQ(gTakenControl.back(), MainToAudio::MuteSystem::kMessageId);
    EXPECT_EQ(Impl().mOverflow.size(), 2u);

    // This frame hands the full batch over; the next one carries the waiting unloads, in order.
    system.Update();
    ASSERT_NE(frame.Receive(), nullptr);
    system.Update();
    const MessageQueue* next = frame.Receive();
    ASSERT_NE(next, nullptr);
    std::vector<Symbol> unloaded;
    for (const Message& m : Waiting(*next))
        if (m.id == MainToAudio::UnloadSoundData::kMessageId)
            unloaded.push_back(m.As<MainToAudio::UnloadSoundData>().mKey.mName);
    EXPECT_EQ(unloaded, (std::vector<Symbol>{Symbol("a.wav"), Symbol("b.wav")}));
    EXPECT_TRUE(Impl().mOverflow.empty());
}

// ---------------------------------------------------------------------------------------------------------
// Playing

TEST_F(SoundSystemTest, PlayingFillsTheControllerAndTheRequest) {
    SoundSystem& system = Start();
    gCachedLengths[Symbol("cached.wav")] = 2.5f;

    struct Case {
        const char* what;
        PlayableHandle handle;
        bool played;
    };
    const Case kinds[] = {
        {"nothing", PlayableHandle(), false},
        {"event by name",
         PlayableHandle(SoundEventNameBase(Symbol("{guid}"), SoundEventNameBase::eSoundEvent)), false},
        {"sound file", Cached<SoundData>("cached.wav"), true},
        {"event", Cached<SoundEventData>("{event}"), true},
    };
    for (const Case& c : kinds) {
        const SoundSystem::PlayResult r = system.PlaySoundHandle(c.handle, {});
        EXPECT_EQ(r.mpController != nullptr, c.played) << c.what;
        EXPECT_EQ(r.mChannelId >= 0, c.played) << c.what;
    }

    // A cached sound file: its length, its name, started, no length query.
    const SoundSystem::PlayResult cached = system.PlaySoundHandle(Cached<SoundData>("cached.wav"), {});
    ASSERT_NE(cached.mpController, nullptr);
    EXPECT_EQ(cached.mpController->mLength, 2.5f);
    EXPECT_EQ(cached.mpController->mName, Symbol("cached.wav"));
    EXPECT_TRUE(cached.mpController->IsActive());
    EXPECT_EQ(Count(FrameBatch(), MainToAudio::QueryAsyncSoundDataLength::kMessageId), 0);

    // An uncached one: the placeholder length and one query in the frame batch.
    const SoundSystem::PlayResult uncached = system.PlaySoundHandle(Cached<SoundData>("new.wav"), {});
    EXPECT_EQ(uncached.mpController->mLength, 1000.0f);
    const std::vector<Message> batch = FrameBatch();
    ASSERT_EQ(Count(batch, MainToAudio::QueryAsyncSoundDataLength::kMessageId), 1);
    for (const Message& m : batch) {
        if (m.id == MainToAudio::QueryAsyncSoundDataLength::kMessageId) {
            EXPECT_EQ(m.As<MainToAudio::QueryAsyncSoundDataLength>().mKey.mName, Symbol("new.wav"));
        }
    }
    EXPECT_TRUE(
        Impl().mMainContext.mPlaybackSchedulers.at(uncached.mChannelId).mpContents->mParams.mbLengthPending);

    // A supplied controller keeps its length and name, takes flags, loop and a contribution below 1.
    Ptr<PlaybackController> mine = Controller(7.0f);
    mine->SetName(Symbol("mine"));
    mine->SetContribution(0.3f);
    SoundSystem::PlayParameters p;
    p.mpController = mine;
    p.mControllerFlags = PlaybackController::eVoice;
    p.mbLoop = true;
    p.mbPlay = false;
    const SoundSystem::PlayResult supplied = system.PlaySoundHandle(Cached<SoundData>("cached.wav"), p);
    EXPECT_EQ(supplied.mpController, mine);
    EXPECT_EQ(mine->mLength, 7.0f);
    EXPECT_EQ(mine->mName, Symbol("mine"));
    EXPECT_FLOAT_EQ(mine->mContribution, 0.3f);  // 1.0 is not applied
    EXPECT_NE(mine->mFlags.mFlags & PlaybackController::eVoice, 0);
    EXPECT_NE(mine->mFlags.mFlags & PlaybackController::eLoop, 0);
    EXPECT_FALSE(mine->IsActive());  // not started
    p.mfContribution = 0.5f;
    system.PlaySoundHandle(Cached<SoundData>("cached.wav"), p);
    EXPECT_FLOAT_EQ(mine->mContribution, 0.5f);

    // Fade-in: linear over the time given.
    SoundSystem::PlayParameters fade;
    fade.mfFadeInTime = 0.5f;
    const SoundSystem::PlayResult faded = system.PlaySoundHandle(Cached<SoundData>("cached.wav"), fade);
    EXPECT_NE(faded.mpController->mFlags.mFlags & PlaybackController::eFadingIn, 0);
    EXPECT_FLOAT_EQ(faded.mpController->mFadeDuration, 0.5f);
    EXPECT_EQ(faded.mpController->mFadeStyle, PlaybackController::eFadeLinear);

    // Ids increase.
    EXPECT_LT(cached.mChannelId, uncached.mChannelId);
    EXPECT_LT(uncached.mChannelId, supplied.mChannelId);

    // The setters write the scheduler's contents; an unknown id is ignored.
    system.SetChannelExtraPitch(faded.mChannelId, 1.5f);
    system.SetChannelEventParameter(faded.mChannelId, Symbol("Speed"), 3.0f);
    system.SetChannelTimelinePosition(faded.mChannelId, 4.0f);
    system.GetInternalInterface().OverrideChannel3dMinMaxDistance(faded.mChannelId, 1.0f, 9.0f);
    system.SetChannelExtraPitch(12345, 9.0f);
    const MainThread::ChannelContents& contents =
        *Impl().mMainContext.mPlaybackSchedulers.at(faded.mChannelId).mpContents;
    EXPECT_EQ(contents.mPitchScale, 1.5f);
    EXPECT_EQ(contents.mOverrideParameters.at(Symbol("Speed")), 3.0f);
    EXPECT_EQ(contents.mStartTime, 4.0f);
    EXPECT_EQ(contents.mMinDistance, 1.0f);
    EXPECT_EQ(contents.mMaxDistance, 9.0f);
    EXPECT_EQ(system.GetChannelTimelinePosition(12345), 0.0f);
}

// ---------------------------------------------------------------------------------------------------------
// Ids and holders

TEST_F(SoundSystemTest, ChannelIdsAndHolders) {
    SoundSystem& system = Start();
    gCachedLengths[Symbol("a.wav")] = 10.0f;

    const SoundSystem::PlayResult first = system.PlaySoundHandle(Cached<SoundData>("a.wav"), {});
    EXPECT_EQ(first.mChannelId, 0);
    EXPECT_EQ(SoundSystem::GetChannelIdFromController(first.mpController.get()), 0);
    EXPECT_EQ(SoundSystem::GetChannelIdFromController(nullptr), -1);
    EXPECT_EQ(SoundSystem::GetChannelIdFromController(Controller().get()), -1);

    // The frame starts the scheduler's channel; stopping that channel leaves the scheduler playing.
    system.Update();
    const MainThread::PlaybackScheduler& scheduler = Impl().mMainContext.mPlaybackSchedulers.at(0);
    ASSERT_EQ(scheduler.mPlayingChannels.size(), 1u);
    const int channel = scheduler.mPlayingChannels.begin()->second;
    EXPECT_TRUE(system.IsValidChannel(channel));
    system.StopChannel(channel);
    EXPECT_TRUE(Impl().mMainContext.GetChannel(channel) == nullptr ||
                Impl().mMainContext.GetChannel(channel)->mChannelData.mbStopped);
    EXPECT_NE(scheduler.mpContents, nullptr);
    EXPECT_FALSE(system.IsValidChannel(4242));
    system.StopChannel(4242);  // ignored

    // Dropping the controller's object data stops the scheduler.
    first.mpController->FreeOwnedObjects();
    EXPECT_EQ(scheduler.mpContents, nullptr);

    // An internal play that asks for no holder leaves the controller's object data alone.
    Ptr<PlaybackController> bare = Controller();
    PlaybackParameters record;
    record.mHandle = Cached<SoundData>("a.wav");
    record.mpController = bare;
    record.mbDoNotAttachHolder = true;
    EXPECT_GT(system.PlaySoundHandle(record), 0);
    EXPECT_EQ(bare->GetNumOwnedObjects(), 0);
    record.mbDoNotAttachHolder = false;
    const int held = system.PlaySoundHandle(record);
    EXPECT_EQ(bare->GetNumOwnedObjects(), 1);
    EXPECT_EQ(SoundSystem::GetChannelIdFromController(bare.get()), held);

    // A holder that outlives the sound system stops nothing.
    SoundSystem::Shutdown();
    bare->FreeOwnedObjects();
}

// ---------------------------------------------------------------------------------------------------------
// Banks

TEST_F(SoundSystemTest, EventBanksAndDialogBanks) {
    SoundSystem& system = Start();
    Impl().mMainContext.mbEventSystemActive = true;

    // An event bank request holds readiness back until the next frame.
    EXPECT_TRUE(system.IsReady());
    system.LoadEventBank(Symbol("music.bank"), Symbol("Scene"));
    EXPECT_FALSE(system.IsReady());
    system.Update();
    EXPECT_TRUE(system.IsReady());
    system.UnloadAllEventBanks(Symbol("Nobody"));
    EXPECT_EQ(Impl().mMainContext.mPendingEventBankUnloads.count(Symbol("Nobody")), 0u);

    // Two speakers share one wave map; "x.bank" names "x.bankwavemap".
    gWaveMaps[Symbol("x.bankwavemap")] = {{Symbol("1234.wav"), 2.5f}, {Symbol("hello.wav"), 1.25f}};
    system.LoadDialogSoundBank(Symbol("Hero"), Symbol("x.bank"));
    system.LoadDialogSoundBank(Symbol("Villain"), Symbol("x.bank"));
    ASSERT_EQ(gWaveMapLoads, std::vector<Symbol>{Symbol("x.bankwavemap")});
    const auto& tables = Impl().mSharedContext.mLoadedSoundBankWaveMaps;
    EXPECT_EQ(tables.at(Symbol("Hero")).begin()->mpWaveMap, tables.at(Symbol("Villain")).begin()->mpWaveMap);
    EXPECT_EQ(Count(FrameBatch(), MainToAudio::LoadDialogSoundBank::kMessageId), 2);

    // A second load by one owner sends nothing.
    system.LoadDialogSoundBank(Symbol("Hero"), Symbol("x.bank"));
    EXPECT_EQ(Count(FrameBatch(), MainToAudio::LoadDialogSoundBank::kMessageId), 2);

    EXPECT_EQ(system.GetDialogLineLength(1234u), 2.5f);
    EXPECT_EQ(system.GetDialogLineLength(Symbol("hello.wav")), 1.25f);
    EXPECT_EQ(system.GetDialogLineLength(99u), 0.0f);

    // Unloading for one speaker keeps the other's lines.
    system.UnloadDialogSoundBank(Symbol("Hero"), Symbol("x.bank"));
    EXPECT_EQ(tables.count(Symbol("Hero")), 0u);
    EXPECT_EQ(system.GetDialogLineLength(1234u), 2.5f);
    EXPECT_EQ(Count(FrameBatch(), MainToAudio::UnloadDialogSoundBank::kMessageId), 1);
    system.UnloadDialogSoundBank(Symbol("Villain"), Symbol("x.bank"));
    EXPECT_EQ(system.GetDialogLineLength(1234u), 0.0f);

    // A bank without a wave map is recorded for its owner, sends nothing, and its unload removes the record.
    system.LoadDialogSoundBank(Symbol("Hero"), Symbol("nomap.bank"));
    EXPECT_EQ(Impl().mMainContext.mLoadedEventBanks.at(Symbol("Hero")).count(Symbol("nomap.bank")), 1u);
    EXPECT_EQ(Count(FrameBatch(), MainToAudio::LoadDialogSoundBank::kMessageId), 2);
    system.UnloadDialogSoundBank(Symbol("Hero"), Symbol("nomap.bank"));
    EXPECT_EQ(Impl().mMainContext.mLoadedEventBanks.count(Symbol("Hero")), 0u);

    // A bank no location holds changes nothing.
    system.LoadDialogSoundBank(Symbol("Hero"), Symbol("missing.bank"));
    EXPECT_EQ(Impl().mMainContext.mLoadedEventBanks.count(Symbol("Hero")), 0u);
}

// ---------------------------------------------------------------------------------------------------------
// Through the stepped audio thread

TEST_F(SoundSystemTest, APlayTravelsThroughTheSteppedAudioContextAndItsStopComesBack) {
    SoundSystem& system = Start();
    gCachedLengths[Symbol("door.wav")] = 3.0f;
    SoundSystem::PlayParameters p;
    p.mbLoop = true;
    const SoundSystem::PlayResult played = system.PlaySoundHandle(Cached<SoundData>("door.wav"), p);

    // One frame: the game-thread side sends, the test looks at what arrives, then the audio side handles it.
    SoundSystem::Implementation& impl = Impl();
    impl.mMainContext.Update();
    const MessageQueue* batch = impl.mAudioContext.GetInboundTransport().Receive();
    ASSERT_NE(batch, nullptr);
    const std::vector<Message> arrived = Waiting(*batch);
    ASSERT_EQ(Count(arrived, MainToAudio::PlaySoundData::kMessageId), 1);
    const MainThread::PlaybackScheduler& scheduler =
        impl.mMainContext.mPlaybackSchedulers.at(played.mChannelId);
    ASSERT_EQ(scheduler.mPlayingChannels.size(), 1u);
    const int channel = scheduler.mPlayingChannels.begin()->second;
    for (const Message& m : arrived) {
        if (m.id != MainToAudio::PlaySoundData::kMessageId) continue;
        const auto play = m.As<MainToAudio::PlaySoundData>();
        EXPECT_EQ(play.mChannelId, channel);
        EXPECT_EQ(play.mSoundName, Symbol("door.wav"));
        EXPECT_TRUE(play.mChannelData.mbLooping);
        EXPECT_EQ(play.mChannelData.mMainThreadChannelId, channel);
    }
    for (const Message& m : arrived) impl.mAudioContext.GetMessageDispatcher().Dispatch(m.id, m.bytes.data());
    // The audio side makes a low-level channel whose file is not found; it says the channel stopped and the
    // next frame drops it.
    for (int round = 0; round < 3; ++round) impl.mAudioContext.RunOneRound();
    EXPECT_TRUE(system.IsValidChannel(channel));
    system.Update();
    EXPECT_FALSE(system.IsValidChannel(channel));
    EXPECT_TRUE(system.IsValidChannel(played.mChannelId));  // the scheduler plays on
}

TEST_F(SoundSystemTest, ChoreBlocksPlayTheirSoundsAndEventsThroughTheInternalEntries) {
    SoundSystem& system = Start();
    gCachedLengths[Symbol("line.wav")] = 1.0f;
    ChoreResource resource;
    ChoreResource::Block block;
    block.mStartTime = 0.0f;
    block.mEndTime = 1.0f;
    resource.mBlocks.Push_Back(block);
    Ptr<PlaybackController> controller = Controller(5.0f);
    controller->Play();
    controller->SetTime(0.5f);
    Meta::AddToChoreInstInfo info;
    info.mpChoreResource = &resource;
    info.mpController = controller.get();
    const PlayableHandle line = Cached<SoundData>("line.wav");
    ASSERT_TRUE(system.GetInternalInterface().ScheduleSoundDataForChoreInst(
        line.mHandle.GetHandleObjectInfo(), &info));
    const int id = SoundSystem::GetChannelIdFromController(controller.get());
    ASSERT_GE(id, 0);
    EXPECT_FALSE(Impl().mMainContext.mPlaybackSchedulers.at(id).mbPlayImmediately);  // follows the block
    // An event in a chore, named by its GUID.
    Ptr<PlaybackController> eventController = Controller(5.0f);
    eventController->Play();
    eventController->SetTime(0.5f);
    info.mpController = eventController.get();
    ASSERT_TRUE(system.GetInternalInterface().ScheduleEventForChoreInst(Symbol("{door}"), &info));
    EXPECT_FALSE(system.GetInternalInterface().ScheduleEventForChoreInst(Symbol(), &info));

    Impl().mMainContext.Update();
    const MessageQueue* batch = Impl().mAudioContext.GetInboundTransport().Receive();
    ASSERT_NE(batch, nullptr);
    const std::vector<Message> arrived = Waiting(*batch);
    ASSERT_EQ(Count(arrived, MainToAudio::PlaySoundData::kMessageId), 1);
    for (const Message& m : arrived) {
        if (m.id == MainToAudio::PlaySoundData::kMessageId) {
            EXPECT_EQ(m.As<MainToAudio::PlaySoundData>().mSoundName, Symbol("line.wav"));
        }
    }
    ASSERT_EQ(Count(arrived, MainToAudio::PlaySoundEventData::kMessageId), 1);
    for (const Message& m : arrived) {
        if (m.id == MainToAudio::PlaySoundEventData::kMessageId) {
            EXPECT_EQ(m.As<MainToAudio::PlaySoundEventData>().mEvent, Symbol("{door}"));
        }
    }

    // Disabled: the entry plays nothing.
    Impl().mMainContext.mbInitFailed = true;
    EXPECT_FALSE(system.GetInternalInterface().ScheduleSoundDataForChoreInst(
        line.mHandle.GetHandleObjectInfo(), &info));
}

}  // namespace
