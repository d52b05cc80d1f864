#include "eventlog/session/EventLogUploader.h"

#include <memory>

#include "core/EngineServices.h"
#include "eventlog/EventLogDiskMgr.h"
#include "eventlog/EventStorage.h"
#include "eventlog/EventStoragePage.h"
#include "eventlog/session/EventLogMgr.h"
#include "eventlog/session/SessionEventLog.h"
#include "foundation/EventLogger.h"
#include "foundation/text/StringMask.h"
#include "net/NetworkResourceMgr.h"
#include "platform/VHPlatform.h"
#include "reflection/MetaClassDescription_Typed.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaOperations.h"
#include "resource/ObjCacheMgr.h"
#include "resource/ResourceConcreteLocation.h"
#include "stream/DataStream.h"
#include "stream/MetaStream_JSON.h"

namespace {

// What an upload answer needs: the status name it settles (none for the plain upload) and the document to
// delete.
struct UploadTicket {
    bool mbHasStatus = false;
    String mStatusName;
    String mDocument;
};

Ptr<ResourceConcreteLocation> SessionTempLocation() { return ResourceConcreteLocation::Find(Symbol("<Temp>/")); }

// The session's default log, the two managers and the script runtime's upload, as core's steps.
void UploadAtNewMainScript() {
    if (EventLogUploader* uploader = EventLogUploader::Get()) uploader->ProcessEventLogs(false);
}

}  // namespace

EventLogUploader* EventLogUploader::spInstance = nullptr;

void EventLogUploader::Initialize() {
    if (spInstance == nullptr) spInstance = new EventLogUploader();
}

void EventLogUploader::Shutdown() {
    delete spInstance;
    spInstance = nullptr;
}

void EventLogUploader::InstallEngineServices(bool install) {
    EngineServices::Install("EventLogUploader::Initialize", install ? &EventLogUploader::Initialize : nullptr);
    EngineServices::Install("EventLogMgr::Initialize", install ? &EventLogMgr::Initialize : nullptr);
    EngineServices::Install("SessionEventLog::CreateDefaultEngineSessionLog",
                            install ? &SessionEventLog::CreateDefaultEngineSessionLog : nullptr);
    EngineServices::Install("EventLogMgr::Shutdown", install ? &EventLogMgr::Shutdown : nullptr);
    EngineServices::Install("EventLogUploader::Shutdown", install ? &EventLogUploader::Shutdown : nullptr);
    EngineServices::Install("EventLogUploader::ProcessEventLogs", install ? &UploadAtNewMainScript : nullptr);
}

EventLogUploader::EventLogUploader() { InitializeCriticalSectionAndSpinCount(&mLock, 4000); }

EventLogUploader::~EventLogUploader() {
    for (void* ticket : mTickets) delete static_cast<UploadTicket*>(ticket);
    DeleteCriticalSection(&mLock);
}

bool EventLogUploader::RegisterEventLogForUpload(const String& logName) {
    mLogNames.insert(logName);
    return true;
}

void EventLogUploader::SetFileUploadStatus(const String& fileName, EUploadStatus status) {
    CriticalSectionGuard guard(&mLock);
    mFileUploadStatus[fileName] = status;
}

EventLogUploader::EUploadStatus EventLogUploader::GetFileUploadStatus(const String& fileName) {
    CriticalSectionGuard guard(&mLock);
    auto found = mFileUploadStatus.find(fileName);
    return found == mFileUploadStatus.end() ? eNotUploaded : found->second;
}

bool EventLogUploader::ProcessEventLogs(bool deferSend) {
    if (!mbUploadEnabled || mLogNames.empty()) return false;
    VHPlatform* platform = VHPlatform::Get();
    if (platform == nullptr || !platform->IsNetworkAvailable()) return false;
    bool queued = false;
    for (const String& name : mLogNames) queued |= ProcessEventLog(name, true);
    if (queued && !deferSend)
        if (NetworkResourceMgr* manager = NetworkResourceMgr::Get()) manager->UploadPendingResourcesToServer(nullptr, nullptr);
    return queued;
}

