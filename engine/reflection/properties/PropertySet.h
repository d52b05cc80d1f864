#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "foundation/memory/Ptr.h"
#include "foundation/text/Symbol.h"
#include "reflection/Flags.h"
#include "reflection/MetaClassDescription_Typed.h"
#include "reflection/MetaForward.h"
#include "reflection/properties/PropertyValue.h"
#include "resource/HandleBase.h"

class DataStream;
class HandleObjectInfo;

// A keyed, typed, inheritable bag of values (".prop"). Each key is a Symbol holding one value of any
// reflected type; a key the set does not hold is looked up in its parents, depth first, loading a parent
// that is not loaded through its handle. Main thread only; no locks.
class PropertySet {
public:
    static constexpr char kMetaTypeName[] = "PropertySet";

    // mPropertyFlags bits interpreted here.
    enum : uint32_t {
        eRuntimeSet = 0x10,
        eGeneratedSet = 0x10000,
        eLockedByKeyChange = 0x400000,
        eEmbeddedSet = 0x800000,
        eImmediateCallbacks = 0x1000000,
    };
    // mModifiedFlags bits: the reasons a recorded change carries.
    enum : uint32_t {
        eModInModifiedList = 0x1,
        eModKeyCreated = 0x2,
        eModKeyRemoved = 0x4,
        eModValueChanged = 0x8,
        eModParentAdded = 0x10,
        eModParentRemoved = 0x20,
    };
    // GetKeyInfo flags: 0 own keys only; 2 create a local key when the set lacks it (parents are not
    // searched); 4 search the parents depth first.
    enum GetKeyInfoFlags : uint32_t { eKeyOwnOnly = 0, eKeyCreate = 2, eKeySearchParents = 4 };
    // Parent search of the typed reads: 0 own keys only, 1 through the parents.
    enum eParentSearchMode { eSearchOwn = 0, eSearchParents = 1 };

    class KeyInfo {
    public:
        // KeyInfo flag: the key was created in a generated set.
        static constexpr uint32_t eFromGeneratedSet = 0x4;

        KeyInfo(const PropertySet* owner, const Symbol& key);
        KeyInfo(const KeyInfo& other);
        KeyInfo& operator=(const KeyInfo&) = delete;

        // Stores a copy of `src` (a default value when null) of `type` in this key of `owner` and records a
        // value change, unless the held value has the same type, that type compares values, and it is
        // equal to `src`. `src` may point into this key's own value. Always true.
        bool SetValue(PropertySet* owner, const void* src, const MetaClassDescription* type);

        Flags mFlags;
        Symbol mKeyName;
        PropertyValue mValue;
    };

    struct ParentInfo {
        Handle<PropertySet> mhParent;
    };

    // When true, a write of an equal value records a change as well.
    static bool sCallCallbacksOnUnchangedSets;

    PropertySet() = default;
    // Copies keys, values and parents, and the bits 0x800000 and 0x1000000; nothing else.
    PropertySet(const PropertySet& other);
    PropertySet& operator=(const PropertySet& other);
    ~PropertySet();

    // --- Key lookup ---
    // Finds `key` by `flags` (GetKeyInfoFlags). `info` receives the key or null, `holder` the set that holds
    // it or null. A set met twice in one search (a shared ancestor) is searched once.
    void GetKeyInfo(const Symbol& key, KeyInfo*& info, PropertySet*& holder, uint32_t flags);
    // Adds a key with an empty value and records reason 2; null when its pool is exhausted. The set must
    // not hold the key yet.
    KeyInfo* CreateKeyInfo(const Symbol& key);

    // --- Parents ---
    // Adds `parent` at the back (or front) of the search order. False when it would make a set its own
    // ancestor: the handle resolves to this set, to one of its ancestors, or to a set that has this set
    // among its ancestors. True, doing nothing, for an empty or unresolvable handle.
    bool AddParent(const Handle<PropertySet>& parent, bool addToFront = false);
    // True when `parent` resolves to this set or to one of its ancestors (direct only when not recursive).
    bool IsMyParent(const Handle<PropertySet>& parent, bool recursive) const;
    // Every ancestor, each once, in search order (resolvable ones only).
    void GetAncestors(std::vector<PropertySet*>& out) const;
    int GetNumParents() const { return static_cast<int>(mParentList.size()); }
    // Drops every parent and unregisters this set from each.
    void ClearParents();

