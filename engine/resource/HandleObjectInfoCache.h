#pragma once

#include <cstdint>
#include <vector>

#include "foundation/text/Symbol.h"
#include "foundation/threads/CriticalSection.h"
#include "resource/address/ResourceAddress.h"
#include "resource/HandleBase.h"
#include "resource/HandleObjectInfo.h"

class MetaClassDescription;

// The process-wide index of HandleObjectInfo records by resource name: eight buckets chosen by the lowest
// three bits of the name's CRC-64, each ordering its records by name under its own recursive critical
// section. Several records may share one name (the bare-name record, records inside particular
// locations, an in-memory record); lookups tell them apart by the address kind. A new record goes after
// the records that already carry its name. The cache holds one handle count on every record it indexes
// (flag eInCache).
//
// An operation holds one bucket lock at a time, or (a walk) all of them in index order; the event logger's
// lock comes before bucket locks, which come before the resource system's locks. Lookups that find nothing
// answer the record or handle of HandleBase::kNotFound, never null.
class HandleObjectInfoCache {
public:
    static constexpr int kNumBuckets = 8;

    static HandleObjectInfoCache* smSingleton;
    static void Create();
    static void Destroy();

    // Visit codes.
    enum : int { eVisitContinue = 0, eVisitStop = 1, eVisitRemoveContinue = 2, eVisitRemoveStop = 3 };

    // Where an incremental walk resumes: the bucket (0-8) and the last name visited (0: bucket start).
    // mResumeChunk / mResumeOffset locate the first record after that name in the bucket's walk order,
    // usable only while the bucket's version still equals mResumeVersion (nothing added or removed since);
    // otherwise the walk searches for the name. Versions are unique across buckets and caches.
    struct VisitSomeState {
        int32_t mBucket = 0;
        Symbol mResumeName;
        uint64_t mResumeVersion = 0;
        int32_t mResumeChunk = 0;
        int32_t mResumeOffset = 0;
    };
    class IVisitor {
    public:
        virtual ~IVisitor() = default;
        virtual int Visit(HandleObjectInfo* info) = 0;
    };

    HandleObjectInfoCache();
    ~HandleObjectInfoCache();
    HandleObjectInfoCache(const HandleObjectInfoCache&) = delete;
    HandleObjectInfoCache& operator=(const HandleObjectInfoCache&) = delete;

    // For HandleBase::SetObject: the record with one handle count already added for the caller.
    HandleObjectInfo* AcquireInfo(const ResourceAddress& address, const MetaClassDescription* type);
    HandleBase RetrieveObject(const ResourceAddress& address, const MetaClassDescription* type);
    HandleBase AddCachedObject(const ResourceAddress& address, void* object, const MetaClassDescription* type);
    HandleBase AddUnbackedObject(void* object, const MetaClassDescription* type, bool keep, const Symbol& name);
    // AddUnbackedObject answering the record with `counts` handle counts held for the caller instead of a
    // handle; null (and no count) when no record could be made.
    HandleObjectInfo* AcquireUnbackedObject(void* object, const MetaClassDescription* type, bool keep,
                                            const Symbol& name, int counts);
    HandleBase AddOrFindCachedObject(const ResourceAddress& address, void* object, const MetaClassDescription* type);
    // Puts an object the caller made at `address` as loaded: into `info`, the address's record that holds
    // no object, or into a new record when `info` is null. When no record can be made the object is
    // deleted and the handle is empty.
    HandleBase InstallMadeObject(const ResourceAddress& address, HandleObjectInfo* info, void* object,
                                 const MetaClassDescription* type);
    // InstallMadeObject into a record the caller already holds a handle to: nothing is answered.
    static void InstallMadeObjectInto(HandleObjectInfo* info, void* object);
    // InstallMadeObject for a caller holding `held`, the address's record found earlier (or an empty handle): into
    // that record, else into a new one that `held` then holds. False when no record could be made (the object
    // is deleted).
    bool InstallMadeObjectHeld(HandleBase& held, const ResourceAddress& address, void* object,
                               const MetaClassDescription* type);
    // FindCachedObjectOrEmpty, and, when the address has no record, InstallMadeObject(address, null, ...) of
    // the object `make(context)` makes (`made` true), under one lookup: `make` runs under the bucket lock
    // and must not use the handle object cache. Nothing is made for an empty address or name.
    HandleBase FindOrInstallMadeObject(const ResourceAddress& address, const MetaClassDescription* type,
                                       void* (*make)(void* context), void* context, bool& made);
    HandleBase FindCachedObject(const ResourceAddress& address);
    // FindCachedObject with an empty handle where that answers kNotFound's: a caller that only asks whether
    // there is a record changes no count on the shared not-found record.
    HandleBase FindCachedObjectOrEmpty(const ResourceAddress& address);
    bool ExistObject(const ResourceAddress& address);
    HandleBase FindLoadedCachedObject(const void* object);
    void RenameCachedObject(const ResourceAddress& address, const Symbol& newName);
    void RenameCachedObject(HandleObjectInfo* info, const Symbol& newName);
    // Flushes a record only the cache still holds: unloads it (a refused unload runs RemoveFromCache
    // instead) and removes it from the index. False when another handle holds it.
    bool FlushObject(HandleObjectInfo* info);
    bool FlushObject(HandleBase& handle);
    // Removes the record from its bucket without changing any count.
    void RemoveCacheIndexEntryFor(HandleObjectInfo* info);
    void VisitCachedObjects(int (*fn)(HandleObjectInfo*, void*), void* data);
    void VisitCachedObjects(IVisitor& visitor);
    // True when all eight buckets are done.
    bool VisitSomeCachedObjects(VisitSomeState* state, int (*fn)(HandleObjectInfo*, void*), void* data);
    int GetNumObjects();

