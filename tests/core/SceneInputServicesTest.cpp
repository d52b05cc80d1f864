#include <utility>
#include <vector>

#include "../scene/SelectionTestSupport.h"
#include "core/GameWindow.h"
#include "input/InputServices.h"

namespace {

// A window with one pointer mapped to cursor 0, an active flag, and a record of OnSetCursorPos.
class PointerWindow : public GameWindow {
public:
    PointerWindow() {
        mDeviceRect.right = 660;
        mDeviceRect.bottom = 500;
    }
    bool IsActive() override { return mbActive; }
    int GetSystemPointerCount() override { return 1; }
    Vector2I GetSystemPointerPos(int) override { return mPointer; }
    void OnSetCursorPos(int cursor, Vector2I position) override { mMoves.emplace_back(cursor, position); }

    bool mbActive = true;
    Vector2I mPointer;
    std::vector<std::pair<int, Vector2I>> mMoves;
};

// The game window's pointer queries and the cursors, through the scene services the engine installs.
class SceneInputServicesTest : public SelectionFixture {
protected:
    void SetUp() override {
        SelectionFixture::SetUp();
        Cursor::Initialize();
    }
    void TearDown() override {
        Cursor::Shutdown();
        SelectionFixture::TearDown();
    }
};

TEST_F(SceneInputServicesTest, TheWindowFindsSelectableAgentsUnderItsPointers) {
    Scene* room = MakeViewedScene("Room");
    Ptr<Agent> box = MakeBox(room, "box", Vector3(0, 0, 10));
    ASSERT_NE(InputSceneInterface::Get(), nullptr);
    // Without a window nothing is found by device position; logical positions need none.
    EXPECT_EQ(GameWindow::GetAgentAtScreenPos(Vector2I(330, 250), true), nullptr);
    EXPECT_EQ(GameWindow::GetAgentAtLogicalScreenPos(Vector3(0.5f, 0.5f, 0.0f), true), box.get());

    PointerWindow window;
    window.mPointer = Vector2I(330, 250);  // the centre of the game area
    EXPECT_EQ(GameWindow::GetAgentAtScreenPos(Vector2I(330, 250), true), box.get());
    EXPECT_TRUE(GameWindow::IsAgentUnderDevicePos(box.get(), Vector2I(330, 250)));
    EXPECT_FALSE(GameWindow::IsAgentUnderDevicePos(box.get(), Vector2I(12, 12)));
    EXPECT_TRUE(GameWindow::IsAgentAtLogicalScreenPos(box.get(), Vector2(0.5f, 0.5f)));
    AgentDistanceSet found;
    GameWindow::GetAgentsAtLogicalScreenPos(found, Vector3(0.5f, 0.5f, 0.0f), true, nullptr);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found.begin()->first, box.get());

    // The cursor follows the pointer (stored with the letterbox offset) and is picked through.
    InputSceneInterface::Get()->UpdateCursors();
    EXPECT_EQ(Cursor::GetDefaultCursor()->mPos, Vector2I(340, 260));
    EXPECT_EQ(GameWindow::GetAgentAtCursorPos(0, true), box.get());
    EXPECT_TRUE(GameWindow::IsAgentUnderCursor(box.get(), 0));
    EXPECT_EQ(GameWindow::GetAgentAtCursorPos(1, true), nullptr);  // no such cursor
    window.mbActive = false;
    EXPECT_EQ(GameWindow::GetAgentAtCursorPos(0, true), nullptr);

    // Moving a cursor tells the window the device position.
    Cursor::SetCursorPosition(0, Vector2I(20, 30));
    ASSERT_EQ(window.mMoves.size(), 1u);
    EXPECT_EQ(window.mMoves[0], (std::pair<int, Vector2I>(0, Vector2I(20, 30))));
}

}  // namespace
