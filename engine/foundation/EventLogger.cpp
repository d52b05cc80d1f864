#include "foundation/EventLogger.h"

#include <cstdio>
#include <cstring>

#include "foundation/memory/Ptr.h"
#include "foundation/text/CRC64.h"

constinit std::atomic<EventLoggerBackend*> EventLogger::spBackend{nullptr};

// ---- EventData

EventData::EventData(const Symbol& value, eEventSeverity severity)
    : mDataType(eSymbol), mSeverity(static_cast<int8_t>(severity)) {
    mValue.mSymbolCrc = value.GetCRC();
}

EventData::EventData(double value, eEventSeverity severity)
    : mDataType(eDouble), mSeverity(static_cast<int8_t>(severity)) {
    mValue.mDouble = value;
}

EventData::EventData(long long value, eEventSeverity severity)
    : mDataType(eInt), mSeverity(static_cast<int8_t>(severity)) {
    mValue.mInt = value;
}

bool EventData::operator==(const EventData& other) const {
    if (mDataType != other.mDataType) return false;
    switch (mDataType) {
        case eSymbol:
        case eInt: return mValue.mSymbolCrc == other.mValue.mSymbolCrc;
        case eDouble: return mValue.mDouble == other.mValue.mDouble;
        default: return false;
    }
}

Symbol EventData::AsSymbol() const {
    char text[64];
    switch (mDataType) {
        case eSymbol: return Symbol(static_cast<unsigned long long>(mValue.mSymbolCrc));
        case eInt: std::snprintf(text, sizeof text, "%lld", mValue.mInt); return Symbol(text);
        case eDouble: std::snprintf(text, sizeof text, "%g", mValue.mDouble); return Symbol(text);
        default: return Symbol();
    }
}

double EventData::AsDouble() const {
    if (mDataType == eDouble) return mValue.mDouble;
    if (mDataType == eInt) return static_cast<double>(mValue.mInt);
    return 0.0;
}

long long EventData::AsInt() const {
    if (mDataType == eDouble) return static_cast<long long>(mValue.mDouble);
    if (mDataType == eInt) return mValue.mInt;
    return 0;
}

void EventData::Update(const EventData& other, EventDataUpdateType update) {
    if (mDataType == other.mDataType) {
        switch (update) {
            case eEventDataUpdate_Add:
            case eEventDataUpdate_Replace: mValue = other.mValue; break;
            case eEventDataUpdate_Sum:
                if (mDataType == eInt)
                    mValue.mInt = static_cast<long long>(static_cast<uint64_t>(mValue.mInt) +
                                                         static_cast<uint64_t>(other.mValue.mInt));
                else if (mDataType == eDouble)
                    mValue.mDouble += other.mValue.mDouble;
                else
                    mValue = other.mValue;
                break;
            case eEventDataUpdate_Max:
                if (mDataType == eInt) {
                    if (other.mValue.mInt > mValue.mInt) mValue.mInt = other.mValue.mInt;
                } else if (mDataType == eDouble) {
                    if (other.mValue.mDouble > mValue.mDouble) mValue.mDouble = other.mValue.mDouble;
                } else {
                    mValue = other.mValue;
                }
                break;
            default: break;
        }
    }
    if (other.mSeverity > mSeverity) mSeverity = other.mSeverity;
}

uint64_t EventData::ComputeCRC(uint64_t seed) const {
    uint8_t bytes[13];
    const uint32_t kind = mDataType;
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(kind >> (8 * i));
    bytes[4] = static_cast<uint8_t>(mSeverity);
    const uint64_t value = mValue.mSymbolCrc;
    for (int i = 0; i < 8; ++i) bytes[5 + i] = static_cast<uint8_t>(value >> (8 * i));
    return CRC64(seed, bytes, sizeof bytes);
}

// ---- The front door

void EventLogger::InstallBackend(EventLoggerBackend* backend) { spBackend.store(backend, std::memory_order_release); }

void EventLogger::Initialize() {
    if (auto* b = GetBackend()) b->Initialize();
}

