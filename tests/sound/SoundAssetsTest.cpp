// Sound assets: sound files named by location, events and snapshots made in the object cache by GUID, their
// lengths, the chore stream rule, the dialog event choice and the default playback properties.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "animation/PlaybackController.h"
#include "audio/AudioMainThread.h"
#include "foundation/memory/AsyncHeap.h"
#include "foundation/threads/Thread.h"
#include "localization/LocalizationHooks.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaIntrinsicOperations.h"
#include "reflection/MetaOperations.h"
#include "reflection/properties/PropertySet.h"
#include "resource/HandleBase.h"
#include "resource/HandleObjectInfoCache.h"
#include "resource/MetaLoadSave.h"
#include "resource/ResourceDirectory.h"
#include "resource/ResourceFinder.h"
#include "resource/ResourceLogicalLocation.h"
#include "resource/SoundSystemInterface.h"
#include "sound/SoundAssetHooks.h"
#include "sound/SoundBusSnapshot.h"
#include "sound/SoundData.h"
#include "sound/SoundEventData.h"
#include "sound/SoundEventName.h"
#include "sound/SoundEventSnapshotData.h"
#include "sound/system/SoundAssetPlay.h"
#include "sound/system/SoundSystem.h"
#include "../support/ObjectCacheSupport.h"

namespace {

// Answers lengths from a table and records what it was asked.
class AssetsSoundSystem : public SoundSystemInternal::SoundSystemInternalInterface {
public:
    bool GetEventLength(const Symbol&, float* length) override {
        ++mLengthQuestions;
        *length = mAnswer;
        return true;
    }
    Symbol GetEventDisplayName(const Symbol& guid) override { return guid; }
    void QueueSoundDataForPreload(int batch, const Symbol& name, const Symbol& location, float start,
                                  float end) override {
        mPreloads.push_back({batch, name, location, start, end});
    }
    void QueueSoundEventDataForPreload(int, const Symbol&, float, float) override {}
    void WaitForPreloads() override {}
    bool ScheduleEventForChoreInst(const Symbol&, void*) override { return false; }
    float GetSoundLength(const Symbol&, const Symbol&, bool) override {
        ++mLengthQuestions;
        return mAnswer;
    }
    void UnloadSoundData(const Symbol& name, const Symbol&) override { mUnloads.push_back(name); }

    struct Preload {
        int mBatch;
        Symbol mName, mLocation;
        float mStart, mEnd;
    };
    float mAnswer = 0.0f;
    int mLengthQuestions = 0;
    std::vector<Preload> mPreloads;
    std::vector<Symbol> mUnloads;
};

class SoundAssetsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Meta::MetaSerialize_InitializeIntrinsicsAsync();
        Meta::MetaEquivalence_InitializeIntrinsics();
        if (!AsyncHeap::IsInitialized()) AsyncHeap::Initialize();
        Thread::IsMainThread();
    }
    void SetUp() override {
        HandleObjectInfoCache::Create();
        HandleBase::Initialize();
        SoundSystemInternal::SoundSystemInternalInterface::Set(&mSound);
        char folder[] = "/tmp/vh-sound-assets-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        mFolder = folder;
        // Not streams the loader could read: a load that opened them would fail.
        for (const char* name : {"/a.wav", "/a.wav.prop"}) {
            std::FILE* file = std::fopen((mFolder + name).c_str(), "wb");
            ASSERT_NE(file, nullptr);
            std::fputs("RIFF-not-a-meta-stream", file);
            std::fclose(file);
        }
        mLocation = ResourceLocationFactory::CreateDirectory(Symbol((mFolder + "/").c_str()),
                                                             String((mFolder + "/").c_str()), false);
        ASSERT_TRUE(mLocation);
    }
    void TearDown() override {
        SoundSystemInternal::SoundSystemInternalInterface::Set(nullptr);
        SoundAssetHooks::Get() = SoundAssetHooks();
        HandleBase::Shutdown();
        testsupport::EmptyAndDestroyObjectCache();
        // Handles in the cache may name the location: it goes after the cache.
        if (ResourceConcreteLocation* location = mLocation.get()) {
            mLocation = nullptr;
            location->ClearSets();
            delete location;
        }
        ResourceDirectory::Shutdown();
        std::remove((mFolder + "/a.wav").c_str());
        std::remove((mFolder + "/a.wav.prop").c_str());
        rmdir(mFolder.c_str());
    }
    static HandleBase CachedSet(const char* name) {
        const MetaClassDescription* type = MetaClassDescription_Typed<PropertySet>::GetMetaClassDescription();
        return HandleObjectInfoCache::smSingleton->AddCachedObject(ResourceAddress(Symbol(name)), type->New(),
                                                                   type);
    }

    AssetsSoundSystem mSound;
    std::string mFolder;
    Ptr<ResourceConcreteLocation> mLocation;
};

