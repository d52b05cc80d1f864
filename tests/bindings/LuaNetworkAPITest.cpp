// The credential, cloud and resource upload functions through real Lua. The credential store is the real
// identification manager over a scratch user folder; nothing here reaches a network (an upload with no
// credentials answers at once, and without the cloud service every cloud function gives its neutral result).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "BindingWorld.h"
#include <unistd.h>

#include <thread>

#include "bindings/LuaNetworkAPI.h"
#include "jobs/JobCallbacks.h"
#include "net/NetworkIdentificationMgr.h"
#include "resource/ResourceDirectory.h"
#include "resource/ResourceConcreteLocation.h"

namespace {

class LuaNetworkAPITest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mWorld.Start());
        char pattern[] = "/tmp/vh-netapi-user-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        mFolder = pattern;
        // "<User>/" as the shell makes it: writable user data.
        mUser = ResourceLocationFactory::CreateDirectory(Symbol("<User>/"), String((mFolder + "/").c_str()), true,
                                                         eResourceFolder_UserData);
        ASSERT_TRUE(mUser);
        NetworkIdentificationMgr::Initialize();
        ASSERT_EQ(mWorld.Eval("calls = {} function Done(...) local t = {} for i = 1, select('#', ...) do "
                              "t[i] = tostring((select(i, ...))) end calls[#calls + 1] = table.concat(t, ',') end"),
                  "");
    }
    void TearDown() override {
        gNetworkAPILocalCloudCancel.store(false);
        NetworkIdentificationMgr::Shutdown();
        WaitForJobs();
        mWorld.Stop();  // the object cache, and the store's cached set, go first
        ResourceLogicalLocation* raw = mUser.get();
        mUser = nullptr;
        delete raw;
        std::filesystem::remove_all(mFolder);
    }
    // Saves finish through the job callbacks.
    static void WaitForJobs() {
        if (!JobCallbacks::Get()) return;
        for (int i = 0; i < 25; ++i) {
            JobCallbacks::Get()->CallCallbacks(0);
            usleep(1000);
        }
    }
    BindingWorld mWorld;
    std::string mFolder;
    Ptr<ResourceConcreteLocation> mUser;
};

TEST_F(LuaNetworkAPITest, CredentialsAreStoredListedInByteOrderReadAndCleared) {
    ASSERT_EQ(mWorld.Eval("NetworkAPIAddCredential('b', {user = 'player-u', password = 'secret-p', [1] = 'x', n = 7}) "
                          "NetworkAPIAddCredential('B', {k = 'v'}) NetworkAPIAddCredential('a', {k = 'w'})"),
              "");
    EXPECT_EQ(mWorld.Eval("return NetworkAPIGetCredentialList()"), "{B, a, b}");
    EXPECT_EQ(mWorld.Eval("local c = NetworkAPIGetCredential('b') return c.user, c.password, c.n, c[1]"),
              "player-u, secret-p, 7, nil");
    // An empty table leaves the stored fields as they are; something that is no table changes nothing.
    EXPECT_EQ(mWorld.Eval("NetworkAPIAddCredential('a', {}) NetworkAPIAddCredential('z', 'text') "
                          "return NetworkAPIGetCredential('a').k, NetworkAPIGetCredential('z')"),
              "w, nil");
    EXPECT_EQ(mWorld.Eval("NetworkAPIClearCredential('b') NetworkAPIClearCredential('none') "
                          "return NetworkAPIGetCredential('b'), #NetworkAPIGetCredentialList()"),
              "nil, 2");
}

TEST_F(LuaNetworkAPITest, AnUploadWithNothingStoredAnswersNoCredentialsOnceOnTheMainThread) {
    ASSERT_EQ(mWorld.Eval("NetworkAPIUploadCredentials('Done') NetworkAPIUploadCredentials('') "
                          "NetworkAPIUploadCredentials()"),
              "");
    EXPECT_EQ(mWorld.Eval("return #calls"), "0");  // queued, not called inside the binding
    mWorld.StepFrame(0.01f);
    mWorld.StepFrame(0.01f);
    // Nothing can be sent here (no credential, no worker): one call, false and the manager's reason.
    EXPECT_EQ(mWorld.Eval("return #calls, calls[1]:sub(1, 6)"), "1, false,");
}

