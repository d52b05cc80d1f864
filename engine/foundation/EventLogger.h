#pragma once

#include <cstdint>

#include "foundation/text/Symbol.h"

// Severity of an event record.
enum eEventSeverity : int32_t {};
// How a key's value updates a record that already holds the key.
enum EventDataUpdateType : int32_t {};

// The event logger as the engine's other subsystems call it. The logger itself (event storage in pages
// and their upload) is not built yet: until it is, there is no logger instance and these calls record
// nothing, as they do in an engine running without one.
class EventLogger {
public:
    static void BeginEvent(const char* file, int line);
    static void AddEventData(const Symbol& key, const Symbol& value, eEventSeverity severity,
                             EventDataUpdateType updateType);
    static void AddEventData(const Symbol& key, double value, eEventSeverity severity,
                             EventDataUpdateType updateType);
    static void AddEventData(const Symbol& key, int64_t value, eEventSeverity severity,
                             EventDataUpdateType updateType);
    static void EndEvent();

    // Pauses the calling thread's current event while it lives (time spent meanwhile is not the event's).
    // Without a logger it does nothing.
    class ScopedPause {
    public:
        ScopedPause();
        ~ScopedPause();
        ScopedPause(const ScopedPause&) = delete;
        ScopedPause& operator=(const ScopedPause&) = delete;
    };
};
