#include "resource/ResourceDirectory.h"

#include <unistd.h>

#include <string_view>
#include <vector>

#include "foundation/threads/CriticalSection.h"
#include "resource/DataStreamDeferred.h"
#include "resource/ResourceConcreteLocation_Lazy.h"
#include "resource/ResourceFolderRoots.h"
#include "resource/UserFolderBudget.h"

namespace {

// The folder registry, in order of addition. Its lock is a leaf: no folder operation runs under it.
CriticalSection sDirectoryListLock = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
std::vector<Ptr<ResourceDirectory>>* sDirectoryList = nullptr;

std::vector<Ptr<ResourceDirectory>>& DirectoryList() {
    if (!sDirectoryList) sDirectoryList = new std::vector<Ptr<ResourceDirectory>>;
    return *sDirectoryList;
}

Ptr<ResourceDirectory> FindRegistered(const ResourceAddress& address) {
    CriticalSectionGuard guard(&sDirectoryListLock);
    for (const Ptr<ResourceDirectory>& directory : DirectoryList())
        if (directory->GetAddress() == address) return directory;
    return nullptr;
}

}  // namespace

void PtrModifyRefCount(ResourceDirectory* directory, int delta) {
    if (directory->mRefCount.fetch_add(delta, std::memory_order_acq_rel) + delta == 0) delete directory;
}

ResourceDirectory::ResourceDirectory(const String& path)
    : mPath(path), mAddress(ResourceAddress::Create(path, ResourceAddress::kFile, false)) {}

ResourceDirectory::~ResourceDirectory() = default;

bool ResourceDirectory::IsSafeResourceName(const String& name) {
    std::string_view text(name.data(), name.size());
    return !text.empty() && text != "." && text != ".." && text.find('/') == std::string_view::npos &&
           text.find('\0') == std::string_view::npos;
}

void ResourceDirectory::RefreshResources() {}

bool ResourceDirectory::DeleteAllResources() {
    Set<String> names;
    GetResourceNames(names, nullptr);
    bool result = true;
    for (const String& name : names)
        if (!DeleteResource(Symbol(name))) result = false;
    return result;
}

bool ResourceDirectory::GetAllSubDirectories(Set<String>& paths, const StringMask* mask) {
    Set<String> direct;
    if (!GetSubDirectories(direct, mask)) return false;
    bool result = true;
    for (const String& path : direct) {
        Ptr<ResourceDirectory> sub = Create(path, false);
        if (!sub) continue;
        paths.insert(sub->GetPath());
        if (!sub->GetAllSubDirectories(paths, mask)) result = false;
    }
    return result;
}

bool ResourceDirectory::RenameResource(const Symbol&, const String&) {
    return false;
}

bool ResourceDirectory::CopyResource(const Symbol& source, const String& newName, bool overwrite) {
    const Symbol target(newName);
    if (target == source) return true;
    if (HasResource(target, nullptr) && !overwrite) return false;
    Ptr<DataStream> from = OpenResource(source, eResourceAccess_Read, eResourceOpen_Existing);
    if (!from) return false;
    return ReplaceResource(newName, *from, from->GetSize());
}

Ptr<DataStream> ResourceDirectory::CreateReplacement(const String&, String&) {
    return nullptr;
}

bool ResourceDirectory::CommitReplacement(const String& tempPath, const String&) {
    DiscardReplacement(tempPath);
    return false;
}

bool ResourceDirectory::ReplaceResource(const String& name, DataStream& source, uint64_t size) {
    // Nothing is written out for a file the user's folders' budget would refuse in the end.
    if (!UserFolderBudget::MayWrite(*this, name, size)) return false;
    String tempPath;
    Ptr<DataStream> file = CreateReplacement(name, tempPath);
    if (!file) return false;
    DataStreamCopyOp op;
    op.mpDestStream = file;
    op.mSize = size;
    op.mbFinal = true;  // the last write syncs the file before it may be renamed into place
    // The whole source must arrive: a copy cut short (or a source shorter than its size) is a failure.
    const bool written = source.Copy(op) && op.mCopiedBytes == size;
    op.mpDestStream = nullptr;
    file = nullptr;
    if (!written) {
        DiscardReplacement(tempPath);
        return false;
    }
    return CommitReplacement(tempPath, name);
}