    static int _GetIndex(const Symbol& name) { return static_cast<int>(name.mCrc64 & 7); }
    // The lock of the bucket a name falls into (records guard their location with it).
    CriticalSection* GetBucketLock(const Symbol& name) { return &mBuckets[_GetIndex(name)].mLock; }

private:
    // A bucket's records in order (by name; a name's records in the order they were added), as a short list
    // of small sorted arrays, so that a walk reads neighbouring memory instead of a separately allocated
    // node per record. Removing costs a search over the chunks' keys and a move of at most kMaxChunk
    // entries. An added record waits in an unsorted list until the order is next asked for: then a few
    // waiting records are placed one by one, and many (a scene's worth of sets) are sorted once and merged
    // with the chunks in one pass, instead of each paying a search and a move into a chunk.
    class WalkOrder {
    public:
        struct Entry {
            uint64_t mKey;
            HandleObjectInfo* mpInfo;
        };
        struct Position {
            int32_t mChunk = 0;
            int32_t mOffset = 0;
        };
        static constexpr int32_t kMaxChunk = 128;

        // Appends to the waiting list; the record takes its place at the next ordered use. Positions taken
        // before an insert are not valid after it (the bucket's version changes with every insert).
        void Insert(uint64_t key, HandleObjectInfo* info);
        // A waiting record is only blanked out in the waiting list (the records a scene brings mostly go
        // before anything asks for the order); a placed one is searched for and removed.
        void Erase(uint64_t key, HandleObjectInfo* info);
        void Clear();
        // Every ordered use below places the waiting records first.
        // The position of the first record whose key is greater than `key`.
        Position UpperBound(uint64_t key);
        // The position of the first record whose key is not less than `key`.
        Position LowerBound(uint64_t key);
        // The position of `info` (added under `key`), or End() when it is not in the order.
        Position Find(uint64_t key, const HandleObjectInfo* info);
        Position Begin() {
            Settle();
            return Position{};
        }
        // `at`, or the next position holding a record when `at` is past its chunk's end.
        Position Normalize(Position at);
        // The record `ahead` entries after `at` in the same chunk, or null.
        const HandleObjectInfo* Peek(Position at, int32_t ahead) const;
        bool IsEnd(Position at) {
            Settle();
            return at.mChunk >= int32_t(mChunks.size());
        }
        const Entry& At(Position at) const { return mChunks[size_t(at.mChunk)].mEntries[size_t(at.mOffset)]; }
        Position Next(Position at) const {
            if (++at.mOffset >= int32_t(mChunks[size_t(at.mChunk)].mEntries.size())) {
                ++at.mChunk;
                at.mOffset = 0;
            }
            return at;
        }

    private:
        struct Chunk {
            uint64_t mFirstKey = 0;
            uint64_t mLastKey = 0;
            std::vector<Entry> mEntries;
        };
        // Puts the waiting records in their places.
        void Settle() {
            if (!mWaiting.empty()) PlaceWaiting();
        }
        void PlaceWaiting();
        // Puts one record after those of its name.
        void Place(uint64_t key, HandleObjectInfo* info);
        // Drops the blanked entries from the waiting list, renumbering the records that still wait.
        void CompactWaiting();
        std::vector<Chunk> mChunks;  // never empty chunks
        // Added and not yet placed, in the order they were added; a removed record leaves a null entry.
        std::vector<Entry> mWaiting;
        size_t mWaitingRemoved = 0;  // the null entries in mWaiting
        size_t mPlaced = 0;  // the entries in mChunks
    };

