// The agents' sound modules on agents made in the test, with the whole sound system stepped over the offline
// runtime, frames of 1/16 s: the shared playback levels (through the event emitter and the 3D sound), the
// emitter's event parameters, snapshots, 3D sounds, the voice speaker's banks, both footstep modules and the
// event preload interface. What the modules ask for is read from the play requests the sound system keeps
// (its schedulers), the controllers and the frame batch. The 3D sound and the event footsteps are also heard:
// sound files and a bank served from memory, the offline runtime's samples mixed after each frame.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "../audio/AudioTestSupport.h"
#include "../resource/TestLocations.h"
#include "../scene/SceneTestSupport.h"
#include "animation/AnimatedValueInterface.h"
#include "animation/PlaybackController.h"
#include "audio/AudioMainThread.h"
#include "audio/AudioThreadContext.h"
#include "audio/PlayStack.h"
#include "audio/runtime/Bank.h"
#include "animation/KeyframedValue.h"
#include "chore/Chore.h"
#include "chore/ChoreInst.h"
#include "chore/ChoreResource.h"
#include "sound/SoundBusSystem.h"
#include "foundation/Metrics.h"
#include "skeleton/WalkBoxes.h"
#include "sound/SoundData.h"
#include "sound/SoundEventBankDummy.h"
#include "sound/SoundEventData.h"
#include "sound/modules/FootSteps.h"
#include "sound/modules/Footsteps2.h"
#include "sound/modules/Sound3d.h"
#include "sound/modules/SoundEventEmitter.h"
#include "sound/modules/SoundEventPreloadInterface.h"
#include "sound/modules/SoundSceneInterfaces.h"
#include "sound/modules/SoundSnapshot.h"
#include "sound/modules/VoiceSpeaker.h"
#include "sound/system/SoundSystem.h"
#include "sound/system/SoundSystemImplementation.h"
#include "walking/WalkAnimator.h"

namespace sound_modules_test {

using namespace SoundSystemInternal;
using Material = SoundFootsteps::EnumMaterial;

// Sound files served to the runtime from memory by the name's hash, whatever the location; installed only
// while a mix test holds a `MemoryFiles`.
std::map<uint64_t, AudioTest::Bytes> gFiles;
bool gServeFiles = false;

AudioRuntime::Result OpenMemory(const char* name, unsigned int* size, void** handle, void*) {
    const char* slash = std::strchr(name, '/');
    auto it = slash != nullptr ? gFiles.find(std::strtoull(slash + 1, nullptr, 16)) : gFiles.end();
    if (it == gFiles.end()) return AudioRuntime::ErrFileNotFound;
    return AudioTest::OpenBytes(it->second, size, handle);
}
bool AcceptRuntime(AudioRuntime::System* system, void*) {
    if (gServeFiles) system->setFileSystem(&OpenMemory, &AudioTest::CloseBytes, &AudioTest::ReadBytes, &AudioTest::SeekBytes, nullptr);
    return true;
}

struct MemoryFiles {
    MemoryFiles() { gServeFiles = true; }
    ~MemoryFiles() {
        gServeFiles = false;
        gFiles.clear();
    }
    void Add(const char* name, AudioTest::Bytes bytes) { gFiles[Symbol(name).mCrc64] = std::move(bytes); }
};
bool LocateEveryBank(const Symbol&, Symbol* location) {
    *location = Symbol("sound");
    return true;
}
Ptr<SoundBankWaveMap> EmptyWaveMap(const Symbol&) {
    return Ptr<SoundBankWaveMap>(new SoundBankWaveMap());
}

Material M(int32_t value) {
    return FootstepSupport::Material(value);
}

class SoundModulesTest : public SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        Meta::MetaEquivalence_InitializeIntrinsics();
        for (float& c : kDefaultContribution) c = 1.0f;
        mSavedStartUp = SoundSystem::smStartUp;
        mSavedFrameTime = Metrics::mFrameTime;
        Metrics::mFrameTime = 1.0f / 16.0f;
        SoundSystem::smStartUp.mMode = SoundSystem::StartUp::eStepped;
        SoundSystem::smStartUp.mRuntimeOutput = AudioRuntime::kOutputOffline;
        SoundSystem::smStartUp.mWaitBoundSeconds = 0.2;
        SoundSystem::smStartUp.mpRuntimeHook = &AcceptRuntime;
        SoundSystem::Implementation::smLoadWaveMap = &EmptyWaveMap;
        for (const String* name :
             {&kSoundEventEmitterPropName, &kSoundSnapshotPropName, &k3dSoundPropName, &kVoiceSpeakerPropName,
              &kFootstepsPropName, &kFootsteps2PropName, &kSoundEventPreloadInterfacePropName,
              &kSoundMusicInterfacePropName, &kSoundAmbienceInterfacePropName, &kSoundListenerInterfacePropName,
              &kSoundReverbInterfacePropName, &kSoundSfxInterfacePropName})
            mModules[*name] = ModuleSet(*name);
        // The 3D sound's set inherits its parameter set, as its defaults file does.
        mSound3dParams = ModuleSet(String(Sound3d::k3dSoundParametersPropName));
        SetOf(mSound3dParams)->SetKeyValue<float>(Sound3d::k3dSoundMinDistance, 5.0f);
        SetOf(mSound3dParams)->SetKeyValue<float>(Sound3d::k3dSoundMaxDistance, 30.0f);
        SetOf(mModules[k3dSoundPropName])->AddParent(mSound3dParams);
        InitializeAgentModules();
        SoundSystem::Initialize();
        ASSERT_NE(SoundSystem::Get(), nullptr);
        ASSERT_FALSE(SoundSystem::Get()->IsDisabled());
        Impl().mMainContext.mBankResources.mpLocate = &LocateEveryBank;
        mRoom = MakeScene("Room");
    }
    void TearDown() override {
        mAgents.clear();
        Scene::ShutdownAll();
        SoundSystem::Shutdown();
        PlaybackController::GarbageCollect();
        SoundSystem::smStartUp = mSavedStartUp;
        SoundSystem::Implementation::smLoadWaveMap = nullptr;
        Metrics::mFrameTime = mSavedFrameTime;
        mModules.clear();
        mSound3dParams.Clear();
        SceneFixture::TearDown();
    }

    static SoundSystem::Implementation& Impl() { return SoundSystem::Get()->GetImplementation(); }
    // The offline runtime's next `frames` stereo frames, interleaved.
    static std::vector<float> Mix(int frames) {
        std::vector<float> out(static_cast<size_t>(frames) * 2);
        EXPECT_EQ(Impl().mAudioContext.GetLowLevelSystem()->mixFrames(out.data(), frames), AudioRuntime::Ok);
        return out;
    }
    // One frame: property changes delivered, then the sound system's update.
    static void Step() {
        PropertySet::UpdatePropertyChanges();
        SoundSystem::Get()->Update();
    }

    // An agent whose property set has the named module sets as parents and `keys` applied.
    template <class Fill>
    Ptr<Agent> MakeAgent(const char* name, std::initializer_list<String> modules, Fill fill) {
        Handle<PropertySet> props = Cached((std::string(name) + ".prop").c_str());
        for (const String& module : modules) SetOf(props)->AddParent(mModules.at(module));
        fill(*SetOf(props));
        Ptr<Agent> agent = mRoom->CreateAgent(name, props);
        mAgents.push_back(agent);
        return agent;
    }
    static PropertySet& Props(const Ptr<Agent>& agent) { return *agent->GetAgentProps(); }
    template <class T>
    static T* Module(const Ptr<Agent>& agent) {
        return agent->GetNode()->GetObjData<T>(Symbol(), false);
    }

    // A sound file or event in the object cache.
    static Handle<SoundData> Sound(const char* name) {
        const MetaClassDescription* type = MetaClassDescription_Typed<SoundData>::GetMetaClassDescription();
        Handle<SoundData> handle;
        handle = ResourceAddress(Symbol(name));
        if (handle.GetObject() == nullptr)
            HandleObjectInfoCache::smSingleton->AddCachedObject(ResourceAddress(Symbol(name)), type->New(),
                                                                type);
        return handle;
    }
    static SoundEventName<0> Event(const char* guid) { return SoundEventName<0>(Symbol(guid)); }

    // The request a play made, as the sound system keeps it.
    static const MainThread::ChannelContents& Request(SoundSystem::ChannelId id) {
        return *Impl().mMainContext.mPlaybackSchedulers.at(id).mpContents;
    }
    // The plays made since the last call, oldest first.
    std::vector<SoundSystem::ChannelId> NewPlays() {
        std::vector<SoundSystem::ChannelId> out;
        for (const auto& [id, scheduler] : Impl().mMainContext.mPlaybackSchedulers)
            if (id > mLastSeenPlay) out.push_back(id);
        if (!out.empty()) mLastSeenPlay = out.back();
        return out;
    }

    SoundSystem::StartUp mSavedStartUp;
    float mSavedFrameTime = 0.0f;
    std::map<String, Handle<PropertySet>> mModules;
    Handle<PropertySet> mSound3dParams;
    Scene* mRoom = nullptr;
    std::vector<Ptr<Agent>> mAgents;
    SoundSystem::ChannelId mLastSeenPlay = -1;
};

using EmitterSounds = SoundGenericPlaybackModuleInstance<SoundEventEmitterInstance>::PlayingSound;

// ---------------------------------------------------------------------------------------------------------
// The shared levels

TEST_F(SoundModulesTest, PlaybackLevelsStartStopAndUpdateSoundsByTable) {
    using E = SoundEventEmitter;
    Sound("hum.wav");
    struct Case {
        const char* what;
        bool looped;
        void (*change)(PropertySet&);  // made within one frame while the first sound plays
        size_t sounds;                 // playing afterwards
        bool firstKept;                // the first sound is still the first entry and not ended
        bool firstLoops;
        float contribution;
    } const kCases[] = {
        {"a volume change alone", false, [](PropertySet& p) { p.SetKeyValue<float>(E::kVolumeKey, 0.5f); }, 1,
         true, false, 0.5f},
        {"play off and on, not looped: a second copy", false,
         [](PropertySet& p) {
             p.SetKeyValue<bool>(E::kPlayKey, false);
             PropertySet::UpdatePropertyChanges();
             p.SetKeyValue<bool>(E::kPlayKey, true);
         },
         2, true, false, 1.0f},
        {"play off and on, looped: a restart", true,
         [](PropertySet& p) {
             p.SetKeyValue<bool>(E::kPlayKey, false);
             PropertySet::UpdatePropertyChanges();
             p.SetKeyValue<bool>(E::kPlayKey, true);
         },
         1, false, true, 1.0f},
        {"looping turned off: a non-looped copy beside the first", true,
         [](PropertySet& p) { p.SetKeyValue<bool>(E::kLoopedKey, false); }, 2, true, false, 1.0f},
    };
    int n = 0;
    for (const Case& c : kCases) {
        const std::string name = "Hum" + std::to_string(n++);
        Ptr<Agent> agent = MakeAgent(name.c_str(), {kSoundEventEmitterPropName}, [&](PropertySet& p) {
            p.SetKeyValue<Handle<SoundData>>(E::kLegacyWavFileKey, Sound("hum.wav"));
            p.SetKeyValue<bool>(E::kLoopedKey, c.looped);
            p.SetKeyValue<bool>(E::kPlayKey, true);
        });
        SoundEventEmitterInstance* emitter = Module<SoundEventEmitterInstance>(agent);
        ASSERT_NE(emitter, nullptr) << c.what;
        Step();
        ASSERT_EQ(emitter->GetPlayingSounds().size(), 1u) << c.what;
        const EmitterSounds first = emitter->GetPlayingSounds()[0];
        // The start: the agent, its scene, the volume, the loop and the controller flag 0x8000.
        const MainThread::ChannelContents& request = Request(first.mChannelId);
        EXPECT_EQ(request.mParams.mpAgent.get(), agent.get()) << c.what;
        EXPECT_EQ(first.mpController->GetScene().get(), mRoom) << c.what;
        EXPECT_NE(first.mpController->mFlags.mFlags & 0x8000, 0) << c.what;
        EXPECT_EQ((first.mpController->mFlags.mFlags & PlaybackController::eLoop) != 0, c.looped) << c.what;

        c.change(Props(agent));
        Step();
        const auto& sounds = emitter->GetPlayingSounds();
        ASSERT_EQ(sounds.size(), c.sounds) << c.what;
        EXPECT_EQ(sounds[0].mpController == first.mpController, c.firstKept) << c.what;
        EXPECT_EQ((first.mpController->mFlags.mFlags & PlaybackController::eEndPending) != 0, !c.firstKept)
            << c.what;
        EXPECT_EQ((first.mpController->mFlags.mFlags & PlaybackController::eLoop) != 0, c.firstLoops)
            << c.what;
        EXPECT_FLOAT_EQ(sounds.back().mpController->mContribution, c.contribution) << c.what;
        EXPECT_EQ(emitter->GetDirtyLevel(), 0) << c.what;
    }
}

