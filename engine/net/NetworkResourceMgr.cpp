#include "net/NetworkResourceMgr.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "reflection/Console.h"
#include "core/EngineServices.h"
#include "net/HttpRequest.h"
#include "net/NetworkIdentificationMgr.h"
#include "net/NetMainThread.h"
#include "net/NetworkDocumentExchange.h"
#include "net/NetworkVornholmAPI.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaOperations.h"
#include "resource/HandleObjectInfo.h"
#include "resource/ResourceConcreteLocation.h"
#include "resource/ResourceDirectory.h"
#include "stream/DataStream.h"
#include "stream/MetaStream_JSON.h"

namespace {

// One bulk request: its batch callback and the exchange that built it.
struct ResourceRequestContext {
    NetworkResourceMgr::BatchCallback mpCallback = nullptr;
    void* mpUserData = nullptr;
    std::unique_ptr<NetworkDocumentExchange> mpExchange;
    // A download's names as the request sent them (when it named any: mbNamed).
    Set<String> mAsked;
    bool mbNamed = false;
};

Ptr<ResourceConcreteLocation> LocationOf(const ResourceAddressString& address) {
    const ResourceAddress* location = address.GetLocationAddress();
    return location ? ResourceConcreteLocation::FindLocationByResourceAddress(*location) : Ptr<ResourceConcreteLocation>();
}

// Runs a type's SerializeAsync and, when that succeeded, its SerializeMain on an object.
MetaOpResult SerializeObject(void* object, const MetaClassDescription* type, MetaStream& stream) {
    if (object == nullptr || type == nullptr) return eMetaOpResultFailure;
    MetaOpResult result =
        PerformMetaOperation(object, type, nullptr, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &stream);
    if (result == eMetaOpResultSuccess)
        result = PerformMetaOperation(object, type, nullptr, eMetaOpSerializeMain, &Meta::MetaOperation_SerializeMain,
                                      &stream);
    return result;
}

// The part of a document name before a last ':' followed by digits only, and the number; false when the
// name does not end so.
bool SplitIndexedName(const String& name, String& base, int& index) {
    const String::size_type colon = name.rfind(':');
    if (colon == String::npos || colon + 1 >= name.length() || colon + 1 + 9 < name.length()) return false;
    for (String::size_type i = colon + 1; i < name.length(); ++i)
        if (name[i] < '0' || name[i] > '9') return false;
    base = name.substr(0, colon);
    index = std::atoi(name.c_str() + colon + 1);
    return true;
}

}  // namespace

NetworkResourceMgr* NetworkResourceMgr::spInstance = nullptr;

void NetworkResourceMgr::Initialize() {
    if (spInstance != nullptr) return;
    // No record of an earlier run survives it, nor may its files: answers written by older builds held
    // the account token among them.
    NetworkDocumentExchange::RemoveReceivedFilesLeftBehind();
    spInstance = new NetworkResourceMgr();
}

void NetworkResourceMgr::Shutdown() {
    NetworkResourceMgr* manager = spInstance;
    if (manager == nullptr) return;
    spInstance = nullptr;
    // Whoever waits for an upload's answer hears now that none will come; each record answers once.
    struct Waiting {
        Callback mpCallback;
        String mName;
        void* mpUserData;
    };
    std::vector<Waiting> waiting;
    {
        CriticalSectionGuard guard(&manager->mLock);
        for (const Ptr<NetworkResourceInfo>& record : manager->mUpload.mRecords) {
            if (record->mpCallback == nullptr) continue;
            waiting.push_back(Waiting{record->mpCallback, record->mName, record->mpUserData});
            record->mpCallback = nullptr;
        }
    }
    for (const Waiting& upload : waiting)
        upload.mpCallback(upload.mName, String("shutdown"), upload.mpUserData);
    delete manager;
}

void NetworkResourceMgr::InstallEngineServices(bool install) {
    EngineServices::Install("NetworkIdentificationMgr::Initialize", install ? &NetworkIdentificationMgr::Initialize : nullptr);
    EngineServices::Install("NetworkResourceMgr::Initialize", install ? &NetworkResourceMgr::Initialize : nullptr);
    EngineServices::Install("NetworkIdentificationMgr::Shutdown", install ? &NetworkIdentificationMgr::Shutdown : nullptr);
    EngineServices::Install("NetworkResourceMgr::Shutdown", install ? &NetworkResourceMgr::Shutdown : nullptr);
}

