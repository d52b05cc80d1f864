#include "reflection/MetaClassDescription.h"

#include <cstring>

#include "foundation/EventLogger.h"
#include "foundation/math/ObjOwner.h"
#include "foundation/text/CRC64.h"
#include "foundation/threads/CriticalLock.h"
#include "reflection/DescriptionIndex.h"
#include "reflection/MetaOperations.h"
#include "reflection/ReflectionHeap.h"
#include "reflection/TypeNames.h"

void (*MetaClassDescription::smpReleaseVersionInfo)(SerializedVersionInfo* info) = nullptr;
void (*MetaClassDescription::smpReleaseReadShape)(MetaSerializeReadShape* shape) = nullptr;
std::atomic<uint32_t> MetaClassDescription::smDestroyCount{0};

namespace {

// The global list and the index beside it.
//
// The list runs from the description found or registered most recently to the oldest: a lookup moves
// its hit to the head. Lookups by hash do not walk it: they find the description through the index
// without a lock and only stamp its record with a recency value (a "touch"). Whoever reads the list in
// order takes the class-list lock and first applies the touches (ApplyTouches): every description whose
// stamp changed since the list last reflected it moves to the head, the largest stamp first, and the
// others keep their order. That is the order that moving each hit to the front at the time of its lookup
// leaves. A touch still running on another thread when the list is read is applied the next time.
//
// Recency values come from a shared counter in blocks: a thread takes a block with one atomic add and
// hands its values out itself as long as no other thread has taken a block since (which a plain load of
// the counter tells). So a touch that happens after another, on whatever thread, gets a larger value,
// and a thread that keeps looking types up pays for the atomic add once per block. A lookup whose record
// holds the value this thread handed out last, with no block taken since, is the latest touch of all:
// its description is at the head, and the lookup writes nothing.

// Head of the global list; guarded by the class-list critical section.
MetaClassDescription* gpFirstDescription = nullptr;

constinit DescriptionIndex gIndex;

constexpr uint64_t kRecencyBlock = 1024;
// The end of the latest block of recency values taken (values start at 1; a record never stamped has 0).
alignas(64) std::atomic<uint64_t> gRecencyEnd{1};

struct RecencyBlock {
    uint64_t mNext = 0;
    uint64_t mEnd = 0;
};
thread_local RecencyBlock tRecency;

bool EqualsIgnoringCase(const char* a, const char* b) {
    for (;; ++a, ++b) {
        const unsigned char ca = CRCToLower[static_cast<unsigned char>(*a)];
        const unsigned char cb = CRCToLower[static_cast<unsigned char>(*b)];
        if (ca != cb) return false;
        if (ca == '\0') return true;
    }
}

uint64_t HashOfText(const char* text) {
    return CRC64_CaseInsensitive(0, text);
}

// A recency value above every value handed out to a touch that happens before this call.
uint64_t NextRecency() {
    RecencyBlock& block = tRecency;
    if (block.mNext == block.mEnd || gRecencyEnd.load(std::memory_order_relaxed) != block.mEnd) {
        const uint64_t start = gRecencyEnd.fetch_add(kRecencyBlock, std::memory_order_relaxed);
        block.mNext = start;
        block.mEnd = start + kRecencyBlock;
    }
    return block.mNext++;
}

// Records a lookup's hit on `record`. Lock-free.
inline void Touch(DescriptionIndex::Record& record) {
    const RecencyBlock& block = tRecency;
    const uint64_t stamp = record.mStamp.load(std::memory_order_relaxed);
    if (stamp != 0 && stamp + 1 == block.mNext && gRecencyEnd.load(std::memory_order_relaxed) == block.mEnd)
        return;
    record.mStamp.store(NextRecency(), std::memory_order_relaxed);
    // A thread that took a block meanwhile may have stamped the record with a larger value, which the
    // store above replaced: stamp it again above that.
    if (gRecencyEnd.load(std::memory_order_relaxed) != block.mEnd)
        record.mStamp.store(NextRecency(), std::memory_order_relaxed);
}

bool IsCyclic(MetaClassDescription* head) {
    MetaClassDescription* slow = head;
    MetaClassDescription* fast = head;
    while (fast != nullptr && fast->mpNext != nullptr) {
        slow = slow->mpNext;
        fast = fast->mpNext->mpNext;
        if (slow == fast) return true;
    }
    return false;
}

uint64_t SortKeyOf(const MetaClassDescription* d) {
    return gIndex.Find(d->mHash)->mSortKey;
}

// Merges two chains sorted by descending key; on equal keys `a` comes first.
MetaClassDescription* MergeByKey(MetaClassDescription* a, MetaClassDescription* b) {
    MetaClassDescription* head = nullptr;
    MetaClassDescription** tail = &head;
    while (a != nullptr && b != nullptr) {
        MetaClassDescription*& taken = SortKeyOf(a) >= SortKeyOf(b) ? a : b;
        *tail = taken;
        tail = &taken->mpNext;
        taken = taken->mpNext;
    }
    *tail = a != nullptr ? a : b;
    return head;
}

// Sorts a chain by descending key (bottom-up merge sort: no allocation, n log n comparisons).
MetaClassDescription* SortByKey(MetaClassDescription* chain) {
    MetaClassDescription* runs[64] = {};  // runs[i]: a sorted run of 2^i descriptions, or null
    while (chain != nullptr) {
        MetaClassDescription* run = chain;
        chain = chain->mpNext;
        run->mpNext = nullptr;
        int i = 0;
        for (; i < 63 && runs[i] != nullptr; ++i) {
            run = MergeByKey(runs[i], run);
            runs[i] = nullptr;
        }
        runs[i] = run;
    }
    MetaClassDescription* sorted = nullptr;
    for (MetaClassDescription* run : runs) {
        if (run != nullptr) sorted = MergeByKey(sorted, run);
    }
    return sorted;
}

// Applies the touches to the list order (see above). Lock held. A cyclic list is left as it is.
void ApplyTouches() {
    bool touched = false;
    gIndex.ForEachRecord([&touched](DescriptionIndex::Record& record) {
        const uint64_t stamp = record.mStamp.load(std::memory_order_relaxed);
        record.mSortKey = stamp != record.mListStamp ? stamp : 0;
        touched = touched || record.mSortKey != 0;
    });
    if (!touched || IsCyclic(gpFirstDescription)) return;
    MetaClassDescription* moved = nullptr;
    MetaClassDescription** link = &gpFirstDescription;
    while (MetaClassDescription* d = *link) {
        const DescriptionIndex::Record* record = gIndex.Find(d->mHash);
        if (record == nullptr || record->mpDescription != d || record->mSortKey == 0) {
            link = &d->mpNext;
            continue;
        }
        *link = d->mpNext;
        d->mpNext = moved;
        moved = d;
    }
    if (moved != nullptr) {
        moved = SortByKey(moved);
        MetaClassDescription* last = moved;
        while (last->mpNext != nullptr) last = last->mpNext;
        last->mpNext = gpFirstDescription;
        gpFirstDescription = moved;
    }
    // A touch of a description that another one with its hash now hides (it raced with the other's
    // registration) has nothing left to move: it is dropped with the rest.
    gIndex.ForEachRecord([](DescriptionIndex::Record& record) {
        if (record.mSortKey == 0) return;
        record.mListStamp = record.mSortKey;
        record.mSortKey = 0;
    });
}

// Moves `found` (preceded by `previous`, null when it is the head) to the head of the list and makes it
// the latest touch and the description its hash finds. Lock held, touches applied.
void MoveToFront(MetaClassDescription* previous, MetaClassDescription* found) {
    if (previous != nullptr) {
        previous->mpNext = found->mpNext;
        found->mpNext = gpFirstDescription;
        gpFirstDescription = found;
    }
    DescriptionIndex::Record* record = gIndex.RecordOf(found);
    if (record == nullptr) return;
    // Found by extension ahead of an older description with its hash, it is now the first of the two.
    if (gIndex.Find(found->mHash) != record) gIndex.Repoint(record);
    record->mStamp.store(NextRecency(), std::memory_order_relaxed);
}

// Walks the list under its lock until `matches` accepts a description, which is moved to the head.
// A second pointer runs two links per step; meeting it means the list is cyclic, and the walk gives up.
template <class Match>
MetaClassDescription* FindAndMoveToFront(Match matches) {
    CriticalSectionGuard guard(MetaClassDescription::GetClassListCritical());
    ApplyTouches();
    MetaClassDescription* previous = nullptr;
    MetaClassDescription* fast = gpFirstDescription;
    for (MetaClassDescription* d = gpFirstDescription; d != nullptr; previous = d, d = d->mpNext) {
        if (matches(d)) {
            MoveToFront(previous, d);
            return d;
        }
        if (fast != nullptr) fast = fast->mpNext;
        if (fast != nullptr) fast = fast->mpNext;
        if (fast != nullptr && fast == d->mpNext) return nullptr;
    }
    return nullptr;
}

// The lookup by hash while the index is incomplete (it ran out of memory): a walk of the list.
[[gnu::noinline]] MetaClassDescription* FindByWalkingTheList(uint64_t hash) {
    return FindAndMoveToFront([hash](const MetaClassDescription* d) { return d->mHash == hash; });
}

// Links a new description at the head and makes its hash find it. Lock held.
void Link(MetaClassDescription* d) {
    // An older description with this hash stops being found by it: its touches are applied first.
    if (gIndex.Find(d->mHash) != nullptr) ApplyTouches();
    d->mpNext = gpFirstDescription;
    gpFirstDescription = d;
    if (gIndex.Add(d, NextRecency())) return;
    // Out of memory: lookups walk the list from now on. The description the index cannot order must not
    // end up behind the touches made before it, so they are applied with it out of the list.
    gpFirstDescription = d->mpNext;
    ApplyTouches();
    d->mpNext = gpFirstDescription;
    gpFirstDescription = d;
}

void ReleaseValues(MetaMemberDescription* member) {
    MetaEnumDescription* value = member->mpValues;
    while (value != nullptr) {
        MetaEnumDescription* next = value->mpNext;
        if (value->mFlags & MetaEnumDescription::kFlagHeapDescription) {
            delete value;
        } else {
            *value = MetaEnumDescription{};
        }
        value = next;
    }
    member->mpValues = nullptr;
}

void ZeroFields(MetaClassDescription* d) {
    d->mpExtension = nullptr;
    d->mpTypeName = nullptr;
    d->mHash = 0;
    d->mClassFlags.store(0);
    d->mClassSize = 0;
    d->mpVersionInfo = nullptr;
    d->mpFirstMember = nullptr;
    d->mpOperations = nullptr;
    d->mpNext = nullptr;
    d->mpTypedOps = nullptr;
    d->mpSerializeAccel = nullptr;
    d->mpSerializeReadShape = nullptr;
    d->mpEquivalenceOp = nullptr;
    d->mSpinLock.store(0);
}

// Attachments of object owners are deleted through their type descriptions.
struct InstallObjOwnerDelete {
    InstallObjOwnerDelete() {
        ObjOwner::spDeleteObject = [](const MetaClassDescription* type, void* object) {
            if (type != nullptr) type->Delete(object);
        };
    }
} sInstallObjOwnerDelete;

}  // namespace

