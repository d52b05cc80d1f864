// Change callbacks on property-set keys and the deferred delivery of changes.
//
// A change of a key flags the key's callback node and queues its set (MarkModified); the callbacks run
// when the set is processed (ProcessModifications), once per frame through UpdatePropertyChanges, or at
// once for a set with eImmediateCallbacks. Callbacks may add or remove callbacks, change keys, and
// remove keys while they run: emptied nodes wait for the end of the outermost walk, child lists are
// walked from a copy, and each callback reads the key's value afresh. They may even destroy the set being
// processed, or the parent that supplies the key: the passes learn of it through their walks (CallbackWalk).

#include <iterator>
#include <optional>
#include <new>
#include <vector>

#include "foundation/EngineConstants.h"
#include "foundation/memory/GPool.h"
#include "foundation/memory/MemoryPools.h"
#include "reflection/properties/PropertySet.h"
#include "resource/HandleObjectInfo.h"

bool PropertySet::sCallCallbacksOnUnchangedSets = false;
PropertySet::ModifiedList PropertySet::smModifiedPropertySetList;

namespace {

GPool& KeyCallbacksPool() { return MemoryPools::GetClassPool(MemoryPools::ePropertySetKeyCallbacks); }

// Processing passes per set before the changes its callbacks keep making are dropped.
constexpr int kMaxPasses = 10;
// Set-processing steps that one UpdatePropertyChanges may take per set queued at its start.
constexpr int kStepsPerQueuedSet = 150;

// The children of the sets being walked, copied before callbacks can run: each walk appends its set's
// children and reads its own range by index, so nested walks share the buffer. A set that is destroyed
// meanwhile (it has lost its parents by then) is blanked out of every range. One buffer per thread: the
// walks run on the main thread, while loader threads make and destroy sets of their own (a set being
// read, its embedded sets), whose destruction must not read the main thread's buffer as it changes.
thread_local std::vector<PropertySet*> gChildWalk;

class ChildWalk {
public:
    explicit ChildWalk(const PropertySet::ChildList& children) : mBegin(gChildWalk.size()) {
        gChildWalk.insert(gChildWalk.end(), children.begin(), children.end());
        mEnd = gChildWalk.size();
    }
    ChildWalk(const ChildWalk&) = delete;
    ChildWalk& operator=(const ChildWalk&) = delete;
    ~ChildWalk() { gChildWalk.resize(mBegin); }

    // The i-th child, or null when it has gone since the copy was made.
    PropertySet* At(size_t i) const { return gChildWalk[mBegin + i]; }
    size_t Size() const { return mEnd - mBegin; }

private:
    size_t mBegin;
    size_t mEnd;
};

struct KeyLookup {
    const PropertySet* set;
    Symbol key;
};

void ForgetInChildWalks(const PropertySet* set) {
    for (PropertySet*& entry : gChildWalk)
        if (entry == set) entry = nullptr;
}

}  // namespace

// One pass over a set in which callbacks may run, on the stack of the thread that runs it. A counted walk
// holds the set's walk depth, so that nodes emptied meanwhile stay linked until the outermost counted walk
// frees them; a watch only follows the set.
//
// A callback may destroy the set the pass is over (the set holding it as a value removes the key, clears
// its keys, stores another value there, or goes itself). The set's destructor then tells every walk over
// it (DetachFromCallbackPasses): from then on the walk answers null for the set and touches it no more, and
// the set's callback nodes, which the calls still running below read, go to the outermost counted walk,
// which frees them when it ends. A pass therefore asks its walk after each callback whether the set is
// still there.
class PropertySet::CallbackWalk {
public:
    enum Kind { eCounted, eWatch };

    explicit CallbackWalk(PropertySet& set, Kind kind = eCounted)
        : mpSet(&set), mpOuter(stpInnermost), mKind(kind) {
        if (mKind == eCounted) ++mpSet->mKeyCallbacksList.mWalkDepth;
        stpInnermost = this;
    }
    CallbackWalk(const CallbackWalk&) = delete;
    CallbackWalk& operator=(const CallbackWalk&) = delete;
    ~CallbackWalk() {
        stpInnermost = mpOuter;
        if (mpSet == nullptr) {
            FreeNodes(mpOrphans);
            return;
        }
        if (mKind == eCounted && --mpSet->mKeyCallbacksList.mWalkDepth == 0 &&
            mpSet->mKeyCallbacksList.mbHasEmptied)
            mpSet->FreeEmptiedCallbacks();
    }

    // The set, or null once a callback has destroyed it.
    PropertySet* Set() const { return mpSet; }

