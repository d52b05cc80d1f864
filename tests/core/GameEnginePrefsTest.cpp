#include <gtest/gtest.h>
#include <dirent.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "GameEngineTestSupport.h"
#include "core/GameEngineEntry.h"
#include "core/GlobalPrefs.h"
#include "dialog/DlgUtils.h"
#include "reflection/MetaOperations.h"
#include "reflection/properties/PropertySet.h"
#include "resource/ResourceConcreteLocation.h"
#include "resource/ResourceDirectory.h"
#include "resource/ResourceFinder.h"
#include "resource/ResourceLogicalLocation.h"
#include "resource/ResourcePatchSet.h"
#include "resource/UserFolderBudget.h"
#include "scene/AgentModules.h"
#include "sound/modules/SoundEventPreloadInterface.h"
#include "stream/DataStream.h"
#include "stream/DataStreamFactory.h"
#include "stream/MetaStream.h"
#include "stream/Blowfish.h"
#include "stream/DataStreamFactory.h"
#include "jobs/JobCallbacks.h"
#include "platform/posix/Event.h"
#include "net/NetworkResourceMgr.h"
#include "net/NetworkVornholmAPI.h"
#include "resource/ResourceShippedLocations.h"
#include "script/ScriptManager.h"
#include "script/ScriptManagerRuntime.h"
#include "../support/RemoveEntry.h"

using namespace enginetest;

namespace {

std::string MakeFolder(const char* pattern) {
    std::string path = pattern;
    if (mkdtemp(path.data()) == nullptr) return std::string();
    return path;
}

std::string ReadBytes(const std::string& path) {
    std::string bytes;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return "<missing>";
    int c;
    while ((c = std::fgetc(file)) != EOF) bytes += static_cast<char>(c);
    std::fclose(file);
    return bytes;
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

std::vector<std::string> FolderEntries(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir))
            if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..") names.push_back(entry->d_name);
        closedir(dir);
    }
    return names;
}

// Registers the test folders as the platform would: the user and temporary folders on request, and at
// start-up the project folder as "<Project>" (priority 500 in "<>"), a game-data folder at 500 and a shipped
// folder at 20000.
class FolderPlatform : public CountingPlatform {
public:
    Ptr<ResourceConcreteLocation> CreateUserLocation(const Symbol& name, const String&) override {
        return ResourceLocationFactory::CreateDirectory(name, String(mUser.c_str()), false);
    }
    Ptr<ResourceConcreteLocation> CreateTempLocation(const Symbol& name, const String&) override {
        return ResourceLocationFactory::CreateDirectory(name, String(mTemp.c_str()), false);
    }
    String GetOSString() override { return String("Test OS"); }
    String GetSystemLanguageString() override { return String("fr"); }
    void RegisterGameDataDirectories() override {
        Ptr<ResourceLogicalLocation> master = ResourceFinder::GetMasterLocator();
        Ptr<ResourceConcreteLocation> properties =
            ResourceLocationFactory::CreateDirectory(Symbol("<Project>/Properties/"), String(mProject.c_str()), false);
        Ptr<ResourceLogicalLocation> project = ResourceLogicalLocation::Find(Symbol("<Project>"));
        if (!project) project = Ptr<ResourceLogicalLocation>(new ResourceLogicalLocation(Symbol("<Project>")));
        project->AddSet(Symbol("Project Properties"), 0, Ptr<ResourceLogicalLocation>(properties.get()));
        master->AddSet(Symbol("Project"), 500, project);
        Ptr<ResourceConcreteLocation> data =
            ResourceLocationFactory::CreateDirectory(Symbol("<PrefsTestData>/"), String(mData.c_str()), false);
        master->AddSet(Symbol("Game Data"), 500, Ptr<ResourceLogicalLocation>(data.get()));
        Ptr<ResourceConcreteLocation> shipped =
            ResourceLocationFactory::CreateDirectory(Symbol("<PrefsTestShipped>/"), String(mShipped.c_str()), false);
        master->AddSet(Symbol("Shipped"), 20000, Ptr<ResourceLogicalLocation>(shipped.get()));
    }
    std::string mUser, mTemp, mProject, mData, mShipped;
};

// A destination whose every write fails: stands in for a full disk.
class FailingStream : public DataStream {
public:
    FailingStream() : DataStream(ResourceAddress()) {}
    bool InternalRead(DataStreamOp& op) override {
        op.mProcessedBytes = 0;
        return false;
    }
    bool InternalWrite(DataStreamOp& op) override {
        op.mProcessedBytes = 0;
        return false;
    }
    void GetInfo(DataStreamInfo& info, uint32_t) override { info.mSize = 0; }
};

Ptr<DataStream> FailEveryWrite(const Ptr<DataStream>&) {
    return Ptr<DataStream>(new FailingStream());
}

