// The resource framer with its bootstrap and resource script functions, over folders in a temporary tree.
#include <gtest/gtest.h>
#include <lua.hpp>

#include <ftw.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../stream/VectorStream.h"
#include "ScriptTestSupport.h"
#include "resource/ResourceConcreteLocation_Archive.h"
#include "resource/ResourceDirectory.h"
#include "resource/ResourceFolderRoots.h"
#include "resource/ResourceFramer.h"
#include "resource/ResourceLogicalLocation.h"
#include "resource/ResourcePatchSet.h"
#include "script/ResourceBootstrap.h"
#include "stream/VHArchiveWriter.h"
#include "../support/RemoveEntry.h"

namespace {

using Origin = ResourceFramer::FolderOrigin;

class ResourceFramerTest : public ::testing::Test {
protected:
    void SetUp() override {
        DataStreamFactory::Initialize();
        Blowfish::Initialize();
        ResourceFinder::Initialize();
        ResourceFramer::Initialize();
        ResourceBootstrap::Install();
        char folder[] = "/tmp/vh-framer-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        mRoot = folder;
    }
    void TearDown() override {
        if (ScriptManager::IsInitialized()) ScriptManager::Shutdown();
        ResourceFramer::Shutdown();
        ResourceFramer::SetScriptHost(nullptr);
        ResourceShippedLocations::Clear();
        ResourcePatchSet::Shutdown();
        ResourceFinder::Shutdown();
        ResourceLogicalLocation::Shutdown();
        ResourceDirectory::Shutdown();
        DataStreamFactory::Shutdown();
        nftw(mRoot.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    }

    // Makes the folder below the temporary root and answers its full path (without a trailing "/").
    std::string Folder(const std::string& name) {
        const std::string path = mRoot + "/" + name;
        mkdir(path.c_str(), 0755);
        return path;
    }
    static void WriteFile(const std::string& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    // A descriptor (or any script) as the game ships it.
    static void WriteScript(const std::string& path, const std::string& source) {
        WriteFile(path, EncipheredSource(source));
    }
    static void Queue(const std::string& path, Origin origin = Origin::kPlatform, bool verified = false) {
        ASSERT_TRUE(ResourceFramer::QueueGameDataDirectory(String(path.c_str()), origin, verified));
    }
    static bool Construct() { return ResourceFramer::Get()->ConstructResourceSystemFromGameDataDirectories(); }

    // A running script state whose Print keeps its lines in the global table `printed`.
    void StartScripts() {
        ScriptManager::Initialize(false, false);
        L = ScriptManager::GetState();
        ASSERT_NE(L, nullptr);
        ASSERT_EQ(Run("printed = {} function Print(text) printed[#printed + 1] = text end"), "");
    }
    std::string Run(const std::string& text) {
        if (luaL_loadstring(L, text.c_str()) != LUA_OK || lua_pcall(L, 0, 0, 0) != LUA_OK) {
            std::string message = lua_tostring(L, -1) ? lua_tostring(L, -1) : "(no message)";
            lua_pop(L, 1);
            return message;
        }
        return "";
    }
    // tostring of a Lua expression in the global state.
    std::string Eval(const std::string& expression) {
        const std::string chunk = "return tostring(" + expression + ")";
        if (luaL_loadstring(L, chunk.c_str()) != LUA_OK || lua_pcall(L, 0, 1, 0) != LUA_OK) {
            std::string message = std::string("error: ") + (lua_tostring(L, -1) ? lua_tostring(L, -1) : "");
            lua_pop(L, 1);
            return message;
        }
        std::string value = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
        lua_pop(L, 1);
        return value;
    }
    static bool LocationExists(const char* name) { return ResourceConcreteLocation::Find(Symbol(name)) != nullptr; }

    std::string mRoot;
    lua_State* L = nullptr;
    StreamTestSupport::StreamServices mServices{0};
};

// A descriptor registering one set named `name` over its own folder, with extra Lua lines before the
// registration (the table is `set`).
std::string Descriptor(const std::string& name, const std::string& extra = "") {
    return "local set = CreateResourceLocationConfiguration(\"" + name + "\")\n" + extra +
           "\nRegisterResourceLocationConfiguration(set)\n";
}

TEST_F(ResourceFramerTest, WithoutFoldersTheBootstrapRunsAndPendingSetsAreApplied) {
    for (const bool running : {false, true}) {
        SCOPED_TRACE(running ? "running state" : "state of its own");
        const std::string suffix = running ? "R" : "T";
        const Symbol source(("Src" + suffix).c_str()), destination(("Dst" + suffix).c_str());
        auto* set = new ResourcePatchSet(Symbol(("Waiting" + suffix).c_str()), 3);
        set->MapLocation(source, destination);
        EXPECT_FALSE(set->Apply(true, true));
        ASSERT_TRUE(set->IsPending());
        new ResourceLogicalLocation(source);
        new ResourceLogicalLocation(destination);
        if (running) StartScripts();

        EXPECT_TRUE(Construct());
        EXPECT_TRUE(set->IsApplied());
        EXPECT_EQ(ResourceFramer::Get()->GetConfigurations().GetSize(), 0);
        EXPECT_EQ(ScriptManager::IsInitialized(), running);
        if (running) {
            EXPECT_EQ(Eval("type(AssembleResources)"), "function");
            EXPECT_EQ(Eval("next(_resourceRegistry)"), "nil");
        }
    }
}

// Pending sets are applied after the assembly: a set waiting for a logical location that only the
// assembly makes is applied by the same construction.
TEST_F(ResourceFramerTest, PendingSetsAreAppliedAfterTheAssembly) {
    StartScripts();
    const std::string path = Folder("late");
    WriteScript(path + "/_resLate.lua", Descriptor("Late"));
    new ResourceLogicalLocation(Symbol("<LateTarget>"));
    auto* set = new ResourcePatchSet(Symbol("WaitsForLate"), 3);
    set->MapLocation(Symbol("<Late>"), Symbol("<LateTarget>"));
    EXPECT_FALSE(set->Apply(true, true));
    ASSERT_TRUE(set->IsPending());
    Queue(path);
    EXPECT_TRUE(Construct());
    EXPECT_NE(ResourceLogicalLocation::Find(Symbol("<Late>")), nullptr);
    EXPECT_TRUE(set->IsApplied());
}

TEST_F(ResourceFramerTest, MountsFoldersWithDescriptorsAndRunsOnlyLuaOnesInFolderOrder) {
    StartScripts();
    const std::string upper = Folder("upper"), first = Folder("a"), second = Folder("b"), none = Folder("none");
    WriteScript(upper + "/_resA.LUA", "ran_upper = true");
    const std::string record = "order = order or {} order[#order + 1] = _currentDirectory .. _currentFile";
    WriteScript(first + "/_resA.lua", record);
    WriteScript(second + "/_resA.lua", record);
    WriteFile(none + "/other.lua", "");
    for (const std::string& path : {upper, first, second, none}) Queue(path);

    EXPECT_TRUE(Construct());
    // a, b, upper in byte order of their paths; "none" has no descriptor and takes no number.
    for (const char* name : {"<GameDataMountPoint0>/", "<GameDataMountPoint1>/", "<GameDataMountPoint2>/"})
        EXPECT_TRUE(LocationExists(name)) << name;
    EXPECT_FALSE(LocationExists("<GameDataMountPoint3>/"));
    EXPECT_EQ(Eval("ran_upper"), "nil");
    EXPECT_EQ(Eval("#order"), "2");
    EXPECT_EQ(Eval("order[1]"), first + "/_resA.lua");
    EXPECT_EQ(Eval("order[2]"), second + "/_resA.lua");
    EXPECT_EQ(ResourceFramer::Get()->GetNumQueuedGameDataDirectories(), 0);

    // The numbering goes on in the next construction.
    const std::string later = Folder("later");
    WriteScript(later + "/_resLater.lua", "");
    Queue(later);
    Construct();
    EXPECT_TRUE(LocationExists("<GameDataMountPoint3>/"));
    EXPECT_EQ(ResourceFramer::Get()->GetMountPointCounter(), 4u);
}

TEST_F(ResourceFramerTest, FolderPathReachesTheDescriptorAsDataNeverAsCode) {
    StartScripts();
    const std::string path = Folder("Game-Data\"); injected = true; x = (\"");
    WriteScript(path + "/_resName.lua", "seen = _currentDirectory " + Descriptor("Name"));
    Queue(path);

    Construct();
    EXPECT_EQ(Eval("seen"), path + "/");
    EXPECT_EQ(Eval("injected"), "nil");
    Ptr<ResourceConcreteLocation> location = ResourceConcreteLocation::Find(Symbol("<Name>/"));
    ASSERT_TRUE(location);
    auto* folder = dynamic_cast<ResourceConcreteLocation_Directory*>(location.get());
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(std::string(folder->GetDirectory()->GetPath().c_str()), path + "/");
    Ptr<ResourcePatchSet> gameData = ResourcePatchSet::FindSet(Symbol("Name Game Data"));
    ASSERT_TRUE(gameData);
    EXPECT_TRUE(gameData->IsApplied());
    // The bootable main set is made but not applied.
    Ptr<ResourcePatchSet> main = ResourcePatchSet::FindSet(Symbol("Name"));
    ASSERT_TRUE(main);
    EXPECT_FALSE(main->IsApplied());
    EXPECT_EQ(main->GetFlags(), ResourcePatchSet::ePatchSetDynamic | ResourcePatchSet::ePatchSetBootable);
}

TEST_F(ResourceFramerTest, EqualDescriptionPrioritiesKeepTheFirstAndTellPrint) {
    StartScripts();
    const std::string first = Folder("a"), second = Folder("b");
    WriteScript(first + "/_resSame.lua", Descriptor("Same", "set.priority = 1"));
    WriteScript(second + "/_resSame.lua", Descriptor("Same", "set.priority = 2"));
    Queue(first);
    Queue(second);

    Construct();
    EXPECT_EQ(Eval("_resourceRegistry.Same.localDir"), first + "/");
    EXPECT_EQ(Eval("#printed"), "2");
    EXPECT_EQ(Eval("printed[1]"), "Cannot apply set Same from " + second + "/_resSame.lua at priority 2");
    EXPECT_EQ(Eval("printed[2]"), "The existing resource set from " + first + "/ is applied at higher priority 1");
}

TEST_F(ResourceFramerTest, RegistrationWaitsForTheFramersFlag) {
    StartScripts();
    ScriptManager::Execute(String(ResourceBootstrap::GetText()));
    ASSERT_EQ(Run("RegisterResourceLocationConfiguration(CreateResourceLocationConfiguration('Early'))"), "");
    EXPECT_EQ(Eval("_resourceRegistry.Early"), "nil");
    ASSERT_EQ(Run("_registerCollections = true "
                  "RegisterResourceLocationConfiguration(CreateResourceLocationConfiguration('Late'))"), "");
    EXPECT_EQ(Eval("_resourceRegistry.Late.logicalName"), "<Late>");
}

TEST_F(ResourceFramerTest, DefaultExclusionAndDevelopmentSets) {
    StartScripts();
    const std::string plain = Folder("plain"), dev = Folder("_dev");
    WriteScript(plain + "/_resPlain.lua",
                Descriptor("Plain") +
                    "local a = CreateDevConfigFromBaseConfig(set) a.priority = -5 a.localDirIncludeBase = true\n"
                    "RegisterResourceLocationConfiguration(a)\n"
                    "local b = CreateDevConfigFromBaseConfig(CreateResourceLocationConfiguration('Q'))\n"
                    "b.priority = -7 RegisterResourceLocationConfiguration(b)\n");
    WriteScript(dev + "/_resDev.lua", Descriptor("DevFolder"));
    Queue(plain);
    Queue(dev);

    Construct();
    EXPECT_TRUE(LocationExists("<Plain>/"));
    EXPECT_FALSE(LocationExists("<DevFolder>/"));
    // "Plain Dev" sorts before "Q Dev": its main set makes "Dev", and the game-data "Dev" and the second
    // configuration's sets leave it as it was.
    Ptr<ResourcePatchSet> set = ResourcePatchSet::FindSet(Symbol("Dev"));
    ASSERT_TRUE(set);
    EXPECT_EQ(set->GetPriority(), -5);
    EXPECT_EQ(set->GetFlags() & ~ResourcePatchSet::ePatchSetApplied,
              ResourcePatchSet::ePatchSetDynamic | ResourcePatchSet::ePatchSetSticky);
    // The folder does not end in "/_dev/": a development set mounts nothing from it, even when it takes
    // its base folder.
    EXPECT_EQ(set->GetMappings().GetNumberOfElements(), 0);
}

TEST_F(ResourceFramerTest, ArchiveCacheModesFollowTheirNames) {
    StartScripts();
    const std::string data = Folder("data");
    struct Case {
        const char* mpFile;
        const char* mpMode;
        DataStreamCacheMode mRecorded;
    };
    const Case cases[] = {
        {"music_disc.vharch", "none", eDataStreamCache_None},
        {"voice_Sync.vharch", "hddsync", eDataStreamCache_None},
        {"ui_MEM.vharch", "mem", eDataStreamCache_Memory},
        {"plain.vharch", "hdd", eDataStreamCache_None},
    };
    std::string archives;
    for (const Case& c : cases) {
        VHArchiveWriter writer;
        ASSERT_TRUE(writer.AddResource(String("x.txt"), StreamTestSupport::MakeVector({'x'})));
        Ptr<DataStream> out = DataStreamFactory::CreateFileStream(String((data + "/" + c.mpFile).c_str()),
                                                                 eResourceAccess_Write, 0);
        ASSERT_TRUE(out);
        ASSERT_NE(writer.Write(out, VHArchiveWriter::eContainer_Plain), 0u);
        archives += "_currentDirectory .. '" + std::string(c.mpFile) + "', ";
    }
    WriteScript(data + "/_resData.lua",
                "local create = ResourceCreateConcreteArchiveLocation\n"
                "modes = {}\n"
                "function ResourceCreateConcreteArchiveLocation(name, file, holder, mode)\n"
                "  modes[file] = mode  return create(name, file, holder, mode) end\n" +
                    Descriptor("Data", "set.gameDataArchives = {" + archives + "}"));
    Queue(data);

    Construct();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpFile);
        EXPECT_EQ(Eval(std::string("modes['") + c.mpFile + "']"), c.mpMode);
        Ptr<ResourceConcreteLocation> archive = ResourceLocationUtil::FindArchive(String(c.mpFile));
        auto* location = dynamic_cast<ResourceLocation_VHArchive*>(archive.get());
        ASSERT_NE(location, nullptr);
        EXPECT_EQ(location->GetCacheMode(), c.mRecorded);
        EXPECT_FALSE(location->IsCachingStarted());
    }
}

TEST_F(ResourceFramerTest, DescriptorsOfDownloadsRunOnlyOnceVerified) {
    StartScripts();
    struct Case {
        const char* mpFolder;
        Origin mOrigin;
        bool mbVerified;
        bool mbRuns;
    };
    const Case cases[] = {
        {"platform", Origin::kPlatform, false, true},
        {"script", Origin::kShippedScript, false, true},
        {"download", Origin::kDownloaded, false, false},
        {"cloud", Origin::kCloud, false, false},
        {"verified", Origin::kDownloaded, true, true},
    };
    for (const Case& c : cases) {
        const std::string path = Folder(c.mpFolder);
        WriteScript(path + "/_resRun.lua", std::string("ran_") + c.mpFolder + " = true");
        Queue(path, c.mOrigin, c.mbVerified);
    }
    Construct();
    EXPECT_EQ(ResourceFramer::Get()->GetMountPointCounter(), 5u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpFolder);
        EXPECT_EQ(Eval(std::string("ran_") + c.mpFolder), c.mbRuns ? "true" : "nil");
    }
}

