#pragma once
// One downloadable file system: a named set of files that the back end describes in a manifest, mirrored
// into a folder of its own. It checks the folder against its current manifest (by sizes, or by MD5),
// refreshes from the server in two steps (the manifest under an ETag condition and the missing contents
// into the shared temp folder, named by MD5, on the worker; the rearrangement of the folder and the
// promotion of the manifest on the main thread) and, when valid, adds its folder to the game-data
// directories as downloaded data: the framer runs none of its descriptors and loads no script from it.
#include <atomic>
#include <cstdint>

#include "containers/Map.h"
#include "eventlog/syncfs/SyncFsManifest.h"
#include "foundation/memory/Ptr.h"
#include "foundation/text/String.h"
#include "foundation/text/Symbol.h"

class ResourceConcreteLocation;
class ResourceDirectory;

namespace SyncFs {

class Manager;

class FileSystem {
public:
    static constexpr char kMetaTypeName[] = "SyncFs::FileSystem";

    // Carries the decision of PrepareRefresh (the manifest to move to) to ExecuteRefresh.
    struct RefreshContext {
        Manifest* mpManifest = nullptr;
        void Reset() { mpManifest = nullptr; }
    };

    // Reads the current and the updated manifest files of the name from the manager's meta location
    // (deleting one that cannot be read) and runs the quick check.
    FileSystem(const Ptr<ResourceDirectory>& directory, const Ptr<ResourceConcreteLocation>& location, String name,
               Manager& manager);
    ~FileSystem();
    FileSystem(const FileSystem&) = delete;
    FileSystem& operator=(const FileSystem&) = delete;

    // Valid when the manifest is, and the folder holds exactly its files at their lengths.
    bool ValidateQuick();
    // Valid when every entry's content is in the folder under its name; files no entry has are deleted,
    // files with the right content under another name are renamed.
    bool Validate();
    bool IsValid() const { return mValidity == 1; }
    void SetValid(bool valid) { mValidity = valid ? 1 : 2; }
    void CalculateHashes();
    // The folder's bytes and the temp folder's pieces that belong to either manifest.
    uint64_t GetLocalSize();

    // Worker thread: downloads the manifest and, when it needs work, the missing contents. True when
    // ExecuteRefresh should follow.
    bool PrepareRefresh(RefreshContext& context, const String& progressCallbackName);
    bool FetchNewData(Manifest& manifest, const String& progressCallbackName);
    // Main thread: switches the folder to the context's manifest and promotes the updated manifest file.
    bool ExecuteRefresh(RefreshContext& context);
    bool SwitchTo(Manifest& target);
    // Both steps on the calling thread, without progress reports.
    bool Refresh();
    // Empties the folder (contents kept in the temp folder are only unloaded); invalid. Always true.
    bool Clear();
    // Adds the folder to the game-data directories when valid.
    void RegisterMountPoint();
    // Unloads every cached object of the folder's files and of the manifest's names.
    void Unload();

    static void SetCancel(bool cancel) { sCancel.store(cancel, std::memory_order_release); }
    static bool IsCancelled() { return sCancel.load(std::memory_order_acquire); }
    // Called on the worker with each progress report of a content download (received, expected) before
    // it is answered; tests use it to act at a known point of a transfer. Null for none.
    using ProgressObserver = void (*)(uint64_t received, uint64_t expected);
    static void SetProgressObserver(ProgressObserver observer) { sProgressObserver = observer; }

    const String& GetName() const { return mName; }
    const String& GetLastError() const { return mLastError; }
    int GetValidity() const { return mValidity; }
    const Manifest& GetManifest() const { return mManifest; }
    const Manifest& GetUpdatedManifest() const { return mUpdatedManifest; }
    const Ptr<ResourceConcreteLocation>& GetLocation() const { return mpLocation; }

    // The progress record of one download, handed to the HTTP layer as its user data.
    struct CallbackInfo {
        String mCallbackName;
        uint64_t mBytesBefore = 0;
        uint64_t mFileBytes = 0;
        int64_t mAllBytes = 0;
        static bool Callback(void* record, uint64_t received, uint64_t expected);
    };

private:
    String CurrentManifestName() const { return mName + ".json"; }
    String UpdatedManifestName() const { return mName + ".updated.json"; }

    int mValidity = 0;  // 0 not decided, 1 valid, 2 invalid
    uint64_t mLocalSize = 0;
    String mName;
    Manager& mpManager;
    Manifest mManifest;
    Manifest mUpdatedManifest;
    String mLastError;
    Ptr<ResourceDirectory> mpDirectory;
    Ptr<ResourceConcreteLocation> mpLocation;
    bool mbHashesCalculated = false;
    Map<Symbol, String> mHashes;

    static inline std::atomic<bool> sCancel{false};
    static inline ProgressObserver sProgressObserver = nullptr;
};

// Moves (or copies, without deleting the source) a resource between locations. True only when every byte
// arrived; on a short copy the new resource is deleted and the source kept.
bool MoveResource(const Ptr<ResourceConcreteLocation>& from, const Symbol& name,
                  const Ptr<ResourceConcreteLocation>& to, const String& newName, bool deleteSource);
// Unloads the cached object of the name, when it is loaded and may be unloaded.
void UnloadObject(const String& name);
// Deletes the named resource when the location has it, then unloads it.
void InvalidateObject(const Ptr<ResourceConcreteLocation>& location, const String& name);

}  // namespace SyncFs
