#pragma once

#include <cstdint>
#include <vector>

#include "containers/Set.h"
#include "containers/Vector.h"
#include "foundation/memory/Ptr.h"
#include "foundation/text/String.h"
#include "foundation/threads/CriticalSection.h"
#include "reflection/properties/PropertySet.h"
#include "resource/HandleBase.h"

class ResourceConcreteLocation;

// Keeps the files of stored event logs in "<User>/" within a byte budget, and deletes files marked after their
// upload at the next start.
//
// It knows every storage file ("<name>*.estore") and page file ("<name>*.epage") of its log names, sorted by
// name in byte order (older sessions first; a storage before its pages). Before a storage or page is written the
// writer asks FreeDiskSpaceExists, which deletes the oldest files (never the file being written or the active
// storage) until the new one fits; after the write it books the size with UpdateEntry. Sizes and sums are 64-bit.
//
// MarkForDelete may be called from any thread; the names are written to "elfdl.prop" (key "FileList") by
// WriteFileDeleteListToDisk at most once in 30 seconds (the first pass writes at once; the time moves only when
// the list is written) and by the last pass at shutdown, and DeleteMarkedFiles deletes them at the next start.
// Only plain names (no '/', no "..") that match a managed mask are ever deleted from the list; others are
// dropped. Everything else runs on the main thread.
class EventLogDiskMgr {
public:
    struct LogFileDescriptor {
        String mName;
        int64_t mSize = 0;
    };
    static constexpr int64_t kWriteGateSeconds = 30;

    static void Initialize();
    static void Shutdown();
    static bool IsConstructed() { return spInstance != nullptr; }
    static EventLogDiskMgr* Get() { return spInstance; }

    void SetupLogs(int64_t budget, const Vector<String>& logNames, const String& activeLogName);
    void UpdateDiskSpaceUsed();
    bool FreeDiskSpaceExists(const String& fileName, int64_t bytesNeeded);
    bool UpdateEntry(const String& fileName, int64_t size);
    bool MarkForDelete(const String& fileName);
    void WriteFileDeleteListToDisk();
    void DeleteMarkedFiles();
    void Update();
    static bool ResourceCreationNameSortPred(const LogFileDescriptor& a, const LogFileDescriptor& b);

    bool IsSetUp() const { return mbLogsSetUp; }
    int64_t GetDiskUsed() const { return mDiskUsed; }
    int64_t GetDiskBudget() const { return mDiskBudget; }
    const std::vector<LogFileDescriptor>& GetLogFiles() const { return mLogFiles; }
    // Whether a listed name may be deleted: a plain name matching "<log name>*.estore" or "<log name>*.epage".
    bool IsManagedName(const String& name) const;

    EventLogDiskMgr();
    ~EventLogDiskMgr();
    EventLogDiskMgr(const EventLogDiskMgr&) = delete;
    EventLogDiskMgr& operator=(const EventLogDiskMgr&) = delete;

private:
    // The list file's property set, loaded (null when it is not available).
    PropertySet* GetFileList();
    bool DeleteFile(const String& name);

    static EventLogDiskMgr* spInstance;

    bool mbLogsSetUp = false;
    int64_t mDiskBudget = 0;
    int64_t mDiskUsed = 0;
    Ptr<ResourceConcreteLocation> mpUserLocation;
    Set<String> mLogNames;
    String mActiveLogFile;
    std::vector<LogFileDescriptor> mLogFiles;
    uint64_t mLastListWriteTime = 0;  // ticks of the last write; 0 before the first
    CriticalSection mLock;
    Set<String> mFilesToDelete;
    Handle<PropertySet> mhFileList;
};