TEST_F(SoundModulesTest, PlaybackLevelsCleanSilentlyDropCompletedEntriesAndIgnoreEqualValues) {
    using E = SoundEventEmitter;
    // Play false at birth: clean after one update, nothing played. Play true without a sound: the same.
    Ptr<Agent> quiet = MakeAgent("Quiet", {kSoundEventEmitterPropName}, [](PropertySet&) {});
    Ptr<Agent> empty = MakeAgent("Empty", {kSoundEventEmitterPropName},
                                 [](PropertySet& p) { p.SetKeyValue<bool>(E::kPlayKey, true); });
    SoundEventEmitterInstance* silent[] = {Module<SoundEventEmitterInstance>(quiet),
                                           Module<SoundEventEmitterInstance>(empty)};
    EXPECT_EQ(silent[0]->GetDirtyLevel(), 3);
    Step();
    for (SoundEventEmitterInstance* s : silent) {
        EXPECT_EQ(s->GetDirtyLevel(), 0);
        EXPECT_TRUE(s->GetPlayingSounds().empty());
        EXPECT_FALSE(SoundEventEmitterInstance::msDirtyList.Contains(s));
        EXPECT_TRUE(SoundEventEmitterInstance::msFullList.Contains(s));
    }
    EXPECT_TRUE(NewPlays().empty());

    // Equal values dirty nothing.
    Props(quiet).SetKeyValue<float>(E::kVolumeKey, 1.0f);
    Props(quiet).SetKeyValue<float>(E::kLegacyMinDistance, 5.0f);
    Props(quiet).SetKeyValue<bool>(E::kLoopedKey, false);
    PropertySet::UpdatePropertyChanges();
    EXPECT_EQ(silent[0]->GetDirtyLevel(), 0);
    EXPECT_TRUE(SoundEventEmitterInstance::msDirtyList.IsEmpty());

    // Completion drops that controller's entry and every entry without a controller.
    Props(quiet).SetKeyValue<Handle<SoundData>>(E::kLegacyWavFileKey, Sound("a.wav"));
    Props(quiet).SetKeyValue<bool>(E::kPlayKey, true);
    Step();
    Props(quiet).SetKeyValue<bool>(E::kPlayKey, false);
    PropertySet::UpdatePropertyChanges();
    Props(quiet).SetKeyValue<bool>(E::kPlayKey, true);
    Step();
    auto& sounds = silent[0]->GetPlayingSounds();
    ASSERT_EQ(sounds.size(), 2u);
    Ptr<PlaybackController> second = sounds[1].mpController;
    sounds.insert(sounds.begin(), EmitterSounds{});
    sounds[1].mpController->DoPlaybackEndAndComplete();
    ASSERT_EQ(sounds.size(), 1u);
    EXPECT_EQ(sounds[0].mpController, second);
}

TEST_F(SoundModulesTest, InstancesDirtiedWhileNotReadyWaitAndRunOldestFirst) {
    MainThread::Context& context = Impl().mMainContext;
    context.mbEventSystemActive = true;
    context.mbBankRequestsFlushed = false;
    ASSERT_FALSE(SoundSystem::Get()->IsReady());
    std::vector<Sound3dInstance*> made;
    for (const char* name : {"Old", "Middle", "New"}) {
        Ptr<Agent> agent = MakeAgent(name, {k3dSoundPropName}, [](PropertySet& p) {
            p.SetKeyValue<Handle<SoundData>>(Sound3d::k3dSoundFilename, Sound("drip.wav"));
            p.SetKeyValue<bool>(Sound3d::k3dSoundPlay, true);
        });
        made.push_back(Module<Sound3dInstance>(agent));
    }
    MainThread::Context::UpdateContext update;
    Sound3dInstance::UpdateAllDirty(context, update);
    for (Sound3dInstance* instance : made) {
        EXPECT_EQ(instance->GetDirtyLevel(), 3);
        EXPECT_TRUE(instance->GetPlayingSounds().empty());
    }
    context.mbBankRequestsFlushed = true;
    Sound3dInstance::UpdateAllDirty(context, update);
    ASSERT_EQ(made[0]->GetPlayingSounds().size(), 1u);
    ASSERT_EQ(made[2]->GetPlayingSounds().size(), 1u);
    EXPECT_LT(made[0]->GetPlayingSounds()[0].mChannelId, made[1]->GetPlayingSounds()[0].mChannelId);
    EXPECT_LT(made[1]->GetPlayingSounds()[0].mChannelId, made[2]->GetPlayingSounds()[0].mChannelId);
    EXPECT_TRUE(Sound3dInstance::msDirtyList.IsEmpty());
    context.mbEventSystemActive = false;
}

// ---------------------------------------------------------------------------------------------------------
// Event emitter and snapshot

TEST_F(SoundModulesTest, EmitterPlaysTheEventOverTheWaveFileAndSendsTheAgentsFloatKeys) {
    using E = SoundEventEmitter;
    Ptr<Agent> agent = MakeAgent("Engine", {kSoundEventEmitterPropName}, [&](PropertySet& p) {
        p.SetKeyValue<SoundEventName<0>>(E::kEventNameKey, Event("{engine}"));
        p.SetKeyValue<Handle<SoundData>>(E::kLegacyWavFileKey, Sound("engine.wav"));
        p.SetKeyValue<bool>(E::kLegacyIs3d, true);
        p.SetKeyValue<float>(E::kLegacyMinDistance, 2.0f);
        p.SetKeyValue<float>(E::kLegacyMaxDistance, 20.0f);
        p.SetKeyValue<float>(E::kVolumeKey, 0.75f);
        p.SetKeyValue<bool>(E::kPlayKey, true);
        p.SetKeyValue<float>(Symbol("RPM"), 3.0f);
        p.SetKeyValue<bool>(Symbol("Running"), true);
        p.SetKeyValue<String>(Symbol("Label"), String("x"));
    });
    // The module set's own float keys (as its defaults file holds them) are not parameters either.
    // Inherited keys count where the agent sees them: an own value (or an own key of another type) hides the
    // parent's.
    SetOf(mModules.at(kSoundEventEmitterPropName))->SetKeyValue<float>(Symbol("Load"), 0.25f);
    SetOf(mModules.at(kSoundEventEmitterPropName))->SetKeyValue<float>(Symbol("RPM"), 9.0f);
    SetOf(mModules.at(kSoundEventEmitterPropName))->SetKeyValue<float>(Symbol("Running"), 1.0f);
    Ptr<Agent> other = MakeAgent(
        "NotAnEmitter", {}, [](PropertySet& p) { p.SetKeyValue<bool>(SoundEventEmitter::kPlayKey, true); });
    EXPECT_EQ(Module<SoundEventEmitterInstance>(other), nullptr);

    SoundEventEmitterInstance* emitter = Module<SoundEventEmitterInstance>(agent);
    ASSERT_NE(emitter, nullptr);
    Step();
    ASSERT_EQ(emitter->GetPlayingSounds().size(), 1u);
    const EmitterSounds first = emitter->GetPlayingSounds()[0];
    const MainThread::ChannelContents& request = Request(first.mChannelId);
    EXPECT_EQ(request.mParams.mHandle.mHandleType, PlayableHandle::eSoundEventData);
    EXPECT_EQ(request.mParams.mHandle.mHandle.GetObjectName(), Symbol("{engine}"));
    EXPECT_FALSE(request.mParams.mbIs3d);  // legacy 3D only for the wave file
    EXPECT_EQ(request.mMinDistance, 2.0f);
    EXPECT_EQ(request.mMaxDistance, 20.0f);
    std::map<Symbol, float> expected{{Symbol("RPM"), 3.0f}, {Symbol("Load"), 0.25f}};
    const std::map<Symbol, float> sent(request.mOverrideParameters.begin(),
                                       request.mOverrideParameters.end());
    EXPECT_EQ(sent, expected);

    // A parameter change sends the parameters again without a restart.
    Props(agent).SetKeyValue<float>(Symbol("RPM"), 4.0f);
    Step();
    ASSERT_EQ(emitter->GetPlayingSounds().size(), 1u);
    EXPECT_EQ(emitter->GetPlayingSounds()[0].mpController, first.mpController);
    EXPECT_EQ(Request(first.mChannelId).mOverrideParameters.at(Symbol("RPM")), 4.0f);

    // The same GUID (another display name) is nothing; another GUID restarts at the next update.
    SoundEventName<0> same = Event("{engine}");
    same.mEventDisplayName = Symbol("Engine Loop");
    Props(agent).SetKeyValue<SoundEventName<0>>(E::kEventNameKey, same);
    PropertySet::UpdatePropertyChanges();
    EXPECT_EQ(emitter->GetDirtyLevel(), 0);
    Props(agent).SetKeyValue<SoundEventName<0>>(E::kEventNameKey, Event("{idle}"));
    PropertySet::UpdatePropertyChanges();
    EXPECT_EQ(emitter->GetDirtyLevel(), 3);
    EXPECT_EQ(emitter->GetPlayingSounds()[0].mpController, first.mpController);
    Step();
    ASSERT_EQ(emitter->GetPlayingSounds().size(), 1u);
    EXPECT_NE(emitter->GetPlayingSounds()[0].mpController, first.mpController);
    EXPECT_NE(first.mpController->mFlags.mFlags & PlaybackController::eEndPending, 0);

    // Without an event the wave file plays, in 3D as its legacy key says.
    Props(agent).SetKeyValue<SoundEventName<0>>(E::kEventNameKey, SoundEventName<0>());
    Step();
    ASSERT_EQ(emitter->GetPlayingSounds().size(), 1u);
    const MainThread::ChannelContents& legacy = Request(emitter->GetPlayingSounds()[0].mChannelId);
    EXPECT_EQ(legacy.mParams.mHandle.mHandleType, PlayableHandle::eSoundData);
    EXPECT_TRUE(legacy.mParams.mbIs3d);
}

TEST_F(SoundModulesTest, SnapshotsLoopRestartOnToggleKeepOnIntensityAndNeedAName) {
    using S = SoundSnapshot;
    Ptr<Agent> agent = MakeAgent("Cave", {kSoundSnapshotPropName}, [](PropertySet& p) {
        p.SetKeyValue<SoundEventName<1>>(S::kSnapshotEventKey, SoundEventName<1>(Symbol("{cave}")));
        p.SetKeyValue<bool>(S::kActiveKey, true);
    });
    Ptr<Agent> unnamed = MakeAgent("Unnamed", {kSoundSnapshotPropName},
                                   [](PropertySet& p) { p.SetKeyValue<bool>(S::kActiveKey, true); });
    SoundSnapshotInstance* snapshot = Module<SoundSnapshotInstance>(agent);
    ASSERT_NE(snapshot, nullptr);
    EXPECT_TRUE(snapshot->IsLooped());
    Step();
    EXPECT_TRUE(Module<SoundSnapshotInstance>(unnamed)->GetPlayingSounds().empty());
    ASSERT_EQ(snapshot->GetPlayingSounds().size(), 1u);
    Ptr<PlaybackController> first = snapshot->GetPlayingSounds()[0].mpController;
    EXPECT_EQ(Request(snapshot->GetPlayingSounds()[0].mChannelId).mParams.mHandle.mHandleType,
              PlayableHandle::eSoundEventSnapshotData);
    EXPECT_NE(first->mFlags.mFlags & PlaybackController::eLoop, 0);

    Props(agent).SetKeyValue<float>(S::kIntensityKey, 0.4f);
    Step();
    ASSERT_EQ(snapshot->GetPlayingSounds().size(), 1u);
    EXPECT_EQ(snapshot->GetPlayingSounds()[0].mpController, first);
    EXPECT_FLOAT_EQ(first->mContribution, 0.4f);

    Props(agent).SetKeyValue<bool>(S::kActiveKey, false);
    PropertySet::UpdatePropertyChanges();
    Props(agent).SetKeyValue<bool>(S::kActiveKey, true);
    Step();
    ASSERT_EQ(snapshot->GetPlayingSounds().size(), 1u);
    EXPECT_NE(snapshot->GetPlayingSounds()[0].mpController, first);
    EXPECT_NE(first->mFlags.mFlags & PlaybackController::eEndPending, 0);

    Props(agent).SetKeyValue<bool>(S::kActiveKey, false);
    Step();
    EXPECT_TRUE(snapshot->GetPlayingSounds().empty());
}