TEST_F(SoundAssetsTest, SoundFileTypeComesFromTheLowerCaseExtensionsNoTypeClaims) {
    const MetaClassDescription* sound = MetaClassDescription_Typed<SoundData>::GetMetaClassDescription();
    EXPECT_EQ(MetaClassDescription::FindMetaClassDescriptionByExtension("wav"), sound);
    EXPECT_EQ(MetaClassDescription::FindMetaClassDescriptionByExtension("ogg"), sound);
    EXPECT_EQ(MetaClassDescription::FindMetaClassDescriptionByExtension("mod"), sound);
    EXPECT_EQ(MetaClassDescription::FindMetaClassDescriptionByExtension("OGG"), nullptr);
    EXPECT_EQ(MetaClassDescription::FindMetaClassDescriptionByExtension("flac"), nullptr);
}

TEST_F(SoundAssetsTest, LoadNamesTheFileWithoutOpeningIt) {
    struct Case {
        const char* mName;
        int mMode;
        MetaOpResult mResult;
        bool mFound;
    };
    for (const Case& t : {Case{"a.wav", Meta::LoadInfo::eLoad, eMetaOpResultSuccess, true},
                          Case{"b.wav", Meta::LoadInfo::eLoad, eMetaOpResultFailure, false},
                          Case{"b.wav", Meta::LoadInfo::eCheckExists, eMetaOpResultSuccess, false},
                          Case{"a.wav", Meta::LoadInfo::eLocateOnly, eMetaOpResultSuccess, true}}) {
        Meta::LoadInfo request;
        request.mLoadMode = t.mMode;
        request.mResourceName = Symbol(t.mName);
        request.mpLocation = mLocation;
        EXPECT_EQ(SoundData::MetaOperation_Load(nullptr, nullptr, nullptr, &request), t.mResult)
            << t.mName << t.mMode;
        EXPECT_EQ(request.mbResourceExists, t.mFound) << t.mName << t.mMode;
        auto* data = static_cast<SoundData*>(request.mpObject);
        EXPECT_EQ(data != nullptr, t.mMode == Meta::LoadInfo::eLoad && t.mFound);
        if (data == nullptr) continue;
        EXPECT_EQ(data->GetName(), Symbol("a.wav"));
        EXPECT_EQ(data->GetLocation(), mLocation);
        EXPECT_EQ(data->GetCachedLength(), -1.0f);
        EXPECT_FALSE(data->GetLoadAsStream());
        delete data;
    }
    EXPECT_EQ(mSound.mLengthQuestions, 0);
}

TEST_F(SoundAssetsTest, LengthsAreAskedOnlyWhileNotKnown) {
    SoundData data(Symbol("a.wav"), mLocation);
    mSound.mAnswer = 0.0f;
    // Unknown: asked every time until the answer is above 0.
    EXPECT_EQ(data.GetLength(false), 0.0f);
    EXPECT_EQ(data.GetLength(false), 0.0f);
    EXPECT_EQ(mSound.mLengthQuestions, 2);
    data._SetCachedLength(2.5f);
    EXPECT_EQ(data.GetLength(false), 2.5f);
    EXPECT_EQ(mSound.mLengthQuestions, 2);
    mSound.mAnswer = 4.0f;
    EXPECT_EQ(data.GetLength(true), 4.0f);
    EXPECT_EQ(data.GetCachedLength(), 4.0f);

    // Events: the same, except that the length operation always asks.
    SoundEventData event(Symbol("{e}"), Symbol("{e}"));
    event.mCachedLength = 2.5f;
    EXPECT_EQ(event.GetLength(false), 2.5f);
    EXPECT_EQ(mSound.mLengthQuestions, 3);
    float length = 0.0f;
    EXPECT_EQ(SoundEventData::MetaOperation_GetLength(&event, nullptr, nullptr, &length),
              eMetaOpResultSuccess);
    EXPECT_EQ(length, 4.0f);
    EXPECT_EQ(mSound.mLengthQuestions, 4);
    // A snapshot lasts half a second, whatever the sound system says.
    SoundEventSnapshotData snapshot(Symbol("{s}"), Symbol("{s}"));
    EXPECT_EQ(SoundEventSnapshotData::MetaOperation_GetLength(&snapshot, nullptr, nullptr, &length),
              eMetaOpResultSuccess);
    EXPECT_EQ(length, 0.5f);
    EXPECT_EQ(mSound.mLengthQuestions, 4);
}

