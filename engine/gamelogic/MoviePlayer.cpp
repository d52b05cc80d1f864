#include "gamelogic/MoviePlayer.h"

#include <new>

#include "animation/PlaybackController.h"
#include "foundation/math/Node.h"
#include "foundation/memory/StaticOrder.h"
#include "reflection/Callbacks.h"
#include "reflection/MetaDescribe.h"
#include "reflection/ObjData.h"
#include "reflection/PtrBaseDescription.h"
#include "resource/ObjCacheMgr.h"
#include "scene/Agent.h"
#include "scene/AgentModules.h"

VH_STATIC_GROUP(20) constinit LinkedList<MoviePlayer, 0> MoviePlayer::smMoviePlayerList;

namespace {

template <class Arg>
void MovieBind(PropertySet* props, MoviePlayer* player, const Symbol& key, void (MoviePlayer::*setter)(Arg)) {
    props->AddCallbackBase(key, new MethodOptimizedImpl<MoviePlayer, void(Arg)>(player, setter));
}

}  // namespace

MoviePlayer::MoviePlayer(const MoviePlayer& other)
    : ListNode<MoviePlayer, 0>(other),
      mID(other.mID),
      mpAgent(other.mpAgent),
      mMovieName(other.mMovieName),
      mTextureName(other.mTextureName),
      mbLooping(other.mbLooping),
      mVolumeScale(other.mVolumeScale),
      mpSyncedController(other.mpSyncedController) {}

MoviePlayer::~MoviePlayer() {
    if (mbFollowsKeys && mpAgent) {
        if (PropertySet* props = mpAgent->GetAgentProps()) props->RemoveAllCallbacks(this, Symbol());
    }
    mpSyncedController = nullptr;
    mpAgent = nullptr;
}

void MoviePlayer::CreateModuleProps(const Ptr<ResourceConcreteLocation>& location) {
    PropertySet d;
    d.SetKeyValue<String>(kPropKeyMovieName, String());
    d.SetKeyValue<String>(kPropKeyTextureName, String());
    d.SetKeyValue<bool>(kPropKeyMovieLooping, false);
    d.SetKeyValue<bool>(kPropKeyMoviePlaying, false);
    d.SetKeyValue<float>(kPropKeyMovieVolume, 2.0f);
    AgentModules::GenerateProps(location, kMoviePlayerPropName, d);
}

void MoviePlayer::OnSetupAgent(Ptr<Agent>& agent, Handle<PropertySet>& moduleProps) {
    if (!agent || agent->GetNode() == nullptr || !AgentModules::AgentWantsModule(agent.get(), moduleProps)) return;
    auto* player = new (std::nothrow) MoviePlayer();
    if (player == nullptr) return;
    player->SetAgent(agent);
    agent->GetNode()->AddObjData(player, Symbol());
}

void MoviePlayer::SetAgent(Ptr<Agent> agent) {
    if (mbFollowsKeys && mpAgent) {
        if (PropertySet* props = mpAgent->GetAgentProps()) props->RemoveAllCallbacks(this, Symbol());
    }
    mbFollowsKeys = false;
    mpAgent = agent;
    PropertySet* props = agent ? agent->GetAgentProps() : nullptr;
    if (props == nullptr) return;
    mbFollowsKeys = true;
    MovieBind<const String&>(props, this, kPropKeyMovieName, &MoviePlayer::SetMovieName);
    MovieBind<const String&>(props, this, kPropKeyTextureName, &MoviePlayer::SetTextureName);
    MovieBind<bool>(props, this, kPropKeyMovieLooping, &MoviePlayer::SetLooping);
    MovieBind<bool>(props, this, kPropKeyMoviePlaying, &MoviePlayer::SetPlaying);
    MovieBind<float>(props, this, kPropKeyMovieVolume, &MoviePlayer::SetVolumeScale);
    props->CallAllCallbacks(this);
}

MoviePlayer* MoviePlayer::Find(const Agent* agent) {
    Node* node = agent != nullptr ? agent->GetNode() : nullptr;
    return node != nullptr ? node->GetObjData<MoviePlayer>(Symbol(), false) : nullptr;
}

void MoviePlayer::SetSyncedController(Ptr<PlaybackController> controller) { mpSyncedController = controller; }

MoviePlayer* MoviePlayer::GetMoviePlayerByID(uint16_t id) {
    for (MoviePlayer* player = smMoviePlayerList.GetHead(); player != nullptr;
         player = LinkedList<MoviePlayer, 0>::Next(player))
        if (player->mID == id) return player;
    return nullptr;
}

void MoviePlayer::UpdateMoviePlayers() {
    for (MoviePlayer* player = smMoviePlayerList.GetHead(); player != nullptr;
         player = LinkedList<MoviePlayer, 0>::Next(player))
        player->Update();
}

void MoviePlayer::NextFrameMoviePlayers() {
    for (MoviePlayer* player = smMoviePlayerList.GetHead(); player != nullptr;
         player = LinkedList<MoviePlayer, 0>::Next(player))
        player->NextFrame();
}

void MoviePlayer::PreRecoverableErrorAll() {
    for (MoviePlayer* player = smMoviePlayerList.GetHead(); player != nullptr;
         player = LinkedList<MoviePlayer, 0>::Next(player))
        player->PreRecoverableError();
}

void MoviePlayer::PostRecoverableErrorAll() {
    for (MoviePlayer* player = smMoviePlayerList.GetHead(); player != nullptr;
         player = LinkedList<MoviePlayer, 0>::Next(player))
        player->PostRecoverableError();
}

void MoviePlayer::ManageMemoryAll() {
    for (MoviePlayer* player = smMoviePlayerList.GetHead(); player != nullptr;
         player = LinkedList<MoviePlayer, 0>::Next(player))
        player->ManageMemory();
}

void MoviePlayer::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<MoviePlayer>(d, {},
                              MetaMemberSpec{"mpAgent", META_MEMBER_OFFSET(MoviePlayer, mpAgent), 0,
                                             &PtrBase_GetMetaClassDescription});
}

namespace {

[[maybe_unused]] const bool sMoviePlayerHooksFilled =
    (AgentModules::spMoviePlayerSetup = &MoviePlayer::OnSetupAgent,
     AgentModules::spMoviePlayerPropsWriter = &MoviePlayer::CreateModuleProps,
     ObjCacheMgr::spMoviePlayersManageMemory = &MoviePlayer::ManageMemoryAll, true);

}  // namespace
