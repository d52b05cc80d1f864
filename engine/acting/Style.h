#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "animation/PlaybackController.h"
#include "foundation/EngineConstants.h"
#include "foundation/memory/Ptr.h"
#include "foundation/text/String.h"
#include "foundation/text/Symbol.h"
#include "reflection/MetaForward.h"
#include "resource/HandleBase.h"
#include "scene/AnimationManager.h"

class Agent;
class AnimOrChore;
class PropertySet;
class ResourceConcreteLocation;

// The style agent module ("module_style.prop"): plays a character's style idles, looping idles underneath
// everything else it does that express its style guide and mood. Each agent with the module has five idle
// slots (an idle value "Style Idle" .. "Style Idle5" and a guide name "Style Guide" .. "Style Guide5") and one
// base idle ("Style Base Idle", at -999), all switched by "Style Idles On".
//
// A slot's idle value is applied in one of two modes, chosen on every call from the preference "Use New Style
// Idles": the acting palette mode (false or absent) hands a palette class of the slot's guide, or an
// animation or chore file, to the palette class statuses of ActingPaletteClass; the idle manager mode (true)
// plays a mood of the agent's style idle property set, or a file, itself, cross-fading against the idle it
// replaces. Values that name files, and guide names, are used only when they are bare resource names.
//
// Persistent slots (process-wide switches) listen to their keys at all times; the others only while an
// animation drives their keys. Object data of the agent's node under the empty name. Main thread only.
class Style : public AnimationManagerTarget {
public:
    static constexpr char kMetaTypeName[] = "Style";
    static constexpr int32_t msBaseIdlePriority = -999;
    static constexpr int kNumSlots = 5;
    // The idle value that means no idle.
    static constexpr char kEmptyStyleKey[] = " ";

    // Keys of a mood (a nested property set of a style idle property set). Only the mood idle, the talking
    // idle, the mumble mouth, the transition kind and the transition time override are read.
    static constexpr Symbol kStyleIdleMoodNameKey{"Style Idle- Mood Name"};
    static constexpr Symbol kStyleIdleMoodIdleKey{"Style Idle- Mood Idle"};
    static constexpr Symbol kStyleIdleTalkingIdleKey{"Style Idle- Talking Idle"};
    static constexpr Symbol kStyleIdleMumblemouthKey{"Style Idle- Mumblemouth"};
    static constexpr Symbol kStyleIdleWeightKey{"Style Idle- Weight"};
    static constexpr Symbol kStyleIdleMinRandomPopulateKey{"Style Idle- Random populate min sec"};
    static constexpr Symbol kStyleIdleMaxRandomPopulateKey{"Style Idle- Random populate max sec"};
    static constexpr Symbol kStyleIdleTransitionKindKey{"Style Idle- Transition Kind"};
    static constexpr Symbol kStyleIdleTransitionTimeOverrideKey{"Style Idle- Transition Time Override"};
    static constexpr Symbol kStyleIdleTransitionInKey{"Style Idle- Transition In"};
    static constexpr Symbol kStyleIdleTransitionOutKey{"Style Idle- Transition Out"};

    // The idles of the idle manager mode, per slot key (slot 1: "Style Idle Props 1", slot 2: "Style Idle
    // Props 2", slots 3 to 5 share the empty symbol): the idle started last, and the idles it replaces that
    // still play while it fades in.
    class StyleIdleManager {
    public:
        // Object data of every controller the manager files (empty name): the idle it replaced, until that
        // one is cut, and the slot key.
        class FadeData {
        public:
            static constexpr char kMetaTypeName[] = "Style::StyleIdleManager::FadeData";
            Ptr<PlaybackController> mpPrevious;
            Symbol mSlotKey;
            static void InternalGetMetaClassDescription(MetaClassDescription* description);
        };

        StyleIdleManager() = default;
        StyleIdleManager(const StyleIdleManager&) = delete;
        StyleIdleManager& operator=(const StyleIdleManager&) = delete;
        // Stops and completes every controller it still holds, without fading.
        ~StyleIdleManager();

        // Files `controller` (may be null) as the slot's idle; the previous one (returned, may be null) plays
        // on until the new one has faded in, or is cut at once when there is no new one. With syncPhase the
        // new idle starts at the fraction of its length the previous one had reached.
        Ptr<PlaybackController> AddStyleIdle(const Symbol& slotKey, Ptr<PlaybackController> controller,
                                             bool syncPhase);
        PlaybackController* GetExecutingIdle(const Symbol& slotKey) const;
        Symbol GetExecutingIdleName(const Symbol& slotKey) const;
        // The number of controllers held for the slot (the executing one and those it replaces).
        int CountControllers(const Symbol& slotKey) const;
        // Stops the slot's executing idle and every idle it replaces at once.
        void StopSlot(const Symbol& slotKey);
        // Callbacks of filed controllers: the first fade reached its target (the replaced idle is cut); the
        // controller completed (it leaves the manager; a second completion finds nothing to do).
        void FadeInComplete(PlaybackController* controller);
        void RemoveMappedController(PlaybackController* controller);

        std::map<Symbol, Ptr<PlaybackController>> mExecutingIdles;
        std::map<Symbol, std::vector<Ptr<PlaybackController>>> mMappedControllers;

    private:
        void RemoveCallbacks(PlaybackController* controller);
    };

