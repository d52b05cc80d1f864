// Cloud synchronization against the loopback server: a whole transaction, rejected answers, commit retries
// on the engine clock, lockouts, cancels and the sign-in step.
#include <gtest/gtest.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <vector>

#include "../support/ManualClock.h"
#include "BackendFixture.h"
#include "CloudFixture.h"
#include "core/GameEngine.h"
#include "eventlog/EventKeys.h"
#include "eventlog/EventLog.h"
#include "eventlog/EventLoggerEvent.h"
#include "jobs/MainThreadActions.h"
#include "net/NetworkIdentificationMgr.h"
#include "net/NetworkVornholmAPI.h"
#include "reflection/properties/PropertySet.h"
#include "resource/HandleObjectInfo.h"

namespace {

using nettest::Md5;
using nettest::S;
using nettest::Std;

using FM = NetworkCloudSyncFileManager;

struct SyncOutcome {
    std::string mName;
    bool mNew, mLockedOut, mCancelled, mLocalChanged, mConflicts, mFailed;
    std::string mDetail;
};

// The statuses and details of the cloud events, in order.
class CloudEvents : public EventLog {
public:
    CloudEvents() : EventLog(false) { Register(); }
    ~CloudEvents() override { Unregister(); }
    int OnEvent(const EventLoggerEvent& event) override {
        const auto* status = event.FindTypeHeader(EventKeys::kCloudSyncStatus);
        if (status == nullptr || status->mpFirstData == nullptr) return 1;
        const auto* detail = event.FindTypeHeader(EventKeys::kCloudFailureDetail);
        mStatuses.push_back(status->mpFirstData->AsSymbol());
        mDetails.push_back(
            detail != nullptr && detail->mpFirstData != nullptr ? detail->mpFirstData->AsSymbol() : Symbol());
        return 1;
    }
    int OnEventData(const EventLoggerEvent&, const EventData&) override { return 1; }
    int Count(const Symbol& status) const {
        int n = 0;
        for (const Symbol& seen : mStatuses) n += seen == status ? 1 : 0;
        return n;
    }
    std::vector<Symbol> mStatuses;
    std::vector<Symbol> mDetails;
};

const char kCloudPath[] = "/1/cloudsync/";

using nettest::SlotAnswer;
using nettest::SlotBulk;

class CloudSync : public nettest::CloudNetFixture {
protected:
    void SetUp() override {
        CloudNetFixture::SetUp();
        mpPrefsInfo = HandleObjectInfo::Alloc(
            ResourceAddress(Symbol("prefs.prop")),
            MetaClassDescription_Typed<PropertySet>::GetMetaClassDescription(), &mPrefs);
        GameEngine::GetPreferencesHandle() = Handle<PropertySet>(mpPrefsInfo);
        mPrefs.SetKeyValue(NetworkVornholmAPI::BackendServerURLKey(),
                           String(("https://127.0.0.1:" + std::to_string(mServer.Port())).c_str()));
        NetworkVornholmAPI::ClearCachedVHHeaders();
        NetworkVornholmAPI::SetAccountToken(String("token"));
        TimeStamp::SetTimeSource(&mClock);
        mpEvents = new CloudEvents();
        CloudLocation& location = NetworkCloudSync::Get()->AddLocation(String("slot"));
        location.mType = CloudLocation::eCloudType_UserDataSync;
        location.mConcreteLocationName = Symbol("<CloudUser>/");
    }
    void TearDown() override {
        for (int i = 0; i < 100 && Http::GetPendingAsyncRequests() != 0; ++i) usleep(1000);
        MainThreadActions::UpdateConditionalQueue(64);
        delete mpEvents;
        TimeStamp::SetTimeSource(nullptr);
        NetworkCloudSync::SetCredentialUpload(nullptr);
        NetworkVornholmAPI::SetAccountToken(String());
        NetworkVornholmAPI::ClearCachedVHHeaders();
        mpPrefsInfo->mpObject.store(nullptr);
        GameEngine::GetPreferencesHandle().Clear();
        CloudNetFixture::TearDown();
    }