// A folder queued unverified and then verified before the construction runs its descriptors; a mount
// point whose name another location holds is passed over, and that folder's descriptors still run.
TEST_F(ResourceFramerTest, RequeuedFoldersKeepTheStrongerStandingAndTakenMountPointsArePassedOver) {
    StartScripts();
    const std::string later = Folder("later"), other = Folder("other");
    WriteScript(later + "/_resLater.lua", "ran_later = true");
    Queue(later, Origin::kDownloaded, false);
    Queue(later, Origin::kDownloaded, true);
    ASSERT_TRUE(ResourceLocationFactory::CreateDirectory(Symbol("<GameDataMountPoint0>/"), String(other.c_str()), false));
    Construct();
    EXPECT_EQ(Eval("ran_later"), "true");
    EXPECT_TRUE(LocationExists("<GameDataMountPoint1>/"));
    EXPECT_EQ(ResourceFramer::Get()->GetMountPointCounter(), 2u);
}

TEST_F(ResourceFramerTest, EndToEndLookupsFollowSetPriorities) {
    const std::string base = Folder("base"), patch = Folder("patch");
    WriteFile(base + "/common.txt", "base");
    WriteFile(base + "/onlybase.txt", "base");
    WriteFile(patch + "/common.txt", "patch");
    {
        VHArchiveWriter writer;
        ASSERT_TRUE(writer.AddResource(String("inarchive.txt"), StreamTestSupport::MakeVector({'a'})));
        Ptr<DataStream> out = DataStreamFactory::CreateFileStream(String((base + "/pack.vharch").c_str()),
                                                                 eResourceAccess_Write, 0);
        ASSERT_TRUE(out);
        ASSERT_NE(writer.Write(out, VHArchiveWriter::eContainer_Plain), 0u);
    }
    const char* settings = "set.enableMode = 'constant' set.logicalDestination = '<>' ";
    WriteScript(base + "/_resBase.lua",
                Descriptor("Base", std::string(settings) +
                                       "set.priority = 10 set.gameDataArchives = { _currentDirectory .. 'pack.vharch' }"));
    WriteScript(patch + "/_resPatch.lua", Descriptor("Patch", std::string(settings) + "set.priority = 20"));
    Queue(base);
    Queue(patch);

    Construct();
    EXPECT_FALSE(ScriptManager::IsInitialized());
    const auto holder = [](const char* name) {
        Ptr<ResourceConcreteLocation> location = ResourceFinder::LocateResource(Symbol(name));
        return location ? location->GetName().GetCRC() : 0;
    };
    EXPECT_EQ(holder("common.txt"), Symbol("<Patch>/").GetCRC());
    EXPECT_EQ(holder("onlybase.txt"), Symbol("<Base>/").GetCRC());
    Ptr<ResourceConcreteLocation> archive = ResourceFinder::LocateResource(Symbol("inarchive.txt"));
    ASSERT_TRUE(archive);
    EXPECT_NE(dynamic_cast<ResourceLocation_VHArchive*>(archive.get()), nullptr);

    ResourceFramer* framer = ResourceFramer::Get();
    const ResourceFramer::ResourceLocationConfiguration* configuration = framer->GetResourceLocationConfiguration(String("bASE"));
    ASSERT_NE(configuration, nullptr);
    EXPECT_EQ(configuration->mPriority, 10);
    EXPECT_EQ(std::string(configuration->mLocalDir.c_str()), base + "/");
    EXPECT_EQ(configuration->mGameDataArchives.size(), 1u);
    EXPECT_EQ(configuration->mLocalDirExclude.count(String("_dev/")), 1u);
    EXPECT_TRUE(configuration->mLocalDirIncludeBase);

    // A plain number hands the framer a record at its defaults.
    StartScripts();
    const int before = framer->GetConfigurations().GetSize();
    ASSERT_EQ(Run("assert(select('#', RegisterResourceDescriptionWithEngine(42)) == 0)"), "");
    ASSERT_EQ(framer->GetConfigurations().GetSize(), before + 1);
    const auto& record = framer->GetConfigurations()[before];
    EXPECT_TRUE(record.mName.empty());
    EXPECT_EQ(record.mPriority, 0);
    EXPECT_FALSE(record.mLocalDirIncludeBase);
    EXPECT_TRUE(record.mGameDataArchives.empty());
}

