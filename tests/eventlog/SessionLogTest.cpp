// The session event logs, the log manager, and the upload of stored pages to "bulkresource".
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "../net/BackendFixture.h"
#include "core/GameEngine.h"
#include "eventlog/EventKeys.h"
#include "eventlog/session/EventLogMgr.h"
#include "eventlog/session/EventLogUploader.h"
#include "eventlog/session/SessionEventLog.h"
#include "net/NetworkResourceMgr.h"
#include "resource/ResourceFinder.h"
#include "resource/ResourceLogicalLocation.h"

namespace {

using eventlogtest::LogEvent;

// The upload document of a page holding one "Time On Boot" event (value and session id 1700000000).
const char kOnePageDocument[] =
    "{\"12841039401550376390\":0,\"3428161217608161945\":\"AAAAAGVT8QA=\","
    "\"11174086350017621024\":\"session_1700000000_Page1.epage\",\"13015279174323975670\":"
    "[{\"10195677112020759128\":1,\"16545619953202292711\":10,\"6216607218669895870\":[\"AAAAAGVT8QA=\",10]}]}";

class SessionLogs : public nettest::BackendFixture {
protected:
    void SetUp() override {
        BackendFixture::SetUp();
        mSavedBootTime = GameEngine::mApplicationBootTimeStamp;
        GameEngine::mApplicationBootTimeStamp = 1700000000;
        NetworkResourceMgr::Initialize();
        EventLogDiskMgr::Initialize();
        EventLogUploader::Initialize();
        EventLogMgr::Initialize();
    }
    void TearDown() override {
        Http::Shutdown();
        Pump();
        NetworkResourceMgr::Shutdown();
        EventLogMgr::Shutdown();
        EventLogUploader::Shutdown();
        EXPECT_TRUE(SavesWritten());
        GameEngine::mApplicationBootTimeStamp = mSavedBootTime;
        BackendFixture::TearDown();
    }
    static EventStorage* SessionStorage() {
        Ptr<EventLog_Store> log = EventLogMgr::Get()->GetEventLog(String("session_1700000000"));
        return log ? log->mhStorage.GetObject() : nullptr;
    }
    static int CountEvents(EventStorage& storage, const Symbol& key) {
        int count = 0;
        for (EventLoggerEvent& event : storage)
            if (event.FindTypeHeader(key) != nullptr) ++count;
        return count;
    }
    // A bulk answer accepting the given documents.
    static std::string Accepting(std::initializer_list<const char*> documents) {
        std::string body = "{\"IK_manifest\":{\"doclist\":[";
        bool first = true;
        for (const char* document : documents) {
            if (!first) body += ",";
            first = false;
            body += std::string("{\"doc\":\"") + document + "\",\"status\":\"success\"}";
        }
        return body + "]}}";
    }

