#include "sound/modules/FootSteps.h"

#include <new>

#include "animation/PlaybackController.h"
#include "foundation/math/Node.h"
#include "reflection/MetaDescribe.h"
#include "reflection/ObjData.h"
#include "reflection/PtrBaseDescription.h"
#include "scene/Agent.h"
#include "scene/AgentModules.h"
#include "scene/Scene.h"
#include "sound/modules/Footsteps2.h"
#include "sound/modules/SoundModuleBinding.h"
#include "sound/system/SoundSystem.h"
#include "walking/WalkAnimator.h"

namespace {

void FootStepsOpenSounds(const FootSteps::SoundArray& sounds) {
    for (int i = 0; i < sounds.GetSize(); ++i)
        if (SoundData* data = sounds[i].GetObject()) data->PreloadAsSample();
}

void FootStepsCloseSounds(const FootSteps::SoundArray& sounds) {
    for (int i = 0; i < sounds.GetSize(); ++i)
        if (SoundData* data = sounds[i].GetObject()) data->Unload();
}

// The forward controller's own contribution times its parents'.
float FootStepsForwardWeight(const PlaybackController& controller) {
    float contribution = controller.mContribution;
    for (const PlaybackController* parent = controller.mpParent.get(); parent != nullptr;
         parent = parent->mpParent.get())
        contribution *= parent->mContribution;
    return contribution;
}

}  // namespace

// --- Banks ---

void FootSteps::FootstepBank::SetMaterialSounds(const MaterialSounds& sounds) {
    mMaterialFootsteps = sounds;
    mMaterialNextIndex.clear();
    for (const auto& [material, array] : mMaterialFootsteps) mMaterialNextIndex[material] = 0;
}

void FootSteps::FootstepBank::Open() const {
    FootStepsOpenSounds(mSounds);
    for (const auto& [material, array] : mMaterialFootsteps) FootStepsOpenSounds(array);
}

void FootSteps::FootstepBank::Close() const {
    FootStepsCloseSounds(mSounds);
    for (const auto& [material, array] : mMaterialFootsteps) FootStepsCloseSounds(array);
}

void FootSteps::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<FootSteps>(d, {},
                            MetaMemberSpec{"mpAgent", META_MEMBER_OFFSET(FootSteps, mpAgent), 0,
                                           &PtrBase_GetMetaClassDescription});
}

// --- Module protocol ---

void FootSteps::CreateModuleProps(const Ptr<ResourceConcreteLocation>& location) {
    PropertySet d;
    d.SetKeyValue<DCArray<String>>(kFootNodesKey, DCArray<String>());
    d.SetKeyValue<SoundArray>(kFootStepSoundsKey, SoundArray());
    d.SetKeyValue<MaterialSounds>(kFootStepMaterialSoundsKey, MaterialSounds());
    d.SetKeyValue<float>(kFootStepVolumeKey, 0.9f);
    d.SetKeyValue<float>(kFootStepMinHeightKey, 0.05f);
    d.SetKeyValue<float>(kFootStepMaxHeightKey, 0.075f);
    d.SetKeyValue<bool>(kFootStepUseWalkAnimatorKey, true);
    d.SetKeyValue<bool>(kFootStepsPreload, false);
    d.SetKeyValue<Symbol>(kFootStepsBus, Symbol());
    d.SetKeyValue<Symbol>(kFootStepsSelectedBank, Symbol());
    d.SetKeyValue<BankMap>(kFootStepsBanks, BankMap());
    AgentModules::GenerateProps(location, kFootstepsPropName, d);
}

void FootSteps::OnSetupAgent(Ptr<Agent>& agent, Handle<PropertySet>& moduleProps) {
    if (!agent || agent->GetNode() == nullptr || !AgentModules::AgentWantsModule(agent.get(), moduleProps))
        return;
    auto* module = new (std::nothrow) FootSteps();
    if (module == nullptr) return;
    module->SetAgent(agent);
    agent->GetNode()->AddObjData(module, Symbol());
}

