#pragma once

#include <atomic>
#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <list>
#include <optional>
#include <type_traits>
#include <utility>

#include "containers/IntrusiveSet.h"
#include "containers/Set.h"
#include "foundation/memory/StdAllocator.h"
#include "foundation/text/Symbol.h"
#include "jobs/JobCallbacks.h"
#include "reflection/Callbacks.h"
#include "reflection/Flags.h"
#include "reflection/MetaClassDescription_Typed.h"
#include "reflection/MetaForward.h"
#include "reflection/MetaIntrinsicOperations.h"
#include "reflection/MetaValueOperations.h"
#include "reflection/properties/KeyHashIndex.h"
#include "reflection/properties/PropertyValue.h"
#include "resource/HandleBase.h"
#include "resource/HandleObjectInfo.h"

class ContainerInterface;
class DataStream;
class HandleObjectInfo;
class MetaStream;
class PropertyKeyFunction;
class ResourceConcreteLocation;
namespace Meta {
struct SaveInfo;
}
class PropertySet;

// Property sets are owned by their handles or their owners; a Ptr to one does not count it.
inline void PtrModifyRefCount(PropertySet*, int) {}

// A keyed, typed, inheritable bag of values (".prop"). Each key is a Symbol holding one value of any
// reflected type; a key the set does not hold is looked up in its parents, depth first, loading a parent
// that is not loaded through its handle. Sets that inherit from a set are its children; changes of keys
// reach the callbacks registered on them once per frame (UpdatePropertyChanges) or at once.
// Main thread only; no locks.
class PropertySet {
public:
    static constexpr char kMetaTypeName[] = "PropertySet";

    // mPropertyFlags bits interpreted here.
    enum : uint32_t {
        eRuntimeSet = 0x10,
        eReadExtraSet = 0x400,
        eInPostLoadQueue = 0x1000,
        ePostLoadLocked = 0x2000,
        eAgentRuntimeSet = 0x8000,
        eGeneratedSet = 0x10000,
        eScriptReferenced = 0x200000,
        eLockedByKeyChange = 0x400000,
        eEmbeddedSet = 0x800000,
        eImmediateCallbacks = 0x1000000,
        eOwnHandleInfo = 0x2000000,
        eNotWrittenAsParent = 0x8000000,
    };
    // mModifiedFlags bits: queueing state and the reasons a recorded change carries.
    enum : uint32_t {
        eModInModifiedList = 0x1,
        eModKeyCreated = 0x2,
        eModKeyRemoved = 0x4,
        eModValueChanged = 0x8,
        eModParentAdded = 0x10,
        eModParentRemoved = 0x20,
        eModNodePending = 0x40,
        eModSticky = 0x80,
        eModNotImmediate = 0x100,
    };
    // GetKeyInfo flags: 0 own keys only; 2 create a local key when the set lacks it (parents are not
    // searched; the key-creation redirect is followed, so `holder` may be another set); 4 search the
    // parents depth first.
    enum GetKeyInfoFlags : uint32_t { eKeyOwnOnly = 0, eKeyCreate = 2, eKeySearchParents = 4 };
    // Parent search of the typed reads: 0 own keys only, 1 through the parents.
    enum eParentSearchMode { eSearchOwn = 0, eSearchParents = 1 };
    enum eClearContext { eClearNormal = 0, eClearDestructor = 1 };
    // RemoveParent: 0 keeps own keys; 1 and 2 also remove own keys that the removed parent introduced.
    enum PropertyLocalKeyOptions { eKeepLocalKeys = 0, eRemoveIntroducedKeys = 1, eRemoveIntroducedKeys2 = 2 };

    class KeyInfo : public IntrusiveSetHook {
    public:
        static constexpr char kMetaTypeName[] = "PropertySet::KeyInfo";
        // KeyInfo flags.
        static constexpr uint32_t eFromGeneratedSet = 0x4;
        static constexpr uint32_t eScriptReference = 0x8;
        static constexpr uint32_t eCallbacksRunning = 0x10;
        static constexpr uint32_t eRemoveRequested = 0x20;
        // A direct write has staged the key's callback node (PropertySet::mpStaged); cleared when the stage
        // is folded into the pending list. A second write before that stages nothing more.
        static constexpr uint32_t eChangeStaged = 0x40;

        KeyInfo(const PropertySet* owner, const Symbol& key);
        // Copies the key, the value, its script charge and flag 0x4; unlinked.
        KeyInfo(const KeyInfo& other);
        KeyInfo& operator=(const KeyInfo&) = delete;
        ~KeyInfo() { SetScriptBytes(0); }  // the value goes, then the hook unlinks itself

        // The bytes a script's store charged for the value (0 for a value the engine stored): kept while the
        // value is, copied with the key, given back when a store replaces the value or the key goes. The
        // sum over all keys alive is GetScriptBytesTotal (a set's bound for scripts reads it).
        uint32_t GetScriptBytes() const { return mScriptBytes; }
        void SetScriptBytes(uint32_t bytes);
        static int64_t GetScriptBytesTotal();

        // Stores a copy of `src` (a default value when null) of `type` in this key of `owner` and records a
        // value change, unless the held value has the same type, that type compares values, and it is
        // equal to `src`. `src` may point into this key's own value. Always true.
        bool SetValue(PropertySet* owner, const void* src, const MetaClassDescription* type);
        // The value type's SetupPropertyValue (79) / SavePropertyValue (80) hooks; true when they yield 1.
        // The key must hold a value.
        bool SetupValue(PropertySet* owner, MetaStream& stream);
        bool SaveValue(const Meta::SaveInfo& info, PropertySet* owner);

        static void InternalGetMetaClassDescription(MetaClassDescription* description);
        // The ObjectState operation of a key: the value's own ObjectState (its type's operation, else the
        // default); not handled (2) for an empty value.
        static MetaOpResult Meta_ObjectState_PropertySet_KeyInfo(void* obj, const MetaClassDescription* type,
                                                                 const MetaMemberDescription* member, void* userData);

