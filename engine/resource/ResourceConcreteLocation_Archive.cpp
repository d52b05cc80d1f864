#include "resource/ResourceConcreteLocation_Archive.h"

#include <cstring>

#include "foundation/text/StringMask.h"
#include "resource/ResourceDirectory.h"

namespace {

// Archive locations in the order of creation. No lock: made, destroyed and walked on the main thread.
struct ArchiveList {
    int32_t mCount = 0;
    ResourceLocation_VHArchive* mpHead = nullptr;
    ResourceLocation_VHArchive* mpTail = nullptr;
};
ArchiveList sArchives;

}  // namespace

ResourceLocation_VHArchive::ResourceLocation_VHArchive(const Symbol& name, const String& archiveName)
    : ResourceConcreteLocation(name, eResourceLocationList_Main), mArchiveName(archiveName) {
    mpPrevArchive = sArchives.mpTail;
    if (sArchives.mpTail) sArchives.mpTail->mpNextArchive = this;
    else sArchives.mpHead = this;
    sArchives.mpTail = this;
    ++sArchives.mCount;
}

ResourceLocation_VHArchive::~ResourceLocation_VHArchive() {
    if (mpPrevArchive) mpPrevArchive->mpNextArchive = mpNextArchive;
    else sArchives.mpHead = mpNextArchive;
    if (mpNextArchive) mpNextArchive->mpPrevArchive = mpPrevArchive;
    else sArchives.mpTail = mpPrevArchive;
    mpPrevArchive = mpNextArchive = nullptr;
    --sArchives.mCount;
    StopCaching();
    mpArchive.reset();
}

ResourceLocation_VHArchive* ResourceLocation_VHArchive::GetFirstArchive() {
    return sArchives.mpHead;
}

void ResourceLocation_VHArchive::InstallArchive(std::unique_ptr<VHArchive2> archive) {
    if (mbCaching && mpArchive) mpArchive->EndCache();
    mpArchive = std::move(archive);
    if (mbCaching && mpArchive && mCacheMode != eDataStreamCache_None) mpArchive->BeginCache(mCacheMode);
}

void ResourceLocation_VHArchive::StartCaching(DataStreamCacheMode mode) {
    // The flag records the request even when the archive cannot honour it, so that the matching end
    // always reaches the archive.
    if (mpArchive) mpArchive->BeginCache(mode);
    mbCaching = true;
}

void ResourceLocation_VHArchive::StopCaching() {
    if (!mbCaching) return;
    mbCaching = false;
    if (mpArchive) mpArchive->EndCache();
}

void ResourceLocation_VHArchive::Activate() {
    mbActive = true;
    if (!mbCaching && mCacheMode != eDataStreamCache_None) StartCaching(mCacheMode);
}

void ResourceLocation_VHArchive::Deactivate() {
    mbActive = false;
    StopCaching();
}

void ResourceLocation_VHArchive::SetCachingMode(DataStreamCacheMode mode) {
    if (!mbCaching) {
        mCacheMode = mode;
        if (mode != eDataStreamCache_None) StartCaching(mode);
        return;
    }
    if (mCacheMode == eDataStreamCache_DiskAsync && mode == eDataStreamCache_DiskSync) {
        mCacheMode = mode;
        if (mpArchive) mpArchive->SyncCache();
        return;
    }
    if (mode == eDataStreamCache_None) {
        mCacheMode = mode;
        StopCaching();
    }
    // Any other change while caching runs (the same mode, memory against disk, 1 to 2) is ignored.
}

bool ResourceLocation_VHArchive::IsCaching() {
    return mbCaching && mpArchive && mpArchive->CachingInProgress();
}

bool ResourceLocation_VHArchive::GetResources(Set<Symbol>& names, const StringMask* mask) {
    if (!mpArchive) return true;
    std::lock_guard<std::mutex> guard(mNameLock);
    return mpArchive->GetResources(names, mask);
}

bool ResourceLocation_VHArchive::GetResourceNames(Set<String>& names, const StringMask* mask) {
    if (!mpArchive) return true;
    std::lock_guard<std::mutex> guard(mNameLock);
    return mpArchive->GetResourceNames(names, mask);
}

ResourceAddress ResourceLocation_VHArchive::GetResourceAddress() const {
    return mpArchive ? mpArchive->GetAddress() : ResourceAddress();
}

bool ResourceLocation_VHArchive::HasResource(const Symbol& name) {
    return mpArchive && mpArchive->HasResource(name);
}

