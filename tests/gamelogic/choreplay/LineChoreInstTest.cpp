#include <gtest/gtest.h>

#include <cstdio>
#include <utility>
#include <string>
#include <vector>

#include "../../chore/ChoreSupport.h"
#include "chore/AnimOrChoreValues.h"
#include "gamelogic/choreplay/LineChoreInst.h"
#include "localization/DialogInstanceID.h"
#include "localization/LanguageRes.h"
#include "localization/LanguageResource.h"
#include "reflection/ObjData.h"
#include "audio/AudioMainThread.h"
#include "sound/SoundData.h"
#include "sound/SoundEventData.h"
#include "sound/SoundEventName.h"
#include "sound/SoundEventSnapshotData.h"
#include "sound/system/SoundAssetPlay.h"
#include "subtitle/Subtitle.h"

namespace {

using chore_test::ChoreFixture;

// What the objects added to the chore instance were: their resource records, in order.
std::vector<const void*> gLineAdded;
MetaOpResult LineTestRecordAdd(void* obj, const MetaClassDescription*, const MetaMemberDescription*, void*) {
    gLineAdded.push_back(obj);
    return eMetaOpResultSuccess;
}

bool gLipSyncOn = false;
bool gHasLipSyncAttachment = true;
std::vector<const void*> gPhonemeAnimations;
std::vector<std::string> gStyleClasses;
Handle<Animation> gStyleMouth;

const LineChoreInst::LipSync2Hooks kLineTestLipSync{
    [] { return gLipSyncOn; },
    [](Agent*, Animation* animation, PlaybackController*) {
        if (!gHasLipSyncAttachment) return false;
        gPhonemeAnimations.push_back(animation);
        return true;
    }};

class LineChoreInstTest : public ChoreFixture {
protected:
    static void SetUpTestSuite() {
        ChoreFixture::SetUpTestSuite();
        // Voices and dialog events join chores through their own operation 3: a recorder stands in for it
        // while these tests run.
        sVoiceAdd = SwapAddToChoreInst(MetaClassDescription_Typed<SoundData>::GetMetaClassDescription(), &LineTestRecordAdd);
        sEventAdd = SwapAddToChoreInst(MetaClassDescription_Typed<SoundEventData>::GetMetaClassDescription(), &LineTestRecordAdd);
    }
    static void TearDownTestSuite() {
        SwapAddToChoreInst(MetaClassDescription_Typed<SoundData>::GetMetaClassDescription(), sVoiceAdd);
        SwapAddToChoreInst(MetaClassDescription_Typed<SoundEventData>::GetMetaClassDescription(), sEventAdd);
        ChoreFixture::TearDownTestSuite();
    }
    // Puts `op` in place of the type's operation 3; returns the one it replaced.
    static MetaOperation SwapAddToChoreInst(MetaClassDescription* type, MetaOperation op) {
        for (MetaOperationDescription* o = type->mpOperations; o != nullptr; o = o->mpNext)
            if (o->mId == eMetaOpAddToChoreInst) std::swap(o->mpOpFn, op);
        return op;
    }
    static inline MetaOperation sVoiceAdd = nullptr;
    static inline MetaOperation sEventAdd = nullptr;
    void SetUp() override {
        ChoreFixture::SetUp();
        // Animations join through the chores' step of their operation 3 (tested with the chores): a recorder
        // takes its place while these tests run.
        mSavedAnimationStep = Animation::spAddToChoreInst;
        Animation::spAddToChoreInst = [](Animation& animation, void*) {
            gLineAdded.push_back(&animation);
            return eMetaOpResultSuccess;
        };
        gLineAdded.clear();
        gPhonemeAnimations.clear();
        gStyleClasses.clear();
        gLipSyncOn = false;
        gHasLipSyncAttachment = true;
        LineChoreInst::spLipSync2 = &kLineTestLipSync;
        LineChoreInst::spCurrentDialogInstanceID = nullptr;
        LineChoreInst::spCurrentLegacyDialogInstanceID = nullptr;
        LineChoreInst::spStyleGuideMumbleMouth = nullptr;
        mKind = Cached("hero_kind.prop");
        mRoom = MakeScene("Room");
        mHero = mRoom->CreateAgent("Hero", mKind, Vector3(), Quaternion::kIdentity, false, false, {}).get();
        mChore = CachedChore("talk.chore");
        mChore->AddAgent("Hero");
        mAgentInst = std::make_unique<ChoreAgentInst>();
        mAgentInst->mpChoreAgent = mChore->GetAgent(0);
        mAgentInst->SetAgent(mHero);
        mController = NewController();
        ChoreResource::Block* block = mResource.mBlocks.Push_Back();
        block->mStartTime = 2.0f;
        block->mEndTime = 4.0f;
        mTalk = CachedAnimation("talk.anm");
        mVoice = CachedVoice("hello.wav");
        mLine.mResName = Symbol("hello.lang");
        mLine.mhAnimation = mTalk;
        mLine.mhVoiceData = mVoice;
    }
    void TearDown() override {
        LineChoreInst::spLipSync2 = nullptr;
        LineChoreInst::spCurrentDialogInstanceID = nullptr;
        LineChoreInst::spCurrentLegacyDialogInstanceID = nullptr;
        LineChoreInst::spStyleGuideMumbleMouth = nullptr;
        Animation::spAddToChoreInst = mSavedAnimationStep;
        gStyleMouth = Handle<Animation>();
        mAgentInst.reset();
        mController = nullptr;
        ChoreFixture::TearDown();
    }
    static Handle<PropertySet> Cached(const char* name) { return testsupport::CachedPropertySet(name); }
    static Handle<Animation> CachedAnimation(const char* name) {
        const MetaClassDescription* type = MetaClassDescription_Typed<Animation>::GetMetaClassDescription();
        return Handle<Animation>(HandleObjectInfoCache::smSingleton->AddCachedObject(ResourceAddress(Symbol(name)),
                                                                                     type->New(), type));
    }
    static Handle<SoundData> CachedVoice(const char* name) {
        const MetaClassDescription* type = MetaClassDescription_Typed<SoundData>::GetMetaClassDescription();
        return Handle<SoundData>(HandleObjectInfoCache::smSingleton->AddCachedObject(ResourceAddress(Symbol(name)),
                                                                                     type->New(), type));
    }
    static AnimOrChore Mouth(const Handle<Animation>& animation) {
        AnimOrChore reference;
        reference.mhAnim = animation;
        return reference;
    }
    template <class Line>
    MetaOpResult Add(Line& line, PlaybackController* controller) {
        Meta::AddToChoreInstInfo info;
        info.mpChoreAgentInst = mAgentInst.get();
        info.mpChoreResource = &mResource;
        info.mpController = controller;
        return PerformMetaOperation(&line, MetaClassDescription_Typed<Line>::GetMetaClassDescription(), nullptr,
                                    eMetaOpAddToChoreInst, &Meta::MetaOperation_AddToChoreInst, &info);
    }
    // The agent-properties track of the chore: a resource named after the agent.
    Animation* PropertiesTrack() {
        const int index = mChore->AddResource(Symbol("Hero"), MetaClassDescription_Typed<PropertySet>::GetMetaClassDescription(), 0);
        return mChore->GetResource(index)->GetControlAnimation();
    }
    static Subtitle* LastSubtitle() { return Subtitle::msSubtitleList.mpTail; }
    static Subtitle* SubtitleOf(PlaybackController* controller, Subtitle* subtitle) {
        char name[40];
        std::snprintf(name, sizeof(name), "anon%p", static_cast<void*>(subtitle));
        return controller->GetObjData<Subtitle>(Symbol(name), false);
    }

