#pragma once

#include <cstdint>
#include <map>

#include "containers/DArray.h"
#include "foundation/text/String.h"

// A named performance counter in the global list of counters. Coarse profiling only: counters
// report nothing. Its type description makes no objects (no New, Construct or CopyConstruct: there is
// no default constructor and no copy) and destroys through the destructor.
class PerfCounter {
public:
    static constexpr char kMetaTypeName[] = "PerfCounter";

    struct ChildCallInfo {
        static constexpr char kMetaTypeName[] = "PerfCounter::ChildCallInfo";
        ChildCallInfo();
        uint64_t mStartStamp;  // tick counter at construction
        uint32_t mCalls = 0;
        uint32_t mTime = 0;
    };

    explicit PerfCounter(const String& name);
    PerfCounter(const PerfCounter&) = delete;
    PerfCounter& operator=(const PerfCounter&) = delete;
    ~PerfCounter();

    static void NewFrame() {}
    void DebugDump(float) const {}

    PerfCounter* mpPrev = nullptr;
    PerfCounter* mpNext = nullptr;
    String mName;
    uint32_t mAccum0 = 0;
    uint32_t mAccum1 = 0;
    std::map<PerfCounter*, ChildCallInfo> mChildren;

    struct CounterList {
        PerfCounter* mpFirst = nullptr;
        PerfCounter* mpLast = nullptr;
        int mCount = 0;
    };
    static CounterList smPerfCounterList;
    // Active counters, innermost last; the process-wide root counter (TopCounter) pushes itself first.
    static DArray<PerfCounter*> smPerfCounterStack;
};

// The root counter "top": linked into the counter list and pushed on the counter stack when it is made.
// The process has exactly one, smTopCounter, built with the engine's static data; its destruction
// unlinks it from the list but leaves the stack alone.
class TopCounter : public PerfCounter {
public:
    TopCounter();
    static TopCounter smTopCounter;
};

// A start-up timing hook: the application's run loop calls it once with "Application::Run". It records
// nothing.
inline void PostTimer(const char*) {}
