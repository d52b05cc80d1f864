// Downloadable file systems against the loopback HTTPS server: refreshes with ETags, sharing contents by MD5
// through the temp folder, resumed and repeated downloads, the request queue, erasing, discovery and
// mounting as data only. Every refresh is awaited through the manager's worker signal, never by sleeping.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
#include <sys/stat.h>

#include <thread>
#include <string>
#include <vector>

#include "../net/NetFixture.h"
#include "eventlog/syncfs/SyncFsManager.h"
#include "foundation/services/ThreadPool.h"
#include "resource/ResourceFramer.h"
#include "resource/ResourceShippedLocations.h"
#include "script/LuaCallback.h"
#include "script/ScriptManager.h"
#include "stream/Blowfish.h"
#include "../support/LocationSupport.h"
#include "../support/SymbolTwin.h"

namespace {

using SyncFs::FileSystem;
using SyncFs::Manager;

const char kHello[] = "hello";
const char kHelloMd5[] = "5d41402abc4b2a76b9719d911017c592";
const char kWorld[] = "world";
const char kWorldMd5[] = "7d793037a0760186574b0282f2f435e7";

class SyncFsTest : public nettest::NetFixture {
protected:
    void SetUp() override {
        NetFixture::SetUp();
        ThreadPool::Initialize();
        Blowfish::Initialize();
        ScriptManager::Initialize(false, false);
        L = ScriptManager::GetState();
        ASSERT_NE(L, nullptr);
        ASSERT_EQ(luaL_dostring(L, "calls = {} progress = 0 "
                                   "function Done(ok, err) calls[#calls + 1] = tostring(ok) .. ',' .. err end "
                                   "function Progress(share, now, all) progress = progress + 1 end"),
                  0);
        Manager::SetManifestBaseForTests(String(mServer.Url("/").c_str()));
        mSyncRoot = mRoot + "/SyncFs/";
        mManager.InitializeAt(String(mSyncRoot.c_str()));
        ASSERT_TRUE(mManager.IsInitialized());
    }
    void TearDown() override {
        mManager.Deinitialize();
        FileSystem::SetProgressObserver(nullptr);
        ThreadPool::Shutdown();
        LuaCallback::Shutdown();
        ScriptManager::Shutdown();
        Manager::SetManifestBaseForTests(String());
        // Registered locations live until deleted: the next test makes its own over its own folder.
        for (const std::string& name : mLocationNames) {
            Ptr<ResourceConcreteLocation> location = ResourceConcreteLocation::Find(Symbol(name.c_str()));
            testsupport::DeleteLocation(location);
        }
        NetFixture::TearDown();
    }

    // The file system of a name, with its location deleted at the end of the test.
    FileSystem* System(const std::string& name) {
        Track(name);
        return mManager.GetOrCreateFileSystem(String(name.c_str()));
    }
    void Track(const std::string& name) {
        const std::string location = "<SyncFs>/" + name + "/";
        for (const std::string& known : mLocationNames)
            if (known == location) return;
        mLocationNames.push_back(location);
    }

    std::string Url(const std::string& path) const { return mServer.Url(path); }
    static std::string Entry(const std::string& name, const std::string& md5, const std::string& url, int length) {
        return "{\"name\":\"" + name + "\",\"md5\":\"" + md5 + "\",\"url\":\"" + url +
               "\",\"content-length\":" + std::to_string(length) + "}";
    }
    void ServeManifest(const std::string& name, const std::string& entries, const std::string& etag = "\"v1\"") {
        mServer.Route("/1/syncfs/" + name + ".json",
                      nettest::Answer(200, "{\"fsk\":\"k1\",\"objects\":[" + entries + "]}", {{"ETag", etag}}));
    }
    void ServeBlob(const std::string& path, const std::string& body) {
        vhtest::HttpsAnswer answer = nettest::Answer(200, body);
        answer.ranges = true;
        mServer.Route(path, answer);
    }

