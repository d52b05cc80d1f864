// The cloud file manager against the loopback server: last in, first out, one transfer at a time; the names
// downloads are stored under and the checks they pass; uploads; refused URLs; and the file operations.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "CloudFixture.h"
#include "reflection/properties/PropertySet.h"
#include "resource/HandleObjectInfo.h"
#include "resource/ObjCacheMgr.h"

namespace {

using nettest::Md5;
using nettest::S;
using nettest::Std;

using nettest::Record;

using FM = NetworkCloudSyncFileManager;

struct Outcome {
    std::string mFile;
    std::string mError;
    std::string mContent;
};

class CloudFiles : public nettest::CloudNetFixture {
protected:
    static void Completed(FM::CloudFileInfo* info, const String& error, const String& content, void* self) {
        static_cast<CloudFiles*>(self)->mOutcomes.push_back(
            Outcome{info != nullptr ? Std(info->mFileName) : "", Std(error), Std(content)});
    }
    // Runs the manager's frames until `count` actions have completed (bounded by ten seconds).
    void RunUntil(size_t count) {
        for (int i = 0; i < 10000 && mOutcomes.size() < count; ++i) {
            FM::Get()->Update();
            if (mOutcomes.size() < count) usleep(1000);
        }
        ASSERT_EQ(mOutcomes.size(), count);
    }
    CloudLocation Location(CloudLocation::CloudType type) {
        CloudLocation location(String("slot"));
        location.mType = type;
        return location;
    }
    FM::CloudFileInfo Download(const char* file, const std::string& path, const std::string& body) {
        FM::CloudFileInfo info = Record(file, FM::eCloudFileAction_Download);
        info.mDownloadURL = S(mServer.Url(path));
        info.mServerHash = S(Md5(body));
        info.mServerSize = static_cast<int64_t>(body.size());
        return info;
    }
    void Route(const std::string& path, const std::string& body) {
        mServer.Route(path, nettest::Answer(200, body));
    }
    void Submit(FM::CloudFileInfo& info, CloudLocation& location,
                const char* concrete = "<CloudUserSpace>/") {
        FM::Get()->SubmitFileActionForServer(&info, &location, Symbol(concrete), &Completed, nullptr, this);
    }

public:
    std::vector<Outcome> mOutcomes;
    bool mStopped = false;
    std::atomic<int>* mpProgressCount = nullptr;
};

TEST_F(CloudFiles, TheLastSubmittedStartsFirstAndOneRunsAtATime) {
    Route("/a", "first");
    Route("/b", "second");
    CloudLocation location = Location(CloudLocation::eCloudType_ContentDLC);
    FM::CloudFileInfo a = Download("a.pak", "/a", "first");
    FM::CloudFileInfo b = Download("b.pak", "/b", "second");
    Submit(a, location);
    Submit(b, location);
    FM::Get()->Update();
    EXPECT_TRUE(FM::Get()->IsBusy());
    EXPECT_EQ(FM::Get()->GetQueuedCount(), 1u);
    RunUntil(2);
    EXPECT_EQ(mOutcomes[0].mFile, "b.pak");
    EXPECT_EQ(mOutcomes[1].mFile, "a.pak");
    const auto requests = mServer.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].target, "/b");
    EXPECT_EQ(requests[1].target, "/a");
    for (const auto& request : requests)
        for (const auto& header : request.headers)
            EXPECT_NE(header.first.rfind("X-VHG", 0), 0u) << header.first;
}

TEST_F(CloudFiles, DownloadsAreStoredUnderTheirKindsName) {
    Route("/f", "bytes");
    struct Case {
        CloudLocation::CloudType type;
        std::string stored;  // empty: no request
    };
    const std::string hash = Md5("bytes");
    for (const Case& c : {Case{CloudLocation::eCloudType_UserDataSync, hash + "_f.sav"},
                          Case{CloudLocation::eCloudType_ContentDLC, "f.sav"},
                          Case{CloudLocation::eCloudType_UserDataStore, ""}}) {
        mOutcomes.clear();
        const size_t before = mServer.Requests().size();
        CloudLocation location = Location(c.type);
        FM::CloudFileInfo info = Download("f.sav", "/f", "bytes");
        Submit(info, location);
        RunUntil(1);
        EXPECT_EQ(mOutcomes[0].mError, "") << c.stored;
        if (c.stored.empty()) {
            EXPECT_EQ(mServer.Requests().size(), before);
            continue;
        }
        EXPECT_EQ(ReadIn("space", c.stored), "bytes");
        EXPECT_EQ(Std(info.mHash), hash);
        EXPECT_EQ(Std(info.mPrevHash), hash);
        EXPECT_EQ(info.mSize, 5);
        mSpace->Delete(Symbol(S(c.stored)));
    }
}

