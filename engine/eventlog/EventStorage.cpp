#include "eventlog/EventStorage.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "eventlog/EventLog.h"
#include "eventlog/EventLogDiskMgr.h"
#include "eventlog/EventLoggerImpl.h"
#include "foundation/Metrics.h"
#include "foundation/threads/Thread.h"
#include "reflection/Console.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaOperations.h"
#include "resource/HandleObjectInfo.h"
#include "resource/HandleRegistration.h"
#include "resource/MetaLoadSave.h"
#include "resource/ObjCacheMgr.h"
#include "resource/ResourceConcreteLocation.h"
#include "stream/DataStreamFactory.h"
#include "stream/MetaStream.h"

namespace {

// "<name without extension>_Page<number>.epage".
String EventPageFileName(const String& storageName, unsigned int number) {
    std::string base(storageName.c_str());
    const size_t dot = base.rfind('.');
    if (dot != std::string::npos) base.resize(dot);
    char text[32];
    std::snprintf(text, sizeof text, "_Page%u.", number);
    return String((base + text + "epage").c_str());
}

const MetaClassDescription* EventPageType() {
    return MetaClassDescription_Typed<EventStoragePage>::GetMetaClassDescription();
}

const MetaClassDescription* EventStorageType() { return MetaClassDescription_Typed<EventStorage>::GetMetaClassDescription(); }

// The logger's lock for the storage's work. The type descriptions that work reads are built first: building
// one records an event (MetaClassDescription::Initialize), which takes the logger's lock after the
// registration lock, so a build under the logger's lock took the two the other way round.
struct StorageLoggerLock {
    static bool BuildStorageTypes() {
        EventPageType();
        EventStorageType();
        MetaClassDescription_Typed<EventLoggerEvent>::GetMetaClassDescription();
        MetaClassDescription_Typed<EventStorage::PageEntry>::GetMetaClassDescription();
        return true;
    }
    // Members are made in order: the types before the lock.
    bool mTypesBuilt = BuildStorageTypes();
    EventLoggerImpl::LoggerLockScope mLogger;
};

EventStoragePage* LoadedEventPage(const Handle<EventStoragePage>& handle) {
    if (handle.IsEmpty() || handle.IsNotFound()) return nullptr;
    return handle.GetObject();
}

}  // namespace

// ---- Life cycle

EventStorage::EventStorage(EventLogDiskMgr* diskMgr)
    : mSessionID(EventLoggerImpl::GetSessionID()), mpDiskMgr(diskMgr) {
    InitializeCriticalSectionAndSpinCount(&mLock, 4000);
}

EventStorage::EventStorage(const EventStorage& other)
    : RefCountObj_DebugPtr(other),
      mVersion(other.mVersion),
      mSessionID(other.mSessionID),
      mPages(other.mPages),
      mName(other.mName),
      mLastEventID(other.mLastEventID),
      mEventStoragePageSize(other.mEventStoragePageSize),
      mStorageIDs(other.mStorageIDs),
      mpCurrentPage(other.mpCurrentPage),
      mpDiskMgr(other.mpDiskMgr) {
    InitializeCriticalSectionAndSpinCount(&mLock, 4000);
    SetObjInfo(other.mpObjInfo);
}

EventStorage::~EventStorage() {
    if (!mAsyncSaveJob.IsEmpty() && JobCallbacks::Get()) JobCallbacks::Get()->Wait(mAsyncSaveJob, 0);
    // The current page is this storage's alone unless a copy shares it.
    if (EventStoragePage* page = mpCurrentPage.get()) {
        mpCurrentPage = nullptr;
        if (page->mRefCount == 0) delete page;
    }
    SetObjInfo(nullptr);
    DeleteCriticalSection(&mLock);
}

void EventStorage::SetObjInfo(HandleObjectInfo* info) { mpObjInfo = info; }

// ---- Storage numbers

unsigned int EventStorage::ReserveStorageID(const EventLoggerEvent* event) {
    StorageLoggerLock logger;
    CriticalSectionGuard guard(&mLock);
    return _ReserveStorageID(event);
}