    // --- Process-wide switches (set them before the agents are made) ---
    static bool msabUsePersistentBehavior[kNumSlots];
    static bool msStyleIdlesOnManualControl;
    // index 0 to 4: that slot; negative: all; above 4: nothing.
    static void SetUsePersistentBehavior(bool persistent, int index);
    // True also makes every slot persistent; false leaves them.
    static void SetUseManualOnOffControl(bool manual);
    // Sets "Style Idles On" of the set (made when missing), unless manual control is on.
    static void SetAgentStyleIdlesOn(PropertySet& agentProps, bool on);
    // The style idle property set's name of a guide: "a/b/Guard.style" and "Guard" give "Guard-IDLES.prop".
    static void ConvertStyleGuideNameToStyleIdlePropsName(const String& styleGuideName, String& out);
    // Back to the start: no persistent slot, no manual control, no warnings remembered.
    static void ResetSwitches();
    // Forgets the refused names already warned of (the engine's shutdown, through Acting::Shutdown).
    static void ForgetWarnings();

    // The id of the single running legacy dialog instance, -1 when none: the legacy dialog runtime fills it
    // (DialogManager::GetCurrentSingleDialogInstanceID); while it is null the answer is -1.
    using DialogInstanceQuery = int (*)();
    static constinit inline DialogInstanceQuery spGetCurrentSingleDialogInstanceID = nullptr;
    static int GetCurrentSingleDialogInstanceID();

    // --- The module ---
    static void CreateModuleProps(const Ptr<ResourceConcreteLocation>& location);
    static void OnSetupAgent(Ptr<Agent>& agent, Handle<PropertySet>& moduleProps);

    Style() = default;
    Style(const Style&) = delete;
    Style& operator=(const Style&) = delete;
    // Lets go of the slots' driving controllers, its callbacks and the "Style Idle Props" keys, then stops the
    // idle manager's idles; a base idle is released without fading.
    ~Style() override;

    void SetAgent(Ptr<Agent> agent) { mpAgent = agent; }

    // The animation manager's offers (AnimationManagerTarget): a value driving a slot key binds the slot to
    // its controller; a second controller for a driven key is refused. The controller's removal frees it.
    void AddAnimatedValue(PlaybackController* controller, AnimationValueInterfaceBase* value) override;
    bool AddAnimatedValue(Ptr<PlaybackController>& controller, const Symbol& valueName);
    void RemoveAnimation(PlaybackController* controller) override;
    void RemoveAnimationOld(PlaybackController* controller);

    // Applies an idle value to slot 1 to 5. Nothing without a guide name.
    void ProcessIdleVal(int slot, const String& styleGuideName, const String& value, bool flag);
    // The text held under the agent key `value` names, else `value`; an empty result is " ".
    String TranslateVal(const String& value) const;
    bool ShouldProcessIdleVal(bool newMode, const String& value) const;
    Ptr<PlaybackController> PlayIdle(AnimOrChore& idle, int priority, const String& agentName, float transitionTime,
                                     int fadeStyle, const Symbol& slotKey, bool syncPhase);
    void StopIdle(int slot);
    void AttemptStartIdle();
    void StartBaseIdle();
    void StopBaseIdle();
    void GetIdleTransitionTime(float& time, PropertySet& mood) const;

    // Property callbacks.
    void StyleIdlesOnChanged(bool on);
    void StyleIdleChanged1(const String& value) { IdleChanged(1, value); }
    void StyleIdleChanged2(const String& value) { IdleChanged(2, value); }
    void StyleIdleChanged3(const String& value) { IdleChanged(3, value); }
    void StyleIdleChanged4(const String& value) { IdleChanged(4, value); }
    void StyleIdleChanged5(const String& value) { IdleChanged(5, value); }
    void StyleGuideChanged1(const String& name) { GuideChanged(1, name); }
    void StyleGuideChanged2(const String& name) { GuideChanged(2, name); }
    void StyleGuideChanged3(const String& name) { GuideChanged(3, name); }
    void StyleGuideChanged4(const String& name) { GuideChanged(4, name); }
    void StyleGuideChanged5(const String& name) { GuideChanged(5, name); }
    void UserIdleOnChanged(const String&) { AttemptStartIdle(); }

    static void InternalGetMetaClassDescription(MetaClassDescription* description);

    Ptr<Agent> mpAgent;  // counts nothing
    Ptr<PlaybackController> mpBaseIdleController;
    String mStyleGuideNames[kNumSlots];
    Ptr<PlaybackController> mSlotIdleControllers[kNumSlots];
    Ptr<PlaybackController> mSlotGuideControllers[kNumSlots];
    StyleIdleManager mIdleManager;

private:
    void IdleChanged(int slot, const String& value);
    void GuideChanged(int slot, const String& name);
    void RegisterIdleCallback(int slot);
    void UnregisterIdleCallback(int slot);
    void RegisterGuideCallback(int slot);
    void UnregisterGuideCallback(int slot);
    void SetStyleIdlesOn(bool on);
    PropertySet* AgentProps() const;
    void ProcessIdleManagerVal(int slot, const String& value, const MetaClassDescription* type);
    void ProcessPaletteVal(int slot, const String& styleGuideName, const String& value, bool flag,
                           const MetaClassDescription* type);
};
