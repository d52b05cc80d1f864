#include "../scene/SceneTestSupport.h"
#include "animation/PlaybackController.h"
#include "gamelogic/MoviePlayer.h"

namespace movie_player_test {

PropertySet* gMovieDefaultsTarget = nullptr;
void MovieCopyDefaults(const Ptr<ResourceConcreteLocation>&, const String&, const PropertySet& defaults) {
    if (gMovieDefaultsTarget != nullptr) *gMovieDefaultsTarget = defaults;
}

class MoviePlayerTest : public SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        mModule = ModuleSet(kMoviePlayerPropName);
        AgentModules::GeneratePropsFunction saved = AgentModules::spGenerateProps;
        AgentModules::spGenerateProps = &MovieCopyDefaults;
        gMovieDefaultsTarget = SetOf(mModule);
        MoviePlayer::CreateModuleProps(nullptr);
        gMovieDefaultsTarget = nullptr;
        AgentModules::spGenerateProps = saved;
        InitializeAgentModules();
        mRoom = MakeScene("Room");
        Handle<PropertySet> kind = Cached("screen_kind.prop");
        SetOf(kind)->AddParent(mModule);
        mScreen = mRoom->CreateAgent("Screen", kind);
    }

    Handle<PropertySet> mModule;
    Scene* mRoom = nullptr;
    Ptr<Agent> mScreen;
};

TEST_F(MoviePlayerTest, ThePlayerFollowsItsKeysButPlaysNothing) {
    MoviePlayer* player = MoviePlayer::Find(mScreen.get());
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->mpAgent.get(), mScreen.get());
    EXPECT_EQ(player->GetVolumeScale(), 2.0f);
    EXPECT_FALSE(player->IsLooping());
    EXPECT_EQ(MoviePlayer::Find(mRoom->CreateAgent("Plain", Handle<PropertySet>()).get()), nullptr);

    PropertySet* props = mScreen->GetAgentProps();
    props->SetKeyValue<float>(MoviePlayer::kPropKeyMovieVolume, 0.5f);
    props->SetKeyValue<bool>(MoviePlayer::kPropKeyMovieLooping, true);
    props->SetKeyValue<bool>(MoviePlayer::kPropKeyMoviePlaying, true);
    props->SetKeyValue<String>(MoviePlayer::kPropKeyMovieName, String("intro.bik"));
    PropertySet::UpdatePropertyChanges();
    EXPECT_EQ(player->GetVolumeScale(), 0.5f);
    EXPECT_TRUE(player->IsLooping());
    EXPECT_FALSE(player->IsPlaying());
    EXPECT_EQ(player->GetYtexture(), nullptr);
    for (int id : {0, 1, 65535}) EXPECT_EQ(MoviePlayer::GetMoviePlayerByID(static_cast<uint16_t>(id)), nullptr);

    // The synced controller is replaced and released.
    Ptr<PlaybackController> first(new PlaybackController()), second(new PlaybackController());
    player->SetSyncedController(first);
    player->SetSyncedController(second);
    EXPECT_EQ(player->GetSyncedController(), second.get());
}

}  // namespace movie_player_test