TEST_F(SoundAssetsTest, ChorePlayStreamsAboveTenSecondsAndPreloadsInThePreviousBatch) {
    const int32_t batch = HandleObjectInfo::smCurrentPreloadBatch.load();
    SoundData data(Symbol("a.wav"), mLocation);
    struct Case {
        float mLength;
        bool mStream;
    };
    for (const Case& t : {Case{10.5f, true}, Case{10.0f, false}, Case{0.0f, false}}) {
        mSound.mPreloads.clear();
        EXPECT_TRUE(data.PrepareForChorePlay(t.mLength));
        EXPECT_EQ(data.GetLoadAsStream(), t.mStream) << t.mLength;
        ASSERT_EQ(mSound.mPreloads.size(), 1u);
        EXPECT_EQ(mSound.mPreloads[0].mBatch, batch - 1);
        EXPECT_EQ(mSound.mPreloads[0].mName, Symbol("a.wav"));
        EXPECT_EQ(mSound.mPreloads[0].mLocation, mLocation->GetName());
        EXPECT_EQ(mSound.mPreloads[0].mEnd, -1.0f);
    }
    mSound.mPreloads.clear();
    data.PreloadAsStream();
    data.Unload();
    ASSERT_EQ(mSound.mPreloads.size(), 1u);
    EXPECT_EQ(mSound.mPreloads[0].mBatch, batch);
    EXPECT_EQ(mSound.mPreloads[0].mStart, 0.0f);
    EXPECT_EQ(mSound.mUnloads, std::vector<Symbol>{Symbol("a.wav")});
}

TEST_F(SoundAssetsTest, ASoundFileWithoutALocationAsksAndPlaysNothing) {
    int plays = 0;
    static int* spPlays = nullptr;
    spPlays = &plays;
    SoundAssetHooks::Get().mpPlayForChoreInst = [](SoundAssetHooks::AssetKind, void*, HandleObjectInfo*,
                                                   void*) { ++*spPlays; };
    SoundData made;
    mSound.mAnswer = 3.0f;
    EXPECT_EQ(made.GetLength(false), 0.0f);
    made.PreloadAsSample();
    made.Unload();
    EXPECT_FALSE(made.PrepareForChorePlay(20.0f));
    int choreInfo = 0;
    EXPECT_EQ(SoundData::MetaOperation_AddToChoreInst(&made, nullptr, nullptr, &choreInfo),
              eMetaOpResultSuccess);
    EXPECT_EQ(mSound.mLengthQuestions, 0);
    EXPECT_TRUE(mSound.mPreloads.empty());
    EXPECT_TRUE(mSound.mUnloads.empty());
    EXPECT_EQ(plays, 0);
    // One with a location plays through the hook.
    SoundData located(Symbol("a.wav"), mLocation);
    EXPECT_EQ(SoundData::MetaOperation_AddToChoreInst(&located, nullptr, nullptr, &choreInfo),
              eMetaOpResultSuccess);
    EXPECT_EQ(plays, 1);
    spPlays = nullptr;
}

TEST_F(SoundAssetsTest, OneObjectPerGuidLivesInTheCache) {
    Handle<SoundEventData> a = SoundEventData::GetOrCreateHandleInCache(Symbol("{guid-1}"));
    Handle<SoundEventData> b = SoundEventData::GetOrCreateHandleInCache(Symbol("{guid-1}"));
    Handle<SoundEventData> c = SoundEventData::GetOrCreateHandleInCache(Symbol("{guid-2}"));
    ASSERT_NE(a.GetObject(), nullptr);
    EXPECT_EQ(a.GetObject(), b.GetObject());
    EXPECT_NE(a.GetObject(), c.GetObject());
    EXPECT_EQ(a->mEventGuid, Symbol("{guid-1}"));
    EXPECT_EQ(a->GetDisplayName(), Symbol("{guid-1}"));
    EXPECT_TRUE(a.GetHandleObjectInfo()->HasFlags(HandleObjectInfo::eNotUnloadable));
    // The object knows its record: a chore plays it through that record.
    EXPECT_EQ(a->mpObjectInfo.get(), a.GetHandleObjectInfo());
    // A snapshot of another GUID is its own object; the empty GUID makes nothing.
    Handle<SoundEventSnapshotData> s = SoundEventSnapshotData::GetOrCreateHandleInCache(Symbol("{snap}"));
    ASSERT_NE(s.GetObject(), nullptr);
    EXPECT_EQ(s.GetObject(), SoundEventSnapshotData::GetOrCreateHandleInCache(Symbol("{snap}")).GetObject());
    EXPECT_EQ(SoundEventData::GetOrCreateHandleInCache(Symbol()).GetHandleObjectInfo(), nullptr);

    // Loading an event by name never looks for a location.
    Meta::LoadInfo request;
    request.mLoadMode = Meta::LoadInfo::eLoad;
    request.mResourceName = Symbol("{guid-3}");
    request.mpLocation = mLocation;
    EXPECT_EQ(SoundEventData::MetaOperation_Load(nullptr, nullptr, nullptr, &request), eMetaOpResultSuccess);
    EXPECT_TRUE(request.mbResourceExists);
    EXPECT_FALSE(request.mpLocation);
    auto* loaded = static_cast<SoundEventData*>(request.mpObject);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->mEventGuid, Symbol("{guid-3}"));
    delete loaded;
}