    // Starts a refresh whose manifest answer the server holds until `ReleaseHeld`.
    void StartHeldRefresh(const std::string& name, const std::string& manifest) {
        vhtest::HttpsAnswer held = nettest::Answer(200, manifest);
        held.hold = true;
        mServer.Route("/1/syncfs/" + name + ".json", held);
        Track(name);
        mManager.RefreshFileSystem(String(name.c_str()), String("Done"), String());
        mManager.Update();
    }
    // Queues a refresh and runs the manager as the engine's frames do until it has answered.
    void Refresh(const std::string& name) {
        Track(name);
        mManager.RefreshFileSystem(String(name.c_str()), String("Done"), String("Progress"));
        Finish();
    }
    void Finish() {
        for (int step = 0; step < 20; ++step) {
            mManager.Update();
            if (!mManager.IsWorking() && mManager.GetQueuedCount() == 0) break;
            ASSERT_TRUE(mManager.WaitForWorker(10000));
        }
        ASSERT_FALSE(mManager.IsWorking());
        LuaCallback::CallQueued(L);
    }
    std::vector<std::string> Calls() {
        std::vector<std::string> calls;
        lua_getglobal(L, "calls");
        const int count = static_cast<int>(luaL_len(L, -1));
        for (int i = 1; i <= count; ++i) {
            lua_rawgeti(L, -1, i);
            calls.push_back(lua_tostring(L, -1));
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
        return calls;
    }
    int ProgressReports() {
        lua_getglobal(L, "progress");
        const int count = static_cast<int>(lua_tointeger(L, -1));
        lua_pop(L, 1);
        return count;
    }
    std::string Sync(const std::string& path) const { return ReadFile("SyncFs/" + path); }
    bool SyncExists(const std::string& path) const { return FileExists("SyncFs/" + path); }
    // Writes a file through the location of its folder ("Meta/", "Temp/" or "Data/<name>/"), which knows it then.
    void WriteSync(const std::string& path, const std::string& text) {
        Ptr<ResourceConcreteLocation> location;
        std::string file;
        if (path.rfind("Meta/", 0) == 0) {
            location = mManager.GetMetaLocation();
            file = path.substr(5);
        } else if (path.rfind("Temp/", 0) == 0) {
            location = mManager.GetTempLocation();
            file = path.substr(5);
        } else {
            const size_t slash = path.find('/', 5);
            location = System(path.substr(5, slash - 5))->GetLocation();
            file = path.substr(slash + 1);
        }
        ASSERT_TRUE(location) << path;
        Put(location, file, text);
    }
    static void Put(const Ptr<ResourceConcreteLocation>& location, const std::string& name, const std::string& text) {
        Ptr<DataStream> out = location->Create(String(name.c_str()), eResourceAccess_Write);
        ASSERT_TRUE(out) << name;
        DataStreamOp op;
        op.mpBuffer = const_cast<char*>(text.data());
        op.mSize = static_cast<uint32_t>(text.size());
        ASSERT_TRUE(out->Write(op)) << name;
    }
    // The MD5 text of the bytes, as the manager computes it.
    String Md5Of(const std::string& text) {
        Put(mManager.GetTempLocation(), "probe", text);
        const String md5 = Manager::CalculateHash(mManager.GetTempLocation(), Symbol("probe"));
        mManager.GetTempLocation()->Delete(Symbol("probe"));
        return md5;
    }
    std::vector<vhtest::HttpsRequestRecord> RequestsFor(const std::string& target) const {
        std::vector<vhtest::HttpsRequestRecord> found;
        for (const auto& request : mServer.Requests())
            if (request.target == target) found.push_back(request);
        return found;
    }

    lua_State* L = nullptr;
    Manager mManager;
    std::string mSyncRoot;
    std::vector<std::string> mLocationNames{"<SyncFs>/Data/", "<SyncFs>/Temp/", "<SyncFs>/Meta/"};
};

TEST_F(SyncFsTest, ARefreshMirrorsTheManifestAndASecondOneAsksWithItsETag) {
    ServeManifest("pack1", Entry("a.txt", kHelloMd5, Url("/blob/hello"), 5));
    ServeBlob("/blob/hello", kHello);
    Refresh("pack1");
    EXPECT_EQ(Calls(), (std::vector<std::string>{"true,"}));
    EXPECT_EQ(Sync("Data/pack1/a.txt"), kHello);
    EXPECT_TRUE(SyncExists("Meta/pack1.json"));
    EXPECT_FALSE(SyncExists("Meta/pack1.updated.json"));
    EXPECT_FALSE(SyncExists(std::string("Temp/") + kHelloMd5));
    EXPECT_EQ(mManager.GetManifestETag(String("pack1")), String("v1"));
    EXPECT_GE(ProgressReports(), 1);
    EXPECT_EQ(mManager.GetLocalSize(String("pack1")), 5u);
    EXPECT_TRUE(mManager.IsValidFileSystem(String("pack1"), false));
    ASSERT_EQ(RequestsFor("/1/syncfs/pack1.json").size(), 1u);
    EXPECT_FALSE(RequestsFor("/1/syncfs/pack1.json")[0].HasHeader("If-None-Match"));

    // Not modified: the condition goes with the request, and the answer reports false.
    mServer.Route("/1/syncfs/pack1.json", nettest::Answer(304, ""));
    Refresh("pack1");
    const auto manifests = RequestsFor("/1/syncfs/pack1.json");
    ASSERT_EQ(manifests.size(), 2u);
    EXPECT_EQ(manifests[1].Header("If-None-Match"), "\"v1\"");
    EXPECT_EQ(Calls().size(), 2u);
    EXPECT_EQ(Calls()[1].substr(0, 6), "false,");
    EXPECT_EQ(Sync("Data/pack1/a.txt"), kHello);
    EXPECT_EQ(RequestsFor("/blob/hello").size(), 1u);

    // Another file system without an ETag sends no condition of the first one.
    ServeManifest("pack2", "");
    Refresh("pack2");
    ASSERT_EQ(RequestsFor("/1/syncfs/pack2.json").size(), 1u);
    EXPECT_FALSE(RequestsFor("/1/syncfs/pack2.json")[0].HasHeader("If-None-Match"));
}

TEST_F(SyncFsTest, ContentsAreSharedByMd5AndRenamedRatherThanFetched) {
    // "a.txt" holds hello; the new manifest wants the content under "renamed.txt", and world twice.
    ServeManifest("pack1", Entry("a.txt", kHelloMd5, Url("/blob/hello"), 5));
    ServeBlob("/blob/hello", kHello);
    ServeBlob("/blob/world", kWorld);
    Refresh("pack1");
    ServeManifest("pack1",
                  Entry("renamed.txt", kHelloMd5, Url("/blob/hello"), 5) + "," +
                      Entry("w1", kWorldMd5, Url("/blob/world"), 5) + "," + Entry("w2", kWorldMd5, Url("/blob/world"), 5),
                  "\"v2\"");
    Refresh("pack1");
    EXPECT_EQ(Calls(), (std::vector<std::string>{"true,", "true,"}));
    EXPECT_EQ(RequestsFor("/blob/hello").size(), 1u);
    EXPECT_EQ(RequestsFor("/blob/world").size(), 1u);
    EXPECT_FALSE(SyncExists("Data/pack1/a.txt"));
    EXPECT_EQ(Sync("Data/pack1/renamed.txt"), kHello);
    EXPECT_EQ(Sync("Data/pack1/w1"), kWorld);
    EXPECT_EQ(Sync("Data/pack1/w2"), kWorld);
    EXPECT_FALSE(SyncExists(std::string("Temp/") + kWorldMd5));
    EXPECT_FALSE(SyncExists(std::string("Temp/") + kHelloMd5));
    EXPECT_EQ(mManager.GetManifestETag(String("pack1")), String("v2"));
}

TEST_F(SyncFsTest, APieceOfTheRightSizeButWrongContentIsFetchedAgainFromTheStartOnce) {
    WriteSync(std::string("Temp/") + kHelloMd5, "HELLO");
    ServeManifest("pack1", Entry("a.txt", kHelloMd5, Url("/blob/hello"), 5));
    ServeBlob("/blob/hello", kHello);
    Refresh("pack1");
    EXPECT_EQ(Calls(), (std::vector<std::string>{"true,"}));
    const auto fetches = RequestsFor("/blob/hello");
    ASSERT_EQ(fetches.size(), 1u);
    EXPECT_FALSE(fetches[0].HasHeader("Range"));
    EXPECT_EQ(Sync("Data/pack1/a.txt"), kHello);

    // Wrong twice: the refresh fails and the folder is left alone.
    ServeManifest("pack2", Entry("b.txt", kWorldMd5, Url("/blob/liar"), 5));
    ServeBlob("/blob/liar", "WORLD");
    Refresh("pack2");
    EXPECT_EQ(Calls().back().substr(0, 6), "false,");
    const auto lies = RequestsFor("/blob/liar");
    ASSERT_EQ(lies.size(), 2u);
    EXPECT_FALSE(lies[1].HasHeader("Range"));
    EXPECT_FALSE(SyncExists("Data/pack2/b.txt"));
    EXPECT_FALSE(SyncExists(std::string("Temp/") + kWorldMd5));  // nothing of the failed piece stays
}

// A manifest whose entry announces no positive length is refused before any content is asked for: nothing
// could bound that download.
TEST_F(SyncFsTest, EntriesWithoutAPositiveLengthAreRefusedBeforeAnyDownload) {
    ServeBlob("/blob/big", std::string(1 << 20, 'b'));
    for (int length : {0, -1}) {
        ServeManifest("pack1", Entry("a.txt", kHelloMd5, Url("/blob/big"), length));
        Refresh("pack1");
        EXPECT_EQ(Calls().back().substr(0, 6), "false,") << length;
    }
    EXPECT_TRUE(RequestsFor("/blob/big").empty());
    Set<String> pieces;
    mManager.GetTempLocation()->GetResourceNames(pieces, nullptr);
    EXPECT_TRUE(pieces.empty());
}

// Manifests naming files by names made to share another's symbol (the key a folder finds a file by): a twin of
// one of the engine's own files, a name beside its twin, a name beside itself in other letters. Each is
// refused whole: nothing is fetched, and every file of the user folder, the file system's included, stays
// as it was.
TEST_F(SyncFsTest, AManifestNamingATwinIsRefusedWhole) {
    ServeManifest("pack1", Entry("a.txt", kHelloMd5, Url("/blob/hello"), 5));
    ServeBlob("/blob/hello", kHello);
    ServeBlob("/blob/world", kWorld);
    Refresh("pack1");
    ASSERT_EQ(Calls(), (std::vector<std::string>{"true,"}));
    for (const char* name : {"prefs.prop", "vhcd.prop"}) {
        const EngineFileWriter writer(EngineFileWriter::kAll);  // as the engine makes them
        Ptr<DataStream> out = mUser->Create(String(name), eResourceAccess_Write);
        ASSERT_TRUE(out);
    }
    const auto before = nettest::FolderSnapshot(mRoot);
    std::vector<std::string> manifests;
    for (const char* target : {"prefs.prop", "vhcd.prop", "vhcd.prop.bad", "elfdl.prop"})
        manifests.push_back(Entry(testsupport::SymbolTwin("w", ".txt", target), kWorldMd5, Url("/blob/world"), 5));
    manifests.push_back(Entry("a.txt", kHelloMd5, Url("/blob/hello"), 5) + "," +
                        Entry(testsupport::SymbolTwin("w", ".txt", "a.txt"), kWorldMd5, Url("/blob/world"), 5));
    manifests.push_back(Entry("A.TXT", kWorldMd5, Url("/blob/world"), 5) + "," +
                        Entry("a.txt", kHelloMd5, Url("/blob/hello"), 5));
    for (const std::string& entries : manifests) {
        ServeManifest("pack1", entries, "\"v2\"");
        Refresh("pack1");
        EXPECT_EQ(Calls().back().substr(0, 6), "false,") << entries;
        EXPECT_EQ(nettest::FolderSnapshot(mRoot), before) << entries;
    }
    EXPECT_EQ(RequestsFor("/blob/world").size(), 0u);
    EXPECT_EQ(RequestsFor("/blob/hello").size(), 1u);
    EXPECT_TRUE(mManager.IsValidFileSystem(String("pack1"), false));
}

// The second fetch of a piece whose MD5 was wrong keeps the entry's length as its bound: a server that sends
// more is stopped there, and nothing of it stays.
TEST_F(SyncFsTest, TheSecondFetchOfAWrongPieceIsBoundedToo) {
    WriteSync(std::string("Temp/") + kHelloMd5, "HELLO");  // the right size, the wrong bytes
    ServeManifest("pack1", Entry("a.txt", kHelloMd5, Url("/blob/long"), 5));
    ServeBlob("/blob/long", std::string(kHello) + std::string(4096, 'x'));
    Refresh("pack1");
    EXPECT_EQ(Calls(), (std::vector<std::string>{"false,Curl Error Code: 23"}));
    ASSERT_EQ(RequestsFor("/blob/long").size(), 1u);
    EXPECT_FALSE(SyncExists(std::string("Temp/") + kHelloMd5));
    EXPECT_FALSE(SyncExists("Data/pack1/a.txt"));
}

TEST_F(SyncFsTest, ADownloadStopsAtTheEntrysLength) {
    ServeManifest("pack1", Entry("a.txt", kHelloMd5, Url("/blob/long"), 5));
    ServeBlob("/blob/long", std::string(kHello) + std::string(4096, 'x'));
    Refresh("pack1");
    EXPECT_EQ(Calls(), (std::vector<std::string>{"false,Curl Error Code: 23"}));
    EXPECT_FALSE(SyncExists("Data/pack1/a.txt"));
    EXPECT_FALSE(SyncExists(std::string("Temp/") + kHelloMd5));
}

// Cancels as the player would, at a known point: once part of the content has arrived.
void CancelOnceBytesArrive(uint64_t received, uint64_t expected) {
    if (received > 0 && received < expected) FileSystem::SetCancel(true);
}

TEST_F(SyncFsTest, ACancelledDownloadResumesWithARangeRequest) {
    const std::string big(4u << 20, 'b');
    const String md5 = Md5Of(big);
    ServeManifest("pack1", Entry("big", md5.c_str(), Url("/blob/big"), static_cast<int>(big.size())));
    ServeBlob("/blob/big", big);
    FileSystem::SetProgressObserver(&CancelOnceBytesArrive);
    Refresh("pack1");
    ASSERT_EQ(Calls(), (std::vector<std::string>{"false,Curl Error Code: 42"}));
    const std::string piece = std::string("Temp/") + md5.c_str();
    ASSERT_TRUE(SyncExists(piece));
    EXPECT_LT(Sync(piece).size(), big.size());

    FileSystem::SetProgressObserver(nullptr);
    Refresh("pack1");
    // The error text of the earlier failure stays.
    EXPECT_EQ(Calls().back().substr(0, 5), "true,");
    const auto fetches = RequestsFor("/blob/big");
    ASSERT_EQ(fetches.size(), 2u);
    EXPECT_EQ(fetches[1].Header("Range").substr(0, 6), "bytes=");
    EXPECT_EQ(Sync("Data/pack1/big"), big);
}

TEST_F(SyncFsTest, TheNewestRequestStartsFirstAndARefreshLiftsACancel) {
    for (const char* name : {"a", "b", "c"}) {
        ServeManifest(name, "");
        Track(name);
    }
    mManager.Cancel();
    mManager.RefreshFileSystem(String("a"), String("Done"), String());
    EXPECT_FALSE(FileSystem::IsCancelled());
    mManager.RefreshFileSystem(String("b"), String("Done"), String());
    mManager.RefreshFileSystem(String("c"), String(), String());
    Finish();
    std::vector<std::string> order;
    for (const auto& request : mServer.Requests()) order.push_back(request.target);
    EXPECT_EQ(order, (std::vector<std::string>{"/1/syncfs/c.json", "/1/syncfs/b.json", "/1/syncfs/a.json"}));
    // A first switch of a never-valid file system to an empty manifest reports false; two callbacks asked.
    EXPECT_EQ(Calls().size(), 2u);
}

TEST_F(SyncFsTest, ARequestThatCannotStartAnswersFalse) {
    ThreadPool::Shutdown();
    mManager.RefreshFileSystem(String("a"), String("Done"), String());
    Track("a");
    mManager.Update();
    LuaCallback::CallQueued(L);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"false,SyncFS: BeginWork"}));
    EXPECT_EQ(mManager.GetQueuedCount(), 0);
    ThreadPool::Initialize();
}

