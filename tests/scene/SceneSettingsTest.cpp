#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "SceneTestSupport.h"
#include "animation/PlaybackController.h"
#include "core/GameEngine.h"
#include "scene/Camera.h"
#include "scene/RenderObjectInterface.h"
#include "resource/SoundSystemInterface.h"
#include "scene/SceneInstData.h"
#include "skeleton/WalkBoxes.h"

namespace {

struct DirtyRecorder : RenderObjectInterface {
    void SetRenderDirty(unsigned bits) override { mBits.push_back(bits); }
    std::vector<unsigned> mBits;
};

// A scene "Room" whose own agent carries the scene settings; keys are written to the agent's class set
// before the bindings are made (as a scene file would hold them) or to its agent set afterwards.
class SceneSettingsTest : public SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        mSavedAudio[0] = GameEngine::mSceneMaster;
        mSavedAudio[1] = GameEngine::mSceneVoice;
        mSavedViewCamera = Scene::spGetViewCamera;
        mRoom = MakeScene("Room");
        mClass = Cached("room_class.prop");
        mRoom->AddRenderObject(&mRecorder, eRenderObjectPriority_Default);
    }
    void TearDown() override {
        mData.reset();
        mRoom->RemoveRenderObject(&mRecorder);
        Scene::spGetViewCamera = mSavedViewCamera;  // the scene's own query, which later tests rely on
        SoundSystemInternal::SoundSystemInternalInterface::Set(nullptr);
        GameEngine::mSceneMaster = mSavedAudio[0];
        GameEngine::mSceneVoice = mSavedAudio[1];
        SceneFixture::TearDown();
    }
    PropertySet* Class() { return SetOf(mClass); }
    void Bind() {
        mAgent = mRoom->CreateAgent("Room", mClass);
        mRoom->mpSceneAgent = mAgent;
        mData = std::make_unique<SceneInstData>(mAgent);
    }
    template <class T>
    void Set(const char* key, const T& value) {
        mAgent->GetAgentProps()->SetKeyValue<T>(Symbol(key), value);
        PropertySet::UpdatePropertyChanges();
    }

    Scene* mRoom = nullptr;
    Handle<PropertySet> mClass;
    Ptr<Agent> mAgent;
    std::unique_ptr<SceneInstData> mData;
    DirtyRecorder mRecorder;
    float mSavedAudio[2] = {1.0f, 1.0f};
    Scene::ViewCameraQuery mSavedViewCamera = nullptr;
};

TEST_F(SceneSettingsTest, ValuesAreClampedAsTheyAreApplied) {
    Class()->SetKeyValue<float>(Symbol("FX Tonemap White Point"), 0.0f);
    Class()->SetKeyValue<float>(Symbol("FX Tonemap Far White Point"), -3.0f);
    Class()->SetKeyValue<float>(Symbol("FX Tonemap Intensity"), -2.0f);
    Class()->SetKeyValue<Vector3>(Symbol("FX Tonemap RGB White Points"), Vector3(-1.0f, 2.0f, 0.0f));
    Class()->SetKeyValue<Vector3>(Symbol("FX Tonemap RGB Signs"), Vector3(-1.0f, 0.0f, 1.0f));
    Class()->SetKeyValue<float>(Symbol("FX Tonemap Filmic Sign"), -0.5f);
    Class()->SetKeyValue<float>(Symbol("Fog Far Plane"), 40.0f);
    EnumTonemapType filmic;
    filmic.mVal = EnumTonemapType::eTonemapType_Filmic;
    Class()->SetKeyValue<EnumTonemapType>(Symbol("FX Tonemap Type"), filmic);
    Bind();
    EXPECT_FLOAT_EQ(mRoom->mFXTonemapWhite, 0.000001f);
    EXPECT_FLOAT_EQ(mRoom->mFXTonemapFarFilmicWhite, 0.000001f);
    EXPECT_FLOAT_EQ(mRoom->mFXTonemapIntensity, 0.0f);
    ExpectNear(mRoom->mFXTonemapFilmicRGBWhites, 0.0f, 2.0f, 0.0f);  // only to 0, not to 0.000001
    EXPECT_TRUE(mRoom->mbFXTonemapFilmicRGBSigns[0]);
    EXPECT_FALSE(mRoom->mbFXTonemapFilmicRGBSigns[1]);
    EXPECT_FALSE(mRoom->mbFXTonemapFilmicRGBSigns[2]);
    EXPECT_TRUE(mRoom->mbFXTonemapFilmicSign);
    EXPECT_FLOAT_EQ(mRoom->mFogEndDistance, 40.0f);
    EXPECT_EQ(mRoom->mFXTonemapType.mVal, EnumTonemapType::eTonemapType_Filmic);
    Set<float>("FX Tonemap Filmic Sign", 0.0f);
    EXPECT_FALSE(mRoom->mbFXTonemapFilmicSign);
    Set<bool>("Exclude From Save Games", true);
    EXPECT_NE(mRoom->mFlags.mFlags & Scene::kExcludeFromSaveGames, 0u);
    Set<int>("Scene Render Priority", 7);
    EXPECT_EQ(mRoom->GetPriority(), 7);
}

