#pragma once

#include <cstdint>

#include "animation/Animation.h"
#include "animation/SingleValue.h"
#include "foundation/EngineConstants.h"
#include "foundation/Periodic.h"
#include "foundation/math/Quaternion.h"
#include "foundation/math/Vector.h"
#include "foundation/memory/Ptr.h"
#include "reflection/properties/PropertySet.h"
#include "resource/HandleBase.h"

class Agent;
class AnimationValueInterfaceBase;
class PlaybackController;
class ResourceConcreteLocation;
class WalkAnimator;
class WalkPath;

// The path-to agent module ("module_path_to.prop"), object data of the agent's node under the empty name: it
// mirrors the agent's path keys (whether pathing is enabled, the distance travelled over all paths, the
// longest path allowed, the walk radius and the direction the agent is used from). Main thread only.
class PathTo {
public:
    static constexpr char kMetaTypeName[] = "PathTo";
    // kEnablePathTo "Enable Path To (script-enforced)", kEnablePathing, kDistanceTraveled, kMaxPathLength,
    // kWalkRadius, kUseDir.
    VH_DECLARE_ENGINE_CONSTANTS(PathTo)

    PathTo() = default;
    PathTo(const PathTo& other);
    PathTo& operator=(const PathTo&) = delete;
    // Stops following the agent's keys, then releases the agent.
    ~PathTo();

    static void CreateModuleProps(const Ptr<ResourceConcreteLocation>& location);
    static void OnSetupAgent(Ptr<Agent>& agent, Handle<PropertySet>& moduleProps);
    void SetAgent(Ptr<Agent> agent);
    static PathTo* Find(const Agent* agent);

    void SetEnablePathing(bool enable) { mEnablePathing = enable; }
    void SetDistanceTraveled(float distance) { mDistanceTraveled = distance; }
    void SetMaxPathLength(float length) { mMaxPathLength = length; }
    void SetRadius(float radius) { mRadius = radius; }
    void SetUseDir(const Vector3& dir) { mUseDir = dir; }

    // Members "mEnablePathing", "mDistanceTraveled", "mMaxPathLength", "mRadius", "mUseDir".
    static void InternalGetMetaClassDescription(MetaClassDescription* description);

    bool mEnablePathing = true;
    float mDistanceTraveled = 0.0f;
    float mMaxPathLength = 1000.0f;
    float mRadius = 0.5f;
    Vector3 mUseDir = Vector3::Forward;

private:
    Ptr<Agent> mpAgent;
    bool mbFollowsKeys = false;
};

// Walks an agent along a path on the walk boxes. Every frame (as a periodic object) it advances along the
// path at the speed the agent's walk animation carries in its "relativeNode" root motion (1 per second
// without one), times mScale, and turns the agent toward the path direction. It moves the agent by being an
// animation: its one absolute-node value plays through the agent's animation manager under the mover's
// controller, at the walk animator's forward priority. Main thread only.
class PathMover : public Animation, public Periodic {
public:
    static constexpr char kMetaTypeName[] = "PathMover";

    PathMover();
    // Idle and unbound, with the source's settings (run flag, scale, speed, distance limit).
    PathMover(const PathMover& other);
    PathMover& operator=(const PathMover&) = delete;
    // Leaves the walk animator's callbacks, ends the path, releases both controllers and the agent.
    ~PathMover() override;

    MetaClassDescription* GetMetaClassDescription() const override;
    const void* GetMetaClassObjPointer() const override { return this; }

    // Binds the agent: its animation manager (made when missing), its walk animator's forward animation
    // (followed from then on) and its path-to module.
    void SetAgent(Ptr<Agent> agent);
    // Starts a path to the target; its controller, or null (the agent left idle) when the agent has no
    // walk boxes, its module disables pathing, or no path with a length is found.
    Ptr<PlaybackController> PathToPos(const Vector3& target);
    // Replaces the path (owned); null ends the move and completes the controller.
    void SetPath(WalkPath* path);
    void SetForwardAnimation(Ptr<Animation> animation);
    void PeriodicCall() override;
    // Writes the absolute-node value: the path position at the distance, turned toward the path direction.
    void ComputeCurrentPosAndQuat();
    // Whether the mover's controller exists and is active.
    bool IsPathing() const;
    // The path's length minus the distance covered; 0 without a path.
    float GetDistanceRemainging() const;

    WalkPath* GetPath() const { return mpPath; }
    PlaybackController* GetForwardController() const { return mpForwardController.get(); }
    const Transform& GetAbsoluteNode() const { return mpAbsoluteNode->mValue; }

    // The base "Baseclass_Animation", then "mpAgent", "mpPath", "mpController" (generic pointers), "mbRun",
    // "mScale", "mSpeed", "mDistanceAlongPath", "mMaxDistanceToTravel" (walking/PathMoverDescription.cpp).
    static void InternalGetMetaClassDescription(MetaClassDescription* description);

    Ptr<Agent> mpAgent;
    WalkPath* mpPath = nullptr;  // owned
    Ptr<PlaybackController> mpController;
    bool mbRun = false;
    float mScale = 1.0f;
    float mSpeed = 5.0f;
    float mDistanceAlongPath = 0.0f;
    float mMaxDistanceToTravel = 100000.0f;

private:
    void OnForwardAnimation(const Ptr<Animation>& animation) { SetForwardAnimation(animation); }
    // The relative-node value blended onto the identity under the forward controller.
    Transform BlendedForward() const;

    WalkAnimator* mpWalkAnimator = nullptr;
    PathTo* mpPathTo = nullptr;
    Ptr<Animation> mpForwardAnimation;
    Ptr<PlaybackController> mpForwardController;
    AnimationValueInterfaceBase* mpRelativeNode = nullptr;
    Quaternion mPathRotation = Quaternion::kIdentity;
    bool mbKeepVertical = false;
    SingleValue<Transform>* mpAbsoluteNode = nullptr;  // owned
};
