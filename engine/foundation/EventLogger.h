#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/text/String.h"
#include "foundation/text/Symbol.h"

// Severity of one event entry (stored in 8 bits). An event's severity is the highest of its entries'.
enum eEventSeverity : int32_t {
    eEventSeverity_NoEvent = -10,  // GetEventMaxSeverity's answer on a thread with no open event
    eEventSeverity_NoData = -1,    // an event's severity before its first entry
    eEventSeverity_Quiet = 0,      // recorded, but does not make the event deliverable
    eEventSeverity_Normal = 10,
    eEventSeverity_Failure = 20,
    eEventSeverity_Critical = 30,
};
// The lowest severity that makes an event deliverable, and the lowest that reaches the sinks at once.
constexpr int32_t kEventSeverityDeliverable = 1;
constexpr int32_t kEventSeverityImmediate = 20;

// How new data for a key the event already holds is combined with it.
enum EventDataUpdateType : int32_t {
    eEventDataUpdate_Add = 0,      // a Symbol equal to one present merges; anything else is appended
    eEventDataUpdate_Replace = 1,  // the key's first entry takes the new value
    eEventDataUpdate_Sum = 2,      // the first entry adds the number (a Symbol takes the new value)
    eEventDataUpdate_Max = 3,      // the first entry keeps the larger number (a Symbol takes the new value)
};

class MetaStream;

// One data entry of an event: a Symbol, a signed 64-bit integer or a double, with a severity. The entries of
// one key form a doubly linked list.
class EventData {
public:
    enum : uint8_t { eSymbol = 0, eInt = 1, eDouble = 2 };

    EventData() = default;
    EventData(const Symbol& value, eEventSeverity severity);
    EventData(double value, eEventSeverity severity);
    EventData(long long value, eEventSeverity severity);
    EventData(long value, eEventSeverity severity) : EventData(static_cast<long long>(value), severity) {}
    EventData(int value, eEventSeverity severity) : EventData(static_cast<long long>(value), severity) {}

    // Same kind and equal value (the 8 value bytes for Symbols and integers, == for doubles); severities
    // are not compared, and entries of an unknown kind are never equal.
    bool operator==(const EventData& other) const;
    Symbol AsSymbol() const;
    double AsDouble() const;
    long long AsInt() const;
    // Combines `other` into this entry by the update type; the severity becomes the higher of the two.
    void Update(const EventData& other, EventDataUpdateType update);
    // CRC-64 continued over the kind (4 bytes), the severity (1 byte) and the value (8 bytes), little-endian.
    uint64_t ComputeCRC(uint64_t seed) const;
    // The standalone form: uint8 kind, int8 severity, the value by kind.
    void Serialize(MetaStream& stream);

    EventData* mpPrev = nullptr;
    EventData* mpNext = nullptr;
    uint8_t mDataType = eSymbol;
    int8_t mSeverity = 0;
    union {
        uint64_t mSymbolCrc;
        long long mInt;
        double mDouble;
    } mValue{0};
};

class EventLog;
class EventLoggerEvent;
template <class T>
class Ptr;

// What the logger puts behind the front door. The event logger (eventlog/EventLoggerImpl) installs its one
// instance when the engine starts it and removes it when the engine stops it; while none is installed every
// call of the door answers as a logger that records nothing.
class EventLoggerBackend {
public:
    virtual void Initialize() = 0;
    virtual void Shutdown() = 0;
    virtual bool IsDisabled() = 0;
    virtual void DisableEvents() = 0;
    virtual void EnableEvents() = 0;
    virtual void BeginEvent(const char* file, int line) = 0;
    virtual int EndEvent() = 0;
    virtual int GetEventMaxSeverity() = 0;
    virtual bool HasCurrentEvent() = 0;
    virtual int AddEventData(const Symbol& key, const EventData& data, EventDataUpdateType update) = 0;
    virtual bool RegisterEventLog(EventLog* log) = 0;
    virtual void UnregisterEventLog(EventLog* log) = 0;
    // The calling thread's current event, paused and counted, or null; and its release.
    virtual EventLoggerEvent* PauseCurrentEvent() = 0;
    virtual void ResumeEvent(EventLoggerEvent* event) = 0;

protected:
    ~EventLoggerBackend() = default;
};

// The event logger as the engine's subsystems call it: static operations that record timed, nested events
// with typed data from any thread (eventlog/EventLoggerImpl.h tells what they do). Each forwards to the
// installed backend.
class EventLogger {
public:
    static void Initialize();
    static void Shutdown();
    static bool IsDisabled();
    static void DisableEvents();
    static void EnableEvents();

    static void BeginEvent(const char* file, int line);
    static int EndEvent();
    static int GetEventMaxSeverity();
    static bool HasCurrentEvent();

    static int AddEventData(const Symbol& key, const EventData& data, EventDataUpdateType update);
    static int AddEventData(const Symbol& key, const char* text, eEventSeverity severity, EventDataUpdateType update);
    static int AddEventData(const Symbol& key, const String& text, eEventSeverity severity,
                            EventDataUpdateType update);
    static int AddEventData(const Symbol& key, const Symbol& value, eEventSeverity severity,
                            EventDataUpdateType update);
    static int AddEventData(const Symbol& key, double value, eEventSeverity severity, EventDataUpdateType update);
    static int AddEventData(const Symbol& key, long long value, eEventSeverity severity, EventDataUpdateType update);
    static int AddEventData(const Symbol& key, long value, eEventSeverity severity, EventDataUpdateType update);
    static int AddEventData(const Symbol& key, int value, eEventSeverity severity, EventDataUpdateType update);

    static int AddAgent(const Symbol& name, eEventSeverity severity);
    static int AddResource(const Symbol& name, eEventSeverity severity);
    static int AddController(const Symbol& name, eEventSeverity severity);

    // False when no logger is initialized. Sinks call both themselves (eventlog/EventLog.h).
    static bool RegisterEventLog(const Ptr<EventLog>& log);
    static void UnregisterEventLog(const Ptr<EventLog>& log);

    // Pauses the calling thread's current event (if any) for the scope: data added to it meanwhile is lost;
    // events begun inside the scope are not paused.
    class ScopedPause {
    public:
        ScopedPause();
        ~ScopedPause();
        ScopedPause(const ScopedPause&) = delete;
        ScopedPause& operator=(const ScopedPause&) = delete;

    private:
        EventLoggerEvent* mpEvent;
        EventLoggerBackend* mpBackend;
    };

    // The backend's installation; the event logger's own start and stop call these.
    static void InstallBackend(EventLoggerBackend* backend);
    static EventLoggerBackend* GetBackend() { return spBackend.load(std::memory_order_acquire); }

private:
    static constinit std::atomic<EventLoggerBackend*> spBackend;
};
