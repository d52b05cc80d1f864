// What the placement code (look-at, eyes) asks of chores: a chore instance's agent-name remap, the binding a
// played look-at or eyes resource reads from the record its chore hands to operation 3, and the look-at's axis
// chores.
#include <new>

#include "animation/AnimOrChore.h"
#include "animation/PlaybackController.h"
#include "chore/Chore.h"
#include "chore/ChoreInst.h"
#include "chore/ChoreResource.h"
#include "foundation/memory/StaticOrder.h"
#include "reflection/ObjData.h"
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

    void GetResourcePlayback(void* choreResource, int& priority, bool& noPose) override {
        priority = 0;
        noPose = false;
        if (choreResource == nullptr) return;
        auto* resource = static_cast<ChoreResource*>(choreResource);
        priority = resource->mPriority;
        noPose = resource->mbNoPose;
    }

    ChoreAgentInst* InstantiateAxisChore(const AnimOrChore& reference, PlaybackController* controller, Agent* host,
                                         void* bindingInst, void* choreResource,
                                         void (*addValue)(void*, AnimationValueInterfaceBase*),
                                         void* context) override {
        Chore* chore = reference.mhChore.GetObject();
        if (chore == nullptr || controller == nullptr) return nullptr;
        auto* inst = new (std::nothrow) ChoreInst();
        if (inst == nullptr) return nullptr;
        controller->AddObjData<ChoreInst>(inst, Symbol());
        inst->mpChore = chore;
        inst->SetChore(reference.mhChore);
        inst->SetController(Ptr<PlaybackController>(controller));

        String agentName = host != nullptr ? host->GetName() : String("default");
        // The chore's own names of the agents the look-at's chore plays under other names.
        auto* resource = static_cast<ChoreResource*>(choreResource);
        auto* remap = resource != nullptr ? resource->mResourceProperties.GetKeyValuePtr<Map<String, String>>(
                                                Chore::kPropertyKeyAgentNameRemap)
                                          : nullptr;
        auto* outer = static_cast<ChoreInst*>(bindingInst);
        Map<String, String> names;
        if (remap != nullptr || outer != nullptr) {
            for (int i = 0; i < chore->GetNumAgents(); ++i) {
                const String& own = chore->GetAgent(i)->mAgentName;
                String mapped = own;
                if (remap != nullptr) {
                    auto found = remap->find(own);
                    if (found != remap->end()) mapped = found->second;
                }
                if (outer != nullptr) mapped = outer->GetRemappedAgentName(mapped, true);
                if (!mapped.IsEquivalentTo(own)) names[mapped] = own;
            }
        }
        auto found = names.find(agentName);
        if (found != names.end() && found->second != agentName) agentName = found->second;

        int index = chore->FindAgent(Symbol(agentName));
        if (index < 0 && agentName != String("default")) index = chore->FindAgent(Symbol("default"));
        if (index < 0) return nullptr;
        // The agent instance takes the host's own name; the map above only chose the chore agent.
        Ptr<ChoreAgentInst> agentInst = inst->BuildAgentInst(chore->GetAgent(index), Ptr<Agent>(host), nullptr, false);
        if (!agentInst) return nullptr;
        const DCArray<Ptr<AnimationValueInterfaceBase>>& values = agentInst->mAnimation.mValues;
        for (int i = 0; i < values.GetSize(); ++i) {
            AnimationValueInterfaceBase* value = values[i].get();
            if (value != nullptr && value->GetType() == AnimationValueInterfaceBase::eTypeSkeletonPose && addValue != nullptr)
                addValue(context, value);
        }
        return agentInst.get();
    }

    void SetAgentInstTime(ChoreAgentInst* agentInst, float time) override {
        if (agentInst != nullptr) agentInst->SetCurrentTime(time, false);
    }
};

ChorePlacementHooks sChorePlacementHooks;

VH_STATIC_GROUP(27) StaticStep sInstallChorePlacementHooks([] { PlacementHooks::spChore = &sChorePlacementHooks; });

}  // namespace
