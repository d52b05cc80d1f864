#pragma once

#include "animation/AnimatedValueInterface.h"
#include "animation/Animation.h"
#include "foundation/math/Quaternion.h"
#include "foundation/math/Transform.h"
#include "foundation/memory/WeakPtr.h"

class Agent;
class ProceduralEyes;

// One eye rotation of procedural eyes: the eyes' look rotation applied with a weight that rises with the incoming
// contribution (c x min(10c, 1)) or, for the third value, a fixed one. Its translation never applies.
class Procedural_Eyes_Value : public AnimatedValueInterface<Transform> {
public:
    static constexpr char kMetaTypeName[] = "Procedural_Eyes_Value";

    bool mbRampWeight = true;
    float mWeight = 0.0f;
    ProceduralEyes* mpEyes = nullptr;

    // `out` is a ComputedValue<Transform>; only contributions[0] is read; the time is not.
    void ComputeValue(void* out, PlaybackController* controller, float time, const float* contributions) override;
    MetaClassDescription* GetMetaClassDescription() const override;
    const void* GetMetaClassObjPointer() const override { return this; }

    // One member "Baseclass_AnimatedValueInterface<Transform>"; SerializeAsync stores nothing.
    static void InternalGetMetaClassDescription(MetaClassDescription* d);
};

// Makes an agent's eyes look at the camera: an animation resource ("eyes", one second long, storing nothing) with
// three eye values, each turning an eye bone toward the agent of the view camera within fixed yaw and pitch
// limits. The second value's name names the bone the eyes are measured from. Main thread only.
class ProceduralEyes : public Animation {
public:
    static constexpr char kMetaTypeName[] = "ProceduralEyes";

    WeakPtr<Agent> mpAgent;
    Procedural_Eyes_Value* mpEyeValue1 = nullptr;
    Procedural_Eyes_Value* mpEyeValue2 = nullptr;
    Procedural_Eyes_Value* mpEyeValue3 = nullptr;
    float mSecondaryWeight = 0.1f;
    float mMaxYaw = 0.6981317f;        // 40 degrees
    float mMaxPitchUp = 0.6108652f;    // 35 degrees
    float mMaxPitchDown = 0.3490658f;  // 20 degrees

    ProceduralEyes();
    // A fresh resource with the source's agent, limits and weight (and three values of its own).
    ProceduralEyes(const ProceduralEyes& other);
    ProceduralEyes& operator=(const ProceduralEyes&) = delete;
    ~ProceduralEyes() override;

    static ProceduralEyes* Create() { return new ProceduralEyes(); }

    // The eye rotation: toward the view camera's agent of the bottom scene (the origin without one), measured in
    // the frame of the eye bone's parent, yaw and pitch clamped to the limits; the identity without an agent.
    Quaternion GetLookAtQuat();
    // The binding of operation 3: the chore agent instance's agent, the fixed weight, then the three values as an
    // animation's.
    void Bind(Agent* agent, void (*addValue)(void* context, AnimationValueInterfaceBase* value), void* context);

    MetaClassDescription* GetMetaClassDescription() const override;
    const void* GetMetaClassObjPointer() const override { return this; }

    // Extension "eyes"; member "Baseclass_Animation"; SerializeAsync stores nothing, GetLength (11),
    // AddToChore (2), AddToChoreInst (3).
    static void InternalGetMetaClassDescription(MetaClassDescription* d);
};
