// The cloud-sync manager's own work: the stored manifests replayed at start-up, refreshing, mounting,
// measuring and deleting locations, and the content patch folder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CloudFixture.h"
#include "resource/ResourceDirectory.h"
#include "resource/ResourceFramer.h"
#include "resource/ResourceShippedLocations.h"
#include "../support/LocationSupport.h"

namespace cloudmanagertest {

using nettest::Md5;
using nettest::S;
using nettest::Std;

using FM = NetworkCloudSyncFileManager;

// A stored manifest of a location with the given "files" entries.
std::string Manifest(const std::string& location, const std::string& type, const std::string& files = "",
                     int count = 0) {
    return "{\"type\":\"" + type + "\",\"location\":\"" + location +
           "\",\"status\":\"success\",\"numfiles\":" + std::to_string(count) +
           ",\"conflicts\":0,\"errors\":0,\"files\":[" + files + "]}";
}

std::string Entry(const std::string& file, const std::string& action, const std::string& serverHash) {
    return "{\"action\":\"" + action + "\",\"filename\":\"" + file + "\",\"hash\":\"\",\"size\":0," +
           "\"filetime\":0,\"prevfiletime\":0,\"prevhash\":\"\",\"serverhash\":\"" + serverHash + "\"}";
}

Set<String> Masks(std::initializer_list<const char*> patterns = {}) {
    Set<String> masks;
    for (const char* pattern : patterns) masks.insert(String(pattern));
    return masks;
}

// The framer's script side, recording the descriptors it is asked to run.
class RecordingHost : public ResourceFramer::ScriptHost {
public:
    bool IsRunning() override { return mbRunning; }
    void Start() override { mbRunning = true; }
    void Stop() override { mbRunning = false; }
    void RunBootstrap() override {}
    void RunDescriptor(const String&, const String& file, const Symbol&) override {
        mRun.push_back(Std(file));
    }
    void AssembleResources() override {}
    bool mbRunning = false;
    std::vector<std::string> mRun;
};

class CloudManager : public nettest::CloudFixture {
protected:
    static NetworkCloudSync& Sync() { return *NetworkCloudSync::Get(); }
    // Starts the manager again, as the engine does when the user's folder becomes available.
    static void Restart() {
        NetworkCloudSync::Shutdown();
        NetworkCloudSync::Initialize();
    }
    static bool IsBusy(const CloudLocation& location) { return NetworkCloudSync::IsBusy(location); }
    static std::string Records(const CloudLocation& location) {
        std::string names;
        for (const auto& entry : location.mFiles) names += Std(entry.first) + " ";
        return names;
    }
};

TEST_F(CloudManager, StartUpReplaysEachAcceptedManifestAndFinishesItsCommit) {
    const std::string hash = Md5("new");
    // "a" committed a download that was staged but not moved, and a deletion still marked.
    WriteIn(mCloudUser, "a.mft",
            Manifest("a", "userdatasync",
                     Entry("f.sav", "download", hash) + "," + Entry("old.sav", "delete", "") + "," +
                         Entry("keep.sav", "noaction", Md5("keep")),
                     3));
    WriteIn(mSpace, hash + "_f.sav", "new");
    WriteIn(mCloudUser, "f.sav", "old");
    WriteIn(mCloudUser, "old.sav", "gone");
    WriteIn(mSpace, "CLOUDSYNC_DELETING_old.sav", "");
    WriteIn(mCloudUser, "keep.sav", "keep");
    WriteIn(mCloudUser, "b.txt", Manifest("b", "userdatasync"));
    WriteIn(mCloudUser, "c.mft", Manifest("c", "userdatasync", Entry("../x", "noaction", ""), 1));
    WriteIn(mCloudUser, "d.mft", "");
    WriteIn(mCloudUser, "e.mft", Manifest("other", "userdatasync"));
    Restart();

    ASSERT_EQ(Sync().GetLocations().size(), 1u);
    const CloudLocation* a = Sync().GetLocationData(String("a"));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->mType, CloudLocation::eCloudType_UserDataSync);
    EXPECT_EQ(a->mAction, CloudLocation::eCloudAction_None);
    EXPECT_TRUE(a->mConcreteLocationName == Symbol("<CloudUser>/"));
    EXPECT_EQ(Records(*a), "f.sav keep.sav old.sav ");
    // The staged download is in place, the marked file and its marker are gone.
    EXPECT_EQ(ReadIn("cloud", "f.sav"), "new");
    EXPECT_FALSE(ExistsIn("space", hash + "_f.sav"));
    EXPECT_FALSE(ExistsIn("cloud", "old.sav"));
    EXPECT_FALSE(ExistsIn("space", "CLOUDSYNC_DELETING_old.sav"));
    // The commit's server hash is the last synchronized one.
    EXPECT_EQ(Std(a->mFiles.at(String("keep.sav")).mPrevHash), Md5("keep"));
    EXPECT_EQ(a->mFiles.at(String("f.sav")).mPendingAction, FM::eCloudFileAction_NoAction);
    // The directory serves the recorded files.
    ASSERT_TRUE(a->mpDirectory);
    EXPECT_TRUE(a->mpDirectory->HasResource(Symbol("keep.sav"), nullptr));
    // The rejected manifests stay; the empty one is deleted.
    EXPECT_TRUE(ExistsIn("cloud/.mft", "c.mft"));
    EXPECT_TRUE(ExistsIn("cloud/.mft", "e.mft"));
    EXPECT_FALSE(ExistsIn("cloud/.mft", "d.mft"));
}

