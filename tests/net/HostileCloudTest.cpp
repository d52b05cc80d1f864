// A hostile back end against cloud synchronization, with "<CloudUser>/" over the user folder itself, as the
// Linux shell has it: answers that name the engine's own files, files outside the location's masks, names
// twice, downloads without a size to bound them, and uploads to another origin. Each is refused with its
// error and leaves every file of the user folder as it was; nothing reaches the second origin.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "../support/SymbolTwin.h"
#include "CloudFixture.h"
#include "jobs/MainThreadActions.h"
#include "net/PlatformHttp.h"

namespace {

using nettest::Md5;
using nettest::SlotAnswer;
using nettest::SlotBulk;

using nettest::FolderSnapshot;

class HostileCloud : public nettest::UserFolderCloudFixture {
protected:
    void SetUp() override {
        UserFolderCloudFixture::SetUp();
        ASSERT_EQ(mOther.StartError(), "");
        StartCloud({{"game.sav", "my save"},
                    {"prefs.prop", "ORIGINAL PREFS"},
                    {"vhcd.prop", "ORIGINAL CREDENTIAL STORE"},
                    {"other.sav", "another slot's save"},
                    {"session_1700000000.estore", "EVENTS"}});
        mOther.Route("/steal", nettest::Answer(200, ""));
        mServer.Route("/evil", nettest::Answer(200, kEvil));
    }
    static Set<String> Masks(std::initializer_list<const char*> masks) {
        Set<String> set;
        for (const char* mask : masks) set.insert(String(mask));
        return set;
    }
    std::string Download(const std::string& size, const std::string& hash = Md5(kEvil)) const {
        return ",\"serverhash\":\"" + hash + "\",\"serversize\":" + size + ",\"downloadurl\":\"" +
               mServer.Url("/evil") + "\"";
    }
    int CloudPosts() const {
        int n = 0;
        for (const auto& request : mServer.Requests()) n += request.target == kSyncPath ? 1 : 0;
        return n;
    }