TEST_F(CloudFiles, DownloadsAreCheckedBySizeAndContent) {
    Route("/right", "right");
    Route("/empty", "");
    CloudLocation location = Location(CloudLocation::eCloudType_ContentDLC);
    FM::CloudFileInfo wrongSize = Download("w.pak", "/right", "right");
    wrongSize.mServerSize = 4;
    FM::CloudFileInfo empty = Download("e.pak", "/empty", "x");
    Submit(wrongSize, location);
    RunUntil(1);
    Submit(empty, location);
    RunUntil(2);
    EXPECT_EQ(mOutcomes[0].mError, "DownloadError");
    // The transport stores nothing for an empty answer: the file is missing.
    EXPECT_EQ(mOutcomes[1].mError, "FileMissing");
    EXPECT_EQ(Std(empty.mPrevHash), "unknown");
}

// A download is bounded by its announced size: without a positive one it never starts, and a staged copy
// that fails its check is removed.
TEST_F(CloudFiles, DownloadsWithoutABoundAreRefusedAndFailedOnesLeaveNothingStaged) {
    Route("/f", "server bytes");
    CloudLocation location = Location(CloudLocation::eCloudType_UserDataSync);
    for (int64_t size : {int64_t(0), int64_t(-1), int64_t(1) << 32}) {
        mOutcomes.clear();
        FM::CloudFileInfo info = Download("f.sav", "/f", "server bytes");
        info.mServerSize = size;
        Submit(info, location);
        RunUntil(1);
        EXPECT_EQ(mOutcomes[0].mError, "DownloadError") << size;
    }
    EXPECT_TRUE(mServer.Requests().empty());
    mOutcomes.clear();
    FM::CloudFileInfo lying = Download("f.sav", "/f", "server bytes");
    lying.mServerHash = S(Md5("other bytes"));
    Submit(lying, location);
    RunUntil(1);
    EXPECT_EQ(mOutcomes[0].mError, "DownloadError");
    EXPECT_EQ(mServer.Requests().size(), 2u);  // once more from byte 0, then refused
    Set<String> staged;
    mSpace->GetResourceNames(staged, nullptr);
    EXPECT_TRUE(staged.empty());
}

TEST_F(CloudFiles, ShutdownInTheEnginesOrderWaitsForTransfersInFlight) {
    // A slow server holds a download of the manager and a text request of a thread of its own while the
    // engine shuts down: HTTP first, then the file manager (the fixture's tear-down goes on in that order).
    const std::string body(64, 'x');
    vhtest::HttpsAnswer slow = nettest::Answer(200, body);
    slow.trickleMs = 100;
    mServer.Route("/slow", slow);
    mServer.Route("/slowtext", slow);
    CloudLocation location = Location(CloudLocation::eCloudType_ContentDLC);
    FM::CloudFileInfo info = Download("slow.pak", "/slow", body);
    Submit(info, location);
    FM::Get()->Update();
    ASSERT_TRUE(FM::Get()->IsBusy());
    bool textFetched = true;
    std::thread other([&textFetched, url = mServer.Url("/slowtext")] {
        Http::Response response;
        Map<String, String> headers;
        textFetched = Http::FetchString(S(url), Http::eMethod_Get, String(), 30, headers, response);
    });
    for (int i = 0; i < 10000 && mServer.TricklingCount() < 2; ++i) usleep(1000);
    ASSERT_EQ(mServer.TricklingCount(), 2);
    Http::Shutdown();
    EXPECT_EQ(Http::GetPendingAsyncRequests(), 0);
    other.join();
    EXPECT_FALSE(textFetched);
    NetworkCloudSyncFileManager::Shutdown();
    EXPECT_FALSE(FM::IsInitialized());
    EXPECT_FALSE(ExistsIn("space", "slow.pak"));
    EXPECT_TRUE(mOutcomes.empty());  // a dropped action has no completion
}