// Bootable sets switched by scripts, as a game switches its language: a disabled set's folder leaves the
// search at once, and enabling the other brings its own in.
TEST_F(ResourceFramerTest, ScriptsDisableAndEnableBootableSets) {
    const char* settings = "set.enableMode = 'bootable' set.logicalDestination = '<>' set.priority = 50 ";
    for (const char* name : {"english", "german"}) {
        const std::string folder = Folder(name);
        WriteFile(folder + "/line.txt", name);
        WriteScript(folder + "/_res" + name + ".lua", Descriptor(name, settings));
        Queue(folder);
    }
    Construct();
    StartScripts();
    const auto holder = [] {
        Ptr<ResourceConcreteLocation> location = ResourceFinder::LocateResource(Symbol("line.txt"));
        return location ? location->GetName().GetCRC() : 0;
    };
    const uint64_t english = Symbol("<english>/").GetCRC(), german = Symbol("<german>/").GetCRC();
    EXPECT_EQ(holder(), 0u);  // a bootable set waits for the game to enable it
    ASSERT_EQ(Run("ResourceSetEnable('english')"), "");
    EXPECT_EQ(holder(), english);
    EXPECT_EQ(Eval("ResourceSetDisable('english')"), "true");
    EXPECT_EQ(holder(), 0u);
    ASSERT_EQ(Run("ResourceSetEnable('german')"), "");
    EXPECT_EQ(holder(), german);
    // A set that is not enabled goes through the same steps; an unknown one answers nil.
    EXPECT_EQ(Eval("ResourceSetDisable('english', true)"), "true");
    EXPECT_EQ(holder(), german);
    EXPECT_EQ(Eval("ResourceSetDisable('nothing')"), "nil");
    EXPECT_FALSE(ResourcePatchSet::FindSet(Symbol("english"))->IsApplied());
    EXPECT_TRUE(ResourcePatchSet::FindSet(Symbol("german"))->IsApplied());
}