        Flags mFlags;
        uint32_t mScriptBytes = 0;  // SetScriptBytes keeps the total
        Symbol mKeyName;
        PropertyValue mValue;

    private:
        friend class PropertySet;
        // The part of SetValue after the old value went: stores, attaches, keeps a named owner in memory.
        // Records nothing.
        void StoreValue(PropertySet* owner, const void* src, const MetaClassDescription* type);
        // A named owner whose keys change at run time stays in memory.
        static void KeepOwnerLoaded(PropertySet* owner);
    };
    struct KeyInfoKey {
        static uint64_t Get(const KeyInfo& key) { return key.mKeyName.mCrc64; }
    };
    using KeyMap = IntrusiveSet<KeyInfo, KeyInfoKey>;

    // One node per key that has callbacks in a set: in the set's list (creation order, for walks) and its
    // callback index (by key). A node whose change waits for delivery is also in the set's pending list,
    // kept in creation order, so that delivery visits only the nodes with changes. Two lines: the first
    // holds what delivering an own key to a sole member-function callback reads, the second the set's
    // list links, the key and the callbacks.
    class alignas(64) KeyCallbacks {
    public:
        KeyCallbacks() = default;
        KeyCallbacks(const KeyCallbacks&) = delete;
        KeyCallbacks& operator=(const KeyCallbacks&) = delete;
        ~KeyCallbacks();  // deletes every callback

        // The pending list; a node may stay in it after its change was delivered (mbPending false) until a
        // delivery pass passes it.
        KeyCallbacks* mpPendingPrev = nullptr;
        KeyCallbacks* mpPendingNext = nullptr;
        // This set's own key of mKey, or null while the set does not hold it (kept by LinkKey, UnlinkKey and
        // ClearKeys): delivery finds the value without a lookup.
        KeyInfo* mpOwnKey = nullptr;
        // Creation rank in the set: list order and pending-list order.
        uint32_t mOrder = 0;
        bool mbPending = false;
        bool mbPendingSaved = false;
        bool mbInPendingList = false;
        // The call of the only callback when mCallbacks holds exactly one live entry and that entry offers
        // one (a bound member function); mpThunk null otherwise. Delivery then calls it without reading the
        // function object. Kept by NoteCallbacksEdited after every edit of mCallbacks.
        DirectCall mDirect;

        KeyCallbacks* mpPrev = nullptr;
        KeyCallbacks* mpNext = nullptr;
        Symbol mKey;
        CallbacksBase mCallbacks;
    };
    struct KeyCallbacksList {
        int32_t mCount = 0;
        // Walks that call callbacks in progress. While one runs, a node whose last callback goes stays
        // linked (empty, passed over) and mbHasEmptied is set; the outermost walk frees such nodes when it
        // ends. Both fit in what would be padding.
        uint16_t mWalkDepth = 0;
        bool mbHasEmptied = false;
        KeyCallbacks* mpFirst = nullptr;
        KeyCallbacks* mpLast = nullptr;
        KeyCallbacks* mpPendingFirst = nullptr;
        KeyCallbacks* mpPendingLast = nullptr;
    };

    // The sets that inherit from a set (not owned); list nodes come from the shared pools.
    using ChildList = std::list<PropertySet*, StdAllocator<PropertySet*>>;

    struct ParentInfo {
        Handle<PropertySet> mhParent;
        // True while this set has an entry in the parent's child list at mChildIterator.
        bool mbChildRegistered = false;
        ChildList::iterator mChildIterator{};

        bool operator==(const ParentInfo& other) const;
    };
    using ParentList = std::list<ParentInfo, StdAllocator<ParentInfo>>;
    // A deque: queueing a set takes no block of its own (a list node was one pool block per set per frame).
    using ModifiedList = std::deque<PropertySet*, StdAllocator<PropertySet*>>;

    // Sets waiting for PostLoad until the outermost load scope closes.
    struct PostLoadQueue {
        int mDepth = 0;
        std::list<PropertySet*, StdAllocator<PropertySet*>> mSets;
    };

    // When true, a write of an equal value records a change as well (preference
    // "Enable Callbacks For Unchanged Key Sets").
    static bool sCallCallbacksOnUnchangedSets;
    // The sets with pending changes, processed from the front by UpdatePropertyChanges.
    static ModifiedList smModifiedPropertySetList;
    static PostLoadQueue sgPostLoadQueue;

    // --- Life ---
    PropertySet() = default;
    // Copies keys, values and parents, and the bits 0x800000 and 0x1000000; nothing else.
    PropertySet(const PropertySet& other);
    // Takes bits 0x800000 and 0x1000000 and imports src's keys and parents; nothing is cleared first.
    PropertySet& operator=(const PropertySet& other);
    ~PropertySet();
    // Parents, children and every key and callback go; version, flags, handle information stay.
    void Clear(eClearContext context = eClearNormal);
    void TestInvariant() const {}
    bool IsMemberOfModifiedList() const { return (mModifiedFlags & eModInModifiedList) != 0; }
    void RemoveFromModifiedList();

    // --- Key lookup ---
    // Finds `key` by `flags` (GetKeyInfoFlags). `info` receives the key or null, `holder` the set that holds
    // it or null. A set met twice in one search (a shared ancestor, or a cycle that came from files) is
    // searched once.
    void GetKeyInfo(const Symbol& key, KeyInfo*& info, PropertySet*& holder, uint32_t flags) {
        info = FindOwnKey(key);
        holder = info ? this : nullptr;
        if (info == nullptr && flags != eKeyOwnOnly) GetKeyInfoNotOwn(key, info, holder, flags);
    }
    // Adds a key with an empty value and records reason 2; null when its pool is exhausted. The set must
    // not hold the key yet.
    KeyInfo* CreateKeyInfo(const Symbol& key);
    const KeyMap& GetKeyMap() const { return mKeyMap; }

