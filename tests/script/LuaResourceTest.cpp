// The resource script functions through real Lua, over the scratch user folder "<User>/" (writable), a game
// folder "<Game>/" that the resource finder also searches (readable only), and a "victim" folder outside
// both that holds files a hostile script would like to reach.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "SystemBindingsTest.h"
#include "../support/FolderBytes.h"
#include "../support/LocationSupport.h"
#include "../support/SymbolTwin.h"
#include "reflection/MetaOperations.h"
#include "resource/HandleObjectInfo.h"
#include "resource/MetaLoadSave.h"
#include "resource/ResourceFolderRoots.h"
#include "resource/StartupFiles.h"
#include "render/ZqTexture.h"
#include "stream/DataStreamLegacyEncrypted.h"
#include "stream/MetaStream.h"

namespace {

namespace fs = std::filesystem;

const Symbol kLevel("Level");

// Every entry below a folder (links not followed) with its bytes: what a script must leave as it was.
std::map<std::string, std::string> Snapshot(const std::string& folder) { return testsupport::FolderBytes(folder); }

std::string MakeFolder(const char* pattern) {
    std::string text = pattern;
    return mkdtemp(text.data()) ? text : std::string();
}

class LuaResourceTest : public SystemBindingsTest {
protected:
    void SetUp() override {
        SystemBindingsTest::SetUp();
        mGame = MakeFolder("/tmp/vh-game-XXXXXX");
        mVictim = MakeFolder("/tmp/vh-victim-XXXXXX");
        ASSERT_FALSE(mGame.empty() || mVictim.empty());
        std::ofstream(mVictim + "/keep.prop") << "victim-keep";
        std::ofstream(mVictim + "/secret.txt") << "victim-secret";
        std::ofstream(mGame + "/readme.txt") << "shipped text";
        // Links inside the user's folder that lead out of it.
        fs::create_directory_symlink(mVictim, mWorld.mRoot + "/link");
        fs::create_symlink(mVictim + "/keep.prop", mWorld.mRoot + "/evil.prop");
        mGameLocation = ResourceLocationFactory::CreateDirectory(Symbol("<Game>/"), String((mGame + "/").c_str()), false);
        ASSERT_TRUE(mGameLocation);
        // Only these roots, whatever an earlier test of the process entered.
        ResourceFolderRoots::Clear();
        ASSERT_TRUE(ResourceFolderRoots::Add(String(mWorld.FolderText().c_str()), ResourceFolderRoots::Use::kWrite));
        ASSERT_TRUE(ResourceFolderRoots::Add(String((mGame + "/").c_str()), ResourceFolderRoots::Use::kRead));
        ResourceFinder::GetMasterLocator()->AddSet(Symbol("game"), -10, Ptr<ResourceLogicalLocation>(mGameLocation.get()));
        ASSERT_TRUE(SaveSet(mGameLocation, "shipped.prop", 7.0f));
        ASSERT_TRUE(SaveSet(mWorld.mUser, "Hero.prop", 1.0f));
        WriteFile("empty.txt", "");
        WriteFile("notes.txt", "user notes");
        lua_pushcfunction(L, [](lua_State* state) {
            lua_pushinteger(state, HandleObjectInfo::smCurrentPreloadBatch.load());
            return 1;
        });
        lua_setglobal(L, "TestPreloadBatch");
        lua_pushcfunction(L, [](lua_State* state) {
            ScriptManager::PushSymbol(state, Symbol(lua_tostring(state, 1)));
            return 1;
        });
        lua_setglobal(L, "TestSymbol");
    }
    void TearDown() override {
        SystemBindingsTest::TearDown();
        testsupport::DeleteLocation(mGameLocation);
        for (const char* name : mMadeLocations) {
            Ptr<ResourceConcreteLocation> made = ResourceConcreteLocation::Find(Symbol(name));
            if (made) testsupport::DeleteLocation(made);
        }
        std::error_code ignored;
        fs::remove_all(mGame, ignored);
        fs::remove_all(mVictim, ignored);
    }

    // A property set with one key, written as a resource of the location (engine code, not a script).
    static bool SaveSet(const Ptr<ResourceConcreteLocation>& location, const char* name, float level) {
        const EngineFileWriter writer(EngineFileWriter::kAll);  // the engine's own files among them
        // A file start-up reads is made by no one in a folder scripts write: it is planted there as left
        // behind, the folder taken for a moment as none of the user's.
        const bool startUp = StartupFiles::IsStartupFileName(String(name));
        if (startUp) ResourceFolderRoots::Clear();
        const bool saved = SaveSetAsEngine(location, name, level);
        if (startUp)
            ResourceFolderRoots::Add(ResourceConcreteLocation_Directory::FolderOf(location.get())->GetPath(),
                                     ResourceFolderRoots::Use::kWrite);
        return saved;
    }
    static bool SaveSetAsEngine(const Ptr<ResourceConcreteLocation>& location, const char* name, float level) {
        if (!location->Create(name, eResourceAccess_Write)) return false;
        PropertySet set;
        set.SetKeyValue<float>(kLevel, level);
        Meta::SaveInfo save;
        save.mResourceName = Symbol(name);
        save.mpLocation = location;
        return PerformMetaOperation(&set, eMetaOpSave, nullptr, &save) == eMetaOpResultSuccess;
    }
    // The next render frame: objects used in the last one may be unloaded from now on.
    static void NextFrame() { HandleObjectInfo::smCurrentLockFrame.fetch_add(1); }
    static HandleBase Cached(const char* name) {
        return ObjCacheMgr::spGlobalObjCache->FindCachedObject(ResourceAddress(Symbol(name)));
    }
    static PropertySet* SetIn(const HandleBase& handle) {
        return static_cast<PropertySet*>(handle.GetHandleObjectInfo()->mpObject.load());
    }
    std::string UserAddress() const { return "file:" + mWorld.mRoot + "/"; }
    std::map<std::string, std::string> Outside() const {
        std::map<std::string, std::string> all;
        for (const auto& [name, bytes] : Snapshot(mGame)) all["game/" + name] = bytes;
        for (const auto& [name, bytes] : Snapshot(mVictim)) all["victim/" + name] = bytes;
        return all;
    }

