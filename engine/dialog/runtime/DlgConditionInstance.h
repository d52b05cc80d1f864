#pragma once

#include <atomic>
#include <cstdint>

#include "containers/DCArray.h"
#include "containers/Map.h"
#include "dialog/DlgCondition.h"
#include "foundation/UID.h"
#include "foundation/memory/Ptr.h"
#include "foundation/memory/WeakPtr.h"

class DlgContext;

// The per-run part of one condition of a choice or a wait node: whether it is active, and what its kind
// measures. Counted: the last Ptr deletes it (the set instance holds the only one). Main thread only.
class DlgConditionInstance {
public:
    explicit DlgConditionInstance(const WeakPtr<DlgCondition>& condition) : mpCondition(condition) {}
    DlgConditionInstance(const DlgConditionInstance&) = delete;
    DlgConditionInstance& operator=(const DlgConditionInstance&) = delete;
    virtual ~DlgConditionInstance() = default;

    // The context is the run's object that asks (null when none); the caller keeps it alive.
    virtual bool Evaluate(DlgContext* context) = 0;
    virtual void Activate(bool active) {
        mbActive = active;
        ++msChangeCount;
    }
    virtual void Pause() {}
    virtual void Resume() {}
    // Whether evaluating may run script code (which may change any dialog state); kinds that only read
    // their own state answer false.
    virtual bool MayRunScript() const { return true; }
    // Whether the answer can change only through calls that advance msChangeCount (so an answer seen at
    // one count holds until the count moves); such kinds run no script code either.
    virtual bool AnswerIsCounted() const { return false; }

    // Advanced by every change that can alter the answer of a kind whose answer is counted: activation,
    // an input flag set, an input instance forgotten, a condition set emptied. Never 0.
    static inline uint64_t msChangeCount = 1;

    bool mbActive = true;
    WeakPtr<DlgCondition> mpCondition;
    std::atomic<int32_t> mRefCount{0};
};

// Holds while the condition's rule tests true.
class DlgConditionInstanceRule : public DlgConditionInstance {
public:
    using DlgConditionInstance::DlgConditionInstance;
    bool Evaluate(DlgContext* context) override;
};

// Holds once the condition's seconds have passed since activation, counted in game time: the tick clock
// scaled by the engine's time scale and the bottom scene's. Paused spans do not count; a condition that is
// not evaluated loses no time (the next evaluation measures from the last one). An indefinite condition
// never holds. It never has an id (-1).
class DlgConditionInstanceTime : public DlgConditionInstance, public UID::Owner {
public:
    // Inactive, nothing elapsed, measuring from now.
    explicit DlgConditionInstanceTime(const WeakPtr<DlgCondition>& condition);

    bool Evaluate(DlgContext* context) override;
    bool MayRunScript() const override { return false; }
    // Active restarts the measurement.
    void Activate(bool active) override;
    // Counts the time up to now, then stops counting.
    void Pause() override;
    // Counts again from now.
    void Resume() override;
    // Seconds left (negative once passed), 10000 when indefinite; 0 when the condition is gone.
    float GetRemainder();
    // The condition's seconds, -1 when indefinite; 0 when the condition is gone.
    float GetTotalTime();

    uint64_t mLastTicks = 0;
    float mElapsed = 0.0f;
    bool mbPaused = false;

    // The clock of the dialog manager's frame: while one is open, every time condition reads the tick
    // count (and the seconds per tick) taken when it opened instead of the clock (one read per frame). A frame opened inside another
    // keeps the outer one's reading, so readings never go back.
    class FrameClock {
    public:
        FrameClock();
        ~FrameClock();
        FrameClock(const FrameClock&) = delete;
        FrameClock& operator=(const FrameClock&) = delete;

    private:
        bool mbOpened;
    };
    // The frame's reading while a frame is open, else the clock.
    static uint64_t Now();

private:
    DlgConditionTime* Condition() const;

    static inline bool msFrameOpen = false;
    static inline uint64_t msFrameTicks = 0;

    // The last condition checked for its kind and the answer: evaluation happens every frame.
    mutable DlgCondition* mpCheckedCondition = nullptr;
    mutable DlgConditionTime* mpTimeCondition = nullptr;
};

// Holds once something outside (a script selecting the choice) sets its flag. Each instance draws an id
// from a process-wide generator and keeps its flag in a process-wide map for as long as it lives.
class DlgConditionInstanceInput : public DlgConditionInstance, public UID::Owner {
public:
    explicit DlgConditionInstanceInput(const WeakPtr<DlgCondition>& condition);
    ~DlgConditionInstanceInput() override;

    bool Evaluate(DlgContext* context) override;
    bool MayRunScript() const override { return false; }
    bool AnswerIsCounted() const override { return true; }
    // Forgets this instance's flag: it never holds again.
    void RemoveSelf();

    // Sets the flag of a living instance; an unknown id is ignored (no entry is made). Either way the
    // change count advances.
    static void SetSatisfied(int32_t id, bool satisfied);
    // Empties `ids`, then lists in ascending order the living ids whose flag is `satisfied`.
    static void GetAllIDs(DCArray<int32_t>& ids, bool satisfied);

    static UID::Generator msUIDGenerator;
    // Flags change through SetSatisfied only: it advances the change count that remembered answers rely on.
    static Map<int32_t, bool> msInputSatisfiedMap;
};

// The condition instances of one condition set, in the set's order; the set holds when every instance
// holds. The base of the runtime choices and of the wait node instance.
class DlgConditionSetInstance {
public:
    // One instance per condition, each activated (time conditions start timing now). A null set gives
    // none.
    explicit DlgConditionSetInstance(DlgConditionSet* set);
    DlgConditionSetInstance(const DlgConditionSetInstance&) = delete;
    DlgConditionSetInstance& operator=(const DlgConditionSetInstance&) = delete;
    virtual ~DlgConditionSetInstance() = 0;

    // True with no conditions; otherwise evaluates in order and stops at the first that does not hold.
    bool EvaluateConditions(DlgContext* context);
    bool EvaluateConditions(const Ptr<DlgContext>& context) { return EvaluateConditions(context.get()); }
    // Whether evaluating some condition may run script code.
    bool MayRunScript() const;
    // Whether every condition's answer is counted (DlgConditionInstance::AnswerIsCounted); true with none.
    bool AnswersAreCounted() const;
    void PauseAllConditions();
    void ResumeAllConditions();
    // The id of the last input condition (-1 first); whether there is one.
    bool HasConditionInstanceInput(int32_t& id);
    // The remainder, total and id (-1) of the last time condition whose condition still exists; whether
    // there is one. Untouched when there is none.
    bool HasConditionInstanceTimeData(int32_t& id, float& remainder, float& total);
    // Deletes every instance (the change count advances); the array keeps its capacity.
    void Clear();

    DCArray<Ptr<DlgConditionInstance>> mConditionInstances;
};
