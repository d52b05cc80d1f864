#pragma once
// The engine-wide manager of cloud locations: the records by name, the two folders the cloud data lives in
// ("<CloudUser>/" for synchronized user data and the ".mft" manifests, "<CloudUserSpace>/" for downloaded
// content, staged downloads and deletion markers), the stored manifests, and the reader that applies an
// answer or a stored manifest to a location's file records. One instance, reached through Get; main thread.
#include <atomic>
#include <cstdint>

#include "containers/Map.h"
#include "containers/Set.h"
#include "foundation/memory/Ptr.h"
#include "foundation/text/String.h"
#include "net/CloudLocation.h"

class DataStream;
class HttpRequest;
class NetworkJsonValue;
class ResourceDirectory;

class NetworkCloudSync {
public:
    static NetworkCloudSync* Get() { return sgInstance; }
    static bool IsInitialized() { return sgInstance != nullptr; }
    // Creates the instance when there is none, then (always) finds the folders and replays the stored
    // manifests (ProcessLocalLocations).
    static void Initialize();
    // Destroys the instance; every location's cloud directory is cut off from its folder first.
    static void Shutdown();
    // Nothing to do each frame.
    void Update() {}
    // Installs (or removes) the engine's start-up, frame and shutdown steps of the cloud-sync manager and
    // the cloud file manager.
    static void InstallEngineServices(bool install = true);

    // Registers "<CloudUser>/" (the platform's user folder for the executable) and "<CloudUserSpace>/" (its
    // volatile folder and "Net/"), making the folders when missing; a location registered under either name
    // already is taken as it is. Then starts the file manager and replays every "*.mft" of "<CloudUser>/" in
    // name order: a location whose manifest is accepted is (re)made from it.
    void ProcessLocalLocations();
    // Replays one stored manifest as the commit it recorded: the records take its actions, the last
    // synchronized hashes the server's, the cloud directory is made and mounted and staged moves and
    // deletions are finished. False, with the record as the manifest left it, when there is none or it is
    // rejected.
    bool UpdateLocalFromManifestOnDisk(CloudLocation& location, const Ptr<ResourceDirectory>& userDirectory,
                                       const Ptr<ResourceDirectory>& spaceDirectory);
    // Creates or refreshes a location: a new read-only cloud directory (not mounted) and, for kinds 1, 2
    // and 5, one record per file of its folder matching any mask (every file for an empty set). A record
    // keeps the kind it has. False when the folder the kind needs is missing, or while a request of the
    // location is in flight or its transfers are queued.
    bool RefreshLocation(const String& name, CloudLocation::CloudType kind, const Set<String>& masks);
    // Forgets a location: its manifest file goes (and, for "contentdlc", its files), its cloud directory
    // serves nothing from then on. True for an unknown name; false, nothing changed, while a request of the
    // location is in flight or its transfers are queued.
    bool DeleteLocation(const String& name);
    // Queues the location's cloud directory with the resource framer as unverified cloud content and
    // marks it mounted; nothing for an unknown name or a location without a directory.
    void MountLocation(const String& name);
    // Mounts every location not mounted whose last transfers did not fail.
    void MountAll();
    // The sum of the location's file sizes, refreshed from disk; 0 for an unknown name.
    uint64_t GetSizeOfLocalData(const String& name);
    uint64_t GetSizeOfPendingSynchronizations(const String&) const { return 0; }
    // Where downloaded content patches live: the "<CloudUserSpace>/" folder's path when that is the file
    // manager's working location, else the platform's save folder, else empty.
    String _GetContentPatchPath() const;

    CloudLocation* GetLocationData(const String& name);
    const CloudLocation* GetLocationData(const String& name) const;
    bool ExistsLocation(const String& name) const { return GetLocationData(name) != nullptr; }
    // The record of the name, made (with that name) when there is none.
    CloudLocation& AddLocation(const String& name);
    Map<String, CloudLocation>& GetLocations() { return mLocations; }
    // Whether a request of the location is in flight (or waits for its retry) or its transfers are queued
    // or running: no new transaction, refresh or delete then.
    static bool IsBusy(const CloudLocation& location);