TEST_F(SceneSettingsTest, SwitchesMarkRenderObjectsOncePerFrameAndOnlyOnChange) {
    Bind();
    Set<bool>("FX DOF Enabled", false);  // unchanged: nothing
    EXPECT_TRUE(mRecorder.mBits.empty());
    Set<bool>("FX DOF Enabled", true);
    Set<bool>("FX Brush DOF Enable", true);  // the same bit in the same frame
    Set<bool>("FX Color Enabled", true);
    EXPECT_EQ(mRecorder.mBits, (std::vector<unsigned>{0x20}));
    mRoom->RenderEnd();
    Set<bool>("FX DOF Enabled", false);
    EXPECT_EQ(mRecorder.mBits, (std::vector<unsigned>{0x20, 0x20}));

    struct Case {
        const char* mpKey;
        unsigned mBits;
    };
    for (const Case& c : {Case{"Ambient Color", 0x08}, Case{"LightEnv Reflection Tint", 0x08},
                          Case{"LightEnv Tint", 0x88}}) {
        mRoom->RenderEnd();
        mRecorder.mBits.clear();
        Set<Color>(c.mpKey, Color(0.5f, 0.5f, 0.5f, 1.0f));
        Set<Color>(c.mpKey, Color(0.5f, 0.5f, 0.5f, 1.0f));
        EXPECT_EQ(mRecorder.mBits, (std::vector<unsigned>{c.mBits})) << c.mpKey;
    }
    for (const Case& c : {Case{"LightEnv Reflection Enabled", 0x28}, Case{"LightEnv Enabled", 0x88},
                          Case{"FX Ambient Occlusion Enabled", 0x08}, Case{"HDR lightmaps Enabled", 0x08}}) {
        mRoom->RenderEnd();
        mRecorder.mBits.clear();
        Set<bool>(c.mpKey, true);
        EXPECT_EQ(mRecorder.mBits, (std::vector<unsigned>{c.mBits})) << c.mpKey;
    }
}

TEST_F(SceneSettingsTest, TimeScaleFlagsTheSceneControllersOnChange) {
    Ptr<PlaybackController> inRoom(new PlaybackController()), elsewhere(new PlaybackController());
    inRoom->SetScene(Ptr<Scene>(mRoom));
    const auto flagged = [](const Ptr<PlaybackController>& c) {
        return (c->mFlags.mFlags & PlaybackController::eTimeJumped) != 0;
    };
    Class()->SetKeyValue<float>(Symbol("Scene Time Scale"), 1.0f);
    Bind();
    EXPECT_FALSE(flagged(inRoom));  // 1.0 is the scene's own value
    Set<float>("Scene Time Scale", 0.5f);
    EXPECT_TRUE(flagged(inRoom));
    EXPECT_FALSE(flagged(elsewhere));
    EXPECT_FLOAT_EQ(mRoom->mTimeScale, 0.5f);
    inRoom->mFlags.mFlags &= ~PlaybackController::eTimeJumped;
    Set<float>("Scene Time Scale", 0.5f);  // unchanged: nothing flagged again
    EXPECT_FALSE(flagged(inRoom));
}

