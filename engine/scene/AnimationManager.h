#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include "containers/IntrusiveSet.h"
#include "containers/Set.h"
#include "foundation/memory/Ptr.h"
#include "foundation/text/String.h"
#include "foundation/text/Symbol.h"
#include "scene/LinkedList.h"

class Agent;
class Animation;
class AnimationMixerBase;
class AnimationValueInterfaceBase;
class MetaClassDescription;
class Node;
class PlaybackController;
class PropertyKeyFunction;
class PropertySet;

// What the manager hands values to besides property keys: the agent's skeleton instance, mover, mesh and
// style module. Those subsystems implement it; the manager finds them through AnimationManager::sTargets.
class AnimationManagerTarget {
public:
    virtual ~AnimationManagerTarget() = default;
    // Takes one value to mix under the controller.
    virtual void AddAnimatedValue(PlaybackController* controller, AnimationValueInterfaceBase* value) = 0;
    // A mesh's vertex values (kept by nobody so far).
    virtual void AddAnimatedVertexValue(PlaybackController*, AnimationValueInterfaceBase*) {}
    // Takes the controller's values out again.
    virtual void RemoveAnimation(PlaybackController*) {}
    // Applies what is mixed (skeleton pose, mesh textures).
    virtual void UpdateAnimation() {}
    // The mover: registers the controller and its animation as a whole.
    virtual void ApplyAnimation(Ptr<PlaybackController>&, Animation*) {}
    // The mesh: prepares its drawing state, creating its property keys.
    virtual void PrepareToDraw() {}
};

// Plays animations on one agent outside chores (scripts, lip sync, idles, walking, cameras, path movers):
// routes each value of an animation by its type code to the agent's skeleton, mover, mesh, style module or
// to a key of its runtime or transient property set. Each animated key has a mixer, so several animations
// blend on one key; every frame the mixed values are written back when they changed. A controller's values
// leave when it completes.
//
// Object data of the agent's node under the empty name; at most one per agent. Main thread only.
class AnimationManager : public ListNode<AnimationManager, 0> {
public:
    static constexpr char kMetaTypeName[] = "AnimationManager";

    // One animated property key: its mixer and the function that writes the key. Entries come from the
    // global pool of their size ("AnimatedPropertyValue"); destroying one deletes the key function and the
    // mixer and takes it out of its set.
    class AnimatedPropertyValue : public IntrusiveSetHook {
    public:
        Symbol mName;
        AnimationMixerBase* mpMixer = nullptr;        // owned
        PropertyKeyFunction* mpKeyFunction = nullptr;  // owned
        // The key held another type than the mixer's, and that was said once.
        bool mbTypeMismatchReported = false;
        // What the last update of a runtime key saw: the mixer's inputs (each entry's controller, its time and
        // weights, and the value), the key it read and the bytes of the key's value afterwards. While all three
        // stay the same the mixed value cannot differ, so the update skips the key.
        bool mbInputsKnown = false;
        uint64_t mInputStamp = 0;
        const void* mpSeenKey = nullptr;
        alignas(16) unsigned char mSeenValue[16] = {};

        AnimatedPropertyValue() = default;
        AnimatedPropertyValue(const AnimatedPropertyValue&) = delete;
        AnimatedPropertyValue& operator=(const AnimatedPropertyValue&) = delete;
        ~AnimatedPropertyValue();

        // Null when the pool has no block.
        static void* operator new(std::size_t size) noexcept;
        static void operator delete(void* block) noexcept;
    };
    struct EntryKey {
        static uint64_t Get(const AnimatedPropertyValue& entry) { return entry.mName.mCrc64; }
    };
    // Ordered by the key's symbol as an unsigned number; unique keys.
    using EntrySet = IntrusiveSet<AnimatedPropertyValue, EntryKey>;

    // Mode bits of ApplyAnimation.
    enum : int {
        eModeSkeleton = 0x1,
        eModeMover = 0x2,
        eModeMesh = 0x4,
        eModeProperties = 0x8,
        eModeAll = -1,
    };

    // How the manager finds the targets of other subsystems on an agent. Each returns null when the agent
    // has none (a null hook: never); the mover hook creates the mover when it is missing and binds it to the
    // agent. The subsystems fill these at start-up.
    struct Targets {
        AnimationManagerTarget* (*mpSkeleton)(Agent* agent);
        AnimationManagerTarget* (*mpMover)(Agent* agent);
        AnimationManagerTarget* (*mpMesh)(Agent* agent);
        AnimationManagerTarget* (*mpStyle)(Agent* agent);
    };
    static constinit inline Targets sTargets{nullptr, nullptr, nullptr, nullptr};

    // Every manager, in construction order.
    static LinkedList<AnimationManager, 0> msAnimationManagerList;

    AnimationManager();
    AnimationManager(const AnimationManager&) = delete;
    AnimationManager& operator=(const AnimationManager&) = delete;
    // Leaves the list, stops every controller (RemoveAll), then destroys the entries; no controller keeps
    // a callback into the manager.
    ~AnimationManager();

    // UpdateAnimation(flags) on every manager, head first. The frame passes -2 (every bit but the skeleton's).
    static void UpdateAnimationManagers(int flags);
    // 0x1: the skeleton pose (unless the agent is hidden); 0x4: the mesh's texture values; 0x8: the property
    // keys, runtime entries then transient ones.
    void UpdateAnimation(int flags);
    // Writes the mixed value of each entry whose key the source set (or its parents) holds, in name order,
    // unless the value equals the compare set's (a mixer with 0x2000 always writes, once). A key holding
    // another type than its mixer's (script enumerations aside) is skipped and reported once.
    void UpdatePropertyValues(PropertySet* compare, PropertySet* source, EntrySet& entries);
    // Routes the animation's values to the targets that `mode` selects and the agent has, adds the controller
    // and installs RemoveAnimation among its completed callbacks. The two texts are not read.
    void ApplyAnimation(Ptr<PlaybackController>& controller, Ptr<Animation> animation, int mode,
                        const char* unusedA = nullptr, const char* unusedB = nullptr);
    // Takes the controller's values out of every target and entry (an emptied transient key is removed from
    // the transient set; a runtime key keeps its last value) and its callback off the controller.
    void RemoveAnimation(PlaybackController* controller);
    // Stops and completes every controller; gives up after eleven passes that removed nothing, and then
    // takes its callback off the controllers left.
    void RemoveAll();
    // The first controller (by address) named `name`; null when none.
    Ptr<PlaybackController> FindAnimation(const Symbol& name) const;

    // Members "mpAgent", "mpControllers", "mbLogsEvents".
    static void InternalGetMetaClassDescription(MetaClassDescription* d);

    Ptr<Agent> mpAgent;  // counts nothing
    Set<String> mAnimationSet;
    Set<Ptr<PlaybackController>> mpControllers;
    bool mbLogsEvents = false;
    EntrySet mRuntimeEntries;
    EntrySet mTransientEntries;

private:
    void ApplyPropertyValue(Ptr<PlaybackController>& controller, AnimationValueInterfaceBase* value);
    void RemoveFromEntries(EntrySet& entries, PlaybackController* controller, PropertySet* transient);
    void DestroyEntries(EntrySet& entries);
    void LogWrite(AnimatedPropertyValue& entry);
    // Records what a runtime key's update saw, so that the next one can tell whether anything moved.
    static void RememberInputs(AnimatedPropertyValue& entry, PropertySet* source, const MetaClassDescription* type);

    // The manager UpdateAnimationManagers runs next; a manager destroyed meanwhile moves it on.
    static AnimationManager* smNextToUpdate;
};