    // Refreshes the location's records from the files of its concrete location (not those pending
    // "delete_on_server"): sizes only, or with hash and state. False when the concrete location is missing.
    bool UpdateLocationData(CloudLocation& location, bool sizesOnly);

    // Validates an answer (or a stored manifest) and applies it to the location's file records; false, with
    // nothing changed, when any test fails. Names ("location", "filename", "serverhash") must be one plain
    // path component and a given server hash 32 hexadecimal digits ("unknown" for a file never answered).
    // Each name is judged by its symbol, the key its file is found by: an answer naming one symbol twice,
    // or a file whose symbol the folder holds under another text or that is an engine file's
    // (CloudLocation::MayTakeFileNames), is rejected. keepPendingOnConflict leaves a record's pending action
    // as it is where the answer says "conflict". A stored manifest (storedManifest) drops the entries of
    // the engine's own files, and of names made to share one's symbol, that older builds listed, where an
    // answer naming one is rejected.
    static bool UpdateLocalFromManifest(CloudLocation& location, const String& answer,
                                        bool keepPendingOnConflict, bool storedManifest = false);
    // The same with the text parsed already (null: it did not parse).
    static bool UpdateLocalFromManifest(CloudLocation& location, const NetworkJsonValue* answer,
                                        bool keepPendingOnConflict, bool storedManifest = false);

    // The folder the locations' manifests are kept in ("<location>.mft"): ".mft/" in the user's cloud folder
    // ("<CloudUser>/"), made when missing with `create` (the first manifest written makes it); null without
    // the user's cloud folder, or when it is missing and not to be made. No file of a server's or a script's can
    // stand there (a ".mft" name is the engine's by its text, and no script writes below such a folder), so
    // no other file shares a manifest's symbol whatever the locations are. Builds before kept the manifests
    // in "<CloudUser>/" itself: such a manifest is moved here when it is first read (MoveOldManifest).
    static Ptr<ResourceDirectory> GetManifestFolder(bool create);
    static constexpr char kManifestFolderName[] = ".mft";
    // Moves "<CloudUser>/<name>" into the manifest folder when it is there under exactly that text (one
    // already in the folder is kept, the old one deleted); true when the folder then holds the name.
    static bool MoveOldManifest(const String& name);
    // Writes the manifest text whole (through a replacement); false, with the old one kept, on failure.
    static bool WriteManifest(const String& name, const String& text);
    // The location's stored manifest text from the manifest folder; false when there is none. An empty or
    // unreadable manifest file is deleted.
    static bool GetManifestFromDisk(CloudLocation& location, String& out);
    static bool GetManifestFromDisk(const Ptr<ResourceDirectory>& directory, const String& fileName,
                                    String& out);
    // The whole stream's text up to its first NUL; false with corrupt set for a missing or empty stream or a
    // failed read.
    static bool ReadManifest(const Ptr<DataStream>& stream, String& out, bool& corrupt);

    // ---- The protocol. A transaction posts "Sync" (then "Resync" after a conflict is resolved) and "Commit"
    // requests to the back end's "cloudsync" call; each answer's per-file actions become transfers of the
    // file manager. The worker only transfers: answers, commits, records, moves and deletes run on the main
    // thread (main-thread actions, and the file manager's Update). Each transaction ends with exactly one
    // completion call, after a cloud event that carries the same detail.

    // The account sign-in the protocol needs when no token is held, which calls `done` with an empty text
    // once a token is held, else with its error text; false when it could not start. Null (the default)
    // uses the identification manager's credential upload; without that manager a request made without a
    // token fails with "No Credentials". Tests install their own.
    using CredentialUploadFn = bool (*)(void (*done)(const String& error, void* userData), void* userData);
    static void SetCredentialUpload(CredentialUploadFn upload) { spCredentialUpload = upload; }
    // Tests: a step that takes each transaction a synchronization or a conflict resolution would start, once
    // the location is known (and, for a synchronization, not busy), in place of the protocol: nothing is
    // posted, no record changes. It gets the call's arguments (keepLocal only for a resolution) and answers
    // for it; the callbacks are the caller's, for the step to report through from whichever thread it
    // chooses. Null (the default) restores the protocol.
    struct TransactionForTests {
        String mName;
        bool mbResolve = false;
        bool mbStartSyncSession = false;
        bool mbProcessAnswer = false;
        bool mbKeepLocal = false;
        CloudSyncCallbacks mCallbacks;
    };
    using TransactionStepForTests = bool (*)(const TransactionForTests& transaction);
    static void SetTransactionStepForTests(TransactionStepForTests step) {
        spTransactionStep.store(step, std::memory_order_release);
    }
    // How long a commit answered with a retryable code waits before it is posted again, on the engine clock.
    static constexpr float kRetryDelaySeconds = 1.0f;
    // A commit is posted at most this many times in a transaction.
    static constexpr int32_t kMaxCommitAttempts = 6;

