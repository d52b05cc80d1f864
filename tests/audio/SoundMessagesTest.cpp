// The message catalogue, the dispatch lists and the protocols of queries, Synchronize and the back-off.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "audio/MessageQueue.h"
#include "audio/SoundSystemMessages.h"

namespace {

namespace Msg = SoundSystemInternal::Messages;

// CRC-64/ECMA-182 bit by bit (polynomial 0x42F0E1EBA9EA3693, register from 0, no final inversion) over the
// lower-cased name: the catalogue's definition of a message id, written apart from the engine's tables.
uint64_t CatalogueId(const std::string& name) {
    uint64_t crc = 0;
    for (char c : name) {
        const uint8_t byte = static_cast<uint8_t>(c >= 'A' && c <= 'Z' ? c + 32 : c);
        crc ^= uint64_t(byte) << 56;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000000000000000ull) ? (crc << 1) ^ 0x42F0E1EBA9EA3693ull : crc << 1;
    }
    return crc;
}

struct CatalogueEntry {
    Symbol id;
    const char* name;
};

#define VH_MESSAGE(record, name)      \
    CatalogueEntry {                  \
        Msg::record::kMessageId, name \
    }
const CatalogueEntry kCatalogue[] = {
    VH_MESSAGE(MainToAudio::AdjustUserControlVolume, "AdjustUserControlVolume"),
    VH_MESSAGE(MainToAudio::OverrideMuteUserControlBus, "OverrideMuteUserControlBus"),
    VH_MESSAGE(MainToAudio::MuteSystem, "MuteSystem"),
    VH_MESSAGE(MainToAudio::PauseSystem, "PauseSystem"),
    VH_MESSAGE(MainToAudio::PlaySoundData, "PlaySoundData"),
    VH_MESSAGE(MainToAudio::PlaySoundEventData, "PlaySoundEventData"),
    VH_MESSAGE(MainToAudio::PlayAmbience, "PlayAmbience"),
    VH_MESSAGE(MainToAudio::StopChannel, "StopChannel"),
    VH_MESSAGE(MainToAudio::PauseChannel, "PauseChannel"),
    VH_MESSAGE(MainToAudio::SetChannelLooped, "SetChannelLooped"),
    VH_MESSAGE(MainToAudio::ChangeChannelEffectEnabled, "ChangeChannelEffectEnabled"),
    VH_MESSAGE(MainToAudio::ChangeChannelParameter, "ChangeChannelParameter"),
    VH_MESSAGE(MainToAudio::ChangeChannelEventParameter, "ChangeChannelEventParameter"),
    VH_MESSAGE(MainToAudio::ChangeBusParameter, "ChangeBusParameter"),
    VH_MESSAGE(MainToAudio::ChangeChannel3dPostion, "ChangeChannel3dPostion"),
    VH_MESSAGE(MainToAudio::ChangeChannelBus, "ChangeChannelBus"),
    VH_MESSAGE(MainToAudio::ChangeChannelSnapshot, "ChangeChannelSnapshot"),
    VH_MESSAGE(MainToAudio::UpdateListener, "UpdateListener"),
    VH_MESSAGE(MainToAudio::ChangeReverb, "ChangeReverb"),
    VH_MESSAGE(MainToAudio::QueueSoundEventDataForPreload, "QueueSoundEventDataForPreload"),
    VH_MESSAGE(MainToAudio::QueueSoundDataForPreload, "QueueSoundDataForPreload"),
    VH_MESSAGE(MainToAudio::WaitForPreloads, "WaitForPreloads"),
    VH_MESSAGE(MainToAudio::UnloadSoundData, "UnloadSoundData"),
    VH_MESSAGE(MainToAudio::LoadEventBank, "LoadEventBank"),
    VH_MESSAGE(MainToAudio::UnloadEventBank, "UnloadEventBank"),
    VH_MESSAGE(MainToAudio::LoadDialogSoundBank, "LoadDialogSoundBank"),
    VH_MESSAGE(MainToAudio::UnloadDialogSoundBank, "UnloadDialogSoundBank"),
    VH_MESSAGE(MainToAudio::QueryAsyncSoundDataLength, "QueryAsyncSoundDataLength"),
    VH_MESSAGE(MainToAudio::PreloadEventFolders, "PreloadEventFolders"),
    VH_MESSAGE(MainToAudio::Heartbeat, "Heartbeat"),
    VH_MESSAGE(MainToAudio::Query::ChannelTimelinePosition, "ChannelTimelinePosition"),
    VH_MESSAGE(MainToAudio::Query::SoundLength, "SoundLength"),
    VH_MESSAGE(MainToAudio::Query::SoundEventLength, "SoundEventLength"),
    VH_MESSAGE(MainToAudio::Query::SoundEventGuidFromDisplayName, "SoundEventGuidFromDisplayName"),
    VH_MESSAGE(MainToAudio::Query::ShutdownTemporarily, "ShutdownTemporarily"),
    VH_MESSAGE(MainToAudio::Query::RestartFromTemporaryShutdown, "RestartFromTemporaryShutdown"),
    VH_MESSAGE(AudioToMain::InitComplete, "InitComplete"),
    VH_MESSAGE(AudioToMain::CreateBus, "CreateBus"),
    VH_MESSAGE(AudioToMain::ChannelStopped, "ChannelStopped"),
    VH_MESSAGE(AudioToMain::ChannelPlayed, "ChannelPlayed"),
    VH_MESSAGE(AudioToMain::AsyncSoundDataLengthResult, "AsyncSoundDataLengthResult"),
    VH_MESSAGE(Bidi::Synchronize, "Synchronize"),
};
#undef VH_MESSAGE

