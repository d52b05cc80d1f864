#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../stream/SerializationTestSupport.h"
#include "containers/Map.h"
#include "reflection/MetaDescribe.h"
#include "resource/preload/PreloadPackage.h"
#include "resource/PreloadTimer.h"

namespace {

using serialization_test::ReadObject;
using serialization_test::WriteObject;
using Dialog = PreloadPackage::RuntimeDataDialog;

struct PreloadTestMesh {
    static constexpr char kMetaTypeName[] = "PreloadTestMesh";
    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        MetaDescribe<PreloadTestMesh>(d, {.mClassFlags = eClassFlagVideoMemory});
    }
};
struct PreloadTestSound {
    static constexpr char kMetaTypeName[] = "PreloadTestSound";
};

uint64_t MeshHash() {
    return MetaClassDescription_Typed<PreloadTestMesh>::GetMetaClassDescription()->mHash;
}
uint64_t SoundHash() {
    return MetaClassDescription_Typed<PreloadTestSound>::GetMetaClassDescription()->mHash;
}
constexpr uint64_t kUnknownHash = 0x1234567887654321ull;

// What the load service was handed, batch by batch.
struct Submitted {
    PreloadTimer* mpTimer;
    float mBaseTime;
    std::vector<PreloadPackage::Request> mRequests;
    bool mbWaited = false;
};
std::vector<Submitted> gSubmitted;
PreloadTimer* gpBottomScene = nullptr;

class PreloadPackageTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Meta::MetaSerialize_InitializeIntrinsicsAsync();
        serialization_test::EnsureHeaps();
    }
    void SetUp() override {
        gSubmitted.clear();
        gpBottomScene = nullptr;
        Dialog::sPreloadedStartNodeCache.clear();
        PreloadPackage::gEnableSkippingRenderResources = true;
        PreloadPackage::Services services;
        services.mpSubmitBatch = [](PreloadPackage::Batch& batch) {
            gSubmitted.push_back({batch.mpTimer.get(), batch.mBaseTime, batch.mRequests});
        };
        services.mpWaitBatch = [](PreloadPackage::Batch&) { gSubmitted.back().mbWaited = true; };
        services.mpBottomScenePreloadTimer = [] { return gpBottomScene; };
        PreloadPackage::SetServices(services);
    }
    void TearDown() override {
        PreloadPackage::SetServices({});
        Dialog::sPreloadedStartNodeCache.clear();
        PreloadPackage::gEnableSkippingRenderResources = true;
    }

    static std::vector<Symbol> Names(const Submitted& batch) {
        std::vector<Symbol> names;
        for (const auto& request : batch.mRequests) names.push_back(request.mAddress.mName);
        return names;
    }
    static std::vector<Symbol> Symbols(std::initializer_list<const char*> texts) {
        std::vector<Symbol> symbols;
        for (const char* text : texts) symbols.emplace_back(text);
        return symbols;
    }
    static PreloadPackage::ResourceKey Key(const char* name, uint64_t hash) {
        PreloadPackage::ResourceKey key;
        key.mResourceName = Symbol(name);
        key.mMetaClassDescriptionCrc = hash;
        return key;
    }
    // A node's resource list: {name, earliest, latest}.
    struct Seen {
        const char* mpName;
        float mEarliest;
        float mLatest;
    };
    static void AddList(Dialog& dialog, const char* node, std::vector<Seen> resources) {
        Dialog::DlgObjIdAndResourceVector* entry = dialog.mDialogResourceVectors.Push_Back();
        entry->mID = DlgObjID(Symbol(node));
        for (const Seen& seen : resources) {
            Dialog::DialogResourceInfo* info = entry->mVector.Push_Back();
            info->mResourceKey = Key(seen.mpName, SoundHash());
            info->mResourceSeenTimes.mfEarliest = seen.mEarliest;
            info->mResourceSeenTimes.mfLatest = seen.mLatest;
        }
    }
    static void AddOffset(Dialog& dialog, const char* start, const char* chain, float startTime,
                          float minDuration) {
        Dialog::DlgObjIdAndStartNodeOffset* offset = dialog.mStartNodeOffsets.Push_Back();
        offset->mID = DlgObjID(Symbol(start));
        offset->mOffset.mStartNodeChain = DlgObjID(Symbol(chain));
        offset->mOffset.fStartTimeSeconds = startTime;
        offset->mOffset.mfMinDurationToPreload = minDuration;
    }
};

}  // namespace

