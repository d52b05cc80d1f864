#include "sound/modules/VoiceSpeaker.h"

#include <algorithm>
#include <iterator>
#include <new>

#include "foundation/math/Node.h"
#include "reflection/MetaDescribe.h"
#include "reflection/ObjData.h"
#include "reflection/PtrBaseDescription.h"
#include "scene/Agent.h"
#include "scene/AgentModules.h"
#include "sound/modules/SoundModuleBinding.h"
#include "sound/system/SoundSystem.h"

void VoiceSpeaker::CreateModuleProps(const Ptr<ResourceConcreteLocation>& location) {
    PropertySet d;
    d.SetKeyValue<SoundEventName<2>>(kDialogEventKey, SoundEventName<2>());
    d.SetKeyValue<SoundEventName<2>>(k3dDialogEventKey, SoundEventName<2>());
    d.SetKeyValue<BankSet>(kSoundBanksKey, BankSet());
    AgentModules::GenerateProps(location, kVoiceSpeakerPropName, d);
}

void VoiceSpeaker::OnSetupAgent(Ptr<Agent>& agent, Handle<PropertySet>& moduleProps) {
    if (!agent || agent->GetNode() == nullptr || !AgentModules::AgentWantsModule(agent.get(), moduleProps))
        return;
    auto* speaker = new (std::nothrow) VoiceSpeaker();
    if (speaker == nullptr) return;
    speaker->SetAgent(agent);
    agent->GetNode()->AddObjData(speaker, Symbol());
}

VoiceSpeaker::VoiceSpeaker(const VoiceSpeaker& other)
    : mpAgent(other.mpAgent),
      mDialogEvent(other.mDialogEvent),
      m3dDialogEvent(other.m3dDialogEvent),
      mSoundBanks(other.mSoundBanks) {}

VoiceSpeaker::~VoiceSpeaker() {
    if (mbOwnsBanks && mpAgent) {
        if (SoundSystem* system = SoundSystem::Get())
            for (const FileName<SoundEventBankDummy>& bank : mSoundBanks)
                system->UnloadDialogSoundBank(mpAgent->mNameSymbol, bank.mFileName);
        if (PropertySet* props = mpAgent->GetAgentProps()) props->RemoveAllCallbacks(this, Symbol());
    }
    mpAgent = nullptr;
}

void VoiceSpeaker::SetAgent(const Ptr<Agent>& agent) {
    mpAgent = agent;
    if (!agent) return;
    PropertySet* props = agent->GetAgentProps();
    if (props == nullptr) return;
    mbOwnsBanks = true;
    SoundModuleBind<const SoundEventName<2>&>(props, this, kDialogEventKey, &VoiceSpeaker::SetDialogEvent);
    SoundModuleBind<const SoundEventName<2>&>(props, this, k3dDialogEventKey,
                                              &VoiceSpeaker::Set3dDialogEvent);
    SoundModuleBind<const BankSet&>(props, this, kSoundBanksKey, &VoiceSpeaker::SetSoundBanks);
    props->CallAllCallbacks(this);
}

void VoiceSpeaker::SetSoundBanks(const BankSet& banks) {
    if (mbOwnsBanks && mpAgent) {
        if (SoundSystem* system = SoundSystem::Get()) {
            std::vector<FileName<SoundEventBankDummy>> removed, added;
            std::set_difference(mSoundBanks.begin(), mSoundBanks.end(), banks.begin(), banks.end(),
                                std::back_inserter(removed));
            std::set_difference(banks.begin(), banks.end(), mSoundBanks.begin(), mSoundBanks.end(),
                                std::back_inserter(added));
            for (const FileName<SoundEventBankDummy>& bank : removed)
                system->UnloadDialogSoundBank(mpAgent->mNameSymbol, bank.mFileName);
            for (const FileName<SoundEventBankDummy>& bank : added)
                system->LoadDialogSoundBank(mpAgent->mNameSymbol, bank.mFileName);
        }
    }
    mSoundBanks = banks;
}

void VoiceSpeaker::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<VoiceSpeaker>(d, {},
                               MetaMemberSpec{"mpAgent", META_MEMBER_OFFSET(VoiceSpeaker, mpAgent), 0,
                                              &PtrBase_GetMetaClassDescription});
}
