#pragma once

#include <cstdint>

#include "containers/DArray.h"
#include "containers/DCArray.h"
#include "foundation/memory/Ptr.h"
#include "foundation/text/String.h"
#include "input/InputMapper.h"
#include "reflection/MetaForward.h"

class PlatformInputMapper;
// The one mapper is owned by Initialize and Shutdown; Ptr does not count it.
inline void PtrModifyRefCount(PlatformInputMapper*, int) {}

// The fixed translation from platform codes (bit 0x1000: a button of one device family) to engine codes.
// One platform code may stand for several engine codes; queueing it queues each of them in table order.
// Two 4096-bit sets reject codes no pair mentions before the table is walked. The table is built in code.
class PlatformInputMapper {
public:
    struct EventMapping {
        static constexpr char kMetaTypeName[] = "PlatformInputMapper::EventMapping";
        static void InternalGetMetaClassDescription(MetaClassDescription* description);

        int32_t mPlatformInputCode = 0;
        int32_t mInputCode = 0;
    };

    // Builds the built-in table and makes it the active mapper.
    static void Initialize();
    static void Shutdown();
    static Ptr<PlatformInputMapper> GetActive() { return smActiveMapper; }

    void AddEvent(int platformCode, int engineCode);
    // The platform codes that produce the engine code, in table order (the list is emptied first).
    void GetMappingForInput(int engineCode, DArray<int>& platformCodes) const;
    // Queues the engine codes of a platform code through the active mapper; nothing without one.
    static void QueueEvent(int code, InputMapper::EventType type, float x, float y, Agent* agent,
                           int controller, Ptr<InputMapper> mapper);
    void DoEvent(int code, InputMapper::EventType type, float x, float y, Agent* agent, int controller,
                 Ptr<InputMapper> mapper) const;

    bool HasPlatformCode(int code) const { return TestBit(mPlatformCodes, uint32_t(code) % 4096u); }
    bool HasEngineCode(int code) const { return code >= 0 && code < 4096 && TestBit(mEngineCodes, uint32_t(code)); }

    String mName;
    DCArray<EventMapping> mMappings;
    uint64_t mEngineCodes[64] = {};
    uint64_t mPlatformCodes[64] = {};

    static Ptr<PlatformInputMapper> smActiveMapper;

private:
    static bool TestBit(const uint64_t (&bits)[64], uint32_t bit) { return (bits[bit >> 6] >> (bit & 63)) & 1u; }
};

// The display name of a platform code; " - UNKNOWN - " for codes without one.
String GetPlatformInputCodeName(int code);
