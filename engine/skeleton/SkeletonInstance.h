#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "containers/DCArray.h"
#include "containers/Map.h"
#include "foundation/math/Matrix4.h"
#include "foundation/math/Node.h"
#include "foundation/math/Transform.h"
#include "foundation/memory/WeakPtr.h"
#include "foundation/text/Symbol.h"
#include "reflection/MetaForward.h"
#include "resource/HandleBase.h"
#include "skeleton/Skeleton.h"
#include "skeleton/SkeletonPose.h"

class Agent;
class AnimationValueInterfaceBase;
class PlaybackController;
class SkeletonInstance;

// One node of a skeleton instance: a bone's (or an additional node's) scene-graph node with the local
// placement the pose gives it. Rn and Tn are the local rotation and translation, Sn scales the translation
// per axis and Hn is the scale rotation (SetHomogeneous).
//
// Copying builds a default record (identity placement, a fresh node) without reading the source; assignment
// copies everything but the node. The embedded node holds one reference of its own, so that a Ptr taken to
// it never returns it to the node pool.
// Weak pointers to a record read null once the instance has let it go (its nodes built anew, say).
class SklNodeData : public WeakPointerID {
public:
    static constexpr char kMetaTypeName[] = "SklNodeData";
    enum : uint32_t {
        eAdditionalNode = 0x2,  // stands for no skeleton entry
        eIKDriven = 0x10,       // an IK object drives the bone
    };

    Node mNode;
    Quaternion mLocalRot;  // Rn
    Vector3 mLocalTrans;   // Tn
    Vector3 mScale{1.0f, 1.0f, 1.0f};  // Sn
    Quaternion mScaleRot;              // Hn
    uint32_t mFlags = 0;
    SklNodeData* mpParent = nullptr;  // the parent bone's record; null at the root
    int32_t mEntryIndex = -1;         // the skeleton entry; -1 for an additional node
    Map<String, float> mResourceGroupMembership;

    SklNodeData();
    SklNodeData(const SklNodeData& other);
    SklNodeData& operator=(const SklNodeData& other);
    virtual ~SklNodeData();

    // Sets Sn and Hn.
    void SetHomogeneous(const Vector3& scale, const Quaternion& scaleRotation);

    // Member "mNode".
    static void InternalGetMetaClassDescription(MetaClassDescription* description);
};

// A node of the instance that stands for no skeleton entry, made by name (attachment points, look-at nodes).
class SklNodeAdditionalData : public SklNodeData {
public:
    SklNodeAdditionalData() { mFlags |= eAdditionalNode; }
};

// What the IK modules give a skeleton instance. The instance calls these in its animation update (see
// UpdateAnimation) and when it lets go of the object.
class SkeletonIKObject {
public:
    virtual ~SkeletonIKObject() = default;
    virtual PlaybackController* GetController() = 0;
    virtual void MarkSkeletonNodes() = 0;
    virtual void RemoveFromSkeleton() = 0;
    virtual void BeginUpdate() = 0;
    virtual void UpdateValues() = 0;
    virtual void EndUpdate() = 0;
};

// One chain of an IK back end, made by CreateChain and owned by the IK object that asked for it.
class IKChain {
public:
    virtual ~IKChain() = default;
    // The target of the chain's end bone, in the space of the skeleton's root bone's parent.
    virtual void SetTarget(const Transform& target) = 0;
    // Forgets what earlier solves left (the chore went back in time).
    virtual void Reset() = 0;
};

// The IK back end of an instance. None exists unless a factory is installed.
class IKSkeleton {
public:
    virtual ~IKSkeleton() = default;
    // Called once, right after creation: the back end reads bones and poses from this instance.
    virtual void Bind(SkeletonInstance* instance) = 0;
    // A new chain of `length` bones ending at `endBone` (the caller owns it); with `matchRotation` the end
    // bone also takes the target's rotation. Null when the back end makes none.
    virtual IKChain* CreateChain(const Symbol& endBone, int length, bool matchRotation) = 0;
    // Solves every chain towards its current target.
    virtual void Update(SkeletonInstance* instance) = 0;
    // Writes the solved local transform of a chain bone and answers true; false for a bone it did not solve.
    virtual bool GetBoneTransform(const Symbol& bone, Transform& out) = 0;
    // A new solver from the installed factory, or null.
    using Factory = IKSkeleton* (*)();
    static constinit inline Factory spFactory = nullptr;
    static IKSkeleton* Create() { return spFactory != nullptr ? spFactory() : nullptr; }
};

// The skeleton of one agent at run time, attached to the agent's node as object data under the empty name.
// It holds one node record per skeleton entry (in entry order, each bone's node under its parent bone's and
// the roots under the agent's node), additional nodes made by name, the mixer of the poses that drive it
// and one skinning matrix per entry.
//
// Skinning matrix i takes a point of the bind pose into the current pose, in the skeleton's object space
// (row vectors: the inverse of the bone's rest transform, then its current transform). Neither the agent's
// world transform nor a mesh scale is in it: mesh bone bounds are in bind space, so skinning, bounds and
// culling share one space.
//
// Copies start without mixers and IK objects (those belong to the source) and rebuild their nodes.
// Main thread only.
class SkeletonInstance {
public:
    static constexpr char kMetaTypeName[] = "SkeletonInstance";