ResourceAccessType ResourceLocation_VHArchive::GetAccess(const Symbol& name) {
    return HasResource(name) ? eResourceAccess_Read : eResourceAccess_None;
}

bool ResourceLocation_VHArchive::SetAccess(const Symbol&, ResourceAccessType) {
    return false;
}

bool ResourceLocation_VHArchive::Lock(const Symbol&) {
    return false;
}

bool ResourceLocation_VHArchive::Unlock(const Symbol&) {
    return false;
}

bool ResourceLocation_VHArchive::Delete(const Symbol&) {
    return false;
}

Ptr<DataStream> ResourceLocation_VHArchive::InternalCreate(const String&, ResourceAccessType) {
    return nullptr;
}

bool ResourceLocation_VHArchive::GetResourceInfo(const Symbol& name, ResourceInfo& info) {
    uint64_t size = 0, offset = 0, preload = 0;
    if (!mpArchive || !mpArchive->GetResourceInfo(name, size, offset, preload)) return false;
    info.mSize = size;
    info.mOffset = offset;
    info.mEntryValue = static_cast<uint32_t>(preload);
    info.mEntryValue2 = 0;
    return true;
}

String ResourceLocation_VHArchive::GetResourceName(const Symbol& name) {
    if (!mpArchive) return String();
    std::lock_guard<std::mutex> guard(mNameLock);
    return mpArchive->GetResourceName(name);
}

Ptr<DataStream> ResourceLocation_VHArchive::Open(const Symbol& name, ResourceAccessType access, ResourceOpenType) {
    if ((access & eResourceAccess_Write) != 0 || !mpArchive) return nullptr;
    return mpArchive->OpenResource(name);
}

// ---- factory and finders ----

Ptr<ResourceConcreteLocation> ResourceLocationFactory::CreateVHArchive(const Symbol& name, const Ptr<DataStream>& stream,
                                                                       DataStreamCacheMode mode) {
    if (Ptr<ResourceConcreteLocation> existing = ResourceConcreteLocation::Find(name)) return existing;
    if (!stream) return nullptr;
    std::unique_ptr<VHArchive2> archive(VHArchive2::Load(stream));
    if (!archive) return nullptr;
    // The archive's file name, as the location holding the file knows it; empty when none is known.
    String archiveName;
    const ResourceAddress& address = stream->GetResourceAddress();
    if (const ResourceAddress* locationAddress = address.GetLocationAddress())
        if (Ptr<ResourceConcreteLocation> holder = ResourceConcreteLocation::FindLocationByResourceAddress(*locationAddress))
            archiveName = holder->GetResourceName(address.GetResource());
    auto* location = new ResourceLocation_VHArchive(name, archiveName);
    location->InstallArchive(std::move(archive));
    location->StoreCacheMode(mode);
    return Ptr<ResourceConcreteLocation>(location);
}

Ptr<ResourceConcreteLocation> ResourceLocationUtil::FindArchive(const String& archiveName) {
    const size_t length = archiveName.size();
    for (ResourceLocation_VHArchive* at = ResourceLocation_VHArchive::GetFirstArchive(); at; at = at->GetNextArchive()) {
        const String& candidate = at->GetArchiveName();
        if (candidate.size() == length && std::memcmp(candidate.c_str(), archiveName.c_str(), length) == 0)
            return Ptr<ResourceConcreteLocation>(at);
    }
    return nullptr;
}

void ResourceLocationUtil::FindArchives(Set<String>& names, const StringMask& mask) {
    for (ResourceLocation_VHArchive* at = ResourceLocation_VHArchive::GetFirstArchive(); at; at = at->GetNextArchive())
        if (mask == at->GetArchiveName()) names.insert(at->GetArchiveName());
}

VHArchive2* ResourceLocationUtil::GetArchive(const Ptr<ResourceConcreteLocation>& location) {
    auto* archive = dynamic_cast<ResourceLocation_VHArchive*>(location.get());
    return archive ? archive->GetArchive() : nullptr;
}

VHArchive2* ResourceLocationUtil::UpdateArchive(const Ptr<ResourceConcreteLocation>& location,
                                                const Ptr<DataStream>& stream) {
    auto* archiveLocation = dynamic_cast<ResourceLocation_VHArchive*>(location.get());
    if (!archiveLocation || !stream) return nullptr;
    std::unique_ptr<VHArchive2> archive(VHArchive2::Load(stream));
    if (!archive) return nullptr;
    VHArchive2* installed = archive.get();
    archiveLocation->InstallArchive(std::move(archive));
    return installed;
}