TEST_F(SyncFsTest, ErasingDeletesManifestFilesAlsoForUnknownNamesButNeverTheActiveOne) {
    WriteSync("Meta/ghost.json", "{}");
    WriteSync("Meta/ghost.updated.json", "{}");
    EXPECT_TRUE(mManager.EraseFileSystem(String("ghost")));
    EXPECT_FALSE(SyncExists("Meta/ghost.json"));
    EXPECT_FALSE(SyncExists("Meta/ghost.updated.json"));
    EXPECT_EQ(mManager.FindFileSystem(String("ghost")), nullptr);
    EXPECT_FALSE(SyncExists("Data/ghost"));

    ServeManifest("pack1", Entry("a.txt", kHelloMd5, Url("/blob/hello"), 5));
    ServeBlob("/blob/hello", kHello);
    Refresh("pack1");
    ASSERT_EQ(Sync("Data/pack1/a.txt"), kHello);
    // While its refresh is on the worker, the file system stays.
    vhtest::HttpsAnswer held = nettest::Answer(304, "");
    held.hold = true;
    mServer.Route("/1/syncfs/pack1.json", held);
    mManager.RefreshFileSystem(String("pack1"), String("Done"), String());
    mManager.Update();
    ASSERT_TRUE(mManager.IsWorking());
    EXPECT_FALSE(mManager.EraseFileSystem(String("pack1")));
    EXPECT_TRUE(SyncExists("Meta/pack1.json"));
    mServer.ReleaseHeld();
    Finish();
    EXPECT_TRUE(mManager.EraseFileSystem(String("pack1")));
    EXPECT_FALSE(SyncExists("Data/pack1/a.txt"));
    EXPECT_FALSE(SyncExists("Meta/pack1.json"));
    EXPECT_TRUE(SyncExists("Data/pack1"));
}