TEST_F(SceneSettingsTest, AudioKeysAreFollowedOnlyWhenPresentAtBinding) {
    GameEngine::mSceneMaster = 1.0f;
    Class()->SetKeyValue<float>(Symbol("Scene Audio: Master"), 0.25f);
    Ptr<Agent> ear = mRoom->CreateAgent("Ear", Handle<PropertySet>());
    Bind();
    EXPECT_FLOAT_EQ(GameEngine::mSceneMaster, 0.25f);
    Set<float>("Scene Audio: Master", -1.0f);  // negative: ignored
    EXPECT_FLOAT_EQ(GameEngine::mSceneMaster, 0.25f);
    Set<String>("Scene Audio: Listener", String("Ear"));  // absent when bound: never followed
    EXPECT_EQ(mRoom->mpAudioListenerAgent.get(), nullptr);

    // Once the settings object is gone, no key reaches the scene.
    mData.reset();
    Set<float>("Scene Audio: Master", 0.75f);
    Set<bool>("FX DOF Enabled", true);
    EXPECT_FLOAT_EQ(GameEngine::mSceneMaster, 0.25f);
    EXPECT_FALSE(mRoom->mbFXDOFEnabled);
}

TEST_F(SceneSettingsTest, VoiceGroupIsReadFromTheBottomSceneAgentFirst) {
    GameEngine::mSceneVoice = 0.5f;
    EXPECT_FLOAT_EQ(GameEngine::GetSceneGroup_Voice(), 0.5f);  // no scene agent: the stored value
    Class()->SetKeyValue<float>(Symbol("Scene Audio: Voice"), 0.125f);
    Bind();
    EXPECT_FLOAT_EQ(GameEngine::mSceneVoice, 0.125f);
    GameEngine::mSceneVoice = 0.9f;  // another scene set it since
    EXPECT_FLOAT_EQ(GameEngine::GetSceneGroup_Voice(), 0.125f);
    EXPECT_FLOAT_EQ(GameEngine::mSceneVoice, 0.125f);
}

// A sound system that knows no events and preloads nothing; the fakes below answer what they test.
class QuietSound : public SoundSystemInternal::SoundSystemInternalInterface {
public:
    bool GetEventLength(const Symbol&, float*) override { return false; }
    Symbol GetEventDisplayName(const Symbol&) override { return Symbol(); }
    void QueueSoundDataForPreload(int, const Symbol&, const Symbol&, float, float) override {}
    void QueueSoundEventDataForPreload(int, const Symbol&, float, float) override {}
    void WaitForPreloads() override {}
    bool ScheduleEventForChoreInst(const Symbol&, void*) override { return false; }
};

// A sound system whose only scene-wide modules are a listener module on the agent "Module" and a reverb
// module on the agent "Verb"; it notes the agents the scene hands it.
class ModuleSound : public QuietSound {
public:
    bool ReadListenerModule(Agent& agent, Symbol& listener, Symbol& origin) override {
        mHanded.push_back(&agent);
        if (agent.GetName() != String("Module")) return false;
        listener = mListener;
        origin = mOrigin;
        return true;
    }
    bool ReadReverbModule(Agent& agent, Symbol& snapshot) override {
        mHanded.push_back(&agent);
        if (agent.GetName() != String("Verb")) return false;
        snapshot = mSnapshot;
        return true;
    }
    // The agents handed over since the last call.
    std::vector<Agent*> Handed() { return std::exchange(mHanded, {}); }

    Symbol mListener, mOrigin, mSnapshot;
    std::vector<Agent*> mHanded;
};

Camera* gViewCamera = nullptr;
Camera* ViewCamera(const Scene*) { return gViewCamera; }