    static void Completed(const String& name, bool fresh, bool lockedOut, bool cancelled, bool changed,
                          bool conflicts, bool failed, const String& detail, void* self) {
        static_cast<CloudSync*>(self)->mCompletions.push_back(
            SyncOutcome{Std(name), fresh, lockedOut, cancelled, changed, conflicts, failed, Std(detail)});
    }
    bool Start(bool fresh = true) {
        return NetworkCloudSync::Get()->SynchronizeLocationWithServer(String("slot"), fresh, true, &Completed,
                                                                      this, nullptr, nullptr);
    }
    // Waits until an answer waits for the main thread (bounded by ten seconds), without running it.
    void WaitForAnswer(int pending = 1) {
        for (int i = 0;
             i < 10000 && MainThreadActions::ConditionalQueueInstance()->GetNumPendingActions() < pending;
             ++i)
            usleep(1000);
    }
    // Runs the main thread's side until `count` completions have come (bounded by ten seconds); each round
    // moves the engine clock on by a quarter second, so retries fall due without real time passing.
    void RunUntil(size_t count) {
        for (int i = 0; i < 10000 && mCompletions.size() < count; ++i) {
            MainThreadActions::UpdateConditionalQueue(16);
            FM::Get()->Update();
            mClock.Advance(0.25);
            if (mCompletions.size() < count) usleep(1000);
        }
        ASSERT_EQ(mCompletions.size(), count);
    }
    std::vector<std::string> Posts() const {
        std::vector<std::string> bodies;
        for (const auto& request : mServer.Requests())
            if (request.target == kCloudPath) bodies.push_back(request.body);
        return bodies;
    }

    PropertySet mPrefs;
    HandleObjectInfo* mpPrefsInfo = nullptr;
    ManualClock mClock;
    CloudEvents* mpEvents = nullptr;

public:
    std::vector<SyncOutcome> mCompletions;
};

TEST_F(CloudSync, ASyncThenACommitStoresTheManifest) {
    mServer.Route(kCloudPath, SlotBulk(SlotAnswer(1)));
    ASSERT_TRUE(Start());
    EXPECT_FALSE(Start());  // a request is in flight
    WaitForAnswer();
    mServer.Route(kCloudPath, SlotBulk(SlotAnswer(2)));
    RunUntil(1);
    const SyncOutcome& done = mCompletions[0];
    EXPECT_EQ(done.mName, "slot");
    EXPECT_TRUE(done.mNew);
    EXPECT_FALSE(done.mLockedOut || done.mCancelled || done.mLocalChanged || done.mConflicts || done.mFailed);
    EXPECT_EQ(done.mDetail, "");
    EXPECT_TRUE(ExistsIn("cloud/.mft", "slot.mft"));
    const std::vector<std::string> posts = Posts();
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[0].rfind(
                  "{\"slot\":{\"action\":\"Sync\",\"start_sync_session\":true,\"disable_sync_lock\":false,"
                  "\"disable_transactions\":false,\"requestid\":1,\"request\":{\"type\":\"userdatasync\"",
                  0),
              0u)
        << posts[0];
    EXPECT_NE(posts[1].find("\"action\":\"Commit\",\"start_sync_session\":false"), std::string::npos);
    EXPECT_NE(posts[1].find("\"requestid\":2,"), std::string::npos);
    EXPECT_EQ(mServer.Requests()[0].Header("X-VHG-token"), "token");
    EXPECT_EQ(mpEvents->Count(EventKeys::kStatusStarted), 1);
    EXPECT_EQ(mpEvents->Count(EventKeys::kStatusSuccess), 1);
}

