#pragma once

#include <cstdint>
#include <map>

#include "acting/PhonemeTable.h"
#include "animation/Animation.h"
#include "containers/Map.h"
#include "foundation/Periodic.h"
#include "foundation/memory/Ptr.h"
#include "foundation/text/String.h"
#include "foundation/text/Symbol.h"
#include "reflection/properties/PropertySet.h"
#include "resource/HandleBase.h"

class Agent;
class Chore;
class PlaybackController;
class ResourceConcreteLocation;

// The lip-sync 2.0 agent module: a line that starts on the agent (with "Enable LipSync 2.0" on and no talk
// animation) hands it its animation and controller; the module bakes the animation's "Phoneme" keys and the
// agent's phoneme table into a chore (one resource per key with a keyed contribution, and the table's
// "Default" pose under the whole line) and plays it under a child of the line's controller that takes its
// time from it. Changing "Phoneme Table" during a line fades the old table's chore out over 0.25 s and
// brings the new one in. Chores stay in the object cache under a name made of the animation's and the
// table's symbols, so a line played again with the same table builds nothing.
//
// Attached to the agents that get the lip-sync module ("module_lipsync.prop"); object data of the agent's
// node (empty name); a periodic object; never copied. Main thread only.
class LipSync2 : public Periodic {
public:
    static constexpr char kMetaTypeName[] = "LipSync2";
    // The preference key of the switch and the project defaults file that turns it on.
    static constexpr Symbol kEnableLipSync20Key{"Enable LipSync 2.0"};
    static constexpr char kProjectPropName[] = "project_lipsync2.prop";
    static constexpr int kChorePriority = 11000;
    static constexpr float kTransitionTime = 0.25f;

    // The lip sync of one line on the agent: one chore controller per phoneme table used during the line.
    struct PhonemeAnimationData {
        static constexpr auto kMetaTypeName = MetaName{"LipSync2::PhonemeAnimationData"};

        struct ChoreController {
            Handle<PhonemeTable> mhTable;
            Ptr<PlaybackController> mpController;
        };

        Ptr<Agent> mpAgent;
        Ptr<PlaybackController> mpLineController;  // null once the line has completed
        Handle<Animation> mhAnimation;
        std::map<Symbol, ChoreController> mChoreControllers;  // by the table's object name

        // Keeps the controller and follows its completion; the agent and animation of the first call stay.
        void Setup(const Ptr<Agent>& agent, const Ptr<PlaybackController>& controller, const Handle<Animation>& animation);
        // Fades `from`'s chore out and `to`'s in (made first when missing) over 0.25 s.
        void Transition(const Handle<PhonemeTable>& from, const Handle<PhonemeTable>& to);
        Ptr<PlaybackController> CreateLipSyncChoreInstance(const Handle<PhonemeTable>& table);
        // The chore of this line's animation and the table, from the object cache or built now; empty when the
        // table does not load or the animation has no "Phoneme" keys.
        Handle<Chore> CreateLipSyncChore(const Handle<PhonemeTable>& table, Map<String, String>& remap);
        // The line controller's completion.
        void RemoveAnimation(PlaybackController* controller);
        void CleanUp();
        // The fade step of the chore controllers.
        void Update();

        static void InternalGetMetaClassDescription(MetaClassDescription* description);
    };

    // The decimal text of the animation's symbol, that of the table's, and ".chore".
    static String LipSyncChoreName(const Symbol& animation, const Symbol& table);

    static bool UseLipSync20() { return sbUseLipSync20; }
    static void EnableLipSync20(bool on) { sbUseLipSync20 = on; }
    // Clears the switch and follows "Enable LipSync 2.0" of the master preferences (taking the value they hold
    // now). Called last in the agent modules' start-up.
    static void Initialize();
    static void CreateModuleProps(const Ptr<ResourceConcreteLocation>& location);
    static void OnSetupAgent(Ptr<Agent>& agent, Handle<PropertySet>& moduleProps);

    LipSync2() = default;
    LipSync2(const LipSync2&) = delete;
    LipSync2& operator=(const LipSync2&) = delete;
    ~LipSync2() override;

    void SetAgent(const Ptr<Agent>& agent);
    void RemoveFromAgent();
    void SetPhonemeTable(const Handle<PhonemeTable>& table);
    void AddPhonemeAnimation(const Handle<Animation>& animation, const Ptr<PlaybackController>& controller);
    // The data of the running line of `controller`; a controller without one (new, or whose line completed)
    // gets a new entry under the next serial.
    PhonemeAnimationData& GetPhonemeAnimationData(const Symbol& unused, const Ptr<PlaybackController>& controller);
    void PeriodicCall() override;

    // Entries by serial, in the order the lines started; a completed line's entry stays until the next update.
    const std::map<uint64_t, PhonemeAnimationData>& GetLineData() const { return mLineData; }
    // The entry of the line `controller` is running, null when none runs under it.
    const PhonemeAnimationData* FindLineData(const PlaybackController* controller) const;

    // Members mpAgent (pointer) and mhPhonemeTable; no operations.
    static void InternalGetMetaClassDescription(MetaClassDescription* description);

    Ptr<Agent> mpAgent;
    Handle<PhonemeTable> mhPhonemeTable;

private:
    static inline bool sbUseLipSync20 = false;
    // Keyed by serial, not by the controller's address: controllers come from a pool, so a line started after
    // another completed can get the freed controller's address while the finished entry still waits for the
    // next update, and would take over that entry's animation.
    std::map<uint64_t, PhonemeAnimationData> mLineData;
    uint64_t mNextLineSerial = 1;
    bool mbFollowsKeys = false;
};
