// The credential, cloud and resource upload functions through real Lua. The credential store is the real
// identification manager over a scratch user folder. Nothing here opens a socket: the HTTP requests the
// managers queue are taken by a fake transport that answers from a thread of the test's own, and the
// cloud service's transactions by a fake step that records them and reports through their callbacks.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "BindingWorld.h"
#include "bindings/LuaNetworkAPI.h"
#include "foundation/services/ThreadPool.h"
#include "jobs/EventPool.h"
#include "jobs/JobCallbacks.h"
#include "jobs/JobScheduler.h"
#include "net/HttpRequest.h"
#include "net/NetworkCloudSync.h"
#include "net/NetworkCloudSyncFileManager.h"
#include "net/NetworkIdentificationMgr.h"
#include "net/NetworkResourceMgr.h"
#include "resource/ResourceConcreteLocation.h"
#include "resource/ResourceDirectory.h"
#include "resource/ResourceFramer.h"
#include "resource/ResourceShippedLocations.h"
#include "script/ScriptManager.h"
#include "../support/LocationSupport.h"

namespace {

class LuaNetworkAPITest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mWorld.Start());
        // Saves of the store finish through the job callbacks.
        EventPool::Initialize();
        JobScheduler::Initialize(1);
        JobCallbacks::Initialize();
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
        testsupport::DeleteLocation(mUser);
        std::filesystem::remove_all(mFolder);
        JobCallbacks::Shutdown();
        JobScheduler::Shutdown();
        EventPool::Shutdown();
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

// The store is kept in memory and rewritten at every change: a record past its bound, and records past
// their number, are refused in the script with "not enough memory"; what was stored stays.
TEST_F(LuaNetworkAPITest, CredentialRecordsAreBoundedWhereTheyEnter) {
    ScriptManager::Execute(String(
        "local ok, e = pcall(NetworkAPIAddCredential, 'big', {k = string.rep('x', 100000)}) r1 = tostring(ok) .. ' ' .. e "
        "ok, e = pcall(function() for i = 1, 1000 do NetworkAPIAddCredential('n' .. i, {k = 'v'}) end end) "
        "r2 = tostring(ok) .. ' ' .. e "
        "r3 = tostring(pcall(NetworkAPIAddCredential, 'n1', {k = 'again'}))"));
    EXPECT_EQ(mWorld.Eval("return r1, r2, r3"), "false not enough memory, false not enough memory, true");
    EXPECT_EQ(mWorld.Eval("return NetworkAPIGetCredential('big'), #NetworkAPIGetCredentialList(), "
                          "NetworkAPIGetCredential('n1').k"),
              "nil, 64, again");
}