TEST_F(CloudSync, ADownloadIsStagedThenMovedIntoPlaceByTheCommit) {
    const std::string body = "server copy";
    const std::string hash = Md5(body);
    mServer.Route("/file", nettest::Answer(200, body));
    const std::string entry = "{\"filename\":\"new.sav\",\"action\":\"download\",\"serverhash\":\"" + hash +
                              "\",\"serversize\":" + std::to_string(body.size()) + ",\"downloadurl\":\"" +
                              mServer.Url("/file") + "\"}";
    mServer.Route(kCloudPath, SlotBulk(SlotAnswer(1, "[" + entry + "]", 1)));
    ASSERT_TRUE(Start(false));
    WaitForAnswer();
    mServer.Route(
        kCloudPath,
        SlotBulk(SlotAnswer(2, "[{\"filename\":\"new.sav\",\"action\":\"noaction\",\"serverhash\":\"" + hash + "\"}]",
                    1)));
    RunUntil(1);
    EXPECT_FALSE(mCompletions[0].mFailed) << mCompletions[0].mDetail;
    EXPECT_TRUE(mCompletions[0].mLocalChanged);
    EXPECT_FALSE(mCompletions[0].mNew);
    EXPECT_EQ(ReadIn("cloud", "new.sav"), body);
    EXPECT_FALSE(ExistsIn("space", hash + "_new.sav"));
    EXPECT_NE(ReadIn("cloud/.mft", "slot.mft").find("\"filename\":\"new.sav\""), std::string::npos);
    EXPECT_EQ(
        Std(NetworkCloudSync::Get()->GetLocationData(String("slot"))->mFiles[String("new.sav")].mPrevHash),
        hash);
}

TEST_F(CloudSync, ALocalDeletionIsMarkedAndCommittedAtOnce) {
    WriteIn(mCloudUser, "old.sav", "old");
    CloudLocation* location = NetworkCloudSync::Get()->GetLocationData(String("slot"));
    location->mFiles[String("old.sav")] = nettest::Record("old.sav", FM::eCloudFileAction_NoAction);
    mServer.Route(kCloudPath, SlotBulk(SlotAnswer(1, "[{\"filename\":\"old.sav\",\"action\":\"delete\"}]", 1)));
    ASSERT_TRUE(Start());
    WaitForAnswer();
    mServer.Route(kCloudPath, SlotBulk(SlotAnswer(2, "[{\"filename\":\"old.sav\",\"action\":\"deleted\"}]", 1)));
    MainThreadActions::UpdateConditionalQueue(1);  // the Sync answer alone, not the commit's that may follow
    EXPECT_TRUE(ExistsIn("space", "CLOUDSYNC_DELETING_old.sav"));  // marked; the commit is posted at once
    RunUntil(1);
    EXPECT_FALSE(mCompletions[0].mFailed) << mCompletions[0].mDetail;
    EXPECT_TRUE(mCompletions[0].mLocalChanged);
    EXPECT_FALSE(ExistsIn("cloud", "old.sav"));
    EXPECT_FALSE(ExistsIn("space", "CLOUDSYNC_DELETING_old.sav"));
    EXPECT_EQ(Posts().size(), 2u);
}

TEST_F(CloudSync, AConflictWaitsForItsDecisionThenTakesTheServerCopy) {
    const std::string body = "theirs";
    const std::string hash = Md5(body);
    WriteIn(mCloudUser, "c.sav", "mine");
    CloudLocation* location = NetworkCloudSync::Get()->GetLocationData(String("slot"));
    location->mFiles[String("c.sav")] = nettest::Record("c.sav", FM::eCloudFileAction_NoAction);
    mServer.Route("/file", nettest::Answer(200, body));
    const std::string entry = "[{\"filename\":\"c.sav\",\"action\":\"conflict\",\"serverhash\":\"" + hash +
                              "\",\"serversize\":6,\"downloadurl\":\"" + mServer.Url("/file") +
                              "\",\"uploadurl\":\"" + mServer.Url("/put") + "\"}]";
    mServer.Route(kCloudPath, SlotBulk(SlotAnswer(1, entry, 1)));
    ASSERT_TRUE(Start());
    RunUntil(1);
    EXPECT_TRUE(mCompletions[0].mConflicts);
    EXPECT_FALSE(mCompletions[0].mFailed);
    EXPECT_EQ(ReadIn("cloud", "c.sav"), "mine");
    mServer.Route(
        kCloudPath,
        SlotBulk(SlotAnswer(2, "[{\"filename\":\"c.sav\",\"action\":\"noaction\",\"serverhash\":\"" + hash + "\"}]",
                    1)));
    ASSERT_TRUE(NetworkCloudSync::Get()->ResolveLocationConflict(String("slot"), false, &Completed, this));
    RunUntil(2);
    EXPECT_FALSE(mCompletions[1].mFailed) << mCompletions[1].mDetail;
    EXPECT_FALSE(mCompletions[1].mConflicts);
    EXPECT_EQ(ReadIn("cloud", "c.sav"), body);
    EXPECT_EQ(Posts().size(), 2u);  // the Sync, then the commit after the download
}