CriticalSection* MetaClassDescription::GetClassListCritical() {
    static CriticalLock lock;
    return &lock.mCriticalSection;
}

void MetaClassDescription::Initialize(const char* typeName) {
    char internal[kTypeNameBufferSize];
    MakeInternalTypeName(typeName, internal, sizeof(internal));
    Initialize(typeName, HashOfText(internal));
}

void MetaClassDescription::Initialize(const char* typeName, uint64_t hash) {
    mpTypeName = typeName;
    mHash = hash;
    EventLogger::BeginEvent(__FILE__, __LINE__);
    // The key's hash is taken while compiling: a start records about 750 of these events.
    static constexpr Symbol kInitializedKey{"Meta Class Initialized"};
    EventLogger::AddEventData(kInitializedKey, Symbol(mHash),
                              static_cast<eEventSeverity>(10), static_cast<EventDataUpdateType>(0));
    EventLogger::EndEvent();
}

String MetaClassDescription::GetToolDescriptionName() const {
    char internal[kTypeNameBufferSize];
    const size_t length = GetInternalName(internal, sizeof(internal));
    return String(internal, length);
}

void MetaClassDescription::GetDescriptionSymbol(Symbol& symbol) const {
    char internal[kTypeNameBufferSize];
    GetInternalName(internal, sizeof(internal));
    symbol = Symbol(internal);
}