    // --- Keys and values ---
    // A small trivially copyable value written over an own key of its type takes SetPlainKeyValue; every
    // other write goes through SetKeyValueBlind. Both store and record the same.
    template <class T>
    void SetKeyValue(const Symbol& key, const T& value, bool overwrite = true) {
        const MetaClassDescription* type = MetaClassDescription_Typed<T>::GetMetaClassDescription();
        if constexpr (std::is_trivially_copyable_v<T> && sizeof(T) <= PropertyValue::kInPlaceSize) {
            if (overwrite) {
                if (WritePlainInline<T>(key.mCrc64, value, type)) return;
                if (SetPlainKeyValue(key, &value, type, sizeof(T))) return;
            }
        }
        SetKeyValueBlind(key, &value, type, overwrite);
    }
    template <class T>
    bool GetKeyValue(const Symbol& key, T& out, eParentSearchMode mode = eSearchParents) {
        const T* p = FindKeyValue<T>(key, mode);
        if (p == nullptr) return false;
        out = *p;
        return true;
    }
    // The value GetKeyValue copies out, where it is held; null where GetKeyValue finds none.
    template <class T>
    const T* FindKeyValue(const Symbol& key, eParentSearchMode mode = eSearchParents) {
        const MetaClassDescription* type = MetaClassDescription_Typed<T>::GetMetaClassDescription();
        return static_cast<const T*>(FindTypedValue(key, type, mode));
    }
    template <class T>
    T* GetKeyValuePtr(const Symbol& key, eParentSearchMode mode = eSearchParents) {
        return static_cast<T*>(FindTypedValuePtr(key, MetaClassDescription_Typed<T>::GetMetaClassDescription(), mode));
    }

    void SetKeyValueBlind(const Symbol& key, const void* value, const MetaClassDescription* type, bool overwrite);
    // The write of a trivially copyable value of `size` bytes (`type`'s class size) over an own key that
    // holds a value of exactly that type in place, found through the key index: compared by the type's
    // Equivalence, copied by its bytes, recorded as SetValue records it. False, doing nothing, for any
    // other case (the caller then takes SetKeyValueBlind).
    bool SetPlainKeyValue(const Symbol& key, const void* value, const MetaClassDescription* type, uint32_t size);
    // SetPlainKeyValue over `info`, an own key of this set the caller found already (no index needed).
    bool SetPlainValueOfOwnKey(KeyInfo* info, const void* value, const MetaClassDescription* type, uint32_t size);
    // The common case of SetPlainKeyValue, inline in the caller: a set without children or immediate
    // callbacks, no callback walk over it, a locked (or no) owner, a `T` compared bytewise, by
    // `T::Equivalent`, or not at all (by its type's Equivalence). A changed key's callback node is staged,
    // not read. False, doing nothing, for every other case.
    template <class T>
    bool WritePlainInline(uint64_t hash, const T& value, const MetaClassDescription* type);
    // The key's value, or null. A local key with an empty value answers null without asking the parents.
    void* GetBlindKeyValue(const Symbol& key, bool searchParents);
    const MetaClassDescription* GetKeyMetaClassDescription(const Symbol& key);
    // Creates `key` in this set with a default value of `type`. When the set already holds the key, its
    // value is returned as it is and nothing is recorded.
    void* CreateKey(const Symbol& key, const MetaClassDescription* type);
    void CreateKeyIfDoesntExist(const Symbol& key, const MetaClassDescription* type);
    // Makes an inherited key local (a copy of the inherited value; an inherited embedded set gets an empty
    // local embedded set inheriting from it); a local key is returned unchanged; null when no set holds it.
    KeyInfo* PromoteKeyToLocal(const Symbol& key);
    void MarkKeyModified(const Symbol& key);
    bool RemoveKey(const Symbol& key);
    // Removes every own key (and with true every key-callback node); records nothing.
    void ClearKeys(bool alsoCallbacks);
    // The name an embedded set is cached under: "<owner name hash>-<key hash> Embedded Properties"; empty
    // when `owner` is null.
    static String GetPropertySetKeyHandleName(const HandleObjectInfo* owner, const Symbol& key);

    // --- Queries, comparison, import ---
    // Every walk through parents here enters each set once (a shared ancestor, or a cycle that came from
    // files); an empty, unnamed or unloadable parent is skipped.
    // True when the set holds the key (even with an empty value), or, with true, some ancestor does.
    bool ExistKey(const Symbol& key, bool searchParents);
    // True when some ancestor holds the key; the set's own keys are not looked at.
    bool ExistParentKey(const Symbol& key);
    // True when no ancestor holds the key (a key held nowhere is local).
    bool IsKeyLocal(const Symbol& key) { return !ExistParentKey(key); }
    // The set whose value of `key` this set sees: this set when `includeThis` and it holds the key, else the
    // first holder among the ancestors, depth first; empty when none holds it.
    Handle<PropertySet> GetPropertySetKeyValueIsRetrievedFrom(const Symbol& key, bool includeThis);
    // Own keys; with true, plus the own keys of every distinct ancestor (a key held twice counts twice).
    int GetNumKeys(bool withAncestors) const;
    // GetNumKeys(false) without walking the keys.
    int GetNumOwnKeys() const { return static_cast<int>(mNumKeys); }
    // Adds the own keys to `out`; with true, those of every ancestor too.
    void GetKeys(Set<Symbol>& out, bool withParents) const;
    // Same parent list (handles and child-list positions, in order), same number of own keys, and every
    // non-empty own key of `other` held here with the same type and an equivalent value (embedded sets
    // compared as sets). A generated `other` (0x10000) or one without keys only needs the first two.
    bool IsIdentical(const PropertySet& other) const;
    // True when every own key of `other` has a value here or in an ancestor (an empty value is missing).
    bool ContainsAllKeys(const PropertySet& other);
    // Copies `source`'s non-empty own keys (unless it is generated): with `overwrite` into local keys,
    // without it only keys that this set and its ancestors lack; a `filter` that resolves lets through only
    // the keys it knows. Then, for each parent of `source`: `importParentsContents` imports its keys (never
    // overwriting) and its parents the same way; `addParents` adds it as a parent unless it is this set, a
    // parent already, not the filter, or generated. Importing a set into itself changes nothing.
    void ImportKeysValuesAndParents(const PropertySet& source, bool importParentsContents, bool addParents,
                                    const Handle<PropertySet>& filter, bool overwrite);
    // Adds the keys of `source` this set lacks, and gives each key whose type differs from the source's the
    // source's type, converting the current value (an inherited key becomes local). True when anything was
    // stored; false for a generated source.
    bool ImportNewKeysAndUpdateTypes(const PropertySet& source);
    // Removes each own key whose value equals the value of the same type that some parent supplies; keys a
    // script refers to stay. Returns how many went.
    int RemoveRedundantKeys();

