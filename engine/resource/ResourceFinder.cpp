#include "resource/ResourceFinder.h"

#include <atomic>

#include "foundation/threads/CriticalSection.h"
#include "resource/ResourceDirectory.h"
#include "resource/ResourceFolderRoots.h"
#include "resource/ResourcePatchSet.h"
#include "resource/StartupFiles.h"
#include "resource/UserFolderBudget.h"

namespace {

CriticalSection sResourceLocatorCriticalSection = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
ResourceConcreteLocation* sDefaultLocation = nullptr;
// The master location "<>": a plain pointer that takes no reference. Read without the lock; it changes only
// at start-up and shutdown.
std::atomic<ResourceLogicalLocation*> sMasterLocation{nullptr};

// Maps `source` into the logical location `space` (made when missing) through a new patch set, applied.
Ptr<ResourceLogicalLocation> EnterSpace(const Ptr<ResourceConcreteLocation>& source, const char* setName,
                                        const Symbol& space) {
    auto* set = new ResourcePatchSet();
    set->SetName(Symbol(setName));
    set->MapLocation(source->GetName(), space);
    if (!ResourceLogicalLocation::Find(space)) new ResourceLogicalLocation(space);
    set->Apply(false, false);
    return ResourceLogicalLocation::Find(space);
}


// Addresses resolve their bare-name steps through the finder (ResourceAddress::CreateResolvedAddress).
bool LocateThroughFinder(const Symbol& name, ResourceAddress* locationAddress) {
    Ptr<ResourceConcreteLocation> holder = ResourceFinder::LocateResource(name);
    if (!holder) return false;
    *locationAddress = holder->GetResourceAddress();
    return true;
}
[[maybe_unused]] const bool sHoldingLookupInstalled = (ResourceAddress::SetHoldingLocationLookup(&LocateThroughFinder), true);

}  // namespace

namespace {

// The user's own folders are where scripts may write; what they hold already counts against the disk
// budget, whatever earlier starts left there.
void EnterWritableRoot(const Ptr<ResourceConcreteLocation>& location) {
    ResourceDirectory* folder = ResourceConcreteLocation_Directory::FolderOf(location.get());
    if (folder == nullptr || !ResourceFolderRoots::Add(folder->GetPath(), ResourceFolderRoots::Use::kWrite)) return;
    UserFolderBudget::MeasureFolder(folder->GetPath());
}

}  // namespace

void ResourceFinder::InitializeUser(const Ptr<ResourceConcreteLocation>& user) {
    if (!user) return;
    EnterWritableRoot(user);
    Ptr<ResourceLogicalLocation> space = EnterSpace(user, "User Data", Symbol("<User>"));
    Ptr<ResourceLogicalLocation> master = GetMasterLocator();
    if (space && master) master->AddSet(Symbol("User"), 10000, space);
}

void ResourceFinder::InitializeTemp(const Ptr<ResourceConcreteLocation>& temp) {
    if (!temp) return;
    EnterWritableRoot(temp);
    EnterSpace(temp, "Temp Space", Symbol("<Temp>"));
}

void ResourceFinder::Initialize() {
    CriticalSectionGuard guard(&sResourceLocatorCriticalSection);
    if (!sMasterLocation.load()) sMasterLocation.store(new ResourceLogicalLocation(Symbol("<>")));
}

void ResourceFinder::Shutdown() {
    CriticalSectionGuard guard(&sResourceLocatorCriticalSection);
    sMasterLocation.store(nullptr);
    sDefaultLocation = nullptr;
}

Ptr<ResourceLogicalLocation> ResourceFinder::GetMasterLocator() {
    return Ptr<ResourceLogicalLocation>(sMasterLocation.load(std::memory_order_acquire));
}

// Location counts never delete and the master lives until the locations shut down, so the hot lookups
// (this and LocateResourceAddress) take no reference to it: a count moved by every lookup on every thread would only cost time.
namespace {

bool IsGameHolder(ResourceConcreteLocation* holder) {
    return !ResourceFolderRoots::IsWritableFolder(holder);
}

// A holder that scripts and servers write (the user's folder above all, searched first) is taken for
// anything but a start-up file: code and configuration come from the game's own sets alone. The name is
// one when its symbol is that of a start-up file looked for by name, when the writable holder keeps it
// under a start-up file's text, or when the game's own holder does (a twin of it in the writable folder
// shadows nothing).
Ptr<ResourceConcreteLocation> TakeWritableHolder(ResourceLogicalLocation& master, const Symbol& name,
                                                 Ptr<ResourceConcreteLocation> holder) {
    if (StartupFiles::IsStartupFileSymbol(name) || StartupFiles::IsStartupFileName(holder->GetResourceName(name)))
        return master.LocateResourceWhere(name, &IsGameHolder);
    Ptr<ResourceConcreteLocation> game = master.LocateResourceWhere(name, &IsGameHolder);
    if (game && StartupFiles::IsStartupFileName(game->GetResourceName(name))) return game;
    return holder;
}

}  // namespace

Ptr<ResourceConcreteLocation> ResourceFinder::LocateResource(const Symbol& name) {
    ResourceLogicalLocation* master = sMasterLocation.load(std::memory_order_acquire);
    if (!master) return nullptr;
    Ptr<ResourceConcreteLocation> holder = master->LocateResource(name);
    if (!holder || !ResourceFolderRoots::IsWritableFolder(holder.get())) return holder;
    return TakeWritableHolder(*master, name, std::move(holder));
}

bool ResourceFinder::HasValidLocation(const Symbol& name) {
    CriticalSectionGuard guard(&sResourceLocatorCriticalSection);
    return static_cast<bool>(LocateResource(name));
}

ResourceAddress ResourceFinder::LocateResourceAddress(const Symbol& name) {
    Ptr<ResourceConcreteLocation> holder = LocateResource(name);
    return holder ? holder->GetResourceAddress().CreateChildAddress(name) : ResourceAddress();
}

bool ResourceFinder::GetResources(Set<Symbol>& names, const StringMask* mask) {
    Ptr<ResourceLogicalLocation> master = GetMasterLocator();
    if (master) master->GetResources(names, mask);
    return true;
}

bool ResourceFinder::GetResourceNames(Set<String>& names, const StringMask* mask) {
    Ptr<ResourceLogicalLocation> master = GetMasterLocator();
    if (master) master->GetResourceNames(names, mask);
    return true;
}

bool ResourceFinder::GetResources(Map<Symbol, Ptr<ResourceConcreteLocation>>& holders, const StringMask* mask) {
    Ptr<ResourceLogicalLocation> master = GetMasterLocator();
    if (master) master->GetResources(holders, mask);
    return true;
}

bool ResourceFinder::GetResources(Map<Symbol, ResourceAddress>& addresses, const StringMask* mask) {
    Ptr<ResourceLogicalLocation> master = GetMasterLocator();
    if (master) master->GetResources(addresses, mask);
    return true;
}

void ResourceFinder::SetDefaultLocation(const Ptr<ResourceConcreteLocation>& location) {
    CriticalSectionGuard guard(&sResourceLocatorCriticalSection);
    sDefaultLocation = location.get();
}

Ptr<ResourceConcreteLocation> ResourceFinder::GetDefaultLocation() {
    CriticalSectionGuard guard(&sResourceLocatorCriticalSection);
    return Ptr<ResourceConcreteLocation>(sDefaultLocation);
}

void ResourceFinder::InitializeTool(const String&) {
    CriticalSectionGuard guard(&sResourceLocatorCriticalSection);
}
