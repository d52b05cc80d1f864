#pragma once

#include <atomic>
#include <cstdint>

#include "resource/ResourceConcreteLocation.h"

// When a resource is opened or created: now (0), or at the first transfer of the stream handed out (any
// other value; the stream is then a DataStreamDeferred).
enum ResourceOpenTime : int32_t {
    eResourceOpenTime_Now = 0,
    eResourceOpenTime_FirstUse = 1,
};

// Who a folder belongs to: folders and files the engine makes for the user's own data (saves, preferences)
// are private to the user (folders 0700, files 0600); shared ones are 0755 and 0666 (before the umask).
// Another game's user folder, reached through the maker's shared space, is shared but never shows that
// game's credential store or preferences.
enum ResourceFolderUse : int32_t {
    eResourceFolder_Shared = 0,
    eResourceFolder_UserData = 1,
    eResourceFolder_OtherGame = 2,
};

// A folder of the file system as the resource system sees it: reference counted (the object deletes
// itself with its last reference), one object per folder address, kept in a process-wide registry from
// Create or AddDirectory until Shutdown. The platform supplies the working kind through CreateImpl.
//
// Resource names handed to a folder are single names inside it: a name with a path separator or a NUL,
// an empty name, "." and ".." are refused.
class ResourceDirectory {
public:
    static constexpr char kMetaTypeName[] = "ResourceDirectory";

    ResourceDirectory(const ResourceDirectory&) = delete;
    ResourceDirectory& operator=(const ResourceDirectory&) = delete;

    // Re-reads the folder; the base does nothing.
    virtual void RefreshResources();
    // Deletes every resource (ascending names), going on after a failure; true when every deletion
    // succeeded, also when there was nothing to delete.
    virtual bool DeleteAllResources();
    // Adds the names of the folder's files that match the mask (all when null); true on success.
    virtual bool GetResourceNames(Set<String>& names, const StringMask* mask) = 0;
    // Adds the full paths (no final "/") of the direct sub-folders whose names match.
    virtual bool GetSubDirectories(Set<String>& paths, const StringMask* mask) = 0;
    // Adds the paths of the sub-folders at every depth whose names match (each level filtered by the
    // mask); every folder reached stays registered. False when a listing failed.
    virtual bool GetAllSubDirectories(Set<String>& paths, const StringMask* mask);
    // Whether the folder holds the name; `found` is not written by every kind.
    virtual bool HasResource(const Symbol& name, String* found) = 0;
    virtual ResourceAccessType GetAccess(const Symbol& name) = 0;
    virtual bool SetAccess(const Symbol& name, ResourceAccessType access) = 0;
    virtual bool GetResourceInfo(const Symbol& name, ResourceInfo& info) = 0;
    // The file name as listed; empty when the name is not held.
    virtual String GetResourceName(const Symbol& name) = 0;
    virtual bool DeleteResource(const Symbol& name) = 0;
    // Renames are refused: false.
    virtual bool RenameResource(const Symbol& name, const String& newName);
    // Creates (or empties) the named file and answers a stream to write it; null on failure or for a
    // refused name.
    virtual Ptr<DataStream> CreateResource(const String& name, ResourceAccessType access) = 0;
    // Copies a resource to a new name in this folder through a replacement (below): true at once when the
    // names are the same; false when the new name exists and overwrite is false, when the source cannot be
    // opened or when not every byte of it arrived (the file under the new name is then as it was). An
    // empty source gives an empty copy.
    virtual bool CopyResource(const Symbol& source, const String& newName, bool overwrite);