    // --- Parents and children ---
    // Adds `parent` (search order: at the back, or the front with bAddToFront). False when it would make a
    // set its own ancestor (the handle resolves to this set or an ancestor, or to a set that has this set
    // among its ancestors). True, doing nothing, for an empty or unresolvable handle.
    bool AddParent(const Handle<PropertySet>& parent, bool bMarkKeys = false, bool bCheckDuplicateChild = true,
                   bool bAddToFront = false, bool bLinkEmbedded = false);
    // The same, keeping the caller's handle in the parent list when the parent is added (no count change
    // for a copy); a handle the set does not take stays with the caller.
    bool AddParent(Handle<PropertySet>&& parent, bool bMarkKeys = false, bool bCheckDuplicateChild = true,
                   bool bAddToFront = false, bool bLinkEmbedded = false);
    void RemoveParent(const Handle<PropertySet>& parent, PropertyLocalKeyOptions options = eKeepLocalKeys,
                      bool bLinkEmbedded = false);
    void ClearParents(eClearContext context = eClearNormal);
    void ClearChildren();
    bool MoveParentToFront(const Handle<PropertySet>& parent);
    std::pair<ChildList::iterator, bool> AddChild(PropertySet* child, const Handle<PropertySet>& self, bool checkDuplicate);
    void RemoveChild(PropertySet* child, ChildList::iterator position);
    void RemoveChildSlow(PropertySet* child);
    void _DoAddParent(const Handle<PropertySet>& parent, ChildList::iterator position, bool atFront);
    void _DoAddParent(Handle<PropertySet>&& parent, ChildList::iterator position, bool atFront);
    std::optional<ChildList::iterator> _DoRemoveParent(const Handle<PropertySet>& parent);
    // Registers this set with its parents after it was read.
    void PostLoad();
    bool IsMyParent(const Handle<PropertySet>& parent, bool recursive) const;
    bool IsMyChild(const PropertySet* child) const;
    void GetParents(Set<Handle<PropertySet>>& out, bool recursive) const;
    Handle<PropertySet> GetPropertySetKeyIsIntroducedFrom(const Symbol& key) const;
    bool HasEmbeddedParent() const;
    int GetNumParents() const { return static_cast<int>(mParentList.size()); }
    const ParentList& GetParentList() const { return mParentList; }
    const ChildList& GetChildList() const { return mChildList; }
    // A handle naming this set; a set without handle information and without children gets its own.
    Handle<PropertySet> GetHandle() const;
    // The record GetHandle would name this set by (made as GetHandle makes it), without a handle: no count
    // is left for the caller. Null when the set has none.
    HandleObjectInfo* MakeHandleObjectInfo();
    void SetHandleToSelf(const HandleBase& handle);
    void SetHandleToSelf(HandleObjectInfo* info);
    HandleObjectInfo* GetHandleObjectInfo() const { return mpHandleObjectInfo; }

    // --- Callbacks and change processing ---
    // Callbacks are called with a pointer to the key's value as this set sees it and its type. The set owns
    // `function` from here on (it is deleted when no node can be had: false). The bool has no effect.
    bool AddCallbackBase(const Symbol& key, FunctionBase* function, bool unused = false);
    // Removes (and deletes) the first callback of the key that Equals `like`; `like` stays the caller's.
    bool RemoveCallbackBase(const Symbol& key, FunctionBase* like);
    // Every callback of `object` on `key` (every key for the empty Symbol).
    bool RemoveAllCallbacks(void* object, const Symbol& key);
    bool HasCallback(const Symbol& key, FunctionBase* like) const;
    // Calls now, with the current values, the callbacks bound to `object` (or to any of `objects`; with
    // neither, every callback); a change pending for other objects' callbacks stays pending.
    void CallAllCallbacks(void* object);
    void CallAllCallbacks(const Set<void*>& objects);
    void InternalCallAllCallbacks(void* object, const Set<void*>* objects);
    // A function object that stores what it is called with into `key` of this set; the caller owns it.
    PropertyKeyFunction* AllocateKeyFunction(const Symbol& key);
    // Records a change of `key` (or of the whole set when null) from `source` in this set and every set that
    // inherits it. A followed key flags its node and queues the set (an immediate set processes at once).
    void MarkModified(uint32_t reason, const PropertySet* source, KeyInfo* key);
    // Delivers this set's pending callbacks (at most 10 passes; the rest is dropped), takes it off the
    // queue, and with `propagate` does the same for its children. Returns the calls made in this set.
    int ProcessModifications(bool propagate);
    // Calls one key's callbacks now (the node is looked up when null); the number of calls, 0 when no set
    // holds a value for the key.
    int ProcessKeyModification(const Symbol& key, KeyCallbacks* node);
    // Processes the queued sets from the front: at most 150 steps per set queued at the start.
    static void UpdatePropertyChanges();
    // Passes of UpdatePropertyChanges so far (script threads wait for the next pass by it).
    static inline int32_t smAllCallbacksCount = 0;
    void AddToModifiedList();
    void EmbeddedContainerKeyChanged(ContainerInterface* container);
    uint32_t GetModifiedFlags() const { return mModifiedFlags; }
    void ClearModifiedFlags() { mModifiedFlags &= eModInModifiedList; }
    const KeyCallbacksList& GetKeyCallbacksList() const { return mKeyCallbacksList; }
    // Follows the master preference that makes unchanged writes fire callbacks.
    static void Initialize(PropertySet& masterPreferences);
    static void Shutdown(PropertySet& masterPreferences);
    static void OnCallbacksOnUnchangedSetsChanged(bool value);