// The set functions' answers, in the order a script meets them: arguments read by count, unknown names, the
// filters of ResourceSetGetAll, and the functions kept for older descriptors.
TEST_F(ResourceFramerTest, ResourceSetFunctionsAnswerAsTheirArgumentsAndFlagsSay) {
    StartScripts();
    ASSERT_EQ(Run("ResourceSetCreate('A') ResourceSetCreate('A', 5, false) ResourceSetCreate('B', 1, true)\n"
                  "ResourceSetCreate('C', 2, false, true, true)"),
              "");
    const struct {
        const char* mpExpression;
        const char* mpAnswer;
    } rows[] = {
        {"ResourceSetExists('A')", "true"},
        {"ResourceSetExists('nothing')", "false"},
        // A second create leaves the first set as it was: dynamic at priority 0.
        {"ResourceSetIsDynamic('A')", "true"},
        {"ResourceSetIsBootable('A')", "false"},
        {"ResourceSetIsSticky('A')", "false"},
        // Three arguments: bootable and sticky stay false.
        {"ResourceSetIsDynamic('B')", "true"},
        {"ResourceSetIsBootable('B') or ResourceSetIsSticky('B')", "false"},
        {"ResourceSetIsDynamic('C')", "false"},
        {"ResourceSetIsBootable('C') and ResourceSetIsSticky('C')", "true"},
        {"ResourceSetEnabled('A')", "false"},
        {"ResourceSetEnabled('nothing')", "false"},
        {"select('#', ResourceSetIsBootable('nothing'))", "0"},
        {"select('#', ResourceSetIsDynamic('nothing'))", "0"},
        {"select('#', ResourceSetIsSticky('nothing'))", "0"},
        {"ResourceSetResourceExists('nothing', 'x.txt')", "true"},
        {"ResourceSetResourceExists('A', 'x.txt')", "false"},
        {"ResourceSetResourceGetLocationID('nothing', 'x.txt')", "nil"},
        {"ResourceSetResourceGetLocationID('A', 'x.txt')", "nil"},
        {"ResourceSetResourceGetURL('A', 'x.txt')", "nil"},
        {"ResourceSetDisable('nothing')", "nil"},
        {"#ResourceSetGetAll('*')", "0"},
        {"#ResourceSetGetAll(nil, false, true)", "1"},
        {"ResourceSetGetAll(nil, false, true)[1] == ResourceSetGetAll(nil, false, false, true)[1]", "true"},
        {"#ResourceSetGetAll(nil, true)", "2"},
        {"select('#', ResourceInitializeSubprojects(1, 'x', nil))", "3"},
        {"select(2, ResourceInitializeLegacySubproject('a', 'b'))", "b"},
        {"select('#', ResourceInitializeWritebackCache())", "0"},
        {"ResourceExistsLogicalLocation('<>')", "true"},
        {"ResourceExistsLogicalLocation('<Nowhere>/')", "false"},
    };
    for (const auto& row : rows) EXPECT_EQ(Eval(row.mpExpression), row.mpAnswer) << row.mpExpression;
    EXPECT_EQ(ResourcePatchSet::FindSet(Symbol("A"))->GetPriority(), 0);
    EXPECT_EQ(ResourcePatchSet::FindSet(Symbol("C"))->GetPriority(), 2);
    // Every set, in ascending order of the names' 64-bit values.
    ASSERT_EQ(Run("all = ResourceSetGetAll() ordered = true\n"
                  "for i = 2, #all do\n"
                  "  local a, b = SymbolToCRC(all[i - 1]), SymbolToCRC(all[i])\n"
                  "  if not (#a < #b or (#a == #b and a < b)) then ordered = false end\n"
                  "end"),
              "");
    EXPECT_EQ(Eval("ordered"), "true");
    Map<Symbol, Ptr<ResourcePatchSet>> sets;
    ResourcePatchSet::_GetSetsImpl(sets, nullptr);
    EXPECT_EQ(Eval("#all"), std::to_string(sets.size()));

    // A priority change reaches the set; enabling an enabled set with a priority leaves it alone.
    ASSERT_EQ(Run("ResourceSetChangePriority('A', 9) ResourceSetChangePriority('nothing', 3) ResourceSetEnable('A')"), "");
    EXPECT_EQ(Eval("ResourceSetEnabled('A')"), "true");
    ASSERT_EQ(Run("ResourceSetEnable('A', 7)"), "");
    EXPECT_EQ(ResourcePatchSet::FindSet(Symbol("A"))->GetPriority(), 9);
}

