// Whole scripts through the scene, agent, chore and subtitle functions, and through the render, shader and
// overlay functions, run frame by frame as the game runs them; the world is checked from C++ at each stage
// the script reaches.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "BindingWorld.h"
#include "chore/Chore.h"
#include "chore/ChoreInst.h"
#include "dialog/DlgCondition.h"
#include "dialog/DlgNodeChoices.h"
#include "dialog/DlgNodeControl.h"
#include "dialog/DlgNodeExchange.h"
#include "foundation/memory/LinearHeap.h"
#include "render/RenderFrame.h"
#include "render/RenderFrameUpdateList.h"
#include "render/RenderOverlay.h"
#include "render/ZqEffectParameterType.h"
#include "render/ZqRenderTarget.h"

namespace {

std::string ReadScript(const char* name) {
    std::ifstream in(std::string(VH_TEST_DATA_DIR) + "/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class BindingsEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mWorld.Start());
        mRoom = BindingWorld::MakeCachedScene("Room");
        BindingWorld::MakePropertySet("guard.prop");
        BindingWorld::MakePropertySet("hat.prop");
        Chore* wave = BindingWorld::MakeResource<Chore>("guard_wave.chore").GetObject();
        wave->mName = "guard_wave.chore";
        wave->mLength = 0.5f;
        wave->AddAgent("Guard");
        // The guard's line.
        mWorld.Preferences();
        BindingWorld::CurrentLine(mWorld.MakeLanguageDB(1), 1234, "[stern] Halt! {point}", "GUARD");
        BindingWorld::LineChore("guard_halt.chore", "Guard", "1234.lang", 0.5f);
        MakeTalk();
    }
    // The guard's dialog "guard_talk": start -> exchange "greet" -> choices "menu" -> wait (a minute). The
    // choices lead to the exchanges "bye" (its line is the farewell) and "stay"; both wait for input.
    void MakeTalk() {
        ASSERT_TRUE(mWorld.StartDialogs());
        mWorld.TakeReports();
        BindingWorld::CurrentLine(mWorld.MakeLanguageDB(2), 2000, "[sigh] Farewell. {bow}", "GUARD").mFlags.mFlags = 8;
        mTalk = BindingWorld::MakeResource<Dlg>("guard_talk.dlog");
        Dlg* talk = mTalk.GetObject();
        talk->mName = "guard_talk";
        auto* start = BindingWorld::AddDlgNode<DlgNodeStart>(talk, 1, "start");
        mGreet = BindingWorld::AddDlgNode<DlgNodeExchange>(talk, 2, "greet");
        auto* menu = BindingWorld::AddDlgNode<DlgNodeChoices>(talk, 3, "menu");
        auto* wait = BindingWorld::AddDlgNode<DlgNodeWait>(talk, 4, "wait");
        auto* minute = new DlgConditionTime();
        minute->mSeconds = 60.0f;
        wait->AddCondition(minute);
        BindingWorld::ChainDlgNodes({start, mGreet, menu, wait});
        mBye = BindingWorld::AddDlgNode<DlgNodeExchange>(talk, 5, "bye");
        mBye->GetLineCollection()->mLines[1].mLangResProxy.mID = 2000;
        mBye->mEntries.Push_Back(DlgNodeExchange::Entry{1, DlgNodeExchange::eLine});
        mStay = BindingWorld::AddDlgNode<DlgNodeExchange>(talk, 6, "stay");
        for (DlgNodeExchange* exchange : {mGreet, mBye, mStay}) {
            const std::string name = std::string("guard_") + exchange->mName.CRCAsCstr() + ".chore";
            Chore* chore = BindingWorld::MakeResource<Chore>(name.c_str()).GetObject();
            chore->mName = name.c_str();
            chore->mLength = 0.3f;
            chore->AddAgent("Guard");
            exchange->mhChore = chore->GetHandle();
        }
        for (DlgNodeExchange* answer : {mStay, mBye})
            BindingWorld::AddDlgChild<DlgChoice>(menu->mChoices, menu, answer == mBye ? 7 : 8, answer)
                ->AddCondition(new DlgConditionInput());
        talk->UpdateChildLookupMap();
    }
    // How often a node of the guard's dialog ran, by the dialog state the runs keep.
    int Visits(const DlgNode* node) {
        Ptr<DlgContext> context(new DlgContext(mTalk, DlgContext::eModeEvaluate, nullptr, nullptr));
        return context->GetIDExecutionCount(node->GetID());
    }
    void TearDown() override { mWorld.Stop(); }
    // Steps frames until the script's stage is `stage` (at most `frames`); false if it never gets there.
    bool StepUntil(const char* stage, int frames = 60) {
        for (int i = 0; i < frames; ++i) {
            if (mWorld.Eval("return stage") == stage) return true;
            mWorld.StepFrame(0.1f);
        }
        return mWorld.Eval("return stage") == stage;
    }
    static void ExpectNear(const Vector3& actual, const Vector3& expected) {
        EXPECT_NEAR(actual.x, expected.x, 1e-4f);
        EXPECT_NEAR(actual.y, expected.y, 1e-4f);
        EXPECT_NEAR(actual.z, expected.z, 1e-4f);
    }
    BindingWorld mWorld;
    Scene* mRoom = nullptr;
    Handle<Dlg> mTalk;
    DlgNodeExchange* mGreet = nullptr;
    DlgNodeExchange* mBye = nullptr;
    DlgNodeExchange* mStay = nullptr;
};

TEST_F(BindingsEndToEndTest, TheRoomOpensAndAGuardWithAHatWalksTurnsWalksToAMarkWavesTalksAndLeaves) {
    const std::string script = ReadScript("EndToEnd.lua");
    ASSERT_FALSE(script.empty());
    ASSERT_EQ(mWorld.Run(script), "");

    EXPECT_FALSE(mRoom->mbActive) << "the open waits for the scene update";
    ASSERT_TRUE(StepUntil("created"));
    EXPECT_TRUE(mRoom->mbActive);
    // The open room gets its walk boxes (a floor of ten by ten units from the origin) before the walk.
    mRoom->SetWalkBoxes(BindingWorld::MakeWalkBoxes("room.wbox", 1, 10.0f));
    Ptr<Agent> guard = Agent::FindAgent(Symbol("Guard"));
    Ptr<Agent> hat = Agent::FindAgent(Symbol("Hat"));
    ASSERT_TRUE(guard);
    ASSERT_TRUE(hat);
    EXPECT_EQ(guard->GetScene(), mRoom) << "new agents go to the bottom scene";
    EXPECT_EQ(hat->GetNode()->mpParent, guard->GetNode());
    ExpectNear(hat->GetNode()->GetWorldTransform().mTrans, Vector3(0, 2, 0));

    ASSERT_TRUE(StepUntil("walked"));
    ExpectNear(guard->GetNode()->GetWorldTransform().mTrans, Vector3(0, 0, 4));
    // The hat goes with the guard.
    ExpectNear(hat->GetNode()->GetWorldTransform().mTrans, Vector3(0, 2, 4));

    ASSERT_TRUE(StepUntil("turned"));
    // Facing the door: the forward axis points at it.
    Vector3 toDoor(4, 0, 6);
    toDoor = toDoor / std::sqrt(toDoor.x * toDoor.x + toDoor.z * toDoor.z);
    ExpectNear(Vector3(0, 0, 1) * guard->GetNode()->GetWorldTransform().mRot, toDoor);
    // Turning about the guard's own axis leaves the hat where it was.
    ExpectNear(hat->GetNode()->GetWorldTransform().mTrans, Vector3(0, 2, 4));

    ASSERT_TRUE(StepUntil("at mark"));
    ExpectNear(guard->GetNode()->GetWorldTransform().mTrans, Vector3(3, 0, 6));
    ExpectNear(hat->GetNode()->GetWorldTransform().mTrans, Vector3(3, 2, 6));
    // The chore plays on the guard while the script waits, and the script goes on once it has ended.
    ASSERT_TRUE(StepUntil("waving"));
    Ptr<PlaybackController> waving;
    for (PlaybackController* c = PlaybackController::msPlaybackControllerList.mpHead; c; c = c->mpNextInList)
        if (c->mName == Symbol("guard_wave.chore")) waving = Ptr<PlaybackController>(c);
    ASSERT_TRUE(waving);
    ChoreInst* inst = waving->GetObjData<ChoreInst>(Symbol(), false);
    ASSERT_NE(inst, nullptr);
    ASSERT_EQ(inst->mAgentInsts.size(), 1u);
    EXPECT_EQ(inst->mAgentInsts[0]->GetAgent(), guard.get());
    EXPECT_EQ(waving->mPriority, 50);
    for (int i = 0; i < 3; ++i) mWorld.StepFrame(0.1f);
    EXPECT_EQ(mWorld.Eval("return stage"), "waving");
    EXPECT_EQ(waving->mFlags.mFlags & PlaybackController::eCompleted, 0);
    ASSERT_TRUE(StepUntil("waved", 10));
    EXPECT_NE(waving->mFlags.mFlags & PlaybackController::eCompleted, 0);
    waving = nullptr;

    ASSERT_TRUE(StepUntil("speaking"));
    mWorld.StepFrame(0.1f);
    ASSERT_NE(BindingWorld::LastSubtitle(), nullptr) << "the line shows while the script waits";
    EXPECT_EQ(mWorld.Eval("return shown.text, shown.line"), "Halt!, 1234");
    ASSERT_TRUE(StepUntil("spoke", 10));
    EXPECT_EQ(mWorld.Eval("return spokeAsShown"), "true");

    // The dialog runs to its end through the script's callback: the greeting, then the farewell it chose.
    ASSERT_TRUE(StepUntil("talking")) << mWorld.Eval("return stage, bindingRunError");
    EXPECT_EQ(Visits(mBye), 0);
    ASSERT_TRUE(StepUntil("talked", 30));
    EXPECT_EQ(mWorld.Eval("return offered"), "2");
    EXPECT_EQ(Visits(mGreet), 1);
    EXPECT_EQ(Visits(mBye), 1);
    EXPECT_EQ(Visits(mStay), 0);
    EXPECT_EQ(DlgManager::GetManager()->GetNumInstances(), 0);
    ExpectNear(guard->GetNode()->GetWorldTransform().mTrans, Vector3(3, 0, 6));

    ASSERT_TRUE(StepUntil("destroyed"));
    mWorld.StepFrame(0.1f);
    EXPECT_FALSE(Agent::FindAgent(Symbol("Guard")));
    EXPECT_EQ(mWorld.Eval("return destroyedName, bindingRunError"), "Guard, nil");
    EXPECT_EQ(mWorld.TakeReports(), (std::vector<BindingReport>{})) << "the script reports nothing";
}

// Rendering held back, a mesh agent's texture swapped and restored, an overlay shown and hidden: the frames
// count the delay down as the engine's render step does, and a render-side overlay pass follows each frame.
class RenderEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mWorld.Start());
        Scene* room = mWorld.MakeScene("Room");
        BindingWorld::MakeTexture("rock01.d3dtx");
        BindingWorld::MakeTexture("moss.d3dtx");
        mRock = mWorld.MakeAgent(room, "Rock");
        mObject = BindingWorld::GiveMesh(mRock, BindingWorld::MakeMesh("rock.d3dmesh", 8, {0}), {"rock01.d3dtx"});
        mWorld.StartOverlays();
        mTitle = BindingWorld::MakeOverlay("title.overlay");
        ZqEffectParameterUtil::Initialize();  // the overlay frames' global parameters
    }
    void TearDown() override { mWorld.Stop(); }
    // One frame: the world's step, the render step's countdown of the delay, the overlay service's
    // main-thread step and one render-side overlay pass.
    void Frame() {
        mWorld.StepFrame(0.1f);
        if (RenderDevice::mRenderDelayFrames > 0) GameEngine::Render();
        RenderOverlay::UpdateMainThread(true);
        LinearHeap heap(0x8000);
        ZqRenderTargetContext targets(heap);
        RenderFrameUpdateList list(heap, 2);
        RenderFrame frame(heap, 2, list);
        RenderOverlay::UpdateRenderThread(frame, targets, 0.1f, true, 0.0f);
        frame.Clear();
    }
    bool StepUntil(const char* stage, int frames = 20) {
        for (int i = 0; i < frames && mWorld.Eval("return stage") != stage; ++i) Frame();
        return mWorld.Eval("return stage") == stage;
    }
    std::string Override() {
        const Symbol name = mObject->mMaterialInstances[0].mSlots[0].mhOverrideTexture.GetObjectName();
        return name == Symbol("moss.d3dtx") ? "moss" : name.GetCRC() == 0 ? "" : "other";
    }

    BindingWorld mWorld;
    Ptr<Agent> mRock;
    RenderObject_Mesh* mObject = nullptr;
    Handle<ZqOverlayData> mTitle;
};

