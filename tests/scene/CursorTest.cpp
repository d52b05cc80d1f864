#include <string>
#include <vector>

#include "SelectionTestSupport.h"
#include "resource/HandleObjectInfo.h"

namespace {

// A game window with pointers (pointer i maps to cursor gPointerCursors[i]) that records OnSetCursorPos;
// gHasWindow false stands for no window.
bool gHasWindow = true;
std::vector<Vector2I> gPointers;
std::vector<int> gPointerCursors;
std::vector<std::pair<int, Vector2I>> gSetCursorCalls;
const Cursor::WindowHooks kWindowDouble{
    [] { return gHasWindow; },
    [] { return static_cast<int>(gPointers.size()); },
    [](int pointer) { return gPointers[static_cast<size_t>(pointer)]; },
    [](int pointer) { return gPointerCursors[static_cast<size_t>(pointer)]; },
    [](int cursor, Vector2I position) { gSetCursorCalls.emplace_back(cursor, position); },
    [](const Vector2I& position) { return Vector2(position.x / 660.0f, position.y / 500.0f); },
};

class CursorTest : public SelectionFixture {
protected:
    void SetUp() override {
        SelectionFixture::SetUp();
        mSavedWindowHooks = Cursor::spWindow;
        Cursor::spWindow = &kWindowDouble;
        gHasWindow = true;
        gPointers.clear();
        gPointerCursors.clear();
        gSetCursorCalls.clear();
        Cursor::Initialize();
    }
    void TearDown() override {
        Cursor::Shutdown();
        Cursor::spWindow = mSavedWindowHooks;
        SelectionFixture::TearDown();
    }
    // A cursor property set with a size (and, with `full`, offsets and a colour).
    static Handle<PropertySet> CursorProps(const char* name, float size, bool full = true) {
        Handle<PropertySet> props = Cached(name);
        SetOf(props)->SetKeyValue<float>(Symbol("Cursor Size"), size);
        if (full) {
            SetOf(props)->SetKeyValue<float>(Symbol("Cursor Offset X"), 2.0f);
            SetOf(props)->SetKeyValue<int32_t>(Symbol("Cursor Offset Y"), 3);
            SetOf(props)->SetKeyValue<Color>(Symbol("Cursor Color"), Color(1, 0, 0, 1));
        }
        return props;
    }
    // An agent with the rollover module whose "Rollover Cursor Props" names `props` (may be empty).
    Ptr<Agent> MakeRolloverAgent(Scene* scene, const char* name, const Handle<PropertySet>& props) {
        Handle<PropertySet> kind = Cached((std::string(name) + "_kind.prop").c_str());
        SetOf(kind)->AddParent(mRolloverModule);
        SetOf(kind)->SetKeyValue<Handle<PropertySet>>(Symbol("Rollover Cursor Props"), props);
        return scene->CreateAgent(name, kind);
    }
    static int Locks(const Handle<PropertySet>& props) { return props.GetHandleObjectInfo()->mLockCount.load(); }

