#include "scene/LocationInfo.h"

#include "foundation/math/Node.h"
#include "reflection/MetaDescribe.h"
#include "scene/Agent.h"

Node* LocationInfo::GetAttachNode() const {
    if (mAttachmentAgent.empty()) return nullptr;
    Ptr<Agent> agent = Agent::FindAgent(Symbol(mAttachmentAgent));
    if (!agent) return nullptr;
    // Without skeletons every record resolves to the agent's own node.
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
