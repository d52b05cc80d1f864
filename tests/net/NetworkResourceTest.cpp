// JSON resources sent to and fetched from "bulkresource": batching, per-name indices, the answers' callbacks,
// the downloaded readers, and which files go with their records.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "BackendFixture.h"
#include "net/NetworkResourceMgr.h"
#include "stream/DataStreamFactory.h"

namespace {

struct Answers {
    std::vector<std::pair<std::string, std::string>> seen;  // name, message
    int batches = 0;
    std::string batchError;
    size_t batchSize = 0;
    static void PerResource(const String& name, const String& message, void* userData) {
        static_cast<Answers*>(userData)->seen.emplace_back(name.c_str(), message.c_str());
    }
    static void Batch(Set<Ptr<NetworkResourceInfo>>& records, const String& error, void* userData) {
        auto* self = static_cast<Answers*>(userData);
        ++self->batches;
        self->batchError = error.c_str();
        self->batchSize = records.size();
    }
};

class NetworkResources : public nettest::BackendFixture {
protected:
    void SetUp() override {
        BackendFixture::SetUp();
        NetworkResourceMgr::Initialize();
    }
    void TearDown() override {
        Http::Shutdown();
        Pump();
        NetworkResourceMgr::Shutdown();
        BackendFixture::TearDown();
    }
    NetworkResourceMgr& Mgr() { return *NetworkResourceMgr::Get(); }
    // A caller's own JSON file in "<Temp>/".
    ResourceAddressString CallerFile(const char* name, const std::string& json) {
        Ptr<DataStream> stream = mTemp->Create(String(name), eResourceAccess_Write);
        std::string copy = json;
        DataStreamOp op;
        op.mpBuffer = copy.data();
        op.mSize = static_cast<uint32_t>(copy.size());
        EXPECT_TRUE(stream->Write(op));
        return mTemp->GetResourceAddress().CreateChildAddressString(String(name));
    }
    static constexpr const char* kAccepted =
        "{\"IK_manifest\":{\"doclist\":[{\"doc\":\"N:0\",\"status\":\"success\"},"
        "{\"doc\":\"N:1\",\"status\":\"success\"},{\"doc\":\"N\",\"status\":\"success\"}]}}";
};

TEST_F(NetworkResources, DeferredRecordsOfOneNameGoInOneRequestWithIndices) {
    mServer.Route("/1/bulkresource/", nettest::Answer(200, kAccepted, {{"X-VHG-itemKey", "IK_"}}));
    Answers answers;
    for (const char* file : {"a.json", "b.json"}) {
        ResourceAddressString address = CallerFile(file, "{\"v\":1}");
        ASSERT_TRUE(Mgr().UploadJSONResource(address, String("N"), true, false, &Answers::PerResource, &answers));
    }
    EXPECT_TRUE(mServer.Requests().empty());
    ASSERT_TRUE(Mgr().UploadPendingResourcesToServer(&Answers::Batch, &answers));
    EXPECT_FALSE(Mgr().UploadPendingResourcesToServer(nullptr, nullptr));  // nothing pending now
    ASSERT_TRUE(PumpUntil([&] { return answers.batches == 1; }));
    auto requests = mServer.Requests();
    ASSERT_EQ(requests.size(), 1u);
    // The two documents, in either order.
    EXPECT_TRUE(requests[0].body == "{\"N:0\":{\"v\":1},\"N:1\":{\"v\":1}}" ||
                requests[0].body == "{\"N:1\":{\"v\":1},\"N:0\":{\"v\":1}}")
        << requests[0].body;
    EXPECT_EQ(answers.seen.size(), 2u);
    EXPECT_EQ(answers.batchSize, 2u);
    EXPECT_FALSE(Mgr().ExistsResource(String("N"), true));
    // The caller's files stay; the manager deletes only its own.
    EXPECT_TRUE(TempFileExists("a.json"));
    EXPECT_TRUE(TempFileExists("b.json"));

    // One record alone goes by its plain name.
    ResourceAddressString single = CallerFile("c.json", "{\"v\":2}");
    ASSERT_TRUE(Mgr().UploadJSONResource(single, String("N"), false, false, &Answers::PerResource, &answers));
    ASSERT_TRUE(PumpUntil([&] { return answers.seen.size() == 3; }));
    requests = mServer.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].body, "{\"N\":{\"v\":2}}");
}