class EnginePrefsTest : public ::testing::Test {
protected:
    void SetUp() override {
        StartFromFreshProcess(mClock);
        mRoot = MakeFolder("/tmp/vh-prefs-XXXXXX");
        ASSERT_FALSE(mRoot.empty());
        for (const char* sub : {"user", "temp", "project", "data", "shipped"})
            ASSERT_EQ(mkdir((mRoot + "/" + sub).c_str(), 0700), 0);
        mPlatform.mUser = mRoot + "/user";
        mPlatform.mTemp = mRoot + "/temp";
        mPlatform.mProject = mRoot + "/project";
        mPlatform.mData = mRoot + "/data";
        mPlatform.mShipped = mRoot + "/shipped";
        VHPlatform::SetInstance(&mPlatform);
    }
    void TearDown() override {
        GameEngine::spPrefsWriteFilter = nullptr;
        GameEngine::SetReset(false);
        GameEngine::Shutdown();
        delete GameEngine::spGW;
        GameEngine::spGW = nullptr;
        VHPlatform::SetInstance(nullptr);
        TimeStamp::SetTimeSource(nullptr);
        UserFolderBudget::Reset();
        nftw(mRoot.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    }

    void Start() { GameEngine_Start("", nullptr, nullptr, nullptr); }
    void Stop() { GameEngine_Stop(); }
    static PropertySet& Prefs() { return *GameEngine::GetPreferences(); }
    std::string UserFile(const char* name = "prefs.prop") const { return mRoot + "/user/" + name; }

    static void WriteProp(const std::string& path, PropertySet& set) { WritePropertyFile(path, set); }
    // Reads the property file at `path` into `set`; false when it cannot be read.
    static bool ReadProp(const std::string& path, PropertySet& set) {
        const std::string bytes = ReadBytes(path);
        if (bytes == "<missing>") return false;
        std::string folder = path.substr(0, path.rfind('/'));
        std::string name = path.substr(path.rfind('/') + 1);
        Ptr<ResourceDirectory> directory = ResourceDirectory::Create(String(folder.c_str()), false);
        if (!directory) return false;
        const EngineFileReader reader(EngineFileWriter::kAll);  // the test reads as the engine's own code
        Ptr<DataStream> file =
            directory->OpenResource(Symbol(name.c_str()), eResourceAccess_Read, eResourceOpen_Existing);
        MetaStream in;
        if (!file || !in.Attach(file, eMetaStream_Read, MetaStreamParams())) return false;
        return PerformMetaOperation(&set, eMetaOpSerializeAsync, nullptr, &in) == eMetaOpResultSuccess &&
               PerformMetaOperation(&set, eMetaOpSerializeMain, nullptr, &in) == eMetaOpResultSuccess;
    }

    ManualClock mClock;
    FolderPlatform mPlatform;
    std::string mRoot;
};

TEST_F(EnginePrefsTest, FirstLaunchCreatesAnEmptyFileAndTheFirstSaveWritesTheMasterSet) {
    // A first run only to write the project's file, then the player's first launch.
    Start();
    {
        PropertySet project;
        project.SetKeyValue(Symbol("Project Key"), int32_t(7));
        WriteProp(mRoot + "/project/project.prop", project);
    }
    Stop();
    ASSERT_EQ(std::remove(UserFile().c_str()), 0);

    Start();
    PropertySet created;
    ASSERT_TRUE(ReadProp(UserFile(), created));
    EXPECT_EQ(created.GetNumKeys(false), 0);
    int32_t launches = 0;
    EXPECT_TRUE(Prefs().GetKeyValue(Symbol("Usage Launch Count"), launches));
    EXPECT_EQ(launches, 1);
    String text;
    EXPECT_TRUE(Prefs().GetKeyValue(Symbol("Usage OS"), text));
    EXPECT_EQ(text, "Test OS");
    EXPECT_TRUE(Prefs().GetKeyValue(Symbol("System Language"), text));
    EXPECT_EQ(text, "fr");

    ASSERT_TRUE(GameEngine::SavePrefs());
    GameEngine::WaitForCriticalOperations();
    PropertySet saved;
    ASSERT_TRUE(ReadProp(UserFile(), saved));
    int32_t projectKey = 0;
    EXPECT_TRUE(saved.GetKeyValue(Symbol("Project Key"), projectKey, PropertySet::eSearchOwn));
    EXPECT_EQ(projectKey, 7);
    launches = 0;
    EXPECT_TRUE(saved.GetKeyValue(Symbol("Usage Launch Count"), launches, PropertySet::eSearchOwn));
    EXPECT_EQ(launches, 1);
}

// A file that cannot be read whole changes nothing: not even the keys read before the damage.
TEST_F(EnginePrefsTest, AnUnreadablePrefsFileLeavesTheMasterSetAsItWas) {
    Start();
    for (int i = 0; i < 40; ++i) Prefs().SetKeyValue(Symbol(("Kept " + std::to_string(i)).c_str()), int32_t(i));
    Stop();
    const std::string whole = ReadBytes(UserFile());
    ASSERT_GT(whole.size(), 64u);
    const struct {
        const char* mName;
        std::string mBytes;
    } cases[] = {{"garbage", "not a property file at all"}, {"cut short", whole.substr(0, whole.size() * 3 / 4)}};
    for (const auto& c : cases) {
        WriteBytes(UserFile(), c.mBytes);
        Start();
        EXPECT_FALSE(Prefs().ExistKey(Symbol("Kept 0"), true)) << c.mName;
        int32_t launches = 0;
        EXPECT_TRUE(Prefs().GetKeyValue(Symbol("Usage Launch Count"), launches)) << c.mName;
        EXPECT_EQ(launches, 1) << c.mName;
        Stop();
    }
}

TEST_F(EnginePrefsTest, TwoSavesInOneFrameAreBothCompleteWhenTheWaitReturns) {
    Start();
    // A missing project file is made in the project's properties folder.
    EXPECT_NE(ReadBytes(mRoot + "/project/project.prop"), "<missing>");
    Prefs().SetKeyValue(Symbol("Save Order"), int32_t(1));
    ASSERT_TRUE(GameEngine::SavePrefs());
    Prefs().SetKeyValue(Symbol("Save Order"), int32_t(2));
    ASSERT_TRUE(GameEngine::SavePrefs());
    EXPECT_EQ(GameEngine::GetNumPendingPrefsSaves(), 2);
    GameEngine::WaitForCriticalOperations();
    EXPECT_EQ(GameEngine::GetNumPendingPrefsSaves(), 0);
    PropertySet saved;
    ASSERT_TRUE(ReadProp(UserFile(), saved));
    int32_t order = 0;
    EXPECT_TRUE(saved.GetKeyValue(Symbol("Save Order"), order));
    EXPECT_EQ(order, 2);
    // Only the player's file is left: no temporary file stays behind.
    EXPECT_EQ(FolderEntries(mRoot + "/user"), std::vector<std::string>{"prefs.prop"});
}

// Saves overlap on the I/O workers while frames deliver their completions; the newest contents stay.
TEST_F(EnginePrefsTest, ManySavesInARowAllCompleteAndTheLastOneStays) {
    Start();
    for (int i = 1; i <= 32; ++i) {
        Prefs().SetKeyValue(Symbol("Save Order"), int32_t(i));
        ASSERT_TRUE(GameEngine::SavePrefs());
        if (i % 4 == 0) {
            mClock.Advance(1.0 / 30.0);
            GameEngine_Loop();
        }
    }
    GameEngine::WaitForCriticalOperations();
    EXPECT_EQ(GameEngine::GetNumPendingPrefsSaves(), 0);
    PropertySet saved;
    ASSERT_TRUE(ReadProp(UserFile(), saved));
    int32_t order = 0;
    EXPECT_TRUE(saved.GetKeyValue(Symbol("Save Order"), order));
    EXPECT_EQ(order, 32);
    EXPECT_EQ(FolderEntries(mRoot + "/user"), std::vector<std::string>{"prefs.prop"});
}

TEST_F(EnginePrefsTest, AFailedWriteKeepsThePreviousFileAndLeavesThePendingList) {
    Start();
    Prefs().SetKeyValue(Symbol("Volume Music"), 0.25f);
    ASSERT_TRUE(GameEngine::SavePrefs());
    GameEngine::WaitForCriticalOperations();
    const std::string before = ReadBytes(UserFile());
    ASSERT_NE(before, "<missing>");

    const int failures = GameEngine::GetNumFailedPrefsSaves();
    GameEngine::spPrefsWriteFilter = &FailEveryWrite;
    Prefs().SetKeyValue(Symbol("Volume Music"), 0.75f);
    ASSERT_TRUE(GameEngine::SavePrefs());
    EXPECT_EQ(GameEngine::GetNumPendingPrefsSaves(), 1);
    GameEngine::WaitForCriticalOperations();
    EXPECT_EQ(GameEngine::GetNumPendingPrefsSaves(), 0);
    EXPECT_EQ(GameEngine::GetNumFailedPrefsSaves(), failures + 1);
    EXPECT_EQ(ReadBytes(UserFile()), before);
    EXPECT_EQ(FolderEntries(mRoot + "/user"), std::vector<std::string>{"prefs.prop"});
}

// A save of the preferences that the user's folders' budget would refuse answers false before any file is
// made: no temporary file, the previous file byte for byte, nothing pending.
TEST_F(EnginePrefsTest, ASavePastTheDiskBudgetAnswersFalseAndMakesNoFile) {
    Start();
    ASSERT_TRUE(GameEngine::SavePrefs());
    GameEngine::WaitForCriticalOperations();
    const std::string before = ReadBytes(UserFile());
    ASSERT_NE(before, "<missing>");
    UserFolderBudget::SetLimits(UserFolderBudget::GetHeldBytes() + 1000, 100);
    Prefs().SetKeyValue(Symbol("Bulky"), String(std::string(200000, 'b').c_str()));
    EXPECT_FALSE(GameEngine::SavePrefs());
    EXPECT_EQ(GameEngine::GetNumPendingPrefsSaves(), 0);
    EXPECT_EQ(ReadBytes(UserFile()), before);
    EXPECT_EQ(FolderEntries(mRoot + "/user"), std::vector<std::string>{"prefs.prop"});
    // Within the budget again, the save goes through.
    Prefs().RemoveKey(Symbol("Bulky"));
    EXPECT_TRUE(GameEngine::SavePrefs());
    GameEngine::WaitForCriticalOperations();
    EXPECT_EQ(FolderEntries(mRoot + "/user"), std::vector<std::string>{"prefs.prop"});
}

// Two starts over one user folder: the second counts what the first left there, so once the folder holds the
// budget a new file is refused while a replacing write of the same size goes through.
TEST_F(EnginePrefsTest, TheSecondStartCountsWhatTheFirstLeftInTheUserFolder) {
    constexpr size_t kFile = 20000;
    Start();
    Ptr<ResourceConcreteLocation> user = ResourceConcreteLocation::Find(Symbol("<User>/"));
    ASSERT_TRUE(user);
    ResourceDirectory* folder = ResourceConcreteLocation_Directory::FolderOf(user.get());
    ASSERT_NE(folder, nullptr);
    // Room for what the folders hold now and three files.
    UserFolderBudget::SetLimits(UserFolderBudget::GetHeldBytes() + 3 * kFile + 5000, 1000);
    const auto write = [](ResourceDirectory& into, const std::string& name) {
        std::string bytes(kFile, 'f');
        Ptr<DataStream> source = DataStreamFactory::CreateMemoryStream(Symbol(name.c_str()), bytes.data(), bytes.size());
        return source && into.ReplaceResource(String(name.c_str()), *source, bytes.size());
    };
    int written = 0;
    while (written < 10 && write(*folder, "fill" + std::to_string(written) + ".dat")) ++written;
    EXPECT_EQ(written, 3);
    user = nullptr;
    Stop();

    Start();
    user = ResourceConcreteLocation::Find(Symbol("<User>/"));
    ASSERT_TRUE(user);
    folder = ResourceConcreteLocation_Directory::FolderOf(user.get());
    ASSERT_NE(folder, nullptr);
    EXPECT_GE(UserFolderBudget::GetHeldBytes(), static_cast<int64_t>(3 * kFile));
    EXPECT_FALSE(write(*folder, "fill9.dat"));
    EXPECT_FALSE(std::filesystem::exists(mRoot + "/user/fill9.dat"));
    EXPECT_TRUE(write(*folder, "fill0.dat"));
    user = nullptr;
}

TEST_F(EnginePrefsTest, TheSaveGoesToTheUserFolderNotToAShippedFileAboveIt) {
    WriteBytes(mRoot + "/shipped/prefs.prop", "shipped defaults");
    Start();
    Prefs().SetKeyValue(Symbol("Volume Voice"), 0.5f);
    ASSERT_TRUE(GameEngine::SavePrefs());
    GameEngine::WaitForCriticalOperations();
    EXPECT_EQ(ReadBytes(mRoot + "/shipped/prefs.prop"), "shipped defaults");
    PropertySet saved;
    ASSERT_TRUE(ReadProp(UserFile(), saved));
    float voice = 0.0f;
    EXPECT_TRUE(saved.GetKeyValue(Symbol("Volume Voice"), voice));
    EXPECT_FLOAT_EQ(voice, 0.5f);
}

TEST_F(EnginePrefsTest, AFinalShutdownSavesUsageAndTheTextTimingDefaults) {
    Start();
    Prefs().SetKeyValue(Symbol("Usage Shutdown Count"), int32_t(41));
    Prefs().SetKeyValue(Symbol("Timed Text Min Seconds"), 7.0f);
    Prefs().SetKeyValue(Symbol("Timed Text Seconds Per Letter"), 0.5f);
    mClock.Advance(0.05);
    GameEngine_Loop();
    const float session = Metrics::mTotalTime;
    Stop();

    Start();
    int32_t count = 0, launches = 0;
    float perLetter = 0.0f, minSeconds = 0.0f, stored = -1.0f;
    EXPECT_TRUE(Prefs().GetKeyValue(Symbol("Usage Shutdown Count"), count));
    EXPECT_EQ(count, 42);
    EXPECT_TRUE(Prefs().GetKeyValue(Symbol("Usage Launch Count"), launches));
    EXPECT_EQ(launches, 2);
    EXPECT_TRUE(Prefs().GetKeyValue(Symbol("Timed Text Seconds Per Letter"), perLetter));
    EXPECT_TRUE(Prefs().GetKeyValue(Symbol("Timed Text Min Seconds"), minSeconds));
    EXPECT_TRUE(Prefs().GetKeyValue(Symbol("Usage Session Execution Time"), stored));
    EXPECT_FLOAT_EQ(perLetter, 0.075f);
    EXPECT_FLOAT_EQ(minSeconds, 1.0f);
    EXPECT_FLOAT_EQ(stored, session);
}

TEST_F(EnginePrefsTest, AResetShutdownSavesNoUsage) {
    Start();
    GameEngine::Reset();
    Stop();
    Start();
    EXPECT_FALSE(Prefs().ExistKey(Symbol("Usage Shutdown Count"), true));
}

TEST_F(EnginePrefsTest, ProjectKeysMoveIntoTheMasterSetAndEachProjectFileIsAParentOnce) {
    Start();
    {
        PropertySet project, general, extra;
        project.SetKeyValue(Symbol("Project Key"), int32_t(3));
        general.SetKeyValue(Symbol("Project Name"), String("Prefs Test"));
        extra.SetKeyValue(Symbol("Extra Key"), int32_t(9));
        WriteProp(mRoot + "/project/project.prop", project);
        WriteProp(mRoot + "/project/project_general.prop", general);
        WriteProp(mRoot + "/project/project_extra.prop", extra);
    }
    Stop();

    Start();
    Handle<PropertySet> project;
    project = Symbol("project.prop");
    ASSERT_NE(project.GetObject(), nullptr);
    EXPECT_EQ(project->GetNumKeys(false), 0);
    int32_t value = 0;
    EXPECT_TRUE(Prefs().GetKeyValue(Symbol("Project Key"), value, PropertySet::eSearchOwn));
    EXPECT_EQ(value, 3);
    EXPECT_TRUE(Prefs().GetKeyValue(Symbol("Extra Key"), value));
    EXPECT_EQ(value, 9);
    EXPECT_TRUE(Prefs().IsMyParent(project, false));
    // project_extra.prop, project_general.prop (and project_gamewindow.prop is not there).
    EXPECT_EQ(project->GetNumParents(), 2);
    String name;
    EXPECT_TRUE(GameEngine::GetProjectName(name));
    EXPECT_EQ(name, "Prefs Test");
    // The start-up writes the subtitles default into the general project file.
    Handle<PropertySet> general;
    general = Symbol("project_general.prop");
    bool subtitles = true;
    EXPECT_TRUE(general->GetKeyValue(Symbol("Enable Subtitles"), subtitles, PropertySet::eSearchOwn));
    EXPECT_FALSE(subtitles);

    // Opening again finds every project file a parent already.
    EXPECT_TRUE(GameEngine::OpenProjectPrefs());
    EXPECT_EQ(project->GetNumParents(), 2);
}

TEST_F(EnginePrefsTest, ChangeCallbacksAreRegisteredInOrderAndReachTheirStatics) {
    // A first run stores a value; the next start hands it to its static.
    Start();
    Prefs().SetKeyValue(Symbol("Volume Music"), 0.25f);
    Stop();
    GameEngine::mUserMusicVolume = 1.0f;
    Start();
    EXPECT_FLOAT_EQ(GameEngine::mUserMusicVolume, 0.25f);

    const char* const order[] = {"Enable Subtitles", "Volume Master", "Volume Voice", "Volume Sound", "Volume Music",
                                 "Volume Ambient", "Mute Voices", "Audio Mix Master", "Audio Mix Voice",
                                 "Audio Mix Sound", "Audio Mix Music", "Audio Mix Ambient",
                                 "Lang Respect Volume Contribution",
                                 "Fix Recursive Animation Contribution (set to false before Cobalt)",
                                 "Mirror Non-skeletal Animations", "Game Language Database", "Game Language",
                                 "Enable Dialog System 2.0", "Chore Agent Group Filter Includes Nonskeleton",
                                 "Dialog Debugging Mode", "Choice Presentation Properties", "Use Agent Metatables"};
    std::vector<uint64_t> expected;
    for (const char* key : order) expected.push_back(Symbol(key).mCrc64);
    std::vector<uint64_t> seen;
    int calls = 0;
    for (PropertySet::KeyCallbacks* node = Prefs().GetKeyCallbacksList().mpFirst; node != nullptr; node = node->mpNext) {
        for (uint64_t key : expected) {
            if (node->mKey.mCrc64 != key) continue;
            seen.push_back(key);
            calls += node->mCallbacks.GetNumCallbacks();
        }
    }
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(calls, 23);  // "Game Language" has two

    Prefs().SetKeyValue(Symbol("Volume Master"), 0.5f);
    PropertySet::UpdatePropertyChanges();
    EXPECT_FLOAT_EQ(GameEngine::mUserMasterVolume, 0.5f);
    // A value of another type under the key is passed over.
    Prefs().SetKeyValue(Symbol("Volume Master"), String("loud"));
    PropertySet::UpdatePropertyChanges();
    EXPECT_FLOAT_EQ(GameEngine::mUserMasterVolume, 0.5f);
    Prefs().SetKeyValue(Symbol("Chore Agent Group Filter Includes Nonskeleton"), true);
    PropertySet::UpdatePropertyChanges();
    EXPECT_TRUE(GameEngine::GetChoreAgentGroupFilterIncludesNonSkeleton());
    GameEngine::SetChoreAgentGroupFilterIncludesNonSkeleton(false);
    GameEngine::mUserMasterVolume = 1.0f;
    GameEngine::mUserMusicVolume = 1.0f;

    // The dialog system's switch turns on and stays on; the debugging mode is recorded.
    DlgUtils::ResetDialog20Enabled();
    Prefs().SetKeyValue(Symbol("Enable Dialog System 2.0"), true);
    Prefs().SetKeyValue(Symbol("Dialog Debugging Mode"), true);
    PropertySet::UpdatePropertyChanges();
    EXPECT_TRUE(DlgUtils::Dialog20Enabled());
    EXPECT_TRUE(DlgPrefs::msDebuggingMode);
    Prefs().SetKeyValue(Symbol("Enable Dialog System 2.0"), false);
    PropertySet::UpdatePropertyChanges();
    EXPECT_TRUE(DlgUtils::Dialog20Enabled());
    DlgUtils::ResetDialog20Enabled();
    DlgPrefs::SetDebuggingMode(false);
}

TEST_F(EnginePrefsTest, QueriesFallBackToTheirDefaults) {
    EXPECT_FLOAT_EQ(GameEngine::GetTextSecondsPerLetter(), 0.075f);
    EXPECT_FLOAT_EQ(GameEngine::GetTextMinSeconds(), 1.0f);
    EXPECT_FLOAT_EQ(GameEngine::GetSceneGroup_Music(), 1.0f);
    Start();
    Prefs().SetKeyValue(Symbol("Timed Text Seconds Per Letter"), 0.1f);
    Prefs().SetKeyValue(Symbol("Timed Text Min Seconds"), int32_t(3));  // another type: the default
    EXPECT_FLOAT_EQ(GameEngine::GetTextSecondsPerLetter(), 0.1f);
    EXPECT_FLOAT_EQ(GameEngine::GetTextMinSeconds(), 1.0f);

    // 510 bytes and a two-byte character that would end past the 511 that fit.
    std::string name(510, 'g');
    name += "\xC3\xA9";
    GameEngine::SetGameName(name.c_str());
    EXPECT_EQ(std::string(GameEngine::GetGameName()), std::string(510, 'g'));
    GameEngine::SetGameName("Short");
    EXPECT_EQ(std::string(GameEngine::GetGameName()), "Short");
}

TEST_F(EnginePrefsTest, GeneratePropsWritesOnlyWhatIsMissing) {
    Start();
    Ptr<ResourceConcreteLocation> folder = ResourceConcreteLocation::Find(Symbol("<Project>/Properties/"));
    ASSERT_TRUE(folder);
    const std::string path = mRoot + "/project/module_test.prop";
    PropertySet defaults;
    defaults.SetKeyValue(Symbol("Speed"), 2.0f);
    GameEngine::GenerateProps(folder, String("module_test.prop"), defaults, false);
    PropertySet written;
    ASSERT_TRUE(ReadProp(path, written));
    float speed = 0.0f;
    EXPECT_TRUE(written.GetKeyValue(Symbol("Speed"), speed));
    EXPECT_FLOAT_EQ(speed, 2.0f);

    // The same defaults again: the file is not written (a rewrite would put a new file in place).
    struct stat first {};
    ASSERT_EQ(stat(path.c_str(), &first), 0);
    GameEngine::GenerateProps(folder, String("module_test.prop"), defaults, false);
    struct stat again {};
    ASSERT_EQ(stat(path.c_str(), &again), 0);
    EXPECT_EQ(again.st_ino, first.st_ino);

    // A default key the file lacks: the file is rewritten with it, keeping its own values.
    PropertySet more;
    more.SetKeyValue(Symbol("Speed"), 5.0f);
    more.SetKeyValue(Symbol("Weight"), int32_t(4));
    GameEngine::GenerateProps(folder, String("module_test.prop"), more, false);
    PropertySet rewritten;
    ASSERT_TRUE(ReadProp(path, rewritten));
    int32_t weight = 0;
    EXPECT_TRUE(rewritten.GetKeyValue(Symbol("Weight"), weight));
    EXPECT_EQ(weight, 4);
    EXPECT_TRUE(rewritten.GetKeyValue(Symbol("Speed"), speed));
    EXPECT_FLOAT_EQ(speed, 2.0f);
    EXPECT_EQ(FolderEntries(mRoot + "/project").size(), 2u);  // project.prop and the module file
}

// A new module file goes through a temporary file too: a write that fails (a full disk) leaves neither the
// module file nor a temporary one, and the location does not list it; the next start writes it whole.
TEST_F(EnginePrefsTest, AFailedWriteOfANewModuleFileLeavesNoFile) {
    Start();
    Ptr<ResourceConcreteLocation> folder = ResourceConcreteLocation::Find(Symbol("<Project>/Properties/"));
    ASSERT_TRUE(folder);
    PropertySet defaults;
    defaults.SetKeyValue(Symbol("Speed"), 2.0f);
    GameEngine::spPrefsWriteFilter = &FailEveryWrite;
    GameEngine::GenerateProps(folder, String("module_test.prop"), defaults, false);
    GameEngine::spPrefsWriteFilter = nullptr;
    EXPECT_EQ(FolderEntries(mRoot + "/project"), std::vector<std::string>{"project.prop"});
    EXPECT_FALSE(folder->HasResource(Symbol("module_test.prop")));

    GameEngine::GenerateProps(folder, String("module_test.prop"), defaults, false);
    PropertySet written;
    ASSERT_TRUE(ReadProp(mRoot + "/project/module_test.prop", written));
    float speed = 0.0f;
    EXPECT_TRUE(written.GetKeyValue(Symbol("Speed"), speed));
    EXPECT_FLOAT_EQ(speed, 2.0f);
    EXPECT_TRUE(folder->HasResource(Symbol("module_test.prop")));
}

// The sound-event preload defaults: a failed write leaves no file (and no temporary one); a written file has
// no keys and the interface's module set as its only parent, and a later generation leaves it as it is.
TEST_F(EnginePrefsTest, ThePreloadDefaultsFileIsWrittenWholeAndOnlyOnce) {
    Start();
    Ptr<ResourceConcreteLocation> folder = ResourceConcreteLocation::Find(Symbol("<Project>/Properties/"));
    ASSERT_TRUE(folder);
    // A write of which a byte is missing.
    SoundEventPreloadInterface::spWriteResource = [](const Ptr<ResourceConcreteLocation>& location, const String& name,
                                                     DataStream& source, uint64_t size) {
        return ResourceLocationUtil::WriteResource(location, name, source, size + 1);
    };
    SoundEventPreloadInterface::CreateModuleProps(folder);
    SoundEventPreloadInterface::spWriteResource = &ResourceLocationUtil::WriteResource;
    std::vector<std::string> entries = FolderEntries(mRoot + "/project");
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"module_sound_event_preload_interface.prop", "project.prop"}));

    SoundEventPreloadInterface::CreateModuleProps(folder);
    const std::string path = mRoot + "/project/common_sound_event_preload.prop";
    PropertySet written;
    ASSERT_TRUE(ReadProp(path, written));
    EXPECT_EQ(written.GetNumKeys(false), 0);
    ASSERT_EQ(written.GetNumParents(), 1);
    EXPECT_EQ(written.GetParentList().front().mhParent.GetObjectName(), Symbol(kSoundEventPreloadInterfacePropName));
    struct stat first {};
    ASSERT_EQ(stat(path.c_str(), &first), 0);
    SoundEventPreloadInterface::CreateModuleProps(folder);
    struct stat again {};
    ASSERT_EQ(stat(path.c_str(), &again), 0);
    EXPECT_EQ(again.st_ino, first.st_ino);
}