TEST(SoundMessages, EachIdIsTheCrc64OfItsLowerCasedName) {
    ASSERT_EQ(CatalogueId("123456789"), 0x6C40DF5F0B497347ull);
    std::set<uint64_t> distinct;
    for (const CatalogueEntry& entry : kCatalogue) {
        EXPECT_EQ(entry.id.mCrc64, CatalogueId(entry.name)) << entry.name;
        distinct.insert(entry.id.mCrc64);
    }
    EXPECT_EQ(distinct.size(), 42u);
}

template <size_t N>
std::vector<uint64_t> IdsOf(const Symbol (&ids)[N]) {
    std::vector<uint64_t> out;
    for (const Symbol& id : ids) out.push_back(id.mCrc64);
    return out;
}
std::vector<uint64_t> IdsOfNames(const std::vector<std::string>& names) {
    std::vector<uint64_t> out;
    for (const std::string& name : names) out.push_back(CatalogueId(name));
    return out;
}

TEST(SoundMessages, TheDispatchListsHoldTheirMessages) {
    EXPECT_EQ(IdsOf(Msg::kAudioThreadMessageIds), IdsOfNames({"AdjustUserControlVolume",
                                                              "OverrideMuteUserControlBus",
                                                              "PlaySoundData",
                                                              "PlaySoundEventData",
                                                              "PlayAmbience",
                                                              "StopChannel",
                                                              "PauseChannel",
                                                              "SetChannelLooped",
                                                              "ChangeChannelEffectEnabled",
                                                              "ChangeChannelParameter",
                                                              "ChangeChannelEventParameter",
                                                              "ChangeBusParameter",
                                                              "ChangeChannel3dPostion",
                                                              "UpdateListener",
                                                              "ChangeReverb",
                                                              "UnloadSoundData",
                                                              "LoadEventBank",
                                                              "UnloadEventBank",
                                                              "LoadDialogSoundBank",
                                                              "UnloadDialogSoundBank",
                                                              "ChangeChannelBus",
                                                              "ChangeChannelSnapshot",
                                                              "QueryAsyncSoundDataLength",
                                                              "PreloadEventFolders",
                                                              "Heartbeat"}));
    EXPECT_EQ(IdsOf(Msg::kAudioThreadControlMessageIds),
              IdsOfNames({"QueueSoundEventDataForPreload", "QueueSoundDataForPreload", "WaitForPreloads",
                          "MuteSystem", "PauseSystem", "LoadEventBank", "UnloadEventBank",
                          "LoadDialogSoundBank", "UnloadDialogSoundBank", "ChannelTimelinePosition",
                          "SoundLength", "SoundEventLength", "SoundEventGuidFromDisplayName",
                          "ShutdownTemporarily", "RestartFromTemporaryShutdown", "Synchronize"}));
    EXPECT_EQ(IdsOf(Msg::kMainThreadMessageIds),
              IdsOfNames({"InitComplete", "CreateBus", "ChannelStopped", "ChannelPlayed",
                          "AsyncSoundDataLengthResult", "Synchronize"}));
}