// ---------------------------------------------------------------------------------------------------------
// 3D sound

TEST_F(SoundModulesTest, Sound3dTakesItsDistancesFromTheParameterSetAndUpdatesPitchWithoutARestart) {
    Handle<SoundData> bell = Sound("bell.wav");
    Ptr<Agent> agent = MakeAgent("Bell", {k3dSoundPropName}, [&](PropertySet& p) {
        p.SetKeyValue<Handle<SoundData>>(Sound3d::k3dSoundFilename, bell);
        p.SetKeyValue<bool>(Sound3d::k3dSoundPlay, true);
        p.SetKeyValue<bool>(Sound3d::k3dSoundStream, true);
    });
    Sound3dInstance* sound = Module<Sound3dInstance>(agent);
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->GetMinDistance(), 5.0f);
    EXPECT_EQ(sound->GetMaxDistance(), 30.0f);
    EXPECT_FALSE(bell->GetLoadAsStream());
    Step();
    EXPECT_TRUE(bell->GetLoadAsStream());  // set before the start
    ASSERT_EQ(sound->GetPlayingSounds().size(), 1u);
    const auto first = sound->GetPlayingSounds()[0];
    const MainThread::ChannelContents& request = Request(first.mChannelId);
    EXPECT_TRUE(request.mParams.mbIs3d);
    EXPECT_EQ(request.mParams.mpAgent.get(), agent.get());
    EXPECT_EQ(request.mMinDistance, 5.0f);
    EXPECT_EQ(request.mMaxDistance, 30.0f);

    Props(agent).SetKeyValue<float>(Sound3d::k3dSoundMinDistance, 5.0f);
    PropertySet::UpdatePropertyChanges();
    EXPECT_EQ(sound->GetDirtyLevel(), 0);

    Props(agent).SetKeyValue<float>(Sound3d::k3dSoundPitch, 1.5f);
    Step();
    ASSERT_EQ(sound->GetPlayingSounds().size(), 1u);
    EXPECT_EQ(sound->GetPlayingSounds()[0].mpController, first.mpController);
    EXPECT_EQ(Request(first.mChannelId).mPitchScale, 1.5f);

    Props(agent).SetKeyValue<Handle<SoundData>>(Sound3d::k3dSoundFilename, Sound("gong.wav"));
    PropertySet::UpdatePropertyChanges();
    EXPECT_EQ(sound->GetDirtyLevel(), 3);
    Step();
    ASSERT_EQ(sound->GetPlayingSounds().size(), 1u);
    EXPECT_NE(sound->GetPlayingSounds()[0].mpController, first.mpController);
    EXPECT_EQ(Request(sound->GetPlayingSounds()[0].mChannelId).mParams.mHandle.mHandle.GetObjectName(),
              Symbol("gong.wav"));
}

// The mix: the offline runtime's samples after each stepped frame.
class SoundMixTest : public SoundModulesTest {
protected:
    static constexpr int kRate = 48000;
    // Sign changes of one side of interleaved stereo.
    static int ZeroCrossings(const std::vector<float>& mix, int side) {
        int n = 0;
        for (size_t i = 2; i < mix.size() / 2; ++i)
            if ((mix[(i - 1) * 2 + side] < 0.0f) != (mix[i * 2 + side] < 0.0f)) ++n;
        return n;
    }
    // A listener agent at `position`, facing ahead.
    void ListenAt(const Vector3& position) {
        Ptr<Agent> listener = MakeAgent("Ears", {}, [](PropertySet&) {});
        listener->GetNode()->mLocalXform.mTrans = position;
        listener->GetNode()->Invalidate();
        mRoom->SetAudioListenerAgent(String("Ears"));
    }
    MemoryFiles mFiles;
};

TEST_F(SoundMixTest, Sound3dRightOfTheListenerAtMinDistanceIsHeardOnTheRightOnly) {
    // 440 Hz at amplitude 0.5; at the minimum distance there is no attenuation, so the right side carries the
    // file's level (RMS 0.354) and the left nothing. Tolerance: 3% of the level, 1e-3 absolute on the left.
    // First with no listener agent (the listener rests unturned at the origin), then with one moved away.
    mFiles.Add("tone.wav", AudioTest::FloatWav(kRate, 1, AudioTest::Sine(440, kRate, kRate)));
    Ptr<Agent> agent = MakeAgent("Tone", {k3dSoundPropName}, [&](PropertySet& p) {
        p.SetKeyValue<Handle<SoundData>>(Sound3d::k3dSoundFilename, Sound("tone.wav"));
        p.SetKeyValue<bool>(Sound3d::k3dSoundPlay, true);
        p.SetKeyValue<bool>(Sound3d::k3dSoundLoop, true);
    });
    const double level = 0.5 / std::sqrt(2.0);
    for (const Vector3& ears : {Vector3(), Vector3(0.0f, 0.0f, 2.0f)}) {
        if (ears.z != 0.0f) ListenAt(ears);
        agent->GetNode()->mLocalXform.mTrans = ears + Vector3::Right * 5.0f;
        agent->GetNode()->Invalidate();
        for (int i = 0; i < 4; ++i) Step();
        ASSERT_EQ(Module<Sound3dInstance>(agent)->GetPlayingSounds().size(), 1u);
        const std::vector<float> mix = Mix(kRate / 10);
        const size_t frames = mix.size() / 2;
        // The first 10 ms may hold the gain ramp.
        EXPECT_NEAR(AudioTest::Rms(mix, 1, frames / 10, frames), level, 0.03 * level) << ears.z;
        EXPECT_NEAR(AudioTest::Rms(mix, 0, frames / 10, frames), 0.0, 1e-3) << ears.z;
    }
}

TEST_F(SoundMixTest, Sound3dPitchChangeIsHeardWithoutARestart) {
    // 400 Hz for 2 s: 80 sign changes in 0.1 s, 120 at pitch 1.5 (tolerance 2). The file's second half is
    // silent, so a restart would be heard as the tone going on past 1 s of playback at the new pitch.
    std::vector<float> samples = AudioTest::Sine(400, kRate, kRate);
    samples.resize(kRate * 2, 0.0f);
    mFiles.Add("tone.wav", AudioTest::FloatWav(kRate, 1, samples));
    ListenAt(Vector3(0.0f, 0.0f, 2.0f));
    Ptr<Agent> agent = MakeAgent("Tone", {k3dSoundPropName}, [&](PropertySet& p) {
        p.SetKeyValue<Handle<SoundData>>(Sound3d::k3dSoundFilename, Sound("tone.wav"));
        p.SetKeyValue<bool>(Sound3d::k3dSoundPlay, true);
    });
    agent->GetNode()->mLocalXform.mTrans = Vector3(0.0f, 0.0f, 4.0f);
    agent->GetNode()->Invalidate();
    for (int i = 0; i < 4; ++i) Step();
    ASSERT_EQ(Module<Sound3dInstance>(agent)->GetPlayingSounds().size(), 1u);
    EXPECT_NEAR(ZeroCrossings(Mix(kRate / 10), 0), 80, 2);
    Mix(kRate / 2);  // 0.6 s played at pitch 1

    Props(agent).SetKeyValue<float>(Sound3d::k3dSoundPitch, 1.5f);
    Step();
    ASSERT_EQ(Module<Sound3dInstance>(agent)->GetPlayingSounds().size(), 1u);
    Mix(kRate / 100);
    EXPECT_NEAR(ZeroCrossings(Mix(kRate / 10), 0), 120, 2);
    // 0.6 + 0.015 + 0.15 s of the file played; 0.2 s more at 1.5 is 0.3 s of the file, past its tone.
    Mix(kRate / 5);
    const std::vector<float> after = Mix(kRate / 10);
    EXPECT_LT(AudioTest::Rms(after, 0, 0, after.size() / 2), 1e-3);
}

// ---------------------------------------------------------------------------------------------------------
// Voice speaker

// Sound files played through the facade and heard: frames of 1/16 s (the controllers move, the sound system
// updates, the frame's share is mixed); levels are the mean of the left side over each frame's second half.
class SoundFileMixTest : public SoundModulesTest {
protected:
    static constexpr int kFrame = 48000 / 16;
    static double Frame() {
        PlaybackController::UpdatePlaybackControllers(1.0f / 16.0f, 1.0f / 16.0f);
        Step();
        const std::vector<float> mix = Mix(kFrame);
        double sum = 0.0;
        for (int i = kFrame / 2; i < kFrame; ++i) sum += mix[size_t(i) * 2];
        return sum / (kFrame - kFrame / 2);
    }
    // A looping DC file at `level` played with `p`.
    SoundSystem::PlayResult PlayDc(const char* name, float level, SoundSystem::PlayParameters p) {
        mFiles.Add(name, AudioTest::FloatWav(48000, 1, AudioTest::Constant(48000, level)));
        p.mbLoop = true;
        return SoundSystem::Get()->PlaySoundHandle(PlayableHandle(Sound(name)), p);
    }
    MemoryFiles mFiles;
};

TEST_F(SoundFileMixTest, ContributionScalesTheFileAndAStopEndsInSilence) {
    SoundSystem::PlayParameters p;
    p.mfContribution = 0.5f;
    const SoundSystem::PlayResult played = PlayDc("dc.wav", 0.5f, p);
    ASSERT_GE(played.mChannelId, 0);
    for (int i = 0; i < 3; ++i) (void)Frame();
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(Frame(), 0.25, 1e-4) << i;
    SoundSystem::Get()->StopChannel(played.mChannelId);
    (void)Frame();  // the stop's ramp
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(Frame(), 0.0, 1e-6) << i;
}

TEST_F(SoundFileMixTest, AFadeInOfHalfASecondIsHalfWayAtAQuarter) {
    SoundSystem::PlayParameters p;
    p.mfFadeInTime = 0.5f;
    const SoundSystem::PlayResult played = PlayDc("dc.wav", 1.0f, p);
    ASSERT_TRUE(played.mpController);
    // Each frame is heard at the volume of the controller's time it was sent at (2 % of full scale).
    std::vector<std::pair<float, double>> heard;
    for (int i = 0; i < 12; ++i) {
        const double level = Frame();
        heard.emplace_back(played.mpController->mCachedTime, level);
    }
    bool quarter = false;
    for (const auto& [time, level] : heard) {
        if (std::fabs(time - 0.25f) < 1e-4f) {
            quarter = true;
            EXPECT_NEAR(level, 0.5, 0.02);
        }
        if (time >= 0.5f) {
            EXPECT_NEAR(level, 1.0, 0.02) << time;
        }
    }
    EXPECT_TRUE(quarter);
}

TEST_F(SoundFileMixTest, TheBusVolumeControlHalvesTheFollowingFrames) {
    // Without bus data a music controller's sound goes to "music".
    SoundSystem::PlayParameters p;
    p.mControllerFlags = PlaybackController::eMusic;
    PlayDc("dc.wav", 0.5f, p);
    for (int i = 0; i < 3; ++i) (void)Frame();
    ASSERT_NEAR(Frame(), 0.5, 1e-4);
    Ptr<Agent> buses = MakeAgent("audio_buses", {}, [](PropertySet&) {});
    SoundSystem::Get()->AddBusRuntimeProps(buses);
    buses->GetRuntimeProps()->SetKeyValue<float>(Symbol("Audio Bus: music Volume"), 0.5f);
    (void)Frame();  // the bus's own ramp
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(Frame(), 0.25, 1e-4) << i;
}