size_t MetaClassDescription::GetInternalName(char* out, size_t outSize) const {
    return MakeInternalTypeName(mpTypeName, out, outSize);
}

void MetaClassDescription::Insert() {
    CriticalSectionGuard guard(GetClassListCritical());
    // A description already in the list (its flag is set, or it is linked to a successor) is not linked
    // again: relinking the last one would close the list into a ring.
    if (!IsInitialized() && mpNext == nullptr && gpFirstDescription != this) Link(this);
    mClassFlags.fetch_or(eClassFlagInitialized, std::memory_order_release);
}

MetaClassDescription* MetaClassDescription::FindMetaClassDescription(uint64_t hash) {
    if (!gIndex.IsComplete()) return FindByWalkingTheList(hash);
    DescriptionIndex::Record* record = gIndex.Find(hash);
    if (record == nullptr) return nullptr;
    Touch(*record);
    return record->mpDescription;
}

MetaClassDescription* MetaClassDescription::FindMetaClassDescriptionByExtension(const char* ext) {
    if (ext == nullptr || *ext == '\0') return nullptr;
    MetaClassDescription* found = FindAndMoveToFront([ext](const MetaClassDescription* d) {
        return d->mpExtension != nullptr && EqualsIgnoringCase(d->mpExtension, ext);
    });
    if (found != nullptr) return found;
    static constexpr const char* kSoundExtensions[] = {"wav", "vox", "aud", "mp3", "ogg",
                                                       "aif", "wma", "wmv", "mid", "mod"};
    for (const char* sound : kSoundExtensions) {
        if (std::strcmp(sound, ext) == 0) return FindMetaClassDescription(HashOfText("SoundData"));
    }
    return nullptr;
}

