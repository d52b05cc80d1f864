#pragma once

#include <cstdint>
#include <new>

#include "containers/DCArray.h"
#include "dialog/DlgObjIDOwner.h"
#include "dialog/DlgRuntime.h"
#include "foundation/memory/Ptr.h"
#include "foundation/memory/WeakPtr.h"
#include "gamelogic/Rule.h"
#include "reflection/MetaForward.h"

// A stored test that a running dialog checks or waits for: a game-logic rule, an amount of time or a
// player input. Held in condition sets, which own them. Abstract.
class DlgCondition : public WeakPointerID, public DlgObjIDOwner {
public:
    static constexpr char kMetaTypeName[] = "DlgCondition";

    DlgCondition() = default;
    DlgCondition(const DlgCondition&) = default;
    DlgCondition& operator=(const DlgCondition&) = delete;
    ~DlgCondition() override = default;

    // The runtime instance, from the dialog runtime's maker; null while the runtime is not linked in.
    virtual Ptr<DlgConditionInstance> CreateInstance() = 0;
    MetaClassDescription* GetMetaClassDescription() const override;
    const void* GetMetaClassObjPointer() const override { return this; }
    // A new condition of the same class holding a copy of this one (null when it cannot be allocated).
    virtual DlgCondition* Clone() const = 0;

    // Class flag 8; base DlgObjIDOwner (member flags 0x30).
    static void InternalGetMetaClassDescription(MetaClassDescription* d);
};

inline void PtrModifyRefCount(DlgCondition*, int) {}

// Declares the overrides every concrete condition class has.
#define DLG_CONDITION_KIND(Kind)                                                     \
public:                                                                              \
    static constexpr char kMetaTypeName[] = #Kind;                                   \
    Ptr<DlgConditionInstance> CreateInstance() override;                             \
    MetaClassDescription* GetMetaClassDescription() const override;                  \
    const void* GetMetaClassObjPointer() const override { return this; }            \
    DlgCondition* Clone() const override { return new (std::nothrow) Kind(*this); } \
    static void InternalGetMetaClassDescription(MetaClassDescription* d)

// Holds when its rule's conditions test true.
class DlgConditionRule : public DlgCondition {
    DLG_CONDITION_KIND(DlgConditionRule);

    Rule mRule;
};

// Holds once the dialog's running time reaches mSeconds; an indefinite condition never holds by time.
class DlgConditionTime : public DlgCondition {
    DLG_CONDITION_KIND(DlgConditionTime);

    enum DurationClass : int32_t {
        eTimed = 1,
        eIndefinitely = 2,
    };

    // Stored after mDurationClass.
    float mSeconds = 1.0f;
    int32_t mDurationClass = eTimed;
};

// Holds when the player's input satisfies it; stores only the base.
class DlgConditionInput : public DlgCondition {
    DLG_CONDITION_KIND(DlgConditionInput);
};

// The conditions of a choice or a wait node. The set owns them: clearing or destroying it destroys them,
// and a copy holds copies.
class DlgConditionSet {
public:
    static constexpr char kMetaTypeName[] = "DlgConditionSet";

    DlgConditionSet() = default;
    DlgConditionSet(const DlgConditionSet& other) { *this = other; }
    DlgConditionSet& operator=(const DlgConditionSet& other);
    virtual ~DlgConditionSet() { Clear(); }

    void Clear();
    int GetNumConditions() const { return mConditions.GetSize(); }
    DlgCondition* GetCondition(int index) const {
        return index >= 0 && index < mConditions.GetSize() ? mConditions[index].get() : nullptr;
    }
    // Takes ownership of `condition` (appended); false (still the caller's) when the list cannot grow.
    bool AddCondition(DlgCondition* condition);
    // The first condition with the id, or null.
    Ptr<DlgCondition> FindCondition(const DlgObjID& id) const;

    // SerializeAsync: int32 count, then one polymorphic condition record each. Reading empties the set
    // first and refuses a count that the bytes left cannot hold before allocating. GenerateID: each
    // condition by its class; success only when all succeed.
    META_DECLARE_OPERATION(SerializeAsync);
    META_DECLARE_OPERATION(GenerateID);
    // No members; SerializeAsync, GenerateID.
    static void InternalGetMetaClassDescription(MetaClassDescription* d);

    DCArray<Ptr<DlgCondition>> mConditions;
};
