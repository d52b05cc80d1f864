// The bus tree resource ("master.audiobus"): defaults, equality, the stored version checksum, round trips and
// refused trees; and the bus controls the sound system publishes on an agent.

#include <gtest/gtest.h>
#include <zlib.h>
#include <lua.hpp>

#include <string>

#include "../support/ObjectCacheSupport.h"
#include "foundation/memory/AsyncHeap.h"
#include "foundation/threads/Thread.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaIntrinsicOperations.h"
#include "reflection/MetaOperations.h"
#include "resource/HandleBase.h"
#include "resource/HandleObjectInfoCache.h"
#include "sound/SoundBusSystem.h"
#include "stream/MetaStream.h"
#include "stream/SerializedVersionInfo.h"
#include "animation/PlaybackController.h"
#include "audio/SoundSystemUtil.h"
#include "sound/system/SoundSystem.h"
#include "script/LuaFunctionRegistration.h"
#include "sound/system/SoundSystemImplementation.h"
#include "../scene/SceneTestSupport.h"
#include "StoredTypesTestSupport.h"

extern LuaFunctionCollection gLuaCollectionLuaSoundSystem;

using SoundBusSystem::BusDescription;
using SoundBusSystem::BusHolder;

namespace {

class SoundBusResourceTest : public soundtest::StoredTypesTest {};

TEST_F(SoundBusResourceTest, DefaultDescriptionAndEqualityWithoutTheAssetCollection) {
    BusDescription d;
    EXPECT_EQ(d.fVolumedB, 0.0f);
    EXPECT_EQ(d.fReverbWetLeveldB, 0.0f);
    EXPECT_EQ(d.fLowPassFrequencyCutoff, 22000.0f);
    EXPECT_EQ(d.fHighPassFrequencyCutoff, 0.0f);
    EXPECT_FALSE(d.bEnableLowPass);
    EXPECT_FALSE(d.bEnableHighPass);

    BusDescription a, b;
    a.children[String("music")].fVolumedB = -6.0f;
    b.children[String("music")].fVolumedB = -6.0f;
    a.autoAssignPatternCollection.mIncludeMasks.Push_Back(String("*.wav"));
    b.children[String("music")].autoAssignPatternCollection.mPreFilter = "x";
    EXPECT_TRUE(a == b);
    b.children[String("music")].bEnableHighPass = true;
    EXPECT_FALSE(a == b);
    b.children[String("music")].bEnableHighPass = false;
    b.children[String("music")].children[String("deep")];
    EXPECT_FALSE(a == b);
}

TEST_F(SoundBusResourceTest, HolderVersionChecksumContinuesOverOneByte) {
    const MetaClassDescription* type = MetaClassDescription_Typed<BusHolder>::GetMetaClassDescription();
    SerializedVersionInfo plain;
    ASSERT_EQ(Meta::MetaOperation_SerializedVersionInfo(nullptr, type, nullptr, &plain),
              eMetaOpResultSuccess);
    const unsigned char one = 1;
    const uint32_t expected = static_cast<uint32_t>(crc32(plain.mVersionCrc, &one, 1));
    const SerializedVersionInfo* compiled = SerializedVersionInfo::RetrieveCompiledVersionInfo(type);
    ASSERT_NE(compiled, nullptr);
    EXPECT_EQ(compiled->mVersionCrc, expected);
    EXPECT_NE(compiled->mVersionCrc, plain.mVersionCrc);
}

TEST_F(SoundBusResourceTest, HolderRoundTripsWithTreeMasksAndAssetMap) {
    BusHolder holder;
    BusDescription& music = holder.masterBus.children[String("Music")];
    music.fVolumedB = -6.0f;
    music.bEnableLowPass = true;
    music.fLowPassFrequencyCutoff = 800.0f;
    music.children[String("stingers")].fReverbWetLeveldB = -3.0f;
    music.autoAssignPatternCollection.mIncludeMasks.Push_Back(String("mus_*"));
    music.autoAssignPatternCollection.mPreFilter = "ogg";
    holder.masterBus.children[String("voice")].bEnableHighPass = true;
    holder.assetMap[Symbol("door.wav")] = Symbol("sfx");

    BusHolder copy;
    ASSERT_EQ(Read(Write(holder), copy), eMetaOpResultSuccess);
    EXPECT_TRUE(copy == holder);
    const BusDescription& read = copy.masterBus.children[String("Music")];
    ASSERT_EQ(read.autoAssignPatternCollection.mIncludeMasks.GetSize(), 1);
    EXPECT_EQ(read.autoAssignPatternCollection.mIncludeMasks[0], String("mus_*"));
    EXPECT_EQ(read.autoAssignPatternCollection.mPreFilter, String("ogg"));
    EXPECT_EQ(copy.assetMap[Symbol("door.wav")], Symbol("sfx"));

    copy.assetMap[Symbol("door.wav")] = Symbol("music");
    EXPECT_FALSE(copy == holder);
}

TEST_F(SoundBusResourceTest, TreeDeeperThanTheLimitIsRefusedWhenRead) {
    auto chain = [](int depth) {
        BusHolder holder;
        BusDescription* bus = &holder.masterBus;
        for (int i = 0; i < depth; ++i) bus = &bus->children[String("b")];
        return holder;
    };
    BusHolder fits = chain(BusHolder::kMaxDepth), deep = chain(BusHolder::kMaxDepth + 1);
    BusHolder read;
    EXPECT_EQ(Read(Write(fits), read), eMetaOpResultSuccess);
    EXPECT_EQ(read.masterBus.GetDepth(), BusHolder::kMaxDepth);
    BusHolder refused;
    EXPECT_NE(Read(Write(deep), refused), eMetaOpResultSuccess);
}

// ---- bus controls on an agent ---------------------------------------------------------------------------

using namespace SoundSystemInternal;

// The sound system stepped over an offline runtime, with the fixed buses or the bus data the test gives, and
// scenes for the agents.
class SoundBusControlsTest : public SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        mSavedStartUp = SoundSystem::smStartUp;
        SoundSystem::smStartUp.mMode = SoundSystem::StartUp::eStepped;
        SoundSystem::smStartUp.mRuntimeOutput = AudioRuntime::kOutputOffline;
        SoundSystem::smStartUp.mWaitBoundSeconds = 0.5;
    }
    void TearDown() override {
        SoundSystem::Shutdown();
        sgpMasterBusData = nullptr;
        PlaybackController::GarbageCollect();
        SoundSystem::smStartUp = mSavedStartUp;
        SceneFixture::TearDown();
    }
    // Starts with a low-pass filter on "sfx".
    SoundSystem& Start() {
        auto* holder = new BusHolder();
        for (const char* name : {"music", "voice", "ambient"}) holder->masterBus.children[String(name)];
        holder->masterBus.children[String("sfx")].bEnableLowPass = true;
        sgpMasterBusData = Ptr<BusHolder>(holder);
        SoundSystem::Initialize();
        return *SoundSystem::Get();
    }
    static MainThread::Bus& Bus(const char* name) {
        return SoundSystem::Get()->GetImplementation().mMainContext.mBuses.at(Symbol(name));
    }
    static float Value(PropertySet* set, const char* key) {
        float value = -1.0f;
        set->GetKeyValue(Symbol(key), value);
        return value;
    }
    Ptr<Agent> MakeAgent(const char* name) {
        if (mScene == nullptr) mScene = MakeScene("Room");
        return mScene->CreateAgent(name, Handle<PropertySet>());
    }

    SoundSystem::StartUp mSavedStartUp;
    Scene* mScene = nullptr;
};