TEST_F(SyncFsTest, DeinitializeWaitsForTheActiveRequestBeforeDeletingFileSystems) {
    StartHeldRefresh("slow", "{\"objects\":[]}");
    ASSERT_TRUE(mManager.IsWorking());
    // The answer comes once the shutdown has begun waiting.
    std::thread release([this] {
        while (mServer.HeldCount() == 0) std::this_thread::yield();
        mServer.ReleaseHeld();
    });
    mManager.Deinitialize();
    release.join();
    EXPECT_FALSE(mManager.IsWorking());
    EXPECT_EQ(mManager.FindFileSystem(String("slow")), nullptr);
    EXPECT_EQ(mManager.GetManifestETag(String("pack1")), String());
    mManager.Update();
    LuaCallback::CallQueued(L);
    EXPECT_TRUE(Calls().empty());
}

TEST_F(SyncFsTest, AWorkerThatDoesNotComeBackInTimeKeepsWhatItReads) {
    StartHeldRefresh("slow", "{\"fsk\":\"k1\",\"objects\":[]}");
    ASSERT_TRUE(mManager.IsWorking());
    const Ptr<ResourceConcreteLocation> meta = mManager.GetMetaLocation();
    Manager::SetDeinitializeWaitForTests(1);
    EXPECT_FALSE(mManager.Deinitialize());
    // The folders and the file system stay with the worker, and no new start replaces them under it.
    mManager.InitializeAt(String((mRoot + "/Elsewhere/").c_str()));
    Manager::SetDeinitializeWaitForTests(Manager::kDeinitializeWaitMs);
    EXPECT_EQ(mManager.GetMetaLocation().get(), meta.get());
    EXPECT_NE(mManager.FindFileSystem(String("slow")), nullptr);
    EXPECT_TRUE(mManager.IsWorking());
    mServer.ReleaseHeld();
    ASSERT_TRUE(mManager.WaitForWorker(10000));
    // The worker stored the manifest it was given in the folder it started with.
    EXPECT_TRUE(SyncExists("Meta/slow.updated.json") || SyncExists("Meta/slow.json"));
    EXPECT_TRUE(mManager.Deinitialize());
    EXPECT_FALSE(mManager.IsWorking());
    EXPECT_FALSE(mManager.IsInitialized());
}