TEST_F(NetworkResources, IndicesOfLiveRecordsStayUnique) {
    std::vector<Ptr<NetworkResourceInfo>> records;
    for (int i = 0; i < 2; ++i) {
        records.push_back(Mgr().CreateResourceInfo(String("N"), false, true, nullptr, nullptr));
        Mgr().AddResource(records.back());
    }
    Mgr().RemoveResource(records[0].get(), false);
    Ptr<NetworkResourceInfo> again = Mgr().CreateResourceInfo(String("N"), false, true, nullptr, nullptr);
    Mgr().AddResource(again);
    EXPECT_NE(again->mIndex, records[1]->mIndex);
    EXPECT_EQ(Mgr().GetSingleResourceInfo(String("N"), records[1]->mIndex, true).get(), records[1].get());
    EXPECT_EQ(Mgr().GetSingleResourceInfo(String("N"), again->mIndex, true).get(), again.get());
}

TEST_F(NetworkResources, DownloadsNameTheirWantedResourcesInOrder) {
    mServer.Route("/1/bulkresource/",
                  nettest::Answer(200, "{\"IK_a\":{\"x\":1},\"IK_b\":\"text\\r\\n\",\"IK_manifest\":{}}",
                                  {{"X-VHG-itemKey", "IK_"}}));
    Answers answers;
    Set<String> wanted;
    wanted.insert(String("b"));
    wanted.insert(String("a"));
    wanted.insert(String("bad\r\nX-Injected: 1"));
    ASSERT_TRUE(Mgr().DownloadResourcesFromServer(&wanted, false, &Answers::Batch, &answers));
    Set<String> none;
    ASSERT_TRUE(Mgr().DownloadResourcesFromServer(&none, false, &Answers::Batch, &answers));
    ASSERT_TRUE(PumpUntil([&] { return answers.batches == 2; }));
    auto requests = mServer.Requests();
    ASSERT_EQ(requests.size(), 2u);
    // The two requests may reach the server in either order.
    if (!requests[0].HasHeader("X-VHG-includeOnly")) std::swap(requests[0], requests[1]);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].Header("X-VHG-includeOnly"), "a,b");
    EXPECT_FALSE(requests[0].HasHeader("X-Injected"));
    EXPECT_FALSE(requests[1].HasHeader("X-VHG-includeOnly"));

    // Downloaded twice: one record of each name, read into a property set and a text.
    PropertySet set;
    EXPECT_TRUE(Mgr().SerializeDownloadedJSONAsPropSet(Ptr<PropertySet>(&set), String("a"), true));
    EXPECT_FALSE(Mgr().ExistsResource(String("a"), false));
    EXPECT_FALSE(TempFileExists("IN_a"));
    String text;
    EXPECT_TRUE(Mgr().WriteDownloadedRawJSON(text, String("b"), false));
    EXPECT_EQ(text, String("\"text\\r\\n\""));
    EXPECT_TRUE(Mgr().ExistsResource(String("b"), false));
    EXPECT_FALSE(Mgr().WriteDownloadedRawJSON(text, String("missing"), false));
}

