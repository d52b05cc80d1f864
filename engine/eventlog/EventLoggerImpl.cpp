#include "eventlog/EventLoggerImpl.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "eventlog/EventKeys.h"
#include "eventlog/EventLog.h"
#include "eventlog/EventLoggerEvent.h"
#include "foundation/Metrics.h"
#include "foundation/threads/CriticalSection.h"
#include "foundation/threads/Thread.h"
#include "foundation/threads/TlsPtr.h"

namespace {

constexpr int kContextHeapPageSize = 524288;
constexpr Symbol kEventFrameKey = EventKeys::kEventFrame;

// One thread's state: its event stack (outermost first) and the heap its events live in.
struct EventLoggerContext {
    int32_t mEventCount = 0;
    EventLoggerEvent* mpFirst = nullptr;
    EventLoggerEvent* mpLast = nullptr;
    LinearHeap mHeap{kContextHeapPageSize, eHeapType_Default};
    int32_t mDisableCount = 0;
};

// The slot owns the context (its destructor runs as the thread's storage goes); the thread-local copy of the
// pointer spares every call the slot lookup.
void DestroyContext(void* context);
TlsPtr<EventLoggerContext> spTlsContext(&DestroyContext);
thread_local EventLoggerContext* tlContext = nullptr;

void DestroyContext(void* context) {
    if (tlContext == context) tlContext = nullptr;
    delete static_cast<EventLoggerContext*>(context);
}

struct Globals {
    Globals() { InitializeCriticalSectionAndSpinCount(&mLock, 4000); }
    ~Globals() { DeleteCriticalSection(&mLock); }
    CriticalSection mLock;
    std::vector<Ptr<EventLog>> mEventLogs;
    // The list's size, readable without the lock (an ending event without sinks costs no lock).
    std::atomic<int32_t> mEventLogCount{0};
    std::atomic<int32_t> mNextEventID{0};
};

std::atomic<Globals*> sGlobals{nullptr};

Globals* GetGlobals() { return sGlobals.load(std::memory_order_acquire); }

EventLoggerContext* FindContext() {
    if (tlContext) return tlContext;
    return tlContext = spTlsContext.GetValue();
}

EventLoggerContext* GetContext() {
    if (EventLoggerContext* context = FindContext()) return context;
    // A thread without engine thread storage could not keep its context.
    if (Thread::GetLocalStorage() == nullptr) return nullptr;
    auto* context = new EventLoggerContext;
    spTlsContext.SetValue(context);
    tlContext = context;
    return context;
}

// Raises the thread's disable count for the operation's length.
struct DisableScope {
    explicit DisableScope(EventLoggerContext* context) : mpContext(context) { ++mpContext->mDisableCount; }
    ~DisableScope() { --mpContext->mDisableCount; }
    EventLoggerContext* mpContext;
};

void NumberFromOutermost(Globals* globals, EventLoggerEvent* event) {
    // The chain is short (the thread's nesting depth): number the outermost unnumbered ancestor first. An event
    // is numbered no earlier than its ancestors, so the walk ends at the first numbered one.
    EventLoggerEvent* chain[64];
    int count = 0;
    for (EventLoggerEvent* e = event; e && e->mEventID == 0; e = e->mpParent.get()) {
        if (count == 64) {
            // Deeper than the buffer: number what is above it first, recursively.
            NumberFromOutermost(globals, e);
            break;
        }
        chain[count++] = e;
    }
    for (int i = count - 1; i >= 0; --i)
        chain[i]->mEventID = static_cast<uint32_t>(globals->mNextEventID.fetch_add(1) + 1);
}

class Backend final : public EventLoggerBackend {
public:
    void Initialize() override {
        if (GetGlobals()) return;
        sGlobals.store(new Globals, std::memory_order_release);
    }

    void Shutdown() override {
        Globals* globals = sGlobals.exchange(nullptr, std::memory_order_acq_rel);
        if (!globals) return;
        {
            CriticalSectionGuard guard(&globals->mLock);
            globals->mEventLogs.clear();
            globals->mEventLogCount.store(0);
        }
        delete globals;
    }

    bool IsDisabled() override {
        EventLoggerContext* context = GetContext();
        return context != nullptr && context->mDisableCount > 0;
    }

    void DisableEvents() override {
        if (EventLoggerContext* context = GetContext()) ++context->mDisableCount;
    }

    void EnableEvents() override {
        if (EventLoggerContext* context = GetContext()) --context->mDisableCount;
    }

    void BeginEvent(const char*, int) override {
        if (!GetGlobals()) return;
        EventLoggerContext* context = GetContext();
        if (!context || context->mDisableCount > 0) return;
        DisableScope disable(context);
        EventLoggerEvent* event = EventHeapNew<EventLoggerEvent>(context->mHeap, context->mHeap);
        if (!event) return;
        event->mpParent = context->mpLast;
        event->mpPrev = context->mpLast;
        if (context->mpLast)
            context->mpLast->mpNext = event;
        else
            context->mpFirst = event;
        context->mpLast = event;
        ++context->mEventCount;
    }