TEST_F(SceneSettingsTest, ListenerAndPlayerOriginFollowTheirPrecedence) {
    Class()->SetKeyValue<String>(Symbol("Scene Audio: Listener"), String());
    Class()->SetKeyValue<String>(Symbol("Scene Audio: Player Origin"), String());
    Ptr<Agent> viewer = mRoom->CreateAgent("Viewer", Handle<PropertySet>());
    Ptr<Agent> keyed = mRoom->CreateAgent("Keyed", Handle<PropertySet>());
    Ptr<Agent> heard = mRoom->CreateAgent("Heard", Handle<PropertySet>());
    Ptr<Agent> override = mRoom->CreateAgent("Override", Handle<PropertySet>());
    Ptr<Agent> module = mRoom->CreateAgent("Module", Handle<PropertySet>());
    Bind();
    Camera camera;
    camera.mpAgent = viewer;
    camera.mpScene = Ptr<Scene>(mRoom);
    gViewCamera = nullptr;
    Scene::spGetViewCamera = &ViewCamera;
    ModuleSound sound;

    EXPECT_EQ(mRoom->GetAudioListenerAgent().get(), nullptr);  // nothing at all
    gViewCamera = &camera;
    EXPECT_EQ(mRoom->GetAudioListenerAgent().get(), viewer.get());
    // The slot names the module's agent, but without a sound system nobody can read the module.
    mRoom->mAudioListenerAgentName = Symbol("Module");
    sound.mListener = Symbol("Heard");
    EXPECT_EQ(mRoom->GetAudioListenerAgent().get(), viewer.get());
    SoundSystemInternal::SoundSystemInternalInterface::Set(&sound);
    // A module whose names name no agent changes nothing.
    sound.mListener = Symbol("Nobody");
    sound.mOrigin = Symbol("Nobody");
    EXPECT_EQ(mRoom->GetAudioListenerAgent().get(), viewer.get());
    EXPECT_EQ(mRoom->GetAudioPlayerOriginAgent().get(), nullptr);
    EXPECT_EQ(sound.Handed(), (std::vector<Agent*>{module.get(), module.get()}));
    sound.mListener = Symbol("Heard");
    sound.mOrigin = Symbol("Heard");
    EXPECT_EQ(mRoom->GetAudioListenerAgent().get(), heard.get());
    EXPECT_EQ(mRoom->GetAudioPlayerOriginAgent().get(), heard.get());
    // A slot naming an agent without the module, or no agent at all.
    mRoom->mAudioListenerAgentName = Symbol("Heard");
    EXPECT_EQ(mRoom->GetAudioListenerAgent().get(), viewer.get());
    mRoom->mAudioListenerAgentName = Symbol("Gone");
    EXPECT_EQ(mRoom->GetAudioPlayerOriginAgent().get(), nullptr);
    mRoom->mAudioListenerAgentName = Symbol("Module");
    sound.Handed();
    // The scene's keys and then the camera's overrides win; the module is then never asked.
    Set<String>("Scene Audio: Listener", String("Keyed"));
    Set<String>("Scene Audio: Player Origin", String("Keyed"));
    EXPECT_EQ(mRoom->GetAudioListenerAgent().get(), keyed.get());
    EXPECT_EQ(mRoom->GetAudioPlayerOriginAgent().get(), keyed.get());
    camera.SetAudioListenerOverrideAgent(String("Override"));
    camera.SetAudioPlayerOriginOverrideAgent(String("Override"));
    EXPECT_EQ(mRoom->GetAudioListenerAgent().get(), override.get());
    EXPECT_EQ(mRoom->GetAudioPlayerOriginAgent().get(), override.get());
    EXPECT_TRUE(sound.Handed().empty());

    // A freed agent is no longer heard: the key's agent is held weakly.
    camera.SetAudioListenerOverrideAgent(String());
    Agent::FreeAgent(mRoom->FindAgentInfo(Symbol("Keyed"))->mpAgent);
    keyed = nullptr;
    EXPECT_EQ(mRoom->GetAudioListenerAgent().get(), heard.get());
    EXPECT_EQ(sound.Handed(), (std::vector<Agent*>{module.get()}));
    camera.mpAgent = nullptr;
    camera.mpScene = nullptr;
    gViewCamera = nullptr;
}

