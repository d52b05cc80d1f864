#pragma once

#include <cstdint>

#include "foundation/text/String.h"
#include "foundation/text/Symbol.h"
#include "gamelogic/LogicGroup.h"
#include "reflection/Flags.h"
#include "reflection/MetaForward.h"
#include "reflection/MetaOperations.h"
#include "reflection/properties/PropertySet.h"
#include "resource/HandleBase.h"

// One if-then-else of game logic: conditions, actions performed when they hold, and else-actions performed
// when they do not, all on the logic property set (the game-logic set unless told otherwise). A rule with
// flag 0x20 makes itself inactive after one successful perform, through the key "Inactive" of its runtime
// property set (saved with the game); only a loaded rule has a runtime set. Main thread only, except for
// reading and writing, which may run wherever its owner loads.
class Rule {
public:
    static constexpr char kMetaTypeName[] = "Rule";

    enum : int32_t {
        eNewRuleFlags = 0x3,            // set on every new rule; read by the owners that set their own bits
        eInactiveOnExecute = 0x20,      // becomes inactive after the action or else group was performed
        eNoRuntimeProps = 0x40,         // no runtime set is attached when the rule is read
    };

    static const String sInactiveKey;  // "Inactive"
    static constexpr Symbol kInactiveKey{"Inactive"};

    Rule();
    Rule(const Rule& other);
    Rule& operator=(const Rule& other);
    ~Rule() = default;

    // Active unless the runtime set loads and says "Inactive" = true (searched through its parents).
    bool IsActive() const;
    void SetInactive();
    void ToggleInactiveOnExecute() { mFlags.mFlags ^= eInactiveOnExecute; }
    bool TestConditions() const;
    // True without doing anything when inactive; otherwise the group's result, making the rule inactive
    // after success when flag 0x20 is set.
    bool PerformActions();
    bool PerformElse();
    bool LogicChanged(Handle<PropertySet>& ignored);
    bool CheckForKeysInGameLogic() const { return true; }
    // Conditions and actions empty (the else group does not count).
    bool IsEmpty() const { return mActions.IsEmpty() && mConditions.IsEmpty(); }
    // Clears conditions and actions; the else group stays.
    void Clear();
    // The conditions and actions get it (the else group does not).
    void SetLogicProps(const Handle<PropertySet>& props);

    const Handle<PropertySet>& GetLogicProps() const { return mhLogicProps; }
    const Handle<PropertySet>& GetRuntimeProps() const { return mhRuntimeProps; }
    int32_t GetScriptLockCount() const { return mScriptLockCount; }

    static void InternalGetMetaClassDescription(MetaClassDescription* description);
    // Clears the groups' runtime parents, reads or writes the members, drops sub-groups that sit beside
    // items (marking the stream's data as changed), and after reading fetches the runtime set (unless
    // 0x40) and re-attaches the game-logic set. The last two touch main-thread state: on another thread
    // they run as a main-thread action.
    META_DECLARE_OPERATION(SerializeAsync);
    META_DECLARE_OPERATION(SerializeMain);
    META_DECLARE_OPERATION(ScriptLock);
    META_DECLARE_OPERATION(ScriptUnlock);

    String mName;
    String mRuntimePropName;
    Flags mFlags;
    LogicGroup mConditions;
    LogicGroup mActions;
    LogicGroup mElse;
    String mAgentCategory;

private:
    bool Perform(LogicGroup& group);
    // Steps after the members were read or written (runtime set, game-logic set).
    void AttachAfterSerialize(bool reading);

    Handle<PropertySet> mhLogicProps;
    Handle<PropertySet> mhRuntimeProps;
    int32_t mScriptLockCount = 0;
};