TEST_F(RenderEndToEndTest, TheScriptWaitsOutTheDelaySwapsAndRestoresATextureAndShowsAndHidesAnOverlay) {
    const std::string script = ReadScript("EndToEndRender.lua");
    ASSERT_FALSE(script.empty());
    ASSERT_EQ(mWorld.Run(script), "");
    ASSERT_TRUE(StepUntil("swapped")) << mWorld.Eval("return stage, bindingRunError");
    // Not rendering when asked at once and after each of the first three frames, which the delay holds back.
    EXPECT_EQ(mWorld.Eval("return waited"), "4");
    EXPECT_EQ(Override(), "moss");
    ASSERT_TRUE(StepUntil("restored"));
    EXPECT_EQ(Override(), "");
    EXPECT_FALSE(RenderOverlay::IsOverlayShowing(mTitle));
    ASSERT_TRUE(StepUntil("shown"));
    EXPECT_TRUE(RenderOverlay::IsOverlayShowing(mTitle));
    ASSERT_TRUE(StepUntil("hidden"));
    // The hide reaches the running overlay: the render side hands it back, and it is no longer showing.
    for (int i = 0; i < 10 && RenderOverlay::IsOverlayShowing(mTitle); ++i) Frame();
    EXPECT_FALSE(RenderOverlay::IsOverlayShowing(mTitle));
    EXPECT_EQ(mWorld.Eval("return bindingRunError"), "nil");
    EXPECT_EQ(mWorld.TakeReports(), (std::vector<BindingReport>{})) << "the script reports nothing";
}

}  // namespace