    int64_t mSavedBootTime = 0;
};

TEST_F(SessionLogs, TheDefaultSessionLogIsNamedByTheBootTimeAndSetUpOnce) {
    EXPECT_EQ(SessionEventLog::GetSessionEventLogNameFromLogName(String("session")), String("session_1700000000"));
    SessionEventLog::CreateDefaultEngineSessionLog();
    SessionEventLog::CreateDefaultEngineSessionLog();
    ASSERT_TRUE(SavesWritten());
    EXPECT_TRUE(FileExists("session_1700000000.estore"));
    EXPECT_EQ(EventLogDiskMgr::Get()->GetDiskBudget(), 10485759);
    EventStorage* storage = SessionStorage();
    ASSERT_NE(storage, nullptr);
    EXPECT_EQ(storage->mEventStoragePageSize, 5120);
    EXPECT_EQ(CountEvents(*storage, EventKeys::kTimeOnBoot), 1);
    EXPECT_TRUE(EventLogUploader::Get()->mbUploadEnabled);

    // It stores the session's types and only their entries.
    LogEvent({"Saving", "Frame"});
    LogEvent({"Frame"});
    EXPECT_EQ(CountEvents(*storage, EventKeys::kSaving), 1);
    EXPECT_EQ(CountEvents(*storage, Symbol("Frame")), 0);
}

TEST_F(SessionLogs, ASecondCreationFindsTheLogAndAResetReopensItsFile) {
    Set<Symbol> types;
    types.insert(EventKeys::kSaving);
    ASSERT_TRUE(SessionEventLog::CreateSessionEventLog(String("session"), types));
    ASSERT_TRUE(SessionEventLog::CreateSessionEventLog(String("session"), types));
    ASSERT_NE(SessionStorage(), nullptr);
    EXPECT_EQ(CountEvents(*SessionStorage(), EventKeys::kTimeOnBoot), 1);

    // An engine reset: the logs go and come back; the same storage file is loaded, not replaced.
    EventLogMgr::Shutdown();
    ASSERT_TRUE(SavesWritten());
    EventLogMgr::Initialize();
    ASSERT_TRUE(SessionEventLog::CreateSessionEventLog(String("session"), types));
    ASSERT_NE(SessionStorage(), nullptr);
    EXPECT_EQ(CountEvents(*SessionStorage(), EventKeys::kTimeOnBoot), 2);
}

// A script names the storage by its plain name; the cache holds it under the user folder's address, a folder
// the finder need not search. The name finds that record, not a record of nothing; a folder the finder
// searches that holds the name itself takes the name over.
TEST_F(SessionLogs, TheSessionStorageIsFoundByItsPlainName) {
    SessionEventLog::CreateDefaultEngineSessionLog();
    EventStorage* storage = SessionStorage();
    ASSERT_NE(storage, nullptr);
    const ResourceAddress byName(Symbol("session_1700000000.estore"));
    const MetaClassDescription* type = MetaClassDescription_Typed<EventStorage>::GetMetaClassDescription();
    EXPECT_TRUE(mpCache->ExistObject(byName));
    EXPECT_EQ(Handle<EventStorage>(mpCache->RetrieveObject(byName, type)).GetObject(), storage);

    const std::string other = mRoot + "/data/";
    ASSERT_EQ(mkdir(other.c_str(), 0700), 0);
    Ptr<ResourceConcreteLocation> data =
        ResourceLocationFactory::CreateDirectory(Symbol("<Data>/"), String(other.c_str()), false);
    ASSERT_TRUE(data);
    {
        const EngineFileWriter writer(EngineFileWriter::kAll);  // a storage the event log made there
        ASSERT_TRUE(data->Create(String("session_1700000000.estore"), eResourceAccess_Write));
    }
    Ptr<ResourceLogicalLocation> master = ResourceFinder::GetMasterLocator();
    master->AddSet(Symbol("data"), 0, Ptr<ResourceLogicalLocation>(data.get()));
    const HandleObjectInfo* record =
        EventLogMgr::Get()->GetEventLog(String("session_1700000000"))->mhStorage.GetHandleObjectInfo();
    {
        // Found so by the event log's own code: to any other the storage there is not found at all.
        const EngineFileReader reader(EngineFileWriter::kEventStorage);
        EXPECT_NE(mpCache->FindCachedObject(byName).GetHandleObjectInfo(), record);
    }
    EXPECT_EQ(mpCache->FindCachedObject(byName).GetHandleObjectInfo(), record);
    master->RemoveSet(Symbol("data"), Ptr<ResourceLogicalLocation>(data.get()));
    testsupport::DeleteLocation(data);
}

TEST_F(SessionLogs, AReplacedLogIsDestroyed) {
    Set<Symbol> types;
    types.insert(Symbol("K"));
    Handle<EventStorage> first = MakeStorage("first.estore");
    Handle<EventStorage> second = MakeStorage("second.estore");
    EventLogMgr::Get()->AddEventLog(String("log"), first, types, types);
    EventLogMgr::Get()->AddEventLog(String("log"), second, types, types);
    LogEvent({"K"});
    EXPECT_EQ(CountEvents(*first.GetObject(), Symbol("K")), 0);
    EXPECT_EQ(CountEvents(*second.GetObject(), Symbol("K")), 1);
    EXPECT_TRUE(EventLogMgr::Get()->RemoveEventLog(String("log")));
    EXPECT_TRUE(EventLogMgr::Get()->RemoveEventLog(String("log")));
    EXPECT_FALSE(EventLogMgr::Get()->UploadEventLog(String("log"), false, false));
}

TEST_F(SessionLogs, FlushedPagesGoAsDocumentsAndAcceptedOnesAreDeletedAtTheNextStart) {
    SessionEventLog::CreateDefaultEngineSessionLog();
    EventStorage* storage = SessionStorage();
    ASSERT_NE(storage, nullptr);
    storage->_FlushCurrentPage();
    ASSERT_TRUE(SavesWritten());
    ASSERT_EQ(storage->GetPageCount(), 1);
    ASSERT_TRUE(FileExists("session_1700000000_Page1.epage"));
    mServer.Route("/1/bulkresource/", nettest::Answer(200, Accepting({"elog_session_1700000000.estore"}),
                                                      {{"X-VHG-itemKey", "IK_"}}));

    // The running session: only its flushed page goes, in one request.
    ASSERT_TRUE(EventLogUploader::Get()->ProcessEventLogs(false));
    ASSERT_TRUE(PumpUntil([] {
        return EventLogUploader::Get()->GetFileUploadStatus(String("session_1700000000_Page1.epage")) ==
               EventLogUploader::eUploaded;
    }));
    const auto requests = mServer.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "/1/bulkresource/");
    EXPECT_EQ(requests[0].body, std::string("{\"elog_session_1700000000.estore\":") + kOnePageDocument + "}");
    EXPECT_EQ(EventLogUploader::Get()->GetFileUploadStatus(String("session_1700000000.estore")),
              EventLogUploader::eNotUploaded);
    EXPECT_FALSE(TempFileExists("session_1700000000_0.tmp"));