    int EndEvent() override {
        Globals* globals = GetGlobals();
        if (!globals) return 1;
        EventLoggerContext* context = GetContext();
        if (!context || context->mDisableCount > 0) return 1;
        DisableScope disable(context);
        EventLoggerEvent* event = context->mpLast;
        if (!event) return 1;
        context->mpLast = event->mpPrev;
        if (context->mpLast)
            context->mpLast->mpNext = nullptr;
        else
            context->mpFirst = nullptr;
        event->mpPrev = nullptr;
        --context->mEventCount;

        int result = 1;
        if (event->mMaxSeverity >= kEventSeverityDeliverable && globals->mEventLogCount.load() > 0) {
            NumberFromOutermost(globals, event);
            // Built here rather than by the out-of-line constructor: the entry reads the kind and severity back
            // at once, which a pair of byte stores made just before would hold up.
            EventData frame;
            frame.mDataType = EventData::eInt;
            frame.mSeverity = static_cast<int8_t>(eEventSeverity_Quiet);
            frame.mValue.mInt = static_cast<long long>(Metrics::mFrameNum);
            event->AddData(kEventFrameKey, frame, eEventDataUpdate_Add);
            CriticalSectionGuard guard(&globals->mLock);
            for (const Ptr<EventLog>& log : globals->mEventLogs) result = std::max(result, log->OnEvent(*event));
        }
        if (context->mpFirst == nullptr) context->mHeap.FreeAll();
        return result;
    }

    int GetEventMaxSeverity() override {
        EventLoggerContext* context = FindContext();
        return context && context->mpLast ? context->mpLast->mMaxSeverity : eEventSeverity_NoEvent;
    }

    bool HasCurrentEvent() override {
        EventLoggerContext* context = FindContext();
        return context && context->mpLast;
    }

    int AddEventData(const Symbol& key, const EventData& data, EventDataUpdateType update) override {
        EventLoggerContext* context = FindContext();
        if (!context || !context->mpLast || context->mDisableCount > 0 || context->mpLast->Paused()) return 1;
        DisableScope disable(context);
        EventLoggerEvent* event = context->mpLast;
        EventData* entry = event->AddData(key, data, update);
        int result = 1;
        if (entry && data.mSeverity >= kEventSeverityImmediate) {
            if (Globals* globals = GetGlobals()) {
                CriticalSectionGuard guard(&globals->mLock);
                for (const Ptr<EventLog>& log : globals->mEventLogs)
                    result = std::max(result, log->OnEventData(*event, *entry));
            }
        }
        return result;
    }

    bool RegisterEventLog(EventLog* log) override {
        Globals* globals = GetGlobals();
        if (!globals) return false;
        CriticalSectionGuard guard(&globals->mLock);
        globals->mEventLogs.emplace_back(log);
        globals->mEventLogCount.store(static_cast<int32_t>(globals->mEventLogs.size()));
        return true;
    }

    void UnregisterEventLog(EventLog* log) override {
        Globals* globals = GetGlobals();
        if (!globals) return;
        CriticalSectionGuard guard(&globals->mLock);
        auto& logs = globals->mEventLogs;
        auto it = std::find_if(logs.begin(), logs.end(), [log](const Ptr<EventLog>& p) { return p.get() == log; });
        if (it != logs.end()) logs.erase(it);
        globals->mEventLogCount.store(static_cast<int32_t>(logs.size()));
    }

    EventLoggerEvent* PauseCurrentEvent() override {
        EventLoggerContext* context = FindContext();
        EventLoggerEvent* event = context ? context->mpLast : nullptr;
        if (!event) return nullptr;
        PtrModifyRefCount(event, 1);
        event->Pause(true);
        return event;
    }

    void ResumeEvent(EventLoggerEvent* event) override {
        event->Pause(false);
        PtrModifyRefCount(event, -1);
    }
};

Backend sBackend;

}  // namespace

namespace {
std::atomic<uint64_t> sSessionID{0};
}

uint64_t EventLoggerImpl::GetSessionID() { return sSessionID.load(std::memory_order_relaxed); }

void EventLoggerImpl::Install(uint64_t sessionId) {
    sSessionID.store(sessionId, std::memory_order_relaxed);
    EventLogger::InstallBackend(&sBackend);
    EventLogger::Initialize();
}

void EventLoggerImpl::Remove() {
    EventLogger::Shutdown();
    EventLogger::InstallBackend(nullptr);
}

EventLoggerImpl::LoggerLockScope::LoggerLockScope() : mpLocked(nullptr) {
    EventLogger::DisableEvents();
    if (Globals* globals = GetGlobals()) {
        EnterCriticalSection(&globals->mLock);
        mpLocked = globals;
    }
}

EventLoggerImpl::LoggerLockScope::~LoggerLockScope() {
    if (mpLocked) LeaveCriticalSection(&static_cast<Globals*>(mpLocked)->mLock);
    EventLogger::EnableEvents();
}