    // --- Keys and values ---
    // Own keys; with true, plus the own keys of every distinct ancestor.
    int GetNumKeys(bool withAncestors) const;
    bool ExistKey(const Symbol& key, bool searchParents);

    template <class T>
    void SetKeyValue(const Symbol& key, const T& value, bool overwrite = true) {
        SetKeyValueBlind(key, &value, MetaClassDescription_Typed<T>::GetMetaClassDescription(), overwrite);
    }
    template <class T>
    bool GetKeyValue(const Symbol& key, T& out, eParentSearchMode mode = eSearchParents) {
        const void* p = FindTypedValue(key, MetaClassDescription_Typed<T>::GetMetaClassDescription(), mode);
        if (p == nullptr) return false;
        out = *static_cast<const T*>(p);
        return true;
    }
    template <class T>
    T* GetKeyValuePtr(const Symbol& key, eParentSearchMode mode = eSearchParents) {
        return static_cast<T*>(FindTypedValuePtr(key, MetaClassDescription_Typed<T>::GetMetaClassDescription(), mode));
    }

    void SetKeyValueBlind(const Symbol& key, const void* value, const MetaClassDescription* type, bool overwrite);
    // The key's value, or null. A local key with an empty value answers null without asking the parents.
    void* GetBlindKeyValue(const Symbol& key, bool searchParents);
    const MetaClassDescription* GetKeyMetaClassDescription(const Symbol& key);
    // Creates `key` in this set with a default value of `type`. When the set already holds the key, its
    // value is returned as it is and nothing is recorded.
    void* CreateKey(const Symbol& key, const MetaClassDescription* type);
    void CreateKeyIfDoesntExist(const Symbol& key, const MetaClassDescription* type);
    // Makes an inherited key local (a copy of the inherited value); a local key is returned unchanged; null
    // when no set holds the key.
    KeyInfo* PromoteKeyToLocal(const Symbol& key);
    void MarkKeyModified(const Symbol& key);
    bool RemoveKey(const Symbol& key);
    // Removes every own key; records nothing.
    void ClearKeys(bool alsoCallbacks);
    // Adds the members of the JSON document in `stream` as keys; false when it is not one whole object or array.
    bool ImportJSON(const Ptr<DataStream>& stream);

    // --- Change recording ---
    // Records a change with `reason` against `source` and `key`. Until change delivery exists, this ORs the
    // reason into mModifiedFlags; no set is queued and no callback runs.
    void MarkModified(uint32_t reason, PropertySet* source, KeyInfo* key);
    uint32_t GetModifiedFlags() const { return mModifiedFlags; }
    void ClearModifiedFlags() { mModifiedFlags = 0; }

    static void InternalGetMetaClassDescription(MetaClassDescription* description);

    int32_t mPropVersion = 0;
    Flags mPropertyFlags;

private:
    friend class KeyInfo;

    KeyInfo* FindOwnKey(const Symbol& key) const;
    // Depth-first search of the parents; `visited` holds the sets already searched.
    KeyInfo* SearchParents(const Symbol& key, PropertySet*& holder, std::vector<const PropertySet*>& visited) const;
    const void* FindTypedValue(const Symbol& key, const MetaClassDescription* type, eParentSearchMode mode);
    void* FindTypedValuePtr(const Symbol& key, const MetaClassDescription* type, eParentSearchMode mode);
    void* FindTypedValuePtrIn(const Symbol& key, const MetaClassDescription* type,
                              std::vector<const PropertySet*>& visited);
    void DestroyKey(KeyInfo* info);
    static bool TypeMatches(const MetaClassDescription* held, const MetaClassDescription* wanted);
    // The set a parent handle names, loading it when it is not loaded; null when it has no name or does not load.
    static PropertySet* ResolveParent(const Handle<PropertySet>& handle);
    void RemoveChild(PropertySet* child);

    uint32_t mModifiedFlags = 0;
    std::vector<ParentInfo> mParentList;
    // The sets that have this set as a parent (not owned).
    std::vector<PropertySet*> mChildList;
    // Own keys ordered by the key's 64-bit hash as an unsigned number; the records come from the KeyInfo pool.
    std::map<uint64_t, KeyInfo*> mKeyMap;

public:
    HandleObjectInfo* mpHandleObjectInfo = nullptr;  // counts no reference
};