unsigned int EventStorage::_ReserveStorageID(const EventLoggerEvent* event) {
    auto it = mStorageIDs.find(event->mEventID);
    if (it != mStorageIDs.end()) return it->second;
    const unsigned int id = ++mLastEventID;
    mStorageIDs[event->mEventID] = id;
    return id;
}

void EventStorage::ReleaseStorageID(const EventLoggerEvent* event) {
    StorageLoggerLock logger;
    CriticalSectionGuard guard(&mLock);
    mStorageIDs.erase(event->mEventID);
}

unsigned int EventStorage::ReserveAndReleaseStorageID(const EventLoggerEvent* event) {
    StorageLoggerLock logger;
    CriticalSectionGuard guard(&mLock);
    return _ReserveAndReleaseStorageID(event);
}

unsigned int EventStorage::_ReserveAndReleaseStorageID(const EventLoggerEvent* event) {
    auto it = mStorageIDs.find(event->mEventID);
    return it != mStorageIDs.end() ? it->second : ++mLastEventID;
}

// ---- Storing and flushing

bool EventStorage::_AddEvent(const EventFilter& dataFilter, const EventLoggerEvent& event) {
    if (!mpCurrentPage) {
        auto* page = new EventStoragePage(PageSize());
        page->mpDiskMgr = mpDiskMgr;
        mpCurrentPage = page;
    }
    mpCurrentPage->AddEvent(*this, dataFilter, nullptr, event);
    return mpCurrentPage->IsReadyToFlush() && Thread::IsMainThread();
}

void EventStorage::AddEvent(const EventFilter& dataFilter, const EventLoggerEvent& event) {
    StorageLoggerLock logger;
    CriticalSectionGuard guard(&mLock);
    if (_AddEvent(dataFilter, event)) _FlushCurrentPageLocked();
}

// Every other user of the storage's state holds the logger's lock before the storage's, and a delivery holds the
// logger's lock throughout: the storage's own lock would exclude no one here.
void EventStorage::AddEventAndRelease(const EventFilter& dataFilter, const EventLoggerEvent& event, bool store) {
    const bool flush = store && _AddEvent(dataFilter, event);
    if (!mStorageIDs.empty())
        if (auto it = mStorageIDs.find(event.mEventID); it != mStorageIDs.end()) mStorageIDs.erase(it);
    if (flush) _FlushCurrentPageLocked();
}

void EventStorage::_FlushCurrentPage() {
    StorageLoggerLock logger;
    CriticalSectionGuard guard(&mLock);
    _FlushCurrentPageLocked();
}

void EventStorage::UnloadWrittenPages() {
    // The pages whose writes have finished are on disk and load again when read, so a game that logs for
    // hours keeps only its newest pages in memory. Writes finish on a worker and are seen between frames:
    // a frame that fills many pages leaves them all being written, and they go at a later flush. Each
    // flush looks from the first page still being written on, so every written page is looked at.
    // The unload logs nothing here (the logger's lock is held).
    EventLogger::DisableEvents();
    const int count = mPages.GetSize();
    int writing = -1;
    for (int i = std::max(0, std::min(mFirstPageWriting, count) - kUnloadedPagesChecked); i < count; ++i) {
        HandleObjectInfo* info = mPages[i].mhPage.GetHandleObjectInfo();
        auto* page = info != nullptr ? static_cast<EventStoragePage*>(info->mpObject.load()) : nullptr;
        if (page != nullptr && page->mAsyncSaveJob.IsEmpty())
            info->Unload();
        else if (page != nullptr && writing < 0)
            writing = i;
    }
    mFirstPageWriting = writing < 0 ? count : writing;
    EventLogger::EnableEvents();
}

