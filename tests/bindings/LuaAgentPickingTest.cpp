// Agents and the screen through scripts: picking under the cursor and under screen positions, the projected
// selection box and the distance to its outline, and placing agents under screen positions.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "BindingWorld.h"
#include "NeutralResults.h"

namespace {

class LuaAgentPickingTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mWorld.Start());
        mRoom = mWorld.MakeScene("Room");
        // The camera stands at the origin looking along +z: a field of view of 120 makes the game area
        // 240 pixels (half its height) per unit at depth 10.
        mCamera = mWorld.MakeCamera(mRoom, "Cam", Vector3(), 120.0f);
        mWorld.SetAgentGlobal("cam", mCamera.get());
    }
    void TearDown() override { mWorld.Stop(); }

    std::string Eval(const std::string& chunk) { return mWorld.Eval(chunk); }
    double Number(const std::string& chunk) {
        const std::string text = Eval(chunk);
        return text == "inf" ? INFINITY : std::stod(text);
    }
    // A box agent with the given extents.
    Ptr<Agent> Box(Scene* scene, const char* name, const Vector3& at, const Vector3& min,
                   const Vector3& max) {
        return mWorld.MakeAgent(scene, name, at, Quaternion::kIdentity,
                                mWorld.BoxKind(scene, name, min, max));
    }

    BindingWorld mWorld;
    Scene* mRoom = nullptr;
    Ptr<Agent> mCamera;
};

TEST_F(LuaAgentPickingTest, AScreenFractionPicksTheGamePixelInsideTheLetterbox) {
    // Window 1000 x 600, game 800 x 450: the middle is device pixel (500, 300).
    RenderDevice::mDeviceWidth = 1000, RenderDevice::mDeviceHeight = 600;
    RenderDevice::mGameWidth = 800, RenderDevice::mGameHeight = 450;
    Box(mRoom, "Dot", Vector3(0, 0, 10), Vector3(-0.1f, -0.1f, -0.1f), Vector3(0.1f, 0.1f, 0.1f));
    EXPECT_EQ(Eval("return AgentAtScreenPos({x = 0.5, y = 0.5}), AgentAtScreenPos({x = 0.45, y = 0.5})"),
              "agent Dot, nil");
    // A fraction far outside the screen is a pixel outside it (the pixel saturates), never an undefined one.
    EXPECT_EQ(Eval("return AgentAtScreenPos({x = 1.92e12, y = 0.5}), AgentAtScreenPos({x = 0.5, y = -1e30}),"
                   "AgentAtScreenPos({x = 0/0, y = 0.5})"),
              "nil, nil, nil");
    // Only an active game window picks.
    GameWindow* window = GameWindow::smpGameWin;
    GameWindow::smpGameWin = nullptr;
    EXPECT_EQ(Eval("return AgentAtScreenPos({x = 0.5, y = 0.5})"), "nil");
    GameWindow::smpGameWin = window;
}

TEST_F(LuaAgentPickingTest, LogicalPicksTakeGameSelectableAgentsAndTheHigherScene) {
    Ptr<Agent> back = Box(mRoom, "Back", Vector3(0, 0, 20), Vector3(-1, -1, -1), Vector3(1, 1, 1));
    Ptr<Agent> front = Box(mRoom, "Front", Vector3(0, 0, 10), Vector3(-1, -1, -1), Vector3(1, 1, 1));
    mWorld.SetAgentGlobal("front", front.get());
    EXPECT_EQ(Eval("return AgentAtLogicalScreenPos({x = 0.5, y = 0.5})"), "agent Front");
    EXPECT_EQ(Eval("AgentSetSelectable(front, false) return AgentGetProperty(front, 'Game Selectable')"),
              "false");
    PropertySet::UpdatePropertyChanges();
    EXPECT_EQ(Eval("return AgentAtLogicalScreenPos({x = 0.5, y = 0.5}), AgentAtLogicalScreenPos({x = 0.5, y "
                   "= 0.5}, false)"),
              "agent Back, agent Front");
    EXPECT_EQ(Eval("return AgentsAtLogicalScreenPos({x = 0.5, y = 0.5}, false)"),
              "{agent Front, agent Back}");
    EXPECT_EQ(Eval("return AgentAtLogicalScreenPos({x = 0.5, y = 0.5}, false, 'Nowhere')"), "agent Front");

    // A scene of higher priority wins although its agent lies farther away.
    Scene* top = mWorld.MakeScene("Top", 5);
    mWorld.MakeCamera(top, "TopCam");
    Box(top, "Far", Vector3(0, 0, 40), Vector3(-1, -1, -1), Vector3(1, 1, 1));
    EXPECT_EQ(Eval("return AgentAtLogicalScreenPos({x = 0.5, y = 0.5}, false)"), "agent Far");
    mWorld.SetAgentGlobal("back", back.get());
    EXPECT_EQ(Eval("return AgentAtLogicalScreenPos({x = 0.5, y = 0.5}, false, back)"), "agent Front");
    EXPECT_EQ(Eval("return IsAgentAtLogicalScreenPos(back, {x = 0.5, y = 0.5}), "
                   "IsAgentAtLogicalScreenPos(back, {x = 0.9, y = 0.5})"),
              "true, false");
    EXPECT_EQ(mWorld.TakeReports(), (std::vector<BindingReport>{}));
}

