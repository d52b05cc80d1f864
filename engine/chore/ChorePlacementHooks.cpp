// What the placement code (look-at, eyes) asks of chores: a chore instance's agent-name remap, and the binding a
// played look-at or eyes resource reads from the record its chore hands to operation 3.
#include "animation/PlaybackController.h"
#include "chore/ChoreInst.h"
#include "chore/ChoreResource.h"
#include "foundation/memory/StaticOrder.h"
#include "scene/Agent.h"
#include "scene/PlacementHooks.h"
#include "scene/ProceduralLookAt.h"

namespace {

class ChorePlacementHooks final : public PlacementChoreHooks {
public:
    String GetRemappedAgentName(void* choreInst, const String& name) override {
        if (choreInst == nullptr) return name;
        return static_cast<ChoreInst*>(choreInst)->GetRemappedAgentName(name, true);
    }

    bool ReadBinding(void* addToChoreInstInfo, PlacementLookAtBinding& binding) override {
        auto* info = static_cast<Meta::AddToChoreInstInfo*>(addToChoreInstInfo);
        if (info == nullptr || info->mpChoreAgentInst == nullptr || info->mpChoreResource == nullptr ||
            info->mpController == nullptr)
            return false;
        ChoreAgentInst* agentInst = info->mpChoreAgentInst;
        binding.mpAgent = agentInst->mpAgent.get();
        binding.mpChoreInst = agentInst->mpChoreInst;
        binding.mpChoreResource = info->mpChoreResource;
        binding.mpResourceProperties = &info->mpChoreResource->mResourceProperties;
        binding.mpController = info->mpController;
        // The values go to the agent instance while the record is alive: the bindings hand them over at once.
        binding.mpAddValue = [](void* context, AnimationValueInterfaceBase* value) {
            auto* record = static_cast<Meta::AddToChoreInstInfo*>(context);
            record->mpChoreAgentInst->AddValueToChore(*record, Ptr<AnimationValueInterfaceBase>(value));
        };
        binding.mpAddValueContext = info;
        return true;
    }
};

ChorePlacementHooks sChorePlacementHooks;

VH_STATIC_GROUP(27) StaticStep sInstallChorePlacementHooks([] { PlacementHooks::spChore = &sChorePlacementHooks; });

}  // namespace
