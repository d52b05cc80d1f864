#pragma once

#include "eventlog/EventLog.h"
#include "eventlog/EventStorage.h"
#include "resource/HandleBase.h"

// The storing sink: hands every event its event filter accepts to its storage, which keeps a copy with the
// entries its data filter accepts. The storage stays locked in memory while set. Filters change only under
// the logger's lock (or before the sink is registered).
class EventLog_Store : public EventLog {
public:
    EventLog_Store();
    ~EventLog_Store() override;

    // Unlocks the previous storage, takes, locks and loads this one.
    void SetStorage(const Handle<EventStorage>& storage);
    const Handle<EventStorage>& GetStorage() const { return mhStorage; }
    // Always 1.
    int OnEvent(const EventLoggerEvent& event) override;
    int OnEventData(const EventLoggerEvent& event, const EventData& data) override;

    Handle<EventStorage> mhStorage;
    EventFilter mEventFilter;
    EventFilter mDataFilter;

private:
    void ReleaseStorage();
};