    Agent* mpAgent = nullptr;
    HandleLock<Skeleton> mhSkeleton;
    DCArray<SklNodeData> mNodes;

    SkeletonInstance() = default;
    SkeletonInstance(const SkeletonInstance& other);
    SkeletonInstance& operator=(const SkeletonInstance&) = delete;
    // Lets go of the IK objects (RemoveFromSkeleton), deletes the solver, the mixer and the additional nodes.
    ~SkeletonInstance();

    // Builds the nodes for `skeleton` under `agentNode` (its agent becomes the nodes' agent); false when the
    // skeleton cannot be loaded. Any previous nodes go; additional nodes stay, under the agent's node.
    bool Initialize(Agent* agent, Node* agentNode, const Handle<Skeleton>& skeleton);
    Skeleton* GetSkeleton() const { return mpBuiltFor; }
    Node* GetAgentNode() const { return mpAgentNode; }

    // The node record of the skeleton entry named `name`, or null (skeleton entries only).
    SklNodeData* GetNode(const Symbol& name);
    int GetNodeIndex(const Symbol& name) const;
    // The additional node of that name; when missing and `create` is set, a new one is appended under the
    // agent's node, named and given the agent; otherwise null.
    SklNodeAdditionalData* GetAddAdditionalNode(const Symbol& name, bool create);
    // The bone of that name, else the additional node of that name, else null. Adds nothing.
    SklNodeData* GetNodeOrAddAdditionalNode(const Symbol& name);
    int GetNumAdditionalNodes() const { return static_cast<int>(mAdditionalNodes.size()); }
    SklNodeAdditionalData* GetAdditionalNode(int i) const { return mAdditionalNodes[static_cast<size_t>(i)].get(); }
    // Orders the additional nodes so that a node comes after every additional node above it.
    void SortAdditionalNodes();

    // Copies each entry's rest placement (rotation, position, translation scale) into the record of the
    // bone of the same name, for the loaded skeleton of `skeleton`.
    void ResetHomogenousInfo(const Handle<Skeleton>& skeleton);

    // Adds a value of type code 3, 8 or 9 to the pose mixer under the controller; other values are ignored.
    void AddAnimatedValue(PlaybackController* controller, AnimationValueInterfaceBase* value);
    // Removes the controller's values from the mixer.
    void RemoveAnimation(PlaybackController* controller);

    // Computes the pose and applies it to the nodes and skinning matrices, at most once per frame: nothing
    // happens when this frame was computed and `force` is false, unless a full pose follows a root-only one.
    // `rootOnly` computes and applies only the first entry. With IK objects and a solver the pose is
    // computed without IK, the solver runs between the objects' BeginUpdate/UpdateValues and EndUpdate
    // when an IK value asked for it (mbIKRequested), and the pose is computed again with the IK values.
    void UpdateAnimation(bool rootOnly = false, bool force = false);

    // One matrix per skeleton entry, contiguous, indexed by entry.
    const Matrix4* GetSkinningMatrices() const { return mSkinningMatrices.data(); }
    int GetNumSkinningMatrices() const { return static_cast<int>(mSkinningMatrices.size()); }
    // The last computed pose.
    const ComputedValue<SkeletonPose>& GetPose() const { return mPose; }

    // IK objects, in the order added.
    void AddInverseKinematics(SkeletonIKObject* ik);
    void RemoveInverseKinematics(PlaybackController* controller);
    int GetNumInverseKinematics() const { return static_cast<int>(mIK.size()); }
    // The solver, made on first use (none when no factory is installed).
    IKSkeleton* GetIKSkeleton();
    // Set by an IK value while it computes: the next update runs the solver.
    bool mbIKRequested = false;

    static void InternalGetMetaClassDescription(MetaClassDescription* description);
    META_DECLARE_OPERATION(PreloadDependantResources);
    // userData: a DCArray<HandleBase>* that receives the skeleton handle.
    META_DECLARE_OPERATION(GetDependentResourceHandles);

private:
    void ComputePose(bool rootOnly);
    void ApplyPose(bool rootOnly);
    void ReleaseMixer();

    Node* mpAgentNode = nullptr;
    Skeleton* mpBuiltFor = nullptr;
    std::vector<std::unique_ptr<SklNodeAdditionalData>> mAdditionalNodes;
    std::vector<int> mOrder;             // entries, parents before children
    std::vector<Transform> mRestGlobal;  // each entry's rest placement in object space
    std::vector<Matrix4> mInverseRest;   // the inverse of each, as a matrix
    std::vector<Transform> mGlobal;      // each entry's current placement in object space
    std::vector<Matrix4> mSkinningMatrices;
    AnimationMixer<SkeletonPose>* mpPoseMixer = nullptr;
    ComputedValue<SkeletonPose> mPose;
    std::vector<SkeletonIKObject*> mIK;
    IKSkeleton* mpIKSkeleton = nullptr;
    int32_t mLastFrame = -1;
    bool mLastWasFull = false;
};
