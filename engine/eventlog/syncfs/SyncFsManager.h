#pragma once
// The manager of the downloadable file systems: their folders ("<SyncFs>/Data/", "Temp/" and "Meta/" in the
// user folder of the executable's name + "SyncFs/"), their discovery from the meta folder, the ETags of their
// manifests (in memory only), and the queue of refresh requests. A request's first step runs on the "HTTP"
// pool's worker, its second in a later Update on the main thread; the newest request starts first.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "containers/Map.h"
#include "eventlog/syncfs/SyncFsFileSystem.h"
#include "foundation/memory/Ptr.h"
#include "foundation/text/String.h"
#include "foundation/threads/CriticalSection.h"

class ResourceConcreteLocation;
class Symbol;

namespace SyncFs {

class Manager {
public:
    struct WorkItem {
        String mName;
        String mCallbackName;
        String mProgressCallbackName;
    };

    // The request being worked on. The worker writes mbPrepared and then mbDone (release); Update reads
    // mbDone (acquire) before anything else.
    struct ActiveWorkItem {
        String mCallbackName;
        String mProgressCallbackName;
        FileSystem* mpFileSystem = nullptr;
        FileSystem::RefreshContext mContext;
        std::atomic<bool> mbDone{false};
        bool mbPrepared = false;
        Manager* mpManager = nullptr;  // the owner

        bool BeginWork(const WorkItem& item);
        static void FetchData(void* item);
        bool FinishWork();
    };

    // How long Deinitialize waits for the worker to finish an active request.
    static constexpr int kDeinitializeWaitMs = 30000;
    // Tests: another wait, so that a worker that does not come back is seen in milliseconds.
    static void SetDeinitializeWaitForTests(int milliseconds) {
        sDeinitializeWaitMs.store(milliseconds, std::memory_order_release);
    }

    Manager() {
        InitializeCriticalSection(&mLock);
        mActiveWorkItem.mpManager = this;
    }
    ~Manager();
    Manager(const Manager&) = delete;
    Manager& operator=(const Manager&) = delete;

    // Makes the folders and their locations below the user folder of the executable's name + "SyncFs/",
    // finds the file systems and mounts the valid ones.
    void Initialize();
    // The same below another root folder (ending with "/").
    void InitializeAt(const String& root);
    // Cancels the running download, waits (bounded) for an active request to finish its worker step and
    // drops it, forgets the ETags, releases the locations and deletes every file system. When the worker
    // does not come back in time nothing is released (it still reads the folders and its file system) and
    // the answer is false; a later call tries again.
    bool Deinitialize();
    bool IsInitialized() const { return static_cast<bool>(mpMetaLocation); }
    // Installs Initialize, Update and Deinitialize as the engine's steps "SyncFs::Manager::Initialize",
    // "SyncFs::Manager::Update" and "SyncFs::Manager::Deinitialize" (core/EngineServices.h); false removes
    // them. The executable calls it.
    static void InstallEngineServices(bool install = true);

    void FindAllFilesystems();
    // The file system of the name (case-sensitive), created (with its folder) when missing; null before
    // Initialize.
    FileSystem* GetOrCreateFileSystem(const String& name);
    FileSystem* FindFileSystem(const String& name) const;
    String GetManifestUrl(const String& name) const;
    String GetManifestETag(const String& name) const;
    void SetManifestETag(const String& name, const String& etag);
    // A fresh header map for one manifest request: "If-None-Match" with the stored ETag in quotes when
    // there is one, nothing else.
    Map<String, String> GetManifestHeaders(const String& name) const;
    // ETags are not kept between runs.
    void ReadETags() {}
    void WriteETags() {}
    bool IsValidFileSystem(const String& name, bool quick);
    bool IsValidFileSystemAll(bool quick);
    void RefreshFileSystem(const String& name, const String& callback, const String& progressCallback);
    void Update();
    // False (nothing done) for the file system of the active request; otherwise deletes its pieces, its
    // files and the file system, and in every case the name's two manifest files.
    bool EraseFileSystem(const String& name);
    uint64_t GetLocalSize(const String& name);
    void Cancel() { FileSystem::SetCancel(true); }
    // The 32 lower-case hexadecimal digits of the resource's MD5; empty when it cannot be opened.
    static String CalculateHash(const Ptr<ResourceConcreteLocation>& location, const Symbol& name);

    const Ptr<ResourceConcreteLocation>& GetDataLocation() const { return mpDataLocation; }
    const Ptr<ResourceConcreteLocation>& GetMetaLocation() const { return mpMetaLocation; }
    const Ptr<ResourceConcreteLocation>& GetTempLocation() const { return mpTempLocation; }
    int GetQueuedCount();
    bool IsWorking();
    // Waits until no request is in its worker step; false when the time ran out first.
    bool WaitForWorker(int timeoutMs);

    // The manifest base, normally the back end's compiled-in HTTPS host in the reserved ".invalid" domain.
    // Test support points it at a loopback server; empty restores the compiled-in one.
    static void SetManifestBaseForTests(const String& base);
    // Test support: a step that stands in for the worker's fetch (manifest request and downloads); null
    // restores the real one. Set it while no request is active.
    using FetchStep = bool (*)(FileSystem& fileSystem, FileSystem::RefreshContext& context, const String& progress);
    static void SetFetchStepForTests(FetchStep step) { sFetchStep.store(step, std::memory_order_release); }

private:
    String mDataPath;
    Ptr<ResourceConcreteLocation> mpDataLocation;
    Ptr<ResourceConcreteLocation> mpMetaLocation;
    Ptr<ResourceConcreteLocation> mpTempLocation;
    Map<String, String> mETags;
    Map<String, FileSystem*> mFileSystems;
    bool mbWorking = false;
    std::vector<WorkItem> mWorkItems;
    CriticalSection mLock;
    ActiveWorkItem mActiveWorkItem;
    // The worker's end of a step, for Deinitialize's bounded wait.
    std::mutex mDoneLock;
    std::condition_variable mDoneSignal;

    static inline std::atomic<FetchStep> sFetchStep{nullptr};
    static inline std::atomic<int> sDeinitializeWaitMs{kDeinitializeWaitMs};

    friend struct ActiveWorkItem;
};

// The one manager. It is made on first use and never destroyed by a static destructor, so no worker still
// running at process exit meets a destroyed manager; Deinitialize releases what it holds.
Manager& GetManager();

}  // namespace SyncFs