NetworkResourceMgr::NetworkResourceMgr() { InitializeCriticalSectionAndSpinCount(&mLock, 4000); }

NetworkResourceMgr::~NetworkResourceMgr() {
    {
        CriticalSectionGuard guard(&mLock);
        for (Kind* kind : {&mDownload, &mUpload}) {
            while (!kind->mRecords.empty()) RemoveResource(kind->mRecords.begin()->get(), true);
        }
    }
    mpTempLocation = nullptr;
    DeleteCriticalSection(&mLock);
}

Ptr<ResourceConcreteLocation> NetworkResourceMgr::GetTempLocation() {
    if (!mpTempLocation) mpTempLocation = ResourceConcreteLocation::Find(Symbol("<Temp>/"));
    return mpTempLocation;
}

Ptr<NetworkResourceInfo> NetworkResourceMgr::CreateResourceInfo(const String& name, bool, bool upload,
                                                                Callback callback, void* userData) {
    Ptr<ResourceConcreteLocation> temp = GetTempLocation();
    if (!temp) return Ptr<NetworkResourceInfo>();
    auto* record = new NetworkResourceInfo;
    record->mName = name;
    if (upload) {
        record->mAddress = temp->GetResourceAddress().CreateChildAddressString(String("OUT_") + name);
        record->mFlags = NetworkResourceInfo::eUpload | NetworkResourceInfo::eOwnFile;
    }
    record->mpCallback = callback;
    record->mpUserData = userData;
    return Ptr<NetworkResourceInfo>(record);
}

void NetworkResourceMgr::AddResource(Ptr<NetworkResourceInfo> record) {
    if (!record) return;
    CriticalSectionGuard guard(&mLock);
    Kind& kind = KindOf((record->mFlags & NetworkResourceInfo::eUpload) != 0);
    // The smallest index no live record of the name holds.
    std::map<int32_t, NetworkResourceInfo*>& used = kind.mByName[record->mName];
    int32_t index = 0;
    for (auto it = used.begin(); it != used.end() && it->first == index; ++it) ++index;
    used.emplace(index, record.get());
    record->mIndex = index;
    kind.mRecords.insert(record);
}

bool NetworkResourceMgr::ContainsResource(Ptr<NetworkResourceInfo> record) {
    if (!record) return false;
    CriticalSectionGuard guard(&mLock);
    const Kind& kind = KindOf((record->mFlags & NetworkResourceInfo::eUpload) != 0);
    return kind.mRecords.count(record) != 0;
}

void NetworkResourceMgr::RemoveResource(NetworkResourceInfo* record, bool deleteFile) {
    if (record == nullptr) return;
    {
        CriticalSectionGuard guard(&mLock);
        Kind& kind = KindOf((record->mFlags & NetworkResourceInfo::eUpload) != 0);
        if (kind.mRecords.erase(Ptr<NetworkResourceInfo>(record)) != 0) {
            auto used = kind.mByName.find(record->mName);
            if (used != kind.mByName.end()) {
                used->second.erase(record->mIndex);
                if (used->second.empty()) kind.mByName.erase(used);
            }
        }
    }
    // Only a file the manager wrote goes with its record.
    if (deleteFile && (record->mFlags & NetworkResourceInfo::eOwnFile) != 0) {
        if (Ptr<ResourceConcreteLocation> location = LocationOf(record->mAddress))
            location->Delete(Symbol(record->mAddress.GetResource().c_str()));
    }
    delete record;
}

bool NetworkResourceMgr::ExistsResource(const String& name, bool upload) {
    CriticalSectionGuard guard(&mLock);
    const Kind& kind = KindOf(upload);
    auto used = kind.mByName.find(name);
    return used != kind.mByName.end() && !used->second.empty();
}

void NetworkResourceMgr::GetResourceInfo(StringMask& name, Set<Ptr<NetworkResourceInfo>>& out, bool upload) {
    // The mask is plain text here: no wildcard matching.
    CriticalSectionGuard guard(&mLock);
    const Kind& kind = KindOf(upload);
    auto used = kind.mByName.find(name);
    if (used == kind.mByName.end()) return;
    for (const auto& [index, record] : used->second) out.insert(Ptr<NetworkResourceInfo>(record));
}