// Two enabled sets map folders into one location: the higher priority's folder answers, its set names the
// folder that holds a resource, and a set whose location does not exist yet waits until the next framer run.
TEST_F(ResourceFramerTest, SetPrioritiesDecideWhichFolderAnswersAndWaitingSetsFollowTheFramer) {
    ASSERT_TRUE(ResourceFolderRoots::Add(String(mRoot.c_str()), ResourceFolderRoots::Use::kWrite));
    const std::string low = Folder("low"), high = Folder("high");
    WriteFile(low + "/common.txt", "low");
    WriteFile(low + "/onlylow.txt", "low");
    WriteFile(high + "/common.txt", "high");
    StartScripts();
    ASSERT_EQ(Run("ResourceCreateConcreteDirectoryLocation('<Low>/', '" + low + "')\n"
                  "ResourceCreateConcreteDirectoryLocation('<High>/', '" + high + "')\n"
                  "ResourceSetCreate('Twenty', 20) ResourceSetMapLocation('Twenty', '<>', '<High>/')\n"
                  "ResourceSetCreate('Ten', 10) ResourceSetMapLocation('Ten', '<>', '<Low>/')\n"
                  "ResourceSetEnable('Ten') ResourceSetEnable('Twenty')"),
              "");
    const auto holder = [](const char* name) {
        Ptr<ResourceConcreteLocation> location = ResourceFinder::LocateResource(Symbol(name));
        return location ? location->GetName().GetCRC() : 0;
    };
    EXPECT_EQ(holder("common.txt"), Symbol("<High>/").GetCRC());
    EXPECT_EQ(holder("onlylow.txt"), Symbol("<Low>/").GetCRC());
    EXPECT_EQ(Eval("SymbolToCRC(ResourceSetResourceGetLocationID('Ten', 'common.txt')) == SymbolToCRC('<Low>/')"), "true");
    EXPECT_EQ(Eval("ResourceSetResourceExists('Twenty', 'onlylow.txt')"), "false");
    EXPECT_EQ(Eval("ResourceSetResourceExists('Ten', 'onlylow.txt')"), "true");

    // A mapping into a location that does not exist yet: nothing changes until the framer's next run.
    ASSERT_EQ(Run("ResourceSetCreate('Later') ResourceSetMapLocation('Later', '<LaterTarget>', '<Low>/')\n"
                  "ResourceSetEnable('Later')"),
              "");
    EXPECT_EQ(Eval("ResourceSetEnabled('Later')"), "false");
    EXPECT_TRUE(ResourcePatchSet::FindSet(Symbol("Later"))->IsPending());
    ASSERT_EQ(Run("ResourceCreateLogicalLocation('<LaterTarget>')"), "");
    EXPECT_TRUE(Construct());
    EXPECT_EQ(Eval("ResourceSetEnabled('Later')"), "true");

    // The default location is found by its name, back slashes read as forward ones.
    ASSERT_EQ(Run("ResourceSetDefaultLocation('<High>\\\\')"), "");
    EXPECT_EQ(ResourceFinder::GetDefaultLocation(), ResourceConcreteLocation::Find(Symbol("<High>/")));
}