TEST_F(SoundFileMixTest, AChoreVolumeCurveFromOneToZeroReadsItsQuarterMarks) {
    // A chore whose own agent track animates "Chore Volume" 1 -> 0 over 1 s plays a DC 1.0 file in a block;
    // each frame is heard at the curve's value at the chore time it was sent at (2 % of full scale).
    const MetaClassDescription* choreType = MetaClassDescription_Typed<Chore>::GetMetaClassDescription();
    auto* chore = static_cast<Chore*>(choreType->New());
    chore->mName = "fade.chore";
    const HandleBase choreHandle = HandleObjectInfoCache::smSingleton->AddCachedObject(
        ResourceAddress(Symbol("fade.chore")), chore, choreType);
    chore->SetHandle(Handle<Chore>(choreHandle));
    chore->mLength = 2.0f;
    const int track = chore->AddResource(Symbol("fade"), nullptr, 0);
    chore->GetAgent(chore->AddAgent("fade"))->AddChoreResource(track);
    auto* curve = new KeyframedValue<float>();
    curve->mName = ChoreResource::kValueChoreVolume;
    for (const auto& [time, value] : {std::pair{0.0f, 1.0f}, std::pair{1.0f, 0.0f}}) {
        auto* key = curve->mSamples.Push_Back();
        key->mTime = time;
        key->mValue = value;
        key->mTangentMode = eTangentKnot;
    }
    curve->Update();
    chore->GetResource(track)->mControlAnimation.mValues.Push_Back(Ptr<AnimationValueInterfaceBase>(curve));
    Ptr<PlaybackController> controller(new PlaybackController());
    ASSERT_TRUE(chore->CreateInstance(1, nullptr, controller.get(), nullptr, false, true));

    mFiles.Add("dc.wav", AudioTest::FloatWav(48000, 1, AudioTest::Constant(96000, 1.0f)));
    ChoreResource sound;
    ChoreResource::Block block;
    block.mStartTime = 0.0f;
    block.mEndTime = 2.0f;
    sound.mBlocks.Push_Back(block);
    Meta::AddToChoreInstInfo info;
    info.mpChoreResource = &sound;
    info.mpController = controller.get();
    controller->Play();
    ASSERT_TRUE(SoundSystem::Get()->GetInternalInterface().ScheduleSoundDataForChoreInst(
        Sound("dc.wav").GetHandleObjectInfo(), &info));
    std::vector<std::pair<float, double>> heard;
    for (int i = 0; i < 16; ++i) {
        const double level = Frame();
        heard.emplace_back(controller->mCachedTime, level);
    }
    int marks = 0;
    for (const auto& [time, level] : heard)
        for (float mark : {0.25f, 0.5f, 0.75f})
            if (std::fabs(time - mark) < 1e-4f) {
                ++marks;
                EXPECT_NEAR(level, 1.0f - mark, 0.02) << time;
            }
    EXPECT_EQ(marks, 3);
    controller->DoPlaybackEndAndComplete();
    controller->DestroyChoreInstObjData();
    (void)Frame();
}

TEST_F(SoundFileMixTest, AVoiceLineInAChoreSoundsWhileItsControllerPlays) {
    mFiles.Add("line.wav", AudioTest::FloatWav(48000, 1, AudioTest::Constant(96000, 0.5f)));
    ChoreResource resource;
    ChoreResource::Block block;
    block.mStartTime = 0.0f;
    block.mEndTime = 4.0f;
    resource.mBlocks.Push_Back(block);
    Ptr<PlaybackController> controller(new PlaybackController());
    controller->mLength = 4.0f;
    controller->Play();
    SoundPlaybackSchedulerData line(&resource, Ptr<Agent>(), controller,
                                    Ptr<HandleObjectInfo>(Sound("line.wav").GetHandleObjectInfo()));
    line.mbLanguageLine = true;
    ASSERT_NE(SoundSystem::Get()->PlaySoundHandle(line), SoundSystem::kNoChannel);
    for (int i = 0; i < 3; ++i) (void)Frame();
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(Frame(), 0.5, 1e-4) << i;
    controller->Stop();
    (void)Frame();  // the stop's ramp
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(Frame(), 0.0, 1e-6) << i;
}

TEST_F(SoundFileMixTest, MusicBusAtMinusSixDecibelsFromTheBusDescriptionScalesTheSound) {
    // "master.audiobus" as the facade loads it at start-up, from the description in memory.
    SoundSystem::Shutdown();
    const MetaClassDescription* type =
        MetaClassDescription_Typed<SoundBusSystem::BusHolder>::GetMetaClassDescription();
    auto* holder = static_cast<SoundBusSystem::BusHolder*>(type->New());
    SoundBusSystem::BusDescription& music = holder->masterBus.children[String("music")];
    music.fVolumedB = -6.0f;
    music.fReverbWetLeveldB = -200.0f;  // with bus data a sound sends fully to the reverb: keep it out
    HandleObjectInfoCache::smSingleton->AddCachedObject(ResourceAddress(Symbol("master.audiobus")), holder, type);
    SoundSystem::Initialize();
    ASSERT_NE(SoundSystem::Get(), nullptr);
    Impl().mMainContext.mBankResources.mpLocate = &LocateEveryBank;
    SoundSystem::PlayParameters p;
    p.mBus = Symbol("music");
    ASSERT_GE(PlayDc("dc.wav", 0.5f, p).mChannelId, 0);
    for (int i = 0; i < 3; ++i) (void)Frame();
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(Frame(), 0.5 * 0.5011872, 1e-4) << i;
}

// With bus data loaded and no reverb definition in the scene, a sound of default settings (its send to the
// reverb is full) is heard dry: a reverb nothing set up adds nothing, and no tail follows its end.
TEST_F(SoundFileMixTest, WithBusDataADefaultSoundIsHeardDryWithoutAReverbDefinition) {
    SoundSystem::Shutdown();
    const MetaClassDescription* type =
        MetaClassDescription_Typed<SoundBusSystem::BusHolder>::GetMetaClassDescription();
    auto* holder = static_cast<SoundBusSystem::BusHolder*>(type->New());
    holder->masterBus.children[String("sfx")];
    HandleObjectInfoCache::smSingleton->AddCachedObject(ResourceAddress(Symbol("master.audiobus")), holder, type);
    SoundSystem::Initialize();
    ASSERT_NE(SoundSystem::Get(), nullptr);
    Impl().mMainContext.mBankResources.mpLocate = &LocateEveryBank;
    mFiles.Add("click.wav", AudioTest::FloatWav(48000, 1, AudioTest::Constant(48000 / 4, 0.5f)));
    SoundSystem::PlayParameters p;
    p.mpScene = Ptr<Scene>(mRoom);
    const SoundSystem::PlayResult played = SoundSystem::Get()->PlaySoundHandle(PlayableHandle(Sound("click.wav")), p);
    ASSERT_TRUE(played.mpController);
    double loudest = 0.0;
    for (int i = 0; i < 6; ++i) loudest = std::max(loudest, Frame());
    EXPECT_NEAR(loudest, 0.5, 1e-3);
    EXPECT_TRUE(Impl().mMainContext.mbHasMasterBusData);
    for (int i = 0; i < 4; ++i) (void)Frame();
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(Frame(), 0.0, 1e-5) << i;
}

TEST_F(SoundModulesTest, VoiceSpeakerLoadsExactlyTheBanksOfItsSet) {
    using Banks = VoiceSpeaker::BankSet;
    auto banks = [](std::initializer_list<const char*> names) {
        Banks set;
        for (const char* name : names) set.insert(FileName<SoundEventBankDummy>(Symbol(name)));
        return set;
    };
    // The bank requests waiting in the frame batch, in order: "+name" loads, "-name" unloads.
    auto requests = [] {
        std::vector<std::string> out;
        std::vector<Symbol> names;
        Symbol id;
        const void* cursor = nullptr;
        const MessageQueue& queue = *Impl().mAudioContext.GetInboundTransport().GetThisThreadQueue();
        std::map<Symbol, std::string> known{
            {Symbol("a.bank"), "a"}, {Symbol("b.bank"), "b"}, {Symbol("c.bank"), "c"}};
        while (queue.PopMessage(id, &cursor)) {
            if (id == Messages::MainToAudio::LoadDialogSoundBank::kMessageId)
                out.push_back(
                    "+" + known[ReadPayload<Messages::MainToAudio::LoadDialogSoundBank>(cursor).mBank.mName]);
            if (id == Messages::MainToAudio::UnloadDialogSoundBank::kMessageId)
                out.push_back(
                    "-" +
                    known[ReadPayload<Messages::MainToAudio::UnloadDialogSoundBank>(cursor).mBank.mName]);
        }
        SoundSystem::Get()->Update();  // hands the batch over
        return out;
    };
    Ptr<Agent> agent = MakeAgent("Speaker", {kVoiceSpeakerPropName}, [&](PropertySet& p) {
        p.SetKeyValue<Banks>(VoiceSpeaker::kSoundBanksKey, banks({"a.bank", "b.bank"}));
    });
    VoiceSpeaker* speaker = Module<VoiceSpeaker>(agent);
    ASSERT_NE(speaker, nullptr);
    // Loads and unloads go in symbol order.
    std::vector<std::string> first{"+a", "+b"};
    if (Symbol("b.bank") < Symbol("a.bank")) std::swap(first[0], first[1]);
    EXPECT_EQ(requests(), first);

    Props(agent).SetKeyValue<Banks>(VoiceSpeaker::kSoundBanksKey, banks({"b.bank", "c.bank"}));
    PropertySet::UpdatePropertyChanges();
    EXPECT_EQ(requests(), (std::vector<std::string>{"-a", "+c"}));

    Props(agent).SetKeyValue<Banks>(VoiceSpeaker::kSoundBanksKey, banks({"b.bank", "c.bank"}));
    Props(agent).SetKeyValue<SoundEventName<2>>(VoiceSpeaker::kDialogEventKey,
                                                SoundEventName<2>(Symbol("{vo}")));
    PropertySet::UpdatePropertyChanges();
    EXPECT_EQ(requests(), std::vector<std::string>{});
    EXPECT_EQ(speaker->GetDialogEvent().mEventGuid, Symbol("{vo}"));

    // A copy loads nothing and unloads nothing.
    {
        VoiceSpeaker copy(*speaker);
        EXPECT_EQ(copy.GetSoundBanks().size(), 2u);
    }
    EXPECT_EQ(requests(), std::vector<std::string>{});

    // The agent's end unloads its banks in symbol order.
    std::vector<std::string> order{"-b", "-c"};
    if (Symbol("c.bank") < Symbol("b.bank")) std::swap(order[0], order[1]);
    Agent::FreeAgent(agent);
    mAgents.clear();
    EXPECT_EQ(requests(), order);
}

// ---------------------------------------------------------------------------------------------------------
// Feet

class FootstepsTest : public SoundModulesTest {
protected:
    // An agent at the origin with two plain child nodes for feet, "LFoot" and "RFoot", watched by the module.
    Ptr<Agent> MakeWalker(const char* name, const String& module, void (*fill)(PropertySet&)) {
        Ptr<Agent> agent = MakeAgent(name, {module}, fill);
        for (const char* foot : {"LFoot", "RFoot"}) {
            Ptr<Node> node = Node::Allocate();
            node->mName = Symbol(foot);
            NodeAttachmentManager::AttachNode(node.get(), agent->GetNode(), false);
            mFeet.push_back(node);
        }
        if (module == kFootsteps2PropName) {
            DCArray<Symbol> nodes;
            nodes.Push_Back(Symbol("LFoot"));
            nodes.Push_Back(Symbol("RFoot"));
            Props(agent).SetKeyValue<DCArray<Symbol>>(Footsteps2::kFoot2NodesKey, nodes);
        } else {
            DCArray<String> nodes;
            nodes.Push_Back(String("LFoot"));
            nodes.Push_Back(String("RFoot"));
            Props(agent).SetKeyValue<DCArray<String>>(FootSteps::kFootNodesKey, nodes);
        }
        PropertySet::UpdatePropertyChanges();
        return agent;
    }
    static void SetFoot(const Ptr<Agent>& agent, const char* foot, float height, float x = 0.0f) {
        Ptr<Node> node = agent->GetChildNode(Symbol(foot));
        node->mLocalXform.mTrans = Vector3(x, height, 0.0f);
        node->Invalidate();
    }
    static void Turn(const Ptr<Agent>& agent, const Quaternion& rotation) {
        agent->GetNode()->mLocalXform.mRot = rotation;
        agent->GetNode()->Invalidate();
    }
    // One frame of the periodic objects and the sound system; the plays it made.
    std::vector<SoundSystem::ChannelId> Frame() {
        PropertySet::UpdatePropertyChanges();
        Periodic::CallAll();
        SoundSystem::Get()->Update();
        return NewPlays();
    }
    // Footstep walk boxes: one triangle around the origin with `material`.
    void FloorOf(int32_t material) {
        const MetaClassDescription* type = MetaClassDescription_Typed<WalkBoxes>::GetMetaClassDescription();
        auto* boxes = static_cast<WalkBoxes*>(type->New());
        const Vector3 corners[] = {Vector3(-10, 0, -10), Vector3(10, 0, -10), Vector3(0, 0, 10)};
        for (const Vector3& corner : corners) boxes->mVerts.Push_Back()->mPos = corner;
        WalkBoxes::Tri* tri = boxes->mTris.Push_Back();
        for (int i = 0; i < 3; ++i) tri->mVerts[i] = i;
        tri->mFootstepMaterial.mVal = material;
        ASSERT_TRUE(boxes->Rebuild());
        const std::string name = "floor" + std::to_string(mFloors++) + ".wbox";
        HandleObjectInfoCache::smSingleton->AddCachedObject(ResourceAddress(Symbol(name.c_str())), boxes,
                                                            type);
        Handle<WalkBoxes> handle;
        handle = ResourceAddress(Symbol(name.c_str()));
        mRoom->SetFootstepWalkBoxes(handle);
    }

