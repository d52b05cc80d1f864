// The synchronized file system functions through real Lua, with the one SyncFs manager over a scratch folder
// and a fetch step of the test's own in place of the network (it records the names it is asked for).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "BindingWorld.h"
#include "eventlog/syncfs/SyncFsManager.h"
#include "eventlog/syncfs/SyncFsManifest.h"
#include "foundation/services/ThreadPool.h"
#include "resource/ResourceConcreteLocation.h"
#include "stream/DataStream.h"
#include "stream/DataStreamFactory.h"
#include "../support/LocationSupport.h"

namespace {

std::mutex gSyncFsFetchLock;
std::vector<std::string> gSyncFsFetched;

bool SyncFsFailingFetch(SyncFs::FileSystem& fileSystem, SyncFs::FileSystem::RefreshContext&, const String&) {
    std::lock_guard<std::mutex> lock(gSyncFsFetchLock);
    gSyncFsFetched.emplace_back(fileSystem.GetName().c_str());
    return false;
}

// A fetch step that serves one file, "a.txt" holding "hello": its content lies in the temporary folder
// under its MD5, as a download leaves it, and the served manifest lists it.
const char kHelloMd5[] = "5d41402abc4b2a76b9719d911017c592";
SyncFs::Manifest gServed;

bool SyncFsServingFetch(SyncFs::FileSystem& fileSystem, SyncFs::FileSystem::RefreshContext& context,
                        const String&) {
    {
        std::lock_guard<std::mutex> lock(gSyncFsFetchLock);
        gSyncFsFetched.emplace_back(fileSystem.GetName().c_str());
    }
    const Ptr<ResourceConcreteLocation>& temp = SyncFs::GetManager().GetTempLocation();
    Ptr<DataStream> content =
        temp ? temp->Create(String(kHelloMd5), eResourceAccess_Write) : Ptr<DataStream>();
    if (!content) return false;
    char hello[] = "hello";
    DataStreamOp write;
    write.mpBuffer = hello;
    write.mSize = 5;
    if (!content->Write(write)) return false;
    content = nullptr;
    std::string text = std::string("{\"fsk\":\"k1\",\"objects\":[{\"name\":\"a.txt\",\"md5\":\"") +
                       kHelloMd5 + "\",\"url\":\"https://127.0.0.1/a\",\"content-length\":5}]}";
    Ptr<DataStream> manifest = DataStreamFactory::CreateMemoryStream(Symbol("served.json"), nullptr);
    DataStreamOp op;
    op.mpBuffer = text.data();
    op.mSize = static_cast<uint32_t>(text.size());
    if (!manifest || !manifest->Write(op) || !gServed.Read(manifest)) return false;
    context.mpManifest = &gServed;
    return true;
}

class LuaSyncFsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mWorld.Start());
        ThreadPool::Initialize();
        char pattern[] = "/tmp/vh-syncfs-binding-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        mRoot = pattern;
        SyncFs::GetManager().InitializeAt(String((mRoot + "/").c_str()));
        ASSERT_TRUE(SyncFs::GetManager().IsInitialized());
        gSyncFsFetched.clear();
        SyncFs::Manager::SetFetchStepForTests(SyncFsFailingFetch);
        ASSERT_EQ(mWorld.Eval("calls = {} function Done(ok, err) calls[#calls + 1] = tostring(ok) .. ',' .. err end"),
                  "");
    }
    void TearDown() override {
        Drive();  // no request is left queued for the next test
        SyncFs::GetManager().Deinitialize();
        SyncFs::Manager::SetFetchStepForTests(nullptr);
        SyncFs::FileSystem::SetCancel(false);
        ThreadPool::Shutdown();
        mWorld.Stop();
        DeleteLocations();
        std::filesystem::remove_all(mRoot);
    }
    // Registered locations live until deleted (and keep what they listed): the next start makes its own.
    void DeleteLocations() {
        for (const std::string& name : mLocations) {
            Ptr<ResourceConcreteLocation> location = ResourceConcreteLocation::Find(Symbol(name.c_str()));
            testsupport::DeleteLocation(location);
        }
    }
    // Runs the manager's frame step until the worker is done and the answer is in.
    void Drive() {
        for (int i = 0; i < 4; ++i) {
            SyncFs::GetManager().Update();
            SyncFs::GetManager().WaitForWorker(5000);
            mWorld.StepFrame(0.01f);
        }
    }
    std::vector<std::string> Fetched() {
        std::lock_guard<std::mutex> lock(gSyncFsFetchLock);
        return gSyncFsFetched;
    }

    BindingWorld mWorld;
    std::string mRoot;
    std::vector<std::string> mLocations{"<SyncFs>/Data/", "<SyncFs>/Temp/", "<SyncFs>/Meta/", "<SyncFs>/a/",
                                        "<SyncFs>/b/", "<SyncFs>/new/", "<SyncFs>/c/"};
};