    // --- Storage, caching, persistence ---
    // Argument of a value type's SetupPropertyValue (79), run on every own key after the set was read.
    struct SetupValueInfo {
        MetaStream* mpStream = nullptr;
        PropertySet* mpSet = nullptr;
    };
    // Argument of a value type's SavePropertyValue (80), run on every own key before the set is saved.
    struct SaveValueInfo {
        Symbol mResourceName;
        ResourceConcreteLocation* mpLocation = nullptr;  // the save's location, held by its SaveInfo
        PropertySet* mpSet = nullptr;
        uint8_t mStreamParamsByte = 0;  // the second byte of the save's stream parameters
    };
    // The stored form (".prop"): version and flags through the member pass, then one block holding the
    // parent handles and the keys grouped by value type (type symbol, key count, then key and value).
    // Reading fails (0) on a type that is not registered or a value that does not read; the reader is
    // left at the end of the set's block either way.
    META_DECLARE_OPERATION(SerializeAsync);
    // The member pass; after reading, PostLoad and every key's SetupPropertyValue.
    META_DECLARE_OPERATION(SerializeMain);
    META_DECLARE_OPERATION(SetObjectName);
    // Records the set's handle information and caches its embedded sets under derived names.
    META_DECLARE_OPERATION(AddToCache);
    META_DECLARE_OPERATION(RemoveFromCache);
    // The generic load inside a post-load scope.
    META_DECLARE_OPERATION(Load);
    // Every key's SavePropertyValue, then the write: on the main thread as a job that the save waits for,
    // at once elsewhere. The answer is the write's outcome; a failed write keeps the previous file.
    META_DECLARE_OPERATION(Save);
    // Waits for a pending save of the source set before copying its resource.
    META_DECLARE_OPERATION(Copy);
    // Cancels a pending save of the set before deleting its resource.
    META_DECLARE_OPERATION(Delete);
    META_DECLARE_OPERATION(PreloadDependantResources);

    void AddEmbeddedPropertySetsToCache(HandleObjectInfo* owner);
    void RemoveEmbeddedPropertySetsFromCache();
    static void _OnAsyncCopyCompleteCallback(void* set, bool written);
    static void Reload(const Handle<PropertySet>& handle);
    void SetupAllValues(MetaStream& stream);
    void SaveAllValues(const Meta::SaveInfo& info);
    static void DelayPostLoadOperations();
    static void CompletePostLoadOperations();
    void RemoveFromDelayedProcessingQueue();
    // Fills this set from a JSON document (members become keys, objects and arrays embedded sets).
    bool ImportJSON(const Ptr<DataStream>& stream);

    static void InternalGetMetaClassDescription(MetaClassDescription* description);

    int32_t mPropVersion = 0;
    Flags mPropertyFlags;
    // Installed by the script runtime: detaches the script key callbacks watching a set.
    static inline void (*spReleaseScriptReferences)(PropertySet* set) = nullptr;
    // Installed by the script runtime: called with a key's value just before that value is destroyed or
    // replaced in place (key removed or cleared, set destroyed, new value written over it), so that script
    // tables bound to it or into it let go. Null while no script state runs.
    using ValueGoingHook = void (*)(void* value, const MetaClassDescription* type);
    static inline std::atomic<ValueGoingHook> spValueGoingHook{nullptr};

private:
    friend class KeyInfo;
    class SearchVisits;

