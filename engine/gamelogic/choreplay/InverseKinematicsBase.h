#pragma once

#include <cstdint>
#include <limits>

#include "animation/AnimatedValueInterface.h"
#include "animation/Animation.h"
#include "animation/PlaybackController.h"
#include "foundation/math/Quaternion.h"
#include "foundation/math/Vector.h"
#include "foundation/memory/Ptr.h"
#include "reflection/MetaForward.h"
#include "skeleton/SkeletonInstance.h"

class ChoreAgentInst;
class InverseKinematicsBase;
class PropertySet;

// The animated value of one bone an IK object drives: the transform the IK back end solved for the bone and
// the weight it applies with. Type code 3 (a skeleton bone), flag 0x200; owned by the IK object's value
// animation.
class IKAnimatedValue : public AnimationValueInterfaceBase {
public:
    static constexpr char kMetaTypeName[] = "IKAnimatedValue";

    InverseKinematicsBase* mpOwner = nullptr;
    Quaternion mRotation{0.0f, 0.0f, 0.0f, 1.0f};
    Vector3 mTranslation{0.0f, 0.0f, 0.0f};
    float mWeight = 0.0f;

    MetaClassDescription* GetValueClassDescription() override;
    // Writes the stored transform with contribution c[0] × weight (last weight 1 − weight). At weight 0 (or
    // not a number) it asks the owner's skeleton instance for an IK pass.
    void ComputeValue(void* out, PlaybackController* controller, float time, const float* contributions) override;
};

// What both IK objects share: they join a chore instance (operation 3), bind to the agent's skeleton
// instance and the chore's controller, build a chain with the skeleton's IK back end and drive the chain's
// bones through one IKAnimatedValue each. The skeleton instance calls the SkeletonIKObject steps in its
// animation update. Main thread only.
//
// The type description carries class flag 0x1: nothing of the base is stored.
class InverseKinematicsBase : public SkeletonIKObject {
public:
    static constexpr char kMetaTypeName[] = "InverseKinematicsBase";
    static constexpr uint32_t kClassFlags = 0x1;

    // Owns the IK values (in mValues).
    Animation mValueAnimation;
    SkeletonInstance* mpSkeletonInstance = nullptr;
    Ptr<PlaybackController> mpController;
    // The chore resource's properties the object follows while bound.
    PropertySet* mpProperties = nullptr;
    // Made by the back end, owned.
    IKChain* mpChain = nullptr;
    // The controller's time at the previous BeginUpdate; not a number until the first, so that the first
    // update resets the chain.
    float mLastTime = std::numeric_limits<float>::quiet_NaN();

    InverseKinematicsBase& operator=(const InverseKinematicsBase&) = delete;
    // Leaves the skeleton instance (removing the IK objects of its controller), deletes the values and the
    // chain.
    ~InverseKinematicsBase() override;

    virtual void InternalBeginUpdate() {}
    virtual void InternalRemoveFromSkeleton() {}
    virtual void InternalAddToChoreInst(ChoreAgentInst* /*agentInst*/) {}
    virtual MetaClassDescription* GetMetaClassDescription() const;
    virtual const void* GetMetaClassObjPointer() const { return this; }

    // SkeletonIKObject
    PlaybackController* GetController() override { return mpController.get(); }
    // Marks the bone of every IK value as driven by IK (node flag 0x10).
    void MarkSkeletonNodes() override;
    // Unbinds: InternalRemoveFromSkeleton, then drops the property callbacks, the set, the skeleton instance
    // and the controller.
    void RemoveFromSkeleton() override;
    // Sets the chain's target (InternalBeginUpdate) and resets the chain when the controller's time went
    // back; stores the time.
    void BeginUpdate() override;
    // Copies the back end's solved transforms into the IK values (weight 1).
    void UpdateValues() override;
    // Every IK value back to weight 0.
    void EndUpdate() override;

    int GetNumIKValues() const { return mValueAnimation.mValues.mSize; }
    IKAnimatedValue* GetIKValue(int i) const;

    // Operation 3 of both IK types; always reports success. userData: the Meta::AddToChoreInstInfo.
    static MetaOpResult MetaOperation_AddToChoreInst(void* obj, const MetaClassDescription* type,
                                                     const MetaMemberDescription* member, void* userData);
    static void InternalGetMetaClassDescription(MetaClassDescription* description);

protected:
    // Only the two IK classes are made; their description gives no base object.
    InverseKinematicsBase() = default;
    // A copy starts unbound, without values or chain: those belong to the source (see the .cpp).
    InverseKinematicsBase(const InverseKinematicsBase& other);
    // A new IK value for the bone, appended to the value animation.
    IKAnimatedValue* AddIKValue(const Symbol& bone);
    // Empties the value animation and deletes the chain.
    void ClearValuesAndChain();
};