void EventStorage::_FlushCurrentPageLocked() {
    // The event log writes its own files (storage and pages).
    const EngineFileWriter writer(EngineFileWriter::kEventStorage);
    EventStoragePage* page = mpCurrentPage.get();
    if (!page) return;
    Ptr<ResourceConcreteLocation> location = mpObjInfo ? mpObjInfo->GetLocation() : nullptr;
    if (!location) {
        page->FlushEvents(false);  // nowhere to write: keep memory bounded
        return;
    }
    if (mPages.GetSize() > 0 && mLastEventID <= mPages[mPages.GetSize() - 1].mMaxEventID) return;
    UnloadWrittenPages();
    PageEntry* entry = mPages.Push_Back();
    if (!entry) return;
    entry->mMaxEventID = mLastEventID;
    const String fileName = EventPageFileName(mName, mLastEventID);
    page->mFlushedNameOnDisk = fileName;

    bool saved = false;
    if (Ptr<DataStream> created = location->Create(fileName, eResourceAccess_Write)) {
        created = nullptr;
        Meta::SaveInfo save;
        save.mResourceName = Symbol(fileName.c_str());
        save.mResourceText = fileName;
        save.mpLocation = location;
        saved = PerformMetaOperation(page, EventPageType(), nullptr, eMetaOpSave, &EventStoragePage::MetaOperation_Save,
                                     &save) == eMetaOpResultSuccess;
    }
    mpCurrentPage = nullptr;
    ObjCacheMgr* cache = ObjCacheMgr::spGlobalObjCache;
    if (saved && cache) {
        const ResourceAddress address = location->GetResourceAddress().CreateChildAddress(Symbol(fileName.c_str()));
        mPages[mPages.GetSize() - 1].mhPage = Handle<EventStoragePage>(cache->AddCachedObject(address, page, EventPageType()));
    } else {
        delete page;  // its events are lost; the entry keeps an empty handle
    }
    mpObjInfo->QuickSave();
}

// ---- Finding, walking and deleting

EventLoggerEvent* EventStorage::FindEvent(unsigned int storageID) {
    StorageLoggerLock logger;
    CriticalSectionGuard guard(&mLock);
    if (storageID > mLastEventID) return nullptr;
    for (int i = 0; i < mPages.GetSize(); ++i) {
        if (mPages[i].mMaxEventID < storageID) continue;
        if (EventStoragePage* page = LoadedEventPage(mPages[i].mhPage)) return page->FindEvent(storageID);
    }
    return mpCurrentPage ? mpCurrentPage->FindEvent(storageID) : nullptr;
}

void EventStorage::IteratorBase::SetEnd() {
    mpStorage = nullptr;
    mhPage.Clear();
    mPageIndex = 0;
    mpCurrent = nullptr;
}

void EventStorage::IteratorBase::SetPage(const Handle<EventStoragePage>& page) {
    if (mhPage.GetHandleObjectInfo() == page.GetHandleObjectInfo()) return;
    if (HandleObjectInfo* old = mhPage.GetHandleObjectInfo()) old->ModifyLockCount(-1);
    mhPage = page;
    if (HandleObjectInfo* info = mhPage.GetHandleObjectInfo()) info->ModifyLockCount(1);
}

void EventStorage::IteratorBase::MoveForward(int index) {
    EventStorage* storage = mpStorage.get();
    for (int i = index < 0 ? 0 : index; i < storage->mPages.GetSize(); ++i) {
        EventStoragePage* page = LoadedEventPage(storage->mPages[i].mhPage);
        if (page && page->GetFirstEvent()) {
            SetPage(storage->mPages[i].mhPage);
            mPageIndex = i;
            mpCurrent = page->GetFirstEvent();
            return;
        }
    }
    EventStoragePage* current = index <= storage->mPages.GetSize() ? storage->mpCurrentPage.get() : nullptr;
    if (current && current->GetFirstEvent()) {
        SetPage(Handle<EventStoragePage>());
        mPageIndex = storage->mPages.GetSize();
        mpCurrent = current->GetFirstEvent();
        return;
    }
    SetPage(Handle<EventStoragePage>());
    SetEnd();
}

