#include "scene/SkeletonAgent.h"

#include "reflection/ObjData.h"
#include "reflection/properties/PropertySet.h"
#include "scene/Agent.h"
#include "scene/AgentModules.h"
#include "scene/AnimationManager.h"
#include "scene/PlacementHooks.h"
#include "scene/Scene.h"
#include "skeleton/SkeletonInstance.h"

constinit const Symbol SkeletonAgent::kSkeletonKey("Skeleton File");

SkeletonInstance* SkeletonAgent::Find(const Agent* agent) {
    Node* node = agent != nullptr ? agent->GetNode() : nullptr;
    return node != nullptr ? node->GetObjData<SkeletonInstance>(Symbol(), false) : nullptr;
}

void SkeletonAgent::OnSetupAgent(Ptr<Agent>& agent, Handle<PropertySet>& moduleProps) {
    if (!agent || agent->GetNode() == nullptr || !AgentModules::AgentWantsModule(agent.get(), moduleProps)) return;
    PropertySet* props = agent->GetAgentProps();
    if (props == nullptr) return;
    Handle<Skeleton> skeleton;
    if (!props->GetKeyValue<Handle<Skeleton>>(kSkeletonKey, skeleton)) return;
    Skeleton::OnSetupAgent(agent.get(), agent->GetNode(), skeleton);
}

namespace {

SklNodeData* Bone(PlacementBone* bone) { return reinterpret_cast<SklNodeData*>(bone); }
PlacementBone* Opaque(SklNodeData* data) { return reinterpret_cast<PlacementBone*>(data); }
ComputedValue<SkeletonPose>* PoseOut(void* out) { return static_cast<ComputedValue<SkeletonPose>*>(out); }

// What the placement code (path values, the look-at, the eyes) asks of skeletons and of the walk animator.
class PlacementSkeleton final : public PlacementSkeletonHooks {
public:
    bool HasSkeletonInstance(Agent* agent) override { return SkeletonAgent::Find(agent) != nullptr; }
    PlacementBone* GetNode(Agent* agent, const Symbol& name) override {
        SkeletonInstance* instance = SkeletonAgent::Find(agent);
        return instance != nullptr ? Opaque(instance->GetNode(name)) : nullptr;
    }
    PlacementBone* GetAddAdditionalNode(Agent* agent, const Symbol& name, bool create) override {
        SkeletonInstance* instance = SkeletonAgent::Find(agent);
        return instance != nullptr ? Opaque(instance->GetAddAdditionalNode(name, create)) : nullptr;
    }
    Node* GetSceneNode(PlacementBone* bone) override { return bone != nullptr ? &Bone(bone)->mNode : nullptr; }
    PlacementBone* GetParentBone(PlacementBone* bone) override {
        return bone != nullptr ? Opaque(Bone(bone)->mpParent) : nullptr;
    }
    PlacementBoneData GetBoneData(PlacementBone* bone) override {
        PlacementBoneData data;
        if (bone == nullptr) return data;
        const SklNodeData* record = Bone(bone);
        data.mLocalRot = record->mLocalRot;
        data.mLocalTrans = record->mLocalTrans;
        data.mScale = record->mScale;
        data.mScaleRot = record->mScaleRot;
        return data;
    }
    int FindEntryIndex(Agent* agent, const Symbol& name) override {
        SkeletonInstance* instance = SkeletonAgent::Find(agent);
        Skeleton* skeleton = instance != nullptr ? instance->mhSkeleton.GetObject() : nullptr;
        return skeleton != nullptr ? skeleton->FindEntryIndex(name) : -1;
    }
    int FindParentEntryIndex(Agent* agent, int entry) override {
        SkeletonInstance* instance = SkeletonAgent::Find(agent);
        Skeleton* skeleton = instance != nullptr ? instance->mhSkeleton.GetObject() : nullptr;
        return skeleton != nullptr ? skeleton->FindParentEntryIndex(entry) : -1;
    }
    void ClearAdditionalFlag(PlacementBone* bone) override {
        if (bone != nullptr) Bone(bone)->mFlags &= ~SklNodeData::eAdditionalNode;
    }
    void AdoptEntry(Agent* agent, PlacementBone* bone, int entry) override {
        SkeletonInstance* instance = SkeletonAgent::Find(agent);
        Skeleton* skeleton = instance != nullptr ? instance->mhSkeleton.GetObject() : nullptr;
        if (bone == nullptr || skeleton == nullptr || entry < 0 || entry >= skeleton->mEntries.mSize) return;
        Bone(bone)->mResourceGroupMembership = skeleton->mEntries[entry].mResourceGroupMembership;
        instance->SortAdditionalNodes();
    }
    // The walk animator's part comes from the walking folder's hook.
    bool HasWalkAnimator(Agent* agent) override {
        return PlacementHooks::spWalk != nullptr && PlacementHooks::spWalk->HasWalkAnimator(agent);
    }
    bool GetIdleLookatTransform(Agent* agent, int entry, Transform& out) override {
        return PlacementHooks::spWalk != nullptr && PlacementHooks::spWalk->GetIdleLookatTransform(agent, entry, out);
    }
    void SetIdleLookatValue(Agent* agent, void* poseOut) override {
        if (PlacementHooks::spWalk != nullptr) PlacementHooks::spWalk->SetIdleLookatValue(agent, poseOut);
    }
    void ClearIdleLookatValue(Agent* agent) override {
        if (PlacementHooks::spWalk != nullptr) PlacementHooks::spWalk->ClearIdleLookatValue(agent);
    }