TEST_F(CloudManager, RefreshListsTheKindsFolderAndKeepsAKindOnceSet) {
    for (const char* name : {"x.sav", "y.sav", "notes.txt"}) WriteIn(mCloudUser, name, name);
    NetworkCloudSync& sync = Sync();
    ASSERT_TRUE(sync.RefreshLocation(String("slot"), CloudLocation::eCloudType_UserDataSync,
                                     Masks({"*.sav"})));
    CloudLocation* slot = sync.GetLocationData(String("slot"));
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(Std(slot->mName), "slot");
    EXPECT_EQ(Records(*slot), "x.sav y.sav ");
    EXPECT_FALSE(slot->mbMounted);
    const Ptr<ResourceDirectory_CloudSync> first = slot->mpDirectory;
    ASSERT_TRUE(first);

    // A second refresh with kind 2 keeps kind 1, lists every file and replaces the directory.
    slot->mFiles[String("x.sav")].mPrevHash = FM::kHashUnknown;
    slot->mServerErrorCount = 3;
    ASSERT_TRUE(sync.RefreshLocation(String("slot"), CloudLocation::eCloudType_UserDataStore, Masks()));
    EXPECT_EQ(slot->mType, CloudLocation::eCloudType_UserDataSync);
    EXPECT_EQ(Records(*slot), "notes.txt x.sav y.sav ");
    EXPECT_EQ(Std(slot->mFiles.at(String("x.sav")).mPrevHash), "");
    EXPECT_EQ(slot->mServerErrorCount, 0);
    EXPECT_NE(slot->mpDirectory.get(), first.get());
    EXPECT_FALSE(first->HasResource(Symbol("x.sav"), nullptr));  // the old one serves nothing

    // "toolsync" lists "<Tool>/", which must exist, while its directory wraps the "<CloudUser>/" folder.
    EXPECT_FALSE(sync.RefreshLocation(String("tools"), CloudLocation::eCloudType_ToolSync, Masks()));
    ASSERT_EQ(mkdir((mRoot + "/tool").c_str(), 0700), 0);
    Ptr<ResourceConcreteLocation> tool =
        ResourceLocationFactory::CreateDirectory(Symbol("<Tool>/"), S(mRoot + "/tool"), false);
    ASSERT_TRUE(tool);
    WriteIn(tool, "t.dat", "t");
    EXPECT_TRUE(sync.RefreshLocation(String("tools"), CloudLocation::eCloudType_ToolSync, Masks()));
    CloudLocation* tools = sync.GetLocationData(String("tools"));
    EXPECT_EQ(Records(*tools), "t.dat ");
    EXPECT_TRUE(tools->mConcreteLocationName == Symbol("<Tool>/"));
    EXPECT_EQ(Std(tools->mpDirectory->GetWrappedDirectory()->GetPath()),
              Std(ResourceConcreteLocation_Directory::FolderOf(mCloudUser.get())->GetPath()));
    testsupport::DeleteLocation(tool);

    // Content kinds work in "<CloudUserSpace>/" and take their records from answers only.
    WriteIn(mSpace, "pack.dat", "p");
    EXPECT_TRUE(sync.RefreshLocation(String("dlc"), CloudLocation::eCloudType_ContentDLC, Masks()));
    CloudLocation* dlc = sync.GetLocationData(String("dlc"));
    EXPECT_EQ(Records(*dlc), "");
    EXPECT_TRUE(dlc->mConcreteLocationName == Symbol("<CloudUserSpace>/"));
}

TEST_F(CloudManager, ABusyLocationRefusesRefreshAndDelete) {
    NetworkCloudSync& sync = Sync();
    ASSERT_TRUE(sync.RefreshLocation(String("slot"), CloudLocation::eCloudType_UserDataSync, Masks()));
    WriteIn(mCloudUser, "slot.mft", Manifest("slot", "userdatasync"));
    CloudLocation* slot = sync.GetLocationData(String("slot"));
    for (int busy = 0; busy < 3; ++busy) {
        slot->mbRequestPending = busy == 0;
        slot->mTransferCount = busy == 1 ? 1 : 0;
        slot->mFlags = busy == 2 ? uint32_t{CloudLocation::eFlag_Transferring} : 0u;
        EXPECT_FALSE(sync.RefreshLocation(String("slot"), CloudLocation::eCloudType_UserDataSync, Masks()))
            << busy;
        EXPECT_FALSE(sync.DeleteLocation(String("slot"))) << busy;
        sync.ProcessLocalLocations();  // a replay leaves the running transaction's record alone
        ASSERT_EQ(sync.GetLocationData(String("slot")), slot);
        EXPECT_TRUE(IsBusy(*slot)) << busy;
        EXPECT_TRUE(ExistsIn("cloud/.mft", "slot.mft"));
    }
}