TEST_F(SyncFsTest, DiscoveryTakesCurrentManifestsOnly) {
    WriteSync("Meta/A.json", "{\"objects\":[]}");
    WriteSync("Meta/A.updated.json", "{\"objects\":[]}");
    WriteSync("Meta/B.updated.json", "{\"objects\":[]}");
    Track("A");
    Track("B");
    mManager.Deinitialize();
    mManager.InitializeAt(String(mSyncRoot.c_str()));
    ASSERT_NE(mManager.FindFileSystem(String("A")), nullptr);
    EXPECT_EQ(mManager.FindFileSystem(String("B")), nullptr);
    // An empty valid manifest over an empty folder is valid; an unreadable leftover is deleted.
    EXPECT_TRUE(mManager.FindFileSystem(String("A"))->IsValid());
    EXPECT_TRUE(mManager.IsValidFileSystemAll(true));
}

TEST_F(SyncFsTest, QuickValidationGoesBySizesAndFullValidationRepairs) {
    ServeManifest("pack1", Entry("a.txt", kHelloMd5, Url("/blob/hello"), 5) + "," +
                               Entry("b.txt", kWorldMd5, Url("/blob/world"), 5));
    ServeBlob("/blob/hello", kHello);
    ServeBlob("/blob/world", kWorld);
    Refresh("pack1");
    ASSERT_EQ(Calls(), (std::vector<std::string>{"true,"}));
    FileSystem* system = mManager.FindFileSystem(String("pack1"));
    // Swapped contents: the sizes match, the MD5s show the names are wrong, and the files are renamed.
    WriteSync("Data/pack1/a.txt", kWorld);
    WriteSync("Data/pack1/b.txt", kHello);
    WriteSync("Data/pack1/stray", "stray");
    EXPECT_FALSE(system->ValidateQuick());  // one file too many
    mManager.Deinitialize();
    mManager.InitializeAt(String(mSyncRoot.c_str()));
    system = mManager.FindFileSystem(String("pack1"));
    ASSERT_NE(system, nullptr);
    EXPECT_TRUE(system->Validate());
    EXPECT_EQ(Sync("Data/pack1/a.txt"), kHello);
    EXPECT_EQ(Sync("Data/pack1/b.txt"), kWorld);
    EXPECT_FALSE(SyncExists("Data/pack1/stray"));
    EXPECT_TRUE(system->ValidateQuick());
}