    // Tells the walks over `set` that it is being destroyed; `orphans` (a chain through mpNext, unlinked from
    // the set's tree) is freed by the outermost counted walk over it, or now when there is none.
    static void SetDestroyed(const PropertySet* set, KeyCallbacks* orphans) {
        CallbackWalk* outermost = nullptr;
        for (CallbackWalk* walk = stpInnermost; walk != nullptr; walk = walk->mpOuter) {
            if (walk->mpSet != set) continue;
            walk->mpSet = nullptr;
            if (walk->mKind == eCounted) outermost = walk;
        }
        if (outermost != nullptr) {
            outermost->mpOrphans = orphans;
        } else {
            FreeNodes(orphans);
        }
    }

private:
    static void FreeNodes(KeyCallbacks* node) {
        while (node != nullptr) {
            KeyCallbacks* next = node->mpNext;
            node->~KeyCallbacks();
            KeyCallbacksPool().Free(node);
            node = next;
        }
    }

    PropertySet* mpSet;
    CallbackWalk* mpOuter;
    KeyCallbacks* mpOrphans = nullptr;
    Kind mKind;
    // Walks are automatic objects, so they end in the reverse order of their start. Sets and their callbacks
    // belong to one thread at a time; a set destroyed on another thread has no walk here to tell.
    static thread_local CallbackWalk* stpInnermost;
};

thread_local PropertySet::CallbackWalk* PropertySet::CallbackWalk::stpInnermost = nullptr;

void PropertySet::DetachFromCallbackPasses() {
    KeyCallbacks* orphans = nullptr;
    if (mKeyCallbacksList.mWalkDepth > 0) {
        // ClearKeyCallbacks has emptied the nodes; they leave the set, whose index and lists go with it.
        KeyHashIndex::Free(mpCallbacksIndex);
        mpCallbacksIndex = nullptr;
        orphans = mKeyCallbacksList.mpFirst;
        mKeyCallbacksList = KeyCallbacksList();
    }
    CallbackWalk::SetDestroyed(this, orphans);
}

namespace {

bool PropertySetValueForCallbacks(const PropertySet* set, const Symbol& key, void*& value,
                                  const MetaClassDescription*& type) {
    PropertySet::KeyInfo* info;
    PropertySet* holder;
    const_cast<PropertySet*>(set)->GetKeyInfo(key, info, holder, PropertySet::eKeySearchParents);
    if (info == nullptr || (holder->mPropertyFlags.mFlags & PropertySet::eGeneratedSet) != 0) return false;
    // A callback reads its argument: a key without a value calls nothing.
    value = info->mValue.GetDataPtr();
    type = info->mValue.GetType();
    return value != nullptr;
}

// Callback lists find the values of calls made for particular objects through this.
[[maybe_unused]] const bool sValueLookupInstalled = (SetPropertySetValueLookup(&PropertySetValueForCallbacks), true);

}  // namespace

// --- Nodes ---

PropertySet::KeyCallbacks::~KeyCallbacks() { mCallbacks.Clear(); }

void PropertySet::SetPending(KeyCallbacks* node) {
    node->mbPending = true;
    if (node->mbInPendingList) return;
    node->mbInPendingList = true;
    // Changes usually arrive in about creation order: the place is searched from the back.
    KeyCallbacksList& list = mKeyCallbacksList;
    KeyCallbacks* before = list.mpPendingLast;
    while (before != nullptr && before->mOrder > node->mOrder) before = before->mpPendingPrev;
    node->mpPendingPrev = before;
    node->mpPendingNext = before != nullptr ? before->mpPendingNext : list.mpPendingFirst;
    if (node->mpPendingNext != nullptr) {
        node->mpPendingNext->mpPendingPrev = node;
    } else {
        list.mpPendingLast = node;
    }
    if (before != nullptr) {
        before->mpPendingNext = node;
    } else {
        list.mpPendingFirst = node;
    }
}

void PropertySet::FoldStagedNodes() {
    const StagedChange* staged = mpStaged;
    const uint32_t count = mStagedCount;
    mStagedCount = 0;
    // The nodes and keys are asked for together: each is read and linked in turn below.
    for (uint32_t i = 0; i < count; ++i) {
        __builtin_prefetch(staged[i].mpNode, 1);
        __builtin_prefetch(staged[i].mpKey, 1);
    }
    for (uint32_t i = 0; i < count; ++i) {
        // A staged key is still its node's own key: UnlinkKey and ClearKeys fold first.
        staged[i].mpKey->mFlags.mFlags &= ~static_cast<int32_t>(KeyInfo::eChangeStaged);
        SetPending(staged[i].mpNode);
    }
    mStageHistory = static_cast<uint8_t>(count < kMaxStageHistory ? count : kMaxStageHistory);
}

