#pragma once

#include <cstdint>

#include "animation/AnimatedValueInterface.h"
#include "foundation/memory/Ptr.h"
#include "foundation/memory/WeakPtr.h"
#include "foundation/text/String.h"

class Agent;
class ChoreAgentInst;
class Node;
class PlaybackController;

// Where a chore stages an agent: wraps an animation's absolute-transform value and applies the chore
// resource's blocking offset (an additive transform curve) on top of it, but only while the agent stands in
// the space the resource targets (world space, or the space of the moved node the agent hangs below).
//
// A space is a 64-bit identifier: 0 for world space, else the CRC-64 of a node's name continued with the name
// of the agent owning the node. Computes a Transform. Main thread only.
class BlockingValue : public AnimationValueInterfaceBase {
public:
    static constexpr char kMetaTypeName[] = "BlockingValue";

    // Not owned: the wrapped value, the offset curve and the targeted-space track (a 64-bit keyframed value,
    // or null).
    AnimationValueInterfaceBase* mpBaseValue = nullptr;
    AnimationValueInterfaceBase* mpBlockingValue = nullptr;
    AnimationValueInterfaceBase* mpTargetedSpaceValue = nullptr;
    // The parent of the controller that plays the value (the chore's controller), counted.
    Ptr<PlaybackController> mpParentController;
    // The agent the value moves; reads null once the agent is gone.
    WeakPtr<Agent> mpAgent;

    BlockingValue() = default;
    // Copies every field (the counted reference included); the copy is registered with no controller.
    BlockingValue(const BlockingValue& other);
    BlockingValue& operator=(const BlockingValue&) = delete;
    // Releases the parent controller and the agent; the values are not owned. The completed callback, when
    // still installed, is removed first so the controller never calls a freed value.
    ~BlockingValue() override;

    // Keeps the three values, finds the agent by name, holds the controller's parent, installs
    // PlaybackComplete among the controller's completed callbacks and takes the base value's name and flags
    // (but 0x4000 and 0x8000). The fourth value and the two chore-agent instances are not read.
    void Initialize(const String& agentName, AnimationValueInterfaceBase* baseValue,
                    AnimationValueInterfaceBase* blockingValue, AnimationValueInterfaceBase* targetedSpaceValue,
                    AnimationValueInterfaceBase* unused, ChoreAgentInst* unusedA, ChoreAgentInst* unusedB,
                    Ptr<PlaybackController> controller);
    // Forgets the base and offset values and the parent controller and removes its own completed callback;
    // ComputeValue then leaves its output as it is.
    void PlaybackComplete(PlaybackController* controller);

    // Transform.
    MetaClassDescription* GetValueClassDescription() override;
    // The base value's result into `out` (a ComputedValue<Transform>), then the offset applied on top when
    // the agent stands in the targeted space (an unknown or dead agent skips the test).
    void ComputeValue(void* out, PlaybackController* controller, float time, const float* contributions) override;
    // The base value's result alone, when there is a base value.
    void ComputeBaseValue(void* out, PlaybackController* controller, float time, const float* contributions);
    MetaClassDescription* GetMetaClassDescription() const override;
    const void* GetMetaClassObjPointer() const override { return this; }

    // The space of an agent hanging below `parent`: 0 when the node is null or it and its ancestors all have
    // identity local transforms (rotation exactly (0, 0, 0, 1), squared translation below 1e-8); else the
    // symbol of the node's name continued with its agent's name.
    static uint64_t GenerateSpaceGuidFromParentNode(Ptr<Node> parent);

    // The single member "Baseclass_AnimationValueInterfaceBase".
    static void InternalGetMetaClassDescription(MetaClassDescription* d);

private:
    // The controller whose completed callbacks hold PlaybackComplete, while they do (counted, so the list
    // is still there when this value goes first).
    Ptr<PlaybackController> mpCallbackController;
};