TEST_F(SoundAssetsTest, DialogEventChoiceForAVoiceLine) {
    HandleBase speakerSet = CachedSet(SoundEventData::kVoiceSpeakerPropName);
    Handle<PropertySet> speaker;
    speaker.SetObject(speakerSet.GetHandleObjectInfo());
    struct Case {
        const char* mWhat;
        bool mSpeaker;
        bool m3d;
        const char* mDialogEvent;
        const char* m3dEvent;
        const char* mExpected;
    };
    for (const Case& t : {Case{"no voice speaker module", false, false, "{dialog}", "", ""},
                          Case{"plain", true, false, "{dialog}", "{3d}", "{dialog}"},
                          Case{"3D with an empty 3D event", true, true, "{dialog}", "", "{dialog}"},
                          Case{"3D", true, true, "{dialog}", "{3d}", "{3d}"},
                          Case{"no dialog event", true, false, nullptr, nullptr, ""}}) {
        PropertySet agent, resource;
        if (t.mSpeaker) agent.AddParent(speaker);
        if (t.mDialogEvent != nullptr)
            agent.SetKeyValue(SoundEventData::kDialogEventKey, SoundEventName<2>(Symbol(t.mDialogEvent)));
        if (t.m3dEvent != nullptr)
            agent.SetKeyValue(SoundEventData::k3dDialogEventKey,
                              SoundEventName<2>(*t.m3dEvent != '\0' ? Symbol(t.m3dEvent) : Symbol()));
        resource.SetKeyValue<bool>(SoundData::sIs3d, t.m3d);
        const Symbol expected = *t.mExpected != '\0' ? Symbol(t.mExpected) : Symbol();
        EXPECT_EQ(SoundEventData::GetDialogEventName(&resource, &agent), expected) << t.mWhat;
        agent.ClearParents();
    }
    EXPECT_EQ(SoundEventData::GetDialogEventName(nullptr, nullptr), Symbol());
    EXPECT_TRUE(SoundEventData::IsKnownParameterName(Symbol("LangRes Volume")));
    EXPECT_TRUE(SoundEventData::IsKnownParameterName(Symbol("Stop Trigger")));
    EXPECT_FALSE(SoundEventData::IsKnownParameterName(Symbol("Intensity")));
}

TEST_F(SoundAssetsTest, ModulePropsWriteTheElevenDefaults) {
    static std::string sWrittenName;
    static PropertySet* spWritten = nullptr;
    PropertySet written;
    spWritten = &written;
    SoundAssetHooks::Get().mpGenerateProps = [](const Ptr<ResourceConcreteLocation>&, const String& name,
                                                const PropertySet& defaults) {
        sWrittenName = name.c_str();
        spWritten->ImportKeysValuesAndParents(defaults, false, false, Handle<PropertySet>(), true);
    };
    SoundData::CreateModuleProps(mLocation);
    spWritten = nullptr;
    EXPECT_EQ(sWrittenName, "module_sound_data.prop");
    EXPECT_EQ(written.GetNumKeys(false), 11);
    float f = -1.0f;
    int32_t i = -1;
    bool b = true;
    Symbol s("x");
    Handle<SoundBusSnapshot::Snapshot> snapshot;
    EXPECT_TRUE(written.GetKeyValue<float>(SoundData::sVolumedB, f) && f == 0.0f);
    EXPECT_TRUE(written.GetKeyValue<float>(SoundData::sReverbWetMixdB, f) && f == 0.0f);
    EXPECT_TRUE(written.GetKeyValue<int32_t>(SoundData::sPitchCents, i) && i == 0);
    EXPECT_TRUE(written.GetKeyValue<Symbol>(SoundData::sBus, s) && s == Symbol());
    for (const Symbol& key : {SoundData::sPlayAsStream, SoundData::sIs3d, SoundData::sEnableLowPassFilter,
                              SoundData::sEnableHighPassFilter}) {
        b = true;
        EXPECT_TRUE(written.GetKeyValue<bool>(key, b) && !b);
    }
    EXPECT_TRUE(written.GetKeyValue<float>(SoundData::sLowPassFilterCutoffFrequency, f) && f == 22000.0f);
    EXPECT_TRUE(written.GetKeyValue<float>(SoundData::sHighPassFilterCutoffFrequency, f) && f == 0.0f);
    EXPECT_TRUE(written.GetKeyValue(SoundData::sSnapshotOverride, snapshot) &&
                snapshot.GetHandleObjectInfo() == nullptr);
}