void PropertySet::FetchStageHistory() {
    // The keys changed before the last delivery are likely to change again now: their index slots and key
    // records are asked for together, instead of one key after the other as the writes come. Only
    // prefetches: an entry may name a slot or key that has gone since.
    const uint32_t count = mStageHistory;
    mStageHistory = 0;
    const StagedChange* staged = mpStaged;
    for (uint32_t i = 0; i < count; ++i) {
        __builtin_prefetch(staged[i].mpSlot);
        __builtin_prefetch(staged[i].mpKey, 1);
    }
}

bool PropertySet::GrowStage() {
    // The count stays below 2^16: beyond that nodes are flagged at once.
    const uint32_t count = mStagedCount;
    if (count == 0x8000) return false;
    const uint32_t capacity = mpStaged == nullptr ? kMinStage : 2 * count;
    auto* grown = new (std::nothrow) StagedChange[capacity];
    if (grown == nullptr) return false;
    for (uint32_t i = 0; i < count; ++i) grown[i] = mpStaged[i];
    delete[] mpStaged;
    mpStaged = grown;
    mStageHistory = 0;
    return true;
}

void PropertySet::NoteCallbacksEdited(KeyCallbacks* node) {
    node->mDirect = DirectCall();
    if (const FunctionBase* sole = node->mCallbacks.GetSoleCallback()) {
        DirectCall call;
        if (sole->GetDirectCall(call)) node->mDirect = call;
    }
}

void PropertySet::LeavePendingList(KeyCallbacks* node) {
    if (!node->mbInPendingList) return;
    KeyCallbacksList& list = mKeyCallbacksList;
    if (node->mpPendingPrev != nullptr) {
        node->mpPendingPrev->mpPendingNext = node->mpPendingNext;
    } else {
        list.mpPendingFirst = node->mpPendingNext;
    }
    if (node->mpPendingNext != nullptr) {
        node->mpPendingNext->mpPendingPrev = node->mpPendingPrev;
    } else {
        list.mpPendingLast = node->mpPendingPrev;
    }
    node->mpPendingPrev = nullptr;
    node->mpPendingNext = nullptr;
    node->mbInPendingList = false;
}

void PropertySet::UnlinkCallbacks(KeyCallbacks* node) {
    FoldStaged();
    NoteNodeOfKey(node->mKey, nullptr);
    LeavePendingList(node);
    if (mpCallbacksIndex != nullptr) mpCallbacksIndex->Erase(node->mKey.mCrc64);
    KeyCallbacksList& list = mKeyCallbacksList;
    if (node->mpPrev != nullptr) {
        node->mpPrev->mpNext = node->mpNext;
    } else {
        list.mpFirst = node->mpNext;
    }
    if (node->mpNext != nullptr) {
        node->mpNext->mpPrev = node->mpPrev;
    } else {
        list.mpLast = node->mpPrev;
    }
    node->mpPrev = nullptr;
    node->mpNext = nullptr;
    --list.mCount;
    node->~KeyCallbacks();
    KeyCallbacksPool().Free(node);
    if (list.mCount == 0) {
        KeyHashIndex::Free(mpCallbacksIndex);
        mpCallbacksIndex = nullptr;
    }
}

void PropertySet::ReleaseEmptiedCallbacks(KeyCallbacks* node) {
    if (mKeyCallbacksList.mWalkDepth > 0) {
        mKeyCallbacksList.mbHasEmptied = true;
        return;
    }
    UnlinkCallbacks(node);
}

void PropertySet::FreeEmptiedCallbacks() {
    mKeyCallbacksList.mbHasEmptied = false;
    for (KeyCallbacks* node = mKeyCallbacksList.mpFirst; node != nullptr;) {
        KeyCallbacks* next = node->mpNext;
        if (node->mCallbacks.GetNumCallbacks() == 0) UnlinkCallbacks(node);
        node = next;
    }
}

void PropertySet::ClearKeyCallbacks() {
    FoldStaged();
    // A set without parents is no longer anyone's child: a walk that copied it must not reach it (it is
    // being destroyed, or has been cut off).
    if (mParentList.empty()) ForgetInChildWalks(this);
    if (mKeyCallbacksList.mWalkDepth > 0) {
        for (KeyCallbacks* node = mKeyCallbacksList.mpFirst; node != nullptr; node = node->mpNext) {
            node->mCallbacks.Clear();
            node->mDirect = DirectCall();
            node->mbPending = false;
            node->mbPendingSaved = false;
        }
        if (mKeyCallbacksList.mpFirst != nullptr) mKeyCallbacksList.mbHasEmptied = true;
        return;
    }
    while (mKeyCallbacksList.mpFirst != nullptr) UnlinkCallbacks(mKeyCallbacksList.mpFirst);
    mKeyCallbacksList.mbHasEmptied = false;
}

