#include "eventlog/EventLog.h"

EventLog::EventLog(bool registerNow) {
    if (registerNow) Register();
}

EventLog::~EventLog() { Unregister(); }

int EventLog::OnEventData(const EventLoggerEvent&, const EventData&) { return 1; }

int EventLog::OnEvent(const EventLoggerEvent&) { return 1; }

void EventLog::Register() {
    if (mbRegistered) return;
    // The temporary pointer leaves the logger's list holding the one reference.
    Ptr<EventLog> self(this);
    mbRegistered = EventLogger::RegisterEventLog(self);
}

void EventLog::Unregister() {
    if (!mbRegistered) return;
    mbRegistered = false;
    Ptr<EventLog> self(this);
    EventLogger::UnregisterEventLog(self);
}

bool EventFilter::MatchTypeInSets(const Symbol& type) const {
    if (mExcludeTypes.find(type) != mExcludeTypes.end()) return false;
    return mIncludeTypes.empty() || mIncludeTypes.find(type) != mIncludeTypes.end();
}

bool EventFilter::MatchEventInSets(const EventLoggerEvent& event) const {
    for (const EventLoggerEvent::TypeHeader* h = event.mpFirstTypeHeader; h; h = h->mpNext)
        if (MatchType(h->mType)) return true;
    return false;
}
