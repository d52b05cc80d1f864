#pragma once

#include <vector>

#include "containers/DCArray.h"
#include "containers/Map.h"
#include "foundation/EngineConstants.h"
#include "foundation/Periodic.h"
#include "foundation/math/Node.h"
#include "foundation/memory/Ptr.h"
#include "foundation/text/String.h"
#include "reflection/properties/PropertySet.h"
#include "resource/HandleBase.h"
#include "sound/SoundData.h"
#include "sound/SoundFootsteps.h"

class Agent;
class ResourceConcreteLocation;

// The older footsteps agent module ("module_footsteps.prop"): like the event footsteps it watches foot nodes
// and finds the floor material under the agent, but it plays sound files, cycling through several per
// material, at most one footstep per frame, on a named bus, with neither agent nor position; it can wait for
// the walk animation to be in full swing and preloads its sounds. Object data of the agent's node; a
// periodic object. Main thread only.
class FootSteps : public Periodic {
public:
    VH_DECLARE_ENGINE_CONSTANTS(FootSteps)
    static constexpr char kMetaTypeName[] = "FootSteps";
    // The walk animator's forward weight below which no contact is detected.
    static constexpr float kWalkAnimatorGate = 0.9f;

    using SoundArray = DCArray<Handle<SoundData>>;
    using MaterialSounds = Map<SoundFootsteps::EnumMaterial, SoundArray>;

    // The sounds of one footstep bank and, not stored, where each array's cycle stands.
    struct FootstepBank {
        static constexpr auto kMetaTypeName = MetaName{"FootSteps::FootstepBank"};
        SoundArray mSounds;
        MaterialSounds mMaterialFootsteps;
        int mNextIndex = 0;
        Map<SoundFootsteps::EnumMaterial, int> mMaterialNextIndex;

        void SetDefaultSounds(const SoundArray& sounds) { mSounds = sounds; }
        // Copies the map; every material's cycle starts again at its first sound.
        void SetMaterialSounds(const MaterialSounds& sounds);
        // Preloads (Open) or unloads (Close) every sound that loads.
        void Open() const;
        void Close() const;
        static void InternalGetMetaClassDescription(MetaClassDescription* description);
    };
    using BankMap = Map<Symbol, FootstepBank>;

    // One watched foot with its own copy of the thresholds.
    struct FootStepMonitor {
        static constexpr auto kMetaTypeName = MetaName{"FootSteps::FootStepMonitor"};
        Ptr<Node> mpNode;
        float mfMinHeight = 0.05f;
        float mfMaxHeight = 0.075f;
        bool mbDown = true;
        // Whether this foot came down this frame.
        bool Update(FootSteps* module);
    };

    static void CreateModuleProps(const Ptr<ResourceConcreteLocation>& location);
    static void OnSetupAgent(Ptr<Agent>& agent, Handle<PropertySet>& moduleProps);

    FootSteps() = default;
    // Shares the agent and copies the settings; a copy follows no keys and unloads nothing it did not load.
    FootSteps(const FootSteps& other);
    FootSteps& operator=(const FootSteps&) = delete;
    ~FootSteps() override;

    void SetAgent(const Ptr<Agent>& agent);
    void SetFootNodes(const DCArray<String>& nodes);
    void SetFootStepSounds(const SoundArray& sounds);
    void SetMaterialFootStepSounds(const MaterialSounds& sounds);
    void SetFootStepVolumeAdjust(const float& volume) { mfVolumeAdjust = volume; }
    void SetMinHeight(float height);
    void SetMaxHeight(float height);
    void SetUseWalkAnimator(bool use) { mbUseWalkAnimator = use; }
    // true opens every bank (the default one first, then the map's in key order); false only records it.
    void SetPreload(bool preload);
    void SetBus(const Symbol& bus) { mBus = bus; }
    void SetSelectedFootstepBank(const Symbol& bank) { mSelectedBank = bank; }
    // Replaces the banks; every cycle starts again.
    void SetFootstepBanks(const BankMap& banks);

    void PeriodicCall() override;
    void PlayFootStepSound();
    void PlayFootStepSound(const Symbol& bank, SoundFootsteps::EnumMaterial material);

    const std::vector<FootStepMonitor>& GetMonitors() const { return mMonitors; }
    bool IsPreload() const { return mbPreload; }

    // One member, mpAgent.
    static void InternalGetMetaClassDescription(MetaClassDescription* description);

    Ptr<Agent> mpAgent;

private:
    bool mbUseWalkAnimator = true;
    bool mbPreload = false;
    bool mbBanksOpened = false;
    bool mbFollowsKeys = false;
    Symbol mBus;
    float mfVolumeAdjust = 0.5f;
    float mfMinHeight = 0.05f;
    float mfMaxHeight = 0.075f;
    DCArray<String> mFootNodes;
    FootstepBank mDefaultBank;
    Symbol mSelectedBank;
    BankMap mBankMap;
    std::vector<FootStepMonitor> mMonitors;
};