    // Nothing new: no second request.
    EXPECT_FALSE(EventLogUploader::Get()->ProcessEventLogs(false));
    EXPECT_EQ(mServer.Requests().size(), 1u);

    // The next start deletes the accepted page.
    EventLogMgr::Shutdown();
    EventLogDiskMgr::Shutdown();
    ASSERT_TRUE(SavesWritten());
    EXPECT_TRUE(FileExists("session_1700000000_Page1.epage"));
    EventLogDiskMgr::Initialize();
    EventLogMgr::Initialize();
    GameEngine::mApplicationBootTimeStamp = 1700000100;
    SessionEventLog::CreateDefaultEngineSessionLog();
    EXPECT_FALSE(FileExists("session_1700000000_Page1.epage"));
    EXPECT_TRUE(FileExists("session_1700000000.estore"));
}

TEST_F(SessionLogs, TheActiveLogsCurrentPageGoesOutWhileAnotherThreadAddsToIt) {
    // As the "HTTP" workers do: events of another thread reach the storage while the main thread writes its
    // current page as a document.
    Set<Symbol> types;
    types.insert(Symbol("K"));
    Handle<EventStorage> storage = MakeStorage("busy.estore");
    EventLogMgr::Get()->AddEventLog(String("busy"), storage, types, types);
    std::atomic<int> logged{0};
    std::thread logger([&logged] {
        for (int i = 0; i < 5000; ++i) {
            LogEvent({"K"}, i);
            logged.store(i + 1);
        }
    });
    while (logged.load() == 0) std::this_thread::yield();
    for (int i = 0; i < 20 && logged.load() < 5000; ++i) EventLogMgr::UploadEventStorage(String("busy"), storage, false, true);
    logger.join();
    EXPECT_GT(CountEvents(*storage.GetObject(), Symbol("K")), 0);
    EXPECT_TRUE(EventLogMgr::Get()->RemoveEventLog(String("busy")));
}

TEST_F(SessionLogs, WithoutTheNetworkNothingIsTouched) {
    mPlatform.mbNetwork = false;
    SessionEventLog::CreateDefaultEngineSessionLog();
    ASSERT_NE(SessionStorage(), nullptr);
    SessionStorage()->_FlushCurrentPage();
    ASSERT_TRUE(SavesWritten());
    WriteFile("session_1600000000.estore", "unreadable");
    EXPECT_FALSE(EventLogUploader::Get()->ProcessEventLogs(false));
    EXPECT_EQ(EventLogUploader::Get()->GetFileUploadStatus(String("session_1600000000.estore")),
              EventLogUploader::eNotUploaded);
    EXPECT_FALSE(TempFileExists("session_1700000000_0.tmp"));
    EXPECT_EQ(mServer.ConnectionCount(), 0);

    // With the network an unusable storage of an earlier session is dropped at once.
    mPlatform.mbNetwork = true;
    EventLogUploader::Get()->ProcessEventLogs(true);
    EXPECT_EQ(EventLogUploader::Get()->GetFileUploadStatus(String("session_1600000000.estore")),
              EventLogUploader::eUploaded);
}

}  // namespace
