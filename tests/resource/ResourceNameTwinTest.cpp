// Names made to share another name's symbol, the key a folder finds a file by, against the folder layer: the
// judgement itself, and a folder that never lists, makes or replaces a file through such a name, whatever
// its caller (a save, a copy, a download, a script).
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "../support/LocationSupport.h"
#include "../support/SymbolTwin.h"
#include "TestLocations.h"
#include "resource/ResourceDirectory.h"
#include "resource/ResourceFolderRoots.h"
#include "stream/DataStreamFactory.h"

namespace resourcenametwin {
namespace {

using testsupport::SymbolTwin;

class NameTwinFolder : public FolderLocationTest {
protected:
    void Put(const std::string& name, const std::string& text) const {
        FILE* file = std::fopen(Path(name).c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
    }
    std::map<std::string, std::string> Snapshot() const {
        std::map<std::string, std::string> files;
        for (const char* name : mKnown) {
            FILE* file = std::fopen(Path(name).c_str(), "rb");
            if (file == nullptr) continue;
            std::string bytes;
            for (int c; (c = std::fgetc(file)) != EOF;) bytes += static_cast<char>(c);
            std::fclose(file);
            files[name] = bytes;
        }
        return files;
    }
    std::vector<const char*> mKnown;
};

TEST(ResourceNameTwin, TheJudgementGoesByTheSymbol) {
    const std::string prefsTwin = SymbolTwin("save", ".bundle", "prefs.prop");
    const struct {
        std::string name;
        std::string held;
        bool mayTake;
    } cases[] = {
        {"game.sav", "", true},
        {"game.sav", "game.sav", true},
        {"GAME.SAV", "game.sav", true},                         // letter case aside, the held file itself
        {SymbolTwin("x", ".sav", "game.sav"), "game.sav", false},  // another text of a held symbol
        {"prefs.prop", "", true},                              // the engine's file itself: its text decides elsewhere
        {"PREFS.PROP", "prefs.prop", true},
        {prefsTwin, "", false},  // a twin of an engine file, held or not
        {prefsTwin, "prefs.prop", false},
        {SymbolTwin("x", ".sav", "vhcd.prop"), "", false},
        {SymbolTwin("x", ".sav", "VHCD.PROP.BAD"), "", false},
        {SymbolTwin("x", ".sav", "elfdl.prop"), "", false},
        {std::string("prefs.prop\0x", 12), "", false},  // the symbol stops at the NUL: prefs.prop's
    };
    for (const auto& c : cases)
        EXPECT_EQ(ResourceConcreteLocation::MayTakeNameHeldAs(String(c.name.data(), c.name.size()),
                                                             String(c.held.c_str())),
                  c.mayTake)
            << c.name << " held as " << c.held;
    EXPECT_TRUE(ResourceConcreteLocation::IsEngineFileSymbol(Symbol("Vhcd.Prop")));
    EXPECT_FALSE(ResourceConcreteLocation::IsEngineFileSymbol(Symbol("game.sav")));
}

// The one table of the engine's files: whole names and their twins by symbol, the families by text, letter
// case aside; names that only resemble them are the user's.
TEST(EngineFileTable, WholeNamesBySymbolFamiliesByText) {
    const struct {
        std::string name;
        bool engine;
    } cases[] = {
        {"prefs.prop", true}, {"Vhcd.Prop", true}, {"vhcd.prop.bad", true}, {"ELFDL.prop", true},
        {SymbolTwin("x", ".sav", "elfdl.prop"), true}, {"slot.mft", true}, {"Slot.MFT", true},
        {"session1.estore", true}, {"session1_Page2.EPAGE", true}, {"CLOUDSYNC_DELETING_game.sav", true},
        {"cloudsync_deleting_x", true}, {"game.sav", false}, {"mft", false}, {"x.mft.sav", false},
        {"x.estor", false}, {"CLOUDSYNC_DELETIN", false}, {"my_CLOUDSYNC_DELETING_x", false}, {"", false},
        {std::string("slot.mft\0.sav", 13), true}, {std::string("game.sav\0.mft", 13), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ResourceConcreteLocation::IsEngineFileName(String(c.name.c_str())), c.engine) << c.name;
        EXPECT_EQ(ResourceConcreteLocation::IsEngineFileName(c.name.data(), c.name.size()), c.engine) << c.name;
    }
}

// Through a twin's name nothing is made, emptied or replaced, and the held file keeps its bytes; an engine
// file's twin found on disk is not listed (so it is never found in the engine file's place).
TEST_F(NameTwinFolder, AFolderNeverReachesAFileThroughATwinsName) {
    const std::string saveTwin = SymbolTwin("x", ".sav", "game.sav");
    const std::string prefsTwin = SymbolTwin("x", ".sav", "prefs.prop");
    const std::string storeTwin = SymbolTwin("x", ".sav", "vhcd.prop");
    mKnown = {"game.sav", "prefs.prop", saveTwin.c_str(), prefsTwin.c_str(), storeTwin.c_str()};
    Put("game.sav", "my save");
    Put("prefs.prop", "PREFS");
    Put(storeTwin, "left by an older build");
    Ptr<ResourceDirectory> folder = ResourceDirectory::Create(String(mRoot.c_str()), false);
    ASSERT_TRUE(folder);
    EXPECT_FALSE(folder->HasResource(Symbol("vhcd.prop"), nullptr)) << "the store's twin is not listed";
    EXPECT_EQ(folder->GetResourceName(Symbol("prefs.prop")), String("prefs.prop"));
    const auto before = Snapshot();

    std::string bytes = "SERVER BYTES";
    for (const std::string& name : {saveTwin, prefsTwin, storeTwin}) {
        EXPECT_FALSE(folder->CreateResource(String(name.c_str()), eResourceAccess_Write)) << name;
        Ptr<DataStream> source = DataStreamFactory::CreateMemoryStream(Symbol("source"), bytes.data(), bytes.size());
        EXPECT_FALSE(folder->ReplaceResource(String(name.c_str()), *source, bytes.size())) << name;
        String tempPath;
        EXPECT_FALSE(folder->CreateReplacement(String(name.c_str()), tempPath)) << name;
        const Symbol other(name == saveTwin ? "prefs.prop" : "game.sav");
        EXPECT_FALSE(folder->CopyResource(other, String(name.c_str()), true)) << name;
        EXPECT_EQ(Snapshot(), before) << name;
    }
    // A replacement made for the file itself is not committed under a twin's name.
    String tempPath;
    Ptr<DataStream> temp = folder->CreateReplacement(String("game.sav"), tempPath);
    ASSERT_TRUE(temp);
    temp = nullptr;
    EXPECT_FALSE(folder->CommitReplacement(tempPath, String(saveTwin.c_str())));
    EXPECT_EQ(Snapshot(), before);

    // The held file under its own name, in any letter case, is written as before.
    Ptr<DataStream> source = DataStreamFactory::CreateMemoryStream(Symbol("source"), bytes.data(), bytes.size());
    EXPECT_TRUE(folder->ReplaceResource(String("GAME.SAV"), *source, bytes.size()));
    auto after = Snapshot();
    EXPECT_EQ(after["game.sav"], bytes);
    after["game.sav"] = before.at("game.sav");
    EXPECT_EQ(after, before);
}

// The engine's own files are written only by their writers: without an EngineFileWriter of the file's kind
// every road that writes by name or by symbol (make, replace, copy onto, open for writing, empty, delete) is
// refused and the file keeps its bytes; with it, the same calls go through. They are read only by their own
// code: without a reader (or writer) of the kind the folder neither finds, lists, describes nor opens them.
TEST_F(NameTwinFolder, TheEnginesFilesAreWrittenOnlyByTheirWritersAndReadOnlyByTheirCode) {
    const struct {
        const char* name;
        uint32_t kind;
    } files[] = {
        {"prefs.prop", EngineFileWriter::kPreferences},   {"vhcd.prop", EngineFileWriter::kCredentials},
        {"vhcd.prop.bad", EngineFileWriter::kCredentials}, {"elfdl.prop", EngineFileWriter::kDeleteList},
        {"log.estore", EngineFileWriter::kEventStorage},  {"log_Page1.epage", EngineFileWriter::kEventStorage},
        {"slot.mft", EngineFileWriter::kCloud},           {"CLOUDSYNC_DELETING_a.txt", EngineFileWriter::kCloud},
    };
    Put("source.txt", "SOURCE");
    mKnown = {"source.txt"};
    for (const auto& file : files) {
        Put(file.name, "ENGINE");
        mKnown.push_back(file.name);
    }
    Ptr<ResourceDirectory> folder = ResourceDirectory::Create(String(mRoot.c_str()), false);
    ASSERT_TRUE(folder);
    for (const auto& file : files) {
        SCOPED_TRACE(file.name);
        const String name(file.name);
        const Symbol symbol(file.name);
        const auto before = Snapshot();
        const auto writes = [&] {
            int done = 0;
            std::string bytes = "OTHER";
            Ptr<DataStream> source = DataStreamFactory::CreateMemoryStream(Symbol("source"), bytes.data(), bytes.size());
            done += folder->ReplaceResource(name, *source, bytes.size()) ? 1 : 0;
            done += folder->CopyResource(Symbol("source.txt"), name, true) ? 1 : 0;
            done += folder->OpenResource(symbol, eResourceAccess_Write, eResourceOpen_Existing) ? 1 : 0;
            done += folder->OpenResource(symbol, eResourceAccess_Read, eResourceOpen_CreateOrEmpty) ? 1 : 0;
            done += folder->CreateResource(name, eResourceAccess_Write) ? 1 : 0;
            done += folder->DeleteResource(symbol) ? 1 : 0;
            return done;
        };
        EXPECT_EQ(writes(), 0);
        EXPECT_EQ(Snapshot(), before);
        const auto reads = [&] {
            int done = 0;
            Set<String> names;
            ResourceInfo info;
            done += folder->OpenResource(symbol, eResourceAccess_Read, eResourceOpen_Existing) ? 1 : 0;
            done += folder->HasResource(symbol, nullptr) ? 1 : 0;
            done += folder->GetResourceInfo(symbol, info) ? 1 : 0;
            done += folder->GetResourceNames(names, nullptr) && names.count(name) ? 1 : 0;
            done += folder->GetAccess(symbol) != eResourceAccess_None ? 1 : 0;
            return done;
        };
        EXPECT_EQ(reads(), 0);
        EXPECT_TRUE(folder->HasResource(Symbol("source.txt"), nullptr));
        {
            const EngineFileReader other(EngineFileWriter::kAll & ~file.kind);
            EXPECT_EQ(reads(), 0);
        }
        {
            const EngineFileReader reader(file.kind);
            EXPECT_EQ(reads(), 5);
            EXPECT_EQ(writes(), 0);
            EXPECT_EQ(Snapshot(), before);
        }
        {
            // Another kind's writer is no writer of this file.
            const EngineFileWriter other(EngineFileWriter::kAll & ~file.kind);
            EXPECT_EQ(writes(), 0);
            EXPECT_EQ(Snapshot(), before);
        }
        {
            const EngineFileWriter writer(file.kind);
            EXPECT_EQ(reads(), 5);
            EXPECT_EQ(writes(), 6);
        }
        EXPECT_EQ(EngineFileWriter::Held(), 0u);
        EXPECT_EQ(EngineFileReader::Held(), 0u);
    }
}

// The folder's by-name roads take the caller's text and judge it themselves: given another text of a held
// file's symbol they open nothing for writing and delete nothing; given the file's own text (letter case
// aside) they do. Where scripts and servers write (under a writable root) the folder makes, replaces and
// writes no file start-up reads; elsewhere it does.
TEST_F(NameTwinFolder, TheFolderJudgesTheCallersTextAndTheStartUpNames) {
    Put("game.sav", "my save");
    Put("_boot.lua", "boot");
    mKnown = {"game.sav", "_boot.lua"};
    Ptr<ResourceDirectory> folder = ResourceDirectory::Create(String(mRoot.c_str()), false);
    ASSERT_TRUE(folder);
    const auto before = Snapshot();
    const String twin(SymbolTwin("x", ".sav", "game.sav").c_str());
    EXPECT_FALSE(folder->OpenResourceNamed(twin, eResourceAccess_Write, eResourceOpen_Existing));
    EXPECT_FALSE(folder->OpenResourceNamed(twin, eResourceAccess_Read, eResourceOpen_CreateOrEmpty));
    EXPECT_FALSE(folder->OpenResourceNamed(twin, eResourceAccess_Read, eResourceOpen_Existing));
    EXPECT_FALSE(folder->DeleteResourceNamed(twin));
    EXPECT_EQ(Snapshot(), before);
    EXPECT_TRUE(folder->OpenResourceNamed(String("GAME.SAV"), eResourceAccess_Write, eResourceOpen_Existing));

    const auto startUpWrites = [&] {
        int done = 0;
        String temp;
        done += folder->CreateResource(String("_resdesc_1_x.lua"), eResourceAccess_Write) ? 1 : 0;
        done += folder->OpenResource(Symbol("_boot.lua"), eResourceAccess_Write, eResourceOpen_Existing) ? 1 : 0;
        if (folder->CreateReplacement(String("menu.lua"), temp)) ++done;
        ResourceDirectory::DiscardReplacement(temp);
        return done;
    };
    ASSERT_TRUE(ResourceFolderRoots::Add(String(mRoot.c_str()), ResourceFolderRoots::Use::kWrite));
    EXPECT_EQ(startUpWrites(), 0);
    EXPECT_EQ(Snapshot(), before);
    ResourceFolderRoots::Clear();
    EXPECT_EQ(startUpWrites(), 3);
    EXPECT_TRUE(folder->DeleteResourceNamed(String("Game.Sav")));
}

// A replacement begun by an engine file's writer is put in place only while a writer of its kind says so:
// the commit of a later completion that lost its writer removes the temporary file and leaves the file.
TEST_F(NameTwinFolder, AnEngineFilesReplacementCommitsOnlyUnderItsWriter) {
    Put("vhcd.prop", "STORE");
    mKnown = {"vhcd.prop"};
    Ptr<ResourceDirectory> folder = ResourceDirectory::Create(String(mRoot.c_str()), false);
    ASSERT_TRUE(folder);
    const auto before = Snapshot();
    for (const uint32_t committer : {0u, uint32_t(EngineFileWriter::kAll & ~EngineFileWriter::kCredentials)}) {
        String temp;
        {
            const EngineFileWriter writer(EngineFileWriter::kCredentials);
            Ptr<DataStream> stream = folder->CreateReplacement(String("vhcd.prop"), temp);
            ASSERT_TRUE(stream);
            const char bytes[] = "PLANTED";
            DataStreamOp op;
            op.mpBuffer = const_cast<char*>(bytes);
            op.mSize = sizeof bytes - 1;
            ASSERT_TRUE(stream->Write(op));
        }
        const EngineFileWriter other(committer);
        EXPECT_FALSE(folder->CommitReplacement(temp, String("vhcd.prop")));
        EXPECT_EQ(Snapshot(), before);
        EXPECT_FALSE(std::ifstream(temp.c_str()).good()) << "the temporary file stays";
    }
}

// A save that names its file writes that file, never the file the location holds under the same symbol for
// another text: the road of SaveGame's bundle and of an event log's storage.
TEST_F(NameTwinFolder, ASaveByTextNeverWritesTheHeldFileOfItsSymbol) {
    mKnown = {"game.sav"};
    Put("game.sav", "my save");
    Ptr<ResourceConcreteLocation> location =
        ResourceLocationFactory::CreateDirectory(Symbol("<TwinSave>/"), String(mRoot.c_str()), false);
    ASSERT_TRUE(location);
    const auto before = Snapshot();
    const std::string twin = SymbolTwin("x", ".sav", "game.sav");
    std::string bytes = "OTHER";
    Ptr<DataStream> source = DataStreamFactory::CreateMemoryStream(Symbol("source"), bytes.data(), bytes.size());
    EXPECT_FALSE(ResourceLocationUtil::WriteResource(location, String(twin.c_str()), *source, bytes.size()));
    EXPECT_EQ(Snapshot(), before);
    EXPECT_TRUE(ResourceLocationUtil::WriteResource(location, String("Game.Sav"), *source, bytes.size()));
    EXPECT_EQ(Snapshot().at("game.sav"), bytes);
    testsupport::DeleteLocation(location);
}

}  // namespace
}  // namespace resourcenametwin
