#include "eventlog/EventLogDiskMgr.h"

#include <algorithm>
#include <cstring>

#include "eventlog/EventStoragePage.h"
#include "foundation/Metrics.h"
#include "foundation/text/StringMask.h"
#include "reflection/MetaClassDescription_Typed.h"
#include "resource/HandleObjectInfo.h"
#include "resource/ObjCacheMgr.h"
#include "resource/ResourceConcreteLocation.h"
#include "resource/address/ResourceAddress.h"
#include "stream/DataStream.h"

namespace {

constexpr char kFileListName[] = "elfdl.prop";
constexpr Symbol kFileListKey("FileList");

const MetaClassDescription* FileListSetType() {
    return MetaClassDescription_Typed<PropertySet>::GetMetaClassDescription();
}

String FileExtensionOf(const String& name) {
    const char* text = name.c_str();
    const char* dot = std::strrchr(text, '.');
    return dot ? String(dot + 1) : String();
}

}  // namespace

EventLogDiskMgr* EventLogDiskMgr::spInstance = nullptr;

void EventLogDiskMgr::Initialize() {
    if (!spInstance) spInstance = new EventLogDiskMgr();
}

void EventLogDiskMgr::Shutdown() {
    delete spInstance;
    spInstance = nullptr;
}

EventLogDiskMgr::EventLogDiskMgr() { InitializeCriticalSectionAndSpinCount(&mLock, 4000); }

EventLogDiskMgr::~EventLogDiskMgr() {
    if (mbLogsSetUp) {
        // The last pass writes whatever waits, whatever the gate says.
        mLastListWriteTime = 0;
        WriteFileDeleteListToDisk();
    }
    {
        CriticalSectionGuard guard(&mLock);
        mhFileList.Clear();
        mFilesToDelete.clear();
    }
    mpUserLocation = nullptr;
    DeleteCriticalSection(&mLock);
}

PropertySet* EventLogDiskMgr::GetFileList() {
    if (mhFileList.IsEmpty() || mhFileList.IsNotFound()) return nullptr;
    return mhFileList.GetObject();
}

void EventLogDiskMgr::SetupLogs(int64_t budget, const Vector<String>& logNames, const String& activeLogName) {
    // The delete list's own writer.
    const EngineFileWriter writer(EngineFileWriter::kDeleteList);
    mDiskBudget = budget;
    mpUserLocation = ResourceConcreteLocation::Find(Symbol("<User>/"));
    if (!mpUserLocation) return;
    for (const String& name : logNames) mLogNames.insert(name);
    mActiveLogFile = activeLogName + String(".estore");

    ObjCacheMgr* cache = ObjCacheMgr::spGlobalObjCache;
    if (!cache) return;
    const ResourceAddress address = mpUserLocation->GetResourceAddress().CreateChildAddress(Symbol(kFileListName));
    if (mpUserLocation->HasResource(Symbol(kFileListName))) {
        mhFileList = Handle<PropertySet>(cache->RetrieveObject(address, FileListSetType()));
        HandleObjectInfo* info = mhFileList.GetHandleObjectInfo();
        if (info && !mhFileList.IsNotFound() && mhFileList.GetObject() == nullptr) {
            // A list that does not load is replaced by an empty one.
            info->ResetLoadStatus();
            info->SetFlag(HandleObjectInfo::eNeedsLoad | HandleObjectInfo::eLoadFailed, false);
            info->SetHandleObjectPointer(FileListSetType()->New());
            if (PropertySet* set = GetFileList()) {
                set->SetKeyValue(kFileListKey, Set<String>());
                mhFileList.QuickSave();
            }
        }
    } else if (Ptr<DataStream> stream = mpUserLocation->Create(String(kFileListName), eResourceAccess_Write)) {
        stream = nullptr;
        mhFileList = Handle<PropertySet>(cache->AddCachedObject(address, FileListSetType()->New(), FileListSetType()));
        if (PropertySet* set = GetFileList()) {
            set->SetKeyValue(kFileListKey, Set<String>());
            mhFileList.QuickSave();
        }
    }
    if (GetFileList()) mbLogsSetUp = true;
}

void EventLogDiskMgr::UpdateDiskSpaceUsed() {
    if (!mbLogsSetUp) return;
    mDiskUsed = 0;
    mLogFiles.clear();
    // The event storage's own files, listed and measured by their own code.
    const EngineFileReader reader(EngineFileWriter::kEventStorage);
    for (const String& base : mLogNames) {
        for (const char* suffix : {"*.estore", "*.epage"}) {
            Set<String> names;
            StringMask mask(base + String(suffix));
            mpUserLocation->GetResourceNames(names, &mask);
            for (const String& name : names) {
                Ptr<DataStream> stream = mpUserLocation->Open(Symbol(name.c_str()), eResourceAccess_Read, ResourceOpenType(0));
                if (!stream) continue;
                const int64_t size = static_cast<int64_t>(stream->GetSize());
                mDiskUsed += size;
                mLogFiles.push_back({name, size});
            }
        }
    }
    std::stable_sort(mLogFiles.begin(), mLogFiles.end(), &ResourceCreationNameSortPred);
}