void EventStorage::IteratorBase::MoveBackward(int index) {
    EventStorage* storage = mpStorage.get();
    if (index >= storage->mPages.GetSize()) {
        EventStoragePage* current = storage->mpCurrentPage.get();
        if (current && current->GetLastEvent()) {
            SetPage(Handle<EventStoragePage>());
            mPageIndex = storage->mPages.GetSize();
            mpCurrent = current->GetLastEvent();
            return;
        }
        index = storage->mPages.GetSize() - 1;
    }
    for (int i = index; i >= 0; --i) {
        EventStoragePage* page = LoadedEventPage(storage->mPages[i].mhPage);
        if (page && page->GetLastEvent()) {
            SetPage(storage->mPages[i].mhPage);
            mPageIndex = i;
            mpCurrent = page->GetLastEvent();
            return;
        }
    }
    SetPage(Handle<EventStoragePage>());
    SetEnd();
}

void EventStorage::IteratorBase::Increment() {
    if (!mpStorage || !mpCurrent) return;
    StorageLoggerLock logger;
    CriticalSectionGuard guard(&mpStorage->mLock);
    if (mpCurrent->mpNext) {
        mpCurrent = mpCurrent->mpNext;
        return;
    }
    MoveForward(mPageIndex + 1);
}

void EventStorage::IteratorBase::Decrement() {
    if (!mpStorage || !mpCurrent) return;
    StorageLoggerLock logger;
    CriticalSectionGuard guard(&mpStorage->mLock);
    if (mpCurrent->mpPrev) {
        mpCurrent = mpCurrent->mpPrev;
        return;
    }
    if (mPageIndex == 0) {
        SetPage(Handle<EventStoragePage>());
        SetEnd();
        return;
    }
    MoveBackward(mPageIndex - 1);
}

EventStorage::IteratorBase EventStorage::GetFirst() {
    StorageLoggerLock logger;
    CriticalSectionGuard guard(&mLock);
    IteratorBase it;
    it.mpStorage = this;
    it.MoveForward(0);
    return it;
}

EventStorage::IteratorBase EventStorage::GetLast() {
    StorageLoggerLock logger;
    CriticalSectionGuard guard(&mLock);
    IteratorBase it;
    it.mpStorage = this;
    it.MoveBackward(mPages.GetSize());
    return it;
}

void EventStorage::RemoveEventsFrom(EventStoragePage& page, unsigned int first, unsigned int last) {
    for (EventLoggerEvent* e = page.GetFirstEvent(); e;) {
        EventLoggerEvent* next = e->mpNext;
        if (e->mEventID >= first && e->mEventID < last) page.RemoveEvent(e);
        e = next;
    }
}

void EventStorage::DeletePageEntry(int index) {
    if (ObjCacheMgr* cache = ObjCacheMgr::spGlobalObjCache; cache && !mPages[index].mhPage.IsEmpty() &&
                                                            !mPages[index].mhPage.IsNotFound())
        cache->DeleteCachedObject(mPages[index].mhPage);
    mPages.DoRemoveElement(index);
}

void EventStorage::DeleteEvents(unsigned int first, unsigned int last) {
    StorageLoggerLock logger;
    CriticalSectionGuard guard(&mLock);
    int j = 0;
    while (j < mPages.GetSize() && mPages[j].mMaxEventID < first) ++j;
    if (j == mPages.GetSize()) {
        if (mpCurrentPage && mLastEventID >= first) RemoveEventsFrom(*mpCurrentPage, first, last);
        return;
    }
    // The current page and every page after j hold only numbers after j's first: with `last` beyond them
    // they go whole; otherwise only their events below `last` go.
    if (mpCurrentPage) {
        if (last > mLastEventID)
            mpCurrentPage->FlushEvents(true);
        else
            RemoveEventsFrom(*mpCurrentPage, first, last);
    }
    for (int i = mPages.GetSize() - 1; i > j; --i) {
        const uint32_t firstOfPage = mPages[i - 1].mMaxEventID + 1;
        if (firstOfPage >= last) continue;  // wholly after the range: kept
        if (last > mPages[i].mMaxEventID) {
            DeletePageEntry(i);
        } else if (EventStoragePage* page = LoadedEventPage(mPages[i].mhPage)) {
            RemoveEventsFrom(*page, first, last);
        }
    }
    EventStoragePage* page = LoadedEventPage(mPages[j].mhPage);
    if (!page) return;
    RemoveEventsFrom(*page, first, last);
    if (page->GetEventCount() == 0) DeletePageEntry(j);
}