TEST_F(ResourceFramerTest, ScriptsAddFoldersAndLocationsWhileRunning) {
    // A folder of the game's, where a script may add a game-data folder, and the user's folder, where
    // scripts may name and make folders.
    const std::string game = Folder("game"), user = Folder("user");
    ASSERT_TRUE(ResourceFolderRoots::Add(String(game.c_str()), ResourceFolderRoots::Use::kRead));
    ASSERT_TRUE(ResourceFolderRoots::Add(String(user.c_str()), ResourceFolderRoots::Use::kWrite));
    StartScripts();
    const std::string added = Folder("game/added"), plain = Folder("user/plain"), fresh = user + "/fresh/inner";
    WriteScript(added + "/_resAdded.lua", "ran_added = _currentFile " + Descriptor("Added"));
    ASSERT_EQ(Run("ok_added = ResourceLocationInjectIntoResourceSystem('" + added + "')\n"
                  "ok_fresh = ResourceLocationInjectIntoResourceSystem('" + fresh + "')\n"
                  "first = ResourceCreateConcreteDirectoryLocation('<Twice>/', '" + plain + "')\n"
                  "second = ResourceCreateConcreteDirectoryLocation('<Twice>/', '" + user + "/missing')\n"
                  "missing = ResourceCreateConcreteDirectoryLocation('<Missing>/', '" + user + "/missing')\n"
                  "no_path = ResourceCreateConcreteDirectoryLocation('<Root>/')\n"
                  "no_inject = ResourceLocationInjectIntoResourceSystem()"),
              "");
    // No folder text names no folder, never the root.
    EXPECT_EQ(Eval("no_path") + Eval("no_inject"), "falsefalse");
    EXPECT_FALSE(LocationExists("<Root>/"));
    EXPECT_EQ(Eval("ok_added"), "true");
    EXPECT_EQ(Eval("ran_added"), "_resAdded.lua");
    EXPECT_TRUE(LocationExists("<GameDataMountPoint0>/"));
    EXPECT_TRUE(LocationExists("<Added>/"));
    // A new folder is made along the path; lying in the user's folder it is downloaded content, mounted as
    // data though it holds no descriptor.
    EXPECT_EQ(Eval("ok_fresh"), "true");
    struct stat info {};
    EXPECT_EQ(stat(fresh.c_str(), &info), 0);
    EXPECT_TRUE(LocationExists("<GameDataMountPoint1>/"));
    EXPECT_FALSE(ResourceShippedLocations::IsShipped(Symbol("<GameDataMountPoint1>/")));
    EXPECT_EQ(Eval("first") + Eval("second") + Eval("missing"), "truetruefalse");
    // Scripts load from the injected folder, which counts as shipped; a folder no construction mounted
    // does not.
    EXPECT_TRUE(ResourceShippedLocations::IsShipped(Symbol("<Added>/")));
    EXPECT_FALSE(ResourceShippedLocations::IsShipped(Symbol("<Twice>/")));
}