Ptr<DataStream> ResourceDirectory::OpenResourceAtTime(ResourceOpenTime time, const Symbol& name,
                                                      ResourceAccessType access) {
    if (time == eResourceOpenTime_Now) return OpenResource(name, access, eResourceOpen_Existing);
    ResourceInfo info;
    if (!GetResourceInfo(name, info)) return nullptr;
    return Ptr<DataStream>(new DataStreamDeferred(mAddress.CreateChildAddress(name), Ptr<ResourceDirectory>(this),
                                                  name, String(), access, info.mSourceType, info.mSize));
}

Ptr<DataStream> ResourceDirectory::CreateResourceAtTime(ResourceOpenTime time, const String& name,
                                                        ResourceAccessType access) {
    if (time == eResourceOpenTime_Now) return CreateResource(name, access);
    const Symbol symbol(name);
    ResourceInfo info;
    GetResourceInfo(symbol, info);  // a resource not made yet leaves the info as it was
    return Ptr<DataStream>(new DataStreamDeferred(mAddress.CreateChildAddress(symbol), Ptr<ResourceDirectory>(this),
                                                  symbol, name, access, info.mSourceType, info.mSize));
}

Ptr<ResourceDirectory> ResourceDirectory::Create(const String& path, bool create, ResourceFolderUse use) {
    // A folder's address is its absolute path: a relative path would give no address at all, and every
    // relative folder would then share the empty one.
    String absolute = path.EndsWith("/") ? path : path + "/";
    if (!absolute.StartsWith("/")) {
        char cwd[4096];
        if (!getcwd(cwd, sizeof cwd)) return nullptr;
        String base(cwd);
        if (!base.EndsWith("/")) base += '/';
        absolute = base + absolute;
    }
    const ResourceAddress address = ResourceAddress::Create(absolute, ResourceAddress::kFile, false);
    if (address.IsEmpty()) return nullptr;
    if (Ptr<ResourceDirectory> found = FindRegistered(address)) return found;
    Ptr<ResourceDirectory> made = CreateImpl(absolute, create, use);
    if (!made) return nullptr;
    CriticalSectionGuard guard(&sDirectoryListLock);
    // Another thread may have registered the same folder meanwhile: the first one stays.
    for (const Ptr<ResourceDirectory>& directory : DirectoryList())
        if (directory->GetAddress() == made->GetAddress()) return directory;
    DirectoryList().push_back(made);
    return made;
}

Ptr<ResourceDirectory> ResourceDirectory::FindDirectory(const ResourceAddress& address) {
    return FindRegistered(address);
}

void ResourceDirectory::AddDirectory(const Ptr<ResourceDirectory>& directory) {
    if (!directory) return;
    CriticalSectionGuard guard(&sDirectoryListLock);
    for (const Ptr<ResourceDirectory>& registered : DirectoryList())
        if (registered->GetAddress() == directory->GetAddress()) return;
    DirectoryList().push_back(directory);
}

void ResourceDirectory::Shutdown() {
    ResourceFolderRoots::Clear();
    // Roots entered again are measured again.
    UserFolderBudget::ForgetFolders();
    std::vector<Ptr<ResourceDirectory>> released;
    {
        CriticalSectionGuard guard(&sDirectoryListLock);
        released.swap(DirectoryList());
    }
    while (!released.empty()) released.pop_back();
}

void ResourceDirectory::RefreshAllResources() {
    std::vector<Ptr<ResourceDirectory>> all;
    {
        CriticalSectionGuard guard(&sDirectoryListLock);
        all = DirectoryList();
    }
    for (const Ptr<ResourceDirectory>& directory : all) directory->RefreshResources();
}

// ---- ResourceConcreteLocation_Directory -----------------------------------------------------------------

ResourceConcreteLocation_Directory::ResourceConcreteLocation_Directory(const Symbol& name,
                                                                       const Ptr<ResourceDirectory>& directory)
    : ResourceConcreteLocation(name, eResourceLocationList_Main), mpDirectory(directory) {}

void ResourceFolderHold::Reach(const ResourceAddress& address) {
    const ResourceAddress* location = address.GetLocationAddress();
    if (location == nullptr) {
        Release();
        return;
    }
    if (*location == mLocation && !mLocation.IsEmpty()) return;
    Release();
    mLocation = *location;
    Ptr<ResourceConcreteLocation> found = ResourceConcreteLocation::FindLocationByResourceAddress(*location);
    ResourceDirectory* folder = found ? ResourceConcreteLocation_Directory::FolderOf(found.get()) : nullptr;
    if (folder == nullptr) return;
    mpDirectory = Ptr<ResourceDirectory>(folder);
    mpDirectory->HoldFolder();
}

void ResourceFolderHold::Release() {
    if (mpDirectory) mpDirectory->ReleaseFolder();
    mpDirectory = nullptr;
    mLocation = ResourceAddress();
}