void EventStorage::DeleteFlushedPages() {
    StorageLoggerLock logger;
    CriticalSectionGuard guard(&mLock);
    for (int i = mPages.GetSize() - 1; i >= 0; --i) DeletePageEntry(i);
}

int EventStorage::GetSizeOnDisk() {
    Ptr<DataStream> memory = DataStreamFactory::CreateMemoryStream(Symbol("EventStorage::GetApproxSizeOnDisk()"), nullptr);
    if (!memory) return 0;
    MetaStreamParams params;
    params.mbCompress = true;
    MetaStream stream;
    if (!stream.Attach(memory, eMetaStream_Write, params)) return 0;
    Meta::SerializeBothPasses(this, EventStorageType(), &stream);
    return static_cast<int>(stream.Close());
}

// ---- Meta operations

void EventStorage::_OnAsyncCopyCompleteCallback(void* object, bool) {
    if (auto* storage = static_cast<EventStorage*>(object)) storage->mAsyncSaveJob.Clear();
}

MetaOpResult EventStorage::MetaOperation_SerializeAsync(void* obj, const MetaClassDescription* type,
                                                       const MetaMemberDescription* member, void* userData) {
    auto* storage = static_cast<EventStorage*>(obj);
    auto* stream = static_cast<MetaStream*>(userData);
    if (!storage || !stream) return eMetaOpResultFailure;
    StorageLoggerLock logger;
    CriticalSectionGuard guard(&storage->mLock);
    const MetaOpResult members = Meta::MetaOperation_SerializeAsync(obj, type, member, userData);
    if (members != eMetaOpResultSuccess) return members;
    bool hasPage = storage->mpCurrentPage.get() != nullptr;
    stream->serialize_bool(hasPage);
    if (!hasPage) return members;
    if (stream->IsRead()) {
        if (!storage->mpCurrentPage) storage->mpCurrentPage = new EventStoragePage(storage->PageSize());
        if (!storage->mpCurrentPage->SerializeEvents(*stream)) {
            Console_Printf("EventStorage: bad current page in %s\n", stream->GetName().CRCAsCstr());
            return eMetaOpResultFailure;
        }
    } else {
        storage->mpCurrentPage->SerializeEvents(*stream);
    }
    return members;
}

MetaOpResult EventStorage::MetaOperation_Save(void* obj, const MetaClassDescription* type,
                                              const MetaMemberDescription* member, void* userData) {
    auto* storage = static_cast<EventStorage*>(obj);
    auto* save = static_cast<Meta::SaveInfo*>(userData);
    if (!storage || !save) return eMetaOpResultFailure;
    const EngineFileWriter writer(EngineFileWriter::kEventStorage);
    // The storage's own name is the file it writes, never another text's file of the same symbol.
    if (save->mResourceText.empty() && Symbol(storage->mName) == save->mResourceName) save->mResourceText = storage->mName;
    int size = 0;
    if (storage->mpDiskMgr) {
        size = storage->GetSizeOnDisk();
        if (!storage->mpDiskMgr->FreeDiskSpaceExists(storage->mName, size)) return eMetaOpResultFailure;
    }
    if (!Meta::AsyncSave(obj, type, member, save, &storage->mAsyncSaveJob, &_OnAsyncCopyCompleteCallback))
        return eMetaOpResultFailure;
    if (storage->mpDiskMgr) {
        storage->mpDiskMgr->UpdateEntry(storage->mName, size);
        return eMetaOpResultSuccess;
    }
    // A page that is not loaded is on disk as it was written (a change loads it): only loaded pages are saved.
    bool all = true;
    for (int i = 0; i < storage->mPages.GetSize(); ++i) {
        Handle<EventStoragePage>& page = storage->mPages[i].mhPage;
        HandleObjectInfo* info = page.IsEmpty() ? nullptr : page.GetHandleObjectInfo();
        if (info != nullptr && info->mpObject.load() != nullptr && !page.QuickSave()) all = false;
    }
    return all ? eMetaOpResultSuccess : eMetaOpResultFailure;
}