TEST_F(SceneSettingsTest, ReverbFollowsTheViewCameraThenTheScene) {
    Ptr<Agent> verb = mRoom->CreateAgent("Verb", Handle<PropertySet>());
    Ptr<Agent> plain = mRoom->CreateAgent("Plain", Handle<PropertySet>());
    Handle<PropertySet> own = Cached("own_reverb.prop");
    Handle<PropertySet> camerasOwn = Cached("camera_reverb.prop");
    Handle<PropertySet> missing;
    missing = Symbol("missing_reverb.prop");
    ASSERT_NE(missing.GetHandleObjectInfo(), nullptr);
    Class()->SetKeyValue<Handle<PropertySet>>(Symbol("Scene Audio: Reverb Definition"), own);
    Bind();
    Camera camera;
    camera.mpAgent = plain;
    camera.mpScene = Ptr<Scene>(mRoom);
    gViewCamera = nullptr;
    Scene::spGetViewCamera = &ViewCamera;
    ModuleSound sound;
    sound.mSnapshot = Symbol("{verb-snapshot}");

    struct Case {
        const char* mWhat;
        bool mViewCamera;
        const char* mSlot;               // the scene's reverb-module agent name
        const char* mCameraSnapshot;     // the camera's snapshot override, or null
        const HandleBase* mCameraReverb;  // the camera's reverb override
        const char* mSnapshot;           // the scene's answer, or null for the empty symbol
        Agent* mAsked;                   // the agent handed to the sound system, or null
        const HandleBase* mDefinition;
    };
    const HandleBase none;
    const Case cases[] = {
        {"nothing set", false, nullptr, nullptr, &none, nullptr, nullptr, &own},
        {"the reverb module", false, "Verb", nullptr, &none, "{verb-snapshot}", verb.get(), &own},
        {"an agent without the module", false, "Plain", nullptr, &none, nullptr, plain.get(), &own},
        {"a slot naming no agent", false, "Gone", nullptr, &none, nullptr, nullptr, &own},
        {"a view camera without overrides", true, "Verb", nullptr, &none, "{verb-snapshot}", verb.get(), &own},
        {"the camera's overrides", true, "Verb", "{camera-snapshot}", &camerasOwn, "{camera-snapshot}", nullptr,
         &camerasOwn},
        {"a camera reverb that cannot load", true, "Verb", nullptr, &missing, "{verb-snapshot}", verb.get(), &own},
        {"overrides of a camera that is not the view camera", false, "Verb", "{camera-snapshot}", &camerasOwn,
         "{verb-snapshot}", verb.get(), &own},
    };
    SoundSystemInternal::SoundSystemInternalInterface::Set(&sound);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mWhat);
        gViewCamera = c.mViewCamera ? &camera : nullptr;
        mRoom->mAudioReverbAgentName = c.mSlot != nullptr ? Symbol(c.mSlot) : Symbol();
        camera.SetAudioReverbEventSnapshotOverride(c.mCameraSnapshot != nullptr ? Symbol(c.mCameraSnapshot) : Symbol());
        camera.SetAudioReverbOverride(*c.mCameraReverb);
        EXPECT_EQ(mRoom->GetReverbEventSnapshot(), c.mSnapshot != nullptr ? Symbol(c.mSnapshot) : Symbol());
        EXPECT_EQ(sound.Handed(), c.mAsked != nullptr ? std::vector<Agent*>{c.mAsked} : std::vector<Agent*>{});
        EXPECT_EQ(mRoom->GetSceneReverbDefinition().GetHandleObjectInfo(), c.mDefinition->GetHandleObjectInfo());
    }
    // Without a sound system no module is read.
    SoundSystemInternal::SoundSystemInternalInterface::Set(nullptr);
    gViewCamera = nullptr;
    mRoom->mAudioReverbAgentName = Symbol("Verb");
    EXPECT_EQ(mRoom->GetReverbEventSnapshot(), Symbol());
    camera.SetAudioReverbOverride(HandleBase());
    camera.mpAgent = nullptr;
    camera.mpScene = nullptr;
}

}  // namespace

