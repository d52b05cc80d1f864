#include "resource/ResourceLogicalLocation.h"

#include <vector>

#include "foundation/threads/CriticalSection.h"
#include "jobs/JobSchedulerLock.h"
#include "resource/ResourceConcreteLocation.h"

namespace {

// Guards the member lists of every logical location (the lookup layer's last lock).
CriticalSection sLocationCriticalSection = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;

// The process-wide list of logical locations, newest at the head. Its own lock is a leaf: nothing is
// called while it is held.
CriticalSection sLocationListLock = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
ResourceLogicalLocation* sListHead = nullptr;
ResourceLogicalLocation* sListTail = nullptr;
int32_t sListCount = 0;

}  // namespace

// The count sits on a cache line of its own: lookups on every thread move it, and the entries they read
// must not share its line.
struct ResourceLogicalLocation::SetList {
    alignas(64) std::atomic<int32_t> mRefCount{1};
    alignas(64) std::vector<Ptr<SetInfo>> mEntries;
};

void PtrModifyRefCount(ResourceLogicalLocation* location, int delta) {
    location->mRefCount.fetch_add(delta, std::memory_order_relaxed);
}

void PtrModifyRefCount(ResourceLogicalLocation::SetInfo* entry, int delta) {
    std::atomic_ref<int32_t> count(entry->mRefCount);
    if (count.fetch_add(delta, std::memory_order_acq_rel) + delta == 0) delete entry;
}

ResourceLogicalLocation::ResourceLogicalLocation(const Symbol& name) : mName(name) {
    CriticalSectionGuard guard(&sLocationListLock);
    mpNextLocation = sListHead;
    if (sListHead) sListHead->mpPrevLocation = this;
    sListHead = this;
    if (!sListTail) sListTail = this;
    ++sListCount;
}

ResourceLogicalLocation::~ResourceLogicalLocation() {
    {
        CriticalSectionGuard guard(&sLocationListLock);
        // A location is linked from construction to destruction.
        if (mpPrevLocation) mpPrevLocation->mpNextLocation = mpNextLocation;
        else sListHead = mpNextLocation;
        if (mpNextLocation) mpNextLocation->mpPrevLocation = mpPrevLocation;
        else sListTail = mpPrevLocation;
        --sListCount;
        mpPrevLocation = mpNextLocation = nullptr;
    }
    CriticalSectionGuard guard(&sLocationCriticalSection);
    ReplaceSets(nullptr);
}

namespace {

// The guard of one location's snapshot pointer: held only for a load and a count, or a swap.
class SnapshotGuard {
public:
    explicit SnapshotGuard(std::atomic<bool>& flag) : mFlag(flag) {
        while (mFlag.exchange(true, std::memory_order_acquire))
            while (mFlag.load(std::memory_order_relaxed)) CpuRelax();
    }
    ~SnapshotGuard() { mFlag.store(false, std::memory_order_release); }
    SnapshotGuard(const SnapshotGuard&) = delete;
    SnapshotGuard& operator=(const SnapshotGuard&) = delete;

private:
    std::atomic<bool>& mFlag;
};

}  // namespace

ResourceLogicalLocation::SetList* ResourceLogicalLocation::AcquireSets() const {
    if (mSetCount.load(std::memory_order_acquire) == 0) return nullptr;
    SnapshotGuard guard(mSetsGuard);
    SetList* list = mpSets;
    if (list) list->mRefCount.fetch_add(1, std::memory_order_relaxed);
    return list;
}

void ResourceLogicalLocation::ReleaseSets(SetList* list) {
    if (list && list->mRefCount.fetch_sub(1, std::memory_order_acq_rel) == 1) delete list;
}

int ResourceLogicalLocation::SetListSize(const SetList* list) {
    return list ? static_cast<int>(list->mEntries.size()) : 0;
}

ResourceLogicalLocation::SetInfo* ResourceLogicalLocation::SetListEntry(const SetList* list, int index) {
    return list->mEntries[static_cast<size_t>(index)].get();
}