    std::vector<Ptr<Node>> mFeet;
    int mFloors = 0;
};

TEST_F(FootstepsTest, FootContactsFollowTheHeightHysteresisInTheAgentsFrameByTable) {
    // Both modules detect alike: a monitor starts down; only a lift above the maximum lets a drop below the
    // minimum sound.
    struct Step {
        float height;
        bool sounds;
    } const kSteps[] = {{0.0f, false},  {0.04f, false}, {0.08f, false}, {0.06f, false}, {0.04f, true},
                        {0.06f, false}, {0.04f, false}, {0.08f, false}, {0.0f, true}};
    Sound("step.wav");
    for (const String* module : {&kFootsteps2PropName, &kFootstepsPropName}) {
        Ptr<Agent> agent =
            MakeWalker(module == &kFootstepsPropName ? "Legacy" : "Event", *module, [](PropertySet& p) {
                Footsteps2::FootstepBank bank;
                bank.mEventName = SoundEventName<0>(Symbol("{step}"));
                p.SetKeyValue<Footsteps2::FootstepBank>(Footsteps2::kFoot2DefaultBankKey, bank);
                FootSteps::SoundArray sounds;
                sounds.Push_Back(Sound("step.wav"));
                p.SetKeyValue<FootSteps::SoundArray>(FootSteps::kFootStepSoundsKey, sounds);
            });
        SetFoot(agent, "RFoot", 1.0f);  // the other foot stays up in the air
        Frame();
        for (const Step& step : kSteps) {
            SetFoot(agent, "LFoot", step.height);
            EXPECT_EQ(Frame().size(), step.sounds ? 1u : 0u) << module->c_str() << " at " << step.height;
        }
        // Scene time scale 0: nothing is detected and no state changes.
        SetFoot(agent, "LFoot", 0.08f);
        mRoom->mTimeScale = 0.0f;
        EXPECT_TRUE(Frame().empty());
        SetFoot(agent, "LFoot", 0.0f);
        mRoom->mTimeScale = 1.0f;
        EXPECT_TRUE(Frame().empty()) << module->c_str() << ": the lift was not seen";

        // Turned 180 degrees about z the agent's frame is upside down: a foot 0.08 below the agent in the
        // world is lifted, one 0.5 above it has come down.
        SetFoot(agent, "LFoot", 0.0f);
        Frame();
        Turn(agent, Quaternion(0.0f, 0.0f, 1.0f, 0.0f));
        SetFoot(agent, "LFoot", 0.08f);  // a child node: 0.08 in the agent's frame is 0.08 below in the world
        EXPECT_LT(agent->GetChildNode(Symbol("LFoot"))->GetWorldTransform().mTrans.y, 0.0f);
        EXPECT_TRUE(Frame().empty()) << module->c_str();
        SetFoot(agent, "LFoot", -0.5f);
        EXPECT_GT(agent->GetChildNode(Symbol("LFoot"))->GetWorldTransform().mTrans.y, 0.0f);
        EXPECT_EQ(Frame().size(), 1u) << module->c_str();
        Turn(agent, Quaternion());
        Agent::FreeAgent(agent);
        mAgents.clear();
    }
}

TEST_F(FootstepsTest, EventFootstepsChooseTheirEventWithFallbacksAndPlayAtTheFoot) {
    auto bankOf = [](const char* event, std::map<int32_t, const char*> materials) {
        Footsteps2::FootstepBank bank;
        bank.mEventName = SoundEventName<0>(Symbol(event));
        for (const auto& [material, name] : materials)
            bank.mMaterialMap[M(material)] = SoundEventName<0>(Symbol(name));
        return bank;
    };
    Ptr<Agent> agent = MakeWalker("Walker", kFootsteps2PropName, [](PropertySet& p) {
        p.SetKeyValue<float>(Footsteps2::kFoot2VolumeKey, 0.6f);
    });
    Footsteps2::BankMap banks;
    banks[Symbol("Boots")] = bankOf("{boots}", {{Material::eWood, "{boots-wood}"}});
    banks[Symbol("Silent")] = bankOf("", {{Material::eGravel, "{silent-gravel}"}});
    Props(agent).SetKeyValue<Footsteps2::FootstepBank>(
        Footsteps2::kFoot2DefaultBankKey, bankOf("{default}", {{Material::eGravel, "{default-gravel}"}}));
    Props(agent).SetKeyValue<Footsteps2::BankMap>(Footsteps2::kFoot2BankMapKey, banks);
    PropertySet::UpdatePropertyChanges();
    Footsteps2* feet = Module<Footsteps2>(agent);
    ASSERT_NE(feet, nullptr);
    ASSERT_EQ(feet->GetMonitors().size(), 2u);

    struct Case {
        const char* bank;
        int32_t material;
        const char* played;  // null: nothing
    } const kCases[] = {
        {"Boots", Material::eWood, "{boots-wood}"},   {"Boots", Material::eGravel, "{boots}"},
        {"Boots", Material::eDefault, "{boots}"},     {"Missing", Material::eGravel, "{default-gravel}"},
        {"Missing", Material::eDefault, "{default}"}, {"", Material::eWood, "{default}"},
        {"Silent", Material::eDefault, nullptr},      {"Silent", Material::eGravel, "{silent-gravel}"},
    };
    NewPlays();
    for (const Case& c : kCases) {
        Props(agent).SetKeyValue<Symbol>(Footsteps2::kFoot2SelectedBankKey, Symbol(c.bank));
        PropertySet::UpdatePropertyChanges();
        feet->PlayFootstepSound(Vector3(), Symbol(c.bank), M(c.material));
        const std::vector<SoundSystem::ChannelId> plays = NewPlays();
        ASSERT_EQ(plays.size(), c.played != nullptr ? 1u : 0u) << c.bank << " " << c.material;
        if (c.played != nullptr) {
            EXPECT_EQ(Request(plays[0]).mParams.mHandle.mHandle.GetObjectName(), Symbol(c.played))
                << c.bank << " " << c.material;
        }
    }

    // Without footstep walk boxes every step is "Default", with them the triangle's material counts.
    Props(agent).SetKeyValue<Symbol>(Footsteps2::kFoot2SelectedBankKey, Symbol("Boots"));
    PropertySet::UpdatePropertyChanges();
    feet->PlayFootstepSound(Vector3());
    std::vector<SoundSystem::ChannelId> plays = NewPlays();
    ASSERT_EQ(plays.size(), 1u);
    EXPECT_EQ(Request(plays[0]).mParams.mHandle.mHandle.GetObjectName(), Symbol("{boots}"));
    FloorOf(Material::eWood);
    feet->PlayFootstepSound(Vector3());
    plays = NewPlays();
    ASSERT_EQ(plays.size(), 1u);
    EXPECT_EQ(Request(plays[0]).mParams.mHandle.mHandle.GetObjectName(), Symbol("{boots-wood}"));

    // Two feet down in one frame: two events, each at its foot, without an agent, the volume as contribution.
    SetFoot(agent, "LFoot", 0.5f, -0.2f);
    SetFoot(agent, "RFoot", 0.5f, 0.2f);
    Frame();
    SetFoot(agent, "LFoot", 0.0f, -0.2f);
    SetFoot(agent, "RFoot", 0.0f, 0.2f);
    plays = Frame();
    ASSERT_EQ(plays.size(), 2u);
    const float xs[] = {-0.2f, 0.2f};
    for (int i = 0; i < 2; ++i) {
        const PlaybackParameters& request = Request(plays[i]).mParams;
        EXPECT_TRUE(request.mbUsePosition);
        EXPECT_FLOAT_EQ(request.mPosition.x, xs[i]);
        EXPECT_EQ(request.mpAgent.get(), nullptr);
        EXPECT_FLOAT_EQ(request.mpController->mContribution, 0.6f);
        EXPECT_EQ(request.mpController->GetScene().get(), mRoom);
    }
}

// Event footsteps heard: the offline mix after each frame holds one click per foot contact.
class FootstepsMixTest : public FootstepsTest {
protected:
    static void ListMaps(std::set<String>* names) { names->insert(String("steps")); }
    static const SoundEventBankMap* LoadMap(const Symbol&) {
        static SoundEventBankMap map;
        map.mbLoadAllBanksGlobally = true;
        map.mBankMap[String("steps")].Push_Back(String("steps"));
        return &map;
    }
    MemoryFiles mFiles;
};

TEST_F(FootstepsMixTest, EventFootstepsMixOneClickPerFootContact) {
    using AudioRuntime::Guid;
    // The bank: a bus and a 5 ms click at 0.5 on it.
    AudioRuntime::BankWriter bank;
    const Guid bus = Guid::FromPath("bus:/");
    bank.AddBus(bus, Guid{}, "bus:/");
    AudioRuntime::BankData::Event click;
    click.id = Guid::FromPath("event:/Step");
    click.bus = bus;
    click.sample =
        static_cast<int32_t>(bank.AddSample(AudioTest::FloatWav(48000, 1, AudioTest::Constant(240, 0.5f))));
    click.lengthMs = 5;
    bank.AddEvent(click, "event:/Step");
    mFiles.Add("steps.bank", bank.Write());
    auto& resources = Impl().mMainContext.mBankResources;
    resources.mpListBankMaps = &ListMaps;
    resources.mpLoadBankMap = &LoadMap;
    Impl().mMainContext.mbEventBankMapsChanged = true;

    Ptr<Agent> agent = MakeWalker("Walker", kFootsteps2PropName, [](PropertySet& p) {
        Footsteps2::FootstepBank steps;
        steps.mEventName = SoundEventName<0>(AudioThread::Context::GetGuidKey(Guid::FromPath("event:/Step")));
        p.SetKeyValue<Footsteps2::FootstepBank>(Footsteps2::kFoot2DefaultBankKey, steps);
    });
    // Frames of 1/16 s, each followed by its share of the mix: both feet up, then left, right, both (two
    // clicks starting together: one onset at twice the click's height), a frame standing, and left again.
    struct Feet {
        float left, right;
        int contacts;
    } const kFrames[] = {{0.5f, 0.5f, 0}, {0.0f, 0.5f, 1}, {0.0f, 0.0f, 1}, {0.5f, 0.5f, 0},
                         {0.0f, 0.0f, 2}, {0.0f, 0.0f, 0}, {0.5f, 0.0f, 0}, {0.0f, 0.0f, 1}};
    for (int i = 0; i < 4; ++i) Frame();  // the bank loads
    constexpr int kFrameSamples = 48000 / 16;
    int quiet = 480;
    for (size_t i = 0; i < std::size(kFrames); ++i) {
        const Feet& f = kFrames[i];
        SetFoot(agent, "LFoot", f.left);
        SetFoot(agent, "RFoot", f.right);
        Frame();
        const std::vector<float> mix = Mix(kFrameSamples);
        // An onset: a sample above a quarter of the click after at least 10 ms of quiet. Tolerance of the
        // peak: 0.02.
        int onsets = 0;
        float peak = 0.0f;
        for (int k = 0; k < kFrameSamples; ++k) {
            const float a = std::max(std::abs(mix[k * 2]), std::abs(mix[k * 2 + 1]));
            if (a > 0.125f && quiet >= 480) ++onsets;
            quiet = a > 0.125f ? 0 : quiet + 1;
            peak = std::max(peak, a);
        }
        EXPECT_EQ(onsets, f.contacts > 0 ? 1 : 0) << "frame " << i;
        EXPECT_NEAR(peak, 0.5f * f.contacts, 0.02f) << "frame " << i;
    }
}