// The framer's script side, recording what it is asked to run.
class RecordingHost : public ResourceFramer::ScriptHost {
public:
    bool IsRunning() override { return mbRunning; }
    void Start() override { mbRunning = true; }
    void Stop() override { mbRunning = false; }
    void RunBootstrap() override {}
    void RunDescriptor(const String&, const String& file, const Symbol&) override { mRun.push_back(file.c_str()); }
    void AssembleResources() override {}
    bool mbRunning = false;
    std::vector<std::string> mRun;
};

// Code and configuration come from the game's own sets alone: a manifest entry naming a script, a descriptor
// or a project file (by its text or by a twin of its symbol) is dropped, never fetched, and the file system's
// data beside it is mirrored and mounted as data: the framer gives the folder a location, runs nothing and
// the script loader finds nothing there.
TEST_F(SyncFsTest, AManifestEntryNamingAStartUpFileIsDroppedAndTheDataIsMounted) {
    const char kScript[] = "x = 1";
    const String md5 = Md5Of(kScript);
    ServeBlob("/blob/script", kScript);
    ServeBlob("/blob/hello", kHello);
    const std::string data = Entry("a.txt", kHelloMd5, Url("/blob/hello"), 5);
    const std::string twin = testsupport::SymbolTwin("w", ".dat", "_boot.lua");
    const std::string startup[] = {"x.lua", "_resdesc.lua", "Menu.LUA", "project_general.prop", "_results.prop", twin};
    int count = 0;
    for (const std::string& name : startup) {
        const std::string system = "mods" + std::to_string(count++);
        ServeManifest(system, Entry(name, md5.c_str(), Url("/blob/script"), 5) + "," + data);
        Refresh(system);
        ASSERT_FALSE(Calls().empty()) << name;
        EXPECT_EQ(Calls().back(), "true,") << name;
        EXPECT_FALSE(SyncExists("Data/" + system + "/" + name)) << name;
        EXPECT_EQ(Sync("Data/" + system + "/a.txt"), kHello) << name;
    }
    EXPECT_EQ(RequestsFor("/blob/script").size(), 0u);

    ResourceFramer::Initialize();
    RecordingHost host;
    ResourceFramer::SetScriptHost(&host);
    mManager.Deinitialize();
    mManager.InitializeAt(String(mSyncRoot.c_str()));
    ResourceFramer* framer = ResourceFramer::Get();
    ASSERT_NE(framer, nullptr);
    const uint32_t first = framer->GetMountPointCounter();
    EXPECT_TRUE(framer->ConstructResourceSystemFromGameDataDirectories());
    EXPECT_TRUE(host.mRun.empty());
    ASSERT_EQ(framer->GetMountPointCounter(), first + count);
    for (int i = 0; i < count; ++i) {
        const std::string mount = "<GameDataMountPoint" + std::to_string(first + i) + ">/";
        mLocationNames.push_back(mount);
        const Ptr<ResourceConcreteLocation> mounted = ResourceConcreteLocation::Find(Symbol(mount.c_str()));
        ASSERT_TRUE(mounted) << mount;
        EXPECT_TRUE(mounted->HasResource(Symbol("a.txt"))) << mount;
        EXPECT_FALSE(ResourceShippedLocations::IsShipped(Symbol(mount.c_str()))) << mount;
    }
    EXPECT_FALSE(ResourceShippedLocations::Locate(Symbol("a.txt")));
    EXPECT_FALSE(ResourceShippedLocations::Locate(Symbol("x.lua")));
    ResourceFramer::SetScriptHost(nullptr);
    ResourceFramer::Shutdown();
}

