#pragma once
// One cloud-sync event of the event logger: category "cloud sync", the milliseconds since the transaction
// started (not for "started"), the location and the status. The creator may add a failure detail, and the
// event ends with the object.
#include "eventlog/EventKeys.h"
#include "foundation/EventLogger.h"
#include "foundation/text/String.h"

class CloudLocation;

class CloudEvent {
public:
    // A severity of -1 is computed: 10 for "started" and "success", 20 for every other status.
    CloudEvent(const char* file, int line, const CloudLocation& location, const Symbol& status,
               int32_t severity = -1);
    ~CloudEvent();
    CloudEvent(const CloudEvent&) = delete;
    CloudEvent& operator=(const CloudEvent&) = delete;

    // Adds "cloud failure detail" for a non-empty text.
    void AddFailureDetail(const String& detail);
};
