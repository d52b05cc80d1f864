#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "../input/InputTestSupport.h"
#include "core/GameWindow.h"
#include "foundation/text/Symbol.h"
#include "reflection/MetaClassDescription.h"
#include "reflection/MetaClassDescription_Typed.h"
#include "reflection/properties/PropertySet.h"
#include "resource/ResourceConcreteLocation.h"

using inputtest::InputTest;
using inputtest::TestGameWindow;

namespace {

using GameWindowTest = InputTest;

TEST_F(GameWindowTest, ConversionsUseTheDeviceSizeAndGiveZerosWithoutAWindowOrASize) {
    EXPECT_EQ(GameWindow::ScreenRelativeToAbsolute(Vector2(0.5f, 0.5f)), Vector2I(0, 0));
    EXPECT_EQ(GameWindow::ScreenAbsoluteToRelative(Vector2I(400, 225)).x, 0.0f);
    TestGameWindow window;
    EXPECT_EQ(GameWindow::ScreenRelativeToAbsolute(Vector2(0.5f, 0.5f)), Vector2I(400, 225));
    const Vector2 relative = GameWindow::ScreenAbsoluteToRelative(Vector2I(200, 90));
    EXPECT_FLOAT_EQ(relative.x, 0.25f);
    EXPECT_FLOAT_EQ(relative.y, 0.2f);
    window.mDeviceRect.right = 400;
    EXPECT_EQ(GameWindow::DeviceRelativeToAbsolute(Vector2(0.5f, 1.0f)), Vector2I(200, 450));
    RenderDevice::mWindowSize = Vector2(0.0f, 0.0f);
    const Vector2 zero = GameWindow::ScreenAbsoluteToRelative(Vector2(10.0f, 10.0f));
    EXPECT_EQ(zero.x, 0.0f);
    EXPECT_EQ(zero.y, 0.0f);
    Agent lamp("Lamp");
    scene.under = &lamp;
    EXPECT_EQ(GameWindow::GetAgentAtCursorPos(0, true), &lamp);
    EXPECT_EQ(GameWindow::GetAgentAtCursorPos(1, true), nullptr);  // no such cursor
    EXPECT_TRUE(GameWindow::IsAgentUnderCursor(&lamp, 0));
    EXPECT_EQ(GameWindow::GetAgentAtLogicalScreenPos(Vector3(0.1f, 0.2f, 0.0f), true), &lamp);
    Agent chair("Chair");
    scene.stacked = {{&lamp, 5.0f}, {&chair, 2.0f}};
    AgentDistanceSet found;
    GameWindow::GetAgentsAtLogicalScreenPos(found, Vector3(0.25f, 0.25f, 9.0f), true, nullptr);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found.begin()->first, &chair);  // nearest first
    EXPECT_FLOAT_EQ(found.begin()->second, 2.5f);
    EXPECT_EQ(window.FindDeviceForCursor(3), 0);
    EXPECT_EQ(window.FindDeviceForCursor(7), -1);
}

TEST_F(GameWindowTest, SetCursorPositionClampsStoresAndQueuesAMove) {
    TestGameWindow window;
    MacInput::SetCursorPosition(-5.0f, 900.0f, false);
    float x = -1, y = -1;
    MacInput::GetCursorPosition(&x, &y);
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(y, 450.0f);
    ASSERT_EQ(InputMapper::smPendingEvents.GetSize(), 1);
    const InputMapper::RawEvent& move = InputMapper::smPendingEvents[0];
    EXPECT_EQ(move.mKey, 784);
    EXPECT_EQ(move.mX, 0.0f);
    EXPECT_EQ(move.mY, 1.0f);
    EXPECT_EQ(move.mController, -1);
}