namespace {

// A sign that pages a notice on its script text controller and then reveals a spoken line bound to it.
class TextSignEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mWorld.Start());
        mRoom = mWorld.MakeScene("Room");
        mFont = BindingWorld::MakeFont("sign.font");
        mSign = mWorld.MakeTextAgent(mRoom, "Sign", mFont);
        // Two lines a page, wrapped at four units.
        mSign->GetAgentProps()->SetKeyValue<int32_t>(Symbol("Text Max Lines To Display"), 2);
        mSign->GetAgentProps()->SetKeyValue<float>(Symbol("Text Width"), 4.0f);
        PropertySet::UpdatePropertyChanges();
        mWorld.MakeAgent(mRoom, "Guard");
        mWorld.Preferences();
        BindingWorld::CurrentLine(mWorld.MakeLanguageDB(1), 1234, "[stern] Keep out! {point}", "GUARD");
        BindingWorld::LineChore("sign_line.chore", "Guard", "1234.lang", 3.0f);
    }
    void TearDown() override {
        mSign = nullptr;
        mFont.Clear();
        mWorld.Stop();
    }
    bool StepUntil(const char* stage, int frames = 80) {
        for (int i = 0; i < frames; ++i) {
            if (mWorld.Eval("return stage") == stage) return true;
            mWorld.StepFrame(0.1f);
        }
        return mWorld.Eval("return stage") == stage;
    }

    BindingWorld mWorld;
    Scene* mRoom = nullptr;
    Handle<Font> mFont;
    Ptr<Agent> mSign;
};

