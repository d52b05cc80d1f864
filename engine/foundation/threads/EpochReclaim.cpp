#include "foundation/threads/EpochReclaim.h"

#include "foundation/threads/CriticalSection.h"

constinit thread_local EpochThreadSlot* EpochReclaim::tpSlot = nullptr;
constinit thread_local int EpochReclaim::tDepth = 0;
constinit EpochReclaim::Clock EpochReclaim::smEpoch;

namespace {

// An object waiting for the readers that may hold it. `mEpoch` is the epoch its retire closed: a reader
// that could have loaded it entered in that epoch or before.
struct RetiredObject {
    void* mpObject;
    void (*mDestroy)(void*);
    uint64_t mEpoch;
    RetiredObject* mpNext;
};

// Guards the retired list and the taking of slots; a leaf (no callback runs under it). Initialised at
// compile time and never destroyed, so static initialisation and threads ending during exit can use it.
CriticalSection sReclaimLock = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
RetiredObject* sRetired = nullptr;
int sRetiredCount = 0;
// Every slot ever made, newest first; published with a release store, walked without the lock.
std::atomic<EpochThreadSlot*> sSlots{nullptr};

// The oldest epoch an open section began in; UINT64_MAX when none is open.
uint64_t OldestOpenSection() {
    uint64_t oldest = UINT64_MAX;
    for (EpochThreadSlot* slot = sSlots.load(std::memory_order_acquire); slot; slot = slot->mpNext) {
        const uint64_t epoch = slot->mEpoch.load(std::memory_order_seq_cst);
        if (epoch != 0 && epoch < oldest) oldest = epoch;
    }
    return oldest;
}

// Unlinks the retired objects no open section can hold (the caller holds the lock) and answers them.
RetiredObject* TakeFreeable() {
    // Scanned under the lock, so after the epoch step of every object on the list.
    const uint64_t oldest = OldestOpenSection();
    RetiredObject* freeable = nullptr;
    for (RetiredObject** at = &sRetired; *at;) {
        RetiredObject* object = *at;
        if (object->mEpoch < oldest) {
            *at = object->mpNext;
            object->mpNext = freeable;
            freeable = object;
            --sRetiredCount;
        } else {
            at = &object->mpNext;
        }
    }
    return freeable;
}

void Destroy(RetiredObject* list) {
    while (list) {
        RetiredObject* next = list->mpNext;
        list->mDestroy(list->mpObject);
        delete list;
        list = next;
    }
}

}  // namespace

// Hands the slot back when its thread ends. Armed when the thread takes its slot, which registers the
// destructor with the thread's exit. A section the thread opens afterwards (from another thread-local
// destructor) takes a slot it keeps for good.
struct EpochSlotReturn {
    EpochThreadSlot* mpSlot = nullptr;
    ~EpochSlotReturn() {
        tbSlotReturned = true;
        if (!mpSlot) return;
        EpochReclaim::tpSlot = nullptr;
        mpSlot->mbOwned.store(false, std::memory_order_release);
    }
    static constinit thread_local bool tbSlotReturned;
};
constinit thread_local bool EpochSlotReturn::tbSlotReturned = false;
namespace {
thread_local EpochSlotReturn tSlotReturn;
}  // namespace

EpochThreadSlot* EpochReclaim::TakeSlot() {
    EpochThreadSlot* slot = nullptr;
    {
        CriticalSectionGuard guard(&sReclaimLock);
        for (EpochThreadSlot* at = sSlots.load(std::memory_order_relaxed); at && !slot; at = at->mpNext) {
            bool owned = false;
            if (at->mbOwned.compare_exchange_strong(owned, true, std::memory_order_acquire)) slot = at;
        }
        if (!slot) {
            slot = new EpochThreadSlot;
            slot->mbOwned.store(true, std::memory_order_relaxed);
            slot->mpNext = sSlots.load(std::memory_order_relaxed);
            sSlots.store(slot, std::memory_order_release);
        }
    }
    tpSlot = slot;
    if (!EpochSlotReturn::tbSlotReturned) tSlotReturn.mpSlot = slot;
    return slot;
}

void EpochReclaim::Retire(void* object, void (*destroy)(void*)) {
    if (!object) return;
    auto* retired = new RetiredObject{object, destroy, 0, nullptr};
    RetiredObject* freeable;
    {
        CriticalSectionGuard guard(&sReclaimLock);
        // The caller's swap came before this step: a section entered in a later epoch loads the new object.
        retired->mEpoch = smEpoch.mNow.fetch_add(1, std::memory_order_seq_cst);
        retired->mpNext = sRetired;
        sRetired = retired;
        ++sRetiredCount;
        freeable = TakeFreeable();
    }
    Destroy(freeable);
}

int EpochReclaim::ReclaimRetired() {
    RetiredObject* freeable;
    int waiting;
    {
        CriticalSectionGuard guard(&sReclaimLock);
        freeable = TakeFreeable();
        waiting = sRetiredCount;
    }
    Destroy(freeable);
    return waiting;
}