TEST_F(CloudFiles, AnUploadPutsTheFileAndTakesItsHashAsTheServers) {
    const nettest::BackendPreferences preferences(mServer.Url(""));
    mServer.Route("/up", nettest::Answer(200, ""));
    WriteIn(mCloudUser, "s.sav", "saved");
    CloudLocation location = Location(CloudLocation::eCloudType_UserDataSync);
    FM::CloudFileInfo info = Record("s.sav", FM::eCloudFileAction_Upload);
    info.mUploadURL = S(mServer.Url("/up"));
    FM::UpdateFileData(&info, mCloudUser, false);
    Submit(info, location, "<CloudUser>/");
    RunUntil(1);
    EXPECT_EQ(mOutcomes[0].mError, "");
    const auto requests = mServer.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "PUT");
    EXPECT_EQ(requests[0].body, "saved");
    EXPECT_FALSE(requests[0].HasHeader("X-VHG-token"));
    EXPECT_EQ(Std(info.mServerHash), Md5("saved"));
    EXPECT_EQ(Std(info.mPrevHash), Md5("saved"));
}

// A file's bytes go only to the back end's origin, or to one its preferences name.
TEST_F(CloudFiles, UploadsGoOnlyToTheBackendsOrigins) {
    vhtest::LoopbackHttpsServer other;
    ASSERT_EQ(other.StartError(), "");
    other.Route("/steal", nettest::Answer(200, ""));
    mServer.Route("/up", nettest::Answer(200, ""));
    nettest::BackendPreferences preferences(mServer.Url(""));
    WriteIn(mCloudUser, "s.sav", "saved");
    CloudLocation location = Location(CloudLocation::eCloudType_UserDataSync);
    const std::string port = std::to_string(mServer.Port());
    struct Case {
        std::string url;
        const char* error;
    };
    const Case refused[] = {
        {other.Url("/steal"), "Http Origin Refused"},
        {"https://user@127.0.0.1:" + port + "/up", "Http Origin Refused"},
        {"https://127.0.0.1:" + port + "@127.0.0.1:" + std::to_string(other.Port()) + "/steal",
         "Http Origin Refused"},
        {"https://127.0.0.1/up", "Http Origin Refused"},  // the default port is another origin
        {"http://127.0.0.1:" + port + "/up", "Http Scheme Refused"},
    };
    for (const Case& c : refused) {
        mOutcomes.clear();
        FM::CloudFileInfo info = Record("s.sav", FM::eCloudFileAction_Upload);
        info.mUploadURL = S(c.url);
        FM::UpdateFileData(&info, mCloudUser, false);
        Submit(info, location, "<CloudUser>/");
        RunUntil(1);
        EXPECT_EQ(mOutcomes[0].mError, c.error) << c.url;
    }
    EXPECT_EQ(other.ConnectionCount(), 0);
    EXPECT_TRUE(mServer.Requests().empty());
    // The same origin in another letter case, and a second origin the preferences name.
    PlatformHttp::SetTestTrust(mServer.CaPem() + other.CaPem());
    preferences.mPrefs.SetKeyValue(NetworkVornholmAPI::CloudUploadOriginsKey(),
                                   String(("https://files.invalid, " + other.Url("")).c_str()));
    NetworkVornholmAPI::TakeBackendFromPreferences();  // as a new start with these preference files
    for (const std::string& url : {"HTTPS://127.0.0.1:" + port + "/up", other.Url("/steal")}) {
        mOutcomes.clear();
        FM::CloudFileInfo info = Record("s.sav", FM::eCloudFileAction_Upload);
        info.mUploadURL = S(url);
        FM::UpdateFileData(&info, mCloudUser, false);
        Submit(info, location, "<CloudUser>/");
        RunUntil(1);
        EXPECT_EQ(mOutcomes[0].mError, "") << url;
    }
    EXPECT_EQ(other.Requests().size(), 1u);
}