void EventLogger::Shutdown() {
    if (auto* b = GetBackend()) b->Shutdown();
}

bool EventLogger::IsDisabled() {
    auto* b = GetBackend();
    return b != nullptr && b->IsDisabled();
}

void EventLogger::DisableEvents() {
    if (auto* b = GetBackend()) b->DisableEvents();
}

void EventLogger::EnableEvents() {
    if (auto* b = GetBackend()) b->EnableEvents();
}

void EventLogger::BeginEvent(const char* file, int line) {
    if (auto* b = GetBackend()) b->BeginEvent(file, line);
}

int EventLogger::EndEvent() {
    auto* b = GetBackend();
    return b != nullptr ? b->EndEvent() : 1;
}

int EventLogger::GetEventMaxSeverity() {
    auto* b = GetBackend();
    return b != nullptr ? b->GetEventMaxSeverity() : eEventSeverity_NoEvent;
}

bool EventLogger::HasCurrentEvent() {
    auto* b = GetBackend();
    return b != nullptr && b->HasCurrentEvent();
}

int EventLogger::AddEventData(const Symbol& key, const EventData& data, EventDataUpdateType update) {
    auto* b = GetBackend();
    return b != nullptr ? b->AddEventData(key, data, update) : 1;
}

int EventLogger::AddEventData(const Symbol& key, const char* text, eEventSeverity severity,
                              EventDataUpdateType update) {
    if (GetBackend() == nullptr) return 1;
    return AddEventData(key, EventData(Symbol(text), severity), update);
}

int EventLogger::AddEventData(const Symbol& key, const String& text, eEventSeverity severity,
                              EventDataUpdateType update) {
    if (GetBackend() == nullptr) return 1;
    return AddEventData(key, EventData(Symbol(text.c_str()), severity), update);
}

int EventLogger::AddEventData(const Symbol& key, const Symbol& value, eEventSeverity severity,
                              EventDataUpdateType update) {
    return AddEventData(key, EventData(value, severity), update);
}

int EventLogger::AddEventData(const Symbol& key, double value, eEventSeverity severity, EventDataUpdateType update) {
    return AddEventData(key, EventData(value, severity), update);
}

int EventLogger::AddEventData(const Symbol& key, long long value, eEventSeverity severity,
                              EventDataUpdateType update) {
    return AddEventData(key, EventData(value, severity), update);
}

int EventLogger::AddEventData(const Symbol& key, long value, eEventSeverity severity, EventDataUpdateType update) {
    return AddEventData(key, EventData(value, severity), update);
}

int EventLogger::AddEventData(const Symbol& key, int value, eEventSeverity severity, EventDataUpdateType update) {
    return AddEventData(key, EventData(value, severity), update);
}

int EventLogger::AddAgent(const Symbol& name, eEventSeverity severity) {
    return AddEventData(Symbol("Agent"), name, severity, eEventDataUpdate_Add);
}

int EventLogger::AddResource(const Symbol& name, eEventSeverity severity) {
    return AddEventData(Symbol("Resource"), name, severity, eEventDataUpdate_Add);
}

int EventLogger::AddController(const Symbol& name, eEventSeverity severity) {
    return AddEventData(Symbol("Controller"), name, severity, eEventDataUpdate_Add);
}

bool EventLogger::RegisterEventLog(const Ptr<EventLog>& log) {
    auto* b = GetBackend();
    return b != nullptr && log.get() != nullptr && b->RegisterEventLog(log.get());
}

void EventLogger::UnregisterEventLog(const Ptr<EventLog>& log) {
    if (auto* b = GetBackend(); b != nullptr && log.get() != nullptr) b->UnregisterEventLog(log.get());
}

EventLogger::ScopedPause::ScopedPause() : mpEvent(nullptr), mpBackend(GetBackend()) {
    if (mpBackend) mpEvent = mpBackend->PauseCurrentEvent();
}

EventLogger::ScopedPause::~ScopedPause() {
    if (mpBackend && mpEvent) mpBackend->ResumeEvent(mpEvent);
}