TEST_F(SoundBusControlsTest, ControlsArePublishedOnceAndAValueAlreadyThereWins) {
    SoundSystem& system = Start();
    ASSERT_EQ(system.GetImplementation().mMainContext.mBuses.size(), 5u);
    Ptr<Agent> agent = MakeAgent("audio_buses");
    PropertySet* runtime = agent->GetRuntimeProps();
    ASSERT_NE(runtime, nullptr);
    runtime->SetKeyValue(Symbol("Audio Bus: music Volume"), 0.25f);
    system.AddBusRuntimeProps(agent);
    system.AddBusRuntimeProps(agent);

    EXPECT_FLOAT_EQ(Bus("music").mfVolume, 0.25f);  // the stored value reached the bus
    EXPECT_EQ(Value(runtime, "Audio Bus: voice Volume"), 1.0f);
    EXPECT_EQ(Value(runtime, "Audio Bus: voice Reverb Wet Level"), 1.0f);
    EXPECT_FALSE(runtime->ExistKey(Symbol("Audio Bus: voice Low Pass Cutoff"), true));
    EXPECT_FALSE(runtime->ExistKey(Symbol("Audio Bus: voice High Pass Cutoff"), true));
    EXPECT_EQ(Value(runtime, "Audio Bus: sfx Low Pass Cutoff"), 1.0f);
    EXPECT_FALSE(runtime->ExistKey(Symbol("Audio Bus: sfx High Pass Cutoff"), true));

    // One callback per control, however often the controls are published.
    PropertySet* props = agent->GetAgentProps();
    MethodOptimizedImpl<MainThread::Bus, void(float)> like(&Bus("music"), &MainThread::Bus::VolumeAutomationCallback);
    EXPECT_TRUE(props->RemoveCallbackBase(Symbol("Audio Bus: music Volume"), &like));
    EXPECT_FALSE(props->RemoveCallbackBase(Symbol("Audio Bus: music Volume"), &like));
}