// Writing every module's defaults file: the animation and transition-map modules' files are written (empty
// sets: neither module has keys of its own), and a file the project already holds keeps its own keys and is
// not written again.
TEST_F(EnginePrefsTest, EveryModuleFileIsWrittenAndAProjectsOwnFileKeepsItsKeys) {
    Start();
    Ptr<ResourceConcreteLocation> folder = ResourceConcreteLocation::Find(Symbol("<Project>/Properties/"));
    ASSERT_TRUE(folder);
    const std::string mapPath = mRoot + "/project/module_transitionmap.prop";
    PropertySet own;
    own.SetKeyValue(Symbol("Blend Time"), 0.25f);
    GameEngine::GenerateProps(folder, String("module_transitionmap.prop"), own, false);
    struct stat first {};
    ASSERT_EQ(stat(mapPath.c_str(), &first), 0);

    CreateModuleProps(folder);
    PropertySet animation;
    ASSERT_TRUE(ReadProp(mRoot + "/project/module_animation.prop", animation));
    EXPECT_EQ(animation.GetNumKeys(false), 0);
    PropertySet map;
    ASSERT_TRUE(ReadProp(mapPath, map));
    float blend = 0.0f;
    EXPECT_TRUE(map.GetKeyValue(Symbol("Blend Time"), blend));
    EXPECT_FLOAT_EQ(blend, 0.25f);
    EXPECT_EQ(map.GetNumKeys(false), 1);
    struct stat again {};
    ASSERT_EQ(stat(mapPath.c_str(), &again), 0);
    EXPECT_EQ(again.st_ino, first.st_ino);
    EXPECT_TRUE(folder->HasResource(Symbol("module_camera.prop")));
}