    // Each name's first record and how many records carry the name, in an open-addressing table (linear
    // probing, removal by moving the following entries back), so that finding a name costs one probe
    // and indexing a record allocates nothing but the table's occasional growth.
    class NameIndex {
    public:
        struct Slot {
            uint64_t mKey;
            HandleObjectInfo* mpFirst;  // null: free slot
            uint32_t mCount;
        };
        // The slot of `key`, or null.
        Slot* Find(uint64_t key);
        // The slot of `key`, made free-standing (mpFirst null, mCount 0) when the name was not indexed.
        Slot* FindOrAdd(uint64_t key);
        void Erase(Slot* slot);
        void Clear();

    private:
        size_t Home(uint64_t key) const { return size_t((key * 0x9E3779B97F4A7C15ull) >> mShift); }
        size_t Mask() const { return mSlots.size() - 1; }
        void Grow();

        std::vector<Slot> mSlots;
        size_t mUsed = 0;
        uint32_t mShift = 64;
    };

    // The lock has a cache line of its own: taking it does not evict the index heads other threads read.
    struct alignas(64) Bucket {
        alignas(64)
            // After the event logger's lock; one at a time, or all in index order (HandleObjectInfoCache.cpp).
            CriticalSection mLock;
        alignas(64) NameIndex mNames;
        // The records in name order, for walks and for the names several records share.
        WalkOrder mWalk;
        int32_t mCount = 0;
        // Changes (to a value no bucket had before) whenever a record is added or removed: walk positions
        // kept across a visitor's call or between incremental walks stay valid while it is unchanged.
        uint64_t mVersion = 0;
        // The versions this bucket may still hand out, [mNextVersion, mVersionsEnd): a run taken from the
        // process-wide count at a time, so that a change costs no shared atomic update (lock held).
        uint64_t mNextVersion = 0;
        uint64_t mVersionsEnd = 0;
        void NewVersion() {
            if (mNextVersion == mVersionsEnd) {
                mNextVersion = _TakeVersions();
                mVersionsEnd = mNextVersion + kVersionRun;
            }
            mVersion = mNextVersion++;
        }
    };

    HandleObjectInfo* _FindInfo(const ResourceAddress& address);
    HandleObjectInfo* _RetrieveInfo(const ResourceAddress& address, const MetaClassDescription* type);
    // The AddToCache / RemoveFromCache operations an add owes. They run after the bucket lock is released:
    // they register embedded objects under other names, whose buckets must not be locked while this one is.
    struct PendingCacheOps {
        HandleObjectInfo* mpInfo = nullptr;
        void* mpAdded = nullptr;
        void* mpRemoved = nullptr;
    };
    // The record comes back with `callerCounts` handle counts added for the caller (kNotFound's record too).
    HandleObjectInfo* _AddObject(const ResourceAddress& address, void* object, const MetaClassDescription* type,
                                 uint32_t extraFlags, PendingCacheOps* pending, int callerCounts);
    static void _RunPending(const PendingCacheOps& pending);
    // Unlinks the record from its bucket (lock held) and drops the cache's count.
    void _Unindex(HandleObjectInfo* info, bool dropCount);
    void _Insert(HandleObjectInfo* info);
    // Entered holding `held` (the bucket lock of the name looked up); leaves holding none.
    void _RenameInfo(HandleObjectInfo* info, const Symbol& newName, CriticalSection* held);
    // FlushObject when the record's handle count is `expectedCount` (the cache's and the caller's).
    bool _Flush(HandleObjectInfo* info, int expectedCount);
    // A run of kVersionRun versions no bucket of any cache had or will have.
    static constexpr uint64_t kVersionRun = 1024;
    static uint64_t _TakeVersions();
    // Visits one bucket from `from` on (lock held); answers the stop code or -1 when the bucket ended. On a
    // stop, `*after` (when given) is the position of the first record whose name follows the last name
    // visited.
    int _VisitBucket(int bucket, WalkOrder::Position from, int (*fn)(HandleObjectInfo*, void*), void* data,
                     Symbol* resume, WalkOrder::Position* after = nullptr);

    Bucket mBuckets[kNumBuckets];
};