// Maps keyed by resource order their keys by the resource name alone: keys that differ only in the type hash
// are one key.
TEST(PreloadResourceKey, MapsKeyByTheResourceNameAlone) {
    Map<PreloadPackage::ResourceKey, PreloadPackage::ResourceSeenTimes> seen;
    PreloadPackage::ResourceKey scene{Symbol("town.scene"), 1};
    PreloadPackage::ResourceKey sameName{Symbol("town.scene"), 2};
    PreloadPackage::ResourceKey other{Symbol("hall.scene"), 1};
    seen[scene].mfEarliest = 1.0f;
    seen[sameName].mfLatest = 2.0f;
    seen[other].mfEarliest = 3.0f;
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[scene].mfEarliest, 1.0f);
    EXPECT_EQ(seen[scene].mfLatest, 2.0f);
}

TEST_F(PreloadPackageTest, DefaultDialogWritesTheExpectedBytes) {
    Dialog dialog;
    const std::vector<uint8_t> expected = {
        0x35, 0x56, 0x53, 0x4d, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x01, 0x00, 0x00, 0x00, 0xca, 0x49, 0x5a, 0x0e, 0xe5, 0x35, 0xcb, 0x85, 0x9d, 0x69, 0xe7, 0x30,
        0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(WriteObject(dialog), expected);
    // The name is not stored.
    dialog.mName = "intro.preloadpackagertd";
    EXPECT_EQ(WriteObject(dialog), expected);
}

TEST_F(PreloadPackageTest, FilledDialogReadsBackInStoredOrderWithoutItsName) {
    Dialog written;
    AddList(written, "node", {{"late.wav", 4.0f, 5.0f}, {"early.wav", 1.0f, 2.0f}});  // out of order
    written.mDialogResourceVectors[0].mVector[1].mResourceSeenTimes.mAdditionalScenes.insert(Symbol("Other"));
    AddOffset(written, "start", "node", 1.5f, 2.5f);
    String name("intro.preloadpackagertd");
    ASSERT_EQ(PerformMetaOperation(&written, MetaClassDescription_Typed<Dialog>::GetMetaClassDescription(),
                                   nullptr, eMetaOpSetObjectName, nullptr, &name),
              eMetaOpResultSuccess);
    EXPECT_EQ(written.mName, name);
    written.mRefCount = 3;
    EXPECT_EQ(Dialog(written).mRefCount, 0);

    std::vector<uint8_t> bytes = WriteObject(written);
    Dialog read;
    ASSERT_EQ(ReadObject(bytes, read), eMetaOpResultSuccess);
    EXPECT_TRUE(read.mName.empty());
    ASSERT_EQ(read.mDialogResourceVectors.GetSize(), 1);
    const Dialog::DlgObjIdAndResourceVector& entry = read.mDialogResourceVectors[0];
    EXPECT_EQ(entry.mID, DlgObjID(Symbol("node")));
    ASSERT_EQ(entry.mVector.GetSize(), 2);
    EXPECT_EQ(entry.mVector[0].mResourceKey.mResourceName, Symbol("late.wav"));
    EXPECT_EQ(entry.mVector[0].mResourceKey.mMetaClassDescriptionCrc, SoundHash());
    EXPECT_EQ(entry.mVector[0].mResourceSeenTimes.mfLatest, 5.0f);
    EXPECT_EQ(entry.mVector[1].mResourceSeenTimes.mfEarliest, 1.0f);
    EXPECT_EQ(entry.mVector[1].mResourceSeenTimes.mAdditionalScenes.count(Symbol("Other")), 1u);
    ASSERT_EQ(read.mStartNodeOffsets.GetSize(), 1);
    EXPECT_EQ(read.mStartNodeOffsets[0].mID, DlgObjID(Symbol("start")));
    EXPECT_EQ(read.mStartNodeOffsets[0].mOffset.mStartNodeChain, DlgObjID(Symbol("node")));
    EXPECT_EQ(read.mStartNodeOffsets[0].mOffset.fStartTimeSeconds, 1.5f);
    EXPECT_EQ(read.mStartNodeOffsets[0].mOffset.mfMinDurationToPreload, 2.5f);
}

TEST_F(PreloadPackageTest, ScenePreloadSkipsUnknownTypesAndRenderResourcesOnlyWhenBothSwitchesAreOn) {
    PreloadPackage::RuntimeDataScene scene;
    scene.mResources.Push_Back(Key("a.wav", SoundHash()));
    scene.mResources.Push_Back(Key("gone.dat", kUnknownHash));
    scene.mResources.Push_Back(Key("b.mesh", MeshHash()));
    struct Case {
        bool mEnabled, mAsked;
        std::vector<Symbol> mExpected;
    };
    const Case cases[] = {{true, true, Symbols({"a.wav"})},
                          {false, true, Symbols({"a.wav", "b.mesh"})},
                          {true, false, Symbols({"a.wav", "b.mesh"})}};
    for (const Case& c : cases) {
        gSubmitted.clear();
        PreloadPackage::gEnableSkippingRenderResources = c.mEnabled;
        scene.PreloadScene(0.5f, 3, true, false, c.mAsked);
        ASSERT_EQ(gSubmitted.size(), 1u);
        EXPECT_EQ(Names(gSubmitted[0]), c.mExpected) << c.mEnabled << c.mAsked;
        EXPECT_FALSE(gSubmitted[0].mbWaited);
        for (const auto& request : gSubmitted[0].mRequests) {
            EXPECT_EQ(request.mPriority, -1);
            EXPECT_EQ(request.mDelay, 0.5f);
            EXPECT_EQ(request.mDeadline, -1.0f);
            EXPECT_EQ(request.mBatchOffset, 3);
        }
    }
}

TEST_F(PreloadPackageTest, WaitingScenePreloadWaitsEvenForAnEmptyBatch) {
    PreloadPackage::RuntimeDataScene scene;
    scene.mResources.Push_Back(Key("gone.dat", kUnknownHash));
    scene.PreloadScene(0.0f, 0, false, true, false);
    ASSERT_EQ(gSubmitted.size(), 1u);
    EXPECT_TRUE(gSubmitted[0].mRequests.empty());
    EXPECT_TRUE(gSubmitted[0].mbWaited);
}

TEST_F(PreloadPackageTest, StartNodeWithItsOwnListLoadsFromItsStartWithinTheWindow) {
    Dialog dialog;
    AddList(dialog, "start", {{"a.wav", 0.0f, 1.0f}, {"b.wav", 2.0f, 3.0f}, {"c.wav", 6.0f, 7.0f}});
    AddOffset(dialog, "start", "elsewhere", 5.0f, 1.0f);  // only its extra second of window counts
    dialog.PreloadDialogStartNode(DlgObjID(Symbol("start")), 0.25f, 4.0f, 2, false, false, false);
    ASSERT_EQ(gSubmitted.size(), 1u);
    EXPECT_EQ(Names(gSubmitted[0]), Symbols({"a.wav", "b.wav"}));  // 6 > 0 + 4 + 1
    EXPECT_EQ(gSubmitted[0].mRequests[1].mDelay, 2.25f);
    EXPECT_EQ(gSubmitted[0].mRequests[1].mPriority, -1);
    EXPECT_EQ(gSubmitted[0].mRequests[1].mDeadline, -1.0f);
    EXPECT_EQ(gSubmitted[0].mRequests[1].mBatchOffset, 2);

    // A window of 0 has no limit.
    Dialog::sPreloadedStartNodeCache.clear();
    dialog.PreloadDialogStartNode(DlgObjID(Symbol("start")), 0.0f, -1.0f, 0, false, false, false);
    EXPECT_EQ(Names(gSubmitted.back()), Symbols({"a.wav", "b.wav", "c.wav"}));
}

TEST_F(PreloadPackageTest, StartNodeWithoutAListIsServedFromTheChainAtItsOffset) {
    Dialog dialog;
    AddList(dialog, "chain",
            {{"a.wav", 0.0f, 9.0f}, {"b.wav", 1.0f, 1.5f}, {"c.wav", 3.0f, 4.0f}, {"d.wav", 5.0f, 6.0f}});
    AddOffset(dialog, "start", "chain", 2.0f, 0.0f);
    dialog.PreloadDialogStartNode(DlgObjID(Symbol("start")), 0.0f, 0.0f, 0, false, false, true);
    ASSERT_EQ(gSubmitted.size(), 1u);
    // Begins at the first resource used at or after 2 s (a.wav, still in use, is before that point).
    EXPECT_EQ(Names(gSubmitted[0]), Symbols({"c.wav", "d.wav"}));
    EXPECT_EQ(gSubmitted[0].mRequests[0].mDelay, 1.0f);
    EXPECT_EQ(gSubmitted[0].mRequests[0].mDeadline, 2.0f);
    EXPECT_EQ(gSubmitted[0].mRequests[0].mPriority, 0);

    // Waiting starts at the front of the list; resources no longer in use at 2 s are still left out.
    Dialog::sPreloadedStartNodeCache.clear();
    dialog.PreloadDialogStartNode(DlgObjID(Symbol("start")), 0.0f, 0.0f, 0, false, true, false);
    EXPECT_EQ(Names(gSubmitted.back()), Symbols({"a.wav", "c.wav", "d.wav"}));
    EXPECT_EQ(gSubmitted.back().mRequests[0].mDelay, 0.0f);  // never negative
    EXPECT_TRUE(gSubmitted.back().mbWaited);
}

TEST_F(PreloadPackageTest, RecentStartNodesAreNotPreloadedAgainUntilFiveOthersWere) {
    Dialog dialog;
    const char* nodes[] = {"n0", "n1", "n2", "n3", "n4", "n5"};
    for (const char* node : nodes) AddList(dialog, node, {{"a.wav", 0.0f, 1.0f}});
    dialog.PreloadDialogStartNode(DlgObjID(Symbol("n0")), 0.0f, 0.0f, 0, false, false, false);
    dialog.PreloadDialogStartNode(DlgObjID(Symbol("n0")), 0.0f, 0.0f, 0, false, false, false);
    EXPECT_EQ(gSubmitted.size(), 1u);
    for (int i = 1; i <= 5; ++i)
        dialog.PreloadDialogStartNode(DlgObjID(Symbol(nodes[i])), 0.0f, 0.0f, 0, false, false, false);
    EXPECT_EQ(gSubmitted.size(), 6u);
    // A node without any list does nothing and does not push n0 further out.
    dialog.PreloadDialogStartNode(DlgObjID(Symbol("none")), 0.0f, 0.0f, 0, false, false, false);
    EXPECT_EQ(Dialog::sPreloadedStartNodeCache.size(), 5u);
    dialog.PreloadDialogStartNode(DlgObjID(Symbol("n0")), 0.0f, 0.0f, 0, false, false, false);
    EXPECT_EQ(gSubmitted.size(), 7u);
}

TEST_F(PreloadPackageTest, TimedRequestsCountOnTheBottomScenesClock) {
    Dialog dialog;
    AddList(dialog, "n0", {{"a.wav", 0.0f, 1.0f}});
    AddList(dialog, "n1", {{"a.wav", 0.0f, 1.0f}});
    AddList(dialog, "n2", {{"a.wav", 0.0f, 1.0f}});
    PreloadTimer sceneClock;
    sceneClock.Advance(7.0f);
    gpBottomScene = &sceneClock;
    dialog.PreloadDialogStartNode(DlgObjID(Symbol("n0")), 0.0f, 0.0f, 0, false, false, true);
    dialog.PreloadDialogStartNode(DlgObjID(Symbol("n1")), 0.0f, 0.0f, 0, false, false, false);
    gpBottomScene = nullptr;
    dialog.PreloadDialogStartNode(DlgObjID(Symbol("n2")), 0.0f, 0.0f, 0, false, false, true);
    ASSERT_EQ(gSubmitted.size(), 3u);
    EXPECT_EQ(gSubmitted[0].mpTimer, &sceneClock);
    EXPECT_EQ(gSubmitted[0].mBaseTime, 7.0f);
    EXPECT_NE(gSubmitted[1].mpTimer, &sceneClock);  // the object cache's clock (none here)
    EXPECT_NE(gSubmitted[2].mpTimer, &sceneClock);
}