Ptr<NetworkResourceInfo> NetworkResourceMgr::GetSingleResourceInfo(const String& name, int index, bool upload) {
    CriticalSectionGuard guard(&mLock);
    const Kind& kind = KindOf(upload);
    auto used = kind.mByName.find(name);
    if (used == kind.mByName.end()) return Ptr<NetworkResourceInfo>();
    auto record = used->second.find(index);
    return record == used->second.end() ? Ptr<NetworkResourceInfo>() : Ptr<NetworkResourceInfo>(record->second);
}

Ptr<DataStream> NetworkResourceMgr::CreateOutFile(const Ptr<NetworkResourceInfo>& record) {
    Ptr<ResourceConcreteLocation> temp = GetTempLocation();
    if (!temp) return Ptr<DataStream>();
    // Records of one name each get a file of their own: "OUT_<name>", else "OUT_<name>~<n>" for the first n
    // no file holds.
    String file = String("OUT_") + record->mName;
    for (int n = 1; temp->HasResource(Symbol(file.c_str())) && n < 100000; ++n)
        file = String("OUT_") + record->mName + String::Format("~%d", n);
    record->mAddress = temp->GetResourceAddress().CreateChildAddressString(file);
    return temp->Create(file, eResourceAccess_Write);
}

void NetworkResourceMgr::Send(NetworkDocumentExchange* exchange, BatchCallback batchCallback, void* userData) {
    String url;
    NetworkVornholmAPI::CreateAPIURL(NetworkVornholmAPI::eAPICall_BulkResource, url, 0);
    Map<String, String> headers;
    NetworkVornholmAPI::AddVornholmAPIHeaders(headers);
    auto* context = new ResourceRequestContext;
    context->mpCallback = batchCallback;
    context->mpUserData = userData;
    context->mpExchange.reset(exchange);
    // The body goes to the request whole: the exchange needs only its documents for the answer.
    AsyncHttpHandler::Queue(new AsyncHttpHandler(url, String(), &UploadResourceHTTPCallback, context,
                                                 Http::eMethod_Post,
                                                 std::move(exchange->FinalizeAndReturnBulkDocumentJSON()),
                                                 kTimeoutSeconds, &headers));
}

bool NetworkResourceMgr::UploadResource(Ptr<NetworkResourceInfo> record, bool deferSend) {
    AddResource(record);
    if (deferSend || (record->mFlags & NetworkResourceInfo::eInFlight) != 0) return true;
    // Sent alone, it still carries its index when other records of its name live (or it is not the first):
    // a plain name always answers index 0.
    String document = record->mName;
    {
        CriticalSectionGuard guard(&mLock);
        if (mUpload.mByName[record->mName].size() > 1 || record->mIndex != 0) document += String::Format(":%d", record->mIndex);
    }
    auto exchange = std::make_unique<NetworkDocumentExchange>();
    if (!exchange->PushDocument(document, ResourceAddress(record->mAddress))) return true;  // stays pending
    record->mFlags |= NetworkResourceInfo::eInFlight;
    Send(exchange.release(), nullptr, nullptr);
    return true;
}

bool NetworkResourceMgr::UploadPendingResourcesToServer(BatchCallback batchCallback, void* userData) {
    CriticalSectionGuard guard(&mLock);
    std::vector<Ptr<NetworkResourceInfo>> pending;
    for (const Ptr<NetworkResourceInfo>& record : mUpload.mRecords)
        if ((record->mFlags & NetworkResourceInfo::eInFlight) == 0) pending.push_back(record);
    if (pending.empty()) return false;
    auto exchange = std::make_unique<NetworkDocumentExchange>();
    int pushed = 0;
    // The files of one folder are read through one open of the folder.
    ResourceFolderHold folder;
    for (const Ptr<NetworkResourceInfo>& record : pending) {
        String document = record->mName;
        if (mUpload.mByName[record->mName].size() > 1 || record->mIndex != 0) document += String::Format(":%d", record->mIndex);
        const ResourceAddress address(record->mAddress);
        folder.Reach(address);
        if (!exchange->PushDocument(document, address)) continue;
        record->mFlags |= NetworkResourceInfo::eInFlight;
        ++pushed;
    }
    folder.Release();
    if (pushed == 0) return false;
    Send(exchange.release(), batchCallback, userData);
    return true;
}

