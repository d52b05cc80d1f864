#pragma once

#include <cstdint>
#include <map>
#include <vector>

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
    // Active counters; the frame loop's top-level counter pushes itself.
    static std::vector<PerfCounter*> smPerfCounterStack;
};
