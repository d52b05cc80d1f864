// HTTP downloads and bulk answers. FetchResource of 64 MiB from the loopback HTTPS server into a folder
// location, beside a bare libcurl transfer of the same URL over the same TLS that drops the bytes (goal: at
// least half its speed). ParseBulkResponse of an answer of 200 documents (8 MiB), keeping each in memory,
// beside one pass of the JSON parser over the same text (reported).
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <ftw.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "../tests/support/LoopbackHttpsServer.h"
#include "foundation/memory/AsyncHeap.h"
#include "foundation/memory/Memory.h"
#include "foundation/threads/Thread.h"
#include "net/Http.h"
#include "net/NetworkDocumentExchange.h"
#include "net/PlatformHttp.h"
#include "reflection/MetaDefaultOperations.h"
#include "resource/HandleBase.h"
#include "resource/HandleObjectInfoCache.h"
#include "resource/ResourceDirectory.h"
#include "resource/ResourceFinder.h"
#include "stream/JsonText.h"
#include "support/EngineStart.h"
#include "support/Ratio.h"

namespace VH_BENCH_UNIT {

constexpr size_t kDownloadBytes = 64u << 20;
constexpr int kDocuments = 200;
constexpr size_t kDocumentBytes = (8u << 20) / kDocuments;

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return std::remove(path); }

// The loopback server with one 64 MiB route, a folder registered as "<Temp>/", and the facade running.
struct World {
    World() {
        vhbench::StartHeapsAndStoredForms();
        vhbench::StartHandleCache();
        char path[] = "/tmp/vh-bench-http-XXXXXX";
        if (mkdtemp(path) == nullptr) std::abort();
        root = path;
        folder = ResourceLocationFactory::CreateDirectory(Symbol("<Temp>/"), String(root.c_str()), false);
        if (!folder || !server.StartError().empty()) std::abort();
        vhtest::HttpsAnswer answer;
        answer.body.assign(kDownloadBytes, 'v');
        for (size_t i = 0; i < kDownloadBytes; i += 4096) answer.body[i] = char('a' + i / 4096 % 26);
        server.Route("/big", std::move(answer));
        Http::Initialize();
        PlatformHttp::SetTestTrust(server.CaPem());
        url = server.Url("/big");
    }
    ~World() {
        Http::Shutdown();
        PlatformHttp::SetTestTrust("");
        nftw(root.c_str(), RemoveEntry, 8, FTW_DEPTH | FTW_PHYS);
    }
    std::string root;
    Ptr<ResourceConcreteLocation> folder;
    vhtest::LoopbackHttpsServer server{vhtest::LoopbackHttpsServer::Leaf::kLoopbackAddress, 1 << 20};
    std::string url;
};

World& GetWorld() {
    static World world;
    return world;
}

void BM_FetchResource64MiB(benchmark::State& state) {
    World& world = GetWorld();
    const String url(world.url.c_str());
    for (auto _ : state) {
        Http::Response response;
        Map<String, String> headers;
        if (!Http::FetchResource(url, world.folder, String("big.bin"), int(kDownloadBytes), headers, response, nullptr, nullptr)) {
            state.SkipWithError(response.mError.c_str());
            break;
        }
        benchmark::DoNotOptimize(response.mContent);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kDownloadBytes));
}
BENCHMARK(BM_FetchResource64MiB)->Iterations(4)->UseRealTime()->Unit(benchmark::kMillisecond);

size_t DropBytes(char*, size_t size, size_t count, void* total) {
    *static_cast<size_t*>(total) += size * count;
    return size * count;
}

void BM_BareCurlFetch64MiB(benchmark::State& state) {
    World& world = GetWorld();
    const std::string& pem = world.server.CaPem();
    for (auto _ : state) {
        CURL* handle = curl_easy_init();
        size_t total = 0;
        curl_blob blob{const_cast<char*>(pem.data()), pem.size(), CURL_BLOB_COPY};
        curl_easy_setopt(handle, CURLOPT_URL, world.url.c_str());
        curl_easy_setopt(handle, CURLOPT_CAINFO_BLOB, &blob);
        curl_easy_setopt(handle, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
        curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
        curl_easy_setopt(handle, CURLOPT_PROXY, "");
        curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &DropBytes);
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, &total);
        const CURLcode result = curl_easy_perform(handle);
        curl_easy_cleanup(handle);
        if (result != CURLE_OK || total != kDownloadBytes) {
            state.SkipWithError("bare transfer failed");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kDownloadBytes));
}
BENCHMARK(BM_BareCurlFetch64MiB)->Iterations(4)->UseRealTime()->Unit(benchmark::kMillisecond);

VH_BENCH_RATIO("BM_FetchResource64MiB/iterations:4/real_time", "BM_BareCurlFetch64MiB/iterations:4/real_time", 0.5);

// 200 documents of about 40 KiB each under the item key, and a manifest listing them.
std::string BulkAnswer() {
    std::string body = "{";
    std::string manifest = "\"IK7_manifest\":{\"doclist\":[";
    for (int d = 0; d < kDocuments; ++d) {
        const std::string name = "doc" + std::to_string(d);
        body += "\"IK7_" + name + "\":{\"values\":[";
        while (body.size() < size_t(d + 1) * kDocumentBytes) body += "12345,\"text\",";
        body += "0]},";
        manifest += std::string(d ? "," : "") + "{\"doc\":\"" + name + "\",\"status\":\"success\"}";
    }
    return body + manifest + "]}}";
}

void BM_ParseBulkResponse(benchmark::State& state) {
    World& world = GetWorld();
    static_cast<void>(world);
    const std::string text = BulkAnswer();
    const String body(text.data(), String::size_type(text.size()));
    for (auto _ : state) {
        NetworkDocumentExchange exchange;
        const String error = exchange.ParseBulkResponse(body, String("IK7_"));
        if (!error.empty() || exchange.GetDocumentCount() != size_t(kDocuments)) {
            state.SkipWithError("parse failed");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_ParseBulkResponse)->UseRealTime()->Unit(benchmark::kMillisecond);

// Counts the values, as a reader of the documents would at least do.
class CountingHandler : public JsonTextHandler {
public:
    bool OnNull() override { return ++mValues != 0; }
    bool OnBool(bool) override { return ++mValues != 0; }
    bool OnInteger(long long) override { return ++mValues != 0; }
    bool OnDouble(double) override { return ++mValues != 0; }
    bool OnString(const char*, size_t) override { return ++mValues != 0; }
    bool OnStartMap() override { return true; }
    bool OnMapKey(const char*, size_t) override { return true; }
    bool OnEndMap() override { return true; }
    bool OnStartArray() override { return true; }
    bool OnEndArray() override { return true; }
    size_t mValues = 0;
};

void BM_ParseJsonTextOfTheBulkAnswer(benchmark::State& state) {
    const std::string text = BulkAnswer();
    for (auto _ : state) {
        CountingHandler handler;
        if (!ParseJsonText(text.data(), text.size(), handler, false)) {
            state.SkipWithError("parse failed");
            break;
        }
        benchmark::DoNotOptimize(handler.mValues);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_ParseJsonTextOfTheBulkAnswer)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace VH_BENCH_UNIT
