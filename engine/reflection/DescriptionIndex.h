#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

class MetaClassDescription;

// The table beside the global list of type descriptions that answers "which description does this hash
// find" in constant time. The list keeps the order; this only finds.
//
// Every linked description has a record (its description and the recency stamps of the list, see
// MetaClassDescription.cpp). Records are kept in chunks that never move. An open-addressing table
// (linear probing, at most half full) maps a type hash to the record of the description a walk of the
// list would meet first under that hash.
//
// Lookups (Find) read it without a lock. Everything else is done by one writer at a time, the holder of
// the class-list lock. Growth copies the slots into a table twice the size and publishes it; the old
// table stays readable (a lookup may still be probing it) until Clear.
//
// Memory comes straight from malloc, like the reflection heap's pages: descriptions register during
// static initialisation, before the engine's heaps exist, and are looked up after they are gone. The
// object needs no construction at run time, so any static initialiser may use it.
class DescriptionIndex {
public:
    struct Record {
        MetaClassDescription* mpDescription = nullptr;  // set before the record is published
        std::atomic<uint64_t> mStamp{0};  // recency of the latest find or move; lookups write it
        uint64_t mListStamp = 0;          // the stamp the list order reflects (writer)
        uint64_t mSortKey = 0;            // the writer's scratch while it reorders the list
    };

    constexpr DescriptionIndex() = default;
    DescriptionIndex(const DescriptionIndex&) = delete;
    DescriptionIndex& operator=(const DescriptionIndex&) = delete;

    // The record of the description that `hash` finds, or null. Lock-free.
    Record* Find(uint64_t hash) const {
        if (hash == 0) return mpZeroRecord.load(std::memory_order_acquire);
        const Table* table = mpTable.load(std::memory_order_acquire);
        if (table == nullptr) return nullptr;
        const Slot* slot = Probe(table, hash, false);
        return slot != nullptr ? slot->mpRecord.load(std::memory_order_acquire) : nullptr;
    }

    // False once an Add could not get memory: from then until Clear some descriptions are missing and
    // lookups must walk the list. Lock-free.
    bool IsComplete() const { return mbComplete.load(std::memory_order_acquire); }

    // Writer: gives `description` a record with `stamp` (its list stamp 0) and makes its hash find it,
    // in place of any description the hash found before. False when memory ran out (the index is then
    // incomplete, see IsComplete).
    bool Add(MetaClassDescription* description, uint64_t stamp);

    // Writer: the record of a description added since the last Clear, or null.
    Record* RecordOf(const MetaClassDescription* description) const;

    // Writer: makes the hash of `record`'s description find it (it was added before).
    void Repoint(Record* record);

    // Writer: calls fn(Record&) for every record, oldest first.
    template <class Fn>
    void ForEachRecord(Fn fn) const {
        for (size_t i = 0; i < mRecordCount; ++i) fn(mpChunks[i / kChunkRecords][i % kChunkRecords]);
    }

    // Writer: forgets every description and frees the tables left behind by growth. No lookup may run.
    void Clear();

    // Writer: number of records.
    size_t GetCount() const { return mRecordCount; }

private:
    static constexpr size_t kHeaderBytes = 64;  // the slots start on a cache line of their own
    static constexpr size_t kChunkRecords = 256;
    static constexpr size_t kMaxChunks = 4096;

    struct Slot {
        std::atomic<uint64_t> mHash{0};  // 0: free (the hash 0 has a record pointer of its own)
        std::atomic<Record*> mpRecord{nullptr};
    };

    // A table: this header, then a power-of-two number of slots.
    struct Table {
        size_t mMask;
        unsigned mShift;  // 64 - log2(capacity): the home slot is the top bits of the mixed hash
        size_t mCount;
        Table* mpRetired;  // the table this one replaced, still readable by lookups that started on it

        Slot* Slots() const {
            return reinterpret_cast<Slot*>(reinterpret_cast<char*>(const_cast<Table*>(this)) + kHeaderBytes);
        }
        size_t Capacity() const { return mMask + 1; }
        size_t Home(uint64_t hash) const {
            return static_cast<size_t>((hash * 0x9E3779B97F4A7C15ull) >> mShift);
        }
    };

    // The slot holding `hash`; when there is none, the free slot that ends its probe (`stopAtFree`) or
    // null.
    static Slot* Probe(const Table* table, uint64_t hash, bool stopAtFree) {
        Slot* slots = table->Slots();
        for (size_t i = table->Home(hash);; i = (i + 1) & table->mMask) {
            const uint64_t held = slots[i].mHash.load(std::memory_order_acquire);
            if (held == hash) return &slots[i];
            if (held == 0) return stopAtFree ? &slots[i] : nullptr;
        }
    }
    static Table* CreateTable(size_t capacity);
    bool Grow();
    Record* NewRecord();
    // Points the slot of `hash` at `record`, adding the slot when the hash is new; false without memory.
    bool Point(uint64_t hash, Record* record);

    std::atomic<Table*> mpTable{nullptr};
    std::atomic<Record*> mpZeroRecord{nullptr};
    std::atomic<bool> mbComplete{true};
    size_t mRecordCount = 0;
    Record* mpChunks[kMaxChunks] = {};
};
