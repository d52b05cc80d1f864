// Where an agent hangs, hiding it and its children, and renaming it with the records of the agents
// hanging below it.

#include <cmath>
#include <vector>

#include "foundation/math/Node.h"
#include "scene/Agent.h"
#include "scene/AgentIndex.h"
#include "scene/Scene.h"
#include "scene/SkeletonAgent.h"
#include "skeleton/SkeletonInstance.h"

namespace {

PropertySet* AgentAttachmentSetOf(const HandleBase& handle) {
    return handle.IsEmpty() || handle.IsNotFound() ? nullptr : PropertySet::ResolveParent(handle);
}

bool AttachedOfOtherAgent(const Node* node, const Agent* self) { return node->mpAgent != nullptr && node->mpAgent != self; }

// The node's local transform differs from the record's: a rotation component by more than 0.001, or the
// translations by a squared distance of 1e-12 or more.
bool TransformChanged(const Transform& current, const Transform& wanted) {
    const Quaternion& a = current.mRot;
    const Quaternion& b = wanted.mRot;
    if (std::fabs(a.x - b.x) > 0.001f || std::fabs(a.y - b.y) > 0.001f || std::fabs(a.z - b.z) > 0.001f ||
        std::fabs(a.w - b.w) > 0.001f)
        return true;
    const Vector3 d = current.mTrans - wanted.mTrans;
    return d.x * d.x + d.y * d.y + d.z * d.z >= 1e-12f;
}

}  // namespace

void Agent::SceneLocationInfoChanged(LocationInfo& info) {
    Node* node = mpNode.get();
    if (node == nullptr) return;
    Node* target = info.GetAttachNode();
    if (node->mpParent == target) {
        if (!TransformChanged(node->mLocalXform, info.mInitialLocalTransform)) return;
    } else if (target != nullptr) {
        NodeAttachmentManager::AttachNode(node, target, false);
    } else {
        NodeAttachmentManager::UnAttachNode(node, false);
    }
    node->mLocalXform = info.mInitialLocalTransform;
    node->Invalidate();
}

void Agent::AttachTo(Node* target, bool keepWorld) {
    PropertySet* runtime = AgentAttachmentSetOf(mhRuntimeProps);
    if (runtime == nullptr) return;
    LocationInfo info;
    runtime->GetKeyValue<LocationInfo>(Scene::kSceneLocationInfo, info);
    if (target != nullptr) {
        info.mAttachmentAgent = target->mpAgent != nullptr ? target->mpAgent->mName : String();
        info.mAttachmentNode = target->mName;
    } else {
        info.mAttachmentAgent = String();
        info.mAttachmentNode = Symbol(String());
    }
    if (keepWorld) {
        const Transform world = GetWorldTransform();
        const Transform parent = target != nullptr ? target->GetWorldTransform() : Transform();
        const Quaternion back = parent.mRot.Conjugate();
        info.mInitialLocalTransform.mRot = back * world.mRot;
        info.mInitialLocalTransform.mTrans = (world.mTrans - parent.mTrans) * back;
    }
    runtime->SetKeyValue<LocationInfo>(Scene::kSceneLocationInfo, info);
    runtime->ProcessModifications(true);
}

void Agent::DetatchNode(bool throughProperties) {
    Node* node = mpNode.get();
    if (node == nullptr) return;
    // A snapshot: each step takes a child away, and a write through properties may leave a child where it
    // is (its record unchanged): such a child is detached directly, so the walk always ends.
    std::vector<Ptr<Node>> children;
    for (Node* c = node->mpFirstChild; c != nullptr; c = c->mpNextSibling) children.emplace_back(c);
    for (const Ptr<Node>& child : children) {
        if (child->mpParent != node) continue;
        Node* parent = node->mpParent;
        if (throughProperties && AttachedOfOtherAgent(child.get(), this)) {
            child->mpAgent->AttachTo(parent, true);
            if (child->mpParent != node) continue;
        }
        if (AttachedOfOtherAgent(child.get(), this) && parent != nullptr)
            NodeAttachmentManager::AttachNode(child.get(), parent, true);
        else
            NodeAttachmentManager::UnAttachNode(child.get(), true);
    }
    if (node->mpParent == nullptr) return;
    if (throughProperties) AttachTo(nullptr, true);
    if (node->mpParent != nullptr) NodeAttachmentManager::UnAttachNode(node, true);
}

