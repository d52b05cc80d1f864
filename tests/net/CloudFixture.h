#pragma once
// The cloud-sync tests' fixtures: "<CloudUser>/" and "<CloudUserSpace>/" folders registered beside "<User>/",
// the "HTTP" pool, the cloud file manager (working in "<CloudUserSpace>/") and the cloud-sync manager; and
// the same with the loopback HTTPS server and the HTTP facade, for the tests that transfer.
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "NetFixture.h"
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

}  // namespace nettest
