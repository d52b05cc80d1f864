// A hostile back end that names files made to share another file's symbol, the key a folder finds a file by,
// with "<CloudUser>/" over the user folder itself as the Linux shell has it. Each name fits the location's
// mask ("game*.sav") and passes every test of its text; its symbol is that of one of the engine's own files
// (present or not), of a file outside the mask, or of a file the location records. Every such answer, and
// every answer naming one symbol twice, is refused whole with its error: no file of the user folder changes
// and nothing is transferred. The transfers and deletions refuse such names by themselves too.
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "CloudFixture.h"
#include "../support/SymbolTwin.h"
#include "foundation/text/StringMask.h"
#include "jobs/MainThreadActions.h"

namespace symboltwincloud {
namespace {

using FM = NetworkCloudSyncFileManager;
using nettest::FolderSnapshot;
using testsupport::SymbolTwin;

const char kServerBytes[] = "SERVER-CHOSEN BYTES";

// A save of the location's mask whose symbol is the target's.
std::string SaveTwinOf(const std::string& target) {
    return SymbolTwin("game", ".sav", target);
}

class SymbolTwinCloud : public nettest::UserFolderCloudFixture {
protected:
    void SetUp() override {
        UserFolderCloudFixture::SetUp();
        // "vhcd.prop.bad" and "elfdl.prop" are not there: a twin of an engine file is refused all the same.
        StartCloud({{"game.sav", "my save"},
                    {"prefs.prop", "ORIGINAL PREFS"},
                    {"vhcd.prop", "ORIGINAL CREDENTIAL STORE"},
                    {"notes.txt", "outside the mask"},
                    {"session_1.estore", "EVENTS"},
                    {"session_1_Page0.epage", "PAGE"},
                    {"other.mft", "{}"}});
        mServer.Route("/evil", nettest::Answer(200, kServerBytes));
        mServer.Route("/put", nettest::Answer(200, ""));
    }