// --- Adding, testing, removing ---

bool PropertySet::IndexCallbacksNode(KeyCallbacks* node) {
    if (mpCallbacksIndex == nullptr) {
        if (mKeyCallbacksList.mCount + 1 < kCallbacksIndexFrom) return true;
        // The index is built once the nodes are many: every linked node enters it, then the new one.
        KeyHashIndex* index = KeyHashIndex::Make(static_cast<size_t>(mKeyCallbacksList.mCount) + 1);
        if (index == nullptr) return false;
        for (KeyCallbacks* n = mKeyCallbacksList.mpFirst; n != nullptr; n = n->mpNext)
            KeyHashIndex::Insert(index, n->mKey.mCrc64, n);
        if (!KeyHashIndex::Insert(index, node->mKey.mCrc64, node)) {
            KeyHashIndex::Free(index);
            return false;
        }
        mpCallbacksIndex = index;
        return true;
    }
    return KeyHashIndex::Insert(mpCallbacksIndex, node->mKey.mCrc64, node);
}

bool PropertySet::AddCallbackBase(const Symbol& key, FunctionBase* function, bool) {
    if (function == nullptr) return false;
    KeyCallbacks* node = FindCallbacks(key);
    if (node == nullptr) {
        void* block = KeyCallbacksPool().Alloc(sizeof(KeyCallbacks), "KeyCallbacks");
        if (block == nullptr) {
            // Out of nodes: the set was to own the function, so it goes.
            delete function;
            return false;
        }
        node = new (block) KeyCallbacks();
        node->mKey = key;
        node->mpOwnKey = FindOwnKey(key);
        if (!IndexCallbacksNode(node)) {
            node->~KeyCallbacks();
            KeyCallbacksPool().Free(block);
            delete function;
            return false;
        }
        NoteNodeOfKey(key, node);
        KeyCallbacksList& list = mKeyCallbacksList;
        if (list.mpLast != nullptr && list.mpLast->mOrder == UINT32_MAX) {
            // Ranks run out: the nodes are ranked afresh in list order, which the pending list keeps.
            uint32_t rank = 0;
            for (KeyCallbacks* n = list.mpFirst; n != nullptr; n = n->mpNext) n->mOrder = rank++;
        }
        node->mOrder = list.mpLast != nullptr ? list.mpLast->mOrder + 1 : 0;
        node->mpPrev = list.mpLast;
        if (list.mpLast != nullptr) {
            list.mpLast->mpNext = node;
        } else {
            list.mpFirst = node;
        }
        list.mpLast = node;
        ++list.mCount;
    }
    const bool added = node->mCallbacks.AddCallbackBase(function);
    NoteCallbacksEdited(node);
    return added;
}

bool PropertySet::RemoveCallbackBase(const Symbol& key, FunctionBase* like) {
    if (like == nullptr) return false;
    KeyCallbacks* node = FindCallbacks(key);
    if (node == nullptr || !node->mCallbacks.RemoveCallbackBase(like)) return false;
    NoteCallbacksEdited(node);
    if (node->mCallbacks.GetNumCallbacks() == 0) ReleaseEmptiedCallbacks(node);
    return true;
}

bool PropertySet::RemoveAllCallbacks(void* object, const Symbol& key) {
    const bool everyKey = key == Symbol::EmptySymbol;
    bool removed = false;
    for (KeyCallbacks* node = mKeyCallbacksList.mpFirst; node != nullptr;) {
        KeyCallbacks* next = node->mpNext;
        if ((everyKey || node->mKey == key) && node->mCallbacks.RemoveCallbacks(object) > 0) {
            removed = true;
            NoteCallbacksEdited(node);
            if (node->mCallbacks.GetNumCallbacks() == 0) ReleaseEmptiedCallbacks(node);
        }
        node = next;
    }
    return removed;
}

bool PropertySet::HasCallback(const Symbol& key, FunctionBase* like) const {
    const KeyCallbacks* node = FindCallbacks(key);
    if (node == nullptr || node->mCallbacks.GetNumCallbacks() == 0) return false;
    return like == nullptr || node->mCallbacks.HasCallback(like);
}

PropertyKeyFunction* PropertySet::AllocateKeyFunction(const Symbol& key) {
    return new PropertyKeyFunction(this, key);
}

// --- Calling now ---

