// Cloud locations: the manifest and request documents, the hash bookkeeping, the conflict rule, the stored
// manifest and the commit applied to the local files.
#include <gtest/gtest.h>

#include <string>

#include "CloudFixture.h"
#include "../support/LocationSupport.h"

namespace {

using nettest::Md5;
using nettest::S;
using nettest::Std;

using nettest::Record;

using FM = NetworkCloudSyncFileManager;
using nettest::CloudFixture;

class CloudLocations : public CloudFixture {
protected:
    CloudLocation Slot() {
        CloudLocation location(String("slot"));
        location.mType = CloudLocation::eCloudType_UserDataSync;
        location.mConcreteLocationName = Symbol("<CloudUser>/");
        return location;
    }
    static std::string Manifest(const CloudLocation& location) {
        String text;
        EXPECT_TRUE(location.GenerateManifestFromLocal(text));
        return Std(text);
    }
};

TEST(CloudLocationNames, OnlyTheTwoReservedNamesExactly) {
    for (const auto& [name, reserved] :
         std::initializer_list<std::pair<const char*, bool>>{{"cloud_sync_test", true},
                                                             {"cloud_save_slot_location", true},
                                                             {"Cloud_Sync_Test", false},
                                                             {"cloud_sync_test1", false},
                                                             {"slot", false}}) {
        EXPECT_EQ(CloudLocation(String(name)).mbReservedName, reserved) << name;
    }
}

TEST(CloudLocationNames, PlainComponentsAndHashes) {
    const std::string longName(256, 'a');
    for (const auto& [name, plain] :
         std::initializer_list<std::pair<std::string, bool>>{{"save.dat", true},
                                                             {std::string(255, 'a'), true},
                                                             {longName, false},
                                                             {"", false},
                                                             {".", false},
                                                             {"..", false},
                                                             {"../x", false},
                                                             {"a/b", false},
                                                             {"a\\b", false},
                                                             {std::string("a\0b", 3), false},
                                                             {"a\nb", false},
                                                             {"...", true}}) {
        EXPECT_EQ(CloudLocation::IsPlainName(name.data(), name.size()), plain) << name;
    }
    EXPECT_TRUE(CloudLocation::IsHashText("0123456789abcdef0123456789ABCDEF", 32));
    EXPECT_FALSE(CloudLocation::IsHashText("0123456789abcdef0123456789abcde", 31));
    EXPECT_FALSE(CloudLocation::IsHashText("0123456789abcdef0123456789abcdeg", 32));
}

TEST_F(CloudLocations, EmptyManifestHasItsMembersInOrder) {
    EXPECT_EQ(Manifest(Slot()),
              "{\"type\":\"userdatasync\",\"location\":\"slot\",\"status\":\"success\",\"numfiles\":0,"
              "\"conflicts\":0,\"errors\":0,\"files\":[]}");
}

TEST_F(CloudLocations, ManifestLeavesOutEmptyFilesThatExistButCountsThem) {
    CloudLocation location = Slot();
    WriteIn(mCloudUser, "empty.sav", "");
    CloudLocation::CloudFileInfo empty = Record("empty.sav", FM::eCloudFileAction_NoAction);
    empty.mSize = 0;
    location.mFiles[String("empty.sav")] = empty;
    CloudLocation::CloudFileInfo gone = Record("gone.sav", FM::eCloudFileAction_Upload);
    gone.mHash = String();
    gone.mPrevHash = String("p");
    gone.mServerHash = String("s");
    gone.mState = FM::eCloudFileState_Deleted;
    location.mFiles[String("gone.sav")] = gone;
    EXPECT_EQ(Manifest(location),
              "{\"type\":\"userdatasync\",\"location\":\"slot\",\"status\":\"success\",\"numfiles\":2,"
              "\"conflicts\":0,\"errors\":0,\"files\":[{\"action\":\"upload\",\"filename\":\"gone.sav\","
              "\"hash\":\"\","
              "\"size\":0,\"filetime\":0,\"prevfiletime\":0,\"prevhash\":\"p\",\"serverhash\":\"s\","
              "\"state\":\"deleted\"}]}");
}

TEST_F(CloudLocations, RequestsCarryTheManifestAndARisingId) {
    CloudLocation location = Slot();
    location.mAction = CloudLocation::eCloudAction_Sync;
    location.mbStartSyncSession = true;
    String first;
    ASSERT_TRUE(location.GenerateCloudRequest(first));
    EXPECT_EQ(Std(first),
              "{\"action\":\"Sync\",\"start_sync_session\":true,\"disable_sync_lock\":false,"
              "\"disable_transactions\":false,\"requestid\":1,\"request\":" +
                  Manifest(location) + "}");
    location.mbStartSyncSession = false;
    location.mAction = CloudLocation::eCloudAction_Commit;
    String second;
    ASSERT_TRUE(location.GenerateCloudRequest(second));
    EXPECT_NE(Std(second).find("\"action\":\"Commit\",\"start_sync_session\":false"), std::string::npos);
    EXPECT_NE(Std(second).find("\"requestid\":2,"), std::string::npos);
    location.ResetTransaction(false);  // the id is never reset
    location.mAction = CloudLocation::eCloudAction_Resync;
    String third;
    ASSERT_TRUE(location.GenerateCloudRequest(third));
    EXPECT_NE(Std(third).find("\"requestid\":3,"), std::string::npos);
}

TEST_F(CloudLocations, RefusedRequestsWriteNothingAndKeepTheId) {
    struct Case {
        const char* what;
        CloudLocation::CloudAction action;
        CloudLocation::CloudType type;
        bool start;
        int32_t state;
    };
    for (const Case& c : {Case{"commit with the start flag", CloudLocation::eCloudAction_Commit,
                               CloudLocation::eCloudType_UserDataSync, true, FM::eCloudFileState_New},
                          Case{"no action", CloudLocation::eCloudAction_None,
                               CloudLocation::eCloudType_UserDataSync, false, FM::eCloudFileState_New},
                          Case{"no kind", CloudLocation::eCloudAction_Sync, CloudLocation::eCloudType_None,
                               false, FM::eCloudFileState_New},
                          Case{"a record without a state", CloudLocation::eCloudAction_Sync,
                               CloudLocation::eCloudType_UserDataSync, false, FM::eCloudFileState_Unknown}}) {
        CloudLocation location = Slot();
        location.mAction = c.action;
        location.mType = c.type;
        location.mbStartSyncSession = c.start;
        CloudLocation::CloudFileInfo info = Record("a", FM::eCloudFileAction_NoAction);
        info.mState = c.state;
        location.mFiles[String("a")] = info;
        String out("x");
        EXPECT_FALSE(location.GenerateCloudRequest(out)) << c.what;
        EXPECT_EQ(Std(out), "x") << c.what;
        EXPECT_EQ(location.mRequestId, 0) << c.what;
    }
}

TEST(CloudConflicts, EachRowOfTheRule) {
    struct Case {
        const char* what;
        bool download, upload, local, server, keepLocal;
        FM::CloudFileActionEnum expected;
        bool resolved;
    };
    const Case cases[] = {
        {"both URLs, keep local", true, true, true, true, true, FM::eCloudFileAction_Upload, true},
        {"both URLs, keep server", true, true, true, true, false, FM::eCloudFileAction_Download, true},
        {"upload URL, no server copy, keep local", false, true, true, false, true,
         FM::eCloudFileAction_Upload, true},
        {"upload URL, no server copy, keep server", false, true, true, false, false,
         FM::eCloudFileAction_Delete, true},
        {"download URL, no local copy, keep local", true, false, false, true, true,
         FM::eCloudFileAction_DeleteOnServer, true},
        {"download URL, no local copy, keep server", true, false, false, true, false,
         FM::eCloudFileAction_Download, true},
        {"neither URL", false, false, true, true, true, FM::eCloudFileAction_Conflict, false},
    };
    for (const Case& c : cases) {
        CloudLocation::CloudFileInfo info;
        info.mPendingAction = FM::eCloudFileAction_Conflict;
        info.mAction = FM::eCloudFileAction_Conflict;
        info.mDownloadURL = c.download ? "https://127.0.0.1/d" : "";
        info.mUploadURL = c.upload ? "https://127.0.0.1/u" : "";
        info.mHash = c.local ? "l" : "";
        info.mServerHash = c.server ? "s" : "";
        info.mPrevHash = "p";
        info.mSize = 7;
        EXPECT_EQ(info.ResolveConflictAction(c.keepLocal), c.resolved) << c.what;
        EXPECT_EQ(info.mPendingAction, c.expected) << c.what;
        EXPECT_EQ(info.mAction, c.expected) << c.what;
        EXPECT_EQ(Std(info.mPrevHash), c.expected == FM::eCloudFileAction_DeleteOnServer ? "s" : "p")
            << c.what;
        EXPECT_EQ(info.mSize, c.expected == FM::eCloudFileAction_Download ? 0 : 7) << c.what;
    }
    CloudLocation::CloudFileInfo calm;
    calm.mPendingAction = FM::eCloudFileAction_NoAction;
    calm.mUploadURL = "https://127.0.0.1/u";
    EXPECT_FALSE(calm.ResolveConflictAction(true));
    EXPECT_EQ(calm.mPendingAction, FM::eCloudFileAction_NoAction);
}

TEST(CloudHashes, ATransactionsBookkeeping) {
    CloudLocation location(String("slot"));
    const FM::CloudFileActionEnum actions[] = {FM::eCloudFileAction_NoAction, FM::eCloudFileAction_Download,
                                               FM::eCloudFileAction_Delete, FM::eCloudFileAction_Deleted,
                                               FM::eCloudFileAction_Upload};
    for (FM::CloudFileActionEnum action : actions) {
        CloudLocation::CloudFileInfo info;
        info.mFileName = FM::GetFileActionName(action);
        info.mHash = "h";
        info.mPrevHash = "p";
        info.mServerHash = "s";
        info.mPendingAction = action;
        location.mFiles[info.mFileName] = info;
    }
    location.SaveHashesForCommit();
    for (auto& entry : location.mFiles) entry.second.mPrevHash = "changed";
    location.PrepareHashesForCommit();
    auto at = [&](const char* name) -> CloudLocation::CloudFileInfo& {
        return location.mFiles[String(name)];
    };
    for (const auto& [name, hash] : std::initializer_list<std::pair<const char*, const char*>>{
             {"noaction", "s"}, {"download", "s"}, {"delete", ""}, {"deleted", "h"}, {"upload", "h"}}) {
        EXPECT_EQ(Std(at(name).mHash), hash) << name;
        EXPECT_EQ(Std(at(name).mPrevHash), "p") << name;
    }
    location.UpdateLastSyncHashes();
    location.ClearDeletedServerHashes();
    for (const auto& [name, prev, server] :
         std::initializer_list<std::tuple<const char*, const char*, const char*>>{{"noaction", "s", "s"},
                                                                                  {"download", "p", "s"},
                                                                                  {"delete", "", "s"},
                                                                                  {"deleted", "", ""},
                                                                                  {"upload", "p", "s"}}) {
        EXPECT_EQ(Std(at(name).mPrevHash), prev) << name;
        EXPECT_EQ(Std(at(name).mServerHash), server) << name;
    }
}

TEST_F(CloudLocations, ACommitMovesStagedDownloadsDeletesMarkedFilesAndStoresTheManifest) {
    const std::string hash(32, 'a');
    CloudLocation location = Slot();
    location.mAction = CloudLocation::eCloudAction_Commit;
    CloudLocation::CloudFileInfo got = Record("got.sav", FM::eCloudFileAction_Download);
    got.mServerHash = S(hash);
    location.mFiles[String("got.sav")] = got;
    location.mFiles[String("old.sav")] = Record("old.sav", FM::eCloudFileAction_Delete);
    location.mFiles[String("kept.sav")] = Record("kept.sav", FM::eCloudFileAction_NoAction);
    WriteIn(mCloudUser, "got.sav", "before");
    WriteIn(mCloudUser, "old.sav", "old");
    WriteIn(mCloudUser, "kept.sav", "kept");
    WriteIn(mCloudUser, "slot.mft", "{\"old\":true}");
    WriteIn(mSpace, hash + "_got.sav", "after");
    for (const char* name : {"old.sav", "kept.sav"})
        WriteIn(mSpace, std::string("CLOUDSYNC_DELETING_") + name, "");

    EXPECT_TRUE(location.CommitOnClient(String("{\"new\":true}")));
    // The manifest goes to its own folder; the one an older build kept beside the files goes.
    EXPECT_EQ(ReadIn("cloud/.mft", "slot.mft"), "{\"new\":true}");
    EXPECT_FALSE(ExistsIn("cloud", "slot.mft"));
    EXPECT_EQ(ReadIn("cloud", "got.sav"), "after");
    EXPECT_FALSE(ExistsIn("space", hash + "_got.sav"));
    EXPECT_FALSE(ExistsIn("cloud", "old.sav"));
    EXPECT_EQ(ReadIn("cloud", "kept.sav"), "kept");
    // Every record's marker goes, also that of a file not being deleted.
    EXPECT_FALSE(ExistsIn("space", "CLOUDSYNC_DELETING_old.sav"));
    EXPECT_FALSE(ExistsIn("space", "CLOUDSYNC_DELETING_kept.sav"));
    EXPECT_EQ(location.mAction, CloudLocation::eCloudAction_None);
}

TEST_F(CloudLocations, ADownloadableContentCommitMovesNothing) {
    CloudLocation location(String("pack"));
    location.mType = CloudLocation::eCloudType_ContentDLC;
    location.mConcreteLocationName = Symbol("<CloudUserSpace>/");
    CloudLocation::CloudFileInfo got = Record("level.pak", FM::eCloudFileAction_Download);
    got.mServerHash = S(std::string(32, 'b'));
    location.mFiles[String("level.pak")] = got;
    WriteIn(mSpace, "level.pak", "content");
    EXPECT_TRUE(location.CommitOnClient(String("{}")));
    EXPECT_EQ(ReadIn("space", "level.pak"), "content");
    EXPECT_EQ(ReadIn("cloud/.mft", "pack.mft"), "{}");
}

TEST_F(CloudLocations, WithoutTheUserFolderACommitFailsAndTouchesNothing) {
    CloudLocation location = Slot();
    location.mAction = CloudLocation::eCloudAction_Commit;
    location.mFiles[String("old.sav")] = Record("old.sav", FM::eCloudFileAction_Delete);
    WriteIn(mCloudUser, "old.sav", "old");
    WriteIn(mSpace, "CLOUDSYNC_DELETING_old.sav", "");
    testsupport::DeleteLocation(mCloudUser);
    EXPECT_FALSE(location.CommitOnClient(String("{}")));
    EXPECT_EQ(ReadIn("cloud", "old.sav"), "old");
    EXPECT_TRUE(ExistsIn("space", "CLOUDSYNC_DELETING_old.sav"));
    EXPECT_EQ(location.mAction, CloudLocation::eCloudAction_None);
}

TEST_F(CloudLocations, StoredManifestsAreReadAndEmptyOnesDeleted) {
    CloudLocation location = Slot();
    String text;
    EXPECT_FALSE(NetworkCloudSync::GetManifestFromDisk(location, text));  // none
    // Where an older build kept it, beside the files: read, and moved into the manifest folder.
    WriteIn(mCloudUser, "slot.mft", std::string("{\"a\":1}\0tail", 12));
    ASSERT_TRUE(NetworkCloudSync::GetManifestFromDisk(location, text));
    EXPECT_EQ(Std(text), "{\"a\":1}");  // up to the first NUL
    EXPECT_FALSE(ExistsIn("cloud", "slot.mft"));
    EXPECT_EQ(ReadIn("cloud/.mft", "slot.mft"), "{\"a\":1}");
    // An old copy beside a newer one in the folder goes; the newer one is read.
    WriteIn(mCloudUser, "slot.mft", "{\"old\":1}");
    ASSERT_TRUE(NetworkCloudSync::GetManifestFromDisk(location, text));
    EXPECT_EQ(Std(text), "{\"a\":1}");
    EXPECT_FALSE(ExistsIn("cloud", "slot.mft"));
    ASSERT_TRUE(NetworkCloudSync::WriteManifest(String("slot.mft"), String()));
    EXPECT_FALSE(NetworkCloudSync::GetManifestFromDisk(location, text));
    EXPECT_FALSE(ExistsIn("cloud/.mft", "slot.mft"));
}

}  // namespace
