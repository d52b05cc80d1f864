// Network resources and session pages. One upload of 200 pending documents (4 KiB JSON files the caller
// wrote in "<Temp>/"): the records registered, every file read into one bulk body, the request handed on and
// its (local) completion applied, beside writing the same 200 members with JsonTextWriter alone (goal: at
// least half its speed). A full session page (5120 bytes stored) written as its upload document, beside its
// binary stored form (reported).
#include <benchmark/benchmark.h>

#include <ftw.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "eventlog/EventLog_Store.h"
#include "eventlog/EventLoggerImpl.h"
#include "eventlog/EventStorage.h"
#include "foundation/memory/AsyncHeap.h"
#include "foundation/memory/Memory.h"
#include "foundation/threads/Thread.h"
#include "jobs/MainThreadActions.h"
#include "net/NetworkResourceMgr.h"
#include "reflection/MetaClassDescription_Typed.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaOperations.h"
#include "resource/HandleBase.h"
#include "resource/HandleObjectInfo.h"
#include "resource/HandleObjectInfoCache.h"
#include "resource/ResourceDirectory.h"
#include "resource/ResourceFinder.h"
#include "stream/DataStream.h"
#include "stream/DataStreamFactory.h"
#include "stream/JsonText.h"
#include "stream/MetaStream.h"
#include "stream/MetaStream_JSON.h"
#include "support/Ratio.h"

namespace VH_BENCH_UNIT {

constexpr int kDocuments = 200;
constexpr size_t kDocumentBytes = 4096;

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return std::remove(path); }

void StartServices() {
    Thread::IsMainThread();
    Memory::Initialize();
    if (!AsyncHeap::IsInitialized()) AsyncHeap::Initialize();
    static const bool ready = [] {
        Meta::MetaSerialize_InitializeIntrinsicsAsync();
        ResourceFinder::Initialize();
        if (HandleObjectInfoCache::smSingleton == nullptr) HandleObjectInfoCache::Create();
        HandleBase::Initialize();
        MainThreadActions::Initialize();
        return true;
    }();
    (void)ready;
}

// 200 JSON files in a folder registered as "<Temp>/", and the resource manager.
struct Uploads {
    Uploads() {
        StartServices();
        char path[] = "/tmp/vh-bench-resources-XXXXXX";
        if (mkdtemp(path) == nullptr) std::abort();
        root = path;
        temp = ResourceLocationFactory::CreateDirectory(Symbol("<Temp>/"), String(root.c_str()), false);
        if (!temp) std::abort();
        for (int d = 0; d < kDocuments; ++d) {
            std::string text = "{\"values\":[";
            while (text.size() < kDocumentBytes - 8) text += "12345,\"text\",";
            text += "0]}";
            const String file(("doc" + std::to_string(d) + ".json").c_str());
            Ptr<DataStream> stream = temp->Create(file, eResourceAccess_Write);
            DataStreamOp op;
            op.mpBuffer = text.data();
            op.mSize = uint32_t(text.size());
            if (!stream || !stream->Write(op)) std::abort();
            names.push_back(String(("doc" + std::to_string(d)).c_str()));
            addresses.push_back(temp->GetResourceAddress().CreateChildAddressString(file));
            texts.push_back(std::move(text));
        }
        NetworkResourceMgr::Initialize();
    }
    ~Uploads() {
        NetworkResourceMgr::Shutdown();
        nftw(root.c_str(), RemoveEntry, 8, FTW_DEPTH | FTW_PHYS);
    }
    std::string root;
    Ptr<ResourceConcreteLocation> temp;
    std::vector<String> names;
    std::vector<ResourceAddressString> addresses;
    std::vector<std::string> texts;
};

Uploads& GetUploads() {
    static Uploads uploads;
    return uploads;
}