    MetaClassDescription* GetSkeletonPoseDescription() override {
        return MetaClassDescription_Typed<SkeletonPose>::GetMetaClassDescription();
    }
    int FindPoseEntry(void* poseOut, const Symbol& bone, void*& cachedSkeleton, int32_t& cachedIndex) override {
        ComputedValue<SkeletonPose>* out = PoseOut(poseOut);
        if (out == nullptr) return -1;
        if (cachedSkeleton != out->mpSkeleton) {
            cachedSkeleton = out->mpSkeleton;
            cachedIndex = out->mpSkeleton != nullptr ? out->mpSkeleton->FindEntryIndex(bone) : -1;
        }
        return cachedIndex < out->EntryCount() ? cachedIndex : -1;
    }
    int GetPoseEntryCount(void* poseOut) override { return poseOut != nullptr ? PoseOut(poseOut)->EntryCount() : 0; }
    void SetPoseEntry(void* poseOut, int entry, const Transform& transform, float contribution) override {
        ComputedValue<SkeletonPose>* out = PoseOut(poseOut);
        if (out == nullptr || entry < 0 || entry >= out->EntryCount()) return;
        out->Pose().SetTransform(entry, transform);
        out->mpOutputBoneContributions[entry] = contribution;
    }
    void SetPoseState(void* poseOut, int state) override {
        if (poseOut != nullptr) PoseOut(poseOut)->mContributionState = state;
    }
};

PlacementSkeleton sPlacementSkeleton;

// The animation manager's view of an agent's skeleton instance.
class SkeletonTarget final : public AnimationManagerTarget {
public:
    SkeletonInstance* mpInstance = nullptr;
    void AddAnimatedValue(PlaybackController* controller, AnimationValueInterfaceBase* value) override {
        mpInstance->AddAnimatedValue(controller, value);
    }
    void RemoveAnimation(PlaybackController* controller) override { mpInstance->RemoveAnimation(controller); }
    void UpdateAnimation() override { mpInstance->UpdateAnimation(); }
};

AnimationManagerTarget* FindSkeletonTarget(Agent* agent) {
    SkeletonInstance* instance = SkeletonAgent::Find(agent);
    if (instance == nullptr) return nullptr;
    // The manager uses a target only while it handles one agent; each use points it anew.
    static SkeletonTarget target;
    target.mpInstance = instance;
    return &target;
}

Node* FindHeadNode(Agent* agent) {
    SkeletonInstance* instance = SkeletonAgent::Find(agent);
    SklNodeData* head = instance != nullptr ? instance->GetNode(Symbol("head")) : nullptr;
    return head != nullptr ? &head->mNode : nullptr;
}

[[maybe_unused]] const bool sHooksFilled = (PlacementHooks::spSkeleton = &sPlacementSkeleton,
                                            AnimationManager::sTargets.mpSkeleton = &FindSkeletonTarget,
                                            Scene::spGetHeadNode = &FindHeadNode, true);

}  // namespace