TEST_F(CloudSync, ANameThatIsNoDocumentNameIsRefusedWithoutACallback) {
    CloudLocation& odd = NetworkCloudSync::Get()->AddLocation(String("a?b"));
    odd.mType = CloudLocation::eCloudType_UserDataSync;
    odd.mConcreteLocationName = Symbol("<CloudUser>/");
    EXPECT_FALSE(NetworkCloudSync::Get()->SynchronizeLocationWithServer(String("a?b"), true, true, &Completed,
                                                                        this, nullptr, nullptr));
    EXPECT_TRUE(mCompletions.empty());
    EXPECT_EQ(mpEvents->Count(EventKeys::kStatusStarted), 1);
    EXPECT_TRUE(Posts().empty());
}

TEST_F(CloudSync, ACommitThatCannotBePostedEndsTheTransactionAsFailed) {
    mServer.Route(kCloudPath, SlotBulk(SlotAnswer(1)));
    ASSERT_TRUE(Start());
    WaitForAnswer();
    ResourceLogicalLocation* user = mCloudUser.get();  // the commit cannot read its files any more
    mCloudUser = nullptr;
    delete user;
    RunUntil(1);
    EXPECT_TRUE(mCompletions[0].mFailed);
    EXPECT_EQ(mCompletions[0].mDetail, "SubmitError");
    EXPECT_EQ(mpEvents->mStatuses.back(), EventKeys::kStatusFailure);
    EXPECT_EQ(mpEvents->mDetails.back(), Symbol("SubmitError"));
    EXPECT_EQ(Posts().size(), 1u);
}

TEST_F(CloudSync, RejectedAnswersFailWithParseError) {
    for (const std::string& answer :
         {SlotAnswer(7), SlotAnswer(1, "[{\"filename\":\"../x\",\"action\":\"download\"}]", 1),
          SlotAnswer(1, "[{\"filename\":\"a\",\"action\":\"download\"}]", 2)}) {
        mCompletions.clear();
        mServer.Route(kCloudPath, SlotBulk(answer));
        NetworkCloudSync::Get()->GetLocationData(String("slot"))->mRequestId = 0;
        ASSERT_TRUE(Start());
        RunUntil(1);
        EXPECT_TRUE(mCompletions[0].mFailed) << answer;
        EXPECT_EQ(mCompletions[0].mDetail, "ParseError") << answer;
        EXPECT_EQ(mpEvents->mDetails.back(), Symbol("ParseError"));
        EXPECT_TRUE(NetworkCloudSync::Get()->GetLocationData(String("slot"))->mFiles.empty());
    }
    EXPECT_FALSE(ExistsIn("cloud/.mft", "slot.mft"));
}

TEST_F(CloudSync, ACommitIsPostedAtMostSixTimes) {
    mServer.Route(kCloudPath, SlotBulk(SlotAnswer(1)));
    ASSERT_TRUE(Start());
    WaitForAnswer();
    mServer.Route(kCloudPath, SlotBulk("{\"code\":1823}", "busy"));
    RunUntil(6);
    for (int i = 0; i < 20; ++i) {  // nothing more comes
        MainThreadActions::UpdateConditionalQueue(16);
        mClock.Advance(1.0);
    }
    EXPECT_EQ(Posts().size(), 7u);  // the Sync and six commits
    EXPECT_EQ(mpEvents->Count(EventKeys::kStatusRetrying), 5);
    EXPECT_EQ(mpEvents->Count(EventKeys::kStatusFailure), 1);
    ASSERT_EQ(mCompletions.size(), 6u);
    for (const SyncOutcome& done : mCompletions) {
        EXPECT_TRUE(done.mFailed);
        EXPECT_EQ(done.mDetail, "busy");
    }
    EXPECT_FALSE(ExistsIn("cloud/.mft", "slot.mft"));
}