MetaOpResult EventStorage::MetaOperation_Copy(void*, const MetaClassDescription* type, const MetaMemberDescription* member,
                                              void* userData) {
    auto* copy = static_cast<Meta::CopyInfo*>(userData);
    if (!copy || !copy->mpSourceInfo || !copy->mpDestLocation) return eMetaOpResultFailure;
    const EngineFileWriter writer(EngineFileWriter::kEventStorage);
    copy->mpSourceInfo->EnsureIsLoaded();
    auto* source = static_cast<EventStorage*>(copy->mpSourceInfo->mpObject.load());
    if (!source) return eMetaOpResultFailure;
    if (!copy->mpDestLocation->Create(copy->mDestName, eResourceAccess_Write)) return eMetaOpResultFailure;
    auto* storage = new EventStorage(nullptr);
    storage->mVersion = source->mVersion;
    storage->mLastEventID = source->mLastEventID;
    storage->mEventStoragePageSize = source->mEventStoragePageSize;
    storage->mSessionID = static_cast<uint64_t>(Metrics::GetCurrentTimestamp());
    storage->mName = copy->mDestName;
    copy->mpNewObject = storage;
    if (EventStoragePage* current = source->mpCurrentPage.get()) {
        auto* page = new EventStoragePage(storage->PageSize());
        page->mpDiskMgr = current->mpDiskMgr;
        page->CopyFrom(*current);
        storage->mpCurrentPage = page;
    }
    bool all = true;
    ObjCacheMgr* cache = ObjCacheMgr::spGlobalObjCache;
    for (int i = 0; i < source->mPages.GetSize(); ++i) {
        PageEntry* entry = storage->mPages.Push_Back();
        if (!entry) return eMetaOpResultFailure;
        entry->mMaxEventID = source->mPages[i].mMaxEventID;
        const String name = EventPageFileName(copy->mDestName, entry->mMaxEventID);
        const ResourceAddress address = copy->mpDestLocation->GetResourceAddress().CreateChildAddress(Symbol(name.c_str()));
        const bool copied = cache && !source->mPages[i].mhPage.IsEmpty() &&
                            cache->CopyCachedObject(source->mPages[i].mhPage,
                                                    copy->mpDestLocation->GetResourceAddress().CreateChildAddressString(name));
        if (!copied) {
            all = false;
            continue;
        }
        storage->mPages[i].mhPage = Handle<EventStoragePage>(cache->FindCachedObject(address));
        if (EventStoragePage* page = LoadedEventPage(storage->mPages[i].mhPage)) page->mSessionID = storage->mSessionID;
    }
    if (!all) return eMetaOpResultFailure;
    Meta::SaveInfo save;
    save.mResourceName = Symbol(copy->mDestName.c_str());
    save.mResourceText = copy->mDestName;
    save.mpLocation = copy->mpDestLocation;
    return MetaOperation_Save(storage, type, member, &save);
}