void PropertySet::CallAllCallbacks(void* object) { InternalCallAllCallbacks(object, nullptr); }

void PropertySet::CallAllCallbacks(const Set<void*>& objects) { InternalCallAllCallbacks(nullptr, &objects); }

void PropertySet::InternalCallAllCallbacks(void* object, const Set<void*>* objects) {
    if (mKeyCallbacksList.mpFirst == nullptr) return;
    FoldStaged();
    CallbackWalk walk(*this);
    bool anyOthers = false;
    for (int pass = 0; pass < kMaxPasses; ++pass) {
        int total = 0;
        // Nodes appended by a callback are reached through the links read after each call; emptied nodes
        // stay linked until the walk ends.
        for (KeyCallbacks* node = mKeyCallbacksList.mpFirst; node != nullptr; node = node->mpNext) {
            if (node->mCallbacks.GetNumCallbacks() == 0) continue;
            if (pass == 0) {
                node->mbPendingSaved = node->mbPending;
            } else if (!node->mbPending) {
                continue;
            }
            bool others = false;
            int count = 0;
            if (object != nullptr) {
                count = node->mCallbacks.CallForObject(object, this, node->mKey, others);
            } else if (objects != nullptr) {
                count = node->mCallbacks.CallForObjects(objects, this, node->mKey, others);
            } else {
                // Every callback of the node, with the value this set sees (none from a generated set).
                const KeyLookup lookup{this, node->mKey};
                count = node->mCallbacks.CallWithValueFrom(
                    [](const void* context, void*& value, const MetaClassDescription*& type) {
                        const auto* l = static_cast<const KeyLookup*>(context);
                        return PropertySetValueForCallbacks(l->set, l->key, value, type);
                    },
                    &lookup);
            }
            if (walk.Set() == nullptr) return;  // a callback destroyed this set
            anyOthers = anyOthers || others;
            if (count > 0) {
                node->mbPending = false;
                if (!others) node->mbPendingSaved = false;
                total += count;
            }
        }
        if (total == 0) break;
    }
    // A change still waiting for other objects' callbacks stays pending for the normal processing.
    if (anyOthers) {
        for (KeyCallbacks* node = mKeyCallbacksList.mpFirst; node != nullptr; node = node->mpNext)
            if (node->mbPendingSaved) SetPending(node);
    }
}

// --- Recording changes ---

PropertySet* PropertySet::GetKeySupplier(const Symbol& key) {
    KeyInfo* info;
    PropertySet* holder;
    GetKeyInfo(key, info, holder, eKeySearchParents);
    return info != nullptr ? holder : nullptr;
}

namespace {
// Counts immediate deliveries on this thread: callbacks run by one may change which set supplies a key, so
// a parent's finding about its supplier holds for its children only while the count stays the same.
thread_local uint32_t tgImmediateDeliveries = 0;
// Set by a parent passing a change on, for the child's MarkModified it calls next: the parent, when its own
// supplier of the key is the change's source; null when that is not known.
thread_local const PropertySet* tgMarkTeller = nullptr;
}  // namespace

