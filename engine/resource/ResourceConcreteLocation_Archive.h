#pragma once

#include <memory>
#include <mutex>

#include "resource/ResourceConcreteLocation.h"
#include "stream/VHArchive2.h"

// A read-only concrete location over one resource archive (VHArchive2). Lookups and listings come from
// the archive's entry table; Open answers windows of the archive's data. Nothing can be written: every
// writing operation fails. The location also decides when the archive's stored bytes are cached:
//
//   caching starts with Activate (when a cache mode other than -1 is stored) or with SetCachingMode
//   (any mode other than -1, active or not), and ends with Deactivate, SetCachingMode(-1) or
//   destruction. While it runs, the only change of mode is from 2 (disk, filled in the background) to
//   1 (disk, filled at once), which completes the filling.
//
// Every archive location also sits in a process-wide list, in the order of creation, through which
// ResourceLocationUtil finds archives by their file name. That list has no lock: archive locations are
// made and destroyed on the main thread, and the finders must not run meanwhile. Lookups and reads may
// come from any thread; the archive reads names through one page buffer, so the name operations (names,
// masked listings) take the location's name lock.
class ResourceLocation_VHArchive : public ResourceConcreteLocation {
public:
    static constexpr char kMetaTypeName[] = "ResourceLocation_VHArchive";

    // Joins the registry (list 1) and the archive list with no archive installed; the factory installs
    // the archive and the cache mode.
    ResourceLocation_VHArchive(const Symbol& name, const String& archiveName);
    ~ResourceLocation_VHArchive() override;

    void Activate() override;
    void Deactivate() override;
    bool IsActive() override { return mbActive; }

    using ResourceConcreteLocation::GetResources;
    bool GetResources(Set<Symbol>& names, const StringMask* mask) override;
    bool GetResourceNames(Set<String>& names, const StringMask* mask) override;
    ResourceAddress GetResourceAddress() const override;
    bool HasResource(const Symbol& name) override;
    // Read (1) for a held name, otherwise none.
    ResourceAccessType GetAccess(const Symbol& name) override;
    bool SetAccess(const Symbol& name, ResourceAccessType access) override;
    bool Lock(const Symbol& name) override;
    bool Unlock(const Symbol& name) override;
    // Size and offset of the entry; the entry's preload size as mEntryValue.
    bool GetResourceInfo(const Symbol& name, ResourceInfo& info) override;
    String GetResourceName(const Symbol& name) override;
    // Null when the access asks for writing or the name is not held.
    Ptr<DataStream> Open(const Symbol& name, ResourceAccessType access, ResourceOpenType openType) override;
    bool Delete(const Symbol& name) override;
    void SetCachingMode(DataStreamCacheMode mode) override;
    // The caching flag is set and the archive's disk copy is still being filled.
    bool IsCaching() override;
    Ptr<DataStream> InternalCreate(const String& name, ResourceAccessType access) override;

    VHArchive2* GetArchive() const { return mpArchive.get(); }
    const String& GetArchiveName() const { return mArchiveName; }
    DataStreamCacheMode GetCacheMode() const { return mCacheMode; }
    // Whether caching was started and not ended (whatever the archive made of the request).
    bool IsCachingStarted() const { return mbCaching; }

    // Replaces the archive (the old one is deleted); the flags and the cache mode stay as they are. While
    // caching runs it is ended on the old archive and begun on the new one in the stored mode, so that
    // no cache request outlives the archive that made it.
    void InstallArchive(std::unique_ptr<VHArchive2> archive);
    // Stores the mode in which caching will start; starts nothing.
    void StoreCacheMode(DataStreamCacheMode mode) { mCacheMode = mode; }

    // The first archive location, in the order of creation; walk on with GetNextArchive.
    static ResourceLocation_VHArchive* GetFirstArchive();
    ResourceLocation_VHArchive* GetNextArchive() const { return mpNextArchive; }

private:
    void StartCaching(DataStreamCacheMode mode);
    void StopCaching();

    ResourceLocation_VHArchive* mpPrevArchive = nullptr;
    ResourceLocation_VHArchive* mpNextArchive = nullptr;
    std::unique_ptr<VHArchive2> mpArchive;
    String mArchiveName;
    bool mbActive = false;
    bool mbCaching = false;
    DataStreamCacheMode mCacheMode = eDataStreamCache_None;
    // Serialises the archive's name-page reads.
    std::mutex mNameLock;
};