NetworkResourceInfo* NetworkResourceMgr::FindAnswered(const String& documentName) {
    Ptr<NetworkResourceInfo> record = GetSingleResourceInfo(documentName, 0, true);
    String base;
    int index = 0;
    if ((!record || (record->mFlags & NetworkResourceInfo::eInFlight) == 0) &&
        SplitIndexedName(documentName, base, index)) {
        record = GetSingleResourceInfo(base, index, true);
    }
    // Only a record waiting for an answer is answered.
    return record && (record->mFlags & NetworkResourceInfo::eInFlight) != 0 ? record.get() : nullptr;
}

void NetworkResourceMgr::UploadResourceHTTPCallback(HttpRequest* request, const void* context) {
    std::shared_ptr<ResourceRequestContext> owned(static_cast<ResourceRequestContext*>(const_cast<void*>(context)));
    const Http::Response& response = request->mResponse;
    const String parseResult = owned->mpExchange->ParseBulkResponse(
        response.mContent, NetworkVornholmAPI::GetItemKeyFromHeader(response.mHeaders));
    const String error = response.mError;
    NetMainThread::Post(
        [owned, parseResult, error] {
            if (NetworkResourceMgr* manager = NetworkResourceMgr::Get())
                manager->ApplyUploadAnswer(*owned->mpExchange, parseResult, error, owned->mpCallback,
                                           owned->mpUserData);
        },
        nullptr);
}

void NetworkResourceMgr::ApplyUploadAnswer(NetworkDocumentExchange& exchange, const String& parseResult,
                                           const String& error, BatchCallback batchCallback, void* userData) {
    Set<Ptr<NetworkResourceInfo>> answered;
    for (const auto& [name, document] : exchange.GetDocuments()) {
        NetworkResourceInfo* record = FindAnswered(name);
        if (record == nullptr || answered.count(Ptr<NetworkResourceInfo>(record)) != 0) continue;
        record->mFlags &= ~uint32_t(NetworkResourceInfo::eInFlight);
        answered.insert(Ptr<NetworkResourceInfo>(record));
        if (record->mpCallback == nullptr) continue;
        String message = parseResult;
        if (message.empty() && (document->mFlags & NetworkDocument::eFailed) != 0) message = document->mStatus;
        record->mpCallback(record->mName, message, record->mpUserData);
    }
    if (batchCallback != nullptr) batchCallback(answered, error, userData);
    for (const Ptr<NetworkResourceInfo>& record : answered) RemoveResource(record.get(), true);
}

namespace {
// A name the "X-VHG-includeOnly" header can carry.
bool IsIncludableName(const String& name) {
    return !name.empty() && std::strpbrk(name.c_str(), "\r\n,") == nullptr && std::strlen(name.c_str()) == name.length();
}
}  // namespace

String NetworkResourceMgr::IncludeOnlyValue(const Set<String>& names) {
    String value;
    for (const String& name : names) {
        if (!IsIncludableName(name)) continue;
        if (!value.empty()) value += ",";
        value += name;
    }
    return value;
}

bool NetworkResourceMgr::DownloadResourcesFromServer(const Set<String>* names, bool, BatchCallback batchCallback,
                                                     void* userData) {
    Map<String, String> headers;
    auto* context = new ResourceRequestContext;
    if (names != nullptr && !names->empty()) {
        const String value = IncludeOnlyValue(*names);
        if (!value.empty()) headers[String("X-VHG-includeOnly")] = value;
        context->mbNamed = true;
        for (const String& name : *names)
            if (IsIncludableName(name)) context->mAsked.insert(name);
    }
    String url;
    NetworkVornholmAPI::CreateAPIURL(NetworkVornholmAPI::eAPICall_BulkResource, url, 0);
    NetworkVornholmAPI::AddVornholmAPIHeaders(headers);
    context->mpCallback = batchCallback;
    context->mpUserData = userData;
    context->mpExchange = std::make_unique<NetworkDocumentExchange>();
    AsyncHttpHandler::Queue(new AsyncHttpHandler(url, String(), &DownloadResourceHTTPCallback, context,
                                                 Http::eMethod_Get, String(), kTimeoutSeconds, &headers));
    return true;
}