TEST_F(EnginePrefsTest, UserNamesWinOverGameDataAndTemporaryNamesAreNotFound) {
    WriteBytes(mRoot + "/user/both.txt", "user");
    WriteBytes(mRoot + "/data/both.txt", "data");
    WriteBytes(mRoot + "/temp/temponly.txt", "temp");
    Start();
    Ptr<ResourceConcreteLocation> both = ResourceFinder::LocateResource(Symbol("both.txt"));
    ASSERT_TRUE(both);
    EXPECT_EQ(both->GetName(), Symbol("<User>/"));
    EXPECT_FALSE(ResourceFinder::LocateResource(Symbol("temponly.txt")));
    Ptr<ResourceLogicalLocation> temp = ResourceLogicalLocation::Find(Symbol("<Temp>"));
    ASSERT_TRUE(temp);
    EXPECT_TRUE(temp->LocateResource(Symbol("temponly.txt")));

    DCArray<Symbol> locations, sets;
    DCArray<int> priorities;
    ResourceFinder::GetMasterLocator()->GetLocationStack(locations, sets, priorities);
    bool userEntry = false;
    for (int i = 0; i < sets.GetSize(); ++i)
        if (sets[i] == Symbol("User")) userEntry = priorities[i] == 10000 && locations[i] == Symbol("<User>");
    EXPECT_TRUE(userEntry);
    Ptr<ResourcePatchSet> userData = ResourcePatchSet::FindSet(Symbol("User Data"));
    ASSERT_TRUE(userData);
    EXPECT_TRUE(userData->IsApplied());
    EXPECT_EQ(userData->GetPriority(), 0);
}

