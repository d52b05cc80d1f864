#include "acting/PhonemeTable.h"

#include <new>

#include "acting/CompressedPhonemeKeys.h"
#include "animation/Animation.h"
#include "animation/PlaybackController.h"
#include "chore/Chore.h"
#include "chore/ChoreInst.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/ObjData.h"
#include "resource/HandleObjectInfo.h"
#include "scene/Agent.h"

namespace {

constinit const Symbol kPhonemeDefaultChoreAgent{"default"};

}  // namespace

PhonemeTable::PhonemeTable() {
    // The compressed keys' list without its last phoneme, "Neutral".
    for (int i = 0; i < kNumDefaultPhonemes; ++i) mAnimations[CompressedPhonemeKeys::smDefaultPhonemes[i]];
}

PhonemeTable::PhonemeEntry* PhonemeTable::FindEntry(const Symbol& phoneme) {
    auto found = mAnimations.find(phoneme);
    return found != mAnimations.end() ? &found->second : nullptr;
}

PhonemeTable::PhonemeEntry& PhonemeTable::FindOrAddEntry(const Symbol& phoneme) { return mAnimations[phoneme]; }

void PhonemeTable::AddPhonemeAnimation(const Symbol& phoneme, const Handle<Animation>& animation) {
    FindOrAddEntry(phoneme).mAnimation.SetAnimation(animation);
}

void PhonemeTable::AddPhonemeChore(const Symbol& phoneme, const Handle<Chore>& chore) {
    FindOrAddEntry(phoneme).mAnimation.SetChore(chore);
}

float PhonemeTable::GetPhonemeLength(const Symbol& phoneme) {
    const PhonemeEntry* entry = FindEntry(phoneme);
    return entry != nullptr ? entry->mAnimation.GetLength() : 0.0f;
}

Symbol PhonemeTable::GetPhonemeName(const Symbol& phoneme) {
    const PhonemeEntry* entry = FindEntry(phoneme);
    return entry != nullptr ? entry->mAnimation.GetName() : Symbol();
}

void PhonemeTable::GetPhonemes(Set<Symbol>& phonemes) {
    for (const auto& [phoneme, entry] : mAnimations)
        if (entry.IsUsable()) phonemes.insert(phoneme);
}

Ptr<Animation> PhonemeTable::GetPhonemeAnimation(const Symbol& phoneme, const Ptr<Agent>& agent,
                                                 const Ptr<PlaybackController>& controller) {
    PhonemeEntry* entry = FindEntry(phoneme);
    if (entry == nullptr) return Ptr<Animation>();
    if (Animation* animation = entry->mAnimation.mhAnim.GetObject()) {
        if (controller) {
            if (HandleObjectInfo* info = entry->mAnimation.mhAnim.GetHandleObjectInfo())
                controller->LockResource(Ptr<HandleObjectInfo>(info));
        }
        return Ptr<Animation>(animation);
    }
    Chore* chore = entry->mAnimation.mhChore.GetObject();
    if (chore == nullptr || !controller || !agent) return Ptr<Animation>();
    auto* inst = new (std::nothrow) ChoreInst();
    if (inst == nullptr) return Ptr<Animation>();
    controller->AddObjData(inst, Symbol());
    inst->SetChore(entry->mAnimation.mhChore);
    inst->SetController(controller);
    int index = chore->FindAgent(agent->mNameSymbol);
    if (index < 0) index = chore->FindAgent(kPhonemeDefaultChoreAgent);
    if (index < 0) return Ptr<Animation>();
    // The values stay in the agent instance: whoever asked mixes them itself.
    inst->BuildAgentInst(chore->GetAgent(index), agent, nullptr, false);
    Ptr<ChoreAgentInst> agentInst = inst->GetChoreAgentInst(agent);
    return agentInst ? Ptr<Animation>(&agentInst->mAnimation) : Ptr<Animation>();
}

void PhonemeTable::LoadDependentResources() {
    for (auto& [phoneme, entry] : mAnimations) {
        if (entry.mAnimation.mhAnim.GetObject() == nullptr) entry.mAnimation.mhChore.GetObject();
    }
}

MetaOpResult PhonemeTable::MetaOperation_SerializeAsync(void* obj, const MetaClassDescription* type,
                                                        const MetaMemberDescription* member, void* userData) {
    return Meta::MetaOperation_SerializeAsync(obj, type, member, userData) == eMetaOpResultSuccess
               ? eMetaOpResultSuccess
               : eMetaOpResultFailure;
}

MetaOpResult PhonemeTable::MetaOperation_SetObjectName(void* obj, const MetaClassDescription*,
                                                       const MetaMemberDescription*, void* userData) {
    auto* table = static_cast<PhonemeTable*>(obj);
    const auto* name = static_cast<const String*>(userData);
    if (table == nullptr || name == nullptr) return eMetaOpResultFailure;
    table->mName = *name;
    return eMetaOpResultSuccess;
}

MetaOpResult PhonemeTable::MetaOperation_LoadDependentResources(void* obj, const MetaClassDescription*,
                                                                const MetaMemberDescription*, void*) {
    if (auto* table = static_cast<PhonemeTable*>(obj)) table->LoadDependentResources();
    return eMetaOpResultSuccess;
}

MetaOpResult PhonemeTable::MetaOperation_PreloadDependantResources(void* obj, const MetaClassDescription*,
                                                                   const MetaMemberDescription*, void* userData) {
    auto* table = static_cast<PhonemeTable*>(obj);
    const float priority = userData != nullptr ? *static_cast<const float*>(userData) : 0.0f;
    if (table != nullptr)
        for (const auto& [phoneme, entry] : table->mAnimations) entry.mAnimation.Preload(priority);
    return eMetaOpResultSuccess;
}