void NetworkResourceMgr::DownloadResourceHTTPCallback(HttpRequest* request, const void* context) {
    std::shared_ptr<ResourceRequestContext> owned(static_cast<ResourceRequestContext*>(const_cast<void*>(context)));
    const Http::Response& response = request->mResponse;
    NetworkDocumentExchange& exchange = *owned->mpExchange;
    exchange.ParseBulkResponse(response.mContent, NetworkVornholmAPI::GetItemKeyFromHeader(response.mHeaders));
    // A download record is a file: each received document the request asked for is written here, on the
    // worker. A server's answer may hold any number of others; they stay in memory and go with the exchange.
    size_t written = 0;
    for (const auto& [name, document] : exchange.GetDocuments()) {
        if ((document->mFlags & NetworkDocument::eReceived) == 0) continue;
        const bool asked = owned->mbNamed ? owned->mAsked.count(name) != 0 : written < kMaxDownloadedDocuments;
        if (asked && exchange.WriteReceivedFile(name).empty()) ++written;
    }
    const String error = response.mError;
    NetMainThread::Post(
        [owned, error] {
            if (NetworkResourceMgr* manager = NetworkResourceMgr::Get())
                manager->ApplyDownloadAnswer(*owned->mpExchange, error, owned->mpCallback, owned->mpUserData);
        },
        nullptr);
}

void NetworkResourceMgr::ApplyDownloadAnswer(NetworkDocumentExchange& exchange, const String& error,
                                             BatchCallback batchCallback, void* userData) {
    Set<Ptr<NetworkResourceInfo>> received;
    for (const auto& [name, document] : exchange.GetDocuments()) {
        if ((document->mFlags & NetworkDocument::eReceived) == 0 || document->mAddress.GetResource().empty()) continue;
        // The answer has just rewritten the same "IN_" file: the old record goes, its file stays.
        if (Ptr<NetworkResourceInfo> old = GetSingleResourceInfo(name, 0, false)) RemoveResource(old.get(), false);
        Ptr<NetworkResourceInfo> record = CreateResourceInfo(name, false, false, nullptr, nullptr);
        if (!record) continue;
        record->mAddress = document->mAddress;
        record->mFlags |= NetworkResourceInfo::eOwnFile;
        AddResource(record);
        received.insert(record);
    }
    if (batchCallback != nullptr) batchCallback(received, error, userData);
}

bool NetworkResourceMgr::UploadCachedObject(HandleBase& handle, const String& name, bool deferSend, bool,
                                            Callback callback, void* userData) {
    void* object = handle.GetHandleObjectPointer();
    if (object == nullptr) {
        Console_Printf("network resource: no object to upload for %s\n", handle.GetObjectName().CRCAsCstr());
        return false;
    }
    Ptr<NetworkResourceInfo> record = CreateResourceInfo(name, false, true, callback, userData);
    if (!record) return false;
    MetaOpResult result = eMetaOpResultFailure;
    {
        Ptr<DataStream> file = CreateOutFile(record);
        MetaStream_JSON json(MetaStream_JSON::eJSONMode_StreamData);
        if (!file || !json.Attach(file, eMetaStream_Write, {})) {
            Console_Printf("network resource: cannot write %s\n", handle.GetObjectName().CRCAsCstr());
            delete record.get();
            return false;
        }
        result = SerializeObject(object, handle.GetHandleMetaClassDescription(), json);
        if (json.Close() == ~uint64_t(0)) result = eMetaOpResultFailure;
    }
    if (result != eMetaOpResultSuccess) {
        Console_Printf("network resource: cannot serialize %s\n", handle.GetObjectName().CRCAsCstr());
        delete record.get();
        return false;
    }
    return UploadResource(record, deferSend);
}

bool NetworkResourceMgr::UploadRawJSONDataStream(Ptr<DataStream> stream, const String& name, bool deferSend, bool,
                                                 Callback callback, void* userData) {
    if (!stream) return false;
    const uint64_t size = stream->GetSize();
    if (size == 0) return false;
    Ptr<NetworkResourceInfo> record = CreateResourceInfo(name, false, true, callback, userData);
    if (!record) return false;
    Ptr<DataStream> file = CreateOutFile(record);
    DataStreamCopyOp op;
    op.mpDestStream = file;
    op.mSize = size;
    op.mbFinal = true;
    if (!file || !stream->Copy(op) || op.mCopiedBytes != size) {
        delete record.get();
        return false;
    }
    op.mpDestStream = nullptr;
    file = nullptr;
    return UploadResource(record, deferSend);
}