    KeyInfo* FindOwnKey(const Symbol& key) const {
        if (!MayHoldKey(key.mCrc64)) return nullptr;
        if (mpKeyIndex != nullptr) return static_cast<KeyInfo*>(mpKeyIndex->Find(key.mCrc64));
        return mKeyMap.Find(key.mCrc64);
    }
    // The key tree with its index: every key enters and leaves the set through these.
    void LinkKey(KeyInfo* info);
    void UnlinkKey(KeyInfo* info);
    bool MayHoldKey(uint64_t hash) const { return (mKeyFilter[hash >> 62] >> ((hash >> 56) & 63)) & 1; }
    void NoteKey(uint64_t hash) { mKeyFilter[hash >> 62] |= uint64_t{1} << ((hash >> 56) & 63); }
    // False only when no ancestor can hold the key.
    bool AncestryMayHoldKey(uint64_t hash);
    // Advances KeyLookupStamp.
    static void NoteKeyLookupChanged();
    // The body of SetPlainKeyValue and SetPlainValueOfOwnKey: `node` is the key's callback node when
    // `nodeKnown`, else it is found when a change record needs it.
    bool WritePlainValue(KeyInfo* info, KeyCallbacks* node, bool nodeKnown, const void* value,
                         const MetaClassDescription* type, uint32_t size);
    void RebuildAncestryFilter();

public:
    // Every change that can give a set's ancestry a key it did not have: a key created in a set that has
    // children, a parent added. Removals need none (a filter may say "maybe" for a key that has gone).
    static void NoteAncestryChanged();
    // Changes whenever the answer of a key search may change: a key created or destroyed in any set, a
    // parent list edited, an object installed into a handle record. A key found (through the parents or
    // not) while the stamp reads one value is the key the same search finds while it still reads it; a
    // value changed in place keeps the stamp.
    static uint64_t KeyLookupStamp();
    // This set's parents changed: its own filter is stale, and so are its descendants' when it has any.
    void NoteParentsChanged();

private:
    // A key was created in this set: every descendant's filter learns it. True when the walk met every
    // descendant and none of them calls its callbacks at once (eImmediateCallbacks).
    bool NoteKeyInDescendants(uint64_t hash);
    // The set a key this set lacks is created in (down the key-creation redirects); `found` receives the
    // key when a set of the chain holds it already, and the set returned is then its holder.
    PropertySet* KeyCreationTarget(const Symbol& key, KeyInfo*& found);
    // CreateKeyInfo without the record; `quiet`, when given, receives true when neither this set nor a
    // descendant calls its callbacks at once.
    KeyInfo* AddKeyInfo(const Symbol& key, bool* quiet = nullptr);
    // MarkModified(eModValueChanged, this, key) of a set without children that does not call its
    // callbacks at once, with the key's callback node (or null) already found.
    void RecordOwnValueChange(KeyCallbacks* node) {
        mModifiedFlags |= eModValueChanged;
        const bool runtime = (mPropertyFlags.mFlags & eRuntimeSet) != 0;
        if (runtime) mbRuntimeModified = true;
        bool queue = false;
        if (node != nullptr && node->mCallbacks.GetNumCallbacks() != 0) {
            SetPending(node);
            mModifiedFlags |= eModNodePending;
            queue = (mModifiedFlags & eModInModifiedList) == 0;
        }
        if (runtime) mModifiedFlags |= eModSticky;
        if (queue) AddToModifiedList();
    }
    // Creates `key` (not held here) with a copy of `value` and records the creation and the value as
    // CreateKeyInfo followed by SetValue would.
    void CreateKeyWithValue(const Symbol& key, const void* value, const MetaClassDescription* type);

private:
    bool AddParentHandle(const Handle<PropertySet>& parent, Handle<PropertySet>* taken, bool bMarkKeys,
                         bool bCheckDuplicateChild, bool bAddToFront, bool bLinkEmbedded);
    KeyInfo* SearchParents(const Symbol& key, PropertySet*& holder, SearchVisits& visited) const;
    // GetKeyInfo of a key this set does not hold, with flags other than eKeyOwnOnly.
    void GetKeyInfoNotOwn(const Symbol& key, KeyInfo*& info, PropertySet*& holder, uint32_t flags);
    // The typed reads answer an own key in line in the caller; the parent walks (and their frame for the
    // visited sets) are out of line, so a hit pays for none of them.
    const void* FindTypedValue(const Symbol& key, const MetaClassDescription* type, eParentSearchMode mode) {
        if (const KeyInfo* info = FindOwnKey(key)) {
            const MetaClassDescription* held = info->mValue.GetType();
            if (held != type && (held == nullptr || !TypeMatches(held, type))) return nullptr;
            return info->mValue.GetDataPtr();
        }
        return mode == eSearchParents ? FindTypedValueInAncestry(key, type) : nullptr;
    }
    const void* FindTypedValueInAncestry(const Symbol& key, const MetaClassDescription* type);
    void* FindTypedValuePtr(const Symbol& key, const MetaClassDescription* type, eParentSearchMode mode);
    void DestroyKey(KeyInfo* info);
    static bool TypeMatches(const MetaClassDescription* held, const MetaClassDescription* wanted);
    // A set follows its first few keys through the node list alone; the index (mpCallbacksIndex) is built
    // from kCallbacksIndexFrom nodes on and kept until the last node goes.
    static constexpr int32_t kCallbacksIndexFrom = 8;
    KeyCallbacks* FindCallbacks(const Symbol& key) const {
        if (mpCallbacksIndex != nullptr) return static_cast<KeyCallbacks*>(mpCallbacksIndex->Find(key.mCrc64));
        for (KeyCallbacks* node = mKeyCallbacksList.mpFirst; node != nullptr; node = node->mpNext)
            if (node->mKey.mCrc64 == key.mCrc64) return node;
        return nullptr;
    }
    // FindCallbacks through the key index when the set holds the key: its slot keeps the key's node (the
    // line a write of the key has just read).
    KeyCallbacks* FindCallbacksOfHeldKey(const Symbol& key) const {
        if (mKeyCallbacksList.mpFirst == nullptr) return nullptr;
        if (mpKeyIndex != nullptr && MayHoldKey(key.mCrc64))
            if (const KeyHashIndex::Slot* slot = mpKeyIndex->FindSlot(key.mCrc64))
                return static_cast<KeyCallbacks*>(slot->mpAux);
        return FindCallbacks(key);
    }
    // Keeps the key index's slot of `node`'s key pointing at `node` (or at nothing).
    void NoteNodeOfKey(const Symbol& key, KeyCallbacks* node) {
        if (mpKeyIndex != nullptr)
            if (KeyHashIndex::Slot* slot = mpKeyIndex->FindSlot(key.mCrc64)) slot->mpAux = node;
    }
    void UnlinkCallbacks(KeyCallbacks* node);
    // Enters a new node (not linked yet) into the index when the set keeps one or is to start one now;
    // false without memory for it.
    bool IndexCallbacksNode(KeyCallbacks* node);
    // Flags a node's change and puts it into the pending list at its rank (when it is not there yet).
    void SetPending(KeyCallbacks* node);
    // Flags the staged nodes (SetPending in stage order, which puts each at its rank) and clears their keys'
    // eChangeStaged. Run before anything that reads the pending state, edits a node's callbacks or frees
    // a key or a node.
    void FoldStaged() {
        if (mStagedCount != 0) FoldStagedNodes();
    }
    void FoldStagedNodes();
    // Appends a change to the stage; false when the stage cannot grow (the caller then flags the node at
    // once).
    __attribute__((always_inline)) bool StageChange(KeyCallbacks* node, KeyInfo* key, const void* slot) {
        const uint32_t count = mStagedCount;
        if ((mpStaged == nullptr || (count >= kMinStage && (count & (count - 1)) == 0)) && !GrowStage()) return false;
        mpStaged[count] = StagedChange{node, key, slot};
        mStagedCount = static_cast<uint16_t>(count + 1);
        return true;
    }
    bool GrowStage();
    // Asks for the index slots and key records of the changes staged before the last fold (mStageHistory of
    // them, still in the stage's block) and forgets them.
    void FetchStageHistory();
    // Recomputes node->mDirect after mCallbacks changed.
    static void NoteCallbacksEdited(KeyCallbacks* node);
    void LeavePendingList(KeyCallbacks* node);
    // Destroys every key-callback node (ClearKeys with true); inside a callback walk the nodes are emptied
    // and freed when the walk ends.
    void ClearKeyCallbacks();

