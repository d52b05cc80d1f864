#include <gtest/gtest.h>

#include "LipSyncFixture.h"
#include "acting/Acting.h"
#include "acting/AgentMap.h"
#include "acting/StyleGuide.h"
#include "gamelogic/choreplay/LineChoreInst.h"
#include "reflection/properties/EngineProperties.h"

namespace {

PropertySet* gHookPrefs = nullptr;

class ActingHooksTest : public lipsync_test::LipSyncFixture {
protected:
    void TearDown() override {
        EngineProperties::InstallPreferencesGetter(nullptr);
        gHookPrefs = nullptr;
        Acting::Shutdown();
        LipSyncFixture::TearDown();
    }
    template <class T>
    static void Cache(const char* name, T* object) {
        HandleObjectInfoCache::smSingleton->AddCachedObject(
            ResourceAddress(Symbol(name)), object, MetaClassDescription_Typed<T>::GetMetaClassDescription());
    }
};

TEST_F(ActingHooksTest, TheMumbleMouthIsTheDefaultGroupsOfTheClassInTheAgentsFaceGuide) {
    const auto query = LineChoreInst::spStyleGuideMumbleMouth;
    ASSERT_NE(query, nullptr);
    AnimOrChore mouth;
    EXPECT_FALSE(query(mBob, String("happy"), mouth));  // no agent map

    PropertySet prefs;
    prefs.SetKeyValue<String>(Symbol("Agent Map"), String("hooks.amap"));
    gHookPrefs = &prefs;
    EngineProperties::InstallPreferencesGetter([] { return gHookPrefs; });
    auto* map = new AgentMap();
    map->MapGuideToAgent("bob_face.style", "bob");
    map->MapGuideToAgent("bob-body.style", "bob");
    Cache("hooks.amap", map);
    EXPECT_FALSE(query(mBob, String("happy"), mouth));  // the guide does not load

    auto* guide = new StyleGuide();
    ActingPaletteClass* happy = guide->AddPaletteClass(true);
    happy->mName = "Happy";
    happy->GetDefaultActingPaletteGroup()->mMumbleMouth.mhAnim = MouthClip("mumble.anm");
    guide->AddPaletteClass(true)->mName = "Plain";
    Cache("bob_face.style", guide);
    ASSERT_TRUE(query(mBob, String("happy"), mouth));
    EXPECT_EQ(mouth.mhAnim.GetObjectName(), Symbol("mumble.anm"));
    AnimOrChore untouched;
    EXPECT_TRUE(query(mBob, String("plain"), untouched));  // a class without a mouth leaves it alone
    EXPECT_TRUE(untouched.mhAnim.IsEmpty());
    EXPECT_TRUE(query(mBob, String("missing"), untouched));
    EXPECT_TRUE(untouched.mhAnim.IsEmpty());
}

}  // namespace