TEST_F(GameWindowTest, PlayModeTurnsMessagesIntoEvents) {
    TestGameWindow window;
    Agent lamp("Lamp");
    scene.under = &lamp;
    const struct {
        int type, a, b;
        int handled;
        std::vector<std::string> queued;
    } cases[] = {
        {1, 'a', 0, 1, {"65/0 Lamp"}},
        {2, 0xF700, 0, 1, {"38/1 Lamp"}},
        {1, 0x10000, 0, 1, {}},  // a key without a code queues nothing
        {3, 0, 0, 1, {"816/0 Lamp", "768/0 Lamp"}},
        {4, 2, 0, 1, {"770/1 Lamp"}},
        {5, 0, 0, 1, {"784/0 Lamp"}},
        {6, 0, 0, 1, {}},
        {6, -2, 0, 1, {"802/1 Lamp"}},
        {7, 0, 0, 1, {"772/1 Lamp"}},
        {16, 0, 0, 1, {}},
        {12, 0, 0, 0, {}},
    };
    for (const auto& c : cases) {
        InputMapper::smPendingEvents.Clear(0);
        EXPECT_EQ(window.ProcessMessage(c.type, c.a, c.b, 0), c.handled) << c.type;
        EXPECT_EQ(Queued(), c.queued) << c.type;
    }
    InputMapper::smPendingEvents.Clear(0);
    window.ProcessMessage(3, 1, 0, 0);
    ASSERT_EQ(InputMapper::smPendingEvents.GetSize(), 2);
    EXPECT_EQ(InputMapper::smPendingEvents[0].mController, 3);  // the pointer's cursor
    EXPECT_FLOAT_EQ(InputMapper::smPendingEvents[0].mX, 0.25f);
}

TEST_F(GameWindowTest, ModesSwitchInputMappingAndTheCursor) {
    InputMapper::EnableInputMapping(false);
    auto* window = new TestGameWindow();
    EXPECT_TRUE(InputMapper::smbInputMappingEnabled);
    EXPECT_FALSE(window->mbShowSystemCursor);
    window->mpGameMode->SetMode(2);
    EXPECT_FALSE(InputMapper::smbInputMappingEnabled);
    EXPECT_TRUE(window->mbShowSystemCursor);
    EXPECT_EQ(window->ProcessMessage(1, 'a', 0, 0), 0);
    window->mpGameMode->SetMode(1);
    EXPECT_TRUE(InputMapper::smbInputMappingEnabled);
    window->Destroy();
    EXPECT_EQ(GameWindow::smpGameWin, nullptr);
    EXPECT_EQ(window->ProcessMessage(1, 'a', 0, 0), 0);
    delete window;
}

TEST_F(GameWindowTest, RectIsStoredLeftRightTopBottomWithoutABlock) {
    const MetaClassDescription* rect = MetaClassDescription_Typed<Rect>::GetMetaClassDescription();
    std::string names;
    for (const MetaMemberDescription* m = rect->mpFirstMember; m; m = m->mpNextMember) names += inputtest::Text(m->mpName, " ");
    EXPECT_EQ(names, "left right top bottom ");
    EXPECT_TRUE(rect->mClassFlags & 2u);
}

TEST_F(GameWindowTest, GamePrefsGoToTheProjectWindowFile) {
    auto* const engineWriter = GameWindow::spGenerateProps;
    ASSERT_NE(engineWriter, nullptr);  // the engine's GenerateProps by default
    static std::string file;
    static int keys;
    static PropertySet* seen;
    GameWindow::spGenerateProps = [](const Ptr<ResourceConcreteLocation>&, const String& name, PropertySet& set) {
        file = name.c_str();
        keys = set.GetNumKeys(false);
        Rect position;
        String title;
        int32_t brush = 0;
        set.GetKeyValue(Symbol("Game Window Position"), position);
        set.GetKeyValue(Symbol("Game Window Name"), title);
        set.GetKeyValue(Symbol("FX Brush Quality"), brush);
        seen = (position.left == 20 && position.top == 124 && position.right == 800 && position.bottom == 450 &&
                title == "Vornholm Games" && brush == 2)
                   ? &set
                   : nullptr;
        return true;
    };
    EXPECT_TRUE(GameWindow::CreateGamePrefs(nullptr));
    GameWindow::spGenerateProps = engineWriter;
    EXPECT_EQ(file, "project_gamewindow.prop");
    EXPECT_EQ(keys, 15);
    EXPECT_NE(seen, nullptr);
}

}  // namespace