TEST_F(EnginePrefsTest, WithoutAPlatformThereIsNoUserLocationAndNoUserPrefs) {
    VHPlatform::SetInstance(nullptr);
    Start();
    EXPECT_FALSE(ResourceConcreteLocation::Find(Symbol("<User>/")));
    EXPECT_FALSE(GameEngine::OpenUserPrefs());
    EXPECT_FALSE(GameEngine::SavePrefs());
    int32_t launches = 0;
    EXPECT_TRUE(Prefs().GetKeyValue(Symbol("Usage Launch Count"), launches));
    EXPECT_EQ(launches, 1);
}

// ---- Global preference objects ---------------------------------------------------------------------

using OverlayObject = GlobalPrefsObject<Handle<ZqOverlayData>>;

Handle<ZqOverlayData> Overlay(const char* name) {
    Handle<ZqOverlayData> handle;
    handle = Symbol(name);
    return handle;
}

TEST(GlobalPrefsObjects, TheTwoOverlayObjectsNameTheirKeys) {
    EXPECT_EQ(GlobalPrefs::sLoadingScreenOverlay.mKey, Symbol("Loading Screen Overlay"));
    EXPECT_EQ(GlobalPrefs::sPrefSavingOverlay.mKey, Symbol("Save Overlay"));
    EXPECT_EQ(GlobalPrefs::sLoadingScreenOverlay.mCategory, 0);
    EXPECT_EQ(GlobalPrefs::sPrefSavingOverlay.mCategory, 0);
}