TEST_F(TextSignEndToEndTest, TheSignPagesItsNoticeThenRevealsTheGuardsLine) {
    const std::string script = ReadScript("TextSign.lua");
    ASSERT_FALSE(script.empty());
    ASSERT_EQ(mWorld.Run(script), "");
    RenderObject_Text* text = BindingWorld::TextOf(mSign.get());
    ASSERT_NE(text, nullptr);

    ASSERT_TRUE(StepUntil("advanced"));
    EXPECT_EQ(mWorld.Eval("return pages, firstPage, advanced"), "2, 0, true");
    PlaybackController* reveal = text->mpPlaybackController.get();
    ASSERT_NE(reveal, nullptr);
    EXPECT_EQ(reveal->mName, Symbol("ScriptTextPBC_Sign"));
    EXPECT_EQ(text->ComputeCurPage(), 1) << "the advance took the reveal to the second page";
    EXPECT_LT(text->GetPercentToDisplay(), 1.0f);
    ASSERT_TRUE(StepUntil("read", 60)) << "the script waits for its controller to end";
    EXPECT_EQ(text->GetPercentToDisplay(), 1.0f);

    // The line shows on the sign and reveals as it is spoken.
    ASSERT_TRUE(StepUntil("speaking"));
    std::vector<float> revealed;
    for (int i = 0; i < 40 && mWorld.Eval("return stage") == "speaking"; ++i) {
        mWorld.StepFrame(0.1f);
        if (text->mpPlaybackController && text->mpPlaybackController.get() != reveal)
            revealed.push_back(text->GetPercentToDisplay());
    }
    EXPECT_EQ(mWorld.Eval("return TextGet('Sign'), shownLine ~= nil"), "Keep out!, true");
    ASSERT_GE(revealed.size(), 5u);
    EXPECT_GT(revealed[1], 0.0f);
    EXPECT_LT(revealed[1], revealed[4]) << "the reveal grows with the line";
    EXPECT_LT(revealed[4], 1.0f);
    ASSERT_TRUE(StepUntil("spoke", 20));
    EXPECT_EQ(text->mpPlaybackController.get(), nullptr) << "the line's end takes its controller from the sign";
    EXPECT_EQ(mWorld.Eval("return bindingRunError"), "nil");
    EXPECT_EQ(mWorld.TakeReports(), (std::vector<BindingReport>{})) << "the script reports nothing";
}

}  // namespace
