#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../localization/LocalizationTestSupport.h"
#include "animation/PlaybackController.h"
#include "localization/DialogInstanceID.h"
#include "localization/LanguageDatabase.h"
#include "reflection/ObjData.h"
#include "subtitle/Subtitle.h"

namespace {

std::vector<std::string> gEvents;
void Record(const char* what, int id) { gEvents.push_back(std::string(what) + " " + std::to_string(id)); }
void OnCreate(int id) { Record("create", id); }
void OnDestroy(int id) { Record("destroy", id); }
void OnBegin(int id) { Record("begin", id); }
void OnEnd(int id) { Record("end", id); }

// Lines of a current legacy database, controllers, and the four script callback lists recorded in order.
class SubtitleTest : public LocalizationTest {
protected:
    enum : int { kPlain = 1, kSilent = 2, kHidden = 3, kCommentsOnly = 4 };

    void SetUp() override {
        LocalizationTest::SetUp();
        auto* db = new LanguageDatabase();
        Line(*db, kPlain, "Hello", 0);
        Line(*db, kSilent, "Psst", LanguageResource::eIsSilent);
        Line(*db, kHidden, "Hidden", LanguageResource::eHideSubtitles);
        Line(*db, kCommentsOnly, "[looks away] {smile}", 0);
        HandleObjectInfoCache::smSingleton->AddCachedObject(
            ResourceAddress(Symbol("english.langdb")), db,
            MetaClassDescription_Typed<LanguageDatabase>::GetMetaClassDescription());
        LanguageDatabase::SetGameLangDB("english.langdb");
        Subtitle::ClearScriptCallbacks();
        Subtitle::msSubCreateCallback.AddCallbackBase(new FunctionImpl<void(int)>(&OnCreate));
        Subtitle::msSubDestroyCallback.AddCallbackBase(new FunctionImpl<void(int)>(&OnDestroy));
        Subtitle::msSubSequenceBeginCallback.AddCallbackBase(new FunctionImpl<void(int)>(&OnBegin));
        Subtitle::msSubSequenceEndCallback.AddCallbackBase(new FunctionImpl<void(int)>(&OnEnd));
        Subtitle::ResetActiveSequenceDescriptions();
        gEvents.clear();
    }
    void TearDown() override {
        // Completing ends every subtitle's hold on its controller; the sweep then frees both.
        PlaybackController::TerminateAll();
        mControllers.clear();
        PlaybackController::GarbageCollect();
        EXPECT_EQ(Subtitle::msSubtitleList.mCount, 0);
        Subtitle::ClearScriptCallbacks();
        Subtitle::ResetActiveSequenceDescriptions();
        LanguageDatabase::Shutdown();
        // The cache gives the database back before it goes (it frees no object by itself).
        HandleObjectInfoCache::smSingleton->VisitCachedObjects(
            [](HandleObjectInfo* info, void*) {
                info->mLockCount = 0;
                info->LockAsNotUnloadable(false);
                info->mLockFrame = HandleObjectInfo::smCurrentLockFrame - 1;
                info->Unload();
                return int(HandleObjectInfoCache::eVisitRemoveContinue);
            },
            nullptr);
        LocalizationTest::TearDown();
    }

    static void Line(LanguageDatabase& db, int id, const char* text, int32_t flags) {
        LanguageResource& line = db.mLanguageResources[id];
        line.SetID(id);
        line.SetText(text);
        line.SetFlags(Flags(flags));
    }
    PlaybackController* Controller(float contribution = 0.0f) {
        mControllers.emplace_back(new PlaybackController());
        PlaybackController* c = mControllers.back().get();
        c->SetContribution(contribution);
        c->mLength = 2.0f;
        return c;
    }
    // A subtitle owned by a new controller's object data and displaying line `id`.
    Subtitle* Show(int id, PlaybackController* controller = nullptr, uint8_t sequenceFlags = 0,
                   const char* sequence = "") {
        if (controller == nullptr) controller = Controller();
        auto* subtitle = new Subtitle();
        subtitle->mSequenceFlags = sequenceFlags;
        subtitle->mSequenceDescription = sequence;
        Handle<LanguageResource> line;
        line = LanguageResource::ResourceName(id);
        subtitle->Display(Ptr<PlaybackController>(controller), line);
        controller->AddObjData(subtitle, Symbol(("subtitle" + std::to_string(subtitle->mSubID)).c_str()));
        return subtitle;
    }
    static void Audible(Subtitle* subtitle, float contribution) {
        subtitle->mpController->SetContribution(contribution);
        Periodic::CallAll();
    }

