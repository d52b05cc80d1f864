#include "input/PlatformInputMapper.h"

#include <cstdio>

Ptr<PlatformInputMapper> PlatformInputMapper::smActiveMapper;

namespace {

// The name a table file would have; the table is always built in code and no such file is read.
[[maybe_unused]] const char kPlatformMapperName[] = "platforminputmapper.pimap";

struct Pair {
    int mPlatformCode;
    int mEngineCode;
};

// The built-in table, in the order of fan-out and of display names.
constexpr Pair kBuiltInTable[] = {
    {0x1080, 816}, {0x1080, 768}, {0x1081, 817}, {0x1081, 769},
    {0x1100, 512}, {0x1100, 768}, {0x1101, 513}, {0x1101, 769}, {0x1102, 514}, {0x1103, 515},
    {0x1104, 516}, {0x1105, 517}, {0x1109, 518}, {0x1108, 519}, {0x1106, 520}, {0x1107, 521},
    {0x110A, 522}, {0x110B, 523}, {0x110C, 527}, {0x110D, 526}, {0x110E, 524}, {0x110F, 525},
    {0x1600, 512}, {0x1600, 768}, {0x1601, 513}, {0x1601, 769}, {0x1602, 514}, {0x1603, 515},
    {0x1604, 516}, {0x1605, 517}, {0x1606, 527}, {0x1607, 526}, {0x1608, 524}, {0x1609, 525},
    {0x1680, 512}, {0x1680, 768}, {0x1681, 513}, {0x1681, 769}, {0x1682, 514}, {0x1683, 515},
    {0x1684, 516}, {0x1686, 517}, {0x1685, 520}, {0x1687, 521}, {0x1688, 527}, {0x1689, 526},
    {0x1690, 524}, {0x1691, 525}, {0x16FF, 519},
};

struct Family {
    int mFirst;
    const char* mPrefix;
    const char* mWords[16];
};

// Each family's names are its prefix, a blank and the button word; a null word has no name.
constexpr Family kFamilies[] = {
    {0x1100, "Xbox", {"A", "B", "X", "Y", "L", "R", "Left Trigger", "Right Trigger", "Start", "Back", "Left Stick",
                      "Right Stick", "Left", "Right", "Up", "Down"}},
    {0x1200, "WiiU", {"A", "B", "X", "Y", "L", "R", "ZL", "ZR", "+", "-", "Left Stick", "Right Stick", "Left",
                      "Right", "Up", "Down"}},
    {0x1300, "PS3", {"Square", "Triangle", "Circle", "Cross", "L1", "L2", "L3", "R1", "R2", "R3", "Start",
                     "Select", "Left", "Right", "Up", "Down"}},
    {0x1500, "Vita", {"Square", "Triangle", "Circle", "Cross", "L1", "L2", nullptr, "R1", "R2", nullptr, "Start",
                      "Select", "Left", "Right", "Up", "Down"}},
    {0x1600, "Apple Gamepad", {"A", "B", "X", "Y", "L", "R", "Left", "Right", "Up", "Down"}},
    {0x1700, "PS4", {"Square", "Triangle", "Circle", "Cross", "L1", "L2", "L3", "R1", "R2", "R3", "Options",
                     "Touchpad Button", "Left", "Right", "Up", "Down"}},
    {0x1800, "Xbox One", {"A", "B", "X", "Y", "Left Shoulder", "Right Shoulder", "Left Trigger", "Right Trigger",
                          "View", "Menu", "Left Stick", "Right Stick", "Left", "Right", "Up", "Down"}},
};

void SetBit(uint64_t (&bits)[64], uint32_t bit) { bits[bit >> 6] |= uint64_t{1} << (bit & 63); }

}  // namespace

void PlatformInputMapper::Initialize() {
    Shutdown();
    auto* mapper = new PlatformInputMapper();
    for (const Pair& pair : kBuiltInTable) mapper->AddEvent(pair.mPlatformCode, pair.mEngineCode);
    smActiveMapper = mapper;
}

void PlatformInputMapper::Shutdown() {
    PlatformInputMapper* mapper = smActiveMapper.get();
    smActiveMapper = nullptr;
    delete mapper;
}

void PlatformInputMapper::AddEvent(int platformCode, int engineCode) {
    EventMapping* entry = mMappings.Push_Back();
    if (entry == nullptr) return;
    entry->mPlatformInputCode = platformCode;
    entry->mInputCode = engineCode;
    if (engineCode >= 0 && engineCode < 4096) SetBit(mEngineCodes, uint32_t(engineCode));
    SetBit(mPlatformCodes, uint32_t(platformCode) % 4096u);
}

void PlatformInputMapper::GetMappingForInput(int engineCode, DArray<int>& platformCodes) const {
    platformCodes.Clear();
    if (!HasEngineCode(engineCode)) return;
    for (int i = 0; i < mMappings.GetSize(); ++i) {
        if (mMappings[i].mInputCode == engineCode) platformCodes.Push_Back(mMappings[i].mPlatformInputCode);
    }
}

void PlatformInputMapper::QueueEvent(int code, InputMapper::EventType type, float x, float y, Agent* agent,
                                     int controller, Ptr<InputMapper> mapper) {
    if (PlatformInputMapper* active = smActiveMapper.get()) active->DoEvent(code, type, x, y, agent, controller, mapper);
}

void PlatformInputMapper::DoEvent(int code, InputMapper::EventType type, float x, float y, Agent* agent,
                                  int controller, Ptr<InputMapper> mapper) const {
    if (!HasPlatformCode(code)) return;
    for (int i = 0; i < mMappings.GetSize(); ++i) {
        const EventMapping& entry = mMappings[i];
        if (entry.mPlatformInputCode == code)
            InputMapper::QueueEvent(entry.mInputCode, type, x, y, agent, controller, mapper);
    }
}

String GetPlatformInputCodeName(int code) {
    if (code == 0x1080) return String("Left Click");
    if (code == 0x1081) return String("Right Click");
    if (code == 0x1400) return String("IPhone Double Tap");
    for (const Family& family : kFamilies) {
        const int index = code - family.mFirst;
        if (index < 0 || index >= 16 || family.mWords[index] == nullptr) continue;
        String name(family.mPrefix);
        name += ' ';
        name += family.mWords[index];
        return name;
    }
    return String(" - UNKNOWN - ");
}