ResourceDirectory* ResourceConcreteLocation_Directory::FolderOf(ResourceConcreteLocation* location) {
    if (auto* lazy = dynamic_cast<ResourceConcreteLocation_Lazy*>(location)) location = lazy->GetTarget();
    auto* folder = dynamic_cast<ResourceConcreteLocation_Directory*>(location);
    return folder != nullptr ? folder->mpDirectory.get() : nullptr;
}

bool ResourceConcreteLocation_Directory::GetResources(Set<Symbol>& names, const StringMask* mask) {
    Set<String> texts;
    if (!mpDirectory->GetResourceNames(texts, mask)) return false;
    for (const String& text : texts) names.insert(Symbol(text));
    return true;
}

bool ResourceConcreteLocation_Directory::GetResourceNames(Set<String>& names, const StringMask* mask) {
    return mpDirectory->GetResourceNames(names, mask);
}

ResourceAddress ResourceConcreteLocation_Directory::GetResourceAddress() const {
    return mpDirectory->GetAddress();
}

bool ResourceConcreteLocation_Directory::HasResource(const Symbol& name) {
    return mpDirectory->HasResource(name, nullptr);
}

ResourceAccessType ResourceConcreteLocation_Directory::GetAccess(const Symbol& name) {
    return mpDirectory->GetAccess(name);
}

bool ResourceConcreteLocation_Directory::SetAccess(const Symbol& name, ResourceAccessType access) {
    return mpDirectory->SetAccess(name, access);
}

bool ResourceConcreteLocation_Directory::Lock(const Symbol& name) {
    return HasResource(name) && SetAccess(name, eResourceAccess_Write);
}

bool ResourceConcreteLocation_Directory::Unlock(const Symbol&) {
    return false;
}

bool ResourceConcreteLocation_Directory::GetResourceInfo(const Symbol& name, ResourceInfo& info) {
    return mpDirectory->GetResourceInfo(name, info);
}

String ResourceConcreteLocation_Directory::GetResourceName(const Symbol& name) {
    return mpDirectory->GetResourceName(name);
}

Ptr<DataStream> ResourceDirectory::OpenResourceNamed(const String& name, ResourceAccessType access,
                                                     ResourceOpenType openType) {
    const Symbol symbol(name);
    if (!IsSafeResourceName(name) || !ResourceConcreteLocation::MayTakeNameHeldAs(name, GetResourceName(symbol)))
        return nullptr;
    return OpenResource(symbol, access, openType);
}

bool ResourceDirectory::DeleteResourceNamed(const String& name) {
    const Symbol symbol(name);
    if (!IsSafeResourceName(name) || !ResourceConcreteLocation::MayTakeNameHeldAs(name, GetResourceName(symbol)))
        return false;
    return DeleteResource(symbol);
}

Ptr<DataStream> ResourceConcreteLocation_Directory::Open(const Symbol& name, ResourceAccessType access,
                                                         ResourceOpenType openType) {
    return mpDirectory->OpenResource(name, access, openType);
}

bool ResourceConcreteLocation_Directory::Delete(const Symbol& name) {
    return mpDirectory->DeleteResource(name);
}

bool ResourceConcreteLocation_Directory::Rename(const Symbol& name, const String& newName) {
    return mpDirectory->RenameResource(name, newName);
}

Ptr<DataStream> ResourceConcreteLocation_Directory::InternalCreate(const String& name, ResourceAccessType access) {
    return mpDirectory->CreateResource(name, access);
}

// ---- ResourceLocationFactory ----------------------------------------------------------------------------

Ptr<ResourceConcreteLocation> ResourceLocationFactory::CreateDirectory(const Symbol& name,
                                                                       const Ptr<ResourceDirectory>& directory) {
    if (Ptr<ResourceConcreteLocation> found = ResourceConcreteLocation::Find(name)) return found;
    if (!directory) return nullptr;
    return Ptr<ResourceConcreteLocation>(new ResourceConcreteLocation_Directory(name, directory));
}

Ptr<ResourceConcreteLocation> ResourceLocationFactory::CreateDirectory(const Symbol& name, const String& path,
                                                                       bool create, ResourceFolderUse use) {
    if (Ptr<ResourceConcreteLocation> found = ResourceConcreteLocation::Find(name)) return found;
    Ptr<ResourceDirectory> directory = ResourceDirectory::Create(path, create, use);
    if (!directory) return nullptr;
    return Ptr<ResourceConcreteLocation>(new ResourceConcreteLocation_Directory(name, directory));
}
