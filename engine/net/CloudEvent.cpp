#include "net/CloudEvent.h"

#include "foundation/Metrics.h"
#include "net/CloudLocation.h"

CloudEvent::CloudEvent(const char* file, int line, const CloudLocation& location, const Symbol& status,
                       int32_t severity) {
    using namespace EventKeys;
    if (severity == -1)
        severity = (status == kStatusStarted || status == kStatusSuccess) ? eEventSeverity_Normal
                                                                          : eEventSeverity_Failure;
    EventLogger::BeginEvent(file, line);
    EventLogger::AddEventData(kCategory, kCategoryCloud, eEventSeverity_Quiet, eEventDataUpdate_Add);
    if (status != kStatusStarted && location.mTransactionStart != 0) {
        const uint64_t now = TimeStamp::GetCycles();
        const uint64_t ticks = now > location.mTransactionStart ? now - location.mTransactionStart : 0;
        const auto ms =
            static_cast<long long>(static_cast<double>(ticks) * TimeStamp::SecondsPerCycle() * 1000.0 + 0.5);
        EventLogger::AddEventData(kMsTotalElapsed, ms, eEventSeverity_Quiet, eEventDataUpdate_Sum);
    }
    EventLogger::AddEventData(kCloudLocation, Symbol(location.mName), eEventSeverity_Normal,
                              eEventDataUpdate_Add);
    EventLogger::AddEventData(kCloudSyncStatus, status, static_cast<eEventSeverity>(severity),
                              eEventDataUpdate_Add);
}

CloudEvent::~CloudEvent() {
    EventLogger::EndEvent();
}

void CloudEvent::AddFailureDetail(const String& detail) {
    if (detail.empty()) return;
    EventLogger::AddEventData(EventKeys::kCloudFailureDetail, Symbol(detail), eEventSeverity_Normal,
                              eEventDataUpdate_Add);
}