TEST(SoundMessages, ChannelParameterKindsReadTheirFieldAndFlag) {
    SoundSystemInternal::ChannelData data;
    data.mLegacySnapshotIntensity = 0.25f;
    data.mSyncWindow = 3.0f;
    struct Case {
        int32_t kind;
        float value;
        uint32_t flag;
    };
    const Case cases[] = {{4, 3.0f, 0x800000}, {14, 0.25f, 0x400000}, {2, 1.0f, 0x8}, {11, -1.0f, 0x200}};
    for (const Case& c : cases) {
        float value = 0;
        uint32_t flag = 0;
        ASSERT_TRUE(SoundSystemInternal::GetChannelParameter(data, c.kind, &value, &flag)) << c.kind;
        EXPECT_EQ(value, c.value) << c.kind;
        EXPECT_EQ(flag, c.flag) << c.kind;
    }
    float value = 0;
    uint32_t flag = 0;
    EXPECT_FALSE(SoundSystemInternal::GetChannelParameter(data, 0, &value, &flag));
    EXPECT_FALSE(SoundSystemInternal::GetChannelParameter(data, 15, &value, &flag));
}

TEST(SoundMessages, ABusNameIsCutTo31Characters) {
    Msg::AudioToMain::CreateBus bus{};
    bus.SetName("a-very-long-bus-name-that-goes-on-and-on");
    EXPECT_EQ(std::string(bus.mName), "a-very-long-bus-name-that-goes-");
}

// The audio side of the protocol tests: a thread that receives on a control transport and answers.
class AnsweringThread {
public:
    AnsweringThread() : mTransport(1024), mDispatcher(this) {
        mDispatcher.Register(Msg::MainToAudio::Query::ChannelTimelinePosition::kMessageId,
                             &AnsweringThread::HandleTimeline);
        mDispatcher.Register(Msg::Bidi::Synchronize::kMessageId, &AnsweringThread::HandleSynchronize);
        mThread = std::thread([this] {
            while (!mStop.load()) {
                ReceiveAndDispatch(mTransport, mDispatcher);
                mLoops.fetch_add(1);
                std::this_thread::yield();
            }
        });
    }
    ~AnsweringThread() {
        mStop.store(true);
        mThread.join();
    }

    void HandleTimeline(const void* payload) {
        const auto query = ReadPayload<Msg::MainToAudio::Query::ChannelTimelinePosition>(payload);
        while (mHoldAnswers.load()) std::this_thread::yield();
        Msg::AnswerQuery(query.mpReply, query.mChannelId == 7 ? 2.5f : 0.0f);
        mAnswered.fetch_add(1);
    }
    void HandleSynchronize(const void* payload) {
        const auto message = ReadPayload<Msg::Bidi::Synchronize>(payload);
        Msg::HandleSynchronizeMessage(&message);
    }

    // The sender's half: push, hand over, wait until taken.
    template <class Record>
    void SendAndWaitTaken(const Record& record) {
        ASSERT_TRUE(mTransport.GetThisThreadQueue()->Push(record));
        ASSERT_TRUE(Msg::WaitWithBackOff([&] { return mTransport.IsReadyToSend(); }));
        ASSERT_TRUE(mTransport.Send());
        ASSERT_TRUE(Msg::WaitWithBackOff([&] { return mTransport.IsReadyToSend(); }));
    }

    MessageTransport mTransport;
    MessageDispatcher<AnsweringThread> mDispatcher;
    std::atomic<bool> mStop{false};
    std::atomic<bool> mHoldAnswers{false};
    std::atomic<int> mAnswered{0};
    std::atomic<uint64_t> mLoops{0};
    std::thread mThread;
};

