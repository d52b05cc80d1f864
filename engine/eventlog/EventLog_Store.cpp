#include "eventlog/EventLog_Store.h"

#include "resource/HandleObjectInfo.h"

EventLog_Store::EventLog_Store() : EventLog(false) { Register(); }

EventLog_Store::~EventLog_Store() {
    Unregister();
    ReleaseStorage();
}

void EventLog_Store::ReleaseStorage() {
    if (HandleObjectInfo* info = mhStorage.GetHandleObjectInfo(); info && !mhStorage.IsNotFound())
        info->ModifyLockCount(-1);
    mhStorage.Clear();
}

void EventLog_Store::SetStorage(const Handle<EventStorage>& storage) {
    ReleaseStorage();
    mhStorage = storage;
    if (HandleObjectInfo* info = mhStorage.GetHandleObjectInfo(); info && !mhStorage.IsNotFound()) {
        info->ModifyLockCount(1);
        mhStorage.GetObject();  // loads it now
    }
}

int EventLog_Store::OnEvent(const EventLoggerEvent& event) {
    if (mhStorage.IsEmpty() || mhStorage.IsNotFound()) return 1;
    EventStorage* storage = mhStorage.GetObject();
    if (!storage) return 1;
    storage->AddEventAndRelease(mDataFilter, event, mEventFilter.MatchEvent(event));
    return 1;
}

int EventLog_Store::OnEventData(const EventLoggerEvent&, const EventData&) { return 1; }