TEST(GlobalPrefsObjects, ObjectsJoinTheirListsAndLeaveThemWhenDestroyed) {
    const int all = GlobalPrefsObjectBase::AllObjects().mCount;
    const int category = GlobalPrefsObjectBase::Category(2).mCount;
    {
        OverlayObject first(2, Symbol("First Test Overlay"));
        OverlayObject second(2, Symbol("Second Test Overlay"));
        EXPECT_EQ(GlobalPrefsObjectBase::AllObjects().mCount, all + 2);
        EXPECT_EQ(GlobalPrefsObjectBase::Category(2).mCount, category + 2);
        EXPECT_EQ(GlobalPrefsObjectBase::AllObjects().mpTail, &second);
        EXPECT_EQ(second.mpPrev, &first);
    }
    EXPECT_EQ(GlobalPrefsObjectBase::AllObjects().mCount, all);
    EXPECT_EQ(GlobalPrefsObjectBase::Category(2).mCount, category);
}

TEST(GlobalPrefsObjects, ClosuresAreEqualForTheSameObjectOnly) {
    OverlayObject first(1, Symbol("First Test Overlay"));
    OverlayObject second(1, Symbol("Second Test Overlay"));
    OverlayObject::Closure a(&first), b(&first), c(&second);
    EXPECT_TRUE(a.Equals(b));
    EXPECT_FALSE(a.Equals(c));
    EXPECT_EQ(a.GetMethodObj(), &first);
    EXPECT_EQ(a.GetArg1MetaClassDescription(),
              MetaClassDescription_Typed<Handle<ZqOverlayData>>::GetMetaClassDescription());
    EXPECT_EQ(a.GetArg2MetaClassDescription(), nullptr);
}

