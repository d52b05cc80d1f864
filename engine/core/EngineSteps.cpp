#include "core/EngineSteps.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <string_view>

#include "core/EngineServices.h"
#include "foundation/threads/CriticalSection.h"
#include "reflection/Console.h"

namespace {

EngineSteps::Observer sObserver = nullptr;
void* sObserverContext = nullptr;

// Hooks run on the main thread; the lock keeps the report set sound should a worker ever pass one. Names are
// looked up as they are (no string made), so a hook met again in every frame takes nothing from the heap.
struct ReportedHooks {
    CriticalSection mLock;
    std::set<std::string, std::less<>> mNames;
    ReportedHooks() { InitializeCriticalSection(&mLock); }
    ~ReportedHooks() { DeleteCriticalSection(&mLock); }
};

ReportedHooks& Reported() {
    static ReportedHooks* reported = new ReportedHooks();  // lives to the end of the process
    return *reported;
}

// The notices are for engine developers: shown only when VORNHOLM_VERBOSE is "1" (read at the first
// notice) or when switched on. -1: not decided yet.
std::atomic<int> sVerbose{-1};

bool NoticesWanted() {
    int verbose = sVerbose.load(std::memory_order_acquire);
    if (verbose < 0) {
        const char* value = std::getenv("VORNHOLM_VERBOSE");
        int fromEnvironment = value != nullptr && std::strcmp(value, "1") == 0 ? 1 : 0;
        // A switch made meanwhile wins over the environment.
        if (!sVerbose.compare_exchange_strong(verbose, fromEnvironment, std::memory_order_acq_rel))
            return verbose == 1;
        verbose = fromEnvironment;
    }
    return verbose == 1;
}

}  // namespace

void EngineSteps::SetObserver(Observer observer, void* context) {
    sObserver = observer;
    sObserverContext = context;
}

void EngineSteps::Built(const char* section, const char* step, const char* callee) {
    if (sObserver) sObserver(sObserverContext, section, step, callee, true);
}

void EngineSteps::Hook(const char* section, const char* step, const char* callee) {
    // A hook whose owner installed a function is a built step.
    if (EngineServices::Function function = EngineServices::Find(callee)) {
        Built(section, step, callee);
        function();
        return;
    }
    if (sObserver) sObserver(sObserverContext, section, step, callee, false);
    ReportedHooks& reported = Reported();
    bool first = false;
    {
        CriticalSectionGuard guard(&reported.mLock);
        if (reported.mNames.find(std::string_view(callee)) == reported.mNames.end())
            first = reported.mNames.insert(callee).second;
    }
    if (!first || !NoticesWanted()) return;
    if (ConsoleBase::pgCon)
        Console_Printf("%s: not built\n", callee);
    else
        std::fprintf(stderr, "%s: not built\n", callee);
}

void EngineSteps::SetVerbose(bool verbose) {
    sVerbose.store(verbose ? 1 : 0, std::memory_order_release);
}

bool EngineSteps::HookReported(const char* callee) {
    ReportedHooks& reported = Reported();
    CriticalSectionGuard guard(&reported.mLock);
    return reported.mNames.count(callee) != 0;
}