TEST_F(CloudFiles, FileUrlsOtherThanLoopbackHttpsAreRefused) {
    Route("/f", "bytes");
    CloudLocation location = Location(CloudLocation::eCloudType_ContentDLC);
    FM::CloudFileInfo plain = Download("p.pak", "/f", "bytes");
    plain.mDownloadURL = S("http://127.0.0.1:" + std::to_string(mServer.Port()) + "/f");
    FM::CloudFileInfo away = Download("a.pak", "/f", "bytes");
    away.mDownloadURL = "https://192.0.2.1/f";
    Submit(plain, location);
    Submit(away, location);
    RunUntil(2);
    EXPECT_EQ(mOutcomes[0].mError, "Network Loopback Only");
    EXPECT_EQ(mOutcomes[1].mError, "Http Scheme Refused");
    EXPECT_TRUE(mServer.Requests().empty());
    EXPECT_EQ(mServer.ConnectionCount(), 0);
}

TEST_F(CloudFiles, ALocationWithAFailedTransferHasTheRestRefusedInOneFrame) {
    CloudLocation location = Location(CloudLocation::eCloudType_ContentDLC);
    location.mFlags |= CloudLocation::eFlag_TransferFailed;
    FM::CloudFileInfo a = Download("a.pak", "/a", "a");
    FM::CloudFileInfo b = Download("b.pak", "/b", "b");
    Submit(a, location);
    Submit(b, location);
    FM::Get()->Update();
    ASSERT_EQ(mOutcomes.size(), 2u);
    EXPECT_EQ(mOutcomes[0].mFile, "b.pak");
    EXPECT_EQ(mOutcomes[0].mError, "");
    EXPECT_TRUE(mServer.Requests().empty());
}

TEST_F(CloudFiles, AProgressCallbackStopsItsTransfer) {
    Route("/big", std::string(1 << 20, 'x'));
    CloudLocation location = Location(CloudLocation::eCloudType_ContentDLC);
    FM::CloudFileInfo info = Download("big.pak", "/big", std::string(1 << 20, 'x'));
    FM::Get()->SubmitFileActionForServer(
        &info, &location, Symbol("<CloudUserSpace>/"), &Completed,
        [](FM::CloudFileInfo*, uint64_t, uint64_t total, void* data) {
            static_cast<CloudFiles*>(data)->mStopped = true;
            return total != 0;
        },
        this);
    RunUntil(1);
    EXPECT_TRUE(mStopped);
    EXPECT_NE(mOutcomes[0].mError, "");
}

// Actions submitted from another thread while the main thread runs the queue and the worker reports progress:
// every one completes once, with its own bytes.
TEST_F(CloudFiles, ActionsHandOverBetweenThreads) {
    constexpr int kFiles = 8;
    CloudLocation location = Location(CloudLocation::eCloudType_ContentDLC);
    std::vector<FM::CloudFileInfo> infos;
    for (int i = 0; i < kFiles; ++i) {
        const std::string body(2000 + i, char('a' + i % 26));
        Route("/s" + std::to_string(i), body);
        infos.push_back(Download(("s" + std::to_string(i) + ".pak").c_str(), "/s" + std::to_string(i), body));
    }
    std::atomic<int> progressed{0};
    mpProgressCount = &progressed;
    std::thread submitter([&] {
        for (FM::CloudFileInfo& info : infos)
            FM::Get()->SubmitFileActionForServer(
                &info, &location, Symbol("<CloudUserSpace>/"), &Completed,
                [](FM::CloudFileInfo*, uint64_t, uint64_t, void* data) {
                    static_cast<CloudFiles*>(data)->mpProgressCount->fetch_add(1);
                    return false;
                },
                this);
    });
    submitter.join();
    RunUntil(kFiles);
    for (const Outcome& outcome : mOutcomes) EXPECT_EQ(outcome.mError, "") << outcome.mFile;
    for (int i = 0; i < kFiles; ++i)
        EXPECT_EQ(ReadIn("space", "s" + std::to_string(i) + ".pak").size(), size_t(2000 + i));
    EXPECT_GT(progressed.load(), 0);
}

