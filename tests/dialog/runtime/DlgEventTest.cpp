#include <gtest/gtest.h>

#include <vector>

#include "DlgRuntimeFixture.h"
#include "containers/DCArray.h"
#include "dialog/DlgStructs.h"
#include "dialog/runtime/DlgEvent.h"

namespace {

std::vector<int32_t> DlgQueuePriorities(const DlgEventQueue& queue) {
    std::vector<int32_t> out;
    for (const DlgEvent* e = queue.GetFrontEvent(); e != nullptr; e = e->mpNext) out.push_back(e->mPriority);
    return out;
}

TEST(DlgEventQueue, HigherPrioritiesComeFirstAndEqualOnesKeepTheirPostingOrder) {
    DlgEventQueue queue;
    EXPECT_EQ(queue.GetFrontEvent(), nullptr);
    EXPECT_FALSE(queue.PopFrontEvent());
    DlgEvent* firstJump = queue.PostEvent(DlgEvent::eEventJump, DlgEvent::msDefJumpPri);
    queue.PostEvent(DlgEvent::eEventHalt, DlgEvent::msDefHaltPri);
    queue.PostEvent(DlgEvent::eEventExit, DlgEvent::msDefExitPri);
    DlgEvent* secondJump = queue.PostEvent(DlgEvent::eEventJump, DlgEvent::msDefJumpPri);
    EXPECT_EQ(DlgQueuePriorities(queue), (std::vector<int32_t>{2000, 1000, 500, 500}));
    EXPECT_EQ(queue.GetFrontEvent()->mType, DlgEvent::eEventHalt);
    ASSERT_TRUE(queue.PopFrontEvent());
    ASSERT_TRUE(queue.PopFrontEvent());
    EXPECT_EQ(queue.GetFrontEvent(), firstJump);
    EXPECT_EQ(firstJump->mpNext, secondJump);
    EXPECT_EQ(queue.GetCount(), 2);
    queue.Clear();
    EXPECT_EQ(queue.GetCount(), 0);
    EXPECT_EQ(queue.GetFrontEvent(), nullptr);
}

class DlgEventCopyTest : public DlgRuntimeFixture {};

TEST_F(DlgEventCopyTest, ACopiedQueueKeepsEveryEventWithItsArguments) {
    DlgEventQueue source;
    source.PostEvent(DlgEvent::eEventExit, DlgEvent::msDefExitPri);
    DlgEvent* jump = source.PostEvent(DlgEvent::eEventJump, DlgEvent::msDefJumpPri);
    jump->mProps.SetKeyValue(DlgEvent::msKeyJumpToNodeID, DlgObjID("target"));
    DCArray<DlgStructs::DlgObjIDAndDlg> pending;
    pending.Push_Back(DlgStructs::DlgObjIDAndDlg(DlgObjID("after1"), mDlg));
    pending.Push_Back(DlgStructs::DlgObjIDAndDlg(DlgObjID("after2"), mDlg));
    jump->mProps.SetKeyValue(DlgEvent::msKeyJumpPendingNodeIDs, pending);

    DlgEventQueue copy;
    copy.PostEvent(DlgEvent::eEventHalt, DlgEvent::msDefHaltPri);
    copy = source;
    source.Clear();
    ASSERT_EQ(DlgQueuePriorities(copy), (std::vector<int32_t>{1000, 500}));
    DlgEvent* copied = copy.GetFrontEvent()->mpNext;
    EXPECT_EQ(copied->mType, DlgEvent::eEventJump);
    DlgObjID target;
    ASSERT_TRUE(copied->mProps.GetKeyValue(DlgEvent::msKeyJumpToNodeID, target));
    EXPECT_EQ(target, DlgObjID("target"));
    auto* list = copied->mProps.GetKeyValuePtr<DCArray<DlgStructs::DlgObjIDAndDlg>>(DlgEvent::msKeyJumpPendingNodeIDs);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->GetSize(), 2);
    EXPECT_EQ((*list)[1].mID, DlgObjID("after2"));
    EXPECT_EQ((*list)[1].mDlg.GetHandleObjectInfo(), mDlg.GetHandleObjectInfo());
}