    const Cursor::WindowHooks* mSavedWindowHooks = nullptr;
};

TEST_F(CursorTest, TheTableNumbersCursorsAndGivesNothingOutOfRange) {
    ASSERT_EQ(Cursor::GetCursorCount(), 1);
    Cursor::Initialize();
    EXPECT_EQ(Cursor::GetCursorCount(), 1);
    Ptr<Cursor> second = Cursor::CreateCursor();
    EXPECT_EQ(second->GetId(), 1);
    EXPECT_EQ(Cursor::GetCursor(1).get(), second.get());
    EXPECT_FALSE(Cursor::GetCursor(-1));
    EXPECT_FALSE(Cursor::GetCursor(Cursor::GetCursorCount()));
    EXPECT_EQ(Cursor::GetCursorPosition(5), Vector2I(0, 0));
    Cursor::SetCursorPosition(5, Vector2I(3, 3));
    EXPECT_TRUE(gSetCursorCalls.empty());
    // A new cursor is not drawn, follows the pointer, and keeps the object defaults until a Reset.
    EXPECT_FALSE(second->GetDraw());
    EXPECT_TRUE(second->GetEnabled());
    EXPECT_EQ(second->GetSize(), 24.0f);
    float x = 0, y = 0;
    second->GetOffset(&x, &y);
    EXPECT_EQ(x, 1.0f);
    EXPECT_EQ(y, 1.0f);
}

TEST_F(CursorTest, PositionsCarryTheLetterboxOffset) {
    Cursor::CreateCursor();
    gPointers = {Vector2I(100, 50), Vector2I(7, 8), Vector2I(1, 1)};
    gPointerCursors = {0, 1, 9};
    Cursor::GetCursor(1)->SetEnabled(false);
    Cursor::Update();
    Cursor* cursor = Cursor::GetDefaultCursor();
    EXPECT_EQ(cursor->mPos, Vector2I(110, 60));
    EXPECT_EQ(cursor->GetPosition(), Vector2I(100, 50));
    EXPECT_EQ(Cursor::GetCursor(1)->mPos, Vector2I(0, 0)) << "a disabled cursor does not follow";
    EXPECT_FLOAT_EQ(Cursor::GetCursorPositionRelative(0).x, 100.0f / 660.0f);

    // The current position neither stores nor notifies; another notifies with the position passed.
    cursor->SetPosition(Vector2I(100, 50));
    EXPECT_TRUE(gSetCursorCalls.empty());
    cursor->SetPosition(Vector2I(40, 30));
    EXPECT_EQ(cursor->mPos, Vector2I(50, 40));
    ASSERT_EQ(gSetCursorCalls.size(), 1u);
    EXPECT_EQ(gSetCursorCalls[0], (std::pair<int, Vector2I>(0, Vector2I(40, 30))));

    // Without a window: Update does nothing, relative positions are (0, 0), SetPosition only stores.
    gHasWindow = false;
    gPointers = {Vector2I(1, 2)};
    Cursor::Update();
    EXPECT_EQ(cursor->GetPosition(), Vector2I(40, 30));
    EXPECT_EQ(Cursor::GetCursorPositionRelative(0).x, 0.0f);
    cursor->SetPosition(Vector2I(5, 5));
    EXPECT_EQ(cursor->GetPosition(), Vector2I(5, 5));
    EXPECT_EQ(gSetCursorCalls.size(), 1u);
}

TEST_F(CursorTest, PropsApplyAtOnceAndRolloverSwapsThemOnlyWithoutCallbacks) {
    Scene* room = MakeScene("Room");
    Handle<PropertySet> base = CursorProps("base_cursor.prop", 40.0f);
    Handle<PropertySet> hover = CursorProps("hover_cursor.prop", 64.0f, false);
    Cursor* cursor = Cursor::GetDefaultCursor();
    cursor->SetProps(base);
    EXPECT_EQ(cursor->GetSize(), 40.0f);
    float x = 0, y = 0;
    cursor->GetOffset(&x, &y);
    EXPECT_EQ(x, 2.0f);
    EXPECT_EQ(y, 3.0f) << "an integer key counts as a float";
    EXPECT_EQ(cursor->GetColor().g, 0.0f);
    EXPECT_TRUE(cursor->GetTexture().IsEmpty()) << "a set without a texture leaves none";

    Ptr<Agent> plain = MakeBox(room, "plain", Vector3());
    Ptr<Agent> hot = MakeRolloverAgent(room, "hot", hover);
    Ptr<Agent> bare = MakeRolloverAgent(room, "bare", Handle<PropertySet>());

    // No rollover module: nothing changes.
    cursor->HandleRollOn(plain.get());
    EXPECT_EQ(cursor->GetRollOverAgent(), nullptr);
    // Onto the module: its cursor props apply (only the keys they hold); off: the base set again.
    cursor->HandleRollOn(hot.get());
    EXPECT_EQ(cursor->GetRollOverAgent(), hot.get());
    EXPECT_EQ(cursor->GetSize(), 64.0f);
    EXPECT_EQ(cursor->GetCurrentProps().GetHandleObjectInfo(), hover.GetHandleObjectInfo());
    cursor->HandleRollOff();
    EXPECT_EQ(cursor->GetRollOverAgent(), nullptr);
    EXPECT_EQ(cursor->GetSize(), 40.0f);
    // Empty cursor props: remembered, appearance kept.
    cursor->HandleRollOn(bare.get());
    EXPECT_EQ(cursor->GetRollOverAgent(), bare.get());
    EXPECT_EQ(cursor->GetSize(), 40.0f);
    EXPECT_EQ(cursor->GetCurrentProps().GetHandleObjectInfo(), base.GetHandleObjectInfo());
    cursor->HandleRollOff();

    // A rolled-on callback: the script is called with the agent and the base appearance stays; with no
    // rolled-off callback rolling off reapplies the base set.
    cursor->SetRolledOnCallback("onHover");
    cursor->HandleRollOn(hot.get());
    ASSERT_EQ(gScriptCalls.size(), 1u);
    EXPECT_EQ(gScriptCalls[0].mName, "onHover");
    EXPECT_EQ(gScriptCalls[0].mAgents, (std::vector<std::string>{"hot"}));
    EXPECT_EQ(cursor->GetSize(), 40.0f);
    cursor->SetSize(10.0f);
    cursor->HandleRollOff();
    EXPECT_EQ(cursor->GetSize(), 40.0f);
    EXPECT_EQ(gScriptCalls.size(), 1u);
    // A rolled-off callback is called with the remembered agent; a freed agent rolls off silently.
    cursor->SetRolledOffCallback("onLeave");
    cursor->HandleRollOn(hot.get());
    cursor->HandleRollOff();
    ASSERT_EQ(gScriptCalls.size(), 3u);
    EXPECT_EQ(gScriptCalls[2].mName, "onLeave");
    cursor->HandleRollOn(hot.get());
    Free(room, hot);
    cursor->HandleRollOff();
    EXPECT_EQ(gScriptCalls.size(), 4u);
    Cursor::ReleaseCursorCallbacks();
    EXPECT_TRUE(cursor->mRolledOnCallback.empty() && cursor->mRolledOffCallback.empty());
}

TEST_F(CursorTest, TheRolloverLockFollowsItsKey) {
    Scene* room = MakeScene("Room");
    Handle<PropertySet> first = CursorProps("first_cursor.prop", 1.0f);
    Handle<PropertySet> second = CursorProps("second_cursor.prop", 2.0f);
    const int firstLocks = Locks(first), secondLocks = Locks(second);
    Ptr<Agent> hot = MakeRolloverAgent(room, "hot", first);
    EXPECT_EQ(Locks(first), firstLocks + 1);
    hot->GetAgentProps()->SetKeyValue<Handle<PropertySet>>(Symbol("Rollover Cursor Props"), second);
    PropertySet::UpdatePropertyChanges();
    EXPECT_EQ(Locks(first), firstLocks);
    EXPECT_EQ(Locks(second), secondLocks + 1);
    Free(room, hot);
    EXPECT_EQ(Locks(second), secondLocks);
}

}  // namespace