TEST_F(FootstepsTest, LegacyFootstepsStepOncePerFrameCycleTheirSoundsAndWaitForTheWalk) {
    using F = FootSteps;
    auto array = [](std::initializer_list<const char*> names) {
        F::SoundArray sounds;
        for (const char* name : names) sounds.Push_Back(Sound(name));
        return sounds;
    };
    Ptr<Agent> agent = MakeWalker("Walker", kFootstepsPropName, [](PropertySet& p) {
        p.SetKeyValue<Symbol>(F::kFootStepsBus, Symbol("/Feet"));
    });
    Props(agent).SetKeyValue<F::SoundArray>(F::kFootStepSoundsKey, array({"d1.wav"}));
    F::MaterialSounds materials;
    materials[M(Material::eGravel)] = array({"g1.wav", "g2.wav", "g3.wav"});
    materials[M(Material::eWood)] = array({"w1.wav"});
    materials[M(Material::eSnow)] = F::SoundArray();
    Props(agent).SetKeyValue<F::MaterialSounds>(F::kFootStepMaterialSoundsKey, materials);
    PropertySet::UpdatePropertyChanges();
    FootSteps* feet = Module<FootSteps>(agent);
    ASSERT_NE(feet, nullptr);
    auto name = [&](SoundSystem::ChannelId id) {
        for (const char* n : {"d1.wav", "g1.wav", "g2.wav", "g3.wav", "w1.wav", "n1.wav"})
            if (Request(id).mParams.mHandle.mHandle.GetObjectName() == Symbol(n)) return std::string(n);
        return std::string("?");
    };
    auto step = [&](int32_t material) {
        feet->PlayFootStepSound(Symbol(), M(material));
        std::vector<SoundSystem::ChannelId> plays = NewPlays();
        return plays.size() == 1 ? name(plays[0]) : std::to_string(plays.size()) + " plays";
    };
    NewPlays();
    EXPECT_EQ(step(Material::eGravel), "g1.wav");
    EXPECT_EQ(step(Material::eGravel), "g2.wav");
    EXPECT_EQ(step(Material::eWood), "w1.wav");
    EXPECT_EQ(step(Material::eGravel), "g3.wav");
    EXPECT_EQ(step(Material::eGravel), "g1.wav");
    EXPECT_EQ(step(Material::eSnow), "d1.wav");  // an empty list plays "Default"
    EXPECT_EQ(step(Material::eMud), "d1.wav");   // so does an uncovered material

    // The request: the bus, no agent, no position, the volume adjustment (0.9 by default, unset here: 0.5).
    feet->PlayFootStepSound(Symbol(), M(Material::eDefault));
    const std::vector<SoundSystem::ChannelId> plays = NewPlays();
    ASSERT_EQ(plays.size(), 1u);
    const PlaybackParameters& request = Request(plays[0]).mParams;
    EXPECT_EQ(request.mBus, Symbol("/Feet"));
    EXPECT_EQ(request.mpAgent.get(), nullptr);
    EXPECT_FALSE(request.mbUsePosition);
    EXPECT_FALSE(request.mbIs3d);

    // New banks start every cycle again.
    F::BankMap banks;
    banks[Symbol("Boots")].mSounds = array({"n1.wav"});
    banks[Symbol("Boots")].mMaterialFootsteps = materials;
    Props(agent).SetKeyValue<F::BankMap>(F::kFootStepsBanks, banks);
    Props(agent).SetKeyValue<Symbol>(F::kFootStepsSelectedBank, Symbol("Boots"));
    PropertySet::UpdatePropertyChanges();
    feet->PlayFootStepSound(Symbol("Boots"), M(Material::eGravel));
    EXPECT_EQ(name(NewPlays().at(0)), "g1.wav");
    feet->PlayFootStepSound(Symbol("Boots"), M(Material::eGravel));
    EXPECT_EQ(name(NewPlays().at(0)), "g2.wav");
    banks[Symbol("Boots")].mSounds = array({"n1.wav", "d1.wav"});
    Props(agent).SetKeyValue<F::BankMap>(F::kFootStepsBanks, banks);
    PropertySet::UpdatePropertyChanges();
    feet->PlayFootStepSound(Symbol("Boots"), M(Material::eGravel));
    EXPECT_EQ(name(NewPlays().at(0)), "g1.wav");

    // Two feet in one frame: one step.
    SetFoot(agent, "LFoot", 0.5f);
    SetFoot(agent, "RFoot", 0.5f);
    Frame();
    SetFoot(agent, "LFoot", 0.0f);
    SetFoot(agent, "RFoot", 0.0f);
    EXPECT_EQ(Frame().size(), 1u);
}

TEST_F(FootstepsTest, LegacyFootstepsWaitForTheWalkAnimatorsForwardWeight) {
    using F = FootSteps;
    Handle<PropertySet> walkModule = ModuleSet(kWalkAnimatorPropName);
    mModules[kWalkAnimatorPropName] = walkModule;
    InitializeAgentModules();
    Sound("step.wav");
    Ptr<Agent> agent = MakeAgent("Walker", {kFootstepsPropName, kWalkAnimatorPropName}, [](PropertySet& p) {
        F::SoundArray sounds;
        sounds.Push_Back(Sound("step.wav"));
        p.SetKeyValue<F::SoundArray>(F::kFootStepSoundsKey, sounds);
    });
    WalkAnimator* walker = WalkAnimator::Find(agent.get());
    ASSERT_NE(walker, nullptr);
    Ptr<Node> foot = Node::Allocate();
    foot->mName = Symbol("LFoot");
    NodeAttachmentManager::AttachNode(foot.get(), agent->GetNode(), false);
    mFeet.push_back(foot);
    DCArray<String> nodes;
    nodes.Push_Back(String("LFoot"));
    Props(agent).SetKeyValue<DCArray<String>>(F::kFootNodesKey, nodes);
    PropertySet::UpdatePropertyChanges();

    // Without a forward controller, and below 0.9, nothing is detected and the monitor keeps its state.
    Ptr<PlaybackController> forward(new PlaybackController());
    struct Case {
        bool controller;
        float contribution;
        bool detects;
    } const kCases[] = {{false, 1.0f, false}, {true, 0.89f, false}, {true, 0.9f, true}};
    for (const Case& c : kCases) {
        walker->mpForwardController = c.controller ? forward : Ptr<PlaybackController>();
        forward->mContribution = c.contribution;
        SetFoot(agent, "LFoot", 0.5f);
        Frame();
        SetFoot(agent, "LFoot", 0.0f);
        EXPECT_EQ(Frame().size(), c.detects ? 1u : 0u) << c.contribution;
    }
    // Without the gate's key the walk animator is not asked.
    Props(agent).SetKeyValue<bool>(F::kFootStepUseWalkAnimatorKey, false);
    walker->mpForwardController = nullptr;
    SetFoot(agent, "LFoot", 0.5f);
    Frame();
    SetFoot(agent, "LFoot", 0.0f);
    EXPECT_EQ(Frame().size(), 1u);
}

// Records what the sound files ask of the sound system (preloads and unloads), in place of the system.
class RecordingSoundInterface : public SoundSystemInternalInterface {
public:
    void QueueSoundDataForPreload(int batch, const Symbol& name, const Symbol&, float start,
                                  float end) override {
        mPreloads.push_back({name, batch, start, end});
    }
    void UnloadSoundData(const Symbol& name, const Symbol&) override { mUnloads.push_back(name); }
    bool GetEventLength(const Symbol&, float*) override { return false; }
    Symbol GetEventDisplayName(const Symbol&) override { return Symbol(); }
    void QueueSoundEventDataForPreload(int, const Symbol&, float, float) override {}
    void WaitForPreloads() override {}
    bool ScheduleEventForChoreInst(const Symbol&, void*) override { return false; }
    struct Preload {
        Symbol name;
        int batch;
        float start, end;
    };
    std::vector<Preload> mPreloads;
    std::vector<Symbol> mUnloads;
};

TEST_F(FootstepsTest, LegacyFootstepsPreloadEverySoundOnTheFirstStepAndUnloadThemAtTheEnd) {
    using F = FootSteps;
    MemoryLocation location("feet", {});
    Ptr<ResourceConcreteLocation> where(&location);
    auto located = [&](const char* name) {
        Handle<SoundData> handle = Sound(name);
        handle->SetData(where, Symbol(name));
        return handle;
    };
    F::SoundArray sounds;
    sounds.Push_Back(located("s1.wav"));
    sounds.Push_Back(located("s2.wav"));
    F::MaterialSounds materials;
    materials[M(Material::eGravel)].Push_Back(located("g1.wav"));
    F::BankMap banks;
    banks[Symbol("Boots")].mSounds.Push_Back(located("b1.wav"));
    Ptr<Agent> agent = MakeAgent("Walker", {kFootstepsPropName}, [&](PropertySet& p) {
        p.SetKeyValue<F::SoundArray>(F::kFootStepSoundsKey, sounds);
        p.SetKeyValue<F::MaterialSounds>(F::kFootStepMaterialSoundsKey, materials);
        p.SetKeyValue<F::BankMap>(F::kFootStepsBanks, banks);
    });
    FootSteps* feet = Module<FootSteps>(agent);
    ASSERT_NE(feet, nullptr);
    EXPECT_FALSE(feet->IsPreload());

    RecordingSoundInterface recorder;
    SoundSystemInternalInterface* system = SoundSystemInternalInterface::Get();
    SoundSystemInternalInterface::Set(&recorder);
    feet->PlayFootStepSound(Symbol(), M(Material::eDefault));
    EXPECT_TRUE(feet->IsPreload());
    std::vector<Symbol> preloaded;
    for (const RecordingSoundInterface::Preload& p : recorder.mPreloads) {
        preloaded.push_back(p.name);
        EXPECT_EQ(p.batch, HandleObjectInfo::smCurrentPreloadBatch.load());
        EXPECT_EQ(p.start, 0.0f);
        EXPECT_EQ(p.end, -1.0f);
    }
    EXPECT_EQ(preloaded,
              (std::vector<Symbol>{Symbol("s1.wav"), Symbol("s2.wav"), Symbol("g1.wav"), Symbol("b1.wav")}));

    // A reflected copy unloads nothing; the module's end unloads every sound.
    {
        const MetaClassDescription* type = MetaClassDescription_Typed<FootSteps>::GetMetaClassDescription();
        void* copy = type->New();
        ASSERT_NE(copy, nullptr);
        type->Delete(copy);
        FootSteps copied(*feet);
    }
    EXPECT_TRUE(recorder.mUnloads.empty());
    Agent::FreeAgent(agent);
    mAgents.clear();
    EXPECT_EQ(recorder.mUnloads, preloaded);
    SoundSystemInternalInterface::Set(system);
    for (const char* name : {"s1.wav", "s2.wav", "g1.wav", "b1.wav"})
        Sound(name)->SetData(nullptr, Symbol(name));
}

// ---------------------------------------------------------------------------------------------------------
// Event preload interface

// (The common defaults file: tests/core/GameEnginePrefsTest.cpp, over a real folder.)
TEST_F(SoundModulesTest, PreloadInterfaceReportsEveryChangeAndItsEnd) {
    bool& requested = Impl().mMainContext.mbEventPreloadBanksUpdated;
    Ptr<Agent> agent = MakeAgent("Preloads", {kSoundEventPreloadInterfacePropName}, [](PropertySet&) {});
    ASSERT_NE(Module<SoundEventPreloadInterface>(agent), nullptr);
    DCArray<String> folders;
    folders.Push_Back(String("music"));
    for (const Symbol& key :
         {SoundEventPreloadInterface::kCommonFolders, SoundEventPreloadInterface::kSceneFolders}) {
        requested = false;
        Props(agent).SetKeyValue<DCArray<String>>(key, folders);
        PropertySet::UpdatePropertyChanges();
        EXPECT_TRUE(requested);
    }
    EXPECT_EQ(Module<SoundEventPreloadInterface>(agent)->GetSceneFolders().GetSize(), 1);
    requested = false;
    Agent::FreeAgent(agent);
    mAgents.clear();
    EXPECT_TRUE(requested);
    EXPECT_TRUE(SoundEventPreloadInterface::IsKnownKey(SoundEventPreloadInterface::kSceneFolders));
}