    static constexpr const char* kEvil = "SERVER-CHOSEN BYTES";
    vhtest::LoopbackHttpsServer mOther;
};

// Each "Sync" answer names a file it may not: the whole answer is refused, nothing is transferred, no file
// of the user folder changes.
TEST_F(HostileCloud, AnswersNamingFilesTheyMayNotAreRefusedWhole) {
    const std::string keep = Entry("game.sav", "noaction") + ",";
    const struct {
        const char* what;
        std::string files;
        int count;
    } cases[] = {
        {"deletes the credential store", keep + Entry("vhcd.prop", "delete"), 2},
        {"deletes a save outside the mask", keep + Entry("other.sav", "delete"), 2},
        {"replaces the preferences", keep + Entry("prefs.prop", "download", Download("19")), 2},
        {"the store in capitals", keep + Entry("VHCD.PROP", "delete"), 2},
        {"event storage", keep + Entry("session_1700000000.estore", "delete"), 2},
        {"an event page", Entry("game_Page1.epage", "download", Download("19")), 1},
        {"a manifest", Entry("slot.MFT", "download", Download("19")), 1},
        {"a deletion marker", Entry("CLOUDSYNC_DELETING_game.sav", "download", Download("19")), 1},
        {"the save twice", keep + Entry("game.sav", "delete"), 2},
        {"the save twice, other case", keep + Entry("GAME.sav", "download", Download("19")), 2},
        {"the save under another spelling", Entry("Game.SAV", "delete"), 1},
        {"a download of size 0", Entry("game.sav", "download", Download("0")), 1},
        {"a download of size -1", Entry("game.sav", "download", Download("-1")), 1},
        {"a download without size", Entry("game.sav", "download", ",\"downloadurl\":\"" + mServer.Url("/evil") + "\""), 1},
        {"a download past 32 bits", Entry("game.sav", "download", Download("4294967296")), 1},
        {"a resolvable conflict of size 0", Entry("game.sav", "conflict", Download("0")), 1},
    };
    const auto before = FolderSnapshot(mRoot);
    for (const auto& c : cases) {
        ASSERT_TRUE(Sync(Masks({"game*.sav"}), "[" + c.files + "]", c.count)) << c.what;
        EXPECT_TRUE(mFailed[0]) << c.what;
        EXPECT_EQ(mDetails[0], "ParseError") << c.what;
        EXPECT_EQ(FolderSnapshot(mRoot), before) << c.what;
    }
    EXPECT_EQ(CloudPosts(), int(std::size(cases)));  // no commit followed any of them
    for (const auto& request : mServer.Requests()) EXPECT_NE(request.target, "/evil");
}

// The commit's answer asks for the credential store to go to a second origin, or a listed save to go there:
// refused, and the second origin never hears from the engine.
TEST_F(HostileCloud, UploadsToASecondOriginAreRefused) {
    const auto before = FolderSnapshot(mRoot);
    const std::string steal = ",\"uploadurl\":\"" + mOther.Url("/steal") + "\"";
    ASSERT_TRUE(Sync(Masks({"game*.sav"}), "[" + Entry("game.sav", "noaction") + "]", 1,
                     "[" + Entry("game.sav", "noaction") + "," + Entry("vhcd.prop", "upload", steal) + "]", 2));
    EXPECT_TRUE(mFailed[0]);
    EXPECT_EQ(mDetails[0], "ParseError");
    ASSERT_TRUE(Sync(Masks({"game*.sav"}), "[" + Entry("game.sav", "upload", steal) + "]", 1));
    EXPECT_TRUE(mFailed[0]);
    EXPECT_EQ(mDetails[0], "Http Origin Refused");
    EXPECT_EQ(mOther.ConnectionCount(), 0);
    EXPECT_EQ(FolderSnapshot(mRoot), before);
}

// A listed save that is a hard link to a file outside the folder is another file's bytes: its upload is
// refused before any byte of its request goes out (not even its head, which would tell the file's size), and
// nothing of that file reaches the back end. The save itself, once it is a file of its own, goes.
TEST_F(HostileCloud, AnUploadOfAHardLinkedSaveIsRefused) {
    const std::string outside = mRoot + "/../" + "outside_secret_" + std::to_string(getpid());
    {
        FILE* file = std::fopen(outside.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fputs("SECRET FROM OUTSIDE THE FOLDER", file);
        std::fclose(file);
    }
    ASSERT_EQ(std::remove((mRoot + "/game.sav").c_str()), 0);
    ASSERT_EQ(link(outside.c_str(), (mRoot + "/game.sav").c_str()), 0);
    mServer.Route("/put", nettest::Answer(200, ""));
    const std::string put = ",\"uploadurl\":\"" + mServer.Url("/put") + "\"";
    ASSERT_TRUE(Sync(Masks({"game*.sav"}), "[" + Entry("game.sav", "upload", put) + "]", 1));
    EXPECT_TRUE(mFailed[0]);
    EXPECT_EQ(mDetails[0], "Http File Refused");
    for (const auto& request : mServer.Requests()) {
        EXPECT_NE(request.target, "/put");
        EXPECT_EQ(request.body.find("SECRET"), std::string::npos) << request.target;
    }
    // The transfer itself, asked directly, refuses before it connects.
    const int connections = mServer.ConnectionCount();
    Map<String, String> headers;
    Http::Response pushed;
    EXPECT_FALSE(Http::PushResource(String(mServer.Url("/put").c_str()), mCloudUser, String("game.sav"), 30, headers,
                                    pushed, nullptr, nullptr));
    EXPECT_EQ(pushed.mError, String("Http File Refused"));
    EXPECT_EQ(mServer.ConnectionCount(), connections);
    std::remove(outside.c_str());
    EXPECT_EQ(ReadFile("game.sav"), "SECRET FROM OUTSIDE THE FOLDER");  // left as it was

    ASSERT_EQ(std::remove((mRoot + "/game.sav").c_str()), 0);
    WriteFile("game.sav", "my save");
    ASSERT_TRUE(Sync(Masks({"game*.sav"}), "[" + Entry("game.sav", "upload", put) + "]", 1));
    bool sent = false;
    for (const auto& request : mServer.Requests()) sent = sent || (request.target == "/put" && request.body == "my save");
    EXPECT_TRUE(sent);
}

// A manifest of trickled downloads, each within its own bound, holds the one-at-a-time queue no longer than
// the synchronization's budget: the transfers left when it is spent are never made.
TEST_F(HostileCloud, TheTransfersOfASynchronizationShareOneBudget) {
    const PlatformHttp::Limits saved = PlatformHttp::GetLimits();
    PlatformHttp::Limits limits = saved;
    limits.mSynchronizationMaxSeconds = 2;
    PlatformHttp::SetLimits(limits);
    vhtest::HttpsAnswer slow = nettest::Answer(200, kEvil);
    slow.trickleMs = 75;  // about 1.4 s for each of the 19 bytes' download
    mServer.Route("/evil", slow);
    std::string files;
    for (const char* name : {"game.sav", "game1.sav", "game2.sav", "game3.sav"})
        files += std::string(files.empty() ? "" : ",") + Entry(name, "download", Download("19"));
    ASSERT_TRUE(Sync(Masks({"game*.sav"}), "[" + files + "]", 4));
    PlatformHttp::SetLimits(saved);
    EXPECT_TRUE(mFailed[0]);
    int downloads = 0;
    for (const auto& request : mServer.Requests()) downloads += request.target == "/evil" ? 1 : 0;
    EXPECT_GE(downloads, 1);
    EXPECT_LE(downloads, 2);  // the first within the budget, the second cut short by it, no more
}

// A download whose bytes are not what was announced leaves the local file and nothing staged; one announced
// with its hash in capitals is the same hash.
TEST_F(HostileCloud, DownloadsKeepToWhatTheyWereAnnounced) {
    const auto before = FolderSnapshot(mRoot);
    mServer.Route("/failing", nettest::Answer(500, kEvil));
    const struct {
        const char* what;
        std::string extra;
    } lies[] = {
        {"a hash that lies", Download("19", Md5("other"))},
        {"a size below the body", Download("10")},
        {"a size above the body", Download("30")},
        {"status 500 with a body", ",\"serverhash\":\"" + Md5(kEvil) + "\",\"serversize\":19,\"downloadurl\":\"" +
                                       mServer.Url("/failing") + "\""},
    };
    for (const auto& c : lies) {
        ASSERT_TRUE(Sync(Masks({"game*.sav"}), "[" + Entry("game.sav", "download", c.extra) + "]", 1)) << c.what;
        EXPECT_TRUE(mFailed[0]) << c.what;
        EXPECT_NE(mDetails[0], "") << c.what;
        EXPECT_EQ(FolderSnapshot(mRoot), before) << c.what;  // the save as it was, nothing staged in "Net/"
    }

    std::string upper = Md5(kEvil);
    for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
    const std::string commit = "[" + Entry("game.sav", "noaction", ",\"serverhash\":\"" + upper + "\"") + "]";
    ASSERT_TRUE(Sync(Masks({"game*.sav"}), "[" + Entry("game.sav", "download", Download("19", upper)) + "]", 1,
                     commit, 1));
    EXPECT_FALSE(mFailed[0]) << mDetails[0];
    EXPECT_EQ(ReadFile("game.sav"), kEvil);
    auto after = FolderSnapshot(mRoot);
    EXPECT_EQ(after.erase("/.mft/slot.mft"), 1u);
    after["/game.sav"] = before.at("/game.sav");
    EXPECT_EQ(after, before);  // the save and the location's manifest changed, nothing else
}

// A 15.9 MiB "[0,0,...]" answer (8.3 million values) is refused at the node budget on the worker, within a
// bounded memory rise, and changes nothing.
TEST_F(HostileCloud, AJsonBombAnswerIsRefused) {
    std::string bomb = "[0";
    while (bomb.size() < (159u << 20) / 10) bomb += ",0";
    bomb += "]";
    const auto before = FolderSnapshot(mRoot);
    ASSERT_TRUE(NetworkCloudSync::Get()->RefreshLocation(String("slot"), CloudLocation::eCloudType_UserDataSync,
                                                         Masks({"game*.sav"})));
    mServer.Route(kSyncPath, SlotBulk(bomb));
    rusage start{};
    getrusage(RUSAGE_SELF, &start);
    ASSERT_TRUE(NetworkCloudSync::Get()->SynchronizeLocationWithServer(String("slot"), false, true, &Completed, this,
                                                                       nullptr, nullptr));
    for (int i = 0; i < 20000 && mFailed.empty(); ++i) {
        MainThreadActions::UpdateConditionalQueue(16);
        if (mFailed.empty()) usleep(1000);
    }
    rusage end{};
    getrusage(RUSAGE_SELF, &end);
    ASSERT_EQ(mFailed.size(), 1u);
    EXPECT_EQ(mDetails[0], "ParseError");
    // The answer's text is held a few times over on its way; its tree took 1.7 GB.
    EXPECT_LT(end.ru_maxrss - start.ru_maxrss, 384L << 10) << "kB";
    EXPECT_EQ(FolderSnapshot(mRoot), before);
}

// A location without masks, or with "*", takes any name the folder may hold, but no start-up file: code and
// configuration come from the game's own sets, so an answer that would put one into the user folder is
// refused whole and changes nothing; an ordinary save downloaded into the same location still lands.
TEST_F(HostileCloud, NoAnswerPlantsAStartUpFileInTheUserFolder) {
    const std::string twin = testsupport::SymbolTwin("a", ".sav", "project.prop");
    const auto before = FolderSnapshot(mRoot);
    for (const Set<String>& masks : {Set<String>(), Masks({"*"})}) {
        for (const std::string& name : {std::string("project.prop"), std::string("_boot.lua"), std::string("Scene.LUA"),
                                        std::string("_resdesc_Evil.lua"), std::string("project_general.prop"),
                                        std::string("tool.prop"), std::string("game_prefs.prop"), twin}) {
            ASSERT_TRUE(Sync(masks, "[" + Entry(name, "download", Download("19")) + "]", 1)) << name;
            EXPECT_TRUE(mFailed[0]) << name;
            EXPECT_EQ(mDetails[0], "ParseError") << name;
            EXPECT_EQ(FolderSnapshot(mRoot), before) << name;
        }
    }
    for (const auto& request : mServer.Requests()) EXPECT_NE(request.target, "/evil");
    const std::string commit = "[" + Entry("game.sav", "noaction", ",\"serverhash\":\"" + Md5(kEvil) + "\"") + "]";
    ASSERT_TRUE(Sync(Set<String>(), "[" + Entry("game.sav", "download", Download("19")) + "]", 1, commit, 1));
    EXPECT_FALSE(mFailed[0]) << mDetails[0];
    EXPECT_EQ(ReadFile("game.sav"), kEvil);
}

// With no masks a location takes every file of its folder, but never the engine's own.
TEST_F(HostileCloud, ALocationOfEveryFileListsNoneOfTheEnginesFiles) {
    ASSERT_TRUE(NetworkCloudSync::Get()->RefreshLocation(String("slot"), CloudLocation::eCloudType_UserDataSync,
                                                         Set<String>()));
    std::string listed;
    for (const auto& [name, info] : NetworkCloudSync::Get()->GetLocationData(String("slot"))->mFiles)
        listed += std::string(name.c_str()) + " ";
    EXPECT_EQ(listed, "game.sav other.sav ");
    // Nor a start-up file that found its way there: the folder is no place for one, and it goes nowhere.
    WriteFile("project.prop", "PLANTED");
    WriteFile("_boot.lua", "PLANTED");
    ASSERT_TRUE(NetworkCloudSync::Get()->RefreshLocation(String("slot"), CloudLocation::eCloudType_UserDataSync,
                                                         Set<String>()));
    listed.clear();
    for (const auto& [name, info] : NetworkCloudSync::Get()->GetLocationData(String("slot"))->mFiles)
        listed += std::string(name.c_str()) + " ";
    EXPECT_EQ(listed, "game.sav other.sav ");
}

}  // namespace