TEST_F(CloudManager, DeleteKeepsUserDataButRemovesDownloadedContent) {
    NetworkCloudSync& sync = Sync();
    WriteIn(mCloudUser, "a.sav", "a");
    ASSERT_TRUE(sync.RefreshLocation(String("slot"), CloudLocation::eCloudType_UserDataSync, Masks()));
    WriteIn(mCloudUser, "slot.mft", Manifest("slot", "userdatasync"));
    ASSERT_TRUE(sync.RefreshLocation(String("dlc"), CloudLocation::eCloudType_ContentDLC, Masks()));
    WriteIn(mSpace, "pack.dat", "p");
    WriteIn(mSpace, "other.dat", "o");
    sync.GetLocationData(String("dlc"))->mFiles[String("pack.dat")] =
        nettest::Record("pack.dat", FM::eCloudFileAction_NoAction);
    WriteIn(mCloudUser, "dlc.mft", Manifest("dlc", "contentdlc"));
    const Ptr<ResourceDirectory_CloudSync> directory = sync.GetLocationData(String("slot"))->mpDirectory;

    EXPECT_TRUE(sync.DeleteLocation(String("slot")));
    EXPECT_FALSE(sync.ExistsLocation(String("slot")));
    EXPECT_TRUE(ExistsIn("cloud", "a.sav"));
    EXPECT_FALSE(ExistsIn("cloud/.mft", "slot.mft"));
    EXPECT_FALSE(directory->HasResource(Symbol("a.sav"), nullptr));

    EXPECT_TRUE(sync.DeleteLocation(String("dlc")));
    EXPECT_FALSE(ExistsIn("space", "pack.dat"));
    EXPECT_TRUE(ExistsIn("space", "other.dat"));  // not a file of the location
    EXPECT_FALSE(ExistsIn("cloud/.mft", "dlc.mft"));
    EXPECT_TRUE(sync.DeleteLocation(String("never")));
}

TEST_F(CloudManager, SizesComeFromDisk) {
    NetworkCloudSync& sync = Sync();
    WriteIn(mCloudUser, "a.sav", "12345");
    WriteIn(mCloudUser, "b.sav", "123");
    ASSERT_TRUE(sync.RefreshLocation(String("slot"), CloudLocation::eCloudType_UserDataSync, Masks()));
    EXPECT_EQ(sync.GetSizeOfLocalData(String("slot")), 8u);
    WriteIn(mCloudUser, "b.sav", "1");
    EXPECT_EQ(sync.GetSizeOfLocalData(String("slot")), 6u);
    EXPECT_EQ(sync.GetSizeOfLocalData(String("none")), 0u);
    EXPECT_EQ(sync.GetSizeOfPendingSynchronizations(String("slot")), 0u);
    // Downloaded content patches live in the working folder.
    EXPECT_EQ(Std(sync._GetContentPatchPath()),
              Std(ResourceConcreteLocation_Directory::FolderOf(mSpace.get())->GetPath()));
}

TEST_F(CloudManager, MountAllSkipsFailedTransfersAndMountedFoldersGiveDataButNoScript) {
    ResourceFramer::Initialize();
    RecordingHost host;
    ResourceFramer::SetScriptHost(&host);
    NetworkCloudSync& sync = Sync();
    for (const char* name : {"_resdesc_x.lua", "x.lua", "data.txt"}) WriteIn(mCloudUser, name, "x = 1");
    ASSERT_TRUE(sync.RefreshLocation(String("slot"), CloudLocation::eCloudType_UserDataSync, Masks()));
    ASSERT_TRUE(sync.RefreshLocation(String("failed"), CloudLocation::eCloudType_UserDataSync, Masks()));
    sync.GetLocationData(String("failed"))->mFlags |= CloudLocation::eFlag_TransferFailed;
    ResourceFramer* framer = ResourceFramer::Get();
    const int queued = framer->GetNumQueuedGameDataDirectories();

    sync.MountAll();
    EXPECT_TRUE(sync.GetLocationData(String("slot"))->mbMounted);
    EXPECT_FALSE(sync.GetLocationData(String("failed"))->mbMounted);
    EXPECT_EQ(framer->GetNumQueuedGameDataDirectories(), queued + 1);
    sync.MountLocation(String("slot"));  // queued once
    sync.MountLocation(String("none"));
    EXPECT_EQ(framer->GetNumQueuedGameDataDirectories(), queued + 1);

    EXPECT_TRUE(framer->ConstructResourceSystemFromGameDataDirectories());
    // Neither the descriptor ran nor does either script load: cloud data is never shipped.
    EXPECT_TRUE(host.mRun.empty());
    EXPECT_FALSE(ResourceShippedLocations::Locate(Symbol("_resdesc_x.lua")));
    EXPECT_FALSE(ResourceShippedLocations::Locate(Symbol("x.lua")));
    EXPECT_FALSE(framer->IsShippedFolder(*sync.GetLocationData(String("slot"))->mpDirectory));
    ResourceFramer::SetScriptHost(nullptr);
    ResourceFramer::Shutdown();
}

}  // namespace cloudmanagertest
