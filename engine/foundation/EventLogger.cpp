#include "foundation/EventLogger.h"

void EventLogger::BeginEvent(const char*, int) {}

void EventLogger::AddEventData(const Symbol&, const Symbol&, eEventSeverity, EventDataUpdateType) {}

void EventLogger::EndEvent() {}