TEST_F(LuaAgentPickingTest, EqualHitsListTheFirstOnlyAndNoWindowListsNothing) {
    Box(mRoom, "Twin1", Vector3(0, 0, 10), Vector3(-1, -1, -1), Vector3(1, 1, 1));
    Box(mRoom, "Twin2", Vector3(0, 0, 10), Vector3(-1, -1, -1), Vector3(1, 1, 1));
    const std::string all = Eval("return AgentsAtLogicalScreenPos({x = 0.5, y = 0.5})");
    EXPECT_TRUE(all == "{agent Twin1}" || all == "{agent Twin2}") << all;
    EXPECT_EQ(Eval("return AgentsAtLogicalScreenPos({x = 0.5, y = 0.5})"), all) << "the list's first one";
    EXPECT_EQ(Eval("return AgentsAtLogicalScreenPos({x = 0.99, y = 0.5})"), "nil");
    GameWindow* window = GameWindow::smpGameWin;
    GameWindow::smpGameWin = nullptr;
    EXPECT_EQ(Eval("return AgentsAtLogicalScreenPos({x = 0.5, y = 0.5})"), "nil");
    GameWindow::smpGameWin = window;
}

TEST_F(LuaAgentPickingTest, TheCursorPicksAndHandsItsArgumentsBack) {
    Ptr<Agent> dot =
        Box(mRoom, "Dot", Vector3(0, 0, 10), Vector3(-0.5f, -0.5f, -0.5f), Vector3(0.5f, 0.5f, 0.5f));
    mWorld.SetAgentGlobal("dot", dot.get());
    mWorld.mpWindow->SetCursor(BindingWorld::kDeviceWidth / 2, BindingWorld::kDeviceHeight / 2);
    EXPECT_EQ(Eval("return AgentAtCursorPos(7)"), "7, agent Dot");
    EXPECT_EQ(Eval("return AgentIsUnderCursor(dot), AgentIsUnderCursor(cam)"), "true, false");
    mWorld.mpWindow->SetCursor(10, 10);
    EXPECT_EQ(Eval("return AgentAtCursorPos(), AgentIsUnderCursor(dot)"), "nil, false");
}

TEST_F(LuaAgentPickingTest, TheSelectionBoxItsCornersCentreAndProjection) {
    Ptr<Agent> crate = Box(mRoom, "Crate", Vector3(0, 0, 10), Vector3(-1, -2, -3), Vector3(1, 2, 5));
    mWorld.SetAgentGlobal("crate", crate.get());
    EXPECT_EQ(Eval("return AgentGetCorner(crate, 7), AgentGetCorner(crate, 0), AgentGetCorner(crate, 1.9)"),
              "(-1, -2, -3), (1, 2, 5), (-1, 2, 5)");
    EXPECT_EQ(Eval("return AgentGetSelectionCenter(crate), AgentGetSelectionCenter(crate, true), "
                   "AgentGetSelectionCenter(crate, true, 1), AgentGetSelectionCenter(cam)"),
              "(0, 0, 1), (0, 0, 11), (0, 0, 1), nil");
    EXPECT_EQ(Eval("return AgentGetScreenPos(crate), AgentGetSelectionScreenPos(crate), "
                   "AgentGetLogicalScreenPos(crate)"),
              "(0.5, 0.5, 10), (0.5, 0.5, 11), (0.5, 0.5, 10)");
    // Through another camera agent; an agent without a camera module gives the origin.
    Ptr<Agent> side = mWorld.MakeCamera(mRoom, "Side", Vector3(2, 0, 0), 120.0f);
    mRoom->SetViewCamera(Ptr<Camera>(BindingWorld::CameraOf(mCamera.get())));
    EXPECT_EQ(Eval("return AgentGetLogicalScreenPos(crate, 'Side'), AgentGetLogicalScreenPos(crate, crate)"),
              "(0.575, 0.5, 10), (0, 0, 0)");
    BindingWorld::CameraOf(mCamera.get())->mbCullObjects = true;
    EXPECT_EQ(Eval("return AgentIsOnScreen(crate), AgentGetPixelScale('Nobody')"), "true, 1");
    crate->GetNode()->mLocalXform.mTrans = Vector3(0, 0, -20);
    crate->GetNode()->Invalidate();
    EXPECT_EQ(Eval("return AgentIsOnScreen(crate)"), "false");
}

