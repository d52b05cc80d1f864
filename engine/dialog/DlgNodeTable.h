#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class DlgNode;

// Nodes by the 64-bit value of a symbol (an id or a name): an open-addressing table in one flat array, at
// most half full, probed linearly. A dialog enters thousands of nodes while it is read; a table of node
// blocks linked through bucket lists paid a block and a few scattered writes for each, this pays one
// 16-byte slot. Keys may be any value (0 included); an empty slot holds no node.
class DlgNodeTable {
public:
    // The node entered under `key`, or null.
    DlgNode* Find(uint64_t key) const {
        if (mCount == 0) return nullptr;
        for (size_t i = Home(key);; i = (i + 1) & mMask) {
            const Slot& slot = mSlots[i];
            if (slot.mpNode == nullptr) return nullptr;
            if (slot.mKey == key) return slot.mpNode;
        }
    }
    // Enters `node` (not null) under `key`. With `replace` it takes the place of a node entered under the
    // same key; without, that node stays. True when the key was new.
    bool Insert(uint64_t key, DlgNode* node, bool replace) {
        if (2 * (mCount + 1) > mSlots.size()) Grow(mCount + 1);
        for (size_t i = Home(key);; i = (i + 1) & mMask) {
            Slot& slot = mSlots[i];
            if (slot.mpNode == nullptr) {
                slot = Slot{key, node};
                ++mCount;
                return true;
            }
            if (slot.mKey == key) {
                if (replace) slot.mpNode = node;
                return false;
            }
        }
    }
    // Makes room for `count` keys at once, so that entering them does not grow the table on the way.
    void reserve(size_t count) {
        if (2 * count > mSlots.size()) Grow(count);
    }
    void clear() {
        mSlots.clear();
        mSlots.shrink_to_fit();
        mMask = 0;
        mCount = 0;
    }
    bool empty() const { return mCount == 0; }
    size_t size() const { return mCount; }

private:
    struct Slot {
        uint64_t mKey;
        DlgNode* mpNode;
    };

    size_t Home(uint64_t key) const {
        return static_cast<size_t>(((key ^ (key >> 29)) * 0x9E3779B97F4A7C15ull) >> 32) & mMask;
    }
    // Rehashes into a table of at least 16 slots and twice `count`.
    void Grow(size_t count) {
        size_t slots = 16;
        while (slots < 2 * count) slots *= 2;
        std::vector<Slot> old;
        old.swap(mSlots);
        mSlots.assign(slots, Slot{0, nullptr});
        mMask = slots - 1;
        mCount = 0;
        for (const Slot& slot : old)
            if (slot.mpNode != nullptr) Insert(slot.mKey, slot.mpNode, true);
    }

    std::vector<Slot> mSlots;
    size_t mMask = 0;
    size_t mCount = 0;
};