MetaOpResult EventStorage::MetaOperation_Delete(void* obj, const MetaClassDescription*, const MetaMemberDescription*,
                                                void* userData) {
    auto* info = static_cast<Meta::DeleteInfo*>(userData);
    auto* storage = static_cast<EventStorage*>(obj);
    if (!info || !info->mpLocation || !info->mpInfo || !storage) return eMetaOpResultFailure;
    const EngineFileWriter writer(EngineFileWriter::kEventStorage);
    while (!storage->mAsyncSaveJob.IsEmpty() && JobCallbacks::Get()) {
        JobCallbacks::Get()->Cancel(storage->mAsyncSaveJob, 0);
        storage->mAsyncSaveJob.Clear();
    }
    if (!info->mpLocation->Delete(info->mName)) return eMetaOpResultFailure;
    bool all = true;
    ObjCacheMgr* cache = ObjCacheMgr::spGlobalObjCache;
    for (int i = 0; i < storage->mPages.GetSize(); ++i) {
        Handle<EventStoragePage>& page = storage->mPages[i].mhPage;
        if (page.IsEmpty()) continue;
        if (!cache || !cache->DeleteCachedObject(page)) all = false;
    }
    return all ? eMetaOpResultSuccess : eMetaOpResultFailure;
}

MetaOpResult EventStorage::MetaOperation_SetObjectName(void* obj, const MetaClassDescription*,
                                                       const MetaMemberDescription*, void* userData) {
    auto* storage = static_cast<EventStorage*>(obj);
    auto* name = static_cast<String*>(userData);
    if (!storage || !name) return eMetaOpResultFailure;
    storage->mName = *name;
    return eMetaOpResultSuccess;
}

MetaOpResult EventStorage::MetaOperation_AddToCache(void* obj, const MetaClassDescription* type,
                                                    const MetaMemberDescription* member, void* userData) {
    const MetaOpResult result = Meta::MetaOperation_AddToCache(obj, type, member, userData);
    auto* storage = static_cast<EventStorage*>(obj);
    auto* info = static_cast<HandleObjectInfo*>(userData);
    if (storage && info) {
        info->AttemptKeepLoaded(true);
        storage->SetObjInfo(info);
    }
    return result;
}

MetaOpResult EventStorage::MetaOperation_PreloadDependantResources(void* obj, const MetaClassDescription*,
                                                                   const MetaMemberDescription*, void*) {
    auto* storage = static_cast<EventStorage*>(obj);
    if (!storage) return eMetaOpResultFailure;
    for (int i = 0; i < storage->mPages.GetSize(); ++i)
        if (HandleObjectInfo* info = storage->mPages[i].mhPage.GetHandleObjectInfo();
            info && !storage->mPages[i].mhPage.IsNotFound())
            info->LoadAsync(0.0f);
    return eMetaOpResultSuccess;
}

void EventStorage::PageEntry::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<PageEntry>(d, {}, META_MEMBER(PageEntry, mhPage, 0), META_MEMBER(PageEntry, mMaxEventID, 0));
}

void EventStorage::InternalGetMetaClassDescription(MetaClassDescription* d) {
    // A storage is the event log's own file: its loads read it, nothing else does.
    EngineFileReader::DeclareType(d, EngineFileWriter::kEventStorage);
    MetaDescribe<EventStorage>(
        d, {.mpExtension = "estore"}, META_MEMBER(EventStorage, mVersion, 0), META_MEMBER(EventStorage, mSessionID, 0),
        META_MEMBER(EventStorage, mPages, 0), META_MEMBER(EventStorage, mName, 0),
        META_MEMBER(EventStorage, mLastEventID, 0), META_MEMBER(EventStorage, mEventStoragePageSize, 0),
        MetaOp{eMetaOpSave, &EventStorage::MetaOperation_Save}, MetaOp{eMetaOpCopy, &EventStorage::MetaOperation_Copy},
        MetaOp{eMetaOpDelete, &EventStorage::MetaOperation_Delete},
        MetaOp{eMetaOpSerializeAsync, &EventStorage::MetaOperation_SerializeAsync},
        MetaOp{eMetaOpSetObjectName, &EventStorage::MetaOperation_SetObjectName},
        MetaOp{eMetaOpAddToCache, &EventStorage::MetaOperation_AddToCache},
        MetaOp{eMetaOpPreloadDependantResources, &EventStorage::MetaOperation_PreloadDependantResources});
}

VH_DEFINE_HANDLE_REGISTRATION(EventStorage)