TEST_F(LuaAgentPickingTest, DistanceToTheProjectedOutline) {
    // A flat square two units wide at depth 10: 0.4625 .. 0.5375 across, 0.45 .. 0.55 down.
    Ptr<Agent> card = Box(mRoom, "Card", Vector3(0, 0, 10), Vector3(-1, -1, 0), Vector3(1, 1, 0));
    mWorld.SetAgentGlobal("card", card.get());
    EXPECT_EQ(Number("return AgentDistanceToScreenPos(card, Vector(0.5, 0.52, 3))"), 0.0);
    EXPECT_NEAR(Number("return AgentDistanceToScreenPos(card, {x = 0.6375, y = 0.5})"), 0.1, 1e-5);
    EXPECT_NEAR(Number("return AgentDistanceToScreenPos(card, {x = 0.5, y = 0.3})"), 0.15, 1e-5);
    // Past a corner: to the corner itself.
    EXPECT_NEAR(Number("return AgentDistanceToScreenPos(card, {x = 0.5675, y = 0.59})"), 0.05, 1e-5);
    // A box through the camera's plane (depth -10 to 20, x from 1 to 3) is clipped at the front: its
    // outline reaches hundreds of units to the left. The far face's side at x = 1 (0.05 long) is too short
    // beside those edges to count, so the nearest outline point is that side's corner (0.48125, 0.475).
    Ptr<Agent> wall = Box(mRoom, "Wall", Vector3(2, 0, 5), Vector3(-1, -1, -15), Vector3(1, 1, 15));
    mWorld.SetAgentGlobal("wall", wall.get());
    EXPECT_NEAR(Number("return AgentDistanceToScreenPos(wall, {x = 0.5, y = 0.5})"), 0.03125, 1e-5);
    EXPECT_EQ(Number("return AgentDistanceToScreenPos(wall, {x = 0.3, y = 0.5})"), 0.0);
    // Wholly behind the camera, without a box or without a camera: +infinity.
    card->GetNode()->mLocalXform.mTrans = Vector3(0, 0, -10);
    card->GetNode()->Invalidate();
    EXPECT_EQ(Number("return AgentDistanceToScreenPos(card, {x = 0.5, y = 0.5})"), INFINITY);
    EXPECT_EQ(Number("return AgentDistanceToScreenPos(cam, {x = 0.5, y = 0.5})"), INFINITY);
    mRoom->SetViewCamera(Ptr<Camera>());
    EXPECT_EQ(Number("return AgentDistanceToScreenPos(wall, {x = 0.5, y = 0.5})"), INFINITY);
}

TEST_F(LuaAgentPickingTest, PlacingUnderScreenPositionsKeepsTheDepthAboveTheNearClip) {
    Camera* camera = BindingWorld::CameraOf(mCamera.get());
    camera->SetNearClip(0.5f);
    Ptr<Agent> pin = Box(mRoom, "Pin", Vector3(0, 0, 4), Vector3(-1, -1, -1), Vector3(1, 1, 1));
    mWorld.SetAgentGlobal("pin", pin.get());
    // Depth 0: the agent's own depth. One unit at depth 4 is 60 pixels: 60 / 640 of the width.
    Eval("AgentSetWorldPosFromLogicalScreenPos(pin, {x = 0.5 - 60 / 640, y = 0.5})");
    EXPECT_EQ(Eval("return AgentGetWorldPos(pin)"), "(1, 0, 4)");
    Eval("AgentSetWorldPosFromLogicalScreenPos(pin, {x = 0.5, y = 0.5}, 0.2)");
    EXPECT_EQ(Eval("return AgentGetWorldPos(pin)"), "(0, 0, 0.5)") << "never nearer than the near clip";
    Eval("AgentSetWorldPosFromScreenPos(pin, {x = 0.5, y = 0.5}, 8)");
    EXPECT_EQ(Eval("return AgentGetWorldPos(pin)"), "(0, 0, 8)");
    EXPECT_EQ(Eval("return AgentGetWorldPosFromScreenPos(pin, {x = 0.5, y = 0.5}), AgentGetWorldPos(pin)"),
              "(0, 0, 0.5), (0, 0, 0.5)");
    // A depth that is not a number keeps the agent's own depth, or takes the near clip.
    Eval(
        "AgentSetWorldPosFromLogicalScreenPos(pin, {x = 0.5, y = 0.5}, 3) "
        "AgentSetWorldPosFromLogicalScreenPos(pin, {x = 0.5, y = 0.5}, 0 / 0)");
    EXPECT_EQ(
        Eval("return AgentGetWorldPos(pin), AgentGetWorldPosFromScreenPos(pin, {x = 0.5, y = 0.5}, 1 / 0)"),
        "(0, 0, 3), (0, 0, 0.5)");
    // Through another camera agent (n = 4), and under a parent.
    mWorld.MakeCamera(mRoom, "Side", Vector3(2, 0, 0), 120.0f);
    Eval("AgentSetWorldPosFromLogicalScreenPos(pin, {x = 0.5, y = 0.5}, 6, 'Side')");
    EXPECT_EQ(Eval("return AgentGetWorldPos(pin)"), "(2, 0, 6)");
    Ptr<Agent> shelf = Box(mRoom, "Shelf", Vector3(0, 5, 0), Vector3(-1, -1, -1), Vector3(1, 1, 1));
    Eval("AgentAttach(pin, 'Shelf')");
    Eval("AgentSetWorldPosFromLogicalScreenPos(pin, {x = 0.5, y = 0.5}, 6, 'Side')");
    EXPECT_EQ(Eval("return AgentGetWorldPos(pin), AgentGetPos(pin)"), "(2, 0, 6), (2, -5, 6)");
}

