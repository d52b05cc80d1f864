#pragma once

#include <vector>

#include "containers/DCArray.h"
#include "containers/Map.h"
#include "foundation/EngineConstants.h"
#include "foundation/Periodic.h"
#include "foundation/math/Node.h"
#include "foundation/math/Vector.h"
#include "foundation/memory/Ptr.h"
#include "reflection/properties/PropertySet.h"
#include "sound/SoundEventName.h"
#include "sound/SoundFootsteps.h"

class Agent;
class ResourceConcreteLocation;

// What both footstep modules share: the foot's height in its agent's frame, the paused-scene test and the
// floor material under the agent.
namespace FootstepSupport {
// False when the agent's scene time scale times the frame time is below 1e-6 (or not a number): a paused or
// frozen scene neither detects contacts nor changes a foot's state.
bool SceneIsRunning(const Agent* agent);
// The foot node's world position minus the agent's, in the agent's frame; its y is the foot's height.
Vector3 FootOffset(const Agent& agent, const Node& foot);
// The material of the footstep walk-box triangle under the agent; "Default" without footstep walk boxes,
// off them or outside every triangle.
SoundFootsteps::EnumMaterial MaterialUnder(const Agent& agent);
SoundFootsteps::EnumMaterial Material(int32_t value);
}  // namespace FootstepSupport

// The event footsteps agent module ("module_footsteps2.prop"): plays a sound event at a foot each time one of
// the agent's foot nodes comes down, chosen from a footstep bank by the floor material under the agent.
// Object data of the agent's node; called once per frame as a periodic object. Main thread only.
class Footsteps2 : public Periodic {
public:
    VH_DECLARE_ENGINE_CONSTANTS(Footsteps2)
    static constexpr char kMetaTypeName[] = "Footsteps2";

    // The events of one footstep bank: mEventName for "Default", the map for the other materials.
    struct FootstepBank {
        static constexpr auto kMetaTypeName = MetaName{"Footsteps2::FootstepBank"};
        SoundEventName<0> mEventName;
        Map<SoundFootsteps::EnumMaterial, SoundEventName<0>> mMaterialMap;
        static void InternalGetMetaClassDescription(MetaClassDescription* description);
    };
    using BankMap = Map<Symbol, FootstepBank>;

    // One watched foot; a new monitor starts down.
    struct Monitor {
        Ptr<Node> mpNode;
        bool mbDown = true;
        // Lifts the foot above the maximum height; sets it down (and plays a footstep) below the minimum.
        void Update(Footsteps2* module);
    };

    static void CreateModuleProps(const Ptr<ResourceConcreteLocation>& location);
    static void OnSetupAgent(Ptr<Agent>& agent, Handle<PropertySet>& moduleProps);

    ~Footsteps2() override;

    // Follows the agent's seven keys (called once with their current values).
    void SetAgent(const Ptr<Agent>& agent);
    void SetMinHeight(float height) { mfMinHeight = height; }
    void SetMaxHeight(float height) { mfMaxHeight = height; }
    void SetVolume(float volume) { mfVolume = volume; }
    void SetSelectedBank(const Symbol& bank) { mSelectedBank = bank; }
    // Copies the names and rebuilds the monitors (all down); names the agent has no node for are skipped.
    void SetFootNodes(const DCArray<Symbol>& nodes);
    void SetDefaultBank(const FootstepBank& bank) { mDefaultBank = bank; }
    void SetBankMap(const BankMap& banks) { mBankMap = banks; }

    void PeriodicCall() override;
    // The footstep at `position` for the selected bank and the material under the agent.
    void PlayFootstepSound(const Vector3& position);
    // Chooses the event (bank and material fall back to the default bank and "Default") and plays it.
    void PlayFootstepSound(const Vector3& position, const Symbol& bank,
                           SoundFootsteps::EnumMaterial material);

    const std::vector<Monitor>& GetMonitors() const { return mMonitors; }
    std::vector<Monitor>& GetMonitors() { return mMonitors; }
    float GetMinHeight() const { return mfMinHeight; }
    float GetMaxHeight() const { return mfMaxHeight; }

    Ptr<Agent> mpAgent;

private:
    // Made by OnSetupAgent only: the reflection system cannot make one.
    Footsteps2() = default;

    float mfMinHeight = 0.05f;
    float mfMaxHeight = 0.075f;
    float mfVolume = 1.0f;
    Symbol mSelectedBank;
    DCArray<Symbol> mFootNodes;
    FootstepBank mDefaultBank;
    BankMap mBankMap;
    std::vector<Monitor> mMonitors;
    bool mbFollowsKeys = false;
};