    Handle<PropertySet> mKind;
    Scene* mRoom = nullptr;
    Agent* mHero = nullptr;
    Chore* mChore = nullptr;
    std::unique_ptr<ChoreAgentInst> mAgentInst;
    Ptr<PlaybackController> mController;
    ChoreResource mResource;
    Handle<Animation> mTalk;
    Handle<SoundData> mVoice;
    LanguageRes mLine;
    Animation::AddToChoreInstStep mSavedAnimationStep = nullptr;
};

TEST_F(LineChoreInstTest, ALineRaisesItsControllerShowsItsSubtitleAndAddsMouthAndVoice) {
    ASSERT_EQ(Add(mLine, mController.get()), eMetaOpResultSuccess);
    EXPECT_EQ(mController->mPriority, 10000);
    EXPECT_NE(mController->mFlags.mFlags & 0x2000, 0);
    EXPECT_EQ(gLineAdded, (std::vector<const void*>{mTalk.GetObject(), mVoice.GetObject()}));
    // No dialog is running: no dialog instance id.
    EXPECT_EQ(mController->GetObjData<DialogInstanceID>(Symbol("dialog_instance"), false), nullptr);
    Subtitle* first = LastSubtitle();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(SubtitleOf(mController.get(), first), first);
    EXPECT_EQ(first->mSequenceDescription, String("talk.chore"));

    // A second line in the same frame: its own subtitle under its own name; a dialog's instance id is attached.
    LineChoreInst::spCurrentDialogInstanceID = [] { return 7; };
    Ptr<PlaybackController> second = NewController();
    mResource.mFlags.mFlags = 0x100 | 0x200;
    ASSERT_EQ(Add(mLine, second.get()), eMetaOpResultSuccess);
    Subtitle* other = LastSubtitle();
    EXPECT_NE(other, first);
    EXPECT_EQ(SubtitleOf(second.get(), other), other);
    EXPECT_EQ(SubtitleOf(second.get(), first), nullptr);
    EXPECT_EQ(other->mSequenceFlags, Subtitle::eSequenceBegin | Subtitle::eSequenceEnd);
    DialogInstanceID* id = second->GetObjData<DialogInstanceID>(Symbol("dialog_instance"), false);
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(id->mID, 7);
}

TEST_F(LineChoreInstTest, WhatEachLineAndResourceAdds) {
    struct Case {
        const char* what;
        uint32_t resourceFlags;
        uint32_t lineFlags;
        bool withVoice;
        bool mouth;
        bool voice;
    };
    const Case cases[] = {
        {"plain", 0, 0, true, true, true},
        {"resource 0x400: voice and subtitle only", 0x400, 0, true, false, true},
        {"resource 0x2: voice and subtitle only", 0x2, 0, true, false, true},
        {"silent: no voice", 0, LanguageRes::eIsSilent, true, true, false},
        {"no voice at all", 0, 0, false, true, false},
    };
    for (const Case& c : cases) {
        gLineAdded.clear();
        mResource.mFlags.mFlags = c.resourceFlags;
        mLine.mFlags.mFlags = c.lineFlags;
        mLine.mhVoiceData = c.withVoice ? mVoice : Handle<SoundData>();
        Ptr<PlaybackController> controller = NewController();
        ASSERT_EQ(Add(mLine, controller.get()), eMetaOpResultSuccess) << c.what;
        std::vector<const void*> expected;
        if (c.mouth) expected.push_back(mTalk.GetObject());
        if (c.voice) expected.push_back(mVoice.GetObject());
        EXPECT_EQ(gLineAdded, expected) << c.what;
        EXPECT_EQ(controller->mPriority, 10000) << c.what;
        EXPECT_NE(controller->mFlags.mFlags & 0x2000, 0) << c.what;
    }
}

TEST_F(LineChoreInstTest, MissingPiecesAnswerNotHandledAndLeaveTheControllerAlone) {
    mLine.mIDAlias = LanguageRes::ConstructID(5, 9, 77);  // held by no database
    EXPECT_EQ(Add(mLine, mController.get()), eMetaOpResultNotHandled);
    EXPECT_EQ(mController->mPriority, 0);
    EXPECT_EQ(mController->mFlags.mFlags & 0x2000, 0);
    mLine.mIDAlias = 0;
    EXPECT_EQ(Add(mLine, nullptr), eMetaOpResultNotHandled);

    LanguageResource legacy;
    EXPECT_EQ(Add(legacy, nullptr), eMetaOpResultNotHandled);
    EXPECT_TRUE(gLineAdded.empty());
}

TEST_F(LineChoreInstTest, TheMouthGoesToLipSync2OrToTheChoreWithTheBaseAnimation) {
    const Handle<Animation> base = CachedAnimation("base.anm");
    PropertySet::ResolveParent(mKind)->SetKeyValue<AnimOrChore>(Symbol("Phoneme Base Animation"), Mouth(base));

    // Off: the animation and the base animation join the chore.
    ASSERT_EQ(Add(mLine, mController.get()), eMetaOpResultSuccess);
    EXPECT_EQ(gLineAdded, (std::vector<const void*>{mTalk.GetObject(), base.GetObject(), mVoice.GetObject()}));
    EXPECT_TRUE(gPhonemeAnimations.empty());

    // On, without a talk animation: the agent's lip sync takes the animation, no base animation.
    gLipSyncOn = true;
    gLineAdded.clear();
    ASSERT_EQ(Add(mLine, NewController().get()), eMetaOpResultSuccess);
    EXPECT_EQ(gPhonemeAnimations, (std::vector<const void*>{mTalk.GetObject()}));
    EXPECT_EQ(gLineAdded, (std::vector<const void*>{mVoice.GetObject()}));

    // On, and the agent has no lip-sync attachment: no mouth at all.
    gHasLipSyncAttachment = false;
    gLineAdded.clear();
    gPhonemeAnimations.clear();
    ASSERT_EQ(Add(mLine, NewController().get()), eMetaOpResultSuccess);
    EXPECT_TRUE(gPhonemeAnimations.empty());
    EXPECT_EQ(gLineAdded, (std::vector<const void*>{mVoice.GetObject()}));
}

TEST_F(LineChoreInstTest, AMumbleMouthComesFromTheAgentPropertiesTrackAtTheBlocksStart) {
    mLine.mhAnimation = Handle<Animation>();  // the line's own animation does not load
    mLine.mhVoiceData = Handle<SoundData>();
    const Handle<Animation> a = CachedAnimation("a.anm"), b = CachedAnimation("b.anm"), c = CachedAnimation("c.anm");
    auto* mumble = new KeyframedValue<AnimOrChore>();
    mumble->mName = Symbol("Mumble Mouth Animation");
    for (const auto& [time, mouth] : {std::pair{1.0f, a}, std::pair{2.0f, b}, std::pair{2.0f, c}}) {
        auto* sample = mumble->mSamples.Push_Back();
        sample->mTime = time;
        sample->mValue = Mouth(mouth);
    }
    PropertiesTrack()->mValues.Push_Back(Ptr<AnimationValueInterfaceBase>(mumble));
    // The agent's own mumble mouth is not asked while the track has values.
    PropertySet::ResolveParent(mKind)->SetKeyValue<AnimOrChore>(Symbol("Mumble Mouth Animation"), Mouth(a));

    ASSERT_EQ(Add(mLine, mController.get()), eMetaOpResultSuccess);
    EXPECT_EQ(gLineAdded, (std::vector<const void*>{c.GetObject()}));

    // Two blocks: no mumble mouth from the track, and no other.
    ChoreResource::Block* block = mResource.mBlocks.Push_Back();
    block->mStartTime = 5.0f;
    gLineAdded.clear();
    ASSERT_EQ(Add(mLine, NewController().get()), eMetaOpResultSuccess);
    EXPECT_TRUE(gLineAdded.empty());
}

TEST_F(LineChoreInstTest, AStyleIdleChoosesTheStyleGuidesMumbleMouth) {
    mLine.mhAnimation = Handle<Animation>();
    mLine.mhVoiceData = Handle<SoundData>();
    const Handle<Animation> own = CachedAnimation("own.anm");
    gStyleMouth = CachedAnimation("styled.anm");
    PropertySet::ResolveParent(mKind)->SetKeyValue<AnimOrChore>(Symbol("Mumble Mouth Animation"), Mouth(own));
    auto* style = new KeyframedValue<String>();
    style->mName = Symbol("Style Idle");
    for (const auto& [time, name] : {std::pair{1.0f, "A"}, std::pair{2.0f, "B"}, std::pair{2.0f, "C"}}) {
        auto* sample = style->mSamples.Push_Back();
        sample->mTime = time;
        sample->mValue = String(name);
    }
    PropertiesTrack()->mValues.Push_Back(Ptr<AnimationValueInterfaceBase>(style));

    // Without style guides the agent's own mumble mouth plays.
    ASSERT_EQ(Add(mLine, mController.get()), eMetaOpResultSuccess);
    EXPECT_EQ(gLineAdded, (std::vector<const void*>{own.GetObject()}));

    LineChoreInst::spStyleGuideMumbleMouth = [](Agent*, const String& paletteClass, AnimOrChore& mouth) {
        gStyleClasses.push_back(paletteClass.c_str());
        if (paletteClass == String("B")) mouth.mhAnim = gStyleMouth;
        return true;
    };
    gLineAdded.clear();
    ASSERT_EQ(Add(mLine, NewController().get()), eMetaOpResultSuccess);
    EXPECT_EQ(gStyleClasses, (std::vector<std::string>{"B"}));
    EXPECT_EQ(gLineAdded, (std::vector<const void*>{gStyleMouth.GetObject()}));
}

TEST_F(LineChoreInstTest, LegacyLinesRaiseTheControllerAndASilentOneAddsNothing) {
    LanguageResource legacy;
    legacy.mResSymbol = LanguageResource::ResourceName(12);
    legacy.mhAnimation = mTalk;
    legacy.mhVoiceData = mVoice;
    LineChoreInst::spCurrentLegacyDialogInstanceID = [] { return 3; };
    ASSERT_EQ(Add(legacy, mController.get()), eMetaOpResultSuccess);
    EXPECT_EQ(mController->mPriority, 10000);
    EXPECT_NE(mController->mFlags.mFlags & 0x2000, 0);
    EXPECT_EQ(gLineAdded, (std::vector<const void*>{mTalk.GetObject(), mVoice.GetObject()}));
    ASSERT_NE(mController->GetObjData<DialogInstanceID>(Symbol("dialog_instance"), false), nullptr);
    EXPECT_EQ(SubtitleOf(mController.get(), LastSubtitle()), LastSubtitle());

    legacy.mFlags.mFlags = LanguageResource::eIsSilent;
    gLineAdded.clear();
    Ptr<PlaybackController> silent = NewController();
    ASSERT_EQ(Add(legacy, silent.get()), eMetaOpResultSuccess);
    EXPECT_TRUE(gLineAdded.empty());
    EXPECT_EQ(silent->mPriority, 10000);
}

}  // namespace