    // Replacing a file so that a failed or interrupted write never damages the old one: the new contents
    // go to a temporary file beside it, which is synced and only then renamed over the old one.
    // CreateReplacement makes that temporary file for the named resource (its path goes to `tempPath`):
    // null for a refused name or when it cannot be made; the base kind cannot replace files (null).
    virtual Ptr<DataStream> CreateReplacement(const String& name, String& tempPath);
    // Puts a completely written temporary file in the named resource's place and lists the name; false,
    // with the old file as it was and the temporary file removed, when that fails.
    virtual bool CommitReplacement(const String& tempPath, const String& name);
    // Removes a temporary file that will not be committed; nothing for an empty path.
    static void DiscardReplacement(const String& tempPath);
    // Writes `size` bytes of `source` from its start as the named resource through a replacement; true only
    // when every byte arrived and the file is in place, otherwise the folder is as it was.
    bool ReplaceResource(const String& name, DataStream& source, uint64_t size);
    // A stream over a listed resource; null for access 0, names not held and failed opens. Open type 1
    // creates or empties the file, 0 needs it to exist.
    virtual Ptr<DataStream> OpenResource(const Symbol& name, ResourceAccessType access,
                                         ResourceOpenType openType) = 0;
    // The same two for a name a caller wrote (from outside or not): the folder judges the text itself and
    // reaches only that text's file (letter case aside), never the file it holds under the name's symbol for
    // another text, nor an engine file's twin (ResourceConcreteLocation::MayTakeNameHeldAs): null and false.
    // Callers that judge the name first do so only for a message of their own.
    virtual Ptr<DataStream> OpenResourceNamed(const String& name, ResourceAccessType access, ResourceOpenType openType);
    virtual bool DeleteResourceNamed(const String& name);
    virtual ~ResourceDirectory();

    // Keeps the folder open until the matching ReleaseFolder, so that a batch of files of one folder is
    // reached through one open of it instead of one each. Holds nest and may come from several threads; a
    // kind without a folder to open ignores them.
    virtual void HoldFolder() {}
    virtual void ReleaseFolder() {}

    // Now: OpenResource. At first use: a deferred stream over an existing resource (null when the folder
    // cannot describe it); it opens the resource afresh for every transfer.
    Ptr<DataStream> OpenResourceAtTime(ResourceOpenTime time, const Symbol& name, ResourceAccessType access);
    // Now: CreateResource. At first use: a deferred stream that creates the resource at its first transfer
    // (at most once); it never fails at once.
    Ptr<DataStream> CreateResourceAtTime(ResourceOpenTime time, const String& name, ResourceAccessType access);

    // The folder's path as the kind received it (the POSIX kind ends it with "/").
    const String& GetPath() const { return mPath; }
    // The folder's own address: its path as a local folder.
    const ResourceAddress& GetAddress() const { return mAddress; }

    // The registered object of the folder the path names (path texts that parse to the same address give
    // the same object), else a new one from CreateImpl, registered; null when the folder cannot be opened.
    // With create, missing folders along the path are made (0700 for user data, 0755 otherwise).
    static Ptr<ResourceDirectory> Create(const String& path, bool create,
                                         ResourceFolderUse use = eResourceFolder_Shared);
    // The platform's folder object for the path; null when the folder cannot be opened.
    static Ptr<ResourceDirectory> CreateImpl(const String& path, bool create, ResourceFolderUse use);
    // The registered object with that address, or null.
    static Ptr<ResourceDirectory> FindDirectory(const ResourceAddress& address);
    // Registers the object unless one with an equal address is registered.
    static void AddDirectory(const Ptr<ResourceDirectory>& directory);
    // Drops the registry's references, last first; objects held elsewhere live on.
    static void Shutdown();
    // RefreshResources on every registered object in order.
    static void RefreshAllResources();

    // Whether the system could open the path whole (this platform: shorter than PATH_MAX, no part longer
    // than NAME_MAX). Folders along a path beyond the limits are never made.
    static bool IsWithinSystemLimits(const String& path);
    // True for a single name inside a folder: not empty, no "/" or NUL, not "." or "..".
    static bool IsSafeResourceName(const String& name);

