// The script functions over sound, against the sound system with a served audio side: it answers
// InitComplete, a timeline position of 3 seconds and the GUID of one known event name.
#include <string>

#include "SystemBindingsTest.h"
#include "animation/PlaybackController.h"
#include "audio/AudioMainThread.h"
#include "audio/AudioThreadContext.h"
#include "script/LuaFunctionRegistration.h"
#include "sound/SoundData.h"
#include "sound/SoundEventData.h"
#include "sound/SoundEventName.h"
#include "sound/system/SoundSystem.h"
#include "sound/system/SoundSystemImplementation.h"

extern LuaFunctionCollection gLuaCollectionLuaAudio;
extern LuaFunctionCollection gLuaCollectionLuaSound;
extern LuaFunctionCollection gLuaCollectionLuaSoundEventSystem;
extern LuaFunctionCollection gLuaCollectionLuaSoundSystem;

namespace {

using namespace SoundSystemInternal;
using namespace SoundSystemInternal::Messages;

bool gLuaSoundInitSent = false;

void ServeLuaSoundAudio(AudioThread::Context& audio, void*) {
    SoundSystem* system = SoundSystem::Get();
    if (system == nullptr) return;
    MessageTransport& toMain = system->GetImplementation().mMainContext.GetInboundTransport();
    if (!gLuaSoundInitSent && toMain.IsReadyToSend()) {
        (void)toMain.GetThisThreadQueue()->Push(AudioToMain::InitComplete{false, false, false});
        toMain.Send();
        gLuaSoundInitSent = true;
    }
    const MessageQueue* queue = audio.GetInboundControlTransport().Receive();
    if (queue == nullptr) return;
    Symbol id;
    const void* cursor = nullptr;
    while (queue->PopMessage(id, &cursor)) {
        if (id == MainToAudio::Query::ChannelTimelinePosition::kMessageId) {
            AnswerQuery(ReadPayload<MainToAudio::Query::ChannelTimelinePosition>(cursor).mpReply, 3.0f);
        } else if (id == MainToAudio::Query::SoundEventGuidFromDisplayName::kMessageId) {
            const auto m = ReadPayload<MainToAudio::Query::SoundEventGuidFromDisplayName>(cursor);
            AnswerQuery(m.mpReply, m.mDisplayName == Symbol("Known") ? Symbol("{known}") : Symbol());
        } else if (id == MainToAudio::Query::SoundEventLength::kMessageId) {
            AnswerQuery(ReadPayload<MainToAudio::Query::SoundEventLength>(cursor).mpReply, 0.0f);
        }
    }
}

float LuaSoundCachedLength(const HandleBase& handle) {
    const auto* data = static_cast<SoundData*>(handle.GetHandleObjectPointer());
    return data != nullptr ? data->GetCachedLength() : 0.0f;
}

class LuaSoundTest : public SystemBindingsTest {
protected:
    void SetUp() override {
        SystemBindingsTest::SetUp();
        WriteFile("x.wav", "not read on this thread");
        mSavedStartUp = SoundSystem::smStartUp;
        mSavedAccess = SoundSystem::smSoundDataAccess;
        SoundSystem::smStartUp.mMode = SoundSystem::StartUp::eExternal;
        SoundSystem::smStartUp.mpServeAudio = &ServeLuaSoundAudio;
        SoundSystem::smStartUp.mWaitBoundSeconds = 2.0;
        SoundSystem::smSoundDataAccess.mpGetCachedLength = &LuaSoundCachedLength;
        gLuaSoundInitSent = false;
        SoundSystem::Initialize();
        ASSERT_NE(SoundSystem::Get(), nullptr);
        ASSERT_FALSE(SoundSystem::Get()->IsDisabled());
    }
    void TearDown() override {
        SoundSystem::Shutdown();
        PlaybackController::GarbageCollect();
        SoundSystem::smStartUp = mSavedStartUp;
        SoundSystem::smSoundDataAccess = mSavedAccess;
        SystemBindingsTest::TearDown();
        PlaybackController::GarbageCollect();
    }

