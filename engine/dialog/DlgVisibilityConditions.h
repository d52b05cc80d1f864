#pragma once

#include <cstdint>

#include "dialog/DlgDownstreamVisibilityConditions.h"
#include "foundation/memory/WeakPtr.h"
#include "foundation/text/String.h"
#include "reflection/Flags.h"
#include "reflection/MetaForward.h"

class PropertySet;
class Rule;

// The authored conditions that decide whether a node or child is visible at run time: a rule over the
// game-logic properties (owned, made on first request), a script condition text, a flag that lets the
// visibility die off, and the downstream settings. A copy owns a copy of the rule. An empty rule is never
// stored. Main thread (reading may run where the owner loads).
class DlgVisibilityConditions : public WeakPointerID {
public:
    static constexpr char kMetaTypeName[] = "DlgVisibilityConditions";
    // Bit of mFlags: the object has a visibility rule.
    static constexpr int32_t kHasVisRule = 0x1;

    DlgVisibilityConditions() = default;
    DlgVisibilityConditions(const DlgVisibilityConditions& other);
    DlgVisibilityConditions& operator=(const DlgVisibilityConditions& other);
    ~DlgVisibilityConditions() override;

    // The rule, made on first request on the game-logic set (rule flag 4 set, 2 clear) with bit 1 set;
    // null only when it cannot be allocated.
    Rule* GetVisRule();
    // False when bit 1 is clear; with `nonEmpty` false, true when it is set; with true, only when a rule
    // exists and is not empty.
    bool HasVisRule(bool nonEmpty) const;
    void ClearVisRule();
    // Becomes a copy of the source (its rule copied when the source has bit 1).
    void Duplicate(const DlgVisibilityConditions& source);
    // Merges: a non-empty source rule replaces the own, a true mbDiesOff is taken (a false never clears it),
    // a non-empty script text replaces the own, the downstream kinds are added.
    void Augment(const DlgVisibilityConditions& source);
    String ToScriptOutputText(const PropertySet&) const { return String(); }
    const Rule* GetVisRulePointer() const { return mpVisRule; }

    // AddToPanel: success, no effect. SerializeAsync / ObjectState: the members, then the rule when bit 1
    // is set; an empty rule is set aside first (a writer and ObjectState put it back). SerializeMain: the
    // members, then the rule when bit 1 is set and it is read or not empty. CollectTyped: the members, then
    // the rule; always success.
    META_DECLARE_OPERATION(AddToPanel);
    META_DECLARE_OPERATION(SerializeAsync);
    META_DECLARE_OPERATION(SerializeMain);
    META_DECLARE_OPERATION(ObjectState);
    META_DECLARE_OPERATION(CollectTyped);
    // Class flag 8; members mbDiesOff, mFlags (0x20), mDownstreamVisCond, mScriptVisCond.
    static void InternalGetMetaClassDescription(MetaClassDescription* d);

private:
    Rule* mpVisRule = nullptr;

public:
    Flags mFlags;
    DlgDownstreamVisibilityConditions mDownstreamVisCond;
    bool mbDiesOff = false;
    String mScriptVisCond;
};

// The base through which nodes and children carry their visibility conditions.
class DlgVisibilityConditionsOwner {
public:
    static constexpr char kMetaTypeName[] = "DlgVisibilityConditionsOwner";

    void Duplicate(const DlgVisibilityConditionsOwner& source) { mVisCond.Duplicate(source.mVisCond); }
    void Augment(const DlgVisibilityConditionsOwner& source) { mVisCond.Augment(source.mVisCond); }

    // Class flag 8; member mVisCond.
    static void InternalGetMetaClassDescription(MetaClassDescription* d);

    DlgVisibilityConditions mVisCond;
};
