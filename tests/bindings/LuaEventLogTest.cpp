// The event-log script functions through real Lua: logs over in-memory storages, script events, queries,
// deletions after a marker, session logs, bare names, and uploads to a loopback HTTPS server.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "../support/LoopbackHttpsServer.h"
#include "BindingWorld.h"
#include "eventlog/EventLogDiskMgr.h"
#include "eventlog/EventLoggerImpl.h"
#include "eventlog/EventStorage.h"
#include "eventlog/session/EventLogMgr.h"
#include "eventlog/session/EventLogUploader.h"
#include "foundation/services/ThreadPool.h"
#include "jobs/EventPool.h"
#include "jobs/JobCallbacks.h"
#include "jobs/JobScheduler.h"
#include "net/Http.h"
#include "net/NetworkResourceMgr.h"
#include "net/NetworkVornholmAPI.h"
#include "net/PlatformHttp.h"
#include "platform/VHPlatform.h"
#include "../support/LocationSupport.h"
#include "../support/EventLogSaves.h"
#include "../support/FolderBytes.h"
#include "../support/SymbolTwin.h"
#include "resource/ResourceFinder.h"

namespace {

// A platform whose network probe the test sets.
class EventLogProbePlatform : public VHPlatform {
public:
    bool IsNetworkAvailable() override { return mbNetwork; }
    bool mbNetwork = false;
};

class LuaEventLogTest : public testing::Test {
protected:
    static constexpr int64_t kBootTime = 1700000000;

    void SetUp() override {
        ASSERT_TRUE(mWorld.Start());
        EventPool::Initialize();
        JobScheduler::Initialize(1);
        JobCallbacks::Initialize();
        mUserFolder = mWorld.StartUserLocation();
        ASSERT_FALSE(mUserFolder.empty());
        mSavedBootTime = GameEngine::mApplicationBootTimeStamp;
        GameEngine::mApplicationBootTimeStamp = kBootTime;
        EventLoggerImpl::Install(kBootTime);
        EventLogDiskMgr::Initialize();
        EventLogUploader::Initialize();
        EventLogMgr::Initialize();
        VHPlatform::SetInstance(&mPlatform);
    }
    void TearDown() override {
        if (mbNetwork) {
            Http::Shutdown();
            Pump();
            NetworkResourceMgr::Shutdown();
        }
        EventLogMgr::Shutdown();
        EventLogUploader::Shutdown();
        EventLogDiskMgr::Shutdown();
        EXPECT_TRUE(SavesWritten());
        EventLoggerImpl::Remove();
        if (mbNetwork) {
            ThreadPool::Shutdown();
            PlatformHttp::SetTestTrust("");
            NetworkVornholmAPI::ClearCachedVHHeaders();
            testsupport::DeleteLocation(mTemp);
        }
        VHPlatform::SetInstance(nullptr);
        GameEngine::mApplicationBootTimeStamp = mSavedBootTime;
        mWorld.Stop();
        JobCallbacks::Shutdown();
        JobScheduler::Shutdown();
        EventPool::Shutdown();
    }