    // Key values and self handle (core helpers):
    // What a key's value holds on to outside the value: the object-cache entry of an embedded set and the
    // change callback bound to this set in a container. Detach undoes Attach; both look at the value's type.
    void DetachValue(KeyInfo* info);
    void AttachValue(KeyInfo* info);
    // Detaches the script key callbacks watching this set (through the hook the script runtime installs)
    // and clears the watched bit.
    void ReleaseScriptReferences();
    // Destruction of handle information that GetHandle made for this set.
    void ReleaseOwnHandleInfo();
    bool _MakeOwnHandleInfo(int extraCounts);
    // RemoveKey of an embedded set: its embedded children move to the embedded set visible in its place.
    void MoveEmbeddedChildren(const Symbol& key, PropertySet* embedded);
    // The parent walks of GetKeyValuePtr and GetBlindKeyValue; each set is asked once per walk.
    void* FindTypedValuePtrInParents(const Symbol& key, const MetaClassDescription* type, SearchVisits& visited) const;
    void* GetBlindKeyValueInParents(const Symbol& key, SearchVisits& visited) const;

    // Queries helpers (PropertySetQueries.cpp): the walks that must enter each set once.
    void CollectKeys(Set<Symbol>& out, bool withParents, SearchVisits& visited) const;
    void ImportFrom(const PropertySet& source, bool importParentsContents, bool addParents,
                    const Handle<PropertySet>& filter, bool overwrite, SearchVisits& visited);

    // Change delivery helpers (PropertySetCallbacks.cpp).
    class CallbackWalk;
    // ProcessKeyModification; `walk`, when given, is a counted walk over this set already running (the
    // processing pass's), which then also follows the set through the calls of an own key.
    int DeliverKey(const Symbol& key, KeyCallbacks* node, CallbackWalk* walk);
    // DeliverKey(node->mKey, node, &walk) for a pending node of a processing pass.
    int DeliverPending(KeyCallbacks* node, CallbackWalk& walk);
    // Keys destroyed on this thread so far (DestroyKey): a delivery that finds it unchanged after a callback
    // knows its key and the set holding it are still there without looking them up.
    static inline thread_local uint64_t stKeysDestroyed = 0;
    // Destructor only, after ClearKeys(true): tells the callback passes running over this set that it is
    // gone, and hands them the callback nodes that their calls still read.
    void DetachFromCallbackPasses();
    // The set that supplies `key` to this one: this set when it holds the key, else the first holder
    // depth first through the parents; null when none does.
    PropertySet* GetKeySupplier(const Symbol& key);
    // Unlinks and frees an emptied node now, or leaves it for the end of the running walk.
    void ReleaseEmptiedCallbacks(KeyCallbacks* node);
    void FreeEmptiedCallbacks();

public:
    // The set a parent handle names, loading it when it is not loaded; null when it has no name, does not
    // load, or names something that is not a property set.
    static PropertySet* ResolveParent(const HandleBase& handle);

    uint32_t mModifiedFlags = 0;
    // Raised when a key of a runtime set (eRuntimeSet) changes; the saved-game manager clears it when it
    // saves or restores the set. Not stored.
    bool mbRuntimeModified = false;
    // Walks over the children in progress on this set (eGuard*): a child graph with a cycle, which only a
    // broken link can make, ends the walk instead of recursing without end.
    uint8_t mWalkGuards = 0;
    enum : uint8_t { eGuardMarking = 0x1, eGuardProcessing = 0x2 };
    // The number of nodes in mpStaged.
    uint16_t mStagedCount = 0;
    // One bit per key held now or since the last ClearKeys, chosen by the top byte of the key's hash: a key
    // whose bit is clear is not held, so searches through parents skip most sets without a tree descent.
    uint64_t mKeyFilter[4] = {};
    // A filter of every key the ancestors held when `mAncestryStamp` was taken: one bit per key, chosen by the
    // top bits of its hash, about eight bits per key. A key created in a set that has children sets its bit
    // in the descendants' filters (a family too large to walk changes the stamp instead); parents
    // added and handle objects installed into existing records change the stamp (NoteAncestryChanged, the
    // reinstall count of handle records; a null filter also retries after any install), so a stale filter is
    // never trusted: the first few searches after it went stale walk the parents, and a set searched more
    // often than that rebuilds it (most sets are searched only a few times, the ones searched every frame
    // repay the build). A key whose bit is clear is held by no ancestor and a search for it ends at once.
    // Null (with shift 64) when the ancestry cannot be filtered: a parent that is not registered with its
    // set or does not resolve may change unseen.
    uint64_t* mpAncestryFilter = nullptr;
    uint64_t mAncestryStamp = 0;
    uint16_t mAncestryShift = 64;
    // Searches since the filter was last rebuilt that found it stale; the next search after
    // kStaleSearchesBeforeRebuild of them rebuilds it.
    uint8_t mStaleAncestrySearches = 0;
    // How many entries at the front of mpStaged still name the changes folded last (FetchStageHistory).
    uint8_t mStageHistory = 0;
    static constexpr uint32_t kMaxStageHistory = 32;
    // The number of own keys (the tree keeps no count).
    uint32_t mNumKeys = 0;
    // Callback nodes of own keys changed by direct writes (WritePlainInline) and not flagged yet: appended
    // in write order, each once (its key carries KeyInfo::eChangeStaged), so that the write reads no node.
    // FoldStaged flags them (SetPending) before anything reads pending state or frees a key or a node. One
    // block kept between frames, null until a write stages a node; it holds kMinStage nodes, or the power of
    // two at or above mStagedCount.
    struct StagedChange {
        KeyCallbacks* mpNode;
        KeyInfo* mpKey;
        const void* mpSlot;  // the key's index slot when it was written; only fetched ahead, never read
    };
    StagedChange* mpStaged = nullptr;
    static constexpr uint32_t kMinStage = 16;
    static constexpr uint32_t kStaleSearchesBeforeRebuild = 8;
    // The key-callback nodes by key (null while there are none).
    KeyHashIndex* mpCallbacksIndex = nullptr;
    KeyCallbacksList mKeyCallbacksList;
    ParentList mParentList;
    ChildList mChildList;
    KeyMap mKeyMap;
    // The own keys by hash, beside the tree, once the set holds kKeyIndexFrom keys (null before, and when
    // out of memory: lookups then descend the tree).
    KeyHashIndex* mpKeyIndex = nullptr;
    static constexpr uint32_t kKeyIndexFrom = 8;
    HandleObjectInfo* mpHandleObjectInfo = nullptr;  // counts no reference
    JobCallbacks::HandleBase mAsyncSaveJob;
    // Key-creation redirect: when it names a set, a key that this set lacks and that is created through
    // GetKeyInfo with eKeyCreate (SetKeyValue, key functions, script writes) is created in that set (and
    // on through its own redirect) instead. An agent's property set points it at the agent's runtime set.
    Handle<PropertySet> mhKeyCreationRedirect;
};