MetaMemberDescription* MetaClassDescription::GetMemberDescription(const char* name) const {
    if (name == nullptr) return nullptr;
    for (MetaMemberDescription* m = mpFirstMember; m != nullptr; m = m->mpNextMember) {
        if (m->mpName != nullptr && std::strcmp(m->mpName, name) == 0) return m;
    }
    return nullptr;
}

void MetaClassDescription::AddMember(MetaMemberDescription* member) {
    member->mpHostClass = this;
    member->mpNextMember = nullptr;
    MetaMemberDescription** link = &mpFirstMember;
    while (*link != nullptr) link = &(*link)->mpNextMember;
    *link = member;
}

bool MetaClassDescription::IsDerivedFrom(const MetaClassDescription* base) const {
    if (base == this) return true;
    if (base == nullptr) return false;
    for (const MetaMemberDescription* m = mpFirstMember; m != nullptr; m = m->mpNextMember) {
        if ((m->mFlags & eMemberFlagBaseClass) && m->mpMemberType != nullptr &&
            m->mpMemberType->IsDerivedFrom(base)) {
            return true;
        }
    }
    return false;
}

void* MetaClassDescription::CastToBase(const void* obj, const MetaClassDescription* base) const {
    if (base == this) return const_cast<void*>(obj);
    if (obj == nullptr || base == nullptr) return nullptr;
    for (const MetaMemberDescription* m = mpFirstMember; m != nullptr; m = m->mpNextMember) {
        if (!(m->mFlags & eMemberFlagBaseClass) || m->mpMemberType == nullptr) continue;
        void* found = m->mpMemberType->CastToBase(static_cast<const char*>(obj) + m->mOffset, base);
        if (found != nullptr) return found;
    }
    return nullptr;
}

void* MetaClassDescription::New() const {
    return mpTypedOps != nullptr && mpTypedOps->mpNew != nullptr ? mpTypedOps->mpNew() : nullptr;
}

void MetaClassDescription::Delete(void* obj) const {
    if (obj != nullptr && mpTypedOps != nullptr && mpTypedOps->mpDelete != nullptr) mpTypedOps->mpDelete(obj);
}

