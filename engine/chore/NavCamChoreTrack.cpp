// The chore side of a navigation camera's chore track: the agent instance whose animation the camera
// rides, built without a chore instance.
#include "animation/PlaybackController.h"
#include "chore/Chore.h"
#include "chore/ChoreInst.h"
#include "gamelogic/NavCam.h"
#include "scene/Agent.h"

namespace {

// The chore agent named like the camera agent, else the one named "default", else the first; null when
// the chore has none.
Ptr<ChoreAgent> NavCamTrackChoreAgent(const Chore& chore, const Agent* camera) {
    if (chore.GetNumAgents() == 0) return Ptr<ChoreAgent>();
    if (camera != nullptr) {
        const int own = chore.FindAgent(Symbol(camera->GetAgentName()));
        if (own >= 0) return chore.GetAgent(own);
    }
    const int fallback = chore.FindAgent(Symbol("default"));
    return chore.GetAgent(fallback >= 0 ? fallback : 0);
}

Animation* NavCamMakeChoreTrack(const Handle<Chore>& handle, const Ptr<Agent>& agent,
                                const Ptr<PlaybackController>& controller, void*& instance) {
    instance = nullptr;
    Chore* chore = handle.GetObject();
    if (chore == nullptr) return nullptr;
    Ptr<ChoreAgent> choreAgent = NavCamTrackChoreAgent(*chore, agent.get());
    if (!choreAgent) return nullptr;
    Ptr<ChoreAgentInst> made = chore->CreateAgentInstance(choreAgent, agent, controller, Ptr<ChoreInst>());
    if (!made) return nullptr;
    instance = made.get();
    return &made->mAnimation;
}

void NavCamReleaseChoreTrack(void* instance) { delete static_cast<ChoreAgentInst*>(instance); }

[[maybe_unused]] const bool sNavCamChoreHooksFilled =
    (NavCam::spMakeChoreTrack = &NavCamMakeChoreTrack, NavCam::spReleaseChoreTrack = &NavCamReleaseChoreTrack,
     ChoreInst::spResetNavCams = &NavCam::ResetNavCams, true);

}  // namespace
