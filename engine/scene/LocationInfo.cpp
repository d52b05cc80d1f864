#include "scene/LocationInfo.h"

#include "foundation/math/Node.h"
#include "reflection/MetaClassDescription_Typed.h"
#include "reflection/MetaDescribe.h"
#include "reflection/properties/PropertySet.h"
#include "scene/Agent.h"
#include "scene/SkeletonAgent.h"
#include "skeleton/SkeletonInstance.h"

const LocationInfo* LocationInfo::Find(PropertySet& set, const Symbol& key) {
    PropertySet::KeyInfo* info = nullptr;
    PropertySet* holder = nullptr;
    set.GetKeyInfo(key, info, holder, PropertySet::eKeySearchParents);
    // The type itself: no other type stands in for this one (as script enumerations do for each other).
    if (info == nullptr || info->mValue.IsEmpty() ||
        info->mValue.GetType() != MetaClassDescription_Typed<LocationInfo>::GetMetaClassDescription())
        return nullptr;
    return static_cast<const LocationInfo*>(info->mValue.GetDataPtr());
}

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