void BM_UploadPendingResources200(benchmark::State& state) {
    Uploads& uploads = GetUploads();
    NetworkResourceMgr& manager = *NetworkResourceMgr::Get();
    for (auto _ : state) {
        for (int d = 0; d < kDocuments; ++d)
            manager.UploadJSONResource(uploads.addresses[d], uploads.names[d], true, false, nullptr, nullptr);
        // No "HTTP" pool here: the request completes on this thread, and its answer is applied at once.
        if (!manager.UploadPendingResourcesToServer(nullptr, nullptr)) {
            state.SkipWithError("nothing was sent");
            break;
        }
        if (manager.ExistsResource(uploads.names[0], true)) {
            state.SkipWithError("the answer was not applied");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kDocuments * int64_t(kDocumentBytes));
}
BENCHMARK(BM_UploadPendingResources200)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_JsonTextWriter200Members(benchmark::State& state) {
    Uploads& uploads = GetUploads();
    for (auto _ : state) {
        JsonTextWriter writer;
        writer.BeginMap();
        for (int d = 0; d < kDocuments; ++d) {
            writer.String(uploads.names[d].c_str(), uploads.names[d].length());
            writer.String(uploads.texts[d].data(), uploads.texts[d].size());
        }
        writer.EndMap();
        size_t length = 0;
        benchmark::DoNotOptimize(writer.GetText(&length));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kDocuments * int64_t(kDocumentBytes));
}
BENCHMARK(BM_JsonTextWriter200Members)->UseRealTime()->Unit(benchmark::kMicrosecond);

VH_BENCH_RATIO("BM_UploadPendingResources200/real_time", "BM_JsonTextWriter200Members/real_time", 0.5);

// A session page filled to 5120 stored bytes with frames of nested events, in a cache-only storage.
struct FullPage {
    FullPage() {
        StartServices();
        EventLoggerImpl::Install(1700000000);
        auto* storage = new EventStorage(nullptr);
        storage->SetName(String("benchpage.estore"));
        storage->SetStoragePageSize(1 << 20);  // kept in memory whole while it fills
        handle = Handle<EventStorage>(HandleObjectInfoCache::smSingleton->AddCachedObject(
            ResourceAddress(Symbol("benchpage.estore"), ResourceAddress::kCache), storage,
            MetaClassDescription_Typed<EventStorage>::GetMetaClassDescription()));
        sink = new EventLog_Store();
        sink->SetStorage(handle);
        for (int frame = 0; page() == nullptr || page()->GetSizeOnDisk() < 5120; ++frame) {
            EventLogger::BeginEvent(__FILE__, __LINE__);
            for (int n = 0; n < 4; ++n) {
                EventLogger::BeginEvent(__FILE__, __LINE__);
                EventLogger::AddEventData(Symbol("Http URL"), Symbol("https://127.0.0.1/1/bulkresource/"),
                                          eEventSeverity_Normal, eEventDataUpdate_Add);
                EventLogger::AddEventData(Symbol("Http Elapsed Time"), 0.25 * n, eEventSeverity_Normal,
                                          eEventDataUpdate_Add);
                EventLogger::AddEventData(Symbol("Http Response Code"), 200, eEventSeverity_Normal, eEventDataUpdate_Add);
                EventLogger::EndEvent();
            }
            EventLogger::AddEventData(Symbol("Frame"), frame, eEventSeverity_Normal, eEventDataUpdate_Replace);
            EventLogger::EndEvent();
        }
    }
    EventStoragePage* page() const { return handle.GetObject()->GetCurrentPage(); }
    Handle<EventStorage> handle;
    EventLog_Store* sink = nullptr;
};

FullPage& GetFullPage() {
    static FullPage page;
    return page;
}

int64_t WritePage(EventStoragePage& page, MetaStream& stream) {
    Ptr<DataStream> memory = DataStreamFactory::CreateMemoryStream(Symbol("page"), nullptr);
    if (!stream.Attach(memory, eMetaStream_Write, {})) return -1;
    const MetaClassDescription* type = MetaClassDescription_Typed<EventStoragePage>::GetMetaClassDescription();
    if (PerformMetaOperation(&page, type, nullptr, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync,
                             &stream) != eMetaOpResultSuccess)
        return -1;
    PerformMetaOperation(&page, type, nullptr, eMetaOpSerializeMain, &Meta::MetaOperation_SerializeMain, &stream);
    stream.Close();
    return int64_t(memory->GetSize());
}

void BM_SessionPageAsUploadDocument(benchmark::State& state) {
    EventStoragePage& page = *GetFullPage().page();
    int64_t bytes = 0;
    for (auto _ : state) {
        MetaStream_JSON json(MetaStream_JSON::eJSONMode_NamedValues);
        json.mbValidateUtf8 = false;
        bytes = WritePage(page, json);
    }
    state.counters["document_bytes"] = double(bytes);
    state.counters["events"] = page.GetEventCount();
}
BENCHMARK(BM_SessionPageAsUploadDocument)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_SessionPageBinaryForm(benchmark::State& state) {
    EventStoragePage& page = *GetFullPage().page();
    int64_t bytes = 0;
    for (auto _ : state) {
        MetaStream stream;
        bytes = WritePage(page, stream);
    }
    state.counters["stored_bytes"] = double(bytes);
}
BENCHMARK(BM_SessionPageBinaryForm)->UseRealTime()->Unit(benchmark::kMicrosecond);

VH_BENCH_RATIO("BM_SessionPageAsUploadDocument/real_time", "BM_SessionPageBinaryForm/real_time", 0.0);

}  // namespace VH_BENCH_UNIT