// Asks for a channel's position and waits at most `maxPolls`; the record stays with whoever holds it last.
float AskTimeline(AnsweringThread& audio, int32_t channel, uint64_t maxPolls, bool* answered) {
    auto* reply = Msg::QueryReply<float>::Create();
    reply->AddRef();  // the message's hold
    audio.SendAndWaitTaken(Msg::MainToAudio::Query::ChannelTimelinePosition{reply, channel});
    *answered =
        Msg::WaitWithBackOff([reply] { return reply->IsAnswered(); }, Msg::WaitPolicy::Default(), maxPolls);
    const float result = *answered ? reply->GetResult() : -1.0f;
    reply->Release();
    return result;
}

TEST(SoundMessageProtocols, AQueryReturnsTheHandlersAnswer) {
    AnsweringThread audio;
    bool answered = false;
    EXPECT_EQ(AskTimeline(audio, 7, UINT64_MAX, &answered), 2.5f);
    EXPECT_TRUE(answered);
    EXPECT_EQ(AskTimeline(audio, 3, UINT64_MAX, &answered), 0.0f);
}

TEST(SoundMessageProtocols, ASenderThatGivesUpLeavesTheRecordToTheLateAnswer) {
    AnsweringThread audio;
    audio.mHoldAnswers.store(true);
    bool answered = true;
    EXPECT_EQ(AskTimeline(audio, 7, 50, &answered), -1.0f);
    EXPECT_FALSE(answered);
    // The sender's frame is gone; the answer goes into the record the message still holds.
    audio.mHoldAnswers.store(false);
    while (audio.mAnswered.load() == 0) std::this_thread::yield();
}

TEST(SoundMessageProtocols, SynchronizeParksTheOtherThreadUntilTheSenderLeaves) {
    AnsweringThread audio;
    auto* lock = new CriticalSection;
    InitializeCriticalSectionAndSpinCount(lock, 4000);
    EnterCriticalSection(lock);
    auto* reply = Msg::QueryReply<bool>::Create();
    reply->AddRef();
    audio.SendAndWaitTaken(Msg::Bidi::Synchronize{reply, lock});
    ASSERT_TRUE(Msg::WaitWithBackOff([reply] { return reply->IsAnswered(); }));
    EXPECT_TRUE(reply->GetResult());
    reply->Release();

    // Parked: its loop does not move while the sender holds the lock.
    const uint64_t loops = audio.mLoops.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(audio.mLoops.load(), loops);
    LeaveCriticalSection(lock);  // the receiver frees it
    while (audio.mLoops.load() == loops) std::this_thread::yield();
}

class CountingWaitPolicy : public Msg::WaitPolicy {
public:
    void Pause() override { ++pauses; }
    void Yield() override { ++yields; }
    void Sleep(int milliseconds) override {
        ++sleeps;
        sleptMs += milliseconds;
    }
    int pauses = 0, yields = 0, sleeps = 0, sleptMs = 0;
};

TEST(SoundMessageProtocols, TheBackOffPausesThenYieldsThenSleeps) {
    struct Case {
        uint64_t poll;
        int pauses, yields, sleeps;
    };
    const Case cases[] = {{0, 1, 0, 0},    {999, 1, 0, 0},  {1000, 0, 1, 0},
                          {1019, 0, 1, 0}, {1020, 0, 0, 1}, {1000000, 0, 0, 1}};
    for (const Case& c : cases) {
        CountingWaitPolicy policy;
        Msg::BackOff(policy, c.poll);
        EXPECT_EQ(policy.pauses, c.pauses) << c.poll;
        EXPECT_EQ(policy.yields, c.yields) << c.poll;
        EXPECT_EQ(policy.sleeps, c.sleeps) << c.poll;
        EXPECT_EQ(policy.sleptMs, c.sleeps) << c.poll;
    }
    // A wait that never ends in time: every unsuccessful poll but the last backs off once.
    CountingWaitPolicy policy;
    int polls = 0;
    EXPECT_FALSE(Msg::WaitWithBackOff([&] { return ++polls > 2000; }, policy, 1025));
    EXPECT_EQ(polls, 1026);
    EXPECT_EQ(policy.pauses, 1000);
    EXPECT_EQ(policy.yields, 20);
    EXPECT_EQ(policy.sleeps, 5);
}

}  // namespace