namespace {

TEST_F(SceneSettingsTest, OnlyTheScenesOwnAgentGetsTheSettingsObject) {
    Handle<PropertySet> module = ModuleSet("module_scene.prop");
    Class()->AddParent(module);
    Class()->SetKeyValue<bool>(Symbol("FX DOF Enabled"), true);
    Ptr<Agent> own = mRoom->CreateAgent("Room", mClass);
    Ptr<Agent> other = mRoom->CreateAgent("Other", mClass);
    auto settingsOf = [](const Ptr<Agent>& agent) { return agent->GetNode()->GetObjData<SceneInstData>(Symbol(), false); };
    EXPECT_EQ(settingsOf(own), nullptr);  // not yet the scene's agent when it was set up
    mRoom->mpSceneAgent = own;
    Scene::OnSetupAgent(own, module);
    Scene::OnSetupAgent(other, module);
    ASSERT_NE(settingsOf(own), nullptr);
    EXPECT_EQ(settingsOf(own)->mpScene, mRoom);
    EXPECT_EQ(settingsOf(other), nullptr);
    EXPECT_TRUE(mRoom->mbFXDOFEnabled);
}

// Records the event bank calls of the scenes.
class BankRecorder : public QuietSound {
public:
    void UnloadAllEventBanks(const Symbol& owner) override { mCalls.push_back("unload " + Name(owner)); }
    void LoadEventBank(const Symbol& bank, const Symbol& owner) override {
        mCalls.push_back("load " + Name(bank) + " for " + Name(owner));
    }
    static std::string Name(const Symbol& s) {
        return s == Symbol("Room") ? "Room" : s == Symbol("a.bank") ? "a.bank" : s == Symbol("b.bank") ? "b.bank" : "?";
    }
    std::vector<std::string> mCalls;
};

TEST_F(SceneSettingsTest, EventBanksAreReplacedForTheScene) {
    mRoom->SetSceneEventBanks({Symbol("a.bank")});  // no sound system: nothing to call
    BankRecorder sound;
    SoundSystemInternal::SoundSystemInternalInterface::Set(&sound);
    mRoom->SetSceneEventBanks({Symbol("a.bank"), Symbol("b.bank")});
    mRoom->SetSceneEventBanks(std::vector<Symbol>());
    mRoom->UnloadSceneEventBanks();
    SoundSystemInternal::SoundSystemInternalInterface::Set(nullptr);
    EXPECT_EQ(sound.mCalls, (std::vector<std::string>{"unload Room", "load a.bank for Room", "load b.bank for Room",
                                                      "unload Room", "unload Room"}));
}

DCArray<FileName<SoundEventBankDummy>> TwoBanks() {
    DCArray<FileName<SoundEventBankDummy>> banks;
    banks.Push_Back(FileName<SoundEventBankDummy>(Symbol("a.bank")));
    banks.Push_Back(FileName<SoundEventBankDummy>(Symbol("b.bank")));
    return banks;
}

TEST_F(SceneSettingsTest, ReverbKeyAbsentWhenBoundIsNeverFollowedButTheBanksKeyIs) {
    const int32_t savedReverb = GameEngine::mSceneReverb;
    const bool savedUnchanged = PropertySet::sCallCallbacksOnUnchangedSets;
    BankRecorder sound;
    SoundSystemInternal::SoundSystemInternalInterface::Set(&sound);
    GameEngine::mSceneReverb = 5;
    Bind();
    Set<SoundReverbPreset>("Scene Audio Reverb", SoundReverbPreset(3));
    EXPECT_EQ(GameEngine::mSceneReverb, 5);
    EXPECT_TRUE(sound.mCalls.empty());  // the banks key has no value yet
    // The same list reaching the scene again unloads every bank and loads the same ones again.
    PropertySet::sCallCallbacksOnUnchangedSets = true;
    Set<DCArray<FileName<SoundEventBankDummy>>>("Scene Audio Event Banks", TwoBanks());
    Set<DCArray<FileName<SoundEventBankDummy>>>("Scene Audio Event Banks", TwoBanks());
    PropertySet::sCallCallbacksOnUnchangedSets = savedUnchanged;
    EXPECT_EQ(sound.mCalls, (std::vector<std::string>{"unload Room", "load a.bank for Room", "load b.bank for Room",
                                                      "unload Room", "load a.bank for Room", "load b.bank for Room"}));
    GameEngine::mSceneReverb = savedReverb;
}

TEST_F(SceneSettingsTest, InheritedReverbPresetAndBanksApplyWhenBound) {
    const int32_t savedReverb = GameEngine::mSceneReverb;
    BankRecorder sound;
    SoundSystemInternal::SoundSystemInternalInterface::Set(&sound);
    Class()->SetKeyValue<SoundReverbPreset>(Symbol("Scene Audio Reverb"), SoundReverbPreset(7));
    Class()->SetKeyValue<DCArray<FileName<SoundEventBankDummy>>>(Symbol("Scene Audio Event Banks"), TwoBanks());
    Bind();
    EXPECT_EQ(GameEngine::mSceneReverb, 7);
    EXPECT_EQ(sound.mCalls, (std::vector<std::string>{"unload Room", "load a.bank for Room", "load b.bank for Room"}));
    Set<SoundReverbPreset>("Scene Audio Reverb", SoundReverbPreset(-1));  // negative: ignored
    EXPECT_EQ(GameEngine::mSceneReverb, 7);
    Set<SoundReverbPreset>("Scene Audio Reverb", SoundReverbPreset(12));
    EXPECT_EQ(GameEngine::mSceneReverb, 12);
    GameEngine::mSceneReverb = savedReverb;
}

}  // namespace