TEST_F(SoundAssetsTest, PlaybackPropertiesAreTheFilesOwnSetOnlyWhenItInheritsTheDefaults) {
    HandleBase defaults = CachedSet(SoundData::kSoundDataPropName);
    // No location holds "a.wav.prop": the default set.
    EXPECT_EQ(SoundData::GetPlaybackProperties(Symbol("a.wav")).GetHandleObjectInfo(),
              defaults.GetHandleObjectInfo());

    ResourceFinder::Initialize();
    ResourceFinder::GetMasterLocator()->AddSet(Symbol("sound assets"), 0,
                                               Ptr<ResourceLogicalLocation>(mLocation.get()));
    // The file's own set (cached here, so its file is never read) is taken only while it inherits the
    // defaults.
    HandleBase own = CachedSet("a.wav.prop");
    EXPECT_EQ(SoundData::GetPlaybackProperties(Symbol("a.wav")).GetHandleObjectInfo(),
              defaults.GetHandleObjectInfo());
    Handle<PropertySet> defaultSet;
    defaultSet.SetObject(defaults.GetHandleObjectInfo());
    static_cast<PropertySet*>(own.GetHandleObjectPointer())->AddParent(defaultSet);
    EXPECT_EQ(SoundData::GetPlaybackProperties(Symbol("a.wav")).GetHandleObjectInfo(),
              own.GetHandleObjectInfo());
    ResourceFinder::GetMasterLocator()->ClearSets();
}

// What the sound system fills for the assets: the voice length localization asks for, the cached length a
// play reads, and the audio thread's answer to a length question stored in the cached object.
TEST_F(SoundAssetsTest, InstalledHooksReachTheSoundFiles) {
    const LocalizationHooks savedLocalization = LocalizationHooks::Get();
    const SoundAssetHooks savedAssets = SoundAssetHooks::Get();
    const SoundSystem::SoundDataAccess savedAccess = SoundSystem::smSoundDataAccess;
    const auto savedContext = SoundSystemInternal::MainThread::Context::smHooks;
    SoundAssetPlay::Install();

    const MetaClassDescription* type = MetaClassDescription_Typed<SoundData>::GetMetaClassDescription();
    HandleBase cached = HandleObjectInfoCache::smSingleton->AddCachedObject(
        ResourceAddress(Symbol("a.wav")), new SoundData(Symbol("a.wav"), mLocation), type);
    auto* data = static_cast<SoundData*>(cached.GetHandleObjectPointer());
    ASSERT_NE(data, nullptr);
    mSound.mAnswer = 2.0f;
    EXPECT_EQ(LocalizationHooks::Get().mpVoiceLength(data), 2.0f);
    const auto& context = SoundSystemInternal::MainThread::Context::smHooks;
    EXPECT_EQ(context.mpGetCachedLength(PlayableHandle(cached)), 2.0f);
    EXPECT_TRUE(context.mpSetCachedLength(Symbol("a.wav"), 7.5f));
    EXPECT_EQ(data->GetCachedLength(), 7.5f);
    EXPECT_EQ(SoundSystem::smSoundDataAccess.mpGetCachedLength(cached), 7.5f);
    EXPECT_FALSE(context.mpSetCachedLength(Symbol("other.wav"), 1.0f));
    // Without a sound system: no bank length, no voice played.
    EXPECT_EQ(LocalizationHooks::Get().mpBankLineLength(Symbol(), 1234u), 0.0f);
    EXPECT_EQ(LocalizationHooks::Get().mpPlayVoice(cached, 1.0f, 0x2000), nullptr);

    LocalizationHooks::Install(savedLocalization);
    SoundAssetHooks::Get() = savedAssets;
    SoundSystem::smSoundDataAccess = savedAccess;
    SoundSystemInternal::MainThread::Context::smHooks = savedContext;
}

}  // namespace
