#pragma once
// Named JSON texts ("resources") exchanged with the back end's "bulkresource" call. Upload records send a
// file of "<Temp>/" ("OUT_" + name, written here) or a file the caller names; download records hold the
// "IN_" + name file an answer wrote. Uploads go at once, alone, or wait until UploadPendingResourcesToServer
// sends every pending one in a single request; two pending records of one name are sent as "N:0", "N:1".
//
// Records are told apart per name by an index that is unique among the live records of that name and kind.
// The manager deletes only the files it wrote ("OUT_", "IN_"); a caller's own file stays where it is.
// Answers are parsed on the "HTTP" worker; matching them to records, the callbacks and the removal of records
// and files run on the main thread (the conditional main-thread queue).
#include <cstdint>
#include <map>

#include "containers/Map.h"
#include "containers/Set.h"
#include "foundation/memory/Ptr.h"
#include "foundation/text/String.h"
#include "foundation/text/StringMask.h"
#include "foundation/threads/CriticalSection.h"
#include "reflection/properties/PropertySet.h"
#include "resource/HandleBase.h"
#include "resource/address/ResourceAddress.h"

class DataStream;
class HttpRequest;
class NetworkDocumentExchange;
class ResourceConcreteLocation;

struct NetworkResourceInfo {
    using Callback = void (*)(const String& name, const String& message, void* userData);
    enum Flags : uint32_t {
        eUpload = 0x1,
        eInFlight = 0x4,
        eOwnFile = 0x8,  // the file was written by the manager, which deletes it with the record
    };

    String mName;
    ResourceAddressString mAddress;
    Callback mpCallback = nullptr;
    void* mpUserData = nullptr;
    uint32_t mFlags = 0;
    int32_t mIndex = 0;
};

// Records are owned by the manager; a Ptr to one counts nothing.
inline void PtrModifyRefCount(NetworkResourceInfo*, int) {}

class NetworkResourceMgr {
public:
    using Callback = NetworkResourceInfo::Callback;
    using BatchCallback = void (*)(Set<Ptr<NetworkResourceInfo>>& records, const String& error, void* userData);
    static constexpr int kTimeoutSeconds = 120;

    static NetworkResourceMgr* Get() { return spInstance; }
    static bool IsInitialized() { return spInstance != nullptr; }
    static void Initialize();
    // Answers every upload still waiting for its answer with the error "shutdown" (its completion function
    // runs on the calling thread, once), then removes every record with its file (the HTTP facade has
    // stopped its requests before; an answer arriving later finds no manager).
    static void Shutdown();
    // Installs both network managers' start-up and shutdown steps (this one's and
    // NetworkIdentificationMgr's) through core's service slots; false removes them.
    static void InstallEngineServices(bool install = true);

    // Uploading. The unnamed flags have no effect.
    bool UploadCachedObject(HandleBase& handle, const String& name, bool deferSend, bool, Callback callback,
                            void* userData);
    bool UploadRawJSONDataStream(Ptr<DataStream> stream, const String& name, bool deferSend, bool,
                                 Callback callback, void* userData);
    bool UploadJSONResource(ResourceAddressString& address, const String& name, bool deferSend, bool,
                            Callback callback, void* userData);
    // Writes the set's keys and values as the JSON of its import form into "OUT_" + name and uploads it.
    bool UploadPropSetAsJSON(Ptr<PropertySet> set, const String& name, bool deferSend, bool, Callback callback,
                             void* userData);
    bool UploadResource(Ptr<NetworkResourceInfo> record, bool deferSend);
    bool UploadPendingResourcesToServer(BatchCallback batchCallback, void* userData);
    static void UploadResourceHTTPCallback(HttpRequest* request, const void* context);

    // Downloading. Of the answer's documents only those the request asked for become files and records (all
    // when it named none, at most kMaxDownloadedDocuments then, the first by name); the rest are dropped.
    static constexpr size_t kMaxDownloadedDocuments = 1024;
    bool DownloadResourcesFromServer(const Set<String>* names, bool, BatchCallback batchCallback, void* userData);
    static void DownloadResourceHTTPCallback(HttpRequest* request, const void* context);
    bool SerializeDownloadedObject(HandleBase& handle, const String& name, bool remove);
    bool SerializeDownloadedJSONAsPropSet(Ptr<PropertySet> set, const String& name, bool remove);
    bool WriteDownloadedRawJSON(Ptr<DataStream> stream, const String& name, bool remove);
    bool WriteDownloadedRawJSON(String& text, const String& name, bool remove);
    bool GetDownloadJSONResourceAddress(ResourceAddressString& address, const String& name, bool);

    // The registry.
    Ptr<NetworkResourceInfo> CreateResourceInfo(const String& name, bool, bool upload, Callback callback,
                                                void* userData);
    Ptr<ResourceConcreteLocation> GetTempLocation();
    void AddResource(Ptr<NetworkResourceInfo> record);
    bool ContainsResource(Ptr<NetworkResourceInfo> record);
    void RemoveResource(NetworkResourceInfo* record, bool deleteFile);
    bool ExistsResource(const String& name, bool upload);
    void GetResourceInfo(StringMask& name, Set<Ptr<NetworkResourceInfo>>& out, bool upload);
    Ptr<NetworkResourceInfo> GetSingleResourceInfo(const String& name, int index, bool upload);

    // The header value of a download's wanted names: in set order, comma-separated; names that a header
    // value cannot hold (CR, LF, NUL) or that would split it (",") are left out.
    static String IncludeOnlyValue(const Set<String>& names);

    NetworkResourceMgr();
    ~NetworkResourceMgr();
    NetworkResourceMgr(const NetworkResourceMgr&) = delete;
    NetworkResourceMgr& operator=(const NetworkResourceMgr&) = delete;

private:
    struct Kind {
        Set<Ptr<NetworkResourceInfo>> mRecords;
        std::map<String, std::map<int32_t, NetworkResourceInfo*>> mByName;  // per name: its live records by index
    };
    Kind& KindOf(bool upload) { return upload ? mUpload : mDownload; }
    // Creates "OUT_" + name in "<Temp>/" for writing.
    Ptr<DataStream> CreateOutFile(const Ptr<NetworkResourceInfo>& record);
    void Send(NetworkDocumentExchange* exchange, BatchCallback batchCallback, void* userData);
    // The readers' first steps: the download record of the name and its opened file.
    Ptr<DataStream> OpenDownload(const String& name, NetworkResourceInfo*& record);
    void ApplyUploadAnswer(NetworkDocumentExchange& exchange, const String& parseResult, const String& error,
                           BatchCallback batchCallback, void* userData);
    void ApplyDownloadAnswer(NetworkDocumentExchange& exchange, const String& error, BatchCallback batchCallback,
                             void* userData);
    // The upload record a document name answers: the whole name first, then the name split at a last ':'
    // followed by digits only.
    NetworkResourceInfo* FindAnswered(const String& documentName);

    static NetworkResourceMgr* spInstance;

    CriticalSection mLock;
    Kind mDownload;
    Kind mUpload;
    Ptr<ResourceConcreteLocation> mpTempLocation;
};