template <class T>
inline bool PropertySet::WritePlainInline(uint64_t hash, const T& value, const MetaClassDescription* type) {
    constexpr uint32_t kSize = sizeof(T);
    if (mStageHistory != 0) FetchStageHistory();
    const KeyHashIndex* index = mpKeyIndex;
    if (index == nullptr) return false;
    const KeyHashIndex::Slot* slot = index->FindSlot(hash);
    if (slot == nullptr) return false;
    auto* info = static_cast<KeyInfo*>(slot->mpItem);
    auto* node = static_cast<KeyCallbacks*>(slot->mpAux);
    if (info->mValue.GetType() != type) return false;
    void* held = info->mValue.GetInPlaceData();
    if (held == nullptr || type->mClassSize != kSize) return false;
    if (sCallCallbacksOnUnchangedSets || spValueGoingHook.load(std::memory_order_acquire) != nullptr) return false;
    if (MetaOperation equivalence = type->GetEquivalenceOperation()) {
        // Two operations are recognised and compared here: the intrinsics' bytewise one and a value type's
        // own Equivalent (the small math types); any other makes the write take SetPlainKeyValue.
        bool compared = false;
        if constexpr (kSize == 1 || kSize == 2 || kSize == 4 || kSize == 8) {
            if (equivalence == Meta::kBytesEquivalenceBySize[kSize]) {
                if (std::memcmp(held, &value, kSize) == 0) return true;
                compared = true;
            }
        }
        if constexpr (requires(const T& a) {
                          { T::Equivalent(a, a) } -> std::convertible_to<bool>;
                      }) {
            if (!compared && equivalence == &MetaValueOperations::Equivalence<T>) {
                struct Bytes {
                    unsigned char mBytes[kSize];
                } bytes;
                std::memcpy(&bytes, held, kSize);
                if (T::Equivalent(std::bit_cast<T>(bytes), value)) return true;
                compared = true;
            }
        }
        if (!compared) return false;
    }
    // Recorded here only without children, immediate callbacks, a walk over the set's callbacks (then every
    // node a slot holds has callbacks) or an owner to lock.
    if (!mChildList.empty() || (mPropertyFlags.mFlags & (eImmediateCallbacks | eRuntimeSet)) != 0) return false;
    if (mKeyCallbacksList.mWalkDepth != 0 || mKeyCallbacksList.mbHasEmptied) return false;
    if (const HandleObjectInfo* owner = mpHandleObjectInfo;
        owner != nullptr && !owner->HasFlags(HandleObjectInfo::eNotUnloadable))
        return false;
    unsigned char copy[kSize];
    std::memcpy(copy, &value, kSize);
    std::memcpy(held, copy, kSize);
    uint32_t flags = mModifiedFlags | eModValueChanged;
    if (node != nullptr) {
        if ((info->mFlags.mFlags & KeyInfo::eChangeStaged) == 0) {
            if (StageChange(node, info, slot)) {
                info->mFlags.mFlags |= KeyInfo::eChangeStaged;
            } else {
                SetPending(node);
            }
        }
        flags |= eModNodePending;
        mModifiedFlags = flags;
        if ((flags & eModInModifiedList) == 0) AddToModifiedList();
        return true;
    }
    mModifiedFlags = flags;
    return true;
}

// A callback that stores the value it is called with into one key of one set (animation drives keys with it).
class PropertyKeyFunction : public FunctionBase {
public:
    PropertyKeyFunction(PropertySet* target, const Symbol& key) : mpTarget(target), mKey(key) {}
    // From the general heap, not the function-object pools; null when out of memory.
    static void* operator new(std::size_t size) noexcept;
    static void operator delete(void* block, std::size_t size) noexcept;
    bool Equals(const FunctionBase& other) const override;
    void Call(void* value, const MetaClassDescription* type) override;
    using FunctionBase::Call;

    PropertySet* mpTarget;
    Symbol mKey;
};
