#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "ActingCommandFixture.h"
#include "acting/AgentMap.h"
#include "acting/StyleGuide.h"
#include "foundation/text/CRC32.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaOperations.h"
#include "stream/MetaStream.h"

namespace {

class AgentMapTest : public ActingCommandFixture {
public:
    static uint64_t NameOf(const HandleBase& handle) { return handle.GetObjectName().mCrc64; }
};

TEST_F(AgentMapTest, AgentAndActorNamesIgnoreCaseAndTheFirstEntryInKeyOrderAnswers) {
    AgentMap map;
    Add(map, "Bob", "BOB");
    Add(map, "Ann", "bob");  // key "Ann" orders first
    EXPECT_EQ(S(map.AgentToActor("bob")), "BOB");
    EXPECT_EQ(S(map.AgentToActor("BOB")), "BOB");
    EXPECT_EQ(S(map.ActorToAgent(String("Bob"))), "Ann");
    EXPECT_EQ(S(map.ActorToAgent(Symbol("BOB"))), "Ann");
    EXPECT_EQ(S(map.AgentToActor("nobody")), "");
    EXPECT_EQ(map.FindAgentMapEntryCaseInsensitive("ANN"), &map.maAgents[String("Ann")]);
    EXPECT_EQ(map.FindAgentMapEntryCaseInsensitive("Carl"), nullptr);
    Set<String> agents;
    agents.insert(String("Zed"));
    map.GetAgents(agents);
    EXPECT_EQ(agents.size(), 3u);
}

// The map written and read back through its stored form; the read's answer.
MetaOpResult WriteAndReadAgentMap(AgentMap& map, AgentMap& read) {
    MetaStream out;
    EXPECT_TRUE(out.AttachToTempStream(ResourceAddress(), MetaStreamParams()));
    EXPECT_EQ(PerformMetaOperation(&map, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &out),
              eMetaOpResultSuccess);
    Ptr<DataStream> file = out.CloseAndDetachStream();
    MetaStream in;
    EXPECT_TRUE(in.Attach(file, eMetaStream_Read, MetaStreamParams()));
    return PerformMetaOperation(&read, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &in);
}

TEST_F(AgentMapTest, AStoredMapWhoseEntriesShareANameIsRefused) {
    struct Case {
        const char* mName;
        const char* mKeyA;
        const char* mNameA;
        const char* mKeyB;
        const char* mNameB;
        bool mRead;
    } const cases[] = {
        {"distinct names under their own keys", "Ann", "Ann", "Bob", "Bob", true},
        {"two empty names", "x", "", "y", "", false},
        {"names equal but for case", "ann", "ann", "Ann", "Ann", false},
        {"an entry under another agent's key", "Ann", "Bob", "Carl", "Carl", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        AgentMap map;
        map.maAgents[String(c.mKeyA)].mzName = c.mNameA;
        map.maAgents[String(c.mKeyA)].mazModels.insert(String("first.d3dmesh"));
        map.maAgents[String(c.mKeyB)].mzName = c.mNameB;
        AgentMap read;
        EXPECT_EQ(WriteAndReadAgentMap(map, read) == eMetaOpResultSuccess, c.mRead);
        if (!c.mRead) {
            EXPECT_TRUE(read.maAgents.empty());
        }
    }
}

TEST_F(AgentMapTest, ContinuationLookupsEnumerateOneNamePerCall) {
    AgentMap map;
    AgentMap::AgentMapEntry& bob = Add(map, "Bob", "BOB");
    bob.mazModels.insert({String("A"), String("B")});
    bob.mazGuides.insert(String("face.style"));
    Add(map, "Ann", "").mazModels.insert(String("m"));
    bob.mazModels.insert(String("m"));

    const String a("a"), b("B"), ann("Ann"), bobName("Bob"), none("Nobody");
    EXPECT_EQ(S(map.AgentToModel("bob", nullptr)), "A");
    EXPECT_EQ(S(map.AgentToModel("bob", &a)), "B");  // models match with case ignored
    EXPECT_EQ(S(map.AgentToModel("bob", &b)), "m");
    EXPECT_EQ(S(map.AgentToModel("nobody", nullptr)), "");
    EXPECT_EQ(S(map.AgentToGuide("bob", nullptr)), "face.style");
    const String face("face.style");
    EXPECT_EQ(S(map.AgentToGuide("bob", &face)), "");

    EXPECT_EQ(S(map.ModelToAgent("M", nullptr)), "Ann");
    EXPECT_EQ(S(map.ModelToAgent("m", &ann)), "Bob");
    EXPECT_EQ(S(map.ModelToAgent("m", &bobName)), "");
    EXPECT_EQ(S(map.ModelToAgent("m", &none)), "");  // no entry to continue after
    // Guides match byte for byte.
    EXPECT_EQ(S(map.GuideToAgent("face.style", nullptr)), "Bob");
    EXPECT_EQ(S(map.GuideToAgent("Face.style", nullptr)), "");
}

TEST_F(AgentMapTest, FaceAndBodyGuidesAndIdles) {
    AgentMap map;
    AgentMap::AgentMapEntry& bob = Add(map, "Bob", "BOB");
    bob.mazGuides.insert({String("x-body.style"), String("dir/Face.old"), String("")});
    bob.mazStyleIdles.insert(
        {String("idle_a-body.prop"), String("idle_a-BODY.prop"), String("idles/idle_b.prop")});

    // "" orders first and counts as a face name; the first name without '-' after it is not reached.
    EXPECT_FALSE(map.AgentToFaceOldStyleGuide("bob").IsEmpty());
    bob.mazGuides.erase(String(""));
    const Handle<StyleGuide> face = map.AgentToFaceOldStyleGuide("BOB");
    EXPECT_EQ(NameOf(face), Symbol("Face.style").mCrc64);  // folder dropped, extension replaced
    EXPECT_EQ(NameOf(map.AgentToBodyOldStyleGuide("bob")), Symbol("x-body.style").mCrc64);
    EXPECT_TRUE(map.AgentToFaceOldStyleGuide("nobody").IsEmpty());

    // "-BODY" is case-sensitive; the first name in set order of each kind wins.
    EXPECT_EQ(NameOf(map.AgentToBodyStyleIdle("bob")), Symbol("idle_a-BODY.prop").mCrc64);
    EXPECT_EQ(NameOf(map.AgentToFaceStyleIdle("bob")), Symbol("idle_a-body.prop").mCrc64);
    bob.mazStyleIdles.erase(String("idle_a-body.prop"));
    EXPECT_EQ(NameOf(map.AgentToFaceStyleIdle("bob")), Symbol("idle_b.prop").mCrc64);

    AgentMap::AgentMapEntry& ann = Add(map, "Ann", "");
    ann.mazGuides.insert(String("only-body.style"));
    EXPECT_TRUE(map.AgentToFaceOldStyleGuide("ann").IsEmpty());
    EXPECT_TRUE(map.AgentToBodyStyleIdle("ann").IsEmpty());
}

TEST_F(AgentMapTest, TheChecksumCoversNamesActorsAndModelsOnly) {
    AgentMap map;
    EXPECT_EQ(map.GetCRC(), 0u);
    Add(map, "Bob", "BOB").mazModels.insert(String("m"));
    EXPECT_EQ(map.GetCRC(), 0xEF3F48A5u);
    Add(map, "Ann", "").mazModels.insert(String("m"));
    EXPECT_EQ(map.GetCRC(), 0x1E733B87u);
    map.MapGuideToAgent("g.style", "bob");
    map.MapStyleIdleToAgent("i.prop", "bob");
    EXPECT_EQ(map.GetCRC(), 0x1E733B87u);
    map.MapModelToAgent("n", "bob");
    EXPECT_NE(map.GetCRC(), 0x1E733B87u);
}

// The checksum is CRC32 over the names laid end to end, whatever their lengths and storage: empty, inline, at
// the inline limit, on the heap, a heap text cut back to a few bytes, several models, and more bytes than one
// feed buffer holds.
TEST_F(AgentMapTest, TheChecksumIsTheCRCOfTheNamesLaidEndToEnd) {
    AgentMap map;
    std::string expected;
    auto add = [&](const std::string& name, const String& actor, std::initializer_list<std::string> models) {
        AgentMap::AgentMapEntry& entry = Add(map, name.c_str(), "");
        entry.mzActor = actor;
        for (const std::string& model : models) entry.mazModels.insert(String(model.c_str()));
    };
    String shrunk(std::string(40, 'h').c_str());
    shrunk.resize(3);  // heap storage holding a short text
    add("A", String(""), {});
    add("B123456789abcde", String("fifteen-chars-x"), {"sixteen-chars-xx", "m"});
    add("C", shrunk, {std::string(300, 'q')});
    for (int i = 0; i < 300; ++i)
        add("D" + std::to_string(i), String(("ACTOR" + std::to_string(i)).c_str()),
            {"model" + std::to_string(i) + ".d3dmesh", std::string(i % 40, 'z')});
    add("E", String(std::string(5000, 'e').c_str()), {"last"});
    for (const auto& [key, entry] : map.maAgents) {
        expected.append(entry.mzName.c_str(), entry.mzName.size());
        expected.append(entry.mzActor.c_str(), entry.mzActor.size());
        for (const String& model : entry.mazModels) expected.append(model.c_str(), model.size());
    }
    ASSERT_GT(expected.size(), 2u * 4096u);
    EXPECT_EQ(map.GetCRC(), CRC32(0, expected.data(), static_cast<uint32_t>(expected.size())));
}

TEST_F(AgentMapTest, EditsMatchNamesButClearRemovesOnlyTheExactKey) {
    AgentMap map;
    map.MapActorToAgent("BOB", "Bob");
    map.MapModelToAgent("m", "bob");  // matches the entry "Bob"
    ASSERT_EQ(map.maAgents.size(), 1u);
    EXPECT_EQ(map.maAgents[String("Bob")].mazModels.size(), 1u);
    map.MapGuideToAgent("g.style", "Carl");  // a new entry under its own key
    EXPECT_EQ(S(map.maAgents[String("Carl")].mzName), "Carl");

    map.ClearModels("BOB");
    EXPECT_TRUE(map.maAgents[String("Bob")].mazModels.empty());
    map.ClearActor("");
    EXPECT_EQ(S(map.maAgents[String("Bob")].mzActor), "");
    map.Clear("bob");
    EXPECT_EQ(map.maAgents.size(), 2u);
    map.Clear("Bob");
    EXPECT_EQ(map.maAgents.size(), 1u);
    map.Clear("");
    EXPECT_FALSE(map.HasData());
}

TEST_F(AgentMapTest, AMovedEntryKeepsItsStringsAndEmptiesItsSets) {
    AgentMap::AgentMapEntry source;
    source.mzName = "Bob";
    source.mzActor = "BOB";
    source.mazModels.insert(String("m"));
    source.mazGuides.insert(String("g"));
    source.mazStyleIdles.insert(String("i"));
    AgentMap::AgentMapEntry copy;
    copy = source;
    AgentMap::AgentMapEntry moved;
    moved.mazModels.insert(String("old"));
    moved = std::move(source);
    EXPECT_EQ(S(source.mzName), "Bob");
    EXPECT_EQ(S(source.mzActor), "BOB");
    EXPECT_TRUE(source.mazModels.empty() && source.mazGuides.empty() && source.mazStyleIdles.empty());
    for (const AgentMap::AgentMapEntry* e : {&copy, &moved}) {
        EXPECT_EQ(S(e->mzActor), "BOB");
        EXPECT_EQ(e->mazModels.size(), 1u);
        EXPECT_EQ(S(*e->mazModels.begin()), "m");
        EXPECT_EQ(e->mazStyleIdles.size(), 1u);
    }
}

TEST_F(AgentMapTest, TheInstanceIsTheBareNameThePreferenceGives) {
    EXPECT_TRUE(AgentMap::GetInstance().IsEmpty());  // no preferences
    PropertySet prefs;
    UsePreferences(prefs);
    auto* map = new AgentMap();
    Add(*map, "Bob", "BOB");
    Cache("game.amap", map);
    {
        StyleGuideConsoleCapture console;
        EXPECT_TRUE(AgentMap::GetInstance().IsEmpty());  // no key
        for (const char* text : {"file:game.amap", "dir/game.amap", "..", ""}) {
            SCOPED_TRACE(text);
            prefs.SetKeyValue<String>(Symbol("Agent Map"), String(text));
            EXPECT_TRUE(AgentMap::GetInstance().IsEmpty());
        }
        prefs.SetKeyValue<String>(Symbol("Agent Map"), String("file:game.amap"));
        AgentMap::GetInstance();  // warned once per text; an empty text names no map and is not told
        EXPECT_EQ(console.mLines.size(), 4u);
    }
    prefs.SetKeyValue<String>(Symbol("Agent Map"), String("game.amap"));
    Handle<AgentMap> handle = AgentMap::GetInstance();
    ASSERT_NE(handle.GetObject(), nullptr);
    EXPECT_EQ(handle.GetObject(), map);
}

}  // namespace