void PropertySet::MarkModified(uint32_t reason, const PropertySet* source, KeyInfo* key) {
    const PropertySet* teller = tgMarkTeller;
    tgMarkTeller = nullptr;
    // A set that sees another value of the key (its own, or an earlier parent's) is not told, nor are the
    // sets below it.
    if (key != nullptr && source != this) {
        // A child whose only parent is the teller, and which does not hold the key itself, gets the key
        // where the teller does. The parent is resolved all the same, as the search would have (that
        // stamps the record's use); the raw object is compared first so that no load can start here.
        bool settled = false;
        if (teller != nullptr && !mParentList.empty() && std::next(mParentList.begin()) == mParentList.end()) {
            const HandleObjectInfo* parent = mParentList.front().mhParent.GetHandleObjectInfo();
            if (parent != nullptr && parent->mpObject.load(std::memory_order_acquire) == teller) {
                if (FindOwnKey(key->mKeyName) != nullptr) return;
                settled = ResolveParent(mParentList.front().mhParent) == teller;
            }
        }
        if (!settled && GetKeySupplier(key->mKeyName) != source) return;
    }

    // The reason stays in the set whether or not a callback follows the key; only a followed key flags
    // its node and queues the set.
    mModifiedFlags |= reason & ~static_cast<uint32_t>(eModInModifiedList | eModNodePending | eModSticky);
    if (source == this && (mPropertyFlags.mFlags & eRuntimeSet) != 0) mbRuntimeModified = true;
    bool followed = false;
    bool queue = false;
    if (key != nullptr && mKeyCallbacksList.mpFirst != nullptr) {
        KeyCallbacks* node = FindCallbacksOfHeldKey(key->mKeyName);
        // An emptied node waits to be freed and follows nothing.
        if (node != nullptr && node->mCallbacks.GetNumCallbacks() != 0) {
            followed = true;
            SetPending(node);
            mModifiedFlags |= eModNodePending;
            queue = (mModifiedFlags & eModInModifiedList) == 0;
        }
    }
    if (mPropertyFlags.mFlags & eRuntimeSet) mModifiedFlags |= eModSticky;

    // Children hear of the change before this set is queued or processed.
    if (!mChildList.empty() && (mWalkGuards & eGuardMarking) == 0) {
        mWalkGuards |= eGuardMarking;
        CallbackWalk self(*this, CallbackWalk::eWatch);
        {
            // This set's supplier of the key is `source` when it passed the test above, or when it is the
            // source and holds the key itself; an immediate delivery below may change that.
            const bool supplied =
                key != nullptr && (source != this || FindOwnKey(key->mKeyName) != nullptr);
            const uint32_t deliveries = tgImmediateDeliveries;
            ChildWalk children(mChildList);
            for (size_t i = 0; i < children.Size(); ++i) {
                PropertySet* child = children.At(i);
                if (child == nullptr) continue;
                tgMarkTeller = supplied && deliveries == tgImmediateDeliveries ? this : nullptr;
                child->MarkModified(reason, source, key);
            }
        }
        if (self.Set() == nullptr) return;  // a child's immediate callback destroyed this set
        mWalkGuards &= static_cast<uint8_t>(~eGuardMarking);
    }

    // Immediate delivery; a set whose callbacks are running already is left to the running passes (a
    // callback that changes its own key must not recurse without end).
    if (followed && (mPropertyFlags.mFlags & eImmediateCallbacks) != 0 && (reason & eModNotImmediate) == 0 &&
        mKeyCallbacksList.mWalkDepth == 0) {
        ++tgImmediateDeliveries;
        ProcessModifications(true);
        return;
    }
    if (queue && (mModifiedFlags & eModInModifiedList) == 0) AddToModifiedList();
}

// --- Processing ---

int PropertySet::ProcessKeyModification(const Symbol& key, KeyCallbacks* node) {
    FoldStaged();
    if (node == nullptr) {
        node = FindCallbacks(key);
        if (node == nullptr) return 0;
    }
    return DeliverKey(key, node, nullptr);
}

int PropertySet::DeliverKey(const Symbol& key, KeyCallbacks* node, CallbackWalk* running) {
    // An own key is known to the node; an inherited one is looked up.
    KeyInfo* info = node->mpOwnKey;
    PropertySet* holder = this;
    if (info == nullptr) GetKeyInfo(key, info, holder, eKeySearchParents);
    if (info == nullptr || info->mValue.GetDataPtr() == nullptr) return 0;

    // The pass's own walk counts and follows this set already; a walk of its own is made only without it.
    std::optional<CallbackWalk> ownWalk;
    if (running == nullptr) running = &ownWalk.emplace(*this);
    // A parent that holds the key may be destroyed by a callback as well; this set is followed by `running`.
    std::optional<CallbackWalk> parentWatch;
    if (holder != this) parentWatch.emplace(*holder, CallbackWalk::eWatch);
    const CallbackWalk& holderWalk = holder != this ? *parentWatch : *running;
    const bool outermost = (info->mFlags.mFlags & KeyInfo::eCallbacksRunning) == 0;
    info->mFlags.mFlags |= KeyInfo::eCallbacksRunning;

    // Each callback gets the value as it is when it is called; the pass ends if the key or its set has gone.
    // While no key has been destroyed on this thread since the pass began, both are still there.
    const uint64_t destroyed = stKeysDestroyed;
    const int calls = node->mCallbacks.CallWithValue([&](void*& value, const MetaClassDescription*& type) {
        if (destroyed != stKeysDestroyed) {
            const PropertySet* current = holderWalk.Set();
            if (current == nullptr || current->FindOwnKey(key) != info) return false;
        }
        value = info->mValue.GetDataPtr();
        type = info->mValue.GetType();
        return value != nullptr;
    });

    if (destroyed != stKeysDestroyed) {
        holder = holderWalk.Set();
        // The key, or the set holding it, went at once during a callback.
        if (holder == nullptr || holder->FindOwnKey(key) != info) return calls;
    }
    if (outermost) {
        info->mFlags.mFlags &= ~static_cast<int32_t>(KeyInfo::eCallbacksRunning);
        if (info->mFlags.mFlags & KeyInfo::eRemoveRequested) holder->RemoveKey(key);
    }
    return calls;
}