// ---------------------------------------------------------------------------------------------------------
// The scenes' music and ambience, and the scene interfaces

class SceneSoundTest : public SoundModulesTest {
protected:
    using M = SoundMusicInterface;
    static MainThread::Context& Main() { return Impl().mMainContext; }
    // Property changes, then the play stacks alone: the channels they make are never sent, so the offline
    // runtime (which knows none of these events) cannot end them.
    static void StackStep() {
        PropertySet::UpdatePropertyChanges();
        MainThread::ContextUpdateContext ctx;
        MainThread::UpdatePlayStacks(Main(), ctx);
    }
    static std::vector<MainThread::PlayingMusic>& Music() { return MainThread::GetPlayStacks(Main()).mMusic.mEntries; }
    static const MainThread::PlayingMusic* MusicOf(const char* scene) {
        for (const MainThread::PlayingMusic& e : Music())
            if (e.mSceneName == Symbol(scene)) return &e;
        return nullptr;
    }
    // A music agent of `scene` playing `event`, with extra keys from `fill`.
    template <class Fill>
    Ptr<Agent> MusicAgent(Scene* scene, const char* name, const char* event, Fill fill) {
        Handle<PropertySet> props = Cached((std::string(name) + ".prop").c_str());
        SetOf(props)->AddParent(mModules.at(kSoundMusicInterfacePropName));
        SetOf(props)->SetKeyValue<SoundEventName<0>>(M::kMusicEventKey, Event(event));
        SetOf(props)->SetKeyValue<bool>(M::kPlayKey, true);
        fill(*SetOf(props));
        Ptr<Agent> agent = scene->CreateAgent(name, props);
        mAgents.push_back(agent);
        return agent;
    }
    Ptr<Agent> MusicAgent(Scene* scene, const char* name, const char* event) {
        return MusicAgent(scene, name, event, [](PropertySet&) {});
    }
};

TEST_F(SceneSoundTest, MusicStartsByItselfRestartsOnlyForOtherMusicAndTakesTheAgentsFloatKeys) {
    Ptr<Agent> agent = MusicAgent(mRoom, "Band", "{theme}", [](PropertySet& p) {
        p.SetKeyValue<float>(Symbol("Tension"), 0.75f);
        p.SetKeyValue<float>(SoundReverbInterface::kIntensityKey, 0.5f);  // an interface's key: never a parameter
        p.SetKeyValue<float>(M::kVolumeKey, 0.5f);
    });
    EXPECT_EQ(mRoom->mAudioMusicAgentName, Symbol("Band"));
    Step();  // the whole system's update runs the stacks
    const MainThread::PlayingMusic* entry = MusicOf("Room");
    ASSERT_NE(entry, nullptr);
    const MainThreadChannelId first = entry->mChannelId;
    MainThread::Channel* channel = Main().GetChannel(first);
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(channel->mpContents->mParams.mBus, Symbol("/Music"));
    EXPECT_EQ(channel->mpContents->mParams.mVolume, 0.5f);
    ASSERT_TRUE(entry->mpController);
    EXPECT_EQ(entry->mpController->mName, Symbol("Room - Music"));
    EXPECT_TRUE(channel->mChannelData.mbMusic);
    const std::map<Symbol, float> expected{{Symbol("Tension"), 0.75f}};
    EXPECT_EQ(channel->mEventParameters.mParameterValues, expected);

    // The same music again changes nothing; other music ends the old channel and starts a new one.
    Props(agent).SetKeyValue<bool>(M::kPlayKey, false);
    Props(agent).SetKeyValue<bool>(M::kPlayKey, true);
    StackStep();
    ASSERT_NE(MusicOf("Room"), nullptr);
    EXPECT_EQ(MusicOf("Room")->mChannelId, first);
    const Ptr<PlaybackController> old = MusicOf("Room")->mpController;
    Props(agent).SetKeyValue<SoundEventName<0>>(M::kMusicEventKey, Event("{storm}"));
    StackStep();
    EXPECT_NE(MusicOf("Room")->mChannelId, first);
    EXPECT_NE(MusicOf("Room")->mpController, old);
    EXPECT_FALSE(Main().IsValidChannel(first) && !Main().GetChannel(first)->mChannelData.mbStopped);

    // Time scale 0 pauses; back at 1 it plays on.
    mRoom->SetTimeScale(0.0f);
    StackStep();
    EXPECT_NE(MusicOf("Room")->mpController->mFlags.mFlags & PlaybackController::ePaused, 0);
    mRoom->SetTimeScale(1.0f);
    StackStep();
    EXPECT_EQ(MusicOf("Room")->mpController->mFlags.mFlags & PlaybackController::ePaused, 0);

    // Play off with a fade time fades the controller out.
    Props(agent).SetKeyValue<float>(M::kFadeTimeKey, 2.0f);
    StackStep();
    const Ptr<PlaybackController> fading = MusicOf("Room")->mpController;
    Props(agent).SetKeyValue<bool>(M::kPlayKey, false);
    StackStep();
    EXPECT_NE(fading->mFlags.mFlags & PlaybackController::eFadingOut, 0);
    EXPECT_EQ(MusicOf("Room")->mChannelId, -1);
}

TEST_F(SceneSoundTest, OnlyTheBottomScenesMusicRunsAndClosingScenesDriftOrFade) {
    MusicAgent(mRoom, "Band", "{theme}");
    Scene* hall = MakeScene("Hall", 5);  // above the room
    MusicAgent(hall, "Organ", "{organ}");
    StackStep();
    ASSERT_NE(MusicOf("Room"), nullptr);
    ASSERT_NE(MusicOf("Hall"), nullptr);
    EXPECT_EQ(MusicOf("Room")->mpController->mFlags.mFlags & PlaybackController::ePaused, 0);
    EXPECT_NE(MusicOf("Hall")->mpController->mFlags.mFlags & PlaybackController::ePaused, 0);

    // The room closes: its music drifts; a new scene asking for the same music adopts the channel.
    const MainThreadChannelId theme = MusicOf("Room")->mChannelId;
    Scene::msActiveSceneList.RemoveIfLinked(mRoom);
    StackStep();
    ASSERT_EQ(MusicOf("Room"), nullptr);
    EXPECT_TRUE(Main().IsValidChannel(theme));
    EXPECT_FALSE(Main().GetChannel(theme)->mChannelData.mbStopped);
    Scene* cellar = MakeScene("Cellar", -1);
    MusicAgent(cellar, "Radio", "{theme}");
    const MainThreadChannelId next = Main().mNextChannelId;
    StackStep();
    ASSERT_NE(MusicOf("Cellar"), nullptr);
    EXPECT_EQ(MusicOf("Cellar")->mChannelId, theme);
    EXPECT_EQ(Main().mNextChannelId, next);  // no new channel
    // Now the hall's music, further up, stays paused.
    EXPECT_NE(MusicOf("Hall")->mpController->mFlags.mFlags & PlaybackController::ePaused, 0);

    // Don't-drift music stops with its scene; a request for a closed scene is dropped.
    Props(Agent::FindAgent(Symbol("Organ"))).SetKeyValue<bool>(M::kDontDriftKey, true);
    StackStep();
    const MainThreadChannelId organ = MusicOf("Hall")->mChannelId;
    Scene::msActiveSceneList.RemoveIfLinked(hall);
    StackStep();
    EXPECT_TRUE(!Main().IsValidChannel(organ) || Main().GetChannel(organ)->mChannelData.mbStopped);
    SoundSystem::Get()->PlayMusicForScene(Ptr<Scene>(hall), PlayableHandle(Event("{late}")), 1.0f);
    StackStep();
    EXPECT_EQ(MusicOf("Hall"), nullptr);
}

TEST_F(SceneSoundTest, InterfacesFillTheScenesSlotsAndLookups) {
    Ptr<Agent> mic = MakeAgent("Mic", {}, [](PropertySet&) {});
    Ptr<Agent> ears = MakeAgent("Ears", {kSoundListenerInterfacePropName}, [](PropertySet& p) {
        p.SetKeyValue<String>(SoundListenerInterface::kListenerAgentName, String("Mic"));
        p.SetKeyValue<String>(SoundListenerInterface::kPlayerOriginAgentName, String("Nobody"));
    });
    Ptr<Agent> verb = MakeAgent("Verb", {kSoundReverbInterfacePropName}, [](PropertySet& p) {
        p.SetKeyValue<SoundEventName<1>>(SoundReverbInterface::kReverbSnapshotKey, SoundEventName<1>(Symbol("{hall}")));
    });
    MakeAgent("Fx", {kSoundSfxInterfacePropName}, [](PropertySet&) {});
    EXPECT_EQ(mRoom->mAudioListenerAgentName, Symbol("Ears"));
    EXPECT_EQ(mRoom->mAudioSfxAgentName, Symbol("Fx"));
    EXPECT_EQ(mRoom->GetAudioListenerAgent(), mic);
    EXPECT_FALSE(mRoom->GetAudioPlayerOriginAgent());  // names no agent
    EXPECT_EQ(mRoom->GetReverbEventSnapshot(), Symbol("{hall}"));
    // An explicitly set listener wins over the interface.
    mRoom->SetAudioListenerAgent(String("Ears"));
    EXPECT_EQ(mRoom->GetAudioListenerAgent(), ears);

    // The reverb agent going empties the slot and the lookup.
    mAgents.erase(std::find(mAgents.begin(), mAgents.end(), verb));
    Agent::FreeAgent(verb);
    EXPECT_EQ(mRoom->mAudioReverbAgentName, Symbol());
    EXPECT_EQ(mRoom->GetReverbEventSnapshot(), Symbol());

    // Interface keys of every scene interface are known; other keys are not.
    EXPECT_TRUE(SoundListenerInterface::IsKnownKey(SoundListenerInterface::kMaxMoveDistancePerFrame));
    EXPECT_TRUE(SoundMusicInterface::IsKnownKey(SoundMusicInterface::kDontDriftKey));
    EXPECT_TRUE(SoundAmbienceInterface::IsKnownKey(SoundAmbienceInterface::kVolumeKey));
    EXPECT_FALSE(SoundReverbInterface::IsKnownKey(Symbol("Tension")));
}

TEST_F(SceneSoundTest, MusicHandlesFollowPlayEventAndLegacyFile) {
    Ptr<Agent> agent = MusicAgent(mRoom, "Band", "{theme}", [&](PropertySet& p) {
        p.SetKeyValue<bool>(M::kPlayKey, false);
        p.SetKeyValue<Handle<SoundData>>(M::kMusicLegacyFilenameKey, Sound("theme.wav"));
    });
    SoundMusicInterface* music = Module<SoundMusicInterface>(agent);
    ASSERT_NE(music, nullptr);
    // An event set while play is false is only stored.
    StackStep();
    EXPECT_EQ(music->GetPlayableHandle().mHandleType, PlayableHandle::eNothing);
    EXPECT_TRUE(MusicOf("Room") == nullptr || MusicOf("Room")->mChannelId == -1);
    // Play on: the event comes before the file; without the event the loaded file plays.
    Props(agent).SetKeyValue<bool>(M::kPlayKey, true);
    PropertySet::UpdatePropertyChanges();
    EXPECT_EQ(music->GetPlayableHandle().mHandleType, PlayableHandle::eEventName);
    Props(agent).SetKeyValue<SoundEventName<0>>(M::kMusicEventKey, SoundEventName<0>());
    PropertySet::UpdatePropertyChanges();
    EXPECT_EQ(music->GetPlayableHandle().mHandleType, PlayableHandle::eSoundData);
    EXPECT_TRUE(music->IsLegacy());
    // A file that does not load gives an event handle without a GUID, which plays nothing.
    Props(agent).SetKeyValue<Handle<SoundData>>(M::kMusicLegacyFilenameKey, Handle<SoundData>());
    PropertySet::UpdatePropertyChanges();
    const PlayableHandle none = music->GetPlayableHandle();
    EXPECT_EQ(none.mHandleType, PlayableHandle::eEventName);
    EXPECT_FALSE(none.mEventName.HasGuid());
    StackStep();
    EXPECT_TRUE(MusicOf("Room") == nullptr || MusicOf("Room")->mChannelId == -1);
}