FootSteps::FootSteps(const FootSteps& other)
    : Periodic(),
      mpAgent(other.mpAgent),
      mbUseWalkAnimator(other.mbUseWalkAnimator),
      mbPreload(other.mbPreload),
      mBus(other.mBus),
      mfVolumeAdjust(other.mfVolumeAdjust),
      mfMinHeight(other.mfMinHeight),
      mfMaxHeight(other.mfMaxHeight),
      mFootNodes(other.mFootNodes),
      mDefaultBank(other.mDefaultBank),
      mSelectedBank(other.mSelectedBank),
      mBankMap(other.mBankMap) {}

FootSteps::~FootSteps() {
    if (mbFollowsKeys && mpAgent) {
        if (PropertySet* props = mpAgent->GetAgentProps()) props->RemoveAllCallbacks(this, Symbol());
    }
    if (mbBanksOpened) {
        mDefaultBank.Close();
        for (const auto& [name, bank] : mBankMap) bank.Close();
    }
    mMonitors.clear();
    mpAgent = nullptr;
}

void FootSteps::SetAgent(const Ptr<Agent>& agent) {
    mpAgent = agent;
    if (!agent) return;
    PropertySet* props = agent->GetAgentProps();
    if (props == nullptr) return;
    mbFollowsKeys = true;
    using F = FootSteps;
    SoundModuleBind<const SoundArray&>(props, this, kFootStepSoundsKey, &F::SetFootStepSounds);
    SoundModuleBind<const MaterialSounds&>(props, this, kFootStepMaterialSoundsKey,
                                           &F::SetMaterialFootStepSounds);
    SoundModuleBind<const float&>(props, this, kFootStepVolumeKey, &F::SetFootStepVolumeAdjust);
    SoundModuleBind<float>(props, this, kFootStepMinHeightKey, &F::SetMinHeight);
    SoundModuleBind<float>(props, this, kFootStepMaxHeightKey, &F::SetMaxHeight);
    SoundModuleBind<bool>(props, this, kFootStepUseWalkAnimatorKey, &F::SetUseWalkAnimator);
    SoundModuleBind<bool>(props, this, kFootStepsPreload, &F::SetPreload);
    SoundModuleBind<const DCArray<String>&>(props, this, kFootNodesKey, &F::SetFootNodes);
    SoundModuleBind<const Symbol&>(props, this, kFootStepsBus, &F::SetBus);
    SoundModuleBind<const Symbol&>(props, this, kFootStepsSelectedBank, &F::SetSelectedFootstepBank);
    SoundModuleBind<const BankMap&>(props, this, kFootStepsBanks, &F::SetFootstepBanks);
    props->CallAllCallbacks(this);
}

// --- Setters ---

void FootSteps::SetFootNodes(const DCArray<String>& nodes) {
    mMonitors.clear();
    mFootNodes = nodes;
    if (!mpAgent) return;
    for (int i = 0; i < nodes.GetSize(); ++i) {
        Ptr<Node> node = mpAgent->GetChildNode(Symbol(nodes[i]));
        if (node) mMonitors.push_back({node, mfMinHeight, mfMaxHeight, true});
    }
}

void FootSteps::SetFootStepSounds(const SoundArray& sounds) {
    mDefaultBank.SetDefaultSounds(sounds);
    SetPreload(mbPreload);
}

void FootSteps::SetMaterialFootStepSounds(const MaterialSounds& sounds) {
    mDefaultBank.SetMaterialSounds(sounds);
    SetPreload(mbPreload);
}

void FootSteps::SetMinHeight(float height) {
    mfMinHeight = height;
    for (FootStepMonitor& monitor : mMonitors) monitor.mfMinHeight = height;
}

void FootSteps::SetMaxHeight(float height) {
    mfMaxHeight = height;
    for (FootStepMonitor& monitor : mMonitors) monitor.mfMaxHeight = height;
}

void FootSteps::SetPreload(bool preload) {
    mbPreload = preload;
    if (!preload) return;
    mDefaultBank.Open();
    for (const auto& [name, bank] : mBankMap) bank.Open();
    mbBanksOpened = true;
}