    std::vector<Ptr<PlaybackController>> mControllers;
};

using Events = std::vector<std::string>;

TEST_F(SubtitleTest, ShowingAndHidingFollowTheContribution) {
    Subtitle* s = Show(kPlain);
    Periodic::CallAll();
    EXPECT_EQ(gEvents, Events{}) << "Display fires nothing";
    Audible(s, 1.0f);
    Audible(s, 0.5f);
    Audible(s, 0.0f);
    Audible(s, 1.0f);
    const std::string id = std::to_string(s->mSubID);
    EXPECT_EQ(gEvents, (Events{"create " + id, "destroy " + id, "create " + id}));
}

TEST_F(SubtitleTest, SilentLinesShowOnlyUnderADialogExchangeAndHiddenLinesNever) {
    struct Case {
        int mLine;
        bool mUnderExchange;
        bool mShows;
    };
    const Case cases[] = {{kSilent, false, false}, {kSilent, true, true}, {kHidden, false, false},
                          {kHidden, true, false}, {kPlain, false, true}};
    for (const Case& c : cases) {
        gEvents.clear();
        PlaybackController* top = Controller(1.0f);
        if (c.mUnderExchange) top->mFlags.mFlags |= PlaybackController::eDialogExchange;
        PlaybackController* line = Controller(1.0f);
        line->SetParent(Ptr<PlaybackController>(top));
        Subtitle* s = Show(c.mLine, line);
        Periodic::CallAll();
        EXPECT_EQ(gEvents.size(), c.mShows ? 1u : 0u) << c.mLine << " exchange " << c.mUnderExchange;
        EXPECT_EQ(s->GetSubtitlesHidden(), !c.mShows) << c.mLine << " exchange " << c.mUnderExchange;
        line->DoPlaybackCompleted();
    }
}

TEST_F(SubtitleTest, CommentsOnlyTextStillBeginsAndEndsItsSequence) {
    Subtitle* s = Show(kCommentsOnly, nullptr, Subtitle::eSequenceBegin | Subtitle::eSequenceEnd, "scene");
    EXPECT_FALSE(s->HasText());
    Audible(s, 1.0f);
    Audible(s, 0.0f);
    const std::string id = std::to_string(s->mSubID);
    EXPECT_EQ(gEvents, (Events{"begin " + id, "end " + id}));
}

TEST_F(SubtitleTest, OverlappingSequencesBeginOnceAndEndWithTheLast) {
    Subtitle* a = Show(kPlain, nullptr, Subtitle::eSequenceBegin | Subtitle::eSequenceEnd, "A");
    Subtitle* b = Show(kCommentsOnly, nullptr, Subtitle::eSequenceBegin | Subtitle::eSequenceEnd, "B");
    Audible(a, 1.0f);
    Audible(b, 1.0f);
    const std::string ida = std::to_string(a->mSubID), idb = std::to_string(b->mSubID);
    EXPECT_EQ(gEvents, (Events{"begin " + ida, "create " + ida}));
    gEvents.clear();
    Audible(a, 0.0f);
    EXPECT_EQ(gEvents, (Events{"destroy " + ida})) << "ending A ends no sequence while B runs";
    gEvents.clear();
    Audible(b, 0.0f);
    EXPECT_EQ(gEvents, (Events{"end " + idb}));
    // Once a scene has opened the set is empty, so the next start begins a sequence again.
    Audible(a, 1.0f);
    Subtitle::ResetActiveSequenceDescriptions();
    Audible(b, 1.0f);
    EXPECT_EQ(gEvents.back(), "begin " + idb);
}

TEST_F(SubtitleTest, DisplayingAgainEndsTheFirstPlayback) {
    Subtitle* s = Show(kPlain, nullptr, Subtitle::eSequenceBegin | Subtitle::eSequenceEnd, "seq");
    PlaybackController* first = s->mpController.get();
    Audible(s, 1.0f);
    gEvents.clear();
    PlaybackController* second = Controller(1.0f);
    Handle<LanguageResource> line;
    line = LanguageResource::ResourceName(kPlain);
    s->Display(Ptr<PlaybackController>(second), line);
    const std::string id = std::to_string(s->mSubID);
    EXPECT_EQ(gEvents, (Events{"destroy " + id, "end " + id}));
    EXPECT_EQ(first->mCompletedCallbacks.GetNumCallbacks(), 0) << "the first controller lets go of it";
    EXPECT_EQ(s->mpController.get(), second);
}

TEST_F(SubtitleTest, CompletionEndsThePlaybackFromInsideTheCallbacks) {
    Subtitle* s = Show(kPlain);
    Audible(s, 1.0f);
    gEvents.clear();
    PlaybackController* c = s->mpController.get();
    c->DoPlaybackCompleted();
    EXPECT_EQ(gEvents, (Events{"destroy " + std::to_string(s->mSubID)}));
    EXPECT_EQ(s->mpController.get(), nullptr);
    EXPECT_EQ(c->mCompletedCallbacks.GetNumCallbacks(), 0);
    Subtitle::Shutdown();
    EXPECT_EQ(gEvents.size(), 1u) << "an ended playback has nothing more to end";
}

TEST_F(SubtitleTest, IdsSkipLiveOnesAndWrap) {
    Subtitle::msNextSubID = 1;
    Subtitle* one = Show(kPlain);
    Subtitle* two = Show(kPlain);
    ASSERT_EQ(one->mSubID, 1);
    ASSERT_EQ(two->mSubID, 2);
    Subtitle::msNextSubID = 1;
    EXPECT_EQ(Subtitle::GenerateNewSubtitleID(), 3);
    EXPECT_EQ(Subtitle::msNextSubID, 4);
    Subtitle::msNextSubID = INT32_MAX;
    EXPECT_EQ(Subtitle::GenerateNewSubtitleID(), INT32_MAX);
    EXPECT_EQ(Subtitle::msNextSubID, 1);
    EXPECT_EQ(Subtitle::SubtitleByID(2), two);
    EXPECT_EQ(Subtitle::SubtitleByID(7), nullptr);
}

TEST_F(SubtitleTest, AdvancingSkipsTheLineThatEndsFirst) {
    PlaybackController* longTop = Controller(1.0f);
    PlaybackController* shortTop = Controller(1.0f);
    PlaybackController* longLine = Controller(1.0f);
    PlaybackController* shortLine = Controller(1.0f);
    longLine->SetParent(Ptr<PlaybackController>(longTop));
    shortLine->SetParent(Ptr<PlaybackController>(shortTop));
    longLine->mLength = 3.0f;
    longLine->SetTime(1.0f);   // 2.0 s left
    shortLine->mLength = 3.0f;
    shortLine->SetTime(2.5f);  // 0.5 s left
    shortTop->mLength = 10.0f;
    shortTop->SetTime(4.0f);
    Subtitle* audibleLong = Show(kPlain, longLine);
    Subtitle* audibleShort = Show(kPlain, shortLine);
    Subtitle::AdvanceActiveSubtitles();
    EXPECT_FALSE(audibleLong->mbAdvanceToEnd);
    EXPECT_TRUE(audibleShort->mbAdvanceToEnd);
    Periodic::CallAll();
    EXPECT_FLOAT_EQ(shortTop->mTime, 4.5f);
    EXPECT_NE(shortTop->mFlags.mFlags & PlaybackController::eTimeJumped, 0);
    EXPECT_NE(shortLine->mFlags.mFlags & PlaybackController::ePageAdvanced, 0);
    EXPECT_FLOAT_EQ(longTop->mTime, 0.0f);
    EXPECT_FALSE(audibleShort->mbAdvanceToEnd);
}

TEST_F(SubtitleTest, DialogInstanceComesFromTheController) {
    PlaybackController* c = Controller(1.0f);
    c->AddObjData(new DialogInstanceID(12), Symbol(DialogInstanceID::kObjDataName));
    Subtitle* s = Show(kPlain, c);
    Show(kPlain, Controller(1.0f));
    EXPECT_EQ(s->mDlgInstanceID, 12);
    EXPECT_EQ(Subtitle::ActiveSubtitleByDialogInstanceID(12), s);
    c->SetContribution(0.0f);
    EXPECT_EQ(Subtitle::ActiveSubtitleByDialogInstanceID(12), nullptr) << "only an audible one";
}

}  // namespace