TEST_F(SceneSoundTest, AmbienceLoopsDirectlyAtTheModulesVolumeAndStopsWithItsScene) {
    Ptr<Agent> agent = MakeAgent("Rain", {kSoundAmbienceInterfacePropName}, [&](PropertySet& p) {
        p.SetKeyValue<Handle<SoundData>>(SoundAmbienceInterface::kLegacyWavFileKey, Sound("rain.wav"));
        p.SetKeyValue<float>(SoundAmbienceInterface::kVolumeKey, 0.4f);
        p.SetKeyValue<bool>(SoundAmbienceInterface::kPlayKey, true);
    });
    EXPECT_EQ(mRoom->mAudioAmbienceAgentName, Symbol("Rain"));
    auto& ambience = MainThread::GetPlayStacks(Main()).mAmbience;
    // The stack's own step, so that the channel is seen before the audio round answers for it.
    MainThread::ContextUpdateContext ctx;
    ambience.Update(Main());
    ASSERT_EQ(ambience.mEntries.size(), 1u);
    MainThread::Channel* channel = Main().GetChannel(ambience.mEntries[0].mChannelId);
    ASSERT_NE(channel, nullptr);
    EXPECT_TRUE(channel->mpContents->mParams.mbDirect);
    EXPECT_TRUE(channel->mChannelData.mbLooping);
    EXPECT_EQ(channel->mChannelData.mVolume, 0.4f);
    EXPECT_EQ(channel->mpContents->mParams.mBus, Symbol("/Ambience"));
    EXPECT_FALSE(ambience.mEntries[0].mpController);
    // Another scene below it pauses it; its scene closing stops it.
    Scene* cellar = MakeScene("Cellar", -1);
    ambience.Update(Main());
    EXPECT_TRUE(channel->mChannelData.mbPaused);
    const MainThreadChannelId id = ambience.mEntries[0].mChannelId;
    Scene::msActiveSceneList.RemoveIfLinked(mRoom);
    ambience.Update(Main());
    EXPECT_TRUE(Main().GetChannel(id) == nullptr || Main().GetChannel(id)->mChannelData.mbStopped);
    (void)cellar;
    (void)ctx;
}

TEST_F(SceneSoundTest, RemovingTheReverbAgentStopsTheReverbNextFrame) {
    Ptr<Agent> verb = MakeAgent("Verb", {kSoundReverbInterfacePropName}, [](PropertySet& p) {
        p.SetKeyValue<SoundEventName<1>>(SoundReverbInterface::kReverbSnapshotKey, SoundEventName<1>(Symbol("{hall}")));
    });
    // The reverb step alone, on the room, so that no audio round answers for the snapshot.
    MainThread::ContextUpdateContext ctx;
    ctx.mpScene = Ptr<Scene>(mRoom);
    MainThread::UpdateReverbEventSystem(Main(), ctx);
    const int32_t id = Main().mSceneSound.mReverbSchedulerId;
    ASSERT_NE(id, -1);
    EXPECT_EQ(Main().mPlaybackSchedulers.at(id).mpContents->mParams.mHandle.mEventName.mEventGuid, Symbol("{hall}"));
    mAgents.erase(std::find(mAgents.begin(), mAgents.end(), verb));
    Agent::FreeAgent(verb);
    MainThread::UpdateReverbEventSystem(Main(), ctx);
    EXPECT_EQ(Main().mSceneSound.mReverbSchedulerId, -1);
    EXPECT_FALSE(Main().mPlaybackSchedulers.at(id).mpContents);
}

class SceneSoundMixTest : public SceneSoundTest {
protected:
    static void ListMaps(std::set<String>* names) { names->insert(String("scene")); }
    static const SoundEventBankMap* LoadMap(const Symbol&) {
        static SoundEventBankMap map;
        map.mbLoadAllBanksGlobally = true;
        map.mBankMap[String("scene")].Push_Back(String("scene"));
        return &map;
    }
    // "scene.bank": a master bus and `path`, a held event at `level`, served from memory and loaded.
    void LoadBank(const char* path, float level) {
        using AudioRuntime::Guid;
        AudioRuntime::BankWriter bank;
        const Guid bus = Guid::FromPath("bus:/");
        bank.AddBus(bus, Guid{}, "bus:/");
        AudioRuntime::BankData::Event e;
        e.id = Guid::FromPath(path);
        e.bus = bus;
        e.flags = AudioRuntime::kBankEventLoop;
        e.sample = static_cast<int32_t>(bank.AddSample(AudioTest::FloatWav(48000, 1, AudioTest::Constant(4800, level))));
        e.lengthMs = 100;
        bank.AddEvent(e, path);
        mFiles.Add("scene.bank", bank.Write());
        auto& resources = Impl().mMainContext.mBankResources;
        resources.mpListBankMaps = &ListMaps;
        resources.mpLoadBankMap = &LoadMap;
        Impl().mMainContext.mbEventBankMapsChanged = true;
        for (int i = 0; i < 4; ++i) Step();
    }
    MemoryFiles mFiles;
};

TEST_F(SceneSoundMixTest, AnAmbienceDefinitionLoopsItsEventsAtTheModulesVolume) {
    // A held event at 0.5, always chosen, at 0 dB, under an ambience module at volume 0.4: 0.2 in the mix
    // (tolerance 1e-3), still there after several decisions; the scene closing silences it.
    LoadBank("event:/Birds", 0.5f);
    const MetaClassDescription* type = MetaClassDescription_Typed<SoundAmbience::AmbienceDefinition>::GetMetaClassDescription();
    auto* definition = static_cast<SoundAmbience::AmbienceDefinition*>(type->New());
    SoundAmbience::EventContext birds;
    birds.mEventname = SoundEventName<0>(AudioThread::Context::GetGuidKey(AudioRuntime::Guid::FromPath("event:/Birds")));
    birds.mPlayChance = 100.0f;
    birds.mPlayTimeRange = {0.1f, 0.1f};
    definition->mEvents.Push_Back(birds);
    HandleObjectInfoCache::smSingleton->AddCachedObject(ResourceAddress(Symbol("birds.ambience")), definition, type);
    Handle<SoundAmbience::AmbienceDefinition> handle;
    handle = ResourceAddress(Symbol("birds.ambience"));
    MakeAgent("Forest", {kSoundAmbienceInterfacePropName}, [&](PropertySet& p) {
        p.SetKeyValue<Handle<SoundAmbience::AmbienceDefinition>>(SoundAmbienceInterface::kAmbienceDefinitionKey, handle);
        p.SetKeyValue<float>(SoundAmbienceInterface::kVolumeKey, 0.4f);
        p.SetKeyValue<bool>(SoundAmbienceInterface::kPlayKey, true);
    });
    auto& ambience = MainThread::GetPlayStacks(Main()).mAmbience;
    for (int i = 0; i < 4; ++i) Step();
    ASSERT_EQ(ambience.mEntries.size(), 1u);
    for (int frame = 0; frame < 8; ++frame) {
        const std::vector<float> mix = Mix(3000);
        if (frame >= 1) {
            EXPECT_NEAR(mix[mix.size() / 2], 0.2f, 1e-3f) << frame;
            EXPECT_NEAR(mix.back(), 0.2f, 1e-3f) << frame;
        }
        Step();
    }
    Scene::msActiveSceneList.RemoveIfLinked(mRoom);
    for (int i = 0; i < 6; ++i) {
        Step();
        (void)Mix(3000);
    }
    EXPECT_NEAR(AudioTest::Rms(Mix(3000), 0, 0, 3000), 0.0, 1e-5);
}

TEST_F(SceneSoundTest, DriftOnRequestAndTheAudioThreadsReportsEndMusicEntries) {
    MusicAgent(mRoom, "Band", "{theme}");
    StackStep();
    ASSERT_NE(MusicOf("Room"), nullptr);
    const MainThreadChannelId theme = MusicOf("Room")->mChannelId;
    // Asked to drift, the music leaves its scene once another scene is at the bottom, instead of pausing.
    SoundSystem::Get()->MusicDriftForScene(Ptr<Scene>(mRoom));
    MakeScene("Street", -1);
    StackStep();
    EXPECT_EQ(MusicOf("Room"), nullptr);
    ASSERT_EQ(Music().size(), 1u);
    EXPECT_TRUE(Music()[0].mbDrifting);
    EXPECT_EQ(Music()[0].mChannelId, theme);
    EXPECT_EQ(Music()[0].mpController->mFlags.mFlags & PlaybackController::ePaused, 0);

    // A failed start clears the entry (below); a channel ended by its bank's unload takes its entries away.
    ASSERT_NE(MainThread::Context::smHooks.mpRemovePlayingMusic, nullptr);
    MainThread::Context::smHooks.mpRemovePlayingMusic(Main(), theme);
    EXPECT_TRUE(std::none_of(Music().begin(), Music().end(),
                             [&](const MainThread::PlayingMusic& e) { return e.mChannelId == theme; }));
}

// A music channel that fails to start is faded out over the module's fade time (its controller) or else
// stopped; the entry leaves its scene without its controller, and the next update drops it.
TEST_F(SceneSoundTest, AMusicChannelThatFailsToStartFadesOrStopsAndLeavesTheStack) {
    ASSERT_NE(MainThread::Context::smHooks.mpMusicChannelFailed, nullptr);
    for (const float fade : {0.5f, 0.0f}) {
        SCOPED_TRACE(fade);
        const std::string name = fade > 0.0f ? "Hall" : "Crypt";
        Scene* scene = MakeScene(name.c_str(), -2);
        MusicAgent(scene, (name + " Organ").c_str(), "{organ}",
                   [&](PropertySet& p) { p.SetKeyValue<float>(M::kFadeTimeKey, fade); });
        StackStep();
        ASSERT_NE(MusicOf(name.c_str()), nullptr);
        const MainThreadChannelId organ = MusicOf(name.c_str())->mChannelId;
        const Ptr<PlaybackController> controller = MusicOf(name.c_str())->mpController;
        ASSERT_TRUE(controller);
        controller->mCachedContribution = 1.0f;  // heard, its fade-in done
        MainThread::Context::smHooks.mpMusicChannelFailed(Main(), organ);
        EXPECT_EQ(MusicOf(name.c_str()), nullptr);
        for (const MainThread::PlayingMusic& e : Music())
            if (e.mSceneName == Symbol()) {
                EXPECT_EQ(e.mChannelId, -1);
                EXPECT_FALSE(e.mpController);
            }
        const bool fading = (controller->mFlags.mFlags & PlaybackController::eFadingOut) != 0;
        EXPECT_EQ(fading, fade > 0.0f);
        ASSERT_NE(Main().GetChannel(organ), nullptr);
        EXPECT_EQ(Main().GetChannel(organ)->mChannelData.mbStopped, fade == 0.0f);
        StackStep();
        EXPECT_TRUE(std::none_of(Music().begin(), Music().end(),
                                 [&](const MainThread::PlayingMusic& e) { return e.mChannelId == organ; }));
    }
}

// Music from a sound file streams and lasts as long as the file: it is still playing frames later.
TEST_F(SceneSoundTest, MusicFromASoundFileStreamsForTheFilesLength) {
    Handle<SoundData> file = Sound("score.wav");
    file.GetObject()->_SetCachedLength(12.5f);
    file.GetObject()->SetLoadAsStream(false);
    MusicAgent(mRoom, "Band", "{theme}", [&](PropertySet& p) {
        p.SetKeyValue<SoundEventName<0>>(M::kMusicEventKey, SoundEventName<0>());
        p.SetKeyValue<Handle<SoundData>>(M::kMusicLegacyFilenameKey, file);
    });
    StackStep();
    ASSERT_NE(MusicOf("Room"), nullptr);
    EXPECT_EQ(MusicOf("Room")->mHandle.mHandleType, PlayableHandle::eSoundData);
    const Ptr<PlaybackController> controller = MusicOf("Room")->mpController;
    ASSERT_TRUE(controller);
    EXPECT_FLOAT_EQ(controller->mLength, 12.5f);
    EXPECT_TRUE(file.GetObject()->GetLoadAsStream());
    for (int i = 0; i < 3; ++i) PlaybackController::UpdatePlaybackControllers(0.1f, 0.1f);
    EXPECT_TRUE(controller->IsActive());
}

}  // namespace sound_modules_test