void MetaClassDescription::Construct(void* obj) const {
    if (obj != nullptr && mpTypedOps != nullptr && mpTypedOps->mpConstruct != nullptr)
        mpTypedOps->mpConstruct(obj);
}

void MetaClassDescription::CopyConstruct(void* dst, void* src) const {
    if (dst != nullptr && src != nullptr && mpTypedOps != nullptr && mpTypedOps->mpCopyConstruct != nullptr) {
        mpTypedOps->mpCopyConstruct(dst, src);
    }
}

void MetaClassDescription::Destroy(void* obj) const {
    if (obj != nullptr && mpTypedOps != nullptr && mpTypedOps->mpDestroy != nullptr)
        mpTypedOps->mpDestroy(obj);
}

void MetaClassDescription::CastToConcreteObject(void*& obj, const MetaClassDescription*& type) const {
    if (obj != nullptr && mpTypedOps != nullptr && mpTypedOps->mpCastToConcreteObject != nullptr) {
        mpTypedOps->mpCastToConcreteObject(obj, type);
    }
}

void MetaClassDescription::InstallSpecializedMetaOperation(MetaOperationDescription* op) {
    for (MetaOperationDescription* o = mpOperations; o != nullptr; o = o->mpNext) {
        if (o->mId == op->mId) return;
    }
    op->mpNext = mpOperations;
    mpOperations = op;
    if (op->mId == eMetaOpEquivalence) mpEquivalenceOp = op;
}

MetaOperation MetaClassDescription::GetOperationSpecialization(int id) const {
    for (const MetaOperationDescription* o = mpOperations; o != nullptr; o = o->mpNext) {
        if (o->mId == id) return o->mpOpFn;
    }
    return nullptr;
}

void MetaClassDescription::Destroy() {
    smDestroyCount.fetch_add(1, std::memory_order_acq_rel);
    if (mpSerializeReadShape != nullptr && smpReleaseReadShape != nullptr) smpReleaseReadShape(mpSerializeReadShape);
    mpSerializeReadShape = nullptr;
    if (mpVersionInfo != nullptr && smpReleaseVersionInfo != nullptr) smpReleaseVersionInfo(mpVersionInfo);
    mpVersionInfo = nullptr;
    MetaMemberDescription* member = mpFirstMember;
    while (member != nullptr) {
        MetaMemberDescription* next = member->mpNextMember;
        ReleaseValues(member);
        if (member->mFlags & eMemberFlagHeapDescription) {
            delete member;
        } else {
            *member = MetaMemberDescription{};
        }
        member = next;
    }
    mpFirstMember = nullptr;
}

void MetaClassDescription::Shutdown() {
    {
        CriticalSectionGuard guard(GetClassListCritical());
        ApplyTouches();
        MetaClassDescription* d = gpFirstDescription;
        while (d != nullptr) {
            MetaClassDescription* next = d->mpNext;
            delete[] d->mpSerializeAccel;
            d->mpSerializeAccel = nullptr;
            if (d->mClassFlags & eClassFlagHeapDescription) {
                MetaOperationDescription* op = d->mpOperations;
                while (op != nullptr) {
                    MetaOperationDescription* nextOp = op->mpNext;
                    delete op;
                    op = nextOp;
                }
                d->Destroy();
                delete[] d->mpTypeName;
                delete d;
            } else {
                d->Destroy();
                ZeroFields(d);
            }
            d = next;
        }
        gpFirstDescription = nullptr;
        gIndex.Clear();
    }
    Meta::GetGlobalHeap().Reset();
}

int MetaClassDescription::GetDescriptionCount() {
    CriticalSectionGuard guard(GetClassListCritical());
    int count = 0;
    for (MetaClassDescription* d = gpFirstDescription; d != nullptr; d = d->mpNext) ++count;
    return count;
}

MetaClassDescription* MetaClassDescription::GetDescriptionAt(int index) {
    CriticalSectionGuard guard(GetClassListCritical());
    ApplyTouches();
    MetaClassDescription* d = gpFirstDescription;
    for (; d != nullptr && index > 0; --index) d = d->mpNext;
    return index == 0 ? d : nullptr;
}
