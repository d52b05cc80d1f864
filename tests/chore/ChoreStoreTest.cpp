#include <cstring>

#include "ChoreSupport.h"

namespace chore_test {

class ChoreStoreTest : public ChoreFixture {
protected:
    // Two agents, three resources with blocks, a keyed time curve and a property.
    static void Fill(Chore& chore) {
        chore.mName = "duel.chore";
        chore.mFlags.mFlags = Chore::eEndPause | Chore::eBackgroundFade;
        chore.mLength = 6.0f;
        chore.mExtentsMode.mVal = 2;
        for (const char* name : {"swing.anm", "step.anm", "voice.wav"}) {
            const int index = chore.AddResource(Symbol(name), nullptr, 0);
            ChoreResource* resource = chore.GetResource(index);
            resource->mPriority = 10 + index;
            resource->mResLength = 2.0f + static_cast<float>(index);
            resource->mbNoPose = index == 1;
            resource->mFlags.mFlags = index == 2 ? ChoreResource::eRelative : 0;
            for (int b = 0; b <= index; ++b) {
                ChoreResource::Block* block = resource->mBlocks.Push_Back();
                block->mStartTime = static_cast<float>(b);
                block->mEndTime = static_cast<float>(b) + 0.5f;
                block->mbLoopingBlock = b == 1;
                block->mScale = 2.0f;
            }
        }
        Ptr<KeyframedValue<float>> time = chore.GetResource(0)->CreateKeyedControllValue<float>(ChoreResource::kValueTime, 1);
        AddKeys(*time, {{0.0f, 0.0f}, {6.0f, 1.0f}});
        chore.GetResource(1)->mResourceProperties.SetKeyValue<float>(Symbol("Chore Volume"), 0.5f);
        const int ann = chore.AddAgent("Ann");
        const int bob = chore.AddAgent("Bob");
        chore.GetAgent(ann)->AddChoreResource(0);
        chore.GetAgent(ann)->AddChoreResource(2);
        chore.GetAgent(bob)->AddChoreResource(1);
        chore.GetAgent(bob)->mAttachment.mbDoAttach = true;
        chore.GetAgent(bob)->mAttachment.mAttachTo = "Ann";
    }
};

TEST_F(ChoreStoreTest, AChoreReadsBackAsItWasWritten) {
    Chore chore;
    Fill(chore);
    std::string bytes = WriteObject(&chore, ChoreType());
    ASSERT_FALSE(bytes.empty());

    Chore copy;
    ASSERT_EQ(ReadObject(bytes, &copy, ChoreType()), eMetaOpResultSuccess);
    EXPECT_EQ(copy.mName, String("duel.chore"));
    EXPECT_EQ(copy.mFlags.mFlags, Chore::eEndPause | Chore::eBackgroundFade);
    EXPECT_EQ(copy.mLength, 6.0f);
    EXPECT_EQ(copy.mExtentsMode.mVal, 2);
    ASSERT_EQ(copy.GetNumResources(), 3);
    ASSERT_EQ(copy.GetNumAgents(), 2);
    for (int i = 0; i < 3; ++i) {
        const ChoreResource* a = chore.GetResource(i);
        const ChoreResource* b = copy.GetResource(i);
        EXPECT_EQ(b->mResName, a->mResName);
        EXPECT_EQ(b->mPriority, a->mPriority);
        EXPECT_EQ(b->mResLength, a->mResLength);
        EXPECT_EQ(b->mbNoPose, a->mbNoPose);
        EXPECT_EQ(b->mFlags.mFlags, a->mFlags.mFlags);
        ASSERT_EQ(b->mBlocks.GetSize(), a->mBlocks.GetSize());
        for (int k = 0; k < a->mBlocks.GetSize(); ++k) {
            EXPECT_EQ(b->mBlocks[k].mStartTime, a->mBlocks[k].mStartTime);
            EXPECT_EQ(b->mBlocks[k].mEndTime, a->mBlocks[k].mEndTime);
            EXPECT_EQ(b->mBlocks[k].mbLoopingBlock, a->mBlocks[k].mbLoopingBlock);
            EXPECT_EQ(b->mBlocks[k].mScale, a->mBlocks[k].mScale);
        }
        EXPECT_EQ(b->mpChore, &copy);
    }
    Ptr<AnimationValueInterfaceBase> curve = copy.GetResource(0)->GetControlValue(ChoreResource::kValueTime, 1);
    ASSERT_TRUE(curve);
    ComputedValue<float> at;
    curve->ComputeValue(&at, nullptr, 3.0f, kDefaultContribution);
    EXPECT_NEAR(at.mValue, 0.5f, 1e-5f);
    float volume = 0.0f;
    EXPECT_TRUE(copy.GetResource(1)->mResourceProperties.GetKeyValue<float>(Symbol("Chore Volume"), volume));
    EXPECT_EQ(volume, 0.5f);
    EXPECT_EQ(copy.GetAgent(0)->mAgentName, String("Ann"));
    ASSERT_EQ(copy.GetAgent(0)->GetNumResources(), 2);
    EXPECT_EQ(copy.GetAgent(0)->GetResourceID(1), 2);
    EXPECT_TRUE(copy.GetAgent(1)->mAttachment.mbDoAttach);
    EXPECT_EQ(copy.GetAgent(1)->mAttachment.mAttachTo, String("Ann"));
    EXPECT_EQ(copy.GetAgent(1)->GetChore().get(), &copy);
}

// Damage that the reader must refuse with a named error, leaving an empty chore.
TEST_F(ChoreStoreTest, DamagedChoresAreRefusedWhole) {
    struct Case {
        const char* mName;
        void (*mDamage)(Chore& chore);
    };
    const Case cases[] = {
        {"an agent naming a resource the chore lacks", [](Chore& c) { c.GetAgent(0)->mResources.Push_Back(9); }},
        {"a resource count beyond the file", [](Chore& c) { c.mNumResources = 100000; }},
        {"a negative agent count", [](Chore& c) { c.mNumAgents = -3; }},
        {"a master cut naming no linked chore", [](Chore& c) { c.mMasterCutIndex = 4; }},
    };
    for (const Case& c : cases) {
        Chore chore;
        Fill(chore);
        c.mDamage(chore);
        std::string bytes = WriteObject(&chore, ChoreType());
        Chore copy;
        EXPECT_NE(ReadObject(bytes, &copy, ChoreType()), eMetaOpResultSuccess) << c.mName;
        EXPECT_EQ(copy.GetNumResources(), 0) << c.mName;
        EXPECT_EQ(copy.GetNumAgents(), 0) << c.mName;
        EXPECT_EQ(copy.mNumResources, 0) << c.mName;
    }

    // Every cut-short file is refused or read whole, never half.
    Chore chore;
    Fill(chore);
    const std::string bytes = WriteObject(&chore, ChoreType());
    for (size_t keep = 0; keep < bytes.size(); keep += 7) {
        std::string cut = bytes.substr(0, keep);
        Chore copy;
        if (ReadObject(cut, &copy, ChoreType()) != eMetaOpResultSuccess) continue;
        EXPECT_TRUE(copy.GetNumResources() == 0 || copy.GetNumResources() == 3) << keep;
    }
}

}  // namespace chore_test