    friend void PtrModifyRefCount(ResourceDirectory* directory, int delta);

protected:
    // The address is the path taken as a local folder (kind 2).
    explicit ResourceDirectory(const String& path);

private:
    std::atomic<int32_t> mRefCount{0};
    String mPath;
    ResourceAddress mAddress;
};

void PtrModifyRefCount(ResourceDirectory* directory, int delta);

// The concrete location over one folder object (which it keeps alive): every resource operation goes to
// the folder object.
class ResourceConcreteLocation_Directory : public ResourceConcreteLocation {
public:
    ResourceConcreteLocation_Directory(const Symbol& name, const Ptr<ResourceDirectory>& directory);

    const Ptr<ResourceDirectory>& GetDirectory() const { return mpDirectory; }
    // The folder object behind a location: a folder location's own, or that of the folder location a lazy
    // location stands for; null for every other kind.
    static ResourceDirectory* FolderOf(ResourceConcreteLocation* location);

    using ResourceConcreteLocation::GetResources;
    bool GetResources(Set<Symbol>& names, const StringMask* mask) override;
    bool GetResourceNames(Set<String>& names, const StringMask* mask) override;
    ResourceAddress GetResourceAddress() const override;
    bool HasResource(const Symbol& name) override;
    ResourceAccessType GetAccess(const Symbol& name) override;
    bool SetAccess(const Symbol& name, ResourceAccessType access) override;
    // SetAccess(name, write) for a held name; false otherwise.
    bool Lock(const Symbol& name) override;
    // Always false.
    bool Unlock(const Symbol& name) override;
    bool GetResourceInfo(const Symbol& name, ResourceInfo& info) override;
    String GetResourceName(const Symbol& name) override;
    Ptr<DataStream> Open(const Symbol& name, ResourceAccessType access, ResourceOpenType openType) override;
    bool Delete(const Symbol& name) override;
    bool Rename(const Symbol& name, const String& newName) override;
    Ptr<DataStream> InternalCreate(const String& name, ResourceAccessType access) override;

private:
    friend class ResourceFolderRoots;

    Ptr<ResourceDirectory> mpDirectory;
    // Whether the folder lies inside a writable root, as last judged (ResourceFolderRoots::IsWritableFolder):
    // the roots' generation shifted left by one, with the answer in bit 0; 0 before the first judgement.
    std::atomic<uint64_t> mWritableMemo{0};
};

// Holds the folder of the location an address lies in (ResourceDirectory::HoldFolder) while it lives;
// reaching an address of another location lets the held folder go and holds that one's instead. A location
// that is not a folder holds nothing.
class ResourceFolderHold {
public:
    ResourceFolderHold() = default;
    ~ResourceFolderHold() { Release(); }
    ResourceFolderHold(const ResourceFolderHold&) = delete;
    ResourceFolderHold& operator=(const ResourceFolderHold&) = delete;

    void Reach(const ResourceAddress& address);
    void Release();

private:
    ResourceAddress mLocation;
    Ptr<ResourceDirectory> mpDirectory;
};

class ResourceLocationFactory {
public:
    // The location registered under the name when there is one (whatever its kind and folder); otherwise
    // a new directory location over the folder object; null when the object is null.
    static Ptr<ResourceConcreteLocation> CreateDirectory(const Symbol& name, const Ptr<ResourceDirectory>& directory);
    // The same over ResourceDirectory::Create(path, create, use); null when the folder cannot be opened.
    static Ptr<ResourceConcreteLocation> CreateDirectory(const Symbol& name, const String& path, bool create,
                                                         ResourceFolderUse use = eResourceFolder_Shared);
    // The location registered under the name when there is one (the stream is then not read); otherwise
    // a new archive location over the archive the stream holds, with `mode` stored as its cache mode
    // (caching does not start here). Null when the stream holds no readable archive.
    static Ptr<ResourceConcreteLocation> CreateVHArchive(const Symbol& name, const Ptr<DataStream>& stream,
                                                         DataStreamCacheMode mode);
};