    static MainThread::Context& Main() { return SoundSystem::Get()->GetImplementation().mMainContext; }
    // The newest play's scheduler; null before the first.
    static MainThread::PlaybackScheduler* Newest() {
        auto& schedulers = Main().mPlaybackSchedulers;
        return schedulers.empty() ? nullptr : &schedulers.rbegin()->second;
    }
    static SoundData* Sound() {
        Handle<SoundData> handle;
        handle = ResourceAddress(Symbol("x.wav"));
        return handle.GetObject();
    }

    SoundSystem::StartUp mSavedStartUp;
    SoundSystem::SoundDataAccess mSavedAccess;
};

TEST_F(LuaSoundTest, ScriptFunctionsOverSound) {
    // 25 names in four collections, all entered into the state.
    int count = 0;
    for (const LuaFunctionCollection* collection :
         {&gLuaCollectionLuaAudio, &gLuaCollectionLuaSound, &gLuaCollectionLuaSoundEventSystem,
          &gLuaCollectionLuaSoundSystem})
        for (const LuaFunctionRegObject* record = collection->mpFirst; record != nullptr;
             record = record->mpNext) {
            ++count;
            EXPECT_EQ(Result(std::string("return type(") + record->mpName + ")"), "function")
                << record->mpName;
        }
    EXPECT_EQ(count, 25);
    EXPECT_EQ(Result("return GetVoiceLength('x.wav')"), "0");

    // Volumes and the stream flag of "SoundPlay": a volume that is not a number plays at 1.
    ASSERT_NE(Sound(), nullptr);
    struct Case {
        const char* mCode;
        const char* mResult;
        float mContribution;
        bool mStream;
    };
    for (const Case& t : {Case{"return SoundPlay('x.wav', 'abc')", "table", 1.0f, false},
                          Case{"return SoundPlay('x.wav', '0.5')", "table", 0.5f, false},
                          Case{"return SoundPlay('x', 0.25, 0, nil, true)", "table", 0.25f, true},
                          Case{"return SoundPlay('x.wav')", "table", 1.0f, false},
                          Case{"return AudioPlay('x.wav', 0.75)", "table", 0.75f, false},
                          Case{"return VoicePlay('x.wav', 0.5, true)", "table", 0.5f, false},
                          Case{"return AudioPlay('missing.wav')", "nil", 0.0f, false}}) {
        Sound()->SetLoadAsStream(!t.mStream);
        MainThread::PlaybackScheduler* before = Newest();
        EXPECT_EQ(Result(t.mCode), t.mResult) << t.mCode;
        MainThread::PlaybackScheduler* played = Newest();
        if (std::string(t.mResult) == "nil") {
            EXPECT_EQ(played, before) << t.mCode;
            continue;
        }
        ASSERT_NE(played, before) << t.mCode;
        EXPECT_FLOAT_EQ(played->mpContents->mParams.mpController->mContribution, t.mContribution) << t.mCode;
        const bool voice = std::string(t.mCode).find("VoicePlay") != std::string::npos;
        EXPECT_EQ((played->mpContents->mParams.mpController->mFlags.mFlags & 0x2000) != 0, voice) << t.mCode;
        if (std::string(t.mCode).find("SoundPlay") != std::string::npos) {
            EXPECT_EQ(Sound()->GetLoadAsStream(), t.mStream) << t.mCode;
        }
    }

    // A playing event at 3 seconds, moved on by 2: position 5 asked for.
    ASSERT_EQ(Result("sound = SoundPlayEventByGuid('{raw}') return sound ~= nil"), "true");
    MainThread::PlaybackScheduler* sound = Newest();
    SoundSystem::Get()->Update();
    ASSERT_FALSE(sound->mPlayingChannels.empty());
    EXPECT_EQ(Result("return SoundGetRawTime(sound)"), "3");
    EXPECT_EQ(Result("return SoundGetRawTime(nil)"), "0");
    Result("SoundRawAdjustTime(sound, 2)");
    EXPECT_FLOAT_EQ(sound->mpContents->mStartTime, 5.0f);
    Result("SoundSetPitch(sound, 1.5)");
    EXPECT_FLOAT_EQ(sound->mpContents->mPitchScale, 1.5f);

    // Events by display name: an unknown name plays nothing, with or without waiting.
    MainThread::PlaybackScheduler* before = Newest();
    EXPECT_EQ(Result("return SoundPlayEventByName('Unknown')"), "nil");
    EXPECT_EQ(Result("return SoundPlayEventByGuid(nil)"), "nil");
    EXPECT_EQ(Results("return SoundPlayEventByNameAndWait('Unknown')").size(), 0u);
    EXPECT_EQ(Newest(), before);
    EXPECT_EQ(Result("return SoundPlayEventByName('Known', 0.5)"), "table");
    ASSERT_NE(Newest(), before);
    EXPECT_EQ(Newest()->mpContents->mParams.mHandle.mHandleType, PlayableHandle::eSoundEventData);
    EXPECT_EQ(Newest()->mpContents->mParams.mHandle.mHandle.GetObjectName(), Symbol("{known}"));

    // Event names in property sets, own or inherited; a key of another type gives nil.
    {
        const MetaClassDescription* setType =
            MetaClassDescription_Typed<PropertySet>::GetMetaClassDescription();
        Handle<PropertySet> parent(HandleObjectInfoCache::smSingleton->AddCachedObject(
            ResourceAddress(Symbol("parent.prop")), setType->New(), setType));
        Handle<PropertySet> events(HandleObjectInfoCache::smSingleton->AddCachedObject(
            ResourceAddress(Symbol("events.prop")), setType->New(), setType));
        parent->SetKeyValue(Symbol("Inherited"), SoundEventName<1>(Symbol("{snap}")));
        events->AddParent(parent);
        events->SetKeyValue(Symbol("Event"), SoundEventName<0>(Symbol("{prop-event}")));
        events->SetKeyValue<int32_t>(Symbol("Number"), 4);
        EXPECT_EQ(Result("return SoundGetGuidFromProperty('events.prop', 'Inherited') ~= nil"), "true");
        EXPECT_EQ(Result("return SoundGetGuidFromProperty('events.prop', 'Number')"), "nil");
        EXPECT_EQ(Result("return SoundGetGuidFromProperty('events.prop', 'Missing')"), "nil");
        EXPECT_EQ(Result("return SoundPlayEventByGuid(SoundGetGuidFromProperty('events.prop', 'Event'))"),
                  "table");
        EXPECT_EQ(Newest()->mpContents->mParams.mHandle.mHandle.GetObjectName(), Symbol("{prop-event}"));
    }

    // Banks that scripts load belong to "Script".
    Result("SoundLoadEventBank('voices.bank')");
    EXPECT_EQ(Main().mPendingEventBankLoads[Symbol("Script")].count(Symbol("voices.bank")), 1u);

    // Waiting: only after the sound's controller is done; at once for a sound that does not load.
    Sound()->_SetCachedLength(0.5f);
    ScriptManager::Execute(String("waited = 'start' AudioPlayAndWait('x.wav') waited = 'done'"));
    EXPECT_EQ(Result("return waited"), "start");
    for (int i = 0; i < 4 && Result("return waited") == "start"; ++i)
        PlaybackController::UpdatePlaybackControllers(0.3f, 0.3f);
    EXPECT_EQ(Result("return waited"), "done");
    ScriptManager::Execute(String("missing = 'start' AudioPlayAndWait('missing.wav') missing = 'done'"));
    EXPECT_EQ(Result("return missing"), "done");
}

// "SoundPlayAndWait" on a sound file resumes its script once the sound's controller is done, and hands the
// controller back.
TEST_F(LuaSoundTest, SoundPlayAndWaitReturnsWhenTheSoundIsDone) {
    Sound()->_SetCachedLength(0.5f);
    ScriptManager::Execute(String("waited = 'start' local c = SoundPlayAndWait('x.wav') waited = type(c)"));
    EXPECT_EQ(Result("return waited"), "start");
    for (int i = 0; i < 4 && Result("return waited") == "start"; ++i) {
        lua_gc(L, LUA_GCCOLLECT, 0);
        PlaybackController::UpdatePlaybackControllers(0.3f, 0.3f);
    }
    EXPECT_EQ(Result("return waited"), "table");
}

}  // namespace
