#include "scene/LocationInfo.h"

#include "foundation/math/Node.h"
#include "reflection/MetaDescribe.h"
#include "scene/Agent.h"
#include "scene/SkeletonAgent.h"
#include "skeleton/SkeletonInstance.h"

Node* LocationInfo::GetAttachNode() const {
    if (mAttachmentAgent.empty()) return nullptr;
    Ptr<Agent> agent = Agent::FindAgent(Symbol(mAttachmentAgent));
    if (!agent) return nullptr;
    // A joint of the agent's skeleton when the record names one, else the agent's own node.
    if (mAttachmentNode != Symbol()) {
        if (SkeletonInstance* skeleton = SkeletonAgent::Find(agent.get())) {
            Skeleton* resource = skeleton->mhSkeleton.GetObject();
            const int entry = resource != nullptr ? resource->FindEntryIndex(mAttachmentNode) : -1;
            if (entry >= 0 && entry < skeleton->mNodes.mSize) return &skeleton->mNodes[entry].mNode;
        }
    }
    return agent->mpNode.get();
}

Transform LocationInfo::GetWorldTransform() const {
    Node* node = GetAttachNode();
    if (node == nullptr) return mInitialLocalTransform;
    return node->GetWorldTransform() * mInitialLocalTransform;
}

LocationInfo LocationInfo::operator*(float f) const {
    LocationInfo scaled(*this);
    scaled.mInitialLocalTransform.mRot = mInitialLocalTransform.mRot * f;
    scaled.mInitialLocalTransform.mTrans = mInitialLocalTransform.mTrans * f;
    return scaled;
}

void LocationInfo::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<LocationInfo>(d, {}, META_MEMBER(LocationInfo, mAttachmentAgent, kAttachmentAgentMemberFlag),
                               META_MEMBER(LocationInfo, mAttachmentNode, 0),
                               META_MEMBER(LocationInfo, mInitialLocalTransform, 0));
}
