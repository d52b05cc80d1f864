#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "containers/DCArray.h"
#include "containers/Map.h"
#include "foundation/EngineConstants.h"
#include "foundation/memory/Ptr.h"
#include "foundation/text/String.h"
#include "foundation/text/Symbol.h"
#include "reflection/MetaForward.h"
#include "reflection/properties/PropertySet.h"
#include "resource/HandleBase.h"

class ResourceConcreteLocation;

// Game logic held as data: a tree of tests or actions on property values. A group holds either named items
// (its leaves) or sub-groups, combined by an operator: 1 all (stops at the first false member), 2 any
// (stops at the first true member), any other value tests every member and yields the last result.
//
// An item is a property set whose own keys hold the expected (test) or applied (action) values, with per-key
// tables of comparison codes, negation and action codes. Its name picks the set it works on: empty or
// "Game Logic" the set handed in; a braced GUID a dialog object's execution count; anything else the agent
// of that name (the handed-in set when there is no such agent).
//
// Values are compared and combined under the target key's type. An item value of another type is converted
// first (ConvertFrom): for a test into the target's type, for an action the current value into the item's
// type; a value that does not convert fails the key, and an action then writes nothing for it.
// Handles are taken by reference: nothing here keeps or re-points the caller's handle.
// Main thread only.
class LogicGroup {
public:
    static constexpr char kMetaTypeName[] = "LogicGroup";

    enum Operator : int32_t { eOperatorAll = 1, eOperatorAny = 2 };
    enum Type : int32_t { eTypeTest = 1, eTypeAction = 2 };
    enum Comparison : int32_t { eEqual = 0, eLess = 1, eGreater = 2, eLessOrEqual = 3, eGreaterOrEqual = 4 };
    enum Action : int32_t { eActionSet = 0, eActionAdd = 1, eActionSubtract = 2 };

    // msExecutionCount "Execution Count"; msGameLogicName "Game Logic";
    // msLogicGroupLogicItemDlgNodePropName "module_logicGroup_logicItem_dlgNode.prop".
    VH_DECLARE_ENGINE_CONSTANTS(LogicGroup)

    // Where a GUID item reads a dialog object's execution count: the dialog folder installs it. The answer
    // points at the stored count (a shared zero when the object has none yet), or is null when there is no
    // count table; without a lookup every GUID key fails.
    using ExecutionCountLookup = const int32_t* (*)(const Symbol& objectId);
    static constinit inline ExecutionCountLookup spExecutionCountLookup = nullptr;

    class LogicItem : public PropertySet {
    public:
        static constexpr char kMetaTypeName[] = "LogicGroup::LogicItem";

        // Empty (no keys, empty tables), property flag 0x20 set.
        LogicItem();
        explicit LogicItem(const String& name);
        // Keys, values and parents as ImportProps takes them, then the name and the three tables.
        LogicItem(const LogicItem& other);
        LogicItem& operator=(const LogicItem& other);
        ~LogicItem() = default;

        // `op` is the owning group's operator. False at once when a key has no current value.
        bool Test(const Handle<PropertySet>& props, int32_t op) const;
        // Every own key in Symbol order; false when some key had no current value (the others are done).
        bool Perform(const Handle<PropertySet>& props) const;
        // The target's value of `key` and its type, searched through the parents; null (type null) when
        // there is none. A GUID item answers only "Execution Count" (int32).
        const void* GetCurrentValue(const Symbol& key, const Handle<PropertySet>& props,
                                    const MetaClassDescription*& type) const;
        // An agent item whose agent exists re-points `props` at the agent's property set.
        void ResolveProps(Handle<PropertySet>& props) const;
        bool IsAgentItem() const;
        bool IsGUIDItem() const;
        // Copies src's own keys and values (overwriting) and takes over its parents; each of src's keys gets
        // negation false, comparison 0 and action 0.
        void ImportProps(const PropertySet& src);

        static void InternalGetMetaClassDescription(MetaClassDescription* description);

        String mName;