TEST_F(CloudSync, ACommitAcceptedAfterARetryIsApplied) {
    mServer.Route(kCloudPath, SlotBulk(SlotAnswer(1)));
    ASSERT_TRUE(Start());
    WaitForAnswer();
    mServer.Route(kCloudPath, SlotBulk("{\"code\":1824}", "busy"));
    RunUntil(1);  // the failed attempt is reported
    EXPECT_TRUE(mCompletions[0].mFailed);
    mServer.Route(kCloudPath, SlotBulk(SlotAnswer(2)));
    RunUntil(2);
    EXPECT_FALSE(mCompletions[1].mFailed);
    EXPECT_EQ(mCompletions[1].mDetail, "");
    EXPECT_TRUE(ExistsIn("cloud/.mft", "slot.mft"));
    const std::vector<std::string> posts = Posts();
    ASSERT_EQ(posts.size(), 3u);
    EXPECT_EQ(posts[1], posts[2]);  // the same request again
}

TEST_F(CloudSync, ALockedOutTransferEndsTheTransaction) {
    WriteIn(mCloudUser, "s.sav", "saved");
    CloudLocation* location = NetworkCloudSync::Get()->GetLocationData(String("slot"));
    location->mFiles[String("s.sav")] = nettest::Record("s.sav", FM::eCloudFileAction_NoAction);
    const std::string upload =
        "[{\"filename\":\"s.sav\",\"action\":\"upload\",\"uploadurl\":\"" + mServer.Url("/put") + "\"}]";
    mServer.Route(kCloudPath, SlotBulk(SlotAnswer(1, upload, 1)));
    mServer.Route("/put", nettest::Answer(403, "{\"code\":1830}"));
    ASSERT_TRUE(Start());
    RunUntil(1);
    EXPECT_TRUE(mCompletions[0].mLockedOut);
    EXPECT_TRUE(mCompletions[0].mFailed);
    EXPECT_EQ(mpEvents->mStatuses.back(), EventKeys::kStatusLockout);
    EXPECT_EQ(Posts().size(), 1u);
}

TEST_F(CloudSync, ACancelReportsOnceAndLaterAnswersNothing) {
    vhtest::HttpsAnswer held = SlotBulk(SlotAnswer(1));
    held.hold = true;
    mServer.Route(kCloudPath, held);
    ASSERT_TRUE(Start());
    for (int i = 0; i < 5000 && mServer.HeldCount() == 0; ++i) usleep(1000);
    NetworkCloudSync::Get()->CancelSync(String("slot"));
    ASSERT_EQ(mCompletions.size(), 1u);
    EXPECT_TRUE(mCompletions[0].mCancelled);
    mServer.ReleaseHeld();
    WaitForAnswer();
    for (int i = 0; i < 20; ++i) MainThreadActions::UpdateConditionalQueue(16);
    EXPECT_EQ(mCompletions.size(), 1u);
    EXPECT_EQ(Posts().size(), 1u);
    EXPECT_FALSE(ExistsIn("cloud/.mft", "slot.mft"));
}

struct SignIn {
    static bool Upload(void (*done)(const String&, void*), void* data) {
        ++sCalls;
        done(String("Auth Refused"), data);
        return true;
    }
    static inline int sCalls = 0;
};

TEST_F(CloudSync, WithoutATokenTheSignInComesFirst) {
    NetworkVornholmAPI::SetAccountToken(String());
    mServer.Route(kCloudPath, SlotBulk(SlotAnswer(1)));
    ASSERT_TRUE(Start());
    RunUntil(1);
    EXPECT_EQ(mCompletions[0].mDetail, "No Credentials");  // no sign-in installed
    SignIn::sCalls = 0;
    NetworkCloudSync::SetCredentialUpload(&SignIn::Upload);
    ASSERT_TRUE(Start());
    RunUntil(2);
    EXPECT_EQ(SignIn::sCalls, 1);
    EXPECT_TRUE(mCompletions[1].mFailed);
    EXPECT_EQ(mCompletions[1].mDetail, "Auth Refused");
    EXPECT_TRUE(Posts().empty());
}

