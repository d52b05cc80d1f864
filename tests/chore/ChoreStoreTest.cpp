#include <cstring>

#include "ChoreSupport.h"
#include "stream/SerializedVersionInfo.h"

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
namespace chore_test {

// "wave.chore" (length 3, end pause; resource "wave.anm" of priority 7 on agent "Ann") as the engine wrote it
// while the chore's members ended with mMasterCutIndex.
const uint8_t kChoreWithoutToolProps[] = {
    0x35, 0x56, 0x53, 0x4d, 0x1e, 0x01, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x0a, 0x00, 0x00, 0x00, 0x57, 0x58, 0xb6, 0x2a, 0xe5, 0x5e, 0xb0, 0x72, 0x0d, 0xcc, 0xfd, 0x74,
    0x41, 0x16, 0xd7, 0x79, 0xb9, 0x3c, 0x28, 0x84, 0xbf, 0xd6, 0x27, 0x05, 0xb6, 0x21, 0x6b, 0xd9,
    0xaa, 0x48, 0x53, 0x4f, 0xaf, 0x7d, 0xac, 0xa4, 0xb0, 0x9f, 0xd8, 0x63, 0x34, 0x02, 0x4f, 0x00,
    0xff, 0xb0, 0x39, 0xb5, 0x72, 0x45, 0x1f, 0x3b, 0x75, 0x75, 0xe0, 0x3e, 0x79, 0x0a, 0xd9, 0x97,
    0x06, 0x5d, 0x71, 0xca, 0x08, 0xfa, 0x4c, 0x77, 0xf6, 0x41, 0x5c, 0x19, 0xd2, 0x15, 0x9f, 0x6b,
    0x4f, 0xdc, 0x75, 0xcd, 0xc9, 0xbc, 0xf2, 0x21, 0x32, 0xea, 0x43, 0xb1, 0xb7, 0x2f, 0x65, 0xd6,
    0x48, 0x05, 0x59, 0x49, 0xf4, 0xc8, 0x62, 0x90, 0xe6, 0x36, 0x80, 0xe9, 0x6f, 0xe7, 0x42, 0x58,
    0x1f, 0x31, 0x92, 0x54, 0x48, 0x42, 0x56, 0x0d, 0xd2, 0xed, 0x99, 0x55, 0x12, 0x00, 0x00, 0x00,
    0x0a, 0x00, 0x00, 0x00, 0x77, 0x61, 0x76, 0x65, 0x2e, 0x63, 0x68, 0x6f, 0x72, 0x65, 0x08, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x40, 0x40, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x08, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0c, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff, 0x86, 0x00,
    0x00, 0x00, 0xb7, 0xb6, 0x71, 0x82, 0xf5, 0x0f, 0xbb, 0x44, 0x00, 0x00, 0x00, 0x00, 0x07, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0c, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x2f, 0x00, 0x00, 0x00, 0x05, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x30, 0x12, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x30, 0x31, 0x30, 0x18, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x0c, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x56, 0x00, 0x00, 0x00, 0x0b, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00,
    0x41, 0x6e, 0x6e, 0x00, 0x00, 0x00, 0x00, 0x0c, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x37, 0x00, 0x00, 0x00, 0x30, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x3f, 0x30, 0x30, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
};
constexpr uint32_t kVersionWithoutToolProps = 1962789901u;

TEST_F(ChoreStoreTest, AChoreWrittenBeforeTheToolPropertiesStillReads) {
    std::string old(reinterpret_cast<const char*>(kChoreWithoutToolProps), sizeof(kChoreWithoutToolProps));
    Chore chore;
    ASSERT_EQ(ReadObject(old, &chore, ChoreType()), eMetaOpResultSuccess);
    EXPECT_EQ(chore.mName, String("wave.chore"));
    EXPECT_EQ(chore.mFlags.mFlags, Chore::eEndPause);
    EXPECT_EQ(chore.mLength, 3.0f);
    ASSERT_EQ(chore.GetNumResources(), 1);
    EXPECT_EQ(chore.GetResource(0)->mResName, Symbol("wave.anm"));
    EXPECT_EQ(chore.GetResource(0)->mPriority, 7);
    ASSERT_EQ(chore.GetNumAgents(), 1);
    EXPECT_EQ(chore.GetAgent(0)->mAgentName, String("Ann"));
    EXPECT_FALSE(chore.mToolProps.mbHasProps);

    // Today's layout carries the tool properties (a false flag): another version, and it reads back.
    EXPECT_NE(SerializedVersionInfo::RetrieveCompiledVersionInfo(ChoreType())->mVersionCrc, kVersionWithoutToolProps);
    chore.mToolProps.mbHasProps = true;
    std::string bytes = WriteObject(&chore, ChoreType());
    EXPECT_GT(bytes.size(), old.size());
    Chore copy;
    ASSERT_EQ(ReadObject(bytes, &copy, ChoreType()), eMetaOpResultSuccess);
    EXPECT_EQ(copy.mName, String("wave.chore"));
    EXPECT_EQ(copy.GetNumResources(), 1);
    EXPECT_FALSE(copy.mToolProps.mbHasProps);
}

}  // namespace chore_test