    using UserFolderCloudFixture::Sync;
    // A synchronization of the location "slot" over "game*.sav" whose "Sync" answer holds these entries.
    bool Sync(const std::string& files, int count) {
        Set<String> masks;
        masks.insert(String("game*.sav"));
        return Sync(masks, "[" + files + "]", count);
    }
    // What an entry of the action carries: a bounded download from the back end, an upload to it.
    std::string Extra(const std::string& action) const {
        if (action == "download")
            return ",\"serverhash\":\"" + nettest::Md5(kServerBytes) + "\",\"serversize\":19,\"downloadurl\":\"" +
                   mServer.Url("/evil") + "\"";
        if (action == "upload") return ",\"uploadurl\":\"" + mServer.Url("/put") + "\"";
        return "";
    }
    int RequestsTo(const std::string& target) const {
        int n = 0;
        for (const auto& request : mServer.Requests()) n += request.target == target ? 1 : 0;
        return n;
    }
};

TEST(SymbolTwinSolver, MakesANameOfTheShapeWithTheTargetsSymbol) {
    for (const char* target : {"prefs.prop", "vhcd.prop", "VHCD.PROP.BAD", "elfdl.prop", "a"}) {
        const std::string twin = SaveTwinOf(target);
        ASSERT_FALSE(twin.empty()) << target;
        EXPECT_EQ(Symbol(twin.c_str()), Symbol(target)) << twin;
        EXPECT_EQ(twin.rfind("game", 0), 0u);
        EXPECT_EQ(twin.substr(twin.size() - 4), ".sav");
        EXPECT_TRUE(StringMask(String("game*.sav")) == String(twin.c_str()));
    }
}

// "delete", "download" and "upload" of a twin of every engine file, of a file outside the mask and of the
// recorded save; the recorded save's twin beside the save itself (one symbol twice). Each answer is
// refused whole: the folder is as it was, nothing is downloaded or uploaded, and no commit follows.
TEST_F(SymbolTwinCloud, AnswersNamingATwinAreRefusedWhole) {
    const auto before = FolderSnapshot(mRoot);
    int answers = 0;
    for (const char* target : {"prefs.prop", "vhcd.prop", "vhcd.prop.bad", "elfdl.prop", "session_1.estore",
                               "session_1_Page0.epage", "other.mft", "notes.txt", "game.sav"}) {
        const std::string twin = SaveTwinOf(target);
        ASSERT_FALSE(twin.empty()) << target;
        for (const char* action : {"delete", "download", "upload"}) {
            const std::string what = std::string(action) + " of the twin of " + target;
            ASSERT_TRUE(Sync(Entry("game.sav", "noaction") + "," + Entry(twin, action, Extra(action)), 2)) << what;
            ++answers;
            EXPECT_TRUE(mFailed[0]) << what;
            EXPECT_EQ(mDetails[0], "ParseError") << what;
            EXPECT_EQ(FolderSnapshot(mRoot), before) << what;
        }
    }
    // The recorded save's twin alone would be a second record of one file.
    ASSERT_TRUE(Sync(Entry(SaveTwinOf("game.sav"), "delete"), 1));
    ++answers;
    EXPECT_EQ(mDetails[0], "ParseError");
    // Two new names of one symbol, neither of them held.
    const std::string first = SymbolTwin("game", ".sav", "gamex.sav");
    const std::string second = SymbolTwin("gameb", ".sav", "gamex.sav");
    ASSERT_NE(first, second);
    ASSERT_TRUE(Sync(Entry(first, "download", Extra("download")) + "," + Entry(second, "download", Extra("download")), 2));
    ++answers;
    EXPECT_EQ(mDetails[0], "ParseError");

    EXPECT_EQ(FolderSnapshot(mRoot), before);
    EXPECT_EQ(RequestsTo(kSyncPath), answers);  // no commit followed any of them
    EXPECT_EQ(RequestsTo("/evil"), 0);
    EXPECT_EQ(RequestsTo("/put"), 0);
}

// The locations' manifests are kept in a folder of their own (".mft/" in the user's cloud folder), where no
// file of a script's or a server's stands. A file sharing the symbol of a manifest not written yet (this
// location's before its first commit, another location's), made beside the files as a script's Create or
// copy could, or downloaded by an answer, no longer stops a first synchronization: the commit stores the
// manifest and the file keeps its bytes.
TEST_F(SymbolTwinCloud, AFileSharingAManifestsSymbolStopsNoFirstSynchronization) {
    const std::string planted = SaveTwinOf("slot.mft");
    ASSERT_FALSE(planted.empty());
    nettest::CloudFixture::WriteIn(mCloudUser, planted, "a script's file");
    const std::string downloaded = SaveTwinOf("second.mft");
    ASSERT_FALSE(downloaded.empty());
    ASSERT_TRUE(Sync(Entry("game.sav", "noaction") + "," + Entry(downloaded, "download", Extra("download")), 2));
    EXPECT_FALSE(mFailed[0]) << mDetails[0];
    EXPECT_TRUE(FileExists(".mft/slot.mft"));
    EXPECT_FALSE(FileExists("slot.mft"));
    EXPECT_EQ(ReadFile(planted), "a script's file");
    EXPECT_EQ(ReadFile(downloaded), kServerBytes);
}

// Below the answer's judgement, the transfers and deletions refuse a name that reaches another file by its
// symbol before anything is sent or touched; a plain name still goes through.
TEST_F(SymbolTwinCloud, TransfersAndDeletionsRefuseANameThatReachesAnotherFile) {
    const auto before = FolderSnapshot(mRoot);
    for (const char* target : {"prefs.prop", "vhcd.prop", "elfdl.prop", "notes.txt"}) {
        const String twin(SaveTwinOf(target).c_str());
        Map<String, String> headers;
        Http::Response fetched;
        EXPECT_FALSE(Http::FetchResource(String(mServer.Url("/evil").c_str()), mCloudUser, twin, 19, headers, fetched,
                                         nullptr, nullptr))
            << target;
        EXPECT_EQ(fetched.mError, String("Http Name Refused")) << target;
        Http::Response pushed;
        EXPECT_FALSE(Http::PushResource(String(mServer.Url("/put").c_str()), mCloudUser, twin, 14, headers, pushed,
                                        nullptr, nullptr))
            << target;
        EXPECT_EQ(pushed.mError, String("Http Name Refused")) << target;
        EXPECT_FALSE(FM::DeleteResource(mCloudUser, twin)) << target;
        nettest::CloudFixture::WriteIn(mSpace, "staged", kServerBytes);
        EXPECT_FALSE(FM::MoveResource(mSpace, Symbol("staged"), mCloudUser, twin, true)) << target;
        mSpace->Delete(Symbol("staged"));
        EXPECT_EQ(FolderSnapshot(mRoot), before) << target;
    }
    EXPECT_EQ(RequestsTo("/evil"), 0);
    EXPECT_EQ(RequestsTo("/put"), 0);

    Map<String, String> headers;
    Http::Response fetched;
    EXPECT_TRUE(Http::FetchResource(String(mServer.Url("/evil").c_str()), mCloudUser, String("game2.sav"), 19, headers,
                                    fetched, nullptr, nullptr))
        << fetched.mError.c_str();
    EXPECT_EQ(ReadFile("game2.sav"), kServerBytes);
    EXPECT_TRUE(FM::DeleteResource(mCloudUser, String("game2.sav")));
}

}  // namespace
}  // namespace symboltwincloud
