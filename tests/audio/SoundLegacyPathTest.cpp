// The game thread's values of a sound-file channel (pitch, filters, bus, reverb send) under the bus-system
// and the antiquated rules, and the parameter messages they send.

#include "animation/PlaybackController.h"
#include "animation/SingleValue.h"
#include "audio/AudioMainThread.h"
#include "audio/AudioMainThreadLegacy.h"
#include "foundation/memory/AsyncHeap.h"
#include "foundation/threads/Thread.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaIntrinsicOperations.h"
#include "resource/HandleBase.h"
#include "resource/HandleObjectInfoCache.h"
#include "sound/SoundData.h"
#include "../support/ObjectCacheSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>
#include <functional>
#include <string>

namespace SoundLegacyPathTest {

using namespace SoundSystemInternal;
using namespace SoundSystemInternal::Messages;
using MainThread::ChannelContents;

class SoundLegacyPathTest : public ::testing::Test {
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
    }

public:
    void TearDown() override {
        mChannel.mpContents = nullptr;
        mController = nullptr;
        PlaybackController::GarbageCollect();
        HandleBase::Shutdown();
        testsupport::EmptyAndDestroyObjectCache();
    }

    // A channel of a sound file followed by a playing controller with `flags`, its playback properties
    // filled by `props`.
    void Make(uint32_t flags, const std::function<void(PropertySet&)>& props) {
        mController = Ptr<PlaybackController>(new PlaybackController());
        mController->SetLength(10.0f);
        mController->Play();
        mController->SetFlagBits(flags);
        mChannel.mpContents = Ptr<ChannelContents>(new ChannelContents());
        PlaybackParameters& p = mChannel.mpContents->mParams;
        p.mpController = p.mpTriggerController = mController;
        p.mhProperties = testsupport::CachedPropertySet(("props" + std::to_string(mSets++)).c_str());
        if (props) props(*static_cast<PropertySet*>(p.mhProperties.GetHandleObjectPointer()));
    }
    // Animates one value set with a constant.
    void Animate(ChannelContents::ValueSet set, float value) {
        mValue.mValue = value;
        mChannel.mpContents->mValueSets[set].SetValueAnim(&mValue);
    }

    MainThread::Context mContext;
    MainThread::Channel mChannel;
    Ptr<PlaybackController> mController;
    SingleValue<float> mValue;
    int mSets = 0;
};

