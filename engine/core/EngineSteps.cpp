#include "core/EngineSteps.h"

#include <cstdio>
#include <set>
#include <string>

#include "foundation/threads/CriticalSection.h"
#include "reflection/Console.h"

namespace {

EngineSteps::Observer sObserver = nullptr;
void* sObserverContext = nullptr;

// Hooks run on the main thread; the lock keeps the report set sound should a worker ever pass one.
struct ReportedHooks {
    CriticalSection mLock;
    std::set<std::string> mNames;
    ReportedHooks() { InitializeCriticalSection(&mLock); }
    ~ReportedHooks() { DeleteCriticalSection(&mLock); }
};

ReportedHooks& Reported() {
    static ReportedHooks* reported = new ReportedHooks();  // lives to the end of the process
    return *reported;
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
    if (sObserver) sObserver(sObserverContext, section, step, callee, false);
    ReportedHooks& reported = Reported();
    bool first = false;
    {
        CriticalSectionGuard guard(&reported.mLock);
        first = reported.mNames.insert(callee).second;
    }
    if (!first) return;
    if (ConsoleBase::pgCon)
        Console_Printf("%s: not built\n", callee);
    else
        std::fprintf(stderr, "%s: not built\n", callee);
}

bool EngineSteps::HookReported(const char* callee) {
    ReportedHooks& reported = Reported();
    CriticalSectionGuard guard(&reported.mLock);
    return reported.mNames.count(callee) != 0;
}
