#include "resource/ResourceFramer.h"

#include <cstdio>
#include <vector>

#include "foundation/text/StringMask.h"
#include "resource/ResourceConcreteLocation.h"
#include "resource/ResourceDirectory.h"
#include "resource/ResourceFolderRoots.h"
#include "resource/ResourcePatchSet.h"
#include "resource/ResourceShippedLocations.h"

void ResourceFramer::ResourceLocationConfiguration::InternalGetMetaClassDescription(MetaClassDescription*) {}

void ResourceFramer::Initialize() {
    if (spInstance) return;
    spInstance = new ResourceFramer();
}

void ResourceFramer::Shutdown() {
    delete spInstance;
    spInstance = nullptr;
}

bool ResourceFramer::QueueGameDataDirectory(const String& path, FolderOrigin origin, bool verified) {
    if (!spInstance) return false;
    Ptr<ResourceDirectory> directory = ResourceDirectory::Create(path, false);
    if (!directory) return false;
    spInstance->QueueGameDataDirectory(directory, origin, verified);
    return true;
}

void ResourceFramer::QueueGameDataDirectory(const Ptr<ResourceDirectory>& directory, FolderOrigin origin,
                                            bool verified) {
    if (!directory) return;
    const String& path = directory->GetPath();
    // The engine's own game-data folders are where the game's data may reach; a folder a script added
    // was checked against them when it was named.
    if (origin != FolderOrigin::kShippedScript) ResourceFolderRoots::Add(path, ResourceFolderRoots::Use::kRead);
    // A folder a script or a server writes (the user's, the temporary one and all below them) is never
    // shipped data: a script adding one mounts downloaded content, whose descriptors do not run unverified.
    else if (ResourceFolderRoots::IsUnderWritableRoot(path))
        origin = FolderOrigin::kDownloaded;
    auto [it, added] =
        mGameDataDirectories.emplace(std::string(path.c_str(), path.size()), QueuedFolder{directory, origin, verified});
    if (added) return;
    // Queued again before the next construction: the folder keeps the stronger standing of the two (a
    // platform or shipped-script origin over a downloaded one; verified once verified).
    QueuedFolder& queued = it->second;
    if (RunsDescriptors(origin, false) && !RunsDescriptors(queued.mOrigin, false)) queued.mOrigin = origin;
    queued.mbVerified = queued.mbVerified || verified;
}

namespace {

// One descriptor to run: its folder's path as the framer hands it to the descriptor, its file name and
// the mount point it is loaded from.
struct Descriptor {
    String mFolder;
    String mFile;
    Symbol mLocation;
};

// Mount-point names tried for one folder before it is given up.
constexpr int kMountPointAttempts = 64;

String MountPointName(uint32_t number) {
    char text[48];
    std::snprintf(text, sizeof(text), "<GameDataMountPoint%u>/", number);
    return String(text);
}

// The folder path as descriptors see it: back slashes become "/", the case stays (the bootstrap opens
// this folder, and on a case-sensitive file system another case names another folder).
String DescriptorFolder(const String& path) {
    String folder = path;
    folder.ReplaceAllOccurrences("\\", "/");
    if (folder.empty() || folder[folder.size() - 1] != '/') folder += "/";
    return folder;
}

// Whether the location registered under the mount point's name is the one over this folder (a location
// of that name made by other means keeps the name, and this folder is then not mounted there).
bool IsMountOf(const Ptr<ResourceConcreteLocation>& location, const Ptr<ResourceDirectory>& directory) {
    auto* folder = dynamic_cast<ResourceConcreteLocation_Directory*>(location.get());
    return folder && folder->GetDirectory().get() == directory.get();
}

}  // namespace

bool ResourceFramer::ConstructResourceSystemFromGameDataDirectories() {
    // Descriptors by file name in byte order; equal names in the order their folders were visited
    // (a multimap inserts equal keys after the ones present).
    std::multimap<std::string, Descriptor> descriptors;
    const StringMask mask(GetResourceDescriptorMask());

    for (const auto& [path, queued] : mGameDataDirectories) {
        Set<String> names;
        queued.mpDirectory->GetResourceNames(names, &mask);
        // A folder whose descriptors run is mounted by them; downloaded or cloud content that is not
        // verified holds none that run (a SyncFs file system holds no "_res" name at all), and is mounted
        // as data all the same.
        const bool runs = RunsDescriptors(queued.mOrigin, queued.mbVerified);
        if (names.empty() && runs) continue;

        // A mount-point name that another location already holds is passed over: the folder takes the
        // next free number, so its descriptors still run.
        Symbol mountPoint;
        Ptr<ResourceConcreteLocation> location;
        for (int attempt = 0; attempt < kMountPointAttempts; ++attempt) {
            mountPoint = Symbol(MountPointName(mMountPointCounter++));
            location = ResourceLocationFactory::CreateDirectory(mountPoint, queued.mpDirectory);
            if (!location || IsMountOf(location, queued.mpDirectory)) break;
        }
        if (!IsMountOf(location, queued.mpDirectory)) continue;
        if (!runs) continue;

        // The game's scripts load from shipped locations alone.
        ResourceShippedLocations::Add(mountPoint, 0);
        mShippedFolders.insert(std::string(path));
        const String folder = DescriptorFolder(queued.mpDirectory->GetPath());
        for (const String& name : names) {
            if (name.Extension() != String("lua")) continue;
            descriptors.emplace(std::string(name.c_str(), name.size()), Descriptor{folder, name, mountPoint});
        }
    }
    mGameDataDirectories.clear();

    ScriptHost* host = spScriptHost;
    bool started = false;
    if (host && !host->IsRunning()) {
        host->Start();
        started = true;
    }
    if (host) {
        host->RunBootstrap();
        for (const auto& [name, descriptor] : descriptors)
            host->RunDescriptor(descriptor.mFolder, descriptor.mFile, descriptor.mLocation);
    }

    // The sets still waiting now get another chance once the assembly has made their locations; sets
    // that become pending during the assembly wait for a later construction.
    std::vector<Ptr<ResourcePatchSet>> pending;
    ResourcePatchSet::GetPendingSets(pending);
    if (host) host->AssembleResources();
    for (const Ptr<ResourcePatchSet>& set : pending) set->Apply(true, true);

    if (started) host->Stop();
    return true;
}

bool ResourceFramer::IsShippedFolder(const ResourceDirectory& directory) const {
    const String& path = directory.GetPath();
    return mShippedFolders.count(std::string(path.c_str(), path.size())) != 0;
}

void ResourceFramer::PushResourceLocationConfiguration(const ResourceLocationConfiguration& configuration) {
    // A full array grows by the larger of 10 and its count.
    const int count = mConfigurations.GetSize();
    if (count == mConfigurations.mCapacity && !mConfigurations.Resize(count > 10 ? count : 10)) return;
    mConfigurations.Push_Back(configuration);
}

const ResourceFramer::ResourceLocationConfiguration* ResourceFramer::GetResourceLocationConfiguration(
    const String& name) const {
    for (int i = 0; i < mConfigurations.GetSize(); ++i)
        if (mConfigurations[i].mName.IsEquivalentTo(std::string_view(name.c_str(), name.size())))
            return &mConfigurations[i];
    return nullptr;
}