TEST_F(EnginePrefsTest, GlobalObjectsFollowTheirKeyUntilShutdown) {
    OverlayObject overlay(1, Symbol("Test Overlay"));
    Start();
    // The key is absent: the value stays empty, and a later value fills it.
    EXPECT_TRUE(overlay.GetValue().IsEmpty());
    Prefs().SetKeyValue(Symbol("Test Overlay"), Overlay("first.overlay"));
    PropertySet::UpdatePropertyChanges();
    EXPECT_EQ(overlay.GetValue().GetObjectName(), Symbol("first.overlay"));
    // A value of another type is passed over.
    Prefs().SetKeyValue(Symbol("Test Overlay"), String("not an overlay"));
    PropertySet::UpdatePropertyChanges();
    EXPECT_EQ(overlay.GetValue().GetObjectName(), Symbol("first.overlay"));

    // A reset shutdown lets go of the value and the subscription but keeps the object listed.
    GlobalPrefs::Shutdown(true);
    EXPECT_TRUE(overlay.GetValue().IsEmpty());
    Prefs().SetKeyValue(Symbol("Test Overlay"), Overlay("second.overlay"));
    PropertySet::UpdatePropertyChanges();
    EXPECT_TRUE(overlay.GetValue().IsEmpty());
    GlobalPrefs::Initialize();
    EXPECT_EQ(overlay.GetValue().GetObjectName(), Symbol("second.overlay"));

    // A final shutdown empties the lists: a further start reaches nothing.
    GlobalPrefs::Shutdown(false);
    EXPECT_EQ(GlobalPrefsObjectBase::AllObjects().mCount, 0);
    EXPECT_EQ(GlobalPrefsObjectBase::AllObjects().mpHead, nullptr);
    for (int i = 0; i < GlobalPrefsObjectBase::kNumCategories; ++i)
        EXPECT_EQ(GlobalPrefsObjectBase::Category(i).mCount, 0);
    GlobalPrefs::Initialize();
    EXPECT_TRUE(overlay.GetValue().IsEmpty());
}

}  // namespace

namespace {

// QuickSave of the master set's record is a preference save: into the user folder, flattened.
TEST_F(EnginePrefsTest, QuickSaveOfTheMasterRecordSavesThePreferences) {
    Start();
    Prefs().SetKeyValue(Symbol("Quick Key"), int32_t(3));
    HandleObjectInfo* info = GameEngine::GetPreferencesHandle().GetHandleObjectInfo();
    ASSERT_NE(info, nullptr);
    ASSERT_TRUE(info->QuickSave());
    GameEngine::WaitForCriticalOperations();
    PropertySet saved;
    ASSERT_TRUE(ReadProp(UserFile(), saved));
    int32_t value = 0;
    EXPECT_TRUE(saved.GetKeyValue(Symbol("Quick Key"), value, PropertySet::eSearchOwn));
    EXPECT_EQ(value, 3);
    Stop();
    EXPECT_EQ(HandleObjectInfo::spMasterPreferences, nullptr);
}

}  // namespace

