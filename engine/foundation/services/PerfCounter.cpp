#include "foundation/services/PerfCounter.h"

#include "foundation/memory/StaticOrder.h"
#include "foundation/Metrics.h"

// Both hold zeros before any constructor runs, so the root counter below finds them empty.
constinit PerfCounter::CounterList PerfCounter::smPerfCounterList;
VH_STATIC_GROUP(7) constinit DArray<PerfCounter*> PerfCounter::smPerfCounterStack;

VH_STATIC_GROUP(7) TopCounter TopCounter::smTopCounter;

TopCounter::TopCounter() : PerfCounter(String("top")) {
    smPerfCounterStack.Push_Back(this);
}

PerfCounter::ChildCallInfo::ChildCallInfo() : mStartStamp(TimeStamp::GetCycles()) {}

PerfCounter::PerfCounter(const String& name) : mName(name) {
    CounterList& list = smPerfCounterList;
    mpPrev = list.mpLast;
    if (list.mpLast)
        list.mpLast->mpNext = this;
    else
        list.mpFirst = this;
    list.mpLast = this;
    ++list.mCount;
}

PerfCounter::~PerfCounter() {
    CounterList& list = smPerfCounterList;
    if (mpPrev)
        mpPrev->mpNext = mpNext;
    else
        list.mpFirst = mpNext;
    if (mpNext)
        mpNext->mpPrev = mpPrev;
    else
        list.mpLast = mpPrev;
    --list.mCount;
}
