#include "core/AgentSaveWorld.h"

#include "core/SaveLoadManager.h"
#include "foundation/math/Node.h"
#include "scene/Agent.h"
#include "scene/Scene.h"

namespace {

PropertySet* WorldSetOf(const HandleBase& handle) {
    return handle.IsEmpty() || handle.IsNotFound() ? nullptr : PropertySet::ResolveParent(handle);
}

class AgentSaveWorld final : public SaveGameAgentWorld {
public:
    void GetAgents(std::vector<AgentView>& agents) override {
        agents.clear();
        for (Agent* a = Agent::msAgentList.GetHead(); a != nullptr; a = LinkedList<Agent, 0>::Next(a)) {
            AgentView view;
            view.mName = a->mNameSymbol;
            if (Node* node = a->GetNode()) {
                view.mRotation = node->mLocalXform.mRot;
                view.mPosition = node->mLocalXform.mTrans;
            }
            view.mhRuntimeProps = a->mhRuntimeProps;
            Scene* scene = a->GetScene();
            view.mbInScene = scene != nullptr;
            if (scene != nullptr) {
                Scene::AgentInfo* info = scene->FindAgentInfo(a->mNameSymbol);
                view.mbSceneKnowsAgent = info != nullptr;
                view.mbSceneExcluded = (scene->mFlags.mFlags & Scene::kExcludeFromSaveGames) != 0;
                LocationInfo placed;
                if (info != nullptr && info->mAgentSceneProps.GetKeyValue<LocationInfo>(Scene::kSceneLocationInfo, placed)) {
                    view.mbHasScenePlacement = true;
                    view.mSceneRotation = placed.mInitialLocalTransform.mRot;
                    view.mScenePosition = placed.mInitialLocalTransform.mTrans;
                }
            }
            if (PropertySet* props = a->GetAgentProps()) props->GetKeyValue<bool>(Scene::kSceneTransientKey, view.mbTransient);
            LocationInfo runtimePlace;
            PropertySet* runtime = WorldSetOf(a->mhRuntimeProps);
            if (runtime != nullptr && runtime->GetKeyValue<LocationInfo>(Scene::kSceneLocationInfo, runtimePlace) &&
                !runtimePlace.mAttachmentAgent.empty()) {
                view.mbAttached = true;
                view.mAttachedToAgent = Symbol(runtimePlace.mAttachmentAgent);
                // The owning agent's own node is saved as the empty node name.
                if (runtimePlace.mAttachmentNode != view.mAttachedToAgent)
                    view.mAttachedToNode = runtimePlace.mAttachmentNode;
            }
            LocationInfo transientPlace;
            if (runtime != nullptr &&
                a->mAgentTransientProps.GetKeyValue<LocationInfo>(Scene::kSceneLocationInfo, transientPlace,
                                                                  PropertySet::eSearchOwn) &&
                Symbol(transientPlace.mAttachmentAgent) != Symbol(runtimePlace.mAttachmentAgent)) {
                view.mbUseRuntimeInitial = true;
                view.mRuntimeInitialRotation = runtimePlace.mInitialLocalTransform.mRot;
                view.mRuntimeInitialPosition = runtimePlace.mInitialLocalTransform.mTrans;
            }
            agents.push_back(view);
        }
    }

    bool ApplyPlacement(const SaveGame::AgentInfo& placement) override {
        Ptr<Agent> agent = Agent::FindAgent(placement.mAgentName);
        PropertySet* runtime = agent ? WorldSetOf(agent->mhRuntimeProps) : nullptr;
        if (runtime == nullptr) return false;
        LocationInfo info;
        if (placement.mbAttached) {
            Ptr<Agent> parent = Agent::FindAgent(placement.mAttachedToAgent);
            if (parent) info.mAttachmentAgent = parent->mName;
            info.mAttachmentNode =
                placement.mAttachedToNode.mCrc64 != 0 ? placement.mAttachedToNode : placement.mAttachedToAgent;
        }
        info.mInitialLocalTransform = Transform(placement.mQuaternion, placement.mPosition);
        runtime->SetKeyValue<LocationInfo>(Scene::kSceneLocationInfo, info);
        return true;
    }
};

}  // namespace

SaveGameAgentWorld* GetAgentSaveWorld() {
    static AgentSaveWorld sWorld;
    return &sWorld;
}
