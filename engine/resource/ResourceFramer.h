#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "containers/DCArray.h"
#include "containers/Set.h"
#include "foundation/memory/Ptr.h"
#include "foundation/text/String.h"
#include "foundation/text/Symbol.h"

class MetaClassDescription;
class ResourceDirectory;

// Builds the resource locations of the game-data folders. Folders are queued first; a construction then
// gives every queued folder that holds resource descriptors ("_res*" names, Lua files when the extension
// is exactly "lua") a concrete location of its own, "<GameDataMountPoint<n>>/", runs the resource
// bootstrap and the descriptors through the installed script host, lets the bootstrap assemble the
// described resource sets, and finally applies the patch sets that were pending before the assembly.
//
// Descriptors are code. A queued folder records who queued it: the platform's game-data folders and
// folders queued by shipped scripts are shipped data, so their mount points enter the shipped locations
// and their descriptors run; a downloaded or cloud folder is mounted, but its descriptors run only when
// its service queued it as verified.
//
// The framer has no lock: queuing, configurations and constructions belong to the main thread.
class ResourceFramer {
public:
    // Who queued a game-data folder.
    enum class FolderOrigin : int {
        kPlatform = 0,       // the application's own game-data folders
        kShippedScript = 1,  // a folder a shipped script added at run time
        kDownloaded = 2,     // downloadable content
        kCloud = 3,          // content a cloud service mounted
    };

    // The engine's copy of one resource-set description of the bootstrap, field by field named after
    // the description table's keys.
    struct ResourceLocationConfiguration {
        static constexpr char kMetaTypeName[] = "ResourceFramer::ResourceLocationConfiguration";

        String mName;
        String mSetName;
        String mDescriptionFilenameOverride;
        String mLogicalName;
        String mLogicalDestination;
        int32_t mPriority = 0;
        String mLocalDir;
        String mEnableMode;
        String mVersion;
        int32_t mDescriptionPriority = 0;
        String mGameDataName;
        int32_t mGameDataPriority = 0;
        String mGameDataEnableMode;
        bool mLocalDirIncludeBase = false;
        bool mLocalDirRecurse = false;
        Set<String> mLocalDirIncludeOnly;
        Set<String> mLocalDirExclude;
        Set<String> mGameDataArchives;

        // Construction, copy and destruction only; no reflected members.
        static void InternalGetMetaClassDescription(MetaClassDescription* description);
    };

    // The script side of a construction. The script runtime installs its implementation; without one a
    // construction mounts the folders and applies the pending sets but runs no script.
    class ScriptHost {
    public:
        virtual ~ScriptHost() = default;
        virtual bool IsRunning() = 0;
        // Starts a runtime for one construction, and stops it again.
        virtual void Start() = 0;
        virtual void Stop() = 0;
        // Runs the resource bootstrap text.
        virtual void RunBootstrap() = 0;
        // Sets the descriptor's globals (folder path, file name, registration on) through the script
        // API, then loads and runs the file from that one location. Failures stay inside.
        virtual void RunDescriptor(const String& folder, const String& file, const Symbol& location) = 0;
        // Calls the global AssembleResources.
        virtual void AssembleResources() = 0;
    };
    static void SetScriptHost(ScriptHost* host) { spScriptHost = host; }
    static ScriptHost* GetScriptHost() { return spScriptHost; }

    // Makes the framer (the platform object queues the game-data folders).
    static void Initialize();
    static void Shutdown();
    static ResourceFramer* Get() { return spInstance; }

    // "_res*".
    static const char* GetResourceDescriptorMask() { return "_res*"; }

    // Queues the folder at path for the next construction. False without a framer or when the folder
    // cannot be opened; true (nothing added) when it is queued already.
    static bool QueueGameDataDirectory(const String& path, FolderOrigin origin, bool verified = false);
    void QueueGameDataDirectory(const Ptr<ResourceDirectory>& directory, FolderOrigin origin, bool verified = false);
    int GetNumQueuedGameDataDirectories() const { return static_cast<int>(mGameDataDirectories.size()); }

    // One construction over the folders queued since the previous one. Always true.
    bool ConstructResourceSystemFromGameDataDirectories();

    // Appends a copy.
    void PushResourceLocationConfiguration(const ResourceLocationConfiguration& configuration);
    // The first configuration whose name equals the text without regard to case, or null.
    const ResourceLocationConfiguration* GetResourceLocationConfiguration(const String& name) const;
    const DCArray<ResourceLocationConfiguration>& GetConfigurations() const { return mConfigurations; }

    // The number the next mount point receives; never reset while the framer lives.
    uint32_t GetMountPointCounter() const { return mMountPointCounter; }

    // Whether the folder was mounted as shipped game data by a construction (a location a script makes
    // over it is then shipped too).
    bool IsShippedFolder(const ResourceDirectory& directory) const;

    // Whether descriptors of a folder from that origin run.
    static bool RunsDescriptors(FolderOrigin origin, bool verified) {
        return origin == FolderOrigin::kPlatform || origin == FolderOrigin::kShippedScript || verified;
    }

private:
    ResourceFramer() = default;

    struct QueuedFolder {
        Ptr<ResourceDirectory> mpDirectory;
        FolderOrigin mOrigin = FolderOrigin::kPlatform;
        bool mbVerified = false;
    };

    // Queued folders by path (visited in byte order of their paths), without repeats.
    std::map<std::string, QueuedFolder> mGameDataDirectories;
    // Paths of the folders mounted as shipped game data.
    std::set<std::string> mShippedFolders;
    DCArray<ResourceLocationConfiguration> mConfigurations;
    uint32_t mMountPointCounter = 0;

    static inline ResourceFramer* spInstance = nullptr;
    static inline ScriptHost* spScriptHost = nullptr;
};
