#pragma once

#include <atomic>

#include "containers/Set.h"
#include "eventlog/EventLoggerEvent.h"

// The base of event sinks. Deliveries (OnEvent, OnEventData) come from whatever thread ends an event or adds
// high-severity data, always with the logger's lock held, so they never run at once.
//
// A sink is in the logger's list only while it is whole: a class derived from EventLog passes false to the
// base constructor, calls Register() as the last step of its own constructor and Unregister() as the first
// step of its destructor. EventLog itself registers at once when made with true. Unregister takes the
// logger's lock, so once it returns no thread is delivering to the sink.
class EventLog : public RefCountObj_DebugPtr {
public:
    explicit EventLog(bool registerNow = true);
    virtual ~EventLog();
    EventLog(const EventLog&) = delete;
    EventLog& operator=(const EventLog&) = delete;

    // Data of severity 20 or more, as it is added. The base answers 1.
    virtual int OnEventData(const EventLoggerEvent& event, const EventData& data);
    // A deliverable event, as it ends. The base answers 1.
    virtual int OnEvent(const EventLoggerEvent& event);

    // Joins the logger's list (nothing when the logger is not initialized, or when already registered).
    void Register();
    // Leaves it (nothing when not registered).
    void Unregister();
    bool IsRegistered() const { return mbRegistered; }

private:
    bool mbRegistered = false;
};

inline void PtrModifyRefCount(EventLog* log, int delta) {
    std::atomic_ref<int32_t>(log->mRefCount).fetch_add(delta, std::memory_order_relaxed);
}

// Include and exclude sets of keys; refusal wins over acceptance, an empty include set accepts every key.
// A filter of a registered sink changes only under the logger's lock (or before the sink receives events).
class EventFilter {
public:
    void AddIncludeType(const Symbol& type) { mIncludeTypes.insert(type); }
    void AddExcludeType(const Symbol& type) { mExcludeTypes.insert(type); }
    bool AcceptsEveryType() const { return mExcludeTypes.empty() && mIncludeTypes.empty(); }
    bool MatchType(const Symbol& type) const { return AcceptsEveryType() || MatchTypeInSets(type); }
    // Accepted when at least one of the event's keys passes MatchType; an event with no keys never is.
    bool MatchEvent(const EventLoggerEvent& event) const {
        return AcceptsEveryType() ? event.mpFirstTypeHeader != nullptr : MatchEventInSets(event);
    }

    Set<Symbol> mIncludeTypes;
    Set<Symbol> mExcludeTypes;

private:
    bool MatchTypeInSets(const Symbol& type) const;
    bool MatchEventInSets(const EventLoggerEvent& event) const;
};
