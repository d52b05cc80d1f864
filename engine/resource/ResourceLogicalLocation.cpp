#include "resource/ResourceLogicalLocation.h"

#include <vector>

#include "foundation/threads/CriticalSection.h"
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

// What lookups read of the member entries: immutable once published. It copies what readers need (no
// references), so freeing it later touches nothing else: the entries and their references to the members
// are released by the writer at once.
struct ResourceLogicalLocation::SetList {
    struct Member {
        ResourceLogicalLocation* mpLocation;
        Symbol mSetName;
        int32_t mPriority;
    };
    std::vector<Member> mMembers;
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
    ReplaceSets({});
}

// Call with the location lock held. Readers that loaded the old list keep it until their sections close;
// the old entries go at once.
void ResourceLogicalLocation::ReplaceSets(std::vector<Ptr<SetInfo>> entries) {
    SetList* list = nullptr;
    if (!entries.empty()) {
        list = new SetList;
        list->mMembers.reserve(entries.size());
        for (const Ptr<SetInfo>& entry : entries)
            list->mMembers.push_back({entry->mpLocation.get(), entry->mSetName, entry->mPriority});
    }
    mSetCount.store(static_cast<int32_t>(entries.size()), std::memory_order_release);
    SetList* old = mpSets.exchange(list, std::memory_order_seq_cst);
    mEntries.swap(entries);
    EpochReclaim::Retire(old);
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
        for (const Ptr<SetInfo>& member : at->mEntries)
            if (member->mpLocation) pending.push_back(member->mpLocation.get());
    }
    return false;
}

void ResourceLogicalLocation::AddSet(const Symbol& setName, int priority, const Ptr<ResourceLogicalLocation>& location) {
    if (!location) return;
    Ptr<SetInfo> entry(new SetInfo);
    entry->mSetName = setName;
    entry->mPriority = priority;
    entry->mpLocation = location;

    CriticalSectionGuard guard(&sLocationCriticalSection);
    // A member that is this location, or holds it among its own members, would make every lookup through
    // this location go round for ever. Checked under the same lock as the insertion, so two additions
    // cannot close a loop between them.
    if (location->Reaches(this)) return;
    std::vector<Ptr<SetInfo>> entries = mEntries;
    auto at = entries.begin();
    while (at != entries.end() && (*at)->mPriority >= priority) ++at;
    entries.insert(at, entry);
    ReplaceSets(std::move(entries));
}

void ResourceLogicalLocation::RemoveSet(const Symbol& setName, const Ptr<ResourceLogicalLocation>& location) {
    CriticalSectionGuard guard(&sLocationCriticalSection);
    for (size_t i = 0; i < mEntries.size(); ++i) {
        if (mEntries[i]->mSetName == setName && mEntries[i]->mpLocation == location) {
            std::vector<Ptr<SetInfo>> rest = mEntries;
            rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(i));
            ReplaceSets(std::move(rest));
            return;
        }
    }
}

void ResourceLogicalLocation::ClearSets() {
    CriticalSectionGuard guard(&sLocationCriticalSection);
    ReplaceSets({});
}

void ResourceLogicalLocation::GetLocationStack(DCArray<Symbol>& locations, DCArray<Symbol>& sets,
                                               DCArray<int>& priorities) {
    EpochReclaim::ReadSection section;
    if (const SetList* list = mpSets.load(std::memory_order_seq_cst)) {
        for (const SetList::Member& member : list->mMembers) {
            locations.Push_Back(member.mpLocation->GetName());
            sets.Push_Back(member.mSetName);
            priorities.Push_Back(member.mPriority);
        }
    }
}

namespace {

// Asks every member of the location's current list with `ask`, combining the answers with a logical and.
// The read section keeps the list valid even when a member changes this location's members meanwhile.
template <class Ask>
bool AskEveryMember(const std::atomic<ResourceLogicalLocation::SetList*>& sets, Ask ask) {
    EpochReclaim::ReadSection section;
    bool result = true;
    if (const ResourceLogicalLocation::SetList* list = sets.load(std::memory_order_seq_cst))
        for (const ResourceLogicalLocation::SetList::Member& member : list->mMembers)
            if (!ask(*member.mpLocation)) result = false;
    return result;
}

}  // namespace

void ResourceLogicalLocation::Activate() {
    CriticalSectionGuard guard(&sLocationCriticalSection);
    AskEveryMember(mpSets, [](ResourceLogicalLocation& member) {
        member.Activate();
        return true;
    });
}

void ResourceLogicalLocation::Deactivate() {
    CriticalSectionGuard guard(&sLocationCriticalSection);
    AskEveryMember(mpSets, [](ResourceLogicalLocation& member) {
        member.Deactivate();
        return true;
    });
}

bool ResourceLogicalLocation::IsActive() {
    return false;
}

bool ResourceLogicalLocation::GetResources(Set<Symbol>& names, const StringMask* mask) {
    return AskEveryMember(mpSets, [&](ResourceLogicalLocation& member) { return member.GetResources(names, mask); });
}

bool ResourceLogicalLocation::GetResources(Map<Symbol, Ptr<ResourceConcreteLocation>>& holders,
                                           const StringMask* mask) {
    return AskEveryMember(mpSets,
                          [&](ResourceLogicalLocation& member) { return member.GetResources(holders, mask); });
}

bool ResourceLogicalLocation::GetResources(Map<Symbol, ResourceAddress>& addresses, const StringMask* mask) {
    return AskEveryMember(mpSets,
                          [&](ResourceLogicalLocation& member) { return member.GetResources(addresses, mask); });
}

bool ResourceLogicalLocation::GetResourceNames(Set<String>& names, const StringMask* mask) {
    return AskEveryMember(mpSets,
                          [&](ResourceLogicalLocation& member) { return member.GetResourceNames(names, mask); });
}

// The hit path: one read section (a store to this thread's own slot), one list load, one virtual call per
// member until the first hit. The holder's pointer is moved up, never copied, so its count moves once.
void ResourceLogicalLocation::LocateInSets(const Symbol& name, Ptr<ResourceConcreteLocation>& found) {
    EpochReclaim::ReadSection section;
    const SetList* list = mpSets.load(std::memory_order_seq_cst);
    if (!list) return;
    for (const SetList::Member& member : list->mMembers) {
        Ptr<ResourceConcreteLocation> hit = member.mpLocation->LocateResource(name);
        if (hit) {
            found.swap(hit);
            return;
        }
    }
}

Ptr<ResourceConcreteLocation> ResourceLogicalLocation::LocateResource(const Symbol& name) {
    Ptr<ResourceConcreteLocation> found;
    if (HasSets()) LocateInSets(name, found);
    return found;
}

void ResourceLogicalLocation::LocateInSetsWhere(const Symbol& name, HolderFilter accept,
                                                Ptr<ResourceConcreteLocation>& found) {
    EpochReclaim::ReadSection section;
    const SetList* list = mpSets.load(std::memory_order_seq_cst);
    if (!list) return;
    for (const SetList::Member& member : list->mMembers) {
        Ptr<ResourceConcreteLocation> hit = member.mpLocation->LocateResourceWhere(name, accept);
        if (hit) {
            found.swap(hit);
            return;
        }
    }
}

Ptr<ResourceConcreteLocation> ResourceLogicalLocation::LocateResourceWhere(const Symbol& name, HolderFilter accept) {
    Ptr<ResourceConcreteLocation> found;
    if (HasSets()) LocateInSetsWhere(name, accept, found);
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
    // The lists retired meanwhile go now unless a lookup on another thread is still running.
    EpochReclaim::ReclaimRetired();
}