// An answer may hold any number of documents; only those the request named become files and records. A
// request that names none keeps at most kMaxDownloadedDocuments, the first by name.
TEST_F(NetworkResources, OnlyTheDocumentsAskedForAreWritten) {
    const size_t count = NetworkResourceMgr::kMaxDownloadedDocuments + 20;
    std::string answer = "{\"IK_asked\":{\"v\":1}";
    for (size_t i = 0; i < count; ++i) answer += ",\"IK_u" + std::to_string(10000 + i) + "\":{}";
    answer += ",\"IK_manifest\":{}}";
    mServer.Route("/1/bulkresource/", nettest::Answer(200, answer, {{"X-VHG-itemKey", "IK_"}}));
    auto inFiles = [this] {
        std::set<std::string> names;
        for (const auto& [path, bytes] : nettest::FolderSnapshot(mRoot + "/temp/"))
            if (path.rfind("IN_", 0) == 0) names.insert(path);
        return names;
    };
    Answers answers;
    Set<String> wanted;
    wanted.insert(String("asked"));
    wanted.insert(String("not in the answer"));
    ASSERT_TRUE(Mgr().DownloadResourcesFromServer(&wanted, false, &Answers::Batch, &answers));
    ASSERT_TRUE(PumpUntil([&] { return answers.batches == 1; }));
    EXPECT_EQ(answers.batchSize, 1u);
    EXPECT_EQ(inFiles(), (std::set<std::string>{"IN_asked"}));
    EXPECT_TRUE(Mgr().ExistsResource(String("asked"), false));
    EXPECT_FALSE(Mgr().ExistsResource(String("u10000"), false));

    ASSERT_TRUE(Mgr().DownloadResourcesFromServer(nullptr, false, &Answers::Batch, &answers));
    ASSERT_TRUE(PumpUntil([&] { return answers.batches == 2; }));
    EXPECT_EQ(answers.batchSize, NetworkResourceMgr::kMaxDownloadedDocuments);
    const std::set<std::string> written = inFiles();
    EXPECT_EQ(written.size(), NetworkResourceMgr::kMaxDownloadedDocuments);
    EXPECT_EQ(written.count("IN_asked"), 1u);  // "asked" sorts first
    EXPECT_EQ(written.count("IN_u" + std::to_string(10000 + NetworkResourceMgr::kMaxDownloadedDocuments - 2)), 1u);
    EXPECT_EQ(written.count("IN_u" + std::to_string(10000 + NetworkResourceMgr::kMaxDownloadedDocuments - 1)), 0u);
}

TEST_F(NetworkResources, ATransportFailureAnswersEveryResourceAndKeepsCallerFiles) {
    // No route: the server answers 404 with a body that is not a bulk answer.
    Answers answers;
    ResourceAddressString mine = CallerFile("mine.json", "{\"v\":1}");
    ASSERT_TRUE(Mgr().UploadJSONResource(mine, String("mine"), true, false, &Answers::PerResource, &answers));
    std::string bytes = "{\"w\":2}";
    Ptr<DataStream> json = DataStreamFactory::CreateMemoryStream(Symbol("m"), bytes.data(), bytes.size());
    ASSERT_TRUE(Mgr().UploadRawJSONDataStream(json, String("made"), true, false, &Answers::PerResource, &answers));
    EXPECT_TRUE(TempFileExists("OUT_made"));
    ASSERT_TRUE(Mgr().UploadPendingResourcesToServer(&Answers::Batch, &answers));
    ASSERT_TRUE(PumpUntil([&] { return answers.batches == 1; }));
    ASSERT_EQ(answers.seen.size(), 2u);
    for (const auto& [name, message] : answers.seen) EXPECT_EQ(message, "Missing Body") << name;
    EXPECT_NE(answers.batchError, "");
    EXPECT_TRUE(TempFileExists("mine.json"));
    EXPECT_FALSE(TempFileExists("OUT_made"));
}

}  // namespace

namespace {

// Uploads queued on the main thread while earlier answers are parsed on the worker and applied here: every
// resource is answered once and no record is left (run under ThreadSanitizer too).
TEST_F(NetworkResources, UploadsAndAnswersInterleaveAcrossTheWorker) {
    mServer.Route("/1/bulkresource/",
                  nettest::Answer(200, "{\"IK_manifest\":{\"doclist\":[{\"doc\":\"r\",\"status\":\"success\"}]}}",
                                  {{"X-VHG-itemKey", "IK_"}}));
    Answers answers;
    constexpr int kUploads = 24;
    for (int i = 0; i < kUploads; ++i) {
        std::string bytes = "{\"i\":" + std::to_string(i) + "}";
        Ptr<DataStream> json = DataStreamFactory::CreateMemoryStream(Symbol("m"), bytes.data(), bytes.size());
        ASSERT_TRUE(Mgr().UploadRawJSONDataStream(json, String("r"), i % 3 != 0, false, &Answers::PerResource,
                                                  &answers));
        if (i % 3 == 2) Mgr().UploadPendingResourcesToServer(&Answers::Batch, &answers);
        Pump();
    }
    Mgr().UploadPendingResourcesToServer(&Answers::Batch, &answers);
    ASSERT_TRUE(PumpUntil([&] { return !Mgr().ExistsResource(String("r"), true); }));
    EXPECT_EQ(answers.seen.size(), size_t(kUploads));
}

}  // namespace
