#pragma once

#include "foundation/math/Transform.h"
#include "foundation/text/String.h"
#include "foundation/text/Symbol.h"

class MetaClassDescription;
class Node;

// Where an agent hangs: the name of the agent to hang below (empty: not attached), the node of that agent
// (its own name for its main node, otherwise a node of its skeleton) and the local transform relative to
// that node. The value of an agent's "Scene: Location Info" key.
struct LocationInfo {
    static constexpr char kMetaTypeName[] = "LocationInfo";
    // Member flag of mAttachmentAgent.
    static constexpr unsigned kAttachmentAgentMemberFlag = 0x1000;

    String mAttachmentAgent;
    Symbol mAttachmentNode;
    Transform mInitialLocalTransform;

    // The node the record names: none for an empty agent name or one that no agent in the name map has;
    // else that agent's own node (skeleton nodes come with skeletons).
    Node* GetAttachNode() const;
    // The attachment node's world transform times the initial local transform; the local transform
    // itself without a node.
    Transform GetWorldTransform() const;
    // A copy whose rotation components and translation are scaled (names kept).
    LocationInfo operator*(float f) const;
    void SetInitialLocalTransform(const Transform& transform) { mInitialLocalTransform = transform; }
    // Replace only the translation, respectively only the rotation, of the local transform.
    void SetInitialPos(const Vector3& position) { mInitialLocalTransform.mTrans = position; }
    void SetInitialRot(const Quaternion& rotation) { mInitialLocalTransform.mRot = rotation; }

    // Members in order, mAttachmentAgent with flag 0x1000; the default operations.
    static void InternalGetMetaClassDescription(MetaClassDescription* description);
};
