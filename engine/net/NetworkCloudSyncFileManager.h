#pragma once
// The file work of cloud synchronization: one record per synchronized file, the actions a file can be asked
// for, and the queue that carries out uploads and downloads one at a time on the "HTTP" pool's worker. The
// queue is last in, first out: the action submitted last starts first. Completions are reported on the main
// thread during Update; the worker only transfers and leaves its results in the active item, which the main
// thread reads once the item says it is done. Also the file operations the rest of cloud synchronization
// uses: a file's content hash, refreshing a record from its file, moving and deleting resources while keeping
// the object cache in step.
#include <atomic>
#include <cstdint>
#include <vector>

#include "foundation/memory/Ptr.h"
#include "foundation/text/String.h"
#include "foundation/text/Symbol.h"
#include "foundation/threads/CriticalSection.h"
#include "net/Http.h"

class CloudLocation;
class ResourceConcreteLocation;

class NetworkCloudSyncFileManager {
public:
    enum CloudFileActionEnum : int32_t {
        eCloudFileAction_Invalid = 0,
        eCloudFileAction_NoAction = 1,
        eCloudFileAction_Upload = 2,
        eCloudFileAction_Download = 3,
        eCloudFileAction_Delete = 4,
        eCloudFileAction_Conflict = 5,
        eCloudFileAction_DeleteOnServer = 6,
        eCloudFileAction_Deleted = 7,
        eCloudFileAction_Error = 8,
    };
    static constexpr int32_t kFileActionCount = 9;
    // "invalid", "noaction", "upload", "download", "delete", "conflict", "delete_on_server", "deleted",
    // "error", by value.
    static const char* const fileActionNames[kFileActionCount];
    // The name of an action; "???" for a value outside the table.
    static const char* GetFileActionName(int32_t action);
    // The action of a name (bytes compared exactly, case counts); "invalid" for any other text.
    static CloudFileActionEnum GetFileActionFromName(const char* text, size_t length);

    // The local state of a file, from its current and last synchronized hash: 0 not determined, 1 "new",
    // 2 "changed", 3 "deleted", 4 "unchanged".
    enum CloudFileState : int32_t {
        eCloudFileState_Unknown = 0,
        eCloudFileState_New = 1,
        eCloudFileState_Changed = 2,
        eCloudFileState_Deleted = 3,
        eCloudFileState_Unchanged = 4,
    };
    // "new", "changed", "deleted", "unchanged" for 1 to 4; null otherwise.
    static const char* GetFileStateName(int32_t state);

    // The hash text of a file that has not been hashed.
    static const String kHashUnknown;

    // One synchronized file. Hashes are 32 lower-case hexadecimal digits, empty for a file that does not
    // exist, or "unknown".
    struct CloudFileInfo {
        static constexpr char kMetaTypeName[] = "NetworkCloudSyncFileManager::CloudFileInfo";

        CloudFileInfo();

        // Resolves a file in conflict towards the local or the server copy: true when it was resolved.
        // Nothing changes unless the pending action is "conflict". With a download and an upload URL the
        // kept side is transferred; with an upload URL and no server copy, keeping the server side deletes
        // the local file; with a download URL and no local copy, keeping the local side deletes the server
        // copy. The manifest action follows the new pending action, and a download starts from byte 0.
        bool ResolveConflictAction(bool keepLocal);

        String mFileName;
        String mHash;
        String mPrevHash;
        String mSavedPrevHash;
        int64_t mSize = 0;
        int64_t mPrevFileTime = 0;
        int64_t mFileTime = 0;
        int32_t mState = eCloudFileState_Unknown;
        String mServerHash;
        int64_t mServerFileTime = 0;
        int64_t mServerSize = 0;
        String mUploadURL;
        String mDownloadURL;
        String mHandlerId;
        int32_t mWorkState = 0;
        // What this file's transfer adds to its location's byte total (set when the transfer is queued).
        uint64_t mPlannedBytes = 0;
        CloudFileActionEnum mAction = eCloudFileAction_Invalid;
        // What the last answer asked for; the transfers act on it.
        CloudFileActionEnum mPendingAction = eCloudFileAction_Invalid;
    };

    // Called once when an action ends, on the main thread: error is empty on success; content is the
    // transfer's MD5 of the bytes stored or sent.
    using CompleteFunction = void (*)(CloudFileInfo* info, const String& error, const String& content,
                                      void* userData);
    // Called on the worker during a transfer with bytes done and bytes in total; true stops the transfer.
    using ProgressFunction = bool (*)(CloudFileInfo* info, uint64_t done, uint64_t total, void* userData);

