#pragma once
// One cloud location: a named set of files the engine keeps in step with the back end's copy (saved data,
// content patches and packs, tool data). The record holds one file record per file, the read-only directory
// through which the game reads them, and the state of the synchronization transaction running for it. It
// writes the JSON manifest (every file's hashes, size, state and action) and the request document that
// wraps it, keeps the hashes across a transaction, and applies a commit to the local files. No lock: the
// cloud-sync manager reaches it from the main thread only.
#include <atomic>
#include <cstdint>

#include "containers/Map.h"
#include "containers/Set.h"
#include "foundation/memory/Ptr.h"
#include "foundation/text/String.h"
#include "foundation/text/Symbol.h"
#include "net/NetworkCloudSyncFileManager.h"
#include "net/ResourceDirectory_CloudSync.h"
#include "resource/ResourceConcreteLocation.h"

// Progress of a location's transfers: (location, finished, bytes done, bytes in total, user data); true
// stops the running transfer.
using CloudSyncProgressFn = bool (*)(const String& location, bool finished, uint64_t done, uint64_t total,
                                     void* userData);
// The end of a transaction: (location, start flag, locked out, cancelled, local data changed, conflicts
// remain, failed, failure detail, user data).
using CloudSyncCompletionFn = void (*)(const String& location, bool newSyncSession, bool lockedOut,
                                       bool cancelled, bool localDataChanged, bool conflictsRemain,
                                       bool failed, const String& detail, void* userData);

// The callbacks of one synchronization; all null when none were given.
struct CloudSyncCallbacks {
    static constexpr char kMetaTypeName[] = "CloudSyncCallbacks";

    CloudSyncProgressFn mpProgress = nullptr;
    void* mpProgressUserData = nullptr;
    CloudSyncCompletionFn mpCompletion = nullptr;
    void* mpCompletionUserData = nullptr;
};

class CloudLocation {
public:
    static constexpr char kMetaTypeName[] = "CloudLocation";

    using CloudFileInfo = NetworkCloudSyncFileManager::CloudFileInfo;
    using FileAction = NetworkCloudSyncFileManager::CloudFileActionEnum;

    enum CloudType : int32_t {
        eCloudType_None = 0,
        eCloudType_UserDataSync = 1,
        eCloudType_UserDataStore = 2,
        eCloudType_ContentPatch = 3,
        eCloudType_ContentDLC = 4,
        eCloudType_ToolSync = 5,
    };
    // "userdatasync", "userdatastore", "contentpatch", "contentdlc", "toolsync" for 1 to 5; null otherwise.
    static const char* GetCloudTypeName(int32_t type);
    // The kind a name gives (bytes compared exactly); none for any other text.
    static CloudType GetCloudTypeFromName(const char* text, size_t length);

    enum CloudAction : int32_t {
        eCloudAction_None = 0,
        eCloudAction_Sync = 1,
        eCloudAction_Resync = 2,
        eCloudAction_Commit = 3,
    };
    static const char* const cloudActionNames[4];  // "none", "Sync", "Resync", "Commit"
    // The name of an action; "???" for any other value.
    static const char* GetCloudActionName(int32_t action);

    // Bits of mFlags.
    enum Flags : uint32_t {
        eFlag_AnswerAccepted = 0x01,  // an answer has been accepted (never cleared)
        eFlag_WorkToDo = 0x02,        // the accepted answer asks for transfers or local deletions
        eFlag_Failed = 0x04,          // the last request or answer failed
        eFlag_Transferring = 0x08,    // file transfers are running
        eFlag_TransferFailed = 0x10,  // a file transfer failed
    };

    // The names the engine keeps for itself: "cloud_save_slot_location" and "cloud_sync_test".
    static bool IsReservedName(const String& name);
    // Whether a file, location or stored name from outside is one plain path component: not empty, at most
    // 255 bytes, no "/", "\", NUL or other control byte, not "." or "..".
    static bool IsPlainName(const char* text, size_t length);
    // Whether a hash from outside is 32 hexadecimal digits.
    static bool IsHashText(const char* text, size_t length);
    // Whether a name is one of the engine's own files (ResourceConcreteLocation::IsEngineFileName, the one
    // table of them): the preferences, the credential store and its kept-aside copy, the event log's delete
    // list, event storage and its pages, cloud manifests and deletion markers, each also by a name sharing a
    // whole name's symbol. A location never lists one and no answer may name one.
    static bool IsEngineFileName(const char* text, size_t length);
    // Whether an answer may name this file: not one of the engine's files nor a start-up file (StartupFiles:
    // scripts, set descriptions, the project's preferences), and a file the location records
    // (the request listed it) or, when the location was refreshed with masks, one matching any of them.
    bool MayNameFile(const String& name) const;
    // Whether every file an answer's entry may become is the file its symbol finds
    // (ResourceConcreteLocation::MayTakeName): the file itself in the location's folder, and in the file
    // manager's working location its deletion marker and, for a kind that stages downloads, its staged
    // copy named by the server hash. Without a folder or working location a name is judged against the
    // engine's own files alone.
    bool MayTakeFileNames(const String& name, const String& serverHash, CloudType type) const;