Ptr<Node> Agent::GetChildNode(const Symbol& name) const {
    // With a skeleton instance: its bone, else its additional node of that name, made when missing.
    if (SkeletonInstance* skeleton = SkeletonAgent::Find(this)) {
        SklNodeData* node = skeleton->GetNodeOrAddAdditionalNode(name);
        if (node == nullptr) node = skeleton->GetAddAdditionalNode(name, true);
        return node != nullptr ? Ptr<Node>(&node->mNode) : Ptr<Node>();
    }
    return mpNode ? Ptr<Node>(mpNode->FindChild(name)) : Ptr<Node>();
}

void Agent::ApplyHidden(bool hidden) {
    mbHidden = hidden;
    if (spSetWalkAnimatorHidden != nullptr) spSetWalkAnimatorHidden(this, hidden);
    if (Scene* scene = mpScene.get(); scene != nullptr && scene->GetAgent().get() == this) scene->SetHidden(hidden);
}

void Agent::SetHidden(bool hidden) {
    if (hidden == mbHidden) return;
    ApplyHidden(hidden);
}

void Agent::HideChildren(bool hide, Node* start) {
    Node* from = start != nullptr ? start : mpNode.get();
    if (from == nullptr) return;
    for (Node* c = from->mpFirstChild; c != nullptr;) {
        Ptr<Node> keep(c);
        Node* next = c->mpNextSibling;
        Agent* owner = c->mpAgent;
        if (owner == this) {
            HideChildren(hide, c);
        } else if (owner != nullptr) {
            if (owner->mbHidden != hide) {
                owner->ApplyHidden(hide);
                if (PropertySet* runtime = AgentAttachmentSetOf(owner->mhRuntimeProps))
                    runtime->SetKeyValue<bool>(kRuntimeVisibilityKeySymbol, !hide);
            }
            owner->HideChildren(hide, nullptr);
        }
        c = next;
    }
}

void Agent::SetName(const String& name) {
    Scene* scene = mpScene.get();
    if (scene == nullptr) return;
    if (scene->GetAgent().get() == this)
        scene->Rename(name);
    else
        scene->RenameAgent(mNameSymbol, name);
}

void Agent::InternalRename(const String& name) {
    if (IntrusiveSetHook::IsLinked()) {
        AgentIndex::Erase(this);
        msAgentMap.Erase(*this);
    }
    const Symbol oldName = mNameSymbol;
    mName = name;
    mNameSymbol = Symbol(name);
    if (mpNode) mpNode->mName = mNameSymbol;
    if (msAgentMap.Insert(*this).second) AgentIndex::Insert(this);
    if (mpNode) RenameChildren(mpNode->mpFirstChild, name, oldName);
    // Agents may also hang below the skeleton's bones.
    if (SkeletonInstance* skeleton = SkeletonAgent::Find(this))
        for (int i = 0; i < skeleton->mNodes.mSize; ++i)
            RenameChildren(skeleton->mNodes[i].mNode.mpFirstChild, name, oldName);
}

void Agent::RenameChildren(Node* first, const String& name, const Symbol& oldName) {
    for (Node* n = first; n != nullptr; n = n->mpNextSibling) {
        if (!AttachedOfOtherAgent(n, this)) continue;
        PropertySet* sceneProps = AgentAttachmentSetOf(n->mpAgent->GetSceneProperties());
        if (sceneProps == nullptr) continue;
        LocationInfo info;
        sceneProps->GetKeyValue<LocationInfo>(Scene::kSceneLocationInfo, info);
        info.mAttachmentAgent = name;
        if (info.mAttachmentNode == oldName) info.mAttachmentNode = Symbol(name);
        sceneProps->SetKeyValue<LocationInfo>(Scene::kSceneLocationInfo, info);
    }
}