bool EventLogDiskMgr::DeleteFile(const String& name) {
    if (!mpUserLocation) return false;
    // Only the event log's own files: a listed name of any other engine file is not deleted, and the folder
    // reaches only the file of that very name (letter case aside), never one of another text that shares its
    // symbol (the preferences, the credential store, a save).
    const EngineFileWriter writer(EngineFileWriter::kEventStorage);
    return mpUserLocation->DeleteNamed(name);
}

bool EventLogDiskMgr::FreeDiskSpaceExists(const String& fileName, int64_t bytesNeeded) {
    if (!mbLogsSetUp) return false;
    for (size_t i = 0; mDiskUsed + bytesNeeded > mDiskBudget && i < mLogFiles.size();) {
        const LogFileDescriptor& entry = mLogFiles[i];
        if (entry.mName == fileName || entry.mName == mActiveLogFile) {
            ++i;
            continue;
        }
        if (FileExtensionOf(entry.mName) == String("epage") && ObjCacheMgr::spGlobalObjCache) {
            // A page still being saved must not be written after its file is gone.
            const ResourceAddress address =
                mpUserLocation->GetResourceAddress().CreateChildAddress(Symbol(entry.mName.c_str()));
            Handle<EventStoragePage> page(ObjCacheMgr::spGlobalObjCache->FindCachedObject(address));
            HandleObjectInfo* info = page.GetHandleObjectInfo();
            auto* loaded = info && !page.IsNotFound() ? static_cast<EventStoragePage*>(info->mpObject.load()) : nullptr;
            if (loaded && !loaded->mAsyncSaveJob.IsEmpty() && JobCallbacks::Get())
                JobCallbacks::Get()->Cancel(loaded->mAsyncSaveJob, 0);
        }
        if (DeleteFile(entry.mName)) {
            mDiskUsed -= entry.mSize;
            mLogFiles.erase(mLogFiles.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
    return mDiskUsed + bytesNeeded <= mDiskBudget;
}

bool EventLogDiskMgr::UpdateEntry(const String& fileName, int64_t size) {
    if (!mbLogsSetUp) return false;
    auto it = std::find_if(mLogFiles.begin(), mLogFiles.end(),
                           [&](const LogFileDescriptor& d) { return d.mName == fileName; });
    if (it != mLogFiles.end()) {
        mDiskUsed += size - it->mSize;
        LogFileDescriptor moved{it->mName, size};
        mLogFiles.erase(it);
        mLogFiles.push_back(moved);
    } else {
        mDiskUsed += size;
        mLogFiles.push_back({fileName, size});
    }
    return true;
}

bool EventLogDiskMgr::MarkForDelete(const String& fileName) {
    CriticalSectionGuard guard(&mLock);
    mFilesToDelete.insert(fileName);
    return true;
}

void EventLogDiskMgr::WriteFileDeleteListToDisk() {
    CriticalSectionGuard guard(&mLock);
    if (mFilesToDelete.empty()) return;
    const uint64_t now = TimeStamp::GetCycles();
    if (mLastListWriteTime != 0 &&
        static_cast<double>(now - mLastListWriteTime) * TimeStamp::SecondsPerCycle() <= kWriteGateSeconds)
        return;
    PropertySet* set = GetFileList();
    if (!set) return;  // the names stay pending
    Set<String> list;
    set->GetKeyValue(kFileListKey, list);
    for (const String& name : mFilesToDelete) list.insert(name);
    mFilesToDelete.clear();
    set->SetKeyValue(kFileListKey, list);
    const EngineFileWriter writer(EngineFileWriter::kDeleteList);
    mhFileList.QuickSave();
    mLastListWriteTime = now != 0 ? now : 1;
}

void EventLogDiskMgr::Update() {
    if (mbLogsSetUp) WriteFileDeleteListToDisk();
}

bool EventLogDiskMgr::IsManagedName(const String& name) const {
    const char* text = name.c_str();
    if (name.empty() || std::strchr(text, '/') || std::strchr(text, '\\') || std::strstr(text, "..")) return false;
    for (const String& base : mLogNames)
        for (const char* suffix : {"*.estore", "*.epage"})
            if (StringMask(base + String(suffix)) == name) return true;
    return false;
}

void EventLogDiskMgr::DeleteMarkedFiles() {
    if (!mbLogsSetUp) return;
    CriticalSectionGuard guard(&mLock);
    if (PropertySet* set = GetFileList()) {
        Set<String> list;
        set->GetKeyValue(kFileListKey, list);
        for (const String& name : list)
            if (IsManagedName(name)) DeleteFile(name);  // others are dropped unread
        set->SetKeyValue(kFileListKey, Set<String>());
        const EngineFileWriter writer(EngineFileWriter::kDeleteList);
        mhFileList.QuickSave();
    }
    UpdateDiskSpaceUsed();
}

bool EventLogDiskMgr::ResourceCreationNameSortPred(const LogFileDescriptor& a, const LogFileDescriptor& b) {
    const size_t la = a.mName.size();
    const size_t lb = b.mName.size();
    const int c = std::memcmp(a.mName.data(), b.mName.data(), std::min(la, lb));
    return c != 0 ? c < 0 : la < lb;
}