// DeliverKey of a pending node inside a processing pass. The common case, an own key and one member-function
// callback, is delivered here by the node's direct call, without reading the function object, and with
// DeliverKey's running flag, destroyed-key check and deferred removal.
inline int PropertySet::DeliverPending(KeyCallbacks* node, CallbackWalk& walk) {
    KeyInfo* info = node->mpOwnKey;
    if (info == nullptr || node->mDirect.mpThunk == nullptr) return DeliverKey(node->mKey, node, &walk);
    void* value = info->mValue.GetDataPtr();
    if (value == nullptr) return 0;
    const int32_t flags = info->mFlags.mFlags;
    info->mFlags.mFlags = flags | static_cast<int32_t>(KeyInfo::eCallbacksRunning);
    const uint64_t destroyed = stKeysDestroyed;
    // The thunk copies the method's words before the call, so a callback that edits this node's callbacks
    // (and so mDirect) does not change the call under way.
    node->mDirect.mpThunk(node->mDirect.mpObject, node->mDirect.mWords, value);
    if (destroyed != stKeysDestroyed) {
        // The key, or this set, went at once during the call.
        const PropertySet* set = walk.Set();
        if (set == nullptr || set->FindOwnKey(node->mKey) != info) return 1;
    }
    if ((flags & KeyInfo::eCallbacksRunning) == 0) {
        info->mFlags.mFlags &= ~static_cast<int32_t>(KeyInfo::eCallbacksRunning);
        if (info->mFlags.mFlags & KeyInfo::eRemoveRequested) RemoveKey(node->mKey);
    }
    return 1;
}

int PropertySet::ProcessModifications(bool propagate) {
    int count = 0;
    FoldStaged();
    if (mModifiedFlags & eModNodePending) {
        CallbackWalk walk(*this);
        // The pending list is walked in creation order, like the whole list would be: a change recorded
        // meanwhile for a later node is delivered in the same pass, one for an earlier node in the next.
        // Nodes stay linked while walks run (emptied ones too), so the link after the current node holds.
        // Only a pass that is the set's only walk takes delivered nodes out of the pending list: one
        // below it (a callback that processes the queue) leaves the links the outer pass follows.
        const bool tidy = mKeyCallbacksList.mWalkDepth == 1;
        int passes = 0;
        do {
            mModifiedFlags &= ~static_cast<uint32_t>(eModNodePending);
            if (KeyCallbacks* first = mKeyCallbacksList.mpPendingFirst) {
                __builtin_prefetch(first->mpOwnKey);
                if (first->mDirect.mpThunk == nullptr) __builtin_prefetch(first->mCallbacks.PeekLast());
                __builtin_prefetch(first->mpPendingNext);
            }
            for (KeyCallbacks* node = mKeyCallbacksList.mpPendingFirst; node != nullptr;) {
                // The lines of the next nodes are fetched while this one is delivered: the node after the
                // next, and the next one's key and callback (its line was asked for one step earlier).
                if (KeyCallbacks* ahead = node->mpPendingNext) {
                    __builtin_prefetch(ahead->mpPendingNext);
                    __builtin_prefetch(ahead->mpOwnKey);
                    if (ahead->mDirect.mpThunk == nullptr) __builtin_prefetch(ahead->mCallbacks.PeekLast());
                }
                if (node->mbPending) {
                    node->mbPending = false;
                    count += DeliverPending(node, walk);
                    if (walk.Set() == nullptr) return count;  // a callback destroyed this set
                }
                KeyCallbacks* next = node->mpPendingNext;
                if (tidy && !node->mbPending) LeavePendingList(node);
                node = next;
            }
            ++passes;
        } while ((mModifiedFlags & eModNodePending) != 0 && passes < kMaxPasses);
        if (mModifiedFlags & eModNodePending) {
            // Callbacks that keep changing their own keys: what is still pending is dropped.
            for (KeyCallbacks* node = mKeyCallbacksList.mpPendingFirst; node != nullptr;) {
                KeyCallbacks* next = node->mpPendingNext;
                node->mbPending = false;
                if (tidy) LeavePendingList(node);
                node = next;
            }
            mModifiedFlags &= ~static_cast<uint32_t>(eModNodePending);
        }
    }
    if (mModifiedFlags & eModInModifiedList) RemoveFromModifiedList();

    const uint32_t passed = mModifiedFlags & ~static_cast<uint32_t>(eModInModifiedList);
    mModifiedFlags = (mPropertyFlags.mFlags & eRuntimeSet) ? (passed & eModSticky) : 0;
    if (propagate && !mChildList.empty() && (mWalkGuards & eGuardProcessing) == 0) {
        mWalkGuards |= eGuardProcessing;
        CallbackWalk self(*this, CallbackWalk::eWatch);
        {
            ChildWalk children(mChildList);
            for (size_t i = 0; i < children.Size(); ++i) {
                PropertySet* child = children.At(i);
                if (child == nullptr) continue;
                child->mModifiedFlags |= passed;
                child->ProcessModifications(true);
            }
        }
        // A child's callback may have destroyed this set; the children after it were told all the same.
        if (self.Set() != nullptr) mWalkGuards &= static_cast<uint8_t>(~eGuardProcessing);
    }
    return count;
}