    // One queued action. The record and the location must stay alive, and the record unchanged, until the
    // completion has run.
    struct WorkItem {
        CloudFileInfo* mpFileInfo = nullptr;
        CloudLocation* mpCloudLocation = nullptr;
        Symbol mLocationName;  // the concrete location that holds the location's files
        CompleteFunction mpCompleteCallback = nullptr;
        ProgressFunction mpProgressCallback = nullptr;
        void* mpUserData = nullptr;
    };

    // The action in progress and the response of its transfer.
    struct ActiveWorkItem : Http::Response {
        ActiveWorkItem();

        // Starts the item on the "HTTP" worker; false when it is refused (no such concrete location, a
        // transfer of its location failed already, a non-https URL, or the pool would not take it).
        bool BeginWork(const WorkItem& item);
        // Checks a finished download and reports the action; answers whether it succeeded.
        bool FinishWork();
        void Clear();
        static void ProcessActionWorkCallback(void* item);

        CompleteFunction mpCompleteCallback = nullptr;
        ProgressFunction mpProgressCallback = nullptr;
        void* mpUserData = nullptr;
        CloudFileInfo* mpFileInfo = nullptr;
        CloudLocation* mpCloudLocation = nullptr;
        Ptr<ResourceConcreteLocation> mpResourceLocation;
        Ptr<ResourceConcreteLocation> mpWorkingLocation;  // the manager's, taken when the work begins
        // What the worker transfers, copied from the record when the work begins.
        CloudFileActionEnum mAction = eCloudFileAction_Invalid;
        String mURL;
        String mTransferName;  // the resource stored (download) or sent (upload)
        String mExpectedHash;
        int mTransferSize = 0;
        // The worker's results, written before mbDone is stored (release); read after it is seen (acquire).
        std::atomic<bool> mbDone{false};
        bool mbSucceeded = false;
    };

    static NetworkCloudSyncFileManager* Get() { return spInstance; }
    static bool IsInitialized() { return spInstance != nullptr; }
    // Creates the manager when there is none and chooses the working location again: "<CloudUserSpace>/",
    // else "<User>/", else none. An action in progress is left to finish.
    static void Initialize();
    // Waits (bounded) for a transfer still running on the worker, then destroys the manager; queued actions
    // are dropped without their completions.
    static void Shutdown();

    // Finishes the action whose transfer ended, then starts queued actions, newest first, until one is
    // running; refused ones are reported at once. Main thread.
    void Update();
    // Appends an action to the queue; any thread.
    void SubmitFileActionForServer(CloudFileInfo* info, CloudLocation* location, const Symbol& locationName,
                                   CompleteFunction complete, ProgressFunction progress, void* userData);
    const Ptr<ResourceConcreteLocation>& GetWorkingLocation() const { return mpWorkingLocation; }
    bool IsBusy() const { return mbBusy; }
    size_t GetQueuedCount();

    // The resource name a download of the record is stored under in the working location for a location
    // kind: "<serverhash>_<file>" for "userdatasync", "contentpatch" and "toolsync", the file name for
    // "contentdlc", empty for kinds that download nothing.
    static String GetDownloadName(const CloudFileInfo& info, int32_t locationType);
    // The MD5 of a resource's bytes as 32 lower-case hexadecimal digits; empty when it cannot be opened.
    static String CalculateHash(const String& name, Ptr<ResourceConcreteLocation> location);
    // The hash read block. A read that delivers no byte ends the data.
    static constexpr uint32_t kHashReadBlock = 1024;
    // Refreshes the record from its file: hash and state unless skipHash, then the size; file times 0.
    static void UpdateFileData(CloudFileInfo* info, Ptr<ResourceConcreteLocation> location, bool skipHash);
    // Copies a resource to a new name in another location, unloading an object cached under the new name;
    // with deleteSource the source is deleted once every byte has arrived. False, with the source kept, when
    // a stream cannot be opened or made, the copy falls short, or a cached object cannot be unloaded.
    static bool MoveResource(Ptr<ResourceConcreteLocation> from, const Symbol& name,
                             Ptr<ResourceConcreteLocation> to, const String& newName, bool deleteSource);
    // Deletes a resource, through the object cache when an object of that name is cached; false, deleting
    // nothing, for a name the location may not take (ResourceConcreteLocation::MayTakeName).
    static bool DeleteResource(Ptr<ResourceConcreteLocation> location, const String& name);
    static void DeleteAllResources(Ptr<ResourceConcreteLocation> location);

    // How long Shutdown waits for a running transfer.
    static constexpr int kShutdownWaitMilliseconds = 15000;

private:
    NetworkCloudSyncFileManager();
    ~NetworkCloudSyncFileManager();

    bool mbBusy = false;
    std::vector<WorkItem> mQueue;
    CriticalSection mLock;
    ActiveWorkItem mActiveItem;
    Ptr<ResourceConcreteLocation> mpWorkingLocation;

    static inline NetworkCloudSyncFileManager* spInstance = nullptr;
};