void FootSteps::SetFootstepBanks(const BankMap& banks) {
    mBankMap.clear();
    for (const auto& [name, source] : banks) {
        FootstepBank& bank = mBankMap[name];
        bank.mSounds = source.mSounds;
        bank.SetMaterialSounds(source.mMaterialFootsteps);
    }
    SetPreload(mbPreload);
}

// --- The frame ---

bool FootSteps::FootStepMonitor::Update(FootSteps* module) {
    Agent* agent = module->mpAgent.get();
    if (agent == nullptr || !mpNode || !FootstepSupport::SceneIsRunning(agent)) return false;
    if (module->mbUseWalkAnimator) {
        if (const WalkAnimator* walker = WalkAnimator::Find(agent)) {
            const PlaybackController* forward = walker->mpForwardController.get();
            if (forward == nullptr || !(FootStepsForwardWeight(*forward) >= kWalkAnimatorGate)) return false;
        }
    }
    const float height = FootstepSupport::FootOffset(*agent, *mpNode).y;
    if (mbDown) {
        if (height > mfMaxHeight) mbDown = false;
        return false;
    }
    if (height >= mfMinHeight) return false;
    mbDown = true;
    return true;
}

void FootSteps::PeriodicCall() {
    bool contact = false;
    for (size_t i = 0; i < mMonitors.size(); ++i) contact |= mMonitors[i].Update(this);
    if (contact) PlayFootStepSound();
}

void FootSteps::PlayFootStepSound() {
    if (!mpAgent) return;
    PlayFootStepSound(mSelectedBank, FootstepSupport::MaterialUnder(*mpAgent));
}

void FootSteps::PlayFootStepSound(const Symbol& bankName, SoundFootsteps::EnumMaterial material) {
    Symbol name = bankName;
    // Each restart either empties the bank name or turns the material to "Default": a few rounds always end.
    for (int round = 0; round < 6; ++round) {
        FootstepBank* bank = &mDefaultBank;
        if (name.mCrc64 != 0) {
            auto found = mBankMap.find(name);
            if (found == mBankMap.end()) {
                name = Symbol();
                continue;
            }
            bank = &found->second;
        }
        const bool isDefault = material.mVal == SoundFootsteps::EnumMaterial::eDefault;
        const SoundArray* sounds = &bank->mSounds;
        int* next = &bank->mNextIndex;
        if (isDefault) {
            if (sounds->GetSize() == 0) return;
        } else {
            auto array = bank->mMaterialFootsteps.find(material);
            auto index = bank->mMaterialNextIndex.find(material);
            if (array == bank->mMaterialFootsteps.end() || index == bank->mMaterialNextIndex.end() ||
                array->second.GetSize() == 0) {
                name = mSelectedBank;
                material = FootstepSupport::Material(SoundFootsteps::EnumMaterial::eDefault);
                continue;
            }
            sounds = &array->second;
            next = &index->second;
        }
        if (!mbPreload) SetPreload(true);
        const Handle<SoundData>* picked = nullptr;
        for (int pick = 0; pick <= sounds->GetSize() && picked == nullptr; ++pick) {
            int at = *next;
            if (!(at < sounds->GetSize())) at = 0;
            *next = at + 1;
            if ((*sounds)[at].GetObject() != nullptr) picked = &(*sounds)[at];
        }
        if (picked == nullptr) {
            if (isDefault) return;
            name = mSelectedBank;
            material = FootstepSupport::Material(SoundFootsteps::EnumMaterial::eDefault);
            continue;
        }
        SoundSystem* system = SoundSystem::Get();
        if (system == nullptr) return;
        SoundSystem::PlayParameters parameters;
        parameters.mfContribution = mfVolumeAdjust;
        parameters.mpScene = Ptr<Scene>(mpAgent ? mpAgent->GetScene() : nullptr);
        parameters.mBus = mBus;
        PlayableHandle playable(*picked);
        playable.mHandleType = PlayableHandle::eSoundData;
        (void)system->PlaySoundHandle(playable, parameters);
        return;
    }
}