TEST_F(SoundBusControlsTest, SceneTransitionResetsVoiceVolumeReverbAndFiltersOnly) {
    SoundSystem& system = Start();
    Ptr<Agent> agent = MakeAgent("audio_buses");
    system.AddBusRuntimeProps(agent);
    PropertySet* runtime = agent->GetRuntimeProps();
    Bus("music").VolumeAutomationCallback(0.5f);
    Bus("music").ReverbWetLevelAutomationCallback(0.2f);
    Bus("voice").VolumeAutomationCallback(0.3f);
    Bus("sfx").LowPassCutoffAutomationCallback(0.1f);
    runtime->SetKeyValue(Symbol("Audio Bus: music Volume"), 0.5f);
    runtime->SetKeyValue(Symbol("Audio Bus: music Reverb Wet Level"), 0.2f);
    runtime->SetKeyValue(Symbol("Audio Bus: voice Volume"), 0.3f);
    runtime->SetKeyValue(Symbol("Audio Bus: sfx Low Pass Cutoff"), 0.1f);

    system.ResetBusFiltersForSceneTransition();
    EXPECT_FLOAT_EQ(Bus("music").mfVolume, 0.5f);
    EXPECT_FLOAT_EQ(Bus("music").mfReverbWetLevel, 1.0f);
    EXPECT_FLOAT_EQ(Bus("voice").mfVolume, 1.0f);
    EXPECT_FLOAT_EQ(Bus("sfx").mfLowPassCutoff, 1.0f);
    EXPECT_EQ(Value(runtime, "Audio Bus: music Volume"), 0.5f);
    EXPECT_EQ(Value(runtime, "Audio Bus: music Reverb Wet Level"), 1.0f);
    EXPECT_EQ(Value(runtime, "Audio Bus: voice Volume"), 1.0f);
    EXPECT_EQ(Value(runtime, "Audio Bus: sfx Low Pass Cutoff"), 1.0f);
    EXPECT_FALSE(runtime->ExistKey(Symbol("Audio Bus: music Low Pass Cutoff"), true));  // not added
}

// The script function "SoundSystemCreateBuses" publishes the controls on the agent it names.
TEST_F(SoundBusControlsTest, TheScriptFunctionPublishesTheControlsOnItsAgent) {
    Start();
    Ptr<Agent> agent = MakeAgent("audio_buses");
    lua_CFunction createBuses = nullptr;
    for (const LuaFunctionRegObject* r = gLuaCollectionLuaSoundSystem.mpFirst; r != nullptr; r = r->mpNext)
        if (std::string(r->mpName) == "SoundSystemCreateBuses") createBuses = r->mpFunction;
    ASSERT_NE(createBuses, nullptr);
    lua_State* L = luaL_newstate();
    lua_pushstring(L, "audio_buses");
    EXPECT_EQ(createBuses(L), 0);
    EXPECT_EQ(lua_gettop(L), 0);
    lua_close(L);
    EXPECT_EQ(Value(agent->GetRuntimeProps(), "Audio Bus: music Volume"), 1.0f);
    EXPECT_EQ(Value(agent->GetRuntimeProps(), "Audio Bus: sfx Low Pass Cutoff"), 1.0f);
}

TEST_F(SoundBusControlsTest, WithoutTheBusAgentTheResetChangesNothing) {
    SoundSystem& system = Start();
    Ptr<Agent> other = MakeAgent("someone");
    system.AddBusRuntimeProps(other);
    Bus("voice").VolumeAutomationCallback(0.3f);
    system.ResetBusFiltersForSceneTransition();
    EXPECT_FLOAT_EQ(Bus("voice").mfVolume, 0.3f);
    EXPECT_EQ(Value(other->GetRuntimeProps(), "Audio Bus: voice Volume"), 1.0f);
}

}  // namespace