TEST_F(LuaNetworkAPITest, WithoutTheCloudServiceEveryCloudFunctionGivesItsNeutralResult) {
    const struct {
        const char* mpCall;
        const char* mpResult;
    } cases[] = {
        {"NetworkAPICloudSyncUserData('loc', {'*.save'})", "1, false"},
        {"NetworkAPICloudSyncUserData('loc', 'no table', 'Done', true, true)", "1, false"},
        {"NetworkAPICloudSyncResolveLocationConflict('loc', true, 'Done')", "1, false"},
        {"NetworkAPICloudGetPatchPath()", "1, nil"},
        {"NetworkAPICloudCheckLocalSize('loc')", "1, 0"},
        {"NetworkCloudErase('loc')", "0"},
        {"NetworkAPICloudSyncContent('../x', true, 'Done', 'Progress')", "1, false"},
        {"NetworkAPICloudSyncContent('loc', false, 'Done', 'Progress')", "1, false"},
        {"NetworkAPICloudCancelAll()", "0"},
        {"NetworkAPICloudMountContent('loc')", "0"},
        {"NetworkAPICloudMountAllContent()", "0"},
        {"NetworkResourceUploadJSON('r', '')", "0"},
        {"NetworkResourceUploadJSON('r', '', true)", "0"},
        {"NetworkResourceUploadJSON('../x', '{}', true)", "2, false, Bad Name"},
        {"NetworkResourceUploadJSON('r', '{}')", "0"},
    };
    for (const auto& entry : cases)
        EXPECT_EQ(mWorld.Eval(std::string("return (function(...) return select('#', ...), ... end)(") + entry.mpCall +
                              ")"),
                  entry.mpResult)
            << entry.mpCall;
    mWorld.StepFrame(0.01f);
    EXPECT_EQ(mWorld.Eval("return #calls"), "0");
}

// A waiting upload that cannot be queued answers at once and leaves no thread asleep; outside a thread
// there is nothing to wait in.
TEST_F(LuaNetworkAPITest, AWaitingUploadThatCannotBeQueuedAnswersAtOnce) {
    ASSERT_EQ(mWorld.Run("r1, r2 = NetworkResourceUploadJSON('r', '{}', true) after = true"), "");
    mWorld.StepFrame(0.01f);
    EXPECT_EQ(mWorld.Eval("return r1, r2 ~= nil, after, bindingRunError"), "false, true, true, nil");
    EXPECT_EQ(mWorld.Eval("return NetworkResourceUploadJSON('r', '{}', true)"), "false, Not In A Thread");
}

// A synchronization's end reported from a worker reaches the script on the main thread, reordered; an
// empty name or no name queues nothing. The content progress report answers the cancel switch, which the
// next synchronization start clears.
TEST_F(LuaNetworkAPITest, ReportsFromAWorkerReachTheScriptOnTheMainThread) {
    bool cancelBefore = true;
    bool cancelAfter = false;
    std::thread worker([&] {
        cancelBefore = LuaNetworkAPIHandlers::Progress(String("loc"), false, 1, 3, nullptr);
        // (location, session, lockedOut, cancelled, changed, conflict, failed, detail)
        LuaNetworkAPIHandlers::SynchUserSpace(String("loc"), true, false, true, true, false, true, String("HTTP status 500"),
                                              new String("Done"));
        LuaNetworkAPIHandlers::SynchUserSpace(String("loc"), true, true, true, true, true, true, String("x"),
                                              new String(""));
        LuaNetworkAPIHandlers::SynchUserSpace(String("loc"), true, true, true, true, true, true, String("x"), nullptr);
    });
    worker.join();
    EXPECT_FALSE(cancelBefore);
    EXPECT_EQ(mWorld.Eval("return #calls"), "0");
    mWorld.StepFrame(0.01f);
    mWorld.StepFrame(0.01f);
    EXPECT_EQ(mWorld.Eval("return #calls, calls[1]"), "1, true,HTTP status 500,true,false,true,false,true");

    ASSERT_EQ(mWorld.Eval("NetworkAPICloudCancelAll()"), "");
    std::thread reporter([&] { cancelAfter = LuaNetworkAPIHandlers::Progress(String("loc"), false, 2, 3, nullptr); });
    reporter.join();
    EXPECT_TRUE(cancelAfter);
}

}  // namespace
