#include "eventlog/session/EventLogMgr.h"

#include "eventlog/EventLoggerImpl.h"
#include "eventlog/EventStorage.h"
#include "eventlog/session/EventLogUploader.h"
#include "foundation/EventLogger.h"
#include "resource/HandleObjectInfo.h"
#include "resource/ResourceConcreteLocation.h"

EventLogMgr* EventLogMgr::spInstance = nullptr;

void EventLogMgr::Initialize() {
    if (spInstance == nullptr) spInstance = new EventLogMgr();
}

void EventLogMgr::Destroy(EventLog_Store* log) {
    delete log;  // unregisters it from the logger first
}

void EventLogMgr::Shutdown() {
    if (spInstance == nullptr) return;
    for (auto& [name, log] : *spInstance) {
        EventLog_Store* store = log.get();
        if (store != nullptr) store->mhStorage.QuickSave();
        log = nullptr;
        Destroy(store);
    }
    delete spInstance;
    spInstance = nullptr;
}

bool EventLogMgr::AddEventLog(const String& name, const Handle<EventStorage>& storage, const Set<Symbol>& eventTypes,
                              const Set<Symbol>& dataTypes) {
    // A log replaced under its name goes: otherwise it would keep storing events with nobody to destroy it.
    if (find(name) != end()) RemoveEventLog(name);
    auto* log = new EventLog_Store();
    {
        // The sink is registered already: its filters change under the logger's lock.
        EventLoggerImpl::LoggerLockScope lock;
        log->SetStorage(storage);
        for (const Symbol& type : eventTypes) log->mEventFilter.AddIncludeType(type);
        for (const Symbol& type : dataTypes) log->mDataFilter.AddIncludeType(type);
    }
    (*this)[name] = Ptr<EventLog_Store>(log);
    return true;
}

bool EventLogMgr::RemoveEventLog(const String& name) {
    auto found = find(name);
    if (found == end()) return true;
    EventLogger::DisableEvents();
    EventLog_Store* log = found->second.get();
    if (log != nullptr && log->mhStorage.GetObject() != nullptr)
        if (HandleObjectInfo* info = log->mhStorage.GetHandleObjectInfo()) info->LockAsNotUnloadable(false);
    erase(found);
    Destroy(log);
    EventLogger::EnableEvents();
    return true;
}

Ptr<EventLog_Store> EventLogMgr::GetEventLog(const String& name) {
    auto found = find(name);
    return found == end() ? Ptr<EventLog_Store>() : found->second;
}

bool EventLogMgr::UploadEventLog(const String& name, bool skipCurrentPage, bool deferSend) {
    Ptr<EventLog_Store> log = GetEventLog(name);
    if (!log) return false;
    return UploadEventStorage(name, log->mhStorage, skipCurrentPage, deferSend);
}

bool EventLogMgr::UploadEventStorage(const String& name, const Handle<EventStorage>& storage, bool skipCurrentPage,
                                     bool deferSend) {
    Ptr<ResourceConcreteLocation> temp = ResourceConcreteLocation::Find(Symbol("<Temp>/"));
    EventStorage* object = storage.GetObject();
    if (!temp || object == nullptr) return false;
    String resourceName;
    String stem;
    EventLogUploader::StorageUploadNames(*object, name, resourceName, stem);
    bool queued = false;
    for (int i = 0; i < object->mPages.GetSize(); ++i) {
        const Handle<EventStoragePage>& handle = object->mPages[i].mhPage;
        EventStoragePage* page = handle.IsEmpty() || handle.IsNotFound() ? nullptr : handle.GetObject();
        if (page == nullptr) continue;
        const String file = stem + String::Format("_%d.tmp", i);
        if (EventLogUploader::WritePageDocument(*temp, file, *page))
            queued |= EventLogUploader::QueueDocument(*temp, file, resourceName, nullptr, true);
    }
    if (!skipCurrentPage) {
        // Any thread may be adding to the current page inside the logger's lock: it is written under that lock,
        // then the storage's, with this thread's events off for the scope.
        const String file = stem + String(".tmp");
        bool written = false;
        {
            EventLoggerImpl::LoggerLockScope logger;
            CriticalSectionGuard guard(&object->mLock);
            if (object->mpCurrentPage)
                written = EventLogUploader::WritePageDocument(*temp, file, *object->mpCurrentPage);
        }
        if (written) queued |= EventLogUploader::QueueDocument(*temp, file, resourceName, nullptr, true);
    }
    return EventLogUploader::SendQueued(queued, deferSend);
}
