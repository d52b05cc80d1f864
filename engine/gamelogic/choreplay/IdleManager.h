#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "foundation/EngineConstants.h"
#include "foundation/Periodic.h"
#include "foundation/memory/Ptr.h"
#include "foundation/text/Symbol.h"
#include "gamelogic/IdleSettings.h"
#include "resource/HandleBase.h"

class Chore;
class PlaybackController;
class ResourceConcreteLocation;

// The idle of one slot of a group: plays looping chores on controllers of its own and cross-fades between
// them. Its own settings (the base) start unspecified and fall back to the slot's defaults in the game
// preferences, then to the built-in values (0.25 s, eased, base priority 100). Main thread only.
class IdleInstance : public IdleSlotDefaults {
public:
    Ptr<PlaybackController> mpCurrentController;  // the settled, looping idle
    std::vector<Ptr<PlaybackController>> mFadingInControllers;
    std::vector<Ptr<PlaybackController>> mFadingOutControllers;
    int32_t mNextChorePriority = IdleConstants::kDefaultBasePriority;
    IdleConstants::SlotT mSlot;

    explicit IdleInstance(IdleConstants::SlotT slot);
    IdleInstance(const IdleInstance&) = delete;
    IdleInstance& operator=(const IdleInstance&) = delete;
    // Clear.
    ~IdleInstance();

    // Plays the chore looping in the slot: at once (style 2, or a time of 0) or fading in over the time
    // (style 3 linear, 4 eased); style 1 and time -1.0 take the defaults of the middle phase when something
    // plays, else of the in phase. A chore that does not load stops the slot instead.
    void Play(const Handle<Chore>& chore, IdleConstants::TransitionStyleT style, float time);
    // Fades out (a positive time, style 3 or 4) or stops at once the current and fading-in idles; style 1
    // and time -1.0 take the out phase's defaults. Idles already fading out go on.
    void Stop(IdleConstants::TransitionStyleT style, float time);
    bool IsPlaying() const;

    // The fade-complete callbacks of the controllers.
    void TransitionInComplete(PlaybackController* controller);
    void TransitionOutComplete(PlaybackController* controller);
    // Detach this instance from the fade-complete callbacks of every fading-in controller.
    void OnInitiateNewTransitionIn();
    void OnInitiateNewTransitionOut();

    int32_t GetDefaultBasePriority() const;
    IdleConstants::TransitionStyleT GetDefaultTransitionInStyle() const;
    IdleConstants::TransitionStyleT GetDefaultTransitionStyle() const;
    IdleConstants::TransitionStyleT GetDefaultTransitionOutStyle() const;
    float GetDefaultTransitionInTime() const;
    float GetDefaultTransitionTime() const;
    float GetDefaultTransitionOutTime() const;
    IdleSlotDefaults* GetSlotDefaults() const { return FindDefaults(mSlot); }

    // Stops the current, fading-out and fading-in idles (firing their end and completed callbacks) and
    // releases them.
    void Clear();
};

// The idles of one group, one instance per slot, in slot order.
class IdleGroup {
public:
    std::map<int32_t, std::unique_ptr<IdleInstance>> mInstances;

    IdleGroup() = default;
    IdleGroup(const IdleGroup&) = delete;
    IdleGroup& operator=(const IdleGroup&) = delete;
    ~IdleGroup() { Clear(); }

    // The slot's instance; a missing one is made when `create` is set (the engine always sets it).
    IdleInstance* GetIdleInstance(IdleConstants::SlotT slot, bool create);
    IdleInstance* FindIdleInstance(IdleConstants::SlotT slot) const;
    // Null when the slot has an instance already.
    IdleInstance* CreateIdleInstance(IdleConstants::SlotT slot);
    bool RemoveIdleInstance(IdleConstants::SlotT slot);
    int GetNumPlayingIdleInstances() const;
    // Stop on every instance, in slot order.
    void StopAllIdles(IdleConstants::TransitionStyleT style, float time);
    void Clear();
};

// The idle groups by name. A periodic object: each frame it deletes the groups in which nothing plays.
class IdleManager : public Periodic {
public:
    VH_DECLARE_ENGINE_CONSTANTS(IdleManager)
    static constexpr int msNumNumberedIdleSlots = 10;
    static constexpr char kIdlePropName[] = "project_idle.prop";
    // The base priority of the slot defaults that CreatePrefs writes (the dialogs' background priority).
    static constexpr int32_t kPrefsBasePriority = -998;

    static IdleManager msIdleManager;

    std::map<Symbol, std::unique_ptr<IdleGroup>> mIdleGroups;

    IdleManager() = default;
    ~IdleManager() override { Clear(); }

    // The group; when missing and `create` is set a new one, else null.
    IdleGroup* GetIdleGroup(const Symbol& name, bool create);
    IdleGroup* FindIdleGroup(const Symbol& name) const;
    // A new, empty group; null when the name is taken.
    IdleGroup* CreateIdleGroup(const Symbol& name);
    bool RemoveIdleGroup(const Symbol& name);
    void Clear();
    void PeriodicCall() override;

    // Writes "project_idle.prop": the background slot's and idle slots 1-10's defaults (base priority -998,
    // friendly names "Background Slot", "Idle Slot n").
    static void CreatePrefs(const Ptr<ResourceConcreteLocation>& location);
};