bool NetworkResourceMgr::UploadJSONResource(ResourceAddressString& address, const String& name, bool deferSend, bool,
                                            Callback callback, void* userData) {
    Ptr<NetworkResourceInfo> record = CreateResourceInfo(name, false, true, callback, userData);
    if (!record) return false;
    // The caller's file: sent from where it lies and never deleted here.
    record->mAddress = address;
    record->mFlags &= ~uint32_t(NetworkResourceInfo::eOwnFile);
    return UploadResource(record, deferSend);
}

bool NetworkResourceMgr::UploadPropSetAsJSON(Ptr<PropertySet>, const String&, bool, bool, Callback, void*) {
    return true;
}

Ptr<DataStream> NetworkResourceMgr::OpenDownload(const String& name, NetworkResourceInfo*& record) {
    record = GetSingleResourceInfo(name, 0, false).get();
    if (record == nullptr) return Ptr<DataStream>();
    Ptr<ResourceConcreteLocation> location = LocationOf(record->mAddress);
    if (!location) return Ptr<DataStream>();
    return location->Open(Symbol(record->mAddress.GetResource().c_str()), eResourceAccess_Read, eResourceOpen_Existing);
}

bool NetworkResourceMgr::SerializeDownloadedObject(HandleBase& handle, const String& name, bool remove) {
    NetworkResourceInfo* record = nullptr;
    Ptr<DataStream> stream = OpenDownload(name, record);
    if (!stream) return false;
    void* object = handle.GetHandleObjectPointer();
    MetaStream_JSON json(MetaStream_JSON::eJSONMode_StreamData);
    if (object == nullptr || !json.Attach(stream, eMetaStream_Read, {})) return false;
    const MetaOpResult result = SerializeObject(object, handle.GetHandleMetaClassDescription(), json);
    if (json.CheckForErrors()) {
        if (HandleObjectInfo* info = handle.GetHandleObjectInfo()) info->Unload();
        return false;
    }
    if (result != eMetaOpResultSuccess) return false;
    if (remove) RemoveResource(record, true);
    return true;
}

bool NetworkResourceMgr::SerializeDownloadedJSONAsPropSet(Ptr<PropertySet> set, const String& name, bool remove) {
    NetworkResourceInfo* record = nullptr;
    Ptr<DataStream> stream = OpenDownload(name, record);
    if (!stream || !set) return false;
    const bool imported = set->ImportJSON(stream);
    stream = nullptr;
    if (imported && remove) RemoveResource(record, true);
    return imported;
}

bool NetworkResourceMgr::WriteDownloadedRawJSON(Ptr<DataStream> out, const String& name, bool remove) {
    NetworkResourceInfo* record = nullptr;
    Ptr<DataStream> stream = OpenDownload(name, record);
    if (!stream || !out) return false;
    const uint64_t size = stream->GetSize();
    if (size == 0) return false;
    DataStreamCopyOp op;
    op.mpDestStream = out;
    op.mSize = size;
    if (!stream->Copy(op) || op.mCopiedBytes != size) return false;
    stream = nullptr;
    if (remove) RemoveResource(record, true);
    return true;
}

bool NetworkResourceMgr::WriteDownloadedRawJSON(String& text, const String& name, bool remove) {
    NetworkResourceInfo* record = nullptr;
    Ptr<DataStream> stream = OpenDownload(name, record);
    if (!stream || !NetworkDocumentExchange::ReadStreamText(*stream, text)) return false;
    stream = nullptr;
    text.Chomp();
    if (remove) RemoveResource(record, true);
    return true;
}

bool NetworkResourceMgr::GetDownloadJSONResourceAddress(ResourceAddressString& address, const String& name, bool) {
    Ptr<NetworkResourceInfo> record = GetSingleResourceInfo(name, 0, false);
    if (!record) return false;
    address = record->mAddress;
    return true;
}
