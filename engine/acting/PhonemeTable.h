#pragma once

#include "animation/AnimOrChore.h"
#include "containers/Map.h"
#include "containers/Set.h"
#include "foundation/memory/Ptr.h"
#include "foundation/text/String.h"
#include "foundation/text/Symbol.h"
#include "reflection/MetaForward.h"
#include "resource/HandleBase.h"

class Agent;
class Animation;
class Chore;
class PlaybackController;

// A phoneme table (".ptable"): for one character, the animation or chore that shows each phoneme, with a
// contribution and a time scalar per phoneme and one contribution scaler for the whole table (the scalars
// serve the baked lip-sync chores only). A new table holds the twelve phonemes of CompressedPhonemeKeys
// ("AA" ... "Default"), none of them usable until something is added. Main thread only.
class PhonemeTable {
public:
    static constexpr char kMetaTypeName[] = "PhonemeTable";

    // What shows one phoneme.
    struct PhonemeEntry {
        static constexpr auto kMetaTypeName = MetaName{"PhonemeTable::PhonemeEntry"};
        AnimOrChore mAnimation;
        float mContributionScalar = 1.0f;
        float mTimeScalar = 1.0f;

        // The animation, else the chore, exists (loading it on demand).
        bool IsUsable() const { return static_cast<bool>(mAnimation); }
        static void InternalGetMetaClassDescription(MetaClassDescription* description);
    };
    // Ordered by the phoneme symbol's number.
    using EntryMap = Map<Symbol, PhonemeEntry>;

    // The number of phonemes a new table holds.
    static constexpr int kNumDefaultPhonemes = 12;

    String mName;
    float mContributionScaler = 1.0f;
    EntryMap mAnimations;

    PhonemeTable();
    PhonemeTable(const PhonemeTable& other) = default;
    PhonemeTable& operator=(const PhonemeTable& other) = default;

    // The phoneme's entry made when missing (scalars 1) and pointed at the animation or chore; the scalars
    // of an existing entry stay.
    void AddPhonemeAnimation(const Symbol& phoneme, const Handle<Animation>& animation);
    void AddPhonemeChore(const Symbol& phoneme, const Handle<Chore>& chore);
    // The phoneme's entry, null when the table lacks it; FindOrAddEntry makes a default one.
    PhonemeEntry* FindEntry(const Symbol& phoneme);
    PhonemeEntry& FindOrAddEntry(const Symbol& phoneme);
    // Length and object name of the phoneme's animation or chore; 0 and the empty symbol without an entry.
    float GetPhonemeLength(const Symbol& phoneme);
    Symbol GetPhonemeName(const Symbol& phoneme);
    // Inserts every phoneme whose entry is usable.
    void GetPhonemes(Set<Symbol>& phonemes);
    // The animation that shows the phoneme on the agent under the controller, or null. An animation is
    // locked on the controller; a chore plays as a chore instance attached to the controller (empty name),
    // through its chore agent named like the agent, else "default", and the answer is the animation that
    // instance's agent instance holds for the agent (the instance is left on the controller when no chore
    // agent fits).
    Ptr<Animation> GetPhonemeAnimation(const Symbol& phoneme, const Ptr<Agent>& agent,
                                       const Ptr<PlaybackController>& controller);
    // Loads every entry's animation or chore (LoadDependantResources).
    void LoadDependentResources();

    // Members mName (flag 0x20), mContributionScaler, mAnimations; operations 74, 22, 54, 13.
    static void InternalGetMetaClassDescription(MetaClassDescription* description);
    // SerializeAsync: the default serializer; anything but success is failure.
    META_DECLARE_OPERATION(SerializeAsync);
    // SetObjectName (String*): the name into mName.
    META_DECLARE_OPERATION(SetObjectName);
    // LoadDependantResources and PreloadDependantResources (float* priority, null 0): every entry's
    // animation or chore; success always.
    META_DECLARE_OPERATION(LoadDependentResources);
    META_DECLARE_OPERATION(PreloadDependantResources);
};
