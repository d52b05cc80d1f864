#pragma once
// The cloud-sync tests' fixtures: "<CloudUser>/" and "<CloudUserSpace>/" folders registered beside "<User>/",
// the "HTTP" pool, the cloud file manager (working in "<CloudUserSpace>/") and the cloud-sync manager; and
// the same with the loopback HTTPS server and the HTTP facade, for the tests that transfer.
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "NetFixture.h"
#include "jobs/MainThreadActions.h"
#include "net/NetworkVornholmAPI.h"
#include "foundation/services/ThreadPool.h"
#include "foundation/text/MD5.h"
#include "net/CloudLocation.h"
#include "net/NetworkCloudSync.h"
#include "net/NetworkCloudSyncFileManager.h"
#include "../support/LocationSupport.h"

namespace nettest {

inline String S(const std::string& text) {
    return String(text.data(), static_cast<String::size_type>(text.size()));
}
inline std::string Std(const String& text) {
    return std::string(text.data(), text.size());
}
inline std::string Md5(const std::string& bytes) {
    VHMD5_CTX context;
    VHMD5_Init(&context);
    VHMD5_Update(&context, bytes.data(), static_cast<uint32_t>(bytes.size()));
    uint8_t digest[16];
    VHMD5_Final(digest, &context);
    return Std(String::BinToString(digest, 16));
}

// A record as an answer leaves it.
inline CloudLocation::CloudFileInfo Record(const char* name,
                                           NetworkCloudSyncFileManager::CloudFileActionEnum pending) {
    CloudLocation::CloudFileInfo info;
    info.mFileName = name;
    info.mPendingAction = pending;
    info.mAction = pending;
    return info;
}

// The answer document of the location "slot" (kind "userdatasync") for a request id, with its files.
inline std::string SlotAnswer(int requestId, const std::string& files = "[]", int numFiles = 0) {
    return "{\"location\":\"slot\",\"requestid\":" + std::to_string(requestId) +
           ",\"status\":\"success\",\"errors\":0,\"conflicts\":0,\"numfiles\":" + std::to_string(numFiles) +
           ",\"type\":\"userdatasync\",\"files\":" + files + "}";
}

// The back end's bulk answer carrying a "slot" document, its manifest giving the status.
inline vhtest::HttpsAnswer SlotBulk(const std::string& document, const std::string& status = "success") {
    return Answer(200,
                  "{\"IK_slot\":" + document + ",\"IK_manifest\":{\"doclist\":[{\"doc\":\"slot\",\"status\":\"" +
                      status + "\"}]}}",
                  {{"X-VHG-itemKey", "IK_"}});
}

class CloudFixture : public eventlogtest::EventStoreFixture {
protected:
    void SetUp() override {
        EventStoreFixture::SetUp();
        for (const char* folder : {"/cloud", "/space"}) ASSERT_EQ(mkdir((mRoot + folder).c_str(), 0700), 0);
        mCloudUser = ResourceLocationFactory::CreateDirectory(Symbol("<CloudUser>/"),
                                                              String((mRoot + "/cloud").c_str()), false);
        mSpace = ResourceLocationFactory::CreateDirectory(Symbol("<CloudUserSpace>/"),
                                                          String((mRoot + "/space").c_str()), false);
        ASSERT_TRUE(mCloudUser && mSpace);
        ThreadPool::Initialize();
        NetworkCloudSyncFileManager::Initialize();
        NetworkCloudSync::Initialize();
    }
    void TearDown() override {
        NetworkCloudSyncFileManager::Shutdown();  // the engine's order: the transfers go before the locations
        NetworkCloudSync::Shutdown();
        ThreadPool::Shutdown();
        for (Ptr<ResourceConcreteLocation>* location : {&mCloudUser, &mSpace}) {
            testsupport::DeleteLocation(*location);
        }
        EventStoreFixture::TearDown();
    }

public:
    // Writes a file through the location, as the engine makes its files.
    static void WriteIn(const Ptr<ResourceConcreteLocation>& location, const std::string& name,
                        const std::string& bytes) {
        const EngineFileWriter writer(EngineFileWriter::kAll);
        Ptr<DataStream> stream = location->Create(S(name), eResourceAccess_Write);
        ASSERT_TRUE(stream);
        std::string copy = bytes;
        DataStreamOp op;
        op.mpBuffer = copy.data();
        op.mSize = static_cast<uint32_t>(copy.size());
        if (!copy.empty()) {
            ASSERT_TRUE(stream->Write(op));
        }
    }
protected:
    std::string ReadIn(const char* folder, const std::string& name) const {
        return ReadFile(std::string(folder) + "/" + name);
    }
    bool ExistsIn(const char* folder, const std::string& name) const {
        return FileExists(std::string(folder) + "/" + name);
    }