TEST_F(LuaSyncFsTest, TheLastQueuedRefreshStartsFirstAndEachAnswersOnce) {
    ASSERT_EQ(mWorld.Eval("SyncFsAsync('a', 'Done') SyncFsRefreshAsync('b', 'Done', '') SyncFsAsync('c')"), "");
    EXPECT_EQ(SyncFs::GetManager().GetQueuedCount(), 3);
    Drive();
    EXPECT_EQ(Fetched(), (std::vector<std::string>{"c", "b", "a"}));
    // "c" named no completion function; the failed fetch of the others answers false.
    EXPECT_EQ(mWorld.Eval("return #calls, calls[1], calls[2]"), "2, false,, false,");
}

TEST_F(LuaSyncFsTest, ARefreshAnswersOnlyOnceTheManagerHasRunIt) {
    ASSERT_EQ(mWorld.Eval("SyncFsAsync('a', 'Done')"), "");
    mWorld.StepFrame(0.01f);
    EXPECT_EQ(mWorld.Eval("return #calls"), "0");  // queued only, until the manager updates
    EXPECT_TRUE(Fetched().empty());
    Drive();
    EXPECT_EQ(Fetched(), std::vector<std::string>{"a"});
    EXPECT_EQ(mWorld.Eval("return #calls"), "1");
}

TEST_F(LuaSyncFsTest, SizeMakesTheRecordAndCancelIsClearedByTheNextRequest) {
    EXPECT_EQ(SyncFs::GetManager().FindFileSystem(String("new")), nullptr);
    EXPECT_EQ(mWorld.Eval("SyncFsLoad('new') return SyncFsSize('new')"), "0");
    EXPECT_NE(SyncFs::GetManager().FindFileSystem(String("new")), nullptr);
    ASSERT_EQ(mWorld.Eval("SyncFsCancel()"), "");
    EXPECT_TRUE(SyncFs::FileSystem::IsCancelled());
    ASSERT_EQ(mWorld.Eval("SyncFsAsync('new')"), "");
    EXPECT_FALSE(SyncFs::FileSystem::IsCancelled());
    ASSERT_EQ(mWorld.Eval("SyncFsErase('new')"), "");
    EXPECT_EQ(SyncFs::GetManager().FindFileSystem(String("new")), nullptr);
}

TEST_F(LuaSyncFsTest, NamesThatAreNoBareNameReachNothing) {
    for (const char* name : {"../x", "a/b", "", "..", "http:x", "a\\\\b"}) {
        const std::string quoted = std::string("'") + name + "'";
        EXPECT_EQ(mWorld.Eval("SyncFsAsync(" + quoted + ", 'Done') SyncFsErase(" + quoted + ") return SyncFsSize(" +
                              quoted + ")"),
                  "0")
            << name;
        EXPECT_EQ(SyncFs::GetManager().GetQueuedCount(), 0) << name;
    }
    // Odd arguments are read as texts or ignored, never raised.
    EXPECT_EQ(mWorld.Eval("SyncFsAsync({}, {1}, 3) return SyncFsSize(1e300)"), "0");
}

// With the manager driven, a refresh whose fetch succeeds puts the content in place and answers
// (true, "") after the update that finishes it, never before.
TEST_F(LuaSyncFsTest, ARefreshWhoseFetchSucceedsAnswersTrueAfterItsUpdate) {
    SyncFs::Manager::SetFetchStepForTests(SyncFsServingFetch);
    ASSERT_EQ(mWorld.Eval("SyncFsRefreshAsync('a', 'Done')"), "");
    SyncFs::GetManager().Update();  // hands the fetch to the worker
    SyncFs::GetManager().WaitForWorker(5000);
    mWorld.StepFrame(0.01f);
    EXPECT_EQ(mWorld.Eval("return #calls"), "0");  // fetched, not yet put in place
    Drive();
    EXPECT_EQ(Fetched(), std::vector<std::string>{"a"});
    EXPECT_EQ(mWorld.Eval("return #calls, calls[1]"), "1, true,");
    EXPECT_EQ(mWorld.Eval("return SyncFsSize('a')"), "5");
}

}  // namespace
