#pragma once

#include <cstdint>

#include "foundation/memory/Ptr.h"

class MainThreadActions;

// A condition that guards a main-thread action: a queue runs the action only once IsTrue answers
// true. Conditions are counted atomically (several threads may hold the same one) and held through
// Ptr<MTQACondition>; the last release deletes them. MainThreadActions has a factory for each kind.
class MTQACondition : public RefCountObj_DebugPtr {
public:
    MTQACondition() = default;
    virtual ~MTQACondition() = default;
    MTQACondition(const MTQACondition&) = delete;
    MTQACondition& operator=(const MTQACondition&) = delete;

    // Whether the guarded action may run now. Asked on the main thread by the queues.
    virtual bool IsTrue() const = 0;
};

// Atomic count change; deletes the condition when the count reaches 0.
void PtrModifyRefCount(MTQACondition* condition, int delta);

// Always true.
class AlwaysTrueCondition : public MTQACondition {
public:
    bool IsTrue() const override { return true; }
};

// True once `seconds` have passed on the engine clock (TimeStamp) since the condition was made.
class TimerCondition : public MTQACondition {
public:
    explicit TimerCondition(float seconds);
    bool IsTrue() const override;

    float mSeconds;
    uint64_t mStartTime;
};

// The combined kinds count a missing (null) part as true.

// True when both parts are; the second part is not asked when the first is false.
class ANDCondition : public MTQACondition {
public:
    ANDCondition(Ptr<MTQACondition> first, Ptr<MTQACondition> second);
    bool IsTrue() const override;

    Ptr<MTQACondition> mpFirst;
    Ptr<MTQACondition> mpSecond;
};

// True when either part is; the second part is not asked when the first is true.
class ORCondition : public MTQACondition {
public:
    ORCondition(Ptr<MTQACondition> first, Ptr<MTQACondition> second);
    bool IsTrue() const override;

    Ptr<MTQACondition> mpFirst;
    Ptr<MTQACondition> mpSecond;
};

// True when the inner condition is false.
class NOTCondition : public MTQACondition {
public:
    explicit NOTCondition(Ptr<MTQACondition> inner);
    bool IsTrue() const override;

    Ptr<MTQACondition> mpInner;
};

// True while the watched queue instance has no busy declaration of the handle (the address of its
// handle object info).
class HandleFreeCondition : public MTQACondition {
public:
    HandleFreeCondition(const void* handle, MainThreadActions* instance)
        : mpHandle(handle), mpInstance(instance) {}
    bool IsTrue() const override;

    const void* mpHandle;
    MainThreadActions* mpInstance;
};