// The main thread queues, cancels and checks while the worker downloads (run under ThreadSanitizer too).
TEST_F(SyncFsTest, RequestsCancelsAndChecksFromTheMainThreadWhileTheWorkerDownloads) {
    const std::string blob(64u << 10, 's');
    const String md5 = Md5Of(blob);
    ServeBlob("/blob/s", blob);
    const char* names[] = {"s0", "s1", "s2"};
    for (const char* name : names) {
        ServeManifest(name, Entry("f.bin", md5.c_str(), Url("/blob/s"), static_cast<int>(blob.size())));
        Track(name);
    }
    int steps = 0;
    for (int round = 0; round < 4; ++round) {
        for (const char* name : names) mManager.RefreshFileSystem(String(name), String("Done"), String("Progress"));
        while ((mManager.IsWorking() || mManager.GetQueuedCount() != 0) && steps < 200) {
            ++steps;
            mManager.Update();
            mManager.IsValidFileSystemAll(true);
            mManager.GetLocalSize(String("s0"));
            if (steps % 3 == 0) mManager.Cancel();
            LuaCallback::CallQueued(L);
            if (mManager.IsWorking()) {
                ASSERT_TRUE(mManager.WaitForWorker(10000));
            }
        }
    }
    ASSERT_LT(steps, 200);
    // A last refresh after the cancels puts every file system right.
    for (const char* name : names) Refresh(name);
    for (const char* name : names) {
        EXPECT_TRUE(mManager.IsValidFileSystem(String(name), false)) << name;
        EXPECT_EQ(Sync(std::string("Data/") + name + "/f.bin"), blob) << name;
    }
    EXPECT_EQ(Calls().size(), 15u);
}

}  // namespace