TEST_F(CloudFiles, ShutdownWaitsForTheRunningTransferAndDropsTheQueue) {
    const std::string body(1 << 20, 'h');
    vhtest::HttpsAnswer held = nettest::Answer(200, body);
    held.hold = true;
    mServer.Route("/held", held);
    Route("/queued", "queued");
    CloudLocation location = Location(CloudLocation::eCloudType_ContentDLC);
    FM::CloudFileInfo queued = Download("queued.pak", "/queued", "queued");
    FM::CloudFileInfo running = Download("held.pak", "/held", body);
    Submit(queued, location);
    Submit(running, location);  // the newest starts first
    FM::Get()->Update();
    ASSERT_TRUE(FM::Get()->IsBusy());
    for (int i = 0; i < 10000 && mServer.HeldCount() == 0; ++i) usleep(1000);
    ASSERT_EQ(mServer.HeldCount(), 1);
    // The answer starts while the manager goes: the worker still writes the file when Shutdown begins.
    mServer.ReleaseHeld();
    FM::Shutdown();
    EXPECT_EQ(FM::Get(), nullptr);
    EXPECT_EQ(ReadIn("space", "held.pak").size(), body.size());
    EXPECT_FALSE(ExistsIn("space", "queued.pak"));
    EXPECT_TRUE(mOutcomes.empty());
}

TEST_F(CloudFiles, HashesAndStates) {
    WriteIn(mCloudUser, "abc", "abc");
    EXPECT_EQ(Std(FM::CalculateHash(String("abc"), mCloudUser)), "900150983cd24fb0d6963f7d28e17f72");
    WriteIn(mCloudUser, "big", std::string(5000, 'q'));  // several reads and a short last one
    EXPECT_EQ(Std(FM::CalculateHash(String("big"), mCloudUser)), Md5(std::string(5000, 'q')));
    EXPECT_EQ(Std(FM::CalculateHash(String("none"), mCloudUser)), "");
    struct Case {
        const char* file;
        const char* prev;
        int32_t state;
    };
    for (const Case& c :
         {Case{"abc", "unknown", FM::eCloudFileState_Changed}, Case{"abc", "", FM::eCloudFileState_New},
          Case{"none", "p", FM::eCloudFileState_Deleted},
          Case{"abc", "900150983cd24fb0d6963f7d28e17f72", FM::eCloudFileState_Unchanged}}) {
        FM::CloudFileInfo info = Record(c.file, FM::eCloudFileAction_NoAction);
        info.mPrevHash = c.prev;
        info.mFileTime = 9;
        FM::UpdateFileData(&info, mCloudUser, false);
        EXPECT_EQ(info.mState, c.state) << c.file << " " << c.prev;
        EXPECT_EQ(info.mFileTime, 0);
    }
    FM::CloudFileInfo skipped = Record("big", FM::eCloudFileAction_NoAction);
    FM::UpdateFileData(&skipped, mCloudUser, true);
    EXPECT_EQ(Std(skipped.mHash), "unknown");
    EXPECT_EQ(skipped.mState, FM::eCloudFileState_Unknown);
    EXPECT_EQ(skipped.mSize, 5000);
}

TEST_F(CloudFiles, AMoveKeepsItsSourceWhenTheCachedObjectCannotGo) {
    WriteIn(mSpace, "staged", "new");
    WriteIn(mCloudUser, "target.prop", "old");
    const MetaClassDescription* type = MetaClassDescription_Typed<PropertySet>::GetMetaClassDescription();
    HandleBase held = mpCache->AddCachedObject(
        mCloudUser->GetResourceAddress().CreateChildAddress(Symbol("target.prop")), type->New(), type);
    held.GetHandleObjectInfo()->LockAsNotUnloadable(true);
    EXPECT_FALSE(FM::MoveResource(mSpace, Symbol("staged"), mCloudUser, String("target.prop"), true));
    EXPECT_EQ(ReadIn("space", "staged"), "new");
    EXPECT_EQ(ReadIn("cloud", "target.prop"), "old");
    held.GetHandleObjectInfo()->LockAsNotUnloadable(false);
    EXPECT_TRUE(FM::MoveResource(mSpace, Symbol("staged"), mCloudUser, String("target.prop"), true));
    EXPECT_FALSE(ExistsIn("space", "staged"));
    EXPECT_EQ(ReadIn("cloud", "target.prop"), "new");
    mpCache->FlushCachedObject(held);
    held.Clear();
}

}  // namespace