bool EventLogUploader::ProcessEventLog(const String& logName, bool deferSend) {
    Ptr<ResourceConcreteLocation> user = ResourceConcreteLocation::Find(Symbol("<User>/"));
    ObjCacheMgr* cache = ObjCacheMgr::spGlobalObjCache;
    if (!user || cache == nullptr) return false;
    EventLogger::DisableEvents();
    // The event storage's own reader: it lists and loads the log's files to send them.
    const EngineFileReader reader(EngineFileWriter::kEventStorage);
    Set<String> files;
    StringMask mask(logName + String("*.estore"));
    user->GetResourceNames(files, &mask);
    const MetaClassDescription* type = MetaClassDescription_Typed<EventStorage>::GetMetaClassDescription();
    EventLogMgr* logs = EventLogMgr::Get();
    bool queued = false;
    for (const String& file : files) {
        String base = file;
        base.RemoveExtension();
        const bool isActiveLog = logs != nullptr && logs->GetEventLog(base);
        Handle<EventStorage> storage(
            cache->RetrieveObject(user->GetResourceAddress().CreateChildAddress(Symbol(file.c_str())), type));
        if (!storage.IsEmpty() && !storage.IsNotFound() && storage.GetObject() != nullptr) {
            queued |= UploadEventStorage(file, storage, isActiveLog, true);
        } else {
            // An unusable storage file goes at the next start.
            SetFileUploadStatus(file, eUploaded);
            if (EventLogDiskMgr* disk = EventLogDiskMgr::Get()) disk->MarkForDelete(file);
        }
    }
    if (queued && !deferSend)
        if (NetworkResourceMgr* manager = NetworkResourceMgr::Get()) manager->UploadPendingResourcesToServer(nullptr, nullptr);
    EventLogger::EnableEvents();
    return queued;
}

bool EventLogUploader::WritePageDocument(ResourceConcreteLocation& location, const String& fileName,
                                         EventStoragePage& page) {
    // A leftover of an earlier run (or a failed write) never goes out under this page's name. The name holds
    // the log's name, which a script chose: only the file of that very name goes, never another text's file
    // that shares its symbol (the folder then refuses to create the name as well).
    location.DeleteNamed(fileName);
    bool written = false;
    {
        Ptr<DataStream> stream = location.Create(fileName, eResourceAccess_Write);
        if (!stream) return false;
        MetaStream_JSON json(MetaStream_JSON::eJSONMode_NamedValues);
        json.mbValidateUtf8 = false;
        if (json.Attach(stream, eMetaStream_Write, {})) {
            const MetaClassDescription* type = MetaClassDescription_Typed<EventStoragePage>::GetMetaClassDescription();
            MetaOpResult result = PerformMetaOperation(&page, type, nullptr, eMetaOpSerializeAsync,
                                                       &Meta::MetaOperation_SerializeAsync, &json);
            if (result == eMetaOpResultSuccess)
                result = PerformMetaOperation(&page, type, nullptr, eMetaOpSerializeMain,
                                              &Meta::MetaOperation_SerializeMain, &json);
            const uint64_t length = json.Close();
            written = result == eMetaOpResultSuccess && length != ~uint64_t(0) && length != 0;
        }
    }
    if (!written) location.DeleteNamed(fileName);
    return written;
}

void EventLogUploader::StorageUploadNames(const EventStorage& storage, const String& logName, String& resourceName,
                                          String& stem) {
    resourceName = String("elog_") + logName;
    resourceName.ToLower();
    stem = storage.mName;
    stem.RemoveExtension();
    stem.ToLower();
}

bool EventLogUploader::SendQueued(bool queued, bool deferSend) {
    if (queued && !deferSend)
        if (NetworkResourceMgr* manager = NetworkResourceMgr::Get())
            return manager->UploadPendingResourcesToServer(nullptr, nullptr);
    return queued;
}

