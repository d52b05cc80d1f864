#include "ChoreSupport.h"
#include "gamelogic/MoviePlayer.h"
#include "gamelogic/NavCam.h"

namespace chore_test {

class ChoreBehaviourHooksTest : public ChoreFixture {
protected:
    void SetUp() override {
        ChoreFixture::SetUp();
        mRoom = MakeScene("Room");
    }
    // A chore with one clip resource per named agent; the clip drives a key named `key`.
    Chore* MakeChore(const char* name, std::initializer_list<const char*> agents, const char* key = "Glow") {
        Chore* chore = CachedChore(name);
        const String clipName = String(name) + ".clip";
        CachedClip(clipName.c_str(), {new TimeFloat(Symbol(key))});
        const int resource = chore->AddResource(Symbol(clipName), ClipType(), 0);
        for (const char* agent : agents) chore->GetAgent(chore->AddAgent(agent))->AddChoreResource(resource);
        chore->mLength = 2.0f;
        return chore;
    }

    Scene* mRoom = nullptr;
};

TEST_F(ChoreBehaviourHooksTest, AChoreDrivingTheMovieKeysHandsThePlayerItsTopController) {
    Agent* screen = MakeAgent(mRoom, "Screen");
    auto* player = new MoviePlayer();
    screen->GetNode()->AddObjData(player, Symbol());
    player->SetAgent(Ptr<Agent>(screen));

    Ptr<PlaybackController> glow = NewController();
    MakeChore("glow.chore", {"Screen"})->CreateInstance(1, nullptr, glow.get(), nullptr, false, true);
    EXPECT_EQ(player->GetSyncedController(), nullptr);

    for (const char* key : {"Movie name", "Movie playing"}) {
        SCOPED_TRACE(key);
        Ptr<PlaybackController> top = NewController();
        Ptr<PlaybackController> controller = NewController();
        controller->SetParent(top);
        MakeChore((std::string(key) + ".chore").c_str(), {"Screen"}, key)
            ->CreateInstance(1, nullptr, controller.get(), nullptr, false, true);
        EXPECT_EQ(player->GetSyncedController(), top.get());
    }
}

TEST_F(ChoreBehaviourHooksTest, AChoreTrackRidesTheChoreAgentNamedLikeTheCameraElseDefaultElseTheFirst) {
    Ptr<Agent> camera(MakeAgent(mRoom, "Cam"));
    struct Case {
        const char* chore;
        std::initializer_list<const char*> agents;
        const char* picked;  // null: no track
    };
    const Case kCases[] = {
        {"a.chore", {"Other", "default"}, "default"},
        {"b.chore", {"default", "Cam"}, "Cam"},
        {"c.chore", {"Other"}, "Other"},
        {"d.chore", {}, nullptr},
    };
    ASSERT_NE(NavCam::spMakeChoreTrack, nullptr);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.chore);
        MakeChore(c.chore, c.agents);
        Handle<Chore> handle;
        handle = ResourceAddress(Symbol(c.chore));
        void* instance = nullptr;
        Animation* track = NavCam::spMakeChoreTrack(handle, camera, NewController(), instance);
        if (c.picked == nullptr) {
            EXPECT_EQ(track, nullptr);
            EXPECT_EQ(instance, nullptr);
            continue;
        }
        ASSERT_NE(instance, nullptr);
        auto* agentInst = static_cast<ChoreAgentInst*>(instance);
        EXPECT_EQ(track, &agentInst->mAnimation);
        EXPECT_STREQ(agentInst->mpChoreAgent->mAgentName.c_str(), c.picked);
        NavCam::spReleaseChoreTrack(instance);
    }
}

TEST_F(ChoreBehaviourHooksTest, AChoreThatAsksForItResetsTheNavigationCamerasWhenItCompletes) {
    MakeAgent(mRoom, "Ann");
    auto* cam = new NavCam();
    cam->mbResetPending = false;
    Chore* chore = MakeChore("end.chore", {"Ann"});
    chore->mFlags.mFlags |= Chore::eResetNavCams;
    Ptr<PlaybackController> controller = NewController();
    chore->CreateInstance(1, nullptr, controller.get(), nullptr, false, true);
    controller->Play();
    controller->DoPlaybackEndAndComplete();
    EXPECT_TRUE(cam->mbResetPending);
    delete cam;
}

}  // namespace chore_test
