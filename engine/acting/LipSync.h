#pragma once

#include <map>
#include <memory>
#include <vector>

#include "acting/PhonemeKey.h"
#include "acting/PhonemeTable.h"
#include "animation/Animation.h"
#include "foundation/EngineConstants.h"
#include "foundation/Periodic.h"
#include "foundation/memory/Ptr.h"
#include "foundation/text/Symbol.h"
#include "reflection/properties/PropertySet.h"
#include "resource/HandleBase.h"

class Agent;
class PlaybackController;
class ResourceConcreteLocation;

// The lip-sync agent module ("module_lipsync.prop"): follows the agent's "Phoneme" and "Phoneme Override"
// keys one key at a time. Each key starts its phoneme: the animation that the current phoneme table names
// for it plays under a controller of its own whose contribution rises, holds and falls along the key's
// fade-in, hold and fade-out (one Catmull-Rom segment per phase through 0, 0, T, T, 0, 0), scaled to the
// key's target contribution. A later key plays at a higher priority (11100, 11200, ...; back to 11100 once
// nothing plays). All phonemes of one table feed one mixing animation of that table, one mixer per target,
// which plays on the agent under the table's looping controller at priority 11000.
//
// Object data of the agent's node (empty name); a periodic object; never copied. Main thread only.
class LipSync : public Periodic {
public:
    static constexpr char kMetaTypeName[] = "LipSync";
    static constexpr int kTablePriority = 11000;
    static constexpr int kFirstPhonemePriority = 11100;
    static constexpr int kPhonemePriorityStep = 100;

    // One playing (or ready) instance of a phoneme: a controller under its table's controller.
    struct PhonemeEntry {
        PhonemeEntry* mpPrev = nullptr;
        PhonemeEntry* mpNext = nullptr;
        Ptr<PlaybackController> mpController;
        Symbol mPhoneme;
        float mTime = 0.0f;
        float mFadeInTime = 0.0f;
        float mHoldTime = 0.0f;
        float mFadeOutTime = 0.0f;
        float mTargetContribution = 0.0f;

        void SetPriority(int priority);
        // Times and durations 0, the target and the controller's contribution c: an active entry with
        // nothing left to run stops at the next update.
        void SetContribution(float contribution);
        // Runs the controller's end and completed callbacks unless it is a merged controller (flag 0x2).
        ~PhonemeEntry();
    };

    // One phoneme table the module has used: its mixing animation, its controller and its phoneme entries.
    struct TableEntry {
        Handle<PhonemeTable> mhTable;  // one lock held while the entry lives
        Animation mMixingAnimation;    // owns its mixers
        Ptr<PlaybackController> mpController;
        // Ready entries by phoneme (a phoneme may have several); never deleted while the table entry lives.
        std::map<Symbol, std::vector<PhonemeEntry*>> mIdleEntries;
        // Playing entries, oldest first.
        PhonemeEntry* mpActiveHead = nullptr;
        PhonemeEntry* mpActiveTail = nullptr;
        int mActiveCount = 0;

        TableEntry() = default;
        TableEntry(const TableEntry&) = delete;
        TableEntry& operator=(const TableEntry&) = delete;
        // Completes the table controller (ending the mixing animation on the agent), deletes every phoneme
        // entry, then the mixers, and gives the table's lock back.
        ~TableEntry();

        // Applies the mixing animation to the agent under the table controller (skeleton and mesh) and plays
        // the controller.
        void Play(const Ptr<Agent>& agent);
        // One envelope step of every active entry with the frame time.
        void UpdatePhonemes(float frameTime);
        // An idle entry of the phoneme, else a new one, playing and appended to the active list; null when
        // the table has no usable entry for it.
        PhonemeEntry* StartPhonemeEntry(const Symbol& phoneme, const Ptr<Agent>& agent);
        PhonemeEntry* _CreatePhonemeEntry(const Symbol& phoneme, const Ptr<Agent>& agent);
        // Back to the idle entries: stopped, contribution 0, priority 11000.
        void StopPhonemeEntry(PhonemeEntry* entry);
        void AddIdle(PhonemeEntry* entry);
    };

    // The contribution of an entry at elapsed time t of a key (fade-in, hold, fade-out, target): the
    // envelope without the frame step. Phases of length 0 are skipped.
    static float EnvelopeAt(float t, float fadeIn, float hold, float fadeOut, float target);

    static void CreateModuleProps(const Ptr<ResourceConcreteLocation>& location);
    static void OnSetupAgent(Ptr<Agent>& agent, Handle<PropertySet>& moduleProps);

    LipSync() = default;
    LipSync(const LipSync&) = delete;
    LipSync& operator=(const LipSync&) = delete;
    // Deletes every table entry, leaves the agent's keys and collects the controllers nobody holds.
    ~LipSync() override;

    void SetAgent(const Ptr<Agent>& agent);
    void RemoveFromAgent();
    void SetPhonemeKey(const PhonemeKey& key);
    void SetPhonemeTable(const Handle<PhonemeTable>& table);
    void SetPhonemeEnable(bool enable);
    // A new table entry with one idle entry per usable phoneme; null when the table does not load.
    TableEntry* BuildTableEntry(const Handle<PhonemeTable>& table);
    void PeriodicCall() override;

    TableEntry* GetCurrentTable() const { return mCurrentTable; }
    int GetNumTableEntries() const { return static_cast<int>(mTableEntries.size()); }
    int GetNextPhonemePriority() const { return mNextPhonemePriority; }
    bool IsEnabled() const { return mbEnabled; }

    // Members mAgent, mCurrentTable (pointers) and mCurrentKey; no operations.
    static void InternalGetMetaClassDescription(MetaClassDescription* description);

    Ptr<Agent> mAgent;
    TableEntry* mCurrentTable = nullptr;
    PhonemeKey mCurrentKey;

private:
    std::map<Symbol, std::unique_ptr<TableEntry>> mTableEntries;  // by the table's object name
    int mNextPhonemePriority = kFirstPhonemePriority;
    bool mbEnabled = true;
    bool mbFollowsKeys = false;
};