TEST_F(SoundLegacyPathTest, ChannelValuesFromPropertiesAnimationAndController) {
    struct Case {
        const char* name;
        bool busSystem;
        uint32_t flags;
        std::function<void(PropertySet&)> props;
        std::function<void(SoundLegacyPathTest&)> setUp;
        std::function<void(const ChannelData&)> check;
    };
    const uint32_t voice = PlaybackController::eVoice, music = PlaybackController::eMusic;
    const Case cases[] = {
        {"1200 cents double the pitch", false, 0, [](PropertySet& s) { s.SetKeyValue(::SoundData::sPitchCents, int32_t(1200)); },
         {}, [](const ChannelData& d) { EXPECT_NEAR(d.mPitch, 2.0f, 1e-4f); }},
        {"-1200 cents halve it", false, 0, [](PropertySet& s) { s.SetKeyValue(::SoundData::sPitchCents, int32_t(-1200)); },
         {}, [](const ChannelData& d) { EXPECT_NEAR(d.mPitch, 0.5f, 1e-4f); }},
        {"then 0 cents leave it", false, 0, [](PropertySet& s) { s.SetKeyValue(::SoundData::sPitchCents, int32_t(0)); },
         {}, [](const ChannelData& d) { EXPECT_EQ(d.mPitch, 1.0f); }},
        {"low-pass animation 1 gives the cut-off", false, 0,
         [](PropertySet& s) {
             s.SetKeyValue(::SoundData::sEnableLowPassFilter, true);
             s.SetKeyValue(::SoundData::sLowPassFilterCutoffFrequency, 500.0f);
         },
         [](SoundLegacyPathTest& t) { t.Animate(ChannelContents::eSet_LowPassCutoff, 1.0f); },
         [](const ChannelData& d) {
             EXPECT_TRUE(d.mbLowPassFilterEnabled);
             EXPECT_FLOAT_EQ(d.mLowPassFilterCutoff, 500.0f);
         }},
        {"low-pass animation 0 opens it", false, 0,
         [](PropertySet& s) { s.SetKeyValue(::SoundData::sLowPassFilterCutoffFrequency, 500.0f); },
         [](SoundLegacyPathTest& t) { t.Animate(ChannelContents::eSet_LowPassCutoff, 0.0f); },
         [](const ChannelData& d) { EXPECT_FLOAT_EQ(d.mLowPassFilterCutoff, 22000.0f); }},
        {"voice and music go to voice", false, voice | music, {}, {},
         [](const ChannelData& d) { EXPECT_EQ(d.mBus, Symbol("voice")); }},
        {"a music controller gets no reverb", false, music, {}, {},
         [](const ChannelData& d) {
             EXPECT_EQ(d.mWetMix, 0.0f);
             EXPECT_EQ(d.mBus, Symbol("music"));
         }},
        {"a voice controller outside a scene gets full reverb", false, voice, {}, {},
         [](const ChannelData& d) { EXPECT_EQ(d.mWetMix, 1.0f); }},
        {"an unknown bus falls back to the override", true, 0,
         [](PropertySet& s) { s.SetKeyValue(::SoundData::sBus, Symbol("music")); },
         [](SoundLegacyPathTest& t) { t.mChannel.mpContents->mParams.mBus = Symbol("nowhere"); },
         [](const ChannelData& d) { EXPECT_EQ(d.mBus, Symbol("music")); }},
        {"then to none", true, 0, [](PropertySet& s) { s.SetKeyValue(::SoundData::sBus, Symbol("nope")); },
         [](SoundLegacyPathTest& t) { t.mChannel.mpContents->mParams.mBus = Symbol("nowhere"); },
         [](const ChannelData& d) { EXPECT_EQ(d.mBus, Symbol()); }},
        {"the 3D module's distances fill the unset ones", false, 0,
         [](PropertySet& s) {
             s.SetKeyValue(::SoundData::sIs3d, true);
             s.SetKeyValue(::SoundData::s3dMinDistance, 2.0f);
             s.SetKeyValue(::SoundData::s3dMaxDistance, 40.0f);
         },
         [](SoundLegacyPathTest& t) { t.mChannel.mpContents->mMinDistance = 7.0f; },
         [](const ChannelData& d) {
             EXPECT_FLOAT_EQ(d.m3dMinDistance, 7.0f);
             EXPECT_FLOAT_EQ(d.m3dMaxDistance, 40.0f);
         }},
        {"the wet mix in dB under the bus-system rules", true, music,
         [](PropertySet& s) { s.SetKeyValue(::SoundData::sReverbWetMixdB, -6.0f); }, {},
         [](const ChannelData& d) { EXPECT_NEAR(d.mWetMix, 0.5011872f, 1e-6f); }},
        {"then 0 dB", true, music, [](PropertySet& s) { s.SetKeyValue(::SoundData::sReverbWetMixdB, 0.0f); }, {},
         [](const ChannelData& d) { EXPECT_EQ(d.mWetMix, 1.0f); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mContext.mbHasMasterBusData = c.busSystem;
        mContext.mBuses.clear();
        if (c.busSystem) mContext.mBuses[Symbol("music")].mName = "music";
        Make(c.flags, c.props);
        if (c.setUp) c.setUp(*this);
        MainThread::UpdateSoundData(mChannel, mContext, true);
        c.check(mChannel.mChannelData);
        mChannel.mpContents = nullptr;
        mChannel.mChannelData = ChannelData();
    }
}

// Frame after frame on one channel, the values follow every kind of change to its playback properties: a
// parent added, a value changed in place (the parent's or the set's own), a key added over the parent's and
// removed again, a key's value replaced by one of another type, and the channel moved to another set.
TEST_F(SoundLegacyPathTest, EachFrameReadsThePropertiesAsTheyAreNow) {
    Make(0, nullptr);
    PlaybackParameters& p = mChannel.mpContents->mParams;
    PropertySet& own = *static_cast<PropertySet*>(p.mhProperties.GetHandleObjectPointer());
    Handle<PropertySet> parentHandle = testsupport::CachedPropertySet("parent");
    PropertySet& parent = *static_cast<PropertySet*>(parentHandle.GetHandleObjectPointer());
    parent.SetKeyValue(::SoundData::sLowPassFilterCutoffFrequency, 500.0f);
    Handle<PropertySet> otherHandle = testsupport::CachedPropertySet("other");
    static_cast<PropertySet*>(otherHandle.GetHandleObjectPointer())
        ->SetKeyValue(::SoundData::sLowPassFilterCutoffFrequency, 1000.0f);
    struct Step {
        const char* name;
        std::function<void()> change;
        float cutoff;
        float pitch;
    };
    const Step steps[] = {
        {"no key anywhere", [] {}, 22000.0f, 1.0f},
        {"a parent holds the cut-off", [&] { own.AddParent(parentHandle); }, 500.0f, 1.0f},
        {"the parent's value changes",
         [&] { parent.SetKeyValue(::SoundData::sLowPassFilterCutoffFrequency, 800.0f); }, 800.0f, 1.0f},
        {"the set's own key hides it",
         [&] { own.SetKeyValue(::SoundData::sLowPassFilterCutoffFrequency, 300.0f); }, 300.0f, 1.0f},
        {"the own value changes",
         [&] { own.SetKeyValue(::SoundData::sLowPassFilterCutoffFrequency, 350.0f); }, 350.0f, 1.0f},
        {"the own key goes", [&] { own.RemoveKey(::SoundData::sLowPassFilterCutoffFrequency); }, 800.0f,
         1.0f},
        {"cents of the right type", [&] { own.SetKeyValue(::SoundData::sPitchCents, int32_t(1200)); }, 800.0f,
         2.0f},
        {"then of another type", [&] { own.SetKeyValue(::SoundData::sPitchCents, 1200.0f); }, 800.0f, 1.0f},
        {"another set", [&] { p.mhProperties = otherHandle; }, 1000.0f, 1.0f},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        MainThread::UpdateSoundData(mChannel, mContext, false);
        EXPECT_FLOAT_EQ(mChannel.mChannelData.mLowPassFilterCutoff, step.cutoff);
        EXPECT_NEAR(mChannel.mChannelData.mPitch, step.pitch, 1e-4f);
    }
}

// The volume adjustment reads a channel's property set: a channel without one reads nothing the playback
// state signal misses, so its frames may update only volumes or be skipped.
TEST_F(SoundLegacyPathTest, OnlyChannelsWithPropertiesReadUntrackedState) {
    MainThread::InstallLegacySoundDataPath();
    struct Case {
        PlayableHandle::Kind kind;
        bool properties;
        bool untracked;
    };
    for (const Case& c : {Case{PlayableHandle::eEventName, false, false}, Case{PlayableHandle::eEventName, true, true},
                          Case{PlayableHandle::eSoundData, false, true}}) {
        Make(0, nullptr);
        PlaybackParameters& p = mChannel.mpContents->mParams;
        if (!c.properties) p.mhProperties = Handle<PropertySet>();
        p.mHandle.mHandleType = c.kind;
        EXPECT_EQ(mChannel.ReadsUntrackedState(), c.untracked) << c.kind << " " << c.properties;
    }
    MainThread::UninstallLegacySoundDataPath();
}

TEST_F(SoundLegacyPathTest, AnIntensityChangeWithoutASnapshotSendsNothing) {
    MessageQueue queue(1024);
    MainThread::ContextUpdateContext ctx;
    ctx.mpMessageQueue = &queue;
    ChannelData data;
    data.SetLegacySnapshotIntensity(0.5f);
    ASSERT_NE(data.mDirtyFlags, 0u);
    MainThread::SendChangedParametersLegacy(mContext, ctx, 3, data);
    EXPECT_TRUE(queue.IsEmpty());

    // With a name, the intensity goes as parameter 14.
    data.mLegacySnapshotName = Symbol("duck.bussnapshot");
    MainThread::SendChangedParametersLegacy(mContext, ctx, 3, data);
    Symbol id;
    const void* cursor = nullptr;
    ASSERT_TRUE(queue.PopMessage(id, &cursor));
    ASSERT_EQ(id, MainToAudio::ChangeChannelParameter::kMessageId);
    EXPECT_EQ(ReadPayload<MainToAudio::ChangeChannelParameter>(cursor).mKind, eChannelParameter_SnapshotIntensity);
}

TEST_F(SoundLegacyPathTest, DirtyBusAutomationBecomesBusParametersInFlagOrder) {
    MessageQueue queue(1024);
    MainThread::ContextUpdateContext ctx;
    ctx.mpMessageQueue = &queue;
    MainThread::Bus& bus = mContext.mBuses[Symbol("music")];
    bus.HighPassCutoffAutomationCallback(0.25f);
    bus.VolumeAutomationCallback(0.5f);
    MainThread::UpdateBuses(mContext, ctx);
    std::vector<std::pair<int32_t, float>> sent;
    Symbol id;
    const void* cursor = nullptr;
    while (queue.PopMessage(id, &cursor)) {
        const auto m = ReadPayload<MainToAudio::ChangeBusParameter>(cursor);
        EXPECT_EQ(m.mBus, Symbol("music"));
        sent.emplace_back(m.mParameter, m.mValue);
    }
    EXPECT_EQ(sent, (std::vector<std::pair<int32_t, float>>{{1, 0.5f}, {4, 0.25f}}));
    EXPECT_EQ(bus.mDirtyFlags, 0u);
}

// A full queue takes nothing of a sound file's channel: its play, and later a changed parameter, wait for the
// next frame with their flags instead of being dropped.
TEST_F(SoundLegacyPathTest, ASoundFileWhoseMessagesDoNotFitSendsThemTheNextFrame) {
    struct Installed {
        Installed() { MainThread::InstallLegacySoundDataPath(); }
        ~Installed() { MainThread::UninstallLegacySoundDataPath(); }
    } installed;
    MessageTransport audio(65536);
    mContext.mpOutboundTransport = &audio;
    const MetaClassDescription* type = MetaClassDescription_Typed<::SoundData>::GetMetaClassDescription();
    const HandleBase file = HandleObjectInfoCache::smSingleton->AddCachedObject(
        ResourceAddress(Symbol("door.wav"), ResourceAddress::kCache), type->New(), type);
    Make(0, nullptr);
    PlaybackParameters p = mChannel.mpContents->mParams;
    mChannel.mpContents = nullptr;
    p.mHandle = PlayableHandle(file);
    MainThread::PlaybackScheduler* s = mContext.PlaySoundHandle(p);
    ASSERT_EQ(s->mPlayingChannels.size(), 1u);
    const MainThreadChannelId id = s->mPlayingChannels.at(0);

    // Room for the heartbeat and a few bytes.
    const auto fill = [&] {
        MessageQueue* q = audio.GetThisThreadQueue();
        const uint32_t filler = q->GetCapacity() - q->GetUsed() - 2 * MessageQueue::kHeaderSize - 8;
        std::vector<uint8_t> bytes(filler);
        ASSERT_TRUE(q->PushMessage(Symbol("Filler"), bytes.data(), filler));
    };
    // The frame's messages: ids, and the kinds of the parameter changes with their values.
    struct Sent {
        std::vector<Symbol> ids;
        std::map<int32_t, float> parameters;
    };
    const auto frame = [&] {
        mContext.Update();
        Sent sent;
        const MessageQueue* queue = audio.Receive();
        if (queue == nullptr) return sent;
        Symbol message;
        const void* cursor = nullptr;
        while (queue->PopMessage(message, &cursor)) {
            sent.ids.push_back(message);
            if (message == MainToAudio::ChangeChannelParameter::kMessageId) {
                const auto m = ReadPayload<MainToAudio::ChangeChannelParameter>(cursor);
                if (m.mChannelId == id) sent.parameters[m.mKind] = m.mValue;
            }
        }
        return sent;
    };
    const auto has = [](const Sent& sent, const Symbol& message) {
        return std::find(sent.ids.begin(), sent.ids.end(), message) != sent.ids.end();
    };

    fill();
    EXPECT_FALSE(has(frame(), MainToAudio::PlaySoundData::kMessageId));
    EXPECT_NE(mContext.mChannels.at(id).mChannelData.mDirtyFlags & ChannelData::eDirty_Play, 0u);
    EXPECT_TRUE(has(frame(), MainToAudio::PlaySoundData::kMessageId));

    s->mpContents->mPitchScale = 2.0f;
    PlaybackStateSignal::Raise();
    fill();
    EXPECT_EQ(frame().parameters.count(eChannelParameter_Pitch), 0u);
    const Sent next = frame();
    ASSERT_EQ(next.parameters.count(eChannelParameter_Pitch), 1u);
    EXPECT_FLOAT_EQ(next.parameters.at(eChannelParameter_Pitch), 2.0f);

    mContext.mPlaybackSchedulers.clear();
    mContext.mChannels.clear();
}

// A bus change that does not fit keeps its flag; the rest goes.
TEST_F(SoundLegacyPathTest, ABusChangeThatDoesNotFitWaitsForTheNextFrame) {
    MessageQueue queue(MessageQueue::MessageSize<MainToAudio::ChangeBusParameter>());
    MainThread::ContextUpdateContext ctx;
    ctx.mpMessageQueue = &queue;
    MainThread::Bus& bus = mContext.mBuses[Symbol("music")];
    bus.VolumeAutomationCallback(0.5f);
    bus.HighPassCutoffAutomationCallback(0.25f);
    MainThread::UpdateBuses(mContext, ctx);
    EXPECT_EQ(bus.mDirtyFlags, static_cast<uint32_t>(MainThread::Bus::eDirty_HighPass));
    queue.Clear();
    MainThread::UpdateBuses(mContext, ctx);
    Symbol id;
    const void* cursor = nullptr;
    ASSERT_TRUE(queue.PopMessage(id, &cursor));
    EXPECT_EQ(ReadPayload<MainToAudio::ChangeBusParameter>(cursor).mParameter, 4);
    EXPECT_EQ(bus.mDirtyFlags, 0u);
}

}  // namespace SoundLegacyPathTest
