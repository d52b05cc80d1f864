#include "foundation/PerfCounter.h"

#include "foundation/Metrics.h"

PerfCounter::CounterList PerfCounter::smPerfCounterList;
std::vector<PerfCounter*> PerfCounter::smPerfCounterStack;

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