TEST_F(LuaNetworkAPITest, AnUploadWithNothingStoredAnswersNoCredentialsOnceOnTheMainThread) {
    ASSERT_EQ(mWorld.Eval("NetworkAPIUploadCredentials('Done') NetworkAPIUploadCredentials('') "
                          "NetworkAPIUploadCredentials()"),
              "");
    EXPECT_EQ(mWorld.Eval("return #calls"), "0");  // queued, not called inside the binding
    mWorld.StepFrame(0.01f);
    mWorld.StepFrame(0.01f);
    // Nothing stored, nothing to send: one call with the reason.
    EXPECT_EQ(mWorld.Eval("return #calls, calls[1]"), "1, false,No Credentials");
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

// ---- With the services: a fake transport and a fake cloud protocol.

// The requests the managers queued, each answered (and freed) by Answer.
std::mutex gQueuedLock;
std::vector<AsyncHttpHandler*> gQueued;

void FakeQueue(AsyncHttpHandler* handler) {
    std::lock_guard<std::mutex> lock(gQueuedLock);
    gQueued.push_back(handler);
}

size_t QueuedCount() {
    std::lock_guard<std::mutex> lock(gQueuedLock);
    return gQueued.size();
}

std::vector<AsyncHttpHandler*> TakeQueued() {
    std::lock_guard<std::mutex> lock(gQueuedLock);
    std::vector<AsyncHttpHandler*> taken;
    taken.swap(gQueued);
    return taken;
}

// A bulk answer naming one document with its status.
std::string BulkAnswer(const std::string& document, const std::string& status) {
    return "{\"IK_manifest\":{\"doclist\":[{\"doc\":\"" + document + "\",\"status\":\"" + status + "\"}]}}";
}

// Answers a request on a thread of its own, as the "HTTP" worker would; an error text makes it a failed
// transfer.
void Answer(AsyncHttpHandler* handler, const std::string& content, const std::string& error = "") {
    std::thread worker([handler, content, error] {
        handler->mResponse.mContent = String(content.c_str());
        handler->mResponse.mError = String(error.c_str());
        handler->mResponse.mResponseCode = error.empty() ? 200 : 500;
        if (error.empty()) handler->mResponse.mHeaders[String("X-VHG-itemKey")] = String("IK_");
        AsyncHttpHandler::FinishForTests(handler);
    });
    worker.join();
}

// The transactions the cloud service started, and how many it refused (while gStartAnswer is false).
std::mutex gTransactionsLock;
std::vector<NetworkCloudSync::TransactionForTests> gTransactions;
bool gStartAnswer = true;
int gRefused = 0;

bool FakeTransaction(const NetworkCloudSync::TransactionForTests& transaction) {
    std::lock_guard<std::mutex> lock(gTransactionsLock);
    if (!gStartAnswer) {
        ++gRefused;
        return false;
    }
    gTransactions.push_back(transaction);
    return true;
}

std::vector<NetworkCloudSync::TransactionForTests> Transactions() {
    std::lock_guard<std::mutex> lock(gTransactionsLock);
    return gTransactions;
}

// The service's end of a transaction, reported from a worker:
// (session, lockedOut, cancelled, changed, conflict, failed, detail).
void ReportEnd(const NetworkCloudSync::TransactionForTests& transaction, bool session, bool lockedOut,
               bool cancelled, bool changed, bool conflict, bool failed, const char* detail) {
    std::thread worker([&] {
        transaction.mCallbacks.mpCompletion(transaction.mName, session, lockedOut, cancelled, changed,
                                            conflict, failed, String(detail),
                                            transaction.mCallbacks.mpCompletionUserData);
    });
    worker.join();
}

// A progress report from a worker; its answer (cancel or not).
bool ReportProgress(const NetworkCloudSync::TransactionForTests& transaction, bool finished, uint64_t done,
                    uint64_t total) {
    bool cancel = false;
    std::thread worker([&] {
        cancel = transaction.mCallbacks.mpProgress(transaction.mName, finished, done, total,
                                                   transaction.mCallbacks.mpProgressUserData);
    });
    worker.join();
    return cancel;
}

class LuaNetworkAPIServiceTest : public LuaNetworkAPITest {
protected:
    void SetUp() override {
        LuaNetworkAPITest::SetUp();
        for (const char* folder : {"/cloud", "/space", "/temp"})
            ASSERT_EQ(mkdir((mFolder + folder).c_str(), 0700), 0);
        mCloudUser = ResourceLocationFactory::CreateDirectory(Symbol("<CloudUser>/"),
                                                              String((mFolder + "/cloud").c_str()), false);
        mSpace = ResourceLocationFactory::CreateDirectory(Symbol("<CloudUserSpace>/"),
                                                          String((mFolder + "/space").c_str()), false);
        mTemp = ResourceLocationFactory::CreateDirectory(Symbol("<Temp>/"),
                                                         String((mFolder + "/temp").c_str()), false);
        ASSERT_TRUE(mCloudUser && mSpace && mTemp);
        {
            std::lock_guard<std::mutex> lock(gTransactionsLock);
            gTransactions.clear();
            gStartAnswer = true;
            gRefused = 0;
        }
        AsyncHttpHandler::SetQueueStepForTests(FakeQueue);
        NetworkCloudSync::SetTransactionStepForTests(FakeTransaction);
        ThreadPool::Initialize();
        NetworkCloudSyncFileManager::Initialize();
        NetworkCloudSync::Initialize();
        NetworkResourceMgr::Initialize();
        ASSERT_EQ(
            mWorld.Eval("progress = {} function Progress(fraction, done, total) "
                        "progress[#progress + 1] = string.format('%g/%.0f/%.0f', fraction, done, total) end"),
            "");
    }
    void TearDown() override {
        // A transaction's completion data is released by its one report: end those the test left open.
        const auto transactions = Transactions();
        for (size_t i = 0; i < transactions.size(); ++i)
            if (mEnded.count(i) == 0) ReportEnd(transactions[i], false, false, true, false, false, false, "");
        NetworkResourceMgr::Shutdown();
        for (AsyncHttpHandler* handler : TakeQueued()) Answer(handler, "", "test over");
        mWorld.StepFrame(0.01f);
        NetworkCloudSyncFileManager::Shutdown();
        NetworkCloudSync::Shutdown();
        ThreadPool::Shutdown();
        AsyncHttpHandler::SetQueueStepForTests(nullptr);
        NetworkCloudSync::SetTransactionStepForTests(nullptr);
        for (Ptr<ResourceConcreteLocation>* location : {&mCloudUser, &mSpace, &mTemp}) {
            testsupport::DeleteLocation(*location);
        }
        LuaNetworkAPITest::TearDown();
    }
    // Written through the location, as the engine makes its files.
    static void WriteIn(const Ptr<ResourceConcreteLocation>& location, const char* name, std::string bytes) {
        Ptr<DataStream> stream = location->Create(String(name), eResourceAccess_Write);
        ASSERT_TRUE(stream);
        DataStreamOp op;
        op.mpBuffer = bytes.data();
        op.mSize = static_cast<uint32_t>(bytes.size());
        ASSERT_TRUE(stream->Write(op));
    }
    void Frames(int count = 2) {
        for (int i = 0; i < count; ++i) mWorld.StepFrame(0.01f);
    }
    // Transaction i of this test, reported ended.
    void End(size_t i, bool session, bool lockedOut, bool cancelled, bool changed, bool conflict, bool failed,
             const char* detail) {
        const auto transactions = Transactions();
        ASSERT_LT(i, transactions.size());
        ASSERT_EQ(mEnded.count(i), 0u);
        mEnded.insert(i);
        ReportEnd(transactions[i], session, lockedOut, cancelled, changed, conflict, failed, detail);
    }

    std::set<size_t> mEnded;

    Ptr<ResourceConcreteLocation> mCloudUser;
    Ptr<ResourceConcreteLocation> mSpace;
    Ptr<ResourceConcreteLocation> mTemp;
};

// A synchronization starts with the type argument 4 picks, the session flag of argument 5 and the files
// the masks pick; its end, reported from a worker, reaches the script on the main thread as
// (changed, detail, failed, conflict, session, lockedOut, cancelled). Without a name nothing is called.
TEST_F(LuaNetworkAPIServiceTest, ASynchronizationStartsAsAskedAndItsEndReachesTheScriptReordered) {
    WriteIn(mCloudUser, "a.save", "1");
    WriteIn(mCloudUser, "b.txt", "2");
    const struct {
        const char* mpCall;
        const char* mpLocation;
        CloudLocation::CloudType mType;
        bool mbSession;
        const char* mpFiles;
    } cases[] = {
        {"NetworkAPICloudSyncUserData('store', {'*.save'})", "store", CloudLocation::eCloudType_UserDataStore,
         false, "a.save"},
        {"NetworkAPICloudSyncUserData('synced', {}, 'Done', true, true)", "synced",
         CloudLocation::eCloudType_UserDataSync, true, "a.save b.txt"},
        {"NetworkAPICloudSyncUserData('plain', {x = '*.txt'}, 'Done', false)", "plain",
         CloudLocation::eCloudType_UserDataStore, false, "b.txt"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(mWorld.Eval(std::string("return ") + cases[i].mpCall), "true") << cases[i].mpCall;
        const auto transactions = Transactions();
        ASSERT_EQ(transactions.size(), i + 1);
        EXPECT_EQ(std::string(transactions[i].mName.c_str()), cases[i].mpLocation);
        EXPECT_FALSE(transactions[i].mbResolve);
        EXPECT_EQ(transactions[i].mbStartSyncSession, cases[i].mbSession) << cases[i].mpCall;
        EXPECT_TRUE(transactions[i].mbProcessAnswer);
        EXPECT_EQ(transactions[i].mCallbacks.mpProgress, nullptr);
        const CloudLocation* location = NetworkCloudSync::Get()->GetLocationData(String(cases[i].mpLocation));
        ASSERT_NE(location, nullptr);
        EXPECT_EQ(location->mType, cases[i].mType) << cases[i].mpCall;
        std::string files;
        for (const auto& entry : location->mFiles)
            files += (files.empty() ? "" : " ") + std::string(entry.first.c_str());
        EXPECT_EQ(files, cases[i].mpFiles) << cases[i].mpCall;
    }
    // (session, lockedOut, cancelled, changed, conflict, failed, detail)
    End(0, false, true, false, true, true, true, "ignored");
    End(1, true, false, true, true, false, true, "HTTP status 500");
    End(2, false, true, false, false, true, false, "");
    EXPECT_EQ(mWorld.Eval("return #calls"), "0");  // never inside the report
    Frames();
    EXPECT_EQ(mWorld.Eval("return #calls, calls[1], calls[2]"),
              "2, true,HTTP status 500,true,false,true,false,true, false,,false,true,false,true,false");

    // A bad name or a refused start: false, and nothing is left waiting for an end.
    EXPECT_EQ(mWorld.Eval("return NetworkAPICloudSyncUserData('../x', {}, 'Done')"), "false");
    EXPECT_EQ(Transactions().size(), 3u);
    gStartAnswer = false;
    EXPECT_EQ(mWorld.Eval("return NetworkAPICloudSyncUserData('store', {}, 'Done')"), "false");
    EXPECT_EQ(gRefused, 1);
}

// A content transfer with a progress function: the polling thread calls the script once per update while
// the total is known, with exact large counts; the cancel switch reaches the transfer through the next
// report and the next start clears it; the record goes once the last report is in.
TEST_F(LuaNetworkAPIServiceTest, ContentProgressReachesTheScriptEachUpdateAndCancelAnswersTheTransfer) {
    EXPECT_EQ(mWorld.Eval("return NetworkAPICloudSyncContent('dlc', false, 'Done', 'Progress')"), "true");
    ASSERT_EQ(Transactions().size(), 1u);
    const NetworkCloudSync::TransactionForTests transaction = Transactions()[0];
    ASSERT_NE(transaction.mCallbacks.mpProgress, nullptr);
    EXPECT_FALSE(transaction.mbStartSyncSession);
    EXPECT_EQ(NetworkCloudSync::Get()->GetLocationData(String("dlc"))->mType,
              CloudLocation::eCloudType_ContentDLC);
    EXPECT_EQ(LuaNetworkAPIHandlers::ProgressRecordCount(), 1);

    EXPECT_FALSE(ReportProgress(transaction, false, 0, 0));
    Frames();
    EXPECT_EQ(mWorld.Eval("return #progress"), "0");  // no total yet: no call

    constexpr uint64_t kThreeGiB = 3ull << 30;
    EXPECT_FALSE(ReportProgress(transaction, false, kThreeGiB / 4, kThreeGiB));
    EXPECT_EQ(mWorld.Eval("return #progress"), "0");  // the worker calls nothing
    Frames(2);
    EXPECT_EQ(mWorld.Eval("return #progress, progress[1], progress[2]"),
              "2, 0.25/805306368/3221225472, 0.25/805306368/3221225472");

    ASSERT_EQ(mWorld.Eval("NetworkAPICloudCancelAll()"), "");
    EXPECT_TRUE(ReportProgress(transaction, false, kThreeGiB / 2, kThreeGiB));
    EXPECT_TRUE(ReportProgress(transaction, true, kThreeGiB / 2, kThreeGiB));  // the last report
    End(0, false, false, true, false, false, false, "");
    Frames(3);
    // One last call after the final report, then the thread has let its record go.
    EXPECT_EQ(mWorld.Eval("return #progress, progress[3], #calls, calls[1]"),
              "3, 0.5/1610612736/3221225472, 1, false,,false,false,false,false,true");
    EXPECT_EQ(LuaNetworkAPIHandlers::ProgressRecordCount(), 0);
    EXPECT_TRUE(ReportProgress(transaction, false, 1, 2));  // a late report touches nothing
    Frames();
    EXPECT_EQ(mWorld.Eval("return #progress"), "3");

    // The next start clears the switch; without a progress function there is no record.
    EXPECT_EQ(mWorld.Eval("return NetworkAPICloudSyncContent('patch', true, 'Done')"), "true");
    ASSERT_EQ(Transactions().size(), 2u);
    EXPECT_EQ(Transactions()[1].mCallbacks.mpProgressUserData, nullptr);
    EXPECT_FALSE(ReportProgress(Transactions()[1], false, 1, 2));
    EXPECT_EQ(NetworkCloudSync::Get()->GetLocationData(String("patch"))->mType,
              CloudLocation::eCloudType_ContentPatch);
    EXPECT_EQ(LuaNetworkAPIHandlers::ProgressRecordCount(), 0);
}

// A record whose last report never comes goes with the script state; a refused start finishes its
// record at once.
TEST_F(LuaNetworkAPIServiceTest, AProgressRecordGoesWithARefusedStartOrTheScriptState) {
    gStartAnswer = false;
    EXPECT_EQ(mWorld.Eval("return NetworkAPICloudSyncContent('dlc', false, 'Done', 'Progress')"), "false");
    Frames(1);
    EXPECT_EQ(LuaNetworkAPIHandlers::ProgressRecordCount(), 0);
    gStartAnswer = true;
    EXPECT_EQ(mWorld.Eval("return NetworkAPICloudSyncContent('dlc', false, 'Done', 'Progress')"), "true");
    Frames(1);
    EXPECT_EQ(LuaNetworkAPIHandlers::ProgressRecordCount(), 1);
    ScriptManager::Shutdown();
    EXPECT_EQ(LuaNetworkAPIHandlers::ProgressRecordCount(), 0);
    ScriptManager::Initialize(false, false);
    EXPECT_FALSE(ReportProgress(Transactions()[0], true, 1, 1));  // the service's last word finds nothing
}

TEST_F(LuaNetworkAPIServiceTest, AConflictResolutionGoesToTheServiceAndEndsLikeASynchronization) {
    ASSERT_EQ(mWorld.Eval("return NetworkAPICloudSyncUserData('loc', {})"), "true");
    EXPECT_EQ(mWorld.Eval("return NetworkAPICloudSyncResolveLocationConflict('loc', true, 'Done'), "
                          "NetworkAPICloudSyncResolveLocationConflict('unknown', true, 'Done'), "
                          "NetworkAPICloudSyncResolveLocationConflict('../loc', false, 'Done')"),
              "true, false, false");
    ASSERT_EQ(Transactions().size(), 2u);
    EXPECT_TRUE(Transactions()[1].mbResolve);
    EXPECT_TRUE(Transactions()[1].mbKeepLocal);
    End(1, false, false, false, true, false, false, "");
    Frames();
    EXPECT_EQ(mWorld.Eval("return #calls, calls[1]"), "1, true,,false,false,false,false,false");
    gStartAnswer = false;
    EXPECT_EQ(mWorld.Eval("return NetworkAPICloudSyncResolveLocationConflict('loc', false, 'Done')"),
              "false");
}

// A waiting upload sleeps until its answer, which reaches the thread on the main thread.
TEST_F(LuaNetworkAPIServiceTest, AWaitingUploadWakesWithItsAnswer) {
    const struct {
        const char* mpStatus;  // null: a failed transfer
        const char* mpResult;
    } cases[] = {
        {"success", "true, nil, true"},
        {"rejected", "false, rejected, true"},
        {nullptr, "false, true, true"},
    };
    for (const auto& entry : cases) {
        ASSERT_EQ(
            mWorld.Run("done = nil r1, r2 = NetworkResourceUploadJSON('r', '{\"a\":1}', true) done = true"),
            "");
        Frames();
        EXPECT_EQ(mWorld.Eval("return done"), "nil");  // asleep till the answer
        std::vector<AsyncHttpHandler*> queued = TakeQueued();
        ASSERT_EQ(queued.size(), 1u);
        EXPECT_NE(std::string(queued[0]->mBody.c_str()).find("\"r\""), std::string::npos);
        if (entry.mpStatus != nullptr)
            Answer(queued[0], BulkAnswer("r", entry.mpStatus));
        else
            Answer(queued[0], "", "FetchString Curl Error Code: 7");
        Frames();
        EXPECT_EQ(mWorld.Eval(entry.mpStatus != nullptr ? "return r1, r2, done"
                                                        : "return r1, type(r2) == 'string', done"),
                  entry.mpResult)
            << (entry.mpStatus ? entry.mpStatus : "transfer");
    }
    // An empty text: no values and no wait; no request.
    ASSERT_EQ(mWorld.Run("n = select('#', NetworkResourceUploadJSON('r', '', true)) after = true"), "");
    EXPECT_EQ(mWorld.Eval("return n, after"), "0, true");
    EXPECT_TRUE(TakeQueued().empty());
}

// When the resource manager shuts down, every thread still waiting wakes with (false, "shutdown").
TEST_F(LuaNetworkAPIServiceTest, WaitingUploadsWakeWhenTheManagerShutsDown) {
    ASSERT_EQ(mWorld.Run("a1, a2 = NetworkResourceUploadJSON('a', '{}', true)"), "");
    ASSERT_EQ(mWorld.Run("b1, b2 = NetworkResourceUploadJSON('b', '{}', true)"), "");
    Frames();
    EXPECT_EQ(QueuedCount(), 2u);
    NetworkResourceMgr::Shutdown();
    Frames();
    EXPECT_EQ(mWorld.Eval("return a1, a2, b1, b2"), "false, shutdown, false, shutdown");
    // The transfers' late answers find no manager.
    for (AsyncHttpHandler* handler : TakeQueued()) Answer(handler, BulkAnswer("a", "success"));
    Frames();
    EXPECT_EQ(mWorld.Eval("return a1, b1"), "false, false");
}

// A credential upload answers the callback once, on the main thread: (true, 0) or (false, error); an
// upload without a callback name, or a name without the upload, calls nothing.
TEST_F(LuaNetworkAPIServiceTest, ACredentialUploadAnswersItsCallbackOnce) {
    // None stored: the reason, and no request.
    ASSERT_EQ(mWorld.Eval("NetworkAPIUploadCredentials('Done') NetworkAPIUploadCredentials()"), "");
    EXPECT_EQ(QueuedCount(), 0u);
    Frames();
    EXPECT_EQ(mWorld.Eval("return #calls, calls[1]"), "1, false,No Credentials");
    ASSERT_EQ(mWorld.Eval("NetworkAPIAddCredential('n', {user = 'u'})"), "");
    const struct {
        const char* mpCall;
        size_t mRequests;
        const char* mpError;  // the transfer's error, null for a success
        const char* mpCalls;
    } cases[] = {
        {"NetworkAPIAddCredential('n', {}, nil, true, 'Done')", 1, nullptr, "1, true,0"},
        {"NetworkAPIUploadCredentials('Done')", 1, "Http Status: 500; down",
         "1, false,Http Status: 500; down"},
        {"NetworkAPIAddCredential('n', {a = 1}, nil, true)", 1, nullptr, "0, nil"},
        {"NetworkAPIAddCredential('n', {a = 1}, nil, false, 'Done')", 0, nullptr, "0, nil"},
        {"NetworkAPIUploadCredentials('')", 1, nullptr, "0, nil"},
    };
    for (const auto& entry : cases) {
        ASSERT_EQ(mWorld.Eval(std::string("calls = {} ") + entry.mpCall), "") << entry.mpCall;
        std::vector<AsyncHttpHandler*> queued = TakeQueued();
        ASSERT_EQ(queued.size(), entry.mRequests) << entry.mpCall;
        for (AsyncHttpHandler* handler : queued) {
            if (entry.mpError != nullptr)
                Answer(handler, "", entry.mpError);
            else
                Answer(handler, BulkAnswer("machineidentifiers", "success"));
        }
        Frames(3);
        EXPECT_EQ(mWorld.Eval("return #calls, calls[1]"), entry.mpCalls) << entry.mpCall;
    }
    // An empty table left the stored fields as they were.
    EXPECT_EQ(mWorld.Eval("return NetworkAPIGetCredential('n').user, NetworkAPIGetCredential('n').a"),
              "nil, 1");
}

// Reports from a worker while the main loop runs the queued calls and the polling thread: the cancel
// switch, the progress record and the upload cells are shared, each under its own rule.
TEST_F(LuaNetworkAPIServiceTest, WorkerReportsRaceWithTheMainLoopOnNothing) {
    constexpr int kUploads = 4;
    constexpr int kReports = 200;
    ASSERT_EQ(mWorld.Eval("return NetworkAPICloudSyncContent('dlc', false, 'Done', 'Progress')"), "true");
    for (int i = 0; i < kUploads; ++i)
        ASSERT_EQ(mWorld.Run(
                      "local ok = NetworkResourceUploadJSON('r', '{}', true) uploaded = (uploaded or 0) + 1"),
                  "");
    // The test answers the uploads itself, from the worker: the manager lets the records' answers go.
    std::vector<std::pair<NetworkResourceMgr::Callback, void*>> answers;
    for (int i = 0; i < kUploads; ++i) {
        Ptr<NetworkResourceInfo> record =
            NetworkResourceMgr::Get()->GetSingleResourceInfo(String("r"), i, true);
        ASSERT_TRUE(record);
        answers.emplace_back(record->mpCallback, record->mpUserData);
        record->mpCallback = nullptr;
    }
    const NetworkCloudSync::TransactionForTests transaction = Transactions()[0];
    mEnded.insert(0);
    std::atomic<bool> workerDone{false};
    std::atomic<int> cancels{0};
    std::thread worker([&] {
        for (int i = 1; i <= kReports; ++i) {
            if (transaction.mCallbacks.mpProgress(transaction.mName, i == kReports, uint64_t(i),
                                                  uint64_t(kReports),
                                                  transaction.mCallbacks.mpProgressUserData))
                ++cancels;
            if (i % (kReports / kUploads) == 0) {
                const auto& answer = answers[size_t(i / (kReports / kUploads) - 1)];
                answer.first(String("r"), i % 2 == 0 ? String() : String("failed"), answer.second);
            }
        }
        transaction.mCallbacks.mpCompletion(transaction.mName, false, false, false, true, false, false,
                                            String(), transaction.mCallbacks.mpCompletionUserData);
        workerDone = true;
    });
    for (int frame = 0; frame < 2000 && !(workerDone && mWorld.Eval("return uploaded, #calls") == "4, 1");
         ++frame) {
        mWorld.Eval(frame % 7 == 0 ? "NetworkAPICloudCancelAll()" : "return 0");
        mWorld.StepFrame(0.01f);
    }
    worker.join();
    Frames(2);
    EXPECT_EQ(mWorld.Eval("return uploaded, #calls"), std::string("4, 1"));
    EXPECT_EQ(mWorld.Eval("return progress[#progress]"), "1/200/200");
    EXPECT_EQ(LuaNetworkAPIHandlers::ProgressRecordCount(), 0);
}

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string LittleEndian(uint64_t value) {
    std::string bytes;
    for (int i = 0; i < 8; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xff);
    return bytes;
}

// The store a script's add leaves: private, the two container types of the store's layout, the user's name
// but never the password, which the script still reads back. A write that fails leaves the old file.
TEST_F(LuaNetworkAPITest, TheStoreFileHoldsNoPasswordAndAFailedWriteKeepsTheOldFile) {
    ASSERT_EQ(mWorld.Eval("NetworkAPIAddCredential('c', {user = 'player-u', password = 'secret-p'})"), "");
    const std::string path = mFolder + "/vhcd.prop";
    // The save finishes through the job callbacks.
    std::string bytes;
    for (int i = 0; i < 40 && bytes.find("player-u") == std::string::npos; ++i) {
        WaitForJobs();
        bytes = ReadBytes(path);
    }
    ASSERT_FALSE(bytes.empty());
    struct stat status {};
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_NE(bytes.find(LittleEndian(0x59A72EC50742FCD0ull)), std::string::npos);  // Map<String,PropertySet>
    EXPECT_NE(bytes.find(LittleEndian(0x4F1B64D81FC60325ull)), std::string::npos);  // Map<String,String>
    EXPECT_NE(bytes.find("player-u"), std::string::npos);
    EXPECT_EQ(bytes.find("secret-p"), std::string::npos);
    EXPECT_EQ(mWorld.Eval("local c = NetworkAPIGetCredential('c') return c.user, c.password"),
              "player-u, secret-p");

    // With the folder gone for a moment the save cannot even begin: the file stays as it was.
    const std::string away = mFolder + ".away";
    ASSERT_EQ(rename(mFolder.c_str(), away.c_str()), 0);
    ASSERT_EQ(mWorld.Eval("NetworkAPIAddCredential('c', {user = 'other-u'}) NetworkAPIWriteCredentials()"),
              "");
    WaitForJobs();
    ASSERT_EQ(rename(away.c_str(), mFolder.c_str()), 0);
    EXPECT_EQ(ReadBytes(path), bytes);
    EXPECT_EQ(mWorld.Eval("return NetworkAPIGetCredential('c').user"), "other-u");
}

// Mounted cloud content stays data: the rebuild after a mount runs no descriptor of it and no script of
// it becomes loadable, while the folder does join the resource system.
class RecordingHost : public ResourceFramer::ScriptHost {
public:
    bool IsRunning() override { return mbRunning; }
    void Start() override { mbRunning = true; }
    void Stop() override { mbRunning = false; }
    void RunBootstrap() override {}
    void RunDescriptor(const String&, const String& file, const Symbol&) override {
        mRun.emplace_back(file.c_str());
    }
    void AssembleResources() override {}
    bool mbRunning = false;
    std::vector<std::string> mRun;
};

TEST_F(LuaNetworkAPIServiceTest, AMountedCloudFolderRunsNoDescriptorAndLoadsNoScript) {
    ResourceFramer::Initialize();
    ResourceFramer::ScriptHost* saved = ResourceFramer::GetScriptHost();
    RecordingHost host;
    ResourceFramer::SetScriptHost(&host);
    for (const char* name : {"_resdesc_x.lua", "x.lua"})
        WriteIn(mCloudUser, name, "NetworkAPIAddCredential('ran', {})");
    ASSERT_EQ(mWorld.Eval("return NetworkAPICloudSyncUserData('slot', {})"), "true");
    const uint32_t mountPoints = ResourceFramer::Get()->GetMountPointCounter();
    ASSERT_EQ(mWorld.Eval("NetworkAPICloudMountContent('slot')"), "");
    EXPECT_TRUE(NetworkCloudSync::Get()->GetLocationData(String("slot"))->mbMounted);
    // A location of every file lists no start-up file: the folder the rebuild took offers no description
    // that runs, and is mounted as data (one mount point).
    EXPECT_EQ(NetworkCloudSync::Get()->GetLocationData(String("slot"))->mFiles.count(String("_resdesc_x.lua")), 0u);
    EXPECT_EQ(ResourceFramer::Get()->GetMountPointCounter(), mountPoints + 1);
    EXPECT_EQ(ResourceFramer::Get()->GetNumQueuedGameDataDirectories(), 0);
    EXPECT_TRUE(host.mRun.empty());
    EXPECT_FALSE(ResourceShippedLocations::Locate(Symbol("_resdesc_x.lua")));
    EXPECT_FALSE(ResourceShippedLocations::Locate(Symbol("x.lua")));
    EXPECT_EQ(mWorld.Eval("NetworkAPICloudMountAllContent() return NetworkAPIGetCredential('ran')"), "nil");
    EXPECT_TRUE(host.mRun.empty());
    ResourceFramer::SetScriptHost(saved);
    ResourceFramer::Shutdown();
    // The mount point's location goes with the test's folders.
    for (uint32_t at = mountPoints; at < mountPoints + 2; ++at) {
        Ptr<ResourceConcreteLocation> mount =
            ResourceConcreteLocation::Find(Symbol(("<GameDataMountPoint" + std::to_string(at) + ">/").c_str()));
        if (mount) testsupport::DeleteLocation(mount);
    }
}

}  // namespace