namespace {

// A speaker's line plays the speaker's dialog event instead of the line's sound file; in 3D with an empty 3D
// event, the plain one.
TEST_F(LineChoreInstTest, ASpeakersLinePlaysItsDialogEvent) {
    Handle<PropertySet> speaker = Cached(SoundEventData::kVoiceSpeakerPropName);
    mKind.GetObject()->AddParent(speaker);
    mKind.GetObject()->SetKeyValue(SoundEventData::kDialogEventKey, SoundEventName<2>(Symbol("{hero-voice}")));
    mKind.GetObject()->SetKeyValue(SoundEventData::k3dDialogEventKey, SoundEventName<2>());
    mResource.mResourceProperties.SetKeyValue<bool>(SoundData::sIs3d, true);
    ASSERT_EQ(Add(mLine, mController.get()), eMetaOpResultSuccess);
    const Handle<SoundEventData> event = SoundEventData::GetOrCreateHandleInCache(Symbol("{hero-voice}"));
    EXPECT_EQ(gLineAdded, (std::vector<const void*>{mTalk.GetObject(), event.GetObject()}));
}

// The chore records of the three assets: a localized line's sound file plays as a language line on the
// agent's bus (no event system here) and streams above 10 seconds; an event carries the line's voice and id;
// a snapshot stops at its block's end; another object's sound file is a plain sound.
TEST_F(LineChoreInstTest, ChoreRecordsOfTheSoundAssets) {
    const MetaClassDescription* lineType = MetaClassDescription_Typed<LanguageRes>::GetMetaClassDescription();
    // Line records live in their database: the cache neither makes nor frees them.
    mLine.mID = 41;
    HandleBase lineHandle = HandleObjectInfoCache::smSingleton->AddCachedObject(ResourceAddress(Symbol("41.lang")), &mLine, lineType);
    SoundData located(Symbol("hello.wav"), Ptr<ResourceConcreteLocation>());
    SoundEventData event(Symbol("{e}"), Symbol("{e}"));
    SoundEventSnapshotData snapshot(Symbol("{s}"), Symbol("{s}"));
    struct Case {
        const char* mWhat;
        SoundAssetHooks::AssetKind mKind;
        void* mpObject;
        bool mLineObject;
        float mLength;
        bool mPlays;
        bool mLanguage;
        const char* mBus;
        const char* mDialogFile;
        uint32_t mLineId;
        bool mStopAtEnd;
    };
    for (const Case& t : {Case{"line's event", SoundAssetHooks::eSoundEventData, &event, true, 3.0f, true, true, "", "hello.wav", 41, false},
                          Case{"snapshot", SoundAssetHooks::eSoundEventSnapshotData, &snapshot, false, 3.0f, true, false, "", "", 0, true},
                          Case{"event of another object", SoundAssetHooks::eSoundEventData, &event, false, 3.0f, true, false, "", "", 0, false},
                          Case{"sound file without a location", SoundAssetHooks::eSoundData, &located, true, 12.0f, false, true, "Hero", "", 0, false}}) {
        mResource.mhObject = t.mLineObject ? lineHandle : HandleBase();
        mController->SetLength(t.mLength);
        Meta::AddToChoreInstInfo info;
        info.mpChoreAgentInst = mAgentInst.get();
        info.mpChoreResource = &mResource;
        info.mpController = mController.get();
        SoundSystemInternal::SoundPlaybackSchedulerData record;
        EXPECT_EQ(SoundAssetPlay::MakeChoreRecord(t.mKind, t.mpObject, mVoice.GetHandleObjectInfo(), info, record), t.mPlays) << t.mWhat;
        EXPECT_EQ(record.mbLanguageLine, t.mLanguage) << t.mWhat;
        EXPECT_EQ(record.mBus, *t.mBus != '\0' ? Symbol(t.mBus) : Symbol()) << t.mWhat;
        EXPECT_EQ(record.mDialogFileName, *t.mDialogFile != '\0' ? Symbol(t.mDialogFile) : Symbol()) << t.mWhat;
        EXPECT_EQ(record.mLanguageResourceId, t.mLineId) << t.mWhat;
        EXPECT_EQ(record.mbStopAtBlockEnd, t.mStopAtEnd) << t.mWhat;
        EXPECT_EQ(record.mTriggers.size(), 1u) << t.mWhat;
    }
    mResource.mhObject = HandleBase();
}

}  // namespace