// A folder a script or a server writes (the user's and all below it) is never shipped script data: injected,
// it is mounted as downloaded content, its descriptors do not run and no script loads from it, however the
// path names it (outright, through a link in the game's folder, the user's folder reached under another
// name). A folder entered as shipped by other means is passed over by the script loader all the same.
TEST_F(ResourceFramerTest, AFolderScriptsOrServersWriteIsInjectedAsDataOnly) {
    const std::string game = Folder("game"), user = Folder("user"), moved = mRoot + "/moved";
    ASSERT_TRUE(ResourceFolderRoots::Add(String(game.c_str()), ResourceFolderRoots::Use::kRead));
    ASSERT_TRUE(ResourceFolderRoots::Add(String(user.c_str()), ResourceFolderRoots::Use::kWrite));
    // What a SyncFs manifest or a cloud answer could have put into the user's folder.
    const auto plant = [](const std::string& folder, const std::string& tag) {
        mkdir(folder.c_str(), 0755);
        WriteScript(folder + "/_resdesc_" + tag + ".lua", "descriptor_ran_" + tag + " = true " + Descriptor(tag));
        WriteScript(folder + "/menu_" + tag + ".lua", "menu_ran_" + tag + " = true");
    };
    plant(user + "/dlc", "Outright");
    plant(user + "/linked", "Linked");
    ASSERT_EQ(symlink((user + "/linked").c_str(), (game + "/into_user").c_str()), 0);
    plant(user + "/renamed", "Renamed");
    StartScripts();
    const struct {
        const char* mpTag;
        std::string mPath;
    } injected[] = {
        {"Outright", user + "/dlc"},
        {"Linked", game + "/into_user"},
        // The user's root moved away after it was entered: judged by the folder itself, not its old text.
        {"Renamed", moved + "/renamed"},
    };
    for (const auto& c : injected) {
        SCOPED_TRACE(c.mpTag);
        if (std::string(c.mpTag) == "Renamed") {
            ASSERT_EQ(rename(user.c_str(), moved.c_str()), 0);
            ASSERT_TRUE(ResourceFolderRoots::Add(String(moved.c_str()), ResourceFolderRoots::Use::kRead));
            ASSERT_EQ(mkdir(user.c_str(), 0755), 0);
        }
        const std::string tag = c.mpTag;
        EXPECT_EQ(Eval("ResourceLocationInjectIntoResourceSystem('" + c.mPath + "')"), "true");
        EXPECT_EQ(Eval("descriptor_ran_" + tag), "nil");
        EXPECT_FALSE(LocationExists(("<" + tag + ">/").c_str()));
        EXPECT_EQ(Eval("pcall(dofile, 'menu_" + tag + ".lua')"), "false");
        EXPECT_EQ(Eval("pcall(require, 'menu_" + tag + "')"), "false");
        EXPECT_EQ(Eval("loadfile('menu_" + tag + ".lua')"), "nil");
        EXPECT_EQ(Eval("menu_ran_" + tag), "nil");
    }
    // Each was mounted (a location over it), as data only.
    for (const char* mount : {"<GameDataMountPoint0>/", "<GameDataMountPoint1>/", "<GameDataMountPoint2>/"}) {
        EXPECT_TRUE(LocationExists(mount)) << mount;
        EXPECT_FALSE(ResourceShippedLocations::IsShipped(Symbol(mount))) << mount;
    }
    // Entered as shipped by hand: the loader still passes over it.
    ResourceShippedLocations::Add(Symbol("<GameDataMountPoint0>/"), 100);
    EXPECT_FALSE(ResourceShippedLocations::IsShipped(Symbol("<GameDataMountPoint0>/")));
    EXPECT_EQ(ResourceShippedLocations::Locate(Symbol("menu_Outright.lua")), nullptr);
    EXPECT_EQ(Eval("pcall(dofile, 'menu_Outright.lua')"), "false");
    EXPECT_EQ(Eval("menu_ran_Outright"), "nil");
}

