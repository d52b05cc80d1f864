#include <gtest/gtest.h>

#include <string>

#include "DlgRuntimeFixture.h"
#include "dialog/runtime/DlgContextVisitor.h"
#include "gamelogic/Rule.h"

namespace {

// A kind of its own that counts its stops.
class DlgTestInstance : public DlgNodeInstance {
public:
    using DlgNodeInstance::DlgNodeInstance;
    int Update() override { return DlgNodeInstance::Update(); }
    void StopActivity() override { ++mStops; }
    int mStops = 0;
};

class DlgNodeInstanceTest : public DlgRuntimeFixture {
protected:
    template <class Instance = DlgTestInstance>
    Ptr<Instance> Make(DlgNode* node, DlgContext::Mode mode = DlgContext::eModeRun) {
        Ptr<Instance> instance(new Instance(Root(mode), Handle<Dlg>(), WeakPtr<DlgNode>(node)));
        instance->Init();
        return instance;
    }
    int Count(const char* id) { return *DlgContext::GetExecutionCountForIDAsPointer(&mState, DlgObjID(id)); }
};

TEST_F(DlgNodeInstanceTest, AStopRequestStopsTheActivityOnce) {
    Ptr<DlgTestInstance> instance = Make(AddNode<DlgNodeMarker>("m"));
    EXPECT_EQ(instance->Update(), DlgNodeInstance::eNotStarted);
    instance->ProcessStopRequest();
    EXPECT_EQ(instance->mStops, 0);
    instance->mbStopRequested = true;
    instance->ProcessStopRequest();
    instance->ProcessStopRequest();
    EXPECT_EQ(instance->mStops, 1);
    EXPECT_EQ(instance->GetStatus(), DlgNodeInstance::eStopped);
    instance->OnForceStop();
    EXPECT_EQ(instance->mStops, 2);
}

TEST_F(DlgNodeInstanceTest, ScriptCallbacksRunOnlyInRunModeWithTheCountBeforeAndAfter) {
    Lua("calls = {} function on_begin(n, id, i, c) calls[#calls + 1] = 'b' .. c end "
        "function on_end(n, id, i, c) calls[#calls + 1] = 'e' .. c end");
    DlgCallbacks::SetNodeBeginLuaCallback(DlgConstants::eNodeMarker, "on_begin");
    DlgCallbacks::SetNodeEndLuaCallback(DlgConstants::eNodeMarker, "on_end");
    DlgNodeMarker* node = AddNode<DlgNodeMarker>("m");
    for (DlgContext::Mode mode : {DlgContext::eModeEvaluate, DlgContext::eModeEvaluateCounted, DlgContext::eModeRun}) {
        Ptr<DlgNodeInstanceMarker> instance = Make<DlgNodeInstanceMarker>(node, mode);
        instance->PreExecute();
        instance->Update();
        instance->PostExecute();
    }
    EXPECT_EQ(Lua("return table.concat(calls, ',')"), "b1,e2");
    EXPECT_EQ(Count("m"), 2);
}

TEST_F(DlgNodeInstanceTest, PreloadSecondsComeFromTheUserPropsAndDefaultToZero) {
    DlgNodeStart* node = AddNode<DlgNodeStart>("s");
    EXPECT_EQ(Make(node)->GetPreloadSeconds(), 0.0f);
    node->mDlgObjectProps.GetProps(DlgObjectProps::eUserProps)->SetKeyValue<float>(DlgConstants::kPreloadSeconds, 2.5f);
    EXPECT_EQ(Make(node)->GetPreloadSeconds(), 2.5f);
    node->mDlgObjectProps.GetProps(DlgObjectProps::eUserProps)->SetKeyValue<int32_t>(DlgConstants::kPreloadSeconds, 3);
    EXPECT_EQ(Make(node)->GetPreloadSeconds(), 0.0f);
}

TEST_F(DlgNodeInstanceTest, WithoutItsNodeAnInstanceIsVisibleButLeadsNowhere) {
    auto* node = new DlgNodeMarker();
    node->mDlgObjID = DlgObjID("loose");
    Ptr<DlgTestInstance> instance = Make(node);
    EXPECT_TRUE(instance->TestDownstreamVisible());  // no downstream condition
    node->mVisCond.mDownstreamVisCond.mNodeTypeFlags = 1 << 3;
    EXPECT_FALSE(instance->TestDownstreamVisible());  // no evaluation can be made yet
    DlgNodeMarker owner;
    delete node;
    EXPECT_EQ(instance->GetNode(), nullptr);
    EXPECT_FALSE(instance->TestDownstreamVisible());
    EXPECT_TRUE(instance->IsVisible(owner, Ptr<DlgContext>(instance.get())));
    EXPECT_EQ(instance->Update(), DlgNodeInstance::eNotStarted);
}

}  // namespace
