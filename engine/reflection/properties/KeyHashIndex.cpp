#include "reflection/properties/KeyHashIndex.h"

#include <cstring>
#include <new>

namespace {

// At most three quarters of the slots hold elements.
bool Fits(size_t count, size_t capacity) { return count * 4 <= capacity * 3; }

}  // namespace

KeyHashIndex* KeyHashIndex::Make(size_t count) {
    size_t capacity = 8;
    while (!Fits(count, capacity)) capacity *= 2;
    if (capacity > (size_t{1} << 30)) return nullptr;
    void* block = ::operator new(sizeof(KeyHashIndex) + capacity * sizeof(Slot), std::nothrow);
    if (block == nullptr) return nullptr;
    auto* index = new (block) KeyHashIndex();
    index->mMask = static_cast<uint32_t>(capacity - 1);
    uint32_t shift = 64;
    for (size_t c = capacity; c > 1; c >>= 1) --shift;
    index->mShift = shift;
    std::memset(static_cast<void*>(index->Slots()), 0, capacity * sizeof(Slot));
    return index;
}

void KeyHashIndex::Free(KeyHashIndex* index) {
    if (index == nullptr) return;
    index->~KeyHashIndex();
    ::operator delete(static_cast<void*>(index));
}

void KeyHashIndex::Place(uint64_t hash, void* item, void* aux) {
    uint32_t i = Home(hash);
    while (Slots()[i].mpItem != nullptr) i = (i + 1) & mMask;
    Slots()[i] = Slot{hash, item, aux};
    ++mCount;
}

bool KeyHashIndex::Insert(KeyHashIndex*& index, uint64_t hash, void* item) {
    if (index != nullptr && Fits(size_t{index->mCount} + 1, index->Capacity())) {
        index->Place(hash, item, nullptr);
        return true;
    }
    const size_t count = index != nullptr ? index->mCount : 0;
    KeyHashIndex* grown = Make(count + 1 > 2 * count ? count + 1 : 2 * count);
    if (grown == nullptr) return false;
    if (index != nullptr) {
        const Slot* slots = index->Slots();
        for (uint32_t i = 0; i <= index->mMask; ++i)
            if (slots[i].mpItem != nullptr) grown->Place(slots[i].mHash, slots[i].mpItem, slots[i].mpAux);
        Free(index);
    }
    grown->Place(hash, item, nullptr);
    index = grown;
    return true;
}

void KeyHashIndex::Erase(uint64_t hash) {
    Slot* slots = Slots();
    uint32_t hole = Home(hash);
    for (;; hole = (hole + 1) & mMask) {
        if (slots[hole].mpItem == nullptr) return;
        if (slots[hole].mHash == hash) break;
    }
    // Later elements of the run move into the hole unless their home lies cyclically after it.
    for (uint32_t next = (hole + 1) & mMask; slots[next].mpItem != nullptr; next = (next + 1) & mMask) {
        const uint32_t home = Home(slots[next].mHash);
        const bool stays = hole <= next ? (hole < home && home <= next) : (hole < home || home <= next);
        if (stays) continue;
        slots[hole] = slots[next];
        hole = next;
    }
    slots[hole] = Slot{0, nullptr, nullptr};
    --mCount;
}