TEST_F(LuaAgentPickingTest, TheCursorPlacesAtTheAgentsDepthInsideTheGameArea) {
    Ptr<Agent> pin = Box(mRoom, "Pin", Vector3(0, 0, 4), Vector3(-1, -1, -1), Vector3(1, 1, 1));
    mWorld.SetAgentGlobal("pin", pin.get());
    // The middle of the game area, then far outside it (clamped to its bottom-right corner).
    mWorld.mpWindow->SetCursor(BindingWorld::kGameWidth / 2, BindingWorld::kGameHeight / 2);
    EXPECT_EQ(Eval("return AgentGetWorldPosFromCursorPos(pin)"), "(0, 0, 4)");
    mWorld.mpWindow->SetCursor(5000, 5000);
    EXPECT_EQ(Eval("AgentSetWorldPosFromCursorPos(pin) return AgentGetWorldPos(pin)"), "(-5.33333, -4, 4)");
    mRoom->SetViewCamera(Ptr<Camera>());
    EXPECT_EQ(
        Eval("return AgentGetWorldPosFromCursorPos(pin), AgentGetWorldPosFromScreenPos(pin, {x = 0, y = 0})"),
        "nil, nil");
}

TEST_F(LuaAgentPickingTest, OcclusionByAnotherSelectableOfTheScene) {
    Ptr<Agent> small =
        Box(mRoom, "Small", Vector3(0, 0, 20), Vector3(-0.5f, -0.5f, -0.5f), Vector3(0.5f, 0.5f, 0.5f));
    mWorld.SetAgentGlobal("small", small.get());
    EXPECT_EQ(Eval("return AgentSelectionIsOccluded(small), AgentSelectionIsOccluded(cam)"), "false, false");
    Box(mRoom, "Screen", Vector3(0, 0, 10), Vector3(-3, -3, -0.5f), Vector3(3, 3, 0.5f));
    EXPECT_EQ(Eval("return AgentSelectionIsOccluded(small)"), "true");
    small->mbHidden = true;
    EXPECT_EQ(Eval("return AgentSelectionIsOccluded(small)"), "true");
}

TEST_F(LuaAgentPickingTest, MissingAgentsGiveNeutralResults) {
    MakeFreedAgentGlobal(mWorld, mRoom, "ghost");
    ExpectNeutralResults(mWorld,
                         {{"AgentIsUnderCursor(%)", "false"},
                          {"IsAgentAtLogicalScreenPos(%, {x = 0.5, y = 0.5})", "false"},
                          {"AgentSelectionIsOccluded(%)", "false"},
                          {"AgentSetSelectable(%, true)", ""},
                          {"AgentGetScreenPos(%)", "nil"},
                          {"AgentGetLogicalScreenPos(%, cam)", "nil"},
                          {"AgentGetSelectionScreenPos(%)", "nil"},
                          {"AgentGetSelectionCenter(%)", "nil"},
                          {"AgentGetCorner(%, 1)", "(0, 0, 0)"},
                          {"AgentIsOnScreen(%)", "false"},
                          {"AgentGetPixelScale(%)", "1"},
                          {"AgentDistanceToScreenPos(%, {x = 0.5, y = 0.5})", "inf"},
                          {"AgentSetWorldPosFromLogicalScreenPos(%, {x = 0.5, y = 0.5}, 3, cam)", ""},
                          {"AgentSetWorldPosFromScreenPos(%, {x = 0.5, y = 0.5})", ""},
                          {"AgentGetWorldPosFromScreenPos(%, {x = 0.5, y = 0.5})", "nil"},
                          {"AgentSetWorldPosFromCursorPos(%)", ""},
                          {"AgentGetWorldPosFromCursorPos(%)", "nil"}},
                         '%');
}

}  // namespace