namespace {

TEST_F(SceneSettingsTest, WalkBoxesHoldOneLockOnTheirResource) {
    const MetaClassDescription* type = MetaClassDescription_Typed<WalkBoxes>::GetMetaClassDescription();
    auto cached = [type](const char* name) {
        return Handle<WalkBoxes>(HandleObjectInfoCache::smSingleton->AddCachedObject(
            ResourceAddress(Symbol(name), ResourceAddress::kCache), type->New(), type));
    };
    Handle<WalkBoxes> first = cached("first.wbox");
    Handle<WalkBoxes> second = cached("second.wbox");
    auto locks = [](const Handle<WalkBoxes>& h) { return h.GetHandleObjectInfo()->mLockCount.load(); };
    Class()->SetKeyValue<Handle<WalkBoxes>>(Symbol("Walk Boxes"), first);
    Bind();
    EXPECT_EQ(locks(first), 1);
    EXPECT_EQ(mRoom->GetWalkBoxes().GetObject(), first.GetObject());
    Set<Handle<WalkBoxes>>("Walk Boxes", second);
    EXPECT_EQ(locks(first), 0);
    EXPECT_EQ(locks(second), 1);
    EXPECT_EQ(mRoom->GetWalkBoxes().GetObject(), second.GetObject());
    Set<Handle<WalkBoxes>>("Walk Boxes", second);
    EXPECT_EQ(locks(second), 1);
    Set<Handle<WalkBoxes>>("Footstep Walk Boxes", first);
    EXPECT_EQ(mRoom->GetFootstepWalkBoxes().GetObject(), first.GetObject());
    EXPECT_EQ(locks(first), 1);
    mData.reset();
    mRoom->mhWalkBoxes.Set(HandleBase());
    mRoom->mhFootstepWalkBoxes.Set(HandleBase());
    EXPECT_EQ(locks(second), 0);
    EXPECT_EQ(locks(first), 0);
}

}  // namespace