// Call with the location lock held.
void ResourceLogicalLocation::ReplaceSets(SetList* list) {
    if (list && list->mEntries.empty()) {
        ReleaseSets(list);
        list = nullptr;
    }
    SetList* old;
    {
        SnapshotGuard guard(mSetsGuard);
        old = mpSets;
        mpSets = list;
        mSetCount.store(list ? static_cast<int32_t>(list->mEntries.size()) : 0, std::memory_order_release);
    }
    ReleaseSets(old);
}

bool ResourceLogicalLocation::Reaches(const ResourceLogicalLocation* target) const {
    // Depth first over the member lists, each location visited once. Called under the member lock.
    std::vector<const ResourceLogicalLocation*> pending{this};
    std::vector<const ResourceLogicalLocation*> seen;
    while (!pending.empty()) {
        const ResourceLogicalLocation* at = pending.back();
        pending.pop_back();
        if (at == target) return true;
        bool visited = false;
        for (const ResourceLogicalLocation* old : seen) visited = visited || old == at;
        if (visited) continue;
        seen.push_back(at);
        if (at->mpSets)
            for (const Ptr<SetInfo>& member : at->mpSets->mEntries)
                if (member->mpLocation) pending.push_back(member->mpLocation.get());
    }
    return false;
}

void ResourceLogicalLocation::AddSet(const Symbol& setName, int priority, const Ptr<ResourceLogicalLocation>& location) {
    if (!location) return;
    {
        // A member that is this location, or holds it among its own members, would make every lookup
        // through this location go round for ever.
        CriticalSectionGuard guard(&sLocationCriticalSection);
        if (location->Reaches(this)) return;
    }
    Ptr<SetInfo> entry(new SetInfo);
    entry->mSetName = setName;
    entry->mPriority = priority;
    entry->mpLocation = location;

    CriticalSectionGuard guard(&sLocationCriticalSection);
    SetList* list = new SetList;
    if (mpSets) list->mEntries = mpSets->mEntries;
    auto at = list->mEntries.begin();
    while (at != list->mEntries.end() && (*at)->mPriority >= priority) ++at;
    list->mEntries.insert(at, entry);
    ReplaceSets(list);
}

void ResourceLogicalLocation::RemoveSet(const Symbol& setName, const Ptr<ResourceLogicalLocation>& location) {
    CriticalSectionGuard guard(&sLocationCriticalSection);
    if (!mpSets) return;
    const std::vector<Ptr<SetInfo>>& entries = mpSets->mEntries;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i]->mSetName == setName && entries[i]->mpLocation == location) {
            SetList* list = new SetList;
            list->mEntries = entries;
            list->mEntries.erase(list->mEntries.begin() + static_cast<std::ptrdiff_t>(i));
            ReplaceSets(list);
            return;
        }
    }
}

void ResourceLogicalLocation::ClearSets() {
    CriticalSectionGuard guard(&sLocationCriticalSection);
    ReplaceSets(nullptr);
}

void ResourceLogicalLocation::GetLocationStack(DCArray<Symbol>& locations, DCArray<Symbol>& sets,
                                               DCArray<int>& priorities) {
    SetList* list = AcquireSets();
    for (int i = 0; i < SetListSize(list); ++i) {
        SetInfo* entry = SetListEntry(list, i);
        locations.Push_Back(entry->mpLocation->GetName());
        sets.Push_Back(entry->mSetName);
        priorities.Push_Back(entry->mPriority);
    }
    ReleaseSets(list);
}

void ResourceLogicalLocation::Activate() {
    CriticalSectionGuard guard(&sLocationCriticalSection);
    SetList* list = AcquireSets();
    for (int i = 0; i < SetListSize(list); ++i) SetListEntry(list, i)->mpLocation->Activate();
    ReleaseSets(list);
}

void ResourceLogicalLocation::Deactivate() {
    CriticalSectionGuard guard(&sLocationCriticalSection);
    SetList* list = AcquireSets();
    for (int i = 0; i < SetListSize(list); ++i) SetListEntry(list, i)->mpLocation->Deactivate();
    ReleaseSets(list);
}