    // Starts a transaction and posts its "Sync"; false when the location does not exist, a request of it is
    // in flight or its transfers are queued, or the first request could not be posted.
    bool SynchronizeLocationWithServer(const String& name, bool startSyncSession, bool processAnswer,
                                       CloudSyncCompletionFn completion, void* completionUserData,
                                       CloudSyncProgressFn progress, void* progressUserData);
    // Builds the location's next request and posts it; false when transfers run or it cannot be posted.
    bool ResyncLocationWithServer(const String& name, CloudLocation::CloudAction action, bool processAnswer,
                                  const CloudSyncCallbacks& callbacks);
    // Posts mRequestBody (first signing in when no token is held).
    bool SubmitCloudRequest(CloudLocation* location, bool processAnswer);
    // Starts the transfers and local deletions of an accepted answer.
    bool ProcessSynchronizedLocation(const String& name, const CloudSyncCallbacks& callbacks,
                                     bool commitWhenNothingWaits);
    // Ends the transaction with one completion (cancelled set); later answers and transfers report nothing.
    void CancelSync(const String& name);
    // Resolves every conflict one way and carries on.
    bool ResolveLocationConflict(const String& name, bool keepLocal, CloudSyncCompletionFn completion,
                                 void* completionUserData);

    // The file manager's callbacks of one transfer (user data: the location).
    static void FileActionCompleteCallback(NetworkCloudSyncFileManager::CloudFileInfo* info,
                                           const String& error, const String& content, void* location);
    static bool FileActionProgressCallback(NetworkCloudSyncFileManager::CloudFileInfo* info, uint64_t done,
                                           uint64_t total, void* location);

private:
    struct Submission;
    friend struct CloudSyncAnswerAction;
    friend struct CloudSyncRetryAction;
    // The HTTP completion on the worker: hands the answer to the main thread.
    static void UploadCloudSyncManifestHTTPCallback(HttpRequest* request, const void* submission);
    // Applies one answer (main thread).
    void HandleAnswer(Submission& submission);
    // The answer's outcome: commit, the next request, or the report.
    void FinishAnswer(CloudLocation& location, bool processAnswer, bool lockedOut, const String& detail);
    // Posts the same request again after kRetryDelaySeconds.
    void DeferCloudRequest(CloudLocation* location, bool processAnswer);
    // Reports a failure: the cloud event, then the progress and completion callbacks.
    static void ReportFailure(CloudLocation& location, const String& detail, bool lockedOut,
                              int32_t severity = -1);
    static void Report(CloudLocation& location, bool lockedOut, bool cancelled, bool localDataChanged,
                       bool conflictsRemain, bool failed, const String& detail);
    bool ResyncAfterResolve(const String& name, bool failed, bool lockedOut, const String& detail);
    static void ResolveCallback(const String& name, bool newSyncSession, bool lockedOut, bool cancelled,
                                bool localDataChanged, bool conflictsRemain, bool failed,
                                const String& detail, void* userData);
    static void CredentialsUploadCallback(const String& error, void* location);

    static inline CredentialUploadFn spCredentialUpload = nullptr;
    static inline std::atomic<TransactionStepForTests> spTransactionStep{nullptr};

private:
    NetworkCloudSync() = default;
    ~NetworkCloudSync();

    Map<String, CloudLocation> mLocations;
    String mVolatilePath;
    Ptr<ResourceDirectory> mpCloudUserDirectory;
    Ptr<ResourceDirectory> mpCloudUserSpaceDirectory;
    Map<String, CloudSyncCallbacks> mResolveCallbacks;

    static inline NetworkCloudSync* sgInstance = nullptr;
};