    // The name of the location's stored manifest: the location name and ".mft".
    static String GetManifestName(const String& location);
    // The prefix of the empty file in the working location that marks a file to be deleted at commit.
    static constexpr const char* kDeletingMarkerPrefix = ResourceConcreteLocation::kCloudDeletingMarkerPrefix;

    explicit CloudLocation(const String& name = String());
    CloudLocation(const CloudLocation& other);
    CloudLocation& operator=(const CloudLocation& other);
    // Takes over the file records (the source keeps none) and copies every other field.
    CloudLocation& operator=(CloudLocation&& other);
    ~CloudLocation();

    // Appends the compact manifest document: "type", "location", "status" "success", "numfiles" (every
    // record), "conflicts" 0, "errors" 0, then "files" with one object per record, except a zero-size record
    // whose file the concrete location holds. Always true.
    bool GenerateManifestFromLocal(String& out) const;
    // Appends the request document of mAction with the manifest as "request" and raises mRequestId; false,
    // nothing written and the id kept, for action "none", kind none, a record without a state, or the start
    // flag on anything but "Sync".
    bool GenerateCloudRequest(String& out);

    // Chooses the concrete location for the kind ("<CloudUser>/" for 1 and 2, the file manager's working
    // location for 3 and 4), creates the cloud directory over the user or content directory and mounts it.
    // Other kinds, or a missing concrete location, leave no directory.
    void SetDirectories(const Ptr<ResourceDirectory>& userDirectory,
                        const Ptr<ResourceDirectory>& contentDirectory);
    // Queues the cloud directory with the resource framer as cloud content (unverified: its descriptors
    // never run) and marks the location mounted; nothing without a directory or a framer.
    void MountResourceDirectory();

    // mSavedPrevHash := mPrevHash, for every record (a "Sync" is submitted).
    void SaveHashesForCommit();
    // mPrevHash := mSavedPrevHash; "noaction" and "download" take the server hash as mHash, "delete" an
    // empty one (a "Commit" request is about to be built).
    void PrepareHashesForCommit();
    // "noaction" takes the server hash as mPrevHash, "delete" and "deleted" an empty one (a commit was
    // accepted, or a stored manifest is replayed).
    void UpdateLastSyncHashes();
    // An empty server hash for every record the server deleted (an answer was accepted).
    void ClearDeletedServerHashes();
    // Starts a new transaction at the time-source's now.
    void ResetTransaction(bool startSyncSession);
    // Whether any record's pending action is the one given.
    bool HasFileAction(FileAction action) const;

    // Stores the manifest as "<name>.mft" in "<CloudUser>/" through a temporary file renamed into place, then
    // applies the commit to the local files; the location returns to action "none". False, with the old
    // manifest and the local files as they were, when "<CloudUser>/" is missing or the manifest could not be
    // written.
    bool CommitOnClient(const String& manifest);
    // Moves staged downloads into place, deletes the files marked for deletion and removes every record's
    // marker, then logs a "success" cloud event.
    void FinishCommitOnClient();
    // Resolves every conflicting record one way; false when there are none or none was resolved.
    bool ResolveFileConflict(bool keepLocal);

    String mName;
    bool mbReservedName = false;
    Symbol mConcreteLocationName;
    int32_t mRequestId = 0;
    int32_t mServerErrorCount = 0;
    int32_t mServerConflictCount = 0;
    int32_t mCommitAttempts = 0;
    Map<String, CloudFileInfo> mFiles;
    // The masks of the last refresh; empty stands for every file of the folder.
    Set<String> mMasks;
    uint32_t mFlags = 0;
    String mLastError;
    uint64_t mTransactionStart = 0;
    uint64_t mSuspendedAt = 0;
    CloudAction mAction = eCloudAction_None;
    CloudType mType = eCloudType_None;
    Ptr<ResourceDirectory_CloudSync> mpDirectory;
    bool mbMounted = false;
    // Read by the progress report on the "HTTP" worker while the main thread may set it.
    std::atomic<bool> mbCancelled{false};
    bool mbLockedOut = false;
    bool mbLocalDataChanged = false;
    bool mbStartSyncSession = false;
    bool mbNewSyncSession = false;
    bool mbProcessAnswer = false;
    CloudSyncCallbacks mCallbacks;
    uint32_t mTransferCount = 0;
    uint64_t mTotalBytes = 0;
    // The shared deadline of the synchronization's transfers (Http::SynchronizationDeadline), set when they
    // are queued: each starts with what is left of it.
    int64_t mTransfersDeadlineMs = 0;
    // Bytes of the finished transfers; the progress report on the "HTTP" worker reads it while the main
    // thread adds a finished transfer's bytes.
    std::atomic<uint64_t> mTransferredBytes{0};
    String mRequestBody;
    // A request is posted or waits for its retry, and its answer has not been applied yet.
    bool mbRequestPending = false;

private:
    void CopyFieldsFrom(const CloudLocation& other);
};