TEST_F(CloudSync, WithoutATokenTheCredentialUploadRunsFirst) {
    nettest::SteeredPlatform platform;
    VHPlatform::SetInstance(&platform);
    NetworkIdentificationMgr::Initialize();
    NetworkVornholmAPI::SetAccountToken(String());
    mServer.Route("/1/auth/",
                  nettest::Answer(200,
                                  "{\"IK_token\":{\"account\":\"signed\"},\"IK_manifest\":{\"doclist\":"
                                  "[{\"doc\":\"token\",\"status\":\"success\"}]}}",
                                  {{"X-VHG-itemKey", "IK_"}}));
    mServer.Route(kCloudPath, SlotBulk(SlotAnswer(7)));  // refused: the transaction ends after its first answer
    ASSERT_TRUE(Start());
    RunUntil(1);
    const auto requests = mServer.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].target, "/1/auth/");
    EXPECT_EQ(requests[1].target, kCloudPath);
    EXPECT_EQ(requests[1].Header("X-VHG-token"), "signed");
    EXPECT_EQ(mCompletions[0].mDetail, "ParseError");
    NetworkIdentificationMgr::Shutdown();  // its store's save is written before it returns
    VHPlatform::SetInstance(nullptr);
}

}  // namespace

namespace {

// What the progress function saw, from the worker and the main thread.
struct ProgressLog {
    struct Report {
        bool finished;
        uint64_t done, total;
    };
    std::mutex mLock;
    std::vector<Report> mReports;
    static bool Record(const String&, bool finished, uint64_t done, uint64_t total, void* self) {
        auto* log = static_cast<ProgressLog*>(self);
        std::lock_guard<std::mutex> guard(log->mLock);
        log->mReports.push_back(Report{finished, done, total});
        return false;
    }
};

// Progress is the transaction's: the bytes of all its transfers so far against the bytes of all of them,
// not each file's own.
TEST_F(CloudSync, ProgressReportsTheTransactionsTotals) {
    const std::string small(3000, 's'), large(5000, 'l');
    WriteIn(mCloudUser, "grown.sav", std::string(1000, 'o'));  // the server copy adds 4000 bytes to it
    CloudLocation* location = NetworkCloudSync::Get()->GetLocationData(String("slot"));
    location->mFiles[String("grown.sav")] = nettest::Record("grown.sav", FM::eCloudFileAction_NoAction);
    mServer.Route("/small", nettest::Answer(200, small));
    mServer.Route("/large", nettest::Answer(200, large));
    auto download = [this](const char* name, const std::string& body, const char* path) {
        return std::string("{\"filename\":\"") + name + "\",\"action\":\"download\",\"serverhash\":\"" + Md5(body) +
               "\",\"serversize\":" + std::to_string(body.size()) + ",\"downloadurl\":\"" + mServer.Url(path) + "\"}";
    };
    mServer.Route(kCloudPath, SlotBulk(SlotAnswer(
                                  1, "[" + download("new.sav", small, "/small") + "," +
                                         download("grown.sav", large, "/large") + "]", 2)));
    ProgressLog log;
    ASSERT_TRUE(NetworkCloudSync::Get()->SynchronizeLocationWithServer(String("slot"), false, true, &Completed, this,
                                                                       &ProgressLog::Record, &log));
    WaitForAnswer();
    mServer.Route(kCloudPath, SlotBulk(SlotAnswer(2)));
    RunUntil(1);
    EXPECT_FALSE(mCompletions[0].mFailed) << mCompletions[0].mDetail;
    std::lock_guard<std::mutex> guard(log.mLock);
    ASSERT_FALSE(log.mReports.empty());
    uint64_t last = 0;
    for (const ProgressLog::Report& report : log.mReports) {
        if (report.finished) continue;
        EXPECT_EQ(report.total, 7000u);
        EXPECT_GE(report.done, last);
        EXPECT_LE(report.done, 7000u);
        last = report.done;
    }
    EXPECT_EQ(last, 7000u);
    EXPECT_TRUE(log.mReports.back().finished);
}

}  // namespace
