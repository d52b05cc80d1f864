#pragma once

#include <cstdint>

#include "containers/Set.h"
#include "foundation/math/Transform.h"
#include "foundation/memory/Ptr.h"
#include "scene/AnimationManager.h"
#include "scene/LinkedList.h"

class Agent;
class Animation;
class AnimationMixerBase;
class AnimationValueInterfaceBase;
class MetaClassDescription;
class PlaybackController;

// Moves an agent as a whole by animation. Animations carry that motion in transform values with reserved names:
// "absoluteNode" and "pathDistanceNode" say where the agent stands, "relativeNode" how fast it moves relative to
// where it stands. The mover mixes them in up to three transform mixers of its own and, once per frame, writes
// the result into the local transform of the agent's node. It notices when something else moved the node between
// frames and continues from there.
//
// Object data of the agent's node under the empty name; made on demand by the animation manager (through
// AnimationManager::sTargets), scripts and navigation cameras. Every mover stands in msMoverList. Main thread only.
class Mover : public ListNode<Mover, 0>, public AnimationManagerTarget {
public:
    static constexpr char kMetaTypeName[] = "Mover";

    enum : uint32_t {
        eMoverOnCamera = 0x1,  // the agent's node carried a camera when SetAgent ran
        eMoverDisabled = 0x4,  // the mover does nothing
        eMoverDirty = 0x8,     // the next update runs even with a frame delta of 0
    };
    // Value flag of an absolute value that goes to the overlay mixer.
    static constexpr int32_t kOverlayValueFlag = 0x100000;
    // Mixer flag of the relative mixer: the blending pass skips values whose top-most controller is paused.
    static constexpr int32_t kRelativeMixerFlags = 0x40000;

    // Every mover, in construction order.
    static LinkedList<Mover, 0> msMoverList;
    // All movers run; the mover of an agent whose camera is the active view camera runs.
    static bool smbEnableMovers;
    static bool smbEnableActiveCameraMover;

    Mover();
    Mover(const Mover&) = delete;
    Mover& operator=(const Mover&) = delete;
    // Drops every controller (and the callbacks on them), deletes the mixers and leaves the list.
    ~Mover() override;

    // Update on every mover, in list order. The frame calls it in frames with a positive frame time.
    static void UpdateMovers(float dt);
    // The per-frame step: relative motion, the base mixer (re-based when the node was moved by someone else),
    // the overlay, then the node's local transform. The argument is not read: the delta is the frame time
    // scaled by the metrics' scale and the scene's time scale.
    void Update(float unused);

    // Binds the mover to an agent; notes whether the agent's node is a camera's.
    void SetAgent(Ptr<Agent> agent);
    // Registers the controller (once): its completion removes its values. Always true.
    bool ApplyAnimation(Ptr<PlaybackController>& controller, Ptr<Animation> animation);
    // Routes a transform value by its name and the controller's relative bit (see Mover.cpp). True also when the
    // value was not taken.
    bool AddAnimatedValue(Ptr<PlaybackController>& controller, Ptr<AnimationValueInterfaceBase> value);
    // Takes the controller's values out of every mixer and the mover's callback off the controller.
    void RemoveAnimation(PlaybackController* controller) override;
    // RemoveAnimation on every controller.
    void RemoveAll();

    // The animation manager's side.
    void AddAnimatedValue(PlaybackController* controller, AnimationValueInterfaceBase* value) override;
    void ApplyAnimation(Ptr<PlaybackController>& controller, Animation* animation) override;

    // The mover of the agent's node, made and bound when missing; null without an agent or node.
    static Mover* GetOrCreate(Agent* agent);

    // One member, "mpAgent".
    static void InternalGetMetaClassDescription(MetaClassDescription* d);

    uint32_t mMoverFlags = 0;
    Ptr<Agent> mpAgent;
    Transform mLastApplied;    // what the mover last wrote into the node
    Transform mBaseTransform;  // the base mixer's result before its additive part
    Transform mAccumulated;    // the persistent transform each frame starts from
    AnimationMixerBase* mpBaseMixer = nullptr;     // owned
    AnimationMixerBase* mpOverlayMixer = nullptr;  // owned
    AnimationMixerBase* mpRelativeMixer = nullptr; // owned
    Set<Ptr<PlaybackController>> mControllers;

private:
    bool OnActiveCamera() const;
};
