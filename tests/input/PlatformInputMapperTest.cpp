#include <gtest/gtest.h>

#include "input/InputMapper.h"
#include "input/KeyCodes.h"
#include "input/PlatformInputMapper.h"
#include "InputTestSupport.h"

using inputtest::InputTest;

namespace {

using PlatformInputMapperTest = InputTest;

TEST_F(PlatformInputMapperTest, PlatformCodesFanOutInTableOrderBeforeTheEnabledCheck) {
    Agent door("Door");
    InputMapper::QueueEvent(0x1080, InputMapper::eEventPress, 0.25f, 0.5f, &door, 2);
    ASSERT_EQ(InputMapper::smPendingEvents.GetSize(), 2);
    const int expected[] = {816, 768};
    for (int i = 0; i < 2; ++i) {
        const InputMapper::RawEvent& e = InputMapper::smPendingEvents[i];
        EXPECT_EQ(e.mKey, expected[i]);
        EXPECT_EQ(e.mType, 0);
        EXPECT_EQ(e.mX, 0.25f);
        EXPECT_EQ(e.mY, 0.5f);
        EXPECT_EQ(e.mController, 2);
        EXPECT_EQ(e.mpAgent.get(), &door);
    }
    InputMapper::smPendingEvents.Clear(0);

    InputMapper::QueueEvent(0x1102, InputMapper::eEventRelease, 0, 0, nullptr, 0);
    EXPECT_EQ(Queued(), (std::vector<std::string>{"514/1"}));
    InputMapper::smPendingEvents.Clear(0);

    // No pair: 0x1200 is unmapped; 0x2080 shares 0x1080's bit in the platform set but no pair names it.
    InputMapper::QueueEvent(0x1200, InputMapper::eEventPress, 0, 0, nullptr, 0);
    EXPECT_TRUE(PlatformInputMapper::GetActive()->HasPlatformCode(0x2080));
    PlatformInputMapper::QueueEvent(0x2080, InputMapper::eEventPress, 0, 0, nullptr, 0, nullptr);
    EXPECT_TRUE(Queued().empty());

    // Without a platform table platform codes are dropped; engine codes still queue while enabled.
    PlatformInputMapper::Shutdown();
    InputMapper::QueueEvent(0x1080, InputMapper::eEventPress, 0, 0, nullptr, 0);
    EXPECT_TRUE(Queued().empty());
    InputMapper::EnableInputMapping(false);
    InputMapper::QueueEvent(816, InputMapper::eEventPress, 0, 0, nullptr, 0);
    EXPECT_TRUE(Queued().empty());
}

TEST_F(PlatformInputMapperTest, ReverseLookupListsPlatformCodesInTableOrder) {
    DArray<int> codes;
    PlatformInputMapper::GetActive()->GetMappingForInput(768, codes);
    ASSERT_EQ(codes.GetSize(), 4);
    EXPECT_EQ(codes[0], 0x1080);
    EXPECT_EQ(codes[1], 0x1100);
    EXPECT_EQ(codes[2], 0x1600);
    EXPECT_EQ(codes[3], 0x1680);
    PlatformInputMapper::GetActive()->GetMappingForInput(5000, codes);
    EXPECT_EQ(codes.GetSize(), 0);
}

TEST_F(PlatformInputMapperTest, CodeNames) {
    const struct {
        int code;
        const char* name;
    } cases[] = {
        {513, "Button 1 (Xbox B, Apple Gamepad B,  - UNKNOWN - )"},
        {65, "A"},
        {105, "NumberPad 9"},
        {123, "F12"},
        {816, "Mouse Left Button (Left Click)"},
        {1305, "3-Touches Down"},
        {0x1506, " - UNKNOWN - "},
        {9999, " - UNKNOWN - "},
    };
    for (const auto& c : cases) EXPECT_STREQ(GetInputCodeName(c.code).c_str(), c.name) << c.code;
    EXPECT_STREQ(GetPlatformInputCodeName(0x1106).c_str(), "Xbox Left Trigger");
    EXPECT_STREQ(GetPlatformInputCodeName(0x1808).c_str(), "Xbox One View");
    EXPECT_STREQ(GetPlatformInputCodeName(0x1506).c_str(), " - UNKNOWN - ");
    EXPECT_STREQ(GetPlatformInputCodeName(0x160A).c_str(), " - UNKNOWN - ");
    EXPECT_STREQ(GetPlatformInputCodeName(9999).c_str(), " - UNKNOWN - ");
    PlatformInputMapper::Shutdown();
    EXPECT_STREQ(GetInputCodeName(513).c_str(), "Button 1");
}

TEST(KeyCodes, Translations) {
    const struct {
        int (*fn)(int);
        int in;
        int out;
    } cases[] = {
        {&MacKeyCodeToInputCode, 97, 65},     {&MacKeyCodeToInputCode, 65, 65},
        {&MacKeyCodeToInputCode, 127, 127},   {&MacKeyCodeToInputCode, 0xF700, 38},
        {&MacKeyCodeToInputCode, 0xF70F, 123}, {&MacKeyCodeToInputCode, 0xF730, 19},
        {&MacKeyCodeToInputCode, 256, 0},     {&MacKeyCodeToInputCode, 0xF72A, 0},
        {&WinVKeyToInputCode, 0, 0},          {&WinVKeyToInputCode, 224, 0},
        {&WinVKeyToInputCode, 106, 0},        {&WinVKeyToInputCode, 223, 192},
        {&WinVKeyToInputCode, 1, 0x1080},     {&WinVKeyToInputCode, 4, 770},
        {&WinVKeyToInputCode, 91, 91},        {&WinVKeyToInputCode, 183, 183},
        {&InputCodeToWinVKey, 0x1080, 1},     {&InputCodeToWinVKey, 91, 0},
        {&InputCodeToWinVKey, 90, 90},        {&InputCodeToWinVKey, 106, 0},
        {&InputCodeToMacKeyCode, 65, 0},      {&InputCodeToMacKeyCode, 38, 0xF700},
        {&InputCodeToMacKeyCode, 112, 0xF704}, {&InputCodeToMacKeyCode, 35, 0xF72B},
        {&InputCodeToMacKeyCode, 16, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(c.fn(c.in), c.out) << c.in;
}

}  // namespace