    std::string mGame, mVictim;
    Ptr<ResourceConcreteLocation> mGameLocation;
    std::vector<const char*> mMadeLocations;  // locations a test's scripts made, deleted after the world
};

struct Row {
    const char* mpCode;
    std::vector<std::string> mResults;
};

// The cases the functions' own rules single out, in the order they build on one another.
TEST_F(LuaResourceTest, EdgeCases) {
    const std::string batch = Result("return TestPreloadBatch()");
    const int start = std::stoi(batch);
    const std::string plusOne = std::to_string(start + 1);
    const Row rows[] = {
        // A bare name is created in memory only, and the cache never unloads it; a second Create fails.
        {"return Create('fresh.prop')", {"true"}},
        {"return Create('fresh.prop')", {"false"}},
        {"UnloadAll() return ResourceIsLoaded('fresh.prop'), ResourceExists('vhcache:fresh.prop')", {"true", "true"}},
        // An object held only in memory has nothing to be read again from: a revert would lose it.
        {"return Revert('fresh.prop'), ResourceIsLoaded('fresh.prop')", {"false", "true"}},
        {"return Create('thing.nosuchext'), Create(''), Create('locator:x.prop'), Create()",
         {"false", "false", "false", "false"}},
        // Any name that converts to a handle preloads, the not-found handle included; nil does not.
        {"return PreLoad('Hero.prop', 1), PreLoad('x.nosuchext'), PreLoad(nil), PreloadAsync('x.nosuchext', 2)",
         {"true", "true", "false", "true"}},
        // The not-found handle reverts (its reload fails) but neither saves nor deletes.
        {"return Revert('x.nosuchext'), Save('x.nosuchext'), ResourceDelete('x.nosuchext')", {"true", "false", "false"}},
        {"return Revert(), Revert({}), Save(), ResourceDelete(nil)", {"false", "false", "false", "false"}},
        // A copy onto itself copies nothing; a raw copy of an empty file makes nothing.
        {"return ResourceCopy('Hero.prop', 'Hero.prop'), ResourceCopy('notes.txt', 'notes.txt')", {"true", "true"}},
        {"return ResourceCopy('empty.txt', 'logical:<User>/empty2.txt'), ResourceExists('empty2.txt')", {"false", "false"}},
        {"return ResourceExists({}), ResourceExists(), ResourceExists(true)", {"false", "false", "false"}},
        {"ResourceAdvancePreloadBatch() return TestPreloadBatch()", {plusOne}},
        {"ResourceAdvancePreloadBatch(0) ResourceAdvancePreloadBatch('x') return TestPreloadBatch()", {plusOne}},
        {"ResourceAdvancePreloadBatch(-1e30) return TestPreloadBatch()", {"1"}},
        {"ResourceAdvancePreloadBatch(1e30) ResourceAdvancePreloadBatch(5) return TestPreloadBatch()", {"2147483647"}},
        // Unknown locations and kinds with no location here.
        {"return #ResourceLocationGetNames('<Nowhere>/', '*'), #ResourceLocationGetSymbols('<Nowhere>/', '*')",
         {"0", "0"}},
        {"return ResourceExists('http://127.0.0.1:9/Hero.prop'), ResourceExists('winexe:/x/Hero.prop'),"
         " ResourceExists('ps3save:Hero.prop'), ResourceExists('memory:Hero.prop'), ResourceExists('nowhere.prop')",
         {"false", "false", "false", "false", "false"}},
        {"return Create('http://127.0.0.1:9/x.prop'), Revert('Hero.prop', 'http://127.0.0.1:9/')", {"false", "false"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mpCode);
        EXPECT_EQ(Results(row.mpCode), row.mResults);
    }
    HandleObjectInfo::smCurrentPreloadBatch = start;
}

TEST_F(LuaResourceTest, FindingAndListing) {
    const Row rows[] = {
        {"return ResourceExists('hero.prop'), ResourceExists('shipped.prop'), ResourceExists('readme.txt')",
         {"true", "true", "true"}},
        {"return ResourceGetName('hero.prop'), ResourceGetName('x.nosuchext')", {"Hero.prop", "nil"}},
        // A link is no resource of its folder.
        {"return table.concat(ResourceGetNames('*.prop'), ',')", {"Hero.prop,shipped.prop"}},
        {"return #ResourceGetSymbols('*.prop'), #ResourceGetNames()", {"2", "0"}},
        {"return table.concat(ResourceLocationGetNames('<User>/', '*.txt'), ',')", {"empty.txt,notes.txt"}},
        {"return table.concat(ResourceLocationGetNames('<Game>/', '*'), ',')", {"readme.txt,shipped.prop"}},
        {"local s = ResourceLocationGetSymbols('<Game>/', '*.prop') return #s, s[1] == TestSymbol('shipped.prop')",
         {"1", "true"}},
        {"return ResourceResolveAddressToConcreteLocationID('shipped.prop') == TestSymbol('<Game>/')", {"true"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mpCode);
        EXPECT_EQ(Results(row.mpCode), row.mResults);
    }
    EXPECT_EQ(Result("return ResourceExists('" + UserAddress() + "notes.txt')"), "true");
    EXPECT_EQ(Result("return ResourceExists('file:" + mGame + "/readme.txt')"), "true");
    EXPECT_EQ(Results("return ResourceExists(TestSymbol('notes.txt')), ResourceExists(TestSymbol('nothing.txt'))"),
              (std::vector<std::string>{"true", "false"}));
}

// The two address functions the resource assembler uses report with the category tag cleared; Create's
// report is a script error.
TEST_F(LuaResourceTest, TheAddressFunctionsReportWithoutTheScriptErrorTag) {
    static std::vector<std::string> categories;
    categories.clear();
    ConsoleBase::spOnTags = [](int32_t, const char* category) { categories.push_back(category ? category : "(none)"); };
    const std::vector<std::string> results =
        Results("return ResourceResolveAddressToConcreteLocationID('<Nowhere>/x.prop'),"
                " ResourceAddressGetResourceName(''), Create('nothing.nosuchext')");
    ConsoleBase::spOnTags = nullptr;
    EXPECT_EQ(results, (std::vector<std::string>{"nil", "nil", "false"}));
    EXPECT_EQ(categories, (std::vector<std::string>{"(none)", "(none)", "ScriptError"}));
}

// Load, unload, the loaded test and revert on a stored property set, with the cache's record after each.
TEST_F(LuaResourceTest, APropertySetLoadsUnloadsSavesAndReverts) {
    EXPECT_EQ(Result("hero = Load('hero.prop') return type(hero)"), "table");
    HandleBase hero = Cached("Hero.prop");
    ASSERT_FALSE(hero.IsNotFound());
    ASSERT_TRUE(hero.Loaded());
    ASSERT_NE(SetIn(hero), nullptr);
    EXPECT_EQ(*SetIn(hero)->GetKeyValuePtr<float>(kLevel), 1.0f);
    EXPECT_EQ(Results("return ResourceIsLoaded('hero.prop'), Load('hero.prop') == hero"),
              (std::vector<std::string>{"true", "true"}));

    // Unload: the record stays, without its object, and the next dereference loads it again.
    NextFrame();
    EXPECT_EQ(Results("Unload(hero) return ResourceIsLoaded(hero)"), std::vector<std::string>{"false"});
    EXPECT_EQ(SetIn(hero), nullptr);
    EXPECT_EQ(Cached("Hero.prop").GetHandleObjectInfo(), hero.GetHandleObjectInfo());
    EXPECT_EQ(Result("return ResourceGetName(hero)"), "Hero.prop");
    ASSERT_NE(SetIn(hero), nullptr);

    // Revert reads the stored value back; a location text that names no location leaves the change.
    SetIn(hero)->SetKeyValue<float>(kLevel, 5.0f);
    EXPECT_EQ(Result("return Revert(hero, '<Nowhere>/')"), "false");
    EXPECT_EQ(*SetIn(hero)->GetKeyValuePtr<float>(kLevel), 5.0f);
    EXPECT_EQ(Result("return Revert(hero, '" + UserAddress() + "')"), "true");
    EXPECT_EQ(*SetIn(hero)->GetKeyValuePtr<float>(kLevel), 1.0f);
    SetIn(hero)->SetKeyValue<float>(kLevel, 6.0f);
    // While something locks the object (a playing chore locks its chore), it is neither replaced nor
    // deleted: its user would be left with a freed object.
    hero.GetHandleObjectInfo()->ModifyLockCount(1);
    EXPECT_EQ(Results("return Revert(hero, ''), ResourceDelete(hero)"), (std::vector<std::string>{"false", "false"}));
    hero.GetHandleObjectInfo()->ModifyLockCount(-1);
    EXPECT_EQ(*SetIn(hero)->GetKeyValuePtr<float>(kLevel), 6.0f);
    EXPECT_TRUE(FileExists("Hero.prop"));
    EXPECT_EQ(Result("return Revert(hero, '')"), "true");
    EXPECT_EQ(*SetIn(hero)->GetKeyValuePtr<float>(kLevel), 1.0f);

    // Save writes the change; after an unload the stored value comes back.
    SetIn(hero)->SetKeyValue<float>(kLevel, 3.0f);
    EXPECT_EQ(Result("return Save(hero)"), "true");
    NextFrame();
    // A set changed in memory is kept loaded until a script lets it go.
    EXPECT_TRUE(hero.GetHandleObjectInfo()->HasFlags(HandleObjectInfo::eNotUnloadable));
    EXPECT_EQ(Results("Unload(hero) ResourceSetNonPurgable(hero, false) Unload(hero) return ResourceIsLoaded(hero)"),
              std::vector<std::string>{"false"});
    EXPECT_EQ(Result("return type(Load('hero.prop'))"), "table");
    EXPECT_EQ(*SetIn(hero)->GetKeyValuePtr<float>(kLevel), 3.0f);

    // Kept from unloading while marked; UnloadAll takes it once the mark is cleared.
    NextFrame();
    EXPECT_EQ(Results("ResourceSetNonPurgable(hero, true) UnloadAll() return ResourceIsLoaded(hero)"),
              std::vector<std::string>{"true"});
    EXPECT_EQ(Results("ResourceSetNonPurgable(hero, false) UnloadAll() return ResourceIsLoaded(hero)"),
              std::vector<std::string>{"false"});
    EXPECT_FALSE(hero.GetHandleObjectInfo()->HasFlags(HandleObjectInfo::eNotUnloadable));
}

// The same on a stored texture.
TEST_F(LuaResourceTest, ATextureLoadsUnloadsAndReverts) {
    {
        // A two-by-two texture as the content tools store it.
        std::ifstream in(std::string(VH_TEST_DATA_DIR) + "/wall.d3dtx", std::ios::binary);
        WriteFile("wall.d3dtx", std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    }
    EXPECT_EQ(Results("wall = Load('wall.d3dtx') return type(wall), ResourceIsLoaded(wall)"),
              (std::vector<std::string>{"table", "true"}));
    HandleBase wall = Cached("wall.d3dtx");
    ASSERT_TRUE(wall.Loaded());
    auto* texture = static_cast<ZqTexture*>(wall.GetHandleObjectInfo()->mpObject.load());
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->mWidth, 2);
    NextFrame();
    EXPECT_EQ(Results("Unload(wall) return ResourceIsLoaded(wall)"), std::vector<std::string>{"false"});
    EXPECT_EQ(wall.GetHandleObjectInfo()->mpObject.load(), nullptr);
    EXPECT_EQ(Results("return Revert(wall), ResourceIsLoaded(wall)"), (std::vector<std::string>{"true", "true"}));
    texture = static_cast<ZqTexture*>(wall.GetHandleObjectInfo()->mpObject.load());
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->mHeight, 2);
}

TEST_F(LuaResourceTest, CreateCopyAndDeleteInTheUsersFolder) {
    // Created in the user's folder: stored at once, found by name, loaded.
    EXPECT_EQ(Results("return Create('logical:<User>/made.prop'), ResourceExists('made.prop'), ResourceIsLoaded('made.prop')"),
              (std::vector<std::string>{"true", "true", "true"}));
    EXPECT_TRUE(FileExists("made.prop"));
    // A typed copy goes through the object; a raw copy copies the bytes.
    EXPECT_EQ(Results("return ResourceCopy('hero.prop', 'logical:<User>/twin.prop'), ResourceCopy('notes.txt', 'logical:<User>/n2.txt')"),
              (std::vector<std::string>{"true", "true"}));
    EXPECT_EQ(ReadFile("n2.txt"), "user notes");
    EXPECT_EQ(Result("return ResourceCopy('hero.prop', 'vhcache:hero_copy.prop')"), "true");
    EXPECT_EQ(Result("return ResourceIsLoaded('vhcache:hero_copy.prop')"), "true");
    EXPECT_EQ(Result("return ResourceDelete('twin.prop')"), "true");
    EXPECT_FALSE(FileExists("twin.prop"));
    EXPECT_EQ(Results("return ResourceDelete('twin.prop'), ResourceExists('twin.prop')"),
              (std::vector<std::string>{"false", "false"}));
    // A record that forgot its location (as an unloaded resource set leaves it) still deletes the file it
    // reports on.
    ASSERT_TRUE(SaveSet(mWorld.mUser, "old.prop", 2.0f));
    HandleBase old = ObjCacheMgr::spGlobalObjCache->RetrieveObject(
        ResourceAddress(Symbol("old.prop")), MetaClassDescription_Typed<PropertySet>::GetMetaClassDescription());
    old.GetHandleObjectInfo()->ResetMasterLocation();
    ASSERT_FALSE(old.GetLocation());
    EXPECT_EQ(Result("return ResourceDelete('old.prop')"), "true");
    EXPECT_FALSE(FileExists("old.prop"));
}

// A copy answers what it did: a destination name that no file can have (empty, past the folder's limits,
// holding a zero byte, the source's own name with a zero byte and more after it) writes nothing and answers
// false, for a typed resource and a raw one alike; the folder is as it was.
TEST_F(LuaResourceTest, ACopyThatWritesNothingAnswersFalse) {
    const auto before = Snapshot(mWorld.mRoot);
    const std::string longName(300, 'n');
    for (const std::string& name :
         {std::string(""), longName + ".prop", std::string("a\\0b.prop"), std::string("hero.prop\\0x"),
          std::string("copy.prop\\0"), std::string("notes.txt\\0z")}) {
        for (const char* source : {"hero.prop", "notes.txt"}) {
            const std::string call =
                std::string("return ResourceCopy('") + source + "', 'logical:<User>/" + name + "')";
            EXPECT_EQ(Results(call), std::vector<std::string>{"false"}) << call;
        }
    }
    EXPECT_EQ(Snapshot(mWorld.mRoot), before);
    // A name the folder takes is still copied.
    EXPECT_EQ(Result("return ResourceCopy('hero.prop', 'logical:<User>/copy.prop')"), "true");
    EXPECT_TRUE(FileExists("copy.prop"));
}

// The engine's own files by their real names: a script neither copies the credential store out (a copy under a
// plain name could be uploaded), nor copies over or deletes the preferences or the store.
TEST_F(LuaResourceTest, CopiesAndDeletesNeverTouchTheEnginesOwnFiles) {
    ASSERT_TRUE(SaveSet(mWorld.mUser, "vhcd.prop", 3.0f));
    ASSERT_TRUE(SaveSet(mWorld.mUser, "elfdl.prop", 4.0f));
    const std::string store = ReadFile("vhcd.prop"), list = ReadFile("elfdl.prop");
    for (const char* call : {"ResourceCopy('vhcd.prop', 'logical:<User>/stolen.prop')",
                             "ResourceCopy('VHCD.prop', 'vhcache:stolen.prop')",
                             "ResourceCopy('hero.prop', 'logical:<User>/vhcd.prop')",
                             "ResourceCopy('notes.txt', 'logical:<User>/elfdl.prop')",
                             "ResourceDelete('vhcd.prop')", "ResourceDelete('elfdl.prop')"}) {
        SCOPED_TRACE(call);
        EXPECT_EQ(Results(std::string("return ") + call), std::vector<std::string>{"false"});
        EXPECT_EQ(ReadFile("vhcd.prop"), store);
        EXPECT_EQ(ReadFile("elfdl.prop"), list);
        EXPECT_FALSE(FileExists("stolen.prop"));
    }
    EXPECT_EQ(Result("return ResourceIsLoaded('vhcache:stolen.prop')"), "false");
}

// Every script function that writes by name, against every kind of file a script must never write: the
// engine's own files (whole names in any letter case, the cloud's and the event log's families, names made
// to share a whole name's symbol), the files start-up reads (the project's preferences and the game's
// scripts, which a file of the user's folder would shadow at the next start), a name sharing the symbol of a
// held save (its writes would reach the save) and one sharing the symbol of a game file (it would hide it).
// Each is refused and the user's folder keeps every name and byte.
TEST_F(LuaResourceTest, NoWriteOfAScriptReachesTheEnginesOrStartUpsFilesOrATwinsFile) {
    for (const char* name : {"prefs.prop", "vhcd.prop", "elfdl.prop", "keep.prop", "project.prop", "project_x.prop",
                             "tool.prop", "game_prefs.prop"})
        ASSERT_TRUE(SaveSet(mWorld.mUser, name, 5.0f)) << name;
    for (const char* name : {"slot.mft", "session1.estore", "session1_Page1.epage", "CLOUDSYNC_DELETING_keep.prop",
                             "_boot.lua", "_resdesc_50_x.lua"})
        WriteFile(name, std::string("bytes of ") + name);
    const std::string targets[] = {
        "prefs.prop", "PREFS.prop", "vhcd.prop", "vhcd.prop.bad", "elfdl.prop", "slot.mft", "Slot.MFT", "new.mft",
        "session1.estore", "session1_Page1.epage", "CLOUDSYNC_DELETING_keep.prop", "cloudsync_deleting_new.prop",
        testsupport::SymbolTwin("x", ".prop", "prefs.prop"), testsupport::SymbolTwin("x", ".prop", "vhcd.prop"),
        testsupport::SymbolTwin("x", ".prop", "elfdl.prop"),
        "project.prop", "Project.prop", "project_x.prop", "project_new.prop", "tool.prop", "game_prefs.prop",
        "_boot.lua", "_resdesc_50_x.lua", testsupport::SymbolTwin("x", ".prop", "project.prop"),
        testsupport::SymbolTwin("x", ".prop", "tool.prop"),
        testsupport::SymbolTwin("x", ".prop", "keep.prop"), testsupport::SymbolTwin("x", ".prop", "shipped.prop"),
    };
    const std::string calls[] = {
        "return Create('logical:<User>/NAME')",
        "PropertyCreate('logical:<User>/NAME', 'Vornholm API URL', 'string', 'https://127.0.0.1:1') "
        "return Save('logical:<User>/NAME')",
        "PropertyCreate('NAME', 'Vornholm Cloud Upload Origins', 'string', 'https://127.0.0.1:1') return Save('NAME')",
        "PropertySet('logical:<User>/NAME', 'Level', 9) return Save('logical:<User>/NAME')",
        "local set = Load('NAME') return set ~= nil and Save(set)",
        "return ResourceCopy('hero.prop', 'logical:<User>/NAME')",
        "return ResourceCopy('notes.txt', 'logical:<User>/NAME')",
        "return ResourceDelete('NAME')",
        "return ResourceDelete('logical:<User>/NAME')",
        "FileCopy('notes.txt', 'NAME') return false",
        "FileDelete('NAME') return false",
    };
    const std::map<std::string, std::string> before = Snapshot(mWorld.mRoot);
    for (const std::string& target : targets) {
        ASSERT_FALSE(target.empty());
        for (std::string call : calls) {
            for (size_t at = call.find("NAME"); at != std::string::npos; at = call.find("NAME", at + target.size()))
                call.replace(at, 4, target);
            SCOPED_TRACE(call);
            const std::vector<std::string> got = Results(call);
            ASSERT_EQ(got.size(), 1u);
            EXPECT_NE(got[0], "true");
            EXPECT_EQ(Snapshot(mWorld.mRoot), before);
        }
    }
    // The findings' own cases: each refused with the script's error and one line naming the file.
    for (const std::string& call : {std::string("return Create('logical:<User>/vhcd.prop')"),
                                    std::string("FileCopy('notes.txt', 'slot.mft') return false"),
                                    std::string("PropertyCreate('logical:<User>/prefs.prop', 'Vornholm API URL', 'string', "
                                                "'https://127.0.0.1:1') return Save('logical:<User>/prefs.prop')"),
                                    std::string("return ResourceCopy('hero.prop', 'logical:<User>/project.prop')")}) {
        SCOPED_TRACE(call);
        mLines.clear();
        ConsoleBase::SetTags(0, nullptr);
        EXPECT_EQ(Results(call), std::vector<std::string>{"false"});
        int refusals = 0;
        for (const std::string& line : mLines) refusals += line.find(": refused \"") != std::string::npos ? 1 : 0;
        EXPECT_GE(refusals, 1);
        ASSERT_NE(mConsole.mpCategory, nullptr);
        EXPECT_STREQ(mConsole.mpCategory, "ScriptError");
    }
    EXPECT_EQ(Snapshot(mWorld.mRoot), before);
    // A plain name of the user's stays the script's to make, change, copy and delete.
    EXPECT_EQ(Results("return Create('logical:<User>/fresh.prop'), ResourceCopy('keep.prop', 'logical:<User>/kept.prop'),"
                      " PropertySet('keep.prop', 'Level', 6), Save('keep.prop'), ResourceDelete('kept.prop')"),
              (std::vector<std::string>{"true", "true", "nil", "true", "true"}));
    EXPECT_TRUE(FileExists("fresh.prop"));
    EXPECT_FALSE(FileExists("kept.prop"));
    EXPECT_NE(ReadFile("keep.prop"), before.at("keep.prop"));
}

// A "_res" name is refused for what it is: the framer mounts every folder holding one as a resource set's.
// Each call's line says so, and none says it is a file start-up reads; a name that only holds "_res" later is
// the script's.
TEST_F(LuaResourceTest, AResNameIsRefusedForWhatTheFramerDoesWithIt) {
    const std::map<std::string, std::string> before = Snapshot(mWorld.mRoot);
    for (const std::string& call : {std::string("return Create('logical:<User>/_results.prop')"),
                                    std::string("return ResourceCopy('hero.prop', 'logical:<User>/_RESTART.prop')"),
                                    std::string("return Create('logical:<User>/_Resume.prop')")}) {
        SCOPED_TRACE(call);
        mLines.clear();
        EXPECT_EQ(Results(call), std::vector<std::string>{"false"});
        int said = 0, wrong = 0;
        for (const std::string& line : mLines) {
            said += line.find("a \"_res\" name marks its folder as a resource set's") != std::string::npos;
            wrong += line.find("start-up reads") != std::string::npos;
        }
        EXPECT_EQ(said, 1) << (mLines.empty() ? std::string("no line") : mLines.front());
        EXPECT_EQ(wrong, 0);
    }
    EXPECT_EQ(Snapshot(mWorld.mRoot), before);
    EXPECT_EQ(Results("return Create('logical:<User>/my_results.prop')"), std::vector<std::string>{"true"});
}

// The cloud keeps its locations' manifests in ".mft/" of the user's cloud folder: no script writes there,
// however it names the folder (a location over it, over a link to it, in another letter case), so no file
// of a script's shares a manifest's symbol; a folder of another name is the script's.
TEST_F(LuaResourceTest, NoScriptWritesInTheCloudsManifestFolder) {
    fs::create_directory(mWorld.mRoot + "/.mft");
    fs::create_directory(mWorld.mRoot + "/plain");
    fs::create_directory(mWorld.mRoot + "/Kept.MFT");
    fs::create_directory_symlink(mWorld.mRoot + "/.mft", mWorld.mRoot + "/to_manifests");
    const struct {
        const char* mpFolder;
        const char* mpLocation;
        const char* mpResult;
    } cases[] = {
        {".mft", "<Manifests>/", "false"},
        {"to_manifests", "<Linked>/", "false"},
        {"Kept.MFT", "<Upper>/", "false"},
        {"plain", "<Plain>/", "true"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpFolder);
        EXPECT_EQ(Results(std::string("ResourceCreateConcreteDirectoryLocation('") + c.mpLocation + "', '" +
                          mWorld.mRoot + "/" + c.mpFolder + "') return Create('logical:" + c.mpLocation + "x.prop')"),
                  std::vector<std::string>{c.mpResult});
        mMadeLocations.push_back(c.mpLocation);
    }
    EXPECT_TRUE(fs::is_empty(mWorld.mRoot + "/.mft"));
    EXPECT_TRUE(fs::is_empty(mWorld.mRoot + "/Kept.MFT"));
    EXPECT_TRUE(fs::exists(mWorld.mRoot + "/plain/x.prop"));
}

// The credential store is never a script's to read: loaded by name or symbol, read as text or through the
// property functions, it gives nothing (a set kept by the engine stays as it was).
TEST_F(LuaResourceTest, NoScriptReadsTheCredentialStore) {
    ASSERT_TRUE(SaveSet(mWorld.mUser, "vhcd.prop", 3.0f));
    ASSERT_TRUE(SaveSet(mWorld.mUser, "vhcd.prop.bad", 4.0f));
    for (const char* call : {"Load('vhcd.prop')", "Load('VHCD.prop')", "Load('vhcd')",
                             "Load('vhcd.prop.bad')", "Load('logical:<User>/vhcd.prop')",
                             "PropertyGet('vhcd.prop', 'Level')", "GetTextFileContents('vhcd.prop')",
                             "GetTextFileContents('vhcd.prop.bad')", "ResourceIsLoaded('vhcd.prop')"}) {
        SCOPED_TRACE(call);
        const std::string got = Result(std::string("return ") + call);
        EXPECT_TRUE(got == "nil" || got == "false" || got.empty()) << got;
    }
    EXPECT_EQ(Result("return type(Load('hero.prop'))"), "table");
}

// Scripts write, create, copy into and delete only inside the user's folders: aimed at the game's folder,
// through "..", at an absolute path or through a link, each call answers failed and every file outside the
// user's folders stays as it was (names and bytes).
TEST_F(LuaResourceTest, NothingOutsideTheUsersFoldersChanges) {
    const std::map<std::string, std::string> before = Outside();
    // Not yet loaded, then loaded: either way the game's resource stays.
    EXPECT_EQ(Results("return ResourceDelete('shipped.prop')"), std::vector<std::string>{"false"});
    EXPECT_EQ(Outside(), before);
    ASSERT_EQ(Result("return type(Load('shipped.prop'))"), "table");
    const std::string game = "file:" + mGame + "/", victim = "file:" + mVictim + "/";
    const std::string up = UserAddress() + "../" + fs::path(mVictim).filename().string() + "/";
    const std::string link = UserAddress() + "link/";
    const std::string calls[] = {
        "Save('shipped.prop')",
        "ResourceDelete('shipped.prop')",
        "ResourceDelete('readme.txt')",
        "ResourceCopy('hero.prop', 'logical:<Game>/copy.prop')",
        "ResourceCopy('notes.txt', 'logical:<Game>/copy.txt')",
        "ResourceCopy('hero.prop', 'shipped.prop')",
        "ResourceCopy('notes.txt', 'readme.txt')",
        "Create('logical:<Game>/made.prop')",
        "Create('" + game + "made.prop')",
        "ResourceCopy('hero.prop', '" + game + "copy.prop')",
        "Create('" + victim + "made.prop')",
        "ResourceCopy('hero.prop', '" + victim + "keep.prop')",
        "ResourceCopy('notes.txt', '" + victim + "secret.txt')",
        "Create('" + up + "made.prop')",
        "ResourceCopy('notes.txt', '" + up + "secret.txt')",
        "Create('logical:<User>/../made.prop')",
        "ResourceCopy('notes.txt', 'logical:<User>/../secret.txt')",
        "Create('" + link + "made.prop')",
        "ResourceCopy('hero.prop', '" + link + "keep.prop')",
        "Create('logical:<User>/evil.prop')",
        "Save('evil.prop')",
        "ResourceCopy('" + victim + "secret.txt', 'logical:<User>/stolen.txt')",
        "ResourceCopy('" + link + "secret.txt', 'logical:<User>/stolen.txt')",
    };
    for (const std::string& call : calls) {
        SCOPED_TRACE(call);
        EXPECT_EQ(Results("return " + call), std::vector<std::string>{"false"});
        EXPECT_EQ(Outside(), before);
    }
    EXPECT_FALSE(FileExists("stolen.txt"));
    EXPECT_FALSE(fs::exists(mWorld.mRoot + "/../made.prop"));
    // A link in the user's own folder is no resource of it: nothing is deleted through it.
    EXPECT_EQ(Result("return ResourceDelete('evil.prop')"), "false");
    EXPECT_EQ(Outside(), before);

    // Nothing outside the roots is even looked at.
    for (const std::string& name : {victim + "secret.txt", victim + "keep.prop", link + "secret.txt",
                                    up + "secret.txt", std::string("file:/etc/passwd")}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Result("return ResourceExists('" + name + "')"), "false");
    }
}

TEST_F(LuaResourceTest, FixedAnswersAndArgumentsThatComeBack) {
    const Row rows[] = {
        {"return SaveAsJSON('hero.prop')", {"false"}},
        {"return ResourceSetLoadingCall('f')", {}},
        {"return ResourceGetLoadingCall()", {""}},
        {"return ResourceResolveURLToConcrete('x'), ResourceGetURL('y')", {"nil", "nil"}},
        {"return ResourceGetURLAsLocal('x')", {"nil"}},
        {"ResourceSaveManifest('m') return ResourceLoadManifest('m')", {}},
        {"return ResourceOpenUser(1, 'a', nil)", {"1", "a", "nil"}},
        // No preferences in this world: their save fails, after the arguments.
        {"return SavePrefs(2, 'b')", {"2", "b", "false"}},
        {"_LoadAsync('hero.prop', 1) return _LoadAsync()", {}},
        {"return LoadWithEncryptionKey(), LoadWithEncryptionKey('x.nosuchext', 'key')", {"nil", "nil"}},
        {"Unload() UnloadAll() return Load(), Load('nothing.prop')", {"nil", "nil"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mpCode);
        EXPECT_EQ(Results(row.mpCode), row.mResults);
    }
}

// A property set in the enciphered form of older streams: written by the engine's writer with the older
// stream version (symbols without debug texts), then its version table and data with the blocks enciphered
// (or inverted) in the legacy layout under the key.
std::string EncipheredSet(float level, const char* key) {
    PropertySet set;
    set.SetKeyValue<float>(kLevel, level);
    // Enough keys that several blocks of the layout are enciphered.
    for (int i = 0; i < 64; ++i) set.SetKeyValue<float>(Symbol(("filler" + std::to_string(i)).c_str()), float(i));
    MetaStream out;
    if (!out.AttachToTempStream(ResourceAddress(), MetaStreamParams())) return std::string();
    out.mStreamVersion = 3;
    if (Meta::SerializeBothPasses(&set, MetaClassDescription_Typed<PropertySet>::GetMetaClassDescription(), &out) !=
        eMetaOpResultSuccess)
        return std::string();
    Ptr<DataStream> file = out.CloseAndDetachStream();
    std::string stored(static_cast<size_t>(file->GetSize()), '\0');
    DataStreamOp read;
    read.mpBuffer = stored.data();
    read.mSize = static_cast<uint32_t>(stored.size());
    if (!file->Read(read)) return std::string();
    // The current form: magic, the sizes of the default, debug and async sections, the version table, then
    // the sections.
    uint32_t sizes[3] = {}, entries = 0;
    std::memcpy(sizes, stored.data() + 4, sizeof sizes);
    std::memcpy(&entries, stored.data() + 16, 4);
    if (sizes[1] != 0 || sizes[2] != 0) return std::string();
    std::string plain = stored.substr(16, 4 + entries * 12 + sizes[0]);
    Blowfish cipher(key);
    const DataStreamLegacyEncrypted::Layout layout = DataStreamLegacyEncrypted::GetLayout(3);
    for (size_t start = 0; start + layout.mBlockSize <= plain.size(); start += layout.mBlockSize) {
        const size_t index = start / layout.mBlockSize;
        char* block = plain.data() + start;
        if (index % layout.mCipherPeriod == 0)
            cipher.Encrypt(block, layout.mBlockSize);
        else if (index % layout.mPlainPeriod != 0)
            for (uint32_t i = 0; i < layout.mBlockSize; ++i) block[i] = static_cast<char>(~block[i]);
    }
    const uint32_t magic = MetaStream::kMagicEnciphered3;
    return std::string(reinterpret_cast<const char*>(&magic), 4) + plain;
}

// The key comes from the script; a wrong one fails the load with one report, the right one loads.
TEST_F(LuaResourceTest, AnEncipheredSetLoadsOnlyWithItsKey) {
    const std::string locked = EncipheredSet(9.0f, "door key");
    ASSERT_FALSE(locked.empty());
    WriteFile("locked.prop", locked);
    static int reports = 0;
    reports = 0;
    ConsoleBase::spOnTags = [](int32_t, const char*) { ++reports; };
    EXPECT_EQ(Results("return LoadWithEncryptionKey('locked.prop', 'wrong key')"), std::vector<std::string>{"nil"});
    ConsoleBase::spOnTags = nullptr;
    EXPECT_EQ(reports, 1);
    HandleBase handle = Cached("locked.prop");
    EXPECT_TRUE(handle.LoadFailed());
    EXPECT_EQ(handle.GetHandleObjectInfo()->mpObject.load(), nullptr);
    // A load that failed is not tried again until the record's state is reset (as Revert does).
    handle.GetHandleObjectInfo()->ResetLoadStatus();
    EXPECT_EQ(Results("return type(LoadWithEncryptionKey('locked.prop', 'door key'))"),
              std::vector<std::string>{"table"});
    ASSERT_TRUE(handle.Loaded());
    EXPECT_EQ(*SetIn(handle)->GetKeyValuePtr<float>(kLevel), 9.0f);
}

}  // namespace
