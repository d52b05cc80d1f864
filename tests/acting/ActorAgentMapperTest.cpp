#include <gtest/gtest.h>

#include <string>

#include "ActingCommandFixture.h"
#include "acting/ActorAgentMapper.h"
#include "reflection/MetaOperations.h"

namespace {

class ActorAgentMapperTest : public ActingCommandFixture {
public:
    static ActorAgentMapper* MakeMapper() {
        auto* mapper = new ActorAgentMapper();
        mapper->SetActorAgentMapping("BOB", "Bob_agent");
        mapper->mActionActors.insert(String("Narrator"));
        return mapper;
    }
};

TEST_F(ActorAgentMapperTest, TheMapperAnswersOwnKeysWithCaseIgnored) {
    PropertySet parent;  // outlives the mapper that inherits from it
    ActorAgentMapper mapper;
    EXPECT_EQ(mapper.mActorAgentMap.mPropertyFlags.mFlags & ActorAgentMapper::kMapSetFlag,
              ActorAgentMapper::kMapSetFlag);
    mapper.SetActorAgentMapping("BOB", "Bob_agent");
    mapper.mActionActors.insert(String("Narrator"));
    EXPECT_EQ(S(mapper.ActorToAgent("bob")), "Bob_agent");
    EXPECT_TRUE(mapper.ActorExists("Bob"));
    EXPECT_TRUE(mapper.IsActionLineActor("NARRATOR"));
    EXPECT_FALSE(mapper.IsActionLineActor("bob"));

    // Keys the set inherits are not the mapper's.
    parent.SetKeyValue<String>(Symbol("ANN"), String("Ann_agent"));
    mapper.mActorAgentMap.AddParent(parent.GetHandle());
    ASSERT_TRUE(mapper.mActorAgentMap.ExistKey(Symbol("Ann"), true));
    EXPECT_FALSE(mapper.ActorExists("Ann"));
    StyleGuideConsoleCapture console;
    EXPECT_EQ(S(mapper.ActorToAgent("Ann")), "");
    EXPECT_EQ(console.mLines.size(), 1u);

    const ActorAgentMapper copy(mapper);
    EXPECT_EQ(S(copy.ActorToAgent("BOB")), "Bob_agent");
    EXPECT_TRUE(copy.IsActionLineActor("narrator"));
}

TEST_F(ActorAgentMapperTest, TheDescriptionAnswersPanelsEditorsAndNamesWithNothing) {
    const MetaClassDescription* d = MetaClassDescription_Typed<ActorAgentMapper>::GetMetaClassDescription();
    for (int id : {eMetaOpAddToPanel, eMetaOpSetObjectName, eMetaOpOpenEditor}) {
        SCOPED_TRACE(id);
        const MetaOperation op = d->GetOperationSpecialization(id);
        ASSERT_NE(op, nullptr);
        ActorAgentMapper mapper;
        EXPECT_EQ(op(&mapper, d, nullptr, nullptr), eMetaOpResultSuccess);
    }
}

// Which of the two answers the game queries, by what the preferences name.
TEST_F(ActorAgentMapperTest, TheGameQueriesFallBackFromTheAgentMapToTheMapper) {
    struct Case {
        const char* mpName;
        bool mbMapWithEntries, mbEmptyMap, mbMapper;
        const char* mpAgent;  // for "bob"
        bool mbExists, mbNarratorActs;
        size_t mLines;  // a missing preference is told once for each of the two
    };
    const Case cases[] = {
        {"map with entries", true, false, true, "Bob_map", true, false, 0},
        {"empty map", false, true, true, "Bob_agent", true, true, 0},
        {"no map", false, false, true, "Bob_agent", true, true, 1},
        {"neither", false, false, false, "", false, false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpName);
        AgentMap* map = nullptr;
        if (c.mbMapWithEntries || c.mbEmptyMap) map = new AgentMap();
        if (c.mbMapWithEntries) Add(*map, "Bob_map", "BOB");
        mPrefs.ClearKeys(false);
        const std::string base = "case" + std::to_string(&c - cases), mapName = base + ".amap",
                          mapperName = base + ".aam";
        UseMaps(map, c.mbMapper ? MakeMapper() : nullptr, mapName.c_str(), mapperName.c_str());
        StyleGuideConsoleCapture console;
        EXPECT_EQ(S(ActorAgentMapper::GameActorToAgent("bob")), c.mpAgent);
        EXPECT_EQ(ActorAgentMapper::GameActorExists("bob"), c.mbExists);
        EXPECT_EQ(ActorAgentMapper::GameIsActionLineActor("Narrator"), c.mbNarratorActs);
        EXPECT_EQ(ActorAgentMapper::GameActorExists("bob"), c.mbExists);  // told once however often asked
        EXPECT_EQ(console.mLines.size(), c.mLines);
        Acting::Shutdown();
    }
}

TEST_F(ActorAgentMapperTest, WithoutAMapperTheGameSetIsOneEmptySetAndTheMapperNamedUnloadableWarns) {
    PropertySet* first = ActorAgentMapper::GameGetActorAgentMap();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->GetKeyMap().Empty());
    mPrefs.SetKeyValue<String>(Symbol("Actor to Agent Map"), String("missing.aam"));
    UsePreferences(mPrefs);
    EXPECT_EQ(ActorAgentMapper::GameGetActorAgentMap(), first);
    StyleGuideConsoleCapture console;
    EXPECT_FALSE(ActorAgentMapper::GameActorExists("bob"));
    EXPECT_EQ(console.mLines.size(), 2u);  // no "Agent Map", and the mapper does not load
    mPrefs.SetKeyValue<String>(Symbol("Actor to Agent Map"), String("file:game.aam"));
    EXPECT_TRUE(ActorAgentMapper::GetGameAAMap().IsEmpty());

    ActorAgentMapper* mapper = MakeMapper();
    UseMaps(nullptr, mapper);
    EXPECT_EQ(ActorAgentMapper::GameGetActorAgentMap(), &mapper->mActorAgentMap);
}

TEST_F(ActorAgentMapperTest, ABindingFindsTheFaceOrBodyGuideOfItsActorsAgent) {
    ActorAgentBinding binding;
    binding.mActorName = "bob";
    EXPECT_TRUE(binding.GetActorStyleGuide("").IsEmpty());  // no agent map
    UseBobMap();
    EXPECT_EQ(binding.GetActorStyleGuide("").GetObjectName(), Symbol("bob.style"));
    EXPECT_EQ(binding.GetActorStyleGuide("x").GetObjectName(), Symbol("bob-body.style"));
    binding.Clear();
    EXPECT_TRUE(binding.GetActorStyleGuide("").IsEmpty());
}

}  // namespace