    // The loopback server as the back end: a "<Temp>/" folder, the HTTP facade trusting the server's
    // authority, the "HTTP" pool, the API URL in the preferences and the network resource manager.
    void StartNetwork() {
        ASSERT_EQ(mServer.StartError(), "");
        const std::string temp = mUserFolder + "/temp";
        ASSERT_EQ(mkdir(temp.c_str(), 0700), 0);
        mTemp =
            ResourceLocationFactory::CreateDirectory(Symbol("<Temp>/"), String((temp + "/").c_str()), false);
        ASSERT_TRUE(mTemp);
        ThreadPool::Initialize();
        Http::Initialize();
        PlatformHttp::SetTestTrust(mServer.CaPem());
        mWorld.Preferences()->SetKeyValue(NetworkVornholmAPI::BackendServerURLKey(),
                                          String(mServer.Url("").c_str()));
        NetworkVornholmAPI::ClearCachedVHHeaders();
        NetworkResourceMgr::Initialize();
        mbNetwork = true;
    }
    static void Pump() {
        MainThreadActions::UpdateConditionalQueue(64);
        if (JobCallbacks::Get()) JobCallbacks::Get()->CallCallbacks(0);
    }
    // Pumps until the server has had a request and every request has completed; false after a minute.
    bool PumpUntilAnswered() {
        const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        for (;;) {
            const bool answered = !mServer.Requests().empty() && Http::GetPendingAsyncRequests() == 0;
            Pump();
            if (answered) return true;
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    // Runs the main thread's job callbacks until every storage and page save is written and its completion
    // has run. A save's copy may take any time (its file is synced): no number of rounds would do.
    static testing::AssertionResult SavesWritten() { return testsupport::EventLogSavesDone(); }

    std::string Eval(const std::string& chunk) { return mWorld.Eval(chunk); }

    // The storage cached under the name, or null.
    static EventStorage* Cached(const char* name) {
        HandleBase found = ObjCacheMgr::spGlobalObjCache->FindCachedObject(ResourceAddress(name));
        if (found.IsEmpty() || found.IsNotFound()) return nullptr;
        HandleObjectInfo* info = found.GetHandleObjectInfo();
        if (info->mpClassDescription != MetaClassDescription_Typed<EventStorage>::GetMetaClassDescription())
            return nullptr;
        return static_cast<EventStorage*>(info->mpObject.load());
    }
    // The items under a tag of each stored event that has the tag, oldest first: "d<number>" for a double,
    // "i<number>" for an integer, "s<crc hex>" for a Symbol, items of one event joined by "+", events by " ".
    static std::string Items(EventStorage* storage, const char* tag) {
        if (storage == nullptr) return "no storage";
        std::string text;
        for (EventLoggerEvent& event : *storage) {
            const EventLoggerEvent::TypeHeader* header = event.FindTypeHeader(Symbol(tag));
            if (header == nullptr) continue;
            if (!text.empty()) text += " ";
            for (const EventData* data = header->mpFirstData; data; data = data->mpNext) {
                if (data != header->mpFirstData) text += "+";
                char buffer[48];
                if (data->mDataType == EventData::eDouble)
                    std::snprintf(buffer, sizeof buffer, "d%g", data->AsDouble());
                else if (data->mDataType == EventData::eInt)
                    std::snprintf(buffer, sizeof buffer, "i%lld", data->AsInt());
                else
                    std::snprintf(buffer, sizeof buffer, "s%llx",
                                  static_cast<unsigned long long>(data->AsSymbol().GetCRC()));
                text += buffer;
            }
        }
        return text;
    }
    static int EventCount(EventStorage* storage) {
        int count = 0;
        if (storage != nullptr)
            for (EventLoggerEvent& event : *storage) count += event.mEventID != 0 ? 1 : 0;
        return count;
    }
    static std::string SymbolOf(const char* text) { return BindingWorld::SymbolText(Symbol(text)); }

    BindingWorld mWorld;
    std::string mUserFolder;
    int64_t mSavedBootTime = 0;
    EventLogProbePlatform mPlatform;
    bool mbNetwork = false;
    vhtest::LoopbackHttpsServer mServer;
    Ptr<ResourceConcreteLocation> mTemp;
};

TEST_F(LuaEventLogTest, ALogOfNoTagsStoresScriptEventsAsTheirValuesRead) {
    ASSERT_EQ(Eval("EventLogCreate('facts', {}) CreateEventLogEvent('chapter', 3)"), "");
    EventStorage* storage = Cached("facts.estore");
    ASSERT_NE(storage, nullptr);
    const MetaClassDescription* type = MetaClassDescription_Typed<EventStorage>::GetMetaClassDescription();
    EXPECT_STREQ(type->mpTypeName, "EventStorage");
    EXPECT_EQ(type->mHash, 0x3AAEB61240D3CFBAull);
    EXPECT_EQ(Items(storage, "chapter"), "d3");
    EXPECT_EQ(Eval("return EventLogActive('facts'), EventLogActive('FACTS')"), "true, false");

    Metrics::mTotalTime = 2.5f;
    Eval(
        "CreateEventLogEvent('chapter', 'intro') CreateEventLogEvent('chapter', '4') "
        "CreateEventLogEvent('time', 5, true) CreateEventLogEvent('chapter', 1, false)");
    char intro[40];
    std::snprintf(intro, sizeof intro, "s%llx", static_cast<unsigned long long>(Symbol("intro").GetCRC()));
    EXPECT_EQ(Items(storage, "chapter"), std::string("d3 ") + intro + " d4 d1");
    // The running time and the value share the tag "Time" and accumulate into one item.
    EXPECT_EQ(Items(storage, "Time"), "d7.5");

    // An event without data items is never stored.
    const int before = EventCount(storage);
    EventLogger::BeginEvent(__FILE__, __LINE__);
    EventLogger::EndEvent();
    EXPECT_EQ(EventCount(storage), before);
}

TEST_F(LuaEventLogTest, AKeyThatIsNeitherTextNorNumberLogsNothing) {
    Eval("EventLogCreate('facts', {})");
    mWorld.TakeReports();
    for (const char* key : {"nil", "true", "{}", "GetSessionEventLogName"}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(Eval(std::string("CreateEventLogEvent(") + key + ", 1)"), "");
        EXPECT_EQ(mWorld.TakeReports(), (std::vector<BindingReport>{{0, "ScriptError"}}));
    }
    EXPECT_EQ(EventCount(Cached("facts.estore")), 0);
    Eval("CreateEventLogEvent(7, 1)");
    EXPECT_EQ(Items(Cached("facts.estore"), "7"), "d1");
}

TEST_F(LuaEventLogTest, EveryTextKeyLogsUnderItsOwnSymbolWhicheverKeyCameBefore) {
    // Keys of one length differing in their last byte, a key longer than any the binding keeps with one that
    // extends it, and a key with a NUL inside (its symbol is that of the text before the NUL).
    Eval("EventLogCreate('facts', {}) local long = string.rep('k', 40) "
         "CreateEventLogEvent('chapter', 1) CreateEventLogEvent('chaptes', 2) CreateEventLogEvent('chapter', 4) "
         "CreateEventLogEvent(long, 8) CreateEventLogEvent(long .. 'x', 16) CreateEventLogEvent(long, 32) "
         "CreateEventLogEvent('ab\\0cd', 64) CreateEventLogEvent('abcd', 128) CreateEventLogEvent('ab', 256)");
    EventStorage* storage = Cached("facts.estore");
    ASSERT_NE(storage, nullptr);
    const std::string longKey(40, 'k');
    const std::string table[][2] = {{"chapter", "d1 d4"},           {"chaptes", "d2"},   {longKey, "d8 d32"},
                                    {longKey + "x", "d16"},         {"ab", "d64 d256"}, {"abcd", "d128"}};
    for (const auto& row : table) {
        SCOPED_TRACE(row[0]);
        EXPECT_EQ(Items(storage, row[0].c_str()), row[1]);
    }
}

TEST_F(LuaEventLogTest, TagTablesAreWalkedSafelyAndANonTableRegistersNothing) {
    // Number keys, a fractional key, a hash key and values of every kind: the walk finishes and takes the
    // texts and numbers.
    ASSERT_EQ(Eval("EventLogCreate('facts', {'a', [2.5] = 'b', x = 7, {}, true, [10] = 'c'}) "
                   "CreateEventLogEvent('b', 1) CreateEventLogEvent('7', 2) CreateEventLogEvent('zzz', 3)"),
              "");
    EventStorage* storage = Cached("facts.estore");
    EXPECT_EQ(Items(storage, "b"), "d1");
    EXPECT_EQ(Items(storage, "7"), "d2");
    EXPECT_EQ(Items(storage, "zzz"), "");

    mWorld.TakeReports();
    EXPECT_EQ(Eval("EventLogCreate('other', 'chapter') return EventLogActive('other')"), "false");
    EXPECT_EQ(mWorld.TakeReports(), (std::vector<BindingReport>{{0, "ScriptError"}}));
    EXPECT_EQ(Eval("return CreateSessionEventLog('s', {}, 5)"), "false");
    EXPECT_EQ(Eval("return EventLogActive(GetSessionEventLogName('s'))"), "false");

    // Tags added to a log: a non-table adds nothing, the other table still adds its tags.
    Eval("EventLogAddTags('facts', 'zzz', {'zzz'}) CreateEventLogEvent('zzz', 4)");
    EXPECT_EQ(Items(storage, "zzz"), "");
    Eval("EventLogAddTags('facts', {'zzz'}, {}) CreateEventLogEvent('zzz', 5)");
    EXPECT_EQ(Items(storage, "zzz"), "d5");
}

TEST_F(LuaEventLogTest, CreatingAgainReplacesTheLogAndItsStorage) {
    Eval("EventLogCreate('facts', {'a'}) CreateEventLogEvent('a', 1)");
    EventStorage* first = Cached("facts.estore");
    ASSERT_EQ(Items(first, "a"), "d1");
    Eval("EventLogCreate('facts', {'b'}) CreateEventLogEvent('a', 2) CreateEventLogEvent('b', 3)");
    EventStorage* second = Cached("facts.estore");
    EXPECT_EQ(Items(second, "a"), "");
    EXPECT_EQ(Items(second, "b"), "d3");
    EXPECT_EQ(Eval("return #QueryEventLog('facts', {{tag = 'b'}})"), "1");

    // A given storage, with its page size.
    Eval("EventLogCreate('copy', {'b'}, 'facts.estore', 2048) CreateEventLogEvent('b', 4)");
    EXPECT_EQ(Items(second, "b"), "d3 d4 d4");  // both logs store into it
    EXPECT_EQ(second->mEventStoragePageSize, 2048);
    // While another log stores into it the storage cannot go: the new log shares it.
    Eval("EventLogCreate('facts', {'b'}) CreateEventLogEvent('b', 5)");
    EXPECT_EQ(Cached("facts.estore"), second);
    EXPECT_EQ(Items(second, "b"), "d3 d4 d4 d5 d5");
    Eval("EventLogRemove('copy') EventLogRemove('copy')");
    EXPECT_EQ(Eval("return EventLogActive('copy'), EventLogActive('facts')"), "false, true");
    // A storage that is not there registers nothing.
    EXPECT_EQ(Eval("EventLogCreate('lost', {}, 'nothing.estore') return EventLogActive('lost')"), "false");
}

// A log made without a storage keeps its events in memory for the run: forced and full flushes write no file
// anywhere in the user's folder, the storage keeps its newest events, and the oldest go so that a long run's
// log stays bounded. A log that is to outlive the run is a session log ("CreateSessionEventLog").
TEST_F(LuaEventLogTest, ALogMadeWithoutAStorageStaysInMemoryWithItsNewestEvents) {
    const auto before = testsupport::FolderBytes(mUserFolder);
    Eval("EventLogCreate('notes', {'a'}) for i = 1, 2000 do CreateEventLogEvent('a', i) end "
         "ForceEventLogFlushPage('notes')");
    ASSERT_TRUE(SavesWritten());
    EXPECT_EQ(testsupport::FolderBytes(mUserFolder), before);
    EventStorage* storage = Cached("notes.estore");
    ASSERT_NE(storage, nullptr);
    EXPECT_EQ(storage->GetPageCount(), 0);
    EXPECT_EQ(storage->GetLastEventID(), 2000u);
    EXPECT_EQ(Eval("return #QueryEventLog('notes.estore', {{tag = 'a', data = 2000}}), "
                   "#QueryEventLog('notes.estore', {{tag = 'a', data = 1}})"),
              "1, 0");
    const int kept = EventCount(storage);
    EXPECT_GT(kept, 0);
    EXPECT_LT(kept, 2000);
}

// A log named so that its storage's name shares the symbol of a file the user's folder holds (the
// preferences, the credential store, the delete list, a save): the storage finds that file by its symbol,
// and each save of it (every page flush, the manager's shutdown) would write an event store over it. The
// folder refuses the other text's file: every held file keeps its bytes and no storage file is made.
TEST_F(LuaEventLogTest, AStorageNamedAsAHeldFilesTwinNeverWritesThatFile) {
    Ptr<ResourceConcreteLocation> user = ResourceConcreteLocation::Find(Symbol("<User>/"));
    ASSERT_TRUE(user);
    ResourceFinder::GetMasterLocator()->AddSet(Symbol("user"), 0, Ptr<ResourceLogicalLocation>(user.get()));
    const std::vector<std::string> held = {"prefs.prop", "vhcd.prop", "elfdl.prop", "game.bundle"};
    {
        const EngineFileWriter writer(EngineFileWriter::kAll);  // as the engine made them
        for (const std::string& name : held) {
            Ptr<DataStream> out = user->Create(String(name.c_str()), eResourceAccess_Write);
            ASSERT_TRUE(out) << name;
            DataStreamOp op;
            op.mpBuffer = const_cast<char*>(name.data());
            op.mSize = static_cast<uint32_t>(name.size());
            ASSERT_TRUE(out->Write(op));
        }
    }
    const auto before = testsupport::FolderBytes(mUserFolder);
    for (const std::string& target : held) {
        std::string base = testsupport::SymbolTwin("log", ".estore", target);
        ASSERT_FALSE(base.empty());
        base.resize(base.size() - 7);
        SCOPED_TRACE(base);
        Eval("EventLogCreate('" + base + "', {'a'}) CreateEventLogEvent('a', 1)");
        {
            // The log goes with EventLogRemove below: its reference is let go before.
            Ptr<EventLog_Store> log = EventLogMgr::Get()->GetEventLog(String(base.c_str()));
            ASSERT_TRUE(log);
            HandleObjectInfo* record = log->mhStorage.GetHandleObjectInfo();
            ASSERT_NE(record, nullptr);
            EXPECT_FALSE(record->QuickSave());
        }
        ASSERT_TRUE(SavesWritten());
        EXPECT_EQ(testsupport::FolderBytes(mUserFolder), before);
        Eval("EventLogRemove('" + base + "')");
    }
    EXPECT_EQ(testsupport::FolderBytes(mUserFolder), before);
    // An ordinary log is still saved by its own name.
    Eval("EventLogCreate('plain', {'a'}) CreateEventLogEvent('a', 1)");
    {
        const EngineFileWriter writer(EngineFileWriter::kEventStorage);
        ASSERT_TRUE(user->Create(String("plain.estore"), eResourceAccess_Write));
    }
    EXPECT_TRUE(EventLogMgr::Get()->GetEventLog(String("plain"))->mhStorage.GetHandleObjectInfo()->QuickSave());
    ASSERT_TRUE(SavesWritten());
    EXPECT_GT(testsupport::FolderBytes(mUserFolder).at("plain.estore").size(), 0u);
    ResourceFinder::GetMasterLocator()->RemoveSet(Symbol("user"), Ptr<ResourceLogicalLocation>(user.get()));
}

TEST_F(LuaEventLogTest, ALogIsRefusedUnderASessionLogsBaseName) {
    EXPECT_EQ(Eval("return CreateSessionEventLog('x', {}, {})"), "true");
    mWorld.TakeReports();
    EXPECT_EQ(Eval("EventLogCreate('x', {}) return EventLogActive('x')"), "false");
    EXPECT_EQ(mWorld.TakeReports(), (std::vector<BindingReport>{{0, ""}}));
    EXPECT_EQ(Cached("x.estore"), nullptr);
}

TEST_F(LuaEventLogTest, QueriesGiveOneRecordPerMatchingItemInTagOrder) {
    Eval(
        "EventLogCreate('facts', {}) CreateEventLogEvent('chapter', 3) CreateEventLogEvent('chapter', "
        "'intro')");
    Eval("records = QueryEventLog('facts', {{tag = 'chapter', data = 3}, {tag = 'chapter'}})");
    EXPECT_EQ(Eval("return #records, records[1].id, records[2].id, records[3].id"), "3, 1, 1, 2");
    EXPECT_EQ(Eval("return records[1].tag, records[1].data, records[3].data"),
              SymbolOf("chapter") + ", 3, " + SymbolOf("intro"));

    struct Case {
        const char* criteria;
        const char* expected;  // the tags' texts of the records, in order
    };
    // Within one event the criteria go by the tags' values, not by their order in the table.
    const bool chapterFirst = Symbol("chapter").GetCRC() < Symbol("Time").GetCRC();
    const std::string both = chapterFirst ? "chapter Time" : "Time chapter";
    Eval("CreateEventLogEvent('time', 1) CreateEventLogEvent('chapter', 9, true)");
    const std::string byValue = "Time " + both;
    const Case cases[] = {
        {"{{tag = 'Time'}, {tag = 'chapter', data = 9}}", byValue.c_str()},
        {"{{tag = 'chapter', data = 9}, {tag = 'Time'}}", byValue.c_str()},
        {"{{tag = 'chapter', data = 'intro'}}", "chapter"},
        {"{{tag = 'chapter', data = '3'}}", "chapter"},
        {"{{foo = 1, tag = 'chapter', data = 3}, {[1] = 'x', tag = 'Time'}}", "chapter Time Time"},
        {"{{tag = 'chapter', data = 5}}", ""},
        {"{7, {data = 3}}", ""},
        {"{}", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.criteria);
        Eval(std::string("records = QueryEventLog('facts.estore', ") + c.criteria + ")");
        std::string tags;
        const int n = std::stoi(Eval("return #records"));
        for (int i = 1; i <= n; ++i) {
            const std::string tag = Eval("return records[" + std::to_string(i) + "].tag");
            if (!tags.empty()) tags += " ";
            tags += tag == SymbolOf("chapter") ? "chapter" : tag == SymbolOf("Time") ? "Time" : tag;
        }
        EXPECT_EQ(tags, c.expected);
    }

    // Many distinct Symbol values: each record still holds its own.
    Eval("EventLogCreate('many', {}) for i = 1, 40 do CreateEventLogEvent('k', 'v' .. i) end");
    EXPECT_EQ(
        Eval("local r = QueryEventLog('many', {{tag = 'k'}}) return #r, r[1].data, r[33].data, r[40].data"),
        "40, " + SymbolOf("v1") + ", " + SymbolOf("v33") + ", " + SymbolOf("v40"));

    mWorld.TakeReports();
    EXPECT_EQ(Eval("return QueryEventLog('facts', 'chapter')"), "{}");
    EXPECT_EQ(mWorld.TakeReports(), (std::vector<BindingReport>{{0, "ScriptError"}}));
    EXPECT_EQ(Eval("return QueryEventLog('nothing', {{tag = 'chapter'}})"), "{}");
}

TEST_F(LuaEventLogTest, EventsAfterAMarkerAreDeleted) {
    struct Case {
        const char* call;
        const char* kept;
    };
    const Case cases[] = {
        {"DeleteAllEventsAfterEvent('facts', 'chapter', 3)", "d1 d2 d3"},
        {"DeleteAllEventsAfterEvent('facts', 'chapter', 3, true)", "d1 d2"},
        {"DeleteAllEventsAfterEvent('facts', 'CHAPTER', '1', true)", ""},
        {"DeleteAllEventsAfterEvent('facts', 'chapter', 99)", "d1 d2 d3 d4 d5"},
        {"DeleteAllEventsAfterEvent('facts', 'chapter', 99, true)", "d1 d2 d3 d4 d5"},
        {"DeleteAllEventsAfterEvent('facts', 'chapter', 'x')", "d1 d2 d3 d4 d5"},
        {"DeleteAllEventsAfterEvent('nothing', 'chapter', 3)", "d1 d2 d3 d4 d5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        Eval("EventLogCreate('facts', {}) for i = 1, 5 do CreateEventLogEvent('chapter', i) end");
        ASSERT_EQ(Eval(c.call), "");
        EXPECT_EQ(Items(Cached("facts.estore"), "chapter"), c.kept);
    }
    // Ids go on after a deletion.
    Eval(
        "EventLogCreate('facts', {}) for i = 1, 5 do CreateEventLogEvent('chapter', i) end "
        "DeleteAllEventsAfterEvent('facts', 'chapter', 2) CreateEventLogEvent('chapter', 6)");
    EXPECT_EQ(Eval("local r = QueryEventLog('facts', {{tag = 'chapter'}}) return r[3].id, r[3].data"),
              "6, 6");
}

TEST_F(LuaEventLogTest, SessionLogNamesAndTheActiveSessionLog) {
    EXPECT_EQ(Eval("return GetSessionEventLogName('x')"), "x_1700000000");
    EXPECT_EQ(Eval("return EventLogGetActiveSessionLogName()"), "nil");
    EXPECT_EQ(Eval("return CreateSessionEventLog('session', {}, {})"), "true");
    EXPECT_EQ(Eval("return EventLogGetActiveSessionLogName()"), "session_1700000000");
    EXPECT_EQ(Eval("return EventLogGetActiveSessionLogName('a')"), "a, session_1700000000");
    // The session storage lives in the user folder.
    struct stat info;
    EXPECT_EQ(stat((mUserFolder + "/session_1700000000.estore").c_str(), &info), 0);
}

TEST_F(LuaEventLogTest, NamesThatAreNotBareRegisterCreateAndUploadNothing) {
    for (const char* name : {"../x", "<User>/x", "a/b", "a\\\\b", "..", ""}) {
        SCOPED_TRACE(name);
        const std::string q = std::string("'") + name + "'";
        EXPECT_EQ(Eval("EventLogCreate(" + q + ", {}) return EventLogActive(" + q + ")"), "false");
        EXPECT_EQ(Eval("return CreateSessionEventLog(" + q + ", {}, {})"), "false");
        EXPECT_EQ(Eval("return RegisterEventLogForUpload(" + q + ")"), "false");
        EXPECT_EQ(Eval("EventLogCreate('facts', {}) return UploadEventLogResource(" + q + ", 'facts')"),
                  "false");
    }
    namespace fs = std::filesystem;
    int files = 0;
    for (const auto& entry : fs::directory_iterator(mUserFolder)) files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 0);
    EXPECT_FALSE(fs::exists(fs::path(mUserFolder).parent_path() / "x_1700000000.estore"));
}

// A log's files begin with its name, and a "_res" name would make the framer mount the user's folder as a
// resource set's: such a log is refused by every function that takes a log name, each with a line saying so,
// while a name holding "res" later is an ordinary log.
TEST_F(LuaEventLogTest, AResLogNameIsRefusedWithALineSayingWhy) {
    for (const char* call : {"EventLogCreate('_research', {'a'}) return EventLogActive('_research')",
                             "return CreateSessionEventLog('_RESEARCH', {}, {})",
                             "return RegisterEventLogForUpload('_results')",
                             "EventLogCreate('facts', {}) return UploadEventLogResource('_res', 'facts')"}) {
        SCOPED_TRACE(call);
        mWorld.ForgetConsoleLines();
        EXPECT_EQ(Eval(call), "false");
        EXPECT_EQ(mWorld.CountConsoleLines("a log's files begin with its name, and the framer mounts a folder "
                                           "holding a \"_res\" name"),
                  1);
    }
    EXPECT_EQ(Cached("_research.estore"), nullptr);
    EXPECT_EQ(Eval("EventLogCreate('my_research', {'a'}) return EventLogActive('my_research')"), "true");
}

TEST_F(LuaEventLogTest, UploadSwitchesAndProcessingWithoutTheNetwork) {
    ASSERT_NO_FATAL_FAILURE(StartNetwork());
    EXPECT_EQ(Eval("return RegisterEventLogForUpload('a'), RegisterEventLogForUpload('a')"), "true, true");
    EXPECT_EQ(Eval("return SessionLogProcess(true), ProcessLogsForUpload(false)"), "false, false");
    Eval("SessionLogUploadSetEnabled(true)");
    EXPECT_TRUE(EventLogUploader::Get()->mbUploadEnabled);
    mPlatform.mbNetwork = false;
    EXPECT_EQ(Eval("return SessionLogProcess(true), SessionLogProcess(false)"), "false, false");
    Eval("SetEventLogUploadEnable(nil)");
    EXPECT_FALSE(EventLogUploader::Get()->mbUploadEnabled);
    EXPECT_EQ(mServer.ConnectionCount(), 0);

    mWorld.TakeReports();
    Eval("UploadEventLog('nothing')");
    EXPECT_EQ(Eval("return UploadEventLogResource('x', 'nothing')"), "false");
    EXPECT_EQ(mWorld.TakeReports(), (std::vector<BindingReport>{{0, ""}, {0, ""}}));
}

TEST_F(LuaEventLogTest, AnUploadedLogGoesInOneBulkRequestToTheLoopbackServer) {
    ASSERT_NO_FATAL_FAILURE(StartNetwork());
    mServer.Route("/1/bulkresource/",
                  vhtest::HttpsAnswer{200, {{"X-VHG-itemKey", "IK_"}}, "{\"IK_manifest\":{}}"});
    Eval("EventLogCreate('facts', {}) CreateEventLogEvent('chapter', 3)");
    ASSERT_EQ(Eval("UploadEventLog('facts')"), "");
    ASSERT_TRUE(PumpUntilAnswered());
    const auto requests = mServer.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/1/bulkresource/");
    EXPECT_NE(requests[0].body.find("\"elog_facts\":"), std::string::npos) << requests[0].body;
    // The stored event's chapter item goes as its key's hash.
    EXPECT_NE(requests[0].body.find(std::to_string(Symbol("chapter").GetCRC())), std::string::npos);
}

// The upload writes a log's current page as "<storage name>.tmp" in "<Temp>/", first deleting a leftover of
// that name. A log named so that the document's name shares the symbol of another file there (another log's
// document, a download) deletes nothing of it and writes no document over it; another log still goes.
TEST_F(LuaEventLogTest, AnUploadedLogsDocumentNeverReplacesAnotherFileOfItsSymbol) {
    ASSERT_NO_FATAL_FAILURE(StartNetwork());
    mServer.Route("/1/bulkresource/",
                  vhtest::HttpsAnswer{200, {{"X-VHG-itemKey", "IK_"}}, "{\"IK_manifest\":{}}"});
    std::string twin = testsupport::SymbolTwin("log", ".tmp", "held.tmp");
    ASSERT_FALSE(twin.empty());
    twin.resize(twin.size() - 4);
    {
        Ptr<DataStream> out = mTemp->Create(String("held.tmp"), eResourceAccess_Write);
        ASSERT_TRUE(out);
        std::string bytes = "a download under way";
        DataStreamOp op;
        op.mpBuffer = bytes.data();
        op.mSize = static_cast<uint32_t>(bytes.size());
        ASSERT_TRUE(out->Write(op));
    }
    const std::string temp = mUserFolder + "/temp";
    const auto before = testsupport::FolderBytes(temp);
    Eval("EventLogCreate('" + twin + "', {}) CreateEventLogEvent('chapter', 3) UploadEventLog('" + twin + "')");
    EXPECT_EQ(testsupport::FolderBytes(temp), before);
    Eval("EventLogCreate('facts', {}) CreateEventLogEvent('chapter', 4) UploadEventLog('facts')");
    ASSERT_TRUE(PumpUntilAnswered());
    const auto requests = mServer.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0].body.find("\"elog_facts\":"), std::string::npos) << requests[0].body;
    EXPECT_EQ(requests[0].body.find("elog_" + twin), std::string::npos);
    EXPECT_EQ(testsupport::FolderBytes(temp).at("held.tmp"), "a download under way");
}

// Events logged from a worker while a script queries and prunes the same storage.
TEST_F(LuaEventLogTest, AWorkerLogsWhileAScriptQueriesTheStorage) {
    Eval("EventLogCreate('facts', {})");
    std::atomic<bool> stop{false};
    std::thread worker([&] {
        for (int i = 0; i < 4000 && !stop.load(); ++i) {
            EventLogger::BeginEvent(__FILE__, __LINE__);
            EventLogger::AddEventData(Symbol("chapter"), static_cast<double>(i % 7), eEventSeverity_Normal,
                                      eEventDataUpdate_Sum);
            EventLogger::EndEvent();
        }
    });
    for (int i = 0; i < 40; ++i) {
        ASSERT_EQ(Eval("local r = QueryEventLog('facts', {{tag = 'chapter', data = 3}, {tag = 'chapter'}}) "
                       "for _, v in ipairs(r) do assert(v.id > 0) end "
                       "if #r > 50 then DeleteAllEventsAfterEvent('facts', 'chapter', 0, true) end"),
                  "");
    }
    stop.store(true);
    worker.join();
    EXPECT_EQ(Eval("return type(QueryEventLog('facts', {{tag = 'chapter'}}))"), "table");
}

}  // namespace