bool EventLogUploader::QueueDocument(ResourceConcreteLocation& location, const String& fileName,
                                     const String& resourceName, const String* statusName, bool deferSend) {
    NetworkResourceMgr* manager = NetworkResourceMgr::Get();
    if (manager == nullptr) {
        location.DeleteNamed(fileName);
        return false;
    }
    ResourceAddressString address = location.GetResourceAddress().CreateChildAddressString(fileName);
    EventLogUploader* uploader = spInstance;
    UploadTicket* ticket = nullptr;
    if (uploader != nullptr) {
        ticket = new UploadTicket;
        ticket->mbHasStatus = statusName != nullptr;
        if (statusName != nullptr) ticket->mStatusName = *statusName;
        ticket->mDocument = fileName;
        CriticalSectionGuard guard(&uploader->mLock);
        uploader->mTickets.insert(ticket);
    }
    if (!manager->UploadJSONResource(address, resourceName, deferSend, false,
                                     ticket ? &UploadEventStorageResourceCallback : nullptr, ticket)) {
        if (ticket != nullptr) {
            CriticalSectionGuard guard(&uploader->mLock);
            uploader->mTickets.erase(ticket);
            delete ticket;
        }
        location.DeleteNamed(fileName);
        return false;
    }
    return true;
}

bool EventLogUploader::UploadEventStorage(const String& fileName, const Handle<EventStorage>& storage,
                                          bool isActiveLog, bool deferSend) {
    Ptr<ResourceConcreteLocation> temp = SessionTempLocation();
    EventStorage* object = storage.IsEmpty() || storage.IsNotFound() ? nullptr : storage.GetObject();
    if (!temp || object == nullptr) return false;
    String resourceName;
    String stem;
    StorageUploadNames(*object, fileName, resourceName, stem);
    bool queued = false;
    for (int i = 0; i < object->mPages.GetSize(); ++i) {
        const Handle<EventStoragePage>& handle = object->mPages[i].mhPage;
        EventStoragePage* page = handle.IsEmpty() || handle.IsNotFound() ? nullptr : handle.GetObject();
        if (page == nullptr) continue;
        const String pageName = page->mFlushedNameOnDisk;
        if (GetFileUploadStatus(pageName) != eNotUploaded) continue;
        const String document = stem + String::Format("_%d.tmp", i);
        if (!WritePageDocument(*temp, document, *page) || !QueueDocument(*temp, document, resourceName, &pageName, true))
            continue;
        SetFileUploadStatus(pageName, eUploading);
        queued = true;
    }
    if (!isActiveLog) {
        const String estoreName = stem + String(".estore");
        if (GetFileUploadStatus(estoreName) == eNotUploaded) {
            if (!object->mpCurrentPage) {
                SetFileUploadStatus(estoreName, eUploaded);
                if (EventLogDiskMgr* disk = EventLogDiskMgr::Get()) disk->MarkForDelete(estoreName);
            } else {
                const String document = stem + String(".tmp");
                if (WritePageDocument(*temp, document, *object->mpCurrentPage) &&
                    QueueDocument(*temp, document, resourceName, &estoreName, true)) {
                    SetFileUploadStatus(estoreName, eUploading);
                    queued = true;
                }
            }
        }
    }
    return SendQueued(queued, deferSend);
}

void EventLogUploader::UploadEventStorageResourceCallback(const String&, const String& message, void* userData) {
    EventLogUploader* uploader = spInstance;
    if (uploader == nullptr || userData == nullptr) return;
    std::unique_ptr<UploadTicket> ticket;
    {
        CriticalSectionGuard guard(&uploader->mLock);
        if (uploader->mTickets.erase(userData) == 0) return;  // not one of this uploader's
        ticket.reset(static_cast<UploadTicket*>(userData));
    }
    if (ticket->mbHasStatus && message.empty()) {
        uploader->SetFileUploadStatus(ticket->mStatusName, eUploaded);
        if (EventLogDiskMgr* disk = EventLogDiskMgr::Get()) disk->MarkForDelete(ticket->mStatusName);
    }
    if (Ptr<ResourceConcreteLocation> temp = SessionTempLocation()) temp->DeleteNamed(ticket->mDocument);
}