bool ResourceLogicalLocation::IsActive() {
    return false;
}

namespace {

// Asks every member of a list with `ask`, combining the answers with a logical and.
template <class Ask>
bool AskEveryMember(const std::vector<Ptr<ResourceLogicalLocation::SetInfo>>* entries, Ask ask) {
    bool result = true;
    if (entries)
        for (const Ptr<ResourceLogicalLocation::SetInfo>& entry : *entries)
            if (!ask(*entry->mpLocation)) result = false;
    return result;
}

}  // namespace

bool ResourceLogicalLocation::GetResources(Set<Symbol>& names, const StringMask* mask) {
    SetList* list = AcquireSets();
    bool result = AskEveryMember(list ? &list->mEntries : nullptr,
                                 [&](ResourceLogicalLocation& member) { return member.GetResources(names, mask); });
    ReleaseSets(list);
    return result;
}

bool ResourceLogicalLocation::GetResources(Map<Symbol, Ptr<ResourceConcreteLocation>>& holders,
                                           const StringMask* mask) {
    SetList* list = AcquireSets();
    bool result = AskEveryMember(list ? &list->mEntries : nullptr, [&](ResourceLogicalLocation& member) {
        return member.GetResources(holders, mask);
    });
    ReleaseSets(list);
    return result;
}

bool ResourceLogicalLocation::GetResources(Map<Symbol, ResourceAddress>& addresses, const StringMask* mask) {
    SetList* list = AcquireSets();
    bool result = AskEveryMember(list ? &list->mEntries : nullptr, [&](ResourceLogicalLocation& member) {
        return member.GetResources(addresses, mask);
    });
    ReleaseSets(list);
    return result;
}

bool ResourceLogicalLocation::GetResourceNames(Set<String>& names, const StringMask* mask) {
    SetList* list = AcquireSets();
    bool result = AskEveryMember(list ? &list->mEntries : nullptr, [&](ResourceLogicalLocation& member) {
        return member.GetResourceNames(names, mask);
    });
    ReleaseSets(list);
    return result;
}

Ptr<ResourceConcreteLocation> ResourceLogicalLocation::LocateResource(const Symbol& name) {
    SetList* list = AcquireSets();
    Ptr<ResourceConcreteLocation> found;
    const int count = SetListSize(list);
    for (int i = 0; i < count && !found; ++i) found = SetListEntry(list, i)->mpLocation->LocateResource(name);
    ReleaseSets(list);
    return found;
}

ResourceAddress ResourceLogicalLocation::LocateResourceAddress(const Symbol& name) {
    Ptr<ResourceConcreteLocation> holder = LocateResource(name);
    if (!holder) return ResourceAddress();
    return holder->GetResourceAddress().CreateChildAddress(name);
}

Ptr<ResourceLogicalLocation> ResourceLogicalLocation::Find(const Symbol& name) {
    CriticalSectionGuard guard(&sLocationListLock);
    for (ResourceLogicalLocation* at = sListHead; at; at = at->mpNextLocation)
        if (at->mName == name) return Ptr<ResourceLogicalLocation>(at);
    return nullptr;
}

void ResourceLogicalLocation::GetAll(Set<Symbol>& names) {
    CriticalSectionGuard guard(&sLocationListLock);
    for (ResourceLogicalLocation* at = sListHead; at; at = at->mpNextLocation) names.insert(at->mName);
}

void ResourceLogicalLocation::Shutdown() {
    // No entry may still name a location when it is deleted.
    std::vector<ResourceLogicalLocation*> all;
    {
        CriticalSectionGuard guard(&sLocationListLock);
        for (ResourceLogicalLocation* at = sListHead; at; at = at->mpNextLocation) all.push_back(at);
    }
    for (ResourceLogicalLocation* location : all) location->ClearSets();
    for (;;) {
        ResourceLogicalLocation* head;
        {
            CriticalSectionGuard guard(&sLocationListLock);
            head = sListHead;
        }
        if (!head) break;
        delete head;
    }
}
