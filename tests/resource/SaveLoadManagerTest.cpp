#include <ftw.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "core/SaveLoadManager.h"
#include "foundation/EventLogger.h"
#include "foundation/memory/AsyncHeap.h"
#include "foundation/memory/Memory.h"
#include "foundation/threads/Thread.h"
#include "jobs/EventPool.h"
#include "jobs/JobCallbacks.h"
#include "jobs/JobScheduler.h"
#include "jobs/MainThreadActions.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaIntrinsicOperations.h"
#include "resource/HandleObjectInfoCache.h"
#include "resource/ResourceConcreteLocation_Bundle.h"
#include "resource/ResourceDirectory.h"
#include "resource/ResourceFolderRoots.h"
#include "resource/ResourcePatchSet.h"
#include "resource/UserFolderBudget.h"
#include "FileSizeLimit.h"
#include "TestLocations.h"
#include "../support/RemoveEntry.h"

namespace {

int UnloadAndRemove(HandleObjectInfo* info, void*) {
    info->mLockCount = 0;
    info->LockAsNotUnloadable(false);
    info->AttemptKeepLoaded(false);
    info->mLockFrame = HandleObjectInfo::smCurrentLockFrame - 1;
    info->Unload();
    return HandleObjectInfoCache::eVisitRemoveContinue;
}

// What the manager asked of the parts it only reaches through hooks.
struct Calls {
    std::vector<std::pair<std::string, int>> mOverlays;
    std::vector<std::string> mCalled;
    std::vector<std::pair<std::string, bool>> mScripts;
    int mPrefsSaved = 0;
    std::vector<bool> mHeldAtWrite;  // whether the location held the bundle's name as each write began
    int mTeardowns = 0;
    std::string mRecent = "chapter1.lua";
};
Calls* gCalls = nullptr;

// Agents stand in for the scene system: each has a view and receives placements once it "exists".
struct FakeWorld : SaveGameAgentWorld {
    std::vector<AgentView> mAgents;
    std::vector<Symbol> mExisting;
    std::vector<Symbol> mApplied;
    void GetAgents(std::vector<AgentView>& agents) override { agents = mAgents; }
    bool ApplyPlacement(const SaveGame::AgentInfo& placement) override {
        for (const Symbol& name : mExisting) {
            if (name == placement.mAgentName) {
                mApplied.push_back(name);
                return true;
            }
        }
        return false;
    }
};

class SaveLoadManagerTest : public LocationTest {
protected:
    static void SetUpTestSuite() {
        Meta::MetaSerialize_InitializeIntrinsicsAsync();
        if (!AsyncHeap::IsInitialized()) AsyncHeap::Initialize();
        if (Memory::GetAsyncHeapAllocator() == nullptr) Memory::Initialize();
        Thread::IsMainThread();
    }
    void SetUp() override {
        LocationTest::SetUp();
        char folder[] = "/tmp/vh-saves-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        mRoot = folder;
        MainThreadActions::Initialize();
        HandleObjectInfoCache::Create();
        HandleBase::Initialize();
        EventPool::Initialize();
        JobScheduler::Initialize(1);
        JobCallbacks::Initialize();
        mFolder = ResourceLocationFactory::CreateDirectory(Symbol("<SaveTest>/"), String(mRoot.c_str()), false);
        ASSERT_TRUE(mFolder);
        mMade.push_back(mFolder.get());
        ResourceFinder::GetMasterLocator()->AddSet(Symbol("data"), 0, Ptr<ResourceLogicalLocation>(mFolder.get()));
        gCalls = &mCalls;
        SaveLoadManager::Hooks hooks;
        hooks.mpShowOverlay = [](const char* name, int mode) { gCalls->mOverlays.emplace_back(name, mode); };
        hooks.mpCallFunction = [](const String& name) { gCalls->mCalled.emplace_back(name.c_str()); };
        hooks.mpLoadScript = [](const String& file, bool fromSave) {
            gCalls->mScripts.emplace_back(file.c_str(), fromSave);
        };
        hooks.mpMostRecentScript = [] { return String(gCalls->mRecent.c_str()); };
        hooks.mpSavePrefs = [] {
            ++gCalls->mPrefsSaved;
            return true;
        };
        SaveLoadManager::SetHooks(hooks);
        for (int i = 0; i < SaveLoadManager::kTeardownStepCount; ++i)
            SaveLoadManager::SetTeardownStep(SaveLoadManager::kTeardownSteps[i].mpCallee, [] { ++gCalls->mTeardowns; });
        SaveLoadManager::Initialize();
        SaveGameAgentWorld::Install(&mWorld);
    }
    void TearDown() override {
        ResourceBundle::WaitForAyncOperations();
        SaveGameAgentWorld::Install(nullptr);
        mHeld.clear();
        mWorld.mAgents.clear();
        SaveLoadManager::Shutdown();
        SaveLoadManager::SetHooks(SaveLoadManager::Hooks());
        SaveLoadManager::ClearTeardownSteps();
        SaveLoadManager::sSaveFinishedCallback = String();
        gCalls = nullptr;
        MainThreadActions::Shutdown();
        HandleBase::Shutdown();
        HandleObjectInfoCache::smSingleton->VisitCachedObjects(&UnloadAndRemove, nullptr);
        HandleObjectInfoCache::Destroy();
        JobCallbacks::Shutdown();
        JobScheduler::Shutdown();
        EventPool::Shutdown();
        ResourcePatchSet::Shutdown();
        DeleteBundleLocations();
        mFolder = nullptr;
        LocationTest::TearDown();
        ResourceDirectory::Shutdown();
        nftw(mRoot.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    }

    ResourceAddressString Address(const char* name) {
        const ResourceAddress child = mFolder->GetResourceAddress().CreateChildAddress(Symbol(name));
        ResourceAddressString text;
        text.mKind = child.mKind;
        text.mName = name;
        text.mpParent = child.mpParent;
        return text;
    }
    Handle<ResourceBundle> Cached(const char* name) {
        return Handle<ResourceBundle>(
            HandleObjectInfoCache::smSingleton->FindCachedObject(ResourceAddress(Address(name))));
    }
    ResourceBundle* BundleOf(const Handle<ResourceBundle>& handle) {
        HandleObjectInfo* info = handle.GetHandleObjectInfo();
        if (info == nullptr || handle.IsNotFound()) return nullptr;
        info->EnsureIsLoaded();
        return static_cast<ResourceBundle*>(info->mpObject.load());
    }
    // Saves into the named file and waits until it is written.
    bool SaveTo(const char* name) {
        const bool saved = SaveLoadManager::Save(Address(name));
        ResourceBundle* bundle = BundleOf(Cached(name));
        while (bundle != nullptr && bundle->HasPendingOperation()) JobCallbacks::Get()->CallCallbacks(0);
        return saved;
    }
    // Fills the named bundle (added to the cache when new) without writing it.
    bool Fill(const char* name) {
        Handle<ResourceBundle> handle = Cached(name);
        if (handle.IsEmpty() || handle.IsNotFound())
            handle = HandleObjectInfoCache::smSingleton->AddCachedObject(
                ResourceAddress(Address(name)), new ResourceBundle,
                MetaClassDescription_Typed<ResourceBundle>::GetMetaClassDescription());
        return SaveLoadManager::Save(handle);
    }
    // Writes a filled bundle and waits for the file.
    bool Write(const char* name) {
        ResourceBundle* bundle = BundleOf(Cached(name));
        if (bundle == nullptr) return false;
        if (!mFolder->HasResource(Symbol(name))) mFolder->Create(String(name), eResourceAccess_Write);
        if (!bundle->Save(String(name), mFolder)) return false;
        while (bundle->HasPendingOperation()) JobCallbacks::Get()->CallCallbacks(0);
        return true;
    }
    int KindOf(const char* bundleName, const Symbol& entry) {
        ResourceBundle* bundle = BundleOf(Cached(bundleName));
        ResourceBundle::ResourceInfo* info = bundle ? bundle->_GetResourceInfoByName(entry) : nullptr;
        return info ? info->mKind : -1;
    }
    std::string ReadFile(const char* name) {
        std::ifstream in(mRoot + "/" + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    PropertySet* Runtime(const char* name) {
        mHeld.push_back(SaveLoadManager::GetRuntimeProperties(Symbol(name)));
        return mHeld.back().GetObject();
    }
    SaveGame* RecordOf(const char* bundleName) {
        ResourceBundle* bundle = BundleOf(Cached(bundleName));
        if (bundle == nullptr) return nullptr;
        Handle<SaveGame> record(bundle->GetResource(Symbol(SaveLoadManager::kSaveGameName)));
        HandleObjectInfo* info = record.GetHandleObjectInfo();
        if (info == nullptr || record.IsNotFound()) return nullptr;
        info->EnsureIsLoaded();
        return static_cast<SaveGame*>(info->mpObject.load());
    }
    // Drops every cached object so that a bundle is read back from its file.
    void ForgetEverything() {
        mHeld.clear();
        SaveLoadManager::Shutdown();
        HandleObjectInfoCache::smSingleton->VisitCachedObjects(&UnloadAndRemove, nullptr);
        SaveLoadManager::Initialize();
    }

    std::string mRoot;
    Ptr<ResourceConcreteLocation> mFolder;
    Calls mCalls;
    FakeWorld mWorld;
    std::vector<Handle<PropertySet>> mHeld;
};

TEST_F(SaveLoadManagerTest, NestedBookEndsShowTheOverlayOnceAndRunTheCallbackOnce) {
    EXPECT_TRUE(SaveLoadManager::SetSaveFinishedCallback("SaveDone"));
    SaveLoadManager::OnPreSave();
    SaveLoadManager::OnPreSave();
    SaveLoadManager::OnPostSave();
    EXPECT_TRUE(mCalls.mCalled.empty());
    SaveLoadManager::OnPostSave();
    ASSERT_EQ(mCalls.mCalled.size(), 1u);
    EXPECT_EQ(mCalls.mCalled[0], "SaveDone");
    ASSERT_EQ(mCalls.mOverlays.size(), 2u);
    EXPECT_EQ(mCalls.mOverlays[0], std::make_pair(std::string("Save Overlay"), 1));
    EXPECT_EQ(mCalls.mOverlays[1], std::make_pair(std::string("Save Overlay"), 2));
    // An unpaired close changes nothing, and the next save still shows and ends its overlay.
    SaveLoadManager::OnPostSave();
    EXPECT_EQ(SaveLoadManager::sSaveBookEndCount, 0);
    SaveLoadManager::OnPreSave();
    SaveLoadManager::OnPostSave();
    EXPECT_EQ(mCalls.mOverlays.size(), 4u);
    EXPECT_EQ(mCalls.mCalled.size(), 2u);
}

// The callback names a global function; script text is never taken, and a refused text leaves no callback.
TEST_F(SaveLoadManagerTest, TheSaveFinishedCallbackIsAPlainFunctionName) {
    const char* accepted[] = {"Done", "_done2", "on_save_Finished"};
    const char* refused[] = {"SaveDone()", "a.b", "x = 1", "2fast", "end", "nil", "os.exit", "f\n", "f;g", " f"};
    for (const char* name : accepted) {
        EXPECT_TRUE(SaveLoadManager::SetSaveFinishedCallback(String(name))) << name;
        EXPECT_EQ(SaveLoadManager::sSaveFinishedCallback, String(name));
    }
    for (const char* text : refused) {
        SaveLoadManager::SetSaveFinishedCallback(String("Previous"));
        EXPECT_FALSE(SaveLoadManager::SetSaveFinishedCallback(String(text))) << text;
        EXPECT_TRUE(SaveLoadManager::sSaveFinishedCallback.empty()) << text;
    }
    SaveLoadManager::OnPreSave();
    SaveLoadManager::OnPostSave();
    EXPECT_TRUE(mCalls.mCalled.empty());
    EXPECT_TRUE(SaveLoadManager::SetSaveFinishedCallback(String()));  // the empty text turns it off
}

TEST_F(SaveLoadManagerTest, RuntimePropertySets) {
    Handle<PropertySet> a = SaveLoadManager::GetRuntimeProperties(Symbol("flags"));
    Handle<PropertySet> b = SaveLoadManager::GetRuntimeProperties(Symbol("flags"));
    ASSERT_NE(a.GetObject(), nullptr);
    EXPECT_EQ(a.GetObject(), b.GetObject());
    EXPECT_NE(a.GetObject()->mPropertyFlags.mFlags & SaveLoadManager::kRuntimeFlag, 0);
    a.GetObject()->SetKeyValue<int32_t>(Symbol("k"), 3);
    b = HandleBase();
    SaveLoadManager::DeleteRuntimeProperties(a);
    EXPECT_TRUE(a.IsEmpty());
    Handle<PropertySet> c = SaveLoadManager::GetRuntimeProperties(Symbol("flags"));
    ASSERT_NE(c.GetObject(), nullptr);
    EXPECT_EQ(c.GetObject()->GetNumKeys(false), 0);
    EXPECT_TRUE(SaveLoadManager::GetRuntimeProperties(Symbol()).IsEmpty());
}

TEST_F(SaveLoadManagerTest, SaveSelectsSetsAndPatchSets) {
    Runtime("never_written");
    Runtime("changed")->SetKeyValue<int32_t>(Symbol("score"), 5);
    PropertySet* same = Runtime("agent_same");
    same->SetKeyValue<bool>(Symbol("Runtime: Visible"), true);
    same->SetKeyValue<bool>(Symbol("Scene: Start Visibility"), true);  // two own keys: saved
    // The scene's properties, parent of the agents' runtime sets (a runtime set of its own here).
    PropertySet* scene = Runtime("scene.prop");
    Handle<PropertySet> sceneHandle = mHeld.back();
    scene->mPropertyFlags.mFlags |= SaveLoadManager::kExcludeFromSavesFlag;
    scene->SetKeyValue<bool>(Symbol("Scene: Start Visibility"), false);
    PropertySet* hidden = Runtime("agent_hidden");
    hidden->AddParent(sceneHandle, false, true, false, false);
    hidden->SetKeyValue<bool>(Symbol("Runtime: Visible"), false);
    PropertySet* shown = Runtime("agent_shown");
    shown->AddParent(sceneHandle, false, true, false, false);
    shown->SetKeyValue<bool>(Symbol("Runtime: Visible"), true);

    struct SetCase {
        const char* mName;
        uint32_t mFlags;
        bool mListed;
    };
    const SetCase sets[] = {
        {"DLC", ResourcePatchSet::ePatchSetBootable | ResourcePatchSet::ePatchSetApplied, true},
        {"Writeback Cache", ResourcePatchSet::ePatchSetBootable | ResourcePatchSet::ePatchSetApplied, false},
        {"Applied only", ResourcePatchSet::ePatchSetApplied, false},
        {"Bootable only", ResourcePatchSet::ePatchSetBootable, false},
    };
    for (const SetCase& c : sets) (new ResourcePatchSet(Symbol(c.mName), 0))->GetFlags() = c.mFlags;

    ASSERT_TRUE(Fill("one.bundle"));
    // After a new game there is no last bundle: every saved set is written from its contents.
    EXPECT_EQ(KindOf("one.bundle", Symbol("changed")), ResourceBundle::eResourceInfo_External);
    ASSERT_TRUE(SaveTo("one.bundle"));
    SaveGame* record = RecordOf("one.bundle");
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->mLuaDoFile, String("chapter1.lua"));
    for (const SetCase& c : sets) EXPECT_EQ(record->mEnabledDynamicSets.count(Symbol(c.mName)) != 0, c.mListed) << c.mName;
    EXPECT_EQ(record->mRuntimePropNames.count(Symbol("never_written")), 0u);
    EXPECT_EQ(record->mRuntimePropNames.count(Symbol("changed")), 1u);
    EXPECT_EQ(record->mRuntimePropNames.count(Symbol("agent_same")), 1u);
    // A visibility equal to the scene's start visibility is the only change: not saved.
    EXPECT_EQ(record->mRuntimePropNames.count(Symbol("agent_hidden")), 0u);
    EXPECT_EQ(record->mRuntimePropNames.count(Symbol("agent_shown")), 1u);
    EXPECT_EQ(mCalls.mPrefsSaved, 1);
    EXPECT_EQ(SaveLoadManager::sSaveBookEndCount, 0);
}

TEST_F(SaveLoadManagerTest, UnchangedSetsAreCarriedOverFromTheLastBundle) {
    Runtime("kept")->SetKeyValue<int32_t>(Symbol("v"), 1);
    Runtime("edited")->SetKeyValue<int32_t>(Symbol("v"), 2);
    ASSERT_TRUE(SaveTo("a.bundle"));
    ForgetEverything();

    SaveLoadManager::Load(Handle<ResourceBundle>(HandleObjectInfoCache::smSingleton->RetrieveObject(
        ResourceAddress(Address("a.bundle")), MetaClassDescription_Typed<ResourceBundle>::GetMetaClassDescription())));
    ASSERT_TRUE(SaveLoadManager::Update());
    ASSERT_EQ(mCalls.mScripts.size(), 1u);
    EXPECT_EQ(mCalls.mScripts[0], std::make_pair(std::string("chapter1.lua"), true));
    int32_t value = 0;
    ASSERT_TRUE(Runtime("kept")->GetKeyValue<int32_t>(Symbol("v"), value));
    EXPECT_EQ(value, 1);
    Runtime("edited")->SetKeyValue<int32_t>(Symbol("v"), 3);

    ASSERT_TRUE(Fill("b.bundle"));
    EXPECT_EQ(KindOf("b.bundle", Symbol("kept")), ResourceBundle::eResourceInfo_OtherBundle);
    EXPECT_EQ(KindOf("b.bundle", Symbol("edited")), ResourceBundle::eResourceInfo_External);
    ASSERT_TRUE(Write("b.bundle"));
    // B is written: it is now the last bundle, and a save into C carries from it.
    EXPECT_EQ(SaveLoadManager::shLastBundle.GetObjectName(), Cached("b.bundle").GetObjectName());
    ASSERT_TRUE(Fill("c.bundle"));
    EXPECT_EQ(KindOf("c.bundle", Symbol("edited")), ResourceBundle::eResourceInfo_OtherBundle);
    ASSERT_TRUE(Write("c.bundle"));

    // C reads back with both sets.
    ForgetEverything();
    SaveLoadManager::Load(Handle<ResourceBundle>(HandleObjectInfoCache::smSingleton->RetrieveObject(
        ResourceAddress(Address("c.bundle")), MetaClassDescription_Typed<ResourceBundle>::GetMetaClassDescription())));
    ASSERT_TRUE(SaveLoadManager::Update());
    ASSERT_TRUE(Runtime("kept")->GetKeyValue<int32_t>(Symbol("v"), value));
    EXPECT_EQ(value, 1);
    ASSERT_TRUE(Runtime("edited")->GetKeyValue<int32_t>(Symbol("v"), value));
    EXPECT_EQ(value, 3);

    // Saving back into the loaded bundle adds only what changed.
    Runtime("kept")->SetKeyValue<int32_t>(Symbol("v"), 9);
    ASSERT_TRUE(SaveLoadManager::Save(Cached("c.bundle")));
    EXPECT_EQ(KindOf("c.bundle", Symbol("kept")), ResourceBundle::eResourceInfo_External);
    EXPECT_NE(KindOf("c.bundle", Symbol("edited")), ResourceBundle::eResourceInfo_External);
    EXPECT_NE(KindOf("c.bundle", Symbol("edited")), ResourceBundle::eResourceInfo_OtherBundle);
}

TEST_F(SaveLoadManagerTest, LoadRestoresListedSetsAndEmptiesOthers) {
    Runtime("listed")->SetKeyValue<int32_t>(Symbol("a"), 7);
    ASSERT_TRUE(SaveTo("r.bundle"));
    // With VH_WRITE_FUZZ_SEEDS set to a folder, this save becomes a seed of the saved-game bundle target.
    if (const char* folder = std::getenv("VH_WRITE_FUZZ_SEEDS")) {
        const std::string bytes = ReadFile("r.bundle");
        std::ofstream(std::string(folder) + "/saved-game.bundle", std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    Runtime("listed")->SetKeyValue<int32_t>(Symbol("extra"), 1);
    Runtime("unlisted")->SetKeyValue<int32_t>(Symbol("b"), 2);
    SaveLoadManager::Load(Cached("r.bundle"));
    ASSERT_TRUE(SaveLoadManager::Update());
    // Every step but the manager's own and the dialog manager's (the newer dialog system is not enabled).
    EXPECT_EQ(mCalls.mTeardowns, SaveLoadManager::kTeardownStepCount - 2);
    int32_t value = 0;
    EXPECT_TRUE(Runtime("listed")->GetKeyValue<int32_t>(Symbol("a"), value));
    EXPECT_EQ(value, 7);
    EXPECT_FALSE(Runtime("listed")->ExistKey(Symbol("extra"), false));
    EXPECT_EQ(Runtime("unlisted")->GetNumKeys(false), 0);
    EXPECT_FALSE(SaveLoadManager::IsModified(*Runtime("listed")));
}

TEST_F(SaveLoadManagerTest, TheLaterRequestWins) {
    ASSERT_TRUE(SaveTo("x.bundle"));
    SaveLoadManager::NewGame("start.lua", List<Symbol>());
    SaveLoadManager::Load(Cached("x.bundle"));
    ASSERT_TRUE(SaveLoadManager::Update());
    ASSERT_EQ(mCalls.mScripts.size(), 1u);
    EXPECT_TRUE(mCalls.mScripts[0].second);  // the load

    SaveLoadManager::Load(Cached("x.bundle"));
    SaveLoadManager::NewGame("start.lua", List<Symbol>());
    EXPECT_TRUE(SaveLoadManager::shLastBundle.IsEmpty());
    ASSERT_TRUE(SaveLoadManager::Update());
    ASSERT_EQ(mCalls.mScripts.size(), 2u);
    EXPECT_EQ(mCalls.mScripts[1], std::make_pair(std::string("start.lua"), false));
    EXPECT_FALSE(SaveLoadManager::Update());  // nothing pending
    EXPECT_EQ(mCalls.mScripts.size(), 2u);
}

TEST_F(SaveLoadManagerTest, ARequestThatCannotStartAGameIsRefusedBeforeTheGameEnds) {
    ResourcePatchSet* bootable = new ResourcePatchSet(Symbol("boot"), 0);
    bootable->GetFlags() = ResourcePatchSet::ePatchSetBootable | ResourcePatchSet::ePatchSetApplied;
    ResourcePatchSet* plain = new ResourcePatchSet(Symbol("plain"), 0);
    plain->GetFlags() = ResourcePatchSet::ePatchSetApplied;
    // A bundle in memory that holds no saved game.
    Handle<ResourceBundle> empty = HandleObjectInfoCache::smSingleton->AddCachedObject(
        ResourceAddress(Address("empty.bundle")), new ResourceBundle,
        MetaClassDescription_Typed<ResourceBundle>::GetMetaClassDescription());
    ASSERT_NE(BundleOf(empty), nullptr);

    struct Case {
        const char* mpWhat;
        void (*mpRequest)(const Handle<ResourceBundle>& bundle);
    };
    const Case cases[] = {
        {"new game, not a .lua file", [](const Handle<ResourceBundle>&) {
             SaveLoadManager::NewGame("start.LUA", List<Symbol>());
         }},
        {"new game, no file", [](const Handle<ResourceBundle>&) { SaveLoadManager::NewGame("start", List<Symbol>()); }},
        {"load, no saved game in the bundle", [](const Handle<ResourceBundle>& bundle) { SaveLoadManager::Load(bundle); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpWhat);
        c.mpRequest(empty);
        EXPECT_FALSE(SaveLoadManager::Update());
        EXPECT_FALSE(SaveLoadManager::HasPendingRequest());
        EXPECT_FALSE(SaveLoadManager::Update());
        EXPECT_EQ(mCalls.mTeardowns, 0);  // the running game goes on
        EXPECT_TRUE(mCalls.mScripts.empty());
        EXPECT_TRUE(bootable->IsApplied());
    }

    // A new game that can start switches only the bootable sets.
    SaveLoadManager::NewGame("start.lua", List<Symbol>());
    EXPECT_TRUE(SaveLoadManager::Update());
    EXPECT_GT(mCalls.mTeardowns, 0);
    EXPECT_FALSE(bootable->IsApplied());
    EXPECT_TRUE(plain->IsApplied());
}

TEST_F(SaveLoadManagerTest, SavedScriptNamesMustBeBareLuaResources) {
    const char* refused[] = {"file:x.lua", "../x.lua", "a/x.lua", "x.txt", "a\\x.lua", ""};
    for (const char* name : refused) {
        EXPECT_FALSE(SaveLoadManager::IsAcceptableSavedScriptName(String(name))) << name;
        mCalls.mRecent = name;
        ASSERT_TRUE(SaveTo("bad.bundle"));
        SaveLoadManager::Load(Cached("bad.bundle"));
        EXPECT_FALSE(SaveLoadManager::Update()) << name;
        EXPECT_TRUE(mCalls.mScripts.empty()) << name;
        EXPECT_EQ(mCalls.mTeardowns, 0) << name;
        EXPECT_FALSE(SaveLoadManager::HasPendingRequest());
    }
    EXPECT_TRUE(SaveLoadManager::IsAcceptableSavedScriptName(String("x.lua")));
}

// A logger back end that keeps the kind of every datum it is given, by key.
class EventKindsBackend final : public EventLoggerBackend {
public:
    std::vector<std::pair<Symbol, uint8_t>> mData;
    void Initialize() override {}
    void Shutdown() override {}
    bool IsDisabled() override { return false; }
    void DisableEvents() override {}
    void EnableEvents() override {}
    void BeginEvent(const char*, int) override {}
    int EndEvent() override { return 0; }
    int GetEventMaxSeverity() override { return 0; }
    bool HasCurrentEvent() override { return true; }
    int AddEventData(const Symbol& key, const EventData& data, EventDataUpdateType) override {
        mData.emplace_back(key, data.mDataType);
        return 0;
    }
    bool RegisterEventLog(EventLog*) override { return false; }
    void UnregisterEventLog(EventLog*) override {}
    EventLoggerEvent* PauseCurrentEvent() override { return nullptr; }
    void ResumeEvent(EventLoggerEvent*) override {}
};

// A save's events carry the running time as a whole-second integer, the bundle's name as a symbol and the
// save's duration as a double.
TEST_F(SaveLoadManagerTest, TheSaveEventsCarryTypedNumbers) {
    Runtime("s")->SetKeyValue<int32_t>(Symbol("v"), 1);
    EventKindsBackend backend;
    EventLogger::InstallBackend(&backend);
    const bool saved = SaveTo("typed.bundle");
    EventLogger::InstallBackend(nullptr);
    ASSERT_TRUE(saved);
    const auto kindOf = [&](const char* key) {
        for (const auto& [name, kind] : backend.mData)
            if (name == Symbol(key)) return static_cast<int>(kind);
        return -1;
    };
    EXPECT_EQ(kindOf("Time"), EventData::eInt);
    EXPECT_EQ(kindOf("Saving"), EventData::eSymbol);
    EXPECT_EQ(kindOf("Save Duration"), EventData::eDouble);
}

TEST_F(SaveLoadManagerTest, AFailedWriteKeepsThePreviousSave) {
    Runtime("s")->SetKeyValue<int32_t>(Symbol("v"), 1);
    ASSERT_TRUE(SaveTo("keep.bundle"));
    const std::string before = ReadFile("keep.bundle");
    ASSERT_FALSE(before.empty());
    Runtime("s")->SetKeyValue<int32_t>(Symbol("v"), 2);
    // The write fails before anything reaches the file.
    SaveLoadManager::GetHooks().mpWriteBundle = [](ResourceBundle*, const Symbol& name,
                                                   const Ptr<ResourceConcreteLocation>& location) {
        gCalls->mHeldAtWrite.push_back(location->HasResource(name));
        return false;
    };
    EXPECT_FALSE(SaveTo("keep.bundle"));
    EXPECT_EQ(ReadFile("keep.bundle"), before);
    EXPECT_EQ(SaveLoadManager::sSaveBookEndCount, 0);
    EXPECT_EQ(mCalls.mPrefsSaved, 1);
    // A save to a new file that fails leaves no empty file behind: none was made ahead of the write.
    EXPECT_FALSE(SaveTo("fresh.bundle"));
    EXPECT_FALSE(std::ifstream(mRoot + "/fresh.bundle").good());
    EXPECT_EQ(mCalls.mHeldAtWrite, (std::vector<bool>{true, false}));
}

// The real write fails part-way (the file-size limit stops it): the save answers false only after its
// write has ended, says so in one line on stderr with the file's path and the system's reason, the
// preferences are not written, an existing save stays byte for byte and a new one leaves no file behind (nor
// a temporary one).
TEST_F(SaveLoadManagerTest, AWriteCutShortFailsTheSaveAndLeavesTheFolderAsItWas) {
    Runtime("s")->SetKeyValue<int32_t>(Symbol("v"), 1);
    ASSERT_TRUE(SaveTo("old.bundle"));
    const std::string before = ReadFile("old.bundle");
    ASSERT_GT(before.size(), 64u);
    const int prefs = mCalls.mPrefsSaved;
    for (const char* name : {"old.bundle", "new.bundle"}) {
        Runtime("s")->SetKeyValue<int32_t>(Symbol("v"), 2);
        bool saved = true;
        testing::internal::CaptureStderr();
        {
            FileSizeLimit limit(64);
            ASSERT_TRUE(limit.Active());
            saved = SaveLoadManager::Save(Address(name));
        }
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(saved) << name;
        EXPECT_EQ(said, "Not saved: " + mRoot + "/" + name + ": " + std::strerror(EFBIG) + "\n");
        EXPECT_EQ(mCalls.mPrefsSaved, prefs) << name;
        EXPECT_EQ(SaveLoadManager::sSaveBookEndCount, 0) << name;
    }
    EXPECT_EQ(ReadFile("old.bundle"), before);
    EXPECT_EQ(FolderEntries(mRoot), std::set<std::string>{"old.bundle"});
    EXPECT_FALSE(mFolder->HasResource(Symbol("new.bundle")));
    // Without the limit the same save goes through and is listed.
    EXPECT_TRUE(SaveTo("new.bundle"));
    EXPECT_TRUE(mFolder->HasResource(Symbol("new.bundle")));
    EXPECT_EQ(mCalls.mPrefsSaved, prefs + 1);
}

// A save the user's folders' budget refuses for its size (the first look, for a byte, lets it through) says
// that the budget refused it, as does one refused before anything is assembled; no file is left behind.
TEST_F(SaveLoadManagerTest, ASaveTheBudgetRefusesSaysSo) {
    ASSERT_TRUE(ResourceFolderRoots::Add(String((mRoot + "/").c_str()), ResourceFolderRoots::Use::kWrite));
    UserFolderBudget::Reset();
    Runtime("s")->SetKeyValue<int32_t>(Symbol("v"), 1);
    const struct {
        const char* mName;
        int64_t mBytes;
        std::string mWhere;
    } cases[] = {
        {"by its size", 16, mRoot + "/big.bundle"},
        {"before it is made", 0, "big.bundle"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mName);
        UserFolderBudget::SetLimits(c.mBytes, 100);
        testing::internal::CaptureStderr();
        const bool saved = SaveTo("big.bundle");
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(saved);
        EXPECT_NE(said.find("Not saved: " + c.mWhere +
                            ": the disk budget refused it: the user's folders hold their disk budget\n"),
                  std::string::npos)
            << said;
        EXPECT_EQ(said.find("could not be written"), std::string::npos) << said;
        EXPECT_TRUE(FolderEntries(mRoot).empty());
    }
    UserFolderBudget::Reset();
}

// A set carried over from the last bundle, which no longer holds it, fails the save instead of being stored
// as nothing under a name the saved game still lists; the previous file stays.
TEST_F(SaveLoadManagerTest, ACarriedSetTheLastBundleLacksFailsTheSave) {
    Runtime("kept")->SetKeyValue<int32_t>(Symbol("v"), 1);
    ASSERT_TRUE(SaveTo("a.bundle"));
    ASSERT_TRUE(SaveTo("b.bundle"));
    const std::string before = ReadFile("b.bundle");
    ASSERT_FALSE(before.empty());
    // b is the last bundle: an unchanged "kept" is carried from it into c, but b loses it first.
    ASSERT_TRUE(Fill("c.bundle"));
    ASSERT_EQ(KindOf("c.bundle", Symbol("kept")), ResourceBundle::eResourceInfo_OtherBundle);
    ASSERT_TRUE(BundleOf(Cached("b.bundle"))->RemoveResource(Symbol("kept")));
    ResourceBundle* c = BundleOf(Cached("c.bundle"));
    ASSERT_NE(c, nullptr);
    EXPECT_FALSE(c->Save(String("c.bundle"), mFolder));
    EXPECT_FALSE(mFolder->HasResource(Symbol("c.bundle")));
    // Into an existing file: the same refusal, and the file is as it was.
    ResourceBundle* b = BundleOf(Cached("b.bundle"));
    b->AddOtherBundleInternalResource(HandleBase(mHeld.back()));
    EXPECT_FALSE(b->Save(String("b.bundle"), mFolder));
    EXPECT_EQ(ReadFile("b.bundle"), before);
}

TEST_F(SaveLoadManagerTest, BundleWithoutLocationIsRefused) {
    EXPECT_FALSE(SaveLoadManager::Save(Handle<ResourceBundle>()));
    EXPECT_EQ(SaveLoadManager::sSaveBookEndCount, 0);
    EXPECT_TRUE(mCalls.mOverlays.empty());
}

TEST_F(SaveLoadManagerTest, AgentPlacements) {
    auto agent = [](const char* name) {
        SaveGameAgentWorld::AgentView view;
        view.mName = Symbol(name);
        view.mbInScene = true;
        view.mhRuntimeProps = SaveLoadManager::GetRuntimeProperties(Symbol((std::string(name) + "_rt").c_str()));
        return view;
    };
    SaveGameAgentWorld::AgentView turned = agent("turned");
    turned.mRotation.x = 0.001f;  // within the tolerance: unmoved
    SaveGameAgentWorld::AgentView nudged = agent("nudged");
    nudged.mPosition = Vector3(1e-6f, 0.0f, 0.0f);  // squared 1e-12: moved
    SaveGameAgentWorld::AgentView excluded = agent("excluded");
    excluded.mPosition = Vector3(5.0f, 0.0f, 0.0f);
    excluded.mbSceneExcluded = true;
    SaveGameAgentWorld::AgentView transient = agent("transient");
    transient.mPosition = Vector3(5.0f, 0.0f, 0.0f);
    transient.mbTransient = true;
    SaveGameAgentWorld::AgentView riding = agent("riding");
    riding.mPosition = Vector3(0.0f, 2.0f, 0.0f);
    riding.mbAttached = true;
    riding.mAttachedToAgent = Symbol("boat");
    riding.mAttachedToNode = Symbol("deck");
    mWorld.mAgents = {turned, nudged, excluded, transient, riding};
    Runtime("transient_rt")->SetKeyValue<int32_t>(Symbol("k"), 1);

    ASSERT_TRUE(SaveTo("agents.bundle"));
    SaveGame* record = RecordOf("agents.bundle");
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(record->mAgentInfo.GetSize(), 2);
    EXPECT_EQ(record->mAgentInfo[0].mAgentName, Symbol("nudged"));
    EXPECT_EQ(record->mAgentInfo[1].mAgentName, Symbol("riding"));
    EXPECT_TRUE(record->mAgentInfo[1].mbAttached);
    EXPECT_EQ(record->mAgentInfo[1].mAttachedToNode, Symbol("deck"));
    EXPECT_EQ(record->mRuntimePropNames.count(Symbol("transient_rt")), 0u);

    // Both placements apply in the frame their agents appear, the later entry first.
    SaveLoadManager::Load(Cached("agents.bundle"));
    ASSERT_TRUE(SaveLoadManager::Update());
    SaveLoadManager::RestoreAgents();
    EXPECT_TRUE(mWorld.mApplied.empty());
    mWorld.mExisting = {Symbol("nudged"), Symbol("riding")};
    SaveLoadManager::RestoreAgents();
    ASSERT_EQ(mWorld.mApplied.size(), 2u);
    EXPECT_EQ(mWorld.mApplied[0], Symbol("riding"));
    EXPECT_EQ(mWorld.mApplied[1], Symbol("nudged"));
    EXPECT_EQ(SaveLoadManager::GetPendingAgentInfo()->GetSize(), 0);
}

}  // namespace

namespace {

// A saved game applies the bootable sets it lists; a listed set that is no longer bootable is skipped.
TEST_F(SaveLoadManagerTest, LoadAppliesOnlyBootableSavedSets) {
    ResourcePatchSet* boot = new ResourcePatchSet(Symbol("boot"), 0);
    ResourcePatchSet* demoted = new ResourcePatchSet(Symbol("demoted"), 0);
    const uint32_t both = ResourcePatchSet::ePatchSetBootable | ResourcePatchSet::ePatchSetApplied;
    boot->GetFlags() = both;
    demoted->GetFlags() = both;
    ASSERT_TRUE(SaveTo("sets.bundle"));
    ASSERT_EQ(RecordOf("sets.bundle")->mEnabledDynamicSets.size(), 2u);
    boot->GetFlags() = ResourcePatchSet::ePatchSetBootable;
    demoted->GetFlags() = 0;
    SaveLoadManager::Load(Cached("sets.bundle"));
    ASSERT_TRUE(SaveLoadManager::Update());
    EXPECT_TRUE(boot->IsApplied());
    EXPECT_FALSE(demoted->IsApplied());
}

}  // namespace