    private:
        // What a run reads of the item besides its keys, beside the name, which it compares against
        // mKindName: the keys found the last time (FindKeys) and the kind the name gives.
        enum class Kind : uint8_t { eUnknown, eGameLogic, eGUID, eAgent };
        struct FoundKey {
            const KeyInfo* mpItemKey;  // the item's own key
            KeyInfo* mpInfo;           // null: the set and its parents hold no such key
            bool mbOwn;                // held by the set itself, not by one of its parents
        };
        mutable uint64_t mFoundStamp = 0;  // 0: nothing found yet (the stamp never reads 0)
        mutable const PropertySet* mpFoundIn = nullptr;
        mutable std::vector<FoundKey> mFound;
        mutable Kind mKind = Kind::eUnknown;
        mutable String mKindName;
        // An agent item's name as a symbol.
        mutable Symbol mAgentSymbol;

    public:
        Map<Symbol, bool> mKeyNegateList;
        Map<Symbol, int> mKeyComparisonList;
        Map<Symbol, int> mKeyActionList;

    private:
        // The kind mName gives, worked out again only when the name differs from the one it came from.
        Kind GetKind() const;
        // The set a non-GUID item of `kind` works on: an agent item's agent set, else the handed-in one.
        PropertySet* ResolveSet(const Handle<PropertySet>& props, Kind kind) const;
        // Makes mFound hold every own key's search in `set` (not null), unless it holds them already: while
        // the set is the one they were found in and PropertySet::KeyLookupStamp has not changed (no key,
        // parent or handle object anywhere came or went since), a search would find the same keys. False
        // when the searches changed the stamp themselves (a parent loaded): the caller searches each key.
        bool FindKeys(PropertySet* set) const;
        // The value of `key` in `set` (null: none), or a GUID item's count. `ownKey` receives the key record
        // when `set` holds the key itself.
        const void* CurrentValueIn(PropertySet* set, bool guid, const Symbol& key, const MetaClassDescription*& type,
                                   KeyInfo** ownKey = nullptr) const;
        bool TestKey(const KeyInfo& key, const void* current, const MetaClassDescription* currentType) const;
        bool PerformKey(const KeyInfo& key, PropertySet* target, KeyInfo* targetKey, const void* current,
                        const MetaClassDescription* currentType) const;
        void CopyTables(const LogicItem& other);
    };

    // Operators 1, type 1, name "0".
    LogicGroup();
    // `op` for both operators, `type` as the kind tag; name "0".
    LogicGroup(int32_t op, int32_t type);

    // False for a handle that names nothing or does not load; true for an empty group; else Test.
    bool TestConditions(const Handle<PropertySet>& props) const;
    bool Test(const Handle<PropertySet>& props) const;
    bool PerformActions(const Handle<PropertySet>& props) const;
    // No items, and every sub-group empty.
    bool IsEmpty() const;
    // Operators and type back to 1, no items, no sub-groups; the name stays.
    void Clear();
    // The item of that name (empty means "Game Logic"), made when missing and `create` is set.
    LogicItem* GetItem(const String& name, bool create);
    // The "Game Logic" item gets `props` as its only parent, or, without one, each sub-group is asked.
    void SetLogicProps(const Handle<PropertySet>& props);
    void ClearParents();
    // Removes the sub-groups of every group (nested ones first) that also has items; sets `changed` then.
    void Validate(bool& changed);
    void ImportProps(const PropertySet& src, const String& name);
    bool CheckForLogicKeys(const Handle<PropertySet>& props) const;
    // Writes "module_logicGroup_logicItem_dlgNode.prop" ("Execution Count", int32 0) into the location.
    static void CreateModuleProps(const Ptr<ResourceConcreteLocation>& location);

    static void InternalGetMetaClassDescription(MetaClassDescription* description);

    int32_t mOperator = eOperatorAll;
    Map<String, LogicItem> mItems;
    DCArray<LogicGroup> mLogicGroups;
    int32_t mGroupOperator = eOperatorAll;
    int32_t mType = eTypeTest;
    String mName;
};