void PropertySet::UpdatePropertyChanges() {
    ++smAllCallbacksCount;
    const size_t queued = smModifiedPropertySetList.size();
    if (queued == 0) return;
    // Callbacks may queue more sets; those beyond the budget wait for the next call.
    size_t budget = queued * kStepsPerQueuedSet;
    while (budget > 0 && !smModifiedPropertySetList.empty()) {
        --budget;
        PropertySet* set = smModifiedPropertySetList.front();
        if (auto it = std::next(smModifiedPropertySetList.begin()); it != smModifiedPropertySetList.end()) {
            // The next set's state, and its first pending node, arrive while this set is processed.
            const PropertySet* next = *it;
            __builtin_prefetch(&next->mModifiedFlags);
            __builtin_prefetch(&next->mKeyCallbacksList);
            __builtin_prefetch(next->mKeyCallbacksList.mpPendingFirst);
        }
        if ((set->mModifiedFlags & eModInModifiedList) == 0) {
            // An entry whose set no longer counts itself queued would never leave the front.
            smModifiedPropertySetList.pop_front();
            continue;
        }
        set->ProcessModifications(false);
    }
}

void PropertySet::AddToModifiedList() {
    mModifiedFlags |= eModInModifiedList;
    smModifiedPropertySetList.push_back(this);
}

void PropertySet::RemoveFromModifiedList() {
    // A set has at most one entry, usually at the front (where a deque drops it without shifting).
    if (!smModifiedPropertySetList.empty() && smModifiedPropertySetList.front() == this) {
        smModifiedPropertySetList.pop_front();
        mModifiedFlags &= ~static_cast<uint32_t>(eModInModifiedList);
        return;
    }
    for (auto it = smModifiedPropertySetList.begin(); it != smModifiedPropertySetList.end(); ++it) {
        if (*it != this) continue;
        smModifiedPropertySetList.erase(it);
        break;
    }
    mModifiedFlags &= ~static_cast<uint32_t>(eModInModifiedList);
}

void PropertySet::EmbeddedContainerKeyChanged(ContainerInterface*) {
    if (mPropertyFlags.mFlags & eRuntimeSet) mModifiedFlags |= eModSticky;
}

// --- The preference for unchanged writes ---

namespace {
using PreferenceCallback = FunctionImpl<void(bool)>;
}

void PropertySet::Initialize(PropertySet& masterPreferences) {
    // Only the callback: the flag keeps its value until the preference changes.
    masterPreferences.AddCallbackBase(kPropCallbacksOnUnchangedSets,
                                      new PreferenceCallback(&PropertySet::OnCallbacksOnUnchangedSetsChanged));
}

void PropertySet::Shutdown(PropertySet& masterPreferences) {
    PreferenceCallback like(&PropertySet::OnCallbacksOnUnchangedSetsChanged);
    masterPreferences.RemoveCallbackBase(kPropCallbacksOnUnchangedSets, &like);
}

void PropertySet::OnCallbacksOnUnchangedSetsChanged(bool value) { sCallCallbacksOnUnchangedSets = value; }

// --- PropertyKeyFunction ---

void* PropertyKeyFunction::operator new(std::size_t size) noexcept { return ::operator new(size, std::nothrow); }

void PropertyKeyFunction::operator delete(void* block, std::size_t) noexcept { ::operator delete(block); }

bool PropertyKeyFunction::Equals(const FunctionBase& other) const {
    auto* o = dynamic_cast<const PropertyKeyFunction*>(&other);
    return o != nullptr && o->mpTarget == mpTarget && o->mKey == mKey;
}

void PropertyKeyFunction::Call(void* value, const MetaClassDescription* type) {
    if (type == nullptr) return;  // nothing typed to store
    PropertySet::KeyInfo* info;
    PropertySet* holder;
    mpTarget->GetKeyInfo(mKey, info, holder, PropertySet::eKeyCreate);
    if (info != nullptr) info->SetValue(holder, value, type);
}