class DlgCallbacksTest : public DlgRuntimeFixture {
protected:
    void SetUp() override {
        DlgRuntimeFixture::SetUp();
        ASSERT_EQ(Lua("calls = {} "
                      "function record(tag) return function(name, id, instance, count) "
                      "calls[#calls + 1] = tag .. '|' .. name .. '|' .. id .. '|' .. instance .. '|' .. count "
                      "end end "
                      "on_text = record('text') on_all = record('all') on_choice = record('choice') "
                      "on_end = record('end') not_a_function = 5"),
                  "nil");
    }
    std::string Calls() { return Lua("return table.concat(calls, ';')"); }
    const DlgObjID mID{Symbol(42ull)};
};

TEST_F(DlgCallbacksTest, ANodeBeginCallsItsKindsFunctionThenTheOneForEveryKind) {
    DlgCallbacks::SetNodeBeginLuaCallback(DlgConstants::eNodeText, "on_all");
    DlgCallbacks::SetNodeBeginLuaCallback(DlgConstants::eNodeText, "on_text");  // replaces
    DlgCallbacks::SetNodeBeginLuaCallback(DlgCallbacks::kKindAll, "on_all");
    DlgCallbacks::SetNodeEndLuaCallback(DlgConstants::eNodeText, "on_end");
    DlgCallbacks::CallNodeBeginLuaCallback(DlgConstants::eNodeText, mDlg, mID, 17, 2);
    EXPECT_EQ(Calls(), "text|intro|dlg_id: 42|17|2;all|intro|dlg_id: 42|17|2");

    // Choices and cases reach only their own functions; a name that is no function calls nothing.
    Lua("calls = {}");
    DlgCallbacks::CallNodeBeginLuaCallback(DlgCallbacks::kKindChoice, mDlg, mID, 17, 2);
    DlgCallbacks::CallNodeBeginLuaCallback(DlgCallbacks::kKindCase, mDlg, mID, 17, 2);
    EXPECT_EQ(Calls(), "");
    DlgCallbacks::SetNodeBeginLuaCallback(DlgCallbacks::kKindChoice, "on_choice");
    DlgCallbacks::SetNodeBeginLuaCallback(DlgConstants::eNodeExit, "not_a_function");
    DlgCallbacks::CallNodeBeginLuaCallback(DlgCallbacks::kKindChoice, mDlg, mID, 3, 0);
    DlgCallbacks::CallNodeEndLuaCallback(DlgConstants::eNodeText, mDlg, mID, 3, 1);
    EXPECT_EQ(Calls(), "choice|intro|dlg_id: 42|3|0;end|intro|dlg_id: 42|3|1");

    DlgCallbacks::Shutdown();
    Lua("calls = {}");
    DlgCallbacks::CallNodeBeginLuaCallback(DlgConstants::eNodeText, mDlg, mID, 17, 2);
    EXPECT_EQ(Calls(), "");
}

TEST_F(DlgCallbacksTest, TheDialogNameReachesTheFunctionAsAValueNeverAsScriptText) {
    mDlg->mName = "x\"); injected=true; --";
    DlgCallbacks::SetNodeBeginLuaCallback(DlgConstants::eNodeText, "on_text");
    DlgCallbacks::CallNodeBeginLuaCallback(DlgConstants::eNodeText, mDlg, mID, 1, 0);
    EXPECT_EQ(Lua("return injected"), "nil");
    EXPECT_EQ(Calls(), "text|x\"); injected=true; --|dlg_id: 42|1|0");
}

TEST_F(DlgCallbacksTest, TheListsAreCalledWithTheInstanceId) {
    Lua("begun = {} function on_begin(id) begun[#begun + 1] = id end");
    ASSERT_TRUE(DlgCallbacks::cbDlgBegin.AddLuaCallback(String("on_begin")));
    DlgCallbacks::CallWithID(DlgCallbacks::cbDlgBegin, 7);
    EXPECT_EQ(Lua("return table.concat(begun, ',')"), "7");
    DlgCallbacks::Shutdown();
    EXPECT_EQ(DlgCallbacks::cbDlgBegin.GetNumCallbacks(), 0);
}

}  // namespace