namespace {

std::string EvalScript(const char* chunk) {
    const std::vector<String> results = ScriptManager::Execute(String(chunk));
    return results.empty() ? std::string("nil") : std::string(results.front().c_str());
}

// Script source as a shipped script file: four zero bytes, then the engine cipher.
std::string EncipheredScript(const std::string& text) {
    std::string bytes(4, '\0');
    bytes += text;
    ScriptManager::EncryptInternal(bytes.data(), static_cast<unsigned>(bytes.size()), *Blowfish::Get());
    return bytes;
}

// Two starts of a game: the first start's scripts and what a hostile server could leave in the user folder
// (a project file, a project part, a boot script, the user's preferences naming another back end) try to
// move the next start. The user folder is searched before the game's sets, yet the second start takes the
// game's own back end and project keys and runs the game's own boot script.
TEST_F(EnginePrefsTest, ANextStartTakesItsBackEndAndBootScriptFromTheGameAlone) {
    const std::string game = "https://127.0.0.1:4431", other = "https://127.0.0.1:9";
    const Symbol backendKey = NetworkVornholmAPI::BackendServerURLKey();
    ScriptManagerRuntime::Install();
    NetworkResourceMgr::InstallEngineServices(true);  // the back end is taken at start
    ResourceShippedLocations::Add(Symbol("<PrefsTestData>/"), 0);
    Start();  // a first run only to write the game's files, with the engine cipher up
    {
        PropertySet project;
        project.SetKeyValue(backendKey, String(game.c_str()));
        project.SetKeyValue(Symbol("Project Key"), String("game"));
        WriteProp(mRoot + "/project/project.prop", project);
        PropertySet general;
        general.SetKeyValue(Symbol("General Key"), String("game"));
        WriteProp(mRoot + "/project/project_general.prop", general);
        WriteBytes(mRoot + "/data/_boot.lua", EncipheredScript("booted = 'game'"));
    }
    Stop();

    Start();
    ScriptManager::Update(0.0f);  // the frame's script step runs the boot script
    EXPECT_EQ(EvalScript("return booted"), "game");
    EXPECT_EQ(NetworkVornholmAPI::GetBackendBaseURL(), String(game.c_str()));
    // The first start's scripts: the preferences' back end, the user's preference file through its handle,
    // a project file of the user folder.
    ScriptManager::Execute(String(
        "PropertySet(GetPreferences(), 'Vornholm API URL', '" + other + "') "
        "PropertyCreate('logical:<User>/prefs.prop', 'Vornholm API URL', 'String', '" + other + "') "
        "Save('logical:<User>/prefs.prop') "
        "Create('logical:<User>/project.prop') "
        "PropertyCreate('logical:<User>/project.prop', 'Vornholm API URL', 'String', '" + other + "') "
        "PropertyCreate('logical:<User>/project.prop', 'Project Key', 'String', 'planted') "
        "Save('logical:<User>/project.prop')").c_str());
    // What a server's document or answer could put there (written while the serializers are up; the user's
    // preferences are replaced after the stop's save).
    {
        PropertySet planted;
        planted.SetKeyValue(backendKey, String(other.c_str()));
        planted.SetKeyValue(NetworkVornholmAPI::CloudUploadOriginsKey(), String(other.c_str()));
        planted.SetKeyValue(Symbol("Project Key"), String("planted"));
        planted.SetKeyValue(Symbol("General Key"), String("planted"));
        WriteProp(UserFile("project.prop"), planted);
        WriteProp(UserFile("project_general.prop"), planted);
        WriteProp(UserFile("project_planted.prop"), planted);
        WriteBytes(UserFile("_boot.lua"), EncipheredScript("booted = 'planted'"));
        PropertySet prefs;
        prefs.SetKeyValue(backendKey, String(other.c_str()));
        prefs.SetKeyValue(NetworkVornholmAPI::CloudUploadOriginsKey(), String(other.c_str()));
        WriteProp(mRoot + "/planted_prefs.prop", prefs);
    }
    Stop();
    ASSERT_EQ(std::rename((mRoot + "/planted_prefs.prop").c_str(), UserFile().c_str()), 0);

    Start();
    ScriptManager::Update(0.0f);
    EXPECT_EQ(EvalScript("return booted"), "game");
    EXPECT_EQ(NetworkVornholmAPI::GetBackendBaseURL(), String(game.c_str()));
    EXPECT_TRUE(NetworkVornholmAPI::IsBackendOrigin(String((game + "/1/auth/").c_str())));
    EXPECT_FALSE(NetworkVornholmAPI::IsBackendOrigin(String((other + "/").c_str())));
    String value;
    EXPECT_TRUE(Prefs().GetKeyValue(Symbol("Project Key"), value));
    EXPECT_EQ(value, "game");
    value = String();
    EXPECT_TRUE(Prefs().GetKeyValue(Symbol("General Key"), value));
    EXPECT_EQ(value, "game");
    Stop();

    ResourceShippedLocations::Remove(Symbol("<PrefsTestData>/"));
    NetworkResourceMgr::InstallEngineServices(false);
    ScriptManagerRuntime::Uninstall();
}

}  // namespace

namespace {

// A destination whose writes wait for the test to open it (bounded): a save's copy held on its worker.
class HeldStream : public DataStream {
public:
    HeldStream() : DataStream(ResourceAddress()) {}
    bool InternalRead(DataStreamOp& op) override {
        op.mProcessedBytes = 0;
        return false;
    }
    bool InternalWrite(DataStreamOp& op) override {
        mEntered.Signal();
        if (!mbOpened && !mOpen.TimedWait(20000)) return false;
        mbOpened = true;
        mWritten.append(static_cast<const char*>(op.mpBuffer), op.mSize);
        op.mProcessedBytes = op.mSize;
        return true;
    }
    void GetInfo(DataStreamInfo& info, uint32_t) override { info.mSize = mWritten.size(); }
    Event mEntered, mOpen;
    bool mbOpened = false;  // the copy's worker only
    std::string mWritten;
};

void CountCompletion(void* data) {
    ++*static_cast<int*>(data);
}

// A save's copy still running on a worker when the engine shuts down: the shutdown lets it finish before the
// callback queues go (the job services are drained first), and its completion, queued then, is dropped with
// them; nothing reaches freed queues (the sanitizers watch) and the copy is written whole.
TEST_F(EnginePrefsTest, AShutdownWithASaveCopyInFlightLetsItFinishFirst) {
    Start();
    std::string bytes(1 << 16, 'x');
    Ptr<DataStream> source = DataStreamFactory::CreateMemoryStream(Symbol("save source"), bytes.data(), bytes.size());
    Ptr<HeldStream> held(new HeldStream());
    DataStreamCopyOp op;
    op.mpDestStream = Ptr<DataStream>(held.get());
    op.mSize = bytes.size();
    op.mbFinal = true;
    JobHandleBase copy = source->AsyncCopy(op);
    int completions = 0;
    JobCallbacks::HandleBase callback;
    JobCallbacks::Get()->_AddWaitableCallback(callback, copy, &CountCompletion, &completions, 0);
    ASSERT_TRUE(held->mEntered.TimedWait(20000));  // the copy is on its worker
    // The copy goes on a moment after the shutdown has begun: whichever of its steps waits for it.
    struct Opening {
        HeldStream* mpHeld;
        std::thread mOpener;
    } opening{held.get(), {}};
    EngineSteps::SetObserver(
        [](void* context, const char*, const char*, const char*, bool) {
            auto* o = static_cast<Opening*>(context);
            if (o->mOpener.joinable()) return;
            o->mOpener = std::thread([held = o->mpHeld] {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                held->mOpen.Signal();
            });
        },
        &opening);
    Stop();
    EngineSteps::SetObserver(nullptr, nullptr);
    ASSERT_TRUE(opening.mOpener.joinable());
    opening.mOpener.join();
    EXPECT_EQ(completions, 0);
    EXPECT_EQ(held->mWritten.size(), bytes.size());
    callback.Clear();
}

}  // namespace