// A hostile game names folders outside its own: its descriptors and scripts get no location there, make no
// folder there and read nothing from there, whether the folder is named outright, through ".." or through a
// link inside the game; the game's own folders (a language folder below it) and the user's still work.
TEST_F(ResourceFramerTest, ScriptsReachNoFolderOutsideTheGameAndTheUser) {
    const std::string game = Folder("game"), user = Folder("user"), victim = Folder("victim");
    Folder("game/language");
    const std::string language = Folder("game/language/english");
    WriteFile(victim + "/secret.txt", "secret");
    ASSERT_EQ(symlink(victim.c_str(), (game + "/link").c_str()), 0);
    ASSERT_EQ(symlink((victim + "/secret.txt").c_str(), (game + "/secret.txt").c_str()), 0);
    const struct {
        const char* mpSet;
        std::string mFolder;
    } descriptors[] = {
        {"Outright", victim + "/"}, {"Up", game + "/../victim/"}, {"Linked", game + "/link/"},
        {"System", "/etc/"},        {"Language", language + "/"},
    };
    for (const auto& d : descriptors)
        WriteScript(game + "/_res" + d.mpSet + ".lua",
                    Descriptor(d.mpSet, "set.localDir = '" + d.mFolder + "' set.enableMode = 'constant'"));
    Queue(game);
    ASSERT_TRUE(ResourceFolderRoots::Add(String(user.c_str()), ResourceFolderRoots::Use::kWrite));
    Construct();
    for (const char* refused : {"<Outright>/", "<Up>/", "<Linked>/", "<System>/"}) EXPECT_FALSE(LocationExists(refused)) << refused;
    EXPECT_TRUE(LocationExists("<Language>/"));

    StartScripts();
    const struct {
        std::string mCall;
        const char* mpAnswer;
    } calls[] = {
        {"ResourceCreateConcreteDirectoryLocation('<V1>/', '" + victim + "')", "false"},
        {"ResourceCreateConcreteDirectoryLocation('<V2>/', '" + game + "/../victim/')", "false"},
        {"ResourceCreateConcreteDirectoryLocation('<V3>/', '" + game + "/link')", "false"},
        {"ResourceCreateConcreteDirectoryLocation('<V4>/', '/etc/')", "false"},
        {"ResourceCreateConcreteDirectoryLocation('<V5>/', '" + user + "/../victim')", "false"},
        {"ResourceLocationInjectIntoResourceSystem('" + victim + "')", "false"},
        {"ResourceLocationInjectIntoResourceSystem('" + victim + "/made')", "false"},
        {"ResourceLocationInjectIntoResourceSystem('" + game + "/link/made')", "false"},
        {"ResourceLocationInjectIntoResourceSystem('" + user + "/../victim/made')", "false"},
        {"ResourceLocationInjectIntoResourceSystem('" + game + "/made')", "false"},  // made only for the user
        {"GetTextFileContents('" + victim + "/secret.txt')", ""},
        {"GetTextFileContents('" + game + "/secret.txt')", ""},
        {"GetTextFileContents('" + game + "/link/secret.txt')", ""},
        {"GetTextFileContents('secret.txt')", ""},
        {"GetTextFileContents('/etc/passwd')", ""},
        {"FileFindFirst('*', '" + victim + "/')", "nil"},
        {"FileFindFirst('*', '" + game + "/link/')", "nil"},
        {"FileExists('secret.txt')", "false"},
        // The game's own folders and the user's.
        {"ResourceCreateConcreteDirectoryLocation('<Own>/', '" + game + "/language/../language/english')", "true"},
        {"ResourceLocationInjectIntoResourceSystem('" + user + "/saves/made')", "true"},
    };
    for (const auto& c : calls) EXPECT_EQ(Eval(c.mCall), c.mpAnswer) << c.mCall;
    for (const char* refused : {"<V1>/", "<V2>/", "<V3>/", "<V4>/", "<V5>/"}) EXPECT_FALSE(LocationExists(refused)) << refused;
    struct stat info {};
    for (const std::string& absent : {victim + "/made", game + "/made"}) EXPECT_NE(stat(absent.c_str(), &info), 0) << absent;
    EXPECT_EQ(stat((user + "/saves/made").c_str(), &info), 0);
    std::ifstream kept(victim + "/secret.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "secret");
}

TEST_F(ResourceFramerTest, DescriptionRecordReadsValuesAsTheirKinds) {
    StartScripts();
    ASSERT_EQ(Run("RegisterResourceDescriptionWithEngine({ name = 7, priority = '12', localDirRecurse = 0,"
                  " gameDataArchives = 'x.vharch', localDirExclude = { 'b', 'a', 'b', {} }, Priority = 5 })"),
              "");
    const auto& configurations = ResourceFramer::Get()->GetConfigurations();
    ASSERT_EQ(configurations.GetSize(), 1);
    EXPECT_EQ(configurations.mCapacity, 10);
    const auto& record = configurations[0];
    EXPECT_EQ(std::string(record.mName.c_str()), "7");
    EXPECT_EQ(record.mPriority, 12);
    EXPECT_TRUE(record.mLocalDirRecurse);
    EXPECT_TRUE(record.mGameDataArchives.empty());
    EXPECT_EQ(std::vector<String>(record.mLocalDirExclude.begin(), record.mLocalDirExclude.end()),
              (std::vector<String>{String(), String("a"), String("b")}));
}

}  // namespace
