#pragma once

#include "containers/Map.h"
#include "containers/Set.h"
#include "foundation/text/String.h"
#include "foundation/text/Symbol.h"
#include "reflection/MetaForward.h"
#include "resource/HandleBase.h"

class MetaClassDescription;

// A localization registry (".locreg"): the names of localization flags (in practice the names of resource
// patch sets that supply a variant of the game's content) mapped to flag indices 0-23, which a
// LocalizeInfo word keeps as bits 8-31. Each language database keeps one; the master registry
// "MasterLocalizationRegistry.locreg" can serve all databases instead.
//
// The two maps mirror each other: every name has one index and every used index one name. Indices are
// handed out lowest free first. A stored registry whose maps do not mirror each other or hold an index
// outside 0-23 fails to load.
class LocalizationRegistry {
public:
    static constexpr char kMetaTypeName[] = "LocalizationRegistry";
    static const String sMasterRegistryName;

    Map<Symbol, int> mFlagIndexMap;
    Map<int, Symbol> mFlagIndexMapReverse;

    void Clear();
    // A handle to the master registry; dereferencing it loads it, and yields nothing when it is absent.
    static Handle<LocalizationRegistry> GetMasterLocReg();
    // The index of a name, or -1.
    int LocalizationToFlagIndex(const Symbol& name) const;
    // The name of an index, or the empty symbol.
    Symbol FlagIndexToLocalization(int index) const;
    bool IsRegistered(const Symbol& name) const { return mFlagIndexMap.find(name) != mFlagIndexMap.end(); }
    // Gives the name the lowest free index and returns it; -1 when all 24 are used (nothing changes). The
    // name is not looked up first: callers register only missing names.
    int Register(const Symbol& name);
    // Frees one index (nothing for an unused one).
    void RemoveIndex(int index);
    // Registers every name of `other` missing here (in `other`'s name order); `changed` becomes true on any
    // addition. False when some name could not be registered.
    bool EnsureSuperset(const LocalizationRegistry& other, bool& changed);
    // Adds every registered name to `names` (not emptied first).
    void GetRegistryNames(Set<Symbol>& names) const;
    // Whether the maps mirror each other with every index in 0-23: what a stored registry must satisfy.
    bool IsConsistent() const;

    // Members mFlagIndexMap and mFlagIndexMapReverse; extension "locreg"; a read that gives an inconsistent
    // registry fails and leaves it empty.
    static void InternalGetMetaClassDescription(MetaClassDescription* d);
    static MetaOpResult MetaOperation_SerializeAsync(void* obj, const MetaClassDescription* type,
                                                     const MetaMemberDescription* member, void* userData);
};
