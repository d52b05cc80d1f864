#pragma once

#include <cstdint>

#include "containers/Map.h"
#include "foundation/text/String.h"
#include "gamelogic/Rule.h"
#include "reflection/Flags.h"
#include "reflection/MetaForward.h"
#include "reflection/properties/PropertySet.h"
#include "resource/HandleBase.h"

// A set of named rules (".rules"), run together by Execute in ascending byte order of the names. The set owns
// its rules: removing, renaming over, copying and destroying the set keep exactly one owner per rule. Stored
// as its flags and logic-set handle, then one block with the sorted names and each rule in that order.
// Main thread only, except for reading and writing (see Rule).
class Rules {
public:
    static constexpr char kMetaTypeName[] = "Rules";

    Rules();
    // A copy owns copies of the rules.
    Rules(const Rules& other);
    Rules& operator=(const Rules& other);
    ~Rules();

    // Kept as the logic set of rules added later, and given to every rule now, in name order.
    void SetLogicProps(const Handle<PropertySet>& props);
    // True clears bit 0x1 of mFlags, false sets it.
    void Activate(bool active);
    // Every rule in name order: its actions when its conditions hold, its else-actions otherwise.
    void Execute();
    // The rule of that name; a new one (named, with mhLogicProps) when there is none.
    Rule* AddRule(const String& name);
    // Removes and destroys the rule of that name.
    void RemoveRule(const String& name);
    // Moves the rule named `from` to `to`; a rule already entered under `to` is destroyed.
    void RenameRule(const String& from, const String& to);
    void ToggleRuleInactiveOnExecute(const String& name);
    Rule* GetRule(const String& name) const;
    int GetNumRules() const { return static_cast<int>(mRuleMap.size()); }
    const Map<String, Rule*>& GetRuleMap() const { return mRuleMap; }

    static void InternalGetMetaClassDescription(MetaClassDescription* description);
    META_DECLARE_OPERATION(SerializeAsync);
    // Names come from the handle system: nothing to do.
    META_DECLARE_OPERATION(SetObjectName);

    Flags mFlags;
    Handle<PropertySet> mhLogicProps;
    Map<String, Rule*> mRuleMap;

private:
    void DeleteAll();
};
