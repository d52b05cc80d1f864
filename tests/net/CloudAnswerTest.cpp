// The reader of answers and stored manifests: what it refuses as a whole, and what an accepted one does to
// the file records.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <string>

#include "CloudFixture.h"
#include "net/NetworkJsonValue.h"

namespace {

using nettest::Md5;
using nettest::S;
using nettest::Std;

using FM = NetworkCloudSyncFileManager;

const std::string kHash(32, 'c');

std::string Answer(const std::string& files, int numFiles, const std::string& extra = "") {
    return "{\"location\":\"slot\",\"requestid\":1,\"status\":\"success\",\"errors\":0,\"conflicts\":0,"
           "\"numfiles\":" +
           std::to_string(numFiles) + ",\"type\":\"userdatasync\"" + extra + ",\"files\":" + files + "}";
}

std::string Entry(const std::string& name, const std::string& action, const std::string& hash = kHash) {
    return "{\"filename\":\"" + name + "\",\"action\":\"" + action + "\",\"serverhash\":\"" + hash +
           "\",\"serversize\":5,\"downloadurl\":\"https://127.0.0.1/d\"}";
}

CloudLocation Awaiting(CloudLocation::CloudAction action) {
    CloudLocation location(String("slot"));
    location.mType = CloudLocation::eCloudType_UserDataSync;
    location.mRequestId = 1;
    location.mAction = action;
    return location;
}

bool Apply(CloudLocation& location, const std::string& answer, bool keepPending = false) {
    return NetworkCloudSync::UpdateLocalFromManifest(location, String(answer.data(), answer.size()),
                                                     keepPending);
}

TEST(CloudAnswers, RejectedWholeAndNothingChanged) {
    const std::string good = Entry("a.sav", "download");
    struct Case {
        const char* what;
        std::string answer;
    };
    const Case cases[] = {
        {"not JSON", "{\"location\":"},
        {"another location", Answer("[]", 0).replace(13, 4, "sloT")},
        {"request id mismatch",
         "{\"location\":\"slot\",\"requestid\":2,\"status\":\"success\",\"errors\":0,"
         "\"conflicts\":0,\"numfiles\":0,\"type\":\"userdatasync\"}"},
        {"status not success",
         "{\"location\":\"slot\",\"requestid\":1,\"status\":\"failed\",\"errors\":0,"
         "\"conflicts\":0,\"numfiles\":0,\"type\":\"userdatasync\"}"},
        {"another kind",
         "{\"location\":\"slot\",\"requestid\":1,\"status\":\"success\",\"errors\":0,"
         "\"conflicts\":0,\"numfiles\":0,\"type\":\"contentdlc\"}"},
        {"numfiles 2 with one entry", Answer("[" + good + "]", 2)},
        {"entries with numfiles 0", Answer("[" + good + "]", 0)},
        {"no filename", Answer("[{\"action\":\"download\"}]", 1)},
        {"parent path", Answer("[" + good + "," + Entry("../x", "download") + "]", 2)},
        {"a folder in the name", Answer("[" + Entry("a/b", "download") + "]", 1)},
        {"a backslash", Answer("[" + Entry("a\\\\b", "download") + "]", 1)},
        {"a dot", Answer("[" + Entry(".", "download") + "]", 1)},
        {"a NUL", Answer("[" + Entry("a\\u0000b", "download") + "]", 1)},
        {"a control byte", Answer("[" + Entry("a\\nb", "download") + "]", 1)},
        {"an empty name", Answer("[" + Entry("", "download") + "]", 1)},
        {"a name over 255 bytes", Answer("[" + Entry(std::string(256, 'n'), "download") + "]", 1)},
        {"a short hash", Answer("[" + Entry("a.sav", "download", "abc") + "]", 1)},
        {"a hash with a path",
         Answer("[" + Entry("a.sav", "download", "../" + std::string(29, 'a')) + "]", 1)},
        {"a name twice", Answer("[" + good + "," + Entry("a.sav", "noaction") + "]", 2)},
        {"a name twice, another case", Answer("[" + good + "," + Entry("A.SAV", "noaction") + "]", 2)},
        {"the preferences", Answer("[" + Entry("prefs.prop", "download") + "]", 1)},
        {"a download of size 0",
         Answer("[{\"filename\":\"a.sav\",\"action\":\"download\",\"serversize\":0}]", 1)},
    };
    for (const Case& c : cases) {
        CloudLocation location = Awaiting(CloudLocation::eCloudAction_Sync);
        location.mFiles[String("a.sav")] = nettest::Record("a.sav", FM::eCloudFileAction_NoAction);
        EXPECT_FALSE(Apply(location, c.answer)) << c.what;
        EXPECT_EQ(location.mFiles.size(), 1u) << c.what;
        EXPECT_EQ(location.mFiles[String("a.sav")].mPendingAction, FM::eCloudFileAction_NoAction) << c.what;
        EXPECT_EQ(location.mFlags, 0u) << c.what;
    }
}

TEST(CloudAnswers, EmptyFileListsAreAccepted) {
    for (const std::string& answer :
         {Answer("[]", 0), Answer("null", 0),
          std::string("{\"location\":\"slot\",\"requestid\":1,\"status\":\"success\","
                      "\"errors\":3,\"conflicts\":4,\"numfiles\":0,\"type\":\"userdatasync\"}")}) {
        CloudLocation location = Awaiting(CloudLocation::eCloudAction_Sync);
        EXPECT_TRUE(Apply(location, answer)) << answer;
        EXPECT_TRUE(location.mFiles.empty());
    }
}

TEST(CloudAnswers, ASyncAnswerSetsBothActionsAndAsksForWork) {
    CloudLocation location = Awaiting(CloudLocation::eCloudAction_Sync);
    location.mFiles[String("kept.sav")] = nettest::Record("kept.sav", FM::eCloudFileAction_DeleteOnServer);
    const std::string answer =
        Answer("[" + Entry("new.sav", "download") + "," + Entry("odd.sav", "Upload") + "," +
                   Entry("kept.sav", "conflict") + "," + Entry("both.sav", "conflict") + "]",
               4);
    ASSERT_TRUE(Apply(location, answer));
    const CloudLocation::CloudFileInfo& fresh = location.mFiles[String("new.sav")];
    EXPECT_EQ(Std(fresh.mFileName), "new.sav");
    EXPECT_EQ(fresh.mPendingAction, FM::eCloudFileAction_Download);
    EXPECT_EQ(fresh.mAction, FM::eCloudFileAction_Download);
    EXPECT_EQ(Std(fresh.mServerHash), kHash);
    EXPECT_EQ(fresh.mServerSize, 5);
    EXPECT_EQ(Std(fresh.mDownloadURL), "https://127.0.0.1/d");
    EXPECT_EQ(location.mFiles[String("odd.sav")].mPendingAction, FM::eCloudFileAction_Invalid);
    EXPECT_EQ(location.mFiles[String("kept.sav")].mPendingAction, FM::eCloudFileAction_DeleteOnServer);
    EXPECT_EQ(location.mFiles[String("both.sav")].mPendingAction, FM::eCloudFileAction_Conflict);
    EXPECT_NE(location.mFlags & CloudLocation::eFlag_WorkToDo, 0u);
}

TEST(CloudAnswers, ACommitAnswerKeepsTheManifestActionOfKnownRecords) {
    CloudLocation location = Awaiting(CloudLocation::eCloudAction_Commit);
    location.mFiles[String("known.sav")] = nettest::Record("known.sav", FM::eCloudFileAction_Download);
    ASSERT_TRUE(
        Apply(location,
              Answer("[" + Entry("fresh.sav", "upload") + "," + Entry("known.sav", "noaction") + "]", 2)));
    EXPECT_EQ(location.mFiles[String("fresh.sav")].mAction, FM::eCloudFileAction_Upload);
    EXPECT_EQ(location.mFiles[String("fresh.sav")].mPendingAction, FM::eCloudFileAction_NoAction);
    EXPECT_EQ(location.mFiles[String("known.sav")].mAction, FM::eCloudFileAction_Download);
    EXPECT_EQ(location.mFiles[String("known.sav")].mPendingAction, FM::eCloudFileAction_NoAction);
}

// A stored manifest naming a file twice was replayed with a pending action left over: it is refused, and the
// same manifest with two names replays with nothing pending.
TEST(CloudAnswers, AStoredManifestNamingAFileTwiceIsRefused) {
    const std::string twice =
        "{\"location\":\"slot\",\"status\":\"success\",\"errors\":0,\"conflicts\":0,\"numfiles\":2,"
        "\"type\":\"userdatasync\",\"files\":[{\"filename\":\"a.sav\",\"action\":\"download\"},"
        "{\"filename\":\"a.sav\"}]}";
    CloudLocation replayed(String("slot"));
    replayed.mAction = CloudLocation::eCloudAction_Commit;
    EXPECT_FALSE(Apply(replayed, twice));
    EXPECT_TRUE(replayed.mFiles.empty());
    std::string two = twice;
    two.replace(two.rfind("a.sav"), 5, "b.sav");
    ASSERT_TRUE(Apply(replayed, two));
    for (const auto& [name, info] : replayed.mFiles) EXPECT_EQ(info.mPendingAction, FM::eCloudFileAction_NoAction);
}

// Older builds listed the engine's own files in a location of every file: its stored manifest still replays,
// without them, where an answer naming one is refused.
TEST(CloudAnswers, AStoredManifestDropsTheEnginesFiles) {
    std::string stored =
        "{\"location\":\"slot\",\"status\":\"success\",\"errors\":0,\"conflicts\":0,\"numfiles\":3,"
        "\"type\":\"userdatasync\",\"files\":[{\"filename\":\"a.sav\",\"action\":\"noaction\"},"
        "{\"filename\":\"vhcd.prop\",\"action\":\"noaction\"},{\"filename\":\"prefs.prop\"}]}";
    CloudLocation replayed(String("slot"));
    replayed.mAction = CloudLocation::eCloudAction_Commit;
    ASSERT_TRUE(NetworkCloudSync::UpdateLocalFromManifest(replayed, S(stored), true, true));
    ASSERT_EQ(replayed.mFiles.size(), 1u);
    EXPECT_EQ(replayed.mFiles.begin()->first, String("a.sav"));
    CloudLocation answered(String("slot"));
    answered.mAction = CloudLocation::eCloudAction_Commit;
    EXPECT_FALSE(NetworkCloudSync::UpdateLocalFromManifest(answered, S(stored), false));
    EXPECT_TRUE(answered.mFiles.empty());
}

// A 15.9 MiB "[0,0,...]" answer is 8.3 million values: refused at the node budget, without building them.
TEST(CloudAnswers, AJsonBombIsRefusedWithinABoundedMemoryRise) {
    std::string bomb = "[0";
    while (bomb.size() < (159u << 20) / 10) bomb += ",0";
    bomb += "]";
    ASSERT_LE(bomb.size(), NetworkJsonValue::kMaxBytes);
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    EXPECT_EQ(NetworkJsonValue::Parse(bomb.data(), bomb.size()), nullptr);
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 256L << 10) << "kB";  // the full tree took 1.7 GB
    // The budget itself: one value fewer than it parses.
    std::string fits = "[0";
    for (size_t i = 2; i < NetworkJsonValue::kMaxNodes; ++i) fits += ",0";
    fits += "]";
    const auto tree = NetworkJsonValue::Parse(fits.data(), fits.size());
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->GetElements().size(), NetworkJsonValue::kMaxNodes - 1);
    fits.insert(fits.size() - 1, ",0");
    EXPECT_EQ(NetworkJsonValue::Parse(fits.data(), fits.size()), nullptr);
}

}  // namespace
