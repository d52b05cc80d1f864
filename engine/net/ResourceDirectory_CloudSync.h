#pragma once
// The read-only directory through which the game reads one cloud location's files. It wraps the folder that
// really holds them and lets through only the files the location's records list and that are not about to be
// deleted; a file of the folder without a record (the location's own ".mft" manifest among them) is not
// there. Every write (create, delete, rename, copy to a new name, set access, open for anything but reading)
// is refused. The location record is looked up in the cloud-sync manager on first use and cached until
// RefreshCloudLocation; the manager must outlive every query. Main thread.
#include "resource/ResourceDirectory.h"

class CloudLocation;

class ResourceDirectory_CloudSync : public ResourceDirectory {
public:
    // Path: the wrapped folder's path, the location name, ".mft/". Registers itself in the folder registry.
    static Ptr<ResourceDirectory_CloudSync> Create(const Ptr<ResourceDirectory>& wrapped,
                                                   const String& locationName);

    // Cuts the directory off from its folder: every query answers as for a file that is not there.
    void Disable();
    // Forgets the cached location record; the next query looks it up and re-reads its sizes.
    void RefreshCloudLocation() { mpCloudLocation = nullptr; }
    const String& GetCloudLocationName() const { return mCloudLocationName; }
    const Ptr<ResourceDirectory>& GetWrappedDirectory() const { return mpWrappedDirectory; }

    // The records' file names (byte order) that match the mask, except those pending "delete"; names
    // already in the set stay. False without a folder or a known location.
    bool GetResourceNames(Set<String>& names, const StringMask* mask) override;
    // None: true.
    bool GetSubDirectories(Set<String>& paths, const StringMask* mask) override;
    // Whether the folder's file of that name has a record not pending "delete".
    bool HasResource(const Symbol& name, String* found) override;
    // Always read.
    ResourceAccessType GetAccess(const Symbol& name) override;
    // Always false.
    bool SetAccess(const Symbol& name, ResourceAccessType access) override;
    bool GetResourceInfo(const Symbol& name, ResourceInfo& info) override;
    String GetResourceName(const Symbol& name) override;
    // Always false.
    bool DeleteResource(const Symbol& name) override;
    // Always null.
    Ptr<DataStream> CreateResource(const String& name, ResourceAccessType access) override;
    // Replacements are writes: refused.
    Ptr<DataStream> CreateReplacement(const String& name, String& tempPath) override;
    bool CommitReplacement(const String& tempPath, const String& name) override;
    // The folder's stream of a held file, for read access and open type 0 only; null otherwise.
    Ptr<DataStream> OpenResource(const Symbol& name, ResourceAccessType access,
                                 ResourceOpenType openType) override;

    ~ResourceDirectory_CloudSync() override;

private:
    ResourceDirectory_CloudSync(const Ptr<ResourceDirectory>& wrapped, const String& locationName);
    // Finds the location in the manager and refreshes its sizes (no hashing) before caching it.
    CloudLocation* _GetCloudLocation();

    Ptr<ResourceDirectory> mpWrappedDirectory;
    String mCloudLocationName;
    CloudLocation* mpCloudLocation = nullptr;
};
