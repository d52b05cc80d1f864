#pragma once

#include <cstdint>

#include "containers/DCArrayNM.h"
#include "foundation/memory/Ptr.h"
#include "foundation/text/String.h"
#include "foundation/text/Symbol.h"
#include "gamelogic/choreplay/InverseKinematicsBase.h"
#include "resource/HandleBase.h"

class ResourceConcreteLocation;

// An IK resource ("ik"): the end bone of its chain reaches the place that bone has in a target animation.
// Stored as mhTargetAnimation alone; the other settings come from the chore resource's properties when the
// object joins a chore instance.
class InverseKinematics : public InverseKinematicsBase {
public:
    static constexpr char kMetaTypeName[] = "InverseKinematics";

    static const Symbol kPropKeyTargetNode;     // "Target Node", Symbol, default "root"
    static const Symbol kPropKeyChainLength;    // "Chain Length", int32, default 1
    static const Symbol kPropKeyMatchRotation;  // "Match Rotation", bool, default false
    static constexpr char kIKPropName[] = "module_inversekinematics.prop";

    // One bone from the end bone up to the skeleton's root bone: the target animation's value of the bone
    // (null when none), the bone's node record, and its rest rotation and position. Nothing is owned.
    struct NodeEntry {
        Ptr<AnimationValueInterfaceBase> mpTargetValue;
        SklNodeData* mpNode = nullptr;
        Quaternion mLocalQuat;
        Vector3 mLocalPos;
        int32_t mUnused = 0;
    };

    HandleLock<Animation> mhTargetAnimation;
    Symbol mTargetNode;
    // The module default until the properties say otherwise.
    int32_t mChainLength = 1;
    bool mbMatchRotation = false;
    DCArrayNM<NodeEntry> mEntries;

    InverseKinematics() = default;
    // The target animation (locked once more), the settings and the entries; unbound (see the base).
    InverseKinematics(const InverseKinematics& other);
    InverseKinematics& operator=(const InverseKinematics&) = delete;
    ~InverseKinematics() override;

    void SetTargetAnimation(const Handle<Animation>& animation);
    void SetTargetNode(const Symbol& node) { mTargetNode = node; }
    void SetChainLength(int length) { mChainLength = length; }
    void SetMatchRotation(bool match) { mbMatchRotation = match; }

    void InternalBeginUpdate() override;
    void InternalRemoveFromSkeleton() override { mEntries.Clear(); }
    void InternalAddToChoreInst(ChoreAgentInst* agentInst) override;
    MetaClassDescription* GetMetaClassDescription() const override;
    const void* GetMetaClassObjPointer() const override { return this; }

    // Builds the entries from the end bone to the root bone, an IK value for each of the first
    // mChainLength bones, and asks the back end for the chain. Stops early (nothing built) without a loadable
    // target animation, a bound skeleton instance or a back end.
    void _CreateChain();

    // Writes "module_inversekinematics.prop" with the keys' defaults.
    static void CreateModuleProps(const Ptr<ResourceConcreteLocation>& location);
    static MetaOpResult MetaOperation_GetLength(void* obj, const MetaClassDescription* type,
                                                const MetaMemberDescription* member, void* userData);
    static MetaOpResult MetaOperation_SerializeAsync(void* obj, const MetaClassDescription* type,
                                                     const MetaMemberDescription* member, void* userData);
    static void InternalGetMetaClassDescription(MetaClassDescription* description);
};

// An IK object whose target is a node of an agent: the skeleton's own agent or a named one, its root node or
// a named node. Stores nothing.
class InverseKinematicsAttach : public InverseKinematicsBase {
public:
    static constexpr char kMetaTypeName[] = "InverseKinematicsAttach";

    static const Symbol kPropKeyTargetNode;   // "Target Node", Symbol, default "root"
    static const Symbol kPropKeyChainLength;  // "Chain Length", int32, default 1
    static const Symbol kPropKeyAttachAgent;  // "Attach Agent", Symbol, default "default"
    static const Symbol kPropKeyAttachNode;   // "Attach Node", Symbol, default "default"
    static constexpr char kIKAttachPropName[] = "module_inversekinematicsattach.prop";
    static const Symbol kSymbolDefault;       // "default"

    Symbol mTargetNode;
    int32_t mChainLength = 1;
    Symbol mAttachAgent;
    Symbol mAttachNode;

    InverseKinematicsAttach() = default;
    InverseKinematicsAttach(const InverseKinematicsAttach& other);
    InverseKinematicsAttach& operator=(const InverseKinematicsAttach&) = delete;
    ~InverseKinematicsAttach() override = default;

    void SetTargetNode(const Symbol& node) { mTargetNode = node; }
    void SetChainLength(int length) { mChainLength = length; }
    void SetAttachAgent(const Symbol& agent) { mAttachAgent = agent; }
    void SetAttachNode(const Symbol& node) { mAttachNode = node; }

    void InternalBeginUpdate() override;
    void InternalAddToChoreInst(ChoreAgentInst* agentInst) override;
    MetaClassDescription* GetMetaClassDescription() const override;
    const void* GetMetaClassObjPointer() const override { return this; }

    // The node the chain's end reaches for: the attach agent ("default": the skeleton's agent) and its attach
    // node ("default": the agent's root node); null when either is missing.
    Node* _GetAttachNode();
    void _CreateChain();

    static void CreateModuleProps(const Ptr<ResourceConcreteLocation>& location);
    static MetaOpResult MetaOperation_GetLength(void* obj, const MetaClassDescription* type,
                                                const MetaMemberDescription* member, void* userData);
    static void InternalGetMetaClassDescription(MetaClassDescription* description);
};
