#pragma once

#include <cstddef>
#include <cstdint>

// An open-addressed table from a key's 64-bit hash to an element, kept beside (or instead of) a tree: a hit
// reads one slot line and then the element, where a tree descent reads one element per level. Linear
// probing, at most three quarters full, removal by shifting the probe run back (no tombstones). Hashes are
// unique within one index. The table is one heap block; a null index is an empty one. Not thread-safe.
class KeyHashIndex {
public:
    struct Slot {
        uint64_t mHash;
        void* mpItem;  // null: free
        // A second pointer kept with the element (null when an element is inserted); its owner's to set.
        void* mpAux;
    };

    // An empty index with room for `count` elements; null when out of memory.
    static KeyHashIndex* Make(size_t count);
    static void Free(KeyHashIndex* index);
    // Inserts into `index`, replacing it by a larger one when it is full (the old one is freed). `index` may
    // be null. False (the index left unchanged) when the larger block cannot be had.
    static bool Insert(KeyHashIndex*& index, uint64_t hash, void* item);

    void* Find(uint64_t hash) const {
        const Slot* slot = FindSlot(hash);
        return slot != nullptr ? slot->mpItem : nullptr;
    }
    // The slot of `hash`, or null. It stays where it is until the next Insert or Erase.
    Slot* FindSlot(uint64_t hash) const {
        for (uint32_t i = Home(hash);; i = (i + 1) & mMask) {
            Slot& slot = const_cast<KeyHashIndex*>(this)->Slots()[i];
            if (slot.mpItem == nullptr) return nullptr;
            if (slot.mHash == hash) return &slot;
        }
    }
    // Removes the element of `hash`; nothing when there is none.
    void Erase(uint64_t hash);
    uint32_t Count() const { return mCount; }
    uint32_t Capacity() const { return mMask + 1; }

private:
    KeyHashIndex() = default;
    // Fibonacci hashing: the top bits of the product spread hashes whose low bits agree.
    uint32_t Home(uint64_t hash) const { return static_cast<uint32_t>((hash * 0x9E3779B97F4A7C15ull) >> mShift); }
    Slot* Slots() { return reinterpret_cast<Slot*>(this + 1); }
    const Slot* Slots() const { return reinterpret_cast<const Slot*>(this + 1); }
    // Inserts into an index known to have room and not to hold `hash`.
    void Place(uint64_t hash, void* item, void* aux);

    uint32_t mMask = 0;
    uint32_t mShift = 64;
    uint32_t mCount = 0;
    // Pads the header to one slot, so that the slots that follow it keep their alignment.
    [[maybe_unused]] uint32_t mPadding[3] = {};
};

static_assert(sizeof(KeyHashIndex) == sizeof(KeyHashIndex::Slot), "the slots follow the header on their alignment");
