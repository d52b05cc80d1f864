#pragma once

#include <cstdint>

#include "reflection/properties/PropertySet.h"

class ContainerInterface;
class MetaClassDescription;
struct lua_State;

// What scripts put into engine objects, which Lua's allocator never sees: values stored in property sets
// (PropertyCreate, PropertySet, a set's or an agent's table fields), elements put into engine containers,
// credential records, resources made in memory, and whatever else a script's call makes the engine keep.
// All of it is counted where memory is held: every block the engine allocates while a script runs is a
// charged block of the general heap (ChargedBlocks), counted together with Lua's own blocks against the
// script memory budget (ScriptLimits) until it is freed, whoever frees it. The stores named above are also
// measured where they enter and bounded per value and per set, the engine preferences tighter than other
// sets (they are saved at every quit); a store past a bound or, during a script run, past the budget is
// refused: nothing is stored and the script function raises "not enough memory" once its C++ objects are
// gone (RaiseIfRefused), as for Lua's own blocks.
//
// A property-set value's measure lives in its key (PropertySet::KeyInfo::GetScriptBytes), for the set's
// bound: it goes with the value (replaced by any store, the key removed, the set destroyed) and comes with
// every copy of the key. It is not charged to the budget a second time. Main thread only, except the
// keys' total.
class ScriptStoredValues {
public:
    static constexpr int64_t kMaxValueBytes = 4 * 1024 * 1024;
    static constexpr int64_t kMaxSetBytes = 16 * 1024 * 1024;
    static constexpr int kMaxSetKeys = 16384;
    static constexpr int64_t kMaxPreferencesBytes = 1024 * 1024;
    static constexpr int kMaxPreferencesKeys = 4096;
    // A credential record (its name and fields) and the records the store holds.
    static constexpr int64_t kMaxCredentialBytes = 64 * 1024;
    static constexpr int kMaxCredentials = 64;
    // What a resource made in memory costs besides its object's class (its cache entry and name).
    static constexpr int64_t kCreatedResourceBytes = 512;

    // Bytes a value holds: its class, the text of its strings, its containers' elements and keys, an
    // embedded set's values and its members', each counted once per place. The walk stops once past
    // `limit` and answers limit + 1.
    static int64_t Measure(const void* value, const MetaClassDescription* type, int64_t limit);

    // Whether a store of a value of `bytes` into `key` of `set` fits (it replaces the set's own value of the
    // key, or makes the key its own). A refusal is counted and noted for RaiseIfRefused. After the store the
    // caller charges the key the bytes (KeyInfo::SetScriptBytes).
    static bool AdmitStore(PropertySet* set, const Symbol& key, int64_t bytes);
    // Whether a new own key fits the set's count (PropertyCreate without a value).
    static bool AdmitNewKey(PropertySet* set);
    // A copy a script asks for of a value the engine holds (an agent's keys imported from another's): stores
    // it into the set's own key when it fits, charged; false when refused (nothing stored).
    static bool StoreCopy(PropertySet* set, const Symbol& key, const void* value, const MetaClassDescription* type);
    // The import of `source`'s keys (with its parents' when asked) into `set`: whether the copies fit
    // together, and, once imported, their charges.
    static bool AdmitImport(PropertySet* set, PropertySet& source, bool withParents);
    static void ChargeImport(PropertySet* set, PropertySet& source, bool withParents);
    // After a script made an inherited key the set's own (a copy of the parent's value): its charge; false
    // (and the own copy removed) when it does not fit.
    static bool ChargePromoted(PropertySet* set, const Symbol& key);
    // Charges `bytes` more to the key's measure (its set's bound); with a null `key` only asks the budget
    // (the heap counts what is then made). False (nothing charged) when it does not fit. `set` is the key's
    // set (null for none).
    static bool Charge(PropertySet* set, PropertySet::KeyInfo* key, int64_t bytes);
    // Bounds a record of `bytes` for a store that keeps `count` records after it (credentials).
    static bool AdmitRecord(int64_t bytes, int64_t maxBytes, int count, int maxCount);

    // The own key of `set` whose value is `container`; null for none.
    static PropertySet::KeyInfo* FindKeyHolding(PropertySet* set, const ContainerInterface* container);
    // The set and the key whose value is the container of the script's table at `index` (a container
    // pushed from a set's key); a null key (and set) when it is none: a container inside another value,
    // or outside every set.
    static PropertySet::KeyInfo* KeyOfContainer(lua_State* L, int index, const ContainerInterface* container,
                                                PropertySet*& set);
    // After elements left the container of the table at `index`: its key keeps no more than it now holds.
    static void ContainerShrunk(lua_State* L, int index, const ContainerInterface* container);

    // Everything the engine holds for scripts now: the charged blocks of the general heap.
    static int64_t GetStoredBytes();
    // Bytes measured in the set's own keys.
    static int64_t GetSetBytes(const PropertySet& set);
    // Refusals so far.
    static int64_t GetRefusals();
    // In a script run, raises "not enough memory" in L when a store since the last call was refused (the
    // caller's C++ objects must be gone: the error unwinds its frame); otherwise clears the note and
    // returns 0. Script functions end with `return ScriptStoredValues::RaiseIfRefused(L, results)`.
    static int RaiseIfRefused(lua_State* L, int results);
    // Whether a store was refused since the last RaiseIfRefused.
    static bool HasRefusal();
    // Notes a refusal (counted, and reported as the memory budget's are).
    static void NoteRefusal();
};
