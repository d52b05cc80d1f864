#include "reflection/DescriptionIndex.h"

#include <cstdlib>
#include <new>

#include "reflection/MetaClassDescription.h"

namespace {

// A start registers about 750 descriptions, which a table of this size holds (at most half full) without
// growing: each growth keeps the table it replaced readable until Clear, so starting small left three
// tables behind, written and never freed.
constexpr size_t kFirstCapacity = 2048;
constexpr size_t kLineBytes = 64;

}  // namespace

DescriptionIndex::Table* DescriptionIndex::CreateTable(size_t capacity) {
    static_assert(sizeof(Table) <= kHeaderBytes, "the table header fits before the slots");
    void* memory = std::aligned_alloc(kLineBytes, kHeaderBytes + capacity * sizeof(Slot));
    if (memory == nullptr) return nullptr;
    unsigned shift = 64;
    for (size_t c = capacity; c > 1; c >>= 1) --shift;
    Table* table = ::new (memory) Table{capacity - 1, shift, 0, nullptr};
    Slot* slots = table->Slots();
    for (size_t i = 0; i < capacity; ++i) ::new (&slots[i]) Slot();
    return table;
}

bool DescriptionIndex::Grow() {
    Table* old = mpTable.load(std::memory_order_relaxed);
    Table* table = CreateTable(old != nullptr ? old->Capacity() * 2 : kFirstCapacity);
    if (table == nullptr) return false;
    if (old != nullptr) {
        const Slot* from = old->Slots();
        for (size_t i = 0; i < old->Capacity(); ++i) {
            const uint64_t hash = from[i].mHash.load(std::memory_order_relaxed);
            if (hash == 0) continue;
            Slot* to = Probe(table, hash, true);
            to->mpRecord.store(from[i].mpRecord.load(std::memory_order_relaxed), std::memory_order_relaxed);
            to->mHash.store(hash, std::memory_order_relaxed);
        }
        table->mCount = old->mCount;
        table->mpRetired = old;
    }
    // Lookups that load the new table see every slot copied above.
    mpTable.store(table, std::memory_order_release);
    return true;
}

DescriptionIndex::Record* DescriptionIndex::NewRecord() {
    const size_t chunk = mRecordCount / kChunkRecords;
    if (chunk >= kMaxChunks) return nullptr;
    if (mpChunks[chunk] == nullptr) {
        void* memory = std::aligned_alloc(kLineBytes, kChunkRecords * sizeof(Record));
        if (memory == nullptr) return nullptr;
        mpChunks[chunk] = static_cast<Record*>(memory);
        for (size_t i = 0; i < kChunkRecords; ++i) ::new (&mpChunks[chunk][i]) Record();
    }
    Record* record = &mpChunks[chunk][mRecordCount % kChunkRecords];
    ++mRecordCount;
    return record;
}

bool DescriptionIndex::Point(uint64_t hash, Record* record) {
    if (hash == 0) {
        mpZeroRecord.store(record, std::memory_order_release);
        return true;
    }
    Table* table = mpTable.load(std::memory_order_relaxed);
    if (table != nullptr) {
        Slot* slot = Probe(table, hash, false);
        if (slot != nullptr) {
            slot->mpRecord.store(record, std::memory_order_release);
            return true;
        }
    }
    if (table == nullptr || (table->mCount + 1) * 2 > table->Capacity()) {
        if (!Grow()) return false;
        table = mpTable.load(std::memory_order_relaxed);
    }
    Slot* slot = Probe(table, hash, true);
    ++table->mCount;
    slot->mpRecord.store(record, std::memory_order_relaxed);
    // The hash is what lookups test: it goes last.
    slot->mHash.store(hash, std::memory_order_release);
    return true;
}

bool DescriptionIndex::Add(MetaClassDescription* description, uint64_t stamp) {
    Record* record = NewRecord();
    if (record != nullptr) {
        record->mpDescription = description;
        record->mListStamp = 0;
        record->mSortKey = 0;
        record->mStamp.store(stamp, std::memory_order_relaxed);
        if (Point(description->mHash, record)) return true;
        // Unreachable by its hash, the record stays (with a description that lookups walk to).
    }
    mbComplete.store(false, std::memory_order_release);
    return false;
}

DescriptionIndex::Record* DescriptionIndex::RecordOf(const MetaClassDescription* description) const {
    Record* found = Find(description->mHash);
    if (found != nullptr && found->mpDescription == description) return found;
    // A description that an older one with its hash hides, or one the table could not take.
    found = nullptr;
    ForEachRecord([&](Record& record) {
        if (record.mpDescription == description) found = &record;
    });
    return found;
}

void DescriptionIndex::Repoint(Record* record) {
    // The hash has a slot already (its description was added), so this needs no memory.
    Point(record->mpDescription->mHash, record);
}

void DescriptionIndex::Clear() {
    Table* table = mpTable.load(std::memory_order_relaxed);
    if (table != nullptr) {
        Table* old = table->mpRetired;
        while (old != nullptr) {
            Table* next = old->mpRetired;
            std::free(old);  // slots and header are trivially destructible
            old = next;
        }
        table->mpRetired = nullptr;
        Slot* slots = table->Slots();
        for (size_t i = 0; i < table->Capacity(); ++i) {
            slots[i].mHash.store(0, std::memory_order_relaxed);
            slots[i].mpRecord.store(nullptr, std::memory_order_relaxed);
        }
        table->mCount = 0;
    }
    mpZeroRecord.store(nullptr, std::memory_order_relaxed);
    // The chunks stay for the next registration; their records are reset as they are handed out.
    ForEachRecord([](Record& record) { record.mStamp.store(0, std::memory_order_relaxed); });
    mRecordCount = 0;
    mbComplete.store(true, std::memory_order_release);
}