    Ptr<ResourceConcreteLocation> mCloudUser;
    Ptr<ResourceConcreteLocation> mSpace;
};

class CloudNetFixture : public WithLoopbackHttp<CloudFixture> {};

// A hostile back end's fixture: "<CloudUser>/" over the user folder itself, as the Linux shell has it, with
// "<CloudUserSpace>/" in its "Net" folder, the cloud managers, the loopback server as the back end with an
// account token, and the files a test starts with (StartCloud, from the test's SetUp).
class UserFolderCloudFixture : public WithLoopbackHttp<eventlogtest::EventStoreFixture> {
protected:
    static constexpr const char* kSyncPath = "/1/cloudsync/";

    void StartCloud(const std::map<std::string, std::string>& files) {
        ASSERT_EQ(mkdir((mRoot + "/Net").c_str(), 0700), 0);
        mCloudUser = ResourceLocationFactory::CreateDirectory(Symbol("<CloudUser>/"), String(mRoot.c_str()), false);
        mSpace = ResourceLocationFactory::CreateDirectory(Symbol("<CloudUserSpace>/"),
                                                          String((mRoot + "/Net").c_str()), false);
        ASSERT_TRUE(mCloudUser && mSpace);
        ThreadPool::Initialize();
        NetworkCloudSyncFileManager::Initialize();
        NetworkCloudSync::Initialize();
        mpPreferences = std::make_unique<BackendPreferences>(mServer.Url(""));
        NetworkVornholmAPI::ClearCachedVHHeaders();
        NetworkVornholmAPI::SetAccountToken(String("token"));
        for (const auto& [name, bytes] : files) CloudFixture::WriteIn(mCloudUser, name, bytes);
    }
    void TearDown() override {
        for (int i = 0; i < 1000 && Http::GetPendingAsyncRequests() != 0; ++i) usleep(1000);
        MainThreadActions::UpdateConditionalQueue(64);
        NetworkCloudSyncFileManager::Shutdown();
        NetworkCloudSync::Shutdown();
        ThreadPool::Shutdown();
        NetworkVornholmAPI::SetAccountToken(String());
        NetworkVornholmAPI::ClearCachedVHHeaders();
        mpPreferences.reset();
        testsupport::DeleteLocation(mSpace);
        testsupport::DeleteLocation(mCloudUser);
        WithLoopbackHttp::TearDown();
    }

    static void Completed(const String&, bool, bool, bool, bool, bool, bool failed, const String& detail,
                          void* self) {
        auto* me = static_cast<UserFolderCloudFixture*>(self);
        me->mFailed.push_back(failed);
        me->mDetails.push_back(detail.c_str());
    }
    // A synchronization of the location "slot" over the masks: the "Sync" answer, then the commit's (should
    // one follow). Answers whether the transaction ended with its one completion (bounded by ten seconds).
    bool Sync(const Set<String>& masks, const std::string& syncFiles, int syncCount,
              const std::string& commitFiles = "[]", int commitCount = 0) {
        NetworkCloudSync* sync = NetworkCloudSync::Get();
        sync->DeleteLocation(String("slot"));
        if (!sync->RefreshLocation(String("slot"), CloudLocation::eCloudType_UserDataSync, masks)) return false;
        mFailed.clear();
        mDetails.clear();
        mServer.Route(kSyncPath, SlotBulk(SlotAnswer(1, syncFiles, syncCount)));
        if (!sync->SynchronizeLocationWithServer(String("slot"), false, true, &Completed, this, nullptr, nullptr))
            return false;
        for (int i = 0; i < 10000 && MainThreadActions::ConditionalQueueInstance()->GetNumPendingActions() == 0; ++i)
            usleep(1000);
        mServer.Route(kSyncPath, SlotBulk(SlotAnswer(2, commitFiles, commitCount)));
        for (int i = 0; i < 10000 && mFailed.empty(); ++i) {
            MainThreadActions::UpdateConditionalQueue(16);
            NetworkCloudSyncFileManager::Get()->Update();
            if (mFailed.empty()) usleep(1000);
        }
        return mFailed.size() == 1;
    }
    static std::string Entry(const std::string& name, const std::string& action, const std::string& extra = "") {
        return "{\"filename\":\"" + name + "\",\"action\":\"" + action + "\"" + extra + "}";
    }

    std::unique_ptr<BackendPreferences> mpPreferences;
    Ptr<ResourceConcreteLocation> mCloudUser, mSpace;
    std::vector<bool> mFailed;
    std::vector<std::string> mDetails;
};

}  // namespace nettest
