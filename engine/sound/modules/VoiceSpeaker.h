#pragma once

#include "containers/Set.h"
#include "foundation/EngineConstants.h"
#include "foundation/memory/Ptr.h"
#include "reflection/properties/PropertySet.h"
#include "sound/FileName.h"
#include "sound/SoundEventBankDummy.h"
#include "sound/SoundEventName.h"

class Agent;
class ResourceConcreteLocation;

// The speaking character's agent module ("module_voicespeaker.prop"): the dialog events its lines play
// through, and the dialog banks its lines live in. Exactly the banks of the set are loaded on the agent's
// behalf: a new set unloads the banks that left it and loads those that joined it; the speaker's end
// unloads them all. Object data of the agent's node under the empty name. Main thread only.
class VoiceSpeaker {
public:
    VH_DECLARE_ENGINE_CONSTANTS(VoiceSpeaker)
    static constexpr char kMetaTypeName[] = "VoiceSpeaker";

    using BankSet = Set<FileName<SoundEventBankDummy>>;

    static void CreateModuleProps(const Ptr<ResourceConcreteLocation>& location);
    static void OnSetupAgent(Ptr<Agent>& agent, Handle<PropertySet>& moduleProps);

    VoiceSpeaker() = default;
    // Copies the agent, the events and the set; a copy follows no keys and loads nothing, so it unloads
    // nothing either.
    VoiceSpeaker(const VoiceSpeaker& other);
    VoiceSpeaker& operator=(const VoiceSpeaker&) = delete;
    // Unloads the banks this speaker loaded and stops following the agent's keys.
    ~VoiceSpeaker();

    // Follows the agent's three keys (called once with their values: the first banks load).
    void SetAgent(const Ptr<Agent>& agent);
    void SetDialogEvent(const SoundEventName<2>& event) { mDialogEvent = event; }
    void Set3dDialogEvent(const SoundEventName<2>& event) { m3dDialogEvent = event; }
    // Unloads the banks not in `banks`, then loads the new ones, each in symbol order, under the agent's
    // name.
    void SetSoundBanks(const BankSet& banks);

    const SoundEventName<2>& GetDialogEvent() const { return mDialogEvent; }
    const SoundEventName<2>& Get3dDialogEvent() const { return m3dDialogEvent; }
    const BankSet& GetSoundBanks() const { return mSoundBanks; }

    // One member, mpAgent.
    static void InternalGetMetaClassDescription(MetaClassDescription* description);

    Ptr<Agent> mpAgent;

private:
    SoundEventName<2> mDialogEvent;
    SoundEventName<2> m3dDialogEvent;
    BankSet mSoundBanks;
    // The speaker follows its agent's keys and loaded the banks of its set.
    bool mbOwnsBanks = false;
};
