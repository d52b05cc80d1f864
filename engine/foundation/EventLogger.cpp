#include "foundation/EventLogger.h"

void EventLogger::BeginEvent(const char*, int) {}

void EventLogger::AddEventData(const Symbol&, const Symbol&, eEventSeverity, EventDataUpdateType) {}

void EventLogger::AddEventData(const Symbol&, double, eEventSeverity, EventDataUpdateType) {}

void EventLogger::AddEventData(const Symbol&, int64_t, eEventSeverity, EventDataUpdateType) {}

void EventLogger::EndEvent() {}

EventLogger::ScopedPause::ScopedPause() {}

EventLogger::ScopedPause::~ScopedPause() {}
